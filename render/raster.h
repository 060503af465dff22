// Stand-in for the renderer front object until the renderer is built. Without
// a device nothing is drawn; a test may give it a device to see the calls.
#pragma once

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/window.h"
#include "render/dx.h"
#include "render/resource_manager.h"
#include "render/texture.h"
#include "util/log.h"

class Raster {
public:
    // Display modes.
    static constexpr int windowed = 0;
    static constexpr int borderless_full_window = 1;
    static constexpr int exclusive_full_screen = 2;

    // Client pixels to back-buffer pixels; unchanged without a swap chain.
    POINT WindowToBackBuffer(int x, int y) const
    {
        POINT p{x, y};
        if (!device || !device->swap_chain)
            return p;
        RECT client;
        if (!GetClientRect(main_window, &client) || client.right <= 0 || client.bottom <= 0)
            return p;
        p.x = static_cast<LONG>(static_cast<long long>(x) * device->swap_chain->width / client.right);
        p.y = static_cast<LONG>(static_cast<long long>(y) * device->swap_chain->height / client.bottom);
        return p;
    }
    void SaveScreenshot() { ++screenshots_taken; }

    // A device, its swap chain in the mode and the default depth buffer;
    // 0, 0 takes the window's client size.
    void SetUp(HWND window, int mode, int width, int height)
    {
        main_window = window;
        display_mode = mode;
        device = std::make_shared<dxdevice>();
        device->swap_chain = std::make_shared<dxswap_chain>(window);
        device->swap_chain->resize_buffers(width, height);
        if (mode == exclusive_full_screen)
            device->swap_chain->set_full_screen(device->swap_chain->width,
                                                device->swap_chain->height, 60, 1);
        device->recreate_depth_stencil(depth_buffer, 1, device->swap_chain->width,
                                       device->swap_chain->height);
        TextureManager.Initialize();
        MeshManager.Initialize();
        AnimationManager.Initialize();
        const float white[4] = {1, 1, 1, 1};
        white_texture = TextureManager.CreateSolidColour("White", white);
    }
    void TakeDown()
    {
        program_log() << "Starting Raster TakeDown" << std::endl;
        if (device && device->swap_chain && !device->swap_chain->is_windowed())
            device->swap_chain->set_windowed();
        white_texture = nullptr;
        AnimationManager.UpdateLoaded();
        MeshManager.UpdateLoaded();
        TextureManager.UpdateLoaded();
        TextureManager.Clear();
        MeshManager.Clear(); // writes the bounds cache
        AnimationManager.Clear();
        depth_buffer.reset();
        device.reset();
    }
    // The back buffer's size, or 1 x 1 without one.
    POINT GetRenderTargetSize() const
    {
        if (!device || !device->swap_chain || device->swap_chain->width <= 0 ||
            device->swap_chain->height <= 0)
            return POINT{1, 1};
        return POINT{device->swap_chain->width, device->swap_chain->height};
    }
    // Pixel to normalised device coordinates.
    void PixelToScreen(float x, float y, float out[2]) const
    {
        const POINT size = GetRenderTargetSize();
        out[0] = x * 2.0f / static_cast<float>(size.x) - 1.0f;
        out[1] = 1.0f - y * 2.0f / static_cast<float>(size.y);
    }
    // Records what it would draw: the texture's name and the two corners.
    void DrawTexturedRect(const GTexture* texture, const float a[2], const float b[2], float depth)
    {
        char corners[128];
        std::snprintf(corners, sizeof corners, "%g,%g,%g,%g", a[0], a[1], b[0], b[1]);
        drawn.push_back("DrawTexturedRect(" + (texture ? texture->name : std::string()) + "," +
                        corners + ")");
    }

    GTexture* white_texture = nullptr; // "White", made by SetUp with one use

    ::MeshManager MeshManager;
    ::TextureManager TextureManager;
    ::AnimationManager AnimationManager;
    std::vector<std::string> drawn;

    std::shared_ptr<dxdevice> device;
    std::shared_ptr<dxdepth_stencil> depth_buffer;
    int display_mode = windowed;
    HWND main_window = nullptr;
    int screenshots_taken = 0;
};

// The renderer's one front object.
inline Raster raster;
