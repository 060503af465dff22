// An animation of the animation manager: per frame one rigid transform per
// mesh bone (which skinned meshes follow) and per effect bone, bone names,
// timed events and per-frame effect property values, from a "vya" file.
// Durations are whole quarter seconds; event times are stretched with them.
//
// Loading and unloading run under the manager's lock; the readers below take
// no lock (their callers hold a use). The bone names and the bone texture
// survive an unload.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "render/resource.h"

class dxdevice;
class dxtexture;
namespace stx::image {
class abstract_image_writable;
}

// Three rows of four floats: p maps to (row0 · (p, 1), row1 · (p, 1), row2 · (p, 1)).
struct GMatrix34 {
    float rows[3][4];
    static GMatrix34 identity() { return {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}; }
};
static_assert(sizeof(GMatrix34) == 48);

class GAnimation : public CResourceManaged {
public:
    struct GEvent {
        uint32_t id;
        float time; // seconds from the start
    };
    struct GEffectProperty {
        uint32_t id = 0;
        std::vector<uint32_t> values;           // M values
        std::vector<uint32_t> frame_values;     // M per frame, frame by frame
    };

    ~GAnimation() override;

    bool load(const std::shared_ptr<stx::abstract_reader>& stream) override;
    bool is_loaded() const override { return mesh_bone_count != 0 || effect_bone_count != 0; }
    void unload() override;

    // Bone numbers: mesh bone b is b + 1, effect bone e is -(e + 1), 0 none.
    GMatrix34 GetBoneTransform(int32_t bone, float time) const;
    int32_t FindBone(const std::string& bone_name) const;
    // Events of that id with from <= time < to.
    uint32_t CountEvents(uint32_t event_id, float from, float to) const;
    // 3B x F texels of four floats: texel (3b + k, f) is row k of mesh bone b
    // in frame f. Made on the first call (render thread).
    std::shared_ptr<dxtexture> GetBoneTexture(dxdevice& device);
    std::shared_ptr<stx::image::abstract_image_writable> BoneTextureImage() const;

    // The frame shown at a time; animations loop.
    uint32_t FrameAt(float time) const;
    // Two frames of identity bones, a quarter second long.
    void MakeIdentity(uint32_t bones);

    uint32_t frame_count = 0;
    int32_t quarter_count = 0;
    float duration = 0;
    float frame_duration = 0;
    float box_minimum[3] = {0, 0, 0};
    float box_maximum[3] = {0, 0, 0};
    float centre[3] = {0, 0, 0};
    float radius = 0;
    float horizontal_radius = 0;
    stx::shared_array<uint32_t> mesh_bone_words;
    uint32_t mesh_bone_count = 0;
    stx::shared_array<GMatrix34> mesh_bone_matrices; // frame f, bone b at f * B + b
    uint32_t effect_bone_count = 0;
    stx::shared_array<GMatrix34> effect_bone_matrices;
    stx::shared_array<GEvent> events;
    std::vector<GEffectProperty> effect_properties;
    std::map<std::string, int32_t> bone_names;
    std::shared_ptr<dxtexture> bone_texture;

private:
    void read_chunks(class checked_reader& in, float time_scale);
};
