// Placeholder until the players are built: slot index, name, colours, custom
// properties, input events, relations and the selection with its numbered
// groups (what the scenario clears when a unit or battalion goes away).
#pragma once

#include "game/input_event.h"
#include "script/handle_serials.h"
#include "script/object_ref.h"

#include <algorithm>
#include <map>
#include <utility>
#include <cstdint>
#include <string>
#include <vector>

class GBattalion;
class GScenario;
class GUnitBI;

// One selected thing: a unit, or a battalion (the unit then none).
struct GPlayerSelectionEntry {
    GUnitBI* Unit = nullptr;
    GBattalion* Battalion = nullptr;
    bool operator==(const GPlayerSelectionEntry&) const = default;
};

class GPlayerSelection {
public:
    // True when the entry was there.
    bool Remove(const GPlayerSelectionEntry& entry)
    {
        auto found = std::find(Entries.begin(), Entries.end(), entry);
        if (found == Entries.end())
            return false;
        Entries.erase(found);
        return true;
    }
    bool Contains(GUnitBI* unit, GBattalion* battalion) const
    {
        return std::find(Entries.begin(), Entries.end(), GPlayerSelectionEntry{unit, battalion}) != Entries.end();
    }
    // Not built yet: only counts the calls.
    void GroupByTemplate() { ++Regroupings; }
    void Clear() { Entries.clear(); }

    std::vector<GPlayerSelectionEntry> Entries;
    int Regroupings = 0;
};

// "Player" handles carry the player's serial.
class GPlayer : public LuaSerialNamed<GPlayer> {
public:
    static constexpr int group_count = 30;

    GPlayer() = default;
    // A new player holds 0 (enemy) to every slot, 2 to itself and 1 to slot 0.
    GPlayer(GScenario* scenario, int slot, std::string name, const float color[3], const float minimap_color[3])
        : Index(slot), Name(std::move(name)), Scenario(scenario)
    {
        std::copy(color, color + 3, Color);
        std::copy(minimap_color, minimap_color + 3, MiniMapColor);
        Relations[0] = 1;
        if (slot >= 0 && slot < 30)
            Relations[slot] = 2;
    }
    virtual ~GPlayer() = default;

    void ClearSelection()
    {
        Selection.Clear();
        Focused = {};
        SelectionChanged = true;
    }

    int Index = 0;
    std::string Name;
    GScenario* Scenario = nullptr;
    float MiniMapColor[3] = {0.0f, 0.0f, 0.0f};
    GPlayerSelection Selection;
    GPlayerSelectionEntry Focused; // what the interface shows
    GPlayerSelection Groups[group_count];
    bool SelectionChanged = false;
    bool GroupsChanged = false;
    CLuaObjectRef CustomProperties;
    // Replaces one unit by another in the selection and the groups (not built
    // yet: the last replacement is kept).
    void ReplaceSelectedUnit(GUnitBI* old_unit, GUnitBI* new_unit)
    {
        replaced_from = old_unit;
        replaced_to = new_unit;
    }
    GUnitBI* replaced_from = nullptr;
    GUnitBI* replaced_to = nullptr;
    std::vector<GInputEvent> InputEvents; // of the coming step
    float Color[3] = {0.0f, 0.0f, 0.0f};
    // Per slot: 0 enemy, 1 neutral, 2 ally.
    uint8_t Relations[30] = {};
    bool ShareView[30] = {};

    // Registration of the interactive objects the player owns: population,
    // population cap and the template's per-player count follow the maps.
    inline void AddObject(GUnitBI* object);
    inline void RemoveObject(GUnitBI* object);
    // Raised when the selection holds exactly that unit.
    void NotifyGestationChanged(GUnitBI* unit)
    {
        if (Selection.Contains(unit, nullptr))
            GestationChanged = true;
    }
    // Groups 0..29; a unit of another player is not taken.
    inline void AddToGroup(int group, GUnitBI* unit);
    inline void RemoveFromGroup(int group, GUnitBI* unit);
    int32_t Population = 0;
    int32_t PopulationCap = 0;
    bool ActionersChanged = false;
    bool GestationChanged = false;
    std::map<uint32_t, GUnitBI*> BIObjects;
    bool BIObjectsModified = false;
    std::map<uint32_t, GUnitBI*> Buildings;
    bool BuildingsModified = false;
    std::map<uint32_t, GUnitBI*> Creatures;
    bool CreaturesModified = false;
};

// Until the players are built: the inline registration above needs the unit classes.
#include "game/unit_creature.h"

namespace player_standin {
// The map and its modified flag that an object of that template goes into.
inline std::pair<std::map<uint32_t, GUnitBI*>*, bool*> ObjectMapOf(GPlayer& p, const GMapObjectBaseTemplate* t)
{
    if (t && t->IsBuilding())
        return {&p.Buildings, &p.BuildingsModified};
    if (t && t->IsCreature())
        return {&p.Creatures, &p.CreaturesModified};
    return {&p.BIObjects, &p.BIObjectsModified};
}
} // namespace player_standin

inline void GPlayer::AddObject(GUnitBI* object)
{
    GUnitBITemplate* t = object->BITemplate();
    if (t && t->IsBattalion())
        return; // its battalion registers instead
    auto [objects, modified] = player_standin::ObjectMapOf(*this, t);
    if (t && objects->count(object->ID) == 0) {
        Population += t->PopValue;
        PopulationCap += t->PopCapValue;
        if (Index >= 0 && Index < 30)
            ++t->PlayerCounts[Index];
    }
    (*objects)[object->ID] = object;
    *modified = true;
}

inline void GPlayer::RemoveObject(GUnitBI* object)
{
    GUnitBITemplate* t = object->BITemplate();
    if (t && t->IsBattalion())
        return;
    auto [objects, modified] = player_standin::ObjectMapOf(*this, t);
    if (objects->erase(object->ID) && t) {
        Population -= t->PopValue;
        PopulationCap -= t->PopCapValue;
        if (Index >= 0 && Index < 30)
            --t->PlayerCounts[Index];
    }
    *modified = true;
}

namespace player_standin {
// The entry a unit stands for in a group: its battalion when it has one.
inline GPlayerSelectionEntry GroupEntryOf(GUnitBI* unit)
{
    if (GBattalion* battalion = unit->GetBattalion())
        return {nullptr, battalion};
    return {unit, nullptr};
}
} // namespace player_standin

inline void GPlayer::AddToGroup(int group, GUnitBI* unit)
{
    if (group < 0 || group >= group_count || unit->Player != Index)
        return;
    const GPlayerSelectionEntry entry = player_standin::GroupEntryOf(unit);
    auto& entries = Groups[group].Entries;
    if (std::find(entries.begin(), entries.end(), entry) == entries.end())
        entries.push_back(entry);
    GroupsChanged = true;
}

inline void GPlayer::RemoveFromGroup(int group, GUnitBI* unit)
{
    if (group < 0 || group >= group_count || unit->Player != Index)
        return;
    Groups[group].Remove(player_standin::GroupEntryOf(unit));
    GroupsChanged = true;
}
