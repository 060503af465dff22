// The writable pixel formats, one class per layout, and the factory that
// wraps memory of a DXGI format. Channels are floats 0..1 for integer fields
// (stored as field / (2^n - 1), written clamped and rounded), raw values for
// the float formats. Memory order is little-endian.
//
// image_B8G8R8A8 derives from image_R8G8B8A8: a type test for the RGBA class
// also matches the BGRA one, so writers test for the BGRA class first.
#pragma once

#include <cstdint>
#include <memory>

#include "util/image.h"

// What every writable format class declares besides its constructor.
#define STX_IMAGE_PIXEL_ACCESS                                                                   \
    STX_IMAGE_ACCESS_FORMS                                                                       \
    int channel_count() const override;                                                          \
    int dxgi_format() const override;                                                            \
    void get_vector2(const math::vector3<int>& p, math::vector2<float>& out) const override;     \
    void get_vector3(const math::vector3<int>& p, math::vector3<float>& out) const override;     \
    void get_vector4(const math::vector3<int>& p, math::vector4<float>& out) const override;     \
    void set_vector2(const math::vector3<int>& p, const math::vector2<float>& v) override;       \
    void set_vector3(const math::vector3<int>& p, const math::vector3<float>& v) override;       \
    void set_vector4(const math::vector3<int>& p, const math::vector4<float>& v) override;       \
    std::shared_ptr<abstract_image_writable> create_empty(int32_t width, int32_t height,         \
                                                          int32_t depth) const override;

namespace stx::image {

// 4-byte pixels, row pitch width * 4; works on outside memory when data is given.
class image_32bit : public abstract_image_writable {
protected:
    image_32bit(int32_t width, int32_t height, int32_t depth, unsigned char* data);
};

// 2-byte pixels, row pitch width * 2 rounded up to a multiple of 4. Works on
// outside memory when data is given (rows of exactly that pitch).
class image_16bit : public abstract_image_writable {
protected:
    image_16bit(int32_t width, int32_t height, int32_t depth, unsigned char* data);
};

class image_R8G8B8A8 : public image_32bit {
public:
    image_R8G8B8A8(int32_t width, int32_t height, int32_t depth, unsigned char* data = nullptr);
    STX_IMAGE_PIXEL_ACCESS
    bool has_alpha_channel() const override;
    bool has_transparency() const override;
};

// Bytes B, G, R, A; channels still read and write as (R, G, B, A).
class image_B8G8R8A8 : public image_R8G8B8A8 {
public:
    image_B8G8R8A8(int32_t width, int32_t height, int32_t depth, unsigned char* data = nullptr);
    STX_IMAGE_ACCESS_FORMS
    int dxgi_format() const override;
    void get_vector4(const math::vector3<int>& p, math::vector4<float>& out) const override;
    void set_vector4(const math::vector3<int>& p, const math::vector4<float>& v) override;
    std::shared_ptr<abstract_image_writable> create_empty(int32_t width, int32_t height,
                                                          int32_t depth) const override;
};

// 32-bit word: R bits 0-9, G 10-19, B 20-29, A 30-31.
class image_R10G10B10A2 : public image_32bit {
public:
    image_R10G10B10A2(int32_t width, int32_t height, int32_t depth, unsigned char* data = nullptr);
    STX_IMAGE_PIXEL_ACCESS
    bool has_alpha_channel() const override;
    bool has_transparency() const override;
};

// 32-bit word: R bits 0-15, G 16-31.
class image_R16G16 : public image_32bit {
public:
    image_R16G16(int32_t width, int32_t height, int32_t depth, unsigned char* data = nullptr);
    STX_IMAGE_PIXEL_ACCESS
};

// 16-bit word: R bits 11-15, G 5-10, B 0-4.
class image_B5G6R5 : public image_16bit {
public:
    image_B5G6R5(int32_t width, int32_t height, int32_t depth, unsigned char* data = nullptr);
    STX_IMAGE_PIXEL_ACCESS
};

// 16-bit word: A bit 15, R 10-14, G 5-9, B 0-4.
class image_B5G5R5A1 : public image_16bit {
public:
    image_B5G5R5A1(int32_t width, int32_t height, int32_t depth, unsigned char* data = nullptr);
    STX_IMAGE_PIXEL_ACCESS
    bool has_alpha_channel() const override;
    bool has_transparency() const override;
};

class image_R8G8 : public image_16bit {
public:
    image_R8G8(int32_t width, int32_t height, int32_t depth, unsigned char* data = nullptr);
    STX_IMAGE_PIXEL_ACCESS
};

// Three bytes per pixel, rows padded to a multiple of 4; always own storage.
class image_R8G8B8 : public abstract_image_writable {
public:
    image_R8G8B8(int32_t width, int32_t height, int32_t depth);
    STX_IMAGE_PIXEL_ACCESS
};

// One byte per pixel, rows padded to a multiple of 4.
class image_R8 : public abstract_image_writable {
public:
    image_R8(int32_t width, int32_t height, int32_t depth, unsigned char* data = nullptr);
    STX_IMAGE_PIXEL_ACCESS
    void get_value(const math::vector3<int>& p, float& out) const override;
    void set_value(const math::vector3<int>& p, float c) override;
};

class image_float1 : public abstract_image_writable {
public:
    image_float1(int32_t width, int32_t height, int32_t depth, unsigned char* data = nullptr);
    STX_IMAGE_PIXEL_ACCESS
    void get_value(const math::vector3<int>& p, float& out) const override;
    void set_value(const math::vector3<int>& p, float c) override;
};

// Always own storage.
class image_float2 : public abstract_image_writable {
public:
    image_float2(int32_t width, int32_t height, int32_t depth);
    STX_IMAGE_PIXEL_ACCESS
};

class image_float3 : public abstract_image_writable {
public:
    image_float3(int32_t width, int32_t height, int32_t depth, unsigned char* data = nullptr);
    STX_IMAGE_PIXEL_ACCESS
};

class image_float4 : public abstract_image_writable {
public:
    image_float4(int32_t width, int32_t height, int32_t depth, unsigned char* data = nullptr);
    STX_IMAGE_PIXEL_ACCESS
    bool has_alpha_channel() const override;
    bool has_transparency() const override;
};

// Four half floats.
class image_half4 : public abstract_image_writable {
public:
    image_half4(int32_t width, int32_t height, int32_t depth, unsigned char* data = nullptr);
    STX_IMAGE_PIXEL_ACCESS
    bool has_alpha_channel() const override;
    bool has_transparency() const override;
};

// An image of the class for a DXGI format over memory the caller holds (null:
// own storage). Formats: 2, 6, 10, 24, 28, 41, 61, 85, 86, 87; any other
// raises critical_exception.
std::shared_ptr<abstract_image_writable> create_for_dxgi_format(int32_t width, int32_t height,
                                                                int32_t depth, unsigned char* data,
                                                                int format);

} // namespace stx::image
