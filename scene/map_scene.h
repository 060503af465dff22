// Stand-in for the render-side scene of a map until the map view is built: it
// names what the frame loop asks of it at the trace point "map scene <buffer>"
// and counts the step's fills and copies.
//
// Threads: drawn and flushed on the main thread; the step thread links the
// twins of the buffer it fills into this scene's cells and queues deletions
// under gfx_twin_delete_mutex.
#pragma once

#include "game/player.h"
#include "util/trace.h"
#include "scene/render_twin.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

// What the scene's picker finds under a point of the screen.
struct GFXPickResult {
    GMapObjectBase* object = nullptr; // none when no object is under the point
    uint32_t id = 0;
    int32_t level = 0;
    float ground[3] = {0.0f, 0.0f, 0.0f}; // the ground point under the point
};

class GMapObjectBaseTemplate;

// A marker that the step did not draw; the interface's sorted circle search reads them.
struct GFXUndrawnMarker {
    uint32_t id = 0;
    const GMapObjectBaseTemplate* object_template = nullptr;
    float x = 0.0f;
    float y = 0.0f;
};

class GFXMapScene {
public:
    // Mouse orders as input events. Points are in normalised device
    // coordinates (x -1 left to 1 right, y 1 top to -1 bottom): an object
    // under the second point with the points less than 4 apart gives event 1
    // (and a highlight); else a ground point strictly inside the map gives
    // event 2 from the ground under the first point to the one under the second.
    void CommandTask(bool run, std::vector<GInputEvent>& pending, const float first[2], const float second[2]);
    // Event 2 to the point at these fractions of the playable rectangle.
    void CommandTaskToPercentOfMap(bool run, std::vector<GInputEvent>& pending, float fx, float fy);

    // The picker of the view (until the map view: a hook; none picks nothing).
    GFXPickResult (*picker)(const GFXMapScene& scene, float x, float y) = nullptr;
    bool shows_map = false;
    float map_width = 0.0f, map_height = 0.0f;
    float playable[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // x0, y0, x1, y1
    struct highlight {
        uint32_t id = 0;
        float colour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        float value = 0.0f;
    };
    std::vector<highlight> highlights;

    // Draws one frame at the fraction (0 to 1) between the last two steps.
    void Render(float fraction)
    {
        Trace("Render");
        last_fraction = fraction;
    }
    // Deletes the render twins queued for deletion.
    void FlushPendingDeletes()
    {
        Trace("FlushPendingDeletes");
        DeletePending();
    }
    // The 512-unit render cell under (x, y), made on first use.
    GFXMapSector* CellAt(float x, float y)
    {
        const int32_t column = x > 0.0f ? static_cast<int32_t>(x) / 512 : 0;
        const int32_t row = y > 0.0f ? static_cast<int32_t>(y) / 512 : 0;
        return Cell(column, row);
    }
    // The render cell of one map sector, made on first use.
    GFXMapSector* Cell(int32_t column, int32_t row)
    {
        std::unique_ptr<GFXMapSector>& cell = cells[{row, column}];
        if (!cell)
            cell = std::make_unique<GFXMapSector>(this, column, row);
        return cell.get();
    }
    GFXMapScene() = default;
    GFXMapScene(const GFXMapScene&) = delete;
    GFXMapScene& operator=(const GFXMapScene&) = delete;
    ~GFXMapScene() { DeletePending(); }

    // Twins queued for deletion (guarded by gfx_twin_delete_mutex).
    std::set<GFXMapObjectBase*> pending_deletes;
    std::map<std::pair<int32_t, int32_t>, std::unique_ptr<GFXMapSector>> cells;

    // The step fills the scene of its fill buffer between these two.
    void BeginFill()
    {
        ++fills_begun;
        undrawn_markers.clear();
    }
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
    // Emptied when the step begins its fill, before the markers add themselves.
    std::vector<GFXUndrawnMarker> undrawn_markers;

private:
    void DeletePending()
    {
        std::set<GFXMapObjectBase*> doomed;
        {
            std::lock_guard<std::mutex> lock(gfx_twin_delete_mutex());
            doomed.swap(pending_deletes);
        }
        for (GFXMapObjectBase* twin : doomed) {
            twin->UnlinkFromSector();
            delete twin;
        }
    }
    void Trace(const char* call) const { stx::trace("map scene " + std::to_string(buffer), call); }
};
