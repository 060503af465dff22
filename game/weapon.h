// The weapon record: what a creature strikes with. A creature template owns
// a list of GCreatureWeapon (data, the two handlers and the projectile's
// name); each creature copies the data part of every template weapon when it
// is made. The damage values are kept in damage-index order.
//
// The two strike flags belong to the thread that runs the main script state:
// the strike and projectile-hit code clear them before it calls a weapon
// handler and reads them afterwards.
#pragma once

#include "script/object_ref.h"

#include <cstddef>
#include <cstdint>
#include <string>

class LuaTable;

class GAnimation;
class GMapObjectBase;
class GMesh;
class GProjectileObject;
class GProjectileObjectTemplate;
class GScenario;
class GTemplateRegistry;
class GUnitBI;
class GUnitCreature;
class GUnitCreatureTemplate;
class GTexture;
class LuaState;

// Attack types (script table AttackType); also the index of the target's
// defence bonus a strike adds.
enum : int32_t {
    ATTACK_GENERIC = 0,
    ATTACK_BLADE = 1,
    ATTACK_BLUNT = 2,
    ATTACK_PROJECTILE = 3,
};

struct WeaponData {
    static constexpr int damage_count = 7;

    int32_t HitRating = 1;
    int32_t Type = ATTACK_BLADE;
    float Range = 0.0f;
    int32_t Slashing = 0;
    int32_t Crushing = 0;
    int32_t Piercing = 0;
    int32_t Fire = 0;
    int32_t Cold = 0;
    int32_t Electrical = 0;
    int32_t MagicEnergy = 0;
    GProjectileObjectTemplate* Projectile = nullptr;
    int32_t LaunchBoneIndex = -1;

    // Damage value of index 0 (Slashing) to 6 (MagicEnergy); null outside.
    int32_t* Damage(int32_t index);
    void GetDamage(int32_t out[damage_count]) const;
    // Reads entries 1 to 11 of the table (raw) as: Type, HitRating,
    // Range, Projectile (a template name; anything else clears it), Slashing,
    // Crushing, Piercing, Cold, Fire, Electrical, MagicEnergy. A name the
    // template registry does not hold raises a script error.
    void SetFromTable(LuaState* L, const GTemplateRegistry* registry, const LuaTable& table);
    // Projectile by template name: a name the registry lacks raises
    // "Map Object Template not found " and the name in double quotes.
    void SetProjectileByName(LuaState* L, const GTemplateRegistry* registry, const std::string& name);
};

class GCreatureWeapon : public WeaponData {
public:
    CLuaObjectRef OnStrike;        // called as "OnAttemptStrike"
    CLuaObjectRef OnProjectileHit; // called as "OnProjectileHit"
    std::string Name;              // the projectile template's name

    // Launches the weapon's projectile from the launcher at the target; null
    // when the weapon has no projectile.
    static GProjectileObject* Launch(const WeaponData& weapon, LuaState* L, int32_t index, GUnitCreature* launcher,
                                     GUnitBI* target);
};

// The projectile a creature's script fires: of the generic projectile
// template, with its own gravity and look, from the bone (or half the
// creature's height) toward half the target's height; linked, or null when
// it has no launch.
GProjectileObject* LaunchGenericProjectile(GUnitCreature* launcher, int32_t bone, float gravity, GUnitBI* target,
                                           GMesh* mesh, GTexture* texture, GAnimation* animation);

// Weapon handles name their owner, never an address: the creature's ID (or
// the creature template's serial), the index in its list and the list's
// size when the handle was made, so a handle outlived by its creature or
// kept across a growth of its list finds nothing.
uint64_t WeaponHandlePayload(uint32_t owner, size_t index, size_t count);
// Push one value: the handle, or nil past the list's end; return 1.
int PushWeaponHandle(LuaState* L, const GUnitCreature* creature, size_t index);
int PushWeaponTemplateHandle(LuaState* L, const GUnitCreatureTemplate* t, size_t index);
// What a payload names now in the scenario, or null.
WeaponData* FindWeapon(const GScenario* scenario, uint64_t payload, GUnitCreature** owner = nullptr);
GCreatureWeapon* FindWeaponTemplate(uint64_t payload);

// The built-in hit roll: RandomRange (0, 31) on the roller's seed + hit
// rating against the target's defence rating + its defence bonus for the
// attack type + 16.
bool RollWeaponHit(GMapObjectBase& roller, int32_t hit_rating, int32_t type, const GUnitBI& target);

struct cstrike_flags {
    uint8_t hit = 0;        // a script handler counted the strike as a hit
    uint8_t projectile = 0; // a script handler fired a projectile
};

// The strike flags of the calling thread.
cstrike_flags& StrikeFlags();
