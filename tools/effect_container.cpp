/*
 * Serialises a container into one byte stream without offsets or section tags, so a reader has to
 * take the parts in exactly the order written here. write_container puts the signature first and
 * then each list, with the helpers appending to the same vector in turn. Lists and strings carry
 * their length in front as a varint, while state descriptions are copied as raw structures of
 * fixed size.
 */
#include "tools/effect_container.h"

#include <cstring>

namespace fxtool {

namespace {

void put_bytes(std::vector<unsigned char>& out, const void* bytes, size_t n)
{
    const auto* p = static_cast<const unsigned char*>(bytes);
    out.insert(out.end(), p, p + n);
}

void put_u32(std::vector<unsigned char>& out, uint32_t v)
{
    // Shifting puts the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02
    // 01.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_string(std::vector<unsigned char>& out, const std::string& s)
{
    write_varint(out, s.size());
    put_bytes(out, s.data(), s.size());
}

// The single-byte masks are followed by padding, which memory leaves undefined.
void clear_padding(unsigned char*, const D3D11_RASTERIZER_DESC&) {}
void clear_padding(unsigned char*, const D3D11_SAMPLER_DESC&) {}
void clear_padding(unsigned char* raw, const D3D11_DEPTH_STENCIL_DESC&)
{
    // Bytes 16 and 17 hold the two stencil masks, and the next field is aligned to 20.
    std::memset(raw + 18, 0, 2);
}
void clear_padding(unsigned char* raw, const D3D11_BLEND_DESC&)
{
    // The targets start at byte 8 and take 32 bytes each; the write mask is byte 28 of a target,
    // which leaves 29 to 31 as padding.
    for (int target = 0; target < 8; ++target)
        std::memset(raw + 8 + 32 * target + 29, 0, 3);
}

template <class Desc>
void put_states(std::vector<unsigned char>& out, const named_states<Desc>& states)
{
    write_varint(out, states.size());
    for (const auto& [name, desc] : states) {
        put_string(out, name);
        unsigned char raw[sizeof(Desc)];
        std::memcpy(raw, &desc, sizeof desc);
        // Without this step equal states could produce different output bytes.
        clear_padding(raw, desc);
        put_bytes(out, raw, sizeof raw);
    }
}

// The stream does not record whether sizes are present, so a reader has to know it from the list's
// place: buffers and textures have them, samplers do not.
void put_slots(std::vector<unsigned char>& out, const std::vector<slot_entry>& slots, bool sized)
{
    write_varint(out, slots.size());
    for (const slot_entry& s : slots) {
        put_string(out, s.name);
        put_u32(out, s.slot);
        if (sized)
            put_u32(out, s.size);
    }
}

void put_shaders(std::vector<unsigned char>& out, const std::vector<shader_entry>& shaders)
{
    write_varint(out, shaders.size());
    for (const shader_entry& s : shaders) {
        put_string(out, s.name);
        write_varint(out, s.bytecode.size());
        put_bytes(out, s.bytecode.data(), s.bytecode.size());
        put_slots(out, s.constant_buffers, true);
        put_slots(out, s.textures, true);
        put_slots(out, s.samplers, false);
    }
}

void put_pass(std::vector<unsigned char>& out, const pass_entry& p)
{
    put_string(out, p.name);
    put_u32(out, p.topology);
    put_string(out, p.rasterizer_state);
    put_string(out, p.blend_state);
    for (float f : p.blend_factor) {
        uint32_t bits;
        // Copies the float's bits unchanged, so put_u32 can fix their byte order.
        std::memcpy(&bits, &f, 4);
        put_u32(out, bits);
    }
    put_u32(out, p.sample_mask);
    put_string(out, p.depth_stencil_state);
    put_u32(out, p.stencil_ref);
    put_string(out, p.vertex_shader);
    put_string(out, p.geometry_shader);
    put_string(out, p.pixel_shader);
}

} // namespace

void write_varint(std::vector<unsigned char>& out, uint64_t value)
{
    // The body runs at least once, so 0 becomes a single zero byte; 300 becomes 0x59 0x04.
    do {
        unsigned char byte = static_cast<unsigned char>((value & 0x7F) << 1);
        value >>= 7;
        if (value)
            byte |= 1;
        out.push_back(byte);
    } while (value);
}

std::vector<unsigned char> write_container(const container& c)
{
    std::vector<unsigned char> out;
    put_bytes(out, "dxeffect", 8);
    put_states(out, c.rasterizer_states);
    put_states(out, c.depth_stencil_states);
    put_states(out, c.blend_states);
    put_states(out, c.sampler_states);
    write_varint(out, c.globals.size());
    put_bytes(out, c.globals.data(), c.globals.size());
    put_shaders(out, c.vertex_shaders);
    put_shaders(out, c.geometry_shaders);
    put_shaders(out, c.pixel_shaders);
    write_varint(out, c.techniques.size());
    for (const technique_entry& t : c.techniques) {
        put_string(out, t.name);
        // A negative order keeps its two's complement byte, so -1 is written as 0xFF.
        out.push_back(static_cast<unsigned char>(t.order));
        write_varint(out, t.passes.size());
        for (const pass_entry& p : t.passes)
            put_pass(out, p);
    }
    return out;
}

} // namespace fxtool
