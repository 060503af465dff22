/*
 * Draws the revealed circles of a map scene as instanced quads into the scene's fog texture. SetUp
 * makes the effect, layout and buffers for one device; the draw then clears the target, writes the
 * world scale and feeds the circles to an instance batch for each pass of the technique.
 * CollectFogCircles and the draw use the same walk over cells and revealers, so the list and the
 * picture agree in content and order.
 */
#include "view/fog_of_war_texture.h"

#include <cstring>

#include "app/records/engine.h"
#include "render/builtin_effects.h"
#include "render/dxdevice.h"
#include "render/raster.h"
#include "scenario/fog_of_war.h"
#include "scene/visibility.h"
#include "view/frame_passes.h"
#include "view/hdr_msaa.h"
#include "view/instance_batch.h"
#include "view/view_scene.h"

fog_of_war_texture_fx::fog_of_war_texture_fx(dxdevice& device)
    : dxeffect("fog_of_war_texture", device, builtin_effect("fog_of_war_texture").first,
               builtin_effect("fog_of_war_texture").second),
      circle(&get_technique("circle")), cb_per_frame(get_constant_buffer("cb_per_frame"))
{
}

void GFXFogOfWarTexture::SetUp()
{
    // Without a device the effect and buffers stay empty, so a draw with this record returns 0 at
    // its first test although set_up is true.
    if (raster.device)
        SetUp(*raster.device);
    else
        set_up = true;
}

void GFXFogOfWarTexture::SetUp(dxdevice& d)
{
    device = &d;
    effect = std::make_shared<fog_of_war_texture_fx>(d);
    dxinput_elements elements;
    // Stream 0 advances per vertex with the quad's corners, stream 1 per instance. The two
    // instance elements must follow GFXFogCircleInstance: the centre in bytes 0 to 7, the radius
    // in bytes 8 to 11.
    elements.add("position", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
    elements.add("instance_center", 0, DXGI_FORMAT_R32G32_FLOAT, 1, true, 1);
    elements.add("instance_radius", 0, DXGI_FORMAT_R32_FLOAT, 1, true, 1);
    layout = d.create_input_layout(effect->circle->front(), elements);
    instances = d.create_vertex_buffer(sizeof(GFXFogCircleInstance), instance_capacity, nullptr);
    quad = d.get_quad_vertex_buffer(-1.0f, -1.0f, 1.0f, 1.0f);
    set_up = true;
}

void GFXFogOfWarTexture::Release()
{
    effect.reset();
    layout.reset();
    instances.reset();
    quad.reset();
    device = nullptr;
    set_up = false;
}

namespace {

template <class F>
void for_each_circle(const GFXMapScene& scene, F&& add)
{
    for (int32_t i = 0; i < scene.CellCount(); ++i) {
        const GFXMapSector& cell = scene.cells_[i];
        // Only the x extent is tested, and as a negation, so that a NaN edge counts as empty as
        // well.
        if (!(cell.rect[0] < cell.rect[2]))
            continue;
        const float lo[3] = {cell.rect[0], cell.rect[1], static_cast<float>(cell.TerrainMin)};
        const float hi[3] = {cell.rect[2], cell.rect[3], static_cast<float>(cell.TerrainMax)};
        if (!scene.camera.TestBoxCoarse(lo, hi))
            continue;
        cell.ForEachViewCircle([&](float x, float y, float radius) { add(GFXFogCircleInstance{{x, y}, radius}); });
    }
    // The revealers do not go through the camera test, so one far outside the view is still added.
    for (const GFXTimedRevealer& r : scene.timed_revealers)
        if (r.Radius > 0.0f)
            add(GFXFogCircleInstance{{r.X, r.Y}, r.Radius});
}

} // namespace

void CollectFogCircles(const GFXMapScene& scene, std::vector<GFXFogCircleInstance>& out)
{
    out.clear();
    for_each_circle(scene, [&](const GFXFogCircleInstance& c) { out.push_back(c); });
}

uint32_t DrawFogTexture(dxdevice& device, GFXFogOfWarTexture& record, const GFXMapScene& scene)
{
    if (!record.effect || !record.instances || !record.quad || !scene.fog_of_war)
        return 0;
    std::shared_ptr<dxrender_target> texture = scene.fog_of_war->get_texture(device);
    if (!texture)
        return 0;
    const float fogged[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    device.set_render_target_without_depth(texture, dxviewport{});
    // The clear comes before the test of the world size, so a scene without a world still leaves a
    // fully fogged texture and not the last picture.
    device.clear_render_target(*texture, fogged);
    // A map without cells has no world to scale into the texture.
    if (!(scene.world_width > 0.0f && scene.world_height > 0.0f))
        return 0;
    fog_of_war_texture_fx& fx = *record.effect;
    device.set_input_layout(*record.layout);
    device.set_vertex_buffer(0, record.quad.get());
    device.set_vertex_buffer(1, record.instances.get());
    if (fx.cb_per_frame) {
        GFXFogTextureConstants c{};
        // A circle at x = 1024 in a world 4096 wide is scaled to 1024 / 4096 = 0.25 of the
        // texture.
        c.world_to_texture_scale[0] = 1.0f / scene.world_width;
        c.world_to_texture_scale[1] = 1.0f / scene.world_height;
        float* out = device.map_constant_buffer(*fx.cb_per_frame);
        std::memcpy(out, &c, sizeof c);
        device.unmap_buffer(*fx.cb_per_frame);
    }
    uint32_t drawn = 0;
    for (const dxeffect_pass& pass : *fx.circle) {
        device.apply_pass(pass);
        GFXQuadInstanceBatch<GFXFogCircleInstance> batch(device, *record.instances);
        for_each_circle(scene, [&](const GFXFogCircleInstance& c) { batch.Add(c); });
        batch.Finish();
        // Summed over the passes: a technique of two passes would count 10 circles as 20.
        drawn += batch.Drawn();
    }
    return drawn;
}

void DrawFogTexture(GFXViewScene& scene)
{
    gfx_frame_pass::Name("DrawFogTexture");
    dxdevice* device = stage_output().device;
    GFXFogOfWarTexture* record = engine().fog_texture.get();
    // The record's buffers belong to the device they were made on, so a record set up on another
    // one, or released, draws nothing.
    if (device && record && record->device == device)
        DrawFogTexture(*device, *record, scene);
}
