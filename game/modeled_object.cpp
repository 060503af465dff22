/*
 * Advances a modelled object's animation and builds its world matrix.
 */
#include "game/modeled_object.h"

#include "game/step.h"
#include "render/animation.h"

GModeledObject::~GModeledObject() = default;

bool GModeledObject::AdvanceAnimation()
{
    // Without an animation the loop value is 0.
    const float loop = CurAnimation ? static_cast<float>(AnimationLoop) * CurAnimation->duration : 0.0f;
    return ::AdvanceAnimation(AnimationPosition, AnimationEnd, loop);
}

GMatrix4x3 GModeledObject::MatrixFromAxes(const float forward[3], const float up[3], const float position[3],
                                          const float scale[3])
{
    return AxesMatrix(forward, up, position, scale);
}

GMatrix4x3 GModeledObject::GetWorldMatrix() const
{
    // Hover is added to the surface height: Elevation 12 and Hover 3 give 15.
    const float position[3] = {X, Y, Elevation + Hover};
    return MatrixFromAxes(Forward, Up, position, Scale);
}
