// Render twins of the kinds without a model: particle emitters, the debug
// spheres of emitters and lights, point lights and text labels. They follow
// the rules of render_twin.h: made when a buffer has none, never replaced,
// shown again by every get-or-create, deleted through the pending set.
//
// Threads: as render_twin.h.
#pragma once

#include "render/resources.h"
#include "scene/render_twin.h"

#include <cstdint>
#include <string>

// The most particles one emitter draws. Scripts may store any particle count
// (the emitter block keeps it as given); buffers are sized by this bound.
inline constexpr int32_t gfx_max_emitter_particles = 4096;
// The particles an emitter's buffer is sized for: the count bounded to 0 .. the maximum.
int32_t GFXEmitterParticleCount(int32_t count);

// Text with every malformed UTF-8 sequence (a stray continuation byte, a
// sequence cut short or interrupted, a byte that starts none) replaced by
// U+FFFD, so that drawing code that counts code points never meets one.
std::string GFXSanitizeText(const std::string& text);

// An emitter twin apart from its parameter block: its transform, its counted
// texture (the block's first word) and its radius (the block's last).
class GFXParticleEffectBase : public GFXMapObjectBase {
public:
    using GFXMapObjectBase::GFXMapObjectBase;
    ~GFXParticleEffectBase() override
    {
        UnlinkFromSector();
        render_resources().TextureManager.Release(texture);
    }

    GFXListKind ListKind() const override { return GFXListKind::ParticleEmitters; }
    void UpdateSectorBounds() override;
    virtual float Radius() const = 0;
    // A use of the new texture before the old one is dropped.
    void SetTexture(GTexture* t)
    {
        if (t == texture)
            return;
        render_resources().TextureManager.Acquire(t);
        render_resources().TextureManager.Release(texture);
        texture = t;
    }

    float world[3][4] = {};
    GTexture* texture = nullptr;
};

// An emitter with the game's block; the block's last member is its radius.
template <class Block>
class GFXParticleEffectOf : public GFXParticleEffectBase {
public:
    using GFXParticleEffectBase::GFXParticleEffectBase;
    float Radius() const override { return block.VisualSize; }
    Block block{};
};

class GFXSphereIcon : public GFXMapObjectBase {
public:
    using GFXMapObjectBase::GFXMapObjectBase;
    ~GFXSphereIcon() override { UnlinkFromSector(); }
    GFXListKind ListKind() const override { return GFXListKind::SphereIcons; }
    void UpdateSectorBounds() override;
    // The ray against the sphere; the nearer crossing's depth must lie in (0, depth].
    bool RayHit(const GFXPickRay& ray, float& depth) override;

    float radius = 16.0f;
    float center[3] = {0.0f, 0.0f, 0.0f};
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

class GFXLightObject : public GFXMapObjectBase {
public:
    using GFXMapObjectBase::GFXMapObjectBase;
    ~GFXLightObject() override { UnlinkFromSector(); }
    GFXListKind ListKind() const override { return GFXListKind::Lights; }
    void UpdateSectorBounds() override;

    float position[3] = {0.0f, 0.0f, 0.0f};
    float color[3] = {10.0f, 10.0f, 10.0f}; // colour x intensity x 1000
    float cap = 1.0f;
    float range = 1.0f;
    float strength = 0.0f;
};

class GFXTextObject : public GFXMapObjectBase {
public:
    using GFXMapObjectBase::GFXMapObjectBase;
    ~GFXTextObject() override { UnlinkFromSector(); }
    GFXListKind ListKind() const override { return GFXListKind::Texts; }
    void UpdateSectorBounds() override;
    // Stores the text with malformed UTF-8 replaced (GFXSanitizeText); an
    // unchanged text is not scanned again.
    void SetText(const std::string& t);
    // Within the draw distance and the camera's far distance, strictly inside
    // the camera's planes (unless skipped) and not hidden; which sides of the
    // water surface it shows on.
    bool TestTextView(const GFXCamera& camera, bool skip_frustum, const GFXMapScene& scene, bool& above,
                      bool& below) const;

    float position[3] = {0.0f, 0.0f, 0.0f};
    std::string text;

private:
    std::string given_;
};

// One twin per scene buffer of a kind without meshes.
template <class T>
struct GFXEffectTwin {
    T* twins[2] = {nullptr, nullptr};

    T* operator[](int buffer) const { return twins[buffer & 1]; }
    // Made when missing; shown either way.
    T* GetOrCreate(int buffer, uint32_t id, GMapObjectBaseTemplate* t, float draw_distance)
    {
        T*& twin = twins[buffer & 1];
        if (!twin)
            twin = new T(id, t, draw_distance);
        twin->flags &= ~GFXMapObjectBase::Hidden;
        return twin;
    }
    void Hide(int buffer)
    {
        if (T* twin = twins[buffer & 1])
            twin->Hide();
    }
    // Queues both twins for deletion.
    void Release()
    {
        for (T*& twin : twins) {
            if (twin)
                twin->QueueDelete();
            twin = nullptr;
        }
    }
};

// Into the render cell of the scene under (x, y); a map without scenes keeps the twin unplaced.
inline void PlaceTwin(GFXMapObjectBase& twin, GFXMapScene* scene, float x, float y)
{
    if (scene)
        twin.PlaceInSector(scene, x, y);
}
