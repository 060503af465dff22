// Placeholder of the renderer front object until that issue lands: it owns the
// real device, a swap chain for the window and the default depth buffer; 2-D
// drawing and screenshots are recorded, not drawn.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"
#include "render/dxdevice.h"
#include "render/resource_manager.h"
#include "render/texture.h"

class Raster {
public:
    // Display modes.
    static constexpr int windowed = 0;
    static constexpr int borderless_full_window = 1;
    static constexpr int exclusive_full_screen = 2;

    // The device (its adapter lines go to the program log), a windowed swap
    // chain of the client size in every mode, and the default depth buffer,
    // bound with the whole-target viewport.
    void SetUp(HWND window, int mode, int width, int height);
    void TakeDown();

    // Client pixels to back-buffer pixels; unchanged without a swap chain.
    POINT WindowToBackBuffer(int x, int y) const;
    // The first bound target's size, else 1 x 1.
    POINT GetRenderTargetSize() const;
    // Pixel to normalised device coordinates of the bound target.
    void PixelToScreen(float x, float y, float out[2]) const;
    // Records what it would draw: the texture's name and the two corners.
    void DrawTexturedRect(const GTexture* texture, const float a[2], const float b[2], float depth);
    void SaveScreenshot() { ++screenshots_taken; }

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
