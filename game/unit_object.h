// Placeholder until the static-model units are built: scale and the round
// footprint the sectors and searches read.
#pragma once

#include "game/map_object_base.h"

#include <algorithm>

class GUnitObject : public GMapObjectBase {
public:
    float Scale[3] = {1.0f, 1.0f, 1.0f};

    // Template radius times the larger horizontal scale.
    float FootprintRadius() const
    {
        return Template ? Template->Radius * std::max(Scale[0], Scale[1]) : 0.0f;
    }
    bool IsWithinRadius2d(float x, float y, float radius) const override
    {
        return GMapObjectBase::IsWithinRadius2d(x, y, radius + FootprintRadius());
    }
    GMapBounds GetBounds() const override
    {
        const float r = FootprintRadius();
        GMapBounds b;
        b.Grow(X - r, Y - r, X + r, Y + r);
        return b;
    }
};
