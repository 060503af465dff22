/*
 * Carries a player-owned unit through its life on the map: it copies starting values from a shared
 * template, joins its owner and a per-player sector list, takes damage, leaves a corpse and holds
 * garrisoned creatures. HeartBeat drives each step through StepUnit: script event, resource decay,
 * production, the base step that draws through UpdateTwin, then the garrison; the state hash comes
 * last. Script handlers live on the template, so one that fails in CallHandler is switched off for
 * all units sharing it. Player selects the sector list, so it must change only while the unit is
 * unlinked.
 */
#include "game/unit_bi.h"

#include "game/dead_object.h"
#include "game/player.h"
#include "game/unit_creature.h"
#include "game/step.h"
#include "pathfinding/owner_availability.h"
#include "render/animation.h"
#include "render/resources.h"
#include "scene/render_twin.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "scenario/map_sector.h"
#include "script/handle_names.h"
#include "script/state.h"
#include "script/table.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

void GUnitBI::CollectActioners(LuaState* L, GActionerEntries& entries, GTexture* default_texture)
{
    if (GUnitBITemplate* t = BITemplate())
        for (const auto& a : t->Actioners)
            a->CollectForObject(L, entries, this, default_texture);
}

namespace {

// Brings a 64-bit result back into 32 bits by clamping, so a huge loss ends at the lowest int32
// value instead of wrapping round to positive hit points.
int32_t Saturate(int64_t v)
{
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

// Truncation toward zero; NaN gives 0 and the ends of the range saturate.
int32_t TruncOrSaturate(float v)
{
    // NaN fails both range comparisons below, so it has to be caught first or it would reach the
    // cast, which is undefined for it.
    if (std::isnan(v))
        return 0;
    // The float constant rounds up to 2147483648, one past the largest int32, so a value equal to
    // it must saturate too and the comparison is not a strict one.
    if (v >= 2147483647.0f)
        return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Guards the arrays indexed by player; a slot that fails here must not be used as an index into
// Relations, PlayerModifiers or the sector's player lists.
bool ValidSlot(int32_t slot) { return slot >= 0 && slot < GUnitBITemplate::player_count; }


// Calls a handler with the object first and what push_arguments pushes; a
// failing handler is cleared. The first result stays on the stack at top + 1.
template <class PushArguments>
bool CallHandler(LuaState* L, GMapObjectBase* object, const char* name, CLuaObjectRef& handler, int nresults,
                 PushArguments push_arguments)
{
    // The call expects the function below its arguments, so the order is handler, object, then the
    // extras. The callback must return exactly how many values it pushed, since that number
    // becomes part of the argument count.
    L->PushObjectRef(handler);
    object->PushScriptValue(L);
    const int nargs = 1 + push_arguments();
    if (L->CallFunction(name, nargs, nresults) != 0) {
        // The reference belongs to the caller, usually a template field, so an error is met once
        // and later calls find the handler empty.
        handler.Reset();
        return false;
    }
    return true;
}

std::string KeyText(const LuaValue& key)
{
    if (key.IsString())
        return std::string(key.s->bytes, key.s->length);
    char text[32];
    // Five significant digits: 1.5 becomes "1.5" and 100000 becomes "1e+05". A numeric key 1 and a
    // string key "1" give the same text.
    std::snprintf(text, sizeof text, "%.5g", static_cast<double>(key.n));
    return text;
}

} // namespace

// Absorption comes off first as flat points, then resistance as a percentage of the rest. A hit of
// 30 against absorption 10 and resistance 50 loses 50 * 20 / 100 = 10; a hit no larger than the
// absorption loses nothing.
int64_t DamageLoss(int32_t damage, uint8_t absorption, uint8_t resistance)
{
    if (damage <= absorption)
        return 0;
    // Integers: the float form of this product misses whole points (30 - 10 at 50 % must lose 10).
    return (static_cast<int64_t>(100 - resistance) * (static_cast<int64_t>(damage) - absorption)) / 100;
}

// Height above the terrain scales the bonus share of the view, a full share at 132 units. View 10
// with bonus 0.5 at height 132 gives 10 + 132 * 5 / 132 = 15. Standing below the terrain shortens
// the radius, down to 0 at the least.
float SightRadius(float view, float view_height_bonus, float height_above_terrain)
{
    return std::max(0.0f, view + height_above_terrain * (view * view_height_bonus) / 132.0f);
}

// --- template ---

GUnitBITemplate::GUnitBITemplate(const std::string& name) : GUnitObjectTemplate(name) {}

GUnitBITemplate::~GUnitBITemplate() { SetIcon(nullptr); }

// Leaves one value in every case: a handle made from the template's serial, or nil when the state
// has no such handle type registered.
int GUnitBITemplate::PushScriptValue(LuaState* L)
{
    const int tag = LuaFindHandleTag(L, "BIObjectTemplate");
    return (tag < 0 ? L->PushNil() : L->PushHandle(Serial(), tag)), 1;
}

GMapObjectBase* GUnitBITemplate::NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level, float hover,
                                           const float forward[3], const float up[3], int32_t player)
{
    return new GUnitBI(map, this, id, x, y, level, hover, forward, up, OwnerOf(player));
}

// Modifiers hold references to script functions and the counts belong to the running scenario,
// while the template itself can be used again for another one.
void GUnitBITemplate::ResetScenarioState()
{
    for (auto& list : PlayerModifiers)
        list.clear();
    std::fill(std::begin(PlayerCounts), std::end(PlayerCounts), 0);
}

void GUnitBITemplate::SetIcon(GTexture* texture)
{
    // The new texture is acquired before the old one is released, so setting the same icon again
    // cannot drop its last reference in between. Null is allowed and just clears the icon, as the
    // destructor does.
    if (texture)
        render_resources().TextureManager.Acquire(texture);
    if (Icon)
        render_resources().TextureManager.Release(Icon);
    Icon = texture;
}

// Asks the actioner groups in the order they were added, and the first that knows the name wins.
// The -1 means that none does; FindActioner and GetActionerIcon search in the same order, so the
// three agree on a duplicate name.
int32_t GUnitBITemplate::GetActionerIndex(const std::string& name) const
{
    for (const auto& actioner : Actioners)
        if (const int32_t index = actioner->GetIndexByName(name); index >= 0)
            return index;
    return -1;
}

CLuaObjectRef GUnitBITemplate::FindActioner(const std::string& name, const GStanceFunctions&) const
{
    for (const auto& actioner : Actioners)
        if (actioner->GetIndexByName(name) >= 0)
            return actioner->FindFunction(name);
    return {};
}

GTexture* GUnitBITemplate::GetActionerIcon(LuaState* L, const std::string& name, GMapObjectBase* object)
{
    for (const auto& actioner : Actioners)
        if (actioner->GetIndexByName(name) >= 0)
            return actioner->GetIconByName(L, name, object);
    return nullptr;
}

std::shared_ptr<GActionerTemplate> GUnitBITemplate::AddActioner(const std::string& name)
{
    // Every group gets a pointer to the same counter in this template, so the template has to stay
    // at its address while its groups are in use.
    Actioners.push_back(std::make_shared<GActionerTemplate>(name, &ActionerCounter));
    return Actioners.back();
}

void GUnitBITemplate::ApplyPlayerModifiers(LuaState* L, int32_t player, GMapObjectBase* object)
{
    if (!L || !ValidSlot(player))
        return;
    for (GTemplatePlayerOverride& entry : PlayerModifiers[player]) {
        if (entry.ScriptValue.IsEmpty())
            continue;
        // One guard per entry restores the stack before the next modifier runs, whether the call
        // succeeded or failed. A modifier that fails is emptied and skipped for later units.
        LuaStackGuard guard(L);
        CallHandler(L, object, "ApplyPlayerModifiers", entry.ScriptValue, 0, [] { return 0; });
    }
}

// --- object ---

GUnitBI::GUnitBI(GAIMap* map, GUnitBITemplate* t, uint32_t id, float x, float y, uint32_t level, float hover,
                 const float forward[3], const float up[3], int32_t player)
    : GUnitObject(map, t, id, x, y, level, hover, forward, up), View(t->View), ViewHeightBonus(t->ViewHeightBonus),
      Player(ValidSlot(player) ? player : 0), HitPoints(t->HitPointCap), HitPointCap(t->HitPointCap),
      DefenceRating(t->DefenceRating), GatheringType(t->GatheringType), ResourceType(t->ResourceType),
      ResourceAmount(t->ResourceAmount)
{
    std::copy(std::begin(t->DamageAbsorbtion), std::end(t->DamageAbsorbtion), DamageAbsorbtion);
    std::copy(std::begin(t->DamageResistance), std::end(t->DamageResistance), DamageResistance);
    std::copy(std::begin(t->DefenceBonus), std::end(t->DefenceBonus), DefenceBonus);
    // Only the local player's own units count as seen from the start; others become so when
    // UpdateTwin first draws them.
    Seen = Player == LocalPlayer();
    // The owner files the object by its kind: buildings and creatures register from their own constructors.
    if (!t->IsBuilding() && !t->IsCreature())
        RegisterWithOwner();
    if (t->Killable)
        Flags |= Killable;
    // The unit holds its own references to the icon and the actioner textures, which the
    // destructor gives back.
    render_resources().TextureManager.Acquire(t->Icon);
    for (const auto& actioner : t->Actioners)
        render_resources().TextureManager.Acquire(actioner->IconTexture);
    // A negative fog view means "same as View". The first unit built writes the resolved value
    // into the shared template, so later changes to View do not carry over to it.
    if (t->FogofWarView < 0.0f)
        t->FogofWarView = t->View;
    CurPlayerMask = GResourceEntry(t->Textures, t->DefaultPlayerMask);
    for (const auto& actioner : t->Actioners)
        actioner->CollectDefaultMasks(ShownActioners, GreyedActioners, RededActioners);
}

GUnitBI::~GUnitBI()
{
    if (GUnitBITemplate* t = BITemplate(); t && ID) {
        render_resources().TextureManager.Release(t->Icon);
        for (const auto& actioner : t->Actioners)
            render_resources().TextureManager.Release(actioner->IconTexture);
    }
    ReleaseGarrison();
}

void GUnitBI::ReleaseGarrison()
{
    // The list is emptied before anything is deleted, so code reached from a creature's destructor
    // finds no half-deleted garrison here.
    std::deque<GUnitCreature*> inside;
    inside.swap(GarrisonList);
    for (GUnitCreature* creature : inside)
        delete creature;
}

void GUnitBI::RegisterWithOwner()
{
    if (GPlayer* owner = Owner())
        owner->AddObject(this);
}

GPlayer* GUnitBI::Owner() const { return Map ? Map->host.Player(Player) : nullptr; }

int32_t GUnitBI::LocalPlayer() const
{
    // The -1 returned without a scenario equals no valid Player, so such a unit is never taken for
    // the local player's.
    const GScenario* scenario = Scenario();
    return scenario ? scenario->LocalPlayerIndex() : -1;
}

// The list depends on the current Player, so linking and unlinking must happen under the same
// value or the unit is looked for in the wrong list.
GMapObjectList& GUnitBI::SectorList(GAIMapSector& sector) const { return sector.players[Player].bis; }

void GUnitBI::LinkToSector(GAIMapSector* sector) { sector->Link(SectorList(*sector), this); }

void GUnitBI::UnlinkFromSector(GAIMapSector* sector) { sector->Unlink(SectorList(*sector), this); }

void GUnitBI::MarkSectorChanged(GAIMapSector* sector)
{
    // Both levels are marked, the player's list and the sector as a whole, so either one shows the
    // change when checked alone.
    SectorList(*sector).changed = 1;
    sector->changed = 1;
}

int GUnitBI::PushScriptValue(LuaState* L)
{
    const int tag = LuaFindHandleTag(L, lua_type::BIObject);
    return (tag < 0 ? L->PushNil() : L->PushHandle(ID, tag)), 1;
}

void GUnitBI::DoWeaponDamage(const int32_t damage[damage_type_count])
{
    // A unit already at zero takes no more damage, so a further hit cannot run the death handler
    // again.
    if (HitPoints <= 0)
        return;
    // Every damage type is subtracted before death is judged, so Kill runs at most once per hit,
    // however many types would have been fatal alone.
    for (int i = 0; i < damage_type_count; ++i)
        HitPoints = Saturate(static_cast<int64_t>(HitPoints) - DamageLoss(damage[i], DamageAbsorbtion[i],
                                                                          DamageResistance[i]));
    if (Flags & Killable) {
        if (HitPoints <= 0)
            Kill();
    } else if (HitPoints < 1) {
        // A unit that cannot be killed stops at 1. This writes the field directly, so OnOneHP,
        // which belongs to SetHitPoints, does not fire.
        HitPoints = 1;
    }
}

void GUnitBI::Kill()
{
    // Hit points are zeroed before the handler runs, so OnDeath can save the unit by setting them
    // above zero.
    HitPoints = 0;
    if (GUnitBITemplate* t = BITemplate())
        CallAnimationEvent(MainState(), "OnDeath", t->OnDeath);
    // Read again after the handler: raised hit points call the death off, and a unit already
    // flagged Removed must not leave a second corpse.
    if (HitPoints > 0 || (Flags & Removed))
        return;
    Flags |= Removed;
    if (!Template)
        return;
    GScenario* scenario = Scenario();
    const uint32_t id = scenario ? scenario->NewMapObjectID(Template->Name) : 0;
    auto* corpse = new GDeadObject(Map, Template, id, X, Y, MapLevel, Hover, Forward, Up, Player);
    // The corpse takes over the current look, including what OnDeath has just changed, so the
    // death animation goes on without a visible jump.
    corpse->CurMesh = CurMesh;
    corpse->CurTexture = CurTexture;
    corpse->CurNormalMap = CurNormalMap;
    corpse->CurOverlay = CurOverlay;
    corpse->CurAnimation = CurAnimation;
    corpse->CurPlayerMask = CurPlayerMask;
    corpse->Transparency = Transparency;
    std::copy(std::begin(Scale), std::end(Scale), corpse->Scale);
    if (CurAnimation) {
        // The end is held to the start of the last frame so that the corpse stops on it. With 10
        // frames of duration 2 the limit is 9 * 2 = 18; an animation with no frames gives 0.
        const float last_frame = static_cast<float>(CurAnimation->frame_count > 0 ? CurAnimation->frame_count - 1 : 0);
        corpse->AnimationEnd = std::min(AnimationEnd, last_frame * CurAnimation->frame_duration);
        corpse->AnimationPosition = AnimationPosition;
    }
    if (corpse->Sector)
        corpse->LinkToSector(corpse->Sector);
    else
        delete corpse; // off every map: nothing would ever remove it
}

void GUnitBI::SetHitPoints(int32_t value)
{
    // Dead units stay dead here: a positive value is ignored once hit points have reached zero.
    if (HitPoints <= 0)
        return;
    if (value <= 0) {
        Kill();
        return;
    }
    if (value == HitPoints)
        return;
    HitPoints = value;
    // Fires only on a change to exactly 1, since an unchanged value has already returned.
    if (value == 1)
        if (GUnitBITemplate* t = BITemplate())
            CallEvent(MainState(), "OnOneHP", t->OnOneHP);
}

void GUnitBI::OnStruck(GUnitCreature* attacker)
{
    GUnitBITemplate* t = BITemplate();
    LuaState* L = MainState();
    if (!t || !L || t->OnStruck.IsEmpty())
        return;
    LuaStackGuard guard(L);
    CallHandler(L, this, "OnStruck", t->OnStruck, 0, [&] {
        // The handler gets its second argument even without an attacker, as nil, so the argument
        // count stays fixed.
        attacker ? attacker->PushScriptValue(L) : L->PushNil();
        return 1;
    });
}

bool GUnitBI::ClickOnUnit(LuaState* L, GMapObjectBase* target, bool flag)
{
    GUnitBITemplate* t = BITemplate();
    if (!t || !L || t->ClickOnUnit.IsEmpty())
        return false;
    LuaStackGuard guard(L);
    // Taken before the handler is pushed, so the single result can be found at top + 1.
    const int top = L->GetTop();
    if (!CallHandler(L, this, "ClickOnUnit", t->ClickOnUnit, 1, [&] {
            target ? target->PushScriptValue(L) : L->PushNil();
            L->PushBoolean(flag);
            return 2;
        }))
        return false;
    const LuaValue* result = L->Slot(top + 1);
    if (!result || result->IsNil())
        return false;
    // Lua's own truth rule: nil and false mean not handled, while any other value, the number 0
    // included, counts as handled.
    return result->tag != LUA_TBOOLEAN || result->u != 0;
}

void GUnitBI::OnSpeak(int kind)
{
    GUnitBITemplate* t = BITemplate();
    LuaState* L = MainState();
    if ((Flags & Garrisoned) || !t || !L || t->OnSpeak.IsEmpty())
        return;
    LuaStackGuard guard(L);
    CallHandler(L, this, "OnSpeak", t->OnSpeak, 0, [&] {
        L->PushNumber(static_cast<float>(kind));
        return 1;
    });
}

void GUnitBI::ActionerPressed(LuaState* L, const std::string& name, CLuaObjectRef& handler, int first, int last)
{
    if ((Flags & Garrisoned) || handler.IsEmpty() || !L)
        return;
    // Set before the call, so the name is already current while the handler runs.
    if (GScenario* scenario = Scenario())
        scenario->Host().SetCurrentActioner(name);
    LuaStackGuard guard(L);
    L->PushObjectRef(handler);
    PushScriptValue(L);
    // Copies the caller's stack slots first to last behind the object. Slots 3 to 4 make three
    // arguments in all; a last below first passes the object alone.
    for (int i = first; i <= last; ++i)
        L->PushValue(i);
    L->CallFunction("ActionerPressed", 1 + std::max(0, last - first + 1), 0);
}

void GUnitBI::GetStatTable(LuaState* L, int table, int32_t number)
{
    GUnitBITemplate* t = BITemplate();
    if (!t || !L || t->BuildStatTable.IsEmpty())
        return;
    LuaStackGuard guard(L);
    if (table)
        L->PushValue(table);
    else
        L->PushNewTable();
    // The absolute index is kept because the handler and its arguments are pushed above the table,
    // and the same slot is read again after the call.
    const int stats = L->GetTop();
    if (!CallHandler(L, this, "GetStatTable", t->BuildStatTable, 0, [&] {
            L->PushValue(stats);
            L->PushNumber(static_cast<float>(number));
            return 2;
        }))
        return;
    const LuaValue* filled = L->Slot(stats);
    if (!filled || !filled->IsTable())
        return;
    LuaValue key, value;
    while (filled->t->Next(key, value)) {
        // Entries with other kinds of key or value are skipped. What is kept is merged into Stats,
        // so a key the handler no longer fills keeps its earlier value.
        if (!key.IsString() && !key.IsNumber())
            continue;
        GStat stat;
        // The first member tells which of the others holds the value: 1 the number, 2 the boolean,
        // 3 the string.
        if (value.IsNumber())
            stat = {1, value.n, false, {}};
        else if (value.tag == LUA_TBOOLEAN)
            stat = {2, 0.0f, value.u != 0, {}};
        else if (value.IsString())
            stat = {3, 0.0f, false, std::string(value.s->bytes, value.s->length)};
        else
            continue;
        Stats[KeyText(key)] = stat;
    }
}

bool GUnitBI::CanTarget(const GUnitBI* other) const
{
    const GUnitBITemplate* t = BITemplate();
    if (other->Flags & HideFromEnemies)
        return false;
    // Tested before the hit points, so a lootable unit can be targeted even at zero when bit 0 is
    // set.
    if (t && (t->TargetIncludeSubTypes & 1u) && (other->Flags & Lootable))
        return true;
    if (other->HitPoints <= 0)
        return false;
    if (!t)
        return true; // no template: nothing excludes
    // The modulo keeps the shift within 32 bits, so subtype 35 shares bit 3 with subtype 3.
    const uint32_t bit = 1u << (static_cast<uint32_t>(other->Template ? other->Template->SubType : 0) % 32);
    const GPlayer* owner = Owner();
    // With relation 2 the rule turns round: the subtype must be listed to be allowed, whereas
    // other units are allowed unless one of the two exclude masks names them.
    if (owner && ValidSlot(other->Player) && owner->Relations[other->Player] == 2)
        return (t->TargetIncludeSubTypes & bit) != 0;
    return !(t->AutoTargetExcludeSubTypes & bit) && !(t->TargetExcludeSubTypes & bit);
}

float GUnitBI::GetSightRange() const
{
    const float terrain = Map ? Map->GetTerrainHeight(X, Y) : 0.0f;
    return SightRadius(View, ViewHeightBonus, Elevation + Hover - terrain);
}

uint64_t GUnitBI::GetBlockingMask() const
{
    const GUnitObjectTemplate* t = UnitTemplate();
    const uint32_t exclude = t ? t->WalkMeshExcludeSubTypes : 0;
    // Subtypes take the bits from 9 up, inverted so that a set bit blocks: excluding subtype 2
    // clears bit 11. Inverting in 32 bits before widening keeps the bits above 40 clear. The low
    // bits hold the players whose relation is 1 or 2.
    uint64_t mask = static_cast<uint64_t>(static_cast<uint32_t>(~exclude)) << 9;
    if (const GPlayer* owner = Owner())
        for (int i = 0; i < GUnitBITemplate::player_count; ++i)
            if (owner->Relations[i] == 1 || owner->Relations[i] == 2)
                mask |= uint64_t(1) << i;
    return mask;
}

void GUnitBI::SetPlayer(int32_t player)
{
    const GUnitBITemplate* t = BITemplate();
    if ((t && t->ForceGaia) || player == Player || !ValidSlot(player))
        return;
    // The old owner and the selections must let go while Player still names the old slot; the new
    // owner is looked up only after the change.
    if (GPlayer* owner = Owner())
        owner->RemoveObject(this);
    if (GScenario* scenario = Scenario())
        scenario->RemoveUnitFromSelections(this);
    // A garrisoned creature is in no list and stays out of them.
    const bool linked = Sector && SectorNext != Unlinked();
    // Unlinking needs the old Player to find the right list, and linking needs the new one.
    if (linked)
        UnlinkFromSector(Sector);
    Player = player;
    if (linked)
        LinkToSector(Sector);
    if (GPlayer* owner = Owner())
        owner->AddObject(this);
}

void GUnitBI::RefreshActionersIfSelected()
{
    GPlayer* owner = Owner();
    if (!owner || owner->Selection.Entries.empty())
        return;
    const GPlayerSelectionEntry& first = owner->Selection.Entries.front();
    const GBattalion* battalion = GetBattalion();
    // Only the first selection entry counts, matched either as this unit or as the battalion it
    // belongs to; a unit further down causes no refresh.
    if (first.Unit == this || (battalion && first.Battalion == battalion))
        owner->ActionersChanged = true;
}

void GUnitBI::OnCreation(LuaState* L, bool fire)
{
    GUnitBITemplate* t = BITemplate();
    if (!t)
        return;
    if (fire && UnitAIEnabled())
        CallEvent(L, "OnCreation", t->OnCreation);
    // Runs after the creation event and even when that event is held back, so a unit created
    // silently still gets its owner's modifiers.
    t->ApplyPlayerModifiers(L, Player, this);
    GUnitObject::OnCreation(L, false);
}

void GUnitBI::OnDestruction()
{
    GUnitObject::OnDestruction();
    if (GScenario* scenario = Scenario())
        scenario->RemoveUnitFromSelections(this);
    if (GPlayer* owner = Owner())
        owner->RemoveObject(this);
    // Creatures inside go down with the building. They are flagged Removed and handed to the map's
    // released list, or deleted here if there is no map to take them.
    for (GUnitCreature* creature : GarrisonList) {
        creature->Flags |= Removed;
        if (Map)
            Map->ReleasedUnits.push_back(creature);
        else
            delete creature;
    }
    // Ownership has moved on, so the list must be empty before the destructor's ReleaseGarrison
    // could delete the same creatures again.
    GarrisonList.clear();
}

bool GUnitBI::HasPortalRoom(int32_t argument) const
{
    const GUnitBITemplate* t = BITemplate();
    if (!t)
        return false;
    cpath_garrison_numbers numbers;
    numbers.garrison_count = static_cast<uint32_t>(GarrisonList.size());
    numbers.second_count = static_cast<uint32_t>(GarrisonCalledSlots.size());
    numbers.first_limit = static_cast<uint32_t>(t->GarrisonCap);
    numbers.second_limit = static_cast<uint32_t>(t->GarrisonManualCap);
    return cpath_garrison_has_room(numbers, argument);
}

bool GUnitBI::AddGarrisonUnit(GUnitCreature* creature, int buffer)
{
    const GUnitBITemplate* t = BITemplate();
    // The larger of the two caps applies, so 5 and 8 admit eight creatures. The 0 keeps a negative
    // cap from turning into a huge size_t.
    const size_t cap = t ? static_cast<size_t>(std::max({t->GarrisonCap, t->GarrisonManualCap, 0})) : 0;
    if (GarrisonList.size() >= cap) {
        creature->Flags &= ~Garrisoned;
        return false;
    }
    creature->DropDest();
    if (creature->Sector && creature->SectorNext != Unlinked())
        creature->UnlinkFromSector(creature->Sector);
    // Both links carry the marker for "in no list", which SetPlayer checks before it unlinks. From
    // here on the garrison list owns the creature.
    creature->SectorNext = creature->SectorPrevious = Unlinked();
    creature->Flags |= Garrisoned;
    creature->HideTwinOfBuffer(buffer);
    GarrisonList.push_back(creature);
    return true;
}

void GUnitBI::GarrisonStep(int buffer)
{
    if (GarrisonList.empty())
        return;
    for (GUnitCreature* creature : GarrisonList)
        creature->HideTwinOfBuffer(buffer);
    GUnitCreature* front = GarrisonList.front();
    // Only the front creature counts down, one per step, and it holds up those behind it. A wait
    // of 3 uses three steps, and the fourth tries to release it.
    if (int32_t* wait = front->FirstTaskWaitCount(); wait && *wait > 0) {
        --*wait;
        return;
    }
    if (!Map)
        return;
    front->Map = Map;
    const GUnitObjectTemplate* ct = front->UnitTemplate();
    const float radius = (ct ? ct->CollisionRadius : 0.0f) * std::max(front->Scale[0], front->Scale[1]);
    // A creature with no usable location leaves from the building.
    const bool usable = std::isfinite(front->X) && std::isfinite(front->Y);
    // Units leaving a building take the nearest spot no creature is headed for.
    gpath_location spot{usable ? front->X : X, usable ? front->Y : Y, static_cast<int32_t>(front->MapLevel)};
    // With no free spot the creature stays at the front and tries again next step. The finite
    // checks keep a bad radius or position from reaching its coordinates.
    if (!std::isfinite(radius) || !Map->FindFreeSpotNear(nullptr, spot, radius) || !std::isfinite(spot.x) ||
        !std::isfinite(spot.y))
        return;
    front->X = spot.x;
    front->Y = spot.y;
    front->LastPassableX = spot.x;
    front->LastPassableY = spot.y;
    // Its next step starts from PositionEnd: it would walk back out where it went in.
    front->PositionEnd[0] = spot.x;
    front->PositionEnd[1] = spot.y;
    // At most one creature leaves per step, passing from this list to the map's.
    Map->ReleasedUnits.push_back(front);
    GarrisonList.pop_front();
}

bool GUnitBI::IsDrawnThisStep() const
{
    const GUnitBITemplate* t = BITemplate();
    if (!CurMesh || (Flags & Garrisoned) || !t)
        return false;
    const GScenario* scenario = Scenario();
    const int32_t local = LocalPlayer();
    if (!((scenario && scenario->Settings().DrawHiddenUnits) || !t->VisibleOnlyByOwner || Player == local))
        return false;
    // Fog hides only units not yet seen whose template asks for it, and never those of player 0.
    // UpdateTwin sets Seen, so a unit drawn once stays visible under fog.
    if (!Seen && t->HideInFogofWar && Player != 0 && scenario && scenario->FogHides(*Map, X, Y))
        return false;
    return true;
}

float GUnitBI::TwinSightRadius() const
{
    const GUnitBITemplate* t = BITemplate();
    const int32_t local = LocalPlayer();
    const GPlayer* local_player = Map && local >= 0 ? Map->host.Player(local) : nullptr;
    // Only the local player's units and those of players sharing their view open up the fog; the
    // rest report a radius of 0.
    if (!t || !(Player == local || (local_player && local_player->ShareView[Player])))
        return 0.0f;
    const float terrain = Map ? Map->GetTerrainHeight(X, Y) : 0.0f;
    return SightRadius(t->FogofWarView, ViewHeightBonus, Elevation + Hover - terrain);
}

void GUnitBI::UpdateTwin(int buffer)
{
    const GUnitBITemplate* t = BITemplate();
    if (!IsDrawnThisStep()) {
        HideTwin(buffer);
        return;
    }
    Seen = 1;
    // The template is not null here, because IsDrawnThisStep refuses a unit without one.
    GFXModeledObject* twin = Twins.GetOrCreate(buffer, ID, Template, CurMesh, t->MaxDrawDistance);
    SyncGFXTwin(*twin);
    twin->movement.reset(); // interactive units that are not creatures stand still
    FinishTwin(*twin, buffer);
}

void GUnitBI::FinishTwin(GFXModeledObject& twin, int buffer)
{
    const GUnitBITemplate* t = BITemplate();
    twin.SetMaskTexture(CurPlayerMask);
    twin.player = Player;
    twin.viewRadius = TwinSightRadius();
    // Sets or clears each bit, because the twin is reused from step to step and would otherwise
    // keep an old flag.
    auto mark = [&](uint32_t bit, bool on) { twin.flags = on ? (twin.flags | bit) : (twin.flags & ~bit); };
    mark(GFXMapObjectBase::NoShadow, !(Transparency > 0.0f && t->CastsShadow));
    mark(GFXMapObjectBase::NoReflection, !t->HasReflection);
    // A dead or fully transparent unit cannot be picked, whatever its own flags say.
    const bool pickable = HitPoints >= 1 && Transparency > 0.0f;
    mark(GFXMapObjectBase::Selectable, pickable && (Flags & Selectable));
    mark(GFXMapObjectBase::Targetable, pickable && (Flags & Targetable));
    GFXMapScene* scene = Map ? Map->scenes[buffer & 1] : nullptr;
    if (scene)
        twin.PlaceInSector(scene, X, Y);
    SyncChildren(scene, buffer, Map, DrawSettings().fade_top && t->FadeTop, &twin);
}

void GUnitBI::StepUnit(int buffer, const bool turn_flags[3])
{
    GUnitBITemplate* t = BITemplate();
    LuaState* L = MainState();
    if (t && turn_flags && turn_flags[0] && UnitAIEnabled())
        CallAnimationEvent(L, "HeartBeat", t->OnHeartBeat);
    // The rate is the time one unit of resource lasts: at 4, a quarter of the step time goes each
    // step. Testing for a positive rate also avoids dividing by zero.
    if (t && ResourceAmount > 0.0f && t->ResourceDecayRate > 0.0f)
        ResourceAmount -= step_seconds / t->ResourceDecayRate;
    StepProduction(L);
    // The event has run: the unit-object step advances the animation and
    // draws (UpdateTwin); the garrison step touches only the creatures' twins.
    const bool no_event[3] = {false, turn_flags && turn_flags[1], turn_flags && turn_flags[2]};
    GUnitObject::HeartBeat(buffer, no_event, nullptr);
    GarrisonStep(buffer);
}

uint32_t GUnitBI::MixState(uint32_t h, const uint32_t* extra)
{
    h = StepMix(h, ID);
    // Without the thorough check only the ID is mixed in, so hashes can be compared only between
    // runs with the same setting.
    if (!SimSettings().DoThoroughOutofSyncCheck)
        return h;
    // Floats go in as their exact bits, so even the smallest drift changes the value mixed in.
    h = StepMix(h, std::bit_cast<uint32_t>(X) ^ std::bit_cast<uint32_t>(Y));
    // Directions are compared more coarsely, in steps of 1/2048: a component of 0.5 goes in as
    // 1024. TruncOrSaturate keeps the conversion defined for NaN and huge values.
    h = StepMix(h, static_cast<uint32_t>(TruncOrSaturate(Forward2d[1] * 2048.0f)) ^
                       static_cast<uint32_t>(TruncOrSaturate(Forward2d[0] * 2048.0f)));
    h = StepMix(h, std::bit_cast<uint32_t>(Hover));
    h = StepMix(h, std::bit_cast<uint32_t>(Elevation));
    h = StepMix(h, std::bit_cast<uint32_t>(AnimationPosition));
    h = StepMix(h, static_cast<uint32_t>(HitPoints));
    h = StepMix(h, NextRandom());
    if (extra)
        h = StepMix(h, *extra);
    return h;
}

bool GUnitBI::HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash)
{
    StepUnit(buffer, turn_flags);
    // Hashed after the step, so the value covers this step's events, decay and animation. A null
    // pointer skips the hash but not the step.
    if (state_hash)
        *state_hash = MixState(*state_hash, nullptr);
    return false;
}
