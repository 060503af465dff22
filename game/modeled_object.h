// A map object drawn with a mesh: model resources, animation state, scale,
// transparency and the attached child objects.
#pragma once

#include "game/child_object.h"
#include "game/map_object_base.h"

#include <limits>
#include <memory>
#include <vector>

class GAnimation;
class GMesh;
class GTexture;

class GModeledObject : public GMapObjectBase {
public:
    using GMapObjectBase::GMapObjectBase;
    ~GModeledObject() override;

    GMatrix4x3 GetWorldMatrix() const override;
    void DumpState(std::ostream& out) override;
    // One step of the current animation (game/step.h): stopped at
    // AnimationEnd, else wrapped within AnimationLoop plays of it; true when
    // it wrapped. Without an animation only the position moves on.
    bool AdvanceAnimation();
    // The scaled matrix for given axes and position.
    static GMatrix4x3 MatrixFromAxes(const float forward[3], const float up[3], const float position[3],
                                     const float scale[3]);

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
