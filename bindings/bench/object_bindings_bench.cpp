// Member access through the game's binding frame: an "SMObject" property read
// and write, a method call and a template read, each from a script loop;
// "per_op" is one access. Compare with script_bench's HandleMethodCalls.
#include "bindings/bind_map_object.h"
#include "bindings/game_sources.h"
#include "bindings/tests/binding_host.h"
#include "game/template_registry.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "script/state.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

void Silent(const char*) {}

// Globals because the source callbacks capture nothing. They point into the current World, so only
// one World may exist at a time.
GScenario* running = nullptr;
GTemplateRegistry* templates = nullptr;

// One static object 1 of template "Tree" on a small map, and a state whose
// globals U and T hold its handle and its template's.
class World {
public:
    World() : map(scenario, 0, "Bench", 32, 32)
    {
        running = &scenario;
        templates = &registry;
        host.registry = &registry;
        LuaSetGameSources([] { return running; }, [] { return templates; });
        L.Open();
        L.g->message_hook = &Silent;
        LuaSetUp_MapObjectBase(&L);
        LuaSetUp_StaticModeled(&L);
        tree = std::make_shared<GUnitObjectTemplate>("Tree");
        registry.Add(tree);
        const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        // The cast holds because tree is a GUnitObjectTemplate. The object reset takes over is
        // then owned by this World, not by the map or the registry.
        object.reset(static_cast<GUnitObject*>(tree->NewObject(&map, 1, 100, 100, 0, 0, forward, up, 0)));
        // Work is declared here too, although only the script given to Load assigns it.
        for (const char* name : {"U", "T", "Work"})
            L.DeclareGlobal(name, LuaValue());
        // SetGlobal expects the name below the value on the stack, hence the name is pushed first.
        L.PushCString("U");
        object->PushScriptValue(&L);
        L.SetGlobal();
        L.PushCString("T");
        tree->PushScriptValue(&L);
        L.SetGlobal();
    }
    ~World()
    {
        // The object goes while the sources, the map and the Lua state are all still there; only
        // then are the callbacks withdrawn, before the members they lead to are destroyed.
        object.reset();
        LuaSetGameSources(nullptr, nullptr);
    }

    // Runs the source once, which defines Work. A script that fails ends the program, as its
    // timings would mean nothing.
    void Load(const char* source)
    {
        if (L.RunString(source, "bench") != 0) {
            std::fprintf(stderr, "benchmark script failed to run\n");
            std::abort();
        }
    }
    float Run(float n)
    {
        L.GetGlobal("Work");
        L.PushNumber(n);
        if (L.CallFunction("Work", 1, 1) != 0)
            std::abort();
        const float result = L.ToNumber(-1);
        // The result is read before the stack is cleared. Clearing it keeps repeated runs from
        // piling up values.
        L.SetTop(0);
        return result;
    }

    // The order of the members matters: host is built before the scenario that refers to it, and
    // the scenario before the map. Destruction runs backwards, so the Lua state goes first.
    bindtest::BindingHost host;
    GTemplateRegistry registry;
    GScenario scenario{host};
    GAIMap map;
    std::shared_ptr<GUnitObjectTemplate> tree;
    std::unique_ptr<GUnitObject> object;
    LuaState L;
};

// Building the World and loading the script happen before the timed loop, so an iteration measures
// one call of Work, which makes n accesses.
void RunWorkload(benchmark::State& state, const char* source)
{
    constexpr float n = 100000;
    World world;
    world.Load(source);
    for (auto _ : state)
        benchmark::DoNotOptimize(world.Run(n));
    // The counter multiplies n by the iterations and divides by the elapsed time; inverting that
    // gives seconds per access. With 10 ms per iteration, 100000 accesses come out at 100 ns each.
    // The cost of the loop itself is included.
    state.counters["per_op"] =
        benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void ObjectPropertyRead(benchmark::State& state)
{
    // Copying U into a local keeps the global lookup out of the loop, leaving the property read
    // and the addition.
    RunWorkload(state, "function Work(n) local u = U local s = 0 for i = 1, n do s = s + u.PosX end return s end");
}

void ObjectPropertyWrite(benchmark::State& state)
{
    // The value written changes on each pass. The script returns 0 because Run reads a number in
    // every case.
    RunWorkload(state, "function Work(n) local u = U for i = 1, n do u.Hover = i end return 0 end");
}

void ObjectMethodCall(benchmark::State& state)
{
    RunWorkload(state,
                "function Work(n) local u = U local s = 0 for i = 1, n do s = s + u:Random32() end return s end");
}

void TemplateRead(benchmark::State& state)
{
    RunWorkload(state, "function Work(n) local t = T local s = 0 for i = 1, n do s = s + t.SubType end return s end");
}

void TemplateReadThroughObject(benchmark::State& state)
{
    // Reads through the object's handle, where TemplateRead goes through the template's own, so
    // the two can be compared.
    RunWorkload(state,
                "function Work(n) local u = U local s = 0 for i = 1, n do s = s + u.MaxDrawDistance end return s end");
}

// The time column shows a whole run of 100000 accesses in microseconds; only per_op is for a
// single one.
BENCHMARK(ObjectPropertyRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(ObjectPropertyWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(ObjectMethodCall)->Unit(benchmark::kMicrosecond);
BENCHMARK(TemplateRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(TemplateReadThroughObject)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
