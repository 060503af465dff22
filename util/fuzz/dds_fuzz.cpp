// Feeds arbitrary bytes to the DDS reader and reads every pixel of whatever
// it returns. Inputs whose first byte is odd get the header's fixed fields
// (magic, sizes, required flags) repaired, so that mutations reach the format,
// size and mip-count logic instead of failing at the first check.
#include <cstdint>
#include <cstring>
#include <vector>

#include "util/dds.h"
#include "util/exception.h"
#include "util/memfile.h"

namespace {

void put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value)
{
    if (offset + 4 <= bytes.size())
        std::memcpy(bytes.data() + offset, &value, 4);
}

uint32_t get32(const std::vector<uint8_t>& bytes, size_t offset)
{
    uint32_t value = 0;
    if (offset + 4 <= bytes.size())
        std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

void repair_header(std::vector<uint8_t>& bytes)
{
    put32(bytes, 0, 0x20534444);  // "DDS "
    put32(bytes, 4, 124);
    put32(bytes, 8, get32(bytes, 8) | 0x1007);
    put32(bytes, 76, 32);
    // Keep sizes small enough that valid files stay fast to walk.
    put32(bytes, 12, get32(bytes, 12) % 300);
    put32(bytes, 16, get32(bytes, 16) % 300);
    put32(bytes, 24, get32(bytes, 24) % 40);
}

void walk(const stx::image::abstract_image_readable& image)
{
    volatile float sink = 0;
    stx::math::vector4<float> v;
    const int slices = image.depth > 0 ? image.depth : 1;
    for (int z = -1; z <= slices; ++z)
        for (int y = -1; y <= image.height; ++y)
            for (int x = -1; x <= image.width; ++x) {
                image.get_vector4(stx::math::vector3<int>{x, y, z}, v);
                sink = sink + v.x + v.w;
            }
    sink = sink + static_cast<float>(image.has_transparency());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> bytes(data + 1, data + size);
    if (data[0] & 1)
        repair_header(bytes);
    auto reader = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    try {
        auto contents = stx::image::read_dds(*reader);
        for (const auto& image : contents->images)
            walk(*image);
    } catch (const std::exception&) { // what the texture manager catches
    }
    return 0;
}
