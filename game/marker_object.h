// Placeholder until the markers are built: reveal radius and player.
#pragma once

#include "game/map_object_base.h"

class gpathmap;

class GMarkerObject : public GMapObjectBase {
public:
    bool IsMarker() const override { return true; }
    GMarkerObject* AsMarker() override { return this; }
    const GMarkerObject* AsMarker() const override { return this; }

protected:
    // Made only by the kinds under test until the markers come.
    GMarkerObject() = default;

public:
    // Draws the marker's blocking footprint into the path map (flag 0x4); the
    // stand-in draws nothing.
    virtual void RasteriseFootprint(gpathmap& paths) {}

    float View = 0.0f;
    int32_t Player = 0;
};
