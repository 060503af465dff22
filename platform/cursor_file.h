// Reading Windows cursor files (".cur"): a directory of images, each with its
// hot spot, held as device-independent bitmaps (1, 4, 8, 24 or 32 bits a
// pixel with a transparency mask) or as PNG. Every size and offset is checked
// against the bytes before it is used: a cut or inconsistent file is refused,
// never read past its end. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct cursor_image {
    int width = 0;
    int height = 0;
    int hot_x = 0;
    int hot_y = 0;
    // Top row first, four bytes a pixel: red, green, blue, alpha.
    std::vector<uint8_t> rgba;
};

// The directory's image nearest to 32 pixels wide (the first of equals).
// False with a reason in error when the file is not a readable cursor, also
// when the hot spot lies outside its image.
bool parse_cursor_file(std::string_view bytes, cursor_image& image, std::string& error);

} // namespace platform
