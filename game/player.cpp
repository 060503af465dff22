/*
 * Keeps one player's account of what it owns and turns its selection into orders. Objects and
 * battalions enter ID-keyed maps, and each real change of membership updates the population totals
 * and the per-slot counts of the template. Selection calls first reduce a unit to its entry (its
 * battalion when it has one) and then raise change flags. A command filters the selection down to
 * movable entries, opens a batch on the scenario's order queue and adds one order per entry, laid
 * out in rows when there are several. The remaining methods read this state for drawing, cursor
 * decisions and scripts.
 */
#include "game/player.h"

#include "game/battalion.h"
#include "game/player_order_queue.h"
#include "game/template_registry.h"
#include "game/unit_bi.h"
#include "game/unit_building.h"
#include "game/unit_creature.h"
#include "script/state.h"
#include "util/masked_value.h"
#include "scenario/scenario.h"

#include <algorithm>
#include <cmath>

namespace {

// Guards the arrays that hold one element per slot, here Relations and a template's PlayerCounts.
bool ValidSlot(int slot) { return slot >= 0 && slot < GPlayer::slot_count; }

// Every insertion or removal raises the map's flag; after a callback that
// raised it the walk goes on from the first ID above the one just visited.
template <class T>
void SafeEnumerate(std::map<uint32_t, T*>& objects, bool& modified, const std::function<bool(T*)>& f)
{
    // A flag left up by changes made before this walk would only cause a needless new lookup, so
    // it starts cleared.
    modified = false;
    auto at = objects.begin();
    while (at != objects.end()) {
        // The ID is copied before the callback, which may erase this very entry and leave the
        // iterator unusable.
        const uint32_t visited = at->first;
        if (!f(at->second))
            return;
        if (modified) {
            modified = false;
            // If the callback at ID 7 removes 7 and adds 5 and 9, the walk goes on with 9; the new
            // 5 lies behind it and is not visited.
            at = objects.upper_bound(visited);
        } else {
            ++at;
        }
    }
}

// The interactive template that stands for a selection entry: the unit's,
// or the battalion leader's.
const GUnitBITemplate* EntryTemplate(const GPlayerSelectionEntry& e)
{
    const GUnitBI* unit = e.Unit;
    if (!unit && e.Battalion && !e.Battalion->Members.empty())
        unit = e.Battalion->Members.begin()->second;
    // Null for an empty entry, a battalion without members or a template that is not interactive;
    // callers skip such entries when merging masks.
    return unit && unit->Template ? unit->Template->AsBI() : nullptr;
}

uint32_t EntryID(const GPlayerSelectionEntry& e)
{
    if (e.Unit)
        return e.Unit->ID;
    return e.Battalion ? e.Battalion->ID : 0;
}

} // namespace

GPlayer::GPlayer(GScenario* scenario, std::string name, const float color[3], const float minimap_color[3], int slot)
    : Scenario(scenario), Name(std::move(name)), ShowOnMiniMap(slot != 0), Index(slot)
{
    std::copy(color, color + 3, Color);
    std::copy(minimap_color, minimap_color + 3, MiniMapColor);
    // Going through SetResource stores the masked form that the getter expects; the array's own
    // zero initializer bypasses the mask.
    for (int r = 1; r <= resource_count; ++r)
        SetResource(r, 0.0f);
    if (ValidSlot(slot))
        Relations[slot] = ally;
    Relations[0] = neutral;
}

namespace {
constexpr float kBlack[3] = {0.0f, 0.0f, 0.0f};
}

// A player without a scenario; the two task methods return early for it, and target lookups find
// nothing.
GPlayer::GPlayer() : GPlayer(nullptr, std::string(), kBlack, kBlack, 0) {}

GPlayer::~GPlayer() = default;

std::optional<float> GPlayer::GetResource(int index) const
{
    if (index < 1 || index > resource_count)
        return std::nullopt;
    return ReadMaskedInt(MaskedResource(index));
}

bool GPlayer::SetResource(int index, float value)
{
    if (index < 1 || index > resource_count)
        return false;
    // Four bytes per resource: index 1 starts at byte 0, index 16 at byte 60 of 64.
    // ResourcesChanged is not raised here.
    WriteMaskedValue(Resources + 4 * (index - 1), value);
    return true;
}

// Adding and removing cancel out only while the template and its two population values stay the
// same between the two calls. Templates that are not interactive count nothing.
void GPlayer::CountTemplate(GMapObjectBaseTemplate* t, int sign)
{
    GUnitBITemplate* bi = t ? t->AsBI() : nullptr;
    if (!bi)
        return;
    Population += sign * bi->PopValue;
    PopulationCap += sign * bi->PopCapValue;
    // The template is shared by the players, so it keeps one count per slot.
    if (ValidSlot(Index))
        bi->PlayerCounts[Index] += sign;
}

// A creature of a battalion template counts through its battalion only. The
// counts follow the maps, so a second add or remove of an ID counts nothing.
void GPlayer::AddObject(GUnitBI* object)
{
    if (!object || (object->Template && object->Template->IsBattalion()))
        return;
    bool added = false;
    if (GUnitBuilding* building = object->AsBuilding()) {
        // For an ID already present, insert_or_assign replaces the pointer and returns false, so
        // the newest object is kept without being counted again.
        added = Buildings.insert_or_assign(object->ID, building).second;
        BuildingsModified = true;
    } else if (GUnitCreature* creature = object->AsCreature()) {
        added = Creatures.insert_or_assign(object->ID, creature).second;
        CreaturesModified = true;
    } else {
        added = BIs.insert_or_assign(object->ID, object).second;
        BIsModified = true;
    }
    if (added)
        CountTemplate(object->Template, 1);
}

// The kind tests run in the same order as in AddObject, so the entry is sought in the map it was
// put into. The object must therefore still answer AsBuilding and AsCreature as it did when added,
// and still have its ID and template.
void GPlayer::RemoveObject(GUnitBI* object)
{
    if (!object || (object->Template && object->Template->IsBattalion()))
        return;
    size_t removed = 0;
    if (object->AsBuilding()) {
        removed = Buildings.erase(object->ID);
        BuildingsModified = true;
    } else if (object->AsCreature()) {
        removed = Creatures.erase(object->ID);
        CreaturesModified = true;
    } else {
        removed = BIs.erase(object->ID);
        BIsModified = true;
    }
    if (removed)
        CountTemplate(object->Template, -1);
}

void GPlayer::AddBattalion(GBattalion* battalion)
{
    if (!battalion)
        return;
    // The battalion's template is counted once here, whatever the number of members, because
    // AddObject skips units made from a battalion template.
    if (Battalions.insert_or_assign(battalion->ID, battalion).second)
        CountTemplate(battalion->Template, 1);
    BattalionsModified = true;
}

void GPlayer::RemoveBattalion(GBattalion* battalion)
{
    if (!battalion)
        return;
    if (Battalions.erase(battalion->ID))
        CountTemplate(battalion->Template, -1);
    BattalionsModified = true;
}

bool GPlayer::HasPopRoom(const GTemplateRegistry& registry, const std::string& name, std::string* error) const
{
    const GMapObjectBaseTemplate* t = registry.FindByName(name);
    const GUnitBITemplate* bi = t ? t->AsBI() : nullptr;
    if (!bi) {
        if (error)
            *error = std::string(t ? "Map Object Template not valid type \"" : "Map Object Template not found \"") +
                     name + "\"";
        return false;
    }
    // The subtraction is done in 64 bits so that extreme values cannot overflow. With a cap of 100
    // and a population of 97, a value of 3 fits and 4 does not; with the population above the cap
    // even a value of 0 is refused.
    return int64_t{PopulationCap} - Population >= bi->PopValue;
}

void GPlayer::EnumBI(const std::function<bool(GUnitBI*)>& f) { SafeEnumerate(BIs, BIsModified, f); }
void GPlayer::EnumBuilding(const std::function<bool(GUnitBuilding*)>& f)
{
    SafeEnumerate(Buildings, BuildingsModified, f);
}
void GPlayer::EnumCreature(const std::function<bool(GUnitCreature*)>& f)
{
    SafeEnumerate(Creatures, CreaturesModified, f);
}
void GPlayer::EnumBattalion(const std::function<bool(GBattalion*)>& f)
{
    SafeEnumerate(Battalions, BattalionsModified, f);
}

void GPlayer::SpeakSelection(int kind)
{
    if (Selection.Entries.empty())
        return;
    const GPlayerSelectionEntry& first = Selection.Entries.front();
    GUnitBI* unit = first.Unit;
    // A battalion speaks through its first member; one without members stays silent.
    if (!unit && first.Battalion && !first.Battalion->Members.empty())
        unit = first.Battalion->Members.begin()->second;
    if (unit)
        unit->OnSpeak(kind);
}

void GPlayer::NotifyGestationChanged(GUnitBI* unit)
{
    if (unit && Selection.Contains(unit, nullptr))
        GestationChanged = true;
}

GSelectionTargetInfo GPlayer::GetSelectionTargetInfo() const
{
    GSelectionTargetInfo info;
    info.Selected = !Selection.Entries.empty();
    // With nothing selected every slot counts as allied. Otherwise this is the player's own view
    // of the slot, which need not be mutual.
    for (int slot = 0; slot < slot_count; ++slot)
        info.Allied[slot] = !info.Selected || Relations[slot] == ally;
    for (const GPlayerSelectionEntry& e : Selection.Entries)
        if (const GUnitBITemplate* t = EntryTemplate(e)) {
            // Exclude masks 0110 and 0011 leave 0010: only what every selected template excludes
            // stays excluded. Entries without an interactive template leave both masks alone.
            info.IncludeSubTypes |= t->TargetIncludeSubTypes;
            info.ExcludeSubTypes &= t->TargetExcludeSubTypes;
        }
    info.LowestIncludeBit = (info.IncludeSubTypes & 1u) != 0;
    return info;
}

// The twins are those of the buffer being swapped in (a battalion gives those
// of its members).
void GPlayer::CollectSelectionDrawInfo(int buffer, GSelectionDrawInfo& into) const
{
    into.Player = Index;
    into.IDs.clear();
    into.Twins.clear();
    into.RallyPoints.clear();
    into.Destinations.clear();
    // The masks are built up with |= and &=, so they must restart from no bits and all bits, or
    // the previous call's result would leak in.
    into.IncludeSubTypes = 0;
    into.ExcludeSubTypes = 0xFFFFFFFFu;
    auto add_twin = [&into, buffer](const GUnitBI* unit) {
        // A unit without a twin in this buffer is left out of Twins, though its entry's ID is
        // still listed.
        if (GFXModeledObject* twin = unit->Twins[buffer])
            into.Twins.emplace_back(unit->ID, twin);
    };
    auto record = [&](const GPlayerSelectionEntry& e) {
        into.IDs.push_back(EntryID(e));
        if (const GUnitBITemplate* t = EntryTemplate(e)) {
            into.IncludeSubTypes |= t->TargetIncludeSubTypes;
            into.ExcludeSubTypes &= t->TargetExcludeSubTypes;
        }
        if (e.Unit)
            add_twin(e.Unit);
        else if (e.Battalion)
            for (const auto& [id, member] : e.Battalion->Members)
                add_twin(member);
    };
    // A focus entry is drawn in place of the player's own selection, which stays stored, and gets
    // no rally point or destination.
    if (!Focused.Empty()) {
        record(Focused);
        return;
    }
    for (const GPlayerSelectionEntry& e : Selection.Entries) {
        record(e);
        AddRallyPointAndDestination(e, into);
    }
}

void GPlayer::AddRallyPointAndDestination(const GPlayerSelectionEntry& e, GSelectionDrawInfo& into) const
{
    // A target object still standing is where the entry heads; its level goes into z.
    auto target_point = [this](uint32_t id, uint32_t key, GSelectionDrawInfo::point& out) {
        // ID 0 means no target. The lookup goes by ID, so a target that has since disappeared
        // yields null and the caller falls back to the ordered location.
        const GMapObjectBase* target = id && Scenario ? Scenario->FindObject(id) : nullptr;
        if (!target)
            return false;
        out = {key, target->X, target->Y, static_cast<float>(target->MapLevel)};
        return true;
    };
    if (e.Unit) {
        if (const GUnitBuilding* building = e.Unit->AsBuilding()) {
            const GRallyLocation& r = building->RallyLocation;
            // A negative coordinate or level marks a building without a rally point.
            if (r.X >= 0.0f && r.Y >= 0.0f && r.Level >= 0) {
                // A rally point carries the terrain height in its last field, while a destination
                // carries the level there; readers of the two lists must not mix them up.
                const float ground = building->Map ? building->Map->GetTerrainHeight(r.X, r.Y) : 0.0f;
                into.RallyPoints.push_back({building->ID, r.X, r.Y, ground});
            }
        }
        if (const GUnitCreature* creature = e.Unit->AsCreature()) {
            const GCreatureAction& a = creature->Action;
            if (a.Type & action_moving) {
                GSelectionDrawInfo::point p;
                if (!target_point(a.TargetID, creature->ID, p))
                    p = {creature->ID, a.Location[0], a.Location[1], static_cast<float>(a.Level)};
                into.Destinations.push_back(p);
            }
        }
        return;
    }
    if (const GBattalion* battalion = e.Battalion) {
        bool moving = false;
        // One moving member is enough, and the whole battalion gets a single destination under its
        // own ID.
        for (const auto& [id, member] : battalion->Members)
            moving = moving || (member->Action.Type & action_moving) != 0;
        if (!moving)
            return;
        GSelectionDrawInfo::point p;
        if (!target_point(battalion->TargetID, battalion->ID, p)) {
            const GBattalionLocation& o = battalion->OrderLocation;
            p = {battalion->ID, o.x, o.y, static_cast<float>(o.level)};
        }
        into.Destinations.push_back(p);
    }
}

int32_t GPlayer::GetStance(int slot) const
{
    if (!ValidSlot(slot))
        return enemy;
    const int32_t value = Relations[slot];
    return value == ally || value == neutral ? value : enemy;
}

void GPlayer::SetStance(int slot, int32_t value)
{
    // Only this player's view changes; the other player's Relations stay as they are.
    if (ValidSlot(slot) && value >= enemy && value <= ally)
        Relations[slot] = value;
}

// --- selection, groups and orders ---

GPlayerSelectionEntry GPlayer::EntryOf(GUnitBI* unit)
{
    // A null unit gives an empty entry, so callers test Empty() instead of the pointer. Only
    // creatures can be replaced by their battalion.
    GUnitCreature* creature = unit ? unit->AsCreature() : nullptr;
    if (creature && creature->Battalion)
        return {nullptr, creature->Battalion.get()};
    return {unit, nullptr};
}

void GPlayer::Select(const GPlayerSelectionEntry& entry, bool toggle)
{
    if (entry.Empty())
        return;
    if (entry.Owner() == Index) {
        if (!Focused.Empty()) {
            Focused = {};
            // Raised at once, because the method may still return early below and the lost focus
            // must be reported even then.
            SelectionChanged = true;
        }
        const GMapObjectBaseTemplate* t = entry.Template();
        const GUnitBITemplate* bi = t ? t->AsBI() : nullptr;
        // An entry with a singular interface is shown alone, so the others go first. As this
        // happens before Add, the toggle meets an already cleared selection.
        if (bi && bi->HasSingularInterface)
            Selection.Clear();
        if (!Selection.Add(entry, toggle))
            return;
    } else {
        if (!entry.Alive())
            return;
        // The player's own selection is kept behind the focus and comes back into view when the
        // focus is cleared.
        Focused = entry;
    }
    JustSelected.insert(entry.ID());
    SelectionChanged = true;
}

void GPlayer::Unselect(const GPlayerSelectionEntry& entry)
{
    if (entry.Empty())
        return;
    if (entry.Owner() == Index) {
        if (Selection.Remove(entry))
            SelectionChanged = true;
    } else if (Focused == entry) {
        Focused = {};
        SelectionChanged = true;
    }
}

void GPlayer::ClearSelection()
{
    // The flag goes up only if there was something to clear, so repeated calls on an empty
    // selection report no change.
    if (!Selection.Entries.empty()) {
        Selection.Clear();
        SelectionChanged = true;
    }
    if (!Focused.Empty()) {
        Focused = {};
        SelectionChanged = true;
    }
}

void GPlayer::ReplaceSelectedUnit(GUnitBI* old_unit, GUnitBI* new_unit)
{
    const GPlayerSelectionEntry old_entry = EntryOf(old_unit);
    const GPlayerSelectionEntry new_entry = EntryOf(new_unit);
    if (old_entry.Empty() || new_entry.Empty())
        return;
    // The new unit's owner decides where it goes: own units join the selection, others become the
    // focus. This covers a unit that changes sides along with the replacement.
    const bool own = new_entry.Owner() == Index;
    if (!Focused.Empty() && Focused == old_entry) {
        if (own) {
            Focused = {};
            Selection.Add(new_entry, false);
            Selection.GroupByTemplate();
        } else {
            Focused = new_entry;
        }
    } else {
        // If the old entry was neither focused nor selected, the replacement does not concern this
        // player and nothing changes.
        if (!Selection.Remove(old_entry))
            return;
        if (own)
            Selection.Add(new_entry, false);
        else
            Focused = new_entry;
    }
    JustSelected.insert(new_entry.ID());
    SelectionChanged = true;
}

GPlayerSelectionEntry GPlayer::GetSelectionEntry(int position) const
{
    if (position == 0)
        return Focused;
    // Testing for at least 1 before the cast keeps a negative position from turning into a huge
    // index.
    if (position >= 1 && static_cast<size_t>(position) <= Selection.Entries.size())
        return Selection.Entries[static_cast<size_t>(position - 1)];
    return {};
}

void GPlayer::AddToGroup(int group, GUnitBI* unit)
{
    const GPlayerSelectionEntry entry = EntryOf(unit);
    if (group < 0 || group >= group_count || entry.Empty() || entry.Owner() != Index)
        return;
    // Membership is not exclusive: the entry stays in any other group that holds it.
    Groups[group].Add(entry, false);
    GroupsChanged = true;
}

void GPlayer::RemoveFromGroup(int group, GUnitBI* unit)
{
    const GPlayerSelectionEntry entry = EntryOf(unit);
    if (group < 0 || group >= group_count || entry.Empty() || entry.Owner() != Index)
        return;
    Groups[group].Remove(entry);
    GroupsChanged = true;
}

void GPlayer::SelectGroup(int group)
{
    if (group < 0 || group >= group_count)
        return;
    ClearSelection();
    // The entries are copied, so later changes to the selection leave the group untouched. An
    // empty group simply leaves nothing selected.
    Selection.Entries = Groups[group].Entries;
    Selection.PrimaryID = Groups[group].PrimaryID;
    for (const GPlayerSelectionEntry& e : Selection.Entries)
        JustSelected.insert(e.ID());
    SelectionChanged = true;
    SpeakSelection(1);
}

namespace {

// Callers draw one ID per command and pass it to all orders of that command.
int32_t NextFormationID(GScenario& scenario) { return static_cast<int32_t>(scenario.NewFormationID()); }

// The axis is not normalized, so results are good only for comparing points along the same axis.
float Dot(const gpath_location& p, float x, float y) { return p.x * x + p.y * y; }

// A wall or bridge under the location lines the entries up along its mesh:
// the local x axis when the mesh is no wider in x than in y, else its y axis.
void AlignToWalkMesh(GScenario& scenario, const gpath_location& location, float direction[2])
{
    GAIMap* map = scenario.CurrentMap();
    if (!map || !map->PathMap)
        return;
    uint32_t owner = 0;
    // Called for the owner it reports, not for the height. With no owning unit or mesh, the
    // direction passed in is kept.
    map->PathMap->walk_mesh_height(location.x, location.y, location.level, owner, {});
    GMapObjectBase* object = scenario.MapObjects().Find(owner);
    GUnitObject* unit = object ? object->AsUnit() : nullptr;
    if (!unit || !unit->WalkMeshInstance || !unit->WalkMeshInstance->mesh)
        return;
    const gpath_mesh_instance& mesh = *unit->WalkMeshInstance;
    const cpath_vec3 &low = mesh.mesh->bounds_min, &high = mesh.mesh->bounds_max;
    // For a mesh 4 wide in x and 20 in y the facing is local x, across the bridge, so rows, which
    // run at right angles to the facing, follow its long side.
    const int axis = (high.x - low.x) <= (high.y - low.y) ? 0 : 1;
    const float ax = mesh.transform[0][axis], ay = mesh.transform[1][axis];
    const float length = std::hypot(ax, ay);
    // An axis with no horizontal part gives no facing. Otherwise the result has length 1, so an
    // earlier drag no longer widens the rows in PlaceSelectionAround.
    if (length > 0.0f) {
        direction[0] = ax / length;
        direction[1] = ay / length;
    }
}

} // namespace

void GPlayer::TaskOnObject(GUnitBI* target, bool run)
{
    if (!Scenario || !target || Selection.Entries.empty())
        return;
    const GPlayerSelectionEntry target_entry = EntryOf(target);
    std::vector<GPlayerSelectionEntry> entries;
    for (const GPlayerSelectionEntry& e : Selection.Entries) {
        // When the target has no battalion, target_entry.Battalion is null and no battalion entry
        // matches it.
        if (e.Unit ? e.Unit == target : e.Battalion == target_entry.Battalion)
            continue;
        if (e.Movable())
            entries.push_back(e);
    }
    GPlayerOrderQueue& queue = Scenario->Orders();
    queue.NewBatch();
    const gpath_location at{target->X, target->Y, static_cast<int32_t>(target->MapLevel)};
    float direction[2] = {0.0f, 0.0f};
    // A single entry heads straight for the target's position; only several need a layout. The
    // zero direction means that no facing was asked for.
    if (entries.size() == 1)
        queue.AddOrder(entries.front(), at, direction, target, run, NextFormationID(*Scenario));
    else if (entries.size() > 1)
        PlaceSelectionAround(target, at, run, std::move(entries), NextFormationID(*Scenario), queue, direction);
}

void GPlayer::TaskAtLocation(const gpath_location& location, bool run, float x2, float y2)
{
    if (!Scenario || Selection.Entries.empty())
        return;
    std::vector<GPlayerSelectionEntry> entries;
    for (const GPlayerSelectionEntry& e : Selection.Entries) {
        // Rally points move for every selected building, movable or not, and take the clicked
        // location unchanged.
        if (GUnitBuilding* building = e.Unit ? e.Unit->AsBuilding() : nullptr)
            building->RallyLocation = {location.x, location.y, location.level};
        if (e.Movable())
            entries.push_back(e);
    }
    GPlayerOrderQueue& queue = Scenario->Orders();
    queue.NewBatch();
    float drag[2] = {x2 - location.x, y2 - location.y};
    const float length = std::hypot(drag[0], drag[1]);
    // A drag of (6, 5) is about 7.8 long and counts as a plain click. The negated test also
    // catches a NaN length.
    if (!(length > 8.0f))
        drag[0] = drag[1] = 0.0f;
    if (entries.size() == 1) {
        float direction[2] = {0.0f, 0.0f};
        if (length > 8.0f) {
            direction[0] = drag[0] / length;
            direction[1] = drag[1] / length;
        }
        queue.AddOrder(entries.front(), location, direction, nullptr, run, NextFormationID(*Scenario));
    } else if (entries.size() > 1) {
        // Runs after the drag is worked out because a walk mesh overrides it. Until then the drag
        // keeps its full length, which sets the row width.
        AlignToWalkMesh(*Scenario, location, drag);
        PlaceSelectionAround(nullptr, location, run, std::move(entries), NextFormationID(*Scenario), queue, drag);
    }
}

void GPlayer::PlaceSelectionAround(GUnitBI* target, const gpath_location& location, bool run,
                                   std::vector<GPlayerSelectionEntry> entries, int32_t formation_id,
                                   GPlayerOrderQueue& queue, float direction[2])
{
    const size_t n = entries.size();
    if (n == 0)
        return;
    std::vector<gpath_location> positions(n);
    float low[2] = {0.0f, 0.0f}, high[2] = {0.0f, 0.0f};
    for (size_t i = 0; i < n; ++i) {
        positions[i] = entries[i].Position();
        const float p[2] = {positions[i].x, positions[i].y};
        for (int k = 0; k < 2; ++k) {
            low[k] = i == 0 ? p[k] : std::min(low[k], p[k]);
            high[k] = i == 0 ? p[k] : std::max(high[k], p[k]);
        }
    }
    // This is the middle of the bounding box, not the average: entries at x 0, 10 and 100 give 50.
    // (ox, oy) is then the way the group travels.
    const float cx = (low[0] + high[0]) * 0.5f, cy = (low[1] + high[1]) * 0.5f;
    const float ox = location.x - cx, oy = location.y - cy;

    // Entries with their positions, furthest along the way first (stable, so
    // equal entries keep the selection's order on every machine).
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    auto by = [&](float ax, float ay) {
        // The axis is captured by value since the parameters are gone once the comparator is
        // returned; the positions outlive it and are captured by reference.
        return [&, ax, ay](size_t a, size_t b) { return Dot(positions[a], ax, ay) > Dot(positions[b], ax, ay); };
    };
    std::stable_sort(order.begin(), order.end(), by(ox, oy));

    const float drag_length = std::hypot(direction[0], direction[1]);
    // Ten entries give 3 columns, and a drag of 40 adds 40 / 16 = 2, making rows of 5. The cap of
    // 8 comes before the level test, so above level 0 all entries stand in one row of any length.
    size_t columns = std::max<size_t>(1, static_cast<size_t>(std::floor(std::sqrt(static_cast<double>(n))))) +
                     static_cast<size_t>(drag_length) / 16;
    columns = std::min<size_t>(columns, 8);
    if (location.level > 0)
        columns = n;

    // The facing is the given direction, else the way of travel, else (1, 0) when the group is
    // already centred on the location. Only a given direction is written back as a unit vector;
    // otherwise the orders carry zero although the rows are still turned.
    float dx = 1.0f, dy = 0.0f;
    if (direction[0] != 0.0f || direction[1] != 0.0f) {
        dx = direction[0] / drag_length;
        dy = direction[1] / drag_length;
        direction[0] = dx;
        direction[1] = dy;
    } else if (ox != 0.0f || oy != 0.0f) {
        const float o = std::hypot(ox, oy);
        dx = ox / o;
        dy = oy / o;
    }

    // Offset along the facing: 0 puts the front row on the location, and later rows get negative
    // values behind it.
    float v = 0.0f;
    for (size_t first = 0, row = 0; first < n; ++row) {
        const size_t count = std::min(columns, n - first);
        // Sorts the row from left to right as seen along the way. Travelling along +x, the entry
        // with the largest y comes first and, when facing the same way, gets the slot with the
        // largest y, so paths do not cross.
        std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(first),
                         order.begin() + static_cast<std::ptrdiff_t>(first + count), by(-oy, ox));
        float width = 0.0f, largest = 0.0f;
        for (size_t i = first; i < first + count; ++i) {
            const float r = entries[order[i]].FootprintRadius();
            width += 2.0f * r + 1.0f;
            largest = std::max(largest, r);
        }
        if (row > 0)
            v -= largest;
        // The width counts one gap too many, hence the - 1. Two entries of radius 2 give a width
        // of 10, a start at -4.5 and centres at -2.5 and 2.5.
        float s = (width - 1.0f) * -0.5f;
        for (size_t i = first; i < first + count; ++i) {
            const GPlayerSelectionEntry& e = entries[order[i]];
            const float r = e.FootprintRadius();
            s += r;
            // (dx, dy) points forward and (dy, -dx) to the right, so s moves along the row and v
            // between rows.
            gpath_location slot{location.x + s * dy + v * dx, location.y - s * dx + v * dy, location.level};
            GUnitBI* leader = e.Leader();
            if (leader && (leader->Flags & GMapObjectBase::BlocksPath) && leader->Map && leader->Map->PathMap) {
                const GUnitCreatureTemplate* t = leader->Template ? leader->Template->AsCreature() : nullptr;
                // The larger of the two scales is used, so a unit stretched along one axis still
                // gets enough room. A leader that is not a creature searches with radius 0.
                const float radius = (t ? t->PathingRadius : 0.0f) * std::max(leader->Scale[0], leader->Scale[1]);
                leader->Map->PathMap->find_place_near(slot, radius, leader->X, leader->Y,
                                                      static_cast<int32_t>(leader->MapLevel), 10000.0f, location.x,
                                                      location.y);
            }
            queue.AddOrder(e, slot, direction, target, run, formation_id);
            s += r + 1.0f;
        }
        // With the start of the next round this leaves a gap of 1 between rows: after a front row
        // of radius 2, a row of radius 3 lies at -(2 + 1) - 3 = -6.
        v -= largest + 1.0f;
        first += count;
    }
}

void GPlayer::SetSelectionLimits(uint32_t max_units, uint32_t max_battalions)
{
    Selection.SetLimits(max_units, max_battalions);
    for (GPlayerSelection& group : Groups)
        group.SetLimits(max_units, max_battalions);
}

void GPlayer::PushGroupSummary(LuaState* L, GTexturePusher push_texture) const
{
    L->PushNewTable();
    // The absolute index is kept because keys and nested tables pushed later shift the relative
    // ones.
    const int table = L->GetTop();
    for (int i = 1; i < group_count; ++i) {
        const GPlayerSelection& group = Groups[i];
        if (group.Entries.empty())
            continue;
        L->PushNumber(static_cast<float>(i));
        CLuaTable summary = L->PushNewTable();
        summary.SetNumber("Health", group.GetHealthFraction());
        L->PushCString("Icon");
        if (GTexture* icon = group.GetDominantIcon(); icon && push_texture)
            push_texture(L, icon);
        else
            L->PushNil();
        L->SetTable(-3);
        // True when the whole group is selected, even among other entries. Empty groups were
        // skipped above, where all_of would also have been true.
        const bool selected = std::all_of(group.Entries.begin(), group.Entries.end(),
                                          [this](const GPlayerSelectionEntry& e) { return Selection.Contains(e); });
        summary.SetBoolean("Selected", selected);
        L->SetTable(table);
    }
}
