#include "game/modeled_object.h"

GModeledObject::~GModeledObject() = default;

GMatrix4x3 GModeledObject::MatrixFromAxes(const float forward[3], const float up[3], const float position[3],
                                          const float scale[3])
{
    return AxesMatrix(forward, up, position, scale);
}

GMatrix4x3 GModeledObject::GetWorldMatrix() const
{
    const float position[3] = {X, Y, Elevation + Hover};
    return MatrixFromAxes(Forward, Up, position, Scale);
}
