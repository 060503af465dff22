// Script workloads for the interpreter: each benchmark compiles one script function and calls
// it from native code with a repetition count; "per_op" is the time of one operation of the
// workload (one call, one loop step, one table access, one concatenation, one method call).
#include "script/state.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Installed as the message hook, it drops the interpreter's messages so that they do not mix with
// the benchmark report.
void Silent(const char*) {}

// A "Unit" handle type whose member reads hand out a native method and a number.
int UnitHealth(LuaState* L) { return L->PushNumber(static_cast<float>(L->ToHandle(1)) + L->ToNumber(2)), 1; }

// Runs on each member read of a Unit handle, with the handle at index 1 and the key at 2. For
// u:Health(i) it only supplies the function, which the interpreter then calls with the handle as
// receiver.
int UnitGet(LuaState* L)
{
    const char* key = L->ToString(2);
    if (std::strcmp(key, "Health") == 0)
        return L->PushCFunction(&UnitHealth), 1;
    if (std::strcmp(key, "level") == 0)
        return L->PushNumber(3), 1;
    // Raises a script error and does not return, so no return statement follows.
    L->NoMemberError("Unit", key);
}

int NewUnit(LuaState* L)
{
    // The tag is known only after the type is registered, so the Workload constructor leaves it in
    // this global.
    L->GetGlobal("UnitTag");
    const int tag = L->ToInteger(-1);
    // Pops the global, leaving the stack as it was before the handle is pushed.
    L->SetTop(-2);
    return L->PushHandle(7, tag), 1;
}

class Workload {
public:
    // The globals and the handle type are set up before the source runs. Running the source only
    // defines Work; the workload itself starts in Run.
    explicit Workload(const char* source)
    {
        L.Open();
        L.g->message_hook = &Silent;
        L.RegisterFunction("NewUnit", &NewUnit);
        LuaHandleType& unit = L.RegisterHandleType("Unit");
        unit.get = &UnitGet;
        L.PushCString("UnitTag");
        // A handle's tag is its type index offset by the first handle tag, the form PushHandle
        // expects.
        L.PushNumber(static_cast<float>(unit.index + LUA_TFIRSTHANDLETYPE));
        L.SetGlobal();
        L.PushCString("Work");
        L.PushBoolean(false);
        L.SetGlobal();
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
        // Clears the result, so that the stack does not grow from one iteration to the next.
        L.SetTop(0);
        return result;
    }

    LuaState L;
};

void RunWorkload(benchmark::State& state, const char* source, float n, double ops_per_run)
{
    // Built before the timed loop, so opening the state and compiling the script are not measured.
    Workload w(source);
    for (auto _ : state)
        benchmark::DoNotOptimize(w.Run(n));
    // The rate flag scales the operations by the iterations and divides by the time; the inversion
    // turns that into seconds per operation. A run of 100000 operations taking 2 ms shows 20 ns.
    state.counters["per_op"] =
        benchmark::Counter(ops_per_run, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// A call for k costs 1 plus the calls for k - 1 and k - 2, which is 2 * fib(k + 1) - 1: 2 * 10946
// - 1 = 21891.
void RecursiveCalls(benchmark::State& state)
{
    // fib(20) makes 21891 calls.
    RunWorkload(state,
                "function Work(n) local function fib(k) if k < 2 then return k end return fib(k - 1) + fib(k - 2) end "
                "return fib(n) end",
                20, 21891);
}

void NumericLoop(benchmark::State& state)
{
    RunWorkload(state, "function Work(n) local s = 0 for i = 1, n do s = s + i * 0.5 - 1 end return s end", 100000,
                100000);
}

// 100 rounds over 1000 elements give the 100000 steps counted, each with two reads and one write.
// Filling the table is timed but not counted.
void ArrayReadWrite(benchmark::State& state)
{
    RunWorkload(state,
                "function Work(n) local t = {} for i = 1, 1000 do t[i] = 0 end local s = 0 "
                "for r = 1, n / 1000 do for i = 1, 1000 do t[i] = t[i] + r s = s + t[i] end end return s end",
                100000, 100000);
}

// 25000 passes with four assignments each give the 100000 operations.
void HashReadWrite(benchmark::State& state)
{
    RunWorkload(state,
                "function Work(n) local t = {alpha = 0, beta = 0, gamma = 0, delta = 0} "
                "for i = 1, n / 4 do t.alpha = t.alpha + 1 t.beta = t.alpha t.gamma = t.beta + t.delta "
                "t.delta = t.gamma - 1 end return t.delta end",
                100000, 100000);
}

void StringConcatenation(benchmark::State& state)
{
    RunWorkload(state,
                "function Work(n) local last = \"\" for i = 1, n do last = \"unit \" .. i .. \" of \" .. n end "
                "return 0 end",
                10000, 10000);
}

// One operation is a whole step: two member reads through UnitGet and one native call. The
// handle's payload is 7, so step 1 adds 7 + 1 + 3 = 11.
void HandleMethodCalls(benchmark::State& state)
{
    RunWorkload(state,
                "function Work(n) local u = NewUnit() local s = 0 for i = 1, n do s = s + u:Health(i) + u.level end "
                "return s end",
                100000, 100000);
}

BENCHMARK(RecursiveCalls)->Unit(benchmark::kMicrosecond);
BENCHMARK(NumericLoop)->Unit(benchmark::kMicrosecond);
BENCHMARK(ArrayReadWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(HashReadWrite)->Unit(benchmark::kMicrosecond);
BENCHMARK(StringConcatenation)->Unit(benchmark::kMicrosecond);
BENCHMARK(HandleMethodCalls)->Unit(benchmark::kMicrosecond);

} // namespace

// Defines main, so it must stay outside the unnamed namespace.
BENCHMARK_MAIN();
