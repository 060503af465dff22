// The map-object renderer's effects, instance records, input layouts and
// shared buffers, held in one process-wide record that the engine fills at
// start-up and empties at shutdown.
//
// The instance records are larger than GL's sixteen vertex attributes allow,
// so the shaders do not read them as attributes: the device binds the buffer
// of every vertex slot as the storage block of the same binding, and the
// vertex shaders fetch their instance's record from the block of slot 2 (1
// for the other kinds) by gl_InstanceID. The input layouts still name the
// records' elements for the slot's stride and step rate.
//
// One 512-record instance buffer per kind is shared by every draw of that
// kind; a batch maps it with write-discard, fills up to 512 records, unmaps
// and draws (GFXInstanceWriter), so an instanced draw carries at most 512.
//
// Threads: set-up, release and every use run on the render thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/dxbuffer.h"
#include "render/dxeffect.h"

class dxdevice;
class dxfont;
class dxshader_resource;
class dxtexture;
class GFXMapScene;
class GFXModeledObject;

// ---- instance and vertex records (little-endian, packed) ----

// Stream 2 of the three permutation effects.
struct ORMInstance {
    float instance_world_matrix[3][4];     // 0
    int32_t instance_animation_frame;      // 48
    float instance_transparency[2];        // 52: opacity at height 0, change per unit of height
    int32_t instance_light_count;          // 60
    float instance_light_position[6][3];   // 64
    float instance_light_color[6][3];      // 136
    float instance_player_color[3];        // 208
    float instance_ambient_color[3];       // 220
    float instance_clip_z;                 // 232
    float instance_fog_color[3];           // 236
    float instance_fog_factor[2];          // 248
};
static_assert(sizeof(ORMInstance) == 256);
static_assert(offsetof(ORMInstance, instance_light_position) == 64);
static_assert(offsetof(ORMInstance, instance_light_color) == 136);
static_assert(offsetof(ORMInstance, instance_player_color) == 208);
static_assert(offsetof(ORMInstance, instance_clip_z) == 232);
static_assert(offsetof(ORMInstance, instance_fog_factor) == 248);

// Stream 1 of the fog-of-war and shadow effects.
struct ORMTransformInstance {
    float instance_world_matrix[3][4]; // 0
    int32_t instance_animation_frame;  // 48
};
static_assert(sizeof(ORMTransformInstance) == 52);

// Stream 1 of the highlight effect.
struct ORMHighlightInstance {
    float instance_render_matrix[4][4]; // 0
    int32_t instance_animation_frame;   // 64
    float instance_shift[3];            // 68
    float instance_color[4];            // 80
};
static_assert(sizeof(ORMHighlightInstance) == 96);

// Stream 1 of the sphere effect.
struct ORMSphereInstance {
    float instance_translation[3]; // 0
    float instance_scale[3];       // 12
    float instance_color[3];       // 24
};
static_assert(sizeof(ORMSphereInstance) == 36);

// Stream 0 of the particle effect: one corner of a particle quad.
struct ORMParticleVertex {
    float time;                     // 0
    float sphere_emission_point[3]; // 4
    float cube_emission_point[3];   // 16
    float direction_sincos[2];      // 28
    float pitch_factor;             // 36
    float face_vector[2];           // 40
};
static_assert(sizeof(ORMParticleVertex) == 48);
static_assert(offsetof(ORMParticleVertex, face_vector) == 40);

inline constexpr uint32_t orm_instance_buffer_records = 512;
inline constexpr uint32_t orm_particle_count = 4096;
inline constexpr uint32_t orm_particle_vertices = orm_particle_count * 4;
inline constexpr uint32_t orm_particle_indices = orm_particle_count * 6;

// The shared particle quads: MT19937 seeded 2777, every draw in a fixed order,
// so the bytes are the same on every run.
std::vector<ORMParticleVertex> MakeParticleVertices();
std::vector<uint16_t> MakeParticleIndices();

// ---- instance-buffer mapping ----

// Fills one shared instance buffer batch by batch: Next maps the buffer with
// write-discard when no mapping is open and hands out the next record; when
// Full, the caller calls Close (unmaps, returns the count) and draws that many
// instances. After the last twin, a Count above zero is closed and drawn the
// same way, so no empty draw is ever issued.
template <class Record>
class GFXInstanceWriter {
public:
    GFXInstanceWriter(dxdevice& device, dxvertex_buffer_base& buffer) : device_(device), buffer_(buffer) {}
    ~GFXInstanceWriter() { Close(); }
    GFXInstanceWriter(const GFXInstanceWriter&) = delete;
    GFXInstanceWriter& operator=(const GFXInstanceWriter&) = delete;

    Record& Next();
    bool Full() const { return count_ >= buffer_.count; }
    uint32_t Count() const { return count_; }
    // Unmaps an open mapping; the records written since it opened.
    uint32_t Close();

private:
    dxdevice& device_;
    dxvertex_buffer_base& buffer_;
    Record* records_ = nullptr;
    uint32_t count_ = 0;
};

// ---- effects ----

// The interface of the three permutation effects, in slot order. A texture
// binding is stored in the effect and reaches the device when a pass of the
// effect is next applied; an empty reference unbinds the slot.
class map_object_shared_fx {
public:
    // "animation" of vs_animated and vs_animated_normal_mapped.
    virtual void SetAnimationTexture(const std::shared_ptr<dxshader_resource>& texture) = 0;
    // Slot 1 of the eight pixel shaders.
    virtual void SetBaseTexture(const std::shared_ptr<dxshader_resource>& texture) = 0;
    // Slot 2 of the four ps_mask shaders.
    virtual void SetPlayerMaskTexture(const std::shared_ptr<dxshader_resource>& texture) = 0;
    // "texture_overlay" of the four overlay shaders.
    virtual void SetOverlayTexture(const std::shared_ptr<dxshader_resource>& texture) = 0;
    // "texture_normal_map" of the four normal-mapped shaders.
    virtual void SetNormalMapTexture(const std::shared_ptr<dxshader_resource>& texture) = 0;
    // Slot 0 of the eight pixel shaders.
    virtual void SetShadowMap(const std::shared_ptr<dxshader_resource>& texture) = 0;
    // Writes cb_per_frame (write-discard) from the scene; alpha_test_threshold
    // is 0 for the transparent pass, 0.5 for the opaque one.
    virtual void UpdatePerFrame(const GFXMapScene& scene, bool transparent) = 0;

protected:
    ~map_object_shared_fx() = default;
};

// The sixteen permutation techniques of one effect, in constructor order:
// animated before static, mask before nomask, nooverlay before overlay,
// nonormal before normal.
inline constexpr int orm_permutations = 16;
int ORMPermutationIndex(bool animated, bool mask, bool overlay, bool normal);
// "animated_mask_nooverlay_nonormal" .. "static_nomask_overlay_normal".
std::string ORMPermutationName(int index);

// The six texture operations, shared by the three permutation effects.
class map_object_permutation_fx : public map_object_shared_fx, public dxeffect {
public:
    map_object_permutation_fx(const char* name, dxdevice& device);

    void SetAnimationTexture(const std::shared_ptr<dxshader_resource>& texture) override;
    void SetBaseTexture(const std::shared_ptr<dxshader_resource>& texture) override;
    void SetPlayerMaskTexture(const std::shared_ptr<dxshader_resource>& texture) override;
    void SetOverlayTexture(const std::shared_ptr<dxshader_resource>& texture) override;
    void SetNormalMapTexture(const std::shared_ptr<dxshader_resource>& texture) override;
    void SetShadowMap(const std::shared_ptr<dxshader_resource>& texture) override;

    // By ORMPermutationIndex.
    std::vector<dxeffect_pass>* permutations[orm_permutations] = {};
    std::shared_ptr<dxconstant_buffer_base> cb_per_frame;
};

// Which cb_per_frame layout a permutation effect writes.
enum class ORMView : int { AboveWater, BelowWater, Reflection };
inline constexpr uint32_t orm_per_frame_bytes[3] = {192, 208, 176};
// The cb_per_frame bytes of that view for the scene (bytes that no field
// covers stay as they are in `out`).
void FillMapObjectPerFrame(ORMView view, const GFXMapScene& scene, bool transparent, unsigned char* out);

class map_object_above_water_fx : public map_object_permutation_fx {
public:
    explicit map_object_above_water_fx(dxdevice& device);
    void UpdatePerFrame(const GFXMapScene& scene, bool transparent) override;
};

class map_object_below_water_fx : public map_object_permutation_fx {
public:
    explicit map_object_below_water_fx(dxdevice& device);
    void UpdatePerFrame(const GFXMapScene& scene, bool transparent) override;
};

class map_object_reflection_fx : public map_object_permutation_fx {
public:
    explicit map_object_reflection_fx(dxdevice& device);
    void UpdatePerFrame(const GFXMapScene& scene, bool transparent) override;
};

class map_object_fow_fx : public dxeffect {
public:
    explicit map_object_fow_fx(dxdevice& device);
    std::vector<dxeffect_pass>* map_object_fow_animated;
    std::vector<dxeffect_pass>* map_object_fow_animated_alpha_only;
    std::vector<dxeffect_pass>* map_object_fow_static;
    std::vector<dxeffect_pass>* map_object_fow_static_alpha_only;
    std::shared_ptr<dxconstant_buffer_base> cb_per_frame;
};

class map_object_shadow_fx : public dxeffect {
public:
    explicit map_object_shadow_fx(dxdevice& device);
    std::vector<dxeffect_pass>* map_object_shadow_animated;
    std::vector<dxeffect_pass>* map_object_shadow_static;
    std::shared_ptr<dxconstant_buffer_base> cb_per_frame;
};

class map_object_particles_fx : public dxeffect {
public:
    explicit map_object_particles_fx(dxdevice& device);
    std::vector<dxeffect_pass>* render;
    std::shared_ptr<dxconstant_buffer_base> cb_per_frame;
    std::shared_ptr<dxconstant_buffer_base> cb_per_instance;
};

class map_object_highlights_fx : public dxeffect {
public:
    explicit map_object_highlights_fx(dxdevice& device);
    std::vector<dxeffect_pass>* map_object_highlights_animated;
    std::vector<dxeffect_pass>* map_object_highlights_static;
};

class map_object_spheres_fx : public dxeffect {
public:
    explicit map_object_spheres_fx(dxdevice& device);
    std::vector<dxeffect_pass>* map_object_spheres;
    std::shared_ptr<dxconstant_buffer_base> cb_per_frame;
};

// ---- the shared record ----

using GFXInputLayout = std::shared_ptr<dxinterface_wrapper<ID3D11InputLayout>>;

struct GFXORM_shared_resources {
    dxfont* debugFont = nullptr; // "Art/Fonts/Lucida Console18.dxfont", owned by the font manager
    std::shared_ptr<map_object_fow_fx> fowEffect;
    GFXInputLayout fowLayoutAnimated;                      // F-A
    GFXInputLayout fowLayoutStatic;                        // F-S
    std::shared_ptr<dxvertex_buffer_base> fowInstances;    // 512 x ORMTransformInstance
    std::shared_ptr<map_object_highlights_fx> highlightEffect;
    GFXInputLayout highlightLayoutAnimated;                // H-A
    GFXInputLayout highlightLayoutStatic;                  // H-S
    std::shared_ptr<dxvertex_buffer_base> highlightInstances; // 512 x ORMHighlightInstance
    std::shared_ptr<map_object_particles_fx> particleEffect;
    GFXInputLayout particleLayout;                         // P
    std::shared_ptr<dxvertex_buffer_base> particleVertices; // 16384 x ORMParticleVertex, immutable
    std::shared_ptr<dxindex_buffer> particleIndices;        // 24576 16-bit, immutable
    std::shared_ptr<map_object_shadow_fx> shadowEffect;
    GFXInputLayout shadowLayoutAnimated;                   // S-A
    GFXInputLayout shadowLayoutStatic;                     // S-S
    std::shared_ptr<dxvertex_buffer_base> shadowInstances; // 512 x ORMTransformInstance
    std::shared_ptr<map_object_spheres_fx> sphereEffect;
    GFXInputLayout sphereLayout;                           // SP
    std::shared_ptr<dxvertex_buffer_base> sphereInstances; // 512 x ORMSphereInstance
    std::shared_ptr<map_object_above_water_fx> aboveWaterEffect;
    std::shared_ptr<map_object_below_water_fx> belowWaterEffect;
    std::shared_ptr<map_object_reflection_fx> reflectionEffect;
    GFXInputLayout mainLayoutAnimated;                     // M-A
    GFXInputLayout mainLayoutStatic;                       // M-S
    GFXInputLayout mainLayoutAnimatedNormal;               // M-AN
    GFXInputLayout mainLayoutStaticNormal;                 // M-SN
    std::shared_ptr<dxvertex_buffer_base> mainInstances;   // 512 x ORMInstance
    std::shared_ptr<dxtexture> emptyTexel; // for a caster without a base texture, shared with the terrain
};

GFXORM_shared_resources& gfx_orm_shared_resources();

// Every field but the font, in field order, with the renderer's device;
// then the debug font from the font manager.
void SetUp_MapObjectEffects();
// The same with another device and without the font (tests).
void SetUp_MapObjectEffects(dxdevice& device);
// Drops every field but the font, in field order.
void Release_MapObjectEffects();

// ---- instance contents ----

// One ORMInstance for the twin: world rows with the object's vertical move
// added to the height, frame 0, transparency, lights (entries past the count
// zeroed), player colour, ambient (darkened for creatures in dim light),
// water height, underwater fog colour and factors of the twin's cell.
void FillMapObjectInstance(ORMInstance& out, const GFXMapScene& scene, const GFXModeledObject& twin);
// A channel of the creature ambient: the template factor t applies fully at
// ambient 0.25 or less and not at all from 0.40.
float CreatureAmbient(float ambient, float factor);
