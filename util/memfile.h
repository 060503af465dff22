// Byte streams over memory: a reader over a block it does not own (the block
// must outlive the reader and stay unchanged while it is read) and a writer
// that appends into a growing buffer. Raw bytes only: values keep the byte
// order their writer put them in. One thread at a time per stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "util/stream.h"

namespace stx::memfile {

class reader : public abstract_reader {
public:
    struct key; // made only through open_reader
    reader(const key&, const void* data, uint32_t count);

    uint32_t size() override;
    int32_t tell() override;
    // The moment the reader was made, seconds since 1970.
    int64_t modified_time() override;
    // Reads and seeks outside the block throw past_end_exception and leave
    // the position where it was; the end itself is a valid position.
    void read(void* destination, uint32_t n) override;
    int32_t seek_from_start(int32_t offset) override;
    int32_t seek_from_current(int32_t offset) override;
    int32_t seek_from_end(int32_t offset) override;

private:
    int32_t move_to(int64_t target);

    const uint8_t* start_;
    const uint8_t* current_;
    const uint8_t* end_;
    int64_t creation_time_;
};

std::shared_ptr<reader> open_reader(const void* data, uint32_t count);

class writer : public abstract_writer {
public:
    // Reserves initial_capacity bytes; 2^31 or more throws std::length_error.
    explicit writer(size_t initial_capacity = 0);

    using abstract_writer::write;
    uint32_t size() override;
    int32_t tell() override;
    // Appends n bytes; growth past 2^31 - 1 bytes throws std::length_error.
    uint32_t write(const void* source, uint32_t n) override;

    const std::vector<uint8_t>& buffer() const { return buffer_; }
    // Start of the written bytes, null while nothing is written.
    const uint8_t* data() const { return buffer_.empty() ? nullptr : buffer_.data(); }

private:
    std::vector<uint8_t> buffer_;
    uint32_t position_ = 0;
};

} // namespace stx::memfile
