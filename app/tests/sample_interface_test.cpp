// The sample interface of data/ played headless through replayed window
// input, the way a person plays it: from the main menu into the battle, the
// view moved by the Up arrow, a save from the pause menu, that save loaded
// back, away to the main menu, the options changed there and Quit. A second
// start with the same user folder finds the options and the save again in the
// interface's database, and a third one that loads the save from the command
// line must play what the loaded game played. A start whose battle does not
// load ends on the main menu. What the runs did is read from the interface's
// log lines, the GUI command dump and the out-of-sync dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/replay_support.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using replaytest::lines;

const fs::path sample_data = fs::path(BRX_SOURCE_DIR) / "app/tests/data/sample";
// The loaded game's step whose out-of-sync dump both loading runs write.
constexpr int dump_step = 10;

bool has(const lines& all, const std::string& line) { return std::find(all.begin(), all.end(), line) != all.end(); }

// The draws of a folded GUI dump, each a list of its commands.
std::vector<lines> draws_of(const lines& folded)
{
    std::vector<lines> draws;
    for (const std::string& line : folded)
        if (line.rfind("GUI draw:", 0) == 0)
            draws.push_back({});
        else if (!draws.empty())
            draws.back().push_back(line);
    return draws;
}

bool draw_shows(const lines& draw, const std::string& text)
{
    const std::string quoted = "text=\"" + text + "\"";
    return std::any_of(draw.begin(), draw.end(),
                       [&](const std::string& c) { return c.rfind("text ", 0) == 0 && c.find(quoted) != std::string::npos; });
}

bool some_draw_shows(const std::vector<lines>& draws, const std::string& text)
{
    return std::any_of(draws.begin(), draws.end(), [&](const lines& d) { return draw_shows(d, text); });
}

// The "Step N hash H" lines of a log from the line that starts with from on.
lines steps_after(const lines& log, const std::string& from)
{
    lines steps;
    bool on = false;
    for (const std::string& line : log) {
        on = on || line.rfind(from, 0) == 0;
        if (on && line.rfind("Step ", 0) == 0)
            steps.push_back(line);
    }
    return steps;
}

// An out-of-sync dump with its script globals sorted: they are listed in the order of the global
// table, whose history differs between a state that loaded one scenario and one that loaded two.
lines comparable_dump(lines dump)
{
    const auto globals = std::find(dump.begin(), dump.end(), "----Lua Globals----\r");
    const auto end = std::find(globals, dump.end(), "----InterfaceData----\r");
    if (globals != dump.end())
        std::sort(globals + 1, end);
    return dump;
}

// The view position of a "Menu: paused with the view at X, Y" line.
bool view_of(const std::string& line, float& x, float& y)
{
    return std::sscanf(line.c_str(), "Menu: paused with the view at %f, %f", &x, &y) == 2;
}

// The three runs share one user folder and one copy of data/; each test reads what they left.
class SampleInterface : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        work_ = new testsupport::temp_dir();
        appdata_ = new testsupport::temp_dir();
        replaytest::copy_data(*work_);
        // A small screen, which a busy machine draws in time; the replay's pixels are of this size.
        const std::string screen = "BRX_HEADLESS_DISPLAY=1024x768@60 ";
        const std::string dump_at = " BRX_GAME_DUMP_AT_STEP=" + std::to_string(dump_step) + " BRX_TRACE_STEPS=1";

        played_ = replaytest::run_brx(*work_, *appdata_, sample_data / "play.txt", 80,
                                      screen + "BRX_GUI_DUMP='" + work_->file("play_gui.txt") + "'" + dump_at, "-nv");
        play_log_ = testsupport::log_lines(appdata_->file("brx/Log1.txt"));
        play_dump_ = comparable_dump(replaytest::read_lines(work_->file("game_dump.txt")));
        play_draws_ = draws_of(replaytest::folded_draws(replaytest::read_lines(work_->file("play_gui.txt"))));
        fs::remove(work_->file("game_dump.txt"));

        restarted_ = replaytest::run_brx(*work_, *appdata_, sample_data / "options.txt", 9,
                                         screen + "BRX_GUI_DUMP='" + work_->file("options_gui.txt") + "'", "-nv");
        options_log_ = testsupport::log_lines(appdata_->file("brx/Log1.txt"));
        options_draws_ = draws_of(replaytest::folded_draws(replaytest::read_lines(work_->file("options_gui.txt"))));

        reloaded_ = replaytest::run_brx(*work_, *appdata_, {}, 100, screen + "BRX_QUIT_AFTER_STEPS=12" + dump_at,
                                        "-nv -m Saves/Bridge.vyrsav");
        reload_log_ = testsupport::log_lines(appdata_->file("brx/Log1.txt"));
        reload_dump_ = comparable_dump(replaytest::read_lines(work_->file("game_dump.txt")));
    }

    static void TearDownTestSuite()
    {
        delete work_;
        delete appdata_;
    }

    static lines only(const lines& log, const std::string& prefix)
    {
        lines kept;
        for (const std::string& line : log)
            if (line.rfind(prefix, 0) == 0)
                kept.push_back(line);
        return kept;
    }

    static std::string save_path() { return appdata_->path() + "\\brx\\Saves/Bridge.vyrsav"; }

    static inline testsupport::temp_dir* work_ = nullptr;
    static inline testsupport::temp_dir* appdata_ = nullptr;
    static inline ::testing::AssertionResult played_ = ::testing::AssertionFailure();
    static inline ::testing::AssertionResult restarted_ = ::testing::AssertionFailure();
    static inline ::testing::AssertionResult reloaded_ = ::testing::AssertionFailure();
    static inline lines play_log_, options_log_, reload_log_, play_dump_, reload_dump_;
    static inline std::vector<lines> play_draws_, options_draws_;
};

TEST_F(SampleInterface, TheMenusLeadIntoTheBattleToThePauseMenuAndBackToTheMainMenu)
{
    ASSERT_TRUE(played_);
    const lines menu = only(play_log_, "Menu: ");
    ASSERT_EQ(menu.size(), 7u) << ::testing::PrintToString(menu);
    EXPECT_EQ(menu[0], "Menu: main menu");
    EXPECT_EQ(menu[1], "Menu: playing Scenarios/Battle.vyrscn with the view at 2048, 2048");
    EXPECT_EQ(menu[3].rfind("Menu: playing " + save_path() + " with the view at ", 0), 0u) << menu[3];
    // Left to the main menu, then back to it from the options.
    EXPECT_EQ(menu[5], "Menu: main menu");
    EXPECT_EQ(menu[6], "Menu: main menu");
    // Quit ended the run before its last frame.
    EXPECT_TRUE(has(play_log_, "Hook OnAppExit"));

    // The Up arrow, held for three frames before the first pause and not before the second, moved
    // the view north by three times a tenth of MouseViewMoveSpeed (256) and not sideways.
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    ASSERT_TRUE(view_of(menu[2], x1, y1)) << menu[2];
    ASSERT_TRUE(view_of(menu[4], x2, y2)) << menu[4];
    EXPECT_EQ(x1, x2);
    EXPECT_NEAR(y1 - y2, 3 * 25.6f, 1.0f);

    // The screens as drawn: the loading screen with its texts, the pause menu, and at the end the
    // main menu that offers the battle left behind it.
    ASSERT_FALSE(play_draws_.empty());
    EXPECT_TRUE(some_draw_shows(play_draws_, "The armies gather"));
    EXPECT_TRUE(some_draw_shows(play_draws_, "Loading Scenario Scenarios/Battle.vyrscn Running LevelScript.txt"));
    EXPECT_TRUE(some_draw_shows(play_draws_, "Paused"));
    const lines& last = play_draws_.back();
    EXPECT_TRUE(draw_shows(last, "Return to the battle"));
    EXPECT_TRUE(draw_shows(last, "Play the battle"));
    EXPECT_FALSE(draw_shows(last, "Paused"));
}

TEST_F(SampleInterface, APauseMenuSaveIsWrittenAndLoadsTheSavedBattleBack)
{
    ASSERT_TRUE(played_);
    ASSERT_TRUE(reloaded_);
    // The name as typed, without the '/' its box refused.
    EXPECT_TRUE(has(play_log_, "Saved game: Bridge"));
    EXPECT_TRUE(has(play_log_, "Saving Scenario Saves/Bridge"));
    EXPECT_TRUE(fs::is_regular_file(appdata_->file("brx/Saves/Bridge.vyrsav")));
    EXPECT_TRUE(some_draw_shows(play_draws_, "Bridge"));
    // The load dialog listed it, and the level script took the loaded battle up again.
    EXPECT_TRUE(has(play_log_, "Saved games: 1"));
    EXPECT_TRUE(has(play_log_, "Battle: the armies take up the battle again"));

    // The game loaded from the menu plays what the same save loaded at start-up plays: the same
    // step hashes and, at the dumped step, the same objects in the same places and the same globals.
    const lines from_menu = steps_after(play_log_, "Menu: playing " + save_path());
    const lines from_start = steps_after(reload_log_, "Menu: playing " + save_path());
    ASSERT_EQ(from_start.size(), 12u);
    ASSERT_GE(from_menu.size(), from_start.size());
    EXPECT_EQ(lines(from_menu.begin(), from_menu.begin() + 12), from_start);
    ASSERT_GT(play_dump_.size(), 10u);
    const auto [at_menu, at_start] = std::mismatch(play_dump_.begin(), play_dump_.end(), reload_dump_.begin(),
                                                   reload_dump_.end());
    EXPECT_TRUE(at_menu == play_dump_.end() && at_start == reload_dump_.end())
        << "the dumps differ at line " << (at_menu - play_dump_.begin()) + 1 << ":\n  from the menu: "
        << (at_menu == play_dump_.end() ? "(end)" : *at_menu)
        << "\n  from the start: " << (at_start == reload_dump_.end() ? "(end)" : *at_start);
}

TEST_F(SampleInterface, TheOptionsChosenInOneRunAreShownAgainInTheNext)
{
    ASSERT_TRUE(played_);
    ASSERT_TRUE(restarted_);
    EXPECT_EQ(only(play_log_, "Options: "),
              (lines{"Options: screen 1024x768, full screen off, multisampling 1, HDR glow 2, shadow size 4096, "
                     "bloom on, music volume 100%",
                     "Options: multisampling 4", "Options: bloom off", "Options: music volume 90%"}));
    EXPECT_EQ(only(options_log_, "Options: "),
              (lines{"Options: screen 1024x768, full screen off, multisampling 4, HDR glow 2, shadow size 4096, "
                     "bloom off, music volume 90%"}));
    // The save of the first run is listed again too.
    EXPECT_TRUE(has(options_log_, "Saved games: 1"));
    EXPECT_TRUE(some_draw_shows(options_draws_, "Bridge"));
    // The drop box shows the stored count.
    EXPECT_TRUE(std::any_of(options_draws_.begin(), options_draws_.end(), [](const lines& draw) {
        return std::any_of(draw.begin(), draw.end(), [](const std::string& c) {
            return c.find("at=656,278 ") != std::string::npos && c.find("text=\"4\"") != std::string::npos;
        });
    }));
}

// A battle named on the command line that cannot load leaves the player on the main menu, which
// names it. The run itself reports the failed start by its exit status, which is not asked here.
TEST(SampleInterfaceStart, AStartScenarioThatDoesNotLoadEndsOnTheMainMenuThatNamesIt)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    replaytest::copy_data(work);
    (void)replaytest::run_brx(work, appdata, {}, 4,
                              "BRX_HEADLESS_DISPLAY=1024x768@60 BRX_GUI_DUMP='" + work.file("gui.txt") + "'",
                              "-nv -m Saves/Gone.vyrsav");
    EXPECT_EQ(replaytest::script_lines(appdata, "Menu: "), (lines{"Menu: main menu"}));
    const std::vector<lines> draws = draws_of(replaytest::folded_draws(replaytest::read_lines(work.file("gui.txt"))));
    ASSERT_FALSE(draws.empty());
    EXPECT_TRUE(draw_shows(draws.back(), "Saves/Gone.vyrsav could not be loaded."));
    EXPECT_TRUE(draw_shows(draws.back(), "Play the battle"));
    EXPECT_FALSE(draw_shows(draws.back(), "Return to the battle"));
}

} // namespace
