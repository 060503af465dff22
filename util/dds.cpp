// The DDS reader. The header decides the class of every image; sizes are
// checked against 32-bit pitches and against the bytes left in the reader
// before any pixel storage is allocated, so that a malformed or truncated
// file costs no more memory than the file itself.
#include "util/dds.h"

#include <algorithm>
#include <cstring>

#include "util/exception.h"
#include "util/image_bc.h"
#include "util/image_formats.h"

namespace stx::image {

namespace {

constexpr uint32_t DDSD_CAPS = 0x1;
constexpr uint32_t DDSD_HEIGHT = 0x2;
constexpr uint32_t DDSD_WIDTH = 0x4;
constexpr uint32_t DDSD_PIXELFORMAT = 0x1000;
constexpr uint32_t DDSD_MIPMAPCOUNT = 0x20000;
constexpr uint32_t DDSD_DEPTH = 0x800000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1;
constexpr uint32_t DDPF_FOURCC = 0x4;
constexpr uint32_t DDPF_RGB = 0x40;
constexpr uint32_t DDPF_LUMINANCE = 0x20000;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8;
// The cube map bit 0x200 with the six face bits 0x400 to 0x8000; check_header accepts all seven or
// none.
constexpr uint32_t DDSCAPS2_CUBEMAP_ALL = 0xFE00;
constexpr uint32_t DDSCAPS2_VOLUME = 0x200000;
constexpr uint32_t DDS_DIMENSION_TEXTURE2D = 3;
constexpr uint32_t DDS_DIMENSION_TEXTURE3D = 4;

// The first character goes into the lowest byte, the order u32 uses, so a code read from the file
// compares directly: "DDS " becomes 0x20534444.
constexpr uint32_t four_cc(const char (&code)[5])
{
    return static_cast<uint32_t>(code[0]) | static_cast<uint32_t>(code[1]) << 8 |
           static_cast<uint32_t>(code[2]) << 16 | static_cast<uint32_t>(code[3]) << 24;
}

struct pixel_format {
    uint32_t size, flags, four_cc, bit_count;
    uint32_t red, green, blue, alpha;
};

struct header {
    uint32_t size, flags, height, width, depth, mip_count;
    pixel_format format;
    uint32_t caps, caps2;
};

enum class texture_kind { flat, cube, volume };

// Assembles little-endian bytes whatever the host's byte order or the pointer's alignment. The
// casts come before the shifts because a promoted signed int could not hold a top byte of 0x80 or
// more shifted by 24.
uint32_t u32(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

[[noreturn]] void fail(const char* text)
{
    throw critical_exception() << text;
}

void read_magic(abstract_reader& reader)
{
    unsigned char magic[4];
    reader.read(magic, sizeof magic);
    if (u32(magic) != four_cc("DDS "))
        fail("ID!=\"DDS \"");
}

// Offsets count from the byte after the magic. Fields that nothing here uses, such as the one at
// 16, are passed over, yet all 124 bytes are consumed so that the reader stands at the extended
// header or the first pixel.
header read_header(abstract_reader& reader)
{
    unsigned char b[124];
    reader.read(b, sizeof b);
    header h{};
    h.size = u32(b);
    h.flags = u32(b + 4);
    h.height = u32(b + 8);
    h.width = u32(b + 12);
    h.depth = u32(b + 20);
    h.mip_count = u32(b + 24);
    h.format = {u32(b + 72), u32(b + 76), u32(b + 80), u32(b + 84),
                u32(b + 88), u32(b + 92), u32(b + 96), u32(b + 100)};
    h.caps = u32(b + 104);
    h.caps2 = u32(b + 108);
    return h;
}

void check_header(const header& h)
{
    if (h.size != 124)
        fail("header.dwSize!=sizeof(DDS_HEADER)");
    if (h.format.size != 32)
        fail("header.ddspf.dwSize!=sizeof(DDS_PIXELFORMAT)");
    if (!(h.flags & DDSD_CAPS))
        fail("!(header.dwFlags&DDSD_CAPS)");
    if (!(h.flags & DDSD_PIXELFORMAT))
        fail("!(header.dwFlags&DDSD_PIXELFORMAT)");
    if (!(h.flags & DDSD_WIDTH))
        fail("!(header.dwFlags&DDSD_WIDTH)");
    if (!(h.flags & DDSD_HEIGHT))
        fail("!(header.dwFlags&DDSD_HEIGHT)");
    const uint32_t cube = h.caps2 & DDSCAPS2_CUBEMAP_ALL;
    if (cube != DDSCAPS2_CUBEMAP_ALL && cube != 0)
        fail("!((header.dwCaps2&DDSCAPS2_CUBEMAP_ALL)==DDSCAPS2_CUBEMAP_ALL || "
             "(header.dwCaps2&DDSCAPS2_CUBEMAP_ALL)==0)");
}

// Volume is tested first, so a header with both volume and cube bits counts as a volume. Testing
// for any cube bit is enough only because check_header has already refused partial sets.
texture_kind kind_of(const header& h)
{
    if (h.caps2 & DDSCAPS2_VOLUME) {
        if (!(h.caps & DDSCAPS_COMPLEX))
            fail("!(header.dwCaps&DDSCAPS_COMPLEX)");
        if (!(h.flags & DDSD_DEPTH))
            fail("!(header.dwFlags&DDSD_DEPTH)");
        return texture_kind::volume;
    }
    if (h.caps2 & DDSCAPS2_CUBEMAP_ALL) {
        if (!(h.caps & DDSCAPS_COMPLEX))
            fail("!(header.dwCaps&DDSCAPS_COMPLEX)");
        return texture_kind::cube;
    }
    return texture_kind::flat;
}

bool masks_are(const pixel_format& f, uint32_t r, uint32_t g, uint32_t b, uint32_t a)
{
    return f.red == r && f.green == g && f.blue == b && f.alpha == a;
}

// The DXGI format of a legacy pixel format, or 0 for "DX10" (extended header).
uint32_t legacy_format(const pixel_format& f)
{
    const bool alpha = f.flags & DDPF_ALPHAPIXELS;
    const bool rgb = f.flags & DDPF_RGB;
    // The masks tell the channel order: red in 0xFF is the lowest byte, red in 0xFF0000 the third.
    // These two tests ask for the alpha flag but not for DDPF_RGB.
    if (alpha && f.bit_count == 32 && masks_are(f, 0xFF, 0xFF00, 0xFF0000, 0xFF000000))
        return 28;
    if (alpha && f.bit_count == 32 && masks_are(f, 0xFF0000, 0xFF00, 0xFF, 0xFF000000))
        return 87;
    if (rgb && alpha && f.bit_count == 32 && masks_are(f, 0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000))
        return 24;
    if (rgb && f.bit_count == 16 && masks_are(f, 0xF800, 0x7E0, 0x1F, 0))
        return 85;
    if (rgb && alpha && f.bit_count == 16 && masks_are(f, 0x7C00, 0x3E0, 0x1F, 0x8000))
        return 86;
    if ((f.flags & DDPF_LUMINANCE) && f.bit_count == 8)
        return 61;
    // Reached only when no earlier format matched. An unlisted code leaves the switch and fails
    // below; 0 can stand for DX10 because read_extended_format refuses a format of 0.
    if (f.flags & DDPF_FOURCC) {
        switch (f.four_cc) {
        case four_cc("DXT1"): return 71;
        case four_cc("DXT3"): return 74;
        case four_cc("DXT5"): return 77;
        case 116: return 2;
        case four_cc("DX10"): return 0;
        }
    }
    fail("unsupported format");
}

// Call it only right after the standard header. All 20 bytes are consumed though only the first
// two fields are examined, so that the pixels come next. A cube map must state the 2-D dimension.
uint32_t read_extended_format(abstract_reader& reader, texture_kind kind)
{
    unsigned char b[20];
    reader.read(b, sizeof b);
    const uint32_t format = u32(b);
    const uint32_t dimension = u32(b + 4);
    if (kind == texture_kind::volume) {
        if (dimension != DDS_DIMENSION_TEXTURE3D)
            fail("ext_header.resourceDimension!=DDS_DIMENSION_TEXTURE3D");
    } else if (dimension != DDS_DIMENSION_TEXTURE2D) {
        fail("ext_header.resourceDimension!=DDS_DIMENSION_TEXTURE2D");
    }
    if (format == 0)
        fail("ext_header.dxgiFormat==0");
    return format;
}

// Bytes of one row of an image of the format (4x4 blocks for BC), 0 when the
// reader cannot make that format.
int64_t row_bytes(uint32_t format, int64_t width)
{
    // Partial blocks count as whole ones: width 5 gives (5 + 3) / 4 = 2 blocks, so 16 bytes a row
    // in format 71.
    const int64_t blocks = (width + 3) / 4;
    // Rounds up to a multiple of four: three 2-byte pixels need 6 bytes and take a row of 8.
    auto padded = [](int64_t n) { return (n + 3) & ~int64_t{3}; };
    switch (format) {
    case 2: return width * 16;
    case 6: return width * 12;
    case 10: case 16: return width * 8;
    case 24: case 28: case 35: case 41: case 87: return width * 4;
    case 49: case 85: case 86: return padded(width * 2);
    case 61: return padded(width);
    case 71: return blocks * 8;
    case 74: case 77: return blocks * 16;
    }
    return 0;
}

bool is_block_format(uint32_t format)
{
    return format == 71 || format == 74 || format == 77;
}

constexpr int64_t largest_size = 0x7FFFFFFF;

// Storage bytes of one image: slice pitch * max(depth, 1); -1 when the row
// pitch, the slice pitch or the whole does not fit a signed 32-bit number.
// Each factor is checked before the next multiplication, so none overflows.
int64_t image_bytes(uint32_t format, int64_t width, int64_t height, int64_t depth)
{
    const int64_t rows = is_block_format(format) ? (height + 3) / 4 : height;
    const int64_t row = row_bytes(format, width);
    if (row > largest_size)
        return -1;
    // At most 0x7FFFFFFF squared, which 64 bits hold. A 4-byte format at 16384 x 32768 gives 65536
    // * 32768 = 2147483648, one too many, hence -1.
    const int64_t slice = row * rows;
    if (slice > largest_size)
        return -1;
    const int64_t total = slice * std::max<int64_t>(depth, 1);
    return total > largest_size ? -1 : total;
}

// read_dds uses the result without testing it, so each format row_bytes accepts has to be
// constructible here, by a case or by create_for_dxgi_format.
std::shared_ptr<abstract_image_readable> create_image(uint32_t format, int32_t w, int32_t h, int32_t d)
{
    switch (format) {
    case 16: return std::make_shared<image_float2>(w, h, d);
    case 35: return std::make_shared<image_R16G16>(w, h, d);
    case 49: return std::make_shared<image_R8G8>(w, h, d);
    case 71: return std::make_shared<image_BC1>(w, h, d);
    case 74: return std::make_shared<image_BC2>(w, h, d);
    case 77: return std::make_shared<image_BC3>(w, h, d);
    }
    return create_for_dxgi_format(w, h, d, nullptr, static_cast<int>(format));
}

struct level_size {
    int32_t width, height, depth;

    // Halves rounding down and stops at 1, so 5 x 2 goes to 2 x 1 and then stays at 1 x 1. Depth
    // stays 0 outside volumes, which image_bytes counts as one slice.
    level_size next(bool volume) const
    {
        return {std::max(width / 2, 1), std::max(height / 2, 1), volume ? std::max(depth / 2, 1) : 0};
    }
};

level_size first_level(const header& h, texture_kind kind)
{
    if (h.width == 0)
        fail("header.dwWidth==0");
    if (h.height == 0)
        fail("header.dwHeight==0");
    const bool volume = kind == texture_kind::volume;
    if (volume && h.depth == 0)
        fail("header.dwDepth==0");
    // Keeps the casts below from turning a size negative. The header's depth is ignored unless the
    // image is a volume.
    if (h.width > 0x7FFFFFFF || h.height > 0x7FFFFFFF || (volume && h.depth > 0x7FFFFFFF))
        fail("DDS image size does not fit 32-bit pitches");
    return {static_cast<int32_t>(h.width), static_cast<int32_t>(h.height),
            volume ? static_cast<int32_t>(h.depth) : 0};
}

// Fails unless the first (largest) image fits 32-bit pitches and sizes, and raises
// past_end_exception when the file cannot hold every image the header names.
void check_sizes(abstract_reader& reader, uint32_t format, level_size first, int faces, uint32_t mips,
                 bool volume)
{
    // Later levels are never larger than the first, so this test also rules out -1 in the sum
    // below.
    if (image_bytes(format, first.width, first.height, first.depth) < 0)
        fail("DDS image size does not fit 32-bit pitches");
    const int64_t size = reader.size();
    const int64_t left = std::max<int64_t>(size - reader.tell(), 0);
    int64_t needed = 0;
    for (int face = 0; face < faces; ++face) {
        level_size s = first;
        for (uint32_t level = 0; level < mips; ++level, s = s.next(volume)) {
            needed += image_bytes(format, s.width, s.height, s.depth);
            // Tested per image, so a huge mip count ends as soon as the file is exhausted. This
            // needs every image to take at least one byte, which the format and zero-size checks
            // made earlier ensure.
            if (needed > left)
                throw abstract_reader::past_end_exception();
        }
    }
}

} // namespace

std::shared_ptr<file_contents> read_dds(abstract_reader& reader)
{
    read_magic(reader);
    const header h = read_header(reader);
    check_header(h);
    const texture_kind kind = kind_of(h);
    uint32_t format = legacy_format(h.format);
    if (format == 0)
        format = read_extended_format(reader, kind);
    // A width of 1 gives a nonzero row for every supported format, so this probe stops extended
    // formats the reader cannot make before check_sizes sums them.
    if (row_bytes(format, 1) == 0)
        throw critical_exception() << "unsupported format " << format;

    // A count of 0, or one without its flag, means the top level alone.
    const uint32_t mips = (h.flags & DDSD_MIPMAPCOUNT) && h.mip_count != 0 ? h.mip_count : 1;
    const int faces = kind == texture_kind::cube ? 6 : 1;
    const bool volume = kind == texture_kind::volume;
    const level_size first = first_level(h, kind);
    check_sizes(reader, format, first, faces, mips, volume);

    std::shared_ptr<file_contents> result;
    if (kind == texture_kind::cube) {
        auto cube = std::make_shared<file_contents_cube>();
        cube->mip_count = static_cast<int32_t>(mips);
        result = cube;
    } else {
        result = std::make_shared<file_contents_mip_maps>();
    }
    // Each face is read with its whole mip chain before the next face. With 3 levels, face 2 level
    // 1 lands at index 2 * 3 + 1 = 7.
    for (int face = 0; face < faces; ++face) {
        level_size s = first;
        for (uint32_t level = 0; level < mips; ++level, s = s.next(volume)) {
            auto image = create_image(format, s.width, s.height, s.depth);
            // The length read comes from the storage size, while check_sizes counted with
            // image_bytes; the two must agree for that check to hold.
            reader.read(image->data, image->storage.size());
            result->images.push_back(std::move(image));
        }
    }
    return result;
}

} // namespace stx::image
