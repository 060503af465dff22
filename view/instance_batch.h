// Instanced quads written straight into a shared dynamic instance buffer:
// the buffer is mapped (discarding its contents) as the first record of a
// batch is written, and a full buffer is unmapped and drawn as that many
// instances of the 4-vertex strip before the next batch begins. Finish
// draws the open batch. The pass, layout and buffers are the caller's.
//
// Threads: the render thread only.
#pragma once

#include <cstdint>

#include "render/dxdevice.h"

template <class Record>
class GFXQuadInstanceBatch {
public:
    GFXQuadInstanceBatch(dxdevice& device, dxvertex_buffer_base& buffer) : device_(device), buffer_(buffer) {}
    ~GFXQuadInstanceBatch() { Finish(); }
    GFXQuadInstanceBatch(const GFXQuadInstanceBatch&) = delete;
    GFXQuadInstanceBatch& operator=(const GFXQuadInstanceBatch&) = delete;

    void Add(const Record& record)
    {
        if (buffer_.count == 0)
            return;
        if (count_ == 0)
            records_ = static_cast<Record*>(device_.map_vertex_buffer(true, buffer_));
        records_[count_++] = record;
        if (count_ >= buffer_.count)
            Finish();
    }
    // Unmaps and draws what was written since the last draw.
    void Finish()
    {
        if (count_ == 0)
            return;
        device_.unmap_buffer(buffer_);
        device_.context->DrawInstanced(4, count_, 0, 0);
        drawn_ += count_;
        ++draws_;
        count_ = 0;
        records_ = nullptr;
    }
    uint32_t Drawn() const { return drawn_; }
    uint32_t Draws() const { return draws_; }

private:
    dxdevice& device_;
    dxvertex_buffer_base& buffer_;
    Record* records_ = nullptr;
    uint32_t count_ = 0;
    uint32_t drawn_ = 0;
    uint32_t draws_ = 0;
};
