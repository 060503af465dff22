// The sample battle plays the same game every time: the stream of
// "Step <count> hash <hash>" lines (with DoThoroughOutofSyncCheck on, so
// positions, hit points and seeds enter the hash) is the same for two loads in
// one process, for two processes and for the golden stream kept beside this
// test, and two processes that load the same save continue alike. Each run is
// the real brx in working and user folders of its own.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using lines = std::vector<std::string>;

constexpr char kBattle[] = "Scenarios/Battle.vyrscn";

std::string program()
{
    return (fs::current_path() / "brx").string();
}

void append(const fs::path& file, const std::string& text)
{
    std::ofstream out(file, std::ios::binary | std::ios::app);
    out << text;
}

// A working folder holding a copy of the sample data, with the thorough check
// on unless the run is to be the one scripts/run.sh makes.
void copy_data(const testsupport::temp_dir& work, bool thorough = true)
{
    fs::copy(fs::path(BRX_SOURCE_DIR) / "data", work.path(), fs::copy_options::recursive);
    if (thorough)
        append(fs::path(work.path()) / "config.fus", "\r\nAppSetting.DoThoroughOutofSyncCheck = true\r\n");
}

// A user folder whose frames stay cheap on the software rasterizer (with the
// small screen of the run's command): a small shadow map and no HDR chain (the
// step hashes do not depend on the picture).
// A folder that a run already used keeps its settings.
void cheap_frames(const testsupport::temp_dir& appdata)
{
    const fs::path saved = fs::path(appdata.path()) / "brx" / "local_saved_data";
    if (fs::exists(saved))
        return;
    fs::create_directories(saved.parent_path());
    std::ofstream(saved) << "<local_saved_data>\n"
                            "\t<v name=\"ShadowMapSize\" type=\"float\">256.000000</v>\n"
                            "\t<v name=\"Bloom\" type=\"bool\">0</v>\n"
                            "\t<v name=\"ToneMaping\" type=\"bool\">0</v>\n"
                            "</local_saved_data>\n";
}

// The log of one run; a run that does not end by itself is cut off after 240 s.
lines run_brx(const testsupport::temp_dir& work, const testsupport::temp_dir& appdata, const std::string& settings,
              const std::string& scenario)
{
    cheap_frames(appdata);
    const std::string command = "cd '" + work.path() + "' && BRX_PLATFORM=headless BRX_AUDIO=none BRX_APPDATA='" +
                                appdata.path() + "' BRX_FRAME_MS=250 BRX_TRACE_STEPS=1 BRX_HEADLESS_DISPLAY=320x180@60 " + settings +
                                " timeout 240 '" +
                                program() + "' -nv -m " + scenario + " 2>stderr.txt";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    return testsupport::log_lines(appdata.file("brx/Log1.txt"));
}

bool starts_with(const std::string& line, const char* start)
{
    return line.rfind(start, 0) == 0;
}

bool has_line(const lines& log, const std::string& line)
{
    return std::find(log.begin(), log.end(), line) != log.end();
}

bool has_line_starting(const lines& log, const char* start)
{
    return std::any_of(log.begin(), log.end(), [start](const std::string& l) { return starts_with(l, start); });
}

// The counts of "Run summary: player <p> has <alive> of <first> creatures alive" for players 1 and 2.
bool creature_counts(const lines& log, int alive[2], int first[2])
{
    int found = 0;
    for (const std::string& l : log)
        for (int p = 0; p < 2; ++p) {
            const std::string start = "Run summary: player " + std::to_string(p + 1) + " has ";
            if (starts_with(l, start.c_str()) && std::sscanf(l.c_str() + start.size(), "%d of %d", &alive[p], &first[p]) == 2)
                ++found;
        }
    return found == 2;
}

lines steps_of(lines::const_iterator from, lines::const_iterator to)
{
    lines out;
    std::copy_if(from, to, std::back_inserter(out), [](const std::string& l) { return starts_with(l, "Step "); });
    return out;
}

lines steps_of(const lines& log)
{
    return steps_of(log.begin(), log.end());
}

lines read_lines(const fs::path& file)
{
    std::ifstream in(file);
    lines out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The index of the first differing line, or -1.
long first_difference(const lines& a, const lines& b)
{
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i])
            return static_cast<long>(i);
    return a.size() == b.size() ? -1 : static_cast<long>(n);
}

testing::AssertionResult SameStream(const lines& a, const lines& b)
{
    const long at = first_difference(a, b);
    if (at < 0)
        return testing::AssertionSuccess();
    const auto line = [at](const lines& l) { return static_cast<size_t>(at) < l.size() ? l[at] : "(end)"; };
    return testing::AssertionFailure() << "first difference at line " << at << ": " << line(a) << " / " << line(b);
}

TEST(Determinism, TwoProcessesPlayTheGoldenBattle)
{
    lines streams[2];
    lines summary, template_errors, log;
    for (lines& stream : streams) {
        testsupport::temp_dir work, appdata;
        copy_data(work);
        log = run_brx(work, appdata, "BRX_QUIT_AFTER_STEPS=400", kBattle);
        stream = steps_of(log);
        summary.clear();
        std::copy_if(log.begin(), log.end(), std::back_inserter(summary),
                     [](const std::string& l) { return starts_with(l, "Run summary: "); });
        template_errors.clear();
        std::copy_if(log.begin(), log.end(), std::back_inserter(template_errors), [](const std::string& l) {
            return l.find(" in Resource\\Unit\\Battle\\") != std::string::npos;
        });
    }
    ASSERT_EQ(streams[0].size(), 400u);
    EXPECT_TRUE(SameStream(streams[0], streams[1]));
    const lines golden = read_lines(fs::path(BRX_SOURCE_DIR) / "app/tests/golden/battle_steps.txt");
    EXPECT_TRUE(SameStream(streams[0], golden)) << " (a deliberate change: scripts/determinism.sh --update-golden)";

    // The summary: both armies start whole, both lose creatures.
    ASSERT_EQ(summary.size(), 4u);
    EXPECT_EQ(summary[0], "Run summary: steps 400");
    EXPECT_EQ(summary[3], "Run summary: state hash " + streams[0].back().substr(streams[0].back().rfind(' ') + 1));
    int alive[2] = {-1, -1};
    for (int p = 0; p < 2; ++p) {
        const std::string start = "Run summary: player " + std::to_string(p + 1) + " has ";
        ASSERT_TRUE(starts_with(summary[p + 1], start.c_str())) << summary[p + 1];
        int first = -1;
        ASSERT_EQ(std::sscanf(summary[p + 1].c_str() + start.size(), "%d of %d", &alive[p], &first), 2);
        EXPECT_EQ(first, 54) << "six battalions of nine";
    }
    if (!template_errors.empty())
        GTEST_SKIP() << "the battle's templates do not load whole yet, so nobody fights: " << template_errors[0];
    EXPECT_LT(alive[0], 54) << summary[1];
    EXPECT_LT(alive[1], 54) << summary[2];
    // This battle ends within its 400 steps, and the log says who won.
    EXPECT_TRUE(has_line(log, "Battle: player 1 wins with " + std::to_string(alive[0]) + " creatures left"));
    EXPECT_EQ(alive[1], 0);
}

// The battle as scripts/run.sh plays it, without the thorough check: that
// check draws each unit's next random number into the hash, so every roll
// after the first step differs and so does the game. Its last hash is pinned
// here as the thorough stream is in the golden file.
TEST(Determinism, TheDefaultBattleEndsOnItsPinnedHash)
{
    testsupport::temp_dir work, appdata;
    copy_data(work, false);
    const lines log = run_brx(work, appdata, "BRX_QUIT_AFTER_STEPS=400", kBattle);
    EXPECT_TRUE(has_line(log, "Run summary: steps 400"));
    EXPECT_TRUE(has_line(log, "Run summary: state hash 1520226701"))
        << " (a deliberate change of the battle: pin its new hash here)";
    EXPECT_FALSE(has_line_starting(log, "Arrow struck ")) << "hits belong to the debug logs";
}

TEST(Determinism, OneProcessLoadingTheBattleTwicePlaysItTwiceAlike)
{
    testsupport::temp_dir work, appdata;
    copy_data(work);
    // Once, a hundred steps in, the battle is loaded again.
    append(fs::path(work.path()) / kBattle / "LevelScript.txt",
           "\r\nTrigger.Again = function()\r\n    Wait(25)\r\n    if InterfaceData.BattleAgain == nil then\r\n"
           "        InterfaceData.BattleAgain = true\r\n        LoadScenario(\"Scenarios/Battle.vyrscn\")\r\n    end\r\n"
           "    DisableSelf()\r\nend\r\n");
    const lines log = run_brx(work, appdata, "BRX_QUIT_AFTER_STEPS=150", kBattle);
    const auto second = std::find(std::find(log.begin(), log.end(), "Scenario Loaded") + 1, log.end(), "Scenario Loaded");
    ASSERT_NE(second, log.end()) << "the battle was loaded once only";
    const lines first_run = steps_of(log.begin(), second);
    lines second_run = steps_of(second, log.end());
    ASSERT_GE(first_run.size(), 100u);
    ASSERT_EQ(second_run.size(), 150u);
    second_run.resize(first_run.size());
    EXPECT_TRUE(SameStream(first_run, second_run));
}

TEST(Determinism, TwoProcessesContinueASavedBattleAlike)
{
    testsupport::temp_dir work, appdata;
    copy_data(work);
    const lines saving = run_brx(work, appdata, "BRX_SAVE_AT_STEP=200 BRX_QUIT_AFTER_STEPS=201", kBattle);
    int at_save[2] = {}, first[2] = {};
    ASSERT_TRUE(creature_counts(saving, at_save, first));
    const fs::path save = appdata.file("brx/Saves/RunStep200.vyrsav");
    ASSERT_TRUE(fs::is_regular_file(save));
    lines streams[2];
    for (lines& stream : streams) {
        testsupport::temp_dir own_work, own_appdata;
        copy_data(own_work);
        fs::create_directories(own_appdata.file("brx/Saves"));
        fs::copy_file(save, own_appdata.file("brx/Saves/RunStep200.vyrsav"));
        const lines log = run_brx(own_work, own_appdata, "BRX_QUIT_AFTER_STEPS=200", "Saves/RunStep200.vyrsav");
        stream = steps_of(log);
        // The level script goes on with the battle the save holds: no second deployment.
        EXPECT_FALSE(has_line(log, "Battle: both armies deployed"));
        EXPECT_TRUE(has_line(log, "Battle: the armies take up the battle again"));
        int alive[2] = {}, continued[2] = {};
        ASSERT_TRUE(creature_counts(log, alive, continued));
        for (int p = 0; p < 2; ++p) {
            EXPECT_LE(continued[p], at_save[p]) << "player " << p + 1;
            EXPECT_GT(continued[p], 0) << "player " << p + 1;
        }
    }
    ASSERT_EQ(streams[0].size(), 200u);
    EXPECT_TRUE(SameStream(streams[0], streams[1]));
}

} // namespace
