// The event log's lines (every value kind bit for bit, the lines no writer
// makes refused) and a run of the sample battle whose players get orders from
// a replayed log: its own log holds exactly those events, and a second run
// replaying that log plays the same steps and writes the same log.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/event_log.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using lines = std::vector<std::string>;

GScriptValue Number(float n)
{
    GScriptValue v;
    v.kind = GScriptValue::number;
    v.n = n;
    return v;
}

GScriptValue Handle(uint32_t payload)
{
    GScriptValue v;
    v.kind = GScriptValue::handle;
    v.handle_payload = payload;
    return v;
}

GScriptValue Text(const std::string& s)
{
    GScriptValue v;
    v.kind = GScriptValue::string;
    v.s = s;
    return v;
}

GInputEvent Event(GInputEventType type, std::vector<GScriptValue> arguments,
                  std::map<std::string, GScriptValue> named = {})
{
    GInputEvent e(type);
    e.Arguments = std::move(arguments);
    e.NamedArguments = std::move(named);
    return e;
}

TEST(EventLogLine, EveryValueKindIsWrittenInItsWireFormAndReadBackBitForBit)
{
    const float nan_with_payload = std::bit_cast<float>(0x7fc01234u);
    const struct {
        uint32_t step;
        int32_t slot;
        GInputEvent event;
        const char* line;
    } cases[] = {
        {0, 1, Event(GInputEventType::None, {}), "0 1 0"},
        {7, 2, Event(GInputEventType::SelectUnit, {GScriptValue(true), GScriptValue(3u), GScriptValue(0xfffffffeu)}),
         "7 2 6 0301 0503000000 05feffffff"},
        {4294967295u, 29, Event(GInputEventType::TaskAtLocation,
                                {GScriptValue(false), Number(1.0f), Number(-0.0f), Number(nan_with_payload),
                                 Number(std::numeric_limits<float>::infinity()), Number(0.0f)}),
         "4294967295 29 2 0300 020000803f 0200000080 023412c07f 020000807f 0200000000"},
        {12, 0, Event(GInputEventType::EnableTrigger, {Text("Go there"), GScriptValue(), Handle(0x01020304u), Text("")}),
         "12 0 3 040800476f207468657265 00 0104030201 040000"},
        // Named arguments in byte order of their names; a name of any bytes.
        {3, 1, Event(GInputEventType::Actioner, {Text("n"), Number(5.0f)},
                     {{"Target", GScriptValue(9u)}, {"1", GScriptValue(true)}, {"a b=c", Text("\n")}}),
         "3 1 8 0401006e 020000a040 31=0301 546172676574=0509000000 6120623d63=0401000a"},
        {1, 1, Event(static_cast<GInputEventType>(255), {}, {{"", GScriptValue()}}), "1 1 255 =00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(FormatLoggedEvent(c.step, c.slot, c.event), c.line);
        GLoggedEvent read;
        ASSERT_TRUE(ParseLoggedEvent(c.line, read));
        EXPECT_EQ(read.step, c.step);
        EXPECT_EQ(read.slot, c.slot);
        EXPECT_EQ(read.event.Type, c.event.Type);
        ASSERT_EQ(read.event.Arguments.size(), c.event.Arguments.size());
        for (size_t i = 0; i < read.event.Arguments.size(); ++i) {
            if (read.event.Arguments[i].kind == GScriptValue::number) {
                EXPECT_EQ(std::bit_cast<uint32_t>(read.event.Arguments[i].n),
                          std::bit_cast<uint32_t>(c.event.Arguments[i].n));
            }
        }
        EXPECT_EQ(FormatLoggedEvent(read.step, read.slot, read.event), c.line);
    }

    // The longest text and name a turn carries still fit a line; one byte more does not.
    const std::string longest(65535, 'x');
    GLoggedEvent read;
    ASSERT_TRUE(ParseLoggedEvent(FormatLoggedEvent(1, 1, Event(GInputEventType::SetGameValue, {Text(longest)},
                                                                {{std::string(255, 'k'), Number(1.0f)}})),
                                 read));
    EXPECT_EQ(read.event.Arguments.at(0).s, longest);
    EXPECT_THROW(FormatLoggedEvent(1, 1, Event(GInputEventType::SetGameValue, {Text(longest + "x")})),
                 std::overflow_error);
    EXPECT_THROW(FormatLoggedEvent(1, 1, Event(GInputEventType::Actioner, {}, {{std::string(256, 'k'), {}}})),
                 std::overflow_error);
    EXPECT_THROW(FormatLoggedEvent(1, 1, Event(static_cast<GInputEventType>(256), {})), std::overflow_error);
}

TEST(EventLogLine, LinesNoWriterMakesAreRefused)
{
    const char* const refused[] = {
        "",                     // no fields
        "1 1",                  // no type
        "-1 1 0",               // steps are unsigned decimals
        "+1 1 0",
        "4294967296 1 0",       // beyond 32 bits
        "1 30 0",               // no such slot
        "1 1 256",              // a type beyond a byte
        "1 1 0x6",
        "1 1 6 03",             // a boolean without its byte
        "1 1 6 0301ff",         // bytes after the value
        "1 1 6 06",             // no such kind
        "1 1 6 030",            // half a byte
        "1 1 6 03G1",           // not hex
        "1 1 3 04050068",       // a text shorter than its length
        "1 1 8 31=0301 0301",   // a positional argument after a named one
        "1 1 8 31=0301 31=0300", // a name twice
        "1 1 8 3=0301",         // half a byte of name
        "1 1 8 31=",            // a name without its value
    };
    for (const char* line : refused) {
        SCOPED_TRACE(line);
        GLoggedEvent out;
        out.step = 77;
        EXPECT_FALSE(ParseLoggedEvent(line, out));
        EXPECT_EQ(out.step, 77u) << "a refused line leaves the event as it was";
    }
    const std::string long_name = "1 1 8 " + std::string(512, '6') + "=00";
    GLoggedEvent out;
    EXPECT_FALSE(ParseLoggedEvent(long_name, out)) << "a name of 256 bytes";
    EXPECT_TRUE(ParseLoggedEvent("1 1 6 0301 \r", out)) << "a line end of either kind";
}

TEST(EventLog, ALogIsReadInStepOrderWithoutItsBadLines)
{
    const std::vector<GLoggedEvent> events =
        ParseEventLog("5 2 5\n\n3 1 14\r\nnot an event\n5 1 15\n3 2 0\n 1 1 9 0401006e\n", "events.txt");
    ASSERT_EQ(events.size(), 5u);
    const int expected[][3] = {{1, 1, 9}, {3, 1, 14}, {3, 2, 0}, {5, 2, 5}, {5, 1, 15}};
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].step, static_cast<uint32_t>(expected[i][0])) << i;
        EXPECT_EQ(events[i].slot, expected[i][1]) << i;
        EXPECT_EQ(static_cast<int>(events[i].event.Type), expected[i][2]) << i;
    }
}

// The real brx on a copy of the sample battle, with the thorough check on.
lines RunBattle(const testsupport::temp_dir& work, const std::string& settings, int steps)
{
    testsupport::temp_dir appdata;
    const std::string command = "cd '" + work.path() + "' && BRX_PLATFORM=headless BRX_AUDIO=none BRX_APPDATA='" +
                                appdata.path() + "' BRX_FRAME_MS=250 BRX_TRACE_STEPS=1 BRX_HEADLESS_DISPLAY=320x180@60 BRX_QUIT_AFTER_STEPS=" +
                                std::to_string(steps) + " " + settings + " timeout 240 '" +
                                (fs::current_path() / "brx").string() +
                                "' -nv -m Scenarios/Battle.vyrscn 2>>stderr.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return testsupport::log_lines(appdata.file("brx/Log1.txt"));
}

lines ReadLines(const fs::path& file)
{
    lines out;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

lines Starting(const lines& log, const std::string& start)
{
    lines out;
    for (const std::string& line : log)
        if (line.rfind(start, 0) == 0)
            out.push_back(line);
    return out;
}

// The "Action.Location" of one object of an out-of-sync dump.
bool ActionLocation(const std::string& dump, const std::string& id_line, float& x, float& y)
{
    bool inside = false;
    for (std::string line : ReadLines(dump)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("ID=", 0) == 0)
            inside = line == id_line;
        else if (inside && std::sscanf(line.c_str(), "\tAction.Location={%f,%f", &x, &y) == 2)
            return true;
    }
    return false;
}

std::vector<GScriptValue> SelectIds(uint32_t first, uint32_t last)
{
    std::vector<GScriptValue> arguments{GScriptValue(true)};
    for (uint32_t id = first; id <= last; ++id)
        arguments.push_back(GScriptValue(id));
    return arguments;
}

std::vector<GScriptValue> Ground(float x, float y)
{
    return {GScriptValue(false), Number(x), Number(y), Number(x), Number(y), Number(0.0f)};
}

TEST(EventLogRun, ARunReplayingItsOwnLogPlaysTheSameSteps)
{
    testsupport::temp_dir work;
    fs::copy(fs::path(BRX_SOURCE_DIR) / "data", work.path(), fs::copy_options::recursive);
    std::ofstream(work.file("config.fus"), std::ios::app) << "\r\nAppSetting.DoThoroughOutofSyncCheck = true\r\n";

    // Each side's first battalion of footmen (IDs 3 to 11 and 63 to 71 in the
    // order the level script deploys them) is sent south of its bank, and a
    // trigger call no script knows is made (it does nothing).
    const lines orders = {
        FormatLoggedEvent(6, 1, Event(GInputEventType::SelectUnit, SelectIds(3, 11))),
        FormatLoggedEvent(6, 1, Event(GInputEventType::TaskAtLocation, Ground(1700.0f, 2500.0f))),
        FormatLoggedEvent(6, 2, Event(GInputEventType::SelectUnit, SelectIds(63, 71))),
        FormatLoggedEvent(6, 2, Event(GInputEventType::TaskAtLocation, Ground(2400.0f, 2500.0f))),
        FormatLoggedEvent(30, 2, Event(GInputEventType::EnableTrigger, {Text("NoSuchTrigger"), Number(0.5f)})),
    };
    {
        std::ofstream out(work.file("orders.txt"));
        // Out of step order: the replay sorts.
        out << orders[4] << "\n";
        for (size_t i = 0; i < 4; ++i)
            out << orders[i] << "\n";
    }
    constexpr int kSteps = 60;
    const lines first_log = RunBattle(
        work, "BRX_EVENT_REPLAY=orders.txt BRX_EVENT_LOG=first.txt BRX_GAME_DUMP_AT_STEP=" + std::to_string(kSteps),
        kSteps);
    const lines logged = ReadLines(work.file("first.txt"));
    EXPECT_EQ(logged, orders) << "the log holds the events that ran, at their steps, in slot order";
    EXPECT_TRUE(Starting(first_log, "Input Event ").empty()) << Starting(first_log, "Input Event ")[0];
    // The first footman walks to his place of the ordered formation, not over the bridge. (The
    // dump, written after the last step, draws random numbers of its own.)
    float x = 0, y = 0;
    ASSERT_TRUE(ActionLocation(work.file("game_dump.txt"), "ID=3", x, y));
    EXPECT_NEAR(x, 1700.0f, 200.0f);
    EXPECT_NEAR(y, 2500.0f, 200.0f);

    const lines second_log = RunBattle(work, "BRX_EVENT_REPLAY=first.txt BRX_EVENT_LOG=second.txt", kSteps);
    EXPECT_EQ(ReadLines(work.file("second.txt")), logged);
    const lines first_steps = Starting(first_log, "Step "), second_steps = Starting(second_log, "Step ");
    ASSERT_EQ(first_steps.size(), static_cast<size_t>(kSteps));
    EXPECT_EQ(second_steps, first_steps);

    // The orders changed the game from the step they ran in, not before.
    lines golden = ReadLines(fs::path(BRX_SOURCE_DIR) / "app/tests/golden/battle_steps.txt");
    golden.resize(kSteps);
    size_t first_difference = 0;
    while (first_difference < golden.size() && golden[first_difference] == first_steps[first_difference])
        ++first_difference;
    EXPECT_GE(first_difference, 6u);
    EXPECT_LE(first_difference, 12u) << "the orders changed nothing"; // members start a few steps after their battalion

    // Without the two settings the run is the golden battle: neither reaches the game.
    EXPECT_EQ(Starting(RunBattle(work, "", kSteps), "Step "), golden);
    // No line of either log was refused, and both files could be used.
    const std::string errors = work.read("stderr.txt");
    EXPECT_EQ(errors.find("not a logged input event"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("BRX_EVENT_"), std::string::npos) << errors;
}

} // namespace
