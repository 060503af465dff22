#include "bindings/bind_player.h"

#include "bindings/arg_helpers.h"
#include "bindings/bind_family.h"
#include "bindings/bind_point_view.h"
#include "bindings/game_sources.h"
#include "game/battalion.h"
#include "game/player.h"
#include "game/template_registry.h"
#include "game/unit_bi.h"
#include "game/unit_building.h"
#include "game/unit_creature.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "util/numeric.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

namespace {

constexpr char kPlayer[] = "Player";
constexpr char kPlayerList[] = "PlayerList";
constexpr char kResourceList[] = "PlayerResourceList";

// Tags belong to a universe: found again by name.
int PlayerTag(const LuaState* L) { return LuaFindHandleTag(L, kPlayer); }

struct PlayerFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = GPlayer;
    static constexpr const char* TypeName = kPlayer;
    static constexpr const char* Kind = kPlayer;
    static GPlayer* Find(uint32_t serial) { return GPlayer::FindBySerial(serial); }
    static const CLuaObjectRef* CustomPropertiesOf(GPlayer* p) { return &p->CustomProperties; }
};

using P = GPlayer;

int32_t Truncated(LuaState* L, int index) { return stx::truncate_clamped<int32_t>(L->ToNumber(index)); }

void PushPlayer(LuaState* L, GPlayer* p)
{
    const int tag = PlayerTag(L);
    if (p && tag >= 0)
        L->PushHandle(p->Serial(), tag);
    else
        L->PushNil();
}

// The receiver of a method (slot 0) as a player.
GPlayer* CheckSelf(LuaState* L)
{
    const LuaValue* self = L->Slot(1);
    const bool is_player = self && self->tag == PlayerTag(L);
    GPlayer* p = is_player ? GPlayer::FindBySerial(static_cast<uint32_t>(self->u)) : nullptr;
    if (!p) {
        if (is_player)
            LuaBind_RaiseGone(L, kPlayer);
        L->SelfTypeError(kPlayer);
    }
    return p;
}

// Method argument k (after the receiver).
void CheckNumber(LuaState* L, int k)
{
    if (!L->IsNumber(k + 1))
        L->ArgTypeError(k, k, "Number");
}

// --- properties ---

void PushResource(LuaState* L, P* p) { L->PushHandle(p->Serial(), LuaFindHandleTag(L, kResourceList)); }
void PushPopulation(LuaState* L, P* p) { L->PushNumber(static_cast<float>(p->Population)); }
void PushIndex(LuaState* L, P* p) { L->PushNumber(static_cast<float>(p->Index)); }
// The index names a slot of 30-entry tables: values outside 0..29 are ignored.
void AssignIndex(LuaState* L, P* p)
{
    if (!L->IsNumber(3))
        L->PropertyTypeError("Index", "Number");
    const int32_t index = Truncated(L, 3);
    if (index >= 0 && index < GPlayer::slot_count)
        p->Index = index;
}
void PushCiv(LuaState* L, P* p) { p->Civ.IsEmpty() ? L->PushNil() : L->PushObjectRef(p->Civ); }
void AssignCiv(LuaState* L, P* p) { p->Civ = L->GetObjectRef(3); }

// The colours read as views that find the player again by serial.
template <float (GPlayer::*Member)[3]>
float* ResolveColour(uint32_t serial)
{
    GPlayer* p = GPlayer::FindBySerial(serial);
    return p ? (p->*Member) : nullptr;
}
template <float (GPlayer::*Member)[3]>
void PushColour(LuaState* L, P* p)
{
    static const uint32_t code = LuaRegisterPointField({&ResolveColour<Member>, kPlayer});
    const int tag = LuaPointViewTag(L, 3);
    if (tag < 0) {
        L->PushNil();
        return;
    }
    L->PushHandle(static_cast<uint64_t>(p->Serial()) | (static_cast<uint64_t>(code) << 32), tag);
}
template <float (GPlayer::*Member)[3]>
void AssignColour(LuaState* L, P* p)
{
    float values[3] = {0.0f, 0.0f, 0.0f};
    LuaGetPoint3D(L, 3, values);
    std::copy(values, values + 3, p->*Member);
}

// --- methods ---

const GMapObjectBaseTemplate* FindTemplate(const std::string& name)
{
    GTemplateRegistry* registry = LuaTemplateRegistry();
    return registry ? registry->FindByName(name) : nullptr;
}

int Script_HasPopRoom(LuaState* L)
{
    GPlayer* p = CheckSelf(L);
    L->CheckArgCount(3, 2);
    const std::string name = L->CheckStringArg(1, 1);
    CheckNumber(L, 2);
    std::string error;
    GTemplateRegistry* registry = LuaTemplateRegistry();
    bool room = false;
    if (registry)
        room = p->HasPopRoom(*registry, name, &error);
    else
        error = "Map Object Template not found \"" + name + "\"";
    if (!error.empty())
        L->RaiseError(error);
    L->PushBoolean(room);
    return 1;
}

int Script_GetStance(LuaState* L)
{
    GPlayer* p = CheckSelf(L);
    L->CheckArgCount(2, 1);
    CheckNumber(L, 1);
    L->PushNumber(static_cast<float>(p->GetStance(Truncated(L, 2))));
    return 1;
}

int Script_SetStance(LuaState* L)
{
    GPlayer* p = CheckSelf(L);
    L->CheckArgCount(3, 2);
    CheckNumber(L, 1);
    CheckNumber(L, 2);
    p->SetStance(Truncated(L, 2), Truncated(L, 3));
    return 0;
}

int Script_TypePopulation(LuaState* L)
{
    GPlayer* p = CheckSelf(L);
    L->CheckArgCount(2, 1);
    const GMapObjectBaseTemplate* t = FindTemplate(L->CheckStringArg(1, 1));
    if (!t) {
        L->PushNil();
        return 1;
    }
    if (const GUnitBITemplate* bi = t->AsBI())
        L->PushNumber(p->Index >= 0 && p->Index < GPlayer::slot_count ? static_cast<float>(bi->PlayerCounts[p->Index])
                                                                        : 0.0f);
    else
        L->PushNumber(p->Index == 0 ? static_cast<float>(t->InstanceCount) : 0.0f);
    return 1;
}

int Script_SetObjective(LuaState* L)
{
    GPlayer* p = CheckSelf(L);
    L->CheckArgCount(3, 2);
    CheckNumber(L, 1);
    p->Objectives[Truncated(L, 2)] = L->CheckStringArg(2, 2);
    p->ObjectivesChanged = true;
    return 0;
}

int Script_RemoveObjective(LuaState* L)
{
    GPlayer* p = CheckSelf(L);
    L->CheckArgCount(2, 1);
    CheckNumber(L, 1);
    if (p->Objectives.erase(Truncated(L, 2)))
        p->ObjectivesChanged = true;
    return 0;
}

int Script_ClearObjectives(LuaState* L)
{
    GPlayer* p = CheckSelf(L);
    L->CheckArgCount(1, 0);
    p->Objectives.clear();
    p->ObjectivesChanged = true;
    return 0;
}

// The interactive template of argument 1, or the script error naming it.
GUnitBITemplate* CheckModifiable(LuaState* L, const std::string& name)
{
    GTemplateRegistry* registry = LuaTemplateRegistry();
    GMapObjectBaseTemplate* t = registry ? registry->FindByName(name) : nullptr;
    GUnitBITemplate* bi = t ? t->AsBI() : nullptr;
    if (!bi)
        L->RaiseError("Map Object Template not found or not valid for this function \"" + name + "\"");
    return bi;
}

bool ValidSlot(const GPlayer* p) { return p->Index >= 0 && p->Index < GPlayer::slot_count; }

int Script_AddObjectTypeModifier(LuaState* L)
{
    GPlayer* p = CheckSelf(L);
    L->CheckArgCount(4, 3);
    const std::string name = L->CheckStringArg(1, 1);
    const std::string modifier = L->CheckStringArg(2, 2);
    CLuaObjectRef fn = L->CheckFunctionArg(3, 3);
    GUnitBITemplate* t = CheckModifiable(L, name);
    if (!ValidSlot(p))
        return 0;
    t->PlayerModifiers[p->Index].push_back({modifier, fn});
    if (GScenario* scenario = LuaRunningScenario())
        for (const auto& map : scenario->Maps())
            if (map)
                map->CallForPlayerObjects(L, fn, p->Index, t);
    return 0;
}

int Script_HasObjectTypeModifier(LuaState* L)
{
    GPlayer* p = CheckSelf(L);
    L->CheckArgCount(3, 2);
    const std::string name = L->CheckStringArg(1, 1);
    const std::string modifier = L->CheckStringArg(2, 2);
    const GUnitBITemplate* t = CheckModifiable(L, name);
    bool found = false;
    if (ValidSlot(p))
        for (const GTemplatePlayerOverride& o : t->PlayerModifiers[p->Index])
            found = found || o.Property == modifier;
    L->PushBoolean(found);
    return 1;
}

int Script_IsLocal(LuaState* L)
{
    GPlayer* p = CheckSelf(L);
    GScenario* scenario = LuaRunningScenario();
    L->PushBoolean(scenario && scenario->LocalPlayer() == p);
    return 1;
}

// One call per entry; an error in the callback ends the walk.
template <class T>
bool CallWith(LuaState* L, const CLuaObjectRef& fn, const char* name, T* entry)
{
    const int top = L->GetTop();
    L->PushObjectRef(fn);
    if constexpr (std::is_same_v<T, GBattalion>) {
        const int tag = LuaFindHandleTag(L, lua_type::Battalion);
        if (tag >= 0)
            L->PushHandle(entry->ID, tag);
        else
            L->PushNil();
    } else {
        entry->PushScriptValue(L);
    }
    const bool ok = L->CallFunction(name, 1, 0) == 0;
    L->SetTop(top);
    return ok;
}

template <class T, void (GPlayer::*Enum)(const std::function<bool(T*)>&)>
int Script_Enum(LuaState* L, const char* name)
{
    GPlayer* p = CheckSelf(L);
    L->CheckArgCount(2, 1);
    const CLuaObjectRef fn = L->CheckFunctionArg(1, 1);
    (p->*Enum)([&](T* entry) { return CallWith(L, fn, name, entry); });
    return 0;
}
int Script_EnumBI(LuaState* L) { return Script_Enum<GUnitBI, &GPlayer::EnumBI>(L, "EnumBI"); }
int Script_EnumBuilding(LuaState* L) { return Script_Enum<GUnitBuilding, &GPlayer::EnumBuilding>(L, "EnumBuilding"); }
int Script_EnumCreature(LuaState* L) { return Script_Enum<GUnitCreature, &GPlayer::EnumCreature>(L, "EnumCreature"); }
int Script_EnumBattalion(LuaState* L)
{
    return Script_Enum<GBattalion, &GPlayer::EnumBattalion>(L, "EnumBattalion");
}

GPlayerSelectionEntry CheckEntry(LuaState* L)
{
    L->CheckArgCount(2, 1);
    GUnitBI* bi = nullptr;
    GBattalion* battalion = nullptr;
    LuaCheckBIOrBattalionArg(L, bi, battalion);
    return battalion ? GPlayerSelectionEntry{nullptr, battalion} : GPlayerSelectionEntry{bi, nullptr};
}

int Script_JustSelected(LuaState* L)
{
    GPlayer* p = CheckSelf(L);
    const GPlayerSelectionEntry entry = CheckEntry(L);
    L->PushBoolean(!entry.Empty() && p->JustSelected.count(entry.ID()) != 0);
    return 1;
}

int Script_IsSelected(LuaState* L)
{
    GPlayer* p = CheckSelf(L);
    const GPlayerSelectionEntry entry = CheckEntry(L);
    L->PushBoolean(!entry.Empty() && p->Selection.Contains(entry));
    return 1;
}

int Script_ShareView(LuaState* L)
{
    GPlayer* p = CheckSelf(L);
    L->CheckArgCount(3, 2);
    CheckNumber(L, 1);
    const int32_t slot = Truncated(L, 2);
    if (slot >= 0 && slot < GPlayer::slot_count)
        p->ShareView[slot] = L->ToBoolean(3);
    return 0;
}

void SetUpMembers(luabind_detail::family_tables<PlayerFamily>& tables)
{
    auto& t = tables.properties;
    LUA_BIND(t, Resource, CLuaBind_Accessor<P, PushResource>);
    LUA_BIND(t, Population, CLuaBind_Accessor<P, PushPopulation>);
    LUA_BIND(t, PopulationCap, CLuaBind_Field<P, &P::PopulationCap>);
    LUA_BIND(t, Color, CLuaBind_Accessor<P, PushColour<&P::Color>, AssignColour<&P::Color>>);
    LUA_BIND(t, MiniMapColor, CLuaBind_Accessor<P, PushColour<&P::MiniMapColor>, AssignColour<&P::MiniMapColor>>);
    LUA_BIND(t, ShowOnMiniMap, CLuaBind_Field<P, &P::ShowOnMiniMap>);
    LUA_BIND(t, Civ, CLuaBind_Accessor<P, PushCiv, AssignCiv>);
    LUA_BIND(t, Index, CLuaBind_Accessor<P, PushIndex, AssignIndex>);
    LUA_BIND(t, HasPopRoom, CLuaBind_Method<P, Script_HasPopRoom>);
    LUA_BIND(t, GetStance, CLuaBind_Method<P, Script_GetStance>);
    LUA_BIND(t, SetStance, CLuaBind_Method<P, Script_SetStance>);
    LUA_BIND(t, TypePopulation, CLuaBind_Method<P, Script_TypePopulation>);
    LUA_BIND(t, SetObjective, CLuaBind_Method<P, Script_SetObjective>);
    LUA_BIND(t, RemoveObjective, CLuaBind_Method<P, Script_RemoveObjective>);
    LUA_BIND(t, ClearObjectives, CLuaBind_Method<P, Script_ClearObjectives>);
    LUA_BIND(t, AddObjectTypeModifier, CLuaBind_Method<P, Script_AddObjectTypeModifier>);
    LUA_BIND(t, HasObjectTypeModifier, CLuaBind_Method<P, Script_HasObjectTypeModifier>);
    LUA_BIND(t, IsLocal, CLuaBind_Method<P, Script_IsLocal>);
    LUA_BIND(t, EnumBI, CLuaBind_Method<P, Script_EnumBI>);
    LUA_BIND(t, EnumBuilding, CLuaBind_Method<P, Script_EnumBuilding>);
    LUA_BIND(t, EnumCreature, CLuaBind_Method<P, Script_EnumCreature>);
    LUA_BIND(t, EnumBattalion, CLuaBind_Method<P, Script_EnumBattalion>);
    LUA_BIND(t, JustSelected, CLuaBind_Method<P, Script_JustSelected>);
    LUA_BIND(t, IsSelected, CLuaBind_Method<P, Script_IsSelected>);
    LUA_BIND(t, ShareView, CLuaBind_Method<P, Script_ShareView>);
}

// --- the other handle types ---

// Player[k]: a player of the running scenario, or a Player handle given back.
int PlayerListGet(LuaState* L)
{
    const LuaValue* key = L->Slot(2);
    if (key && key->tag == PlayerTag(L)) {
        L->PushValue(2);
        return 1;
    }
    GScenario* scenario = LuaRunningScenario();
    if (!key || key->tag != LUA_TNUMBER || !scenario) {
        L->PushNil();
        return 1;
    }
    const int32_t k = Truncated(L, 2);
    PushPlayer(L, k >= 0 && k < GScenario::player_slots ? scenario->Players()[k].get() : nullptr);
    return 1;
}

// Same player, or an index equal to the truncated number.
int PlayerEqual(LuaState* L)
{
    const GPlayer* p = GPlayer::FindBySerial(static_cast<uint32_t>(L->Slot(1)->u));
    const LuaValue* other = L->Slot(2);
    bool same = false;
    if (other && other->tag == PlayerTag(L))
        same = other->u == L->Slot(1)->u;
    else if (other && other->tag == LUA_TNUMBER)
        same = p && p->Index == Truncated(L, 2);
    L->PushBoolean(same);
    return 1;
}

GPlayer* ResourceOwner(LuaState* L)
{
    GPlayer* p = GPlayer::FindBySerial(static_cast<uint32_t>(L->Slot(1)->u));
    if (!p)
        LuaBind_RaiseGone(L, kPlayer);
    return p;
}

int32_t ResourceKey(LuaState* L) { return L->IsNumber(2) ? Truncated(L, 2) : 0; }

int ResourceGet(LuaState* L)
{
    const std::optional<float> value = ResourceOwner(L)->GetResource(ResourceKey(L));
    if (value)
        L->PushNumber(*value);
    else
        L->PushNil();
    return 1;
}

// A write that changes the whole part raises the interface's resources flag.
int ResourceSet(LuaState* L)
{
    GPlayer* p = ResourceOwner(L);
    const int32_t k = ResourceKey(L);
    const float v = L->IsNumber(3) ? L->ToNumber(3) : 0.0f;
    const std::optional<float> old = p->GetResource(k);
    if (!old)
        return 0;
    if (std::floor(*old) != std::floor(v))
        p->ResourcesChanged = true;
    p->SetResource(k, v);
    return 0;
}

// --- group summaries of the local player ---

const GPlayerSelection* LocalGroup(LuaState* L)
{
    L->CheckArgCount(1, 1);
    if (!L->IsNumber(1))
        L->ArgTypeError(0, 1, "Number");
    GScenario* scenario = LuaRunningScenario();
    const int32_t group = Truncated(L, 1);
    if (!scenario || !scenario->LocalPlayer() || group < 0 || group >= GPlayer::group_count)
        return nullptr;
    const GPlayerSelection& g = scenario->LocalPlayer()->Groups[group];
    return g.Entries.empty() ? nullptr : &g;
}

int Script_GetGroupHealth(LuaState* L)
{
    const GPlayerSelection* group = LocalGroup(L);
    if (!group)
        return 0;
    L->PushNumber(group->GetHealthFraction());
    return 1;
}

int Script_GetGroupFatigue(LuaState* L)
{
    const GPlayerSelection* group = LocalGroup(L);
    if (!group)
        return 0;
    float sum = 0.0f;
    for (const GPlayerSelectionEntry& e : group->Entries) {
        if (const GUnitCreature* c = e.Unit ? e.Unit->AsCreature() : nullptr)
            sum += std::clamp(c->Fatigue, 0.0f, std::max(c->FatigueCap, 0.0f)) / std::max(c->FatigueCap, 1.0f);
        else if (e.Battalion)
            sum += e.Battalion->GetFatigueFraction();
    }
    L->PushNumber(sum / static_cast<float>(group->Entries.size()));
    return 1;
}

} // namespace

void LuaSetUp_Player(LuaState* L)
{
    LuaHandleType& list = L->RegisterHandleType(kPlayerList);
    list.get = PlayerListGet;
    const int list_tag = list.index + LUA_TFIRSTHANDLETYPE;

    const int player_tag = LuaSetUpFamily<PlayerFamily>(L, SetUpMembers).object_tag;
    // The frame registers get and set; equality is this family's own.
    const_cast<LuaHandleType*>(L->g->HandleType(player_tag))->equal = PlayerEqual;

    LuaHandleType& resources = L->RegisterHandleType(kResourceList);
    resources.get = ResourceGet;
    resources.set = ResourceSet;

    L->PushCString("Player");
    L->PushHandle(0, list_tag);
    L->SetGlobal();

    L->PushCString("Diplomacy");
    L->PushNewTable()
        .SetNumber("Enemy", 0.0f)
        .SetNumber("Neutral", 1.0f)
        .SetNumber("Ally", 2.0f);
    L->SetGlobal();

    L->RegisterFunction("_GetGroupHealth", Script_GetGroupHealth);
    L->RegisterFunction("_GetGroupFatigue", Script_GetGroupFatigue);
}
