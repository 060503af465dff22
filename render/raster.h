// Stand-in for the renderer front object until the renderer is built. Without
// a device nothing is drawn; a test may give it a device to see the calls.
#pragma once

#include <memory>

#include "platform/window.h"
#include "render/dx.h"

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

    std::shared_ptr<dxdevice> device;
    std::shared_ptr<dxdepth_stencil> depth_buffer;
    int display_mode = windowed;
    HWND main_window = nullptr;
    int screenshots_taken = 0;
};

// The renderer's one front object.
inline Raster raster;
