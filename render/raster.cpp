#include "render/raster.h"

#include <cstdio>
#include <ostream>

#include "util/log.h"

void Raster::SetUp(HWND window, int mode, int width, int height)
{
    main_window = window;
    display_mode = mode;
    device = std::make_shared<dxdevice>(program_log());
    // Every mode draws windowed until the display modes of the front object land.
    device->create_windowed_swap_chain(window);
    device->recreate_depth_stencil(depth_buffer, 1, device->swap_chain->width,
                                   device->swap_chain->height);
    device->set_render_target(device->swap_chain, depth_buffer, dxviewport{});
    TextureManager.Initialize();
    MeshManager.Initialize();
    AnimationManager.Initialize();
    const float white[4] = {1, 1, 1, 1};
    white_texture = TextureManager.CreateSolidColour("White", white);
}

void Raster::TakeDown()
{
    program_log() << "Starting Raster TakeDown" << std::endl;
    if (device && device->swap_chain)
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

POINT Raster::WindowToBackBuffer(int x, int y) const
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

POINT Raster::GetRenderTargetSize() const
{
    if (!device || device->bound_render_targets.empty())
        return POINT{1, 1};
    const std::shared_ptr<dxrender_target> first = device->bound_render_targets.front().lock();
    if (!first)
        return POINT{1, 1};
    return POINT{first->width, first->height};
}

void Raster::PixelToScreen(float x, float y, float out[2]) const
{
    const POINT size = GetRenderTargetSize();
    out[0] = x * 2.0f / static_cast<float>(size.x) - 1.0f;
    out[1] = 1.0f - y * 2.0f / static_cast<float>(size.y);
}

void Raster::DrawTexturedRect(const GTexture* texture, const float a[2], const float b[2], float)
{
    char corners[128];
    std::snprintf(corners, sizeof corners, "%g,%g,%g,%g", a[0], a[1], b[0], b[1]);
    drawn.push_back("DrawTexturedRect(" + (texture ? texture->name : std::string()) + "," + corners +
                    ")");
}
