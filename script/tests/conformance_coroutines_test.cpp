// Script threads: starting, yielding through a native function, resuming with values, and the
// errors of yielding and resuming in the wrong place.
#include "script/tests/conformance_harness.h"
#include "script/vm_access.h"

namespace conformance {
namespace {

TEST_P(ScriptProgram, RunsAsWritten) { ExpectCase(GetParam()); }

const ScriptCase kCoroutineCases[] = {
    {"yield_and_resume", "",
     "local co = NewThread(function(a)\n"
     "  Emit(\"start\", a)\n"
     "  local r = Wait(1)\n"
     "  Emit(\"got\", r)\n"
     "  return \"end\", \"x\"\n"
     "end)\n"
     "Emit(ResumeThread(co, \"A\"))\n"
     "Emit(ResumeThread(co, \"B\"))\n"
     "Emit(ResumeThread(co))",
     {"start A", "0 1", "got B", "0 end x", "1"}, "Cannot resume dead coroutine", 0},
    {"yield_keeps_the_last_value", "", "local co = NewThread(function() Wait(\"a\", \"b\") end) Emit(ResumeThread(co))",
     {"0 b"}},
    // The values a thread is resumed with become the results the suspended call asked for.
    {"resume_values_become_results", "",
     "local co = NewThread(function() local a, b = Wait() Emit(a, b) Wait() Emit(Wait()) end)\n"
     "Emit(ResumeThread(co)) Emit(ResumeThread(co, \"x\", \"y\", \"z\")) Emit(ResumeThread(co, 1, 2))\n"
     "Emit(ResumeThread(co, 3, 4))",
     {"0", "x y", "0", "0", "3 4", "0"}},
    {"yield_inside_nested_script_calls", "",
     "local function step(n) Emit(\"step\", n) Wait(n) end\n"
     "local co = NewThread(function() step(1) step(2) return \"done\" end)\n"
     "Emit(ResumeThread(co)) Emit(ResumeThread(co)) Emit(ResumeThread(co))",
     {"step 1", "0 1", "step 2", "0 2", "0 done"}},
    {"yield_across_native_call", "",
     "local co = NewThread(function() CallBack(function() Wait(1) end) end) Emit(ResumeThread(co))", {"1"},
     "Attempt to yield across metamethod/C-call boundary in C Function\r\n"
     "\tin global function Wait a c function \r\n"
     "\tcalled on line 1 by unknown function Unknown defined on line 1 in script \"t\"\r\n"
     "\tin global function CallBack a c function \r\n"
     "\tcalled on line 1 by unknown function Unknown defined on line 1 in script \"t\"\r\n",
     0},
    {"yield_from_native_called_by_native", "",
     "local co = NewThread(function() CallBack(Wait, 1) end) Emit(ResumeThread(co))", {"1"},
     "cannot yield a C function in C Function\r\n"
     "\tin unknown function Unknown a c function \r\n"
     "\tin global function CallBack a c function \r\n"
     "\tcalled on line 1 by unknown function Unknown defined on line 1 in script \"t\"\r\n",
     0},
    // The main chunk runs inside a call from native code, so it cannot yield.
    {"yield_in_main_chunk", "", "Wait(1)", {},
     "Attempt to yield across metamethod/C-call boundary in C Function\r\n"
     "\tin global function Wait a c function \r\n"
     "\tcalled on line 1 by main body of script \"t\"\r\n",
     1},
    // After a resume (here from deeper native code than the start), a frame entered by the
    // earlier run gets control back and its error names its own line.
    {"error_in_caller_after_resume", "",
     "local function inner() Wait(0) return 1 end\n"
     "local co = NewThread(function()\n"
     "  local a = inner()\n"
     "  local x = a + nil\n"
     "end)\n"
     "Emit(ResumeThread(co)) CallBack(function() Emit(ResumeThread(co)) end)",
     {"0 0", "1"},
     "Can not do arithimetic on type Nil on line 4 in t\r\n"
     "\t in unknown function Unknown defined on line 2 in script \"t\"\r\n",
     0},
    {"resume_running_thread", "", "local co = NewThread(function() Emit(ResumeSelf()) end) Emit(ResumeThread(co))",
     {"1", "0"}, "Cannot resume non-suspended coroutine", 0},
    {"resume_without_function", "", "local co = NewThread(5) Emit(ResumeThread(co))", {"1 5"},
     "Cannot resume dead coroutine", 0},
};
INSTANTIATE_TEST_SUITE_P(Coroutines, ScriptProgram, testing::ValuesIn(kCoroutineCases), CaseName);

// A thread whose run fails is over: its frames, open cells and suspended call are gone.
TEST(Coroutines, FailedThreadIsDead)
{
    Universe u;
    const int result = u.Run({"", "get",
                              "local co = NewThread(function()\n"
                              "  local v = \"inside\"\n"
                              "  get = function() return v end\n"
                              "  Wait(0)\n"
                              "  local x = nil + 1\n"
                              "end)\n"
                              "Emit(ResumeThread(co))\n"
                              "Emit(ResumeThread(co))\n"
                              "Emit(ResumeThread(co))"});
    EXPECT_EQ(result, 0);
    EXPECT_EQ(u.Lines(), (std::vector<std::string>{"0 0", "1", "1"}));
    EXPECT_EQ(u.Messages(), (std::vector<std::string>{"Can not do arithimetic on type Nil on line 5 in t\r\n"
                                                       "\t in unknown function Unknown defined on line 1 in script \"t\"\r\n",
                                                       "Cannot resume dead coroutine"}));
    ASSERT_EQ(u.threads_.size(), 1u);
    EXPECT_EQ(LuaVM::ci_index(u.threads_[0].get()), 0);
    EXPECT_EQ(LuaVM::open_upvalues(u.threads_[0].get()), nullptr);

    // The closure made inside the thread kept its value when the thread's stack went away.
    u.threads_.clear();
    EXPECT_EQ(u.Run({"", "", "Emit(get())"}), 0);
    ASSERT_FALSE(u.Lines().empty());
    EXPECT_EQ(u.Lines().back(), "inside");
}

// Closing a waiting thread (as a scenario's teardown does) closes the cells that closures hold
// on its stack, as a returning frame does.
TEST(Coroutines, ClosedWaitingThreadLeavesClosuresTheirValues)
{
    Universe u;
    ASSERT_EQ(u.Run({"", "get",
                     "local co = NewThread(function()\n"
                     "  local v = \"inside\"\n"
                     "  get = function() return v end\n"
                     "  Wait(0)\n"
                     "end)\n"
                     "ResumeThread(co)"}),
              0);
    u.threads_[0]->CloseThread();
    // A new stack of the same size most likely takes the freed one's memory.
    ASSERT_EQ(u.Run({"", "", "local co = NewThread(function(a) local b, c, d, e = a, a, a, a Wait(0) end) "
                             "ResumeThread(co, 12345)"}),
              0);
    EXPECT_EQ(u.Run({"", "", "Emit(get())"}), 0);
    u.L.g->FullCollection();
    EXPECT_EQ(u.Run({"", "", "Emit(get())"}), 0);
    EXPECT_EQ(u.Lines(), (std::vector<std::string>{"inside", "inside"}));
}

TEST(Coroutines, SuspendedThreadSurvivesCollection)
{
    Universe u;
    ASSERT_EQ(u.Run({"", "co", "co = NewThread(function() local t = {\"alive\"} Wait(0) Emit(t[1]) end) ResumeThread(co)"}),
              0);
    u.L.g->FullCollection();
    EXPECT_EQ(u.Run({"", "", "ResumeThread(co)"}), 0);
    EXPECT_EQ(u.Lines(), std::vector<std::string>{"alive"});
}

} // namespace
} // namespace conformance
