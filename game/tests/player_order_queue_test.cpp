// The order queue: the per-step budget checked before each order, nearest
// first within a batch and older batches first, newer orders replacing older
// ones of the same unit, and the costs of orders whose objects went.
#include "game/player_order_queue.h"

#include "command_fakes.h"
#include "game/player.h"
#include "script/engine/tests/main_state_fixture.h"
#include "testsupport/sim/test_sim_host.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using fake::On;
using fake::To;

// Runs movement and attack orders through a scenario's order queue and checks which fake units
// were told what after each Execute. A test opens a batch with NewBatch, fills it through Move or
// Attack, then calls Execute once per simulated step. The fakes record what they receive in told,
// so an order that is still waiting shows as an empty list. Tests that need a tight budget lower
// MaxTaskedPerStep; the others rely on the default of 6. The scenario, world and templates are
// shared by the helpers and are fresh for each test.
class OrderQueue : public MainStateTest {
protected:
    void SetUp() override
    {
        MainStateTest::SetUp();
        scenario = std::make_unique<GScenario>(host);
        // Lua click handlers called during Execute need a state to run in, so the host is given
        // the fixture's own before any test body starts.
        host.main_state = &L;
        world = std::make_unique<fake::World>(*scenario);
    }
    void TearDown() override
    {
        // The world was built on the scenario, so it has to go first.
        world.reset();
        scenario.reset();
    }

    GPlayerOrderQueue& Queue() { return scenario->Orders(); }
    // Queues a move without a facing or a target. The closing 7 is the formation number, which the
    // first test reads back from FormationID.
    void Move(GUnitBI& unit, float x, float y)
    {
        const float none[2] = {0.0f, 0.0f};
        Queue().AddOrder(GPlayer::EntryOf(&unit), {x, y, 0}, none, nullptr, false, 7);
    }
    void Move(GBattalion& b, float x, float y)
    {
        const float none[2] = {0.0f, 0.0f};
        Queue().AddOrder({nullptr, &b}, {x, y, 0}, none, nullptr, false, 7);
    }
    // Uses the target's position at the time of the call as the order's location, so the distance
    // that sorts the batch is measured to that point.
    void Attack(GPlayerSelectionEntry entry, GUnitBI& target)
    {
        const float none[2] = {0.0f, 0.0f};
        Queue().AddOrder(entry, {target.X, target.Y, 0}, none, &target, false, 8);
    }
    // Sums orders over all the soldiers, so a unit told twice counts twice and a repeated order
    // would show in the total.
    static size_t Told(const std::vector<fake::Soldier*>& soldiers)
    {
        size_t n = 0;
        for (const fake::Soldier* s : soldiers)
            n += s->told.size();
        return n;
    }

    GTestSimHost host;
    std::unique_ptr<GScenario> scenario;
    std::unique_ptr<fake::World> world;
    fake::Templates t;
};

// Ten single units cost 1 each against a budget of 6. Indices 4 to 9 stand at x = 60 down to 10
// and go in the first step; the four farther ones, at 100 to 70, wait for the second.
TEST_F(OrderQueue, BudgetSpreadsACommandNearestFirst)
{
    std::vector<fake::Soldier*> soldiers;
    Queue().NewBatch();
    for (uint32_t i = 0; i < 10; ++i) {
        // Added far to near: the queue starts the nearest.
        soldiers.push_back(&world->Unit(100 + i, &t.soldier, 100.0f - 10.0f * static_cast<float>(i), 0.0f));
        Move(*soldiers.back(), 0.0f, 0.0f);
        // The formation and the auto attack delay are set by AddOrder itself, before Execute has
        // told the unit anything.
        EXPECT_EQ(soldiers.back()->FormationID, 7);
        EXPECT_EQ(soldiers.back()->Action.AutoAttackDelay, -1);
    }
    Queue().Execute();
    EXPECT_EQ(Told(soldiers), 6u);
    for (uint32_t i = 4; i < 10; ++i)
        EXPECT_EQ(soldiers[i]->told, fake::orders{To(0, 0)}) << "nearest first: " << i;
    Queue().Execute();
    EXPECT_EQ(Told(soldiers), 10u);
    EXPECT_EQ(Queue().OrderCount(), 0u);
    // A drained batch is removed as well, so the queue does not pile up empty batches.
    EXPECT_TRUE(Queue().Batches.empty());
    EXPECT_EQ(Queue().BatchCount, 0u);
}

// The budget is compared with what is already spent, not with what the next order will cost. A
// step can therefore overshoot: 0 is below 6, so five runs; 5 is below 6, so eight runs; 13 is
// not, so third waits for the next Execute, which starts again from zero.
TEST_F(OrderQueue, BattalionsCostTheirMembersAfterTheFirstCheck)
{
    fake::Squad& five = world->Battalion(10, &t.squad, 5, 10.0f, 0.0f);
    fake::Squad& eight = world->Battalion(20, &t.squad, 8, 20.0f, 0.0f);
    fake::Squad& third = world->Battalion(40, &t.squad, 2, 30.0f, 0.0f);
    Queue().NewBatch();
    Move(third, 0.0f, 0.0f);
    Move(eight, 0.0f, 0.0f);
    Move(five, 0.0f, 0.0f);
    for (const auto& m : eight.Members)
        EXPECT_EQ(m.second->Action.AutoAttackDelay, -1);
    Queue().Execute();
    EXPECT_EQ(five.told.size(), 1u);
    EXPECT_EQ(eight.told.size(), 1u) << "5 is below 6 before the second order";
    EXPECT_TRUE(third.told.empty()) << "spent 13 stops the third";
    Queue().Execute();
    EXPECT_EQ(third.told, fake::orders{To(0, 0)});

    // One battalion larger than the budget still starts, alone.
    fake::Squad& big = world->Battalion(60, &t.squad, 40, 1.0f, 0.0f);
    fake::Soldier& next = world->Unit(200, &t.soldier, 2.0f, 0.0f);
    Queue().NewBatch();
    Move(big, 0.0f, 0.0f);
    Move(next, 0.0f, 0.0f);
    Queue().Execute();
    EXPECT_EQ(big.told.size(), 1u);
    EXPECT_TRUE(next.told.empty());
}

// Replacement reaches across batches: a and squad lose their entries in the first batch and keep
// the ones in the second, while b stays where it was. Three orders remain, costing 1 + 1 + 2 = 4,
// so a single Execute gets through them all.
TEST_F(OrderQueue, NewerCommandReplacesOlderOrderOfTheSameUnit)
{
    fake::Soldier& a = world->Unit(1, &t.soldier, 0.0f, 0.0f);
    fake::Soldier& b = world->Unit(2, &t.soldier, 0.0f, 0.0f);
    fake::Squad& squad = world->Battalion(10, &t.squad, 2, 0.0f, 0.0f);
    Queue().NewBatch();
    Move(a, 50.0f, 0.0f);
    Move(b, 60.0f, 0.0f);
    Move(squad, 70.0f, 0.0f);
    Queue().NewBatch();
    Move(a, 80.0f, 0.0f);
    Move(squad, 90.0f, 0.0f);
    EXPECT_EQ(Queue().OrderCount(), 3u);
    Queue().Execute();
    EXPECT_EQ(a.told, fake::orders{To(80, 0)});
    EXPECT_EQ(b.told, fake::orders{To(60, 0)});
    EXPECT_EQ(squad.told, fake::orders{To(90, 0)});
}

TEST_F(OrderQueue, OlderBatchesRunFirst)
{
    fake::Soldier& far = world->Unit(1, &t.soldier, 500.0f, 0.0f);
    fake::Soldier& near = world->Unit(2, &t.soldier, 1.0f, 0.0f);
    // With room for one order, only the batch order can decide: far is 500 away and near is 1
    // away, yet far belongs to the older batch.
    Queue().MaxTaskedPerStep = 1;
    Queue().NewBatch();
    Move(far, 0.0f, 0.0f);
    Queue().NewBatch();
    Move(near, 0.0f, 0.0f);
    Queue().Execute();
    EXPECT_EQ(far.told.size(), 1u);
    EXPECT_TRUE(near.told.empty());
}

TEST_F(OrderQueue, GoneObjectsAndTargets)
{
    fake::Soldier& target = world->Unit(900, &t.soldier, 0.0f, 0.0f, 2);
    fake::Soldier& a = world->Unit(1, &t.soldier, 0.0f, 0.0f);
    fake::Soldier& gone = world->Unit(2, &t.soldier, 0.0f, 0.0f);
    fake::Squad& squad = world->Battalion(10, &t.squad, 3, 0.0f, 0.0f);
    fake::Squad& gone_squad = world->Battalion(20, &t.squad, 3, 0.0f, 0.0f);
    Queue().MaxTaskedPerStep = 5;
    Queue().NewBatch();
    Attack(GPlayer::EntryOf(&a), target);
    Attack(GPlayer::EntryOf(&gone), target);
    Attack({nullptr, &squad}, target);
    Attack({nullptr, &gone_squad}, target);
    scenario->MapObjects().Erase(gone.ID);
    scenario->Battalions().Erase(gone_squad.ID);
    scenario->MapObjects().Erase(target.ID);
    // No new batch is opened, so later joins the attackers' batch, and its distance of 1000 puts
    // it behind them. Had the erased attackers been charged, 1 + 3 + 1 + 3 = 8 would have used up
    // the budget of 5 before its turn.
    fake::Soldier& later = world->Unit(3, &t.soldier, 0.0f, 0.0f);
    Move(later, 1000.0f, 0.0f);
    Queue().Execute();
    // a (1) and the squad (3) cost though their target went; the gone
    // creature and battalion cost nothing: spent 4, so later runs too.
    EXPECT_TRUE(a.told.empty());
    EXPECT_TRUE(squad.told.empty());
    EXPECT_EQ(later.told, fake::orders{To(1000, 0)});
    EXPECT_EQ(Queue().OrderCount(), 0u);
}

TEST_F(OrderQueue, BattalionClickOnUnitDecides)
{
    fake::Soldier& building = world->Unit(900, &t.barracks, 5.0f, 0.0f, 2);
    fake::Squad& squad = world->Battalion(10, &t.squad, 5, 0.0f, 0.0f);
    fake::Soldier& after = world->Unit(3, &t.soldier, 100.0f, 0.0f);
    struct row {
        const char* handler;
        bool tasked;
        bool handler_kept;
    };
    // False and nil both withhold the order from the battalion, while any other result lets it
    // through. A handler that raises an error also lets it through, but is dropped from the
    // template.
    const row rows[] = {
        {"return false", false, true},
        {"return nil", false, true},
        {"return 1", true, true},
        {"error('no')", true, false},
    };
    for (const row& r : rows) {
        ASSERT_EQ(L.RunString((std::string("DeclareGlobal('ClickOnUnitHandler', function(b, o, run) ") + r.handler + " end)").c_str(),
                              "test"),
                  0);
        L.GetGlobal("ClickOnUnitHandler");
        // Each pass defines a new function, so the template must take a new reference; the stack
        // is then emptied for the next pass.
        t.squad.ClickOnUnit = L.GetObjectRef(-1);
        L.SetTop(0);
        squad.told.clear();
        after.told.clear();
        Queue().MaxTaskedPerStep = 5;
        Queue().NewBatch();
        Attack({nullptr, &squad}, building);
        Move(after, 0.0f, 0.0f);
        Queue().Execute();
        EXPECT_EQ(!squad.told.empty(), r.tasked) << r.handler;
        EXPECT_TRUE(after.told.empty()) << "the squad's 5 spent the budget: " << r.handler;
        EXPECT_EQ(!t.squad.ClickOnUnit.IsEmpty(), r.handler_kept) << r.handler;
        // Delivers the move left over from the first step, so the next row starts with an empty
        // queue.
        Queue().Execute();
        EXPECT_EQ(after.told.size(), 1u);
    }
    t.squad.ClickOnUnit.Reset();
}

} // namespace
