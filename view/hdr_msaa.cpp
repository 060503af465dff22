/*
 * Runs the full-screen stages around a map frame. BeginMSAA binds a multisampled target before the
 * scene is drawn, and ResolveMSAA later averages it into a destination, for which
 * GFXHDR::GetSceneTarget can supply the HDR scene texture. GFXHDR::Apply then takes that texture
 * through down scaling, luminosity, bright pass and blur to the combine into the back buffer. The
 * effects and targets sit in two shared globals that are made on demand, while the luminosity pair
 * belongs to each GFXHDR. Device and frame size come from stage_output() at each step.
 */
#include "view/hdr_msaa.h"

#include <cstring>

#include "app/records/local_saved_data.h"
#include "app/records/settings.h"
#include "render/builtin_effects.h"
#include "render/dxdevice.h"
#include "render/raster.h"
#include "util/trace.h"

namespace {

// A device in it is what switches the override on; a back buffer alone has no effect.
GFXStageOutput test_output;

const DXGI_FORMAT hdr_format = DXGI_FORMAT_R16G16B16A16_FLOAT;
const DXGI_FORMAT luminosity_format = DXGI_FORMAT_R32_FLOAT;

// Draws four vertices per pass into whatever target is bound, so the caller must have set the
// target, the constants and the effect's textures before.
void draw_quad(dxdevice& device, const dxvertex_buffer_base& quad,
               const dxinterface_wrapper<ID3D11InputLayout>& layout,
               const std::vector<dxeffect_pass>& technique)
{
    device.set_input_layout(layout);
    device.set_vertex_buffer(0, &quad);
    for (const dxeffect_pass& pass : technique) {
        device.apply_pass(pass);
        device.context->Draw(4, 0);
    }
}

bool local_bool(const char* name, bool fallback)
{
    bool value = fallback;
    main_local_saved_data().get_bool(name, value);
    return value;
}

} // namespace

hdr_fx::hdr_fx(dxdevice& device)
    : dxeffect("hdr", device, builtin_effect("hdr").first, builtin_effect("hdr").second),
      combine_with_tonemapping_with_bloom(&get_technique("combine_with_tonemapping_with_bloom")),
      combine_with_tonemapping_without_bloom(&get_technique("combine_with_tonemapping_without_bloom")),
      combine_without_tonemapping_with_bloom(&get_technique("combine_without_tonemapping_with_bloom")),
      diamond_blur(&get_technique("diamond_blur")), down_scale(&get_technique("down_scale")),
      highpass_with_tonemapping(&get_technique("highpass_with_tonemapping")),
      highpass_without_tonemapping(&get_technique("highpass_without_tonemapping")),
      luminosity(&get_technique("luminosity")), cb(get_constant_buffer("cb"))
{
}

// Slot 0 is the main input of all these shaders, so Apply calls this again between stages: the
// full scene for the down scale, the down-scaled copy for luminosity and bright pass, then the
// full scene again for the combine.
void hdr_fx::SetSceneTexture(const std::shared_ptr<dxshader_resource>& texture)
{
    for (const char* shader :
         {"combine::ps_with_tonemapping_with_bloom", "combine::ps_with_tonemapping_without_bloom",
          "combine::ps_without_tonemapping_with_bloom", "down_scale::ps",
          "highpass::ps_with_tonemapping", "highpass::ps_without_tonemapping", "luminosity::ps"})
        set_ps_texture(shader, 0, texture);
}

void hdr_fx::SetLuminosityTexture(const std::shared_ptr<dxshader_resource>& texture)
{
    // The combine with bloom has the blur texture in slot 1, which moves the luminosity to slot 2;
    // the other two shaders read it from slot 1.
    set_ps_texture("combine::ps_with_tonemapping_with_bloom", 2, texture);
    set_ps_texture("combine::ps_with_tonemapping_without_bloom", 1, texture);
    set_ps_texture("highpass::ps_with_tonemapping", 1, texture);
}

msaa_fx::msaa_fx(dxdevice& device)
    : dxeffect("msaa", device, builtin_effect("msaa").first, builtin_effect("msaa").second),
      resolve_msaa_blend(&get_technique("resolve_msaa_blend")),
      resolve_msaa_opaque(&get_technique("resolve_msaa_opaque")), cb(get_constant_buffer("cb"))
{
}

GFXHDR_shared_resources::GFXHDR_shared_resources(dxdevice& d)
    : device(d), quad(d.get_quad_vertex_buffer(0, 0, 1, 1)), effect(std::make_shared<hdr_fx>(d))
{
    dxinput_elements elements;
    elements.add("position", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
    // Made against the first down-scale pass but used for every technique of the effect, so their
    // vertex shaders must all take the same single two-float position.
    layout = d.create_input_layout(effect->down_scale->front(), elements);
}

std::shared_ptr<dxrender_target> GFXHDR_shared_resources::Target(int index) const
{
    switch (index) {
    case 0:
        return scene_target;
    case 1:
        return down_scaled_target;
    case 2:
        return bright_pass_target;
    case 3:
        return blur_target;
    default:
        return nullptr;
    }
}

GFXMSAA_shared_resources::GFXMSAA_shared_resources(dxdevice& d)
    : device(d), quad(d.get_quad_vertex_buffer(0, 0, 1, 1)), effect(std::make_shared<msaa_fx>(d))
{
    dxinput_elements elements;
    elements.add("position", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
    layout = d.create_input_layout(effect->resolve_msaa_opaque->front(), elements);
}

GFXStageOutput stage_output()
{
    if (test_output.device)
        return test_output;
    GFXStageOutput out;
    if (raster.device) {
        // A borrowed pointer: the output does not keep the device alive, whereas it shares
        // ownership of the back buffer.
        out.device = raster.device.get();
        out.back_buffer = raster.device->swap_chain;
    }
    return out;
}

void set_stage_output_for_test(const GFXStageOutput& output) { test_output = output; }

void GFXHDR::CopyFromMap(const GFXHDRValues& map)
{
    bloom = local_bool("Bloom", true);
    luminosity_minimum = map.HDRMinExposure;
    gray_middle = map.HDRMiddleGray;
    bright_correction = map.HDRBrightCorrection;
    bloom_scale = map.HDRBloomScale;
    bright_pass_threshold = map.HDRBrightPassThreshold;
    tone_mapping = local_bool("ToneMaping", true) && map.HDREnableToneMaping;
    // Turning bloom off also drops the shared targets and this scene's luminosity history. If tone
    // mapping stays on, GetSceneTarget or Apply makes the shared resources again, and the
    // adaptation restarts from its start value.
    if (!bloom) {
        bloom_scale = 0.0f;
        luminosity[0].reset();
        luminosity[1].reset();
        ReleaseHDRSharedResources();
    } else if (!hdr_shared_resources) {
        if (dxdevice* device = stage_output().device)
            hdr_shared_resources = std::make_shared<GFXHDR_shared_resources>(*device);
    }
}

std::shared_ptr<dxrender_target> GFXHDR::GetSceneTarget()
{
    if (!Active()) {
        // Only the full-size scene texture is let go here; the effect, the quad and the smaller
        // targets stay for a scene that still uses them.
        if (hdr_shared_resources)
            hdr_shared_resources->scene_target.reset();
        return nullptr;
    }
    const GFXStageOutput out = stage_output();
    if (!out.device || !out.back_buffer)
        return nullptr;
    if (!hdr_shared_resources)
        hdr_shared_resources = std::make_shared<GFXHDR_shared_resources>(*out.device);
    // Called every frame with the back buffer's present size, so the scene texture follows a
    // resize.
    out.device->recreate_render_target(hdr_shared_resources->scene_target, hdr_format, 1,
                                       out.back_buffer->width, out.back_buffer->height);
    return hdr_shared_resources->scene_target;
}

hdr_constants GFXHDR::Constants(float seconds, bool fog_of_war) const
{
    float blur = 2.0f;
    main_local_saved_data().get_float("HDRBlurDelta", blur);
    hdr_constants c{};
    c.time_elapsed = seconds;
    c.luminosity_minimum = luminosity_minimum;
    c.luminosity_maximum = luminosity_maximum;
    c.gray_middle = gray_middle;
    c.bright_pass_threshold = bright_pass_threshold;
    c.bright_pass_offset = bright_pass_offset;
    c.bloom_scale = bloom_scale;
    c.bright_correction = bright_correction;
    // Only the fourth component is set; the colour itself stays 0 from the initialiser, and an
    // amount of 0 switches the tint off.
    c.fog_of_war_color[3] = fog_of_war ? quendral_setting().FogofWarIntensity : 0.0f;
    // A fixed reference size, whatever the back buffer's.
    c.blur_delta[0] = blur / 3840.0f;
    // With the default of 2 the step is 2 / 3840, about 0.00052 of the width, and 2 / 2160, about
    // 0.00093 of the height, so the blur covers the same share of the picture at every resolution.
    c.blur_delta[1] = blur / 2160.0f;
    return c;
}

void GFXHDR::Apply(float seconds, bool fog_of_war)
{
    if (!Active())
        return;
    const GFXStageOutput out = stage_output();
    if (!out.device || !out.back_buffer)
        return;
    dxdevice& device = *out.device;
    if (!hdr_shared_resources)
        hdr_shared_resources = std::make_shared<GFXHDR_shared_resources>(device);
    GFXHDR_shared_resources& r = *hdr_shared_resources;
    // Covers a call without GetSceneTarget before it in the frame; the size of the scene target is
    // needed below.
    if (!r.scene_target)
        GetSceneTarget();
    hdr_fx& fx = *r.effect;

    const hdr_constants constants = Constants(seconds, fog_of_war);
    // Written once for the whole chain: all the stages below read the same constants.
    float* mapped = device.map_constant_buffer(*fx.cb);
    std::memcpy(mapped, &constants, sizeof constants);
    device.unmap_buffer(*fx.cb);

    const dxviewport whole;
    const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    // Integer division drops the remainder: 1920 x 1080 gives 480 x 270, and a width of 1366 gives
    // 341.
    const int32_t small_w = r.scene_target->width / 4, small_h = r.scene_target->height / 4;

    device.recreate_render_target(r.down_scaled_target, hdr_format, 1, small_w, small_h);
    device.set_render_target_without_depth(r.down_scaled_target, whole);
    fx.SetSceneTexture(r.scene_target);
    draw_quad(device, *r.quad, *r.layout, *fx.down_scale);

    if (tone_mapping) {
        const float start[4] = {1.0f / 255.0f, 1.0f / 255.0f, 1.0f / 255.0f, 1.0f};
        // Only a newly made texture is cleared, because an existing one carries the adaptation
        // from frame to frame. Both start at 1 / 255, so the first frame has a defined previous
        // value to adapt from.
        for (std::shared_ptr<dxrender_target>& t : luminosity)
            if (device.recreate_render_target(t, luminosity_format, 1, 1, 1))
                device.clear_render_target(*t, start);
        // The last frame's result moves to [1] to be read while [0] is overwritten; one texture
        // cannot be sampled and drawn into at the same time. Without the swap the stage would keep
        // reading an old value.
        std::swap(luminosity[0], luminosity[1]);
        device.set_render_target_without_depth(luminosity[0], whole);
        fx.SetSceneTexture(r.down_scaled_target);
        fx.set_ps_texture("luminosity::ps", 1, luminosity[1]);
        draw_quad(device, *r.quad, *r.layout, *fx.luminosity);
        // Set after the luminosity draw, so that the bright pass and the combine use this frame's
        // value.
        fx.SetLuminosityTexture(luminosity[0]);
    }

    if (bloom && bloom_scale > 0.0f) {
        if (device.recreate_render_target(r.bright_pass_target, hdr_format, 1, small_w, small_h))
            device.clear_render_target(*r.bright_pass_target, black);
        device.set_render_target_without_depth(r.bright_pass_target, whole);
        // Needed even after the luminosity stage has set the same texture, since that stage is
        // skipped without tone mapping and slot 0 would still hold the full scene.
        fx.SetSceneTexture(r.down_scaled_target);
        draw_quad(device, *r.quad, *r.layout,
                  tone_mapping ? *fx.highpass_with_tonemapping : *fx.highpass_without_tonemapping);
        if (device.recreate_render_target(r.blur_target, hdr_format, 1, small_w, small_h))
            device.clear_render_target(*r.blur_target, black);
        device.set_render_target_without_depth(r.blur_target, whole);
        fx.set_ps_texture("diamond_blur::ps", 0, r.bright_pass_target);
        draw_quad(device, *r.quad, *r.layout, *fx.diamond_blur);
    } else if (bloom && !r.blur_target) {
        // Weighted by 0, but the combine still reads it.
        device.recreate_render_target(r.blur_target, hdr_format, 1, small_w, small_h);
        device.clear_render_target(*r.blur_target, black);
    }

    // The combine reads the full-size scene, not the quarter-size copy, so slot 0 is pointed back
    // at it before the draw.
    device.set_render_target_without_depth(out.back_buffer, whole);
    fx.SetSceneTexture(r.scene_target);
    if (bloom) {
        fx.set_ps_texture("combine::ps_with_tonemapping_with_bloom", 1, r.blur_target);
        fx.set_ps_texture("combine::ps_without_tonemapping_with_bloom", 1, r.blur_target);
    }
    // Three techniques cover the cases: with both switches off Apply has already returned, so no
    // tone mapping means that bloom is on.
    const std::vector<dxeffect_pass>& combine =
        tone_mapping ? (bloom ? *fx.combine_with_tonemapping_with_bloom
                              : *fx.combine_with_tonemapping_without_bloom)
                     : *fx.combine_without_tonemapping_with_bloom;
    draw_quad(device, *r.quad, *r.layout, combine);
    // The chain's textures stay out of the next passes' way.
    fx.SetSceneTexture(nullptr);
}

bool BeginMSAA()
{
    // Reset first, so that a missing setting gives 1 and not the count of an earlier frame.
    msaa_sample_count = 1;
    float saved = 0.0f;
    if (main_local_saved_data().get_float("MSAASampleCount", saved))
        msaa_sample_count = static_cast<int32_t>(saved);
    const int32_t n = msaa_sample_count;
    const GFXStageOutput out = stage_output();
    // A value such as 3 is not rounded to a neighbour but turns multisampling off. The count goes
    // back to 1 because ResolveMSAA relies on it to know that there is nothing to resolve.
    if ((n != 2 && n != 4 && n != 8 && n != 16) || !out.device || !out.back_buffer) {
        msaa_sample_count = 1;
        if (msaa_shared_resources)
            ReleaseMSAASharedResources();
        return false;
    }
    dxdevice& device = *out.device;
    if (!msaa_shared_resources)
        msaa_shared_resources = std::make_shared<GFXMSAA_shared_resources>(device);
    GFXMSAA_shared_resources& r = *msaa_shared_resources;
    const int32_t w = out.back_buffer->width, h = out.back_buffer->height;
    const auto samples = static_cast<uint32_t>(n);
    // Direct3D needs colour and depth bound together to agree in sample count and size, so both
    // are remade from the same three values.
    device.recreate_render_target(r.target, hdr_format, samples, w, h);
    device.recreate_depth_stencil(r.depth, samples, w, h);
    device.set_render_target(r.target, r.depth, dxviewport{});
    return true;
}

void ResolveMSAA(bool blend, const std::shared_ptr<dxrender_target>& destination)
{
    // After a BeginMSAA that returned false the count is 1 and the call does nothing, so the
    // caller need not keep that result.
    if (msaa_sample_count < 2 || !msaa_shared_resources || !destination)
        return;
    GFXMSAA_shared_resources& r = *msaa_shared_resources;
    dxdevice& device = r.device;
    device.set_render_target_without_depth(destination, dxviewport{});
    // Padded to 16 bytes, the unit in which Direct3D sizes constant buffers. With 4 samples it
    // holds 4 and 0.25, so the shader can multiply instead of divide.
    struct {
        int32_t sample_count;
        float inv_sample_count;
        float padding[2];
    } constants{msaa_sample_count, 1.0f / static_cast<float>(msaa_sample_count), {0.0f, 0.0f}};
    float* mapped = device.map_constant_buffer(*r.effect->cb);
    std::memcpy(mapped, &constants, sizeof constants);
    device.unmap_buffer(*r.effect->cb);
    r.effect->set_ps_texture("ps", 0, r.target);
    draw_quad(device, *r.quad, *r.layout,
              blend ? *r.effect->resolve_msaa_blend : *r.effect->resolve_msaa_opaque);
    // Lets go of the multisampled texture as an input, since the next BeginMSAA binds it as a
    // target again.
    r.effect->set_ps_texture("ps", 0, nullptr);
}

void ReleaseMSAASharedResources()
{
    stx::trace("shared effects", "ReleaseMSAASharedResources");
    // Drops the global reference only; BeginMSAA makes a new set when a valid count returns.
    msaa_shared_resources.reset();
}

void ReleaseHDRSharedResources()
{
    stx::trace("shared effects", "ReleaseHDRSharedResources");
    // This affects every scene, as they share the set; the next GetSceneTarget or Apply of an
    // active GFXHDR makes it again.
    hdr_shared_resources.reset();
}
