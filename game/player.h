// One of the 30 player slots of a running scenario: colours, masked
// resources, population, diplomacy, objectives, the input events of the next
// step, the owned objects and battalions by ID, and the selection with its
// focus entry and numbered groups.
//
// Threads: no lock. Input events run on the main thread between two steps;
// objects register and unregister on the step thread; the interface reads
// the flags after the step has been joined. The frame loop's order (join,
// inputs, swap, next step) keeps these apart.
//
// The input-event run (ExecuteInputEvents, DispatchInputEvent) is in
// game/player_input.cpp.
#pragma once

#include "command/input_event.h"
#include "game/player_selection.h"
#include "scene/selection_draw.h"
#include "script/handle_serials.h"
#include "script/object_ref.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

class GBattalion;
class GMapObjectBaseTemplate;
class GPlayerOrderQueue;
class LuaState;
class GScenario;
class GTemplateRegistry;
class GUnitBI;
class GUnitBuilding;
class GUnitCreature;

// The input of a recorded game: per slot the script texts with their step
// numbers in step order, and how far each slot has replayed.
struct GRecordedGame {
    struct record {
        int32_t Step = 0;
        std::string Text;
    };
    std::vector<record> Records[30];
    size_t Position[30] = {};
};

// What the cursor decisions of the scene need of the selection.
struct GSelectionTargetInfo {
    bool Selected = false;
    bool Allied[30] = {};
    uint32_t IncludeSubTypes = 0;          // union over the selected templates
    uint32_t ExcludeSubTypes = 0xFFFFFFFFu; // intersection over them
    bool LowestIncludeBit = false;
};

// "Player" handles carry the player's serial.
class GPlayer : public LuaSerialNamed<GPlayer> {
public:
    static constexpr int slot_count = 30;
    static constexpr int group_count = 30;
    static constexpr int resource_count = 16;
    // Diplomacy values.
    static constexpr int32_t enemy = 0;
    static constexpr int32_t neutral = 1;
    static constexpr int32_t ally = 2;

    // A new player: resources 0, counters 0, flags clear, shown on the
    // minimap unless slot 0; diplomacy enemy to all, ally to its own slot,
    // then neutral to slot 0 (so slot 0 holds 1 to itself).
    GPlayer(GScenario* scenario, std::string name, const float color[3], const float minimap_color[3], int slot);
    GPlayer();
    virtual ~GPlayer();

    // --- resources (scripts number them 1 to 16) ---
    // The value of resource 1 to 16; none outside that range.
    std::optional<float> GetResource(int index) const;
    // False (nothing written) outside 1 to 16.
    bool SetResource(int index, float value);
    // The four masked bytes of resource 1 to 16.
    const uint8_t* MaskedResource(int index) const { return Resources + 4 * (index - 1); }

    // --- population and ownership ---
    void AddObject(GUnitBI* object);
    void RemoveObject(GUnitBI* object);
    void AddBattalion(GBattalion* battalion);
    void RemoveBattalion(GBattalion* battalion);
    // Whether the free room holds one object of the template; the error text
    // (for the script layer to raise) when the name is not registered or the
    // template is not interactive.
    bool HasPopRoom(const GTemplateRegistry& registry, const std::string& name, std::string* error) const;

    // Calls f for the owned objects (or battalions) in ascending ID order;
    // f may create or destroy objects of this player. False from f ends the walk.
    void EnumBI(const std::function<bool(GUnitBI*)>& f);
    void EnumBuilding(const std::function<bool(GUnitBuilding*)>& f);
    void EnumCreature(const std::function<bool(GUnitCreature*)>& f);
    void EnumBattalion(const std::function<bool(GBattalion*)>& f);

    // --- input events (player_input.cpp) ---
    // Empties JustSelected, runs the queued events in order and empties the
    // list. While a recording replays, its texts of this step run instead
    // (chunk "InputEvent") and the list is left alone.
    void ExecuteInputEvents(uint32_t step, GRecordedGame* recording = nullptr);
    void DispatchInputEvent(const GInputEvent& event);

    // --- selection (game/player.cpp) ---
    // The selection's and the groups' limits.
    void SetSelectionLimits(uint32_t max_units, uint32_t max_battalions);
    // Own entries go into the selection (the focus entry is cleared); an
    // alive entry of another player becomes the focus entry.
    void Select(const GPlayerSelectionEntry& entry, bool toggle);
    void Unselect(const GPlayerSelectionEntry& entry);
    void ClearSelection();
    // The script function of that name: the old unit's entry (or focus)
    // gives way to the new unit's.
    void ReplaceSelectedUnit(GUnitBI* old_unit, GUnitBI* new_unit);
    // 1..n the selection's entries, 0 the focus entry, else the empty entry.
    GPlayerSelectionEntry GetSelectionEntry(int position) const;
    // Group 0..29; only own units, their battalion's entry when they have one.
    void AddToGroup(int group, GUnitBI* unit);
    void RemoveFromGroup(int group, GUnitBI* unit);
    // The group's entries become the selection as they are (no limits).
    void SelectGroup(int group);
    // The movable entries of the selection are queued on the target (not
    // itself, nor its own battalion).
    void TaskOnObject(GUnitBI* target, bool run);
    // Moves the selected buildings' rally points and queues the movable
    // entries to the location; a drag to (x2, y2) longer than 8 gives the facing.
    void TaskAtLocation(const gpath_location& location, bool run, float x2, float y2);
    // Rows around the location facing the direction (or from the entries'
    // centre towards it), nearest entries in front; one order per entry.
    void PlaceSelectionAround(GUnitBI* target, const gpath_location& location, bool run,
                              std::vector<GPlayerSelectionEntry> entries, int32_t formation_id,
                              GPlayerOrderQueue& queue, float direction[2]);
    // Event 8 (player_input.cpp): the actioner of that name runs for
    // every selected object that knows it, then the focus entry's, with
    // ActionerTable holding the named arguments meanwhile. Objects of other
    // players never run (the focus entry is another player's).
    void RunActioner(const std::string& name, const std::vector<GScriptValue>& arguments,
                     const std::map<std::string, GScriptValue>& named);
    // The entry that stands for the unit: its battalion's when it has one.
    static GPlayerSelectionEntry EntryOf(GUnitBI* unit);
    // For the interface's OnGroupsChanged: {i = {Health, Icon, Selected}}
    // for each non-empty group 1..29.
    void PushGroupSummary(LuaState* L, GTexturePusher push_texture) const;
    // The first selected entry speaks: 1 selected, 2 moved, 3 moved running, 4 ordered on an object.
    void SpeakSelection(int kind);
    // Raises GestationChanged when the unit itself is selected.
    void NotifyGestationChanged(GUnitBI* unit);
    GSelectionTargetInfo GetSelectionTargetInfo() const;
    // Into `into` (its vectors keep their room): the selection of the scene of this buffer,
    // with the rally points of selected buildings and the destinations of moving entries.
    void CollectSelectionDrawInfo(int buffer, GSelectionDrawInfo& into) const;

    // --- diplomacy ---
    // 2 ally, 1 neutral, 0 for every other stored value (and any slot outside 0 to 29).
    int32_t GetStance(int slot) const;
    // Stores 0, 1 or 2; other values and slots are ignored.
    void SetStance(int slot, int32_t value);

    GScenario* Scenario = nullptr;
    std::string Name;
    float Color[3] = {0.0f, 0.0f, 0.0f};
    float MiniMapColor[3] = {0.0f, 0.0f, 0.0f};
    bool ShowOnMiniMap = false;
    uint8_t Resources[4 * resource_count] = {}; // masked, never plain
    int32_t Population = 0;
    int32_t PopulationCap = 0;
    int32_t Index = 0;
    std::vector<GInputEvent> InputEvents; // of the coming step
    GPlayerSelectionEntry Focused;        // another player's object shown as selected
    GPlayerSelection Selection;
    GPlayerSelection Groups[group_count];
    std::map<int32_t, std::string> Objectives; // by objective number
    CLuaObjectRef CustomProperties;
    CLuaObjectRef Civ;
    bool SelectionChanged = false;
    bool ActionersChanged = false;
    bool ResourcesChanged = false;
    bool GestationChanged = false;
    bool GroupsChanged = false;
    bool ObjectivesChanged = false;
    std::set<uint32_t> JustSelected;
    bool ShareView[slot_count] = {};
    // Per slot: 0 enemy, 1 neutral, 2 ally.
    int32_t Relations[slot_count] = {};
    std::map<uint32_t, GUnitBI*> BIs;
    bool BIsModified = false;
    std::map<uint32_t, GUnitBuilding*> Buildings;
    bool BuildingsModified = false;
    std::map<uint32_t, GUnitCreature*> Creatures;
    bool CreaturesModified = false;
    std::map<uint32_t, GBattalion*> Battalions;
    bool BattalionsModified = false;

private:
    void AddRallyPointAndDestination(const GPlayerSelectionEntry& e, GSelectionDrawInfo& into) const;
    // Registration of a template's population values for this slot: +1 or -1.
    void CountTemplate(GMapObjectBaseTemplate* t, int sign);
};
