// Reads a screenshot back as 8-bit RGB rows.
#pragma once

#include <png.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct screenshot_pixels {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<unsigned char> rgb; // empty when the file cannot be read
};

inline screenshot_pixels read_screenshot(const std::string& path)
{
    screenshot_pixels s;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return s;
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return s;
    s.width = image.width;
    s.height = image.height;
    s.rgb = std::move(rgb);
    return s;
}
