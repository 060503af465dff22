// Writes the sample resources into a data folder: brx_assets <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/arrow_model.h"
#include "tools/asset_writer.h"
#include "tools/battle_models.h"
#include "tools/cursor_painter.h"
#include "tools/minimap_textures.h"
#include "tools/sky_assets.h"
#include "tools/terrain_textures.h"
#include "tools/water_texture.h"

namespace {

bool write(const std::filesystem::path& folder, const std::string& name, const std::string& bytes)
{
    const std::filesystem::path path = folder / name;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::cerr << "cannot write " << path << "\n";
        return false;
    }
    return true;
}

// A checker board of two colours, size x size texels, RGBA bytes.
std::string checker(uint32_t size, uint32_t cell, const unsigned char a[4], const unsigned char b[4])
{
    std::string texels;
    for (uint32_t y = 0; y < size; ++y)
        for (uint32_t x = 0; x < size; ++x)
            texels.append(reinterpret_cast<const char*>(((x / cell + y / cell) & 1) ? b : a), 4);
    return texels;
}

// Frame i of n of the intro video: a dusk gradient with a light bar sweeping
// from left to right, RGBA bytes.
std::string intro_frame(uint32_t width, uint32_t height, uint32_t i, uint32_t n)
{
    const uint32_t bar = i * width / n;
    std::string texels;
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            const bool lit = x >= bar && x < bar + width / 8;
            const unsigned char texel[4] = {static_cast<unsigned char>(lit ? 240 : 40 + 150 * y / height),
                                            static_cast<unsigned char>(lit ? 220 : 30 + 60 * y / height),
                                            static_cast<unsigned char>(lit ? 160 : 90 - 60 * y / height), 255};
            texels.append(reinterpret_cast<const char*>(texel), 4);
        }
    return texels;
}

// The intro video: frames for wide (16:9) and standard (4:3) targets and the
// frame count; the music is shipped beside them.
bool write_intro_video(const std::filesystem::path& folder)
{
    constexpr uint32_t frames = 24;
    bool ok = write(folder, "introvid.ws/framecount.txt", std::to_string(frames) + "\n");
    for (uint32_t i = 0; i < frames; ++i) {
        char number[8];
        std::snprintf(number, sizeof number, "%02u", i);
        ok &= write(folder, std::string("introvid.ws/introvid") + number + ".dds",
                    assets::dds_rgba(32, 18, {intro_frame(32, 18, i, frames)}));
        ok &= write(folder, std::string("introvid.st/introvid") + number + ".dds",
                    assets::dds_rgba(24, 18, {intro_frame(24, 18, i, frames)}));
    }
    return ok;
}


// An RGBA image being painted: texels start transparent.
struct canvas {
    canvas(uint32_t width, uint32_t height) : width(width), height(height), texels(width * height * 4, '\0') {}

    void set(uint32_t x, uint32_t y, const unsigned char c[4])
    {
        if (x < width && y < height)
            texels.replace((y * width + x) * 4, 4, reinterpret_cast<const char*>(c), 4);
    }
    // Fills [x0, x1) x [y0, y1).
    void fill(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, const unsigned char c[4])
    {
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x)
                set(x, y, c);
    }
    // A raised box: a light top-left rim, a dark bottom-right rim, the face between.
    void bevel(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, const unsigned char face[4],
               const unsigned char light[4], const unsigned char dark[4])
    {
        fill(x0, y0, x1, y1, face);
        fill(x0, y0, x1, y0 + 1, light);
        fill(x0, y0, x0 + 1, y1, light);
        fill(x0, y1 - 1, x1, y1, dark);
        fill(x1 - 1, y0, x1, y1, dark);
    }
    // A disc of that radius around the centre of [x0, x0 + size) x [y0, y0 + size).
    void disc(uint32_t x0, uint32_t y0, uint32_t size, float radius, const unsigned char c[4])
    {
        const float centre = static_cast<float>(size) * 0.5f;
        for (uint32_t y = 0; y < size; ++y)
            for (uint32_t x = 0; x < size; ++x) {
                const float dx = static_cast<float>(x) + 0.5f - centre, dy = static_cast<float>(y) + 0.5f - centre;
                if (dx * dx + dy * dy <= radius * radius)
                    set(x0 + x, y0 + y, c);
            }
    }
    // Two diagonals through [x0, x0 + size) x [y0, y0 + size), thick pixels wide.
    void cross(uint32_t x0, uint32_t y0, uint32_t size, uint32_t thick, const unsigned char c[4])
    {
        for (uint32_t i = 0; i < size; ++i)
            for (uint32_t t = 0; t < thick; ++t) {
                set(x0 + i + t, y0 + i, c);
                set(x0 + size - 1 - i - t, y0 + i, c);
            }
    }

    uint32_t width, height;
    std::string texels;
};

// The standard interface textures "Art/Interface/Standard*". The window's
// frame pieces: corners 4 x 4 at (0, 24), (60, 24), (0, 60), (60, 60), edges 3
// pixels thick between them, their outermost texel row light, the innermost
// dark; the corners' outermost texel is transparent. Close button images
// 10 x 10 at (3, 50) normal, (13, 50) hover, (23, 50) pressed. Check boxes and
// radials in 32 x 32 cells: marks at (0, 0) checked and (0, 32) not, boxes at
// (32, 0) hovered, (0, 64) pressed and (0, 96) normal. The scroll bar: arrows
// in columns 0, 16, 32 (up at rows 0 to 17, down at 47 to 64), the thumb
// in the same columns from row 17 to 47, the track at column 48.
bool write_interface_textures(const std::filesystem::path& folder)
{
    const unsigned char light[4] = {222, 206, 168, 255}, mid[4] = {150, 126, 88, 255}, dark[4] = {72, 56, 38, 255};
    const unsigned char face[4] = {104, 92, 76, 255}, hover[4] = {128, 116, 96, 255}, pressed[4] = {80, 70, 58, 255};
    const unsigned char mark[4] = {240, 232, 200, 255}, red[4] = {200, 40, 30, 255}, track[4] = {48, 42, 36, 255};
    const unsigned char* bands[3] = {light, mid, dark};

    canvas window(64, 64);
    for (uint32_t b = 0; b < 3; ++b) {
        window.fill(4, 24 + b, 60, 25 + b, bands[b]);  // top edge, outside first
        window.fill(4, 63 - b, 60, 64 - b, bands[b]);  // bottom edge
        window.fill(b, 28, b + 1, 60, bands[b]);        // left edge
        window.fill(63 - b, 28, 64 - b, 61, bands[b]);  // right edge
    }
    const uint32_t corners[4][2] = {{0, 24}, {60, 24}, {0, 60}, {60, 60}};
    for (const auto& c : corners) {
        window.fill(c[0], c[1], c[0] + 4, c[1] + 4, mid);
        const unsigned char none[4] = {0, 0, 0, 0};
        window.set(c[0] == 0 ? 0 : 63, c[1] == 24 ? 24 : 63, none);
    }
    const uint32_t buttons[3] = {3, 13, 23};
    const unsigned char* button_faces[3] = {face, hover, pressed};
    for (int i = 0; i < 3; ++i) {
        window.bevel(buttons[i], 50, buttons[i] + 10, 60, button_faces[i], light, dark);
        window.cross(buttons[i] + 2, 52, 6, 1, i == 2 ? mark : red);
    }

    canvas check(64, 128), radial(64, 128);
    check.cross(6, 6, 20, 3, mark);
    radial.disc(0, 0, 32, 7.0f, mark);
    const uint32_t boxes[3][2] = {{32, 0}, {0, 64}, {0, 96}};
    const unsigned char* box_faces[3] = {hover, pressed, face};
    for (int i = 0; i < 3; ++i) {
        check.bevel(boxes[i][0] + 2, boxes[i][1] + 2, boxes[i][0] + 30, boxes[i][1] + 30, box_faces[i], light, dark);
        radial.disc(boxes[i][0], boxes[i][1], 32, 14.0f, dark);
        radial.disc(boxes[i][0], boxes[i][1], 32, 12.0f, box_faces[i]);
    }

    canvas button(64, 64);
    button.bevel(0, 0, 64, 64, face, light, dark);
    button.fill(2, 2, 62, 3, light);
    button.fill(61, 2, 62, 62, dark);

    canvas scroll(64, 64);
    for (uint32_t column = 0; column < 3; ++column) {
        const uint32_t x = column * 16;
        scroll.bevel(x, 0, x + 16, 17, button_faces[column], light, dark);
        scroll.bevel(x, 47, x + 16, 64, button_faces[column], light, dark);
        for (uint32_t row = 0; row < 5; ++row) {
            scroll.fill(x + 8 - row, 6 + row, x + 8 + row, 7 + row, mark);   // up arrow
            scroll.fill(x + 8 - row, 58 - row, x + 8 + row, 59 - row, mark); // down arrow
        }
        scroll.bevel(x + 1, 17, x + 15, 47, button_faces[column], light, dark);
        for (uint32_t row = 34; row < 41; row += 2)
            scroll.fill(x + 4, row, x + 12, row + 1, dark); // grip
    }
    scroll.fill(48, 0, 64, 64, track);
    scroll.fill(55, 0, 57, 64, dark);

    bool ok = write(folder, "Art/Interface/StandardWindow.dds", assets::dds_rgba(64, 64, {window.texels}));
    ok &= write(folder, "Art/Interface/StandardCheckBox.dds", assets::dds_rgba(64, 128, {check.texels}));
    ok &= write(folder, "Art/Interface/StandardRadial.dds", assets::dds_rgba(64, 128, {radial.texels}));
    ok &= write(folder, "Art/Interface/StandardButton.dds", assets::dds_rgba(64, 64, {button.texels}));
    ok &= write(folder, "Art/Interface/StandardScrollBar.dds", assets::dds_rgba(64, 64, {scroll.texels}));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: brx_assets <data folder>\n";
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    const unsigned char light[4] = {200, 190, 170, 255}, dark[4] = {90, 80, 70, 255};
    const unsigned char clear[4] = {120, 160, 220, 96}, frame[4] = {40, 50, 60, 255};
    // One opaque 4 x 4 block: colour 0 light, colour 1 dark, every texel colour 0 or 1.
    const std::string stone_block("\xF7\xBD\x29\x4A\x44\x11\x44\x11", 8);
    std::string stone;
    for (int i = 0; i < 4; ++i)
        stone += stone_block;

    bool ok = write(folder, "GeoSphere.vym", assets::mesh_file(assets::geo_sphere()));
    ok &= write(folder, "Models/Cube.vym", assets::mesh_file(assets::textured_cube()));
    ok &= write(folder, "Models/Banner.vym", assets::mesh_file(assets::banner()));
    ok &= write(folder, "Models/BannerWave.vya", assets::animation_file(assets::banner_wave(8)));
    ok &= write(folder, "Models/Arrow.vym", assets::mesh_file(assets::arrow_model()));
    ok &= write(folder, "Models/Footman.vym", assets::mesh_file(assets::footman()));
    ok &= write(folder, "Models/Archer.vym", assets::mesh_file(assets::archer()));
    ok &= write(folder, "Models/Bridge.vym", assets::mesh_file(assets::bridge()));
    ok &= write(folder, "Textures/Footman.dds", assets::footman_texture());
    ok &= write(folder, "Textures/Archer.dds", assets::archer_texture());
    ok &= write(folder, "Textures/Wood.dds", assets::wood_texture());
    ok &= write(folder, "Textures/Checker.dds",
                assets::dds_rgba(8, 8, {checker(8, 2, light, dark), checker(4, 1, light, dark),
                                        checker(2, 1, light, dark), checker(1, 1, light, dark)}));
    ok &= write(folder, "Textures/Glass.dds", assets::dds_rgba(4, 4, {checker(4, 2, clear, frame)}));
    ok &= write(folder, "Textures/Stone.dds", assets::dds_dxt1(8, 8, stone));
    ok &= write_intro_video(folder);
    ok &= write_interface_textures(folder);
    ok &= write(folder, "Art/Interface/Cursors/Arrow.cur", assets::cursor_file(assets::arrow_cursor()));
    ok &= write(folder, "Art/Interface/Cursors/Target.cur", assets::cursor_file(assets::target_cursor()));
    for (const auto& [name, bytes] : assets::terrain_layer_textures())
        ok &= write(folder, name, bytes);
    const auto water = assets::water_height_texture();
    ok &= write(folder, water.first, water.second);
    for (const auto& [name, bytes] : assets::sky_files())
        ok &= write(folder, name, bytes);
    for (const auto& [name, bytes] : assets::minimap_textures())
        ok &= write(folder, name, bytes);
    ok &= write(folder, assets::smoke_particle_texture().first, assets::smoke_particle_texture().second);
    return ok ? 0 : 1;
}
