// The traceback that follows every run-time error, and the protected entry points that report
// it once and restore the stack.
#include "script/tests/conformance_harness.h"
#include "script/vm_access.h"

#include <cstring>

namespace conformance {
namespace {

// Each entry of the table below arrives here as one parameter, so a new traceback shape needs a
// new row and no new test code.
TEST_P(ScriptProgram, RunsAsWritten) { ExpectCase(GetParam()); }

const ScriptCase kTracebackCases[] = {
    {"error_in_global_function", "f", "function f()\n  local x = nil + 1\nend\nf()", {},
     "Can not do arithimetic on type Nil on line 2 in t\r\n"
     "\t in global function f defined on line 1 in script \"t\"\r\n"
     "\tcalled on line 4 by main body of script \"t\"\r\n",
     1},
    {"native_error_in_global_function", "f", "function f()\n  Raise(\"bad\")\nend\nf()", {},
     "bad in C Function\r\n"
     "\tin global function Raise a c function \r\n"
     "\tcalled on line 2 by global function f defined on line 1 in script \"t\"\r\n"
     "\tcalled on line 4 by main body of script \"t\"\r\n",
     1},
    {"field_function", "", "local t = {}\nfunction t.f()\n  Raise(\"x\")\nend\nt.f()", {},
     "x in C Function\r\n"
     "\tin global function Raise a c function \r\n"
     "\tcalled on line 3 by field function f defined on line 2 in script \"t\"\r\n"
     "\tcalled on line 5 by main body of script \"t\"\r\n",
     1},
    {"method_function", "", "local t = {}\nfunction t:m()\n  Raise(\"x\")\nend\nt:m()", {},
     "x in C Function\r\n"
     "\tin global function Raise a c function \r\n"
     "\tcalled on line 3 by method function m defined on line 2 in script \"t\"\r\n"
     "\tcalled on line 5 by main body of script \"t\"\r\n",
     1},
    {"local_function", "", "local function g()\n  Raise(\"x\")\nend\ng()", {},
     "x in C Function\r\n"
     "\tin global function Raise a c function \r\n"
     "\tcalled on line 2 by local function g defined on line 1 in script \"t\"\r\n"
     "\tcalled on line 4 by main body of script \"t\"\r\n",
     1},
    // Upvalues are not named: outer reaches inner through one.
    {"nested_script_frames", "", "local function inner()\n  local x = {} .. 1\nend\nlocal function outer()\n  inner()\n  return 1\nend\nouter()", {},
     "Can not concatenate type Table on line 2 in t\r\n"
     "\t in unknown function Unknown defined on line 1 in script \"t\"\r\n"
     "\tcalled on line 5 by local function outer defined on line 4 in script \"t\"\r\n"
     "\tcalled on line 8 by main body of script \"t\"\r\n",
     1},
    // A frame reused by a tail call no longer knows how it was called.
    {"tail_called_frame", "", "local function b()\n  Raise(\"x\")\nend\nlocal function a()\n  return b()\nend\na()", {},
     "x in C Function\r\n"
     "\tin global function Raise a c function \r\n"
     "\tcalled on line 2 by unknown function Unknown defined on line 1 in script \"t\"\r\n"
     "\tcalled on line 7 by main body of script \"t\"\r\n",
     1},
    {"called_back_from_native", "", "CallBack(function()\n  Raise(\"x\")\nend)", {},
     "x in C Function\r\n"
     "\tin global function Raise a c function \r\n"
     "\tcalled on line 2 by unknown function Unknown defined on line 1 in script \"t\"\r\n"
     "\tin global function CallBack a c function \r\n"
     "\tcalled on line 1 by main body of script \"t\"\r\n",
     1},
    {"native_called_by_native", "", "CallBack(Raise, \"x\")", {},
     "x in C Function\r\n"
     "\tin unknown function Unknown a c function \r\n"
     "\tin global function CallBack a c function \r\n"
     "\tcalled on line 1 by main body of script \"t\"\r\n",
     1},
    // The iterator of a for-in is called by the loop instruction, not by a CALL.
    {"error_in_iterator", "", "local function it(s, c)\n  Raise(\"x\")\nend\nfor v in it do end", {},
     "x in C Function\r\n"
     "\tin global function Raise a c function \r\n"
     "\tcalled on line 2 by unknown function Unknown defined on line 1 in script \"t\"\r\n"
     "\tcalled on line 4 by main body of script \"t\"\r\n",
     1},
    {"source_name_of_each_instruction", "", "Emit(1)\n#pushfilename other.fus\nlocal x = nil + 1", {"1"},
     "Can not do arithimetic on type Nil on line 1 in other.fus\r\n\t in main body of script \"t\"\r\n", 1},
};
// Without this instantiation the parameterised test above would have no rows to run.
INSTANTIATE_TEST_SUITE_P(Tracebacks, ScriptProgram, testing::ValuesIn(kTracebackCases), CaseName);

// A failing protected call must report a single message, return 1 and take the function and its
// arguments off the stack. The 42 pushed first stands for a caller's own value, which has to come
// through untouched.
TEST(ProtectedCalls, CallFunctionByNameReportsOnceAndRestoresTheStack)
{
    Universe u;
    ASSERT_EQ(u.Run({"", "OnEvent", "function OnEvent(a)\n  Raise(\"bad \" .. a)\nend"}), 0);
    u.L.PushNumber(42);
    // Taken before the function and its argument are pushed, so that equality afterwards proves
    // both were removed.
    const int before = u.L.GetTop();
    u.L.GetGlobal("OnEvent");
    u.L.PushString("arg");
    // The name passed here only labels the frame: the traceback says "handleized function OnEvent"
    // although the value was fetched from a global.
    EXPECT_EQ(u.L.CallFunction("OnEvent", 1, 0), 1);
    EXPECT_EQ(u.L.GetTop(), before);
    EXPECT_EQ(u.L.ToNumber(1), 42.0f);
    // Index 0 is the base call record; a higher one would mean that a failed frame was left
    // behind.
    EXPECT_EQ(LuaVM::ci_index(&u.L), 0);
    // Comparing the whole vector also proves that the error was reported once. Its first line
    // joins "bad " from the script with the "arg" pushed above.
    EXPECT_EQ(u.Messages(), std::vector<std::string>{"bad arg in C Function\r\n"
                                                     "\tin global function Raise a c function \r\n"
                                                     "\tcalled on line 2 by handleized function OnEvent defined on line 1 "
                                                     "in script \"t\"\r\n"});
}

// The number of results asked for decides what is left on the stack: surplus results are dropped,
// lacking ones become nil, and -1 keeps whatever the function returned.
TEST(ProtectedCalls, CallFunctionKeepsTheResultsAsked)
{
    Universe u;
    ASSERT_EQ(u.Run({"", "Three", "function Three() return 1, 2, 3 end"}), 0);
    // Only the size of `expected` is compared directly. With 5 asked, three results are followed
    // by two nils, and the zeros written in the row merely hold those places.
    struct {
        int nresults;
        std::vector<float> expected;
    } cases[] = {{0, {}}, {2, {1, 2}}, {5, {1, 2, 3, 0, 0}}, {-1, {1, 2, 3}}, {300, std::vector<float>(300, 0.0f)}};
    for (const auto& c : cases) {
        // The results of the previous row are dropped first, because the checks below count from
        // stack index 1.
        u.L.SetTop(0);
        u.L.GetGlobal("Three");
        ASSERT_EQ(u.L.CallFunction("Three", 0, c.nresults), 0);
        ASSERT_EQ(u.L.GetTop(), static_cast<int>(c.expected.size())) << c.nresults;
        // `Three` returns its own positions, so index 0 must hold 1, index 1 must hold 2 and index
        // 2 must hold 3.
        for (size_t i = 0; i < c.expected.size() && i < 3; ++i)
            EXPECT_EQ(u.L.ToNumber(static_cast<int>(i) + 1), static_cast<float>(i + 1)) << c.nresults;
        // From the fourth place on nothing was returned, so the slots must be real nils and not
        // numbers or stale values.
        for (size_t i = 3; i < c.expected.size(); ++i)
            EXPECT_TRUE(u.L.IsNil(static_cast<int>(i) + 1)) << c.nresults << " " << i;
    }
}

// A value that is not a function is refused with 1 and a message, with or without a name. In
// contrast to a call that fails while running, the refused value stays on the stack, so the top
// goes from 1 to 2 over the two attempts.
TEST(ProtectedCalls, CallFunctionOnNonFunctionCallsNothing)
{
    Universe u;
    u.L.PushNumber(5);
    EXPECT_EQ(u.L.CallFunction("Name", 0, 0), 1);
    EXPECT_EQ(u.L.GetTop(), 1);
    u.L.PushNil();
    EXPECT_EQ(u.L.CallFunctionUnnamed(0), 1);
    EXPECT_EQ(u.L.GetTop(), 2);
    EXPECT_EQ(u.Messages(), (std::vector<std::string>{"CallFunction was used on non-function type with name Name",
                                                       "CallFunction was used on non-function type"}));
}

// Native functions take the same protected path as script functions: one result is kept out of
// those for the arguments 1 and 2, and a failure inside the native is caught.
TEST(ProtectedCalls, NativeFunctionThroughCallFunction)
{
    Universe u;
    u.L.GetGlobal("Values");
    u.L.PushNumber(1);
    u.L.PushNumber(2);
    ASSERT_EQ(u.L.CallFunction("Values", 2, 1), 0);
    EXPECT_EQ(u.L.GetTop(), 1);
    EXPECT_EQ(u.L.ToNumber(1), 1.0f);

    // An empty stack makes the check for a top of 0 after the failure exact.
    u.L.SetTop(0);
    u.L.GetGlobal("Raise");
    u.L.PushString("native failure");
    EXPECT_EQ(u.L.CallFunction("Raise", 1, 0), 1);
    EXPECT_EQ(u.L.GetTop(), 0);
    // No script called `Raise`, so the traceback ends after its frame, without a "called on line"
    // entry.
    EXPECT_EQ(u.Messages(),
              std::vector<std::string>{"native failure in C Function\r\n\tin handleized function Raise a c function \r\n"});
}

// Compiling leaves one function above what was on the stack, or nothing when it fails. The number
// at index 1 shows that values below are not disturbed.
TEST(ProtectedCalls, CompileAndRunString)
{
    Universe u;
    u.L.PushNumber(1);
    const char* text = "return 5";
    ASSERT_EQ(u.L.Compile(text, std::strlen(text), "chunk"), 0);
    EXPECT_EQ(u.L.GetTop(), 2);
    EXPECT_TRUE(u.L.IsFunction(2));
    // A null name is accepted, and the single result takes the place of the function at index 2.
    ASSERT_EQ(u.L.CallFunction(nullptr, 0, 1), 0);
    EXPECT_EQ(u.L.ToNumber(2), 5.0f);

    u.L.SetTop(1);
    const char* bad = "local = 1";
    EXPECT_EQ(u.L.Compile(bad, std::strlen(bad), "chunk"), 1);
    EXPECT_EQ(u.L.GetTop(), 1);
    EXPECT_EQ(u.L.RunString("x x", "other"), 1);
    EXPECT_EQ(u.L.GetTop(), 1);
    // One message for each failed compile, whether it came through `Compile` or `RunString`.
    ASSERT_EQ(u.Messages().size(), 2u);
    // Searching backwards from position 0 can match only at the start, so this fixes the prefix
    // and leaves the rest of the wording free.
    EXPECT_EQ(u.Messages()[0].rfind("Compile Error on line 1 in chunk, ", 0), 0u) << u.Messages()[0];
    EXPECT_EQ(u.Messages()[1].rfind("Compile Error on line 1 in other, ", 0), 0u) << u.Messages()[1];
}

// The closure stored in `get` shares the local `v` with `f`, whose frame is abandoned by the
// error. Its cell has to take over the value before the stack slot is reused, or `get` would later
// read whatever lies there.
TEST(ProtectedCalls, ErrorClosesTheCellsOfTheFailedFrames)
{
    Universe u;
    ASSERT_EQ(u.Run({"", "get", "local function f() local v = \"kept\" get = function() return v end Raise(\"x\") end f()"}),
              1);
    // No cell may still point into the stack once the error has been handled.
    EXPECT_EQ(LuaVM::open_upvalues(&u.L), nullptr);
    // A second run uses the stack again, so "kept" can only come from the closed cell.
    EXPECT_EQ(u.Run({"", "", "Emit(get())"}), 0);
    EXPECT_EQ(u.Lines(), std::vector<std::string>{"kept"});
}

} // namespace
} // namespace conformance
