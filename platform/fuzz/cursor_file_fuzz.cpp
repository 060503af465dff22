// Feeds arbitrary bytes to the cursor-file reader. Whatever it accepts must be
// an image of the size it states with its hot spot inside, and nothing may be
// read past the input.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cursor_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so that AddressSanitizer sees any read past it.
    const std::vector<char> bytes(data, data + size);
    platform::cursor_image image;
    std::string error;
    const bool read = platform::parse_cursor_file(std::string_view(bytes.data(), bytes.size()), image, error);
    if (read && !error.empty())
        std::abort();
    if (!read) {
        if (!image.rgba.empty() || error.empty())
            std::abort();
        return 0;
    }
    if (image.width <= 0 || image.height <= 0 || image.width > 256 || image.height > 256 ||
        image.rgba.size() != static_cast<size_t>(image.width) * image.height * 4 || image.hot_x < 0 ||
        image.hot_y < 0 || image.hot_x >= image.width || image.hot_y >= image.height)
        std::abort();
    return 0;
}
