#include "scene/twin_movement.h"

#include <algorithm>
#include <memory>
#include <typeinfo>

namespace {

// Exact comparison: a NaN is never equal.
bool Same(const float a[3], const float b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The twin's movement when it is exactly of kind M, else a new one in its place.
template <class M>
M& Reuse(std::shared_ptr<GFXMapObjectMovement>& movement)
{
    if (movement && typeid(*movement) == typeid(M))
        return static_cast<M&>(*movement);
    auto made = std::make_shared<M>();
    M& m = *made;
    movement = std::move(made);
    return m;
}

} // namespace

void GFXMapObjectBase::SetStraitMovement(const float from[3], const float to[3])
{
    if (Same(from, to)) {
        movement.reset();
        return;
    }
    auto& m = Reuse<GFXMapObjectMovement_Strait>(movement);
    std::copy(from, from + 3, m.from);
    std::copy(to, to + 3, m.to);
}

void GFXMapObjectBase::SetStraitAndTurningMovement(const float from[3], const float to[3], const float from_forward[3],
                                                   const float to_forward[3])
{
    if (Same(from_forward, to_forward)) {
        SetStraitMovement(from, to);
        return;
    }
    auto& m = Reuse<GFXMapObjectMovement_StraitAndTurning>(movement);
    std::copy(from, from + 3, m.from);
    std::copy(to, to + 3, m.to);
    std::copy(from_forward, from_forward + 3, m.fromForward);
    std::copy(to_forward, to_forward + 3, m.toForward);
}
