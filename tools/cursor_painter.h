// Our mouse cursors: painted as RGBA pictures and written as Windows cursor
// files (".cur": one 32-bit bitmap image with its transparency mask and hot
// spot), the format the window layer reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace assets {

struct cursor_picture {
    int width = 32;
    int height = 32;
    int hot_x = 0;
    int hot_y = 0;
    std::vector<uint8_t> rgba; // top row first
};

// The ".cur" bytes of the picture (sides 1 to 255).
std::string cursor_file(const cursor_picture& picture);

// The pointer: a white arrow outlined in black, hot spot at its tip (0, 0).
cursor_picture arrow_cursor();
// The attack and target pointer: a red ring, cross and centre dot outlined in
// black, hot spot at the dot (16, 16).
cursor_picture target_cursor();

} // namespace assets
