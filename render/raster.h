// The renderer's front object: one process-wide instance owning the device
// with its swap chain, the default depth buffer and the resources of 2-D
// drawing, and keeping the window and the display mode. The counted resources
// are an object of their own (render/resources.h) that it refers to and sets
// up and takes down with the device.
//
// Threads: everything runs on the render thread, the one that ran SetUp
// (recorded in render_thread_id); only SaveScreenshot checks it. The display
// mode moves 0 <-> 2, 0/2 -> 1 and 1 -> 0 through the operations below; a set-up
// that finds no output for exclusive full screen stays in mode 1 for good.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/window.h"
#include "render/dxdevice.h"
#include "render/font_manager.h"
#include "render/resources.h"
#include "render/screen_fx.h"
#include "render/texture.h"

// Thrown by value when render-thread work runs on another thread.
struct bad_thread {
    uint32_t code = 0xABCDEF00;
};

// The id of the thread that ran Raster::SetUp.
inline uint32_t render_thread_id = 0;

class Raster {
public:
    Raster() : Raster(render_resources()) {}
    explicit Raster(GRenderResources& resources)
        : resources(resources), TextureManager(resources.TextureManager), MeshManager(resources.MeshManager),
          AnimationManager(resources.AnimationManager)
    {
    }
    Raster(const Raster&) = delete;
    Raster& operator=(const Raster&) = delete;

    enum display_mode : int32_t {
        mode_windowed = 0,
        mode_fake_fullscreen = 1,
        mode_fullscreen = 2,
    };

    // Device, swap chain in the mode asked for (width 0 in exclusive full
    // screen picks the largest landscape mode), depth buffer, managers and the
    // basic resources, each step logged.
    void SetUp(HWND window, int32_t mode, int32_t width, int32_t height);
    void TakeDown();

    void SetFullScreen(int32_t width, int32_t height);
    void SetWindowed();
    void SetFakeFullScreen();
    // A new resolution chosen in the game's settings.
    void Resize(int32_t width, int32_t height);
    // Leaving and re-entering exclusive full screen on (de)activation; mode stays 2.
    void SuspendFullScreen();
    void ResumeFullScreen(int32_t width, int32_t height);
    bool IsFakeFullScreen() const { return mode == mode_fake_fullscreen; }

    POINT GetBackBufferSize() const;
    // The first bound target's size, else (1, 1).
    POINT GetRenderTargetSize() const;
    // Client pixels to back-buffer pixels; unchanged without a swap chain or
    // with an empty client area.
    POINT WindowToBackBuffer(int32_t x, int32_t y) const;
    // Back-buffer pixels to normalised device coordinates.
    void PixelToScreen(int32_t x, int32_t y, float& screen_x, float& screen_y) const;

    void SetRenderThread();
    void CheckRenderThread() const;

    // 2-D drawing in normalised device coordinates at depth z; corners a, b,
    // c, d take the unit square's (0, 0), (1, 0), (1, 1), (0, 1). None of
    // these sets or restores targets, viewports or other state.
    using point = float[2];
    void DrawColoredQuad(const point& a, const point& b, const point& c, const point& d, float z,
                         const float colour[4]);
    void DrawColoredRect(float x0, float y0, float x1, float y1, float z, const float colour[4]);
    // The outline as four bars 2 pixels thick inside the rectangle (y0 the upper edge).
    void DrawColoredFrame(float x0, float y0, float x1, float y1, float z, const float colour[4]);
    void DrawTexturedQuad(const point& a, const point& b, const point& c, const point& d, float z,
                          const point texcoords[4], const float colour[4], bool blended,
                          const std::shared_ptr<dxshader_resource>& texture);
    void DrawTexturedQuad(const point& a, const point& b, const point& c, const point& d, float z,
                          const float colour[4], bool blended,
                          const std::shared_ptr<dxshader_resource>& texture);
    void DrawTexturedRect(float x0, float y0, float x1, float y1, float z, bool blended,
                          const std::shared_ptr<dxshader_resource>& texture);

    // The back buffer as "Screenshot<n>.png" in the working folder, n the first
    // number without a file; nothing once numbers 0 to 30 are taken or
    // without a swap chain, one log line when the file cannot be created.
    // Throws bad_thread off the render thread.
    void SaveScreenshot();
    static constexpr int last_screenshot_number = 30;

    std::shared_ptr<dxdevice> device;
    std::shared_ptr<dxdepth_stencil> default_depth_buffer;
    std::shared_ptr<render_quad_fx> quad_effect;
    std::shared_ptr<dxvertex_buffer_base> quad_vertex_buffer;
    std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> quad_layout;
    std::shared_ptr<text_fx> text_effect;
    std::shared_ptr<dxvertex_buffer_base> text_vertex_buffer;
    std::shared_ptr<dxindex_buffer> text_index_buffer;
    std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> text_layout;
    HWND window = nullptr;
    int32_t mode = mode_windowed;
    bool fullscreen_impossible = false;
    // The counted resources, and their three managers under their own names.
    GRenderResources& resources;
    ::TextureManager& TextureManager;
    ::MeshManager& MeshManager;
    ::AnimationManager& AnimationManager;
    FontManager font_manager;

private:
    void EnterFakeFullScreen();
    void SetUpSwapChain(int32_t width, int32_t height);
    void WriteQuad(const point* corners, float z, const point* texcoords, const float colour[4]);
    void DrawQuadPasses(const std::vector<dxeffect_pass>& technique);
    void SetUp_BasicResources();
    void TakeDown_BasicResources();
};

// The renderer's one front object.
inline Raster raster;
