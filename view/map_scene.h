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
#include "view/render_twin.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class GFXMapScene {
public:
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
