// The program brx-draw FILE: sets the renderer up in the working folder as brx
// does, on a headless main window in windowed mode (the back buffer is the
// client size), runs the drawing lines of FILE, takes the renderer down and
// exits 0. An exception ends it with the critical-exception log line and exit
// code 1; a line it cannot read, exit code 2.
//
// Lines (numbers in decimal; blank lines are passed over; coordinates of
// rect, frame and texture in device coordinates, of text in back-buffer pixels):
//   clear R G B A                      back buffer to the colour, depth 1, stencil 0
//   rect X0 Y0 X1 Y1 Z R G B A         DrawColoredRect
//   frame X0 Y0 X1 Y1 Z R G B A        DrawColoredFrame
//   texture X0 Y0 X1 Y1 Z BLENDED NAME DrawTexturedRect of the managed texture NAME
//   text FONT X Y CENTRED R G B TEXT   the rest of the line, "\n" for a line end
//   shot                               SaveScreenshot
//   present
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "app/guard.h"
#include "app/main_window.h"
#include "app/records/app_state.h"
#include "app/records/static_objects.h"
#include "platform/window.h"
#include "render/raster.h"
#include "util/exception.h"
#include "util/log.h"
#include "util/pack_manager.h"
#include "util/string_utf8.h"

namespace {

struct bad_line {};

template <class... T>
void read(std::istringstream& in, T&... values)
{
    ((in >> values), ...);
    if (!in)
        throw bad_line{};
}

void expect_end(std::istringstream& in)
{
    std::string rest;
    if (in >> rest)
        throw bad_line{};
}

void bind_back_buffer()
{
    dxdevice& device = *raster.device;
    device.set_render_target(device.swap_chain, raster.default_depth_buffer, dxviewport{});
}

// False for a line it cannot read.
bool run_line(const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    if (!(in >> command))
        return true;
    try {
        if (command == "clear") {
            float c[4];
            read(in, c[0], c[1], c[2], c[3]);
            expect_end(in);
            raster.device->clear_render_target(*raster.device->swap_chain, c);
            raster.device->clear_depth_stencil(*raster.default_depth_buffer, 1.0f, 0);
            bind_back_buffer();
        } else if (command == "rect" || command == "frame") {
            float x0, y0, x1, y1, z, c[4];
            read(in, x0, y0, x1, y1, z, c[0], c[1], c[2], c[3]);
            expect_end(in);
            if (command == "rect")
                raster.DrawColoredRect(x0, y0, x1, y1, z, c);
            else
                raster.DrawColoredFrame(x0, y0, x1, y1, z, c);
        } else if (command == "texture") {
            float x0, y0, x1, y1, z;
            int blended;
            std::string name;
            read(in, x0, y0, x1, y1, z, blended, name);
            expect_end(in);
            if (blended != 0 && blended != 1)
                return false;
            GTexture* texture = raster.TextureManager.Get(name);
            raster.DrawTexturedRect(x0, y0, x1, y1, z, blended == 1, GTexture::GetTextureOf(texture));
            raster.TextureManager.Release(texture);
        } else if (command == "text") {
            std::string font;
            int32_t x, y;
            int centred;
            float r, g, b;
            read(in, font, x, y, centred, r, g, b);
            if (centred != 0 && centred != 1)
                return false;
            std::string text;
            std::getline(in >> std::ws, text);
            for (size_t at; (at = text.find("\\n")) != std::string::npos;)
                text.replace(at, 2, "\n");
            dxfont& f = raster.font_manager.Get(font);
            float sx, sy;
            raster.PixelToScreen(x, y, sx, sy);
            f.draw(text, 0, static_cast<int32_t>(stx::string_utf8::length(text)), 0, {{0, {r, g, b}}},
                   centred == 1, sx, sy);
        } else if (command == "shot") {
            expect_end(in);
            raster.SaveScreenshot();
        } else if (command == "present") {
            expect_end(in);
            raster.device->swap_chain->present(0);
        } else {
            return false;
        }
    } catch (const bad_line&) {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: brx-draw FILE\n");
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::fprintf(stderr, "brx-draw: cannot read %s\n", argv[1]);
        return 2;
    }
    if (!RunGuarded(construct_static_objects))
        return 1;
    CreateMainWindow(GetModuleHandleA(nullptr));
    // The main window opens maximised; restored, its client area (and so the
    // back buffer) is the size the platform settings give new windows.
    ShowWindow(app_state.main_window, SW_SHOWNORMAL);
    int status = 0;
    const bool ended_normally = RunGuarded([&] {
        try {
            program_log();
            CPackManager::Initialize();
            raster.SetUp(app_state.main_window, Raster::mode_windowed, 0, 0);
            int number = 0;
            for (std::string line; std::getline(in, line);) {
                ++number;
                if (!run_line(line)) {
                    std::fprintf(stderr, "brx-draw: %s:%d: cannot read \"%s\"\n", argv[1], number,
                                 line.c_str());
                    status = 2;
                    break;
                }
            }
            raster.TakeDown();
            CPackManager::Destroy();
        } catch (const stx::critical_exception&) {
            throw;
        } catch (const std::exception& e) {
            // Every failure ends the run as a critical exception does.
            throw stx::critical_exception() << e.what();
        }
    });
    return ended_normally ? status : 1;
}
