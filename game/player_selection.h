// What a player has selected: an ordered list of units and battalions with
// the primary ID the interface shows first, and the entry predicates the
// commands use (alive, movable, footprint radius).
//
// Invariants: a stored entry has exactly one of unit and battalion set; the
// list holds at most MaxSelectedUnits entries and at most
// MaxSelectedBattalions battalion entries when it grows through Add, and its
// storage is reserved once at MaxSelectedUnits.
//
// Threads: main thread between steps, or a script during the step; no lock.
#pragma once

#include "game/actioner.h"
#include "pathfinding/gpathmap.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class GBattalion;
class GMapObjectBaseTemplate;
class GTexture;
class GUnitBI;
class LuaState;

// One selected thing: a unit, or the battalion it belongs to. Identity is
// the pair (unit, battalion); attachment and tag ride along for the interface.
struct GPlayerSelectionEntry {
    GPlayerSelectionEntry(GUnitBI* unit = nullptr, GBattalion* battalion = nullptr) : Unit(unit), Battalion(battalion) {}

    GUnitBI* Unit = nullptr;
    GBattalion* Battalion = nullptr;
    std::shared_ptr<void> Attachment;
    int32_t Tag = 0;

    bool operator==(const GPlayerSelectionEntry& o) const { return Unit == o.Unit && Battalion == o.Battalion; }
    bool Empty() const { return !Unit && !Battalion; }

    // The unit's ID, else the battalion's; 0 for the empty entry.
    uint32_t ID() const;
    // The unit's template, else the battalion's.
    GMapObjectBaseTemplate* Template() const;
    // The unit, else the battalion's first member.
    GUnitBI* Leader() const;
    // The unit's player, else the player of the battalion's first member; -1 when none.
    int32_t Owner() const;
    // A unit above 0 hit points; a battalion with such a member.
    bool Alive() const;
    // A taskable, ungarrisoned creature; a battalion with no garrisoned member
    // whose first member is taskable.
    bool Movable() const;
    // Half the room the entry takes in a placement row.
    float FootprintRadius() const;
    // The unit's location, the battalion's centre; (-1, -1, -1) when empty.
    gpath_location Position() const;
};

class GPlayerSelection {
public:
    // The limits are the settings MaxSelectedUnits and MaxSelectedBattalions
    // (60 and 16 by default); the storage is reserved at the first.
    GPlayerSelection();
    GPlayerSelection(uint32_t max_units, uint32_t max_battalions);
    void SetLimits(uint32_t max_units, uint32_t max_battalions);

    // False for a dead entry, a full selection, or (no toggle) an entry
    // already there. A toggled entry that was there leaves and counts as a
    // change. A building or other non-creature drives out creatures and
    // battalions, and the other way round.
    bool Add(const GPlayerSelectionEntry& entry, bool toggle);
    // Removes the first equal entry; true when there was one.
    bool Remove(const GPlayerSelectionEntry& entry);
    bool Contains(const GPlayerSelectionEntry& entry) const;
    bool Contains(GUnitBI* unit, GBattalion* battalion) const { return Contains({unit, battalion}); }
    // Primary entry first, then the larger template groups, then template
    // name in byte order, then ascending ID; stable.
    void GroupByTemplate();
    // Truncated mean position (integer division) and the level most entries
    // hold, the lowest on ties; all zero when empty.
    gpath_location GetCenter() const;
    float GetHealthFraction() const;
    // The icon most entries share (the first reached on ties); an entry
    // without one counts as default_texture. None when empty.
    GTexture* GetDominantIcon(GTexture* default_texture = nullptr) const;
    size_t BattalionCount() const;
    // The actioners of the ungarrisoned entries merged by template name:
    // pushes {name = {info 1, info 2, ..., Count = n}}.
    void PushActionerTable(LuaState* L, GTexturePusher push_texture, GTexture* default_texture) const
    {
        PushActionerTable(L, CollectActionerTable(L, default_texture), push_texture);
    }
    // The same in two halves, for a table that another state shows: the
    // actioners collected on the state that runs the objects' scripts, then
    // pushed into any state.
    using ActionerTable = std::map<std::string, GActionerEntries>;
    ActionerTable CollectActionerTable(LuaState* L, GTexture* default_texture) const;
    static void PushActionerTable(LuaState* L, const ActionerTable& table, GTexturePusher push_texture);
    // The queues of the selected buildings: their gestation summary rows at
    // 1, 2, ... (each row's "LIndex" the building's place in the selection,
    // icons as handles of icon_tag) and "Count"; nil when no building queues.
    void PushGestationTable(LuaState* L, int icon_tag) const;
    void Clear()
    {
        Entries.clear();
        PrimaryID = 0;
    }

    std::vector<GPlayerSelectionEntry> Entries;
    uint32_t PrimaryID = 0;
    uint32_t MaxUnits = 60;
    uint32_t MaxBattalions = 16;
    int Regroupings = 0; // GroupByTemplate runs, for the interface's redraws
};
