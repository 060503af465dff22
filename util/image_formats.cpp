/*
 * Turns stored pixel bytes into float channels and back for the writable formats, and picks a
 * class for a DXGI format number. A read clamps the position, finds the pixel and decodes it in
 * get_vector4; the two- and three-channel reads go through vector4_prefix. A write adjusts the
 * position, gives up if that fails, then encodes and stores. Setters of other lengths reach the
 * same storing code, so each layout is encoded in one place. Channels a format lacks read as 0,
 * and a missing alpha as 1. The pixel size passed to pixel_address must agree with the pitches
 * given in the constructor.
 */
#include "util/image_formats.h"

#include <cstring>
#include <initializer_list>

#include "util/exception.h"
#include "util/half.h"

namespace stx::image {

using math::vector2;
using math::vector3;
using math::vector4;

namespace {

// Rounds a row's byte count up to a multiple of 4; a count that already is one stays unchanged.
// Three 3-byte pixels make 9 bytes: 9 + 3 = 12, and clearing the low two bits leaves 12. Five make
// 15, which becomes 18 and then 16.
int32_t padded_pitch(int32_t bytes)
{
    return (bytes + 3) & ~3;
}

// Copies with memcpy instead of reading through a cast pointer, since a pixel address need not be
// aligned for Word. The caller names the type, and its size is the number of bytes read, so it has
// to match the pixel or channel.
template <class Word>
Word load(const unsigned char* p)
{
    Word w;
    std::memcpy(&w, p, sizeof w);
    return w;
}

// Word is deduced from the argument, and its size is the number of bytes written. The 16-bit
// formats build their word in a uint32_t and must cast it to uint16_t, or the store would run 2
// bytes past the pixel.
template <class Word>
void store(unsigned char* p, Word w)
{
    std::memcpy(p, &w, sizeof w);
}

// clamp(v, 0, 1) * max + 0.5, truncated; NaN stores 0.
uint32_t quantise(float v, uint32_t max)
{
    // The test is negated so that NaN, which fails every ordered comparison, also ends here and
    // does not reach the integer conversion, which is undefined for it.
    if (!(v > 0.0f))
        return 0;
    // Takes infinity and values above 1 out before the conversion. The result stays within max,
    // which the callers rely on when they join shifted fields with |: a larger value would spill
    // into the neighbouring channel.
    if (v >= 1.0f)
        return max;
    // Adding 0.5 turns truncation into rounding to nearest: 0.5 with max 255 gives 127.5 + 0.5 =
    // 128, and with max 31 gives 15.5 + 0.5 = 16.
    return static_cast<uint32_t>(v * static_cast<float>(max) + 0.5f);
}

// Divides by max, not max + 1, so a full field reads as exactly 1. Writing a value back restores
// its field: 128 / 255 is about 0.502, which quantise scales to about 128.5 and truncates to 128.
float unquantise(uint32_t field, uint32_t max)
{
    return static_cast<float>(field) / static_cast<float>(max);
}

// max doubles as the mask, so it must be 2^n - 1 for a field of n bits. For the word 0xFC00, shift
// 11 and max 31 give 31.
uint32_t field(uint32_t word, int shift, uint32_t max)
{
    return (word >> shift) & max;
}

} // namespace

// The shorter reads of every format are prefixes of its get_vector4.
#define STX_PREFIX_READS(cls)                                                                    \
    void cls::get_vector2(const vector3<int>& p, vector2<float>& out) const { vector4_prefix(p, out); } \
    void cls::get_vector3(const vector3<int>& p, vector3<float>& out) const { vector4_prefix(p, out); }

// The new image has the class of the one asked, but its size comes from the arguments. No data
// pointer is passed, so it has its own storage, and no pixels are copied here.
#define STX_CREATE_EMPTY(cls)                                                                    \
    std::shared_ptr<abstract_image_writable> cls::create_empty(int32_t w, int32_t h, int32_t d) \
        const                                                                                    \
    {                                                                                            \
        return derived(std::make_shared<cls>(w, h, d));                                          \
    }

// Rows of 4-byte pixels are multiples of 4 already and need no padding. The pitches are computed
// in int, so w * 4 * h has to stay below 2^31: 23170 by 23170 gives 2147395600 and just fits.
image_32bit::image_32bit(int32_t w, int32_t h, int32_t d, unsigned char* data)
    : abstract_image_writable(w, h, d, w * 4, w * 4 * h, data)
{
}

// The slice pitch is built from the padded row pitch, not from w * 2. With w = 5 and h = 2, a row
// is 10 bytes padded to 12, and a slice is 24. Outside memory packed without that padding would be
// misread from the second row on.
image_16bit::image_16bit(int32_t w, int32_t h, int32_t d, unsigned char* data)
    : abstract_image_writable(w, h, d, padded_pitch(w * 2), padded_pitch(w * 2) * h, data)
{
}

// ---- image_R8G8B8A8: bytes R, G, B, A

image_R8G8B8A8::image_R8G8B8A8(int32_t w, int32_t h, int32_t d, unsigned char* data)
    : image_32bit(w, h, d, data)
{
}
int image_R8G8B8A8::channel_count() const { return 4; }
int image_R8G8B8A8::dxgi_format() const { return 28; }
bool image_R8G8B8A8::has_alpha_channel() const { return true; }
// has_alpha_channel is fixed by the format, while this answer is left to
// any_pixel_alpha_below_one; the two are separate questions.
bool image_R8G8B8A8::has_transparency() const { return any_pixel_alpha_below_one(); }
STX_PREFIX_READS(image_R8G8B8A8)
STX_CREATE_EMPTY(image_R8G8B8A8)

void image_R8G8B8A8::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    // Reads use clamp_read_position and writes use wrap_write_position, so do not assume that a
    // position outside the image is treated alike by both.
    const unsigned char* b = pixel_address(clamp_read_position(p), 4);
    out = {unquantise(b[0], 255), unquantise(b[1], 255), unquantise(b[2], 255), unquantise(b[3], 255)};
}

void image_R8G8B8A8::set_vector4(const vector3<int>& p, const vector4<float>& v)
{
    // p is const, so the check gets a copy, and the address is then built from q, not p. On false
    // the write is dropped without an error; the other storing functions follow the same pattern.
    vector3<int> q = p;
    if (!wrap_write_position(q))
        return;
    unsigned char* b = pixel_address(q, 4);
    b[0] = static_cast<unsigned char>(quantise(v.x, 255));
    b[1] = static_cast<unsigned char>(quantise(v.y, 255));
    b[2] = static_cast<unsigned char>(quantise(v.z, 255));
    b[3] = static_cast<unsigned char>(quantise(v.w, 255));
}

// A colour given without alpha is stored as opaque: alpha becomes 255 whatever the pixel held
// before.
void image_R8G8B8A8::set_vector3(const vector3<int>& p, const vector3<float>& v)
{
    set_vector4(p, {v.x, v.y, v.z, 1.0f});
}

// The channels not given are overwritten, blue with 0 and alpha with 255, whereas image_float4
// keeps them.
void image_R8G8B8A8::set_vector2(const vector3<int>& p, const vector2<float>& v)
{
    set_vector4(p, {v.x, v.y, 0.0f, 1.0f});
}

// ---- image_B8G8R8A8: bytes B, G, R, A

image_B8G8R8A8::image_B8G8R8A8(int32_t w, int32_t h, int32_t d, unsigned char* data)
    : image_R8G8B8A8(w, h, d, data)
{
}
int image_B8G8R8A8::dxgi_format() const { return 87; }
// Needed although the base class has a create_empty: the inherited one would make an
// image_R8G8B8A8, with red and blue in the other order.
STX_CREATE_EMPTY(image_B8G8R8A8)

void image_B8G8R8A8::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    // The indices 2, 1, 0 undo the stored order: bytes 0, 0, 255, 255 read as (1, 0, 0, 1), opaque
    // red.
    const unsigned char* b = pixel_address(clamp_read_position(p), 4);
    out = {unquantise(b[2], 255), unquantise(b[1], 255), unquantise(b[0], 255), unquantise(b[3], 255)};
}

// The shorter setters are inherited from image_R8G8B8A8. They call the virtual set_vector4 and so
// arrive here, which gives them this byte order without overrides of their own.
void image_B8G8R8A8::set_vector4(const vector3<int>& p, const vector4<float>& v)
{
    vector3<int> q = p;
    if (!wrap_write_position(q))
        return;
    unsigned char* b = pixel_address(q, 4);
    b[0] = static_cast<unsigned char>(quantise(v.z, 255));
    b[1] = static_cast<unsigned char>(quantise(v.y, 255));
    b[2] = static_cast<unsigned char>(quantise(v.x, 255));
    b[3] = static_cast<unsigned char>(quantise(v.w, 255));
}

// ---- image_R10G10B10A2

image_R10G10B10A2::image_R10G10B10A2(int32_t w, int32_t h, int32_t d, unsigned char* data)
    : image_32bit(w, h, d, data)
{
}
int image_R10G10B10A2::channel_count() const { return 4; }
int image_R10G10B10A2::dxgi_format() const { return 24; }
bool image_R10G10B10A2::has_alpha_channel() const { return true; }
bool image_R10G10B10A2::has_transparency() const { return any_pixel_alpha_below_one(); }
STX_PREFIX_READS(image_R10G10B10A2)
STX_CREATE_EMPTY(image_R10G10B10A2)

void image_R10G10B10A2::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    const uint32_t w = load<uint32_t>(pixel_address(clamp_read_position(p), 4));
    out = {unquantise(field(w, 0, 1023), 1023), unquantise(field(w, 10, 1023), 1023),
           unquantise(field(w, 20, 1023), 1023), unquantise(field(w, 30, 3), 3)};
}

void image_R10G10B10A2::set_vector4(const vector3<int>& p, const vector4<float>& v)
{
    vector3<int> q = p;
    if (!wrap_write_position(q))
        return;
    // quantise returns uint32_t, so shifting the alpha field to bits 30 and 31 stays in unsigned
    // arithmetic. For (1, 0.5, 0, 1) the fields are 1023, 512, 0 and 3, and the word is
    // 0xC00803FF. Alpha has four levels: 0.5 becomes 2 and reads back as about 0.667.
    const uint32_t w = quantise(v.x, 1023) | quantise(v.y, 1023) << 10 | quantise(v.z, 1023) << 20 |
                       quantise(v.w, 3) << 30;
    store(pixel_address(q, 4), w);
}

void image_R10G10B10A2::set_vector3(const vector3<int>& p, const vector3<float>& v)
{
    set_vector4(p, {v.x, v.y, v.z, 1.0f});
}

void image_R10G10B10A2::set_vector2(const vector3<int>& p, const vector2<float>& v)
{
    set_vector4(p, {v.x, v.y, 0.0f, 1.0f});
}

// ---- image_R16G16

image_R16G16::image_R16G16(int32_t w, int32_t h, int32_t d, unsigned char* data)
    : image_32bit(w, h, d, data)
{
}
int image_R16G16::channel_count() const { return 2; }
int image_R16G16::dxgi_format() const { return 35; }
STX_PREFIX_READS(image_R16G16)
STX_CREATE_EMPTY(image_R16G16)

void image_R16G16::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    const uint32_t w = load<uint32_t>(pixel_address(clamp_read_position(p), 4));
    out = {unquantise(field(w, 0, 65535), 65535), unquantise(field(w, 16, 65535), 65535), 0.0f, 1.0f};
}

void image_R16G16::set_vector2(const vector3<int>& p, const vector2<float>& v)
{
    vector3<int> q = p;
    if (!wrap_write_position(q))
        return;
    // Both channels go out in one 4-byte store: (1, 0.5) gives 65535 and 32768, the word
    // 0x8000FFFF.
    store(pixel_address(q, 4), quantise(v.x, 65535) | quantise(v.y, 65535) << 16);
}

// This and set_vector4 discard the components after y, which have no place in the pixel; reading
// back gives 0 and 1 for them.
void image_R16G16::set_vector3(const vector3<int>& p, const vector3<float>& v)
{
    set_vector2(p, {v.x, v.y});
}

void image_R16G16::set_vector4(const vector3<int>& p, const vector4<float>& v)
{
    set_vector2(p, {v.x, v.y});
}

// ---- image_B5G6R5

image_B5G6R5::image_B5G6R5(int32_t w, int32_t h, int32_t d, unsigned char* data)
    : image_16bit(w, h, d, data)
{
}
int image_B5G6R5::channel_count() const { return 3; }
int image_B5G6R5::dxgi_format() const { return 85; }
STX_PREFIX_READS(image_B5G6R5)
STX_CREATE_EMPTY(image_B5G6R5)

void image_B5G6R5::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    const uint32_t w = load<uint16_t>(pixel_address(clamp_read_position(p), 2));
    out = {unquantise(field(w, 11, 31), 31), unquantise(field(w, 5, 63), 63),
           unquantise(field(w, 0, 31), 31), 1.0f};
}

void image_B5G6R5::set_vector3(const vector3<int>& p, const vector3<float>& v)
{
    vector3<int> q = p;
    if (!wrap_write_position(q))
        return;
    // Green has 6 bits, so its maximum is 63 where red and blue have 31. For (1, 0.5, 0) the
    // fields are 31, 32 and 0: 63488 + 1024 = 64512, or 0xFC00.
    const uint32_t w = quantise(v.x, 31) << 11 | quantise(v.y, 63) << 5 | quantise(v.z, 31);
    store(pixel_address(q, 2), static_cast<uint16_t>(w));
}

void image_B5G6R5::set_vector4(const vector3<int>& p, const vector4<float>& v)
{
    set_vector3(p, {v.x, v.y, v.z});
}

// The three channels share one word that is stored whole, so blue needs a value too; it becomes 0
// and the old blue is lost.
void image_B5G6R5::set_vector2(const vector3<int>& p, const vector2<float>& v)
{
    set_vector3(p, {v.x, v.y, 0.0f});
}

// ---- image_B5G5R5A1

image_B5G5R5A1::image_B5G5R5A1(int32_t w, int32_t h, int32_t d, unsigned char* data)
    : image_16bit(w, h, d, data)
{
}
int image_B5G5R5A1::channel_count() const { return 4; }
int image_B5G5R5A1::dxgi_format() const { return 86; }
bool image_B5G5R5A1::has_alpha_channel() const { return true; }
bool image_B5G5R5A1::has_transparency() const { return any_pixel_alpha_below_one(); }
STX_PREFIX_READS(image_B5G5R5A1)
STX_CREATE_EMPTY(image_B5G5R5A1)

void image_B5G5R5A1::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    const uint32_t w = load<uint16_t>(pixel_address(clamp_read_position(p), 2));
    // Alpha is a single bit, already 0 or 1, so it is converted without a division.
    out = {unquantise(field(w, 10, 31), 31), unquantise(field(w, 5, 31), 31),
           unquantise(field(w, 0, 31), 31), static_cast<float>(field(w, 15, 1))};
}

void image_B5G5R5A1::set_vector4(const vector3<int>& p, const vector4<float>& v)
{
    vector3<int> q = p;
    if (!wrap_write_position(q))
        return;
    // With max 1, quantise acts as a threshold at one half: alpha 0.5 gives 0.5 + 0.5 = 1 and is
    // stored as opaque, while 0.25 gives 0.75, truncated to 0.
    const uint32_t w = quantise(v.w, 1) << 15 | quantise(v.x, 31) << 10 | quantise(v.y, 31) << 5 |
                       quantise(v.z, 31);
    store(pixel_address(q, 2), static_cast<uint16_t>(w));
}

void image_B5G5R5A1::set_vector3(const vector3<int>& p, const vector3<float>& v)
{
    set_vector4(p, {v.x, v.y, v.z, 1.0f});
}

void image_B5G5R5A1::set_vector2(const vector3<int>& p, const vector2<float>& v)
{
    set_vector4(p, {v.x, v.y, 0.0f, 1.0f});
}

// ---- image_R8G8

image_R8G8::image_R8G8(int32_t w, int32_t h, int32_t d, unsigned char* data)
    : image_16bit(w, h, d, data)
{
}
int image_R8G8::channel_count() const { return 2; }
int image_R8G8::dxgi_format() const { return 49; }
STX_PREFIX_READS(image_R8G8)
STX_CREATE_EMPTY(image_R8G8)

void image_R8G8::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    // The channels are taken as single bytes, so the result does not depend on byte order, unlike
    // the formats that load a whole word.
    const unsigned char* b = pixel_address(clamp_read_position(p), 2);
    out = {unquantise(b[0], 255), unquantise(b[1], 255), 0.0f, 1.0f};
}

void image_R8G8::set_vector2(const vector3<int>& p, const vector2<float>& v)
{
    vector3<int> q = p;
    if (!wrap_write_position(q))
        return;
    unsigned char* b = pixel_address(q, 2);
    b[0] = static_cast<unsigned char>(quantise(v.x, 255));
    b[1] = static_cast<unsigned char>(quantise(v.y, 255));
}

void image_R8G8::set_vector3(const vector3<int>& p, const vector3<float>& v)
{
    set_vector2(p, {v.x, v.y});
}

void image_R8G8::set_vector4(const vector3<int>& p, const vector4<float>& v)
{
    set_vector2(p, {v.x, v.y});
}

// ---- image_R8G8B8: exactly three bytes per pixel are read and written

image_R8G8B8::image_R8G8B8(int32_t w, int32_t h, int32_t d)
    : abstract_image_writable(w, h, d, padded_pitch(w * 3), padded_pitch(w * 3) * h, nullptr)
{
}
int image_R8G8B8::channel_count() const { return 3; }
// 0 is DXGI's unknown format, as DXGI has no 24-bit RGB layout. create_for_dxgi_format throws for
// it, so this class is made through its constructor or create_empty.
int image_R8G8B8::dxgi_format() const { return 0; }
STX_PREFIX_READS(image_R8G8B8)
STX_CREATE_EMPTY(image_R8G8B8)

void image_R8G8B8::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    // Do not widen this to a 4-byte load. With w = 4 a row is 12 bytes without padding, and such a
    // load at the last pixel of the last row would pass the end of the slice.
    const unsigned char* b = pixel_address(clamp_read_position(p), 3);
    out = {unquantise(b[0], 255), unquantise(b[1], 255), unquantise(b[2], 255), 1.0f};
}

void image_R8G8B8::set_vector3(const vector3<int>& p, const vector3<float>& v)
{
    vector3<int> q = p;
    if (!wrap_write_position(q))
        return;
    unsigned char* b = pixel_address(q, 3);
    b[0] = static_cast<unsigned char>(quantise(v.x, 255));
    b[1] = static_cast<unsigned char>(quantise(v.y, 255));
    b[2] = static_cast<unsigned char>(quantise(v.z, 255));
}

void image_R8G8B8::set_vector4(const vector3<int>& p, const vector4<float>& v)
{
    set_vector3(p, {v.x, v.y, v.z});
}

void image_R8G8B8::set_vector2(const vector3<int>& p, const vector2<float>& v)
{
    set_vector3(p, {v.x, v.y, 0.0f});
}

// ---- image_R8: one byte; vector writes store their first component

image_R8::image_R8(int32_t w, int32_t h, int32_t d, unsigned char* data)
    : abstract_image_writable(w, h, d, padded_pitch(w), padded_pitch(w) * h, data)
{
}
int image_R8::channel_count() const { return 1; }
int image_R8::dxgi_format() const { return 61; }
STX_PREFIX_READS(image_R8)
STX_CREATE_EMPTY(image_R8)

void image_R8::get_value(const vector3<int>& p, float& out) const
{
    out = unquantise(*pixel_address(clamp_read_position(p), 1), 255);
}

void image_R8::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    float v;
    get_value(p, v);
    // A single channel reads as red, not as grey: byte 255 gives (1, 0, 0, 1).
    out = {v, 0.0f, 0.0f, 1.0f};
}

void image_R8::set_value(const vector3<int>& p, float c)
{
    vector3<int> q = p;
    if (!wrap_write_position(q))
        return;
    *pixel_address(q, 1) = static_cast<unsigned char>(quantise(c, 255));
}

// No brightness is worked out from the other components: writing (0, 1, 0) stores 0.
void image_R8::set_vector2(const vector3<int>& p, const vector2<float>& v) { set_value(p, v.x); }
void image_R8::set_vector3(const vector3<int>& p, const vector3<float>& v) { set_value(p, v.x); }
void image_R8::set_vector4(const vector3<int>& p, const vector4<float>& v) { set_value(p, v.x); }

// ---- image_float1: one raw float; vector writes store their first component

image_float1::image_float1(int32_t w, int32_t h, int32_t d, unsigned char* data)
    : abstract_image_writable(w, h, d, w * 4, w * 4 * h, data)
{
}
int image_float1::channel_count() const { return 1; }
int image_float1::dxgi_format() const { return 41; }
STX_PREFIX_READS(image_float1)
STX_CREATE_EMPTY(image_float1)

void image_float1::get_value(const vector3<int>& p, float& out) const
{
    out = load<float>(pixel_address(clamp_read_position(p), 4));
}

void image_float1::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    float v;
    get_value(p, v);
    out = {v, 0.0f, 0.0f, 1.0f};
}

void image_float1::set_value(const vector3<int>& p, float c)
{
    vector3<int> q = p;
    if (!wrap_write_position(q))
        return;
    // The float goes in unscaled and unclamped, so values below 0 or above 1 keep their value,
    // where the integer formats would cut them off.
    store(pixel_address(q, 4), c);
}

void image_float1::set_vector2(const vector3<int>& p, const vector2<float>& v) { set_value(p, v.x); }
void image_float1::set_vector3(const vector3<int>& p, const vector3<float>& v) { set_value(p, v.x); }
void image_float1::set_vector4(const vector3<int>& p, const vector4<float>& v) { set_value(p, v.x); }

// ---- float formats with several channels. A shorter write keeps the
// channels it does not name (float3, float4) or has none to keep (float2).

namespace {

// Stores the given floats at the start of the pixel; channels after them keep their values.
void write_floats(abstract_image_writable& image, const vector3<int>& p, int bytes_per_pixel,
                  std::initializer_list<float> values)
{
    // An adjusted copy of the position is used here as in the member setters; on false no channel
    // is touched.
    vector3<int> q = p;
    if (!image.wrap_write_position(q))
        return;
    // The number of values sets the byte count, while bytes_per_pixel only helps find the address,
    // so a list must not be longer than the pixel. Two values in a 16-byte pixel write bytes 0 to
    // 7: a pixel (1, 2, 3, 4) given (9, 8) becomes (9, 8, 3, 4).
    std::memcpy(image.pixel_address(q, bytes_per_pixel), values.begin(), sizeof(float) * values.size());
}

} // namespace

image_float2::image_float2(int32_t w, int32_t h, int32_t d)
    : abstract_image_writable(w, h, d, w * 8, w * 8 * h, nullptr)
{
}
int image_float2::channel_count() const { return 3; }
int image_float2::dxgi_format() const { return 16; }
STX_PREFIX_READS(image_float2)
STX_CREATE_EMPTY(image_float2)

void image_float2::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    const unsigned char* b = pixel_address(clamp_read_position(p), 8);
    out = {load<float>(b), load<float>(b + 4), 0.0f, 1.0f};
}

// The three setters write the same two floats. A third would land in the next pixel, so z and w
// are dropped.
void image_float2::set_vector2(const vector3<int>& p, const vector2<float>& v) { write_floats(*this, p, 8, {v.x, v.y}); }
void image_float2::set_vector3(const vector3<int>& p, const vector3<float>& v) { write_floats(*this, p, 8, {v.x, v.y}); }
void image_float2::set_vector4(const vector3<int>& p, const vector4<float>& v) { write_floats(*this, p, 8, {v.x, v.y}); }

image_float3::image_float3(int32_t w, int32_t h, int32_t d, unsigned char* data)
    : abstract_image_writable(w, h, d, w * 12, w * 12 * h, data)
{
}
int image_float3::channel_count() const { return 3; }
int image_float3::dxgi_format() const { return 6; }
STX_PREFIX_READS(image_float3)
STX_CREATE_EMPTY(image_float3)

void image_float3::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    const unsigned char* b = pixel_address(clamp_read_position(p), 12);
    out = {load<float>(b), load<float>(b + 4), load<float>(b + 8), 1.0f};
}

void image_float3::set_vector2(const vector3<int>& p, const vector2<float>& v) { write_floats(*this, p, 12, {v.x, v.y}); }
void image_float3::set_vector3(const vector3<int>& p, const vector3<float>& v) { write_floats(*this, p, 12, {v.x, v.y, v.z}); }
// The 12-byte pixel has no room for w, so an alpha of 0.5 written here reads back as 1.
void image_float3::set_vector4(const vector3<int>& p, const vector4<float>& v) { write_floats(*this, p, 12, {v.x, v.y, v.z}); }

image_float4::image_float4(int32_t w, int32_t h, int32_t d, unsigned char* data)
    : abstract_image_writable(w, h, d, w * 16, w * 16 * h, data)
{
}
int image_float4::channel_count() const { return 4; }
int image_float4::dxgi_format() const { return 2; }
bool image_float4::has_alpha_channel() const { return true; }
bool image_float4::has_transparency() const { return any_pixel_alpha_below_one(); }
STX_PREFIX_READS(image_float4)
STX_CREATE_EMPTY(image_float4)

void image_float4::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    const unsigned char* b = pixel_address(clamp_read_position(p), 16);
    out = {load<float>(b), load<float>(b + 4), load<float>(b + 8), load<float>(b + 12)};
}

void image_float4::set_vector2(const vector3<int>& p, const vector2<float>& v) { write_floats(*this, p, 16, {v.x, v.y}); }
// Alpha keeps its old value here, so on a new image it stays at whatever the storage began with
// until set_vector4 writes it. Code that needs an opaque pixel has to pass alpha itself.
void image_float4::set_vector3(const vector3<int>& p, const vector3<float>& v) { write_floats(*this, p, 16, {v.x, v.y, v.z}); }
void image_float4::set_vector4(const vector3<int>& p, const vector4<float>& v) { write_floats(*this, p, 16, {v.x, v.y, v.z, v.w}); }

// ---- image_half4

image_half4::image_half4(int32_t w, int32_t h, int32_t d, unsigned char* data)
    : abstract_image_writable(w, h, d, w * 8, w * 8 * h, data)
{
}
int image_half4::channel_count() const { return 4; }
int image_half4::dxgi_format() const { return 10; }
bool image_half4::has_alpha_channel() const { return true; }
bool image_half4::has_transparency() const { return any_pixel_alpha_below_one(); }
STX_PREFIX_READS(image_half4)
STX_CREATE_EMPTY(image_half4)

void image_half4::get_vector4(const vector3<int>& p, vector4<float>& out) const
{
    const unsigned char* b = pixel_address(clamp_read_position(p), 8);
    // Each channel takes 2 bytes, at offsets 0, 2, 4 and 6, and is widened to float on its own.
    out = {math::half_to_float(load<uint16_t>(b)), math::half_to_float(load<uint16_t>(b + 2)),
           math::half_to_float(load<uint16_t>(b + 4)), math::half_to_float(load<uint16_t>(b + 6))};
}

void image_half4::set_vector4(const vector3<int>& p, const vector4<float>& v)
{
    vector3<int> q = p;
    if (!wrap_write_position(q))
        return;
    unsigned char* b = pixel_address(q, 8);
    // store takes its width from the type float_to_half returns, which must be 2 bytes for the
    // offsets below to hold.
    store(b, math::float_to_half(v.x));
    store(b + 2, math::float_to_half(v.y));
    store(b + 4, math::float_to_half(v.z));
    store(b + 6, math::float_to_half(v.w));
}

// Fills in alpha 1, unlike the 32-bit float formats: a shorter write here replaces the whole
// pixel. Given (9, 8), a pixel (1, 2, 3, 4) becomes (9, 8, 0, 1), where image_float4 would keep 3
// and 4.
void image_half4::set_vector3(const vector3<int>& p, const vector3<float>& v)
{
    set_vector4(p, {v.x, v.y, v.z, 1.0f});
}

void image_half4::set_vector2(const vector3<int>& p, const vector2<float>& v)
{
    set_vector4(p, {v.x, v.y, 0.0f, 1.0f});
}

// ---- factory

std::shared_ptr<abstract_image_writable> create_for_dxgi_format(int32_t w, int32_t h, int32_t d,
                                                                unsigned char* data, int format)
{
    // The cases are the numbers the classes return from dxgi_format, so the two must be changed
    // together. No pitch is passed in: rows in data must have the pitch of the chosen class, for
    // example 8 bytes for format 61 at width 5, or 12 for format 85.
    switch (format) {
    case 2: return std::make_shared<image_float4>(w, h, d, data);
    case 6: return std::make_shared<image_float3>(w, h, d, data);
    case 10: return std::make_shared<image_half4>(w, h, d, data);
    case 24: return std::make_shared<image_R10G10B10A2>(w, h, d, data);
    case 28: return std::make_shared<image_R8G8B8A8>(w, h, d, data);
    case 41: return std::make_shared<image_float1>(w, h, d, data);
    case 61: return std::make_shared<image_R8>(w, h, d, data);
    case 85: return std::make_shared<image_B5G6R5>(w, h, d, data);
    case 86: return std::make_shared<image_B5G5R5A1>(w, h, d, data);
    case 87: return std::make_shared<image_B8G8R8A8>(w, h, d, data);
    }
    // Reached when no case matches, since the switch has no default. The numbers 0, 16, 35 and 49,
    // which image_R8G8B8, image_float2, image_R16G16 and image_R8G8 report, end here as well.
    throw critical_exception() << "stx image does not support dxgi_format " << format;
}

} // namespace stx::image
