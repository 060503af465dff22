/*
 * Checks the DDS reader against files built in memory. A test changes some fields of a dds_file,
 * bytes() lays them out as a file, and read() hands that to read_dds through a memory reader.
 * Accepted files are judged by the image count and then by details such as class, size or pixel
 * bytes, while rejected ones are mostly judged by the text that failure_of() makes of the
 * exception. Each test builds its own files and shares no state with the others.
 */
#include "util/dds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <typeinfo>
#include <vector>

#include "util/exception.h"
#include "util/image_bc.h"
#include "util/image_formats.h"
#include "util/memfile.h"

namespace {

using namespace stx::image;
using stx::math::vector3;
using stx::math::vector4;

constexpr uint32_t CAPS = 0x1, HEIGHT = 0x2, WIDTH = 0x4, PIXELFORMAT = 0x1000, MIPMAPCOUNT = 0x20000,
                   DEPTH = 0x800000;
constexpr uint32_t ALPHAPIXELS = 0x1, FOURCC = 0x4, RGB = 0x40, LUMINANCE = 0x20000;
// COMPLEX belongs in caps, the other two in caps2. CUBEMAP_ALL is a mask of several bits, so a
// file can carry only part of it.
constexpr uint32_t COMPLEX = 0x8, CUBEMAP_ALL = 0xFE00, VOLUME = 0x200000;

// Puts the first character in the lowest byte, so that bytes() writes the letters in reading
// order: "DXT1" is 0x31545844. The array type accepts only literals of four characters plus the
// terminator.
constexpr uint32_t code(const char (&c)[5])
{
    return static_cast<uint32_t>(c[0]) | static_cast<uint32_t>(c[1]) << 8 |
           static_cast<uint32_t>(c[2]) << 16 | static_cast<uint32_t>(c[3]) << 24;
}

// The header fields a test sets; the defaults describe a valid 4x4 RGBA file.
struct dds_file {
    uint32_t magic = code("DDS ");
    uint32_t size = 124;
    // The mip count and depth flags are left out, so setting mip_count or depth alone does not
    // announce them.
    uint32_t flags = CAPS | HEIGHT | WIDTH | PIXELFORMAT;
    uint32_t height = 4, width = 4, depth = 0, mip_count = 0;
    uint32_t pf_size = 32, pf_flags = RGB | ALPHAPIXELS, four_cc = 0, bit_count = 32;
    uint32_t masks[4] = {0xFF, 0xFF00, 0xFF0000, 0xFF000000};
    uint32_t caps = 0, caps2 = 0;
    // Decides only whether bytes() writes the second header. dx10() sets it together with the
    // "DX10" code, so the code and the header that must follow it stay in step.
    bool extended = false;
    // Dimension 3 stands for a 2-D texture and 4 for a 3-D one.
    uint32_t dxgi_format = 0, dimension = 3;
    std::vector<unsigned char> pixels;  // appended after the headers

    dds_file& fourcc(const char (&c)[5])
    {
        // Replaces the flags rather than adding to them, which drops RGB and ALPHAPIXELS. The
        // masks and bit count keep their defaults.
        pf_flags = FOURCC;
        four_cc = code(c);
        return *this;
    }
    dds_file& dx10(uint32_t format, uint32_t dim = 3)
    {
        fourcc("DX10");
        extended = true;
        dxgi_format = format;
        dimension = dim;
        return *this;
    }
    dds_file& mips(uint32_t n)
    {
        // The flag is set even for n = 0, so a count of zero can be announced. A test that wants a
        // count without the flag assigns mip_count itself.
        flags |= MIPMAPCOUNT;
        mip_count = n;
        return *this;
    }
    // Pixel bytes counting 0, 1, 2, ... so that every image's bytes are known.
    dds_file& data(size_t n)
    {
        pixels.resize(n);
        // Byte i is i * 7 + i / 251, cut to 8 bits: 0, 7, 14 and so on, and byte 251 is 1758 mod
        // 256 = 222. Without the second term the pattern would repeat every 256 bytes, and images
        // starting at multiples of 256 would look alike.
        for (size_t i = 0; i < n; ++i)
            pixels[i] = static_cast<unsigned char>(i * 7 + i / 251);
        return *this;
    }

    // The order of the calls is the file layout. The magic takes 4 bytes and the header 124, so
    // pixels start at byte 128, or at 148 when the 20-byte extended header is present.
    std::string bytes() const
    {
        std::string out;
        // Shifting writes the low byte first whatever the byte order of the host.
        auto put = [&out](uint32_t v) {
            for (int i = 0; i < 4; ++i)
                out += static_cast<char>(v >> (8 * i));
        };
        put(magic);
        put(size);
        put(flags);
        put(height);
        put(width);
        // The pitch field stays 0, so files accepted here show that the reader computes image
        // sizes without it.
        put(0);
        put(depth);
        put(mip_count);
        for (int i = 0; i < 11; ++i)
            put(0);
        put(pf_size);
        put(pf_flags);
        put(four_cc);
        put(bit_count);
        for (uint32_t m : masks)
            put(m);
        put(caps);
        put(caps2);
        for (int i = 0; i < 3; ++i)
            put(0);
        if (extended) {
            put(dxgi_format);
            put(dimension);
            put(0);
            put(1);
            put(0);
        }
        out.append(reinterpret_cast<const char*>(pixels.data()), pixels.size());
        return out;
    }
};

// Callers mostly pass a temporary string, and the reader dies on return, so the contents that
// tests inspect afterwards have to own their pixels.
std::shared_ptr<file_contents> read(const std::string& bytes)
{
    auto reader = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return read_dds(*reader);
}

// Turns the outcome into text, so that one comparison covers both a wrong message and a file
// wrongly accepted. Exceptions of other types are not caught and fail the test.
std::string failure_of(const dds_file& file)
{
    try {
        read(file.bytes());
    } catch (const stx::critical_exception& e) {
        return e.message();
    } catch (const stx::abstract_reader::past_end_exception&) {
        return "past end";
    }
    return "no failure";
}

TEST(dds, dxt1_mip_chain_down_to_one_pixel)
{
    dds_file f;
    f.width = 256;
    f.height = 128;
    // BC1 stores a 4x4 block in 8 bytes and rounds sizes up to whole blocks. 256x128 is 64 * 32
    // blocks, or 16384 bytes, and 8x4 is two blocks. The last three levels, 4x2, 2x1 and 1x1,
    // still take one block each.
    f.fourcc("DXT1").mips(9).data(16384 + 4096 + 1024 + 256 + 64 + 16 + 8 * 3);
    // Four bytes beyond the last image, used at the end of the test to see that the reader stops
    // there.
    const std::string bytes = f.bytes() + "tail";
    auto reader = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    auto contents = read_dds(*reader);
    ASSERT_NE(dynamic_cast<file_contents_mip_maps*>(contents.get()), nullptr);
    ASSERT_EQ(contents->images.size(), 9u);
    const int sizes[9][2] = {{256, 128}, {128, 64}, {64, 32}, {32, 16}, {16, 8},
                             {8, 4},     {4, 2},    {2, 1},   {1, 1}};
    const uint32_t bytes_of[9] = {16384, 4096, 1024, 256, 64, 16, 8, 8, 8};
    size_t offset = 0;
    for (int i = 0; i < 9; ++i) {
        const auto& image = *contents->images[i];
        EXPECT_EQ(typeid(image), typeid(image_BC1)) << i;
        EXPECT_EQ(image.width, sizes[i][0]) << i;
        EXPECT_EQ(image.height, sizes[i][1]) << i;
        // A 2-D image reports depth 0, not 1; the volume test sees real depths.
        EXPECT_EQ(image.depth, 0) << i;
        // Stops the test on a wrong size, because the comparison below would otherwise read past
        // the storage.
        ASSERT_EQ(image.storage.size(), bytes_of[i]) << i;
        EXPECT_EQ(std::memcmp(image.data, f.pixels.data() + offset, bytes_of[i]), 0) << i;
        offset += bytes_of[i];
    }
    EXPECT_EQ(reader->tell(), static_cast<int32_t>(bytes.size() - 4)) << "left after the last image";
}

TEST(dds, mip_count_is_used_only_with_its_flag_and_when_not_zero)
{
    dds_file without;
    without.mip_count = 5;
    // Holds two levels at most. If the unannounced count of 5 were used, the read would run out of
    // data.
    without.data(64 + 16);
    EXPECT_EQ(read(without.bytes())->images.size(), 1u);
    dds_file zero;
    zero.mips(0).data(64);
    EXPECT_EQ(read(zero.bytes())->images.size(), 1u);
    dds_file more_than_halvings;
    // A 4x4 image reaches 1x1 at its third level, so levels four and five repeat that size with 4
    // bytes each.
    more_than_halvings.mips(5).data(64 + 16 + 4 + 4 + 4);
    auto contents = read(more_than_halvings.bytes());
    ASSERT_EQ(contents->images.size(), 5u);
    EXPECT_EQ(contents->images[4]->width, 1) << "levels below 1x1 stay 1x1";
}

TEST(dds, cube_map_faces_follow_each_other)
{
    dds_file f;
    f.width = f.height = 8;
    f.caps = COMPLEX;
    f.caps2 = CUBEMAP_ALL;
    // One face is 8x8, 4x4 and 2x2 pixels of 4 bytes, 336 bytes together.
    const size_t face_bytes = 256 + 64 + 16;
    f.mips(3).data(6 * face_bytes);
    auto contents = read(f.bytes());
    auto* cube = dynamic_cast<file_contents_cube*>(contents.get());
    ASSERT_NE(cube, nullptr);
    EXPECT_EQ(cube->mip_count, 3);
    ASSERT_EQ(cube->images.size(), 18u);
    for (int face = 0; face < 6; ++face)
        for (int level = 0; level < 3; ++level) {
            // Images are ordered by face and then by level, as in the file. Face 1, level 2 is
            // image 5 and starts at 336 + 256 + 64 = 656.
            const auto& image = *cube->images[face * 3 + level];
            EXPECT_EQ(image.width, 8 >> level);
            size_t offset = face * face_bytes + (level > 0 ? 256 : 0) + (level > 1 ? 64 : 0);
            EXPECT_EQ(image.data[0], f.pixels[offset]) << face << " " << level;
        }
}

TEST(dds, volume_halves_its_depth)
{
    dds_file f;
    f.width = f.height = 64;
    f.depth = 16;
    f.flags |= DEPTH;
    f.caps = COMPLEX;
    f.caps2 = VOLUME | CUBEMAP_ALL;  // the volume bit wins
    f.pf_flags = LUMINANCE;
    f.bit_count = 8;
    // One byte per pixel: 65536 bytes for level 0 and 8192 for level 1, whose depth is halved
    // along with its width and height.
    f.mips(2).data(64 * 64 * 16 + 32 * 32 * 8);
    auto contents = read(f.bytes());
    ASSERT_NE(dynamic_cast<file_contents_mip_maps*>(contents.get()), nullptr);
    ASSERT_EQ(contents->images.size(), 2u);
    EXPECT_EQ(contents->images[0]->depth, 16);
    EXPECT_EQ(contents->images[1]->depth, 8);
    EXPECT_EQ(contents->images[1]->width, 32);
    EXPECT_EQ(typeid(*contents->images[0]), typeid(image_R8));
    float v;
    contents->images[1]->get_value(vector3<int>{1, 0, 1}, v);
    // Skips level 0 (65536 bytes) and one 32x32 slice (1024), then takes the pixel at x = 1, byte
    // 66561. The 8-bit value is scaled so that 255 reads as 1.
    EXPECT_EQ(v, f.pixels[64 * 64 * 16 + 32 * 32 + 1] / 255.0f) << "slice 1 of level 1";
}

struct format_case {
    const char* what;
    uint32_t pf_flags, four_cc, bit_count;
    uint32_t masks[4];
    int dxgi;  // 0: "unsupported format"
};

TEST(dds, legacy_pixel_formats_pick_the_class)
{
    // Several rejected rows repeat an accepted row with one flag removed, which shows that
    // matching masks are not enough. For luminance it is the reverse: the masks are nonsense and
    // the bit count decides.
    const format_case cases[] = {
        {"RGBA", ALPHAPIXELS, 0, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 28},
        {"BGRA", ALPHAPIXELS | RGB, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 87},
        {"BGRA without ALPHAPIXELS", RGB, 0, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 0},
        {"10-10-10-2", RGB | ALPHAPIXELS, 0, 32, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}, 24},
        {"10-10-10-2 without RGB", ALPHAPIXELS, 0, 32, {0x3FF, 0xFFC00, 0x3FF00000, 0xC0000000}, 0},
        {"5-6-5", RGB, 0, 16, {0xF800, 0x7E0, 0x1F, 0}, 85},
        {"5-5-5-1", RGB | ALPHAPIXELS, 0, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}, 86},
        {"5-5-5-1 without alpha flag", RGB, 0, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}, 0},
        {"luminance, masks ignored", LUMINANCE, 0, 8, {1, 2, 3, 4}, 61},
        {"luminance 16 bits", LUMINANCE, 0, 16, {0xFFFF, 0, 0, 0}, 0},
        {"DXT1", FOURCC, code("DXT1"), 0, {}, 71},
        {"DXT3", FOURCC, code("DXT3"), 0, {}, 74},
        {"DXT5", FOURCC, code("DXT5"), 0, {}, 77},
        {"float RGBA code 116", FOURCC, 116, 0, {}, 2},
        {"DXT2", FOURCC, code("DXT2"), 0, {}, 0},
        {"code without the FOURCC flag", 0, code("DXT1"), 0, {}, 0},
        {"24-bit RGB", RGB, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}, 0},
    };
    for (const auto& c : cases) {
        dds_file f;
        f.pf_flags = c.pf_flags;
        f.four_cc = c.four_cc;
        f.bit_count = c.bit_count;
        // Overwrites the default RGBA masks too, so rows with empty masks show that a
        // four-character code needs none.
        std::memcpy(f.masks, c.masks, sizeof f.masks);
        // 16 bytes per pixel suits the widest format in the table, four floats. Narrower formats
        // leave the rest unread.
        f.data(4 * 4 * 16);
        if (c.dxgi == 0) {
            EXPECT_EQ(failure_of(f), "unsupported format") << c.what;
            continue;
        }
        auto contents = read(f.bytes());
        ASSERT_EQ(contents->images.size(), 1u) << c.what;
        EXPECT_EQ(contents->images[0]->dxgi_format(), c.dxgi) << c.what;
    }
}

TEST(dds, extended_header_formats)
{
    // type_info objects live until the program ends, so the table can hold references to them.
    struct case_ {
        uint32_t format;
        const std::type_info& type;
    };
    const case_ cases[] = {
        {2, typeid(image_float4)},   {6, typeid(image_float3)},    {10, typeid(image_half4)},
        {16, typeid(image_float2)},  {24, typeid(image_R10G10B10A2)}, {28, typeid(image_R8G8B8A8)},
        {35, typeid(image_R16G16)},  {41, typeid(image_float1)},   {49, typeid(image_R8G8)},
        {61, typeid(image_R8)},      {71, typeid(image_BC1)},      {74, typeid(image_BC2)},
        {77, typeid(image_BC3)},     {85, typeid(image_B5G6R5)},   {86, typeid(image_B5G5R5A1)},
        {87, typeid(image_B8G8R8A8)},
    };
    for (const auto& c : cases) {
        dds_file f;
        f.dx10(c.format).data(4 * 4 * 16);
        auto contents = read(f.bytes());
        ASSERT_EQ(contents->images.size(), 1u) << c.format;
        // Dereferencing makes typeid report the object's dynamic class instead of the base class
        // that the pointer names.
        EXPECT_EQ(typeid(*contents->images[0]), c.type) << c.format;
        EXPECT_TRUE(contents->images[0]->storage) << c.format;
    }
}

// A change applied to a fresh dds_file, with the text failure_of() must then return.
struct failure_case {
    const char* what;
    std::function<void(dds_file&)> change;
    std::string text;
};

TEST(dds, malformed_headers_name_the_failed_condition)
{
    // The cube bits must be all set or all clear. 0x0600 and 0x8000 each set only part of the
    // mask, so both fail.
    const std::string cube_text =
        "!((header.dwCaps2&DDSCAPS2_CUBEMAP_ALL)==DDSCAPS2_CUBEMAP_ALL || "
        "(header.dwCaps2&DDSCAPS2_CUBEMAP_ALL)==0)";
    // Several rows break more than one rule to pin down the order of the checks. The header size
    // row also spoils the pixel format size, and the width row lacks the height flag too, yet only
    // the earlier condition may be reported. The 30000x30000 row needs 3.6 billion bytes, which
    // fits an unsigned 32-bit number but not a signed one.
    const failure_case cases[] = {
        {"magic", [](dds_file& f) { f.magic = code("DDS!"); }, "ID!=\"DDS \""},
        {"header size", [](dds_file& f) { f.size = 120; f.pf_size = 0; }, "header.dwSize!=sizeof(DDS_HEADER)"},
        {"pixel format size", [](dds_file& f) { f.pf_size = 24; f.flags = 0; },
         "header.ddspf.dwSize!=sizeof(DDS_PIXELFORMAT)"},
        {"caps flag", [](dds_file& f) { f.flags = HEIGHT | WIDTH | PIXELFORMAT; }, "!(header.dwFlags&DDSD_CAPS)"},
        {"pixel format flag", [](dds_file& f) { f.flags = CAPS | HEIGHT; },
         "!(header.dwFlags&DDSD_PIXELFORMAT)"},
        {"width flag", [](dds_file& f) { f.flags = CAPS | PIXELFORMAT; }, "!(header.dwFlags&DDSD_WIDTH)"},
        {"height flag", [](dds_file& f) { f.flags = CAPS | PIXELFORMAT | WIDTH; },
         "!(header.dwFlags&DDSD_HEIGHT)"},
        {"some cube faces", [](dds_file& f) { f.caps = COMPLEX; f.caps2 = 0x0600; }, cube_text},
        {"cube faces checked before the format", [](dds_file& f) { f.caps2 = 0x8000; f.bit_count = 3; }, cube_text},
        {"cube without complex", [](dds_file& f) { f.caps2 = CUBEMAP_ALL; }, "!(header.dwCaps&DDSCAPS_COMPLEX)"},
        {"volume without complex", [](dds_file& f) { f.caps2 = VOLUME; f.flags |= DEPTH; f.depth = 1; },
         "!(header.dwCaps&DDSCAPS_COMPLEX)"},
        {"volume without depth flag", [](dds_file& f) { f.caps2 = VOLUME; f.caps = COMPLEX; f.depth = 1; },
         "!(header.dwFlags&DDSD_DEPTH)"},
        {"volume with a 2-D extended header",
         [](dds_file& f) { f.caps2 = VOLUME; f.caps = COMPLEX; f.flags |= DEPTH; f.depth = 1; f.dx10(28, 3); },
         "ext_header.resourceDimension!=DDS_DIMENSION_TEXTURE3D"},
        {"texture with a 3-D extended header", [](dds_file& f) { f.dx10(28, 4); },
         "ext_header.resourceDimension!=DDS_DIMENSION_TEXTURE2D"},
        {"cube with a 3-D extended header",
         [](dds_file& f) { f.caps = COMPLEX; f.caps2 = CUBEMAP_ALL; f.dx10(28, 4); },
         "ext_header.resourceDimension!=DDS_DIMENSION_TEXTURE2D"},
        {"extended format 0", [](dds_file& f) { f.dx10(0); }, "ext_header.dxgiFormat==0"},
        {"extended format 29", [](dds_file& f) { f.dx10(29); }, "unsupported format 29"},
        {"extended format above 2^31", [](dds_file& f) { f.dx10(0x80000001u); }, "unsupported format 2147483649"},
        {"zero width", [](dds_file& f) { f.width = 0; }, "header.dwWidth==0"},
        {"zero height", [](dds_file& f) { f.height = 0; }, "header.dwHeight==0"},
        {"volume of depth 0", [](dds_file& f) { f.caps2 = VOLUME; f.caps = COMPLEX; f.flags |= DEPTH; },
         "header.dwDepth==0"},
        {"size beyond 32-bit pitches", [](dds_file& f) { f.width = f.height = 30000; },
         "DDS image size does not fit 32-bit pitches"},
        {"width beyond a signed 32-bit number", [](dds_file& f) { f.width = 0x80000000u; f.height = 1; },
         "DDS image size does not fit 32-bit pitches"},
        {"volume beyond 32-bit sizes",
         [](dds_file& f) { f.caps2 = VOLUME; f.caps = COMPLEX; f.flags |= DEPTH; f.width = f.height = 1024; f.depth = 1024; },
         "DDS image size does not fit 32-bit pitches"},
        {"volume whose byte count overflows 64 bits",
         [](dds_file& f) {
             f.caps2 = VOLUME; f.caps = COMPLEX; f.flags |= DEPTH;
             // The product is 2^90, whose low 64 bits are all zero, so an unguarded multiplication
             // would take the volume for an empty one.
             f.width = f.height = f.depth = 0x40000000;
             f.pf_flags = LUMINANCE; f.bit_count = 8;
         },
         "DDS image size does not fit 32-bit pitches"},
    };
    for (const auto& c : cases) {
        dds_file f;
        // Enough pixels for the unchanged 4x4 image, so that a failure comes from the header and
        // not from missing data.
        f.data(4 * 4 * 4);
        c.change(f);
        EXPECT_EQ(failure_of(f), c.text) << c.what;
    }
}

TEST(dds, files_shorter_than_their_headers_say_raise_past_end)
{
    // The counts and sizes here pass the header checks, and only the data runs out. 20000x20000
    // needs 1.6 billion bytes, below the signed 32-bit limit. Six faces of 0x80000000 levels wrap
    // to 0 in 32 bits, so such a product would hide the images. Reserving room for the claimed
    // counts could raise std::bad_alloc, which failure_of() does not catch.
    const failure_case cases[] = {
        {"ends inside the last image", [](dds_file& f) { f.data(4 * 4 * 4 - 1); }, "past end"},
        {"mip levels beyond the data", [](dds_file& f) { f.mips(3).data(64 + 16); }, "past end"},
        {"huge mip count", [](dds_file& f) { f.mips(0xFFFFFFFFu).data(64 + 16 + 4); }, "past end"},
        {"huge cube mip count",
         [](dds_file& f) { f.caps = COMPLEX; f.caps2 = CUBEMAP_ALL; f.mips(0x80000000u).data(4096); }, "past end"},
        {"large image over a tiny file", [](dds_file& f) { f.width = f.height = 20000; }, "past end"},
    };
    for (const auto& c : cases) {
        dds_file f;
        // No default pixels here: each change supplies its own, and the large image has none.
        c.change(f);
        EXPECT_EQ(failure_of(f), c.text) << c.what;
    }
    dds_file extended;
    extended.dx10(28).data(64);
    // The cuts fall inside the magic, right after it, within and at the end of the header (128),
    // within and at the end of the extended header (148), and one byte short of the full 212.
    for (size_t cut : {0, 2, 4, 70, 127, 128, 140, 147, 148, 211}) {
        const std::string bytes = extended.bytes().substr(0, cut);
        EXPECT_THROW(read(bytes), stx::abstract_reader::past_end_exception) << "cut at " << cut;
    }
}

TEST(dds, pixels_are_copied_unconverted)
{
    dds_file f;
    f.width = 2;
    f.height = 1;
    // Two pixels of four distinct bytes, so a swapped channel or a wrong column would show. The
    // pixel at x = 1 starts at byte 4 and must read 50, 60, 70, 80.
    f.pixels = {10, 20, 30, 40, 50, 60, 70, 80};
    auto contents = read(f.bytes());
    vector4<float> v;
    contents->images[0]->get_vector4(vector3<int>{1, 0, 0}, v);
    EXPECT_EQ(v, (vector4<float>{50 / 255.0f, 60 / 255.0f, 70 / 255.0f, 80 / 255.0f}));
}

} // namespace
