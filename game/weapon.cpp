/*
 * Fills weapon records from script tables, rolls hits, launches projectiles and turns weapons into
 * script handles and back. A launch works out a start and an aim point in world space, builds the
 * projectile, and gives it to its sector only if it has both a launch and a sector. Handles carry
 * an owner number, an index and a list size instead of a pointer, and are looked up afresh at each
 * use.
 */
#include "game/weapon.h"

#include "game/projectile_object.h"
#include "game/template_registry.h"
#include "game/unit_creature.h"
#include "scenario/scenario.h"
#include "render/animation.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "script/table.h"

#include <memory>
#include <ostream>

namespace {

// Damage fields by damage index.
constexpr int32_t WeaponData::*damage_fields[WeaponData::damage_count] = {
    &WeaponData::Slashing, &WeaponData::Crushing,   &WeaponData::Piercing,   &WeaponData::Fire,
    &WeaponData::Cold,     &WeaponData::Electrical, &WeaponData::MagicEnergy,
};

// Table elements 5 to 11 by damage field: element 8 is Cold, 9 Fire.
constexpr int32_t WeaponData::*table_damage_fields[WeaponData::damage_count] = {
    &WeaponData::Slashing, &WeaponData::Crushing,   &WeaponData::Piercing,   &WeaponData::Cold,
    &WeaponData::Fire,     &WeaponData::Electrical, &WeaponData::MagicEnergy,
};

} // namespace

// The pointer leads into this record, so a write through it changes the weapon. Index 3 gives
// Fire, while 7 or -1 gives null.
int32_t* WeaponData::Damage(int32_t index)
{
    return index >= 0 && index < damage_count ? &(this->*damage_fields[index]) : nullptr;
}

// Fills out in the order Damage uses, not the script table's order, so out[3] is Fire.
void WeaponData::GetDamage(int32_t out[damage_count]) const
{
    for (int i = 0; i < damage_count; ++i)
        out[i] = this->*damage_fields[i];
}

// A null registry counts as a name not found. The cast at the end is unchecked: it rests on the
// IsProjectile test and on RaiseError not returning.
void WeaponData::SetProjectileByName(LuaState* L, const GTemplateRegistry* registry, const std::string& name)
{
    GMapObjectBaseTemplate* found = registry ? registry->FindByName(name) : nullptr;
    // Only a projectile template can be launched; any other kind is not found.
    if (!found || !found->IsProjectile())
        L->RaiseError("Map Object Template not found \"" + name + "\"");
    Projectile = static_cast<GProjectileObjectTemplate*>(found);
}

// Fields are stored as they are read, so an error raised for element 4 comes after Type, HitRating
// and Range have changed and before the damage values have. LaunchBoneIndex is not touched.
void WeaponData::SetFromTable(LuaState* L, const GTemplateRegistry* registry, const LuaTable& table)
{
    auto element = [&](int i) -> const LuaValue& { return table.GetAny(LuaValue::Number(static_cast<float>(i))); };
    Type = LuaToInteger(element(1));
    HitRating = LuaToInteger(element(2));
    const LuaValue& range = element(3);
    Range = range.IsNumber() ? range.n : 0.0f;
    const LuaValue& projectile = element(4);
    if (projectile.IsString())
        SetProjectileByName(L, registry, projectile.s->bytes);
    else
        Projectile = nullptr;
    for (int i = 0; i < damage_count; ++i)
        this->*table_damage_fields[i] = LuaToInteger(element(5 + i));
}

// A tie hits. With hit rating 5, defence rating 3 and no bonus, a roll of 14 gives 19 against 19
// and hits, while 13 misses. An attack type out of range adds no bonus, and the roll is drawn in
// either case.
bool RollWeaponHit(GMapObjectBase& roller, int32_t hit_rating, int32_t type, const GUnitBI& target)
{
    const int32_t roll = roller.RandomInRange(0, 31);
    const int32_t bonus = type >= 0 && type < attack_type_count ? target.DefenceBonus[type] : 0;
    return roll + hit_rating >= target.DefenceRating + bonus + 16;
}

// Each thread has its own pair, zero at first use. The pair keeps its values between calls, so
// flags left from an earlier strike stay set until someone clears them.
cstrike_flags& StrikeFlags()
{
    thread_local cstrike_flags flags;
    return flags;
}

// Owner in the top 32 bits, index in the next 16, count in the lowest 16: owner 7, index 2 and
// count 3 give 0x0000000700020003.
uint64_t WeaponHandlePayload(uint32_t owner, size_t index, size_t count)
{
    return (static_cast<uint64_t>(owner) << 32) | (static_cast<uint64_t>(index & 0xFFFF) << 16) | (count & 0xFFFF);
}

namespace {

// The entry of a list that a payload names while the list keeps its size.
template <class List>
auto* EntryOf(List& list, uint64_t payload)
{
    const size_t index = (payload >> 16) & 0xFFFF;
    const size_t count = payload & 0xFFFF;
    using Entry = typename List::value_type;
    // The size is compared in its low 16 bits, as it was packed. A payload made with count 3 finds
    // nothing once the list holds 4, but an entry replaced in a list of unchanged size is still
    // found by its index.
    return index < list.size() && (list.size() & 0xFFFF) == count ? &list[index] : static_cast<Entry*>(nullptr);
}

// A type name without a tag gives nil, so exactly one value is pushed either way and the callers
// can return the result as their count.
int PushPayload(LuaState* L, const char* type_name, uint64_t payload)
{
    const int tag = LuaFindHandleTag(L, type_name);
    tag < 0 ? L->PushNil() : L->PushHandle(payload, tag);
    return 1;
}

} // namespace

int PushWeaponHandle(LuaState* L, const GUnitCreature* creature, size_t index)
{
    if (!creature || index >= creature->Weapon.size()) {
        L->PushNil();
        return 1;
    }
    return PushPayload(L, "Weapon", WeaponHandlePayload(creature->ID, index, creature->Weapon.size()));
}

int PushWeaponTemplateHandle(LuaState* L, const GUnitCreatureTemplate* t, size_t index)
{
    if (!t || index >= t->Weapon.size()) {
        L->PushNil();
        return 1;
    }
    return PushPayload(L, "WeaponTemplate", WeaponHandlePayload(t->Serial(), index, t->Weapon.size()));
}

// The owner is set even when the weapon is not found, and to null when the ID names no creature.
// Callers must therefore test the returned pointer, not the owner.
WeaponData* FindWeapon(const GScenario* scenario, uint64_t payload, GUnitCreature** owner)
{
    const uint32_t id = static_cast<uint32_t>(payload >> 32);
    GMapObjectBase* o = scenario && id ? scenario->MapObjects().Find(id) : nullptr;
    GUnitCreature* creature = o ? o->AsCreature() : nullptr;
    if (owner)
        *owner = creature;
    return creature ? EntryOf(creature->Weapon, payload) : nullptr;
}

// Serials are looked up without a scenario, so a template handle needs only its payload.
GCreatureWeapon* FindWeaponTemplate(uint64_t payload)
{
    GMapObjectBaseTemplate* t = GMapObjectBaseTemplate::FindBySerial(static_cast<uint32_t>(payload >> 32));
    GUnitCreatureTemplate* creature = t ? t->AsCreature() : nullptr;
    return creature ? EntryOf(creature->Weapon, payload) : nullptr;
}

namespace {

// Treats p as a point: the first three columns turn and scale it, then the fourth moves it.
void Transform(const GMatrix4x3& m, const float p[3], float out[3])
{
    for (int r = 0; r < 3; ++r)
        out[r] = m.m[r][0] * p[0] + m.m[r][1] * p[1] + m.m[r][2] * p[2] + m.m[r][3];
}

// An object without a unit template counts as having no height, which puts its aim or launch point
// at its origin.
float HalfHeight(const GMapObjectBase* o)
{
    const GMapObjectBaseTemplate* t = o->Template;
    const GUnitObjectTemplate* unit = t ? t->AsUnit() : nullptr;
    return unit ? unit->CollisionHeight * 0.5f : 0.0f;
}

// The launch point in the launcher's model space: the origin of the bone at
// the current animation position, else half the launcher's height. A
// negative bone index names no bone.
void LaunchPoint(int32_t bone, const GUnitCreature* launcher, float out[3])
{
    const GAnimation* animation = launcher->CurAnimation;
    // The sign test must come before the cast, which would turn -1 into a huge index.
    if (launcher->CurMesh && animation && bone >= 0 && static_cast<uint32_t>(bone) < animation->mesh_bone_count) {
        // Bone numbers are shifted by one for this call: bone 0 asks for transform 1. The fourth
        // column of the result is the bone's origin.
        const GMatrix34 m = animation->GetBoneTransform(bone + 1, launcher->AnimationPosition);
        for (int i = 0; i < 3; ++i)
            out[i] = m.rows[i][3];
        return;
    }
    out[0] = out[1] = 0.0f;
    out[2] = HalfHeight(launcher);
}

// World launch point and aim point (half the target's height above its origin).
void LaunchLine(int32_t bone, const GUnitCreature* launcher, const GUnitBI* target, float start[3], float aim[3])
{
    float local[3];
    LaunchPoint(bone, launcher, local);
    Transform(launcher->GetWorldMatrix(), local, start);
    // The offset runs along the target's own z axis and then goes through its world matrix, so the
    // aim point follows a target that leans.
    const float centre[3] = {0.0f, 0.0f, HalfHeight(target)};
    Transform(target->GetWorldMatrix(), centre, aim);
}

} // namespace

GProjectileObject* LaunchGenericProjectile(GUnitCreature* launcher, int32_t bone, float gravity, GUnitBI* target,
                                           GMesh* mesh, GTexture* texture, GAnimation* animation)
{
    // Each lookup passes a null on, so a missing launcher, scenario or registry ends in the one
    // test below.
    GScenario* scenario = launcher ? launcher->Scenario() : nullptr;
    GTemplateRegistry* registry = scenario ? scenario->Host().Registry() : nullptr;
    GProjectileObjectTemplate* t = registry ? registry->GenericProjectile.get() : nullptr;
    if (!t || !launcher || !target)
        return nullptr;
    float start[3], aim[3];
    LaunchLine(bone, launcher, target, start, aim);
    const uint32_t id = scenario->NewMapObjectID("Generic Projectile");
    auto projectile = std::make_unique<GProjectileObject>(launcher->Map, t, id, start, gravity, aim, mesh, texture,
                                                          animation, launcher->Player);
    // On this return the unique_ptr destroys the projectile; the ID drawn for it is already used
    // up.
    if (!projectile->Launched() || !projectile->Sector)
        return nullptr;
    GProjectileObject* p = projectile.release(); // the sector owns it from here
    p->LinkToSector(p->Sector);
    p->LauncherID = launcher->ID;
    p->LauncherWeapon = 0;
    return p;
}

// The weapon is passed in apart from the class, so a creature's own WeaponData copy can be
// launched without the template's handlers.
GProjectileObject* GCreatureWeapon::Launch(const WeaponData& weapon, LuaState* L, int32_t index,
                                           GUnitCreature* launcher, GUnitBI* target)
{
    GProjectileObjectTemplate* t = weapon.Projectile;
    if (!t || !launcher || !target)
        return nullptr;
    float start[3], aim[3], velocity[3];
    LaunchLine(weapon.LaunchBoneIndex, launcher, target, start, aim);
    target->GetVelocity(velocity);
    GScenario* scenario = launcher->Scenario();
    // A launcher outside a scenario still launches here, with ID 0, whereas the generic launch
    // returns null.
    const uint32_t id = scenario ? scenario->NewMapObjectID(t->Name) : 0;
    auto projectile = std::make_unique<GProjectileObject>(launcher->Map, t, id, start, aim, velocity, launcher->Player);
    if (!projectile->Launched() || !projectile->Sector)
        return nullptr;
    // Logs the launch height above the launcher's base, then half the target's height. A start at
    // 11.5 with elevation 10 and hover 0 logs 1.5.
    if (std::ostream* log = scenario ? scenario->ProjectileLog() : nullptr)
        *log << start[2] - (launcher->Elevation + launcher->Hover) << ' ' << HalfHeight(target) << "\r\n";
    GProjectileObject* p = projectile.release(); // the sector owns it from here
    p->LinkToSector(p->Sector);
    p->LauncherID = launcher->ID;
    p->LauncherWeapon = index;
    // The event comes last, so its handler finds the projectile linked and its launcher and weapon
    // index filled in.
    p->CallEvent(L, "OnLaunch", t->OnLaunch);
    return p;
}
