// Where the scenes of a map come from. A map makes its two scenes when it is
// sized and deletes them with itself; the scenario asks the factory of the
// host it was made on, so that the map view above the simulation supplies scenes that it
// can draw while the simulation only ever sees their data half.
//
// Threads: the scenario's thread that sizes or deletes a map (the loader, the
// main thread, or tests); a factory keeps no per-scene state of its own.
#pragma once

#include "scene/map_state.h"

class GFXMapScene;

class GFXSceneFactory {
public:
    virtual ~GFXSceneFactory() = default;
    virtual GFXMapScene* NewScene(const GFXSceneShape& shape) = 0;
    // Takes back a scene this factory made (null is ignored).
    virtual void DeleteScene(GFXMapScene* scene) = 0;
};
