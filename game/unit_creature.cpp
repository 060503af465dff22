/*
 * Drives creatures as a state machine over Action. Orders such as MoveTo check that the creature
 * can act, find a path and fill in Action; HeartBeat then dispatches on Action.Type once per
 * simulation step, with up to three passes when a state changes midway. PositionEnd holds the
 * position for the next step, and HeartBeat copies it to X and Y before anything else moves.
 * Interruptions park the running action in PrevAction and bring it back later. Target IDs are set
 * through SetTarget so that TargetedCount on the targeted units stays balanced.
 */
#include "game/unit_creature.h"

#include "game/battalion.h"
#include "game/player.h"
#include "game/template_registry.h"
#include "game/step.h"
#include "render/animation.h"
#include "scenario/ai_map.h"
#include "scenario/map_sector.h"
#include "scenario/scenario.h"
#include "script/handle_names.h"
#include "script/state.h"

#include <algorithm>
#include <cmath>

// Hands out a reference to one shared flag, so readers and ClickOnLocation, which raises it around
// its script handler, use the same variable.
bool& ClickOnLocationInProgress()
{
    static bool in_progress = false;
    return in_progress;
}

// --- template ---

GUnitCreatureTemplate::GUnitCreatureTemplate(const std::string& name) : GUnitBITemplate(name)
{
    // The base template starts with every exclusion bit set; creatures start with none, so no
    // subtype is excluded by default.
    TargetExcludeSubTypes = 0;
    AutoTargetExcludeSubTypes = 0;
}

GUnitCreatureTemplate::~GUnitCreatureTemplate() = default;

int GUnitCreatureTemplate::PushScriptValue(LuaState* L)
{
    const int tag = LuaFindHandleTag(L, "CreatureObjectTemplate");
    return (tag < 0 ? L->PushNil() : L->PushHandle(Serial(), tag)), 1;
}

GMapObjectBase* GUnitCreatureTemplate::NewObject(GAIMap* map, uint32_t id, float x, float y, uint32_t level,
                                                 float hover, const float forward[3], const float up[3],
                                                 int32_t player)
{
    return new GUnitCreature(map, this, id, x, y, level, hover, forward, up, OwnerOf(player));
}

CLuaObjectRef GUnitCreatureTemplate::FindActioner(const std::string& name, const GStanceFunctions& stances) const
{
    // The template's own actioners come first, so a template can replace a built-in stance by
    // using its name. The names below are compared exactly as spelled, and an unknown one gives an
    // empty reference.
    if (GetActionerIndex(name) >= 0)
        return GUnitBITemplate::FindActioner(name, stances);
    if (name == "_SetAggresive")
        return stances.Aggressive;
    if (name == "_SetDefensive")
        return stances.Defensive;
    if (name == "_SetStandGround")
        return stances.StandGround;
    if (name == "_SetPassive")
        return stances.Passive;
    return {};
}

void GUnitCreatureTemplate::ResolveProjectiles(const GTemplateRegistry* registry)
{
    for (GCreatureWeapon& w : Weapon) {
        // A null registry, an empty name, an unknown name and a template that is not a projectile
        // all leave Projectile null. The IsProjectile test is what makes the static_cast valid.
        GMapObjectBaseTemplate* found = registry && !w.Name.empty() ? registry->FindByName(w.Name) : nullptr;
        w.Projectile = found && found->IsProjectile() ? static_cast<GProjectileObjectTemplate*>(found) : nullptr;
    }
}

// --- creature ---

GUnitCreature::GUnitCreature(GAIMap* map, GUnitCreatureTemplate* t, uint32_t id, float x, float y, uint32_t level,
                             float hover, const float forward[3], const float up[3], int32_t player)
    : GUnitBI(map, t, id, x, y, level, hover, forward, up, player), RangeHeightBonus(t->RangeHeightBonus),
      WalkSpeed(t->WalkSpeed), RunSpeed(t->RunSpeed), Fatigue(t->FatigueCap), FatigueCap(t->FatigueCap),
      Agility(t->Agility), Fortitude(t->Fortitude), Will(t->Will), Initiative(t->Initiative), Parry(t->Parry),
      CounterParry(t->CounterParry), Stance(t->Stance), CurWeapon(t->DefaultWeapon)
{
    // Done while the template counts a single instance, and before its weapons are copied below,
    // so the copies start from resolved entries.
    if (t->InstanceCount == 1) {
        GScenario* scenario = Scenario();
        t->ResolveProjectiles(scenario ? scenario->Host().Registry() : nullptr);
    }
    Weapon.assign(t->Weapon.begin(), t->Weapon.end());
    if (t->Taskable)
        Flags |= Taskable;
    Flags &= ~Static;
    // The first HeartBeat copies PositionEnd to X and Y, so it must start at the creature's own
    // position or the creature would jump away.
    PositionEnd[0] = X;
    PositionEnd[1] = Y;
    LastPassableX = X;
    LastPassableY = Y;
    TurnMemory[0] = Forward2d[0];
    TurnMemory[1] = Forward2d[1];
    Dest = new GCreatureDest;
    DestOwned = true;
    Dest->x = X;
    Dest->y = Y;
    Dest->level = static_cast<int32_t>(MapLevel);
    Dest->radius = FootprintRadius();
    if (Map)
        Dest->Link(*Map);
    // Linking may find no sector, and without a map it is not tried. The record then stays
    // unlinked and the destructor frees it.
    DestLinked = Dest->sector != nullptr;
    // A battalion member is counted through its battalion.
    if (!t->IsBattalion())
        RegisterWithOwner();
}

GUnitCreature::~GUnitCreature()
{
    // A linked record belongs to its sector from here on: the map may have
    // deleted it already when it tears down.
    if (DestOwned && !DestLinked)
        delete Dest;
}

GMapObjectList& GUnitCreature::SectorList(GAIMapSector& sector) const { return sector.players[Player].creatures; }

int GUnitCreature::PushScriptValue(LuaState* L)
{
    const int tag = LuaFindHandleTag(L, lua_type::CreatureObject);
    return (tag < 0 ? L->PushNil() : L->PushHandle(ID, tag)), 1;
}

GMapObjectBase* GUnitCreature::CurrentTarget() const
{
    // The target is kept as an ID and looked up on every call, so callers have to cope with null
    // once the object is gone.
    return FindObject(Action.TargetID);
}

void GUnitCreature::SetTarget(GCreatureAction& action, uint32_t id)
{
    // Without this return, setting the same target again would do a needless decrement and
    // increment. A change from 7 to 9 lowers the count on unit 7 and raises it on unit 9; an ID of
    // 0 just releases the old target.
    if (action.TargetID == id)
        return;
    // Counts move only between targets that are still there.
    if (action.TargetID)
        if (GMapObjectBase* old = FindObject(action.TargetID); old && old->AsBI())
            --old->AsBI()->TargetedCount;
    action.TargetID = id;
    if (id)
        if (GMapObjectBase* target = FindObject(id); target && target->AsBI())
            ++target->AsBI()->TargetedCount;
}

void GUnitCreature::ResetAction()
{
    Path.clear();
    // The target must be released before Action is overwritten; otherwise its ID is lost and the
    // old target's count never comes down. PrevAction is left alone.
    SetTarget(Action, 0);
    Action = GCreatureAction();
}

void GUnitCreature::SetIdle() { ResetAction(); }

void GUnitCreature::SetIdle(LuaState* L)
{
    if (Flags & Garrisoned)
        return;
    ResetAction();
    SetIdle();
    MoveDestTo(X, Y, static_cast<int32_t>(MapLevel));
    // Cancels a move already worked out for the next step, which HeartBeat would otherwise still
    // carry out.
    PositionEnd[0] = X;
    PositionEnd[1] = Y;
    // The event comes last, so an order given by its handler is not wiped by the reset above.
    if (GUnitCreatureTemplate* t = CreatureTemplate())
        CallAnimationEvent(L, "OnIdle", t->OnIdle);
}

void GUnitCreature::MoveDestTo(float x, float y, int32_t level)
{
    if (!Dest)
        return;
    if (Map)
        Dest->MoveTo(*Map, x, y, level, this);
    else {
        Dest->x = x;
        Dest->y = y;
        Dest->level = level;
    }
}

void GUnitCreature::SetLocation(float x, float y, uint32_t level)
{
    GUnitBI::SetLocation(x, y, level);
    if (Map)
        Map->CreatureGrid.Moved(this);
    // A NaN would reach the location at the next step.
    if (std::isnan(x) || std::isnan(y))
        return;
    // Without this the next HeartBeat would put the creature back at its old position.
    PositionEnd[0] = x;
    PositionEnd[1] = y;
    LastPassableX = x;
    LastPassableY = y;
}

void GUnitCreature::GetVelocity(float out[3]) const
{
    // Action types are tested as bits here. Outside the moving types the speed is 0 and the result
    // is a zero vector.
    const float speed = (Action.Type & action_moving) ? ((Action.Flags & GCreatureAction::Run) ? RunSpeed : WalkSpeed)
                                                      : 0.0f;
    for (int i = 0; i < 3; ++i)
        out[i] = Forward[i] * speed;
}

float GUnitCreature::FatiguePercent() const { return FatigueCap > 0.0f ? Fatigue * 100.0f / FatigueCap : 0.0f; }

// The common part of MoveToLocation and MoveToTarget. It does not set Action.Type: the caller does
// so after a true result. The checks and the path search come before the action fields are
// written, so a refused order leaves those fields as they were.
bool GUnitCreature::MoveOrder(LuaState* L, float x, float y, int32_t level, bool run, bool manual,
                              bool attack_on_sight)
{
    GUnitCreatureTemplate* t = CreatureTemplate();
    if (!t || !UnitAIEnabled())
        return false;
    const bool locked = Flags & Static;
    // A run that is not possible becomes a walk: with RunSpeed 5, Fatigue 0 and WalkSpeed 2 the
    // order is accepted without the Run flag. A locked creature can do neither.
    const bool running = run && RunSpeed > 0.0f && Fatigue > 0.0f && !locked;
    if (!running && !(WalkSpeed > 0.0f && !locked))
        return false;
    if (!FindPath(x, y, level, manual))
        return false;
    if (running && !t->OnRun.IsEmpty())
        CallAnimationEvent(L, "OnRun", t->OnRun);
    else
        CallAnimationEvent(L, "OnWalk", t->OnWalk);
    // Written after the script event, so these values win over anything its handler did to the
    // same fields.
    FormationID = 0;
    SetTarget(Action, 0);
    Action.Location[0] = x;
    Action.Location[1] = y;
    Action.Level = level;
    Action.TargetLocation[0] = Action.TargetLocation[1] = 0.0f;
    Action.TargetLevel = -1;
    Action.Flags = (running ? GCreatureAction::Run : 0) | (manual ? GCreatureAction::Manual : 0);
    // 0 lets the creature attack on sight and stays 0 from step to step; -1 turns that off, as
    // HeartBeat counts it further away from 0.
    Action.AutoAttackDelay = attack_on_sight ? 0 : -1;
    return true;
}

bool GUnitCreature::MoveToLocation(LuaState* L, float x, float y, int32_t level, bool run, bool manual,
                                   bool attack_on_sight)
{
    if (!MoveOrder(L, x, y, level, run, manual, attack_on_sight))
        return false;
    Action.Type = ACTION_MOVE;
    return true;
}

bool GUnitCreature::MoveToTarget(LuaState* L, float x, float y, int32_t level, GMapObjectBase* target, bool run,
                                 bool manual, bool attack_on_sight)
{
    if (!MoveOrder(L, x, y, level, run, manual, attack_on_sight))
        return false;
    Action.Type = ACTION_MOVE_TO_TARGET;
    // MoveOrder clears the target, so it can be set only now. On arrival StepMove turns this
    // action into a charge at it.
    SetTarget(Action, target ? target->ID : 0);
    return true;
}

bool GUnitCreature::MoveTo(LuaState* L, float x, float y, int32_t level, bool run, bool attack_on_sight,
                           uint32_t formation)
{
    if (HitPoints <= 0 || (Flags & Garrisoned))
        return false;
    // A creature that blocks paths has its goal moved to the nearest point where its path radius
    // fits. If there is none within the search distance, the order is refused before anything
    // changes.
    if ((Flags & BlocksPath) && Map && Map->PathMap) {
        gpath_location goal{x, y, level};
        if (!Map->PathMap->find_nearest_passable(goal, PathRadius(), 1024.0f))
            return false;
        x = goal.x;
        y = goal.y;
    }
    if (!MoveToLocation(L, x, y, level, run, true, attack_on_sight))
        return false;
    // Has to follow MoveToLocation, because MoveOrder resets FormationID to 0.
    FormationID = formation;
    return true;
}

bool GUnitCreature::PerformAnimation(int32_t animation, float times, float speed)
{
    GUnitCreatureTemplate* t = CreatureTemplate();
    GAnimation* a = t ? GResourceEntry(t->Animations, animation) : nullptr;
    if ((Flags & Garrisoned) || !a || speed == 0.0f)
        return false;
    SetAnimationKey(animation);
    // A negative speed gives the time per repeat directly: times 2 and speed -1.5 end at 3,
    // whatever the animation's length. A positive one scales the duration: times 2, speed 0.5 and
    // duration 3 also end at 3.
    if (speed < 0.0f) {
        AnimationEnd = times * -speed;
        AnimationSpeed = 1.0f;
    } else {
        AnimationEnd = times * speed * a->duration;
        AnimationSpeed = speed;
    }
    SetTarget(Action, 0);
    Action.Type = ACTION_PERFORM;
    Action.Flags &= ~(GCreatureAction::Run | GCreatureAction::Manual);
    Action.AutoAttackDelay = 0;
    Action.Location[0] = Action.Location[1] = 0.0f;
    Action.TargetLocation[0] = Action.TargetLocation[1] = 0.0f;
    Action.Level = Action.TargetLevel = -1;
    MoveDestTo(X, Y, static_cast<int32_t>(MapLevel));
    AnimationPosition = 0.0f;
    // HeartBeat ends a performance only while AnimationLoop is above 0; otherwise it would run
    // until another order.
    AnimationLoop = 1;
    return true;
}

void GUnitCreature::OnStuck(LuaState* L)
{
    if (Flags & Garrisoned)
        return;
    // The interrupted action keeps its target count: it comes back.
    PrevAction = Action;
    // Assigned directly rather than through ResetAction, which would release the target and clear
    // Path. The saved move needs both when it comes back.
    Action = GCreatureAction();
    Action.Type = ACTION_STUCK;
    Action.AutoAttackDelay = -1;
    PositionEnd[0] = X;
    PositionEnd[1] = Y;
    // Kept so that HeartBeat can continue the interrupted animation from the same position.
    StuckAnimation = CurAnimation;
    StuckPosition = AnimationPosition;
    if (GUnitCreatureTemplate* t = CreatureTemplate())
        CallAnimationEvent(L, "OnStuck", t->OnStuck);
}

void GUnitCreature::ResumeAction(LuaState* L)
{
    // A copy, because the order functions called below rewrite Action while its old values are
    // still needed.
    const GCreatureAction a = Action;
    const bool manual = a.Flags & GCreatureAction::Manual;
    const bool run = a.Flags & GCreatureAction::Run;
    GMapObjectBase* target = FindObject(a.TargetID);
    bool taken = false;
    switch (a.Type) {
    case ACTION_MOVE:
        taken = MoveToLocation(L, a.Location[0], a.Location[1], a.Level, run, manual, a.AutoAttackDelay == 0);
        break;
    case ACTION_MOVE_TO_TARGET:
        taken = MoveToTarget(L, a.Location[0], a.Location[1], a.Level, target, run, manual, false);
        break;
    case ACTION_CHARGE:
        taken = target && ChargeObject(L, target, run, manual, a.AutoAttackDelay == 0);
        break;
    case ACTION_ATTACK:
    case ACTION_ATTACK_READY:
        // An attack or charge whose target no longer exists counts as not taken and ends in idle,
        // as does an order that is refused.
        taken = target &&
                Attack(L, target, a.Location[0], a.Location[1], a.Level, manual, a.Type == ACTION_ATTACK_READY);
        break;
    case ACTION_REACT:
    case ACTION_REACT_RESTORED:
    case ACTION_STUCK:
        // Reactions and the stuck state end by themselves in HeartBeat, so they are left running.
        return;
    default:
        break;
    }
    if (!taken)
        SetIdle(L);
}

void GUnitCreature::SetPathLock(bool on)
{
    if (static_cast<bool>(Flags & Static) == on || IsCursorObject)
        return;
    // The square around the position is marked for both directions of the change. Unlocking clears
    // Static but leaves BlocksPath set.
    const float r = FootprintRadius();
    if (on)
        Flags |= Static | BlocksPath;
    else
        Flags &= ~Static;
    if (Map)
        Map->MarkPathSquare(X - r, Y - r, X + r, Y + r);
    if (WalkMeshInstance) {
        PlaceWalkMesh(false);
        PlaceWalkMesh(true);
    }
}

bool GUnitCreature::ClickOnLocation(LuaState* L, float x, float y, int32_t level, bool run, uint32_t formation)
{
    GUnitCreatureTemplate* t = CreatureTemplate();
    if (!t || t->ClickOnLocation.IsEmpty())
        return MoveTo(L, x, y, level, run, false, formation);
    // The old value is put back afterwards rather than false, so a nested click does not clear the
    // flag for the outer one.
    bool& in_progress = ClickOnLocationInProgress();
    const bool was = in_progress;
    in_progress = true;
    LuaStackGuard guard(L);
    L->PushObjectRef(t->ClickOnLocation);
    PushScriptValue(L);
    L->PushNumber(x);
    L->PushNumber(y);
    L->PushNumber(static_cast<float>(level));
    L->PushBoolean(run);
    L->PushHandle(formation);
    const bool ok = L->CallFunction("ClickOnLocation", 6, 0) == 0;
    // Once the handler is dropped, the next click falls back to a plain MoveTo. The result tells
    // whether the handler ran, not whether the creature moves.
    if (!ok)
        t->ClickOnLocation.Reset();
    in_progress = was;
    return ok;
}

void GUnitCreature::OnCreation(LuaState* L, bool fire)
{
    GUnitCreatureTemplate* t = CreatureTemplate();
    if (!t || HitPoints <= 0)
        return;
    const bool events = fire && UnitAIEnabled();
    if (events)
        CallEvent(L, "OnCreation", t->OnCreation);
    // The player's modifiers run even when events are off, since they change the object itself
    // rather than report its creation.
    t->ApplyPlayerModifiers(L, Player, this);
    if (t->HasCollision && !IsCursorObject) {
        Flags |= BlocksPath;
        const float r = FootprintRadius();
        // A creature that is not Static sets BlocksPath but marks no square here.
        if ((Flags & Static) && Map)
            Map->MarkPathSquare(X - r, Y - r, X + r, Y + r);
    }
    if (t->WalkMesh)
        RefreshWalkMesh();
    // Idle comes last, so the OnIdle handler sees the creature with its modifiers, flags and walk
    // mesh in place.
    if (events)
        SetIdle(L);
}

void GUnitCreature::OnDestruction()
{
    GUnitBI::OnDestruction();
    SetTarget(Action, 0);
    // An interrupted action still holds a count on its target, so both records have to be
    // released.
    SetTarget(PrevAction, 0);
    // Its battalion must not keep a member that is about to be deleted.
    if (Battalion)
        Battalion->RemoveMember(this);
    Battalion.reset();
    // A record handed in from outside stays with whoever linked it.
    if (Dest && DestOwned) {
        // Unlinked before the delete, or the sector would keep a pointer to freed memory. Dest is
        // then cleared so that the destructor finds nothing to delete.
        if (Map)
            Dest->Unlink(*Map, this);
        delete Dest;
    }
    Dest = nullptr;
}

void GUnitCreature::DropDest()
{
    // The record is taken off the map but not freed; Dest goes on pointing to it.
    if (Dest && Map)
        Dest->Unlink(*Map, this);
}

int32_t* GUnitCreature::FirstTaskWaitCount()
{
    // The pointer leads into the front of Path, so it is valid only until Path changes. It is null
    // when there is no path.
    return Path.empty() ? nullptr : reinterpret_cast<int32_t*>(&Path.front().wait);
}

// --- per step ---

void GUnitCreature::Recover()
{
    // Fatigue is a reserve: it starts at FatigueCap, running uses it up, and recovery stops at the
    // cap.
    if (GUnitCreatureTemplate* t = CreatureTemplate())
        Fatigue = std::min(Fatigue + t->FatigueRechargeRate * step_seconds, FatigueCap);
}

void GUnitCreature::Settle(int buffer)
{
    CollisionPush();
    SyncCreatureTwin(buffer);
}

bool GUnitCreature::CheckRunFatigue(LuaState* L)
{
    if (!(Action.Flags & GCreatureAction::Run))
        return false;
    GUnitCreatureTemplate* t = CreatureTemplate();
    Fatigue = std::max(0.0f, Fatigue - (t ? t->FatigueUseRate : 0.0f) * step_seconds);
    // An exhausted runner drops to a walk and the caller dispatches again at the new speed. If it
    // cannot walk either, the Run flag stays.
    if ((Fatigue <= 0.0f || RunSpeed <= 0.0f) && WalkSpeed > 0.0f && !(Flags & Static)) {
        Action.Flags &= ~GCreatureAction::Run;
        if (t)
            CallAnimationEvent(L, "OnWalk", t->OnWalk);
        return true;
    }
    return false;
}

// One move step; true when the dispatch is to run again.
bool GUnitCreature::StepMove(LuaState* L, bool& scanned, bool to_target)
{
    // The flag is shared with HeartBeat's other passes, so there is at most one scan per step. A
    // result of 2 means the dispatch has to run again.
    if (!scanned) {
        scanned = true;
        if (ScanForTargets(L, nullptr) == 2)
            return true;
    }
    if (CheckRunFatigue(L))
        return true;
    const float speed = (Action.Flags & GCreatureAction::Run) ? RunSpeed : WalkSpeed;
    // A true result ends the move. A plain move then goes idle; a move to a target tries to charge
    // the object, or the battalion when no object is found, and goes idle if the charge is
    // refused. The result is false even then, so a new charge is first stepped in the next
    // HeartBeat.
    if (PathStep(L, speed)) {
        if (!to_target)
            SetIdle(L);
        else {
            const bool run = Action.Flags & GCreatureAction::Run;
            const bool unlimited = Action.Flags & GCreatureAction::Manual;
            const bool keep = Action.AutoAttackDelay == 0;
            GMapObjectBase* target = CurrentTarget();
            bool charged = false;
            if (target)
                charged = ChargeObject(L, target, run, unlimited, keep);
            else if (Action.TargetBattalionID)
                charged = ChargeBattalion(L, Action.TargetBattalionID, run, unlimited, keep);
            if (!charged)
                SetIdle(L);
        }
    }
    return false;
}

void GUnitCreature::EndReaction(LuaState* L, bool& scanned)
{
    AnimationPosition = 0.0f;
    GMapObjectBase* attacker = CurrentTarget();
    if (!scanned) {
        scanned = true;
        if (ScanForTargets(L, attacker) == 2)
            return;
    }
    GUnitCreatureTemplate* t = CreatureTemplate();
    GUnitBI* unit = attacker ? attacker->AsBI() : nullptr;
    // Strikes back only if the attacker is still attacking this creature, the current weapon index
    // is valid and the interrupted action was not itself an attack. An interrupted attack is
    // resumed on its own target instead.
    if (t && !t->OnAttack.IsEmpty() && CurWeapon >= 0 && static_cast<size_t>(CurWeapon) < Weapon.size() && unit &&
        unit->IsAttackingTarget(this) && PrevAction.Type != ACTION_ATTACK &&
        Attack(L, attacker, 0.0f, 0.0f, -1, PrevAction.Flags & GCreatureAction::Manual, false))
        return;
    // The reaction's target is released first. The saved action is then assigned directly, so its
    // target keeps the count it already has: with reaction target 5 and saved target 9, only the
    // count on 5 drops. ResumeAction then issues the action again as a fresh order.
    SetTarget(Action, 0);
    Action = PrevAction;
    PrevAction = GCreatureAction();
    ResumeAction(L);
}

// The turn flags choose the costlier work of a step: the first fires the script event, the second
// allows a target scan and the third lets a charge replan. A null pointer means none of them.
bool GUnitCreature::HeartBeat(int buffer, const bool turn_flags[3], uint32_t* state_hash)
{
    GUnitCreatureTemplate* t = CreatureTemplate();
    LuaState* L = MainState();
    const bool ai = UnitAIEnabled();
    if (t && turn_flags && turn_flags[0] && ai)
        CallAnimationEvent(L, "HeartBeat", t->OnHeartBeat);
    // The rate is the seconds per unit of resource: at 20, one unit is lost every 20 seconds. The
    // last step may leave the amount slightly below 0, where the decay stops.
    if (t && ResourceAmount > 0.0f && t->ResourceDecayRate > 0.0f)
        ResourceAmount -= step_seconds / t->ResourceDecayRate;
    X = PositionEnd[0];
    Y = PositionEnd[1];
    if (Map)
        Map->CreatureGrid.Moved(this);
    // Remembers the latest spot where the creature fits. On higher levels, without a path map or
    // on blocked ground the old one is kept.
    if (Map && Map->PathMap && MapLevel <= 1 &&
        Map->PathMap->is_passable({X, Y, static_cast<int32_t>(MapLevel)}, PathRadius())) {
        LastPassableX = X;
        LastPassableY = Y;
    }
    // In 64 bits: a script or a save may give any level and factor.
    if (t && Experience > int64_t{t->ExperienceCapFactor} * Level) {
        // With a factor of 100 a level 3 creature needs more than 300 experience. The handler runs
        // before the raise and so sees the old level; any surplus is discarded.
        CallEvent(L, "OnLevelUp", t->OnLevelUp);
        if (Level < INT32_MAX)
            ++Level;
        Experience = 0;
    }
    // Starting as true suppresses the scan on steps where the flag is not set.
    bool scanned = !(turn_flags && turn_flags[1]);
    bool replan = turn_flags && turn_flags[2];
    // A state that asks for another pass has replaced Action, and the new state gets its turn
    // within the same step. The limit of three keeps states that hand over to each other from
    // looping forever.
    for (int pass = 0; pass < 3; ++pass) {
        bool again = false;
        switch (Action.Type) {
        case ACTION_IDLE:
            if (!scanned) {
                scanned = true;
                again = ScanForTargets(L, nullptr) == 2;
                if (again)
                    break;
            }
            Settle(buffer);
            Recover();
            if (AdvanceAnimation() && ai && t)
                CallAnimationEvent(L, "OnIdle", t->OnIdle);
            break;
        case ACTION_MOVE:
        case ACTION_MOVE_TO_TARGET: {
            const uint32_t type = Action.Type;
            again = StepMove(L, scanned, type == ACTION_MOVE_TO_TARGET);
            if (again)
                break;
            Settle(buffer);
            AdvanceAnimation();
            break;
        }
        case ACTION_CHARGE:
            again = ChargeStep(L, buffer, scanned, replan);
            break;
        case ACTION_ATTACK:
        case ACTION_ATTACK_READY:
            StrikeStep(L, buffer, scanned);
            break;
        case ACTION_PERFORM:
            Settle(buffer);
            AnimationPosition += step_seconds;
            if (AnimationLoop > 0 && AnimationPosition > AnimationEnd)
                SetIdle(L);
            break;
        case ACTION_REACT:
        case ACTION_REACT_RESTORED:
            Settle(buffer);
            AnimationPosition += step_seconds;
            if (CurAnimation) {
                if (AnimationPosition > AnimationEnd)
                    AnimationPosition = AnimationEnd;
                else if (AnimationPosition >= static_cast<float>(AnimationLoop) * CurAnimation->duration)
                    EndReaction(L, scanned);
            }
            break;
        case ACTION_STUCK:
            Settle(buffer);
            Recover();
            AnimationPosition += step_seconds;
            if (AnimationPosition >= 1.0f) {
                // Restored directly, not through ResumeAction: the path and target count were
                // kept, so the action continues where it stopped without a new order or event.
                Action = PrevAction;
                PrevAction = GCreatureAction();
                CurAnimation = StuckAnimation;
                AnimationPosition = StuckPosition;
            }
            break;
        default:
            break;
        }
        if (!again)
            break;
    }
    // A delay of 3 reaches 0 after three steps and then stays there, while -1 moves on to -2 and
    // further down.
    if (Action.AutoAttackDelay != 0)
        --Action.AutoAttackDelay;
    UpdateElevation();
    // The event, decay and animation ran above: only the garrison and the drawing remain.
    GarrisonStep(buffer);
    UpdateTwin(buffer);
    if (state_hash)
        *state_hash = MixState(*state_hash, nullptr);
    return RequestSectorChange(X, Y);
}
