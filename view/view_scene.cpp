#include "view/view_scene.h"

#include "app/records/engine.h"
#include "app/records/local_saved_data.h"
#include "app/records/settings.h"
#include "audio/audio_system.h"
#include "render/raster.h"
#include "scenario/fog_of_war.h"
#include "view/hdr_msaa.h"
#include "view/minimap.h"
#include "view/shadow_map.h"
#include "view/water_fx.h"

namespace {

// The engine's flag resources (taken at set-up) and its flag scale.
GFXRallyFlagResources RallyFlagResources()
{
    const cengine& e = engine();
    GFXRallyFlagResources r;
    r.mesh = e.rally_flag_mesh.get();
    r.texture = e.rally_flag_texture.get();
    r.mask = e.rally_flag_mask.get();
    r.animation = e.rally_flag_animation.get();
    r.scale = quendral_setting().RallyFlagScale;
    return r;
}

GFXGroundCircleSource ground_circle_source = nullptr;

const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
const float white[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Whatever the frame draws into: the device, its back buffer and the
// renderer's default depth buffer. Without all three (a run without a
// window) a frame draws nothing.
bool CanDraw()
{
    return raster.device && raster.device->swap_chain && raster.default_depth_buffer;
}

// The colour target and depth buffer bound last, cleared as a pass starts.
void ClearBound(dxdevice& device, const float colour[4], float depth, uint8_t stencil)
{
    if (!device.bound_render_targets.empty())
        if (auto target = device.bound_render_targets[0].lock())
            device.clear_render_target(*target, colour);
    if (auto bound = device.bound_depth_stencil.lock())
        device.clear_depth_stencil(*bound, depth, stencil);
}

// The spare target of the frame (below water or reflection), at the back
// buffer's size.
std::shared_ptr<dxrender_target> Spare(int which)
{
    GFXShadowMap* map = engine().shadow_map.get();
    return map ? map->SpareTarget(which) : nullptr;
}

// The target the debug view shows for a counter value (1 to 10); none for
// the others (1 to 10 are all drawn now).
std::shared_ptr<dxrender_target> DebugTarget(int index, const GFXMapScene& scene)
{
    GFXShadowMap* map = engine().shadow_map.get();
    switch (index) {
    case 1: return map ? map->target : nullptr;
    case 2: return map ? map->spare_targets[GFXShadowMap::spare_below_water] : nullptr;
    case 3: return map ? map->spare_targets[GFXShadowMap::spare_reflection] : nullptr;
    case 4: return water_shared_resources ? water_shared_resources->normal_target : nullptr;
    case 6:
    case 7:
    case 8:
    case 9: return hdr_shared_resources ? hdr_shared_resources->Target(index - 6) : nullptr;
    case 5: return engine().minimap ? engine().minimap->target : nullptr;
    case 10: return scene.fog_of_war ? scene.fog_of_war->texture : nullptr;
    default: return nullptr;
    }
}

// "Bloom" and "ToneMaping", each true unless stored as false.
void ReadHDRSettings(bool out[2])
{
    // Made once: the keys are looked up every frame.
    static const std::string bloom = "Bloom", tone_mapping = "ToneMaping";
    out[0] = out[1] = true;
    clocal_saved_data& saved = main_local_saved_data();
    saved.get_bool(bloom, out[0]);
    saved.get_bool(tone_mapping, out[1]);
}

} // namespace

void SetGroundCircleSource(GFXGroundCircleSource source) { ground_circle_source = source; }

void GFXViewScene::CopyFromMap(GFXMapState& map, const GFXMapScene& other)
{
    GFXMapScene::CopyFromMap(map, other);
    hdr_stage.CopyFromMap(map.hdr);
    ReadHDRSettings(hdr_settings_seen);
}

void GFXViewScene::Render(float fraction)
{
    Trace("Render");
    const float frame_seconds = static_cast<float>(engine().frame_delta) * (1.0f / 1048576.0f);
    float dt = frame_seconds;
    // A paused scene shows the last step whole, and its highlights do not run out.
    if (paused) {
        fraction = 1.0f;
        dt = 0.0f;
    }
    UpdateFrameCamera(fraction);
    UpdateSceneObjects(RallyFlagResources());
    CountDownTimedHighlights(dt);
    this->fraction = fraction;
    // The cells the camera sees are interpolated, lit and sorted into batches.
    GatherFrame(*this, fraction, gathering);
    gathering.highlights = !cinematic;
    if (!CanDraw())
        return;
    FollowHDRSettings();
    DrawPasses(gathering, fraction, frame_seconds);
}

void GFXViewScene::FollowHDRSettings()
{
    bool now[2];
    ReadHDRSettings(now);
    if (now[0] == hdr_settings_seen[0] && now[1] == hdr_settings_seen[1])
        return;
    hdr_settings_seen[0] = now[0];
    hdr_settings_seen[1] = now[1];
    hdr_stage.CopyFromMap(hdr);
}

void GFXViewScene::UpdateFrameCamera(float fraction)
{
    vertical_move_factor = fraction;
    // No swap chain (a run without a window): the camera takes a square view.
    const POINT size = raster.device && raster.device->swap_chain ? raster.GetBackBufferSize() : POINT{0, 0};
    GFXListener listener;
    if (cinematic)
        camera_blend.Apply(fraction, camera, size.x, size.y, listener);
    else
        view.UpdateCamera(*this, camera, size.x, size.y, listener);
    // Both calls leave the device alone while the listener stays where it was.
    GAudioSystem& audio = audio_system();
    audio.SetListenerPosition(listener.position[0], listener.position[1], listener.position[2]);
    audio.SetListenerOrientation(listener.front[0], listener.front[1], listener.front[2], listener.top[0],
                                 listener.top[1], listener.top[2]);
}

void GFXViewScene::DrawPasses(GFXFrameGathering& frame, float fraction, float frame_seconds)
{
    dxdevice& device = *raster.device;
    GFXVisibleSet& visible = frame.visible;
    GFXORMFrameBatches& batches = frame.batches;

    // A new step redraws the fog texture in its first frame and the minimap
    // in its second; a moved view redraws the fog texture only.
    if (!cinematic) {
        if (minimap_pending) {
            DrawMinimap(*this);
            minimap_pending = false;
        }
        if (step_arrived || view.moved) {
            minimap_pending = step_arrived;
            step_arrived = false;
            if (fog_of_war_shown)
                DrawFogTexture(*this);
        }
    }

    DrawShadowMap(frame, fraction);
    if (water_visible) {
        DrawBelowWaterView(frame, fraction);
        DrawReflectionView(frame, fraction);
        DrawWaterNormalMap(*this, step_number, fraction);
    }

    // The main view: multisampled, else the HDR scene target, else the back
    // buffer. Stencil 1 is what the highlight outlines test against.
    if (!BeginMSAA()) {
        std::shared_ptr<dxrender_target> hdr_target = hdr_stage.GetSceneTarget();
        device.set_render_target(hdr_target ? hdr_target : device.swap_chain, raster.default_depth_buffer,
                                 dxviewport{});
    }
    ClearBound(device, transparent, 1.0f, 1);
    DrawSky(*this, false);
    DrawAboveWaterOpaque(*this, batches);
    DrawTerrain(*this, visible, GFXTerrainTechnique::above_water);
    Spare(GFXShadowMap::spare_below_water);
    Spare(GFXShadowMap::spare_reflection);
    DrawWater(*this, visible);
    DrawAboveWaterTransparent(*this, batches, !cinematic);
    DrawCircleCursor(*this, ground_circle_source ? ground_circle_source() : GFXGroundCircle{});

    // The fog of war, then the resolve and the HDR chain; with the HDR stage
    // on the fog passes leave the fog amount in alpha for its combine.
    const bool hdr = hdr_stage.Active();
    if (fog_of_war_shown) {
        DrawTerrainFogOfWar(*this, visible, hdr);
        DrawFogOfWarObjects(*this, batches, hdr);
    }
    if (!hdr)
        ResolveMSAA(false, device.swap_chain);
    else {
        ResolveMSAA(false, hdr_stage.GetSceneTarget());
        hdr_stage.Apply(frame_seconds, fog_of_war_shown);
    }

    // The overlays go onto the back buffer, which the interface draws over.
    device.set_render_target(device.swap_chain, raster.default_depth_buffer, dxviewport{});
    const float fade = camera_blend.FadeAt(fraction);
    if (fade > 0.0f) {
        const float colour[4] = {camera_blend.fadeColor[0], camera_blend.fadeColor[1], camera_blend.fadeColor[2],
                                 fade};
        const Raster::point a = {-1.1f, -1.1f}, b = {1.1f, -1.1f}, c = {1.1f, 1.1f}, d = {-1.1f, 1.1f};
        raster.DrawColoredQuad(a, b, c, d, 0.0f, colour);
    }
    const int debug = engine().debug_view_index % 11;
    if (debug != 0)
        if (std::shared_ptr<dxrender_target> shown = DebugTarget(debug, *this)) {
            // The upper right quarter for the shadow targets and the fog texture,
            // the lower left for the others; drawn upright (y0 the upper edge).
            if (debug <= 3 || debug == 10)
                raster.DrawTexturedRect(0.0f, 1.0f, 1.0f, 0.0f, 0.0f, false, shown);
            else
                raster.DrawTexturedRect(-1.0f, 0.0f, 0.0f, -1.0f, 0.0f, false, shown);
        }
}

void GFXViewScene::DrawShadowMap(GFXFrameGathering& frame, float fraction)
{
    GFXShadowMap* map = engine().shadow_map.get();
    if (!map || !map->target || !map->depth)
        return;
    dxdevice& device = *raster.device;
    device.set_render_target(map->target, map->depth, dxviewport{});
    device.clear_render_target(*map->target, white);
    device.clear_depth_stencil(*map->depth, 1.0f, 0);
    DrawShadowCasters(*this, frame.batches);
    DrawTerrainShadow(*this, frame.visible, shadow_light);
}

void GFXViewScene::DrawBelowWaterView(GFXFrameGathering& frame, float fraction)
{
    std::shared_ptr<dxrender_target> target = Spare(GFXShadowMap::spare_below_water);
    if (!target)
        return;
    dxdevice& device = *raster.device;
    device.set_render_target(target, raster.default_depth_buffer, dxviewport{});
    device.clear_render_target(*target, transparent);
    device.clear_depth_stencil(*raster.default_depth_buffer, 1.0f, 0);
    DrawBelowWaterOpaque(*this, frame.batches);
    DrawTerrain(*this, frame.visible, GFXTerrainTechnique::below_water);
}

void GFXViewScene::DrawReflectionView(GFXFrameGathering& frame, float fraction)
{
    std::shared_ptr<dxrender_target> target = Spare(GFXShadowMap::spare_reflection);
    if (!target)
        return;
    dxdevice& device = *raster.device;
    device.set_render_target(target, raster.default_depth_buffer, dxviewport{});
    device.clear_render_target(*target, transparent);
    device.clear_depth_stencil(*raster.default_depth_buffer, 1.0f, 0);
    DrawSky(*this, true);
    DrawReflectionOpaque(*this, frame.batches);
    DrawTerrain(*this, frame.visible, GFXTerrainTechnique::reflection);
}

GFXViewSceneFactory& view_scene_factory()
{
    // Never destroyed: a scenario that ends during exit still gives its scenes back.
    static GFXViewSceneFactory* const factory = new GFXViewSceneFactory();
    return *factory;
}
