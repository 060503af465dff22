/*
 * Gives scripts the Player type, the list that yields players by number, and the resource amounts
 * of each player. Indexing the global Player with a number pushes a handle that holds the player's
 * serial, not a pointer, and later accesses look the player up again, so a stale handle is noticed
 * instead of followed. Resource returns a second handle with the same serial, whose reads and
 * writes go to that player's amounts. Two global functions summarise a unit group of the local
 * player and return no value when there is no such group.
 */
#include "bindings/bind_player.h"

#include "bindings/arg_helpers.h"
#include "script/bind_family.h"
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

// Declared ahead because the family below stores its address as a constant, while the body stands
// further down beside the other handle functions.
int PlayerEqual(LuaState* L);

struct PlayerFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = GPlayer;
    static constexpr const char* TypeName = kPlayer;
    static constexpr const char* Kind = kPlayer;
    static GPlayer* Find(uint32_t serial) { return GPlayer::FindBySerial(serial); }
    static const CLuaObjectRef* CustomPropertiesOf(GPlayer* p) { return &p->CustomProperties; }
    static constexpr LuaCFunction Equal = PlayerEqual;
};

using P = GPlayer;

// A number truncated and clamped; NaN 0, anything else 0.
int32_t Truncated(const LuaValue& v) { return stx::truncate_clamped<int32_t>(v.IsNumber() ? v.n : 0.0f); }
// This reads the argument and moves the cursor on, so CheckNumber has to run before it, while the
// cursor is still on the same argument.
int32_t Truncated(LuaArgs& a) { return stx::truncate_clamped<int32_t>(a.ToNumber()); }

void PushPlayer(LuaState* L, GPlayer* p)
{
    // A negative tag means the handle type is not registered in this state; the script then gets
    // nil, as it does for a null player.
    const int tag = PlayerTag(L);
    if (p && tag >= 0)
        L->PushHandle(p->Serial(), tag);
    else
        L->PushNil();
}

} // namespace

// The receiver of a player method: a "Player" handle (a gone player raises
// the gone error), else the self-parameter error.
template <>
struct LuaSelf<GPlayer> {
    static GPlayer* Get(LuaState* L)
    {
        return LuaResolveSelf<GPlayer>(
            L, kPlayer, [](LuaState* S, int tag) { return tag == PlayerTag(S); },
            [L](uint64_t serial) {
                GPlayer* found = GPlayer::FindBySerial(static_cast<uint32_t>(serial));
                if (!found)
                    LuaBind_RaiseGone(L, kPlayer);
                return found;
            });
    }
};

namespace {

// The argument at the cursor must be a Number (its value is read apart).
void CheckNumber(LuaArgs& a)
{
    if (!a.IsNumber())
        a.TypeError("Number");
}

// --- properties ---

void PushResource(LuaState* L, P* p) { L->PushHandle(p->Serial(), LuaFindHandleTag(L, kResourceList)); }
void PushPopulation(LuaState* L, P* p) { L->PushNumber(static_cast<float>(p->Population)); }
void PushIndex(LuaState* L, P* p) { L->PushNumber(static_cast<float>(p->Index)); }
// The index names a slot of 30-entry tables: values outside 0..29 are ignored.
void AssignIndex(LuaState* L, P* p)
{
    const LuaValue& v = LuaAssignedValue(L);
    if (!v.IsNumber())
        L->PropertyTypeError("Index", "Number");
    // Truncation comes before the range test, so 29.9 is stored as 29 and -0.5 as 0, while 30
    // leaves the index unchanged.
    const int32_t index = Truncated(v);
    if (index >= 0 && index < GPlayer::slot_count)
        p->Index = index;
}
void PushCiv(LuaState* L, P* p) { p->Civ.IsEmpty() ? L->PushNil() : L->PushObjectRef(p->Civ); }
// There is no type check: the value is kept as a script reference, and an empty reference reads
// back as nil.
void AssignCiv(LuaState* L, P* p) { p->Civ = L->MakeObjectRef(LuaAssignedValue(L)); }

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
    // Each colour member has its own instance of this function, so its resolver is registered
    // once, on the first read, and the code is reused afterwards.
    static const uint32_t code = LuaRegisterPointField({&ResolveColour<Member>, kPlayer});
    const int tag = LuaPointViewTag(L, 3);
    if (tag < 0) {
        L->PushNil();
        return;
    }
    // The serial fills the low 32 bits and the field code the high 32. Serial 5 with code 2 gives
    // 2 * 2^32 + 5 = 8589934597.
    L->PushHandle(static_cast<uint64_t>(p->Serial()) | (static_cast<uint64_t>(code) << 32), tag);
}
template <float (GPlayer::*Member)[3]>
void AssignColour(LuaState* L, P* p)
{
    // The value is read into a local array first, so the player's colour changes only after the
    // whole point has been taken.
    float values[3] = {0.0f, 0.0f, 0.0f};
    LuaAssignedPoint3D(L, values);
    std::copy(values, values + 3, p->*Member);
}

// --- methods ---

const GMapObjectBaseTemplate* FindTemplate(const std::string& name)
{
    GTemplateRegistry* registry = LuaTemplateRegistry();
    return registry ? registry->FindByName(name) : nullptr;
}

int Script_HasPopRoom(LuaState* L, P& p, LuaArgs& a)
{
    a.Count(2);
    const std::string name = a.CString();
    CheckNumber(a);
    // HasPopRoom reports a failure through this text and not through its result. A missing
    // registry fills it in the same way, so a single test below raises either error.
    std::string error;
    GTemplateRegistry* registry = LuaTemplateRegistry();
    bool room = false;
    if (registry)
        room = p.HasPopRoom(*registry, name, &error);
    else
        error = "Map Object Template not found \"" + name + "\"";
    if (!error.empty())
        L->RaiseError(error);
    L->PushBoolean(room);
    return 1;
}

int Script_GetStance(LuaState* L, P& p, LuaArgs& a)
{
    a.Count(1);
    CheckNumber(a);
    L->PushNumber(static_cast<float>(p.GetStance(Truncated(a))));
    return 1;
}

int Script_SetStance(LuaState*, P& p, LuaArgs& a)
{
    a.Count(2);
    // Both arguments are checked before either is read, so a bad second argument raises before the
    // stance changes.
    CheckNumber(a.At(1));
    CheckNumber(a.At(2));
    // At(1) puts the cursor back on the first argument, and reading that moves it to the second,
    // which the plain a then reads.
    const int32_t other = Truncated(a.At(1)), stance = Truncated(a);
    p.SetStance(other, stance);
    return 0;
}

int Script_TypePopulation(LuaState* L, P& p, LuaArgs& a)
{
    a.Count(1);
    const GMapObjectBaseTemplate* t = FindTemplate(a.CString());
    // An unknown name gives nil here, where HasPopRoom and the modifier methods raise an error.
    if (!t) {
        L->PushNil();
        return 1;
    }
    // Interactive templates keep one count per player slot, and an index outside the slots reads
    // as 0. Other templates have a single instance count, which is reported for the player with
    // index 0 and as 0 for everyone else.
    if (const GUnitBITemplate* bi = t->AsBI())
        L->PushNumber(p.Index >= 0 && p.Index < GPlayer::slot_count ? static_cast<float>(bi->PlayerCounts[p.Index])
                                                                      : 0.0f);
    else
        L->PushNumber(p.Index == 0 ? static_cast<float>(t->InstanceCount) : 0.0f);
    return 1;
}

int Script_SetObjective(LuaState*, P& p, LuaArgs& a)
{
    a.Count(2);
    CheckNumber(a);
    const int32_t key = Truncated(a);
    // The key is read before the text because the arguments are taken in order. An existing
    // objective under the same key is overwritten.
    p.Objectives[key] = a.CString();
    p.ObjectivesChanged = true;
    return 0;
}

int Script_RemoveObjective(LuaState*, P& p, LuaArgs& a)
{
    a.Count(1);
    CheckNumber(a);
    // erase returns how many entries it removed, so removing an absent key does not raise the
    // change flag. Setting and clearing raise it regardless.
    if (p.Objectives.erase(Truncated(a)))
        p.ObjectivesChanged = true;
    return 0;
}

int Script_ClearObjectives(LuaState*, P& p, LuaArgs& a)
{
    a.Count(0);
    p.Objectives.clear();
    p.ObjectivesChanged = true;
    return 0;
}

// The interactive template of argument 1, or the script error naming it.
GUnitBITemplate* CheckModifiable(LuaState* L, const std::string& name)
{
    GTemplateRegistry* registry = LuaTemplateRegistry();
    GMapObjectBaseTemplate* t = registry ? registry->FindByName(name) : nullptr;
    GUnitBITemplate* bi = t ? t->AsBI() : nullptr;
    // Callers use the returned pointer without a null test, so this depends on RaiseError not
    // returning.
    if (!bi)
        L->RaiseError("Map Object Template not found or not valid for this function \"" + name + "\"");
    return bi;
}

bool ValidSlot(const GPlayer& p) { return p.Index >= 0 && p.Index < GPlayer::slot_count; }

int Script_AddObjectTypeModifier(LuaState* L, P& p, LuaArgs& a)
{
    a.Count(3);
    const std::string name = a.CString();
    const std::string modifier = a.CString();
    CLuaObjectRef fn = a.Function();
    GUnitBITemplate* t = CheckModifiable(L, name);
    // The template name is checked before the slot, so a bad name raises an error even for a
    // player whose index is outside the table.
    if (!ValidSlot(p))
        return 0;
    // Entries are appended without looking for an equal name, so adding the same modifier twice
    // stores it twice.
    t->PlayerModifiers[p.Index].push_back({modifier, fn});
    // The entry above only extends the template's list. The walk then hands the function to each
    // map of the running scenario for this player's objects of the template; without a scenario
    // only the entry remains.
    if (GScenario* scenario = LuaRunningScenario())
        for (const auto& map : scenario->Maps())
            if (map)
                map->CallForPlayerObjects(L, fn, p.Index, t);
    return 0;
}

int Script_HasObjectTypeModifier(LuaState* L, P& p, LuaArgs& a)
{
    a.Count(2);
    const std::string name = a.CString();
    const std::string modifier = a.CString();
    const GUnitBITemplate* t = CheckModifiable(L, name);
    bool found = false;
    if (ValidSlot(p))
        for (const GTemplatePlayerOverride& o : t->PlayerModifiers[p.Index])
            found = found || o.Property == modifier;
    L->PushBoolean(found);
    return 1;
}

int Script_IsLocal(LuaState* L, P& p, LuaArgs&)
{
    GScenario* scenario = LuaRunningScenario();
    L->PushBoolean(scenario && scenario->LocalPlayer() == &p);
    return 1;
}

// One call per entry; an error in the callback ends the walk.
template <class T>
bool CallWith(LuaState* L, const CLuaObjectRef& fn, const char* name, T* entry)
{
    // The stack height is restored after each call, so an error value left by a failed callback
    // cannot remain and a long walk does not grow the stack.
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

template <class T, void (GPlayer::*Enum)(const std::function<bool(T*)>&), const char* Name>
int Script_Enum(LuaState* L, P& p, LuaArgs& a)
{
    a.Count(1);
    // The reference keeps the callback reachable for the whole walk, since it is pushed afresh for
    // each entry.
    const CLuaObjectRef fn = a.Function();
    (p.*Enum)([&](T* entry) { return CallWith(L, fn, Name, entry); });
    return 0;
}
// These are named arrays because a string literal cannot be a template argument. CallFunction
// receives the name along with the call.
constexpr char kEnumBI[] = "EnumBI";
constexpr char kEnumBuilding[] = "EnumBuilding";
constexpr char kEnumCreature[] = "EnumCreature";
constexpr char kEnumBattalion[] = "EnumBattalion";

GPlayerSelectionEntry CheckEntry(LuaArgs& a)
{
    a.Count(1);
    const LuaUnitOrBattalion entry = a.Read<LuaUnitOrBattalion>();
    // At most one pointer is set, and a battalion takes precedence over a unit. If the argument
    // gave neither, both are null and the entry is empty.
    return entry.battalion ? GPlayerSelectionEntry{nullptr, entry.battalion} : GPlayerSelectionEntry{entry.unit, nullptr};
}

int Script_JustSelected(LuaState* L, P& p, LuaArgs& a)
{
    const GPlayerSelectionEntry entry = CheckEntry(a);
    // Empty is tested first so that no ID is asked of an entry that has neither a unit nor a
    // battalion.
    L->PushBoolean(!entry.Empty() && p.JustSelected.count(entry.ID()) != 0);
    return 1;
}

int Script_IsSelected(LuaState* L, P& p, LuaArgs& a)
{
    const GPlayerSelectionEntry entry = CheckEntry(a);
    L->PushBoolean(!entry.Empty() && p.Selection.Contains(entry));
    return 1;
}

int Script_ShareView(LuaState*, P& p, LuaArgs& a)
{
    a.Count(2);
    CheckNumber(a);
    const int32_t slot = Truncated(a);
    const bool shared = a.ToBoolean();
    // A slot outside the table is ignored without an error, but only after both arguments have
    // been read.
    if (slot >= 0 && slot < GPlayer::slot_count)
        p.ShareView[slot] = shared;
    return 0;
}

void SetUpMembers(luabind_detail::family_tables<PlayerFamily>& tables)
{
    auto& t = tables.properties;
    // Resource has no assign function: amounts are written through the handle it returns, not by
    // replacing the member.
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
    LUA_BIND(t, EnumBI, CLuaBind_Method<P, Script_Enum<GUnitBI, &GPlayer::EnumBI, kEnumBI>>);
    LUA_BIND(t, EnumBuilding, CLuaBind_Method<P, Script_Enum<GUnitBuilding, &GPlayer::EnumBuilding, kEnumBuilding>>);
    LUA_BIND(t, EnumCreature, CLuaBind_Method<P, Script_Enum<GUnitCreature, &GPlayer::EnumCreature, kEnumCreature>>);
    LUA_BIND(t, EnumBattalion,
             CLuaBind_Method<P, Script_Enum<GBattalion, &GPlayer::EnumBattalion, kEnumBattalion>>);
    LUA_BIND(t, JustSelected, CLuaBind_Method<P, Script_JustSelected>);
    LUA_BIND(t, IsSelected, CLuaBind_Method<P, Script_IsSelected>);
    LUA_BIND(t, ShareView, CLuaBind_Method<P, Script_ShareView>);
}

// --- the other handle types ---

// Player[k]: a player of the running scenario, or a Player handle given back.
int PlayerListGet(LuaState* L)
{
    const LuaValue& key = LuaMemberKeyValue(L);
    // A Player handle used as the key is given back unchanged, so scripts can write Player[x]
    // whether x is a number or already a player.
    if (key.tag == PlayerTag(L)) {
        L->Push(key);
        return 1;
    }
    GScenario* scenario = LuaRunningScenario();
    if (key.tag != LUA_TNUMBER || !scenario) {
        L->PushNil();
        return 1;
    }
    const int32_t k = Truncated(key);
    // A slot can be in range and still hold no player; its null pointer becomes nil in PushPlayer.
    // A key of 1.9 selects slot 1.
    PushPlayer(L, k >= 0 && k < GScenario::player_slots ? scenario->Players()[k].get() : nullptr);
    return 1;
}

// Same player, or an index equal to the truncated number.
int PlayerEqual(LuaState* L)
{
    const uint32_t serial = LuaMemberHandleKey(L);
    const GPlayer* p = GPlayer::FindBySerial(serial);
    const LuaValue& other = LuaMemberKeyValue(L); // the second operand
    bool same = false;
    // Two handles are compared by serial alone, so they stay equal after the player is gone. A
    // number needs a live player and is matched with its index, not its serial: index 3 equals
    // 3.7.
    if (other.tag == PlayerTag(L))
        same = other.u == serial;
    else if (other.tag == LUA_TNUMBER)
        same = p && p->Index == Truncated(other);
    L->PushBoolean(same);
    return 1;
}

GPlayer* ResourceOwner(LuaState* L)
{
    // The resource handle carries the player's serial as its key, so a missing player is reported
    // under the name Player.
    GPlayer* p = GPlayer::FindBySerial(LuaMemberHandleKey(L));
    if (!p)
        LuaBind_RaiseGone(L, kPlayer);
    return p;
}

// A key that is not a number becomes 0 and so addresses resource 0.
int32_t ResourceKey(LuaState* L) { return Truncated(LuaMemberKeyValue(L)); }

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
    const LuaValue& assigned = LuaAssignedValue(L);
    const float v = assigned.IsNumber() ? assigned.n : 0.0f;
    const std::optional<float> old = p->GetResource(k);
    // A key for which the player has no amount is ignored, so a write cannot create a new
    // resource.
    if (!old)
        return 0;
    // Going from 10.2 to 10.9 leaves the flag alone, and 10.9 to 11.0 raises it. The old amount
    // has to be read before SetResource replaces it.
    if (std::floor(*old) != std::floor(v))
        p->ResourcesChanged = true;
    p->SetResource(k, v);
    return 0;
}

// --- group summaries of the local player ---

const GPlayerSelection* LocalGroup(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    CheckNumber(a);
    GScenario* scenario = LuaRunningScenario();
    const int32_t group = Truncated(a);
    if (!scenario || !scenario->LocalPlayer() || group < 0 || group >= GPlayer::group_count)
        return nullptr;
    const GPlayerSelection& g = scenario->LocalPlayer()->Groups[group];
    // An empty group is treated like a missing one, which lets the fatigue average divide by the
    // number of entries.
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
        // The upper bound is kept at 0 or more because std::clamp needs ordered bounds, and the
        // divisor at 1 or more so that a cap of 0 gives 0 and no division by zero.
        if (const GUnitCreature* c = e.Unit ? e.Unit->AsCreature() : nullptr)
            sum += std::clamp(c->Fatigue, 0.0f, std::max(c->FatigueCap, 0.0f)) / std::max(c->FatigueCap, 1.0f);
        else if (e.Battalion)
            sum += e.Battalion->GetFatigueFraction();
    }
    // Units that are not creatures add nothing but still count in the divisor. A creature at 30 of
    // 40 beside one such unit gives 0.75 / 2 = 0.375.
    L->PushNumber(sum / static_cast<float>(group->Entries.size()));
    return 1;
}

} // namespace

void LuaSetUp_Player(LuaState* L)
{
    LuaHandleType& list = L->RegisterHandleType(kPlayerList);
    list.get = PlayerListGet;
    // The tag is worked out before further types are registered, so nothing later relies on the
    // reference to the list type staying valid.
    const int list_tag = list.index + LUA_TFIRSTHANDLETYPE;

    LuaSetUpFamily<PlayerFamily>(L, SetUpMembers); // with the family's own equality

    LuaHandleType& resources = L->RegisterHandleType(kResourceList);
    resources.get = ResourceGet;
    resources.set = ResourceSet;

    L->PushCString("Player");
    // PlayerListGet never looks at the handle's own key, so 0 serves. The global named Player is
    // this list, while the handle type of the same name belongs to single players.
    L->PushHandle(0, list_tag);
    L->SetGlobal();

    L->PushCString("Diplomacy");
    L->PushNewTable()
        .SetNumber("Enemy", 0.0f)
        .SetNumber("Neutral", 1.0f)
        .SetNumber("Ally", 2.0f);
    L->SetGlobal();

    // These are plain globals and not Player methods because they find the local player themselves
    // and take only a group number.
    L->RegisterFunction("_GetGroupHealth", Script_GetGroupHealth);
    L->RegisterFunction("_GetGroupFatigue", Script_GetGroupFatigue);
}
