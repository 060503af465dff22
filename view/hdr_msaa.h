// The two full-screen stages that finish a map frame: the multisample resolve
// and the high-dynamic-range chain (luminosity adaptation, bright pass and
// blur for bloom, the combine with tone mapping and the fog-of-war tint).
//
// The targets are shared by every scene and created on first use; each scene
// has its own GFXHDR with its switches, values and luminosity textures.
//
// Tone mapping after a swap follows the two settings: "ToneMaping" (true when
// missing) and the map's HDREnableToneMaping must both be on.
//
// Alpha to coverage: a pass whose blend state asks for it on a one-sample
// target gets the device layer's alpha-test flag instead (see
// alpha_coverage.glsl), so cut-outs look the same at every sample count.
//
// Threads: the render thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/dxbuffer.h"
#include "render/dxeffect.h"
#include "scene/map_state.h"

class dxdevice;
class dxrender_target;
class dxdepth_stencil;

// Container "hdr". "cb" (64 bytes): time_elapsed 0, luminosity_minimum 4,
// luminosity_maximum 8, gray_middle 12, bright_pass_threshold 16,
// bright_pass_offset 20, bloom_scale 24, bright_correction 28,
// fog_of_war_color 32 (4 floats), blur_delta 48 (2 floats).
class hdr_fx : public dxeffect {
public:
    explicit hdr_fx(dxdevice& device);

    void SetSceneTexture(const std::shared_ptr<dxshader_resource>& texture);
    void SetLuminosityTexture(const std::shared_ptr<dxshader_resource>& texture);

    std::vector<dxeffect_pass>* combine_with_tonemapping_with_bloom;
    std::vector<dxeffect_pass>* combine_with_tonemapping_without_bloom;
    std::vector<dxeffect_pass>* combine_without_tonemapping_with_bloom;
    std::vector<dxeffect_pass>* diamond_blur;
    std::vector<dxeffect_pass>* down_scale;
    std::vector<dxeffect_pass>* highpass_with_tonemapping;
    std::vector<dxeffect_pass>* highpass_without_tonemapping;
    std::vector<dxeffect_pass>* luminosity;
    std::shared_ptr<dxconstant_buffer_base> cb;
};

// Container "msaa". "cb" (16 bytes): sample_count 0 (32-bit integer),
// inv_sample_count 4.
class msaa_fx : public dxeffect {
public:
    explicit msaa_fx(dxdevice& device);

    std::vector<dxeffect_pass>* resolve_msaa_blend;
    std::vector<dxeffect_pass>* resolve_msaa_opaque;
    std::shared_ptr<dxconstant_buffer_base> cb;
};

// The layout of "cb" of hdr_fx.
struct hdr_constants {
    float time_elapsed;
    float luminosity_minimum;
    float luminosity_maximum;
    float gray_middle;
    float bright_pass_threshold;
    float bright_pass_offset;
    float bloom_scale;
    float bright_correction;
    float fog_of_war_color[4];
    float blur_delta[2];
    float padding[2];
};
static_assert(sizeof(hdr_constants) == 64);

struct GFXHDR_shared_resources {
    explicit GFXHDR_shared_resources(dxdevice& device);

    // Debug view order: scene, down-scaled, bright pass, blur.
    static constexpr int target_count = 4;
    std::shared_ptr<dxrender_target> Target(int index) const;

    dxdevice& device;
    std::shared_ptr<dxvertex_buffer_base> quad;
    std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> layout;
    std::shared_ptr<hdr_fx> effect;
    std::shared_ptr<dxrender_target> scene_target;
    std::shared_ptr<dxrender_target> down_scaled_target;
    std::shared_ptr<dxrender_target> bright_pass_target;
    std::shared_ptr<dxrender_target> blur_target;
};

struct GFXMSAA_shared_resources {
    explicit GFXMSAA_shared_resources(dxdevice& device);

    dxdevice& device;
    std::shared_ptr<dxvertex_buffer_base> quad;
    std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>> layout;
    std::shared_ptr<msaa_fx> effect;
    std::shared_ptr<dxrender_target> target;
    std::shared_ptr<dxdepth_stencil> depth;
};

inline std::shared_ptr<GFXHDR_shared_resources> hdr_shared_resources;
inline std::shared_ptr<GFXMSAA_shared_resources> msaa_shared_resources;
// The multisample count of the last BeginMSAA: 1, 2, 4, 8 or 16.
inline int32_t msaa_sample_count = 1;

// Where the stages draw and how big the frame is: the renderer's device and
// back buffer unless a test points them elsewhere.
struct GFXStageOutput {
    dxdevice* device = nullptr;
    std::shared_ptr<dxrender_target> back_buffer;
};
// The renderer's device and swap chain.
GFXStageOutput stage_output();
// Replaces stage_output() until cleared with an empty output.
void set_stage_output_for_test(const GFXStageOutput& output);

class GFXHDR {
public:
    // The map's values, "Bloom" and "ToneMaping"; at every buffer swap.
    void CopyFromMap(const GFXHDRValues& map);
    // None when both switches are off (the shared scene target released);
    // else the shared scene target at the back buffer's size.
    std::shared_ptr<dxrender_target> GetSceneTarget();
    // The chain into the back buffer; nothing when both switches are off.
    void Apply(float seconds, bool fog_of_war);
    bool Active() const { return tone_mapping || bloom; }
    // The current 1 x 1 luminosity texture; none before the first adapted frame.
    const std::shared_ptr<dxrender_target>& CurrentLuminosity() const { return luminosity[0]; }
    // The constants Apply writes.
    hdr_constants Constants(float seconds, bool fog_of_war) const;

    bool tone_mapping = true;
    bool bloom = true;
    float luminosity_minimum = 2.0f;
    float gray_middle = 1.0f;
    float bright_correction = 0.5f;
    float bloom_scale = 0.25f;
    float bright_pass_threshold = 0.3f;
    float bright_pass_offset = 1.0f;
    static constexpr float luminosity_maximum = 100.0f;
    // [0] current, [1] previous.
    std::shared_ptr<dxrender_target> luminosity[2];
};

// The multisampled colour and depth target bound over the whole frame when
// "MSAASampleCount" is 2, 4, 8 or 16; else the count is 1, the shared MSAA
// resources are released and the result is false.
bool BeginMSAA();
// With 2 samples or more: the per-sample resolve into the destination.
void ResolveMSAA(bool blend, const std::shared_ptr<dxrender_target>& destination);
void ReleaseMSAASharedResources();
void ReleaseHDRSharedResources();
