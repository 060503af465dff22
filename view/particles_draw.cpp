/*
 * Turns the emitters of a batch table into indexed draws and keeps the list of particle texture
 * names. DrawParticles writes the camera and binds the shared buffers once, then for each emitter
 * holds its count, lets FillParticleConstants blend the emitter block with the frame's values,
 * uploads the result and draws once per pass. The emitters share one constant buffer, so each
 * upload must come before that emitter's draws. The name list is separate from drawing:
 * SetUp_ParticleTextureList fills it and gfx_particle_texture_list hands it out.
 */
#include "view/particles_draw.h"

#include <cmath>
#include <cstring>

#include "game/particle_object.h"
#include "render/dxdevice.h"
#include "render/texture.h"
#include "scene/batch_tables.h"
#include "scene/effect_twins.h"
#include "util/pack_manager.h"
#include "util/trace.h"
#include "view/object_fx.h"

namespace {

// a / b, or 0 where b is 0 (a stage of no length has no slope).
float Slope(float a, float b) { return b == 0.0f ? 0.0f : a / b; }

// The first three values of a camera row made a quarter long; a zero row stays zero.
void Facing(const float row[4], float out[3])
{
    // The length is taken over three values, without the fourth, so any scale in the row drops out
    // and the direction alone decides the result.
    const float length = std::sqrt(row[0] * row[0] + row[1] * row[1] + row[2] * row[2]);
    for (int c = 0; c < 3; ++c)
        out[c] = length > 0.0f ? row[c] / length * 0.25f : 0.0f;
}

} // namespace

uint32_t ParticleDrawCount(int32_t count)
{
    // Scripts store any count; the shared buffer holds the most one draw can take.
    return static_cast<uint32_t>(GFXEmitterParticleCount(count));
}

void FillParticleConstants(const GParticleEffectParams& b, const float world[3][4], const GFXParticleFrame& frame,
                           ORMParticleConstants& out)
{
    // Clears the padding as well, since the whole struct is later copied to the constant buffer
    // byte for byte.
    std::memset(&out, 0, sizeof out);
    const float f = frame.fraction, g = 1.0f - f;
    out.system_time = b.Time[0] * g + b.Time[1] * f;
    // The remainder toward zero: a negative speed turns the other way.
    const double turns = std::fmod(static_cast<double>(b.RotationSpeed) / 360.0 * frame.clock_seconds, 1.0);
    // The turns are worked out in double and cut to a fraction before the cast, so a long-running
    // clock costs the float no precision. A speed of 90 after 6 seconds is 1.5 turns, leaving 0.5,
    // hence an angle of minus pi.
    out.system_rotation_angle = static_cast<float>(-2.0 * 3.14159265358979323846 * turns);
    out.wave_intensity_divided_by_frequency = Slope(b.WaveIntensity, b.Frequency);
    out.inv_wave_intensity = 1.0f - b.WaveIntensity;
    out.wave_frequency = b.Frequency;
    out.size_and_opacity_initial[0] = b.Size_Initial;
    out.size_and_opacity_initial[1] = b.Opacity_Initial;
    // The change divided by the length of its stage: a change of 2 ending at 0.25 gives a slope of
    // 8.
    out.size_and_opacity_change1[0] = Slope(b.Size_Change1, b.Size_EndChange1);
    out.size_and_opacity_change1[1] = Slope(b.Opacity_Change1, b.Opacity_EndChange1);
    out.size_and_opacity_end1[0] = b.Size_EndChange1;
    out.size_and_opacity_end1[1] = b.Opacity_EndChange1;
    out.size_and_opacity_begin2[0] = b.Size_BeginChange2;
    out.size_and_opacity_begin2[1] = b.Opacity_BeginChange2;
    // The second stage runs from its begin to 1, so a change of -1 beginning at 0.75 gives -4, and
    // a begin of 1 gives 0.
    out.size_and_opacity_change2[0] = Slope(b.Size_Change2, 1.0f - b.Size_BeginChange2);
    out.size_and_opacity_change2[1] = Slope(b.Opacity_Change2, 1.0f - b.Opacity_BeginChange2);
    out.age_range[0] = b.AgeMin[0] * g + b.AgeMin[1] * f;
    out.age_range[1] = b.AgeMax[0] * g + b.AgeMax[1] * f;
    out.angle_range[0] = b.ConeAngleMin;
    out.angle_range[1] = b.ConeAngleMax;
    out.distance_life = b.LifeSpan * std::fabs(b.Speed);
    std::memcpy(out.world_matrix, world, sizeof out.world_matrix);
    out.rotate_randomly = b.RotateRandomly ? 1.0f : 0.0f;
    for (int c = 0; c < 3; ++c) {
        // LightingEffect mixes between unlit (0 gives a factor of 1) and fully lit (1 gives the
        // light itself): light 0.5 with effect 0.5 gives 0.75. Start colour and change take the
        // same factor, so their sum is Color2 times it.
        const float m = (frame.light[c] - 1.0f) * b.LightingEffect + 1.0f;
        out.begin_color[c] = b.Color1[c] * m;
        out.color_change[c] = (b.Color2[c] - b.Color1[c]) * m;
        out.emitter_scale[c] = b.EmiterScale[c];
    }
    out.is_cubic_emitter = b.IsCubic ? 1.0f : 0.0f;
    // The fall over a whole life, half of gravity times life squared: gravity 2 and life 4 give
    // -16.
    out.gravity = b.Gravity * -0.5f * (b.LifeSpan * b.LifeSpan);
    Facing(frame.camera[0], out.facing_side);
    Facing(frame.camera[1], out.facing_up);
}

void DrawParticles(dxdevice& device, const GFXORMBatchTable& table, GFXORM_shared_resources& resources,
                   const GFXParticleFrame& frame)
{
    // Leaves before any device call, so a frame without emitters or without the shared buffers
    // changes no device state.
    if (table.particles.empty() || !resources.particleEffect || !resources.particleVertices ||
        !resources.particleIndices)
        return;
    map_object_particles_fx& effect = *resources.particleEffect;
    if (!effect.render || !effect.cb_per_instance)
        return;
    if (effect.cb_per_frame) {
        float* cb = device.map_constant_buffer(*effect.cb_per_frame);
        std::memcpy(cb, frame.camera, 64);
        device.unmap_buffer(*effect.cb_per_frame);
    }
    if (resources.particleLayout)
        device.set_input_layout(*resources.particleLayout);
    device.set_vertex_buffer(0, resources.particleVertices.get());
    device.context->IASetIndexBuffer(resources.particleIndices->buffer.get(), DXGI_FORMAT_R16_UINT, 0);

    for (const GFXParticleEffectBase* base : table.particles) {
        const auto* emitter = dynamic_cast<const GFXParticleEffect*>(base);
        if (!emitter)
            continue;
        // Uses the held count, not the stored one, because the draw below multiplies it by six
        // indices a quad: 100 particles need 600.
        const uint32_t count = ParticleDrawCount(emitter->block.ParticleCount);
        if (count == 0)
            continue;
        effect.set_ps_texture("ps", 0, GTexture::GetTextureOf(emitter->texture));
        ORMParticleConstants constants;
        FillParticleConstants(emitter->block, emitter->world, frame, constants);
        float* cb = device.map_constant_buffer(*effect.cb_per_instance);
        std::memcpy(cb, &constants, sizeof constants);
        device.unmap_buffer(*effect.cb_per_instance);
        for (const dxeffect_pass& pass : *effect.render) {
            device.apply_pass(pass);
            device.context->DrawIndexed(6 * count, 0, 0);
        }
    }
}

std::vector<std::string>& gfx_particle_texture_list()
{
    // Created on the first call, and the same list is returned by reference each time, so
    // SetUp_ParticleTextureList refills what callers already refer to. References to single names
    // do not outlive a refill.
    static std::vector<std::string> list;
    return list;
}

void SetUp_ParticleTextureList()
{
    stx::trace("shared effects", "SetUp_ParticleTextureList");
    std::vector<std::string>& list = gfx_particle_texture_list();
    // A repeated set-up starts from empty instead of listing each name twice.
    list.clear();
    static const std::string extension = ".dds";
    for (const auto& [name, folder] : CPackManager::FindFiles("Resource\\Other\\Particle\\*.dds")) {
        // A name no longer than the extension would leave an empty entry or make the unsigned
        // subtraction below wrap round. The ending is cut by length alone, relying on the search
        // pattern: "smoke.dds" becomes "smoke".
        if (folder || name.size() <= extension.size())
            continue;
        list.push_back(name.substr(0, name.size() - extension.size()));
    }
}
