/*
 * Makes and releases what the sky pass draws with: two managed meshes, the effect, an input layout
 * and a texel for empty texture slots. They sit in one process-wide structure that also records
 * the device, which the drawing code compares with its own.
 */
#include "view/sky_fx.h"

#include "render/builtin_effects.h"
#include "render/dxdevice.h"
#include "render/mesh.h"
#include "render/raster.h"
#include "render/texture.h"
#include "util/trace.h"
#include "view/empty_texel.h"

sky_fx::sky_fx(dxdevice& device)
    : dxeffect("sky", device, builtin_effect("sky").first, builtin_effect("sky").second),
      render_cloud(&get_technique("render_cloud")), render_color(&get_technique("render_color")),
      cb_per_frame(get_constant_buffer("cb_per_frame"))
{
}

void SetUp_SkyEffects()
{
    // The overload with a device traces the name itself, so tracing in the other branch alone
    // gives one entry per call.
    if (raster.device)
        SetUp_SkyEffects(*raster.device);
    else
        stx::trace("shared effects", "SetUp_SkyEffects");
}

void SetUp_SkyEffects(dxdevice& device)
{
    stx::trace("shared effects", "SetUp_SkyEffects");
    GFXSky_shared_resources& r = sky_shared_resources;
    r.device = &device;
    r.color_dome = raster.MeshManager.Get("Resource/Gaia/SkyDome/SkyColorDome");
    r.cloud_plane = raster.MeshManager.Get("Resource/Gaia/SkyDome/CloudPlane");
    r.effect = std::make_shared<sky_fx>(device);
    dxinput_elements elements;
    // Three floats, three floats and two floats make 12 + 12 + 8 = 32 bytes per vertex.
    elements.add("position", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, false, 0);
    elements.add("normal", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, false, 0);
    elements.add("texcoord", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
    // The layout is created against the first pass of render_color, so the effect must exist by
    // now. The cloud plane is drawn with the same layout.
    r.layout = device.create_input_layout(r.effect->render_color->front(), elements);
    r.empty_texture = GFXEmptyTexel(device);
}

void Release_SkyResources()
{
    stx::trace("shared effects", "Release_SkyResources");
    GFXSky_shared_resources& r = sky_shared_resources;
    // The meshes are given back before their pointers are cleared, since the manager needs them to
    // find the use to drop.
    raster.MeshManager.Release(r.color_dome);
    raster.MeshManager.Release(r.cloud_plane);
    r.color_dome = r.cloud_plane = nullptr;
    r.effect.reset();
    r.layout.reset();
    r.empty_texture.reset();
    r.device = nullptr;
}
