// Where the scenes of a map come from. A map makes its two scenes when it is
// sized and deletes them with itself; the scenario asks the factory of the
// host it was made on, so that the map view above the simulation supplies scenes that it
// can draw while the simulation only ever sees their data half.
//
// Threads: the scenario's thread that sizes or deletes a map (the loader, the
// main thread, or tests); a factory keeps no per-scene state of its own.
#pragma once

#include <cstdint>

class GFXMapScene;

// What a scene is made for: plain data of its map.
struct GFXSceneShape {
    int buffer = 0;           // which of the map's two scene buffers (0 or 1)
    int32_t map_index = 0;    // the map's index in the scenario's list
    int32_t cells_across = 0; // the map's size in 512-unit render cells
    int32_t cells_down = 0;
};

class GFXSceneFactory {
public:
    virtual ~GFXSceneFactory() = default;
    virtual GFXMapScene* NewScene(const GFXSceneShape& shape) = 0;
    // Takes back a scene this factory made (null is ignored).
    virtual void DeleteScene(GFXMapScene* scene) = 0;
};
