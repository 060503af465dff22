// The data half of the render-side scene of a map, one per scene buffer: what
// the simulation step writes for drawing into the scene of the buffer it
// fills (the render cells with their twins, the markers it did not draw), the
// twins queued for deletion, and what the swap brings in (the selection draw
// info, the paused flag). It holds plain data and counted resources only. The
// map view derives its scenes from this one to draw and pick them and hands
// them to the scenario through the scene factory (scene_factory.h).
//
// Threads: the step thread links the twins of the buffer it fills into this
// scene's cells, appends the undrawn markers and queues deletions under
// gfx_twin_delete_mutex; the main thread copies into the scene at the swap,
// flushes its deletions and draws it while no step fills it. The buffer flag
// is the whole protocol: no lock guards a scene.
#pragma once

#include "scene/render_twin.h"
#include "scene/scene_factory.h"
#include "scene/selection_draw.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class GMapObjectBaseTemplate;

// A marker that the step did not draw; the interface's sorted circle search
// reads them. The template is the game's, passed through untouched.
struct GFXUndrawnMarker {
    uint32_t id = 0;
    const GMapObjectBaseTemplate* object_template = nullptr;
    float x = 0.0f;
    float y = 0.0f;
};

class GFXMapScene {
public:
    GFXMapScene() = default;
    explicit GFXMapScene(const GFXSceneShape& shape)
        : buffer(shape.buffer), map_index(shape.map_index), cells_across(shape.cells_across),
          cells_down(shape.cells_down)
    {
    }
    GFXMapScene(const GFXMapScene&) = delete;
    GFXMapScene& operator=(const GFXMapScene&) = delete;
    virtual ~GFXMapScene();

    // The step fills the scene of its buffer between these two, on its
    // thread; the fill begins by emptying the undrawn markers.
    virtual void BeginFill();
    virtual void EndFill() {}
    // At the swap (main thread, no step running): the map-level render state
    // from the map and the map's other scene; nothing is copied yet.
    virtual void CopyFromMap(const GFXMapScene* other) {}
    // Draws one frame at the fraction (0 to 1) between the last two steps.
    // The data half alone draws nothing; the map view's scenes draw.
    virtual void Render(float fraction) {}
    // Deletes the render twins queued for deletion (main thread, no step running).
    void FlushPendingDeletes();

    // The 512-unit render cell under (x, y), made on first use.
    GFXMapSector* CellAt(float x, float y);
    // The render cell of one map sector, made on first use.
    GFXMapSector* Cell(int32_t column, int32_t row);
    float WorldWidth() const { return static_cast<float>(cells_across) * 512.0f; }
    float WorldHeight() const { return static_cast<float>(cells_down) * 512.0f; }

    // Which of its map's two scene buffers this is; it names the trace point.
    int buffer = 0;
    int32_t map_index = 0;
    int32_t cells_across = 0, cells_down = 0;
    // Shown while the scenario is paused or waits for a turn.
    bool paused = false;
    GSelectionDrawInfo selection_draw;
    // Emptied when the step begins its fill, before the markers add themselves.
    std::vector<GFXUndrawnMarker> undrawn_markers;
    // Twins queued for deletion (guarded by gfx_twin_delete_mutex).
    std::set<GFXMapObjectBase*> pending_deletes;
    std::map<std::pair<int32_t, int32_t>, std::unique_ptr<GFXMapSector>> cells;

protected:
    // Names a call at the trace point "map scene <buffer>".
    void Trace(const char* call) const;

private:
    void DeletePending();
};
