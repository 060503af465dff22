// The particle emitters of the main view: every emitter draws quads of the
// one shared buffer of random particles, looked after by the constants of
// its emitter block (aged, placed, sized, coloured by the vertex program),
// one indexed draw per emitter and no work per particle on this side.
//
// Threads: main thread only, inside the transparent pass.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class dxdevice;
class GFXORMBatchTable;
struct GFXORM_shared_resources;
struct GParticleEffectParams;

// "cb_per_instance" of the particle effect, 224 bytes.
struct ORMParticleConstants {
    float system_time;                         // 0
    float system_rotation_angle;               // 4
    float wave_intensity_divided_by_frequency; // 8
    float inv_wave_intensity;                  // 12
    float wave_frequency;                      // 16
    float size_and_opacity_initial[2];         // 20
    float pad0;
    float size_and_opacity_change1[2];         // 32
    float size_and_opacity_end1[2];            // 40
    float size_and_opacity_begin2[2];          // 48
    float size_and_opacity_change2[2];         // 56
    float age_range[2];                        // 64
    float angle_range[2];                      // 72
    float distance_life;                       // 80
    float pad1[3];
    float world_matrix[3][4];                  // 96
    float rotate_randomly;                     // 144
    float begin_color[3];                      // 148
    float color_change[3];                     // 160
    float is_cubic_emitter;                    // 172
    float emitter_scale[3];                    // 176
    float gravity;                             // 188
    float facing_side[3];                      // 192
    float pad2;
    float facing_up[3];                        // 208
    float pad3;
};
static_assert(sizeof(ORMParticleConstants) == 224);
static_assert(offsetof(ORMParticleConstants, size_and_opacity_change1) == 32);
static_assert(offsetof(ORMParticleConstants, distance_life) == 80);
static_assert(offsetof(ORMParticleConstants, world_matrix) == 96);
static_assert(offsetof(ORMParticleConstants, color_change) == 160);
static_assert(offsetof(ORMParticleConstants, facing_up) == 208);

// What every emitter of a frame shares.
struct GFXParticleFrame {
    float camera[4][4];   // the view-projection rows
    float light[3];       // ambient + sun colour
    float fraction;       // between the last two steps
    double clock_seconds; // the engine clock, turning the textures
};

// The constants of one emitter. A wave frequency of 0 has no wave (its
// divided intensity is 0, not a division by zero); the stage slopes are 0
// where their stage has no length.
void FillParticleConstants(const GParticleEffectParams& block, const float world[3][4],
                           const GFXParticleFrame& frame, ORMParticleConstants& out);

// The particles an emitter draws: its count held to 0 .. the shared buffer.
uint32_t ParticleDrawCount(int32_t count);

// The table's emitters in set order; nothing at all when there is none.
// Emitters whose block is not the game's are passed over.
void DrawParticles(dxdevice& device, const GFXORMBatchTable& table, GFXORM_shared_resources& resources,
                   const GFXParticleFrame& frame);

// The particle textures there are: the bare names (without ".dds") of the
// files "Resource\Other\Particle\*.dds" on disk and in the packs, sorted,
// as a script names them. Filled at start-up by SetUp_ParticleTextureList.
std::vector<std::string>& gfx_particle_texture_list();
void SetUp_ParticleTextureList();
