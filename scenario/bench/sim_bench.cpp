// The simulation step of generated battles (not a test; the battle is in
// generated_battle.h). The march into contact is not timed; then
// 40 steps are timed one by one in inline mode (GScenario::Step on this thread).
// Counters: median_ms, p99_ms and max_ms of the 40 steps, us_per_creature (the
// median over the creatures alive before), the creatures alive before and
// after, the deaths in the timed window and allocations per creature per step.
// Targets on one core (taskset -c 0): 2,000 creatures under 5 ms, 10,000 under
// 30 ms, 20,000 under 70 ms, under 0.1 allocations per creature and step.
//
// ShippedBattle times the sample battle's own steps in the real brx
// (headless, in the sample data folder): runs of 100 and 400
// steps, their difference per step (step_ms, with the frame's own work).
#include "scenario/bench/generated_battle.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <vector>

// Every allocation of the process is counted: the timed steps read the
// difference.
namespace {
std::atomic<uint64_t> allocations{0};
}

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr int kTimedSteps = 40;

using Battle = bench::generated_battle;

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[at];
}

void BattleStep(benchmark::State& state)
{
    Battle battle(static_cast<int>(state.range(0)));
    const int march = battle.march_into_contact();
    const size_t before = battle.creatures();
    std::vector<double> ms;
    const uint64_t allocated = allocations.load();
    for (auto _ : state) {
        for (int i = 0; i < kTimedSteps; ++i) {
            const auto start = std::chrono::steady_clock::now();
            battle.scenario->Step();
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        double total = 0;
        for (double m : ms)
            total += m;
        state.SetIterationTime(total / 1000.0);
    }
    const double steps_allocated = static_cast<double>(allocations.load() - allocated);
    const size_t after = battle.creatures();
    state.counters["median_ms"] = Percentile(ms, 0.5);
    state.counters["us_per_creature"] = Percentile(ms, 0.5) * 1000.0 / static_cast<double>(std::max<size_t>(before, 1));
    state.counters["p99_ms"] = Percentile(ms, 0.99);
    state.counters["max_ms"] = *std::max_element(ms.begin(), ms.end());
    state.counters["creatures"] = static_cast<double>(before);
    state.counters["march_steps"] = march;
    state.counters["alive_after"] = static_cast<double>(after);
    state.counters["deaths"] = static_cast<double>(before - after);
    state.counters["allocs_per_creature_step"] =
        steps_allocated / static_cast<double>(ms.size()) / static_cast<double>(std::max<size_t>(before, 1));
}
BENCHMARK(BattleStep)->Arg(2000)->Arg(10000)->Arg(20000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

#if defined(BRX_PROGRAM) && defined(BRX_SOURCE_DIR)
// Seconds of one headless run of the shipped battle for that many steps.
double RunShippedBattle(int steps)
{
    const std::string appdata = testsupport::use_temporary_appdata();
    const std::string command = std::string("cd '") + BRX_SOURCE_DIR + "/data' && BRX_PLATFORM=headless BRX_AUDIO=none "
                                "BRX_APPDATA='" + appdata + "' BRX_FRAME_MS=250 BRX_QUIT_AFTER_STEPS=" +
                                std::to_string(steps) + " '" + BRX_PROGRAM + "' -nv -m Scenarios/Battle >/dev/null 2>&1";
    const auto start = std::chrono::steady_clock::now();
    const int status = std::system(command.c_str());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status == 0 ? seconds : -1.0;
}

void ShippedBattle(benchmark::State& state)
{
    double short_run = 0, long_run = 0;
    for (auto _ : state) {
        short_run = RunShippedBattle(100);
        long_run = RunShippedBattle(400);
        state.SetIterationTime(long_run > 0 && short_run > 0 ? long_run - short_run : 0.0);
    }
    if (short_run < 0 || long_run < 0) {
        state.SkipWithError("brx did not run the battle");
        return;
    }
    state.counters["step_ms"] = (long_run - short_run) * 1000.0 / 300.0;
    state.counters["run_400_s"] = long_run;
}
BENCHMARK(ShippedBattle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
