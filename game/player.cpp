#include "game/player.h"

#include "game/battalion.h"
#include "game/template_registry.h"
#include "game/unit_bi.h"
#include "game/unit_building.h"
#include "game/unit_creature.h"
#include "util/masked_value.h"

namespace {

bool ValidSlot(int slot) { return slot >= 0 && slot < GPlayer::slot_count; }

// Every insertion or removal raises the map's flag; after a callback that
// raised it the walk goes on from the first ID above the one just visited.
template <class T>
void SafeEnumerate(std::map<uint32_t, T*>& objects, bool& modified, const std::function<bool(T*)>& f)
{
    modified = false;
    auto at = objects.begin();
    while (at != objects.end()) {
        const uint32_t visited = at->first;
        if (!f(at->second))
            return;
        if (modified) {
            modified = false;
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
    for (int r = 1; r <= resource_count; ++r)
        SetResource(r, 0.0f);
    if (ValidSlot(slot))
        Relations[slot] = ally;
    Relations[0] = neutral;
}

namespace {
constexpr float kBlack[3] = {0.0f, 0.0f, 0.0f};
}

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
    WriteMaskedValue(Resources + 4 * (index - 1), value);
    return true;
}

void GPlayer::CountTemplate(GMapObjectBaseTemplate* t, int sign)
{
    GUnitBITemplate* bi = t ? t->AsBI() : nullptr;
    if (!bi)
        return;
    Population += sign * bi->PopValue;
    PopulationCap += sign * bi->PopCapValue;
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
    for (int slot = 0; slot < slot_count; ++slot)
        info.Allied[slot] = !info.Selected || Relations[slot] == ally;
    for (const GPlayerSelectionEntry& e : Selection.Entries)
        if (const GUnitBITemplate* t = EntryTemplate(e)) {
            info.IncludeSubTypes |= t->TargetIncludeSubTypes;
            info.ExcludeSubTypes &= t->TargetExcludeSubTypes;
        }
    info.LowestIncludeBit = (info.IncludeSubTypes & 1u) != 0;
    return info;
}

// Rally points and destinations wait for the buildings and the creatures'
// actions; until then the lists stay empty.
void GPlayer::CollectSelectionDrawInfo(GSelectionDrawInfo& into) const
{
    into = GSelectionDrawInfo();
    into.Player = Index;
    auto record = [&into](const GPlayerSelectionEntry& e) {
        into.IDs.push_back(EntryID(e));
        if (const GUnitBITemplate* t = EntryTemplate(e)) {
            into.IncludeSubTypes |= t->TargetIncludeSubTypes;
            into.ExcludeSubTypes &= t->TargetExcludeSubTypes;
        }
    };
    if (!Focused.Empty()) {
        record(Focused);
        return;
    }
    for (const GPlayerSelectionEntry& e : Selection.Entries)
        record(e);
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
    if (ValidSlot(slot) && value >= enemy && value <= ally)
        Relations[slot] = value;
}
