// One map of the running scenario: terrain (16-bit vertex heights on 32-unit
// cells, 16 splatter layers, a water record per vertex), the 512-unit sectors
// with their object lists, the path map, the fog of war, the two render-side
// scenes and the lighting, sky and view values the renderer reads.
//
// Threads: the step thread uses the map while a step runs, the main thread
// between steps; the step-thread join separates the two, so the map has no
// lock. The fog update's eight tasks only read the map while the step thread
// waits for them; the terrain build writes CPU memory only, never a device. Invariants once a constructor has finished: W and H are multiples of
// 16 from 16 to 1008; every per-vertex vector has (W + 1) x (H + 1) entries;
// the sector array and the terrain vertex buffer match the sector count.
//
// The map reaches its host's players, settings, textures and scenes through
// GAIMapHost, so that it never depends on the application or render layers,
// and a new map (possibly made on the step thread) calls no graphics device.
// A map that a scenario made knows that scenario (Scenario); the objects on
// the map reach the scenario through it, and a map of a tool or a test host
// has none.
#pragma once

#include "game/hit_test.h"
#include "game/map_object_base.h"
#include "game/object_template.h"
#include "pathfinding/gpathmap.h"
#include "scenario/fog_of_war.h"
#include "scenario/map_sector.h"
#include "scenario/sim_settings.h"
#include "scene/camera_track.h"
#include "scene/map_state.h"
#include "scene/terrain_vertices.h"
#include "script/handle_serials.h"
#include "util/exception.h"
#include "util/stream.h"

#include <cmath>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

class GBattalion;
class GBattalionTemplate;
class GDeadObject;
class LuaState;
class GFXMapScene;
struct GFXMapSector;
class LuaState;
struct GMapCopyExtent;
struct GMapCopyParameters;
class GPlayer;
class GScenario;
class GTexture;
class GUnitBI;
class GUnitCreature;
class gpathmap;

// What a map needs of its scenario and of the render side. The defaults give
// the engine's default settings, no players, no textures and no scenes.
class GAIMapHost {
public:
    virtual ~GAIMapHost() = default;
    virtual GMapSettings MapSettings() const { return {}; }
    // Player slot 0 to 29, or null.
    virtual GPlayer* Player(int slot) const { return nullptr; }
    // Finds or creates the texture of that name and takes one use of it.
    virtual GTexture* AcquireTexture(const std::string& name) { return nullptr; }
    virtual void ReleaseTexture(GTexture* texture) {}
    // The two render-side scenes of a map; made at the end of sizing.
    virtual GFXMapScene* NewScene(const class GAIMap& map) { return nullptr; }
    virtual void DeleteScene(GFXMapScene* scene) {}
    // What the map tick reads of the running scenario: the local player's
    // slot, objects by ID, the main script state, the step counter and fill buffer.
    virtual int32_t LocalPlayerIndex() const { return -1; }
    virtual GMapObjectBase* FindObject(uint32_t id) const { return nullptr; }
    virtual LuaState* MainState() const { return nullptr; }
    virtual uint32_t StepCounter() const { return 0; }
    // The scene buffer (0 or 1) the running step fills.
    virtual int FillBuffer() const { return 0; }
    // Called with a new map's checked size before anything of it is made;
    // raises GMapSizeException for a map the host cannot take.
    virtual void CheckNewMap(int32_t width, int32_t height) const {}
};

// A map size the map refuses (0, not a multiple of 16, or above 1008 cells),
// or a map its host cannot take.
class GMapSizeException : public stx::stream_exception<GMapSizeException> {};

// 12 bytes, the same in memory and in the binary map file (little-endian).
using GWaterRecord = GFXWaterRecord;

struct GSplatterPaletteEntry {
    std::string Name;
    GTexture* Texture = nullptr; // one counted use while set
    float Stretch = 8.0f;
};

// The sky of a map is the scene's record; scripts see the night-star colour and
// the first further float as one Point4D.
using GSkySettings = GFXSkyState;
using GSkySatellite = GFXSkyState::satellite;

struct GMinimapFlare {
    float X = 0.0f, Y = 0.0f;
    int32_t Player = 0;
    float Values[4] = {0.0f, 0.0f, 0.0f, 0.0f}; // passed on in the order given
    GTexture* Texture = nullptr; // one counted use while set
};

struct GTimedMapRevealer {
    int32_t Player = 0;
    float X = 0.0f, Y = 0.0f, Radius = 0.0f;
    int32_t RemainingSteps = 0;
};

struct GHeightModifier {
    float Start = 0.0f;
    float Change = 0.0f;
    int32_t StepsDone = 0;
    int32_t Duration = 0;
};

struct GBattalionRequest {
    float X = 0.0f, Y = 0.0f;
    int32_t MapLevel = 0;
    float DirectionX = 0.0f, DirectionY = 0.0f;
    GBattalionTemplate* Template = nullptr;
    int32_t Player = 0;
};

// The best hit of a projectile's segment so far.
struct GProjectileHit {
    float T = 0.0f; // distance along the segment; the caller starts it at the segment's Length
    GMapObjectBase* Object = nullptr;
};

struct GVec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

// Map handles carry the map's serial.
class GAIMap : public LuaSerialNamed<GAIMap> {
public:
    static constexpr int layer_count = 16;
    static constexpr int32_t max_cells = 1008; // 32 x 1008 still fits the 16-bit vertex x
    static constexpr uint32_t sector_vertices = 289;

    // A new, flat, dry map; the size is rounded down to multiples of 16.
    GAIMap(GAIMapHost& host, int32_t index, const std::string& name, int32_t width, int32_t height);
    // A map read from a binary map file; raises stx::abstract_reader::past_end_exception
    // for a file cut short and GMapSizeException for a size the map refuses.
    GAIMap(GAIMapHost& host, int32_t index, stx::abstract_reader& reader);
    // The same for a map of a scenario, which is its host.
    GAIMap(GScenario& scenario, int32_t index, const std::string& name, int32_t width, int32_t height);
    GAIMap(GScenario& scenario, int32_t index, stx::abstract_reader& reader);
    ~GAIMap();
    GAIMap(const GAIMap&) = delete;
    GAIMap& operator=(const GAIMap&) = delete;

    // The scenario of the map; null for a map of a tool or of a test host.
    GScenario* Scenario() const { return scenario_; }

    // --- terrain ---
    float GetTerrainHeight(float x, float y) const;
    float GetTerrainHeightAt(float x, float y) const { return GetTerrainHeight(x, y); }
    float GetGroundHeight(float x, float y, int32_t level) const;
    // Walk-mesh height at a point on a level, ignoring the instance of the
    // object given; NaN where there is none. Writes the surface's owner ID.
    float WalkMeshHeight(float x, float y, int32_t level, const GMapObjectBase* ignore = nullptr,
                         uint32_t* owner_id = nullptr) const;
    GWaterRecord GetWater(int32_t column, int32_t row) const;
    bool IsFogged(float x, float y) const;
    void AddHeightModifier(uint32_t object_id, int32_t duration_steps, float start, float end);
    // Rebuilds the terrain chunks of cells (x0, y0) to (x1, y1).
    void RebuildTerrain(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // The map's per-step work after the objects' update (heights, fog, sector
    // moves and bounds, garrisons); once per step on the step thread.
    void Tick();
    // Marks a square of the path map (world units) for the next update.
    void MarkPathSquare(float x0, float y0, float x1, float y1);
    // Re-rasterises pending path-map regions, front first, at most the per-step
    // limit of them in one call.
    void ProcessPathMapUpdates(bool fix_creatures);
    // Blocks the level-0 path cells of the region (world units) that the
    // terrain makes impassable: steep cells and cells the water level cuts.
    void RasteriseTerrain(float x0, float y0, float x1, float y1, gpathmap& paths) const;
    void UpdateFogOfWar();
    static constexpr int fog_task_count = 8;
    // The fog view radius of a unit: its template's view widened by its height above the ground.
    float ViewRadius(const GUnitBI& unit) const;
    // The chunk of 17 x 17 vertices of one sector, with the render cell's
    // terrain and water summary; reports whether the chunk has water.
    void BuildTerrainChunk(GFXMapScene* scene, GFXMapSector* cell, uint32_t first_vertex, int32_t first_column,
                           int32_t first_row, bool& water_found);
    void UpdateCornerHeights();
    // The nearest point where the ray meets the coarse terrain, or the origin.
    GVec3 RayPick(const GVec3& origin, const GVec3& direction) const;
    // The camera track becomes the one key of the current view: its ground
    // point moved onto the coarse terrain along the view's direction.
    void SetCameraTrackFromView();
    void UpdateAllElevations();
    // Grows the dirty terrain rectangle by a changed cell rectangle, clamped to the map.
    void WidenDirtyTerrain(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    // Rebuilds the dirty terrain rectangle and empties it; an empty one stays as it is.
    void RebuildDirtyTerrain();
    // Stamps the first map of another scenario into this one; false when the
    // source does not exist. Raises GMapCopyException, changing nothing, for
    // a source map file that is cut, damaged or refused.
    bool MapCopy(const GMapCopyParameters& parameters, LuaState* L);
    // Reads a whole binary map file and writes what the flags ask for
    // through the placement mapping; widens the dirty terrain rectangle.
    GMapCopyExtent CopyTerrain(stx::abstract_reader& reader, int32_t r, int32_t cx, int32_t cy, bool copy_terrain,
                               bool copy_heights, bool copy_water);
    void WriteMapBin(const std::shared_ptr<stx::abstract_writer>& writer) const;
    void WriteMapBin(stx::abstract_writer& writer) const;
    // The map's properties script as map n (0-based) of the save
    // (scenario/map_save.cpp). Texture names get "/" for "\\" in place.
    void WriteMapProperties(int32_t n, std::ostream& out);
    // The object script of one sector: oldest object of each list first, so a
    // reload links them back in the same order; NoSave objects are left out.
    // state adds the runtime state of every object.
    void WriteMapObjects(int32_t column, int32_t row, std::ostream& out, bool state);

    // --- sectors ---
    // The sector of a world point (truncation toward zero), or null outside the map.
    GAIMapSector* SectorAt(float x, float y);
    GAIMapSector& Sector(int32_t sx, int32_t sy) { return sectors[sy * SectorsAcross + sx]; }
    void DumpSectors(std::ostream& out) const;
    // Moves a destination record to (x, y, level); a point outside the map keeps its sector.
    void MoveDest(GCreatureDest& dest, float x, float y, int32_t level);

    // --- searches ---
    using SearchFilter = GMapSearchFilter;
    // Appends the matches to the table on top of the stack; returns their number.
    int SearchCircle(LuaState* L, float x, float y, float r, const SearchFilter& filter);
    void SearchCircle_Sorted(float x, float y, float r, const SearchFilter& filter,
                             std::vector<GMapObjectBase*>& result);
    using TargetMap = std::multimap<float, GMapObjectBase*>;
    int FindTargetsInRange(const GUnitCreature* searcher, float x, float y, int32_t level, float r,
                           const std::function<bool(const GUnitCreature*)>& predicate, TargetMap& result);
    // The same search into a list the caller keeps (emptied first): by
    // distance, equal distances in the order of a walk of the sector lists.
    // Through the creature grid; FindCreaturesNearBySectors walks the lists.
    struct Neighbour {
        float d2;
        GUnitCreature* creature;
    };
    using NeighbourList = std::vector<Neighbour>;
    int FindCreaturesNear(const GUnitCreature* searcher, float x, float y, int32_t level, float r,
                          const std::function<bool(const GUnitCreature*)>& predicate, NeighbourList& out);
    void FindCreaturesNearBySectors(const GUnitCreature* searcher, float x, float y, int32_t level, float r,
                                    const std::function<bool(const GUnitCreature*)>& predicate, NeighbourList& out);
    struct ReferencePoint {
        float x = 0.0f, y = 0.0f;
        TargetMap* targets = nullptr;
    };
    void FindEnemyTargets(const GUnitBI* searcher, float x, float y, float r, bool creatures_only,
                          std::vector<ReferencePoint>& points);
    // The same into lists the caller keeps (emptied first), each by distance
    // to its point, equal distances in walk order.
    struct Target {
        float d2;
        GMapObjectBase* object;
    };
    using TargetList = std::vector<Target>;
    struct TargetPoint {
        float x = 0.0f, y = 0.0f;
        TargetList* targets = nullptr;
    };
    void FindEnemyTargetLists(const GUnitBI* searcher, float x, float y, float r, bool creatures_only,
                              TargetPoint* points, size_t count);
    GUnitBI* FindNearest(float x, float y, float max_distance, int32_t player, int32_t resource);
    // Calls the function with each object of that player made from that
    // template; a failing call releases the function and ends the walk.
    void CallForPlayerObjects(LuaState* L, CLuaObjectRef& function, int32_t player, const GMapObjectBaseTemplate* t);

    // --- creation and placement (placement.cpp) ---
    // A template's new object at the position (through the placement transform
    // while a map copy runs), linked into its sector; its OnCreation runs now
    // when the creation-event stack's top is true, else after the load.
    GMapObjectBase* NewObject(LuaState* L, GMapObjectBaseTemplate* t, uint32_t id, float x, float y,
                              uint32_t level, float elevation, const float forward[3], const float up[3],
                              int32_t player);
    // A corpse of the template at the position (through the placement
    // transform while a map copy runs), linked into its sector; none off the
    // map, where nothing would remove it. A corpse has no creation event.
    GDeadObject* NewDeadObject(GMapObjectBaseTemplate* t, uint32_t id, float x, float y, uint32_t level,
                               float hover, const float forward[3], const float up[3], int32_t player);
    // A battalion whose members stand on reachable cells around the centre.
    std::shared_ptr<GBattalion> NewBattalion(LuaState* L, GBattalionTemplate* t, float x, float y, int32_t level,
                                             int32_t player, float direction_x, float direction_y);
    // Unit objects first get "OnReload" when reload is set (and the unit AI
    // runs), then every deferred object its OnCreation with creation.
    void FireDeferredCreations(bool creation, bool reload);
    void CreateQueuedBattalions();
    // No other destination circle overlaps the circle at the point.
    bool IsSpotFree(const GMapObjectBase* object, const gpath_location& p, float radius) const;
    bool IsSpotFree(const std::set<const GCreatureDest*>& ignore, const gpath_location& p, float radius) const;
    bool FindFreeSpotNear(const GMapObjectBase* object, gpath_location& p, float radius) const;
    // The object can stand at the point: passable for its path radius and
    // clear of other creatures' destination circles at its placement radius.
    bool ObjectFits(const GMapObjectBase* object, const gpath_location& p) const;
    bool FindPlacement(const GMapObjectBase* object, int32_t flag, const gpath_location& reference,
                       gpath_location& p, float spacing, int32_t rings) const;
    bool FindSpotBetweenRadii(const GUnitCreature* creature, int32_t flag, const gpath_location& reference,
                              gpath_location& centre, float inner, float outer) const;
    bool FindSpotAroundFootprint(const GMapObjectBase* placing, const gpath_location& target, const float centre[2],
                                 const float direction[2], const float offset[2], float half_width,
                                 float half_length, gpath_location& result) const;
    // A spot at striking reach of the target point in out (preset to the
    // target's location): rings from the reach inwards to the target's radius,
    // each spot on the from point's level, reachable from it and free.
    bool FindSpotAtReach(const GUnitCreature* creature, int32_t flag, const gpath_location& from,
                         gpath_location& out, float target_radius, float reach) const;

    // --- fields ---
    GAIMapHost& host;
    std::string Name;
    int32_t Index = 0;
    std::shared_ptr<GTerrainVertexBuffer> TerrainVertices;
    std::vector<int16_t> Heights;
    std::vector<uint8_t> Layers[layer_count];
    std::vector<GWaterRecord> Water;
    GCreatureGrid CreatureGrid; // outlives the sectors, whose creatures it lists
    std::unique_ptr<GAIMapSector[]> sectors;
    std::map<uint32_t, GMapObjectBase*> RelinkSet;
    std::vector<std::pair<uint32_t, uint32_t>> GarrisonRequests; // {container ID, unit ID}
    std::vector<GUnitCreature*> ReleasedUnits;                   // owned while they wait
    std::shared_ptr<gpathmap> PathMap;
    std::shared_ptr<fog_of_war_t> FogOfWar;
    std::vector<GMapObjectBase*> DeferredCreations;
    bool DeferBattalions = false;
    std::vector<GBattalionRequest> BattalionRequests;
    GFXMapScene* scenes[2] = {nullptr, nullptr};
    GMapView View;
    float Ambient[3] = {0.75f, 0.75f, 0.75f};
    float SunColor[3] = {0.75f, 0.75f, 0.75f};
    float SunAngle = 0.0f;
    float SunPitch = 90.0f;
    float ShadowIntensity = 0.0f;
    float MaxShadowDistance = 0.0f;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t VertexColumns = 0;
    int32_t VertexRows = 0;
    int32_t CellCount = 0;
    int32_t VertexCount = 0;
    int32_t SectorCount = 0;
    std::vector<float> CornerHeights;
    int32_t SectorsAcross = 0;
    int32_t SectorsDown = 0;
    float WorldWidth = 0.0f;
    float WorldHeight = 0.0f;
    GSplatterPaletteEntry SplatterPalette[layer_count];
    GSkySettings Sky;
    bool HDREnableToneMaping = true;
    float HDRMinExposure = 2.0f;
    float HDRMiddleGray = 1.0f;
    float HDRBrightCorrection = 0.5f;
    float HDRBloomScale = 0.25f;
    float HDRBrightPassThreshold = 0.3f;
    GCameraTrack CameraTrack;
    float MaxFarPlane = 0.0f;
    uint8_t SceneRefresh = 0;
    std::map<std::string, GMinimapFlare> MinimapFlares;
    std::list<GTimedMapRevealer> TimedMapRevealers;
    std::map<uint32_t, GHeightModifier> HeightModifiers;
    bool PlacementActive = false;
    // Raised while a map copy runs its object scripts: save statements take
    // new IDs instead of the ones they carry.
    bool NewObjectIDs = false;
    float Placement[6] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
    int32_t DirtyX0 = 2147483647, DirtyY0 = 2147483647;
    int32_t DirtyX1 = -2147483647 - 1, DirtyY1 = -2147483647 - 1;

private:
    GScenario* scenario_ = nullptr;
    // W and H after rounding; raises GMapSizeException outside 16 to 1008.
    static void CheckSize(int64_t width, int64_t height);
    void SetSize(uint32_t width, uint32_t height);
    void ReleaseAll();
};

// The sector column or row of a world coordinate: truncation toward zero, then / 512.
int32_t SectorIndexOf(float coordinate);
// Truncation toward zero to 32 bits; NaN gives 0, values beyond the range saturate.
int32_t TruncToInt(float value);
