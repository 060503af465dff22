// The 1 x 1 texel of (0, 0, 0, 0) that stands for an empty texture slot.
// Direct3D reads zero from a slot with nothing bound where GL reads
// (0, 0, 0, 1) from an empty unit, so a pass binds this texel wherever a
// texture is missing: a terrain layer without a texture never shows and a
// caster without a base texture casts no shadow.
//
// One texel per device, shared by every holder; it goes with its last holder.
//
// Threads: the render thread only.
#pragma once

#include <memory>

#include "platform/dxgi.h"

class dxdevice;
class dxtexture;

// A 1 x 1 texture of one 4-byte texel of the format.
std::shared_ptr<dxtexture> GFXMakeTexel(dxdevice& device, DXGI_FORMAT format, const void* texel);
// The device's transparent texel, made on first use.
std::shared_ptr<dxtexture> GFXEmptyTexel(dxdevice& device);
