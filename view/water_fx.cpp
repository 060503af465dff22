/*
 * Makes, holds and drops the shared objects of the water normal pass, and works out its constants
 * for each step. Set-up fills water_shared_resources, and the draw code treats a null there as
 * nothing to draw.
 */
#include "view/water_fx.h"

#include "render/builtin_effects.h"
#include "render/dxdevice.h"
#include "render/raster.h"
#include "render/texture.h"
#include "util/trace.h"

water_normals_fx::water_normals_fx(dxdevice& device)
    : dxeffect("water_normals", device, builtin_effect("water_normals").first, builtin_effect("water_normals").second),
      render(&get_technique("render")), cb_per_frame(get_constant_buffer("cb_per_frame"))
{
}

// The time offset repeats every four steps: step 7 at fraction 0.5 gives (3 + 0.5) pi, and step 8
// at fraction 0 gives 0. The wrap from 4 pi to 0 is two whole turns, so the angle stays
// continuous.
water_normals_constants WaterNormalConstants(uint32_t step, float fraction)
{
    constexpr float pi = 3.14159265f;
    water_normals_constants c{};
    c.time_to_radians = 2.0f * pi;
    c.time_offset = (static_cast<float>(step & 3u) + fraction) * pi;
    c.height_scale = 0.1f;
    return c;
}

// The effect comes first because the layout is made against the first pass of its render
// technique.
GFXWater_shared_resources::GFXWater_shared_resources(dxdevice& d) : device(d)
{
    effect = std::make_shared<water_normals_fx>(d);
    quad = d.get_quad_vertex_buffer(0, 0, 1, 1);
    dxinput_elements elements;
    elements.add("POSITION", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
    layout = d.create_input_layout(effect->render->front(), elements);
    normal_target = d.create_render_target(DXGI_FORMAT_R16G16B16A16_FLOAT, gfx_water_normal_size, gfx_water_normal_size);
}

void SetUp_WaterEffects()
{
    if (raster.device)
        SetUp_WaterEffects(*raster.device);
    else
        stx::trace("shared effects", "SetUp_WaterEffects");
}

void SetUp_WaterEffects(dxdevice& device)
{
    stx::trace("shared effects", "SetUp_WaterEffects");
    water_shared_resources = std::make_shared<GFXWater_shared_resources>(device);
    water_shared_resources->texture = raster.TextureManager.Get("Resource/Terrain/Water");
}

void Release_WaterEffects()
{
    stx::trace("shared effects", "Release_WaterEffects");
    if (!water_shared_resources)
        return;
    // This reference points into the object the global pointer owns, so the global is reset last,
    // after the texture is released. A second call finds it null and returns after the trace.
    GFXWater_shared_resources& r = *water_shared_resources;
    r.quad.reset();
    r.effect.reset();
    r.layout.reset();
    r.normal_target.reset();
    if (r.texture)
        raster.TextureManager.Release(r.texture);
    water_shared_resources.reset();
}
