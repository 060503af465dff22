/*
 * Binds templates and live objects of the bare-interactive family to Lua as named properties and
 * methods. LuaSetUp_BI fills the two member tables and registers five handle types for nested
 * values such as damage resistance or the drop-off list. Reading such a member pushes a handle
 * that holds only a key; a later index on it goes through the function registered under the same
 * type name, which looks the owner up again and raises an error when it is gone. Methods receive a
 * resolved receiver and an argument cursor, and some also set the shared strike flags or reach
 * into the running scenario.
 */
#include "bindings/bind_bi.h"
#include "bindings/bind_weapon.h"

#include "bindings/bind_actioner.h"
#include "bindings/bind_static_modeled.h"
#include "bindings/game_sources.h"
#include "game/player.h"
#include "render/raster.h"
#include "scenario/scenario.h"
#include "util/path.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using T = GUnitBITemplate;
using O = GUnitBI;

// Parallel to damage_indices: entry i here is the script key for entry i there, so the two lists
// must change together. DamageIndex walks damage_type_count entries, which both arrays must cover.
constexpr const char* damage_names[] = {"Slashing", "Crushing", "Piercing", "Cold", "Fire", "Electrical", "MagicEnergy"};
constexpr int damage_indices[] = {Slashing, Crushing, Piercing, Cold, Fire, Electrical, MagicEnergy};
// Position matters: BonusIndex turns entry i into byte i + 1.
constexpr const char* bonus_names[] = {"Blade", "Blunt", "Projectile"};

// --- sub-table handles: owner kind in the high word, serial or ID in the low one ---
constexpr uint64_t template_owner = 1;
// Serials and IDs are separate number sets, so the kind is what keeps template 5 apart from object
// 5.
constexpr uint64_t object_owner = 2;

// Template serial 5 gives 0x0000000100000005 and object ID 5 gives 0x0000000200000005.
uint64_t OwnerPayload(uint64_t kind, uint32_t key) { return (kind << 32) | key; }

// The bytes a sub-table handle names, or the gone error.
template <class Bytes>
Bytes* OwnerBytes(LuaState* L, Bytes T::*of_template, Bytes O::*of_object)
{
    const uint64_t payload = LuaMemberHandleBits(L);
    // The cast keeps the low word. Only the lookup that fits the owner kind is tried, and when it
    // finds nothing, control falls through to the gone error. The result points into the owner
    // itself, so callers use it at once and do not keep it.
    const uint32_t key = static_cast<uint32_t>(payload);
    if ((payload >> 32) == template_owner)
        if (T* t = BIFamily::FindTemplate(key))
            return &(t->*of_template);
    if ((payload >> 32) == object_owner)
        if (O* o = BIFamily::FindObject(key))
            return &(o->*of_object);
    LuaBind_RaiseGone(L, "BI");
}

using DamageBytes = uint8_t[damage_type_count];
using BonusBytes = uint8_t[attack_type_count];

// Maps the key being indexed to its slot in a damage byte array. An unknown name ends in a Lua
// error, so callers index with the result unchecked.
int DamageIndex(LuaState* L)
{
    const std::string key = LuaMemberKeyText(L);
    for (int i = 0; i < damage_type_count; ++i)
        if (key == damage_names[i])
            return damage_indices[i];
    L->NoMemberError("DamageAbsorbtion", key.c_str());
}

// Blade, Blunt and Projectile map to bytes 1, 2 and 3, so byte 0 of DefenceBonus has no name here.
int BonusIndex(LuaState* L)
{
    const std::string key = LuaMemberKeyText(L);
    for (int i = 0; i < 3; ++i)
        if (key == bonus_names[i])
            return i + 1;
    L->NoMemberError("DefenceBonus", key.c_str());
}

// One getter serves both damage tables: the two member pointers pick the same-named array in a
// template or an object. The owner is resolved before the key is checked, so a gone owner is
// reported first.
template <DamageBytes T::*OfTemplate, DamageBytes O::*OfObject>
int DamageGet(LuaState* L)
{
    DamageBytes& bytes = *OwnerBytes(L, OfTemplate, OfObject);
    return (L->PushNumber(static_cast<float>(bytes[DamageIndex(L)]))), 1;
}

// Keeps the low eight bits of the assigned integer, with no clamp as in ResistanceSet: 300 is
// stored as 44.
int AbsorptionSet(LuaState* L)
{
    DamageBytes& bytes = *OwnerBytes(L, &T::DamageAbsorbtion, &O::DamageAbsorbtion);
    bytes[DamageIndex(L)] = static_cast<uint8_t>(LuaAssignedInt(L));
    return 0;
}

int ResistanceSet(LuaState* L)
{
    DamageBytes& bytes = *OwnerBytes(L, &T::DamageResistance, &O::DamageResistance);
    const int index = DamageIndex(L);
    const LuaValue& v = LuaAssignedValue(L);
    const int32_t r = LuaAssignedInt(L);
    // A value that is not a number stores 0. Numbers from 0 to 99 are kept and any other number
    // stores 100: 25 stays 25, 150 becomes 100.
    bytes[index] = !v.IsNumber() ? 0 : (r >= 0 && r <= 99 ? static_cast<uint8_t>(r) : 100);
    return 0;
}

int BonusGet(LuaState* L)
{
    BonusBytes& bytes = *OwnerBytes(L, &T::DefenceBonus, &O::DefenceBonus);
    return (L->PushNumber(static_cast<float>(bytes[BonusIndex(L)]))), 1;
}

int BonusSet(LuaState* L)
{
    BonusBytes& bytes = *OwnerBytes(L, &T::DefenceBonus, &O::DefenceBonus);
    bytes[BonusIndex(L)] = static_cast<uint8_t>(LuaAssignedInt(L));
    return 0;
}

// ActionerList and ResourceDropOffList handles are made for templates only, so their payload is
// the bare serial, without the owner kind that OwnerBytes expects.
T* ListTemplate(LuaState* L)
{
    T* t = BIFamily::FindTemplate(LuaMemberHandleKey(L));
    if (!t)
        LuaBind_RaiseGone(L, "BI");
    return t;
}

// Number keys are positions counted from 1, the string "Count" gives the size, and other keys
// raise an error.
int ActionerListGet(LuaState* L)
{
    T* t = ListTemplate(L);
    const LuaValue& key = LuaMemberKeyValue(L);
    if (key.IsNumber()) {
        const int64_t n = LuaToInteger(key);
        const int64_t count = static_cast<int64_t>(t->Actioners.size());
        if (n >= 1 && n <= count)
            return LuaPushActioner(L, t->Actioners[static_cast<size_t>(n - 1)].get());
        // Reading one past the end appends an actioner with an empty name and returns it: with
        // three actioners, index 4 creates the fourth, while index 5 is an error. A plain read in
        // a script can therefore change the template.
        if (n == count + 1)
            return LuaPushActioner(L, t->AddActioner("").get());
        L->RaiseError("Index out of bounds");
    }
    if (key.IsString() && LuaMemberKeyText(L) == "Count")
        return (L->PushNumber(static_cast<float>(t->Actioners.size()))), 1;
    L->RaiseError("Member Invalid Access");
}

int DropOffIndex(LuaState* L) { return LuaToInteger(LuaMemberKeyValue(L)); }

// An index outside 1 to resource_count reads as false, and DropOffSet ignores it; neither raises
// an error. The range test has to come before the array access it guards.
int DropOffGet(LuaState* L)
{
    T* t = ListTemplate(L);
    const int n = DropOffIndex(L);
    return (L->PushBoolean(n >= 1 && n <= T::resource_count && t->ResourceDropOff[n - 1])), 1;
}

int DropOffSet(LuaState* L)
{
    T* t = ListTemplate(L);
    const int n = DropOffIndex(L);
    if (n >= 1 && n <= T::resource_count)
        t->ResourceDropOff[n - 1] = LuaIsTrue(LuaAssignedValue(L));
    return 0;
}

// Pushes one value either way: the handle, or nil if this Lua state has no handle type of that
// name. The names passed in must match those LuaSetUp_BI registers.
int PushSubTable(LuaState* L, const char* type_name, uint64_t payload)
{
    const int tag = LuaFindHandleTag(L, type_name);
    return (tag < 0 ? L->PushNil() : L->PushHandle(payload, tag)), 1;
}

// --- template properties ---
void PushIcon(LuaState* L, T* t) { LuaPushResource(L, lua_type::Texture, t->Icon); }
void AssignIcon(LuaState* L, T* t)
{
    stx::path path(LuaAssignedText(L));
    std::string name = path.str();
    // Cuts the extension only when the last dot belongs to the file name: "ui/sword.tga" becomes
    // "ui/sword", while "ui.v2/sword" keeps its dot because a slash follows it.
    if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && name.find('/', dot) == std::string::npos)
        name.erase(dot);
    // An empty name clears the icon instead of asking the texture manager for a nameless texture.
    t->SetIcon(name.empty() ? nullptr : raster.TextureManager.FindOrCreate(name));
}
// Shared by templates and objects for HitPointCap: 0 and negative numbers become 1, so a cap set
// here can serve as the divisor in PushHealth.
template <class R>
void AssignAtLeastOne(LuaState* L, R* r)
{
    const int32_t v = LuaAssignedInt(L);
    r->HitPointCap = v > 1 ? v : 1;
}
void PushHitPointCapT(LuaState* L, T* t) { L->PushNumber(static_cast<float>(t->HitPointCap)); }
template <int32_t T::*Member>
void PushCap(LuaState* L, T* t)
{
    // Read as unsigned, so a negative stored value would show up as a large positive number;
    // AssignCap itself stores only 0 to 100.
    L->PushNumber(static_cast<float>(static_cast<uint32_t>(t->*Member)));
}
template <int32_t T::*Member>
void AssignCap(LuaState* L, T* t)
{
    // 250 is stored as 100 and -3 as 0.
    t->*Member = std::clamp(LuaAssignedInt(L), 0, 100);
}
void PushTemplateAbsorption(LuaState* L, T* t)
{
    PushSubTable(L, "DamageAbsorbtion", OwnerPayload(template_owner, t->Serial()));
}
void PushTemplateResistance(LuaState* L, T* t)
{
    PushSubTable(L, "DamageResistance", OwnerPayload(template_owner, t->Serial()));
}
void PushTemplateBonus(LuaState* L, T* t) { PushSubTable(L, "DefenceBonus", OwnerPayload(template_owner, t->Serial())); }
void PushDropOff(LuaState* L, T* t) { PushSubTable(L, "ResourceDropOffList", t->Serial()); }
void PushButton(LuaState* L, T* t) { PushSubTable(L, "ActionerList", t->Serial()); }

int Script_AddActioner(LuaState* L, T& t, LuaArgs& a)
{
    return LuaPushActioner(L, t.AddActioner(LuaCheckOneStringArg(a)).get());
}

int Script_GetActioner(LuaState* L, T& t, LuaArgs& a)
{
    return LuaPushActionerNamed(L, t.Actioners, LuaCheckOneStringArg(a));
}

// --- object properties ---
void PushObjectAbsorption(LuaState* L, O* o) { PushSubTable(L, "DamageAbsorbtion", OwnerPayload(object_owner, o->ID)); }
void PushObjectResistance(LuaState* L, O* o) { PushSubTable(L, "DamageResistance", OwnerPayload(object_owner, o->ID)); }
void PushObjectBonus(LuaState* L, O* o) { PushSubTable(L, "DefenceBonus", OwnerPayload(object_owner, o->ID)); }
void PushHitPoints(LuaState* L, O* o) { L->PushNumber(static_cast<float>(o->HitPoints)); }
// Goes through SetHitPoints instead of writing the field, so script writes take the same path as
// other callers of that setter.
void AssignHitPoints(LuaState* L, O* o) { o->SetHitPoints(LuaAssignedInt(L)); }
void PushHitPointCapO(LuaState* L, O* o) { L->PushNumber(static_cast<float>(o->HitPointCap)); }
// Gives a fraction, not a number out of 100: 50 hit points of 200 read as 0.25.
void PushHealth(LuaState* L, O* o)
{
    L->PushNumber(static_cast<float>(o->HitPoints) / static_cast<float>(o->HitPointCap));
}
void PushDeathPose(LuaState* L, O* o) { L->PushNumber(static_cast<float>(o->DeathPoseWaitCount)); }
void AssignDeathPose(LuaState* L, O* o)
{
    const int32_t v = LuaAssignedInt(L);
    o->DeathPoseWaitCount = v > 1 ? v : 1;
}
// Paired with Ignore for ResourceDecayCounter: scripts may read and write that member, but it
// reads as 0 and a written value is dropped.
void PushZero(LuaState* L, O*) { L->PushNumber(0.0f); }
void Ignore(LuaState*, O*) {}
void PushTargeted(LuaState* L, O* o) { L->PushNumber(static_cast<float>(o->TargetedCount)); }
// Yields whatever the global _NotifyPlayer holds at the time of the read, the same for each
// object.
void PushNotifyPlayer(LuaState* L, O*) { L->GetGlobal("_NotifyPlayer"); }
void PushNil(LuaState* L, O*) { L->PushNil(); }
// Backs cpmk, which takes a number and looks it up in the template's Textures. Without a template
// the mask is cleared. Reading the member gives nil through PushNil.
void AssignPlayerMaskKey(LuaState* L, O* o)
{
    const T* t = o->BITemplate();
    o->CurPlayerMask = t ? GResourceEntry(t->Textures, LuaAssignedInt(L)) : nullptr;
}

// --- object methods ---
int Script_DoDamage(LuaState*, O& o, LuaArgs& a)
{
    // The literal has to equal damage_type_count, since the loop below reads one integer for each
    // damage type.
    a.Count(7);
    int32_t damage[damage_type_count];
    // Argument order: slashing, crushing, piercing, fire, cold, electrical, magic energy.
    for (int32_t& d : damage)
        d = a.Integer();
    o.DoWeaponDamage(damage);
    // Reports the hit to the weapon code; the flag is engine-wide and not kept per object.
    strike_flags().hit = true;
    return 0;
}

// Ends like Script_DoDamage, but the weapon data fills the damage array through GetDamage instead
// of the script listing the amounts.
int Script_DoWeaponDamage(LuaState*, O& o, LuaArgs& a)
{
    a.Count(1);
    int32_t damage[WeaponData::damage_count];
    a.Read<WeaponData*>()->GetDamage(damage);
    o.DoWeaponDamage(damage);
    strike_flags().hit = true;
    return 0;
}

// Needs neither receiver nor arguments, because it only sets the shared flag. A strike handler can
// report a hit this way without dealing damage.
int Script_MarkHit(LuaState*)
{
    strike_flags().hit = true;
    return 0;
}

int Script_CanBeGatheredFrom(LuaState* L, O& o, LuaArgs& a)
{
    a.Count(0);
    // An object with no hit points still counts while its Lootable flag is set. In both cases the
    // resource type and the gathering type must be nonzero.
    L->PushBoolean((o.HitPoints > 0 || (o.Flags & GMapObjectBase::Lootable)) && o.ResourceType != 0 &&
                   o.GatheringType != 0);
    return 1;
}

// Chosen at compile time, so that eight script methods share the body of Script_ActionerMask.
enum class MaskOp { show, hide, grey, ungrey, red, unred, is_greyed, is_reded };

// Finds the actioner by name in the object's template and turns its index into one bit of the
// object's own masks, so hiding or greying touches this object and not others of the same
// template.
template <MaskOp Op>
int Script_ActionerMask(LuaState* L, O& o, LuaArgs& a)
{
    const std::string name = LuaCheckOneStringArg(a);
    const T* t = o.BITemplate();
    const int32_t index = t ? t->GetActionerIndex(name) : -1;
    // The modulo keeps the shift below 32: index 3 gives the value 8, and so does index 35. An
    // unknown name or a missing template gives 0, which makes the two queries answer false and the
    // six changes do nothing.
    const uint32_t bit = index >= 0 ? 1u << (static_cast<uint32_t>(index) % 32) : 0;
    if constexpr (Op == MaskOp::is_greyed)
        return (L->PushBoolean((o.GreyedActioners & bit) != 0)), 1;
    else if constexpr (Op == MaskOp::is_reded)
        return (L->PushBoolean((o.RededActioners & bit) != 0)), 1;
    if (!bit)
        return 0;
    switch (Op) {
    case MaskOp::show: o.ShownActioners |= bit; break;
    case MaskOp::hide: o.ShownActioners &= ~bit; break;
    case MaskOp::grey: o.GreyedActioners |= bit; break;
    case MaskOp::ungrey: o.GreyedActioners &= ~bit; break;
    case MaskOp::red: o.RededActioners |= bit; break;
    case MaskOp::unred: o.RededActioners &= ~bit; break;
    default: break;
    }
    // Has to follow the mask change, or the refresh would work from the old state.
    o.RefreshActionersIfSelected();
    return 0;
}

// Null when no scenario runs, when Player lies outside the slots or when the slot itself is empty,
// so callers must test the result.
GPlayer* OwnerOf(const O& o)
{
    GScenario* scenario = LuaRunningScenario();
    return scenario && o.Player >= 0 && o.Player < GScenario::player_slots ? scenario->Players()[o.Player].get()
                                                                           : nullptr;
}

template <bool Add>
int Script_NumberedGroup(LuaState*, O& o, LuaArgs& a)
{
    LuaCheckNumberArgs(a, 1);
    const int32_t group = a.ToInteger();
    GPlayer* owner = OwnerOf(o);
    // A missing owner or a bad group number is ignored without a script error; accepted groups run
    // from 0 to group_count - 1.
    if (!owner || group < 0 || group >= GPlayer::group_count)
        return 0;
    Add ? owner->AddToGroup(group, &o) : owner->RemoveFromGroup(group, &o);
    return 0;
}

int Script_RemoveFromAllNumberedGroups(LuaState*, O& o, LuaArgs& a)
{
    a.Count(0);
    // Asks for removal from groups 0 to 9 in turn without testing membership first.
    if (GPlayer* owner = OwnerOf(o))
        for (int group = 0; group < 10; ++group)
            owner->RemoveFromGroup(group, &o);
    return 0;
}

int Script_PlaySfxForOwner(LuaState*, O& o, LuaArgs& a)
{
    LuaCheckNumberArgs(a, 1);
    const int32_t key = a.ToInteger();
    GScenario* scenario = LuaRunningScenario();
    // Only where the local player owns the object is the sound queued; for other players the call
    // returns quietly.
    if (!scenario || !o.Template || scenario->LocalPlayerIndex() != o.Player)
        return 0;
    // Sounds are keyed by text, so number 12 is looked up as "12". A missing entry plays nothing.
    auto found = o.Template->Sounds.find(std::to_string(key));
    if (found != o.Template->Sounds.end())
        scenario->QueueSoundEffect(found->second, o.X, o.Y, o.Elevation + o.Hover);
    return 0;
}

void RegisterTemplateNames(LuaInterfacePropertyManager<T>& t)
{
    LUA_BIND(t, Icon, CLuaBind_Accessor<T, PushIcon, AssignIcon>);
    LUA_BIND(t, View, LuaBindNumber<T, &T::View>);
    LUA_BIND(t, ViewHeightBonus, LuaBindNumber<T, &T::ViewHeightBonus>);
    LUA_BIND(t, FogofWarView, LuaBindNumber<T, &T::FogofWarView>);
    LUA_BIND(t, HitPointCap, CLuaBind_Accessor<T, PushHitPointCapT, AssignAtLeastOne<T>>);
    LUA_BIND(t, DefenceRating, LuaBindNumber<T, &T::DefenceRating>);
    // A second name for DefenceRating: both bind the same field.
    LUA_BIND(t, ArmorRating, LuaBindNumber<T, &T::DefenceRating>);
    LUA_BIND(t, ShortName, LuaBindText<T, &T::ShortName>);
    LUA_BIND(t, DamageAbsorbtion, CLuaBind_Accessor<T, PushTemplateAbsorption>);
    LUA_BIND(t, DamageResistance, CLuaBind_Accessor<T, PushTemplateResistance>);
    LUA_BIND(t, DefenceBonus, CLuaBind_Accessor<T, PushTemplateBonus>);
    // Pushes the same handle as DefenceBonus, so both names reach the same bytes.
    LUA_BIND(t, ArmorBonus, CLuaBind_Accessor<T, PushTemplateBonus>);
    LUA_BIND(t, ResourceDropOff, CLuaBind_Accessor<T, PushDropOff>);
    LUA_BIND(t, GatheringType, LuaBindNumber<T, &T::GatheringType>);
    LUA_BIND(t, ResourceType, LuaBindNumber<T, &T::ResourceType>);
    LUA_BIND(t, ResourceAmount, LuaBindNumber<T, &T::ResourceAmount>);
    LUA_BIND(t, ResourceDecayRate, LuaBindNumber<T, &T::ResourceDecayRate>);
    LUA_BIND(t, Button, CLuaBind_Accessor<T, PushButton>);
    LUA_BIND(t, UseHalfEggPicking, LuaBindFlag<T, &T::UseHalfEggPicking>);
    LUA_BIND(t, HasSingularInterface, LuaBindFlag<T, &T::HasSingularInterface>);
    LUA_BIND(t, Killable, LuaBindFlag<T, &T::Killable>);
    LUA_BIND(t, VisibleOnlyByOwner, LuaBindFlag<T, &T::VisibleOnlyByOwner>);
    LUA_BIND(t, PopValue, LuaBindNumber<T, &T::PopValue>);
    LUA_BIND(t, PopCapValue, LuaBindNumber<T, &T::PopCapValue>);
    LUA_BIND(t, TargetExcludeSubTypes, LuaBindMask<T, &T::TargetExcludeSubTypes>);
    LUA_BIND(t, AutoTargetExcludeSubTypes, LuaBindMask<T, &T::AutoTargetExcludeSubTypes>);
    LUA_BIND(t, TargetIncludeSubTypes, LuaBindMask<T, &T::TargetIncludeSubTypes>);
    LUA_BIND(t, GarrisonCap, CLuaBind_Accessor<T, PushCap<&T::GarrisonCap>, AssignCap<&T::GarrisonCap>>);
    LUA_BIND(t, GarrisonManualCap,
             CLuaBind_Accessor<T, PushCap<&T::GarrisonManualCap>, AssignCap<&T::GarrisonManualCap>>);
    LUA_BIND(t, SelectionBaseRadius, LuaBindNumber<T, &T::SelectionBaseRadius>);
    LUA_BIND(t, TargetingBaseRadius, LuaBindNumber<T, &T::TargetingBaseRadius>);
    LUA_BIND(t, PortraitAnimationSpeed, LuaBindNumber<T, &T::PortraitAnimationSpeed>);
    LUA_BIND(t, BuildStatTable, LuaBindHeld<T, &T::BuildStatTable>);
    LUA_BIND(t, ClickOnUnit, LuaBindHeld<T, &T::ClickOnUnit>);
    LUA_BIND(t, ClickOnLocation, LuaBindHeld<T, &T::ClickOnLocation>);
    LUA_BIND(t, OnStruck, LuaBindHeld<T, &T::OnStruck>);
    LUA_BIND(t, OnDeath, LuaBindHeld<T, &T::OnDeath>);
    LUA_BIND(t, OnEndDying, LuaBindHeld<T, &T::OnEndDying>);
    // Another spelling that reaches the same OnEndDying handler.
    LUA_BIND(t, OnEndDieing, LuaBindHeld<T, &T::OnEndDying>);
    LUA_BIND(t, OnDecaying, LuaBindHeld<T, &T::OnDecaying>);
    LUA_BIND(t, OnSpeak, LuaBindHeld<T, &T::OnSpeak>);
    LUA_BIND(t, OnOneHP, LuaBindHeld<T, &T::OnOneHP>);
    LUA_BIND(t, AddActioner, CLuaBind_Method<T, Script_AddActioner>);
    LUA_BIND(t, GetActioner, CLuaBind_Method<T, Script_GetActioner>);
}

void RegisterObjectNames(LuaInterfacePropertyManager<O>& o)
{
    LUA_BIND(o, CurPlayerMask, LuaBindResource<O, &O::CurPlayerMask, lua_type::Texture>);
    LUA_BIND(o, View, LuaBindNumber<O, &O::View>);
    LUA_BIND(o, ViewHeightBonus, LuaBindNumber<O, &O::ViewHeightBonus>);
    LUA_BIND(o, HitPoints, CLuaBind_Accessor<O, PushHitPoints, AssignHitPoints>);
    LUA_BIND(o, HitPointCap, CLuaBind_Accessor<O, PushHitPointCapO, AssignAtLeastOne<O>>);
    LUA_BIND(o, HealthPercent, CLuaBind_Accessor<O, PushHealth>);
    LUA_BIND(o, DefenceRating, LuaBindNumber<O, &O::DefenceRating>);
    LUA_BIND(o, DeathPoseWaitCount, CLuaBind_Accessor<O, PushDeathPose, AssignDeathPose>);
    LUA_BIND(o, DamageAbsorbtion, CLuaBind_Accessor<O, PushObjectAbsorption>);
    LUA_BIND(o, DamageResistance, CLuaBind_Accessor<O, PushObjectResistance>);
    LUA_BIND(o, DefenceBonus, CLuaBind_Accessor<O, PushObjectBonus>);
    LUA_BIND(o, ArmorBonus, CLuaBind_Accessor<O, PushObjectBonus>);
    LUA_BIND(o, GatheringType, LuaBindNumber<O, &O::GatheringType>);
    LUA_BIND(o, ResourceType, LuaBindNumber<O, &O::ResourceType>);
    LUA_BIND(o, ResourceAmount, LuaBindNumber<O, &O::ResourceAmount>);
    LUA_BIND(o, ResourceDecayCounter, CLuaBind_Accessor<O, PushZero, Ignore>);
    LUA_BIND(o, Selectable, LuaBindObjectFlag<O, GMapObjectBase::Selectable>);
    LUA_BIND(o, Targetable, LuaBindObjectFlag<O, GMapObjectBase::Targetable>);
    // This accessor is given no assign function, while _TargetedCount below binds the same field
    // as a number property.
    LUA_BIND(o, TargetedCount, CLuaBind_Accessor<O, PushTargeted>);
    LUA_BIND(o, NotifyPlayer, CLuaBind_Accessor<O, PushNotifyPlayer>);
    LUA_BIND(o, cpmk, CLuaBind_Accessor<O, PushNil, AssignPlayerMaskKey>);
    LUA_BIND(o, DoDamage, CLuaBind_Method<O, Script_DoDamage>);
    LUA_BIND(o, DoWeaponDamage, CLuaBind_Method<O, Script_DoWeaponDamage>);
    LUA_BIND(o, MarkHit, CLuaBind_Method<O, Script_MarkHit>);
    LUA_BIND(o, CanBeGatheredFrom, CLuaBind_Method<O, Script_CanBeGatheredFrom>);
    LUA_BIND(o, HideActioner, CLuaBind_Method<O, Script_ActionerMask<MaskOp::hide>>);
    LUA_BIND(o, ShowActioner, CLuaBind_Method<O, Script_ActionerMask<MaskOp::show>>);
    LUA_BIND(o, GreyActioner, CLuaBind_Method<O, Script_ActionerMask<MaskOp::grey>>);
    LUA_BIND(o, UngreyActioner, CLuaBind_Method<O, Script_ActionerMask<MaskOp::ungrey>>);
    LUA_BIND(o, IsGreyedActioner, CLuaBind_Method<O, Script_ActionerMask<MaskOp::is_greyed>>);
    LUA_BIND(o, RedActioner, CLuaBind_Method<O, Script_ActionerMask<MaskOp::red>>);
    LUA_BIND(o, UnredActioner, CLuaBind_Method<O, Script_ActionerMask<MaskOp::unred>>);
    LUA_BIND(o, IsRededActioner, CLuaBind_Method<O, Script_ActionerMask<MaskOp::is_reded>>);
    LUA_BIND(o, AddToNumberedGroup, CLuaBind_Method<O, Script_NumberedGroup<true>>);
    LUA_BIND(o, RemoveFromNumberedGroup, CLuaBind_Method<O, Script_NumberedGroup<false>>);
    LUA_BIND(o, RemoveFromAllNumberedGroups, CLuaBind_Method<O, Script_RemoveFromAllNumberedGroups>);
    LUA_BIND(o, PlaySfxForOwner, CLuaBind_Method<O, Script_PlaySfxForOwner>);
    LUA_BIND(o, _TargetedCount, LuaBindNumber<O, &O::TargetedCount>);
}

// Writes through the returned reference, so the functions land in this state's own type entry. A
// null set means the type gets no assignment function.
void RegisterSubTable(LuaState* L, const char* name, LuaCFunction get, LuaCFunction set)
{
    LuaHandleType& type = L->RegisterHandleType(name);
    type.get = get;
    type.set = set;
}

} // namespace

// Checks in two stages: the first lambda accepts the handle by its type name, the second finds the
// template by serial. A further family derived from this one has to join the name list before its
// templates can act as receivers here.
GUnitBITemplate* LuaCheckSelfBITemplate(LuaState* L)
{
    return LuaResolveSelf<T>(
        L, "BITemplate",
        [](LuaState* S, int tag) {
            for (const char* type : {"BIObjectTemplate", "BuildingObjectTemplate", "CreatureObjectTemplate",
                                     "BattalionTemplate"})
                if (LuaIsHandleTypeNamed(S, tag, type))
                    return true;
            return false;
        },
        [](uint64_t serial) { return BIFamily::FindTemplate(static_cast<uint32_t>(serial)); });
}

GUnitBI* LuaCheckSelfBI(LuaState* L)
{
    return LuaResolveSelf<O>(L, "BIObject", LuaIsBIGroupTag,
                             [](uint64_t id) { return BIFamily::FindObject(static_cast<uint32_t>(id)); });
}

// The handle types must be registered before a script reads members such as DamageResistance,
// since PushSubTable gives nil for an unregistered name.
void LuaSetUp_BI(LuaState* L)
{
    LuaSetUpFamily<BIFamily>(L, [](auto& tables) {
        RegisterTemplateNames(tables.templates);
        RegisterObjectNames(tables.objects);
    });
    for (const char* name : {"NewUnitBITemplate", "NewBIObjectTemplate", "NewUnitBareInteractiveTemplate"})
        L->RegisterFunction(name, LuaNewObjectTemplate<BIFamily>);
    RegisterSubTable(L, "DamageAbsorbtion", DamageGet<&T::DamageAbsorbtion, &O::DamageAbsorbtion>, AbsorptionSet);
    RegisterSubTable(L, "DamageResistance", DamageGet<&T::DamageResistance, &O::DamageResistance>, ResistanceSet);
    RegisterSubTable(L, "DefenceBonus", BonusGet, BonusSet);
    // No set function: entries are added through AddActioner or by reading one past the end.
    RegisterSubTable(L, "ActionerList", ActionerListGet, nullptr);
    RegisterSubTable(L, "ResourceDropOffList", DropOffGet, DropOffSet);
}
