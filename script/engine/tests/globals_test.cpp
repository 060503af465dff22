// The engine globals of the main script state: logging, letters, the script
// random functions for fixed seeds, DoFile, declaring globals, AtInterval, the
// value handle types and the error output.
#include "script/tests/lib_fixture.h"

#include "bindings/arg_helpers.h"
#include "bindings/game_sources.h"
#include "platform/file.h"
#include "scenario/scenario.h"
#include "script/engine/script_random.h"
#include "script/handle_names.h"
#include "script/include_reader.h"
#include "script/message_hook.h"
#include "testsupport/temp_dir.h"
#include "util/log.h"
#include "testsupport/sim/test_sim_host.h"

#include <cstring>
#include <memory>
#include <string>

using libtest::Case;
using libtest::ExpectCase;
using libtest::ScriptState;

namespace {

// The first outputs of MT19937 seeded with 5489 are 3499211612, 581869302,
// 3890346734, 3586334585, 545404204, 4161255391, 3922919429, 949333985,
// 2715962298, 1323567403; the expected values below follow from them.
void ScriptSeed() { ScriptRandomSeed(5489); }

// Reseeds and opens a fresh state for each row, so the expected values of a row count from the
// first MT19937 output and no row sees globals or draws left by an earlier one. Rows can be added
// or reordered freely.
void ExpectCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        ScriptSeed();
        ScriptState state;
        ExpectCase(state, c);
    }
}

// Sets the running scenario for a scope.
class ScopedScenario {
public:
    // The getter handed to LuaSetGameSources captures nothing, so it reaches the scenario through
    // the static pointer. That allows one live instance at a time: a second one would redirect the
    // pointer, and the first destructor to run would clear the sources for both.
    ScopedScenario()
    {
        running = &scenario;
        LuaSetGameSources([] { return running; }, nullptr);
    }
    ~ScopedScenario() { LuaSetGameSources(nullptr, nullptr); }
    static inline GScenario* running = nullptr;
    // Must stay above scenario: members are built in declaration order and destroyed in reverse,
    // so the host exists for as long as the scenario that is constructed with it.
    GTestSimHost host;
    GScenario scenario{host};
};


// Pins the exact mapping from raw engine outputs to script results, including how many outputs
// each call uses up. A follow-up Random(10) in a row shows this: 2 means nothing was drawn before
// it, since 3499211612 % 10 = 2.
TEST(ScriptGlobals, RandomSequencesForTheStartSeed)
{
    // Random takes the draw modulo the limit, and Random32 modulo 32: 3499211612 % 32 = 28. For
    // 1500000000, only two whole multiples fit in 32 bits, so 3499211612 is at or above 3000000000
    // and is dropped. The next draw, 581869302, prints as 581869312 because a single-precision
    // float there steps by 64; the third draw then gives 4. RollDice(2, 6) is (2 + 1) + (0 + 1) =
    // 4 from the first two draws. A limit of 1.9 is cut to 1, while 0.5 is refused.
    ExpectCases({
        {"Random(10)", "for i = 1, 10 do out(Random(10)) end", {"2", "2", "4", "5", "4", "1", "9", "5", "8", "3"}},
        {"Random32 uses the low bits", "out(Random32(), Random32(), Random32(), Random32())", {"28 22 14 25"}},
        {"a rejected draw is drawn again",
         "out(Random(1500000000)) out(Random(10))", {"581869312", "4"}},
        {"Random(1) draws nothing", "out(Random(1), Random(1.9)) out(Random(10))", {"0 0", "2"}},
        {"RollDice sums rolls of 1 to sides", "out(RollDice(2, 6))", {"4"}},
        {"RollDice with no dice is 0 and draws nothing", "out(RollDice(0, 6), RollDice(-3, 6)) out(Random(10))",
         {"0 0", "2"}},
        {"Random below 1", "Random(0.5)", {}, "Random limit last than 1"},
        {"Random count", "Random()", {}, "Incorrect number of paramters wanted 1 got 0"},
        {"Random32 count", "Random32(1)", {}, "Incorrect number of paramters wanted 0 got 1"},
        {"RollDice type", "RollDice(1, 'six')", {}, "Paramter 2 incorrect type wanted Number got String"},
    });
}

// Both bounds are inclusive. The cases cover a range of one value, the full 32-bit range, whose
// size of 2^32 no longer fits in 32 bits and which must return the draw unchanged, and a power of
// two, where 3499211612 % 256 = 92 gives 102.
TEST(ScriptGlobals, UniformRuleEdges)
{
    std::mt19937 engine(5489u);
    EXPECT_EQ(ScriptRandomUniform(engine, 7, 7), 7);
    EXPECT_EQ(engine(), 3499211612u); // nothing was drawn for the single value
    std::mt19937 full(5489u);
    EXPECT_EQ(ScriptRandomUniform(full, 0, 0xFFFFFFFFll), 3499211612ll);
    std::mt19937 power(5489u);
    EXPECT_EQ(ScriptRandomUniform(power, 10, 10 + 255), 10 + (3499211612ll % 256));
}

TEST(ScriptGlobals, RandomLogLines)
{
    ScriptSeed();
    ScopedScenario running;
    running.scenario.SetStepCounter(42);
    // The scenario takes ownership of the stream on the next line. This raw pointer is kept only
    // to read the text back, and is valid while the scenario still holds that log.
    auto* log = new std::ostringstream;
    running.scenario.SetRandomLog(std::unique_ptr<std::ostream>(log));
    ScriptState state;
    ASSERT_EQ(state.RunScript("Random(10)\nRandom32()\nRollDice(2, 6)").result, 0);
    const std::string text = log->str();
    // Each line starts with the step counter, then the call with its arguments. The drawn value
    // after the space is left unchecked; the CR LF before the second and third entries and at the
    // very end shows that each entry is terminated, not merely separated.
    EXPECT_EQ(text.rfind("42 Random(10) ", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n42 Random32() "), std::string::npos) << text;
    EXPECT_NE(text.find("\r\n42 RollDice(2,6) "), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// Letters count from 0 for A, and fractions are cut, so 2.7 gives C. Declaring registers the name
// itself: g2 holds nil and still accepts an assignment, where an undeclared name raises an error.
// DeclareTable does not tie the global to tables, as t1 = 2 shows.
TEST(ScriptGlobals, LettersAndDeclarations)
{
    ExpectCases({
        {"NumtoLetter", "out(NumtoLetter(0), NumtoLetter(25), NumtoLetter(2.7))", {"A Z C"}},
        {"NumtoLetter type", "NumtoLetter('a')", {}, "Paramter 1 incorrect type wanted Number got String"},
        {"undeclared globals cannot be assigned", "undeclared_value = 1", {},
         "Attempt to set non-existant global variable"},
        {"DeclareGlobal creates a global", "DeclareGlobal('g1', 5) g1 = g1 + 1 out(g1)", {"6"}},
        {"DeclareTable is the same", "DeclareTable('t1', {x = 1}) out(t1.x) t1 = 2 out(t1)", {"1", "2"}},
        {"declared with nil it can be assigned", "DeclareGlobal('g2', nil) out(g2) g2 = 3 out(g2)", {"nil", "3"}},
        {"DeclareGlobal count", "DeclareGlobal('g3')", {}, "Incorrect number of paramters wanted 2 got 1"},
        {"DeclareGlobal name type", "DeclareGlobal(1, 2)", {}, "Paramter 1 incorrect type wanted String got Number"},
    });
}

TEST(ScriptGlobals, AtIntervalSteps)
{
    struct Row {
        float x;
        std::vector<unsigned> true_steps; // among steps 0..15
    };
    // The rows follow two rules. A positive x is cut to a whole number n and is true for whole
    // blocks of four steps, when (step / 4) % n is 0: x = 2.9 acts as 2 and gives steps 0-3 and
    // 8-11. A negative x counts single steps, with a period of -x * 4 cut to a whole number: -0.5
    // gives every second step. When the cut leaves 0, as for 0.5 and -0.2, the result is never
    // true.
    const Row rows[] = {
        {1.0f, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
        {2.0f, {0, 1, 2, 3, 8, 9, 10, 11}},
        {2.9f, {0, 1, 2, 3, 8, 9, 10, 11}},
        {-1.0f, {0, 4, 8, 12}},
        {-0.5f, {0, 2, 4, 6, 8, 10, 12, 14}},
        {0.5f, {}},
        {-0.2f, {}},
    };
    for (const Row& row : rows) {
        std::vector<unsigned> got;
        for (unsigned step = 0; step < 16; ++step)
            if (LuaAtInterval(row.x, step))
                got.push_back(step);
        EXPECT_EQ(got, row.true_steps) << "x = " << row.x;
    }
    // Has to run before the ScopedScenario below is created, because the first row expects false
    // when no scenario is set.
    ExpectCases({
        {"AtInterval without a scenario", "out(AtInterval(1))", {"false"}},
        {"AtInterval with 0", "AtInterval(0)", {}, "AtInterval called with 0"},
    });
    ScopedScenario running;
    // Step 9 tells the two rules apart: 9 / 4 = 2 is even, so AtInterval(2) is true; 9 % 4 = 1
    // makes -1 false; and -2.25 has a period of 9 steps, so it is true.
    running.scenario.SetStepCounter(9);
    ExpectCases({
        {"AtInterval reads the step counter", "out(AtInterval(2), AtInterval(-1), AtInterval(-2.25))",
         {"true false true"}},
    });
}

TEST(ScriptGlobals, DoFile)
{
    testsupport::temp_dir dir;
    // Script file names are relative, so the working folder is moved to the temporary one. It is
    // declared after dir so that it is undone first, before the folder goes away.
    testsupport::scoped_cwd cwd(dir.path());
    dir.write("args.fus", "out(arg[1], arg[2], get_type_name(arg))\n");
    dir.write("bad.fus", "out(\n");
    dir.write("fails.fus", "throw_error('inside the file')\n");
    dir.write("lib/sets.fus", "done_value = 7\n");
    // The arguments after the name arrive in a global arg table that is gone again once DoFile
    // returns, hence the nil. The doubled escapes reach DoFile as lib\sets.fus, so a backslash
    // works as a separator. sets.fus assigns a global, which works only because the row declares
    // done_value first.
    ExpectCases({
        {"arguments in arg", "DoFile('args.fus', 5, 's') out(arg)", {"5 s Table", "nil"}},
        {"runs in the same globals", "DeclareGlobal('done_value', 0) DoFile('lib\\\\sets.fus') out(done_value)", {"7"}},
        {"missing file", "DoFile('missing.fus')", {}, "Couldn't Open File \"missing.fus\""},
        {"no arguments", "DoFile()", {}, "incorrect number of args to function"},
        {"name not a string", "DoFile(5)", {}, "incorrect argument 1 to function"},
        {"error inside the file propagates", "DoFile('fails.fus', 1)", {}, "inside the file"},
    });

    // Content names files inside the working folder and the packs only:
    // what lies beyond reads as missing, its text never shows.
    dir.write("lib/inner.fus", "out('inner')\n");
    const std::string outside = dir.file("args.fus");
    // The absolute path and lib/../args.fus both lead to a file that exists, so these rows prove
    // that the form of the name is refused, not just that nothing was found. Backslashes are
    // doubled twice, once for C++ and once for the script string the name is pasted into.
    for (const std::string& name : {outside, std::string("/etc/hostname"), std::string("C:/config.fus"),
                                    std::string("lib/../args.fus"), std::string("..\\\\faults\\\\args.fus"),
                                    std::string("\\\\server\\\\args.fus")}) {
        ScriptState state;
        const libtest::Run run = state.RunScript("DoFile('" + name + "')");
        EXPECT_NE(run.error.find("Couldn't Open File"), std::string::npos) << name << ": " << run.error;
        EXPECT_TRUE(run.output.empty()) << name;
    }
    ExpectCases({{"a name inside still reads", "DoFile('lib/inner.fus')", {"inner"}}});

    // A compile error and a runtime error differ here: fails.fus above stops the caller, while
    // bad.fus is only reported and the calling script goes on. That is why result is 0 although
    // error has text.
    ScriptState state;
    const libtest::Run run = state.RunScript("DoFile('bad.fus') out('after')");
    EXPECT_EQ(run.result, 0) << "a compile error ends DoFile without an error";
    EXPECT_EQ(run.output, std::vector<std::string>{"after"});
    EXPECT_FALSE(run.error.empty()) << "the compile error was reported";
}

TEST(ScriptGlobals, IncludeReader)
{
    testsupport::temp_dir dir;
    testsupport::scoped_cwd cwd(dir.path());
    // The length is given explicitly because a string built from the literal alone would stop at
    // the zero byte: 13 characters, the zero and 3 more make 17. The reader must report the size
    // through length, not rely on a terminator.
    dir.write("inc.fus", std::string("included_text\0end", 17));
    size_t length = 0;
    // The caller owns the returned buffer and frees it with delete[], hence the array form of
    // unique_ptr. Failure is a null pointer, as the checks below expect.
    std::unique_ptr<char[]> buffer(ScriptIncludeReader("inc.fus", &length));
    ASSERT_TRUE(buffer);
    EXPECT_EQ(std::string(buffer.get(), length), std::string("included_text\0end", 17));
    EXPECT_EQ(ScriptIncludeReader("none.fus", &length), nullptr);
    for (const std::string& name : {dir.file("inc.fus"), std::string("../inc.fus"), std::string("d:inc.fus")})
        EXPECT_EQ(ScriptIncludeReader(name.c_str(), &length), nullptr) << name;

    dir.write("lib.fus", "DeclareGlobal('from_include', 11)\n");
    ScriptState state;
    // The include sits between two statements and its global is used right after it, so the
    // included text has to run at that point in the script.
    const libtest::Run run = state.RunScript("out('start')\n#include \"lib.fus\"\nout(from_include)\n");
    EXPECT_EQ(run.output, (std::vector<std::string>{"start", "11"}));
    EXPECT_EQ(run.error, "");
    // The empty output matters as much as the error: the failed include stops the whole script
    // from compiling, so not even the out call after it runs.
    const libtest::Run outside = state.RunScript("#include \"" + dir.file("lib.fus") + "\"\nout('ran')\n");
    EXPECT_FALSE(outside.error.empty()) << "an absolute include does not compile";
    EXPECT_TRUE(outside.output.empty());
}

// Engine records the value handles point at.
float g_point[4];
// The handles refer to these globals instead of copying them, which is how a write in a script
// becomes visible to the test. Since they outlive each case, they have to be reset before every
// one.
LuaLocationRecord g_location;

// The push functions below return 1 to tell Lua that one value on the stack is the result. All
// three point types share g_point, so they differ only in which members they expose.
int PushPoint2(LuaState* L) { LuaPushPoint2D(L, g_point); return 1; }
int PushPoint3(LuaState* L) { LuaPushPoint3D(L, g_point); return 1; }
int PushPoint4(LuaState* L) { LuaPushPoint4D(L, g_point); return 1; }
int PushLocation(LuaState* L) { LuaPushLocation(L, &g_location); return 1; }
int PushDummy(LuaState* L) { LuaPushDummy(L); return 1; }

// point and location hold the contents expected after the script has run, not the starting values.
// An empty error means that the script must finish without one.
struct ValueCase {
    const char* name;
    const char* source;
    std::vector<std::string> output;
    const char* error;
    float point[4];
    LuaLocationRecord location;
};

// Values that are not numbers are stored as 0, both for p.y = 'text' and for Level = 'x', and
// Level drops the fraction, so 2.7 becomes 2. Position returns a live Point2D into the location:
// p.x = 3 changes l.Position.x as well.
TEST(ScriptGlobals, ValueHandles)
{
    const ValueCase cases[] = {
        {"Point2D reads and writes in place", "local p = point2() out(p.x, p.y) p.x = 5 p.y = 'text'", {"1 2"}, "",
         {5, 0, 3, 4}, {10, 20, 1}},
        {"Point2D has x and y only", "local p = point2() out(p.z)", {}, "Point2d has no member named \"z\"",
         {1, 2, 3, 4}, {10, 20, 1}},
        {"Point2D number key", "local p = point2() out(p[1])", {}, "Point2d has no member named \"1\"", {1, 2, 3, 4}, {10, 20, 1}},
        {"Point3D colour names", "local p = point3() out(p.Red, p.Green, p.Blue, p.z) p.Blue = 9",
         {"1 2 3 3"}, "", {1, 2, 9, 4}, {10, 20, 1}},
        {"Point3D unknown member", "local p = point3() p.w = 1", {}, "Point3d has no member named \"w\"",
         {1, 2, 3, 4}, {10, 20, 1}},
        {"Point4D has no fourth member", "local p = point4() out(p.x) out(p.w)", {"1"},
         "Point3d has no member named \"w\"", {1, 2, 3, 4}, {10, 20, 1}},
        {"Location Position moves the location",
         "local l = location() local p = l.Position out(get_type_name(p), p.x) p.x = 3 out(l.Position.x)",
         {"Point2D 10", "3"}, "", {1, 2, 3, 4}, {3, 20, 1}},
        {"Location Position from a table", "local l = location() l.Position = {7, 8}", {}, "", {1, 2, 3, 4}, {7, 8, 1}},
        {"Location Level", "local l = location() out(l.Level) l.Level = 2.7", {"1"}, "", {1, 2, 3, 4}, {10, 20, 2}},
        {"Location Level from a non-number", "local l = location() l.Level = 'x'", {}, "", {1, 2, 3, 4}, {10, 20, 0}},
        {"Location unknown member", "local l = location() out(l.Height)", {}, "Location has no member named \"Height\"",
         {1, 2, 3, 4}, {10, 20, 1}},
        {"Dummy absorbs reads, calls and writes",
         "local d = dummy() out(get_type_name(d.Anything), get_type_name(d.x(1, 2)), get_type_name(d:Method())) "
         "d.y = 5 out(get_type_name(d))",
         {"Dummy Dummy Dummy", "Dummy"}, "", {1, 2, 3, 4}, {10, 20, 1}},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        const float start[4] = {1, 2, 3, 4};
        std::memcpy(g_point, start, sizeof g_point);
        g_location = {10, 20, 1};
        ScriptState state;
        state.L.RegisterFunction("point2", PushPoint2);
        state.L.RegisterFunction("point3", PushPoint3);
        state.L.RegisterFunction("point4", PushPoint4);
        state.L.RegisterFunction("location", PushLocation);
        state.L.RegisterFunction("dummy", PushDummy);
        const libtest::Run run = state.RunScript(c.source);
        EXPECT_EQ(run.output, c.output);
        EXPECT_EQ(run.error, c.error);
        // All four floats are compared even for a Point2D, so a write that spills past the exposed
        // members shows up.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(g_point[i], c.point[i]) << "float " << i;
        EXPECT_EQ(g_location.x, c.location.x);
        EXPECT_EQ(g_location.y, c.location.y);
        EXPECT_EQ(g_location.level, c.location.level);
    }
}

TEST(ScriptGlobals, HandleTypesInOrder)
{
    ScriptState state;
    const char* names[] = {"Dummy", "ObjectCustomPropertyEmptyValue", "Point2D", "Point3D", "Point4D",
                           "Location", "Mesh", "Texture", "Animation", "SoundEffect"};
    // Only the first tag is looked up; the others are reached by adding the index, so the types
    // must be registered one after another in exactly this order. Inserting a type in the middle
    // shifts every later name.
    const int first = LuaFindHandleTag(&state.L, "Dummy");
    for (int i = 0; i < 10; ++i)
        EXPECT_STREQ(state.L.TypeName(first + i), names[i]);
}

// Collects what AppendLine receives and is not emptied anywhere here; the test compares it as a
// whole, so it relies on starting empty.
std::vector<std::string> g_interface_lines;
bool g_hide_errors = false;

// Reads the flag at the time of the call, which lets the test switch hiding on between two
// messages without setting the output again.
bool HideErrors() { return g_hide_errors; }
void AppendLine(const char* text) { g_interface_lines.push_back(text); }

// Returns the raw bytes of the log, read in blocks until fread gives 0. A log that cannot be
// opened yields an empty string, which then fails the searches in the caller.
std::string ReadLog()
{
    std::FILE* file = platform::open_file(program_log().file_path(), "rb");
    std::string text;
    if (file) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

TEST(ScriptGlobals, MessageHookAndLog)
{
    testsupport::temp_dir appdata;
    testsupport::scoped_env env("BRX_APPDATA", appdata.path().c_str());
    ScriptSetTextOutput({HideErrors, AppendLine});

    g_hide_errors = false;
    ScriptMessageHook("first error text");
    g_hide_errors = true;
    ScriptMessageHook("hidden error text");
    // Hiding affects the interface lines only: the second message is missing here but is still
    // expected in the log below.
    EXPECT_EQ(g_interface_lines, std::vector<std::string>{"first error text"});

    ScriptState state;
    EXPECT_EQ(state.RunScript("Log('a line from a script')").result, 0);
    const std::string log = ReadLog();
    EXPECT_NE(log.find("first error text\n"), std::string::npos) << log;
    EXPECT_NE(log.find("hidden error text\n"), std::string::npos) << "hidden errors still reach the log";
    EXPECT_NE(log.find("a line from a script\n"), std::string::npos) << log;
    EXPECT_EQ(state.RunScript("Log(1)").error, "Paramter 1 incorrect type wanted String got Number");
    // Removes the callbacks so that later tests do not add to g_interface_lines.
    ScriptSetTextOutput({});
}

} // namespace

namespace {

// The result of the yield has to be returned directly, since Lua expects a C function to yield
// through its return value. What the script sees as the result of the call comes from the later
// Resume.
int wait_for_player(LuaState* L) { return LuaYieldUntilResumed(L); }

TEST(ScriptGlobals, YieldUntilResumedWaitsForTheEngine)
{
    ScriptState state;
    state.L.RegisterFunction("wait_for_player", wait_for_player);
    // This run only declares the globals; dialog itself is started on the thread below. answer has
    // to be declared up front because assigning an undeclared global raises an error.
    ASSERT_EQ(state.RunScript("DeclareGlobal('answer', 0) "
                              "DeclareGlobal('dialog', function() answer = wait_for_player() out('resumed', answer) end)")
                  .result,
              0);
    LuaState thread;
    thread.InitThread(state.L);
    thread.GetGlobal("dialog");
    ASSERT_EQ(thread.Resume(0), 0);
    ASSERT_EQ(thread.GetTop(), 1);
    EXPECT_EQ(thread.ToNumber(1), 864000.0f) << "the wait value the trigger system reads as seconds";
    // Drops the yielded wait value so that the answer pushed next is the only thing on the stack
    // when the thread continues.
    thread.SetTop(0);

    std::vector<std::string> lines;
    // The resumed function calls out outside RunScript, so the test supplies the place for its
    // lines itself. The pointer refers to a local vector and must be reset before that vector goes
    // out of scope.
    libtest::Lines() = &lines;
    thread.PushCString("choice 2");
    // The one argument becomes the return value of wait_for_player() inside dialog, which stores
    // it in answer and runs to its end.
    EXPECT_EQ(thread.Resume(1), 0);
    libtest::Lines() = nullptr;
    EXPECT_EQ(lines, std::vector<std::string>{"resumed choice 2"});
    thread.CloseThread();
}

} // namespace
