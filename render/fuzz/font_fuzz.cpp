// Feeds arbitrary bytes to the bitmap-font reader, catching what the font's
// users catch (any std::exception), then measures and breaks a text taken from
// the input's tail as the interface does with every string it shows. Byte 0:
// odd puts a small valid glyph sheet in front of the rest, so that mutations
// reach the font's own fields; the text is the bytes after the last 0x7F.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/dxfont.h"
#include "render/fuzz/fuzz_common.h"
#include "util/memfile.h"

namespace {

void Put(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

// "DDS ", a 124-byte header of a 4 x 4 8-bit luminance image, its 16 texels.
std::vector<uint8_t> Sheet()
{
    std::vector<uint8_t> dds(4 + 124 + 16, 0);
    std::memcpy(dds.data(), "DDS ", 4);
    Put(dds, 4, 124);
    Put(dds, 8, 0x1007); // caps, height, width, pixel format
    Put(dds, 12, 4);
    Put(dds, 16, 4);
    Put(dds, 20, 4);
    Put(dds, 4 + 72, 32);
    Put(dds, 4 + 76, 0x20000); // luminance
    Put(dds, 4 + 84, 8);
    Put(dds, 4 + 88, 0xFF);
    Put(dds, 4 + 104, 0x1000);
    return dds;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_log_to_temporary_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> bytes;
    if (data[0] & 1)
        bytes = Sheet();
    bytes.insert(bytes.end(), data + 1, data + size);
    std::string text;
    for (size_t i = size; i > 1; --i)
        if (data[i - 1] == 0x7F) {
            text.assign(reinterpret_cast<const char*>(data) + i, size - i);
            break;
        }
    try {
        auto reader = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
        const dxfont font(*reader);
        int32_t first = 0, end = 0;
        volatile uint32_t sink = 0;
        for (const int32_t v : {font.text_width(text), font.text_height(text), font.width_of_prefix(text, 3),
                                font.fit_width(text, 0, 40, first, end), font.index_at_x(text, 17),
                                font.line_break_at(text, 30, 0), font.first_visible(text, 2, 25)})
            sink = sink + static_cast<uint32_t>(v);
    } catch (const std::exception&) { // a damaged font or malformed UTF-8
    }
    return 0;
}
