// brx-make-font <ttf file> <pixel height> <font name> <output .dxfont>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/font_maker.h"

// The whole font is built in memory before the output is opened, so a failed build leaves an
// existing file untouched. Exit code 2 means a wrong argument count, 1 an exception.
int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: brx-make-font <ttf file> <pixel height> <font name> <output .dxfont>\n";
        return 2;
    }
    try {
        const std::string bytes =
            font_maker::make_font(argv[1], static_cast<uint32_t>(std::atoi(argv[2])), argv[3]);
        // Binary mode keeps Windows from expanding each 0x0A byte of the font to two bytes.
        std::ofstream out(argv[4], std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error(std::string("cannot write ") + argv[4]);
    } catch (const std::exception& e) {
        std::cerr << "brx-make-font: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
