// Placeholder until the players are built: slot index, name, colours, custom
// properties, input events, relations and the selection with its numbered
// groups (what the scenario clears when a unit or battalion goes away).
#pragma once

#include "game/input_event.h"
#include "script/handle_serials.h"
#include "script/object_ref.h"

#include <algorithm>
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
};
