// Runs that end by themselves: the real brx with BRX_QUIT_AFTER_STEPS and
// BRX_SAVE_AT_STEP, in working and user folders of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/program_log.h"
#include "testsupport/scenario_files.h"
#include "testsupport/temp_dir.h"
#include "util/zip_archive.h"

namespace {

// Starts the real program as a child process through the shell and judges it from outside, by its
// exit status, the stderr.txt it leaves in the work folder, its log and its saves. A test makes
// fresh work and user folders, writes the scenario or save it needs, calls run_brx, which blocks
// until the program ends, and then reads the results. The files must be in place before that call,
// and the log holds nothing to check until it returns. The helpers keep no state, so the tests do
// not depend on one another's order.
std::string program()
{
    // The path is made absolute from the test's own current folder, because the command changes to
    // the work folder before it starts the program.
    return (std::filesystem::current_path() / "brx").string();
}

// A run that does not end by itself is cut off after 60 s (exit status 124).
int run_brx(const testsupport::temp_dir& work, const testsupport::temp_dir& appdata,
            const std::string& settings, const std::string& arguments)
{
    // The settings stand unquoted before "timeout", so the shell takes them as separate
    // environment assignments; a value with a space in it would need its own quotes. The
    // redirection is relative and comes after the cd, which puts stderr.txt into the work folder.
    const std::string command = "cd '" + work.path() + "' && BRX_PLATFORM=headless BRX_AUDIO=none BRX_APPDATA='" +
                                appdata.path() + "' " + settings + " timeout 60 '" + program() + "' " + arguments +
                                " 2>stderr.txt";
    const int status = std::system(command.c_str());
    // An exit other than a normal one gives -1. Neither that nor the 124 of a timeout equals the 0
    // or 1 the tests expect, so a hung run cannot pass for a failed load.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns the bytes unchanged, line ends included. A file that cannot be opened gives an empty
// string, not an error.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps the order and the duplicates, so the size of the result tells how often a line was logged
// and back() is the latest one.
std::vector<std::string> lines_starting(const std::vector<std::string>& lines, const std::string& start)
{
    std::vector<std::string> out;
    for (const std::string& line : lines)
        if (line.rfind(start, 0) == 0)
            out.push_back(line);
    return out;
}

// A scenario folder whose triggers run the level script.
void write_triggered_scenario(const testsupport::temp_dir& work, const std::string& level_script)
{
    // The folder comes first, so that the level script written below is the one that ends up in
    // it.
    testsupport::write_scenario_folder(work, "Scenarios/Test.vyrscn");
    work.write("config.fus", "AppSetting.EnableTriggerScript = true\n");
    work.write("Scenarios/Test.vyrscn/LevelScript.txt", level_script);
}

TEST(RunLimits, ARunWhoseScenarioDoesNotLoadEndsAfterTheAttempt)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    // The limit of 400 steps is not what ends this run: the summary below counts 0 steps, so the
    // end must come from the failed load.
    EXPECT_EQ(run_brx(work, appdata, "BRX_QUIT_AFTER_STEPS=400", "-nv -m Scenarios/Missing.vyrscn"), 1);
    EXPECT_EQ(work.read("stderr.txt"), "brx: scenario \"Scenarios/Missing.vyrscn\" did not load\n");
    const std::vector<std::string> lines = testsupport::log_lines(appdata.file("brx/Log1.txt"));
    const auto missing = std::find(lines.begin(), lines.end(), "Could not find scenario to load \"Scenarios/Missing.vyrscn\"");
    ASSERT_NE(missing, lines.end());
    // The search starts at the previous hit, not at the beginning, which checks the order too: the
    // load error, then the summary, then the shut-down.
    const auto summary = std::find(missing, lines.end(), "Run summary: steps 0");
    ASSERT_NE(summary, lines.end());
    EXPECT_NE(std::find(summary, lines.end(), "Lua Closed"), lines.end()) << "shut-down runs as usual";
    // The step count is the whole summary here; a run that played has a state hash line as well.
    EXPECT_EQ(lines_starting(lines, "Run summary:").size(), 1u);
}

// Damaged maps, as a downloaded scenario or a shared save may hold them: the
// loader's error line, the not-found path, and a failed unattended run.
TEST(RunLimits, ADamagedMapIsTheLoadersErrorAndAFailedRun)
{
    // A generator with a fixed seed makes the same "random" bytes in every run, so a failure can
    // be repeated. The top byte is taken because the low bits of such a generator repeat after
    // short periods. The first step turns 12345 into 3554416254, whose top byte is 211.
    std::string random(70000, '\0');
    uint32_t x = 12345;
    for (char& c : random) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    const struct {
        const char* what;
        std::string map; // bytes of MapBin0.map; the sample's own map cut short when empty
        size_t cut;
    } cases[] = {
        {"cut to 100 bytes", "", 100},
        {"70 KB of random bytes", random, 0},
        {"empty", "", 0},
    };
    for (const auto& c : cases) {
        testsupport::temp_dir work;
        testsupport::temp_dir appdata;
        testsupport::write_scenario_folder(work, "Scenarios/Test.vyrscn");
        std::string map = c.map;
        // The cut reads the intact map, so it must come before the write below replaces it. With
        // an empty map and a cut of 100 the first 100 bytes remain; with a cut of 0 the map stays
        // empty and a file of no bytes is written; the random bytes skip this branch.
        if (map.empty() && c.cut > 0)
            map = work.read("Scenarios/Test.vyrscn/MapBin0.map").substr(0, c.cut);
        work.write("Scenarios/Test.vyrscn/MapBin0.map", map);
        EXPECT_EQ(run_brx(work, appdata, "BRX_QUIT_AFTER_STEPS=10", "-nv -m Scenarios/Test.vyrscn"), 1) << c.what;
        EXPECT_EQ(work.read("stderr.txt"), "brx: scenario \"Scenarios/Test.vyrscn\" did not load\n") << c.what;
        const std::vector<std::string> lines = testsupport::log_lines(appdata.file("brx/Log1.txt"));
        // The text after the colon is left out of the comparison, so the three cases can share one
        // check whatever reason the loader gives.
        EXPECT_EQ(lines_starting(lines, "Scenario Load Error Couldn't read \"MapBin0.map\": ").size(), 1u) << c.what;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Scenario Load Error no map 0 in \"Scenarios/Test.vyrscn\""),
                  lines.end())
            << c.what;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Lua Closed"), lines.end()) << c.what << ": shut down as usual";
    }
}

// The same inside a save: an archive under the user folder.
TEST(RunLimits, ADamagedMapInASaveIsTheLoadersErrorAndAFailedRun)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    testsupport::write_scenario_folder(work, "Scenarios/Test.vyrscn");
    std::filesystem::create_directories(appdata.file("brx/Saves"));
    {
        stx::zip::archive_writer save(appdata.file("brx/Saves/Broken.vyrsav"));
        for (const auto& entry : std::filesystem::directory_iterator(work.file("Scenarios/Test.vyrscn"))) {
            const std::string name = entry.path().filename().string();
            const std::string text = work.read("Scenarios/Test.vyrscn/" + name);
            // The other members are copied whole, which leaves the map as the one damaged part of
            // the archive.
            save.write_member(name, name == "MapBin0.map" ? text.substr(0, 100) : text);
        }
        // The archive has to be finished before the program opens it, and a failed close stops the
        // test here instead of showing up as a load error of another kind.
        ASSERT_TRUE(save.close());
    }
    EXPECT_EQ(run_brx(work, appdata, "BRX_QUIT_AFTER_STEPS=10", "-nv -m Saves/Broken.vyrsav"), 1);
    EXPECT_NE(work.read("stderr.txt").find("did not load"), std::string::npos);
    const std::vector<std::string> lines = testsupport::log_lines(appdata.file("brx/Log1.txt"));
    EXPECT_EQ(lines_starting(lines, "Scenario Load Error Couldn't read \"MapBin0.map\": ").size(), 1u);
    EXPECT_EQ(lines_starting(lines, "Scenario Load Error no map 0 in ").size(), 1u);
}

// The renderer's own refusal ends an unattended run with a failed status too.
TEST(RunLimits, AnUnsupportedGraphicsLevelFailsTheRun)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    // Without a refusal the limit of three frames would end the run, so the status and the
    // messages together show that the graphics level was the cause.
    EXPECT_EQ(run_brx(work, appdata, "BRX_QUIT_AFTER_FRAMES=3 BRX_D3D_FEATURE_LEVEL=10.0", "-nv"), 1);
    const std::string err = work.read("stderr.txt");
    EXPECT_NE(err.find("[message box] Unsupported: "), std::string::npos) << err;
    EXPECT_NE(err.find("graphics: feature level 10.0, 11.0 is required\n"), std::string::npos) << err;
}

TEST(RunLimits, TheRunStopsAtItsStepCountSavesOnTheWayAndSumsUp)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    testsupport::write_scenario_folder(work, "Scenarios/Test.vyrscn");
    EXPECT_EQ(run_brx(work, appdata, "BRX_FRAME_MS=250 BRX_TRACE_STEPS=1 BRX_QUIT_AFTER_STEPS=6 BRX_SAVE_AT_STEP=3",
                      "-nv -m Scenarios/Test.vyrscn"),
              0);
    const std::vector<std::string> lines = testsupport::log_lines(appdata.file("brx/Log1.txt"));
    const std::vector<std::string> steps = lines_starting(lines, "Step ");
    // An assertion and not an expectation, since steps.back() below needs a list that is not
    // empty.
    ASSERT_EQ(steps.size(), 6u) << "steps 0 to 5 run, no seventh starts";
    EXPECT_EQ(steps.back().rfind("Step 5 hash ", 0), 0u);
    const std::vector<std::string> summary = lines_starting(lines, "Run summary:");
    ASSERT_EQ(summary.size(), 2u) << "no player has creatures";
    EXPECT_EQ(summary[0], "Run summary: steps 6");
    // Cutting the 12 characters of "Step 5 hash " off the last traced line leaves its hash, which
    // the summary must repeat: the state summed up is the one after the last step.
    EXPECT_EQ(summary[1], "Run summary: state hash " + steps.back().substr(std::string("Step 5 hash ").size()));
    EXPECT_TRUE(std::filesystem::is_regular_file(appdata.file("brx/Saves/RunStep3.vyrsav")));
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Lua Closed"), lines.end());
}

TEST(RunLimits, TheSummaryCountsTheCreaturesOfTheFirstStepThatStillLive)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    // The level script creates its creatures by the name "Soldier", so this template has to exist
    // before the run.
    work.write("Resource/Unit/Soldier.fus", "local t = NewUnitCreatureTemplate(SuggestedName)\nt.HitPointCap = 10\n");
    // Two soldiers of player 1 and three of player 3 at step 0; a fourth of
    // player 3 comes later and two of its first three fall.
    write_triggered_scenario(work,
                             "var S = {}\n"
                             "Trigger.Start = function()\n"
                             "    local players = {1, 1, 3, 3, 3}\n"
                             "    for i = 1, 5 do\n"
                             "        S[i] = CurMap:NewObject({40 + 20 * i, 100, 0}, 0, 0, 0, 0, \"Soldier\", players[i])\n"
                             "    end\n"
                             "    DisableSelf()\n"
                             "end\n"
                             "Trigger.Later = function()\n"
                             "    Wait(1)\n"
                             "    CurMap:NewObject({300, 300, 0}, 0, 0, 0, 0, \"Soldier\", 3)\n"
                             "    S[3].HitPoints = 0\n"
                             "    S[5].HitPoints = 0\n"
                             "    DisableSelf()\n"
                             "end\n");
    // Twelve steps leave room for the Wait(1) in Trigger.Later to pass; a much shorter run could
    // end before the late soldier arrives and the two others fall.
    EXPECT_EQ(run_brx(work, appdata, "BRX_FRAME_MS=250 BRX_QUIT_AFTER_STEPS=12", "-nv -m Scenarios/Test.vyrscn"), 0);
    const std::vector<std::string> lines = testsupport::log_lines(appdata.file("brx/Log1.txt"));
    const std::vector<std::string> summary = lines_starting(lines, "Run summary:");
    ASSERT_EQ(summary.size(), 4u) << read_file(appdata.file("brx/Log1.txt"));
    EXPECT_EQ(summary[0], "Run summary: steps 12");
    EXPECT_EQ(summary[1], "Run summary: player 1 has 2 of 2 creatures alive");
    // The two numbers count different things. S[3] and S[5] fall, which leaves S[4], and the late
    // soldier makes 2 alive; the 3 is the number player 3 had at the first step.
    EXPECT_EQ(summary[2], "Run summary: player 3 has 2 of 3 creatures alive");
    EXPECT_EQ(summary[3].rfind("Run summary: state hash ", 0), 0u);
}

TEST(RunLimits, APausedGameAtTheSaveStepIsSavedOnce)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    write_triggered_scenario(work, "Trigger.Stop = function()\n    Wait(0.5)\n    Pause()\nend\n");
    // The run is limited by frames because the step count stands still once the game pauses, so a
    // step limit above 2 would not be reached.
    EXPECT_EQ(run_brx(work, appdata, "BRX_FRAME_MS=250 BRX_TRACE_STEPS=1 BRX_SAVE_AT_STEP=2 BRX_QUIT_AFTER_FRAMES=20",
                      "-nv -m Scenarios/Test.vyrscn"),
              0);
    const std::vector<std::string> lines = testsupport::log_lines(appdata.file("brx/Log1.txt"));
    EXPECT_EQ(lines_starting(lines, "Step ").size(), 2u) << "the count stays at 2 while paused";
    // The count equals the save step during all the paused frames that follow, so a save tied to
    // that comparison alone would be repeated in each of them.
    EXPECT_EQ(lines_starting(lines, "Saving Scenario Saves/RunStep2").size(), 1u);
}

TEST(RunLimits, SettingsThatAreNotWholeNumbersAreIgnoredWithOneLine)
{
    const struct {
        const char* settings;
        const char* stderr_line;
    } cases[] = {
        {"BRX_QUIT_AFTER_STEPS=2.5", "BRX_QUIT_AFTER_STEPS=2.5 is not a step count; ignored\n"},
        {"BRX_SAVE_AT_STEP=two", "BRX_SAVE_AT_STEP=two is not a step count; ignored\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.settings);
        testsupport::temp_dir work;
        testsupport::temp_dir appdata;
        testsupport::write_scenario_folder(work, "Scenarios/Test.vyrscn");
        // The frame limit is what ends these runs, as the setting under test must have no effect.
        EXPECT_EQ(run_brx(work, appdata, std::string("BRX_FRAME_MS=250 BRX_QUIT_AFTER_FRAMES=4 ") + c.settings,
                          "-nv -m Scenarios/Test.vyrscn"),
                  0);
        // The whole of stderr is compared, so a second warning or any other output fails the test
        // too.
        EXPECT_EQ(read_file(work.file("stderr.txt")), c.stderr_line);
        const std::vector<std::string> lines = testsupport::log_lines(appdata.file("brx/Log1.txt"));
        // Had 2.5 been read as 2, the run would have stopped at that step count and logged a
        // summary. In the same way, a missing Saves folder shows that "two" was not taken as some
        // step to save at.
        EXPECT_TRUE(lines_starting(lines, "Run summary:").empty());
        EXPECT_FALSE(std::filesystem::exists(appdata.file("brx/Saves")));
    }
}

} // namespace
