// Save cost of a large game (not a test): a map of 512 x 512 height cells
// holding 10,000 bare-interactive units, spread over its sectors; the texts
// alone, then the whole archive on disk. The save logs: run it with
// BRX_APPDATA naming a folder that holds a "brx" folder.
#include "game/unit_bi.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "testsupport/sim/test_sim_host.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

struct World {
    World()
    {
        map = scenario.NewMap("bench", 512, 512);
        std::mt19937 random(23);
        std::uniform_real_distribution<float> x(0.0f, map->WorldWidth - 1.0f), y(0.0f, map->WorldHeight - 1.0f);
        const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        for (int i = 0; i < 10000; ++i) {
            auto* o = static_cast<GUnitBI*>(map->NewObject(nullptr, &hut, scenario.NewMapObjectID("Hut"), x(random),
                                                           y(random), 0, 0.0f, forward, up, i % 8));
            o->HitPoints = i % 50;
        }
    }
    GUnitBITemplate hut{"Hut"}; // before the scenario: its objects use it until it is gone
    GTestSimHost host;
    GScenario scenario{host};
    GAIMap* map = nullptr;
};

World& TheWorld()
{
    static World world;
    return world;
}

void SaveTexts(benchmark::State& state)
{
    World& w = TheWorld();
    size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& member : w.scenario.SaveMembers(""))
            bytes += member.second.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(SaveTexts)->Unit(benchmark::kMillisecond);

void SaveArchive(benchmark::State& state)
{
    World& w = TheWorld();
    const std::string path = "save_bench.vyrsav";
    for (auto _ : state)
        benchmark::DoNotOptimize(w.scenario.Save(path, ""));
    std::remove(path.c_str());
    std::remove(SaveBackupName(path).c_str());
}
BENCHMARK(SaveArchive)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
