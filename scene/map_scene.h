// The render-side scene of a map, one per scene buffer: its render cells with
// the twins the step links into them, read-only views of the map's grids, and
// the copies of the map-level state that the buffer swap brings in (lighting,
// sky, HDR, splatter palette, players, the view, the local player's selection
// and flares). It holds plain data and counted resources only; the map view
// derives its scenes from this one to draw and pick them and hands them to the
// scenario through the scene factory (scene_factory.h).
//
// Threads: the step thread links the twins of the buffer it fills into this
// scene's cells, grows their bounds, appends the hidden markers and queues
// deletions under gfx_twin_delete_mutex; the main thread copies into the
// scene at the swap, flushes its deletions and draws and queries it while no
// step fills it. The buffer flag is the whole protocol: no lock guards a scene.
#pragma once

#include "scene/camera.h"
#include "scene/cursor_object.h"
#include "scene/map_state.h"
#include "scene/render_twin.h"
#include "scene/scene_factory.h"
#include "scene/selection_draw.h"
#include "scene/shadow_light.h"

#include "render/resource.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class GFXORMFrameBatches;
class GMapObjectBaseTemplate;
class GTexture;
struct GFXFrameSettings;
struct GFXTerrainCellEntry;
struct GFXVisibleSet;

// A marker that the step did not draw; the interface's sorted circle search
// reads them. The template is the game's, passed through untouched.
struct GFXUndrawnMarker {
    uint32_t id = 0;
    const GMapObjectBaseTemplate* object_template = nullptr;
    float x = 0.0f;
    float y = 0.0f;
};

struct GFXTimedHighlight {
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float timer = 0.0f; // seconds; drawn while at least 0
};

class GFXMapScene {
public:
    GFXMapScene() : GFXMapScene(GFXSceneShape{}) {}
    explicit GFXMapScene(const GFXSceneShape& shape);
    GFXMapScene(const GFXMapScene&) = delete;
    GFXMapScene& operator=(const GFXMapScene&) = delete;
    virtual ~GFXMapScene();

    // The step fills the scene of its buffer between these two, on its
    // thread: the hidden markers emptied and the cell bounds reset before
    // the objects' updates, the bounds settled after them.
    void ResetCellBounds();
    void UpdateCellBounds();
    virtual void BeginFill()
    {
        hidden_markers.clear();
        ResetCellBounds();
    }
    virtual void EndFill() { UpdateCellBounds(); }

    // At the swap (main thread, no step running): the map-level state of
    // the map and what the user changed on the other scene while it was drawn.
    virtual void CopyFromMap(GFXMapState& map, const GFXMapScene& other);
    // Deletes the render twins queued for deletion (main thread, no step running).
    void FlushPendingDeletes();
    // The selection of the local player for this buffer (at the swap).
    void TakeSelection(const GSelectionDrawInfo& info);
    // Main thread, each frame: the fraction stored and every cell's twins
    // interpolated for it (the drawing gathers call the cells' ticks in the
    // same way; a cell ticks once a frame).
    void TickCells(float frame_fraction);
    // Main thread, each frame after the camera is placed (visibility.cpp):
    // every cell's tick flag set, the main view gathered, then the
    // reflection, the camera's near and far planes fitted to the visible
    // cells, the shadow light fitted and the shadow casters gathered.
    // The set and the batches are emptied first and settled at the end.
    void CollectVisible(float frame_fraction, const GFXFrameSettings& settings, GFXVisibleSet& visible,
                        GFXORMFrameBatches& batches);
    // Up to 6 point lights of the cells around (column, row) for its terrain, strongest first.
    void CollectLightsAround(int32_t column, int32_t row, GFXTerrainCellEntry& out) const;
    // Up to 6 point lights for a twin of the radius at (x, y, z); the count.
    int PickNearestLights(float radius, float x, float y, float z, GFXTwinLight out[6]) const;
    // Draws one frame at the fraction (0 to 1) between the last two steps.
    // The data half alone draws nothing; the map view's scenes draw.
    virtual void Render(float fraction) {}

    // Queries.
    float GetTerrainHeight(float x, float y) const;
    // The higher of the terrain and, on level 1, the walk meshes.
    float GetGroundHeight(float x, float y, int32_t level) const;
    void GetCameraFrame(float eye[3], float forward[3], float up[3], float side[3]) const;
    // The first hit with the coarse terrain of corner heights, else the origin.
    void RayHitTerrain(const float origin[3], const float direction[3], float out[3]) const;
    // "map,column,row,player,id" as WriteReference writes it; null when it
    // does not resolve.
    GFXMapObjectBase* FindObjectByText(const std::string& text) const;
    GFXMapObjectBase* FindObjectNear(uint32_t id, int32_t column, int32_t row, int32_t player) const;
    void SelectObject(GFXMapObjectBase* twin);
    void CollectAttachmentObjects(std::map<uint32_t, GFXModeledObject*>& singles,
                                  std::map<uint32_t, std::set<GFXModeledObject*>>& groups, const GFXCamera& camera,
                                  float margin) const;
    void SetTimedHighlight(uint32_t id, const float color[4], float seconds);
    const GFXTimedHighlight* FindTimedHighlight(uint32_t id) const;
    // The entry a twin is drawn with: the cursor ghost's own red while the
    // ghost is marked invalid, else its ID's.
    const GFXTimedHighlight* FindTimedHighlight(const GFXMapObjectBase* twin) const;
    // The object that a task order named, lit for half a second.
    void HighlightTaskTarget(uint32_t id);
    // Once a frame: every timer run down by dt seconds, the entries at -1 or below dropped.
    void CountDownTimedHighlights(float dt);
    // Once a frame, in this order: the action-target flags, the destination
    // flags (none while a cinematic runs) and the cursor object.
    // The flags' template is "RallyFlag" when the scene's lookup knows it.
    void UpdateSceneObjects(GFXRallyFlagResources flags);

    // The render cell under (x, y), each axis clamped to the grid; null for
    // a scene without cells.
    GFXMapSector* CellAt(float x, float y);
    // The render cell of one map sector; null outside the grid.
    GFXMapSector* Cell(int32_t column, int32_t row);
    const GFXMapSector* Cell(int32_t column, int32_t row) const;
    int32_t CellCount() const { return cells_across * cells_down; }
    GFXMapSector& CellByIndex(int32_t index) { return cells_[index]; }
    float WorldWidth() const { return world_width; }
    float WorldHeight() const { return world_height; }
    // The water record under a world point (clamped to the grid); none without a grid.
    GFXWaterRecord WaterAt(float x, float y) const;

    // Which of its map's two scene buffers this is; it names the trace point.
    int buffer = 0;

    std::unique_ptr<GFXMapSector[]> cells_;
    int32_t cells_across = 0, cells_down = 0;
    int32_t height_stride = 1;
    int32_t last_height_column = 0, last_height_row = 0;
    float world_width = 0.0f, world_height = 0.0f;
    const std::vector<int16_t>* heights = nullptr;
    const std::vector<float>* corner_heights = nullptr;
    int32_t map_index = 0;
    bool step_arrived = false;
    bool minimap_pending = false;
    bool water_visible = false;
    bool fog_of_war_shown = false;
    bool cinematic = false;
    std::shared_ptr<GTerrainVertexBuffer> terrain_vertices;
    bool shared_vision[gfx_players] = {};
    float player_colors[gfx_players][4] = {};
    float player_minimap_colors[gfx_players][4] = {};
    bool show_on_minimap[gfx_players] = {};
    struct splatter_layer {
        GTexture* texture = nullptr; // one counted use while set
        float stretch = 1.0f;
    } splatter[gfx_splatter_layers];
    GFXSelectionSummary selection_summary;
    GFXCamera camera;
    float sun_direction[3] = {1.0f, 0.0f, 0.0f};
    float ambient_color[3] = {0.75f, 0.75f, 0.75f};
    float sun_color[3] = {0.75f, 0.75f, 0.75f};
    float sun_angle = 0.0f, sun_pitch = 90.0f;
    GFXShadowLight shadow_light;
    GFXCameraBlend camera_blend;
    GFXSkyState sky; // one counted use of each texture
    GFXHDRValues hdr;
    std::shared_ptr<fog_of_war_t> fog_of_war;
    std::map<GTexture*, std::vector<GFXMinimapFlare>, GResourceSerialLess<GTexture>> minimap_flares;
    std::vector<GFXTimedRevealer> timed_revealers;
    uint32_t step_number = 0;
    std::shared_ptr<gpathmap> path_map;
    GFXView view;
    std::multimap<uint32_t, GFXMapObjectBase*> selected_objects;
    uint32_t selection_or_mask = 0;
    uint32_t selection_and_mask = 0xFFFFFFFFu;
    GFXRallyFlags action_targets;
    GFXRallyFlags destinations;
    std::map<uint32_t, GFXTimedHighlight> timed_highlights;
    float fraction = 0.0f;
    // Timed vertical moves: per-step height changes by object id, filled at
    // the swap, times the factor (the frame's fraction, set as a frame starts).
    std::map<uint32_t, float> vertical_move_rates;
    float vertical_move_factor = 0.0f;
    float HeightOffsetAt(uint32_t id) const;
    // The view settings of the engine when the scene was made.
    GFXViewSettings view_settings;
    GFXCursorObject cursor_object;
    // Emptied when the step begins its fill, before the markers add themselves.
    std::vector<GFXUndrawnMarker> hidden_markers;
    // Twins queued for deletion (guarded by gfx_twin_delete_mutex). Ordered by
    // address: the order in which they are deleted reaches no result.
    std::set<GFXMapObjectBase*> pending_deletes;
    const std::vector<GFXWaterRecord>* water = nullptr;
    int32_t water_stride = 1, water_last_column = 0, water_last_row = 0;
    bool paused = false;
    GFXTemplateMasks target_masks = nullptr;
    GFXTemplateTraitsQuery template_traits = nullptr;
    GFXCursorTemplateLookup cursor_templates;

protected:
    // Names a call at the trace point "map scene <buffer>".
    void Trace(const char* call) const;

private:
    void DeletePending();
    float HeightAt(int32_t column, int32_t row) const;
};
