// Buildings: bare-interactive units that produce units. The front entry of
// the gestation queue gains one step of progress per simulation step, is held
// 8 steps short of the end while the owner has no population room, and is
// handed to the template's "OnGestationFinished" when done.
#pragma once

#include "game/unit_bi.h"
#include "pathfinding/gpathmap.h"

#include <string>

#include <cstdint>
#include <string>
#include <vector>

class GUnitBuildingTemplate : public GUnitBITemplate {
public:
    using GUnitBITemplate::GUnitBITemplate;

    bool IsBuilding() const override { return true; }
    uint32_t GetClassMask() const override { return MAPCLASS_BUILDING; }
    int PushScriptValue(LuaState* L) override;
    GMapObjectBase* NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level, float hover,
                              const float forward[3], const float up[3], int32_t player) override;

    float SpawnPoint[2] = {0.0f, 0.0f};
    CLuaObjectRef OnGestationFinished;
};

struct GGestationEntry {
    GUnitBITemplate* Template = nullptr;
    std::string Name;
    uint32_t Period = 0;
    uint32_t Elapsed = 0;
    int32_t PopCost = 0;
};

struct GRallyLocation {
    float X = -1.0f;
    float Y = -1.0f;
    int32_t Level = -1;
};

class GUnitBuilding : public GUnitBI {
public:
    static constexpr uint32_t held_short = 8;

    // An object outside any scenario (kinds under test).
    GUnitBuilding() = default;
    GUnitBuilding(GAIMap* map, GUnitBuildingTemplate* t, uint32_t id, float x, float y, uint32_t level, float hover,
                  const float forward[3], const float up[3], int32_t player);
    ~GUnitBuilding() override;
    void DumpState(std::ostream& out) override;

    bool IsBuilding() const override { return true; }
    GUnitBuilding* AsBuilding() override { return this; }
    const GUnitBuilding* AsBuilding() const override { return this; }
    GMapObjectList& SectorList(GAIMapSector& sector) const override;
    // A building's twin sees as far as the building itself.
    float TwinSightRadius() const override { return GetSightRange(); }
    bool HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash) override;
    int PushScriptValue(LuaState* L) override;
    // The unit's merge, then the queue: each gestation entry counts on the
    // entry of its name (its template's icon), the front one marks progress.
    void CollectActioners(LuaState* L, GActionerEntries& entries, GTexture* default_texture) override;
    void WriteSaveText(std::ostream& out, bool state) const override;

    GUnitBuildingTemplate* BuildingTemplate() const;
    // Nothing for a null template.
    void AddGestatingUnit(GUnitBITemplate* t, const std::string& name, uint32_t period, uint32_t elapsed);
    // Removes the last entry of that name; false when there is none.
    bool RemoveGestatingUnit(const std::string& name);
    // The step's gestation on the front entry.
    void Gestate(LuaState* L);
    void StepProduction(LuaState* L) override { Gestate(L); }
    // Rows of the queue grouped by entry name (in name order) into the table on
    // top of the stack, under ++counter each: "ActionerName", "Icon" (a handle
    // of icon_tag), "Count", "Active" and "LIndex". False when the queue is empty.
    bool PushGestationSummary(LuaState* L, int icon_tag, int& counter, const LuaValue& lindex) const;

    std::vector<GGestationEntry> GestationList;
    float GestationRate = 1.0f;
    GRallyLocation RallyLocation;
    uint32_t RallyTargetID = 0;
    float SpawnPoint[2] = {0.0f, 0.0f};
    int32_t Level = 1;
};

// Steps of a gestation of that many seconds at that rate: trunc(rate x seconds x 4).
uint32_t GestationPeriod(float rate, float seconds);
