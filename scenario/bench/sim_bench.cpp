// The simulation step of generated battles (not a test): a flat map, two
// enemy players with battalions of nine creatures, melee (blades) and ranged
// (bows) in turn, lined up west and east and sent at each other with attack on
// sight. The creatures see 320 units and swing once a second (a strike mark at
// the start of each swing), so the timed steps hold target scans, charges,
// strikes, hits, deaths and corpses. The march into contact is not timed; then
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
#include "game/battalion.h"
#include "game/formation.h"
#include "game/player.h"
#include "game/template_registry.h"
#include "pathfinding/gpathmap.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "script/state.h"
#include "testsupport/program_log.h"
#include "testsupport/sim/test_sim_host.h"

#include <benchmark/benchmark.h>

#include "render/animation.h"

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

constexpr int kCells = 256;
constexpr int kSwingKey = 1;
constexpr int kMembers = 9;
constexpr int kTimedSteps = 40;
constexpr int kMaxMarchSteps = 600;

GTemplateRegistry* templates = nullptr;
LuaState* main_state = nullptr;

void Silent(const char*) {}

// A one-second swing whose strike mark lies at its start.
struct Swing : GAnimation {
    Swing()
    {
        duration = 1.0f;
        events.reset(1);
        events[0] = {1, 0.0f};
    }
};
Swing swing;


GSimSettings BenchSettings()
{
    GSimSettings s;
    s.EnableUnitAI = true;
    s.InlineStep = true;
    s.MaxTaskedPerStep = 6;
    s.LuaExecutionTimeLimit = 180000;
    s.map.PathMapUpdatePerStepLimit = 4;
    return s;
}

std::shared_ptr<GBattalionTemplate> MakeTemplate(const std::string& name, bool ranged)
{
    auto t = std::make_shared<GBattalionTemplate>(name);
    t->SetCollisionRadius(6.0f);
    t->HitPointCap = ranged ? 40 : 60;
    t->WalkSpeed = 40.0f;
    t->RunSpeed = 64.0f;
    t->FatigueCap = 4000.0f;
    t->Stance = STANCE_AGGRESSIVE;
    t->View = 320.0f;
    t->DefenceRating = 3;
    t->Animations[kSwingKey] = &swing;
    WeaponData& w = t->Weapon[0];
    w.Type = ranged ? ATTACK_PROJECTILE : ATTACK_BLADE;
    w.Range = ranged ? 320.0f : 14.0f;
    w.Slashing = ranged ? 0 : 12;
    w.Piercing = ranged ? 10 : 0;
    w.HitRating = ranged ? 4 : 6;
    if (ranged)
        w.Projectile = templates->GenericProjectile.get();
    // Creatures take up a fight only with an attack animation named.
    t->OnAttack = main_state->MakeObjectRef(LuaValue::Number(kSwingKey));
    t->OnAttackReady = main_state->MakeObjectRef(LuaValue::Number(kSwingKey));
    std::vector<float> points;
    for (int i = 0; i < kMembers; ++i) {
        points.push_back(static_cast<float>(i / 3 - 1) * 20.0f);
        points.push_back(static_cast<float>(i % 3 - 1) * 20.0f);
    }
    for (int n = 1; n <= kMembers; ++n)
        t->AddFormation(n, points);
    templates->Add(t);
    return t;
}

struct Battle {
    explicit Battle(int creatures)
    {
        testsupport::use_temporary_appdata();
        L.Open();
        L.g->message_hook = &Silent;
        main_state = &L;
        templates = &registry;
        registry.Load(host); // no main state yet: the built-in templates only
        host.main_state = &L;
        host.settings = BenchSettings();
        host.registry = &registry;
        scenario = std::make_unique<GScenario>(host, 1, 13);
        scenario->NewMap("Battle", kCells, kCells);
        scenario->Players()[1]->SetStance(2, 0);
        scenario->Players()[2]->SetStance(1, 0);
        scenario->FinishLoading(true);
        melee = MakeTemplate("Bench-Footmen", false);
        ranged = MakeTemplate("Bench-Archers", true);
        Deploy(creatures / kMembers);
    }
    ~Battle()
    {
        army.clear(); // battalions leave their players while the scenario stands
        scenario.reset();
        melee->Animations.clear();
        ranged->Animations.clear();
    }

    // Rows of battalions 80 units apart across the map, 800 units each side
    // of the middle, ranged battalions in the rear ranks.
    void Deploy(int battalions)
    {
        GAIMap& map = *scenario->Maps()[0];
        const float middle = map.WorldWidth * 0.5f;
        const int per_side = battalions / 2;
        const int rows = std::max(1, static_cast<int>(map.WorldHeight / 80.0f) - 2);
        for (int side = 0; side < 2; ++side) {
            const float facing = side == 0 ? 1.0f : -1.0f;
            for (int i = 0; i < per_side; ++i) {
                const int rank = i / rows, row = i % rows;
                const bool archers = rank % 2 == 1;
                const float x = middle - facing * (800.0f + rank * 80.0f);
                const float y = 80.0f + row * 80.0f;
                auto b = map.NewBattalion(&L, (archers ? ranged : melee).get(), x, y, 0, side + 1, facing, 0.0f);
                if (!b)
                    continue;
                b->MoveTo({middle + facing * 200.0f, y, 0}, true, true, scenario->NewFormationID());
                army.push_back(b);
            }
        }
    }

    size_t Creatures() const
    {
        size_t n = 0;
        for (const auto& b : army)
            for (const auto& [id, c] : b->Members)
                n += c->IsAlive() ? 1 : 0;
        return n;
    }

    // Marches until some creature of each side stands within 260 units of the
    // middle, at most kMaxMarchSteps steps; returns the steps taken.
    int MarchIntoContact()
    {
        GAIMap& map = *scenario->Maps()[0];
        const float middle = map.WorldWidth * 0.5f;
        for (int step = 0; step < kMaxMarchSteps; ++step) {
            bool near[2] = {false, false};
            for (const auto& b : army)
                for (const auto& [id, c] : b->Members)
                    near[b->Player - 1] = near[b->Player - 1] || std::abs(c->X - middle) < 260.0f;
            if (near[0] && near[1])
                return step;
            scenario->Step();
        }
        return kMaxMarchSteps;
    }

    LuaState L;
    GTestSimHost host;
    GTemplateRegistry registry;
    std::unique_ptr<GScenario> scenario;
    std::shared_ptr<GBattalionTemplate> melee, ranged;
    std::vector<std::shared_ptr<GBattalion>> army;
};

double Percentile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return v[at];
}

void BattleStep(benchmark::State& state)
{
    Battle battle(static_cast<int>(state.range(0)));
    const int march = battle.MarchIntoContact();
    const size_t before = battle.Creatures();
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
    const size_t after = battle.Creatures();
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
