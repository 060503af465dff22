// The combat names of the creature family: the weapon lists ("WeaponList",
// "WeaponTemplateList"), the attack orders, the scripted strikes and the
// projectiles a creature fires.
#include "bindings/arg_helpers.h"
#include "bindings/bind_creature.h"
#include "script/bind_kinds.h"
#include "bindings/bind_static_modeled.h"
#include "bindings/bind_weapon.h"
#include "bindings/game_sources.h"
#include "game/projectile_object.h"
#include "render/animation.h"
#include "script/handle_names.h"
#include "util/log.h"

#include <ostream>
#include <string>
#include <vector>

namespace {

using T = GUnitCreatureTemplate;
using O = GUnitCreature;

// The same constants serve registration and lookup. If the two spellings differed, PushList would
// find no tag and Weapon would read as nil.
constexpr const char* kWeaponList = "WeaponList";
constexpr const char* kWeaponTemplateList = "WeaponTemplateList";

// Pushes exactly one value in both cases, nil when the handle type is not registered, so the
// result count is a constant 1.
int PushList(LuaState* L, const char* type_name, uint32_t payload)
{
    const int tag = LuaFindHandleTag(L, type_name);
    return (tag < 0 ? L->PushNil() : L->PushHandle(payload, tag)), 1;
}

// The list handle holds its owner's key and no pointer to the vector: the serial for a template,
// the object ID for a creature. ListTemplate and ListCreature must look it up in the same way.
void PushTemplateWeapons(LuaState* L, T* t) { PushList(L, kWeaponTemplateList, t->Serial()); }
void PushWeapons(LuaState* L, O* o) { PushList(L, kWeaponList, o->ID); }

// --- the weapon lists ---
O* ListCreature(LuaState* L)
{
    // The owner is found again on every access, so a list handle kept by a script after the
    // creature is gone raises an error and does not reach freed memory.
    O* o = CreatureFamily::FindObject(LuaMemberHandleKey(L));
    if (!o)
        LuaBind_RaiseGone(L, "Creature");
    return o;
}

T* ListTemplate(LuaState* L)
{
    T* t = CreatureFamily::FindTemplate(LuaMemberHandleKey(L));
    if (!t)
        LuaBind_RaiseGone(L, "Creature");
    return t;
}

// The key as a list position; false when it is not a Number.
bool ListIndex(LuaState* L, int64_t& n)
{
    // A false result leaves n untouched, so callers may use n only after a true one.
    const LuaValue& key = LuaMemberKeyValue(L);
    if (!key.IsNumber())
        return false;
    n = LuaToInteger(key);
    return true;
}

// The string is built from its stored length and compared whole and case-sensitively, so "count"
// does not match.
bool IsCountKey(LuaState* L)
{
    const LuaValue& key = LuaMemberKeyValue(L);
    return key.IsString() && std::string(key.s->bytes, key.s->length) == "Count";
}

// A list read: entries 1 to count, count + 1 appending when the list grows
// that way (a template's), "Count", else the list's errors.
template <class Owner, class List, int (*Push)(LuaState*, const Owner*, size_t)>
int ListGet(LuaState* L, Owner* owner, List& list, bool grows)
{
    int64_t n = 0;
    const auto count = static_cast<int64_t>(list.size());
    if (ListIndex(L, n)) {
        // Reading can change a template's list: with two entries, reading 3 appends a default
        // weapon and returns its handle, while reading 4 raises. A list that does not grow raises
        // for 3 as well.
        if (grows && n == count + 1)
            list.emplace_back();
        else if (n < 1 || n > count)
            L->RaiseError("Index out of bounds");
        // Push gets the owner and a position counted from 0. After an append, n - 1 equals the old
        // count, which is the new entry.
        return Push(L, owner, static_cast<size_t>(n - 1));
    }
    if (IsCountKey(L))
        return L->PushNumber(static_cast<float>(count)), 1;
    L->RaiseError("Member Invalid Access");
}

// A list write: a table read as one weapon replaces entry n, or appends it
// at count + 1 when the list grows that way.
template <class List>
int ListSet(LuaState* L, List& list, bool grows)
{
    int64_t n = 0;
    const LuaValue& assigned = LuaAssignedValue(L);
    // The key is tested first, and a write to "Count" fails here too because only numeric
    // positions can be written.
    if (!ListIndex(L, n) || !assigned.IsTable())
        L->RaiseError("Member Invalid Access");
    const auto count = static_cast<int64_t>(list.size());
    // With two entries a growing list accepts 1 to 3 and a fixed one 1 to 2.
    if (n < 1 || n > count + (grows ? 1 : 0))
        L->RaiseError("Index out of bounds");
    // The table is read into a fresh weapon, so nothing of the old entry carries over, and the
    // list changes only after the reading is done.
    typename List::value_type read;
    read.SetFromTable(L, LuaTemplateRegistry(), *assigned.t);
    if (n == count + 1)
        list.push_back(read);
    else
        list[static_cast<size_t>(n - 1)] = read;
    return 0;
}

int WeaponListGet(LuaState* L)
{
    O* o = ListCreature(L);
    // The false keeps a creature's list at its present length. Template lists pass true in both
    // their get and set handlers.
    return ListGet<O, std::vector<WeaponData>, PushWeaponHandle>(L, o, o->Weapon, false);
}
int WeaponListSet(LuaState* L) { return ListSet(L, ListCreature(L)->Weapon, false); }
int WeaponTemplateListGet(LuaState* L)
{
    T* t = ListTemplate(L);
    return ListGet<T, std::vector<GCreatureWeapon>, PushWeaponTemplateHandle>(L, t, t->Weapon, true);
}
int WeaponTemplateListSet(LuaState* L) { return ListSet(L, ListTemplate(L)->Weapon, true); }

// --- orders ---
int Script_AttackUnit(LuaState* L, O& o, LuaArgs& a)
{
    a.CountAtLeast(1);
    GUnitBI* target = a.Read<GUnitBI*>();
    // Optional arguments are taken in order from the cursor: first charge, then the flag, which is
    // passed on inverted.
    const bool charge = a.OptBoolean();
    const bool flag = a.OptBoolean();
    L->PushBoolean(o.AttackObject(L, target, charge, !flag));
    return 1;
}

int Script_ChargeUnit(LuaState* L, O& o, LuaArgs& a)
{
    a.CountAtLeast(1);
    GUnitBI* target = a.Read<GUnitBI*>();
    // The charge is fixed to true here, so the one optional argument is the flag that
    // Script_AttackUnit reads third.
    const bool flag = a.OptBoolean();
    const bool taken = o.AttackObject(L, target, true, !flag);
    // A refused charge is logged and still returned to the script as false. The creature may have
    // no template, in which case the logged name is empty.
    if (!taken)
        program_log() << "Script Forced Charge failed for " << (o.Template ? o.Template->Name : std::string())
                      << std::endl;
    L->PushBoolean(taken);
    return 1;
}

int Script_AttackUnitInRange(LuaState* L, O& o, LuaArgs& a)
{
    a.CountAtLeast(2);
    GUnitBI* target = a.Read<GUnitBI*>();
    // The second argument is required by the count, but its value is dropped.
    a.OptBoolean();
    bool result = false;
    // A creature without hit points or inside a garrison gets false and no order.
    if (o.HitPoints > 0 && !(o.Flags & GMapObjectBase::Garrisoned)) {
        const float here[2] = {o.X, o.Y};
        // Already acting on this target counts as success without a range test or a new order.
        // Otherwise the range test comes first, so AttackOrReady runs only for a target within
        // reach.
        result = o.Action.TargetID == target->ID ||
                 (o.InRange(here, static_cast<int32_t>(o.MapLevel), target) &&
                  o.AttackOrReady(L, target, -1.0f, -1.0f, -1, false));
    }
    L->PushBoolean(result);
    return 1;
}

// --- scripted strikes ---
bool ScriptedStrike(O& o, GUnitBI* target, int32_t hit_rating, int32_t type, const int32_t damage[])
{
    // A miss returns before any damage and leaves the shared hit flag as it was. The flag is only
    // ever set here, never cleared.
    if (!RollWeaponHit(o, hit_rating, type, *target))
        return false;
    target->DoWeaponDamage(damage);
    StrikeFlags().hit = 1;
    return true;
}

template <int32_t Type>
int Script_AttemptStrike(LuaState* L, O& o, LuaArgs& a)
{
    // One argument is the target and the loop below reads one Integer per damage slot, so this
    // count and damage_count have to change together.
    a.Count(8);
    GUnitBI* target = a.Read<GUnitBI*>();
    int32_t damage[WeaponData::damage_count];
    for (int32_t& d : damage)
        d = a.Integer();
    // The rating comes from weapon 1 while type and damage come from the call. A creature with no
    // weapons strikes with rating 0.
    const int32_t rating = o.Weapon.empty() ? 0 : o.Weapon.front().HitRating;
    L->PushBoolean(ScriptedStrike(o, target, rating, Type, damage));
    return 1;
}

int Script_AttemptWeaponStrike(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(2);
    GUnitBI* target = a.Read<GUnitBI*>();
    // Rating, type and damage all come from the weapon passed in. Nothing here compares its owner
    // with o, as Script_FireWeaponProjectile does.
    const WeaponData* weapon = a.Read<WeaponData*>();
    int32_t damage[WeaponData::damage_count];
    weapon->GetDamage(damage);
    L->PushBoolean(ScriptedStrike(o, target, weapon->HitRating, weapon->Type, damage));
    return 1;
}

template <bool Ready>
int Script_BeginAttack(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(1);
    GUnitBI* target = a.Read<GUnitBI*>();
    bool result = false;
    // Works only while the creature is attacking or ready to attack. In any other action the
    // script gets false and nothing starts.
    if (o.Action.Type & (ACTION_ATTACK | ACTION_ATTACK_READY)) {
        const GCreatureAction& action = o.Action;
        // The new attack takes its target from the argument but reuses the location, level and
        // Manual flag of the current action.
        const bool keep = action.Flags & GCreatureAction::Manual;
        result = Ready ? o.BeginAttackReady(L, target, action.Location[0], action.Location[1], action.Level, keep)
                       : o.BeginAttack(L, target, action.Location[0], action.Location[1], action.Level, keep);
    }
    L->PushBoolean(result);
    return 1;
}

// --- projectiles ---
// A resource handle of that type or nil at the cursor, else the either-type error.
template <class R>
R* OptResourceArg(LuaState* L, LuaArgs& a, const char* type_name)
{
    // The value is copied before the cursor moves on. The cast below is valid only because the tag
    // was checked, so type_name must be the handle type that stores an R.
    const LuaValue v = a.Peek();
    if (!v.IsNil() && !LuaIsHandleTypeNamed(L, v.tag, type_name))
        a.TypeError(type_name, "Nil");
    a.Skip();
    return v.IsNil() ? nullptr : static_cast<R*>(v.p);
}

int PushLaunched(LuaState* L, GProjectileObject* p)
{
    // A failed launch gives nil and leaves the shared projectile flag alone, so the flag is set
    // only when a projectile exists.
    if (!p)
        return L->PushNil(), 1;
    StrikeFlags().projectile = 1;
    return p->PushScriptValue(L);
}

int Script_FireProjectile(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(9);
    const int32_t kind = a.Integer();
    // The second, fourth and fifth arguments are read and dropped. The reads must stay, as they
    // move the cursor on to speed and then to the target.
    a.Number();
    const float speed = a.Number();
    a.Number();
    a.Number();
    GUnitBI* target = a.Read<GUnitBI*>();
    GMesh* mesh = OptResourceArg<GMesh>(L, a, lua_type::Mesh);
    GTexture* texture = OptResourceArg<GTexture>(L, a, lua_type::Texture);
    GAnimation* animation = OptResourceArg<GAnimation>(L, a, lua_type::Animation);
    return PushLaunched(L, LaunchGenericProjectile(&o, kind, speed, target, mesh, texture, animation));
}

int Script_FireWeaponProjectile(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(2);
    GUnitBI* target = a.Read<GUnitBI*>();
    const LuaWeaponArg weapon = a.Read<LuaWeaponArg>();
    // Another creature's weapon has no place in this creature's list.
    if (weapon.owner != &o)
        return L->PushNil(), 1;
    // Subtracting the start of the list gives the position from 0, so the third weapon gives 2.
    // This is defined only for a pointer into this vector, which is why the owner is compared
    // first.
    const auto index = static_cast<int32_t>(weapon.weapon - o.Weapon.data());
    return PushLaunched(L, GCreatureWeapon::Launch(*weapon.weapon, L, index, &o, target));
}

} // namespace

void RegisterCreatureCombatMethods(LuaInterfacePropertyManager<T>& t, LuaInterfacePropertyManager<O>& o)
{
    // Weapon exists on both tables but yields different handle types, and neither has an assign
    // function: scripts change entries through the list handle.
    LUA_BIND(t, Weapon, CLuaBind_Accessor<T, PushTemplateWeapons>);
    LUA_BIND(o, Weapon, CLuaBind_Accessor<O, PushWeapons>);
    LUA_BIND(o, AttackUnit, CLuaBind_Method<O, Script_AttackUnit>);
    LUA_BIND(o, ChargeUnit, CLuaBind_Method<O, Script_ChargeUnit>);
    LUA_BIND(o, AttackUnitInRange, CLuaBind_Method<O, Script_AttackUnitInRange>);
    // The three strike names share one function and differ only in the attack type given to the
    // hit roll.
    LUA_BIND(o, AttemptBladeStrike, CLuaBind_Method<O, Script_AttemptStrike<ATTACK_BLADE>>);
    LUA_BIND(o, AttemptBluntStrike, CLuaBind_Method<O, Script_AttemptStrike<ATTACK_BLUNT>>);
    LUA_BIND(o, AttemptProjectileStrike, CLuaBind_Method<O, Script_AttemptStrike<ATTACK_PROJECTILE>>);
    LUA_BIND(o, AttemptWeaponStrike, CLuaBind_Method<O, Script_AttemptWeaponStrike>);
    LUA_BIND(o, BeginAttackAgain, CLuaBind_Method<O, Script_BeginAttack<false>>);
    LUA_BIND(o, BeginAttackReady, CLuaBind_Method<O, Script_BeginAttack<true>>);
    LUA_BIND(o, FireProjectile, CLuaBind_Method<O, Script_FireProjectile>);
    LUA_BIND(o, FireWeaponProjectile, CLuaBind_Method<O, Script_FireWeaponProjectile>);
}

// Must run on a state before Weapon is read there, since PushList gives nil until these types are
// registered.
void LuaSetUp_WeaponLists(LuaState* L)
{
    LuaHandleType& weapons = L->RegisterHandleType(kWeaponList);
    weapons.get = WeaponListGet;
    weapons.set = WeaponListSet;
    LuaHandleType& templates = L->RegisterHandleType(kWeaponTemplateList);
    templates.get = WeaponTemplateListGet;
    templates.set = WeaponTemplateListSet;
}
