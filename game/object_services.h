// What the map objects and templates need of the layers above them: the
// running scenario (object table, step counter), the map's terrain, the main
// script state, the custom-property copy and the engine text queue. Set-up
// installs these hooks; until it does, each one has a plain default so the
// objects can be made in tests without an engine.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

class CLuaObjectRef;
class GAIMap;
class GBattalion;
class GAIMapSector;
class GMapObjectBase;
class GObjectFilter;
class GSoundEffect;
class GTemplateRegistry;
class LuaState;
struct GProjectileHit;
struct GWaterRecord;
struct HitSegment;

// What drawing reads of the scenario and the engine settings.
struct GObjectDrawSettings {
    // No cinematic runs and the engine's fade-top switch is on.
    bool fade_top = false;
    float FadeTopBegin = 96.0f;
    float FadeTopRate = 96.0f;
};

struct GObjectServices {
    // The running scenario's step counter.
    uint32_t (*step_counter)() = nullptr;
    // The scenario's object table: enter, find, erase by ID.
    void (*enter_object)(GMapObjectBase* object) = nullptr;
    GMapObjectBase* (*find_object)(uint32_t id) = nullptr;
    void (*erase_object)(uint32_t id) = nullptr;
    // Terrain height of the map at a point.
    float (*terrain_height)(const GAIMap& map, float x, float y) = nullptr;
    // Walk-mesh height at a point on a level, ignoring the object's own
    // instance; NaN where there is none. Writes the surface's owner ID.
    float (*walk_mesh_height)(const GAIMap& map, float x, float y, uint32_t level, const GMapObjectBase* ignore,
                              uint32_t* owner_id) = nullptr;
    // Marks a square of the map's path map for the next update.
    void (*mark_path_square)(GAIMap& map, float x0, float y0, float x1, float y1) = nullptr;
    // Tells a sector that the walk mesh of the object inside the rectangle is gone.
    void (*walk_mesh_gone)(GAIMap& map, GAIMapSector& sector, uint32_t id, float x0, float y0, float x1,
                           float y1) = nullptr;
    // Tests a segment against one player's units in a sector; a nearer hit replaces best.
    void (*test_projectile_hit)(GAIMapSector& sector, const HitSegment& segment, int32_t player,
                                const GObjectFilter& filter, GProjectileHit& best) = nullptr;
    // The water record of a height-grid vertex (clamped to the grid).
    GWaterRecord (*water)(const GAIMap& map, int32_t column, int32_t row) = nullptr;
    GObjectDrawSettings (*draw_settings)() = nullptr;
    // One use of a sound effect; false when it cannot be loaded.
    bool (*acquire_sound)(GSoundEffect* effect) = nullptr;
    // The main script state (object events, object scripts).
    LuaState* (*main_state)() = nullptr;
    // The engine setting EnableUnitAI.
    bool (*unit_ai_enabled)() = nullptr;
    // object = a copy of the declaration table by the custom-property rule.
    void (*copy_custom_properties)(CLuaObjectRef& object, const CLuaObjectRef& declaration) = nullptr;
    // The save lines of the object's custom properties that differ from the declaration.
    void (*write_custom_properties)(std::ostream& out, const CLuaObjectRef& object,
                                    const CLuaObjectRef& declaration) = nullptr;
    // A line for the engine text queue.
    void (*queue_text)(const std::string& line) = nullptr;
    // The program's template registry, or null.
    GTemplateRegistry* (*registry)() = nullptr;
    // The engine setting DrawHiddenUnits.
    bool (*draw_hidden_units)() = nullptr;
    // True when the fog of war hides the point from the local player: the
    // scenario's fog flag is set, no cinematic runs and the map is fogged there.
    bool (*fog_hides)(const GAIMap& map, float x, float y) = nullptr;
    // A new map-object ID taken under that name (0 without a scenario).
    uint32_t (*new_object_id)(const std::string& name) = nullptr;
    // The scenario's projectile log while it is open, else null.
    std::ostream* (*projectile_log)() = nullptr;
    // The running scenario's battalion of that ID, or null.
    GBattalion* (*find_battalion)(uint32_t id) = nullptr;
};

GObjectServices& object_services();

// The hooks with their defaults filled in.
namespace object_service {
uint32_t StepCounter();
void EnterObject(GMapObjectBase* object);
GMapObjectBase* FindObject(uint32_t id);
void EraseObject(uint32_t id);
float TerrainHeight(const GAIMap& map, float x, float y);
float WalkMeshHeight(const GAIMap& map, float x, float y, uint32_t level, const GMapObjectBase* ignore,
                     uint32_t* owner_id);
void MarkPathSquare(GAIMap& map, float x0, float y0, float x1, float y1);
void WalkMeshGone(GAIMap& map, GAIMapSector& sector, uint32_t id, float x0, float y0, float x1, float y1);
void TestProjectileHit(GAIMapSector& sector, const HitSegment& segment, int32_t player, const GObjectFilter& filter,
                       GProjectileHit& best);
GWaterRecord Water(const GAIMap& map, int32_t column, int32_t row);
GObjectDrawSettings DrawSettings();
bool AcquireSound(GSoundEffect* effect);
LuaState* MainState();
bool UnitAIEnabled();
void CopyCustomProperties(CLuaObjectRef& object, const CLuaObjectRef& declaration);
void WriteCustomProperties(std::ostream& out, const CLuaObjectRef& object, const CLuaObjectRef& declaration);
void QueueText(const std::string& line);
GTemplateRegistry* Registry();
bool DrawHiddenUnits();
bool FogHides(const GAIMap& map, float x, float y);
uint32_t NewObjectID(const std::string& name);
std::ostream* ProjectileLog();
GBattalion* FindBattalion(uint32_t id);
} // namespace object_service
