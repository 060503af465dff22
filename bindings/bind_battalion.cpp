// Battalion templates and battalions through scripts. Most battalion
// properties read the first member (the lowest ID) and write every member;
// a battalion without members reads nil there, and its writes and orders do
// nothing. Orders and spawns may run script handlers: loops over members go
// by ID and look each member up again.
#include "bindings/bind_battalion.h"

#include "bindings/bind_static_modeled.h"
#include "game/player.h"
#include "game/player_order_queue.h"
#include "script/args.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using T = GBattalionTemplate;
using O = GBattalion;

// The one Number argument of a method, truncated.
int32_t OneInt(LuaArgs& a)
{
    a.Count(1);
    return a.Int();
}

// The one map-object argument of a method.
const GMapObjectBase* OneObject(LuaArgs& a)
{
    a.Count(1);
    return a.Read<GMapObjectBase*>();
}

// The assigned value as a float: 0 for a non-number.
float AssignedNumber(LuaState* L)
{
    const LuaValue& v = LuaAssignedValue(L);
    return v.IsNumber() ? v.n : 0.0f;
}

// Script truth, not C++ truth: only nil and false count as false, so assigning the number 0
// switches a flag on.
bool AssignedTruth(LuaState* L)
{
    const LuaValue& v = LuaAssignedValue(L);
    return !(v.tag == LUA_TNIL || (v.tag == LUA_TBOOLEAN && v.u == 0));
}

// A snapshot of the IDs, so that a loop can go on while handlers change Members, which would
// otherwise invalidate its iterator.
std::vector<uint32_t> MemberIDs(const O* b)
{
    std::vector<uint32_t> ids;
    for (const auto& [id, m] : b->Members)
        ids.push_back(id);
    return ids;
}

// A share of the battalion while a call that may run script handlers works
// on it: the handlers may take its last member away.
std::shared_ptr<GBattalion> Hold(const O* b)
{
    // The battalion is shared through its members' links, so the first member's link serves as the
    // source of the share. Without members there is no link to copy and the result is null.
    const GUnitCreature* leader = b->Leader();
    return leader ? leader->Battalion : nullptr;
}

// f(member) for each member in ID order; members that went meanwhile are skipped.
template <class F>
void ForEachMember(O* b, F f)
{
    // Never read, but it must live until the loop ends: if a handler takes the last member away,
    // this share keeps b and its Members valid for the next lookup. Members that join during the
    // loop are not in the snapshot and are not visited.
    const std::shared_ptr<GBattalion> held = Hold(b);
    for (uint32_t id : MemberIDs(b)) {
        const auto found = b->Members.find(id);
        if (found != b->Members.end())
            f(found->second);
    }
}

// Null both for a null map and for a map whose host is not a GScenario, so callers need just one
// test.
GScenario* ScenarioOf(const GAIMap* map) { return map ? dynamic_cast<GScenario*>(&map->host) : nullptr; }

// The next formation ID of the map's scenario, taken; 0 without one.
uint32_t TakeFormationID(const GAIMap* map)
{
    GScenario* s = ScenarioOf(map);
    return s ? s->NewFormationID() : 0;
}

// A level argument: above 0 is level 1, anything else level 0.
int32_t LevelFlag(float level) { return std::trunc(level) > 0.0f ? 1 : 0; }

// Called by the attack, move and delayed orders once their arguments are read, and before they
// take a formation ID or touch the battalion, so a refused order changes nothing.
void TaskingGuard(LuaState* L)
{
    if (ClickOnLocationInProgress())
        L->RaiseError("no battalion tasking allowed inside Creature ClickOnLocation");
}

// --- template scope ---

void PushMaxMemberCap(LuaState* L, T* t) { L->PushNumber(static_cast<float>(t->MaxMemberCap)); }
void PushInitialMemberCap(LuaState* L, T* t) { L->PushNumber(static_cast<float>(t->InitialMemberCap)); }

// Shared by both caps. Numbers go through the template's own clamp; a non-number gives a cap of 1
// and raises no error.
int32_t AssignedCap(LuaState* L)
{
    const LuaValue& v = LuaAssignedValue(L);
    return v.IsNumber() ? T::ClampMemberCap(v.n) : 1;
}
void AssignMaxMemberCap(LuaState* L, T* t) { t->MaxMemberCap = AssignedCap(L); }
void AssignInitialMemberCap(LuaState* L, T* t) { t->InitialMemberCap = AssignedCap(L); }

// Takes a key followed by two or more numbers, as many as the script passes. The template judges
// the values and reports a refusal as a non-empty text, which becomes a script error.
int Script_AddFormation(LuaState* L, T& t, LuaArgs& a)
{
    a.CountAtLeast(3);
    const int32_t key = a.Int();
    std::vector<float> values;
    while (a.Has())
        values.push_back(a.ToNumber());
    const std::string error = t.AddFormation(key, values);
    if (!error.empty())
        L->RaiseError(error);
    return 0;
}

// Adds the battalion's own entries to the template table. OnBattalionIdle, OnBattalionDeath and
// OnBattalionHeartBeat hold script values kept in the template itself.
void RegisterTemplate(LuaInterfacePropertyManager<T>& t)
{
    LUA_BIND(t, MaxMemberCap, CLuaBind_Accessor<T, PushMaxMemberCap, AssignMaxMemberCap>);
    LUA_BIND(t, InitialMemberCap, CLuaBind_Accessor<T, PushInitialMemberCap, AssignInitialMemberCap>);
    LUA_BIND(t, BattalionCustomProperties, LuaBindHeld<T, &GMapObjectBaseTemplate::CustomProperties, true>);
    LUA_BIND(t, DefaultFormation, LuaBindNumber<T, &T::DefaultFormation>);
    LUA_BIND(t, IgnoreAttackTaskDistance, LuaBindNumber<T, &T::IgnoreAttackTaskDistance>);
    LUA_BIND(t, OnBattalionIdle, LuaBindHeld<T, &T::OnBattalionIdle>);
    LUA_BIND(t, OnBattalionDeath, LuaBindHeld<T, &T::OnBattalionDeath>);
    LUA_BIND(t, OnBattalionHeartBeat, LuaBindHeld<T, &T::OnBattalionHeartBeat>);
    LUA_BIND(t, AddFormation, CLuaBind_Method<T, Script_AddFormation>);
}

// --- object scope: properties ---

// A member field: the first member's value (nil without members); a write
// stores the value in every member, no lower than Min.
template <auto Member, int32_t Min = INT32_MIN>
class MemberField : public CLuaBind_Value<O> {
    using value_type = typename luabind_detail::member_pointer<decltype(Member)>::type;

public:
    void Push(LuaState* L, O* b, const char*, const char*) const override
    {
        const GUnitCreature* leader = b->Leader();
        leader ? L->PushNumber(static_cast<float>(leader->*Member)) : L->PushNil();
    }
    void Assign(LuaState* L, O* b, const char*, const char*) const override
    {
        // Integer fields are raised to Min: HitPointCap is bound with 1, so assigning 0 or -5
        // stores 1. Min has no effect on float fields, where a non-number stores 0. The value is
        // read once, so all members get the same one.
        value_type v;
        if constexpr (std::is_integral_v<value_type>)
            v = std::max(LuaAssignedInt(L), Min);
        else
            v = AssignedNumber(L);
        // A direct loop is enough here, since a plain store runs no script handler and can't
        // change Members.
        for (const auto& [id, m] : b->Members)
            m->*Member = v;
    }
};

// A member flag bit: the first member's (nil without members); a write sets
// or clears it on every member.
template <uint32_t Bit>
class MemberFlag : public CLuaBind_Value<O> {
public:
    void Push(LuaState* L, O* b, const char*, const char*) const override
    {
        const GUnitCreature* leader = b->Leader();
        leader ? L->PushBoolean((leader->Flags & Bit) != 0) : L->PushNil();
    }
    void Assign(LuaState* L, O* b, const char*, const char*) const override
    {
        // The write goes through the battalion, not through a loop here; reading looks at the
        // first member's bit alone.
        b->SetMemberFlags(Bit, AssignedTruth(L));
    }
};

// The name comes from the battalion's template and not from a member; nil if the battalion has no
// template.
void PushTemplateName(LuaState* L, O* b)
{
    const GBattalionTemplate* t = b->BattalionTemplate();
    t ? L->PushString(t->Name) : L->PushNil();
}
void PushMemberCount(LuaState* L, O* b) { L->PushNumber(static_cast<float>(b->Members.size())); }
void PushMemberCap(LuaState* L, O* b) { L->PushNumber(static_cast<float>(b->MemberCap)); }

// Unlike the other member properties this reads the mean of all members: 0.2 and 0.6 read as 0.4.
// An empty battalion reads 0 instead of nil, which also avoids dividing by zero. Writing gives
// every member the same value, so a read after it returns about that value.
void PushTransparency(LuaState* L, O* b)
{
    float sum = 0.0f;
    for (const auto& [id, m] : b->Members)
        sum += m->Transparency;
    L->PushNumber(b->Members.empty() ? 0.0f : sum / static_cast<float>(b->Members.size()));
}
void AssignTransparency(LuaState* L, O* b)
{
    const float v = AssignedNumber(L);
    for (const auto& [id, m] : b->Members)
        m->Transparency = v;
}

// The accessor to call is a template argument, so HealthPercent and FatiguePercent share this
// body. Testing for a first member gives nil for an empty battalion and keeps the fraction from
// being asked of one.
template <float (GBattalion::*Fraction)() const>
void PushFraction(LuaState* L, O* b)
{
    b->Leader() ? L->PushNumber((b->*Fraction)()) : L->PushNil();
}

void PushHasCollision(LuaState* L, O* b)
{
    const GUnitCreature* leader = b->Leader();
    leader ? L->PushBoolean((leader->Flags & GMapObjectBase::BlocksPath) != 0) : L->PushNil();
}
// Written through SetPathBlocking, not by setting the BlocksPath bit that the read tests. The
// truth value is taken before the loop, so every member gets the same one whatever a handler does
// meanwhile.
void AssignHasCollision(LuaState* L, O* b)
{
    const bool on = AssignedTruth(L);
    ForEachMember(b, [on](GUnitCreature* m) { m->SetPathBlocking(on); });
}

// Gives a weapon that can be written to, or null if CurWeapon is no valid index. The test for a
// negative index must come first: cast to size_t, -1 would become a huge number.
WeaponData* CurrentWeaponOf(GUnitCreature* m)
{
    return m->CurWeapon >= 0 && static_cast<size_t>(m->CurWeapon) < m->Weapon.size() ? &m->Weapon[m->CurWeapon]
                                                                                      : nullptr;
}
void PushRange(LuaState* L, O* b)
{
    const WeaponData* w = b->Leader() ? b->Leader()->CurrentWeapon() : nullptr;
    w ? L->PushNumber(w->Range) : L->PushNil();
}
void AssignRange(LuaState* L, O* b)
{
    const float v = AssignedNumber(L);
    // Only the weapon each member has in hand changes. Members without a current weapon are passed
    // over, and their other weapons keep their ranges.
    for (const auto& [id, m] : b->Members)
        if (WeaponData* w = CurrentWeaponOf(m))
            w->Range = v;
}

void PushStance(LuaState* L, O* b)
{
    const GUnitCreature* leader = b->Leader();
    leader ? L->PushNumber(static_cast<float>(leader->Stance)) : L->PushNil();
}
// Goes through the battalion's SetStance, while the read takes the first member's stance.
void AssignStance(LuaState* L, O* b) { b->SetStance(LuaAssignedInt(L)); }

void PushCurWeapon(LuaState* L, O* b)
{
    const GUnitCreature* leader = b->Leader();
    // Scripts see the index one higher than it is stored: the first weapon, index 0, reads as 1,
    // and a stored -1 reads as 0.
    leader ? L->PushNumber(static_cast<float>(leader->CurWeapon + 1)) : L->PushNil();
}
// Stores one index in every member without comparing it with that member's weapon count;
// CurrentWeaponOf does the range test when the index is used.
void AssignCurWeapon(LuaState* L, O* b)
{
    const int32_t v = LuaAssignedIndex(L);
    for (const auto& [id, m] : b->Members)
        m->CurWeapon = v;
}

// Read from the battalion's own field, so an empty battalion still gives a number here and not
// nil.
void PushPlayer(LuaState* L, O* b) { L->PushNumber(static_cast<float>(b->Player)); }
void AssignPlayer(LuaState* L, O* b)
{
    // SetPlayer reports a refused index by returning false, and only then does the script get an
    // error.
    if (!b->SetPlayer(LuaAssignedInt(L)))
        L->RaiseError("Battalion player index out of range");
}

// --- object scope: methods ---

int Script_Idle(LuaState* L, O& b, LuaArgs& a)
{
    a.Count(0);
    // SetIdle receives the script state and may run handlers, hence the loop that looks each
    // member up again.
    ForEachMember(&b, [L](GUnitCreature* m) { m->SetIdle(L); });
    return 0;
}

// AttackUnit and ChargeUnit share this body and differ only in the flag handed to TaskToObject.
template <bool Charge>
int Script_AttackUnit(LuaState* L, O& b, LuaArgs& a)
{
    a.Count(1);
    GUnitBI* target = a.Read<GUnitBI*>();
    TaskingGuard(L);
    // Tested before the formation ID is taken, so an order to an empty battalion uses none up.
    if (!b.Leader())
        return 0;
    // The result is dropped: the call is there to take an ID from the target's scenario. Without a
    // scenario it does nothing.
    TakeFormationID(target->Map);
    const std::shared_ptr<GBattalion> held = Hold(&b);
    b.TaskToObject(target, Charge);
    return 0;
}

// Common end of the walk and run orders. The share is taken before MoveTo, since the order may run
// handlers that remove the last member while the battalion is still at work.
void Move(O* b, const GBattalionLocation& at, bool run, bool attack_on_sight)
{
    GUnitCreature* leader = b->Leader();
    if (!leader)
        return;
    const std::shared_ptr<GBattalion> held = Hold(b);
    b->MoveTo(at, run, attack_on_sight, TakeFormationID(leader->Map));
}

// Four script methods come from the two flags: WalkTo, RunTo and their AttackOnSight forms.
template <bool Run, bool AttackOnSight>
int Script_Move(LuaState* L, O& b, LuaArgs& a)
{
    a.Count(3);
    // Read in separate declarators, which run left to right. As arguments of one call their order
    // would be unspecified, and x and y could change places.
    const float x = a.Number(), y = a.Number(), level = a.Number();
    TaskingGuard(L);
    Move(&b, {x, y, LevelFlag(level)}, Run, AttackOnSight);
    return 0;
}

int Script_WalkToObject(LuaState* L, O& b, LuaArgs& a)
{
    const GMapObjectBase* o = OneObject(a);
    TaskingGuard(L);
    // The object's own map level is passed on as it is, without LevelFlag, which is meant for
    // numbers typed in a script.
    Move(&b, {o->X, o->Y, static_cast<int32_t>(o->MapLevel)}, false, false);
    return 0;
}

// Queues the move with the scenario's orders instead of starting it. The flag is passed on to the
// queue unchanged.
int Script_DelayedTask(LuaState* L, O& b, LuaArgs& a)
{
    a.Count(4);
    const float x = a.Number(), y = a.Number(), level = a.Number();
    const bool flag = a.Boolean();
    TaskingGuard(L);
    GUnitCreature* leader = b.Leader();
    // The queue belongs to the scenario, which is reached through the first member's map. An empty
    // battalion, or a map without a scenario, ends the call quietly.
    GScenario* s = leader ? ScenarioOf(leader->Map) : nullptr;
    if (!s)
        return 0;
    const float direction[2] = {0.0f, 0.0f};
    // The batch is opened first, so that the order added next falls into it and not into the one
    // before.
    s->Orders().NewBatch();
    s->Orders().AddBattalionOrder(&b, {x, y, LevelFlag(level)}, direction, nullptr, flag,
                                static_cast<int32_t>(TakeFormationID(leader->Map)));
    return 0;
}

// Binds any const yes-or-no method of the battalion as a script method without arguments; IsIdle
// and IsMoving are made this way.
template <bool (GBattalion::*Test)() const>
int Script_Test(LuaState* L, O& b, LuaArgs& a)
{
    a.Count(0);
    L->PushBoolean((b.*Test)());
    return 1;
}

// Stops at the first member that passes, and is false for an empty battalion. It walks Members
// directly, so f must not run script handlers.
template <class F>
bool AnyMember(const O* b, F f)
{
    return std::any_of(b->Members.begin(), b->Members.end(), [&](const auto& e) { return f(*e.second); });
}

int Script_IsRunning(LuaState* L, O& b, LuaArgs& a)
{
    a.Count(0);
    L->PushBoolean(AnyMember(&b, [](const GUnitCreature& m) { return (m.Action.Flags & GCreatureAction::Run) != 0; }));
    return 1;
}

// Both action bits count as combat, so a member that is ready to attack but not striking is in
// combat too.
constexpr uint32_t in_combat = ACTION_ATTACK | ACTION_ATTACK_READY;

int Script_IsInCombat(LuaState* L, O& b, LuaArgs& a)
{
    a.Count(0);
    L->PushBoolean(AnyMember(&b, [](const GUnitCreature& m) { return (m.Action.Type & in_combat) != 0; }));
    return 1;
}

int Script_IsInCombatWith(LuaState* L, O& b, LuaArgs& a)
{
    a.Count(1);
    const uint32_t target = a.Read<GUnitBI*>()->ID;
    L->PushBoolean(AnyMember(&b, [target](const GUnitCreature& m) {
        // Both conditions must hold for the same member: a TargetID that matches during some other
        // kind of action doesn't count.
        return (m.Action.Type & in_combat) != 0 && m.Action.TargetID == target;
    }));
    return 1;
}

// Scripts pass animation, speed, times, while PerformAnimation takes times before speed. Times is
// cut to a whole number but stays a float: 2.7 plays as 2.
int Script_Perform(LuaState* L, O& b, LuaArgs& a)
{
    a.Count(3);
    const int32_t animation = a.Int();
    const float speed = a.Number();
    const float times = std::trunc(a.Number());
    ForEachMember(&b, [&](GUnitCreature* m) { m->PerformAnimation(animation, times, speed); });
    return 0;
}

// Only the handle's type counts: a removed battalion is still "alive".
int Script_Alive(LuaState* L)
{
    // The handle's type is checked by hand because this method takes no resolved receiver;
    // resolving one would need the battalion to be found.
    LuaCheckSelfTypeNamed(L, lua_type::Battalion);
    LuaArgs a(L, LuaArgs::method);
    a.Count(0);
    L->PushBoolean(true);
    return 1;
}

// Marks the members and leaves them in Members, so the loop's iterators stay valid. MemberCount
// still counts them right after this call.
int Script_Remove(LuaState* L, O& b, LuaArgs& a)
{
    a.Count(0);
    for (const auto& [id, m] : b.Members)
        m->Flags |= GMapObjectBase::Removed;
    return 0;
}

// Null at each missing step: no first member, a member that is on no map, or no such player with
// the map's host. Callers need test only the final pointer.
GPlayer* LeaderOwner(const O* b)
{
    const GUnitCreature* leader = b->Leader();
    return leader && leader->Map ? leader->Map->host.Player(leader->GetPlayer()) : nullptr;
}

// Only the first member is handed to the player's group, standing for the battalion. A group
// outside 0 to group_count - 1 is ignored without an error.
template <bool Add>
int Script_NumberedGroup(LuaState* L, O& b, LuaArgs& a)
{
    const int32_t group = OneInt(a);
    GPlayer* owner = LeaderOwner(&b);
    if (!owner || group < 0 || group >= GPlayer::group_count)
        return 0;
    Add ? owner->AddToGroup(group, b.Leader()) : owner->RemoveFromGroup(group, b.Leader());
    return 0;
}

int Script_RemoveFromAllNumberedGroups(LuaState* L, O& b, LuaArgs& a)
{
    a.Count(0);
    if (GPlayer* owner = LeaderOwner(&b))
        for (int group = 0; group < 10; ++group)
            owner->RemoveFromGroup(group, b.Leader());
    return 0;
}

// Moves the battalion to the object's position and level through SetLocation, giving no order;
// TaskingGuard is therefore not consulted.
int Script_TeleportToMarker(LuaState* L, O& b, LuaArgs& a)
{
    const GMapObjectBase* o = OneObject(a);
    b.SetLocation({o->X, o->Y, static_cast<int32_t>(o->MapLevel)});
    return 0;
}

int Script_TeleportToPosition(LuaState* L, O& b, LuaArgs& a)
{
    a.CountEither(2, 3);
    const float x = a.Number(), y = a.Number();
    // The level may be left out and is then 0; any level above 0 becomes 1.
    const int32_t level = a.Has() ? a.OptInt() : 0;
    b.SetLocation({x, y, level > 0 ? 1 : 0});
    return 0;
}

// Members by hit-point fraction, lowest first, equal fractions in ID order;
// a member without a hit-point cap counts as having none left.
int Script_DropMembers(LuaState* L, O& b, LuaArgs& a)
{
    const int32_t count = OneInt(a);
    std::vector<std::pair<float, GUnitCreature*>> order;
    // The cap test also keeps the division away from zero. Both operands are cast first, since
    // integer division would turn every partial fraction into 0.
    for (const auto& [id, m] : b.Members)
        order.emplace_back(m->HitPointCap > 0 ? static_cast<float>(m->HitPoints) / static_cast<float>(m->HitPointCap)
                                              : 0.0f,
                           m);
    // The sort must be stable: it is what keeps equal fractions in ID order. For IDs 1, 2, 3 with
    // fractions 0.5, 0.1, 0.1, a count of 2 marks members 2 and 3.
    std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    // count > 0 is tested before the cast, as a negative count would become a huge size and mark
    // everyone. A count above the member total marks all members.
    for (size_t i = 0; count > 0 && i < order.size() && i < static_cast<size_t>(count); ++i)
        order[i].second->Flags |= GMapObjectBase::Removed;
    return 0;
}

// A failed spawn returns no value at all to the script, not a pushed nil.
int PushSpawned(LuaState* L, GUnitCreature* c) { return c ? c->PushScriptValue(L) : 0; }

int Script_AddMember(LuaState* L, O& b, LuaArgs& a)
{
    a.Count(0);
    // Keeps the battalion alive while SpawnMember runs, as that may call script handlers.
    const std::shared_ptr<GBattalion> held = Hold(&b);
    return PushSpawned(L, b.SpawnMember(L));
}

int Script_RaiseMemberCap(LuaState* L, O& b, LuaArgs& a)
{
    a.Count(0);
    const GBattalionTemplate* t = b.BattalionTemplate();
    // At the template's maximum, or without a template, nothing is spawned and the script gets no
    // value.
    if (!t || b.MemberCap >= t->MaxMemberCap)
        return 0;
    const std::shared_ptr<GBattalion> held = Hold(&b);
    // The cap goes up before the spawn so that there is room for the new member, and goes back
    // down if none appears. With a cap of 4, success leaves 5 and failure 4. The share taken above
    // keeps b valid for that last step.
    ++b.MemberCap;
    GUnitCreature* c = b.SpawnMember(L);
    if (!c)
        --b.MemberCap;
    return PushSpawned(L, c);
}

int Script_InsideCircle(LuaState* L, O& b, LuaArgs& a)
{
    a.Count(2);
    const GMapObjectBase* centre = a.Read<GMapObjectBase*>();
    const float r = a.Number();
    int inside = 0;
    for (const auto& [id, m] : b.Members)
        inside += m->IsWithinCircle(centre->X, centre->Y, centre->MapLevel, r) ? 1 : 0;
    // None inside gives false instead of 0, because 0 is true in a script condition; otherwise the
    // count is returned.
    inside ? L->PushNumber(static_cast<float>(inside)) : L->PushBoolean(false);
    return 1;
}

// A stack object of the members in ascending ID order, and its pop function.
int Script_Members(LuaState* L, O& b, LuaArgs& a)
{
    a.Count(0);
    // The stack index of the new object, used as the target while pairs are pushed above it.
    const int stack = L->PushNewStack();
    int n = 0;
    for (const auto& [id, m] : b.Members) {
        // Entries are numbered from 1 without gaps, whatever the member IDs are: IDs 7 and 12
        // become entries 1 and 2.
        L->PushNumber(static_cast<float>(++n));
        m->PushScriptValue(L);
        L->SetTable(stack);
    }
    // _last holds the number of entries, which is also the index of the top one; it is 0 for an
    // empty battalion.
    L->PushCString("_last");
    L->PushNumber(static_cast<float>(n));
    L->SetTable(stack);
    return LuaReturnPopAndStack(L, stack);
}

int Script_GetAverageLoc(LuaState* L, O& b, LuaArgs& a)
{
    a.Count(0);
    // An empty battalion returns a single nil where others return three numbers, so a script can
    // test the first result.
    if (b.Members.empty())
        return (L->PushNil()), 1;
    const GBattalionLocation c = b.GetCenter();
    L->PushNumber(c.x);
    L->PushNumber(c.y);
    L->PushNumber(static_cast<float>(c.level));
    return 3;
}

int Script_DistanceTo(LuaState* L, O& b, LuaArgs& a)
{
    const GMapObjectBase* o = OneObject(a);
    if (b.Members.empty())
        return (L->PushNil()), 1;
    const GBattalionLocation c = b.GetCenter();
    // Measured on the ground plane from the battalion's centre, with levels left out: offsets of 3
    // and 4 give 5.
    const float dx = o->X - c.x, dy = o->Y - c.y;
    L->PushNumber(std::sqrt(dx * dx + dy * dy));
    return 1;
}

int Script_SearchCircle(LuaState* L, O& b, LuaArgs& a)
{
    // Only a minimum is checked here, because the arguments are handed on for LuaSearchCircleAt to
    // read. Without members the map passed is null.
    a.CountAtLeast(1);
    const GBattalionLocation c = b.GetCenter();
    return LuaSearchCircleAt(L, a, b.Leader() ? b.Leader()->Map : nullptr, c.x, c.y, false);
}

// AM(b0, b1, b2, b3), or AM(id) as older battalion save texts wrote it: the
// creature of the ID joins under the first member's battalion link. A
// creature that was another battalion's member leaves it, so that no
// battalion keeps a member it does not hold.
int Script_AM(LuaState* L, O& b, LuaArgs& a)
{
    a.CountEither(4, 1);
    uint32_t id = 0;
    if (a.Size() == 1)
        id = LuaIDFromNumber(a.Number());
    else
        for (int shift = 0; shift < 32; shift += 8)
            id += static_cast<uint32_t>(a.Int()) << shift;
    GUnitCreature* leader = b.Leader();
    GScenario* s = leader ? ScenarioOf(leader->Map) : nullptr;
    if (!s)
        return 0;
    // ID 0 stands for no object and isn't looked up. It ends in the same reported error as an
    // unknown ID or an object that is not a creature, and the battalion stays as it was.
    GMapObjectBase* o = id ? s->MapObjects().Find(id) : nullptr;
    GUnitCreature* c = o ? o->AsCreature() : nullptr;
    if (!c) {
        L->ReportError("Bad ID Passed to AddMember");
        return 0;
    }
    const std::shared_ptr<GBattalion> link = leader->Battalion;
    // A creature already in this battalion is not taken out first; the two lines below then store
    // the same entry and link again, so repeating the call does no harm.
    if (c->Battalion && c->Battalion.get() != &b)
        c->Battalion->RemoveMember(c);
    // The member entry and the creature's link have to change together: Hold relies on a member's
    // link leading back to the battalion that lists it.
    b.Members[c->ID] = c;
    c->Battalion = link;
    return 0;
}

int Script_SMC(LuaState* L, O& b, LuaArgs& a)
{
    const int32_t cap = OneInt(a);
    const GBattalionTemplate* t = b.BattalionTemplate();
    // The cap may not fall below the present member count or leave the template's range; otherwise
    // the call is ignored. With 3 members and template caps of 2 and 10, it accepts 3 to 10.
    // Widening the size to a signed 64-bit value keeps a negative cap from comparing as a huge
    // unsigned one.
    if (t && cap >= static_cast<int64_t>(b.Members.size()) && cap >= t->InitialMemberCap && cap <= t->MaxMemberCap)
        b.MemberCap = cap;
    return 0;
}

int Script_SetFormation(LuaState* L, O& b, LuaArgs& a)
{
    const int32_t key = OneInt(a);
    // A refused key is no script error: the script gets the battalion's answer as a boolean.
    L->PushBoolean(b.SetFormation(key));
    return 1;
}

// Properties bound with a push function alone have no assign function here. MemberCap is one of
// them; scripts change it through RaiseMemberCap or SMC.
void RegisterProperties(LuaInterfacePropertyManager<O>& o)
{
    using C = GUnitCreature;
    LUA_BIND(o, TemplateName, CLuaBind_Accessor<O, PushTemplateName>);
    LUA_BIND(o, MemberCount, CLuaBind_Accessor<O, PushMemberCount>);
    LUA_BIND(o, MemberCap, CLuaBind_Accessor<O, PushMemberCap>);
    LUA_BIND(o, Transparency, CLuaBind_Accessor<O, PushTransparency, AssignTransparency>);
    LUA_BIND(o, View, MemberField<&C::View>);
    LUA_BIND(o, ViewHeightBonus, MemberField<&C::ViewHeightBonus>);
    LUA_BIND(o, HitPointCap, MemberField<&C::HitPointCap, 1>);
    LUA_BIND(o, HealthPercent, CLuaBind_Accessor<O, PushFraction<&O::GetHealthFraction>>);
    LUA_BIND(o, DefenceRating, MemberField<&C::DefenceRating>);
    LUA_BIND(o, Selectable, MemberFlag<GMapObjectBase::Selectable>);
    LUA_BIND(o, HasCollision, CLuaBind_Accessor<O, PushHasCollision, AssignHasCollision>);
    LUA_BIND(o, Range, CLuaBind_Accessor<O, PushRange, AssignRange>);
    LUA_BIND(o, RangeHeightBonus, MemberField<&C::RangeHeightBonus>);
    LUA_BIND(o, WalkSpeed, MemberField<&C::WalkSpeed>);
    LUA_BIND(o, RunSpeed, MemberField<&C::RunSpeed>);
    LUA_BIND(o, FatigueCap, MemberField<&C::FatigueCap>);
    LUA_BIND(o, FatiguePercent, CLuaBind_Accessor<O, PushFraction<&O::GetFatigueFraction>>);
    LUA_BIND(o, Agility, MemberField<&C::Agility>);
    LUA_BIND(o, Fortitude, MemberField<&C::Fortitude>);
    LUA_BIND(o, Will, MemberField<&C::Will>);
    LUA_BIND(o, Initiative, MemberField<&C::Initiative>);
    LUA_BIND(o, CounterParry, MemberField<&C::CounterParry>);
    LUA_BIND(o, Parry, MemberField<&C::Parry>);
    LUA_BIND(o, Level, MemberField<&C::Level>);
    LUA_BIND(o, Stance, CLuaBind_Accessor<O, PushStance, AssignStance>);
    LUA_BIND(o, CurWeapon, CLuaBind_Accessor<O, PushCurWeapon, AssignCurWeapon>);
    LUA_BIND(o, HideFromEnemies, MemberFlag<GMapObjectBase::HideFromEnemies>);
    LUA_BIND(o, Skill, MemberField<&C::Skill>);
    LUA_BIND(o, Player, CLuaBind_Accessor<O, PushPlayer, AssignPlayer>);
}

// Several script names share one function: Erase and Remove are the same, and the template
// arguments set the attack, move and group variants apart.
void RegisterMethods(LuaInterfacePropertyManager<O>& o)
{
    LUA_BIND(o, Idle, CLuaBind_Method<O, Script_Idle>);
    LUA_BIND(o, AttackUnit, CLuaBind_Method<O, Script_AttackUnit<false>>);
    LUA_BIND(o, ChargeUnit, CLuaBind_Method<O, Script_AttackUnit<true>>);
    LUA_BIND(o, WalkTo, CLuaBind_Method<O, Script_Move<false, false>>);
    LUA_BIND(o, WalkToObject, CLuaBind_Method<O, Script_WalkToObject>);
    LUA_BIND(o, RunTo, CLuaBind_Method<O, Script_Move<true, false>>);
    LUA_BIND(o, WalkToAttackOnSight, CLuaBind_Method<O, Script_Move<false, true>>);
    LUA_BIND(o, RunToAttackOnSight, CLuaBind_Method<O, Script_Move<true, true>>);
    LUA_BIND(o, DelayedTask, CLuaBind_Method<O, Script_DelayedTask>);
    LUA_BIND(o, IsIdle, CLuaBind_Method<O, Script_Test<&O::AllMembersIdle>>);
    LUA_BIND(o, IsMoving, CLuaBind_Method<O, Script_Test<&O::AnyMemberMoving>>);
    LUA_BIND(o, IsRunning, CLuaBind_Method<O, Script_IsRunning>);
    LUA_BIND(o, IsInCombat, CLuaBind_Method<O, Script_IsInCombat>);
    LUA_BIND(o, IsInCombatWith, CLuaBind_Method<O, Script_IsInCombatWith>);
    LUA_BIND(o, Perform, CLuaBind_Method<O, Script_Perform>);
    LUA_BIND(o, Alive, CLuaBind_Method<O, Script_Alive>);
    LUA_BIND(o, Erase, CLuaBind_Method<O, Script_Remove>);
    LUA_BIND(o, Remove, CLuaBind_Method<O, Script_Remove>);
    LUA_BIND(o, AddToNumberedGroup, CLuaBind_Method<O, Script_NumberedGroup<true>>);
    LUA_BIND(o, RemoveFromNumberedGroup, CLuaBind_Method<O, Script_NumberedGroup<false>>);
    LUA_BIND(o, RemoveFromAllNumberedGroups, CLuaBind_Method<O, Script_RemoveFromAllNumberedGroups>);
    LUA_BIND(o, TeleportToMarker, CLuaBind_Method<O, Script_TeleportToMarker>);
    LUA_BIND(o, TeleportToPosition, CLuaBind_Method<O, Script_TeleportToPosition>);
    LUA_BIND(o, DropMembers, CLuaBind_Method<O, Script_DropMembers>);
    LUA_BIND(o, AddMember, CLuaBind_Method<O, Script_AddMember>);
    LUA_BIND(o, RaiseMemberCap, CLuaBind_Method<O, Script_RaiseMemberCap>);
    LUA_BIND(o, InsideCircle, CLuaBind_Method<O, Script_InsideCircle>);
    LUA_BIND(o, Members, CLuaBind_Method<O, Script_Members>);
    LUA_BIND(o, GetAverageLoc, CLuaBind_Method<O, Script_GetAverageLoc>);
    LUA_BIND(o, DistanceTo, CLuaBind_Method<O, Script_DistanceTo>);
    LUA_BIND(o, SearchCircle, CLuaBind_Method<O, Script_SearchCircle>);
    LUA_BIND(o, AM, CLuaBind_Method<O, Script_AM>);
    LUA_BIND(o, SMC, CLuaBind_Method<O, Script_SMC>);
    LUA_BIND(o, SetFormation, CLuaBind_Method<O, Script_SetFormation>);
}

// Accepts any value and answers false for one that is no battalion handle, so scripts can test a
// stored handle before using it. Unlike Alive, it needs the battalion to be found.
int ValidBattalion(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    const LuaValue v = a.Value();
    // The type test must come first, since only in a battalion handle is v.u a battalion ID. For
    // other values the lookup is skipped.
    L->PushBoolean(LuaIsHandleTypeNamed(L, v.tag, lua_type::Battalion) &&
                   LuaFindBattalion(static_cast<uint32_t>(v.u)) != nullptr);
    return 1;
}

} // namespace

// The handle keeps the ID and no share, so it doesn't hold the battalion alive. A handle type that
// isn't found gives nil, like a null battalion.
int LuaPushBattalion(LuaState* L, const GBattalion* battalion)
{
    const int tag = LuaFindHandleTag(L, lua_type::Battalion);
    if (!battalion || tag < 0)
        return L->PushNil(), 1;
    L->PushHandle(battalion->ID, tag);
    return 1;
}

void LuaSetUp_Battalion(LuaState* L)
{
    // The callback fills the tables that LuaSetUpFamily supplies: one table for templates, and one
    // for battalions that takes both properties and methods. The two global functions are
    // registered after that.
    LuaSetUpFamily<BattalionFamily>(L, [](auto& tables) {
        RegisterTemplate(tables.templates);
        RegisterProperties(tables.objects);
        RegisterMethods(tables.objects);
    });
    L->RegisterFunction("NewBattalionTemplate", LuaNewObjectTemplate<BattalionFamily>);
    L->RegisterFunction("ValidBattalion", ValidBattalion);
}
