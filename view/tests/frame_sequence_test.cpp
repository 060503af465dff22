// A view scene's frame on the headless device (llvmpipe, a small window): the
// targets each pass binds and clears, read from the graphics layer's record,
// for each setting of the multisample and HDR stages; the water views, the
// refresh cadence of the fog texture and the minimap (named at the trace point
// "frame pass", and the targets their redraws bind), the screen fade and the
// debug target view in the back buffer's pixels, and the spare targets after
// a resize.
#include "view/view_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/records/engine.h"
#include "app/records/local_saved_data.h"
#include "app/records/settings.h"
#include "platform/d3d11_test.h"
#include "platform/win32_test.h"
#include "platform/window.h"
#include "render/raster.h"
#include "testsupport/call_log.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "scenario/fog_of_war.h"
#include "view/fog_of_war_texture.h"
#include "view/hdr_msaa.h"
#include "view/minimap.h"
#include "view/shadow_map.h"
#include "view/water_fx.h"

namespace {

GFXSceneShape Cells(int32_t across, int32_t down)
{
    GFXSceneShape shape;
    shape.cells_across = across;
    shape.cells_down = down;
    return shape;
}

LRESULT quiet_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcA(window, message, wparam, lparam);
}

class FrameSequence : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        platform::test::reset();
        ResetEngineRecords(engine());
        quendral_setting().SetDefaults();
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = quiet_procedure;
        wc.lpszClassName = "frame sequence test";
        RegisterClassExA(&wc);
        window = CreateWindowExA(0, "frame sequence test", "", WS_OVERLAPPEDWINDOW, 0, 0, 64, 48, nullptr,
                                 nullptr, nullptr, nullptr);
        ShowWindow(window, SW_SHOWNORMAL);
        raster.SetUp(window, Raster::mode_windowed, 0, 0);
        clocal_saved_data& saved = main_local_saved_data();
        saved.set_float("ShadowMapSize", 16.0f);
        Settings(0, false, false);
        saved.set_bool("LocalReflections", true);
        engine().shadow_map = std::make_shared<GFXShadowMap>();
        engine().shadow_map->SetUp();
        scene.view.target[0] = 512; // over the middle of the four cells
        scene.view.target[1] = 512;
        scene.UpdateCellBounds(); // as a step's fill ends: the cells' boxes
    }

    void TearDown() override
    {
        engine().shadow_map->Release();
        engine().shadow_map.reset();
        ReleaseMSAASharedResources();
        ReleaseHDRSharedResources();
        platform::test::record_calls(false);
        raster.TakeDown();
        raster.window = nullptr;
        platform::test::reset();
    }

    static void Settings(float samples, bool tone_mapping, bool bloom)
    {
        clocal_saved_data& saved = main_local_saved_data();
        saved.set_float("MSAASampleCount", samples);
        saved.set_bool("ToneMaping", tone_mapping);
        saved.set_bool("Bloom", bloom);
    }

    // One frame, recorded from a clean record.
    void Frame(float fraction = 0.5f)
    {
        platform::test::clear_recorded_calls();
        platform::test::record_calls(true);
        scene.Render(fraction);
        platform::test::record_calls(false);
    }

    // The frame's binds and clears of the targets the sequence owns, each
    // named by its role; the HDR chain's own targets are left out.
    std::vector<std::string> Binds() const
    {
        dxdevice& device = *raster.device;
        const GFXShadowMap& map = *engine().shadow_map;
        std::vector<std::pair<const void*, const char*>> roles = {
            {map.target->resource.get(), "shadow"},
            {map.depth->resource.get(), "shadow depth"},
            {device.swap_chain->get_back_buffer(device), "back buffer"},
            {raster.default_depth_buffer->resource.get(), "depth"},
        };
        if (map.spare_targets[0])
            roles.emplace_back(map.spare_targets[0]->resource.get(), "below water");
        if (map.spare_targets[1])
            roles.emplace_back(map.spare_targets[1]->resource.get(), "reflection");
        if (msaa_shared_resources && msaa_shared_resources->target)
            roles.emplace_back(msaa_shared_resources->target->resource.get(), "msaa");
        if (msaa_shared_resources && msaa_shared_resources->depth)
            roles.emplace_back(msaa_shared_resources->depth->resource.get(), "msaa depth");
        if (hdr_shared_resources && hdr_shared_resources->scene_target)
            roles.emplace_back(hdr_shared_resources->scene_target->resource.get(), "hdr scene");
        auto role = [&](const void* r) -> std::string {
            for (const auto& [resource, name] : roles)
                if (resource == r)
                    return name;
            return "";
        };
        std::vector<std::string> out;
        for (const platform::test::recorded_call& c : platform::test::recorded_call_list()) {
            const std::string target = role(c.target);
            if (target.empty())
                continue;
            char line[160];
            using platform::test::call_kind;
            if (c.kind == call_kind::targets)
                out.push_back("bind " + target + (c.depth ? " + " + role(c.depth) : ""));
            else if (c.kind == call_kind::clear_target) {
                std::snprintf(line, sizeof line, "clear %s %g %g %g %g", target.c_str(), c.color[0], c.color[1],
                              c.color[2], c.color[3]);
                out.push_back(line);
            } else if (c.kind == call_kind::clear_depth) {
                std::snprintf(line, sizeof line, "clear %s to %g stencil %u", target.c_str(), c.depth_value,
                              c.stencil);
                out.push_back(line);
            }
        }
        return out;
    }

    // The back buffer's pixel at (x, y) as r, g, b, a bytes.
    std::vector<int> Pixel(int x, int y) const
    {
        dxdevice& device = *raster.device;
        auto image = device.copy_render_target_to_image(*device.swap_chain);
        std::vector<int> out;
        const unsigned char* p = image->data + y * image->row_pitch + x * 4;
        for (int i = 0; i < 4; ++i)
            out.push_back(p[i]);
        return out;
    }

    testsupport::temp_dir folder;
    HWND window = nullptr;
    GFXViewScene scene{Cells(2, 2)};
};

// The main target follows the settings, each change at the next frame: the
// back buffer, the multisampled target (resolved into the back buffer or the
// HDR scene target) or the HDR scene target, always cleared to stencil 1.
TEST_F(FrameSequence, EachSettingBindsAndClearsItsTargetsInOrder)
{
    const std::vector<std::string> shadow = {"bind shadow + shadow depth", "clear shadow 1 1 1 1",
                                             "clear shadow depth to 1 stencil 0"};
    const std::string overlays = "bind back buffer + depth";
    struct row {
        float samples;
        bool tone_mapping, bloom, multisampled;
        std::vector<std::string> main;
    } rows[] = {
        {0, false, false, false, {"bind back buffer + depth", "clear back buffer 0 0 0 0", "clear depth to 1 stencil 1"}},
        {4, false, false, true,
         {"bind msaa + msaa depth", "clear msaa 0 0 0 0", "clear msaa depth to 1 stencil 1", "bind back buffer"}},
        {0, true, true, false,
         {"bind hdr scene + depth", "clear hdr scene 0 0 0 0", "clear depth to 1 stencil 1", "bind back buffer"}},
        {3, false, true, false,
         {"bind hdr scene + depth", "clear hdr scene 0 0 0 0", "clear depth to 1 stencil 1", "bind back buffer"}},
        {4.5f, true, false, true,
         {"bind msaa + msaa depth", "clear msaa 0 0 0 0", "clear msaa depth to 1 stencil 1", "bind hdr scene",
          "bind back buffer"}},
        {0, false, false, false,
         {"bind back buffer + depth", "clear back buffer 0 0 0 0", "clear depth to 1 stencil 1"}},
    };
    for (const row& r : rows) {
        Settings(r.samples, r.tone_mapping, r.bloom);
        Frame();
        std::vector<std::string> expected = shadow;
        expected.insert(expected.end(), r.main.begin(), r.main.end());
        expected.push_back(overlays);
        EXPECT_EQ(Binds(), expected) << "samples " << r.samples << " tone mapping " << r.tone_mapping
                                     << " bloom " << r.bloom;
        EXPECT_EQ(static_cast<bool>(msaa_shared_resources), r.multisampled);
        EXPECT_EQ(scene.hdr_stage.Active(), r.tone_mapping || r.bloom);
    }
}

// Water in a seen cell draws both water views into the spare targets, also
// with "LocalReflections" off, when the reflection gathers nothing but the sky.
TEST_F(FrameSequence, SeenWaterDrawsBothWaterViewsEvenWithoutReflections)
{
    testsupport::call_log log;
    Frame();
    EXPECT_FALSE(scene.water_visible);
    EXPECT_EQ(log.of("frame pass"),
              (std::vector<std::string>{"DrawShadowCasters", "DrawTerrainShadow", "DrawSky", "DrawAboveWaterOpaque",
                                        "DrawTerrain above water", "DrawWater", "DrawAboveWaterTransparent highlights",
                                        "DrawCircleCursor"}));

    for (int i = 0; i < scene.CellCount(); ++i) {
        GFXMapSector& cell = scene.CellByIndex(i);
        cell.WaterFlags = 0x1;
        cell.WaterHeight = 10.0f;
        const float lo[3] = {cell.boxMin[0], cell.boxMin[1], 0.0f}, hi[3] = {cell.boxMax[0], cell.boxMax[1], 10.0f};
        std::copy(lo, lo + 3, cell.WaterBoxMin);
        std::copy(hi, hi + 3, cell.WaterBoxMax);
    }
    main_local_saved_data().set_bool("LocalReflections", false);
    log.clear();
    Frame();
    EXPECT_TRUE(scene.water_visible);
    EXPECT_TRUE(scene.gathering.visible.reflectionCells.empty());
    EXPECT_FALSE(scene.gathering.visible.belowWaterCells.empty());
    const std::vector<std::string> passes = log.of("frame pass");
    const std::vector<std::string> water_views = {"DrawBelowWaterOpaque", "DrawTerrain below water",
                                                  "DrawSky reflection",   "DrawReflectionOpaque",
                                                  "DrawTerrain reflection", "DrawWaterNormalMap"};
    ASSERT_GE(passes.size(), 2 + water_views.size());
    EXPECT_EQ(std::vector<std::string>(passes.begin() + 2, passes.begin() + 2 + water_views.size()), water_views);
    const std::vector<std::string> binds = Binds();
    const std::vector<std::string> views = {"bind below water + depth", "clear below water 0 0 0 0",
                                            "clear depth to 1 stencil 0", "bind reflection + depth",
                                            "clear reflection 0 0 0 0", "clear depth to 1 stencil 0"};
    ASSERT_GE(binds.size(), 3 + views.size());
    EXPECT_EQ(std::vector<std::string>(binds.begin() + 3, binds.begin() + 3 + views.size()), views);
}

// A new step redraws the fog texture in its first frame and the minimap in
// its second; a moved view the fog texture only; a cinematic neither (and its
// transparent pass draws no highlights).
TEST_F(FrameSequence, TheFogTextureAndTheMinimapRedrawWhenDue)
{
    testsupport::call_log log;
    scene.fog_of_war_shown = true;
    auto redraws = [&] {
        log.clear();
        Frame();
        std::vector<std::string> out;
        for (const std::string& pass : log.of("frame pass"))
            if (pass == "DrawMinimap" || pass == "DrawFogTexture")
                out.push_back(pass);
        return out;
    };
    using names = std::vector<std::string>;
    EXPECT_EQ(redraws(), names{"DrawFogTexture"}) << "the first frame moves the view to its target";
    EXPECT_EQ(redraws(), names{});
    scene.step_arrived = true;
    EXPECT_EQ(redraws(), names{"DrawFogTexture"});
    EXPECT_EQ(redraws(), names{"DrawMinimap"});
    EXPECT_EQ(redraws(), names{});
    scene.view.target[0] += 100;
    EXPECT_EQ(redraws(), names{"DrawFogTexture"});
    scene.fog_of_war_shown = false;
    scene.step_arrived = true;
    EXPECT_EQ(redraws(), names{}) << "no fog of war shown: no fog texture";
    EXPECT_EQ(redraws(), names{"DrawMinimap"});

    scene.fog_of_war_shown = true;
    scene.cinematic = true;
    scene.step_arrived = true;
    EXPECT_EQ(redraws(), names{});
    EXPECT_EQ(redraws(), names{});
    EXPECT_TRUE(scene.step_arrived) << "kept for the first frame after the cinematic";
    const names passes = log.of("frame pass");
    EXPECT_NE(std::find(passes.begin(), passes.end(), "DrawAboveWaterTransparent"), passes.end());
}

// The fade covers the screen in its colour at the interpolated opacity; the
// debug view shows the counter's target modulo 11 (1: the shadow map, cleared
// to 1, over the upper right quarter).
TEST_F(FrameSequence, TheFadeAndTheDebugTargetViewDrawOverTheBackBuffer)
{
    const POINT size = raster.GetBackBufferSize();
    const int right = size.x * 3 / 4, left = size.x / 4, top = size.y / 4, bottom = size.y * 3 / 4;
    using rgba = std::vector<int>;
    Frame();
    EXPECT_EQ(Pixel(right, top), (rgba{0, 0, 0, 0}));

    scene.camera_blend.fades[0] = 0.25f;
    scene.camera_blend.fades[1] = 0.75f;
    scene.camera_blend.fadeColor[0] = 1.0f;
    Frame(0.5f);
    EXPECT_EQ(Pixel(left, bottom)[0], 128) << "half way between the two fades";
    scene.camera_blend.fades[0] = scene.camera_blend.fades[1] = 0.0f;

    struct row {
        int counter;
        rgba upper_right, lower_left;
    } rows[] = {
        {1, {255, 0, 0, 255}, {0, 0, 0, 0}}, // one red channel, cleared to 1
        {11, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {12, {255, 0, 0, 255}, {0, 0, 0, 0}},
        {4, {0, 0, 0, 0}, {0, 0, 0, 0}}, // no water resources: no water normal map
    };
    for (const row& r : rows) {
        engine().debug_view_index = r.counter;
        Frame();
        EXPECT_EQ(Pixel(right, top), r.upper_right) << "counter " << r.counter;
        EXPECT_EQ(Pixel(left, bottom), r.lower_left) << "counter " << r.counter;
    }
    // 4: the water normal map (no water in view: it keeps what it holds) over the lower left.
    SetUp_WaterEffects(*raster.device);
    const float green[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    raster.device->clear_render_target(*water_shared_resources->normal_target, green);
    engine().debug_view_index = 4;
    Frame();
    EXPECT_EQ(Pixel(left, bottom), (rgba{0, 255, 0, 255}));
    EXPECT_EQ(Pixel(right, top), (rgba{0, 0, 0, 0}));
    Release_WaterEffects();
}

// A resized back buffer gives the spare targets its size at the next frame;
// a paused frame still runs the HDR chain, so the luminosity adapts.
TEST_F(FrameSequence, ResizesReachTheSpareTargetsAndPausedFramesStillAdapt)
{
    Frame();
    const GFXShadowMap& map = *engine().shadow_map;
    ASSERT_TRUE(map.spare_targets[0] && map.spare_targets[1]);
    EXPECT_EQ(map.spare_targets[0]->width, raster.GetBackBufferSize().x);
    // What the window procedure does when the window's size changes.
    raster.device->swap_chain->resize_buffers(40, 24);
    raster.device->recreate_depth_stencil(raster.default_depth_buffer, 1, 40, 24);
    Frame();
    for (const auto& spare : map.spare_targets) {
        EXPECT_EQ(spare->width, 40);
        EXPECT_EQ(spare->height, 24);
        EXPECT_EQ(spare->format, 10u);
        EXPECT_EQ(spare->sample_count, 1u);
    }

    Settings(0, true, true);
    scene.paused = true;
    engine().frame_delta = 1 << 16;
    Frame(0.25f);
    ASSERT_TRUE(scene.hdr_stage.CurrentLuminosity());
    const auto first = scene.hdr_stage.CurrentLuminosity();
    Frame(0.25f);
    EXPECT_NE(scene.hdr_stage.CurrentLuminosity(), first) << "the two textures swapped: adapted again";
    EXPECT_EQ(scene.fraction, 1.0f);
    engine().frame_delta = 0;
}

// The frame takes the interface's ground circle once, from the source set-up
// installs; without one it draws none.
int circle_reads = 0;
GFXGroundCircle CountedCircle()
{
    ++circle_reads;
    return GFXGroundCircle{100.0f, 200.0f, 30.0f};
}

TEST_F(FrameSequence, TheGroundCircleIsTakenOnceAFrame)
{
    SetGroundCircleSource(&CountedCircle);
    Frame();
    Frame();
    EXPECT_EQ(circle_reads, 2);
    SetGroundCircleSource(nullptr);
    Frame();
    EXPECT_EQ(circle_reads, 2);
}

// With no render cell seen the depth range is 64 to the smaller of the view's
// far plane and the zoomed-out setting.
TEST_F(FrameSequence, NoSeenCellGivesTheWidestDepthRange)
{
    GFXViewScene empty{Cells(0, 0)};
    quendral_setting().ViewZoomedOutFarPlane = 1500.0f;
    empty.view.farPlane = 4000.0f;
    empty.Render(0.0f);
    EXPECT_EQ(empty.camera.nearPlane, 64.0f);
    EXPECT_EQ(empty.camera.farPlane, 1500.0f);
    empty.view.farPlane = 900.0f;
    empty.Render(0.0f);
    EXPECT_EQ(empty.camera.farPlane, 900.0f);
}

} // namespace

// The redraws reach their targets: the fog texture (with its revealer) in
// the first frame of a step or a view move, the minimap in the frame after
// the step.
TEST_F(FrameSequence, TheRedrawsBindTheFogTextureAndTheMinimapTarget)
{
    engine().fog_texture = std::make_shared<GFXFogOfWarTexture>();
    engine().fog_texture->SetUp();
    engine().minimap = std::make_shared<GFXMinimap>();
    engine().minimap->SetUp();
    auto fog = std::make_shared<fog_of_war_t>(64, 64); // the 1024-unit map in 16-unit texels
    scene.fog_of_war = fog;
    scene.fog_of_war_shown = true;
    scene.timed_revealers.push_back({1, 504, 504, 320, 10});
    auto bound = [&] {
        Frame();
        std::vector<std::string> out;
        for (const platform::test::recorded_call& c : platform::test::recorded_call_list()) {
            if (c.kind != platform::test::call_kind::targets && c.kind != platform::test::call_kind::draw)
                continue;
            const bool to_fog = fog->texture && c.target == fog->texture->resource.get();
            const bool to_minimap = c.target == engine().minimap->target->resource.get();
            if (to_fog || to_minimap)
                out.push_back(std::string(to_fog ? "fog " : "minimap ") +
                              (c.kind == platform::test::call_kind::draw ? "draw" : "bind"));
        }
        return out;
    };
    using names = std::vector<std::string>;
    EXPECT_EQ(bound(), (names{"fog bind", "fog draw"})) << "the first frame moves the view";
    ASSERT_TRUE(fog->texture);
    const auto texels = raster.device->copy_render_target_to_image(*fog->texture);
    EXPECT_EQ(texels->data[31 * texels->row_pitch + 31], 0) << "the revealer's centre";
    EXPECT_EQ(texels->data[0], 255);
    EXPECT_EQ(bound(), names{});
    scene.step_arrived = true;
    EXPECT_EQ(bound(), (names{"fog bind", "fog draw"}));
    EXPECT_EQ(bound(), names{"minimap bind"}) << "no unit, flare or footprint texture: only cleared";
    EXPECT_EQ(bound(), names{});

    engine().minimap->Release();
    engine().fog_texture->Release();
    engine().minimap.reset();
    engine().fog_texture.reset();
}
