// The one queue of movement orders that all players' commands feed. A command
// to many units opens one batch; each step runs orders within the
// MaxTaskedPerStep budget, oldest batch first and nearest unit first, so the
// path searches of a large command spread over several steps.
//
// Orders name their creature, battalion and target by ID only: an order whose
// object went meanwhile is dropped when its turn comes.
//
// Threads: batches and orders are added on the main thread between steps and
// run on the step thread; the frame loop keeps the two apart, so no lock.
#pragma once

#include "pathfinding/gpathmap.h"

#include <cstdint>
#include <list>
#include <map>

class GBattalion;
class GScenario;
class GUnitBI;
struct GPlayerSelectionEntry;

// One queued command to one creature or one battalion.
struct GPlayerOrder {
    uint32_t CreatureID = 0;  // 0 for a battalion order
    uint32_t BattalionID = 0; // 0 for a creature order
    uint32_t TargetID = 0;    // 0 for an order to a location
    gpath_location Location;
    float Direction[2] = {0.0f, 0.0f}; // facing on arrival; (0, 0) for none
    bool Run = false;
    int32_t FormationID = 0;
};

class GPlayerOrderQueue {
public:
    // Planar distance to the goal, ascending; equal keys keep insertion order.
    using batch = std::multimap<float, GPlayerOrder>;

    explicit GPlayerOrderQueue(GScenario* scenario) : Scenario(scenario) {}

    // Orders always go into the last batch: open one first.
    void NewBatch();
    // A creature entry's order; a battalion entry goes to AddBattalionOrder;
    // an empty entry or a unit that is no creature adds nothing. Older orders
    // of the same creature are dropped, and its FormationID and its action's
    // AutoAttackDelay (-1) are written.
    void AddOrder(const GPlayerSelectionEntry& entry, const gpath_location& location, const float direction[2],
                  GUnitBI* target, bool run, int32_t formation_id);
    void AddBattalionOrder(GBattalion* battalion, const gpath_location& location, const float direction[2],
                           GUnitBI* target, bool run, int32_t formation_id);
    // Runs the orders of one step. The budget is checked before each order,
    // so the first one always runs whatever it costs.
    void Execute();

    // Queued orders over all batches.
    size_t OrderCount() const;

    GScenario* Scenario;
    // The engine setting of that name, written by the step before Execute.
    uint32_t MaxTaskedPerStep = 6;
    std::list<batch> Batches; // oldest first
    size_t BatchCount = 0;

private:
    void Insert(float key, const GPlayerOrder& order);
    // Cost of the order in tasked creatures; false when it is dropped at no cost.
    bool Run(const GPlayerOrder& order, uint32_t& cost);
};
