// Cost of one simulation step of a crowd (not a test): HeartBeat of 2,000
// blocking creatures on an open 2048-unit map, every other row idle and the
// rows between walking along searched paths; two players, one army each.
// Counts the heap allocations of the creatures' steps, which should be none
// but for the map's relink entries of creatures that change sector.
#include "game/unit_creature.h"
#include "game/bench/allocation_count.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "testsupport/sim/test_sim_host.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

using bench::allocations;

namespace {

constexpr int kRows = 40, kColumns = 50; // 2,000 creatures: rows 40 units apart, 20 within a row

struct Crowd {
    Crowd() : map(*scenario.NewMap("Crowd", 64, 64))
    {
        cpathmap& core = map.PathMap->core;
        core.rebuild_region(0, 0, core.width, core.height, {}, {});
        const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        uint32_t id = 1;
        for (int r = 0; r < kRows; ++r)
            for (int c = 0; c < kColumns; ++c) {
                const float x = 20.0f + 20.0f * static_cast<float>(c), y = 20.0f + 40.0f * static_cast<float>(r);
                auto* creature = static_cast<GUnitCreature*>(
                    t.NewObject(&map, id++, x, y, 0, 0, forward, up, 1 + 2 * r / kRows)); // two armies, one above the other
                creature->LinkToSector(creature->Sector);
                creature->Flags |= GMapObjectBase::BlocksPath;
                if (r % 2 && !creature->MoveToLocation(nullptr, x + 1000.0f, y, 0, false, false, false))
                    std::abort();
                creatures.push_back(creature);
            }
        for (int32_t k = 0; k < map.SectorCount; ++k)
            map.sectors[k].UpdateBounds();
    }
    GTestSimHost host = UnitAI();
    GUnitCreatureTemplate t{"Walker"};
    GScenario scenario{host};
    GAIMap& map; // deletes the creatures linked into it
    static GTestSimHost UnitAI()
    {
        GTestSimHost h;
        h.settings.EnableUnitAI = true;
        return h;
    }
    std::vector<GUnitCreature*> creatures;
};

void BM_CreatureStep2000(benchmark::State& state)
{
    Crowd crowd;
    const bool flags[3] = {false, false, false};
    size_t step_allocations = 0;
    int walking = 0;
    for (auto _ : state) {
        const size_t before = allocations;
        for (GUnitCreature* c : crowd.creatures)
            c->HeartBeat(0, flags, nullptr);
        step_allocations += allocations - before;
        state.PauseTiming();
        crowd.map.Tick(); // sector moves and bounds, as after every step
        state.ResumeTiming();
    }
    for (GUnitCreature* c : crowd.creatures)
        walking += c->Action.Type == ACTION_MOVE;
    state.counters["creatures"] = static_cast<double>(crowd.creatures.size());
    state.counters["walking at the end"] = walking;
    state.counters["allocations per step"] =
        static_cast<double>(step_allocations) / static_cast<double>(state.iterations());
}
// 200 steps: the walkers are still on their way at the end.
BENCHMARK(BM_CreatureStep2000)->Iterations(200)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
