/*
 * Gives scripts access to weapons and weapon templates through handles. A script's read or write
 * first resolves the handle's bits to a live record, then looks the member name up in that
 * family's property table, whose binding reads or writes the record. Setup fills the weapon table
 * first, because the template table starts as a copy of it, and then registers the global table
 * and handle types on the given state.
 */
#include "bindings/bind_weapon.h"

#include "script/bind_kinds.h"
#include "game/object_template.h"
#include "game/unit_creature.h"
#include "script/handle_names.h"

#include <string>

namespace {

// The weapon families depart from the frame's single table in two ways: the
// payload is the whole 64-bit owner record, and an unknown name reads nil.
template <LuaSingleFamily F>
typename F::Receiver* ResolveWeapon(LuaState* L)
{
    // Find runs on each access, so no pointer is kept between script calls; a handle whose weapon
    // is gone raises the error naming Kind.
    return LuaBind_Resolve(L, F::Find(LuaMemberHandleBits(L)), F::Kind);
}

template <LuaSingleFamily F>
int WeaponGet(LuaState* L)
{
    auto* receiver = ResolveWeapon<F>(L);
    const LuaMemberKey key = LuaGetMemberKey(L);
    // A result of 1 means the table has pushed the value; otherwise nil is pushed here, so the
    // caller gets one result either way.
    if (LuaFamilyTables<F>().properties.Get(L, receiver, key.name, key.hash, F::TypeName) == 1)
        return 1;
    L->PushNil();
    return 1;
}

template <LuaSingleFamily F>
int WeaponSet(LuaState* L)
{
    auto* receiver = ResolveWeapon<F>(L);
    return LuaBind_SetOrRaise(L, LuaFamilyTables<F>().properties, receiver, F::TypeName, nullptr);
}

template <LuaSingleFamily F>
void RegisterWeaponType(LuaState* L)
{
    LuaHandleType& type = L->RegisterHandleType(F::TypeName);
    type.get = WeaponGet<F>;
    type.set = WeaponSet<F>;
}

// Weapon Projectile: the template's name; a String names a template, anything else clears.
void PushProjectile(LuaState* L, WeaponData* w)
{
    // The casts give both branches the type void, so the conditional compiles whatever the two
    // pushes return.
    w->Projectile ? static_cast<void>(L->PushString(w->Projectile->Name)) : static_cast<void>(L->PushNil());
}
void AssignProjectile(LuaState* L, WeaponData* w)
{
    const LuaValue& v = LuaAssignedValue(L);
    if (v.IsString())
        w->SetProjectileByName(L, LuaTemplateRegistry(), v.s->bytes);
    else
        w->Projectile = nullptr;
}

// WeaponTemplate Projectile: the name as text only.
void PushProjectileText(LuaState* L, GCreatureWeapon* w)
{
    // An empty name stands for no projectile and reads as nil, so assigning empty text clears it.
    w->Name.empty() ? static_cast<void>(L->PushNil()) : static_cast<void>(L->PushString(w->Name));
}
void AssignProjectileText(LuaState* L, GCreatureWeapon* w)
{
    const std::string text = LuaAssignedText(L);
    w->Name = text.c_str(); // the text up to its first zero byte
}

// SetDAM(index, value): damage index 0 to 6 (3 is Fire, 4 Cold); others change nothing.
int Script_SetDAM(LuaState*, WeaponData& w, LuaArgs& a)
{
    a.Count(2);
    // Separate declarators are evaluated left to right, so index takes the first argument; as
    // arguments of a single call, the two reads would have no fixed order.
    const int32_t index = a.Integer(), value = a.Integer();
    // Damage gives null for an index out of range: SetDAM(3, 25) sets Fire to 25, SetDAM(7, 25)
    // writes nothing.
    if (int32_t* damage = w.Damage(index))
        *damage = value;
    return 0;
}

void FillAttackType(LuaState* L)
{
    const std::pair<const char*, int32_t> entries[] = {
        {"Generic", ATTACK_GENERIC}, {"Blade", ATTACK_BLADE}, {"Blunt", ATTACK_BLUNT}, {"Projectile", ATTACK_PROJECTILE}};
    L->DeclareGlobal("AttackType", LuaValue());
    // The name goes on the stack before the table, so that SetGlobal finds the pair in that order
    // once the loop has used up its own keys and values.
    L->PushCString("AttackType");
    L->PushNewTable();
    const int table = L->GetTop();
    for (const auto& [key, value] : entries) {
        L->PushCString(key);
        L->PushNumber(static_cast<float>(value));
        L->SetTable(table);
    }
    L->SetGlobal();
}

} // namespace

// The receiver of SetDAM: a live "Weapon".
template <>
struct LuaSelf<WeaponData> : LuaFamilySelf<WeaponFamily> {};

// The weapon stays null both for a value of another type and for a handle whose weapon is gone, so
// both end in the same type error. The bits are read only after the tag matches.
LuaWeaponArg LuaArgReader<LuaWeaponArg>::Read(const LuaArg& arg)
{
    LuaWeaponArg r;
    if (LuaIsHandleTypeNamed(arg.L, arg.value.tag, WeaponFamily::TypeName))
        r.weapon = FindWeapon(LuaRunningScenario(), arg.value.bits, &r.owner);
    if (!r.weapon)
        arg.TypeError(WeaponFamily::TypeName);
    return r;
}

void LuaSetUp_Weapon(LuaState* L)
{
    using W = WeaponData;
    using T = GCreatureWeapon;
    auto& weapons = LuaFamilyTables<WeaponFamily>();
    // The property tables are not tied to L, so they are filled once, while the global and the
    // handle types below are set up on every call.
    if (!weapons.set_up) {
        auto& t = weapons.properties;
        LUA_BIND(t, Type, LuaBindNumber<W, &W::Type>);
        LUA_BIND(t, LaunchBoneIndex, LuaBindNumber<W, &W::LaunchBoneIndex>);
        LUA_BIND(t, HitRating, LuaBindNumber<W, &W::HitRating>);
        LUA_BIND(t, Range, LuaBindNumber<W, &W::Range>);
        LUA_BIND(t, Projectile, CLuaBind_Accessor<W, PushProjectile, AssignProjectile>);
        LUA_BIND(t, Slashing, LuaBindNumber<W, &W::Slashing>);
        LUA_BIND(t, Crushing, LuaBindNumber<W, &W::Crushing>);
        LUA_BIND(t, Piercing, LuaBindNumber<W, &W::Piercing>);
        LUA_BIND(t, Cold, LuaBindNumber<W, &W::Cold>);
        LUA_BIND(t, Fire, LuaBindNumber<W, &W::Fire>);
        LUA_BIND(t, Electrical, LuaBindNumber<W, &W::Electrical>);
        LUA_BIND(t, MagicEnergy, LuaBindNumber<W, &W::MagicEnergy>);
        LUA_BIND(t, SetDAM, CLuaBind_Method<W, Script_SetDAM>);
        weapons.set_up = true;
    }
    // The template table is a copy of the weapon table plus three names.
    auto& templates = LuaFamilyTables<WeaponTemplateFamily>();
    if (!templates.set_up) {
        auto& t = templates.properties;
        t.CopyFrom(weapons.properties);
        LUA_BIND(t, OnStrike, LuaBindHeld<T, &T::OnStrike>);
        LUA_BIND(t, OnProjectileHit, LuaBindHeld<T, &T::OnProjectileHit>);
        // Must follow CopyFrom: the copied Projectile binding works on a template pointer, this
        // one on the stored name.
        LUA_BIND(t, Projectile, CLuaBind_Accessor<T, PushProjectileText, AssignProjectileText>);
        templates.set_up = true;
    }
    FillAttackType(L);
    RegisterWeaponType<WeaponFamily>(L);
    RegisterWeaponType<WeaponTemplateFamily>(L);
    LuaSetUp_WeaponLists(L);
}
