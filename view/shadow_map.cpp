/*
 * Sizes and owns the square render target and matching depth buffer of the shadow map, plus two
 * spare FP16 targets that follow the back buffer. The side length comes from a saved setting,
 * limited by what the device's feature level can hold. SetUp comes first and Release ends the
 * cycle. The spares are made only when asked for, so SetUp leaves them alone while Release drops
 * them too.
 */
#include "view/shadow_map.h"

#include <algorithm>
#include <cmath>

#include "app/records/local_saved_data.h"
#include "render/dxdevice.h"
#include "render/raster.h"
#include "view/hdr_msaa.h"

namespace {

// "ShadowMapSize" truncated; missing or 0 gives 4096, written back. Values
// no int holds are taken as the device's limit, which caps them anyway.
int32_t saved_size()
{
    float saved = 0.0f;
    main_local_saved_data().get_float("ShadowMapSize", saved);
    if (std::isnan(saved))
        saved = 0.0f;
    // The range is tested before the cast because converting a float outside int's range is
    // undefined. 2147483520 is the largest float below 2^31. A saved 0.5 truncates to 0 and so
    // takes the default, while -3 is returned as it is and left to the caller's clamp.
    const int32_t size = saved >= 2147483520.0f ? 2147483647
                         : saved <= -2147483648.0f ? 0
                                                   : static_cast<int32_t>(saved);
    if (size != 0)
        return size;
    main_local_saved_data().set_float("ShadowMapSize", 4096.0f);
    return 4096;
}

} // namespace

int32_t GFXShadowMap::LargestTextureSize(dxdevice& device)
{
    const D3D_FEATURE_LEVEL level = device.get_feature_level();
    if (level >= D3D_FEATURE_LEVEL_11_0)
        return 16384;
    if (level >= D3D_FEATURE_LEVEL_10_0)
        return 8192;
    if (level >= D3D_FEATURE_LEVEL_9_3)
        return 4096;
    return 2048;
}

void GFXShadowMap::SetUp()
{
    if (raster.device) {
        SetUp(*raster.device);
        return;
    }
    // Without a device the size has no upper limit to be clamped to, and no texture is made
    // although set_up becomes true.
    size = saved_size();
    set_up = true;
}

void GFXShadowMap::SetUp(dxdevice& device)
{
    // A size below 1 would make no texture.
    size = std::clamp(saved_size(), 1, LargestTextureSize(device));
    device.recreate_render_target(target, DXGI_FORMAT_R32_FLOAT, 1, size, size);
    device.recreate_depth_stencil(depth, 1, size, size);
    set_up = true;
}

void GFXShadowMap::Release()
{
    target.reset();
    depth.reset();
    spare_targets[0].reset();
    spare_targets[1].reset();
    set_up = false;
}

std::shared_ptr<dxrender_target> GFXShadowMap::SpareTarget(int which)
{
    const GFXStageOutput out = stage_output();
    if (!out.device || !out.back_buffer)
        return nullptr;
    return SpareTarget(*out.device, which, out.back_buffer->width, out.back_buffer->height);
}

std::shared_ptr<dxrender_target> GFXShadowMap::SpareTarget(dxdevice& device, int which,
                                                           int32_t width, int32_t height)
{
    // The index reaches a two-element array below, so other values stop here.
    if (which != spare_below_water && which != spare_reflection)
        return nullptr;
    std::shared_ptr<dxrender_target>& t = spare_targets[which];
    device.recreate_render_target(t, DXGI_FORMAT_R16G16B16A16_FLOAT, 1, width, height);
    return t;
}
