// Stand-in for the render-side scene of a map until the map view is built: it
// names what the frame loop asks of it at the trace point "map scene <buffer>"
// and counts the step's fills and copies.
//
// Threads: main thread only.
#pragma once

#include "game/player.h"
#include "util/trace.h"

#include <cstdint>
#include <string>
#include <vector>

// The drawing summary of one splatter layer within a render cell.
struct GFXTerrainLayerChunk {
    float BoxMin[3] = {0.0f, 0.0f, 0.0f};
    float BoxMax[3] = {0.0f, 0.0f, 0.0f};
    float Centre[3] = {0.0f, 0.0f, 0.0f};
    float Radius = 0.0f;
    uint8_t FirstQuad = 255, LastQuad = 0;
    uint8_t Flags = 0; // 0x1 present; 0x2 full weight on every vertex
};

// Stand-in for one render cell of a scene: the terrain and water summary the
// map's terrain build writes.
class GFXMapSector {
public:
    int32_t TerrainMin = 0, TerrainMax = 0;
    float WaterBoxMin[3] = {0.0f, 0.0f, 0.0f};
    float WaterBoxMax[3] = {0.0f, 0.0f, 0.0f};
    float WaterSphere[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // centre and radius
    float WaterHeight = -999.0f;
    uint8_t FirstWaterQuad = 255, LastWaterQuad = 0;
    uint8_t WaterFlags = 0; // 0x1 holds water; 0x2 all terrain under water
    GFXTerrainLayerChunk Layers[16];
};

class GFXMapScene {
public:
    // Draws one frame at the fraction (0 to 1) between the last two steps.
    void Render(float fraction)
    {
        Trace("Render");
        last_fraction = fraction;
    }
    // Deletes the render twins queued for deletion.
    void FlushPendingDeletes() { Trace("FlushPendingDeletes"); }

    // The step fills the scene of its fill buffer between these two.
    void BeginFill() { ++fills_begun; }
    void EndFill() { ++fills_ended; }
    // At the swap: the map-level render state from the map and the map's other scene.
    void CopyFromMap(const class GAIMap& map, const GFXMapScene* other) { ++copies; }

    // Which of its map's two scene buffers this is; it names the trace point.
    int buffer = 0;
    // Shown while the scenario is paused or waits for a turn.
    bool paused = false;
    GSelectionDrawInfo selection_draw;
    int fills_begun = 0;
    int fills_ended = 0;
    int copies = 0;
    float last_fraction = -1.0f;
    // Render cells, row-major by sector; sized by the map's terrain build.
    std::vector<GFXMapSector> cells;

private:
    void Trace(const char* call) const { stx::trace("map scene " + std::to_string(buffer), call); }
};
