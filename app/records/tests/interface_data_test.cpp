// "InterfaceData.dat": the lines written for each kind of entry, escaping that
// keeps any stored text text, and the round trip through running the file.
#include "app/records/interface_data.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/records/engine.h"
#include "app/records/main_script_state.h"
#include "platform/replace_file.h"
#include "scenario/scenario.h"
#include "script/engine/engine_lib.h"
#include "script/state.h"
#include "testsupport/program_log.h"
#include "testsupport/sim/test_sim_host.h"
#include "testsupport/temp_dir.h"
#include "util/log.h"

namespace {

// Gives each test its own state L with the engine library set up, which provides the InterfaceData
// table. Further states made in the tests stand for a later run of the program that knows only
// what the file holds.
class InterfaceData : public ::testing::Test {
protected:
    static void SetUpTestSuite() { testsupport::use_temporary_appdata(); }
    void SetUp() override { LuaSetUp_Engine(&L); }

    // A failing ASSERT here leaves only this helper; the calling test goes on with the table as it
    // then is.
    void Run(const std::string& source) { ASSERT_EQ(L.RunString(source.c_str(), "test"), 0) << source; }
    std::string Text()
    {
        std::string text;
        EXPECT_TRUE(InterfaceDataText(&L, text));
        return text;
    }
    // The String stored under key, or "<none>".
    std::string StoredString(LuaState& state, const std::string& key)
    {
        // The table is read from C++ instead of by a script, so a missing key gives a marker text
        // and not a script error. The stored length is used, which keeps zero bytes in the result.
        const LuaValue& table = state.GlobalValue("InterfaceData");
        if (!table.IsTable())
            return "<no table>";
        const LuaValue& v = table.t->Get(LuaValue::String(state.g->NewString(key)));
        return v.IsString() ? std::string(v.s->bytes, v.s->length) : "<none>";
    }
    // The Strings stored under keys after a fresh engine state reads the folder's file.
    std::vector<std::string> ReadBack(const std::string& folder, const std::vector<std::string>& keys)
    {
        // A new state shares nothing with L, so a value found in it can only have come from the
        // file.
        LuaState next;
        LuaSetUp_Engine(&next);
        ReadInterfaceData(&next, folder);
        std::vector<std::string> values;
        for (const std::string& key : keys)
            values.push_back(StoredString(next, key));
        return values;
    }

    LuaState L;
};

TEST_F(InterfaceData, OneLinePerStringKeyedPlainValue)
{
    // Of the seven entries three may be written. The table and the function have no plain text
    // form, and the entries with number keys are left out whatever their value.
    Run("InterfaceData.s = \"text\" InterfaceData.n = 2.5 InterfaceData.b = true InterfaceData.t = {}"
        " InterfaceData[1] = \"array\" InterfaceData[7] = \"hash number\" InterfaceData.f = Log");
    const std::string text = Text();
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        const size_t end = text.find("\r\n", start);
        // Also keeps the loop finite: without a match, end + 2 would wrap round to 1 and the
        // search would start over.
        ASSERT_NE(end, std::string::npos) << "every line ends in CR LF";
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // The order in which a table is walked is no part of the file's format, so the lines are
    // sorted before comparing.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, (std::vector<std::string>{"InterfaceData[\"b\"]=true", "InterfaceData[\"n\"]=2.5",
                                               "InterfaceData[\"s\"]=\"text\""}));
}

TEST_F(InterfaceData, NumbersAsTheStreamWritesFloats)
{
    struct NumberCase {
        const char* value;
        const char* written;
    };
    // Numbers keep six significant digits, as a C++ stream prints them by default: 123456789
    // becomes 1.23457e+08 and loses its last digits, and 1000000 becomes 1e+06.
    const NumberCase cases[] = {
        {"3.5", "3.5"}, {"100", "100"}, {"1000000", "1e+06"}, {"0.1", "0.1"}, {"-2", "-2"},
        {"123456789", "1.23457e+08"}, {"false", "false"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.value);
        // The cases share L and the whole text is compared, so x must be the only entry each time.
        Run(std::string("for v, k in InterfaceData do InterfaceData[k] = nil end InterfaceData.x = ") + c.value);
        EXPECT_EQ(Text(), std::string("InterfaceData[\"x\"]=") + c.written + "\r\n");
    }
}

TEST_F(InterfaceData, StoredTextStaysTextWhenReadBack)
{
    // The texts aim at the ways a value could end its quotes or its line early: quotes, a final
    // backslash, line breaks, zero bytes and script code. The text with a zero byte needs its
    // explicit length 9, and the split literal keeps the digits 123 out of the hex escape before
    // them.
    const std::vector<std::string> texts = {
        "plain", "",
        "quote \" inside",
        "back\\slash",
        "ends in backslash\\",
        "line\nbreak",
        "carriage\rreturn",
        std::string("zero\0byte", 9),
        "\x01\x1f\x7f control then digits \x01" "123",
        "\"] = 1 Log(\"injected\") InterfaceData[\"",
        "\n#define InterfaceData nothing\n",
        "UTF-8 \xc3\xa4\xe2\x82\xac",
    };
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        LuaState writer;
        LuaSetUp_Engine(&writer);
        // The entry is set directly in the table, so the test needs no quoting of its own that
        // could hide a mistake in the quoting under test.
        const LuaValue& table = writer.GlobalValue("InterfaceData");
        // The same text as key and as value.
        table.t->Set(LuaValue::String(writer.g->NewString(t)), LuaValue::String(writer.g->NewString(t)));
        std::string text;
        ASSERT_TRUE(InterfaceDataText(&writer, text));
        // The first line feed being the final character means that breaks inside the text were
        // escaped. That matters because a damaged line is dropped on its own when the file is
        // read.
        EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line";

        LuaState reader;
        LuaSetUp_Engine(&reader);
        ASSERT_EQ(reader.RunString(text.c_str(), "InterfaceData.dat"), 0);
        // Looking the value up under t also proves that the key came back unchanged.
        EXPECT_EQ(StoredString(reader, t), t);
    }
}

TEST_F(InterfaceData, NumbersWithoutLiteralsNeverStopTheFile)
{
    // 1e39 exceeds the largest float, about 3.4e38, so a and b hold plus and minus infinity. A
    // stream would print those as words that are no number literals, yet the file must still run
    // and give the same values back.
    Run("InterfaceData.a = 1e38 * 10 InterfaceData.b = -1e38 * 10 InterfaceData.c = \"after\"");
    const std::string text = Text();
    LuaState reader;
    LuaSetUp_Engine(&reader);
    ASSERT_EQ(reader.RunString(text.c_str(), "InterfaceData.dat"), 0) << text;
    // The comparison runs inside the script and throws on a difference, which turns into a
    // non-zero result here.
    ASSERT_EQ(reader.RunString("if InterfaceData.a ~= 1e38 * 10 or InterfaceData.b ~= -1e38 * 10 then"
                               " throw_error(\"lost\") end", "check"), 0);
    EXPECT_EQ(StoredString(reader, "c"), "after");
}

TEST_F(InterfaceData, QuotingLeavesPlainTextAsItIs)
{
    struct QuoteCase {
        std::string text;
        std::string quoted;
    };
    // A control byte is written as a backslash and three decimal digits. The full width matters
    // when a digit follows: byte 0 and then 1 becomes \0001, whereas a short \01 would read back
    // as the single byte 1.
    const QuoteCase cases[] = {
        {"Main Menu", "\"Main Menu\""},
        {"a\"b", "\"a\\\"b\""},
        {"a\\b", "\"a\\\\b\""},
        {"a\nb\rc", "\"a\\nb\\rc\""},
        {std::string("\0" "1", 2), "\"\\0001\""},
        {"\t", "\"\\009\""},
    };
    for (const QuoteCase& c : cases)
        EXPECT_EQ(InterfaceDataQuote(c.text), c.quoted);
}

TEST_F(InterfaceData, WrittenToTheUserFolderAndReadBack)
{
    testsupport::temp_dir user;
    testsupport::temp_dir work;
    Run("InterfaceData.Menu = \"Options\" InterfaceData.Volume = 0.5");
    WriteInterfaceData(&L, user.path());
    EXPECT_NE(user.read("InterfaceData.dat").find("InterfaceData[\"Menu\"]=\"Options\"\r\n"), std::string::npos);

    // Not a table: the file stays as it was.
    Run("DeclareGlobal(\"InterfaceData\", 5)");
    // The global is now the number 5, so there is nothing to write, and the file with the earlier
    // options must survive.
    WriteInterfaceData(&L, user.path());
    EXPECT_NE(user.read("InterfaceData.dat").find("Options"), std::string::npos);

    LuaState next;
    LuaSetUp_Engine(&next);
    ReadInterfaceData(&next, user.path());
    EXPECT_EQ(StoredString(next, "Menu"), "Options");

    // Without the user folder's file the working folder's copy is read.
    work.write("InterfaceData.dat", "InterfaceData[\"Menu\"]=\"FromWork\"\r\n");
    // Declared after the temporary folder, so it is destroyed first and the working folder is
    // restored before the temporary one goes away.
    testsupport::scoped_cwd cwd(work.path());
    LuaState fallback;
    LuaSetUp_Engine(&fallback);
    ReadInterfaceData(&fallback, work.file("no such folder"));
    EXPECT_EQ(StoredString(fallback, "Menu"), "FromWork");
}

TEST_F(InterfaceData, ADamagedLineCostsOnlyItsOwnEntry)
{
    testsupport::temp_dir user;
    // Two of the lines are broken in different ways: one string is never closed, so it cannot
    // compile, and one indexes an undefined name, so it fails when run. Entries after each must
    // still load, as must the last line without a line end.
    user.write("InterfaceData.dat", "InterfaceData[\"a\"]=\"first\"\r\n"
                                    "InterfaceData[\"cut\"]=\"no end\r\n"
                                    "InterfaceData[\"b\"]=\"after\"\r\n"
                                    "InterfaceData[\"bad\"]=nothing.here\r\n"
                                    "\r\n"
                                    "InterfaceData[\"c\"]=\"last, no line end\"");
    const std::vector<std::string> keys = {"a", "b", "c", "cut"};
    EXPECT_EQ(ReadBack(user.path(), keys),
              (std::vector<std::string>{"first", "after", "last, no line end", "<none>"}));
}

TEST_F(InterfaceData, AnyNumberOfEntriesReadsBack)
{
    testsupport::temp_dir user;
    // The entries hold 280,000 different strings between keys and values. Checking both ends of
    // the number range catches a read that gives up partway.
    Run("for i = 1, 140000 do InterfaceData['k' .. i] = 'v' .. i end");
    WriteInterfaceData(&L, user.path());
    EXPECT_EQ(ReadBack(user.path(), {"k1", "k140000"}), (std::vector<std::string>{"v1", "v140000"}));
}

TEST_F(InterfaceData, AFailedWriteKeepsTheOldFile)
{
    testsupport::temp_dir user;
    Run("for i = 1, 1000 do InterfaceData['k' .. i] = 'v' .. i end");
    WriteInterfaceData(&L, user.path());
    const std::string complete = user.read("InterfaceData.dat");
    // Changes the table so that the new text differs from the file; otherwise a write that went
    // through would look the same as one that failed.
    Run("InterfaceData.k1 = 'changed'");
    // Even the shortest line, for k1, takes 26 bytes, so the thousand entries come to more than
    // 26,000 and the failure strikes in the middle of the write.
    platform::test::fail_writes_after(4096);
    WriteInterfaceData(&L, user.path());
    // The limit is global to the process, so it is switched off again before other code writes
    // files.
    platform::test::fail_writes_after(-1);
    EXPECT_EQ(user.read("InterfaceData.dat"), complete);
    const std::vector<std::string> lines = testsupport::log_lines(program_log().file_path());
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 tests only the start of the line, because the rest depends on the
    // temporary path.
    EXPECT_EQ(lines.back().rfind("InterfaceData.dat not saved: cannot write ", 0), 0u) << lines.back();
}

TEST(InterfaceDataSteps, EveryHundredTwentiethStepFromStepZero)
{
    // The due steps are the multiples of 120, zero included; the neighbours 119 and 121 catch a
    // count that is off by one.
    const std::pair<uint32_t, bool> cases[] = {{0, true},    {1, false},  {119, false}, {120, true},
                                               {121, false}, {240, true}, {1200, true}};
    for (const auto& [step, due] : cases)
        EXPECT_EQ(InterfaceDataDueAtStep(step), due) << step;
}

} // namespace


namespace {

// The step writes before its objects' update, at step counts 0 and 120 (the
// 1st and the 121st step), in the line forms of every value kind.
TEST(InterfaceDataSteps, TheStepWritesTheMainStatesTableAtStepsZeroAndOneHundredTwenty)
{
    testsupport::use_temporary_appdata();
    testsupport::temp_dir user;
    engine().user_folder = user.path();
    // SaveInterfaceDataAtStep() is given only a step count, so the table has to be put into the
    // shared main state and not into a local one.
    LuaState& L = main_script_state();
    LuaSetUp_Engine(&L);
    ASSERT_EQ(L.RunString("InterfaceData.a = 'x' InterfaceData.b = 2 InterfaceData.c = true InterfaceData[1] = 5",
                          "test"),
              0);
    // The host of the step writes InterfaceData as the engine's does.
    struct WritingHost : GTestSimHost {
        void SaveInterfaceData(uint32_t step_count) override { SaveInterfaceDataAtStep(step_count); }
    } host;
    {
        // The inner block ends the scenario before the main script state is closed below.
        GScenario scenario(host);
        scenario.Step();
        const std::string first = user.read("InterfaceData.dat");
        EXPECT_NE(first.find("InterfaceData[\"a\"]=\"x\"\r\n"), std::string::npos) << first;
        EXPECT_NE(first.find("InterfaceData[\"b\"]=2\r\n"), std::string::npos) << first;
        EXPECT_NE(first.find("InterfaceData[\"c\"]=true\r\n"), std::string::npos) << first;
        EXPECT_EQ(std::count(first.begin(), first.end(), '\n'), 3) << "the number key is skipped";

        // Puts a new table under the global name. The unchanged file then shows that no write
        // happened in between, and the later write shows that the table is looked up anew each
        // time.
        ASSERT_EQ(L.RunString("InterfaceData = {Saved = 'by the step'}", "test"), 0);
        // Stops with the counter at 120 and that step not yet run; the single Step() below is the
        // one that writes.
        while (scenario.StepCounter() < 120)
            scenario.Step();
        EXPECT_EQ(user.read("InterfaceData.dat"), first) << "steps 1 to 119 write nothing";
        scenario.Step();
        EXPECT_EQ(user.read("InterfaceData.dat"), "InterfaceData[\"Saved\"]=\"by the step\"\r\n");
        scenario.SetPaused(true);
        ASSERT_EQ(L.RunString("InterfaceData = {}", "test"), 0);
        // 240 is a due count and the table is now empty, so a write would change the file; only
        // the pause can have prevented it.
        scenario.SetStepCounter(240);
        scenario.Step();
        EXPECT_EQ(user.read("InterfaceData.dat"), "InterfaceData[\"Saved\"]=\"by the step\"\r\n")
            << "a paused step writes nothing";
    }
    // The main state and the engine's user folder last as long as the process, so both are put
    // back for later tests.
    CloseMainScriptState();
    engine().user_folder.clear();
}

} // namespace
