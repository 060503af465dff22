#include "platform/shader_payload.h"

#include <cstring>

namespace platform {
namespace {

void put_u32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void put_text(std::vector<unsigned char>& out, const std::string& text)
{
    put_u32(out, static_cast<uint32_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

// Reads forward and remembers a short read instead of trusting counts.
struct cursor {
    const unsigned char* p;
    size_t left;
    bool ok = true;

    uint32_t u32()
    {
        if (left < 4) {
            ok = false;
            return 0;
        }
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(p[i]) << (8 * i);
        p += 4;
        left -= 4;
        return v;
    }
    std::string text()
    {
        const uint32_t n = u32();
        if (!ok || n > left) {
            ok = false;
            return {};
        }
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n;
        left -= n;
        return s;
    }
};

} // namespace

std::vector<unsigned char> write_shader_payload(const shader_payload& payload)
{
    std::vector<unsigned char> out{'B', 'R', 'X', 'S'};
    put_u32(out, 1);
    put_u32(out, static_cast<uint32_t>(payload.stage));
    put_u32(out, static_cast<uint32_t>(payload.inputs.size()));
    for (const shader_input& in : payload.inputs) {
        put_text(out, in.semantic);
        put_u32(out, in.index);
        put_u32(out, static_cast<uint32_t>(in.format));
        put_u32(out, in.location);
    }
    put_u32(out, static_cast<uint32_t>(payload.samplings.size()));
    for (const shader_sampling& s : payload.samplings) {
        put_u32(out, s.texture_slot);
        put_u32(out, s.sampler_slot);
        put_u32(out, s.unit);
    }
    put_text(out, payload.glsl);
    return out;
}

bool read_shader_payload(const void* bytes, size_t length, shader_payload& out)
{
    if (!bytes || length < 8 || std::memcmp(bytes, "BRXS", 4) != 0)
        return false;
    cursor c{static_cast<const unsigned char*>(bytes) + 4, length - 4};
    if (c.u32() != 1)
        return false;
    const uint32_t stage = c.u32();
    if (stage > 2)
        return false;
    shader_payload p;
    p.stage = static_cast<shader_stage>(stage);
    const uint32_t inputs = c.u32();
    // Each input takes at least 16 bytes, each sampling 12.
    if (!c.ok || inputs > c.left / 16)
        return false;
    for (uint32_t i = 0; i < inputs && c.ok; ++i) {
        shader_input in;
        in.semantic = c.text();
        in.index = c.u32();
        in.format = static_cast<int32_t>(c.u32());
        in.location = c.u32();
        p.inputs.push_back(std::move(in));
    }
    const uint32_t samplings = c.u32();
    if (!c.ok || samplings > c.left / 12)
        return false;
    for (uint32_t i = 0; i < samplings; ++i)
        p.samplings.push_back({c.u32(), c.u32(), c.u32()});
    p.glsl = c.text();
    if (!c.ok || c.left != 0)
        return false;
    out = std::move(p);
    return true;
}

} // namespace platform
