// Calls, varargs, tail calls, the depth limits and the run-time limit.
#include "script/tests/conformance_harness.h"
#include "script/vm_access.h"

#include <chrono>

namespace conformance {
namespace {

// Runs short scripts in a Universe and checks the lines they emit, the messages they raise and the
// result code. The tables feed one parameterised test, while the later tests drive a Universe by
// hand so they can also read globals, call depths and collector state after a run. Each of those
// builds its own Universe, so a limit or a failure in one cannot affect another. A time limit has
// to be set before the run it should govern.
TEST_P(ScriptProgram, RunsAsWritten) { ExpectCase(GetParam()); }

// A call that is not the last argument is cut to one value: in Emit(g(1), g(1, 2, 3)) the first
// call gives just 1 and the second gives 1 and 2, hence "1 1 2". The for-in loop yields the value
// before the key, and it visits count like any other key of arg.
const ScriptCase kVarargCases[] = {
    {"extra_arguments_in_arg", "", "local function f(...) return arg.count, arg[1], arg[2] end Emit(f(4, 5))",
     {"2 4 5"}},
    {"no_extra_arguments", "", "local function f(...) return arg.count, arg[1] end Emit(f())", {"0 nil"}},
    {"fixed_parameters_first", "", "local function g(a, ...) return a, arg.count end Emit(g(1), g(1, 2, 3))",
     {"1 1 2"}},
    {"missing_fixed_parameters", "", "local function g(a, b, ...) return a, b, arg.count end Emit(g(1))",
     {"1 nil 0"}},
    {"arg_is_a_plain_table", "", "local function f(...) for v, k in arg do Emit(k, v) end end f(\"a\", \"b\")",
     {"1 a", "2 b", "count 2"}},
    {"results_passed_on", "", "local function f(...) return arg[3] end Emit(f(Values(7, 8, 9)))", {"9"}},
    {"extra_arguments_dropped", "", "local function f(a) return a end Emit(f(1, 2, 3))", {"1"}},
};
INSTANTIATE_TEST_SUITE_P(Varargs, ScriptProgram, testing::ValuesIn(kVarargCases), CaseName);

// Failing cases add the expected message and a result of 1, and lines emitted before the error
// still count. Emit() without arguments produces an empty line. In calling_a_table the called
// value is the absent field f, so the message names Nil and not the table.
const ScriptCase kCallCases[] = {
    {"all_results", "", "local function f() return 1, 2, 3 end Emit(f())", {"1 2 3"}},
    {"results_cut_before_last_argument", "", "local function f() return 1, 2, 3 end Emit(f(), 10)", {"1 10"}},
    {"no_results", "", "local function f() end local a, b = f() Emit(a, b)", {"nil nil"}},
    {"native_results", "", "local a, b, c = Values(1, 2) Emit(a, b, c)", {"1 2 nil"}},
    {"native_without_results", "", "local a = Emit() Emit(a)", {"", "nil"}},
    {"method_call", "", "local obj = {v = 3} function obj:get(k) return self.v * k end Emit(obj:get(2))", {"6"}},
    {"recursion", "", "local function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end Emit(fact(10))",
     {"3628800"}},
    // A tail call reuses its frame, so this never comes near the call-record limit.
    {"deep_tail_calls", "",
     "local function loop(n) if n == 0 then return \"done\" end return loop(n - 1) end Emit(loop(100000))", {"done"}},
    {"tail_call_of_native", "", "local function f() return Values(4, 5) end Emit(f())", {"4 5"}},
    {"native_calls_back", "", "Emit(CallBack(function(a, b) return a + b, a * b end, 3, 4))", {"7 12"}},
    {"calling_a_number", "", "local x = 1 x()", {}, AtMain("Can not call type Number", 1), 1},
    {"calling_nil", "", "nothing()", {}, AtMain("Can not call type Nil", 1), 1},
    {"calling_a_table", "", "local t = {} t.f()", {}, AtMain("Can not call type Nil", 1), 1},
    // Open cells follow their slots when deep recursion moves the stack.
    {"cells_survive_stack_growth", "",
     "local function deep(n, fs) local v = n fs[n] = function() return v end if n < 2000 then deep(n + 1, fs) end end\n"
     "local fs = {} deep(1, fs) Emit(fs[1](), fs[1000](), fs[2000]())",
     {"1 1000 2000"}},
    {"error_after_output", "", "Emit(\"before\") Raise(\"stop\") Emit(\"after\")", {"before"},
     "stop in C Function\r\n\tin global function Raise a c function \r\n\tcalled on line 1 by main body of script \"t\"\r\n",
     1},
};
INSTANTIATE_TEST_SUITE_P(Calls, ScriptProgram, testing::ValuesIn(kCallCases), CaseName);

// Reads the global through the stack top, then SetTop(-2) drops that one value, so the stack is as
// high as before.
float GlobalNumber(Universe& u, const char* name)
{
    u.L.GetGlobal(name);
    const float x = u.L.ToNumber(-1);
    u.L.SetTop(-2);
    return x;
}

// A text shorter than the prefix compares unequal and gives false; starting at position 0 is valid
// even for an empty text.
bool StartsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

// At most 4096 call records: the base record, the chunk, and 4094 frames of r.
TEST(CallLimits, CallRecordLimitIsStackOverflow)
{
    Universe u;
    // The script stores n before it recurses, so deepest keeps the number of the last frame that
    // was entered, not of the call that was refused.
    const int result = u.Run({"", "r deepest", "function r(n) deepest = n r(n + 1) end r(1)"});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(GlobalNumber(u, "deepest"), 4094.0f);
    ASSERT_EQ(u.Messages().size(), 1u);
    EXPECT_TRUE(StartsWith(u.Messages()[0], "stack overflow on line 1 in t\r\n\t in global function r defined on line 1 in "
                                            "script \"t\"\r\n\tcalled on line 1 by global function r"))
        << u.Messages()[0].substr(0, 200);
    // The error must unwind to the base record and close the open cells, since a cell left open
    // would still point into stack slots that later calls reuse.
    EXPECT_EQ(LuaVM::ci_index(&u.L), 0);
    EXPECT_EQ(LuaVM::open_upvalues(&u.L), nullptr);

    // The state is usable again afterwards.
    EXPECT_EQ(u.Run({"", "", "Emit(\"again\")"}), 0);
    EXPECT_EQ(u.Lines(), std::vector<std::string>{"again"});
}

// Every script call made from native code counts; the 200th is refused.
TEST(CallLimits, NativeCallDepthIsCStackOverflow)
{
    Universe u;
    // The chunk itself is the first call from native code. f(1) is an ordinary script call, and
    // each CallBack then adds one, so f(n) runs inside native call n and f(199) is the last to
    // start.
    const int result = u.Run({"", "f deepest", "function f(n) deepest = n CallBack(f, n + 1) end f(1)"});
    EXPECT_EQ(result, 1);
    EXPECT_EQ(GlobalNumber(u, "deepest"), 199.0f);
    ASSERT_EQ(u.Messages().size(), 1u);
    EXPECT_TRUE(StartsWith(u.Messages()[0], "C stack overflow in C Function\r\n\tin global function CallBack a c function "
                                            "\r\n\tcalled on line 1 by unknown function Unknown defined on line 1"))
        << u.Messages()[0].substr(0, 200);
    EXPECT_EQ(LuaVM::native_depth(&u.L), 0);
    // g(150) needs 150 nested native calls, the chunk included. That fits under the limit from
    // zero, but would not if the failed run had left its depth behind.
    EXPECT_EQ(u.Run({"", "g", "function g(n) if n > 1 then CallBack(g, n - 1) end end g(150)"}), 0)
        << "the depth counts from zero again";
}

// A failing call inside a native function leaves the depth of the calls still running.
TEST(CallLimits, FailedNestedCallKeepsTheOuterDepth)
{
    Universe u;
    // Copies its argument to the top and calls it, then returns two numbers: the status of that
    // call and the native depth read after it. The depth has to be read after the failure to show
    // what the unwinding restored.
    u.L.RegisterFunction("Protected", [](LuaState* L) {
        L->PushValue(1);
        L->PushNumber(static_cast<float>(L->CallFunction("inner", 0, 0)));
        L->PushNumber(static_cast<float>(LuaVM::native_depth(L)));
        return 2;
    });
    const int result = u.Run({"", "", "Emit(Protected(function() Raise(\"inner failed\") end))"});
    // The failure ends at the CallFunction inside Protected: its message is reported, yet the
    // outer script goes on and finishes normally.
    EXPECT_EQ(result, 0);
    // The first 1 is the failed status, the second the depth, which still counts the call running
    // the main chunk.
    EXPECT_EQ(u.Lines(), std::vector<std::string>{"1 1"});
    ASSERT_EQ(u.Messages().size(), 1u);
    EXPECT_EQ(u.Messages()[0], "inner failed in C Function\r\n\tin global function Raise a c function \r\n"
                               "\tcalled on line 1 by handleized function inner defined on line 1 in script \"t\"\r\n"
                               "\tin global function Protected a c function \r\n"
                               "\tcalled on line 1 by main body of script \"t\"\r\n");
    EXPECT_EQ(LuaVM::native_depth(&u.L), 0);
}

// Collections run while scripts are in the middle of their frames (at every call from native
// code, such as a for-in iterator call); everything the frames still reach survives them.
TEST(CallLimits, CollectionDuringRunKeepsLiveValues)
{
    Universe u;
    const size_t first_threshold = u.L.g->Threshold();
    // Every iteration makes a table and drops the previous one, apart from each 1000th, which is
    // stored in kept. Those 300 tables hold 1000, 2000 and so on to 300000, adding up to 1000 *
    // 45150 = 45150000. The other two values cover a table held by a local and one held by a keep
    // variable across calls.
    const int result = u.Run({"", "",
                              "local kept = {} local function make() keep cell if not cell then cell = {\"keep\"} end return cell end\n"
                              "make()\n"
                              "local function count(limit, i) if i < limit then return i + 1 end end\n"
                              "local last local step = 0\n"
                              "for i in count, 300000, 0 do\n"
                              "  local t = {i}\n"
                              "  step = step + 1\n"
                              "  if step == 1000 then kept[i / 1000] = t step = 0 end\n"
                              "  last = t\n"
                              "end\n"
                              "local sum = 0 for v in kept do sum = sum + v[1] end\n"
                              "Emit(sum, last[1], make()[1])"});
    EXPECT_EQ(result, 0) << (u.Messages().empty() ? "" : u.Messages()[0]);
    EXPECT_EQ(u.Lines(), std::vector<std::string>{"45150000 300000 keep"});
    // The loop alone creates 300000 tables, so a smaller count at the end means that some were
    // freed on the way.
    EXPECT_LT(u.L.g->TableCount(), 300000u) << "collections ran during the loop";
    EXPECT_GE(u.L.g->Threshold(), first_threshold);
}

TEST(RunTimeLimit, EndlessLoopStops)
{
    Universe u;
    u.L.time_limit_ms = 100;
    const auto start = std::chrono::steady_clock::now();
    const int result = u.Run({"", "", "local n = 0\nwhile true do\n  n = n + 1\nend"});
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(result, 1);
    // The lower bound shows that the run was not stopped early. The upper one is generous, so that
    // a slow machine does not fail the test.
    EXPECT_GE(elapsed, std::chrono::milliseconds(100));
    EXPECT_LT(elapsed, std::chrono::seconds(5));
    ASSERT_EQ(u.Messages().size(), 1u);
    // The line number is left out of the comparison because the limit can strike on different
    // lines of the loop.
    EXPECT_TRUE(StartsWith(u.Messages()[0], "Run time limit reached on line ")) << u.Messages()[0];
    EXPECT_TRUE(u.Messages()[0].find("\r\n\t in main body of script \"t\"\r\n") != std::string::npos) << u.Messages()[0];
}

TEST(RunTimeLimit, EndlessRecursionOfTailCallsStops)
{
    Universe u;
    u.L.time_limit_ms = 50;
    // Each tail call reuses its frame, so the call-record limit is not reached and the time limit
    // has to end the run.
    EXPECT_EQ(u.Run({"", "", "local function f() return f() end f()"}), 1);
    ASSERT_EQ(u.Messages().size(), 1u);
    EXPECT_TRUE(StartsWith(u.Messages()[0], "Run time limit reached")) << u.Messages()[0];
}

TEST(RunTimeLimit, NoLimitRunsToTheEnd)
{
    Universe u;
    // Zero is the default and means no limit.
    EXPECT_EQ(u.L.time_limit_ms, 0u);
    EXPECT_EQ(u.Run({"", "", "local n = 0 for i = 1, 300000 do n = n + 1 end Emit(n)"}), 0);
    EXPECT_EQ(u.Lines(), std::vector<std::string>{"300000"});
}

// Each run measures from its own start: a long-running program made of short calls is fine.
TEST(RunTimeLimit, LimitAppliesPerRun)
{
    Universe u;
    u.L.time_limit_ms = 1000;
    ASSERT_EQ(u.Run({"", "f", "function f() local n = 0 for i = 1, 1000 do n = n + i end return n end"}), 0);
    // Calls f from native code three times; each call is a run of its own and returns 1 + 2 + ...
    // + 1000 = 500500.
    for (int i = 0; i < 3; ++i) {
        u.L.GetGlobal("f");
        EXPECT_EQ(u.L.CallFunction("f", 0, 1), 0);
        EXPECT_EQ(u.L.ToNumber(-1), 500500.0f);
        // Drops the result so that the next round starts from an empty stack.
        u.L.SetTop(0);
    }
    EXPECT_TRUE(u.Messages().empty());
}

} // namespace
} // namespace conformance
