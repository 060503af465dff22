// The sun's shadow map, shared by every scene: a square R32F target holding
// the casters' light-space depth with its depth buffer, and the two spare
// back-buffer-sized FP16 targets of the frame (below water, reflection).
//
// The lit passes compare by hand: four texelFetch reads around the sample
// point, each passing when the receiver's depth is not beyond the stored one,
// weighted bilinearly (the "shadow_compare" function of shadow_compare.glsl).
// That is linear comparison filtering without a comparison sampler on a
// colour target, which GL does not offer.
//
// Threads: the render thread only.
#pragma once

#include <cstdint>
#include <memory>

class dxdevice;
class dxrender_target;
class dxdepth_stencil;

class GFXShadowMap {
public:
    // size := "ShadowMapSize" truncated; missing or 0 gives 4096, written
    // back. Clamped to the largest 2-D texture of the device's feature level.
    // Makes the target and its depth buffer when a device is up.
    void SetUp();
    void SetUp(dxdevice& device);
    // Drops all four targets.
    void Release();

    enum spare : int { spare_below_water = 0, spare_reflection = 1 };
    // (Re)made at the back buffer's size when missing or of another size.
    std::shared_ptr<dxrender_target> SpareTarget(int which);
    std::shared_ptr<dxrender_target> SpareTarget(dxdevice& device, int which, int32_t width,
                                                 int32_t height);

    // The largest square side the device takes.
    static int32_t LargestTextureSize(dxdevice& device);

    int32_t size = 0;
    std::shared_ptr<dxrender_target> target;
    std::shared_ptr<dxdepth_stencil> depth;
    std::shared_ptr<dxrender_target> spare_targets[2];
    bool set_up = false;
};
