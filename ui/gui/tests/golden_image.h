// Pixel goldens of the GUI tests: the back buffer read back as RGB and
// compared with a PNG kept in ui/gui/tests/golden/. Every channel of every
// pixel may differ by the tolerance given (llvmpipe rounds filtering and
// blending a little differently from version to version); a mean bound, when
// given, also holds the mean difference over every channel of every pixel
// below it, so that many small differences fail too. On failure the
// frame and a diff (differing pixels red on a dimmed copy) are written beside
// the test program (in its build folder) as "<name>.actual.png" and "<name>.diff.png".
// BRX_UPDATE_GOLDEN=1 writes the golden instead of comparing.
#pragma once

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/raster.h"
#include "ui/gui/gui_manager.h"
#include "util/image.h"

namespace guitest {

struct rgb_image {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    const unsigned char* at(int x, int y) const { return rgb.data() + 3 * (static_cast<size_t>(y) * width + x); }
};

inline rgb_image ReadBackBuffer()
{
    rgb_image out;
    const auto image = raster.device->copy_render_target_to_image(*raster.device->swap_chain);
    out.width = image->width;
    out.height = image->height;
    out.rgb.resize(static_cast<size_t>(out.width) * out.height * 3);
    for (int y = 0; y < out.height; ++y)
        for (int x = 0; x < out.width; ++x)
            for (int c = 0; c < 3; ++c)
                out.rgb[3 * (static_cast<size_t>(y) * out.width + x) + c] = image->data[y * image->row_pitch + 4 * x + c];
    return out;
}

// The bytes of a w x h RGBA image whose texel(x, y) is 0xAABBGGRR.
inline std::string Texels(uint32_t w, uint32_t h, uint32_t (*texel)(uint32_t x, uint32_t y))
{
    std::string bytes;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t t = texel(x, y);
            const char rgba[4] = {char(t & 255), char((t >> 8) & 255), char((t >> 16) & 255), char(t >> 24)};
            bytes.append(rgba, 4);
        }
    return bytes;
}

// The GUI drawn over a dark grey back buffer, read back.
inline rgb_image DrawOnGrey(GUIManager& manager)
{
    static const float grey[4] = {0.25f, 0.25f, 0.25f, 1.0f};
    raster.device->clear_render_target(*raster.device->swap_chain, grey);
    const float no_players[30][3] = {};
    const float black3[3] = {0, 0, 0};
    manager.Draw(no_players, black3, black3);
    return ReadBackBuffer();
}

// The top-left width x height pixels of an image at least that large.
inline rgb_image Crop(const rgb_image& image, int width, int height)
{
    rgb_image out;
    out.width = width;
    out.height = height;
    for (int y = 0; y < height; ++y)
        out.rgb.insert(out.rgb.end(), image.at(0, y), image.at(width, y));
    return out;
}

inline bool WritePng(const std::string& path, const rgb_image& image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    return png_image_write_to_file(&png, path.c_str(), 0, image.rgb.data(), 0, nullptr) != 0;
}

inline rgb_image ReadPng(const std::string& path)
{
    rgb_image out;
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str()))
        return out;
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr))
        return out;
    out.width = static_cast<int>(png.width);
    out.height = static_cast<int>(png.height);
    out.rgb = std::move(rgb);
    return out;
}

// The golden is <golden_folder>/<name>.png below the source folder.
// max_mean_error < 0: no mean bound.
inline ::testing::AssertionResult MatchesGolden(const rgb_image& frame, const std::string& name, int tolerance,
                                               const std::string& golden_folder = "ui/gui/tests/golden",
                                               double max_mean_error = -1.0)
{
    const std::string golden_path = std::string(BRX_SOURCE_DIR) + "/" + golden_folder + "/" + name + ".png";
    const char* update = std::getenv("BRX_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        if (!WritePng(golden_path, frame))
            return ::testing::AssertionFailure() << "cannot write " << golden_path;
        return ::testing::AssertionSuccess();
    }
    const rgb_image golden = ReadPng(golden_path);
    if (golden.width != frame.width || golden.height != frame.height)
        return ::testing::AssertionFailure() << golden_path << " is " << golden.width << " x " << golden.height
                                             << ", the frame " << frame.width << " x " << frame.height;
    rgb_image diff = frame;
    int differing = 0;
    int worst = 0;
    double total = 0.0;
    int first_x = -1, first_y = -1;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            int d = 0;
            for (int c = 0; c < 3; ++c) {
                const int channel = std::abs(int(frame.at(x, y)[c]) - int(golden.at(x, y)[c]));
                d = std::max(d, channel);
                total += channel;
            }
            unsigned char* p = diff.rgb.data() + 3 * (static_cast<size_t>(y) * diff.width + x);
            if (d > tolerance) {
                if (differing++ == 0)
                    first_x = x, first_y = y;
                p[0] = 255, p[1] = 0, p[2] = 0;
            } else {
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<unsigned char>(p[c] / 4);
            }
            worst = std::max(worst, d);
        }
    const double mean = frame.rgb.empty() ? 0.0 : total / static_cast<double>(frame.rgb.size());
    const bool mean_over = max_mean_error >= 0.0 && mean > max_mean_error;
    if (differing == 0 && !mean_over)
        return ::testing::AssertionSuccess();
    const std::string out = std::string(BRX_TEST_OUTPUT_DIR) + "/" + name;
    WritePng(out + ".actual.png", frame);
    WritePng(out + ".diff.png", diff);
    return ::testing::AssertionFailure() << differing << " pixels differ from " << golden_path << " by more than "
                                         << tolerance << " (at most " << worst << ", first at " << first_x << ","
                                         << first_y << "); the mean difference is " << mean
                                         << (mean_over ? ", above the bound " + std::to_string(max_mean_error) : "")
                                         << "; wrote " << out << ".actual.png and .diff.png";
}

} // namespace guitest
