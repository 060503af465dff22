// The out-of-sync dump of a scenario: its sections, the generator draw it
// takes, the objects of each map by ID, the globals and the interface data,
// and the object order file.
#include "scenario/scenario.h"

#include "scenario/tests/fake_objects.h"
#include "script/tests/lib_fixture.h"
#include "testsupport/program_log.h"
#include "testsupport/sim/test_sim_host.h"
#include "testsupport/temp_dir.h"
#include "util/masked_value.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Runs the dump writer into string streams or into the working folder, then checks the text line
// by line. The fixture points the host at the script state and at one line of interface data, so a
// dump has globals and interface data to show. The working folder is switched to a temporary one
// after that folder is made and is left again before it is removed, because members are destroyed
// in reverse order.
class GameDumps : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        host.main_state = &script.L;
        // The text carries its own CR LF because the tests expect every line of the whole dump,
        // this one included, to end that way.
        host.interface_data = "InterfaceData[\"Zoom\"]=2\r\n";
    }

    static std::vector<std::string> Lines(const std::string& text)
    {
        std::vector<std::string> lines;
        size_t start = 0;
        // Steps past the two bytes of each CR LF. For "a\r\nb" it ends with start at 3 while the
        // size is 4, so an unterminated last line fails the check below instead of being dropped.
        for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
            lines.push_back(text.substr(start, end - start));
        EXPECT_EQ(start, text.size()) << "every line ends with CR LF";
        return lines;
    }
    static std::string Dump(GScenario& s, std::string* order_text = nullptr)
    {
        std::ostringstream dump, order;
        s.WriteGameDump(dump, order);
        if (order_text)
            *order_text = order.str();
        return dump.str();
    }
    static size_t Find(const std::vector<std::string>& lines, const std::string& line)
    {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i] == line)
                return i;
        // A line that isn't found gives the size, which is no valid index: callers compare with
        // lines.size() before they use the result.
        return lines.size();
    }

    testsupport::temp_dir work;
    testsupport::scoped_cwd in_work{work.path()};
    libtest::ScriptState script{false};
    GTestSimHost host;
};

TEST_F(GameDumps, AFreshScenarioDumpsItsSectionsInOrder)
{
    GScenario s(host, 1, 13);
    s.NewMap("Only", 32, 32);
    // The setter counts resources from 1 and the dump from 0, so resource 3 is expected below as
    // Resource2.
    s.Players()[2]->SetResource(3, 250.5f);
    const std::vector<std::string> lines = Lines(Dump(s));
    // Guards the fixed indexes below. Four lines, then 30 players of 17 lines (a header and 16
    // resources), put the object section at 514 and the globals header at 517.
    ASSERT_GT(lines.size(), 4u + 30u * 17u + 3u);
    EXPECT_EQ(lines[0], "StepCount=0");
    EXPECT_EQ(lines[1], "----Randoms----");
    EXPECT_EQ(lines[2], "LuaRandom=3340206418");
    EXPECT_EQ(lines[3], "----Players----");
    for (int player = 0; player < 30; ++player) {
        const size_t at = 4 + 17 * static_cast<size_t>(player);
        EXPECT_EQ(lines[at], "---Player" + std::to_string(player) + "---");
        for (int r = 0; r < 16; ++r) {
            const std::string value = player == 2 && r == 2 ? "250.5" : "0";
            EXPECT_EQ(lines[at + 1 + r], "Resource" + std::to_string(r) + "=" + value);
        }
    }
    size_t at = 4 + 30 * 17;
    EXPECT_EQ(lines[at++], "----Objects----");
    EXPECT_EQ(lines[at++], "NextMapObjectID=1");
    EXPECT_EQ(lines[at++], "---Map 0---");
    EXPECT_EQ(lines[at++], "----Lua Globals----");
    const size_t interface_data = Find(lines, "----InterfaceData----");
    ASSERT_LT(interface_data, lines.size());
    EXPECT_NE(Find(lines, "[\"Saved\"]=Table"), lines.size()) << "the globals the scenario set";
    EXPECT_LT(Find(lines, "[\"Saved\"]=Table"), interface_data);
    EXPECT_EQ(lines.back(), "InterfaceData[\"Zoom\"]=2");
    // The header and its one line of interface data end the dump; nothing may follow them.
    EXPECT_EQ(lines.size(), interface_data + 2);

    EXPECT_EQ(Lines(Dump(s))[2], "LuaRandom=2608511152") << "each dump takes one draw";
}

TEST_F(GameDumps, GlobalsShowTheirValueTexts)
{
    GScenario s(host, 1, 13);
    script.L.DeclareGlobal("Count", LuaValue::Number(3.5f));
    script.L.DeclareGlobal("Flag", LuaValue::Boolean(false));
    script.L.DeclareGlobal("Raw", LuaValue::Handle(16));
    script.L.DeclareGlobal("Gone", LuaValue());
    // The name goes on the stack first and the value second, the order SetGlobal needs here to
    // make Name hold "Arthur".
    script.L.PushCString("Name");
    script.L.PushCString("Arthur");
    script.L.SetGlobal();
    const std::vector<std::string> lines = Lines(Dump(s));
    for (const char* line : {"[\"Count\"]=3.5", "[\"Flag\"]=false", "[\"Raw\"]=0x10", "[\"Name\"]=\"Arthur\""})
        EXPECT_NE(Find(lines, line), lines.size()) << line;
}

TEST_F(GameDumps, ObjectsGoByIDWithinTheirMap)
{
    GScenario s(host, 1, 13);
    GAIMap* first = s.NewMap("First", 32, 32);
    GAIMap* second = s.NewMap("Second", 32, 32);
    // Newest first in a sector list: 9 then 5 then 7.
    for (auto [id, map] : {std::pair{7u, first}, std::pair{5u, first}, std::pair{9u, first}, std::pair{6u, second}}) {
        auto* o = fake::Place<fake::Unit>(*map, id, 100, 100);
        // Gives each object a seed of its own. At step 0 object 5 gets 5 | (5 << 16), or
        // 0x00050005, which makes the Random line checked below a fixed number.
        o->RandomSeed = (id ^ s.StepCounter()) | (id << 16);
        s.MapObjects().Insert(o);
    }
    std::string order;
    const std::vector<std::string> lines = Lines(Dump(s, &order));
    std::vector<std::string> heads;
    for (const std::string& line : lines)
        if (line.rfind("ID=", 0) == 0 || line.rfind("---Map", 0) == 0)
            heads.push_back(line);
    // The dump sorts by ID within a map, while the order file below keeps the sector list's 9, 5,
    // 7. That file also ends its lines with LF alone.
    EXPECT_EQ(heads, (std::vector<std::string>{"---Map 0---", "ID=5", "ID=7", "ID=9", "---Map 1---", "ID=6"}));
    const size_t five = Find(lines, "ID=5");
    ASSERT_LT(five + 1, lines.size());
    EXPECT_EQ(lines[five + 1], "\tRandom=4253359212");
    EXPECT_EQ(order, "---Map 0---\n9\n5\n7\n---Map 1---\n6\n") << "headers and IDs only";

    // Dumping draws from each object's own generator too, so a second dump of an unchanged
    // scenario shows another number for object 5.
    const std::vector<std::string> again = Lines(Dump(s));
    EXPECT_NE(again[Find(again, "ID=5") + 1], "\tRandom=4253359212");
}

TEST_F(GameDumps, TheFilesGoToTheWorkingFolder)
{
    GScenario s(host, 1, 13);
    s.NewMap("Only", 32, 32);
    s.WriteGameDump();
    const std::string dump = work.read("game_dump.txt");
    // Tests the start of the file only. The number equals the first draw in the stream test, as
    // both scenarios are built with the same arguments.
    EXPECT_EQ(dump.rfind("StepCount=0\r\n----Randoms----\r\nLuaRandom=3340206418\r\n", 0), 0u) << dump.substr(0, 80);
    EXPECT_EQ(work.read("object_order_dump.txt"), "---Map 0---\n");
}

} // namespace
