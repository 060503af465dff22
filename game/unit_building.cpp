/*
 * Runs a building's production queue. Entries wait in GestationList and the front one alone makes
 * progress, one step per simulation step. StepUnit reaches Gestate through StepProduction, so the
 * queue has already moved when HeartBeat hashes its length. Adding, removing and finishing an
 * entry each notify the owner. The interface methods read the same queue: one writes script rows
 * grouped by entry name, the other marks counts and progress on the buttons of a selection.
 */
#include "game/unit_building.h"

#include "game/player.h"
#include "game/step.h"
#include "scenario/map_sector.h"
#include "script/handle_names.h"
#include "script/state.h"

#include <algorithm>
#include <map>
#include <cmath>

uint32_t GestationPeriod(float rate, float seconds)
{
    // At 4 steps per second, rate 1 and 2.5 seconds give 10 steps. The range is checked before the
    // cast because converting a float that does not fit uint32_t is undefined.
    const float steps = rate * seconds * steps_per_second;
    // Negative and NaN periods are no time at all; huge ones stop at the top.
    if (!(steps > 0.0f))
        return 0;
    // As a float this limit rounds up to 4294967296; the next float below it, 4294967040, still
    // fits the cast.
    if (steps >= 4294967295.0f)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(steps);
}

int GUnitBuildingTemplate::PushScriptValue(LuaState* L)
{
    const int tag = LuaFindHandleTag(L, "BuildingObjectTemplate");
    return (tag < 0 ? L->PushNil() : L->PushHandle(Serial(), tag)), 1;
}

GMapObjectBase* GUnitBuildingTemplate::NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level,
                                                 float hover, const float forward[3], const float up[3],
                                                 int32_t player)
{
    return new GUnitBuilding(map, this, id, x, y, level, hover, forward, up, OwnerOf(player));
}

GUnitBuilding::GUnitBuilding(GAIMap* map, GUnitBuildingTemplate* t, uint32_t id, float x, float y, uint32_t level,
                             float hover, const float forward[3], const float up[3], int32_t player)
    : GUnitBI(map, t, id, x, y, level, hover, forward, up, player)
{
    // Copied, so each building has a spawn point of its own that can differ from its template's.
    SpawnPoint[0] = t->SpawnPoint[0];
    SpawnPoint[1] = t->SpawnPoint[1];
    // Registered here and not in the base constructor, where virtual calls would not yet reach the
    // building's overrides.
    RegisterWithOwner();
}

GUnitBuilding::~GUnitBuilding() { GestationList.clear(); }

GUnitBuildingTemplate* GUnitBuilding::BuildingTemplate() const
{
    return dynamic_cast<GUnitBuildingTemplate*>(Template);
}

GMapObjectList& GUnitBuilding::SectorList(GAIMapSector& sector) const
{
    return sector.players[Player].buildings;
}

int GUnitBuilding::PushScriptValue(LuaState* L)
{
    const int tag = LuaFindHandleTag(L, lua_type::BuildingObject);
    return (tag < 0 ? L->PushNil() : L->PushHandle(ID, tag)), 1;
}

void GUnitBuilding::AddGestatingUnit(GUnitBITemplate* t, const std::string& name, uint32_t period, uint32_t elapsed)
{
    if (!t)
        return;
    // The population cost is fixed at queueing time; a later change of the template's PopValue
    // does not touch waiting entries.
    GestationList.push_back({t, name, period, elapsed, t->PopValue});
    if (GPlayer* owner = Owner())
        owner->NotifyGestationChanged(this);
}

bool GUnitBuilding::RemoveGestatingUnit(const std::string& name)
{
    auto last = std::find_if(GestationList.rbegin(), GestationList.rend(),
                             [&](const GGestationEntry& e) { return e.Name == name; });
    if (last == GestationList.rend())
        return false;
    // A reverse iterator's base() lies one past its element, hence the step before converting. In
    // A, B, A a search for A finds index 2, whose base() is 3; after std::next it is 2, the entry
    // to erase.
    GestationList.erase(std::next(last).base());
    if (GPlayer* owner = Owner())
        owner->NotifyGestationChanged(this);
    return true;
}

void GUnitBuilding::Gestate(LuaState* L)
{
    if (GestationList.empty())
        return;
    GGestationEntry& front = GestationList.front();
    const GPlayer* owner = Owner();
    // Widened to 64 bits so the subtraction cannot overflow. Without an owner the room is 0, which
    // holds back entries with a positive cost while free ones go on.
    const int64_t room = owner ? static_cast<int64_t>(owner->PopulationCap) - owner->Population : 0;
    if (front.PopCost != 0 && front.PopCost > room) {
        // With Period 20 the entry waits at 12 and needs 8 more steps once there is room. An entry
        // already past 12 is pulled back to it, and a Period of 8 or less waits at 0.
        const uint32_t limit = front.Period > held_short ? front.Period - held_short : 0;
        front.Elapsed = std::min(limit, front.Elapsed == 0xFFFFFFFFu ? front.Elapsed : front.Elapsed + 1);
        return;
    }
    if (front.Elapsed != 0xFFFFFFFFu)
        ++front.Elapsed;
    // The step that brings Elapsed up to Period finishes the entry, so a Period of 0 is done on
    // its first step with room.
    if (front.Elapsed < front.Period)
        return;
    GUnitBuildingTemplate* t = BuildingTemplate();
    if (t && L && !t->OnGestationFinished.IsEmpty()) {
        LuaStackGuard guard(L);
        L->PushObjectRef(t->OnGestationFinished);
        PushScriptValue(L);
        L->PushString(front.Template->Name);
        L->PushString(front.Name);
        // A failing handler is dropped, so later units finish without calling it. The entry leaves
        // the queue either way.
        if (L->CallFunction("OnGestationFinished", 3, 0) != 0)
            t->OnGestationFinished.Reset();
    }
    // The handler may have changed the queue; the entry it finished is the front one.
    if (!GestationList.empty())
        GestationList.erase(GestationList.begin());
    if (GPlayer* p = Owner())
        p->NotifyGestationChanged(this);
}

bool GUnitBuilding::HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash)
{
    StepUnit(buffer, turn_flags);
    if (state_hash) {
        const uint32_t entries = static_cast<uint32_t>(GestationList.size());
        *state_hash = MixState(*state_hash, &entries);
    }
    return false;
}

bool GUnitBuilding::PushGestationSummary(LuaState* L, int icon_tag, int& counter, const LuaValue& lindex) const
{
    struct group {
        int count = 0;
        GTexture* icon = nullptr;
        bool active = false;
    };
    // For the queue B, A, B with counter at 3, row 4 is A with count 1 and row 5 is B with count
    // 2, active because B is at the front.
    std::map<std::string, group> groups;
    for (size_t i = 0; i < GestationList.size(); ++i) {
        const GGestationEntry& e = GestationList[i];
        group& g = groups[e.Name];
        ++g.count;
        g.icon = e.Template ? e.Template->Icon : nullptr;
        g.active = g.active || i == 0;
    }
    const int table = L->GetTop();
    for (const auto& group : groups) {
        const auto& name = group.first; // plain references: clang 14 lambdas cannot capture bindings
        const auto& g = group.second;
        L->PushNumber(static_cast<float>(++counter));
        L->PushNewTable();
        // An absolute index, since the key and value pushed by field would shift a relative one.
        const int row = L->GetTop();
        auto field = [&](const char* key, auto push) {
            L->PushCString(key);
            push();
            L->SetTable(row);
        };
        field("ActionerName", [&] { L->PushString(name); });
        field("Icon", [&] { g.icon ? L->PushHandle(reinterpret_cast<uintptr_t>(g.icon), icon_tag) : L->PushNil(); });
        field("Count", [&] { L->PushNumber(static_cast<float>(g.count)); });
        field("Active", [&] { L->PushBoolean(g.active); });
        field("LIndex", [&] { L->Push(lindex); });
        L->SetTable(table);
    }
    return !groups.empty();
}

namespace {

// Every entry and sub-entry of the table by name; the first met of a name wins.
void IndexEntries(GActionerEntries& entries, std::map<std::string, GActionerEntry*>& index)
{
    // An entry is indexed before its sub-entries, so it wins over a nested one of the same name.
    // The pointers hold as long as entries is not changed.
    for (auto& [name, entry] : entries) {
        index.emplace(name, &entry);
        IndexEntries(entry.SubEntries, index);
    }
}

} // namespace

void GUnitBuilding::CollectActioners(LuaState* L, GActionerEntries& entries, GTexture* default_texture)
{
    // The base merge has to come first: it fills the entries that the queue is then matched
    // against by name.
    GUnitBI::CollectActioners(L, entries, default_texture);
    if (GestationList.empty())
        return;
    std::map<std::string, GActionerEntry*> index;
    IndexEntries(entries, index);
    for (size_t i = 0; i < GestationList.size(); ++i) {
        const GGestationEntry& g = GestationList[i];
        auto found = index.find(g.Name);
        if (found == index.end())
            continue;
        GActionerEntry& entry = *found->second;
        // Incremented rather than set, so several selected buildings add up on a shared button.
        ++entry.GestationCount;
        entry.GestationIcon = g.Template ? g.Template->Icon : nullptr;
        if (i == 0) {
            entry.Active = true;
            entry.PercentComplete = g.Period ? static_cast<float>(g.Elapsed) / static_cast<float>(g.Period) : 0.0f;
        }
    }
}
