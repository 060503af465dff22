// The base of every thing that stands on a map of a running scenario. An
// object is made by its template's NewObject, linked by the map into its
// sector, created (OnCreation), updated once per step (HeartBeat) and removed
// by the scenario's update pass: UnlinkFromSector, OnDestruction,
// SetScriptName (empty), destructor.
//
// Objects belong to the step thread while a step runs and to the main thread
// between steps; nothing here locks. Identity is the ID: other objects and
// scripts keep IDs, never addresses.
#pragma once

#include "game/object_template.h"
#include "scenario/sim_settings.h"
#include "script/object_ref.h"

#include <cstdint>
#include <ostream>
#include <string>

class GAIMap;
class GAIMapSector;
class GLightObject;
class GMarkerObject;
class GParticleObject;
class GProjectileObject;
class GUnitBI;
class GUnitBuilding;
class GUnitCreature;
class GUnitObject;
class GDeadObject;
class GScenario;
class LuaState;
class gpath_mesh_instance;

#include <memory>

// A rectangle of world units; "empty" grows from the first point or box.
struct GMapBounds {
    float x0 = 1000000.0f;
    float y0 = 1000000.0f;
    float x1 = -1000000.0f;
    float y1 = -1000000.0f;

    void SetEmpty() { *this = GMapBounds(); }
    bool IsEmpty() const { return x0 > x1 || y0 > y1; }
    void Grow(float min_x, float min_y, float max_x, float max_y)
    {
        if (min_x < x0)
            x0 = min_x;
        if (min_y < y0)
            y0 = min_y;
        if (max_x > x1)
            x1 = max_x;
        if (max_y > y1)
            y1 = max_y;
    }
    void Grow(const GMapBounds& b) { Grow(b.x0, b.y0, b.x1, b.y1); }
};

// Rows (forward, side, up, position) by column: m[row][column].
struct GMatrix4x3 {
    float m[3][4] = {};
};

// Columns forward x sx, normalise(up x forward) x sy, up x sz and the position.
GMatrix4x3 AxesMatrix(const float forward[3], const float up[3], const float position[3], const float scale[3]);

// One step of the state hash.
uint32_t StepMix(uint32_t h, uint32_t v);

class GMapObjectBase {
public:
    // ObjectFlags.
    static constexpr uint32_t Static = 0x1;
    static constexpr uint32_t HasWalkMesh = 0x2;
    static constexpr uint32_t BlocksPath = 0x4;
    static constexpr uint32_t HideFromEnemies = 0x8;
    static constexpr uint32_t Garrisoned = 0x20;
    static constexpr uint32_t Removed = 0x40;
    static constexpr uint32_t NoSave = 0x80;
    static constexpr uint32_t Lootable = 0x200;
    static constexpr uint32_t Selectable = 0x400;
    static constexpr uint32_t Targetable = 0x800;
    static constexpr uint32_t Taskable = 0x1000;
    static constexpr uint32_t Killable = 0x4000;
    static constexpr uint32_t Enabled = 0x8000;
    static constexpr uint32_t flag_blocks_path = BlocksPath;
    static constexpr uint32_t flag_remove = Removed;

    // Made by a template: enters the scenario's object table, clamps the
    // location and takes the template's sounds; not yet linked.
    GMapObjectBase(GAIMap* map, GMapObjectBaseTemplate* t, uint32_t id, float x, float y, uint32_t level, float hover,
                   const float forward[3], const float up[3]);
    virtual ~GMapObjectBase();
    GMapObjectBase(const GMapObjectBase&) = delete;
    GMapObjectBase& operator=(const GMapObjectBase&) = delete;

    virtual bool IsLight() const { return false; }
    virtual bool IsMarker() const { return false; }
    virtual bool IsParticle() const { return false; }
    virtual bool IsProjectile() const { return false; }
    virtual bool IsBI() const { return false; }
    virtual bool IsBuilding() const { return false; }
    virtual bool IsCreature() const { return false; }
    virtual bool IsUnit() const { return false; }
    virtual bool IsDead() const { return false; }
    virtual GLightObject* AsLight() { return nullptr; }
    virtual const GLightObject* AsLight() const { return nullptr; }
    virtual GMarkerObject* AsMarker() { return nullptr; }
    virtual const GMarkerObject* AsMarker() const { return nullptr; }
    virtual GParticleObject* AsParticle() { return nullptr; }
    virtual const GParticleObject* AsParticle() const { return nullptr; }
    virtual GProjectileObject* AsProjectile() { return nullptr; }
    virtual const GProjectileObject* AsProjectile() const { return nullptr; }
    virtual GUnitBI* AsBI() { return nullptr; }
    virtual const GUnitBI* AsBI() const { return nullptr; }
    virtual GUnitBuilding* AsBuilding() { return nullptr; }
    virtual const GUnitBuilding* AsBuilding() const { return nullptr; }
    virtual GUnitCreature* AsCreature() { return nullptr; }
    virtual const GUnitCreature* AsCreature() const { return nullptr; }
    virtual GUnitObject* AsUnit() { return nullptr; }
    virtual const GUnitObject* AsUnit() const { return nullptr; }
    virtual GDeadObject* AsDead() { return nullptr; }
    virtual const GDeadObject* AsDead() const { return nullptr; }
    // Each kind links itself at the head of its own list, counts itself and
    // marks the list and the sector changed.
    virtual void LinkToSector(GAIMapSector* sector) = 0;
    virtual void UnlinkFromSector(GAIMapSector* sector) = 0;
    virtual void MarkSectorChanged(GAIMapSector* sector) = 0;
    // True asks the update pass to remove the object.
    virtual bool HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash) = 0;
    virtual void SetLocation(float x, float y, uint32_t level);
    virtual std::shared_ptr<gpath_mesh_instance> GetWalkMeshInstance() const { return nullptr; }
    virtual void Rotate(const float axis[3], float angle);
    virtual void SetOrientation(float spin, float lean, float lean_direction);
    virtual void SetPlayer(int32_t player) {}
    virtual int32_t GetPlayer() const { return 0; }
    virtual bool IsAlive() const { return false; }
    virtual GMatrix4x3 GetWorldMatrix() const;
    // Pushes the object's handle (payload: the ID); returns the values pushed.
    virtual int PushScriptValue(LuaState* L) = 0;
    virtual bool IsWithinCircle(float x, float y, uint32_t level, float radius) const;
    // Strict: a point exactly at the radius is outside.
    virtual bool IsWithinRadius2d(float x, float y, float radius) const;
    virtual void OnDestruction();
    virtual void OnCreation(LuaState* L, bool fire) {}
    virtual void PlaceGFXObjects(float x, float y, float z) = 0;
    virtual void GetLocation2d(float out[2]) const
    {
        out[0] = X;
        out[1] = Y;
    }
    // The object's lines of the out-of-sync dump; advances RandomSeed.
    virtual void DumpState(std::ostream& out);
    // The save lines that follow the creating statement (game/save_text.cpp);
    // state adds the runtime state. Each kind writes its base's lines first.
    virtual void WriteSaveText(std::ostream& out, bool state) const;

    // What the sector code reads besides the operations above: the rectangle
    // a list's bounds grow by, and the owning player.
    virtual GMapBounds GetBounds() const
    {
        GMapBounds b;
        b.Grow(X, Y, X, Y);
        return b;
    }
    int GetPlayerIndex() const { return GetPlayer(); }

    // The scenario of the object's map; null off a map and on a map outside
    // any scenario, where nothing of a scenario is reached.
    GScenario* Scenario() const;
    // The scenario's main script state; null outside a scenario.
    LuaState* MainState() const;
    // The scenario's settings; outside a scenario the record's own values.
    GSimSettings SimSettings() const;
    // The setting EnableUnitAI; off outside a scenario.
    bool UnitAIEnabled() const;
    GObjectDrawSettings DrawSettings() const;
    // The object of that ID in the scenario's table; null for ID 0, none, or outside a scenario.
    GMapObjectBase* FindObject(uint32_t id) const;

    // Elevation and StandingOnID from the location.
    virtual void UpdateElevation();
    void ChangeSector(GAIMapSector* sector);
    // For moving kinds during a step; true when the object left the map.
    bool RequestSectorChange(float x, float y);
    // Calls a template event handler with the object; a failing handler is
    // cleared from the template.
    bool CallEvent(LuaState* L, const char* name, CLuaObjectRef& handler);
    void SetScriptName(LuaState* L, const std::string& name);
    // Spin, lean and lean direction that reproduce Forward and Up.
    void GetSpinLean(float& spin, float& lean, float& lean_direction) const;
    uint32_t NextRandom();
    // A value in [a, b] by the range rule; a = b draws nothing.
    int32_t RandomInRange(int32_t a, int32_t b);
    // Both sides of an association.
    void LinkAssociation(GMapObjectBase* other);

    // Sector links: next toward older objects, previous toward newer ones;
    // both hold Unlinked() while the object is in no list.
    static GMapObjectBase* Unlinked() { return reinterpret_cast<GMapObjectBase*>(~uintptr_t(0)); }

    uint32_t Flags = 0;
    uint32_t ID = 0;
    GMapObjectBase* SectorNext = Unlinked();
    GMapObjectBase* SectorPrevious = Unlinked();
    GAIMapSector* Sector = nullptr;
    GAIMap* Map = nullptr;
    GMapObjectBaseTemplate* Template = nullptr;
    // Location: level 0 is the ground, 1 the upper walk level.
    float X = 0.0f;
    float Y = 0.0f;
    uint32_t MapLevel = 0;
    float Elevation = 0.0f;
    float Hover = 0.0f;
    float Forward[3] = {1.0f, 0.0f, 0.0f};
    float Up[3] = {0.0f, 0.0f, 1.0f};
    CLuaObjectRef ScriptName;
    uint32_t AssociateID = 0;
    uint32_t StandingOnID = 0;
    CLuaObjectRef CustomProperties;
    uint32_t RandomSeed = 0;
    // Height of the walk surface last seen under the object (sector refresh).
    float StandingHeight = 0.0f;

protected:
    // An object outside any scenario (kinds under test); nothing entered.
    GMapObjectBase() = default;

private:
    void EnterObjectTable();
    // The scenario's table drops the entry while it is still this object.
    void LeaveObjectTable();
    uint32_t SectorIndexAt(float x, float y) const;
    GAIMapSector* SectorAtLocation(float x, float y) const;
    void ClampToMap(float& x, float& y) const;
};
