// A map object drawn with a mesh: model resources, animation state, scale,
// transparency and the attached child objects.
#pragma once

#include "game/map_object_base.h"

#include <limits>
#include <memory>
#include <vector>

class GAnimation;
class GMesh;
class GTexture;

class GFXMapScene;
class GFXModeledObject;

// Placeholder until the child objects are built: the list the modelled object
// owns and the two drawing calls its parent makes.
class GChildObject {
public:
    virtual ~GChildObject() = default;
    // After the parent filled its twin of the buffer.
    virtual void SyncGFX(GFXMapScene* scene, int buffer, GAIMap* map, bool fade, GFXModeledObject* parent) {}
    // When the parent's twin of the buffer is hidden.
    virtual void HideGFX(int buffer, float parent_animation_time) {}
    // The child's statement of its parent's save text; the kinds write their own.
    virtual void WriteSaveScript(std::ostream& out, bool state) const {}
    GChildObject* Next = nullptr;
};

struct GChildObjectList {
    GChildObject* First = nullptr;
    GChildObject* Last = nullptr;
};

class GModeledObject : public GMapObjectBase {
public:
    using GMapObjectBase::GMapObjectBase;
    ~GModeledObject() override;

    GMatrix4x3 GetWorldMatrix() const override;
    // The scaled matrix for given axes and position.
    static GMatrix4x3 MatrixFromAxes(const float forward[3], const float up[3], const float position[3],
                                     const float scale[3]);

    std::vector<std::unique_ptr<GChildObject>> OwnedList;
    GMesh* CurMesh = nullptr;
    GTexture* CurTexture = nullptr;
    GTexture* CurNormalMap = nullptr;
    GTexture* CurOverlay = nullptr;
    GAnimation* CurAnimation = nullptr;
    float AnimationPosition = 0.0f;
    int32_t AnimationLoop = 1;
    float AnimationSpeed = 1.0f;
    float AnimationEnd = std::numeric_limits<float>::max();
    float PrevAnimationPosition = 0.0f;
    float Scale[3] = {1.0f, 1.0f, 1.0f};
    float Transparency = 1.0f;
    GChildObjectList Children;

protected:
    GModeledObject() = default;
};
