// Creature combat: reach, attack positions, the attack and charge orders,
// strikes and their rolls, the reactions of a struck creature and the
// automatic target scan.
//
// Step thread (HeartBeat, handlers) or the main script state's thread between
// steps; no locks. Every roll draws from the rolling object's own seed, so
// results depend only on the order in which objects step.
#include "game/battalion.h"
#include "game/player.h"
#include "game/unit_creature.h"

#include "game/projectile_object.h"
#include "game/step.h"
#include "render/animation.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "script/state.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

namespace {

// Only the two ground axes count; a creature stretched in height gains no reach from it.
float LargerScale(const GUnitObject* o) { return std::max(o->Scale[0], o->Scale[1]); }

float TemplateRadius(const GUnitObject* o)
{
    const GUnitObjectTemplate* t = o->UnitTemplate();
    return t ? t->CollisionRadius : 0.0f;
}

float Distance2(float ax, float ay, float bx, float by)
{
    const float dx = bx - ax, dy = by - ay;
    return dx * dx + dy * dy;
}

// Alive for a strike: hit points left, or lootable when the attacker's template takes loot.
bool Strikeable(const GUnitCreature* attacker, const GUnitBI* target)
{
    if (!target)
        return false;
    if (target->HitPoints > 0)
        return true;
    const GUnitCreatureTemplate* t = attacker->CreatureTemplate();
    return t && (t->TargetIncludeSubTypes & 1u) && (target->Flags & GMapObjectBase::Lootable);
}

GUnitBI* FindUnit(const GMapObjectBase& self, uint32_t id)
{
    GMapObjectBase* o = self.FindObject(id);
    return o ? o->AsBI() : nullptr;
}

gpath_location Here(const GMapObjectBase* o) { return {o->X, o->Y, static_cast<int32_t>(o->MapLevel)}; }

// The 64-bit blocker mask split for the path map.
uint32_t Low(uint64_t mask) { return static_cast<uint32_t>(mask); }
uint32_t High(uint64_t mask) { return static_cast<uint32_t>(mask >> 32); }

// A reachable spot next to the target's footprint for the creature: around
// its box, else on rings around its circle.
bool FindSpotAround(const GUnitObject* target, const GUnitCreature* creature, const gpath_location& from,
                    bool option, gpath_location& out)
{
    // out is written before the first refusal, so a caller finds the target's own location in it
    // even when the result is false.
    out = Here(target);
    const GUnitObjectTemplate* t = target->UnitTemplate();
    if (!target->Map || !t)
        return false;
    if (t->CollisionShape == GUnitObjectTemplate::box_shape) {
        const float centre[2] = {target->X, target->Y};
        // The template's offset is in unscaled model units, so it is scaled here, as are width and
        // length below; the target's forward vector is passed along separately.
        const float offset[2] = {t->CollisionOffset[0] * target->Scale[0], t->CollisionOffset[1] * target->Scale[1]};
        return target->Map->FindSpotAroundFootprint(creature, from, centre, target->Forward2d, offset,
                                                    t->CollisionWidth * target->Scale[0],
                                                    t->CollisionLength * target->Scale[1], out);
    }
    constexpr int32_t rings = 8;
    return target->Map->FindPlacement(creature, option ? 1 : 0, from, out, target->FootprintRadius(), rings);
}

// Where a charge at the target goes: for a ranged weapon the nearest point
// next to the target that a straight line reaches, else the attack position.
bool ChargePosition(GUnitCreature& c, GUnitBI* target, bool unlimited, gpath_location& out)
{
    const WeaponData* w = c.CurrentWeapon();
    if (w && w->Type == ATTACK_PROJECTILE) {
        // Without a map or a path map the target's own location stands as the charge position and
        // the charge is not refused.
        out = Here(target);
        const uint64_t mask = c.PathBlockerMask();
        return !c.Map || !c.Map->PathMap ||
               c.Map->PathMap->find_straight_reachable(Here(&c), out, c.PathRadius(), Low(mask), High(mask), 1024.0f);
    }
    const float here[2] = {c.X, c.Y};
    return c.FindAttackPosition(here, static_cast<int32_t>(c.MapLevel), target, unlimited, out);
}

// The strike of a step's window [position, position + 0.25) of the animation:
// 1 for any strike mark (kind 1), else 2 for a second-strike mark (kind 4), else 0.
int32_t StrikeKind(const GAnimation& animation, float position)
{
    bool first = false, second = false;
    for (uint32_t i = 0; i < animation.events.size(); ++i) {
        const GAnimation::GEvent& e = animation.events[i];
        // The window is half open, so a mark on a step boundary counts once: a mark at 1.25 is
        // outside [1.0, 1.25) and inside the next window [1.25, 1.5).
        if (e.time >= position && e.time < position + step_seconds) {
            first |= e.id == 1;
            second |= e.id == 4;
        }
    }
    return first ? 1 : second ? 2 : 0;
}

// The roll of a strike on the creature's seed against the target's defence.
bool RollHit(GUnitCreature* attacker, const WeaponData& weapon, const GUnitBI* target)
{
    return RollWeaponHit(*attacker, weapon.HitRating, weapon.Type, *target);
}

} // namespace

// --- reach ---

bool GUnitCreature::HasUsableWeapon() const
{
    // A weapon alone is not enough: without the template's OnAttack handler, Attack, AttackOrReady
    // and ScanForTargets all refuse.
    const GUnitCreatureTemplate* t = CreatureTemplate();
    return t && !t->OnAttack.IsEmpty() && CurrentWeapon();
}

float GUnitCreature::EffectiveRange() const
{
    const WeaponData* w = CurrentWeapon();
    if (!w)
        return 0.0f;
    const float ground = Map ? Map->GetTerrainHeight(X, Y) : 0.0f;
    // Height above the ground stretches the range and height below it shortens it, down to zero.
    // With a range of 256, a bonus of 0.5 and 132 units of height the result is 256 * 1.5 = 384.
    return std::max(0.0f, w->Range * (1.0f + (Elevation + Hover - ground) * RangeHeightBonus / 132.0f));
}

float GUnitCreature::Reach() const
{
    // One step of running is added, so that a creature about to close the gap already counts as in
    // reach. With a run speed of 40, a range of 10, a radius of 16 and scale 1 this gives 40 *
    // 0.25 + 16 = 26.
    return (RunSpeed * step_seconds + std::max(EffectiveRange(), TemplateRadius(this))) * LargerScale(this);
}

bool GUnitCreature::InRange(const float point[2], int32_t level, const GUnitBI* target) const
{
    if (!target)
        return false;
    // Striking onto another level takes an effective range above 128; exactly 128 is still
    // refused.
    if (level != static_cast<int32_t>(target->MapLevel) && EffectiveRange() <= 128.0f)
        return false;
    return target->IsWithinRadius2d(point[0], point[1], Reach());
}

bool GUnitCreature::InRangeFrom(const float point[2], int32_t level, GUnitBI* target, bool manual)
{
    if (InRange(point, level, target))
        return true;
    gpath_location spot;
    const float here[2] = {X, Y};
    // A point outside the plain reach also passes when it is the attack position itself, within
    // about 1.41 units. This admits attach points, which may lie farther from the target than
    // Reach. The position is searched from where the creature stands, not from the point.
    return FindAttackPosition(here, static_cast<int32_t>(MapLevel), target, manual, spot) && spot.level == level &&
           Distance2(spot.x, spot.y, point[0], point[1]) <= 2.0f;
}

bool GUnitCreature::FindAttackPosition(const float from[2], int32_t level, GUnitBI* target, bool manual,
                                       gpath_location& out)
{
    const GUnitCreatureTemplate* t = CreatureTemplate();
    if (!t || !target || !target->Template)
        return false;
    // Points listed for the target's name win over those for its subtype. A name entry with an
    // empty list still hides the subtype's points, and the general search below is used.
    const std::vector<GAttachPoint>* points = nullptr;
    if (auto named = t->AttachPointsByName.find(target->Template->Name); named != t->AttachPointsByName.end())
        points = &named->second;
    else if (auto sub = t->AttachPointsBySubType.find(target->Template->SubType); sub != t->AttachPointsBySubType.end())
        points = &sub->second;
    if (points && !points->empty()) {
        const float sx = target->Scale[0], sy = target->Scale[1];
        const float fx = target->Forward2d[0], fy = target->Forward2d[1];
        const GUnitObjectTemplate* tt = target->UnitTemplate();
        const float ox = tt ? tt->CollisionOffset[0] : 0.0f, oy = tt ? tt->CollisionOffset[1] : 0.0f;
        // Scales a template point, then turns it by the target's forward vector. At scale 2 and
        // forward (0, 1) the point (10, 0) becomes (0, 20).
        auto place = [&](float px, float py, float& wx, float& wy) {
            wx = px * sx * fx - py * sy * fy;
            wy = px * sx * fy + py * sy * fx;
        };
        float o[2];
        place(ox, oy, o[0], o[1]);
        float best = 0.0f;
        for (size_t i = 0; i < points->size(); ++i) {
            float w[2];
            place((*points)[i].x, (*points)[i].y, w[0], w[1]);
            const float x = target->X + o[0] + w[0], y = target->Y + o[1] + w[1];
            const float d = Distance2(x, y, from[0], from[1]);
            // The first point seeds the minimum and a tie keeps the earlier one. Whether the point
            // can be walked to is not tested here; Charge learns that from FindPath and
            // ReachableCandidate from the path map.
            if (i == 0 || d < best) {
                best = d;
                out = {x, y, static_cast<int32_t>(target->MapLevel)};
            }
        }
        return true;
    }
    const gpath_location start{from[0], from[1], level};
    // Ranged creatures look for a spot at their reach instead of beside the footprint.
    if (EffectiveRange() >= 128.0f && Map) {
        const float radius = target->FootprintRadius();
        out = Here(target);
        if (Map->FindSpotAtReach(this, manual ? 1 : 0, start, out, radius, Reach()))
            return true;
        // The second attempt starts from the other level: the exclusive or turns 0 into 1 and 1
        // into 0. out is set back to the target first, so that nothing from the failed search
        // carries over.
        gpath_location other = start;
        other.level ^= 1;
        out = Here(target);
        return Map->FindSpotAtReach(this, manual ? 1 : 0, other, out, radius, Reach());
    }
    return FindSpotAround(target, this, start, manual, out);
}

// --- orders ---

bool GUnitCreature::AttackObject(LuaState* L, GUnitBI* target, bool run, bool attack_on_sight)
{
    if (!target || HitPoints <= 0 || (Flags & Garrisoned))
        return false;
    constexpr uint32_t aimed = ACTION_MOVE_TO_TARGET | ACTION_CHARGE | ACTION_ATTACK | ACTION_ATTACK_READY;
    // Repeating an order on the current target succeeds without touching the action, so the attack
    // or approach under way is not restarted. A different run flag has no effect then.
    if ((Action.Type & aimed) && Action.TargetID == target->ID)
        return true;
    const float rT = target->FootprintRadius();
    GBattalion* battalion = target->GetBattalion();
    GUnitBI* chosen = target;
    if (battalion) {
        // Each creature already aiming at a member makes it look one footprint diameter plus 2
        // units farther, which spreads attackers over the battalion. With a radius of 16 that is
        // 34 units: a member at 100 with three attackers scores 202 and loses to a free one at
        // 150. The ordered target wins ties.
        float best = std::sqrt(Distance2(X, Y, target->X, target->Y)) + target->TargetedCount * (2.0f * rT + 2.0f);
        for (const auto& [id, m] : battalion->Members) {
            if (m == target)
                continue;
            const float key = std::sqrt(Distance2(X, Y, m->X, m->Y)) + m->TargetedCount * (2.0f * rT + 2.0f);
            if (key < best) {
                best = key;
                chosen = m;
            }
        }
    }
    const float rS = FootprintRadius();
    // Inside D the creature charges at once, outside it first walks up to D. With a sight of 200,
    // a range of 50 and radii of 10 and 20 the terms are 380, 80 and 31, so D is 380; a target
    // 1000 units away then gets an approach point 620 units ahead.
    const float D = std::max({2.0f * GetSightRange() - 2.0f * rS, 2.0f * EffectiveRange() - 2.0f * rS, 1.1f * rS + rT});
    const float distance = std::sqrt(Distance2(X, Y, chosen->X, chosen->Y));
    if (distance <= D)
        return battalion ? ChargeBattalion(L, battalion, run, true, attack_on_sight)
                         : ChargeObject(L, target, run, true, attack_on_sight);
    // The approach point: D short of the chosen unit on the line toward the creature.
    gpath_location p{chosen->X + (X - chosen->X) * D / distance, chosen->Y + (Y - chosen->Y) * D / distance,
                     static_cast<int32_t>(MapLevel)};
    // The computed point may lie in an obstacle, so a passable one is looked for around it; if
    // there is none within the limit, the order is refused.
    if (Map && Map->PathMap && !Map->PathMap->find_nearest_passable(p, PathRadius(), 1024.0f))
        return false;
    return MoveToTarget(L, p.x, p.y, p.level, chosen, run, true, attack_on_sight);
}

bool GUnitCreature::TaskOnObject(LuaState* L, GUnitBI* target, bool flag)
{
    GUnitCreatureTemplate* t = CreatureTemplate();
    if (!t || !target || (target->Flags & HideFromEnemies))
        return false;
    // A lootable target skips both the hit point test and the subtype masks when the template
    // takes loot, which is what lets a dead unit be tasked.
    if (!((t->TargetIncludeSubTypes & 1u) && (target->Flags & Lootable))) {
        if (target->HitPoints <= 0)
            return false;
        // Subtypes share 32 bits, so 5 and 37 land on the same one. The cast to unsigned keeps the
        // shift count in range for a negative subtype.
        const uint32_t bit = 1u << (static_cast<uint32_t>(target->Template ? target->Template->SubType : 0) % 32);
        const GPlayer* owner = Owner();
        // The range check protects the index into Relations; a target whose player lies outside it
        // is treated as not allied.
        const bool allied = owner && target->Player >= 0 && target->Player < GUnitBITemplate::player_count &&
                            owner->Relations[target->Player] == 2;
        // The masks work in opposite senses: an ally must be listed as included, anyone else is
        // accepted unless listed as excluded.
        if (allied ? !(t->TargetIncludeSubTypes & bit) : (t->TargetExcludeSubTypes & bit))
            return false;
    }
    // The script may veto the order by returning false. A handler that fails is dropped from the
    // template, so it is not called again for other creatures of that template either.
    if (!t->ClickOnUnit.IsEmpty() && L) {
        const int top = L->GetTop();
        L->PushObjectRef(t->ClickOnUnit);
        PushScriptValue(L);
        target->PushScriptValue(L);
        L->PushBoolean(flag);
        if (L->CallFunction("ClickOnUnit", 3, 1) != 0)
            t->ClickOnUnit.Reset(); // the order goes on without it
        else if (!L->ToBoolean(-1)) {
            L->SetTop(top);
            return false;
        }
        L->SetTop(top);
    }
    if (AttackObject(L, target, flag, false))
        return true;
    // A target that cannot be attacked still draws the creature to its location.
    return MoveToLocation(L, target->X, target->Y, static_cast<int32_t>(target->MapLevel), true, flag, true);
}

bool GUnitCreature::ClickOnUnit(LuaState* L, GMapObjectBase* target, bool flag)
{
    GUnitBI* unit = target ? target->AsBI() : nullptr;
    return unit && TaskOnObject(L, unit, flag);
}

bool GUnitCreature::ChargeObject(LuaState* L, GMapObjectBase* object, bool run, bool unlimited, bool keep)
{
    GUnitBI* target = object ? object->AsBI() : nullptr;
    if (!target)
        return false;
    const float here[2] = {X, Y};
    const int32_t level = static_cast<int32_t>(MapLevel);
    // The position of -1 on level -1 means that the attack has no stored spot. When the attack is
    // refused, for example for want of a usable weapon, the charge is still tried.
    if (InRangeFrom(here, level, target, unlimited) && AttackOrReady(L, target, -1.0f, -1.0f, -1, unlimited))
        return true;
    gpath_location p;
    if (!ChargePosition(*this, target, unlimited, p))
        return false;
    return Charge(L, target, p.x, p.y, p.level, run, unlimited, keep);
}

bool GUnitCreature::ChargeBattalion(LuaState* L, uint32_t battalion, bool run, bool unlimited, bool keep)
{
    const GScenario* scenario = Scenario();
    GBattalion* target = scenario && battalion ? scenario->Battalions().Find(battalion) : nullptr;
    return ChargeBattalion(L, target, run, unlimited, keep);
}

bool GUnitCreature::ChargeBattalion(LuaState* L, GBattalion* battalion, bool run, bool unlimited, bool keep)
{
    if (!battalion || battalion->Members.empty())
        return false;
    // The width of the first member stands for all of them, so the penalty per attacker is the
    // same throughout the ordering.
    const float w = 2.0f * battalion->Members.begin()->second->FootprintRadius() + 2.0f;
    // A multimap, because two members can have the same key and a plain map would drop one of
    // them.
    std::multimap<float, GUnitCreature*> order;
    for (const auto& [id, m] : battalion->Members)
        order.emplace(std::sqrt(Distance2(X, Y, m->X, m->Y)) + m->TargetedCount * w, m);
    const float here[2] = {X, Y};
    const int32_t level = static_cast<int32_t>(MapLevel);
    for (const auto& [key, m] : order) {
        if (InRangeFrom(here, level, m, unlimited) && AttackOrReady(L, m, -1.0f, -1.0f, -1, unlimited))
            return true;
        gpath_location p;
        if (!ChargePosition(*this, m, unlimited, p))
            return false; // a member without a position refuses the whole charge
        if (Charge(L, m, p.x, p.y, p.level, run, unlimited, keep))
            return true;
    }
    return false;
}

bool GUnitCreature::Charge(LuaState* L, GUnitBI* target, float x, float y, int32_t level, bool run, bool unlimited,
                           bool keep)
{
    GUnitCreatureTemplate* t = CreatureTemplate();
    // Static is tested twice on purpose: it first takes away running, and then fails the walking
    // test too, so a Static creature never charges. Lack of run speed or fatigue only turns the
    // charge into a walk.
    const bool locked = Flags & Static;
    if (RunSpeed <= 0.0f || Fatigue <= 0.0f || locked)
        run = false;
    if (!t || !target || !UnitAIEnabled() || (!run && (WalkSpeed <= 0.0f || locked)))
        return false;
    gpath_location goal{x, y, level};
    float stored[2] = {x, y};
    int32_t stored_level = level;
    // A negative level asks for the target itself. A blocking object needs a free spot beside it.
    // Otherwise the path leads to the target's current location, but -1 is stored, so that with a
    // range up to 128 the first replan in ChargeStep works out a real attack position.
    if (level < 0) {
        if (!target->IsCreature() && (target->Flags & BlocksPath)) {
            if (!FindSpotAround(target, this, Here(this), unlimited, goal))
                return false;
            stored[0] = goal.x;
            stored[1] = goal.y;
            stored_level = goal.level;
        } else {
            goal = Here(target);
            stored[0] = stored[1] = -1.0f;
            stored_level = -1;
        }
    }
    if (!FindPath(goal.x, goal.y, goal.level, unlimited))
        return false;
    // A limited charge is measured along the path rather than in a straight line, so a near target
    // behind a long detour is refused. With a View of 300 and a limit of 1.5 the path must be
    // shorter than 450.
    if (!unlimited) {
        float length = 0.0f, px = X, py = Y;
        for (const GCreaturePathNode& n : Path) {
            length += std::sqrt(Distance2(px, py, n.x, n.y));
            px = n.x;
            py = n.y;
        }
        if (!(length < t->View * SimSettings().AutoAttackMoveLimit))
            return false;
    }
    // From here on nothing refuses any more; the returns above leave the action and the formation
    // as they were.
    FormationID = 0;
    Action.Type = ACTION_CHARGE;
    // The target goes through SetTarget and not by plain assignment, because a set TargetID holds
    // one count of that target's TargetedCount.
    SetTarget(Action, target->ID);
    Action.Location[0] = stored[0];
    Action.Location[1] = stored[1];
    Action.Level = stored_level;
    Action.Flags = (run ? GCreatureAction::Run : 0) | (keep ? GCreatureAction::Manual : 0);
    // ScanForTargets works only at a delay of 0, so an unlimited charge may still switch to
    // another target while a limited one stays with its own.
    Action.AutoAttackDelay = unlimited ? 0 : -1;
    if (run)
        CallAnimationEvent(L, "OnCharge", t->OnCharge, target);
    else
        CallAnimationEvent(L, "OnWalk", t->OnWalk);
    return true;
}

bool GUnitCreature::AttackOrReady(LuaState* L, GUnitBI* target, float x, float y, int32_t level, bool keep)
{
    if (!HasUsableWeapon() || !target)
        return false;
    // Against a creature, initiative decides who has to wait. With equal values the draws 0 to 15
    // give the ready stance and 16 to 31 an immediate attack; being 16 ahead rules out waiting.
    // For other units no number is drawn, so the creature's seed does not advance.
    if (const GUnitCreature* c = target->AsCreature()) {
        const int32_t roll = RandomInRange(0, 31) + Initiative;
        if (roll < c->Initiative + 16)
            return Attack(L, target, x, y, level, keep, true);
    }
    return Attack(L, target, x, y, level, keep, false);
}

bool GUnitCreature::Attack(LuaState* L, GMapObjectBase* object, float x, float y, int32_t level, bool keep,
                           bool ready)
{
    GUnitBI* target = object ? object->AsBI() : nullptr;
    if (!HasUsableWeapon() || !target)
        return false;
    GUnitCreatureTemplate* t = CreatureTemplate();
    Action.Type = ready ? ACTION_ATTACK_READY : ACTION_ATTACK;
    SetTarget(Action, target->ID);
    Action.Location[0] = x;
    Action.Location[1] = y;
    Action.Level = level;
    Action.Flags = keep ? GCreatureAction::Manual : 0;
    // Any value but 0 makes ScanForTargets return at once.
    Action.AutoAttackDelay = -1;
    float at[2];
    target->GetLocation2d(at);
    const float here[2] = {X, Y};
    FaceTowards(here, at);
    // The old path is dropped and the destination set to the present spot, so that the creature
    // stands still while striking. This comes before the animation event, whose handler thus meets
    // the finished order.
    Path.clear();
    MoveDestTo(X, Y, static_cast<int32_t>(MapLevel));
    if (ready)
        CallAnimationEvent(L, "OnAttackReady", t->OnAttackReady, target);
    else
        CallAnimationEvent(L, "OnAttack", t->OnAttack, target);
    return true;
}

bool GUnitCreature::IsAttackingTarget(const GMapObjectBase* object) const
{
    // A creature still charging at the object does not count as attacking it.
    return object && Action.TargetID == object->ID && (Action.Type & (ACTION_ATTACK | ACTION_ATTACK_READY));
}

// --- strikes ---

void GUnitCreature::Strike(LuaState* L, GUnitBI* target, int32_t kind)
{
    GUnitCreatureTemplate* t = CreatureTemplate();
    if (!t || !Strikeable(this, target))
        return;
    if (const WeaponData* w = CurrentWeapon()) {
        // An index outside the template's list, including a negative one turned huge by the cast,
        // selects the empty reference, and AttemptStrike then makes the roll itself.
        const size_t index = static_cast<size_t>(CurWeapon);
        CLuaObjectRef none;
        CLuaObjectRef& handler = index < t->Weapon.size() ? t->Weapon[index].OnStrike : none;
        // A copy: a handler may change the creature's weapon list.
        const WeaponData weapon = *w;
        AttemptStrike(L, weapon, handler, target, kind);
    }
    // Experience is earned per strike made, whether it hits or misses.
    Experience += t->ExperienceGainedPerStrike;
}

void GUnitCreature::AttemptStrike(LuaState* L, const WeaponData& weapon, CLuaObjectRef& handler, GUnitBI* target,
                                  int32_t kind)
{
    const uint32_t target_id = target->ID;
    // A handler replaces the built-in roll entirely. Without a script state the strike therefore
    // has no effect at all, rather than falling back to the roll.
    if (!handler.IsEmpty()) {
        if (!L)
            return;
        cstrike_flags& flags = StrikeFlags();
        // The flags are shared between strikes, so they are cleared first; otherwise a handler
        // that reports nothing would inherit the hit of an earlier one.
        flags = cstrike_flags();
        const int top = L->GetTop();
        L->PushObjectRef(handler);
        PushScriptValue(L);
        target->PushScriptValue(L);
        PushWeaponHandle(L, this, static_cast<size_t>(std::max(CurWeapon, 0)));
        const bool ok = L->CallFunction("OnAttemptStrike", 3, 0) == 0;
        L->SetTop(top);
        // The failing strike is lost, but with the reference gone later strikes of this template's
        // weapon use the built-in roll.
        if (!ok) {
            handler.Reset();
            return;
        }
        // The handler may have removed the target.
        target = FindUnit(*this, target_id);
        // A launched projectile ends the matter here, as does a target that is gone or dead:
        // neither is told of a hit or a miss.
        if (!target || target->HitPoints <= 0 || flags.projectile)
            return;
        const bool struck = flags.hit != 0;
        if (struck)
            target->OnStruck(this);
        target->OnAttacked(this, struck, kind);
        return;
    }
    if (weapon.Projectile) {
        GCreatureWeapon::Launch(weapon, L, CurWeapon, this, target);
        return;
    }
    if (RollHit(this, weapon, target)) {
        int32_t damage[WeaponData::damage_count];
        weapon.GetDamage(damage);
        target->DoWeaponDamage(damage);
        // A killed target gets no reaction.
        if (target->HitPoints <= 0)
            return;
        target->OnStruck(this);
        target->OnAttacked(this, true, kind);
    } else if (target->HitPoints > 0) {
        target->OnAttacked(this, false, kind);
    }
}

void GUnitCreature::OnAttacked(GUnitCreature* attacker, bool hit, int32_t kind)
{
    constexpr uint32_t reacting = ACTION_IDLE | ACTION_ATTACK | ACTION_ATTACK_READY;
    GUnitCreatureTemplate* t = CreatureTemplate();
    // Creatures that move, charge or already react are not interrupted by a strike.
    if (!t || HitPoints <= 0 || !(Action.Type & reacting))
        return;
    LuaState* L = MainState();
    if (!hit && attacker && attacker->ID == Action.TargetID && HasUsableWeapon()) {
        // A miss by the creature's own target can be answered at once. With Parry equal to the
        // attacker's CounterParry only the draws 30 and 31 succeed, 2 in 32, and each point of
        // advantage adds one more. A counter replaces the OnDefend reaction and clears the Manual
        // flag.
        const int32_t roll = RandomInRange(0, 31) + Parry;
        if (roll > attacker->CounterParry + 29) {
            Attack(L, attacker, Action.Location[0], Action.Location[1], Action.Level, false, false);
            return;
        }
    }
    CLuaObjectRef& handler = hit ? t->OnWound : t->OnDefend;
    // Without a handler for the reaction the current action simply goes on.
    if (handler.IsEmpty())
        return;
    // The interrupted action takes the target's count with it.
    SetTarget(PrevAction, 0);
    PrevAction = Action;
    // Plain assignment is needed here: the count now belongs to the copy in PrevAction, and
    // releasing it through SetTarget would leave that copy without one. The next SetTarget takes a
    // fresh count for the attacker.
    Action.TargetID = 0;
    Action.Type = ACTION_REACT;
    SetTarget(Action, attacker ? attacker->ID : 0);
    Action.Flags &= ~(GCreatureAction::Run | GCreatureAction::Manual);
    Action.Location[0] = Action.Location[1] = 0.0f;
    Action.Level = -1;
    Action.AutoAttackDelay = -1;
    CallAnimationEvent(L, hit ? "OnWound" : "OnDefend", handler, kind);
}

void GUnitCreature::AttackEnd(LuaState* L, GUnitBI* target, bool was_ready)
{
    GUnitCreatureTemplate* t = CreatureTemplate();
    if (!t)
        return;
    // The script decides alone what follows an attack, even if it fails; only then is it dropped,
    // so that the next attack end takes the built-in way below.
    if (!t->OnAttackEnd.IsEmpty()) {
        if (!L)
            return;
        const int top = L->GetTop();
        L->PushObjectRef(t->OnAttackEnd);
        PushScriptValue(L);
        if (target)
            target->PushScriptValue(L);
        else
            L->PushNil();
        L->PushBoolean(was_ready);
        if (L->CallFunction("OnAttackEnd", 3, 0) != 0)
            t->OnAttackEnd.Reset();
        L->SetTop(top);
        return;
    }
    const bool keep = Action.Flags & GCreatureAction::Manual;
    // The last argument makes attacks alternate: after ACTION_ATTACK comes a ready phase, after a
    // ready phase comes an attack. The stored position and the Manual flag are carried over.
    if (Strikeable(this, target) &&
        Attack(L, target, Action.Location[0], Action.Location[1], Action.Level, keep, Action.Type == ACTION_ATTACK))
        return;
    SetIdle(L);
}

// --- the combat steps of HeartBeat ---

bool GUnitCreature::ChargeStep(LuaState* L, int buffer, bool& scanned, bool& replan)
{
    // False is returned only when the creature walked on with its charge, with the buffer settled
    // and the animation advanced. Every other way out returns true without settling here. The
    // target is looked up by ID each step because it may have been removed since.
    GUnitBI* target = FindUnit(*this, Action.TargetID);
    // scanned is shared with the caller so that one step scans at most once; replan below is spent
    // in the same way.
    if (!scanned) {
        scanned = true;
        if (ScanForTargets(L, target) == 2)
            return true;
    }
    if (CheckRunFatigue(L))
        return true;
    if (!Strikeable(this, target)) {
        SetIdle(L);
        return true;
    }
    const float here[2] = {X, Y};
    const int32_t level = static_cast<int32_t>(MapLevel);
    const bool keep = Action.Flags & GCreatureAction::Manual;
    auto engage = [&] {
        if (!AttackOrReady(L, target, Action.Location[0], Action.Location[1], Action.Level, keep))
            SetIdle(L);
        return true;
    };
    if (InRange(here, level, target))
        return engage();
    // Only creatures move away from a planned position, so only they cause a new search, and only
    // when the stored spot no longer has them in reach.
    if (target->IsCreature() && replan) {
        replan = false;
        if (!InRange(Action.Location, Action.Level, target)) {
            gpath_location p;
            if (!FindAttackPosition(here, level, target, keep, p)) {
                SetIdle(L);
                return true;
            }
            // A new spot within about 1.41 units on the same level counts as unchanged, which
            // keeps the present path instead of searching again.
            const bool same = p.level == Action.Level &&
                              Distance2(p.x, p.y, Action.Location[0], Action.Location[1]) <= 2.0f;
            if (!same) {
                Action.Location[0] = p.x;
                Action.Location[1] = p.y;
                Action.Level = p.level;
                if (!FindPath(p.x, p.y, p.level, keep)) {
                    SetIdle(L);
                    return true;
                }
            }
        }
    }
    const float speed = (Action.Flags & GCreatureAction::Run) ? RunSpeed : WalkSpeed;
    if (FollowPath(speed)) {
        FaceTowards(here, PositionEnd);
        Settle(buffer);
        AdvanceAnimation();
        return false;
    }
    // The path gave out. A creature target must be in reach; for any other unit it is enough to
    // stand on the planned spot, since an attach point may lie beyond Reach.
    if (target->IsCreature() ? InRange(here, level, target)
                             : Action.Level == level &&
                                   Distance2(Action.Location[0], Action.Location[1], X, Y) <= 2.0f)
        return engage();
    // Path nodes left over mean that the way is blocked; with none left the creature arrived
    // somewhere useless and gives up.
    if (!Path.empty())
        OnStuck(L);
    else
        SetIdle(L);
    return true;
}

void GUnitCreature::StrikeStep(LuaState* L, int buffer, bool& scanned)
{
    Settle(buffer);
    if (!CurAnimation) {
        SetIdle(L);
        AnimationPosition = std::min(AnimationPosition, AnimationEnd);
        return;
    }
    GUnitBI* target = FindUnit(*this, Action.TargetID);
    bool strike = target != nullptr;
    if (target) {
        const float here[2] = {X, Y};
        // Only creatures can slip out of reach; another unit may be struck from an attach point
        // that fails InRange.
        const bool out_of_reach = target->IsCreature() && !InRange(here, static_cast<int32_t>(MapLevel), target);
        if (!Strikeable(this, target) || out_of_reach) {
            strike = false;
            bool ordered = false;
            if (!scanned) {
                scanned = true;
                // No hint is passed because the old target is no longer valid, so any candidate
                // found becomes a new order. A target that has vanished altogether skips this
                // block and is dealt with by AttackEnd when the animation ends.
                ordered = ScanForTargets(L, nullptr) != 0;
            }
            if (!ordered)
                SetIdle(L);
        }
    }
    // The marks are read before the position advances, so a mark at time 0 is met in the first
    // step. strike is still set only if no scan or idle order has intervened, so CurAnimation is
    // the one checked above.
    if (const int32_t kind = strike ? StrikeKind(*CurAnimation, AnimationPosition) : 0)
        Strike(L, target, kind);
    // The animation is tested again because a strike or a scan can run scripts that change it;
    // without one the attack ends now. With 2 loops of 1.5 seconds, 12 steps bring the position to
    // 3.0 and the 13th ends the attack.
    const float loop = CurAnimation ? static_cast<float>(AnimationLoop) * CurAnimation->duration : 0.0f;
    if (AnimationPosition < loop) {
        AnimationPosition += step_seconds;
    } else {
        bool renewed = false;
        if (!scanned) {
            scanned = true;
            // The present target is the hint: if it is still the best choice the result is 1 and
            // the attack continues through AttackEnd.
            renewed = ScanForTargets(L, target) == 2;
        }
        if (!renewed) {
            // Reset before AttackEnd, so that an attack started there plays from its beginning.
            AnimationPosition = 0.0f;
            AttackEnd(L, target, Action.Type == ACTION_ATTACK_READY);
        }
    }
    AnimationPosition = std::min(AnimationPosition, AnimationEnd);
}

// --- the target scan ---

namespace {

// Where the scan looks: reach around a creature that stands its ground, else
// its sight, narrowed to its battalion's fight when members are fighting.
struct ScanArea {
    float x = 0.0f, y = 0.0f, radius = 0.0f;
    bool defensive = false;
};

ScanArea AreaOf(const GUnitCreature& c)
{
    // Such a creature looks no farther than it can strike and ignores its battalion's fight.
    if (c.Stance == STANCE_STAND_GROUND)
        return {c.X, c.Y, c.Reach(), false};
    ScanArea area{c.X, c.Y, c.GetSightRange(), c.Stance == STANCE_DEFENSIVE};
    if (!c.Battalion)
        return area;
    bool fighting = false;
    for (const auto& [id, m] : c.Battalion->Members)
        fighting |= (m->Action.Type & (ACTION_CHARGE | ACTION_ATTACK | ACTION_ATTACK_READY)) != 0;
    if (fighting) {
        // The battalion's fight can only narrow the radius: with a sight of 300 and a formation
        // radius of 100 it becomes 110, around the centre of the targets instead of the creature.
        area.radius = std::min(area.radius, 1.1f * c.Battalion->GetFormationRadius());
        const GBattalionLocation centre = c.Battalion->GetTargetsCenter();
        area.x = centre.x;
        area.y = centre.y;
    }
    return area;
}

// A candidate of the scan's second pass: a creature whose location the
// creature's path reaches, or another unit with a reachable attack position
// (spot). Creatures keep the spot (0, 0) on level -1: the charge aims at them.
bool ReachableCandidate(GUnitCreature& c, GUnitBI* candidate, gpath_location& spot)
{
    spot = {0.0f, 0.0f, -1};
    const gpathmap* paths = c.Map->PathMap.get();
    const uint64_t mask = c.PathBlockerMask();
    if (candidate->IsCreature()) {
        gpath_location from = Here(&c);
        // The search starts from a passable place within 64 units of the creature; without one the
        // candidate counts as unreachable. Without a path map every creature counts as reachable.
        return !paths || (paths->find_nearest_passable(from, c.PathRadius(), 64.0f) &&
                          paths->can_reach(from, Here(candidate), Low(mask), High(mask), 0, c.PathRadius()));
    }
    const float here[2] = {c.X, c.Y};
    return c.FindAttackPosition(here, static_cast<int32_t>(c.MapLevel), candidate, false, spot) &&
           (!paths || paths->can_reach(Here(&c), spot, Low(mask), High(mask), 0, c.PathRadius()));
}

// Buildings at their last hit point are left alone.
bool Eligible(const GUnitBI* c) { return !c->IsBuilding() || c->HitPoints > 1; }

// A target list of the scan taken from a pool of this thread and given back
// when the scan ends, so that scans allocate nothing once the pool has grown;
// a scan started from within a scan's events takes lists of its own.
struct ScratchTargets {
    ScratchTargets() : list(Take()) {}
    ~ScratchTargets() { Pool().push_back(std::move(list)); }
    // A copy would hand a second list back to the pool when destroyed.
    ScratchTargets(const ScratchTargets&) = delete;
    ScratchTargets& operator=(const ScratchTargets&) = delete;

    static std::vector<GAIMap::TargetList>& Pool()
    {
        thread_local std::vector<GAIMap::TargetList> pool;
        return pool;
    }
    static GAIMap::TargetList Take()
    {
        std::vector<GAIMap::TargetList>& pool = Pool();
        if (pool.empty())
            return {};
        // Moving keeps the list's storage, which is the purpose of the pool. The list comes back
        // as it was given, so whoever fills it has to clear it.
        GAIMap::TargetList list = std::move(pool.back());
        pool.pop_back();
        return list;
    }
    GAIMap::TargetList list;
};

} // namespace

int GUnitCreature::ScanForTargets(LuaState* L, GMapObjectBase* hint_object)
{
    // The result is 0 for no candidate, 1 when the hint is still the best choice and the current
    // action should stay, and 2 when another target was chosen.
    if (!HasUsableWeapon() || Action.AutoAttackDelay != 0 || Stance == STANCE_PASSIVE ||
        !UnitAIEnabled() || !Map)
        return 0;
    GUnitBI* hint = hint_object ? hint_object->AsBI() : nullptr;
    ScratchTargets found[2];
    GAIMap::TargetPoint points[2];
    size_t count = 0;
    // The first list is ordered around the hint or, failing that, around the remembered target
    // location, so that targets near the current fight come first. The creature's own location
    // always follows as the last point.
    if (hint)
        points[count++] = {hint->X, hint->Y, nullptr};
    else if (Action.TargetLevel >= 0)
        points[count++] = {Action.TargetLocation[0], Action.TargetLocation[1], nullptr};
    points[count++] = {X, Y, nullptr};
    // With a single point the second list stays unfilled; it is read only when count is 2.
    for (size_t i = 0; i < count; ++i)
        points[i].targets = &found[i].list;
    const ScanArea area = AreaOf(*this);
    Map->FindEnemyTargetLists(this, area.x, area.y, area.radius, area.defensive, points, count);

    const float here[2] = {X, Y};
    const int32_t level = static_cast<int32_t>(MapLevel);
    size_t point = 0;
    // Per search point the creatures first, then the other units, nearest first.
    for (const bool creatures : {true, false}) {
        for (const auto& [d2, o] : found[point].list) {
            if (o->IsCreature() != creatures)
                continue;
            GUnitBI* c = o->AsBI();
            // The first loop takes targets that can be struck without moving, so a target in reach
            // beats a nearer-listed one that needs a charge.
            if (!Eligible(c) || !InRange(here, level, c))
                continue;
            if (c == hint)
                return 1;
            AttackOrReady(L, c, -1.0f, -1.0f, -1, false);
            return 2;
        }
        // Standing ground rules out the charge below; only targets already in reach are taken.
        if (Stance == STANCE_STAND_GROUND)
            continue;
        // Charge candidates are taken in order of distance from the creature itself, which is the
        // second list when there are two.
        if (count == 2)
            point = 1;
        for (const auto& [d2, o] : found[point].list) {
            if (o->IsCreature() != creatures)
                continue;
            GUnitBI* c = o->AsBI();
            gpath_location spot;
            if (!Eligible(c) || !ReachableCandidate(*this, c, spot))
                continue;
            if (c == hint)
                return 1;
            // A refused charge suspends scanning by setting the delay to 20, so that the same
            // hopeless target is not tried in each step. The result is 2 even then.
            if (!Charge(L, c, spot.x, spot.y, spot.level, false, true, true))
                Action.AutoAttackDelay = 20;
            return 2;
        }
    }
    // Nothing was found, so the remembered location is forgotten and the next scan without a hint
    // searches around the creature alone.
    Action.TargetLevel = -1;
    return 0;
}
