/*
 * Sets up the Direct3D device, its swap chain and the shared drawing resources, switches between
 * windowed, full-screen and borderless display, draws flat quads and saves screenshots. SetUp has
 * to run first: the resource managers and effects need the device, and the depth buffer takes its
 * size from the swap chain. The display methods share mode, which records the display wanted,
 * while the swap chain may for a time be in another state. A quad travels through a constant
 * buffer: WriteQuad fills it, then DrawQuadPasses draws one shared vertex buffer once per pass.
 * TakeDown releases the device last.
 */
#include "render/raster.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "platform/backend.h"
#include "platform/message_box.h"
#include "platform/system.h"
#include "platform/file.h"
#include "util/file.h"
#include "util/image_formats.h"
#include "util/image_png.h"
#include "util/log.h"

namespace {

constexpr DWORD popup_visible = WS_POPUP | WS_VISIBLE;         // 0x90000000
constexpr UINT keep_placement = SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE |
                                SWP_FRAMECHANGED;              // 0x37
// Four vertices for each of the 512 quads; the two counts must change together. The highest index,
// 2047, fits the 16-bit index buffer.
constexpr int32_t text_vertex_count = 2048;
constexpr int32_t text_quad_count = 512;

void restyle(HWND window, DWORD style)
{
    SetWindowLongA(window, GWL_STYLE, static_cast<LONG>(style));
    // Windows applies a changed style to the frame when SWP_FRAMECHANGED is passed. The zeros for
    // place and size are ignored because of the other flags.
    SetWindowPos(window, nullptr, 0, 0, 0, 0, keep_placement);
    // Besides maximising, this shows the window again: WS_OVERLAPPEDWINDOW, as SetWindowed passes
    // it, does not contain WS_VISIBLE.
    ShowWindow(window, SW_SHOWMAXIMIZED);
}

// The widest-than-high mode of largest area, walking the modes in order
// (equal areas keep the earlier one); the size given when none is larger.
void choose_resolution(const dxoutput& output, int32_t& width, int32_t& height)
{
    // Areas are taken in 64 bits so that large modes cannot overflow. Starting from 0 by 0, a mode
    // of 1920 by 1080 wins with 2073600, while 1080 by 1920 is passed over for being higher than
    // wide. If no mode qualifies, 0 by 0 remains.
    int64_t best = static_cast<int64_t>(width) * height;
    for (const auto& [w, h] : output.get_resolutions()) {
        const int64_t area = static_cast<int64_t>(w) * h;
        if (w > h && area > best) {
            width = w;
            height = h;
            best = area;
        }
    }
}

// Asks DXGI for the real state, since the system can take a swap chain out of full screen without
// Raster changing mode. If the query fails, the preset FALSE makes it count as windowed.
bool swap_chain_windowed(dxswap_chain& swap_chain)
{
    BOOL full_screen = FALSE;
    swap_chain.chain->GetFullscreenState(&full_screen, nullptr);
    return !full_screen;
}

} // namespace

void Raster::SetUp(HWND window_handle, int32_t display, int32_t width, int32_t height)
{
    SetRenderThread();
    stx::lout& log = program_log();
    log << "Raster SetUp Begin" << std::endl;
    // This list goes to the log and decides nothing; the adapter in use is the one the new device
    // reports further down.
    for (const std::shared_ptr<dxadapter>& adapter : enumerate_adapters()) {
        DXGI_ADAPTER_DESC desc;
        adapter->adapter->GetDesc(&desc);
        log << "found adapter: " << adapter->get_description() << " memory "
            << static_cast<uint64_t>(desc.DedicatedVideoMemory) << std::endl;
    }
    window = window_handle;
    mode = display;
    device = std::make_shared<dxdevice>(log);
    log << "used adapter: " << device->get_adapter()->get_description() << std::endl;
    const std::string level = feature_level_name(device->get_feature_level());
    log << "feature_level: " << level << std::endl;
    // The feature level constants rise with the version, so a plain comparison works. The test
    // stands before the swap chain is made, so an unsupported card gets the message and not a
    // failure further on.
    if (device->get_feature_level() < D3D_FEATURE_LEVEL_11_0) {
        MessageBoxA(window,
                    (std::string("BRX is a DirectX 11 game. Your video card reports as only having "
                                 "DirectX ") +
                     level +
                     ". You might still be able to play the game after updating your video card "
                     "drivers, and all Windows Service packs. Alternatively please refund the "
                     "game on Steam.")
                        .c_str(),
                    "Unsupported", MB_OK);
        // Released by hand because std::exit does not unwind the stack.
        device.reset();
        // A run that ends by itself is read by scripts: it fails by its status.
        if (platform::unattended_run()) {
            std::fprintf(stderr, "graphics: feature level %s, 11.0 is required\n", level.c_str());
            std::exit(1);
        }
        std::exit(0);
    }
    SetUpSwapChain(width, height);
    log << "created swap_chain" << std::endl;

    // The size is read back from the swap chain, not from the parameters: a windowed chain is
    // created without them, and full screen may have chosen its own. Depth buffer and render
    // target have to agree in size.
    device->recreate_depth_stencil(default_depth_buffer, 1, device->swap_chain->width,
                                   device->swap_chain->height);
    log << "created default_depth_buffer" << std::endl;
    TextureManager.Initialize();
    log << "TextureManager.Initialize()" << std::endl;
    MeshManager.Initialize(); // reads the bounds cache
    log << "MeshManager.Initialize()" << std::endl;
    AnimationManager.Initialize();
    log << "AnimationManager.Initialize()" << std::endl;
    font_manager.Initialize(this);
    log << "FontManager.Initialize()" << std::endl;
    SetUp_BasicResources();
    log << "SetUp_BasicResources()" << std::endl;
    log << "SetUpParticle()" << std::endl;
    device->set_render_target(device->swap_chain, default_depth_buffer, dxviewport{});
    log << "set_render_target" << std::endl;
}

// Set-up steps 9 to 11: the swap chain of the mode, falling back to fake full
// screen when no output shows the window.
void Raster::SetUpSwapChain(int32_t width, int32_t height)
{
    stx::lout& log = program_log();
    if (mode == mode_windowed) {
        log << "mode_windowed" << std::endl;
        device->create_windowed_swap_chain(window);
        return;
    }
    if (mode == mode_fullscreen) {
        const std::shared_ptr<dxoutput> output = device->get_adapter()->find_window_output(window);
        if (output) {
            log << "mode_fullscreen" << std::endl;
            // A width of 0 alone asks for the automatic choice, whatever the height. The
            // parameters are copies, so the caller learns the chosen size through
            // GetBackBufferSize.
            if (width == 0) {
                log << "Raster auto determining resolution" << std::endl;
                choose_resolution(*output, width, height);
            }
            device->create_full_screen_swap_chain(window, width, height, 60, 1);
            return;
        }
        log << "no output fullscreen mode impossible" << std::endl;
        // Control now falls through to the borderless set-up below. The flag stays set, so a later
        // SetFullScreen does not try real full screen again.
        mode = mode_fake_fullscreen;
        fullscreen_impossible = true;
    }
    log << "mode_fake_fullscreen" << std::endl;
    // The window gets its popup style and maximised size before the swap chain is made from it.
    restyle(window, popup_visible);
    device->create_windowed_swap_chain(window);
}

void Raster::TakeDown()
{
    // DXGI requires a swap chain to leave full screen before it is released, so this comes ahead
    // of the releases below.
    if (device && device->swap_chain)
        device->swap_chain->set_windowed();
    program_log() << "Starting Raster TakeDown" << std::endl;
    TakeDown_BasicResources();
    resources.UpdateLoaded();
    font_manager.Clear();
    resources.Clear();
    default_depth_buffer.reset();
    device.reset();
}

void Raster::SetUp_BasicResources()
{
    resources.SetUp_BuiltIns();
    quad_effect = std::make_shared<render_quad_fx>(*device);
    quad_vertex_buffer = device->get_quad_vertex_buffer(0, 0, 1, 1);
    dxinput_elements quad;
    quad.add("POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
    // An input layout is checked against the shader that will read it, so each effect must exist
    // before its layout. The first pass of one technique serves for the quads.
    quad_layout = device->create_input_layout(quad_effect->render_opaque_texture->front(), quad);
    text_effect = std::make_shared<text_fx>(*device);
    // A text vertex is 28 bytes: two floats of position, two of texture coordinates and three of
    // colour. This must match the elements of text_layout below. The buffer starts without data.
    text_vertex_buffer = device->create_vertex_buffer(28, text_vertex_count, nullptr);
    std::vector<uint16_t> indices;
    indices.reserve(text_quad_count * 6);
    for (uint16_t q = 0; q < text_quad_count; ++q)
        for (int corner : {0, 1, 2, 2, 3, 0})
            indices.push_back(static_cast<uint16_t>(4 * q + corner));
    text_index_buffer = device->create_index_buffer(static_cast<uint32_t>(indices.size()),
                                                    indices.data());
    dxinput_elements text;
    text.add("position", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0)
        .add("texcoord", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0)
        .add("color", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, false, 0);
    text_layout = device->create_input_layout(text_effect->render->front(), text);
}

void Raster::TakeDown_BasicResources()
{
    resources.TakeDown_BuiltIns();
    quad_effect.reset();
    quad_vertex_buffer.reset();
    quad_layout.reset();
    text_effect.reset();
    text_vertex_buffer.reset();
    text_index_buffer.reset();
    text_layout.reset();
}

// Real full screen is left before the window is restyled, so that the popup style and maximised
// size are applied to a window DXGI no longer holds. The checks allow a call without a device.
void Raster::EnterFakeFullScreen()
{
    if (device && device->swap_chain)
        device->swap_chain->set_windowed();
    restyle(window, popup_visible);
}

void Raster::SetFullScreen(int32_t width, int32_t height)
{
    // Where no output was found at set-up, a request for full screen becomes the borderless mode,
    // and a repeated request does nothing.
    if (fullscreen_impossible) {
        if (mode != mode_fake_fullscreen) {
            mode = mode_fake_fullscreen;
            EnterFakeFullScreen();
        }
        return;
    }
    if (mode == mode_fullscreen)
        return;
    // The mode is recorded before the switch, so a Resize that arrives during it already sees the
    // new mode.
    mode = mode_fullscreen;
    device->swap_chain->set_full_screen(width, height, 60, 1);
}

void Raster::SetWindowed()
{
    if (mode == mode_windowed)
        return;
    mode = mode_windowed;
    device->swap_chain->set_windowed();
    restyle(window, WS_OVERLAPPEDWINDOW);
}

// Unlike its two siblings this has no early return, so calling it again restyles and maximises the
// window afresh.
void Raster::SetFakeFullScreen()
{
    mode = mode_fake_fullscreen;
    EnterFakeFullScreen();
}

void Raster::Resize(int32_t width, int32_t height)
{
    // In real full screen the target is resized; in borderless mode the back buffers and the depth
    // buffer change together, as they must match. In the remaining cases the back buffer keeps its
    // size, and WindowToBackBuffer makes up the difference.
    if (mode == mode_fullscreen && !swap_chain_windowed(*device->swap_chain)) {
        device->swap_chain->resize_target(width, height, 60, 1);
    } else if (mode == mode_fake_fullscreen) {
        device->swap_chain->resize_buffers(width, height);
        device->recreate_depth_stencil(default_depth_buffer, 1, width, height);
    }
}

void Raster::SuspendFullScreen()
{
    // mode is left at full screen on purpose: it is how ResumeFullScreen knows there is something
    // to return to.
    if (mode == mode_fullscreen)
        device->swap_chain->set_windowed();
}

void Raster::ResumeFullScreen(int32_t width, int32_t height)
{
    // Testing the real state makes a second call harmless: once the chain is back in full screen
    // nothing is done.
    if (mode == mode_fullscreen && swap_chain_windowed(*device->swap_chain))
        device->swap_chain->set_full_screen(width, height, 60, 1);
}

POINT Raster::GetBackBufferSize() const
{
    return POINT{device->swap_chain->width, device->swap_chain->height};
}

// The size of the first bound target. Targets are held weakly, so one may have been released since
// it was bound; then, as with no target at all, the answer is 1 by 1, which a caller can divide
// by.
POINT Raster::GetRenderTargetSize() const
{
    if (!device || device->bound_render_targets.empty())
        return POINT{1, 1};
    const std::shared_ptr<dxrender_target> first = device->bound_render_targets.front().lock();
    if (!first)
        return POINT{1, 1};
    return POINT{first->width, first->height};
}

// Scales a client-area point to the back buffer, dropping fractions: with a client width of 960
// and a back buffer 1920 wide, x = 100 becomes 200. Where no scale can be had, the point comes
// back unchanged.
POINT Raster::WindowToBackBuffer(int32_t x, int32_t y) const
{
    POINT p{x, y};
    if (!device || !device->swap_chain)
        return p;
    RECT client;
    // A minimised window has no client area to scale from.
    if (!GetClientRect(window, &client) || client.right - client.left <= 0 ||
        client.bottom - client.top <= 0)
        return p;
    // Products in 32 bits, wrapping as 32-bit arithmetic does.
    p.x = static_cast<int32_t>(static_cast<uint32_t>(x) *
                               static_cast<uint32_t>(device->swap_chain->width)) /
          (client.right - client.left);
    p.y = static_cast<int32_t>(static_cast<uint32_t>(y) *
                               static_cast<uint32_t>(device->swap_chain->height)) /
          (client.bottom - client.top);
    return p;
}

// Maps pixels to the range -1 to 1, with y turned to point upwards. On a back buffer of 1920 by
// 1080 the pixel (480, 270) becomes (-0.5, 0.5).
void Raster::PixelToScreen(int32_t x, int32_t y, float& screen_x, float& screen_y) const
{
    const POINT size = GetBackBufferSize();
    screen_x = 2.0f * static_cast<float>(x) / static_cast<float>(size.x) - 1.0f;
    screen_y = 1.0f - 2.0f * static_cast<float>(y) / static_cast<float>(size.y);
}

void Raster::SetRenderThread() { render_thread_id = GetCurrentThreadId(); }

// Throws instead of returning a result, so a caller on the wrong thread cannot go on to the device
// by overlooking it.
void Raster::CheckRenderThread() const
{
    if (GetCurrentThreadId() != render_thread_id)
        throw bad_thread{};
}

// "cb": four corners padded to 16 bytes, four texture coordinates, the colour.
void Raster::WriteQuad(const point* corners, float z, const point* texcoords,
                       const float colour[4])
{
    // Counted in floats, the corners take 0 to 15, the texture coordinates 16 to 23 and the colour
    // 24 to 27. Without texcoords the middle part is not written.
    float* cb = device->map_constant_buffer(*quad_effect->cb);
    for (int i = 0; i < 4; ++i) {
        float* position = cb + 4 * i;
        position[0] = corners[i][0];
        position[1] = corners[i][1];
        position[2] = z;
        position[3] = 0;
        if (texcoords) {
            cb[16 + 2 * i] = texcoords[i][0];
            cb[17 + 2 * i] = texcoords[i][1];
        }
    }
    for (int i = 0; i < 4; ++i)
        cb[24 + i] = colour[i];
    // Direct3D does not allow drawing from a buffer that is still mapped, so this must come before
    // DrawQuadPasses.
    device->unmap_buffer(*quad_effect->cb);
}

void Raster::DrawQuadPasses(const std::vector<dxeffect_pass>& technique)
{
    device->set_input_layout(*quad_layout);
    device->set_vertex_buffer(0, quad_vertex_buffer.get());
    for (const dxeffect_pass& pass : technique) {
        device->apply_pass(pass);
        device->context->Draw(4, 0);
    }
}

void Raster::DrawColoredQuad(const point& a, const point& b, const point& c, const point& d,
                             float z, const float colour[4])
{
    const point corners[4] = {{a[0], a[1]}, {b[0], b[1]}, {c[0], c[1]}, {d[0], d[1]}};
    WriteQuad(corners, z, nullptr, colour);
    DrawQuadPasses(*quad_effect->render_blended_color);
}

void Raster::DrawColoredRect(float x0, float y0, float x1, float y1, float z,
                             const float colour[4])
{
    DrawColoredQuad({x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, z, colour);
}

void Raster::DrawColoredFrame(float x0, float y0, float x1, float y1, float z,
                              const float colour[4])
{
    const POINT size = GetBackBufferSize();
    // The screen is 2 units across, so 4 divided by the size is two pixels: on a width of 1920,
    // one pixel is 2/1920.
    const float w = 4.0f / static_cast<float>(size.x), h = 4.0f / static_cast<float>(size.y);
    // The bars are laid inwards, which takes x0 as the left edge and y0 as the upper one, with y0
    // greater than y1. They overlap at the corners, so a translucent colour lands there twice.
    DrawColoredRect(x0, y0, x1, y0 - h, z, colour);
    DrawColoredRect(x1 - w, y0, x1, y1, z, colour);
    DrawColoredRect(x0, y1 + h, x1, y1, z, colour);
    DrawColoredRect(x0, y0, x0 + w, y1, z, colour);
}

void Raster::DrawTexturedQuad(const point& a, const point& b, const point& c, const point& d,
                              float z, const point texcoords[4], const float colour[4],
                              bool blended, const std::shared_ptr<dxshader_resource>& texture)
{
    const point corners[4] = {{a[0], a[1]}, {b[0], b[1]}, {c[0], c[1]}, {d[0], d[1]}};
    WriteQuad(corners, z, texcoords, colour);
    // The texture is set on the effect before DrawQuadPasses, because the passes are applied
    // there.
    quad_effect->set_ps_texture("ps_textured", 0, texture);
    DrawQuadPasses(blended ? *quad_effect->render_blended_texture
                           : *quad_effect->render_opaque_texture);
}

void Raster::DrawTexturedQuad(const point& a, const point& b, const point& c, const point& d,
                              float z, const float colour[4], bool blended,
                              const std::shared_ptr<dxshader_resource>& texture)
{
    // Pairs the corners a, b, c, d with the texture's own corners in the same order around the
    // outline, so a receives (0, 0) and c (1, 1).
    static const point unit[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    DrawTexturedQuad(a, b, c, d, z, unit, colour, blended, texture);
}

void Raster::DrawTexturedRect(float x0, float y0, float x1, float y1, float z, bool blended,
                              const std::shared_ptr<dxshader_resource>& texture)
{
    static const float white[4] = {1, 1, 1, 1};
    DrawTexturedQuad({x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, z, white, blended, texture);
}

void Raster::SaveScreenshot()
{
    // Before set-up (or after take-down) there is no back buffer to save.
    if (!device || !device->swap_chain)
        return;
    CheckRenderThread();
    int n = 0;
    // Takes the lowest free number, so a deleted screenshot leaves a gap that is filled first.
    while (platform::exists("Screenshot" + std::to_string(n) + ".png"))
        ++n;
    // last_screenshot_number is a ceiling: once the numbers up to and including it are taken, the
    // call returns without saving or logging.
    if (n > last_screenshot_number)
        return;
    const std::shared_ptr<stx::image::abstract_image_readable> back_buffer =
        device->copy_render_target_to_image(*device->swap_chain);
    // PNG without alpha: the back buffer's alpha is whatever the passes left.
    stx::image::image_R8G8B8 rgb(back_buffer->width, back_buffer->height, 0);
    back_buffer->parallel_for_each_block(rgb, [&](stx::math::vector3<int> from,
                                                  stx::math::vector3<int> to) {
        // Local to each call, because blocks may be converted in parallel and must not share a
        // variable.
        stx::math::vector3<float> colour;
        back_buffer->get_vector3(from, colour);
        rgb.set_vector3(to, colour);
    });
    const std::string name = "Screenshot" + std::to_string(n) + ".png";
    const std::shared_ptr<stx::file::writer> file = stx::file::open_writer(name);
    // Failure to create the file is logged and the picture is dropped; the game goes on.
    if (!file) {
        program_log() << "SaveScreenshot couldn't create " << name << std::endl;
        return;
    }
    stx::image::write_png(rgb, *file);
}
