/*
 * Queues movement and target orders and hands them out a few per step. Adding an order first
 * removes older ones for the same creature or battalion, then files the new one in the last batch
 * under its distance to the goal. Execute drains the front batch, and Run turns the stored IDs
 * back into objects and tasks them. The distance is measured once, when the order is added, and is
 * not refreshed while it waits. BatchCount follows the length of Batches, so the two must change
 * together.
 */
#include "game/player_order_queue.h"

#include "game/battalion.h"
#include "game/player.h"
#include "game/unit_creature.h"
#include "scenario/scenario.h"
#include "script/handle_names.h"
#include "script/state.h"

#include <cmath>

namespace {

// Map levels do not count: a goal straight above on another level is at distance 0.
float PlanarDistance(float x0, float y0, float x1, float y1) { return std::hypot(x1 - x0, y1 - y0); }

// A newer command replaces the queued orders of the same creature or battalion.
template <class Same>
void RemoveOrders(std::list<GPlayerOrderQueue::batch>& batches, Same same)
{
    // Batches emptied here stay in the list; Execute removes them when they reach the front.
    for (GPlayerOrderQueue::batch& b : batches)
        for (auto at = b.begin(); at != b.end();)
            at = same(at->second) ? b.erase(at) : std::next(at);
}

GUnitBI* FindBI(const GScenario& scenario, uint32_t id)
{
    GMapObjectBase* object = scenario.MapObjects().Find(id);
    return object ? object->AsBI() : nullptr;
}

// The battalion template's "ClickOnUnit": false when it declined the order.
// A failing handler is dropped from its template and counts as no handler.
bool BattalionClickAccepted(LuaState* L, GBattalion& battalion, GUnitBI& target, bool run)
{
    // Without a template, a handler or a script state nothing can object, so the battalion gets
    // its task.
    GUnitBITemplate* t = battalion.Template ? battalion.Template->AsBI() : nullptr;
    if (!t || t->ClickOnUnit.IsEmpty() || !L)
        return true;
    const int top = L->GetTop();
    L->PushObjectRef(t->ClickOnUnit);
    const int tag = LuaFindHandleTag(L, lua_type::Battalion);
    // The nil fills the battalion's place, since the call below is told to take exactly three
    // arguments.
    if (tag >= 0)
        L->PushHandle(battalion.ID, tag);
    else
        L->PushNil();
    target.PushScriptValue(L);
    L->PushBoolean(run);
    bool accepted = true;
    if (L->CallFunction("ClickOnUnit", 3, 1) != 0)
        t->ClickOnUnit.Reset();
    else
        accepted = L->ToBoolean(-1);
    L->SetTop(top);
    return accepted;
}

GPlayerOrder MakeOrder(uint32_t creature, uint32_t battalion, const gpath_location& location, const float direction[2],
                       const GUnitBI* target, bool run, int32_t formation_id)
{
    GPlayerOrder order;
    order.CreatureID = creature;
    order.BattalionID = battalion;
    order.TargetID = target ? target->ID : 0;
    order.Location = location;
    order.Direction[0] = direction ? direction[0] : 0.0f;
    order.Direction[1] = direction ? direction[1] : 0.0f;
    order.Run = run;
    order.FormationID = formation_id;
    return order;
}

} // namespace

void GPlayerOrderQueue::NewBatch()
{
    Batches.emplace_back();
    ++BatchCount;
}

void GPlayerOrderQueue::Insert(float key, const GPlayerOrder& order)
{
    // Execute removes drained batches, so the list can be empty when an order arrives without
    // NewBatch.
    if (Batches.empty())
        NewBatch();
    Batches.back().emplace(key, order);
}

void GPlayerOrderQueue::AddOrder(const GPlayerSelectionEntry& entry, const gpath_location& location,
                                 const float direction[2], GUnitBI* target, bool run, int32_t formation_id)
{
    if (entry.Battalion)
        return AddBattalionOrder(entry.Battalion, location, direction, target, run, formation_id);
    GUnitCreature* creature = entry.Unit ? entry.Unit->AsCreature() : nullptr;
    if (!creature)
        return;
    const uint32_t id = creature->ID;
    // Must run before Insert, or the new order would be removed as well. Battalion orders carry
    // creature ID 0 and so are not matched.
    RemoveOrders(Batches, [id](const GPlayerOrder& o) { return o.CreatureID == id; });
    // A creature at (0, 0) sent to (3, 4) gets key 5 and runs before one in the same batch with
    // key 9.
    const float key = target ? PlanarDistance(creature->X, creature->Y, target->X, target->Y)
                             : PlanarDistance(creature->X, creature->Y, location.x, location.y);
    Insert(key, MakeOrder(id, 0, location, direction, target, run, formation_id));
    // Written when the order is queued, not when it runs.
    creature->FormationID = formation_id;
    creature->Action.AutoAttackDelay = -1;
}

void GPlayerOrderQueue::AddBattalionOrder(GBattalion* battalion, const gpath_location& location,
                                          const float direction[2], GUnitBI* target, bool run, int32_t formation_id)
{
    if (!battalion)
        return;
    const uint32_t id = battalion->ID;
    RemoveOrders(Batches, [id](const GPlayerOrder& o) { return o.BattalionID == id; });
    // The battalion is measured from its centre and queued as one order, however many members it
    // has.
    const GBattalionLocation center = battalion->GetCenter();
    const float key = target ? PlanarDistance(center.x, center.y, target->X, target->Y)
                             : PlanarDistance(center.x, center.y, location.x, location.y);
    Insert(key, MakeOrder(0, id, location, direction, target, run, formation_id));
    for (const auto& member : battalion->Members)
        if (member.second)
            member.second->Action.AutoAttackDelay = -1;
}

bool GPlayerOrderQueue::Run(const GPlayerOrder& order, uint32_t& cost)
{
    if (order.BattalionID) {
        GBattalion* battalion = Scenario->Battalions().Find(order.BattalionID);
        if (!battalion)
            return false;
        // The cost is set before the target is looked up. If the target is gone or the handler
        // declines, the order still counts as run and is charged for all members.
        cost = static_cast<uint32_t>(battalion->Members.size());
        if (!order.TargetID) {
            battalion->TaskToLocation({order.Location.x, order.Location.y, order.Location.level}, order.Run,
                                      static_cast<uint32_t>(order.FormationID), order.Direction[0], order.Direction[1]);
            return true;
        }
        if (GUnitBI* target = FindBI(*Scenario, order.TargetID))
            if (BattalionClickAccepted(Scenario->MainState(), *battalion, *target, order.Run))
                battalion->TaskToObject(target, order.Run);
        return true;
    }
    GMapObjectBase* object = Scenario->MapObjects().Find(order.CreatureID);
    GUnitCreature* creature = object ? object->AsCreature() : nullptr;
    if (!creature)
        return false;
    cost = 1;
    if (!order.TargetID)
        creature->ClickOnLocation(order.Location.x, order.Location.y, order.Location.level, order.Run,
                                  order.FormationID);
    else if (GUnitBI* target = FindBI(*Scenario, order.TargetID))
        creature->TaskOnObject(target, order.Run);
    return true;
}

void GPlayerOrderQueue::Execute()
{
    if (!Scenario)
        return;
    // The budget is read once, so a change made by a handler applies from the next call.
    const uint32_t budget = MaxTaskedPerStep;
    uint32_t spent = 0;
    while (!Batches.empty()) {
        // Handlers may add to or erase from this batch while Run works. The reference stays valid
        // because list nodes do not move, and no iterator into the batch is held across the call.
        batch& b = Batches.front();
        while (!b.empty()) {
            // The rest of the batch stays at the front for the next step. With a budget of 6,
            // battalions of 5 and 4 members both run, since 5 is still below 6; the total of 9
            // then stops the loop.
            if (spent >= budget)
                return;
            // The order leaves its batch before it runs: a handler may queue new ones.
            const GPlayerOrder order = b.begin()->second;
            b.erase(b.begin());
            uint32_t cost = 0;
            if (Run(order, cost))
                spent += cost;
        }
        Batches.pop_front();
        --BatchCount;
    }
}

size_t GPlayerOrderQueue::OrderCount() const
{
    size_t n = 0;
    for (const batch& b : Batches)
        n += b.size();
    return n;
}
