// Writes the sample resources into a data folder: brx_assets <folder>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "tools/asset_writer.h"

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
    ok &= write(folder, "Textures/Checker.dds",
                assets::dds_rgba(8, 8, {checker(8, 2, light, dark), checker(4, 1, light, dark),
                                        checker(2, 1, light, dark), checker(1, 1, light, dark)}));
    ok &= write(folder, "Textures/Glass.dds", assets::dds_rgba(4, 4, {checker(4, 2, clear, frame)}));
    ok &= write(folder, "Textures/Stone.dds", assets::dds_dxt1(8, 8, stone));
    ok &= write_intro_video(folder);
    return ok ? 0 : 1;
}
