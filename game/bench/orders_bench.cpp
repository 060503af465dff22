// Cost of one order to a large army (not a test): an event 2 for 200 selected
// creatures (placement in rows and queueing) and the steps of Execute that
// carry the orders out within the default budget of 6 per step. Counts the
// heap allocations per queued order, which should be the order's own node.
#include "game/player.h"
#include "game/player_order_queue.h"
#include "game/tests/command_fakes.h"
#include "scenario/scenario.h"

#include "game/bench/allocation_count.h"
#include "testsupport/sim/test_sim_host.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>

using bench::allocations;

namespace {

struct Army {
    Army() : world(scenario)
    {
        scenario.Players()[1]->SetSelectionLimits(200, 16);
        for (uint32_t i = 0; i < 200; ++i)
            scenario.Players()[1]->Select(
                GPlayer::EntryOf(&world.Unit(1 + i, &t.soldier, static_cast<float>(i % 20) * 3.0f,
                                             static_cast<float>(i / 20) * 3.0f)),
                false);
    }
    GTestSimHost host;
    GScenario scenario{host};
    fake::World world;
    fake::Templates t;
};

GScriptValue Number(float n)
{
    GScriptValue v;
    v.kind = GScriptValue::number;
    v.n = n;
    return v;
}

GInputEvent MoveEvent()
{
    GInputEvent e(GInputEventType::TaskAtLocation);
    e.Arguments = {GScriptValue(false), Number(900.0f), Number(900.0f), Number(900.0f), Number(950.0f), Number(0.0f)};
    return e;
}

void BM_OrderEvent200(benchmark::State& state)
{
    Army army;
    GPlayer& player = *army.scenario.Players()[1];
    const GInputEvent event = MoveEvent();
    size_t per_order = 0;
    for (auto _ : state) {
        const size_t before = allocations;
        player.DispatchInputEvent(event);
        per_order = (allocations - before);
        state.PauseTiming();
        army.scenario.Orders().Batches.clear();
        state.ResumeTiming();
    }
    state.counters["allocations"] = static_cast<double>(per_order);
    state.counters["orders"] = 200;
}
BENCHMARK(BM_OrderEvent200);

void BM_ExecuteAll200(benchmark::State& state)
{
    Army army;
    GPlayer& player = *army.scenario.Players()[1];
    const GInputEvent event = MoveEvent();
    size_t steps = 0;
    for (auto _ : state) {
        state.PauseTiming();
        player.DispatchInputEvent(event);
        state.ResumeTiming();
        steps = 0;
        while (!army.scenario.Orders().Batches.empty()) {
            army.scenario.Orders().Execute();
            ++steps;
        }
    }
    state.counters["steps"] = static_cast<double>(steps);
}
BENCHMARK(BM_ExecuteAll200);

} // namespace

BENCHMARK_MAIN();
