/*
 * Keeps a player's selected units and battalions and answers questions about them for orders,
 * display and scripts. An entry speaks through its unit if it has one, otherwise through its
 * battalion, whose first member acts as leader. Add enforces the limits and the rule that
 * creatures and other units do not mix, then regroups, so Entries stands in a fixed order that
 * does not depend on memory addresses. The centre, health and icon are worked out from Entries at
 * each call, and the push methods turn entries into script tables left on the stack.
 */
#include "game/player_selection.h"

#include "game/battalion.h"
#include "game/unit_bi.h"
#include "game/unit_building.h"
#include "game/unit_creature.h"
#include "script/state.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

namespace {

// The vertical scale is left out, as only the footprint on the ground matters to the radii below.
float LargerHorizontalScale(const GUnitBI& unit) { return std::max(unit.Scale[0], unit.Scale[1]); }

float QuickRadius(const GUnitBI& unit)
{
    const GUnitObjectTemplate* t = unit.UnitTemplate();
    return t ? t->CollisionRadius * LargerHorizontalScale(unit) : 0.0f;
}

// FormationSpacing when the template sets one, else the quick radius.
float CreatureRadius(const GUnitCreature& creature)
{
    // A spacing of 2 with horizontal scales 1 and 1.5 gives 3; the template's value is scaled just
    // like the collision radius.
    const GUnitCreatureTemplate* t = creature.Template ? creature.Template->AsCreature() : nullptr;
    if (t && t->FormationSpacing > 0.0f)
        return t->FormationSpacing * LargerHorizontalScale(creature);
    return QuickRadius(creature);
}

bool Garrisoned(const GMapObjectBase& o) { return (o.Flags & GMapObjectBase::Garrisoned) != 0; }

// The level most positions hold; the lowest wins ties.
int32_t CommonLevel(const std::map<int32_t, int>& levels)
{
    // The map is walked in ascending level order and only a strictly larger count replaces the
    // best, so two positions on level 0 and two on level 1 give 0.
    int32_t level = 0;
    int best = 0;
    for (const auto& [l, count] : levels)
        if (count > best) {
            best = count;
            level = l;
        }
    return level;
}

} // namespace

// 0 stands for an empty entry, which is also how PrimaryID says that there is no primary.
uint32_t GPlayerSelectionEntry::ID() const
{
    if (Unit)
        return Unit->ID;
    return Battalion ? Battalion->ID : 0;
}

GMapObjectBaseTemplate* GPlayerSelectionEntry::Template() const
{
    if (Unit)
        return Unit->Template;
    return Battalion ? Battalion->Template : nullptr;
}

// A member's pointer is returned as stored, so callers have to test the result for null even when
// the battalion has members.
GUnitBI* GPlayerSelectionEntry::Leader() const
{
    if (Unit)
        return Unit;
    if (Battalion && !Battalion->Members.empty())
        return Battalion->Members.begin()->second;
    return nullptr;
}

// -1 means that no owner is known, so comparing the result with a player's slot fails for an empty
// entry.
int32_t GPlayerSelectionEntry::Owner() const
{
    const GUnitBI* leader = Leader();
    return leader ? leader->Player : -1;
}

// One living member is enough to keep a battalion alive.
bool GPlayerSelectionEntry::Alive() const
{
    if (Unit)
        return Unit->HitPoints > 0;
    if (Battalion)
        for (const auto& member : Battalion->Members)
            if (member.second && member.second->HitPoints > 0)
                return true;
    return false;
}

// A unit must be a creature, outside any garrison and taskable. A battalion is held back by a
// single garrisoned member, while the Taskable flag is read from its first member alone.
bool GPlayerSelectionEntry::Movable() const
{
    if (Unit)
        return Unit->AsCreature() && !Garrisoned(*Unit) && (Unit->Flags & GMapObjectBase::Taskable) != 0;
    if (!Battalion || Battalion->Members.empty())
        return false;
    for (const auto& member : Battalion->Members)
        if (member.second && Garrisoned(*member.second))
            return false;
    const GUnitCreature* first = Battalion->Members.begin()->second;
    return first && (first->Flags & GMapObjectBase::Taskable) != 0;
}

float GPlayerSelectionEntry::FootprintRadius() const
{
    if (Unit) {
        // Buildings and other units that are not creatures take up no room in a formation.
        const GUnitCreature* creature = Unit->AsCreature();
        return creature ? CreatureRadius(*creature) : 0.0f;
    }
    if (!Battalion || Battalion->Members.empty() || !Battalion->Members.begin()->second)
        return 0.0f;
    // The formation radius counts the leader's quick radius; an entry counts
    // its spacing instead.
    const GUnitCreature& leader = *Battalion->Members.begin()->second;
    // With a formation radius of 10, a quick radius of 1 and a spacing radius of 2.5 the result is
    // 11.5.
    return Battalion->GetFormationRadius() - QuickRadius(leader) + CreatureRadius(leader);
}

gpath_location GPlayerSelectionEntry::Position() const
{
    if (Unit)
        return {Unit->X, Unit->Y, static_cast<int32_t>(Unit->MapLevel)};
    if (Battalion) {
        const GBattalionLocation c = Battalion->GetCenter();
        return {c.x, c.y, c.level};
    }
    // An empty entry has no place, and callers see level -1 for it.
    return {-1.0f, -1.0f, -1};
}

GPlayerSelection::GPlayerSelection() : GPlayerSelection(60, 16) {}

void GPlayerSelection::SetLimits(uint32_t max_units, uint32_t max_battalions)
{
    // Lowering the limits removes nothing that is already selected; they are only tested when an
    // entry is added.
    MaxUnits = max_units;
    MaxBattalions = max_battalions;
    Entries.reserve(max_units);
}

GPlayerSelection::GPlayerSelection(uint32_t max_units, uint32_t max_battalions)
    : MaxUnits(max_units), MaxBattalions(max_battalions)
{
    Entries.reserve(max_units);
}

size_t GPlayerSelection::BattalionCount() const
{
    return static_cast<size_t>(
        std::count_if(Entries.begin(), Entries.end(), [](const GPlayerSelectionEntry& e) { return e.Battalion; }));
}

// Returns true when the selection changed, which includes a toggle that took the entry out.
bool GPlayerSelection::Add(const GPlayerSelectionEntry& entry, bool toggle)
{
    if (!entry.Alive())
        return false;
    if (entry.Battalion && BattalionCount() >= MaxBattalions)
        return false;
    // The limit counts entries, so a battalion uses one place whatever its size.
    if (Entries.size() >= MaxUnits)
        return false;
    if (toggle) {
        if (Remove(entry))
            return true;
    } else if (Contains(entry)) {
        return false;
    }
    // Creatures and battalions form one kind, all other units the second, and the newcomer's kind
    // wins: adding a building to three selected creatures leaves just the building.
    const bool other_kind = entry.Unit && !entry.Unit->AsCreature();
    std::erase_if(Entries, [other_kind](const GPlayerSelectionEntry& e) {
        const bool e_other_kind = e.Unit && !e.Unit->AsCreature();
        return e_other_kind != other_kind;
    });
    Entries.push_back(entry);
    GroupByTemplate();
    return true;
}

bool GPlayerSelection::Remove(const GPlayerSelectionEntry& entry)
{
    auto found = std::find(Entries.begin(), Entries.end(), entry);
    if (found == Entries.end())
        return false;
    // The remaining entries keep their order, since nothing is sorted again here.
    Entries.erase(found);
    return true;
}

bool GPlayerSelection::Contains(const GPlayerSelectionEntry& entry) const
{
    return std::find(Entries.begin(), Entries.end(), entry) != Entries.end();
}

void GPlayerSelection::GroupByTemplate()
{
    ++Regroupings;
    // Counted by template; the pointer keys are only looked up, never walked.
    std::map<const GMapObjectBaseTemplate*, int> counts;
    // Each template in the list gets its count here, so the lookups inside the comparison find an
    // existing key and add none.
    for (const GPlayerSelectionEntry& e : Entries)
        ++counts[e.Template()];
    static const std::string no_name;
    auto name = [](const GMapObjectBaseTemplate* t) -> const std::string& { return t ? t->Name : no_name; };
    const uint32_t primary = PrimaryID;
    // The primary entry comes first, then templates with more entries, then names, then IDs. With
    // three Wolf entries, one Bear and the Bear as primary, the Bear leads; without a primary the
    // Wolves do.
    std::stable_sort(Entries.begin(), Entries.end(),
                     [&](const GPlayerSelectionEntry& a, const GPlayerSelectionEntry& b) {
                         const uint32_t ia = a.ID(), ib = b.ID();
                         // A primary of 0, or one whose entry has left the selection, matches
                         // nothing and the other rules decide alone.
                         const bool pa = primary && ia == primary, pb = primary && ib == primary;
                         if (pa != pb)
                             return pa;
                         const GMapObjectBaseTemplate *ta = a.Template(), *tb = b.Template();
                         const int ca = counts[ta], cb = counts[tb];
                         if (ca != cb)
                             return ca > cb;
                         // Names and IDs break ties because pointer values differ from one machine
                         // to the next.
                         const int by_name = name(ta).compare(name(tb));
                         if (by_name != 0)
                             return by_name < 0;
                         return ia < ib;
                     });
}

gpath_location GPlayerSelection::GetCenter() const
{
    if (Entries.empty())
        return {0.0f, 0.0f, 0};
    int64_t sx = 0, sy = 0;
    std::map<int32_t, int> levels;
    for (const GPlayerSelectionEntry& e : Entries) {
        const gpath_location p = e.Position();
        // Coordinates are cut to whole numbers and summed as integers, so the result does not
        // depend on the order of the entries, as a float sum could. X values of 1.9 and 4.2 give
        // (1 + 4) / 2 = 2.
        sx += static_cast<int64_t>(p.x);
        sy += static_cast<int64_t>(p.y);
        ++levels[p.level];
    }
    // Signed on purpose: dividing by the unsigned size would turn a negative sum into a huge
    // positive one.
    const auto n = static_cast<int64_t>(Entries.size());
    return {static_cast<float>(sx / n), static_cast<float>(sy / n), CommonLevel(levels)};
}

float GPlayerSelection::GetHealthFraction() const
{
    if (Entries.empty())
        return 0.0f;
    float sum = 0.0f;
    for (const GPlayerSelectionEntry& e : Entries) {
        if (e.Unit) {
            const int32_t cap = e.Unit->HitPointCap;
            // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
            // A cap below 2 is divided by 1, so a cap of 0 gives 0 instead of a division by zero.
            const int32_t hp = std::clamp(e.Unit->HitPoints, 0, std::max(cap, 0));
            sum += static_cast<float>(hp) / (cap < 2 ? 1.0f : static_cast<float>(cap));
        } else if (e.Battalion) {
            sum += e.Battalion->GetHealthFraction();
        }
    }
    // Each entry weighs the same. A unit with 50 of 200 hit points and a battalion at 0.75 average
    // to 0.5.
    return sum / static_cast<float>(Entries.size());
}

GTexture* GPlayerSelection::GetDominantIcon(GTexture* default_texture) const
{
    // Few distinct icons: a list in first-seen order keeps ties fixed.
    std::vector<std::pair<GTexture*, int>> counts;
    for (const GPlayerSelectionEntry& e : Entries) {
        const GUnitBI* leader = e.Leader();
        const GUnitBITemplate* t = leader && leader->Template ? leader->Template->AsBI() : nullptr;
        // An entry without an icon of its own counts towards the default texture, which can
        // therefore win.
        GTexture* icon = t && t->Icon ? t->Icon : default_texture;
        auto at = std::find_if(counts.begin(), counts.end(), [icon](const auto& c) { return c.first == icon; });
        if (at == counts.end())
            counts.emplace_back(icon, 1);
        else
            ++at->second;
    }
    // Stays null for an empty selection; the default texture is not used in that case.
    GTexture* best = nullptr;
    int most = 0;
    for (const auto& [icon, count] : counts)
        if (count > most) {
            most = count;
            best = icon;
        }
    return best;
}

GPlayerSelection::ActionerTable GPlayerSelection::CollectActionerTable(LuaState* L, GTexture* default_texture) const
{
    ActionerTable by_template;
    static const std::string no_name;
    for (const GPlayerSelectionEntry& e : Entries) {
        std::vector<GUnitBI*> objects;
        if (e.Unit) {
            // Skipped before by_template is touched, so a garrisoned entry does not create an
            // empty row.
            if (Garrisoned(*e.Unit))
                continue;
            objects.push_back(e.Unit);
        } else if (e.Battalion) {
            bool garrisoned = false;
            for (const auto& m : e.Battalion->Members)
                garrisoned = garrisoned || (m.second && Garrisoned(*m.second));
            // One garrisoned member leaves out the whole battalion.
            if (garrisoned)
                continue;
            for (const auto& m : e.Battalion->Members)
                if (m.second)
                    objects.push_back(m.second);
        }
        const GMapObjectBaseTemplate* t = e.Template();
        // Rows are keyed by name, so entries whose templates share a name are merged. A
        // battalion's members are filed under the battalion's template, not their own.
        GActionerEntries& entries = by_template[t ? t->Name : no_name];
        for (GUnitBI* o : objects)
            o->CollectActioners(L, entries, default_texture);
    }
    return by_template;
}

void GPlayerSelection::PushActionerTable(LuaState* L, const ActionerTable& by_template, GTexturePusher push_texture)
{
    L->PushNewTable();
    // Absolute, because the name and list pushed for each row move the top. The finished table is
    // left on the stack for the caller.
    const int table = L->GetTop();
    for (const auto& [name, entries] : by_template) {
        L->PushString(name);
        PushSelectionInfoList(L, entries, push_texture);
        L->SetTable(table);
    }
}

void GPlayerSelection::PushGestationTable(LuaState* L, int icon_tag) const
{
    L->PushNewTable();
    int rows = 0;
    // The number passed on is the position in the whole selection counted from 1, so a building in
    // second place after another unit reports 2, not 1.
    for (size_t i = 0; i < Entries.size(); ++i)
        if (const GUnitBuilding* building = Entries[i].Unit ? Entries[i].Unit->AsBuilding() : nullptr)
            building->PushGestationSummary(L, icon_tag, rows, LuaValue::Number(static_cast<float>(i + 1)));
    // With no rows the new table is taken off again and nil pushed, so the caller finds exactly
    // one value either way.
    if (rows == 0) {
        L->SetTop(L->GetTop() - 1);
        L->PushNil();
        return;
    }
    CLuaTable(L).SetNumber("Count", static_cast<float>(rows));
}
