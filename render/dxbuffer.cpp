// Vertex, index and constant buffers, their mapping, the quad cache and
// input layouts.
#include "render/dxbuffer.h"

#include "render/dxdevice.h"
#include "util/exception.h"

namespace {

// Taken by every create_vertex_buffer; render thread only.
uint32_t next_vertex_buffer_id = 1;

} // namespace

dxinput_elements& dxinput_elements::add(const char* semantic, uint32_t semantic_index,
                                        DXGI_FORMAT format, uint32_t input_slot, bool per_instance,
                                        uint32_t step_rate)
{
    names_.emplace_back(semantic ? semantic : "");
    D3D11_INPUT_ELEMENT_DESC e;
    // The descriptor points into the stored copy, so names_ must not move its strings as it grows;
    // a short string usually holds its text inside the object itself.
    e.SemanticName = names_.back().c_str();
    e.SemanticIndex = semantic_index;
    e.Format = format;
    e.InputSlot = input_slot;
    // The first element starts at byte 0 and later ones follow their predecessor: three floats and
    // then two floats land at 0 and 12.
    e.AlignedByteOffset = elements.empty() ? 0 : D3D11_APPEND_ALIGNED_ELEMENT;
    e.InputSlotClass = per_instance ? D3D11_INPUT_PER_INSTANCE_DATA : D3D11_INPUT_PER_VERTEX_DATA;
    e.InstanceDataStepRate = step_rate;
    elements.push_back(e);
    return *this;
}

// Returns a buffer whose one reference belongs to the caller; the create functions below hand it
// straight to their owner. They ask for CPU writing exactly when there is no initial data, so a
// filled buffer is immutable and an empty one is dynamic and can be mapped.
ID3D11Buffer* dxdevice::create_buffer(uint32_t bind_flags, uint32_t byte_size, bool cpu_write,
                                      const void* initial_data)
{
    // Direct3D cannot create an empty buffer, so a count of 0 in the functions below ends here as
    // an exception.
    if (byte_size == 0)
        throw stx::critical_exception() << "create_buffer() size is zeror";
    D3D11_BUFFER_DESC desc;
    desc.ByteWidth = byte_size;
    desc.Usage = initial_data && !cpu_write ? D3D11_USAGE_IMMUTABLE : D3D11_USAGE_DYNAMIC;
    desc.BindFlags = bind_flags;
    desc.CPUAccessFlags = cpu_write ? D3D11_CPU_ACCESS_WRITE : 0;
    D3D11_SUBRESOURCE_DATA data;
    data.pSysMem = initial_data;
    ID3D11Buffer* buffer = nullptr;
    const HRESULT result = device->CreateBuffer(&desc, initial_data ? &data : nullptr, &buffer);
    if (result != 0)
        throw stx::critical_exception() << "failed to create buffer " << result;
    return buffer;
}

std::shared_ptr<dxvertex_buffer_base> dxdevice::create_vertex_buffer(uint32_t stride, uint32_t count,
                                                                     const void* initial_data)
{
    auto b = std::make_shared<dxvertex_buffer_base>();
    b->buffer.reset(create_buffer(D3D11_BIND_VERTEX_BUFFER, stride * count, !initial_data, initial_data));
    b->stride = stride;
    b->count = count;
    // Taken after the creation has succeeded, so a failure uses up no id.
    b->id = next_vertex_buffer_id++;
    return b;
}

std::shared_ptr<dxindex_buffer> dxdevice::create_index_buffer(uint32_t count, const void* initial_data)
{
    auto b = std::make_shared<dxindex_buffer>();
    // Indices are 16 bits wide: 6 of them take 12 bytes, and vertex numbers stop at 65535.
    b->buffer.reset(create_buffer(D3D11_BIND_INDEX_BUFFER, count * 2, !initial_data, initial_data));
    b->count = count;
    return b;
}

std::shared_ptr<dxconstant_buffer_base> dxdevice::create_constant_buffer(uint32_t byte_size,
                                                                         const void* initial_data)
{
    auto b = std::make_shared<dxconstant_buffer_base>();
    // Direct3D 11 wants constant buffer sizes in multiples of 16. The size is passed on unrounded,
    // so a caller asking for 20 bytes gets the exception.
    b->buffer.reset(create_buffer(D3D11_BIND_CONSTANT_BUFFER, byte_size, !initial_data, initial_data));
    b->size = byte_size;
    return b;
}

std::shared_ptr<dxvertex_buffer_base> dxdevice::get_quad_vertex_buffer(float x0, float y0, float x1,
                                                                       float y1)
{
    // The cache holds weak pointers, so a quad lives as long as some caller keeps it. A new key
    // creates an empty entry, which fails to lock just like an expired one, and both lead to a
    // fresh buffer. The key is the exact corner values.
    std::weak_ptr<dxvertex_buffer_base>& entry = quad_vertex_buffers[{x0, y0, x1, y1}];
    if (std::shared_ptr<dxvertex_buffer_base> live = entry.lock())
        return live;
    // Four vertices of two floats, 8 bytes each, in triangle strip order. For 0, 0, 1, 1 they are
    // (0,0), (1,0), (0,1), (1,1), so the middle two form the shared diagonal.
    const float strip[8] = {x0, y0, x1, y0, x0, y1, x1, y1};
    std::shared_ptr<dxvertex_buffer_base> made = create_vertex_buffer(8, 4, strip);
    entry = made;
    return made;
}

void* dxdevice::map_vertex_buffer(bool discard, dxvertex_buffer_base& b)
{
    D3D11_MAPPED_SUBRESOURCE mapped;
    // Discarding hands out new memory with undefined contents, so whatever will be drawn must be
    // written again. Without it the old contents stay, and the caller must not touch parts the GPU
    // may still be reading. Buffers made with initial data are immutable and cannot be mapped.
    const HRESULT result = context->Map(
        b.buffer.get(), 0, discard ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE, 0, &mapped);
    if (result != 0)
        throw stx::critical_exception() << "couldn't map vertex buffer " << result;
    return mapped.pData;
}

float* dxdevice::map_constant_buffer(dxconstant_buffer_base& b)
{
    D3D11_MAPPED_SUBRESOURCE mapped;
    // The old values are discarded at each mapping, so the caller has to write every constant the
    // shader reads, not just the changed ones.
    const HRESULT result = context->Map(b.buffer.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    if (result != 0)
        throw stx::critical_exception() << "couldn't map const buffer " << result;
    return static_cast<float*>(mapped.pData);
}

void dxdevice::unmap(ID3D11Buffer* buffer)
{
    // Has to follow each mapping before the buffer is used for drawing; the mapped pointer is
    // invalid afterwards.
    context->Unmap(buffer, 0);
}

std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> dxdevice::create_input_layout(
    const dxeffect_pass& pass, const dxinput_elements& elements)
{
    ID3D11InputLayout* layout = nullptr;
    const std::vector<unsigned char> none;
    // CreateInputLayout checks the elements against the input signature in the vertex shader's
    // bytecode, which is why the shader record must still hold it. The named empty vector lets the
    // reference bind without copying either one.
    const std::vector<unsigned char>& code = pass.vertex_shader ? pass.vertex_shader->bytecode : none;
    const HRESULT result = device->CreateInputLayout(elements.elements.data(),
                                                     static_cast<UINT>(elements.elements.size()),
                                                     code.data(), code.size(), &layout);
    if (result != 0)
        throw stx::critical_exception() << "failed to create input layout";
    return std::make_shared<dxinterface_wrapper<ID3D11InputLayout>>(layout);
}

void dxdevice::set_vertex_buffer(uint32_t slot, const dxvertex_buffer_base* b)
{
    // Null empties the slot, with a stride of 0 to go with it.
    ID3D11Buffer* buffer = b ? b->buffer.get() : nullptr;
    const UINT stride = b ? b->stride : 0;
    const UINT offset = 0;
    context->IASetVertexBuffers(slot, 1, &buffer, &stride, &offset);
}

void dxdevice::set_input_layout(const dxinterface_wrapper<ID3D11InputLayout>& layout)
{
    // The layout has to fit the input signature of the vertex shader bound at the time of the
    // draw.
    context->IASetInputLayout(layout.object);
}
