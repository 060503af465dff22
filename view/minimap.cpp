/*
 * Draws unit dots, flares and the view's footprint into a square render target that the texture
 * manager offers under a fixed name. SetUp creates the device resources and Release gives them
 * back; between the two, DrawMinimap clears and refills the target. World positions are first
 * mapped to fractions of the shown area, which MinimapArea derives from the view's target bounds.
 * Dots and flares go through the same quad and instance buffer, one batch after another, while the
 * footprint is a single quad whose corners travel in a constant buffer.
 */
#include "view/minimap.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "app/records/engine.h"
#include "render/builtin_effects.h"
#include "render/dxdevice.h"
#include "render/raster.h"
#include "render/texture.h"
#include "scene/visibility.h"
#include "view/empty_texel.h"
#include "view/frame_passes.h"
#include "view/hdr_msaa.h"
#include "view/instance_batch.h"
#include "view/view_scene.h"

namespace {

const char* const unit_texture_name = "MiniMapUnitTexture";

// A 1 x 1 opaque white texture.
std::shared_ptr<dxtexture> white_texel(dxdevice& device)
{
    const uint32_t texel = 0xFFFFFFFFu;
    return GFXMakeTexel(device, DXGI_FORMAT_R8G8B8A8_UNORM, &texel);
}

// Maps the area's minimum corner to 0 and its maximum to 1: in an area from (1000, 0) to (5000,
// 2000), the point (2000, 500) becomes (0.25, 0.25). Nothing is clamped, and the area must have
// width and height, or this divides by zero.
void to_area(const float area[4], float x, float y, float out[2])
{
    out[0] = (x - area[0]) / (area[2] - area[0]);
    out[1] = (y - area[1]) / (area[3] - area[1]);
}

} // namespace

minimap_fx::minimap_fx(dxdevice& device)
    : dxeffect("minimap", device, builtin_effect("minimap").first, builtin_effect("minimap").second),
      render_icon(&get_technique("render_icon")), render_quad(&get_technique("render_quad")),
      cb_per_frame(get_constant_buffer("cb_per_frame"))
{
}

// Without a device this only marks the minimap as set up. No resources exist then, so DrawMinimap
// returns without drawing.
void GFXMinimap::SetUp()
{
    if (raster.device)
        SetUp(*raster.device);
    else
        set_up = true;
}

void GFXMinimap::SetUp(dxdevice& d)
{
    device = &d;
    effect = std::make_shared<minimap_fx>(d);
    // Slot 0 holds the quad's corners and slot 1 advances once per instance. The instance elements
    // must agree with GFXMinimapInstance: scale, translation, then three colour floats.
    dxinput_elements icon;
    icon.add("position", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
    icon.add("instance_scale", 0, DXGI_FORMAT_R32G32_FLOAT, 1, true, 1);
    icon.add("instance_translation", 0, DXGI_FORMAT_R32G32_FLOAT, 1, true, 1);
    icon.add("instance_color", 0, DXGI_FORMAT_R32G32B32_FLOAT, 1, true, 1);
    // The layout is made from the technique's first pass but serves all of its passes, so they
    // must take the same vertex input.
    icon_layout = d.create_input_layout(effect->render_icon->front(), icon);
    dxinput_elements plain;
    plain.add("position", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
    quad_layout = d.create_input_layout(effect->render_quad->front(), plain);
    // The capacity limits one batch, not the number of dots, because GFXQuadInstanceBatch draws a
    // full buffer and starts over.
    instances = d.create_vertex_buffer(sizeof(GFXMinimapInstance), instance_capacity, nullptr);
    quad = d.get_quad_vertex_buffer(-1.0f, -1.0f, 1.0f, 1.0f);
    target = d.create_render_target(DXGI_FORMAT_R8G8B8A8_UNORM, target_size, target_size);
    white = white_texel(d);
    {
        // The view is set before the use is counted, so that the count never
        // asks for a file of that name.
        std::lock_guard<std::recursive_mutex> hold(raster.TextureManager.lock());
        // The lock covers all three steps, so a thread that takes it cannot come upon the entry
        // before its view is set.
        unit_texture = raster.TextureManager.FindOrCreateUnchecked(unit_texture_name);
        unit_texture->SetView(target);
        raster.TextureManager.Acquire(unit_texture);
    }
    dot_texture = raster.TextureManager.Get("Art/Interface/MiniMapDot");
    x_texture = raster.TextureManager.Get("Art/Interface/MiniMapX");
    frustum_texture = raster.TextureManager.Get("Art/Minimaps/frustum/1");
    set_up = true;
}

// Returns the texture references taken in SetUp and drops the device resources. With effect and
// target gone, DrawMinimap does nothing until the next SetUp.
void GFXMinimap::Release()
{
    raster.TextureManager.Release(dot_texture);
    raster.TextureManager.Release(x_texture);
    if (unit_texture) {
        // The entry outlives the target: it shows nothing until the next set-up.
        std::lock_guard<std::recursive_mutex> hold(raster.TextureManager.lock());
        unit_texture->SetView(nullptr);
        raster.TextureManager.Release(unit_texture);
    }
    target.reset();
    raster.TextureManager.Release(frustum_texture);
    dot_texture = x_texture = frustum_texture = unit_texture = nullptr;
    effect.reset();
    icon_layout.reset();
    quad_layout.reset();
    instances.reset();
    quad.reset();
    white.reset();
    device = nullptr;
    set_up = false;
}

// Widens the view's target bounds by 1000 units a side and clips them to the map. On a map 7500
// wide, bounds from 500 to 7000 give 0 to 7500. A map of zero size yields an empty area, which the
// caller has to check for.
void MinimapArea(const GFXMapScene& scene, float area[4])
{
    area[0] = std::max(0.0f, scene.view.targetMin[0] - 1000.0f);
    area[1] = std::max(0.0f, scene.view.targetMin[1] - 1000.0f);
    area[2] = std::min(scene.world_width, scene.view.targetMax[0] + 1000.0f);
    area[3] = std::min(scene.world_height, scene.view.targetMax[1] + 1000.0f);
}

// The radius is divided by each side of the area separately: 40 units in an area of 4000 x 2000
// give 0.01 by 0.02. The lower bound of three texels keeps small units visible when the area is
// large.
GFXMinimapInstance MinimapDot(const float area[4], float x, float y, float radius, const float color[3])
{
    const float texel = 3.0f / static_cast<float>(GFXMinimap::target_size);
    GFXMinimapInstance d;
    d.scale[0] = std::max(texel, radius / (area[2] - area[0]));
    d.scale[1] = std::max(texel, radius / (area[3] - area[1]));
    to_area(area, x, y, d.translation);
    std::copy(color, color + 3, d.color);
    return d;
}

// The rectangle reaches 2048 units back and 1024 forward along the view angle, and 2048 to either
// side. At angle 0 the corners, relative to the target, are (-2048, 2048), (-2048, -2048), (1024,
// -2048) and (1024, 2048), so they run round the outline. They may lie outside 0 to 1 near the
// area's edge.
void MinimapFootprint(const GFXMapScene& scene, const float area[4], float corners[4][2])
{
    const float a = scene.view.angle * 0.0174533f;
    float d[2] = {std::cos(a), std::sin(a)};
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1]);
    d[0] /= length;
    d[1] /= length;
    const float p[2] = {-std::sin(a), std::cos(a)};
    const float tx = scene.view.target[0], ty = scene.view.target[1];
    const float along[4] = {-2048.0f, -2048.0f, 1024.0f, 1024.0f};
    const float across[4] = {2048.0f, -2048.0f, -2048.0f, 2048.0f};
    for (int i = 0; i < 4; ++i)
        to_area(area, tx + along[i] * d[0] + across[i] * p[0], ty + along[i] * d[1] + across[i] * p[1], corners[i]);
}

void DrawMinimap(dxdevice& device, GFXMinimap& minimap, const GFXMapScene& scene)
{
    if (!minimap.effect || !minimap.target || !minimap.instances || !minimap.quad)
        return;
    minimap_fx& fx = *minimap.effect;
    float area[4];
    MinimapArea(scene, area);
    // An empty area (a map without cells) shows nothing but the cleared target.
    const bool has_area = area[2] > area[0] && area[3] > area[1];

    const float transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The previous render target is not put back, so the caller must bind its own again before
    // drawing anything else.
    device.set_render_target_without_depth(minimap.target, dxviewport{});
    device.clear_render_target(*minimap.target, transparent);
    if (!has_area)
        return;
    device.set_input_layout(*minimap.icon_layout);
    device.set_vertex_buffer(0, minimap.quad.get());
    device.set_vertex_buffer(1, minimap.instances.get());

    // Dots.
    std::shared_ptr<dxtexture> dot = GTexture::GetTextureOf(minimap.dot_texture);
    // While the dot texture has no device texture, dots are drawn as plain coloured quads.
    fx.set_ps_texture("ps", 0, dot ? dot : minimap.white);
    for (const dxeffect_pass& pass : *fx.render_icon) {
        device.apply_pass(pass);
        // The batch lives inside the pass loop so that its destructor draws the remaining dots
        // before the next pass is applied.
        GFXQuadInstanceBatch<GFXMinimapInstance> batch(device, *minimap.instances);
        for (int32_t i = 0; i < scene.CellCount(); ++i)
            scene.cells_[i].ForEachMinimapDot(scene.show_on_minimap, area,
                                              [&](float x, float y, float radius, int32_t player) {
                                                  // The player number indexes the colour table
                                                  // directly, so it must be valid there.
                                                  batch.Add(MinimapDot(area, x, y, radius,
                                                                       scene.player_minimap_colors[player]));
                                              });
    }

    // Flares, one texture at a time.
    const float width = area[2] - area[0], height = area[3] - area[1];
    for (const auto& [texture, flares] : scene.minimap_flares) {
        fx.set_ps_texture("ps", 0, GTexture::GetTextureOf(texture));
        for (const dxeffect_pass& pass : *fx.render_icon) {
            device.apply_pass(pass);
            GFXQuadInstanceBatch<GFXMinimapInstance> batch(device, *minimap.instances);
            for (const GFXMinimapFlare& flare : flares) {
                // The minimum edges belong to the area and the maximum edges do not. Writing the
                // test negated also drops a flare whose position is NaN.
                if (!(flare.X >= area[0] && flare.Y >= area[1] && flare.X < area[2] && flare.Y < area[3]))
                    continue;
                GFXMinimapInstance f;
                // The fourth value is a size in steps of 20 world units: 5 in an area 4000 wide
                // gives 100 / 4000 = 0.025. The first three values are the colour.
                f.scale[0] = flare.Values[3] * 20.0f / width;
                f.scale[1] = flare.Values[3] * 20.0f / height;
                to_area(area, flare.X, flare.Y, f.translation);
                std::copy(flare.Values, flare.Values + 3, f.color);
                batch.Add(f);
            }
        }
    }

    // The view's footprint.
    std::shared_ptr<dxtexture> frustum = GTexture::GetTextureOf(minimap.frustum_texture);
    if (!minimap.frustum_texture || !fx.cb_per_frame)
        return;
    float corners[4][2];
    MinimapFootprint(scene, area, corners);
    // Zeroed first because the whole block is copied, while only two components of each point are
    // filled in.
    GFXMinimapConstants c{};
    for (int i = 0; i < 4; ++i) {
        c.quad_point[i][0] = corners[i][0];
        c.quad_point[i][1] = corners[i][1];
    }
    float* out = device.map_constant_buffer(*fx.cb_per_frame);
    std::memcpy(out, &c, sizeof c);
    device.unmap_buffer(*fx.cb_per_frame);
    // The quad is still bound at slot 0, and this layout reads no instance data, so a plain draw
    // of four vertices is enough.
    device.set_input_layout(*minimap.quad_layout);
    fx.set_ps_texture("ps", 0, frustum);
    for (const dxeffect_pass& pass : *fx.render_quad) {
        device.apply_pass(pass);
        device.context->Draw(4, 0);
    }
}

void DrawMinimap(GFXViewScene& scene)
{
    gfx_frame_pass::Name("DrawMinimap");
    dxdevice* device = stage_output().device;
    GFXMinimap* minimap = engine().minimap.get();
    // The resources belong to the device that created them, so after a change of device nothing is
    // drawn until the minimap is set up on the new one.
    if (device && minimap && minimap->device == device)
        DrawMinimap(*device, *minimap, scene);
}
