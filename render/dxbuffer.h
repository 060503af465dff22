// Buffer wrappers, input-layout elements and the viewport record. Buffers are
// held by shared pointers; destruction releases the Direct3D object.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/d3d11.h"
#include "render/dxcom.h"

class dxvertex_buffer_base {
public:
    dxcom<ID3D11Buffer> buffer;
    uint32_t stride = 0;
    uint32_t count = 0;
    uint32_t id = 0;
};

class dxindex_buffer {
public:
    dxcom<ID3D11Buffer> buffer;
    uint32_t count = 0; // 16-bit indices
};

class dxconstant_buffer_base {
public:
    dxcom<ID3D11Buffer> buffer;
    uint32_t size = 0;
};

template <class Interface>
class dxinterface_wrapper {
public:
    explicit dxinterface_wrapper(Interface* object) : object(object) {}
    ~dxinterface_wrapper() { release(); }
    dxinterface_wrapper(const dxinterface_wrapper&) = delete;
    dxinterface_wrapper& operator=(const dxinterface_wrapper&) = delete;

    void release()
    {
        if (object)
            object->Release();
        object = nullptr;
    }
    Interface* object;
};

class dxinput_elements {
public:
    dxinput_elements& add(const char* semantic, uint32_t semantic_index, DXGI_FORMAT format,
                          uint32_t input_slot, bool per_instance, uint32_t step_rate);

    std::vector<D3D11_INPUT_ELEMENT_DESC> elements;

private:
    std::deque<std::string> names_; // the elements point into these
};

// left > right or top > bottom: the whole first bound target.
struct dxviewport {
    int32_t left = 2147483647;
    int32_t top = 2147483647;
    int32_t right = -2147483647 - 1;
    int32_t bottom = -2147483647 - 1;
    float min_depth = 0.0f;
    float max_depth = 1.0f;
};
