// Render twins of the kinds without a model (emitters, debug spheres, lights,
// texts) and the movement that makes a twin follow a parent twin; the same
// stand-in rules as the modelled twins of render_twin.h.
//
// Threads: as render_twin.h.
#pragma once

#include "render/resources.h"
#include "scene/render_twin.h"

#include <cstdint>
#include <memory>
#include <string>

// Follows a parent twin, or one bone of its animation (0: none).
class GFXChildMovement : public GFXMapObjectMovement {
public:
    GFXMapObjectBase* parent = nullptr;
    int32_t bone = 0;
    float offset[3] = {};
    float forward[3] = {};
    float up[3] = {};
};

void SetChildMovement(GFXMapObjectBase& twin, GFXMapObjectBase* parent, int32_t bone, const float offset[3],
                      const float forward[3], const float up[3]);

// An emitter: the whole parameter block and a 3 x 4 transform; the texture is counted.
template <class Block>
class GFXParticleEffectOf : public GFXMapObjectBase {
public:
    using GFXMapObjectBase::GFXMapObjectBase;
    ~GFXParticleEffectOf() override { render_resources().TextureManager.Release(texture); }

    // A use of the new texture before the old one is dropped.
    void SetTexture(GTexture* t)
    {
        if (t == texture)
            return;
        render_resources().TextureManager.Acquire(t);
        render_resources().TextureManager.Release(texture);
        texture = t;
    }

    Block block{};
    GTexture* texture = nullptr;
    float world[3][4] = {};
};

class GFXSphereIcon : public GFXMapObjectBase {
public:
    using GFXMapObjectBase::GFXMapObjectBase;
    float centre[3] = {};
    float radius = 0.0f;
    float colour[4] = {};
};

class GFXLightObject : public GFXMapObjectBase {
public:
    using GFXMapObjectBase::GFXMapObjectBase;
    float position[3] = {};
    float cap = 0.0f;
    float colour[3] = {};
    float reach = 0.0f;
    float magnitude = 0.0f;
};

class GFXTextObject : public GFXMapObjectBase {
public:
    using GFXMapObjectBase::GFXMapObjectBase;
    std::string text;
    float position[3] = {};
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
