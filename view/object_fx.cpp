/*
 * Builds and holds the device objects that the map-object passes draw with, and computes the bytes
 * those passes upload. SetUp_MapObjectEffects creates each effect first, then the input layouts
 * that depend on its passes, then the instance buffers, and stores them all in one static record
 * that gfx_orm_shared_resources hands out. During a frame a pass fills an effect's constant
 * buffer, binds textures to the slots of its permutation, and streams instance records through
 * GFXInstanceWriter, which maps a buffer on demand and unmaps it before the draw. The byte
 * offsets, element lists and texture slots written here have to agree with the compiled shaders,
 * so a change on one side needs the same change on the other. Release_MapObjectEffects resets the
 * record's shared pointers.
 */
#include "view/object_fx.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "game/unit_creature.h"
#include "render/builtin_effects.h"
#include "render/dxdevice.h"
#include "render/raster.h"
#include "scene/map_scene.h"
#include "scene/render_twin.h"
#include "util/log.h"
#include "util/trace.h"
#include "view/empty_texel.h"

namespace {

// The single record behind gfx_orm_shared_resources. Its shared pointers are null until set-up has
// run and again after the release.
GFXORM_shared_resources shared_resources;

// DXGI's R32_SINT, which the device layer reads as one 32-bit integer.
constexpr DXGI_FORMAT format_r32_sint = 43;

// Bytes and size of a built-in effect by name. The constructors below call it twice, once for each
// half of the pair, because the base class takes them as separate arguments.
std::pair<const unsigned char*, size_t> container(const char* name)
{
    return builtin_effect(name);
}

// u = w / 2^32 in single precision: 1 only where w rounds up to 2^32.
float uniform(std::mt19937& random)
{
    // A float has 24 significant bits, so draws from 4294967168 upwards round to 2^32 and give
    // exactly 1; callers must accept the closed range 0..1.
    return static_cast<float>(random()) / 4294967296.0f;
}

// A uniform point of the unit ball by rejection from the cube [lo, hi]^3,
// with the sums in this order so the bytes do not depend on the compiler.
void shell_point(std::mt19937& random, float out[3])
{
    const float lo = -1.0f, hi = 1.0000001f;
    const float span = hi - lo; // rounds to 2
    for (;;) {
        // One draw per statement keeps the order x, y, z fixed. A rejected try has used up three
        // draws as well, so the number consumed per point varies.
        const float x = uniform(random) * span + lo;
        const float y = uniform(random) * span + lo;
        const float z = uniform(random) * span + lo;
        const float yy = y * y, xx = x * x, zz = z * z;
        const float sum = (yy + xx) + zz;
        const float length = std::sqrt(sum);
        // Zero length is rejected because the code below divides by it, and lengths above 1 lie in
        // the cube's corners. About 52 of 100 tries pass, the ball's share of the cube.
        if (!(length > 0.0f && length <= 1.0f))
            continue;
        // The general form maps the length onto a shell from an inner to an outer radius. With
        // radii 0 and 1 it leaves r equal to length, so the point stays where it was drawn, up to
        // rounding.
        const float r = (1.0f - 0.0f) * length + 0.0f;
        out[0] = x / length * r;
        out[1] = y / length * r;
        out[2] = z / length * r;
        return;
    }
}

// Made once, so that binding a texture per batch allocates nothing.
const std::string permutation_ps[8] = {
    "ps_mask_nooverlay_nonormal",   "ps_mask_nooverlay_normal",     "ps_mask_overlay_nonormal",
    "ps_mask_overlay_normal",       "ps_nomask_nooverlay_nonormal", "ps_nomask_nooverlay_normal",
    "ps_nomask_overlay_nonormal",   "ps_nomask_overlay_normal",
};
// Indices into permutation_ps, in the same order as its strings. They equal the low three bits of
// ORMPermutationIndex: 4 for no mask, 2 for overlay, 1 for normal map.
enum : int { mask_nooverlay_nonormal, mask_nooverlay_normal, mask_overlay_nonormal, mask_overlay_normal,
             nomask_nooverlay_nonormal, nomask_nooverlay_normal, nomask_overlay_nonormal, nomask_overlay_normal };
const std::string vs_animated = "vs_animated", vs_animated_normal_mapped = "vs_animated_normal_mapped";

// The offset counts bytes while the count is in floats. memcpy puts no alignment demand on the
// destination and never reads it, which suits mapped memory.
void put(unsigned char* out, size_t offset, const float* values, size_t count)
{
    std::memcpy(out + offset, values, count * sizeof(float));
}

// The per-vertex part, read from slot 0. The bone fields come last, so the static list is a prefix
// of the animated one. No byte offsets are passed, so the adds must stay in the order of the
// vertex's fields.
dxinput_elements mesh_elements(bool animated)
{
    dxinput_elements e;
    e.add("position", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, false, 0);
    e.add("normal", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, false, 0);
    e.add("texcoord", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
    if (animated) {
        e.add("bone_id", 0, DXGI_FORMAT_R8G8B8A8_UINT, 0, false, 0);
        e.add("bone_weight", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0, false, 0);
    }
    return e;
}

// Slot 1, advancing once per instance: three matrix rows of 16 bytes and a 4-byte frame, 52 bytes
// in all. It has to match ORMTransformInstance field by field.
void add_transform_instance(dxinput_elements& e)
{
    for (uint32_t i = 0; i < 3; ++i)
        e.add("instance_world_matrix", i, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, true, 1);
    e.add("instance_animation_frame", 0, format_r32_sint, 1, true, 1);
}

// Four matrix rows instead of three, then frame, shift and colour: 64 + 4 + 12 + 16 = 96 bytes per
// instance in slot 1.
void add_highlight_instance(dxinput_elements& e)
{
    for (uint32_t i = 0; i < 4; ++i)
        e.add("instance_render_matrix", i, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, true, 1);
    e.add("instance_animation_frame", 0, format_r32_sint, 1, true, 1);
    e.add("instance_shift", 0, DXGI_FORMAT_R32G32B32_FLOAT, 1, true, 1);
    e.add("instance_color", 0, DXGI_FORMAT_R32G32B32A32_FLOAT, 1, true, 1);
}

// The instance data sits in slot 2 even without tangents, so plain and normal-mapped draws bind
// the instance buffer to the same slot; slot 1 is left for the tangent stream. The instance fields
// add up to 256 bytes.
void add_main_instance(dxinput_elements& e, bool normal_mapped)
{
    if (normal_mapped) {
        e.add("tangent_u", 0, DXGI_FORMAT_R32G32B32_FLOAT, 1, false, 0);
        e.add("tangent_v", 0, DXGI_FORMAT_R32G32B32_FLOAT, 1, false, 0);
    }
    for (uint32_t i = 0; i < 3; ++i)
        e.add("instance_world_matrix", i, DXGI_FORMAT_R32G32B32A32_FLOAT, 2, true, 1);
    e.add("instance_animation_frame", 0, format_r32_sint, 2, true, 1);
    e.add("instance_transparency", 0, DXGI_FORMAT_R32G32_FLOAT, 2, true, 1);
    e.add("instance_light_count", 0, format_r32_sint, 2, true, 1);
    // All six light slots are declared whatever the count. The 6 here must equal the bound of the
    // light loop in FillMapObjectInstance.
    for (uint32_t i = 0; i < 6; ++i)
        e.add("instance_light_position", i, DXGI_FORMAT_R32G32B32_FLOAT, 2, true, 1);
    for (uint32_t i = 0; i < 6; ++i)
        e.add("instance_light_color", i, DXGI_FORMAT_R32G32B32_FLOAT, 2, true, 1);
    e.add("instance_player_color", 0, DXGI_FORMAT_R32G32B32_FLOAT, 2, true, 1);
    e.add("instance_ambient_color", 0, DXGI_FORMAT_R32G32B32_FLOAT, 2, true, 1);
    e.add("instance_clip_z", 0, DXGI_FORMAT_R32_FLOAT, 2, true, 1);
    e.add("instance_fog_color", 0, DXGI_FORMAT_R32G32B32_FLOAT, 2, true, 1);
    e.add("instance_fog_factor", 0, DXGI_FORMAT_R32G32_FLOAT, 2, true, 1);
}

// Direct3D checks an input layout against a vertex shader's input signature, so a pass is needed;
// the technique's first one is taken, and the technique must have at least one. The effect
// therefore has to exist before its layouts.
GFXInputLayout layout_for(dxdevice& device, dxeffect& effect, const std::string& technique,
                          const dxinput_elements& elements)
{
    return device.create_input_layout(effect.get_technique(technique).front(), elements);
}

} // namespace

// ---- particles ----

std::vector<ORMParticleVertex> MakeParticleVertices()
{
    // The fixed seed gives the same particles on every run. The values depend on the order of the
    // draws below, so adding or moving one changes every particle after it.
    std::mt19937 random(2777);
    std::vector<ORMParticleVertex> vertices;
    vertices.reserve(orm_particle_vertices);
    // Upper left, upper right, lower left, lower right; MakeParticleIndices relies on this order.
    static const float faces[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (uint32_t n = 0; n < orm_particle_count; ++n) {
        ORMParticleVertex v{};
        shell_point(random, v.sphere_emission_point);
        // Maps 0..1 onto -1..1: a draw of 0.25 becomes -0.5.
        for (float& c : v.cube_emission_point)
            c = 2.0f * uniform(random) - 1.0f;
        v.pitch_factor = uniform(random);
        v.time = uniform(random);
        // A random angle over the full circle, stored as sine first and cosine second: a draw of
        // 0.25 gives about (1, 0).
        const float theta = 6.2831855f * uniform(random);
        v.direction_sincos[0] = std::sin(theta);
        v.direction_sincos[1] = std::cos(theta);
        // The four corners share all the random values of their particle and differ only in
        // face_vector, so they move together and the quad keeps its shape.
        for (const auto& face : faces) {
            v.face_vector[0] = face[0];
            v.face_vector[1] = face[1];
            vertices.push_back(v);
        }
    }
    return vertices;
}

std::vector<uint16_t> MakeParticleIndices()
{
    std::vector<uint16_t> indices;
    indices.reserve(orm_particle_indices);
    for (uint32_t n = 0; n < orm_particle_count; ++n) {
        // Two triangles per quad, sharing the edge between corners 1 and 2. Particle 2 starts at
        // vertex 8 and gives 8, 9, 10 and 9, 11, 10. The 16-bit indices limit the set to 65536
        // vertices, or 16384 particles.
        const uint32_t b = 4 * n;
        for (uint32_t k : {b, b + 1, b + 2, b + 1, b + 3, b + 2})
            indices.push_back(static_cast<uint16_t>(k));
    }
    return indices;
}

// ---- instance writer ----

template <class Record>
Record& GFXInstanceWriter<Record>::Next()
{
    // The buffer is mapped by the first record after a Close, so a run without twins never touches
    // the device.
    if (!records_) {
        records_ = static_cast<Record*>(device_.map_vertex_buffer(true, buffer_));
        count_ = 0;
    }
    // No capacity test here: the caller has to ask Full after each record and call Close when it
    // says so, as DrawInstances does. The reference points into the mapped buffer and ends with
    // Close.
    return records_[count_++];
}

// Ends the mapping and returns how many records to draw. It must come before the draw, since
// Direct3D 11 does not draw from a mapped buffer. Without an open mapping it returns 0.
template <class Record>
uint32_t GFXInstanceWriter<Record>::Close()
{
    if (!records_)
        return 0;
    device_.unmap_buffer(buffer_);
    records_ = nullptr;
    // Saved before the reset: the count has to read 0 afterwards, or DrawInstances would issue a
    // second draw for a batch that was already flushed.
    const uint32_t written = count_;
    count_ = 0;
    return written;
}

// The member bodies are in this source file, so other files can link only against the record types
// instantiated here. A new record type needs its own line.
template class GFXInstanceWriter<ORMInstance>;
template class GFXInstanceWriter<ORMTransformInstance>;
template class GFXInstanceWriter<ORMHighlightInstance>;
template class GFXInstanceWriter<ORMSphereInstance>;

// ---- permutation effects ----

int ORMPermutationIndex(bool animated, bool mask, bool overlay, bool normal)
{
    // Bit 8 means static, 4 no mask, 2 overlay, 1 normal map; the first two are set when the
    // feature is absent. A static object with mask and overlay but no normal map gets 8 + 0 + 2 +
    // 0 = 10.
    return (animated ? 0 : 8) + (mask ? 0 : 4) + (overlay ? 2 : 0) + (normal ? 1 : 0);
}

// The inverse of ORMPermutationIndex, spelled as the technique's name: 10 gives
// "static_mask_overlay_nonormal". The constructor below looks techniques up by these strings, so
// they must match the effect's own names.
std::string ORMPermutationName(int index)
{
    std::string name = index & 8 ? "static" : "animated";
    name += index & 4 ? "_nomask" : "_mask";
    name += index & 2 ? "_overlay" : "_nooverlay";
    name += index & 1 ? "_normal" : "_nonormal";
    return name;
}

map_object_permutation_fx::map_object_permutation_fx(const char* name, dxdevice& device)
    : dxeffect(name, device, container(name).first, container(name).second)
{
    // The table holds pointers to techniques that belong to the effect itself, so a permutation
    // must not be used after its effect is gone.
    for (int i = 0; i < orm_permutations; ++i)
        permutations[i] = &get_technique(ORMPermutationName(i));
    cb_per_frame = get_constant_buffer("cb_per_frame");
}

// Normal-mapped objects have a vertex shader of their own, so the texture is set on both animated
// shaders.
void map_object_permutation_fx::SetAnimationTexture(const std::shared_ptr<dxshader_resource>& texture)
{
    set_vs_texture(vs_animated, texture);
    set_vs_texture(vs_animated_normal_mapped, texture);
}

// Slot 1 in all eight pixel shaders; slot 0 belongs to the shadow map.
void map_object_permutation_fx::SetBaseTexture(const std::shared_ptr<dxshader_resource>& texture)
{
    for (const std::string& ps : permutation_ps)
        set_ps_texture(ps, 1, texture);
}

// The first four names are the shaders with a mask, where it takes slot 2.
void map_object_permutation_fx::SetPlayerMaskTexture(const std::shared_ptr<dxshader_resource>& texture)
{
    for (int i = 0; i < 4; ++i)
        set_ps_texture(permutation_ps[i], 2, texture);
}

// The optional textures are packed without gaps after the base texture, in the order mask, normal
// map, overlay. The overlay comes last, so its slot is 2 plus one for a mask and one for a normal
// map: 3, 4, 2 and 3 for the four shaders here.
void map_object_permutation_fx::SetOverlayTexture(const std::shared_ptr<dxshader_resource>& texture)
{
    set_ps_texture(permutation_ps[mask_overlay_nonormal], 3, texture);
    set_ps_texture(permutation_ps[mask_overlay_normal], 4, texture);
    set_ps_texture(permutation_ps[nomask_overlay_nonormal], 2, texture);
    set_ps_texture(permutation_ps[nomask_overlay_normal], 3, texture);
}

// The normal map precedes the overlay, so only the mask shifts it: slot 3 with a mask, slot 2
// without.
void map_object_permutation_fx::SetNormalMapTexture(const std::shared_ptr<dxshader_resource>& texture)
{
    set_ps_texture(permutation_ps[mask_nooverlay_normal], 3, texture);
    set_ps_texture(permutation_ps[mask_overlay_normal], 3, texture);
    set_ps_texture(permutation_ps[nomask_nooverlay_normal], 2, texture);
    set_ps_texture(permutation_ps[nomask_overlay_normal], 2, texture);
}

void map_object_permutation_fx::SetShadowMap(const std::shared_ptr<dxshader_resource>& texture)
{
    for (const std::string& ps : permutation_ps)
        set_ps_texture(ps, 0, texture);
}

// Bytes 0 to 159 are common to the three views. Behind them the reflection has only the threshold
// at 160; above water has the fog plane at 160, the fog colour at 176 and the threshold at 188;
// below water puts the eye at 160 and so moves each of these by 16. Padding bytes are not written.
void FillMapObjectPerFrame(ORMView view, const GFXMapScene& scene, bool transparent, unsigned char* out)
{
    // Splits the sunlight into a part that shadow leaves alone and a part it can remove; together
    // they give the full sun colour. An intensity of 0.6 turns a channel of 1.0 into 0.4 and 0.6.
    const float s = scene.shadow_light.intensity;
    float independent[3], dependent[3];
    for (int c = 0; c < 3; ++c) {
        independent[c] = scene.sun_color[c] * (1.0f - s);
        dependent[c] = scene.sun_color[c] * s;
    }
    put(out, 0, independent, 3);
    put(out, 16, dependent, 3);
    put(out, 32, scene.sun_direction, 3);
    put(out, 48, &scene.camera.viewProjection[0][0], 16);
    put(out, 112, &scene.shadow_light.textureRows[0][0], 12);
    const float threshold = transparent ? 0.0f : 0.5f;
    if (view == ORMView::Reflection) {
        put(out, 160, &threshold, 1);
        return;
    }
    const size_t fog = view == ORMView::BelowWater ? 176 : 160;
    if (view == ORMView::BelowWater)
        put(out, 160, scene.camera.eye, 3);
    // Stays zero when the fog range is empty or negative, which makes the fog term 0 everywhere
    // and avoids dividing by zero.
    float matrix[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float f0 = scene.view.fogNear, range = scene.view.fogFar - scene.view.fogNear;
    if (range > 0.0f) {
        const float* d = scene.camera.forward;
        const float* p = scene.camera.eye;
        const float pd = p[0] * d[0] + p[1] * d[1] + p[2] * d[2];
        for (int c = 0; c < 3; ++c)
            matrix[c] = d[c] / range;
        // The four values form a plane: its dot product with (x, y, z, 1) is the distance along
        // the view direction less fogNear, over the range. With fog from 1000 to 3000, a point
        // 2000 ahead of the eye gives 0.5.
        matrix[3] = (-pd - f0) / range;
    }
    put(out, fog, matrix, 4);
    put(out, fog + 16, scene.view.fogColor, 3);
    // The colour fills 12 bytes of its 16-byte slot and the threshold uses the remaining 4.
    put(out, fog + 28, &threshold, 1);
}

namespace {

void update_per_frame(dxeffect& effect, const std::shared_ptr<dxconstant_buffer_base>& cb, ORMView view,
                      const GFXMapScene& scene, bool transparent)
{
    // An effect without this constant buffer has nothing to update.
    if (!cb)
        return;
    auto* bytes = reinterpret_cast<unsigned char*>(effect.device.map_constant_buffer(*cb));
    FillMapObjectPerFrame(view, scene, transparent, bytes);
    effect.device.unmap_buffer(*cb);
}

} // namespace

map_object_above_water_fx::map_object_above_water_fx(dxdevice& device)
    : map_object_permutation_fx("map_object_above_water", device)
{
}

// The three UpdatePerFrame versions differ only in the view they pass, which must fit the effect
// because it selects the buffer layout.
void map_object_above_water_fx::UpdatePerFrame(const GFXMapScene& scene, bool transparent)
{
    update_per_frame(*this, cb_per_frame, ORMView::AboveWater, scene, transparent);
}

map_object_below_water_fx::map_object_below_water_fx(dxdevice& device)
    : map_object_permutation_fx("map_object_below_water", device)
{
}

void map_object_below_water_fx::UpdatePerFrame(const GFXMapScene& scene, bool transparent)
{
    update_per_frame(*this, cb_per_frame, ORMView::BelowWater, scene, transparent);
}

map_object_reflection_fx::map_object_reflection_fx(dxdevice& device)
    : map_object_permutation_fx("map_object_reflection", device)
{
}

void map_object_reflection_fx::UpdatePerFrame(const GFXMapScene& scene, bool transparent)
{
    update_per_frame(*this, cb_per_frame, ORMView::Reflection, scene, transparent);
}

// ---- the other effects ----

map_object_fow_fx::map_object_fow_fx(dxdevice& device)
    : dxeffect("map_object_fow", device, container("map_object_fow").first, container("map_object_fow").second),
      map_object_fow_animated(&get_technique("map_object_fow_animated")),
      map_object_fow_animated_alpha_only(&get_technique("map_object_fow_animated_alpha_only")),
      map_object_fow_static(&get_technique("map_object_fow_static")),
      map_object_fow_static_alpha_only(&get_technique("map_object_fow_static_alpha_only")),
      cb_per_frame(get_constant_buffer("cb_per_frame"))
{
}

// The base class is constructed first, so the effect is loaded by the time the member initialisers
// look up its techniques and buffer.
map_object_shadow_fx::map_object_shadow_fx(dxdevice& device)
    : dxeffect("map_object_shadow", device, container("map_object_shadow").first,
               container("map_object_shadow").second),
      map_object_shadow_animated(&get_technique("map_object_shadow_animated")),
      map_object_shadow_static(&get_technique("map_object_shadow_static")),
      cb_per_frame(get_constant_buffer("cb_per_frame"))
{
}

map_object_particles_fx::map_object_particles_fx(dxdevice& device)
    : dxeffect("map_object_particles", device, container("map_object_particles").first,
               container("map_object_particles").second),
      render(&get_technique("render")), cb_per_frame(get_constant_buffer("cb_per_frame")),
      cb_per_instance(get_constant_buffer("cb_per_instance"))
{
}

// This effect takes no constant buffer; its instances carry a four-row render matrix instead.
map_object_highlights_fx::map_object_highlights_fx(dxdevice& device)
    : dxeffect("map_object_highlights", device, container("map_object_highlights").first,
               container("map_object_highlights").second),
      map_object_highlights_animated(&get_technique("map_object_highlights_animated")),
      map_object_highlights_static(&get_technique("map_object_highlights_static"))
{
}

map_object_spheres_fx::map_object_spheres_fx(dxdevice& device)
    : dxeffect("map_object_spheres", device, container("map_object_spheres").first,
               container("map_object_spheres").second),
      map_object_spheres(&get_technique("map_object_spheres")), cb_per_frame(get_constant_buffer("cb_per_frame"))
{
}

// ---- the shared record ----

GFXORM_shared_resources& gfx_orm_shared_resources()
{
    return shared_resources;
}

// Every effect precedes its layouts, which are checked against its passes. Assigning to the shared
// record drops whatever it held before.
void SetUp_MapObjectEffects(dxdevice& device)
{
    GFXORM_shared_resources& r = shared_resources;
    // All instance buffers hold the same number of records. Longer runs are split into several
    // draws by DrawInstances, so this bounds a single draw and not the number of objects.
    const uint32_t n = orm_instance_buffer_records;

    r.fowEffect = std::make_shared<map_object_fow_fx>(device);
    {
        dxinput_elements animated = mesh_elements(true), fixed = mesh_elements(false);
        add_transform_instance(animated);
        add_transform_instance(fixed);
        r.fowLayoutAnimated = layout_for(device, *r.fowEffect, "map_object_fow_animated", animated);
        r.fowLayoutStatic = layout_for(device, *r.fowEffect, "map_object_fow_static", fixed);
    }
    // No initial contents: instance buffers are filled through the writer during the passes,
    // unlike the particle buffers, which get their data at creation.
    r.fowInstances = device.create_vertex_buffer(sizeof(ORMTransformInstance), n, nullptr);

    r.highlightEffect = std::make_shared<map_object_highlights_fx>(device);
    {
        dxinput_elements animated = mesh_elements(true), fixed = mesh_elements(false);
        add_highlight_instance(animated);
        add_highlight_instance(fixed);
        r.highlightLayoutAnimated =
            layout_for(device, *r.highlightEffect, "map_object_highlights_animated", animated);
        r.highlightLayoutStatic = layout_for(device, *r.highlightEffect, "map_object_highlights_static", fixed);
    }
    r.highlightInstances = device.create_vertex_buffer(sizeof(ORMHighlightInstance), n, nullptr);

    r.particleEffect = std::make_shared<map_object_particles_fx>(device);
    {
        // Every element is per vertex and there is no instance stream.
        dxinput_elements e;
        e.add("time", 0, DXGI_FORMAT_R32_FLOAT, 0, false, 0);
        e.add("sphere_emission_point", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, false, 0);
        e.add("cube_emission_point", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, false, 0);
        e.add("direction_sincos", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
        e.add("pitch_factor", 0, DXGI_FORMAT_R32_FLOAT, 0, false, 0);
        e.add("face_vector", 0, DXGI_FORMAT_R32G32_FLOAT, 0, false, 0);
        r.particleLayout = layout_for(device, *r.particleEffect, "render", e);
    }
    {
        const std::vector<ORMParticleVertex> vertices = MakeParticleVertices();
        r.particleVertices = device.create_vertex_buffer(sizeof(ORMParticleVertex), orm_particle_vertices,
                                                         vertices.data());
        const std::vector<uint16_t> indices = MakeParticleIndices();
        r.particleIndices = device.create_index_buffer(orm_particle_indices, indices.data());
    }

    r.shadowEffect = std::make_shared<map_object_shadow_fx>(device);
    {
        dxinput_elements animated = mesh_elements(true), fixed = mesh_elements(false);
        add_transform_instance(animated);
        add_transform_instance(fixed);
        r.shadowLayoutAnimated = layout_for(device, *r.shadowEffect, "map_object_shadow_animated", animated);
        r.shadowLayoutStatic = layout_for(device, *r.shadowEffect, "map_object_shadow_static", fixed);
    }
    r.shadowInstances = device.create_vertex_buffer(sizeof(ORMTransformInstance), n, nullptr);

    r.sphereEffect = std::make_shared<map_object_spheres_fx>(device);
    {
        // Spheres use the static mesh vertex and have no bones, so their instances need no
        // animation frame: translation, scale and colour, 36 bytes.
        dxinput_elements e = mesh_elements(false);
        e.add("instance_translation", 0, DXGI_FORMAT_R32G32B32_FLOAT, 1, true, 1);
        e.add("instance_scale", 0, DXGI_FORMAT_R32G32B32_FLOAT, 1, true, 1);
        e.add("instance_color", 0, DXGI_FORMAT_R32G32B32_FLOAT, 1, true, 1);
        r.sphereLayout = layout_for(device, *r.sphereEffect, "map_object_spheres", e);
    }
    r.sphereInstances = device.create_vertex_buffer(sizeof(ORMSphereInstance), n, nullptr);

    r.aboveWaterEffect = std::make_shared<map_object_above_water_fx>(device);
    r.belowWaterEffect = std::make_shared<map_object_below_water_fx>(device);
    r.reflectionEffect = std::make_shared<map_object_reflection_fx>(device);
    {
        // One set of layouts, made from the above-water effect alone. A Direct3D layout works with
        // any vertex shader of the same input signature, so the other two effects can share it
        // only while their inputs stay identical. Mask and overlay affect the pixel shader only,
        // so the plainest techniques serve; the normal map adds the tangents and needs layouts of
        // its own.
        dxeffect& fx = *r.aboveWaterEffect;
        dxinput_elements a = mesh_elements(true), s = mesh_elements(false);
        dxinput_elements an = mesh_elements(true), sn = mesh_elements(false);
        add_main_instance(a, false);
        add_main_instance(s, false);
        add_main_instance(an, true);
        add_main_instance(sn, true);
        r.mainLayoutAnimated = layout_for(device, fx, "animated_nomask_nooverlay_nonormal", a);
        r.mainLayoutStatic = layout_for(device, fx, "static_nomask_nooverlay_nonormal", s);
        r.mainLayoutAnimatedNormal = layout_for(device, fx, "animated_nomask_nooverlay_normal", an);
        r.mainLayoutStaticNormal = layout_for(device, fx, "static_nomask_nooverlay_normal", sn);
    }
    r.mainInstances = device.create_vertex_buffer(sizeof(ORMInstance), n, nullptr);
    r.emptyTexel = GFXEmptyTexel(device);
}

void SetUp_MapObjectEffects()
{
    stx::trace("shared effects", "SetUp_MapObjectEffects");
    // Without a device the record is left as it was, with no effects created and no font loaded.
    if (!raster.device)
        return;
    SetUp_MapObjectEffects(*raster.device);
    // Only the text objects' labels use the font: without it they go unwritten
    // rather than the engine not starting.
    static const char* const font = "Art/Fonts/Lucida Console18.dxfont";
    try {
        // The record keeps only the address; the font stays with the font manager.
        shared_resources.debugFont = &raster.font_manager.Get(font);
    } catch (const std::exception&) {
        shared_resources.debugFont = nullptr;
        program_log() << "Font File Load Error \"" << font << "\"" << std::endl;
    }
}

// Each reset gives up this record's share, and an object goes once its last holder lets go.
// Resetting an empty pointer does nothing, so a call before set-up or a second call has no effect.
void Release_MapObjectEffects()
{
    stx::trace("shared effects", "Release_MapObjectEffects");
    GFXORM_shared_resources& r = shared_resources;
    r.fowEffect.reset();
    r.fowLayoutAnimated.reset();
    r.fowLayoutStatic.reset();
    r.fowInstances.reset();
    r.highlightEffect.reset();
    r.highlightLayoutAnimated.reset();
    r.highlightLayoutStatic.reset();
    r.highlightInstances.reset();
    r.particleEffect.reset();
    r.particleLayout.reset();
    r.particleVertices.reset();
    r.particleIndices.reset();
    r.shadowEffect.reset();
    r.shadowLayoutAnimated.reset();
    r.shadowLayoutStatic.reset();
    r.shadowInstances.reset();
    r.sphereEffect.reset();
    r.sphereLayout.reset();
    r.sphereInstances.reset();
    r.aboveWaterEffect.reset();
    r.belowWaterEffect.reset();
    r.reflectionEffect.reset();
    r.mainLayoutAnimated.reset();
    r.mainLayoutStatic.reset();
    r.mainLayoutAnimatedNormal.reset();
    r.mainLayoutStaticNormal.reset();
    r.mainInstances.reset();
    r.emptyTexel.reset();
}

// ---- instance contents ----

float CreatureAmbient(float ambient, float factor)
{
    // The weight is 1 up to an ambient of 0.25 and falls to 0 at 0.4, so the creature's factor
    // counts in dark scenes and fades out in bright ones. With factor 2, an ambient of 0.25
    // becomes 0.5, 0.325 has weight 0.5 and becomes 0.4875, and 0.4 stays 0.4.
    const float w = std::clamp(1.0f - (ambient - 0.25f) / 0.15f, 0.0f, 1.0f);
    return ((factor - 1.0f) * w + 1.0f) * ambient;
}

void FillMapObjectInstance(ORMInstance& out, const GFXMapScene& scene, const GFXModeledObject& twin)
{
    // Written once, never read back: the record is normally mapped buffer memory.
    std::memcpy(out.instance_world_matrix, twin.world, sizeof out.instance_world_matrix);
    // Row 2, column 3 is the z translation. The sum starts from the twin's matrix because adding
    // to the output would read mapped memory back.
    out.instance_world_matrix[2][3] = twin.world[2][3] + scene.HeightOffsetAt(twin.id);
    // Frame 0 whatever the twin's animation. A frame from GFXAnimationFrame has to be stored after
    // this call, or it is overwritten.
    out.instance_animation_frame = 0;
    out.instance_transparency[0] = twin.alpha;
    out.instance_transparency[1] = twin.alphaRate;
    // The clamp keeps the loop within six lights and the count in step with the slots filled: -1
    // becomes 0 and 9 becomes 6.
    const int32_t count = std::clamp<int32_t>(twin.lightCount, 0, 6);
    out.instance_light_count = count;
    for (int32_t i = 0; i < 6; ++i)
        for (int c = 0; c < 3; ++c) {
            // Unused slots are zeroed explicitly, since mapped memory may hold anything.
            out.instance_light_position[i][c] = i < count ? twin.lights[i].position[c] : 0.0f;
            out.instance_light_color[i][c] = i < count ? twin.lights[i].color[c] : 0.0f;
        }
    // A player outside the scene's table has no colour rather than another's.
    const bool known = twin.player >= 0 && twin.player < gfx_players;
    for (int c = 0; c < 3; ++c)
        out.instance_player_color[c] = known ? scene.player_colors[twin.player][c] : 0.0f;
    // A twin without a template, or with one that is not a creature, takes the scene's ambient
    // colour unchanged.
    const GUnitCreatureTemplate* creature = twin.objectTemplate ? twin.objectTemplate->AsCreature() : nullptr;
    for (int c = 0; c < 3; ++c)
        out.instance_ambient_color[c] = creature ? CreatureAmbient(scene.ambient_color[c], creature->AmbientMultiplier[c])
                                                 : scene.ambient_color[c];
    out.instance_clip_z = twin.waterLevel;
    // The colour is packed as 0xRRGGBB and the top byte is ignored: 0x336699 gives 0.2, 0.4 and
    // 0.6.
    out.instance_fog_color[0] = static_cast<float>((twin.waterColor >> 16) & 0xFF) / 255.0f;
    out.instance_fog_color[1] = static_cast<float>((twin.waterColor >> 8) & 0xFF) / 255.0f;
    out.instance_fog_color[2] = static_cast<float>(twin.waterColor & 0xFF) / 255.0f;
    // Two terms of a linear depth: the second minus z times the first is 0 at the water level and
    // 1 at waterDepth below it. Level 100 and depth 50 give 0.02 and 2, so z = 50 yields 1. The
    // depth must not be zero.
    out.instance_fog_factor[0] = 1.0f / twin.waterDepth;
    out.instance_fog_factor[1] = twin.waterLevel / twin.waterDepth;
}
