// The front object against fake adapters and outputs on the headless
// desktop: set-up lines per mode, resolution choice, the fallback to fake
// full screen, mode changes, coordinate conversions and take-down order.
#include "render/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include <png.h>

#include "platform/file.h"

#include "render/tests/font_files.h"
#include "render/tests/render_fixtures.h"
#include "testsupport/call_log.h"
#include "testsupport/temp_dir.h"

namespace {

using platform::test::fake_output;
using render_test::mode;

// The lines Raster::SetUp writes itself, without the device's own.
bool raster_line(const std::string& line)
{
    static const char* const prefixes[] = {"Raster ", "found adapter: ", "used adapter: ",
                                           "feature_level: ", "mode_", "no output", "created ",
                                           "TextureManager", "MeshManager", "AnimationManager",
                                           "FontManager", "SetUp", "set_render_target"};
    // rfind with position 0 can only match at the very start, so this asks whether the line begins
    // with the prefix.
    return std::any_of(std::begin(prefixes), std::end(prefixes),
                       [&](const char* p) { return line.rfind(p, 0) == 0; });
}

class RasterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The log folder is redirected before anything can write a line. Tests that loop over
        // cases call this and TearDown themselves, so both must bear being run several times on
        // one fixture.
        testsupport::use_temporary_appdata();
        platform::test::reset();
        window = render_test::make_window("raster test", 800, 600);
    }
    void TearDown() override
    {
        // Covers tests that end with the renderer still set up, including those stopped by a
        // failed ASSERT. A test that already took it down has no device and skips this. It runs
        // before the reset, while the fake adapters are still in place.
        if (r.device)
            r.TakeDown();
        platform::test::reset();
    }

    // One adapter with one output at the desktop origin, or none.
    static void use_output(std::vector<DXGI_MODE_DESC> modes, bool has_output = true)
    {
        // Without an output the adapter itself is still there, so set-up finds a device but
        // nowhere to go full screen.
        std::vector<fake_output> outputs;
        if (has_output)
            outputs.push_back({"MAIN", RECT{0, 0, 1920, 1080}, true, modes, {}});
        platform::test::set_fake_adapters({{"Fake GPU", 1, 1u << 30, outputs}});
    }

    std::vector<std::string> set_up(int mode, int width, int height)
    {
        // The log is only appended to, so the line count taken before the call marks where the new
        // lines begin. The rest is read back afterwards and stripped of lines that come from the
        // device.
        const size_t before = testsupport::log_lines(program_log().file_path()).size();
        r.SetUp(window, mode, width, height);
        std::vector<std::string> lines = testsupport::log_lines(program_log().file_path());
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
        std::erase_if(lines, [](const std::string& l) { return !raster_line(l); });
        return lines;
    }

    bool exclusive() const
    {
        BOOL full_screen = FALSE;
        // Asks the swap chain itself, because r.mode can differ from it, for example while full
        // screen is suspended. DXGI accepts null for the second argument when the output is not
        // wanted.
        r.device->swap_chain->chain->GetFullscreenState(&full_screen, nullptr);
        return full_screen;
    }

    HWND window = nullptr;
    // Declared before the renderer that refers to it, so it is built first and destroyed last.
    GRenderResources resources;
    Raster r{resources};
};

std::vector<std::string> with_mode_lines(std::vector<std::string> mode_lines)
{
    // The memory is the 1 << 30 bytes given in use_output. Only the lines between the feature
    // level and the swap chain depend on the mode, so callers pass just those.
    std::vector<std::string> lines = {"Raster SetUp Begin", "found adapter: Fake GPU memory 1073741824",
                                      "used adapter: Fake GPU", "feature_level: 11.0"};
    lines.insert(lines.end(), mode_lines.begin(), mode_lines.end());
    for (const char* l : {"created swap_chain", "created default_depth_buffer",
                          "TextureManager.Initialize()", "MeshManager.Initialize()",
                          "AnimationManager.Initialize()", "FontManager.Initialize()",
                          "SetUp_BasicResources()", "SetUpParticle()", "set_render_target"})
        lines.push_back(l);
    return lines;
}

TEST_F(RasterTest, SetUpLogsEachStepOfItsMode)
{
    // Size 0, 0 stands for automatic. Windowed mode takes the window's 800 x 600, fake full screen
    // the output's 1920 x 1080, and exclusive mode searches the mode list and logs that it does
    // so. The depth buffer and the bound target must have the back buffer's size in each case.
    const struct {
        const char* what;
        int mode, width, height;
        std::vector<std::string> mode_lines;
        int final_mode;
        POINT back_buffer;
        bool exclusive;
    } cases[] = {
        {"windowed", 0, 0, 0, {"mode_windowed"}, 0, {800, 600}, false},
        {"fake full screen", 1, 0, 0, {"mode_fake_fullscreen"}, 1, {1920, 1080}, false},
        {"exclusive, given size", 2, 1280, 720, {"mode_fullscreen"}, 2, {1280, 720}, true},
        {"exclusive, automatic size",
         2,
         0,
         0,
         {"mode_fullscreen", "Raster auto determining resolution"},
         2,
         {1920, 1080},
         true},
    };
    for (const auto& c : cases) {
        // Each case starts with a new window and cleared fakes. Otherwise the style and
        // full-screen state left by one mode would be the starting point of the next.
        SetUp();
        use_output({mode(1920, 1080), mode(1280, 720)});
        EXPECT_EQ(set_up(c.mode, c.width, c.height), with_mode_lines(c.mode_lines)) << c.what;
        EXPECT_EQ(r.mode, c.final_mode) << c.what;
        EXPECT_FALSE(r.fullscreen_impossible) << c.what;
        EXPECT_EQ(r.GetBackBufferSize().x, c.back_buffer.x) << c.what;
        EXPECT_EQ(r.GetBackBufferSize().y, c.back_buffer.y) << c.what;
        EXPECT_EQ(exclusive(), c.exclusive) << c.what;
        EXPECT_EQ(r.default_depth_buffer->width, c.back_buffer.x) << c.what;
        EXPECT_EQ(r.GetRenderTargetSize().x, c.back_buffer.x) << c.what;
        EXPECT_EQ(r.window, window);
        r.TakeDown();
        TearDown();
    }
}

TEST_F(RasterTest, FakeFullScreenMakesThePopupWindowAndShowsItMaximised)
{
    use_output({mode(1920, 1080)});
    set_up(Raster::mode_fake_fullscreen, 0, 0);
    EXPECT_EQ(platform::test::window_style(window), 0x90000000u);
    EXPECT_EQ(platform::test::show_commands(window).back(), SW_SHOWMAXIMIZED);
    EXPECT_TRUE(r.IsFakeFullScreen());
}

TEST_F(RasterTest, AutomaticResolutionIsTheLargestLandscapeMode)
{
    // 1440 x 1440 and 1920 x 1080 both have 2,073,600 pixels, yet the wide mode wins in either
    // list order, because a square mode is not landscape. In the last case all three areas are
    // 1,440,000: by rising width 1200 is passed over as square, so 1440 x 1000 comes before 1600 x
    // 900.
    const struct {
        std::vector<DXGI_MODE_DESC> modes;
        POINT chosen;
    } cases[] = {
        {{mode(1024, 768), mode(1280, 720), mode(1280, 1024)}, {1280, 1024}},
        {{mode(1920, 1080), mode(1440, 1440)}, {1920, 1080}},
        {{mode(1440, 1440), mode(1920, 1080)}, {1920, 1080}},
        // Equal areas keep the mode listed first in width order.
        {{mode(1600, 900), mode(1200, 1200), mode(1440, 1000)}, {1440, 1000}},
    };
    for (const auto& c : cases) {
        SetUp();
        use_output(c.modes);
        set_up(Raster::mode_fullscreen, 0, 0);
        EXPECT_EQ(r.GetBackBufferSize().x, c.chosen.x);
        EXPECT_EQ(r.GetBackBufferSize().y, c.chosen.y);
        r.TakeDown();
        TearDown();
    }
}

TEST_F(RasterTest, WithoutAnOutputExclusiveFullScreenBecomesFakeForGood)
{
    // No modes and no output: the request for exclusive mode still succeeds, but in another mode
    // than the one asked for.
    use_output({}, false);
    EXPECT_EQ(set_up(Raster::mode_fullscreen, 1280, 720),
              with_mode_lines({"no output fullscreen mode impossible", "mode_fake_fullscreen"}));
    EXPECT_EQ(r.mode, Raster::mode_fake_fullscreen);
    // The flag outlives mode changes. The later SetFullScreen call therefore goes straight to the
    // fake mode, and its size of 1280 x 720 is not used to enter exclusive mode.
    EXPECT_TRUE(r.fullscreen_impossible);

    r.SetWindowed();
    EXPECT_EQ(r.mode, Raster::mode_windowed);
    EXPECT_EQ(platform::test::window_style(window), WS_OVERLAPPEDWINDOW);
    r.SetFullScreen(1280, 720);
    EXPECT_EQ(r.mode, Raster::mode_fake_fullscreen);
    EXPECT_EQ(platform::test::window_style(window), 0x90000000u);
    EXPECT_FALSE(exclusive());
}

TEST_F(RasterTest, ModeChangesThatAreAlreadyMadeDoNothing)
{
    use_output({mode(1920, 1080), mode(1280, 720)});
    set_up(Raster::mode_windowed, 0, 0);
    // Only the number of show commands is compared, so any extra call on the window would be
    // noticed, even one that changes nothing visible.
    const size_t shown = platform::test::show_commands(window).size();
    r.SetWindowed();
    EXPECT_EQ(platform::test::show_commands(window).size(), shown);

    r.SetFullScreen(1280, 720);
    EXPECT_EQ(r.mode, Raster::mode_fullscreen);
    EXPECT_TRUE(exclusive());
    // Left behind the object's back: a second SetFullScreen does not notice.
    r.device->swap_chain->set_windowed();
    // The mode is already 2, so this returns before it touches the swap chain, which therefore
    // stays windowed. ResumeFullScreen below does act in the same state.
    r.SetFullScreen(1280, 720);
    EXPECT_FALSE(exclusive());

    // Deactivation leaves exclusive full screen, re-activation comes back.
    r.ResumeFullScreen(1280, 720);
    EXPECT_TRUE(exclusive());
    r.SuspendFullScreen();
    EXPECT_FALSE(exclusive());
    // Suspending keeps the mode, which is how a later resume knows that it should return to
    // exclusive full screen.
    EXPECT_EQ(r.mode, Raster::mode_fullscreen);

    r.SetWindowed();
    EXPECT_EQ(r.mode, Raster::mode_windowed);
    EXPECT_EQ(platform::test::window_style(window), WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(platform::test::show_commands(window).back(), SW_SHOWMAXIMIZED);
    // In windowed mode resuming has nothing to return to. Without that check each activation of
    // the window would force exclusive full screen.
    r.ResumeFullScreen(1280, 720); // not in mode 2
    EXPECT_FALSE(exclusive());
    r.SetFakeFullScreen();
    EXPECT_EQ(r.mode, Raster::mode_fake_fullscreen);
}

TEST_F(RasterTest, ResizeFollowsTheMode)
{
    use_output({mode(1920, 1080), mode(1280, 720), mode(1024, 768)});
    set_up(Raster::mode_windowed, 0, 0);
    r.Resize(1024, 768); // windowed: the window procedure resizes instead
    // The call leaves the buffers at the window's 800.
    EXPECT_EQ(r.GetBackBufferSize().x, 800);

    // Exclusive: the target (the window) changes; its size message, which
    // the engine's window procedure handles, resizes the buffers.
    r.SetFullScreen(1280, 720);
    r.Resize(1024, 768);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 1024);

    r.SetFakeFullScreen();
    // In fake full screen the buffers are resized directly by this call. The depth buffer has to
    // follow in both dimensions, as Direct3D 11 needs the depth and colour targets bound together
    // to match in size.
    r.Resize(1600, 1200);
    EXPECT_EQ(r.GetBackBufferSize().x, 1600);
    EXPECT_EQ(r.GetBackBufferSize().y, 1200);
    EXPECT_EQ(r.default_depth_buffer->width, 1600);
    EXPECT_EQ(r.default_depth_buffer->height, 1200);
}

TEST_F(RasterTest, WindowPointsScaleToTheBackBuffer)
{
    use_output({mode(1920, 1080)});
    set_up(Raster::mode_fake_fullscreen, 0, 0);
    platform::test::set_client_size(window, 800, 600);
    // The buffer is now twice the client area in both directions, so each coordinate doubles.
    // Points outside the window are scaled too and not clamped: (-3, -1) becomes (-6, -2).
    r.Resize(1600, 1200);
    const struct {
        POINT in, out;
    } cases[] = {{{100, 50}, {200, 100}}, {{0, 0}, {0, 0}}, {{799, 599}, {1598, 1198}},
                 {{-3, -1}, {-6, -2}}};
    for (const auto& c : cases) {
        const POINT p = r.WindowToBackBuffer(c.in.x, c.in.y);
        EXPECT_EQ(p.x, c.out.x) << c.in.x;
        EXPECT_EQ(p.y, c.out.y) << c.in.y;
    }
    // A minimised window has no client area: the point stays as it is.
    platform::test::set_client_size(window, 0, 0);
    // Scaling divides by the client size, so a size of 0 has to be caught first.
    EXPECT_EQ(r.WindowToBackBuffer(100, 50).x, 100);
    EXPECT_EQ(r.WindowToBackBuffer(100, 50).y, 50);
}

TEST_F(RasterTest, PixelsMapToDeviceCoordinatesOfTheBackBuffer)
{
    use_output({mode(1920, 1080)});
    set_up(Raster::mode_windowed, 0, 0); // 800 x 600
    // x runs from -1 to 1 and y from 1 down to -1, since pixels count downwards. For (200, 450): 2
    // * 200 / 800 - 1 = -0.5 and 1 - 2 * 450 / 600 = -0.5.
    const struct {
        int x, y;
        float sx, sy;
    } cases[] = {{0, 0, -1, 1}, {800, 600, 1, -1}, {400, 300, 0, 0}, {200, 450, -0.5f, -0.5f}};
    for (const auto& c : cases) {
        // Starts outside the range of the results, so an output that was never written is noticed.
        float sx = 9, sy = 9;
        r.PixelToScreen(c.x, c.y, sx, sy);
        EXPECT_FLOAT_EQ(sx, c.sx) << c.x;
        EXPECT_FLOAT_EQ(sy, c.sy) << c.y;
    }
}

TEST_F(RasterTest, WithoutABoundTargetTheRenderTargetSizeIsOne)
{
    // Asked before set-up. The answer is 1 and not 0, so dividing by it stays defined.
    EXPECT_EQ(r.GetRenderTargetSize().x, 1);
    EXPECT_EQ(r.GetRenderTargetSize().y, 1);
    EXPECT_EQ(r.WindowToBackBuffer(7, 9).x, 7); // no device: unchanged
    use_output({mode(1920, 1080)});
    set_up(Raster::mode_windowed, 0, 0);
    {
        // The target lives only as long as this block. The device must not keep it alive by being
        // bound to it, and must notice that it has gone: the size falls back to 1 afterwards
        // instead of being read from a destroyed object.
        std::shared_ptr<dxrender_target> gone;
        r.device->recreate_render_target(gone, 28, 1, 32, 16);
        r.device->set_render_target_without_depth(gone, dxviewport{});
        EXPECT_EQ(r.GetRenderTargetSize().x, 32);
        EXPECT_EQ(r.GetRenderTargetSize().y, 16);
    }
    EXPECT_EQ(r.GetRenderTargetSize().x, 1); // the first target no longer exists
}

TEST_F(RasterTest, BasicResourcesAreMadeAtSetUpAndDroppedAtTakeDown)
{
    use_output({mode(1920, 1080)});
    set_up(Raster::mode_windowed, 0, 0);
    ASSERT_TRUE(r.quad_effect);
    ASSERT_TRUE(r.text_effect);
    // The device hands out the same quad buffer for the same corners, so the two pointers must be
    // equal.
    EXPECT_EQ(r.quad_vertex_buffer, r.device->get_quad_vertex_buffer(0, 0, 1, 1));
    EXPECT_TRUE(r.quad_layout && r.quad_layout->object);
    EXPECT_TRUE(r.text_layout && r.text_layout->object);
    EXPECT_EQ(r.text_vertex_buffer->stride, 28u);
    // Four vertices and six indices make one glyph quad, so both buffers hold 512 glyphs. The two
    // counts have to change together.
    EXPECT_EQ(r.text_vertex_buffer->count, 2048u);
    EXPECT_EQ(r.text_index_buffer->count, 3072u);
    ASSERT_NE(resources.white_texture, nullptr);
    EXPECT_EQ(resources.white_texture, r.TextureManager.FindOrCreateUnchecked("White"));
    // Still 1 after the lookup above: finding a resource by name does not count as a use. The
    // single use is the renderer's own.
    EXPECT_EQ(resources.white_texture->uses, 1);
    EXPECT_EQ(r.font_manager.raster, &r);

    // The built-in meshes and animation, one use each held by the renderer.
    ASSERT_TRUE(resources.geosphere_static && resources.geosphere_ani && resources.cube_static &&
                resources.default_animation);
    EXPECT_EQ(resources.geosphere_static, r.MeshManager.FindOrCreateUnchecked("GeoSphere_Static"));
    EXPECT_EQ(resources.geosphere_ani, r.MeshManager.FindOrCreateUnchecked("GeoSphere_Ani"));
    EXPECT_EQ(resources.cube_static, r.MeshManager.FindOrCreateUnchecked("Cube_Static"));
    for (const GMesh* mesh : {resources.geosphere_static, resources.geosphere_ani, resources.cube_static})
        EXPECT_EQ(mesh->uses, 1);
    EXPECT_EQ(resources.default_animation->uses, 1);
    // Windows does not allow this character in file names, so no animation file can share the
    // name.
    EXPECT_EQ(resources.default_animation->name.front(), '<');
    EXPECT_FALSE(resources.geosphere_static->animated);
    EXPECT_EQ(resources.geosphere_static->triangle_count, 48u);
    EXPECT_TRUE(resources.geosphere_ani->animated);
    // Both meshes point at one index array. Changing the indices through one of them changes the
    // other as well.
    EXPECT_EQ(resources.geosphere_ani->indices.get(), resources.geosphere_static->indices.get()); // shared, not copied
    // The animated sphere repeats the static one's vertices and adds full weight on bone 1, with
    // the remaining slots at zero.
    for (uint32_t i = 0; i < 27; ++i) {
        const GMesh::GAnimatedVertex& a = resources.geosphere_ani->animated_vertices[i];
        EXPECT_EQ(a.position[2], resources.geosphere_static->static_vertices[i].position[2]);
        EXPECT_EQ(a.uv[0], resources.geosphere_static->static_vertices[i].uv[0]);
        EXPECT_EQ(a.bone_ids[0], 1);
        EXPECT_EQ(a.bone_weights[0], 255);
        EXPECT_EQ(a.bone_ids[1] + a.bone_weights[1] + a.bone_ids[3] + a.bone_weights[3], 0);
    }
    EXPECT_EQ(resources.cube_static->triangle_count, 12u);
    EXPECT_FLOAT_EQ(resources.geosphere_static->bounds.radius, 1.0f);
    // The cube runs from -1 to 1 on each axis, so a corner is sqrt(3) from the centre, and sqrt(2)
    // when only x and y count.
    EXPECT_FLOAT_EQ(resources.cube_static->bounds.radius, std::sqrt(3.0f));
    EXPECT_FLOAT_EQ(resources.cube_static->bounds.horizontal_radius, std::sqrt(2.0f));
    EXPECT_FLOAT_EQ(resources.cube_static->bounds.minimum[2], -1.0f);
    EXPECT_FLOAT_EQ(resources.cube_static->bounds.maximum[0], 1.0f);

    // The shared pointers must be cleared as well as the renderer's own members. Left set, they
    // would point at resources the managers have already dropped.
    r.TakeDown();
    EXPECT_FALSE(r.quad_effect || r.quad_vertex_buffer || r.quad_layout || r.text_effect ||
                 r.text_vertex_buffer || r.text_index_buffer || r.text_layout);
    EXPECT_FALSE(r.device);
    EXPECT_FALSE(r.default_depth_buffer);
    EXPECT_EQ(resources.white_texture, nullptr);
    EXPECT_FALSE(resources.geosphere_static || resources.geosphere_ani || resources.cube_static ||
                 resources.default_animation);
}

// The simulation counts its uses in the process's resources and the frame loop
// through the front object: both must reach the same managers.
TEST(RasterResources, TheFrontObjectRefersToTheProcessResources)
{
    GRenderResources& process = render_resources();
    // Addresses are compared, since equal contents would not show that both sides count uses in
    // the same objects.
    EXPECT_EQ(&raster.resources, &process);
    EXPECT_EQ(&raster.TextureManager, &process.TextureManager);
    EXPECT_EQ(&raster.MeshManager, &process.MeshManager);
    EXPECT_EQ(&raster.AnimationManager, &process.AnimationManager);
}

TEST_F(RasterTest, ManagersAreSetUpAndTakenDownInOrder)
{
    // In place before set-up, so that it records the first Initialize call too.
    testsupport::call_log calls;
    use_output({mode(1920, 1080)});
    set_up(Raster::mode_fullscreen, 1280, 720);
    // The stored bounds are read after the mesh manager is ready and before animations and fonts.
    EXPECT_EQ(calls.of("render resources"),
              (std::vector<std::string>{"Texture.Initialize", "Mesh.Initialize", "BoundsCache.Read",
                                        "Animation.Initialize", "Font.Initialize"}));
    calls.clear();
    // The device is gone after TakeDown, so this pointer keeps the swap chain alive to be asked
    // about its final state.
    const std::shared_ptr<dxswap_chain> chain = r.device->swap_chain;
    r.TakeDown();
    // The managers first get a last UpdateLoaded, in which released resources can be unloaded, and
    // only then are cleared. The bounds cache is written after the meshes are cleared, so it
    // cannot depend on them still being there.
    EXPECT_EQ(calls.of("render resources"),
              (std::vector<std::string>{"Animation.UpdateLoaded", "Mesh.UpdateLoaded",
                                        "Texture.UpdateLoaded", "Font.Clear", "Texture.Clear",
                                        "Mesh.Clear", "BoundsCache.Write", "Animation.Clear"}));
    // Starts as TRUE, so a call that failed to write the value would fail the test. DXGI requires
    // a swap chain to leave full screen before it is released.
    BOOL full_screen = TRUE;
    chain->chain->GetFullscreenState(&full_screen, nullptr);
    EXPECT_FALSE(full_screen); // left exclusive full screen first
}

TEST_F(RasterTest, OnlyTheSetUpThreadIsTheRenderThread)
{
    use_output({mode(1920, 1080)});
    set_up(Raster::mode_windowed, 0, 0);
    EXPECT_NO_THROW(r.CheckRenderThread());
    uint32_t code = 0;
    // The exception must be caught inside the thread, because one that leaves a thread's function
    // ends the program. The code is read only after join, when the write is sure to be finished.
    std::thread other([&] {
        try {
            r.CheckRenderThread();
        } catch (const bad_thread& e) {
            code = e.code;
        }
    });
    other.join();
    EXPECT_EQ(code, 0xABCDEF00u);
}

TEST_F(RasterTest, ScreenshotsTakeTheFirstFreeNumberUpToThirty)
{
    testsupport::temp_dir work;
    testsupport::scoped_cwd cwd(work.path());
    use_output({mode(1920, 1080)});
    set_up(Raster::mode_windowed, 0, 0); // 800 x 600
    // The alpha of 0.25 must not show up in the file. Half of 255 is 127.5, which may round either
    // way, hence the tolerance of 1 on green.
    const float colour[4] = {1, 0.5f, 0, 0.25f};
    r.device->clear_render_target(*r.device->swap_chain, colour);

    // Numbers 0 and 2 are taken, so the gap at 1 must be filled. The old content of file 2 is
    // checked later to show that it was not overwritten.
    work.write("Screenshot0.png", "taken");
    work.write("Screenshot2.png", "taken");
    r.SaveScreenshot();
    // libpng's simplified reader needs the structure zeroed and the version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, "Screenshot1.png"));
    EXPECT_EQ(image.width, 800u);
    EXPECT_EQ(image.height, 600u);
    EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, 0u); // no alpha channel is written
    // The format must be chosen before the buffer is sized, since PNG_IMAGE_SIZE depends on it:
    // 800 x 600 x 3 bytes for RGB.
    image.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr));
    // The first and the last pixel are enough to catch a wrong row length or a picture that was
    // cut short.
    for (size_t at : {size_t{0}, pixels.size() - 3}) {
        EXPECT_EQ(pixels[at], 255);
        EXPECT_NEAR(pixels[at + 1], 128, 1);
        EXPECT_EQ(pixels[at + 2], 0);
    }
    EXPECT_EQ(work.read("Screenshot2.png"), "taken");

    // 0 to 30 taken: nothing more is written, though 31 is free.
    for (int n = 3; n <= 30; ++n)
        work.write("Screenshot" + std::to_string(n) + ".png", "taken");
    r.SaveScreenshot();
    EXPECT_FALSE(platform::exists("Screenshot31.png"));

    // Saving reads from the device, so it makes the same thread check as CheckRenderThread.
    bool refused = false;
    std::thread other([&] {
        try {
            r.SaveScreenshot();
        } catch (const bad_thread&) {
            refused = true;
        }
    });
    other.join();
    EXPECT_TRUE(refused);
}

TEST_F(RasterTest, AScreenshotThatCannotBeCreatedLeavesOneLogLine)
{
    use_output({mode(1920, 1080)});
    set_up(Raster::mode_windowed, 0, 0);
    // Held in an optional so that the folder can be removed while it is still the working folder,
    // which makes creating the file fail.
    std::optional<testsupport::temp_dir> gone(std::in_place);
    testsupport::scoped_cwd cwd(gone->path());
    gone.reset(); // the working folder no longer exists
    const size_t before = testsupport::log_lines(program_log().file_path()).size();
    r.SaveScreenshot();
    const std::vector<std::string> lines = testsupport::log_lines(program_log().file_path());
    // Exactly one new line: after the first failure no further numbers are tried, so there are no
    // thirty-one complaints.
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), "SaveScreenshot couldn't create Screenshot0.png");
}

TEST_F(RasterTest, TextDrawsGlyphQuadsAtThePenInItsColourRuns)
{
    testsupport::temp_dir work;
    // The pen moves by before + width + after, so an A takes 1 + 8 + 2 = 11 pixels, of which 8 are
    // drawn, and a space takes 4.
    work.write("t.dxfont", render_test::font_file({{'A', 1, 8, 2}, {' ', 0, 4, 0}, {'?', 0, 3, 0}}));
    use_output({mode(1920, 1080)});
    set_up(Raster::mode_windowed, 0, 0); // 800 x 600
    dxdevice& d = *r.device;
    dxrender_target& back = *d.swap_chain;
    dxfont& font = r.font_manager.Get(work.file("t.dxfont"));
    EXPECT_EQ(font.owner, &r);
    const float black[4] = {0, 0, 0, 1};
    const std::array<int, 4> none{0, 0, 0, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255};
    // Turns a pixel position into the device coordinates that draw expects, by the same formula as
    // PixelToScreen for an 800 x 600 target.
    auto at = [&](float px, float py, float& x, float& y) {
        x = 2.0f * px / 800.0f - 1.0f;
        y = 1.0f - 2.0f * py / 600.0f;
    };
    float x, y;

    d.clear_render_target(back, black);
    at(0, 0, x, y);
    // Each colour run starts at a character index. The first A covers x 1 to 8 in red; the pen
    // then stands at 11, so the second covers 12 to 19 in green. Rows 0 to 9 are filled, as the
    // font's height is 10.
    font.draw("AA", 0, 2, 0, {{0, {1, 0, 0}}, {1, {0, 1, 0}}}, false, x, y);
    const struct {
        int x, y;
        std::array<int, 4> colour;
    } plain[] = {{0, 5, none}, {1, 5, red}, {8, 9, red}, {9, 5, none}, {11, 5, none},
                 {12, 5, green}, {19, 5, green}, {20, 5, none}, {5, 10, none}};
    for (const auto& p : plain)
        EXPECT_EQ(render_test::read_pixel(d, back, p.x, p.y), p.colour) << p.x << "," << p.y;

    // Centred: each line on x by its own width; the second line starts height + 1 lower.
    d.clear_render_target(back, black);
    at(100, 100, x, y);
    font.draw("AA\nA\n", 0, 5, 0, {{0, {1, 0, 0}}}, true, x, y);
    // The first line's pixels put the pen at 90, which fits a width of 20: one full advance of 11,
    // then 1 + 8 without the trailing 2. The second line begins at y = 111 and its single A is
    // centred by itself.
    const struct {
        int x, y;
        std::array<int, 4> colour;
    } centred[] = {{91, 105, red}, {90, 105, none}, {109, 105, red}, {110, 105, none},
                   {96, 116, red}, {95, 116, none}, {103, 116, red}, {104, 116, none}};
    for (const auto& p : centred)
        EXPECT_EQ(render_test::read_pixel(d, back, p.x, p.y), p.colour) << p.x << "," << p.y;

    // A tab moves to the next stop, 8 spaces (4 pixels each) apart, counted from x.
    d.clear_render_target(back, black);
    at(0, 300, x, y);
    font.draw("A\tA", 0, 3, 0, {{0, {1, 0, 0}}}, false, x, y);
    EXPECT_EQ(render_test::read_pixel(d, back, 31, 305), none);
    EXPECT_EQ(render_test::read_pixel(d, back, 32, 305), red); // the stop at 31, then before 1
    EXPECT_EQ(render_test::read_pixel(d, back, 39, 305), red);
    EXPECT_EQ(render_test::read_pixel(d, back, 40, 305), none);

    // More glyphs than one mapping holds (8 lines of 66), and a range past the end.
    std::string many;
    // 528 glyphs need 2112 vertices and the buffer holds 2048, so the text has to be drawn in more
    // than one batch. The last glyph of the last line is the one to be lost if the remainder were
    // not drawn.
    for (int line = 0; line < 8; ++line)
        many += std::string(66, 'A') + "\n";
    d.clear_render_target(back, black);
    at(0, 200, x, y);
    // The requested length goes far beyond the text and must be cut to it, not read past the end.
    font.draw(many, 0, 100000, 0, {{0, {1, 0, 0}}}, false, x, y);
    EXPECT_EQ(render_test::read_pixel(d, back, 1, 205), red);
    EXPECT_EQ(render_test::read_pixel(d, back, 1 + 11 * 65, 200 + 7 * 11 + 5), red); // glyph 528
    EXPECT_EQ(render_test::read_pixel(d, back, 1 + 11 * 66, 200 + 7 * 11 + 5), none);
}

TEST_F(RasterTest, QuadsAndFramesDrawIntoTheBoundTarget)
{
    use_output({mode(1920, 1080)});
    set_up(Raster::mode_windowed, 0, 0); // 800 x 600, bound with the depth buffer
    dxdevice& d = *r.device;
    dxrender_target& back = *d.swap_chain;
    const float blue[4] = {0, 0, 1, 1};
    d.clear_render_target(back, blue);
    // Depth is cleared to 1, the far end, so nothing left in the buffer lies in front of the quads
    // at 0.5 and 0.
    d.clear_depth_stencil(*r.default_depth_buffer, 1, 0);

    const float half_red[4] = {1, 0, 0, 0.5f};
    // The corners are left, top, right, bottom in device coordinates, so this covers x 0 to 399
    // and y 0 to 299. The pixel at x = 500 lies outside and keeps the blue.
    r.DrawColoredRect(-1, 1, 0, 0, 0.5f, half_red); // the top-left quarter
    const std::array<int, 4> blended = render_test::read_pixel(d, back, 100, 100);
    EXPECT_NEAR(blended[0], 128, 1);
    EXPECT_NEAR(blended[2], 128, 1);
    // Alpha does not follow the colour's formula, which would give 0.5 * 0.5 + 1 * 0.5 = 0.75, or
    // 191. The expected 128 is 0.5.
    EXPECT_NEAR(blended[3], 128, 1);
    EXPECT_EQ(render_test::read_pixel(d, back, 500, 100), (std::array<int, 4>{0, 0, 255, 255}));

    d.clear_render_target(back, blue);
    const float green[4] = {0, 1, 0, 1};
    r.DrawColoredFrame(-1, 1, 1, -1, 0, green);
    const std::array<int, 4> g{0, 255, 0, 255}, b{0, 0, 255, 255};
    // The frame is two pixels thick and lies inside the rectangle: rows 0 and 1 at the top and
    // columns 798 and 799 at the right are green, and the third pixel inwards is blue again.
    const struct {
        int x, y;
        std::array<int, 4> colour;
    } frame[] = {{400, 0, g}, {400, 1, g}, {400, 2, b}, {799, 300, g}, {798, 300, g},
                 {797, 300, b}, {400, 599, g}, {400, 597, b}, {0, 300, g}, {2, 300, b}};
    for (const auto& p : frame)
        EXPECT_EQ(render_test::read_pixel(d, back, p.x, p.y), p.colour) << p.x << "," << p.y;

    // Opaque: the texel as it is, its alpha overwriting the target's.
    const uint32_t quarter_white = 0x40FFFFFF;
    const auto texture = render_test::make_texture(d, 1, 1, &quarter_white);
    d.clear_render_target(back, blue);
    r.DrawTexturedRect(-1, 1, 1, -1, 0, false, texture);
    EXPECT_EQ(render_test::read_pixel(d, back, 10, 10), (std::array<int, 4>{255, 255, 255, 64}));
    d.clear_render_target(back, blue);
    // With blending on, red is 255 * 0.25 + 0 = 64, while blue stays 255 because both the texel
    // and the target have it in full.
    r.DrawTexturedRect(-1, 1, 1, -1, 0, true, texture);
    const std::array<int, 4> mixed = render_test::read_pixel(d, back, 10, 10);
    EXPECT_NEAR(mixed[0], 64, 1);
    EXPECT_NEAR(mixed[2], 255, 1);
}

TEST(RasterDeathTest, BelowFeatureLevel11TheGameExplainsAndEndsWithCodeZero)
{
    // In this style the child process runs the test program afresh instead of going on from a
    // fork, which matters once other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child process, so it prepares its own log folder, fakes and window,
    // and the changed environment does not reach other tests. The feature level is set before
    // SetUp reads it. Exit code 3 tells a SetUp that returned from one that ended the program with
    // 0.
    EXPECT_EXIT(
        {
            testsupport::use_temporary_appdata();
            setenv("BRX_D3D_FEATURE_LEVEL", "10.1", 1);
            platform::test::reset();
            Raster refused;
            refused.SetUp(render_test::make_window("raster refusal", 800, 600),
                          Raster::mode_windowed, 0, 0);
            std::exit(3); // not reached
        },
        ::testing::ExitedWithCode(0),
        "BRX is a DirectX 11 game\\. Your video card reports as only having DirectX 10\\.1\\. You "
        "might still be able to play the game after updating your video card drivers, and all "
        "Windows Service packs\\. Alternatively please refund the game on Steam\\.");
}

} // namespace
