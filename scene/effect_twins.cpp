#include "scene/effect_twins.h"

void SetChildMovement(GFXMapObjectBase& twin, GFXMapObjectBase* parent, int32_t bone, const float offset[3],
                      const float forward[3], const float up[3])
{
    auto movement = std::make_shared<GFXChildMovement>();
    movement->parent = parent;
    movement->bone = bone;
    for (int i = 0; i < 3; ++i) {
        movement->offset[i] = offset[i];
        movement->forward[i] = forward[i];
        movement->up[i] = up[i];
    }
    twin.movement = movement;
}
