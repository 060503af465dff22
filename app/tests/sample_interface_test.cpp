// The sample interface of data/ played headless through replayed window
// input, the way a person plays it: from the main menu into the battle, the
// view moved by the Up arrow, a save from the pause menu, that save loaded
// back, away to the main menu, the options changed there and Quit. A second
// start with the same user folder finds the options and the save again in the
// interface's database, and a third one that loads the save from the command
// line must play what the loaded game played. A start whose battle does not
// load ends on the main menu. A battle played through the same interface
// selects, orders and sets the stance of a battalion with the mouse, saves and
// loads, and must keep the order and the stance in the loaded game. What the
// runs did is read from the interface's log lines, the GUI command dump, the
// out-of-sync dump and a few shots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/tests/replay_support.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "ui/gui/tests/golden_image.h"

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

// The battle played through the shipped interface as a person plays it: the menu into the battle,
// the west army's northern footmen selected by a drag, sent over the bridge by a right click and
// made defensive by the in-game screen's button, the game saved from the pause menu and that save
// loaded again. The copy of the data hovers the camera at 2000 so that the army is on screen, and
// "SelectionLog.fus", appended to the copy of the shipped "GameMain.fus", logs what the selection
// hook receives (the in-game screen chains its own hook to it).
const fs::path battle_data = fs::path(BRX_SOURCE_DIR) / "app/tests/data/battle";
constexpr uint32_t battle_battalion = 12;
// The ground under the right click with that camera, beyond the river.
constexpr float battle_target_x = 2700.0f, battle_target_y = 1900.0f;
// The shots: the battle with the battalion selected and defensive, the pause menu over it, and
// the loaded battle with the in-game screen again.
constexpr int shot_selected = 22, shot_paused = 25, shot_loaded = 90;
// A step of the loaded game (its steps count from 0 again) that the first game, saved at about
// step 18, does not reach: the dump is written once.
constexpr int battle_dump_step = 60;

struct BattleRun {
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    ::testing::AssertionResult result = ::testing::AssertionFailure();
};

void PlayBattle(BattleRun& run)
{
    replaytest::copy_data(run.work);
    {
        std::ofstream config(run.work.file("config.fus"), std::ios::app);
        config << "AppSetting.ViewDefaultHover = 2000\n";
        std::ofstream main(run.work.file("Resource/Interface/GameMain.fus"), std::ios::app);
        std::ifstream logger(battle_data / "SelectionLog.fus");
        main << "\n" << logger.rdbuf();
    }
    const std::string settings = "BRX_HEADLESS_DISPLAY=1024x768@60 BRX_TRACE_STEPS=1 BRX_GAME_DUMP_AT_STEP=" +
                                 std::to_string(battle_dump_step) + " BRX_SHOT_AT_FRAMES=" +
                                 std::to_string(shot_selected) + "," + std::to_string(shot_paused) + "," +
                                 std::to_string(shot_loaded) + " BRX_GUI_DUMP='" + run.work.file("gui_dump.txt") + "'";
    run.result = replaytest::run_brx(run.work, run.appdata, battle_data / "input.txt", 100, settings, "-nv");
}

const BattleRun& FirstBattleRun()
{
    static BattleRun run;
    static const bool played = (PlayBattle(run), true);
    (void)played;
    return run;
}

TEST(SampleInterfaceBattle, ASelectedBattalionOrderedAndMadeDefensiveKeepsItAllThroughASaveAndALoad)
{
    const BattleRun& run = FirstBattleRun();
    ASSERT_TRUE(run.result);
    const lines log = testsupport::log_lines(run.appdata.file("brx/Log1.txt"));
    const lines menu = replaytest::script_lines(run.appdata, "Menu: ");
    ASSERT_GE(menu.size(), 4u) << ::testing::PrintToString(menu);
    EXPECT_EQ(menu[0], "Menu: main menu");
    EXPECT_EQ(menu[1], "Menu: playing Scenarios/Battle.vyrscn with the view at 2048, 2048");
    EXPECT_EQ(menu[2].rfind("Menu: paused with the view at ", 0), 0u) << menu[2];
    const std::string save = run.appdata.path() + "\\brx\\Saves/Bridge.vyrsav";
    EXPECT_EQ(menu[3].rfind("Menu: playing " + save + " with the view at ", 0), 0u) << menu[3];
    EXPECT_TRUE(has(log, "Saved game: Bridge"));
    EXPECT_TRUE(has(log, "Battle: the armies take up the battle again"));

    // The selection hook's tables: the drag selected the battalion; the loaded game starts with
    // nothing selected (a save keeps no selection).
    EXPECT_EQ(replaytest::script_lines(run.appdata, "BattleTest: selection "),
              (lines{"BattleTest: selection Count=1 [ID=12 Player=1 LIndex=1 Actioners=0]",
                     "BattleTest: selection Count=0"}));

    // The loaded game's step: every member of the battalion still walks (action 2) to its slot
    // around the ground under the right click, on the bridge or beyond, with the button's stance
    // (4, defensive; the battalion started aggressive).
    const std::map<uint32_t, replaytest::DumpCreature> members =
        replaytest::MembersInDump(run.work.file("game_dump.txt"), battle_battalion);
    ASSERT_EQ(members.size(), 9u) << "the battalion's members in the dump";
    for (const auto& [id, m] : members) {
        EXPECT_EQ(m.stance, 4) << "member " << id;
        EXPECT_EQ(m.action, 2) << "member " << id;
        EXPECT_LT(std::hypot(m.action_x - battle_target_x, m.action_y - battle_target_y), 120.0f)
            << "member " << id << " goes to " << m.action_x << ", " << m.action_y;
        EXPECT_TRUE(m.level == 1 || m.x > 2150.0f)
            << "member " << id << " at " << m.x << ", " << m.y << " level " << m.level;
    }

    // The screens as drawn: the panel of the selected battalion with its new stance greyed, the
    // pause menu, and after the load the in-game screen again, with nothing selected.
    const std::vector<lines> draws = draws_of(replaytest::folded_draws(replaytest::read_lines(run.work.file("gui_dump.txt"))));
    const std::string defensive_marked = "rect=484,700,560,722 texture=\"art/interface/standardbutton\" "
                                         "source=0,0,64,64 colour=1,1,1,1 filtered=0 greyed=1";
    const auto contains = [](const lines& draw, const std::string& part) {
        return std::any_of(draw.begin(), draw.end(), [&](const std::string& c) { return c.find(part) != std::string::npos; });
    };
    const auto paused = std::find_if(draws.begin(), draws.end(), [&](const lines& d) { return draw_shows(d, "Paused"); });
    ASSERT_NE(paused, draws.end()) << "no draw shows the pause menu";
    const auto marked_before = std::find_if(draws.begin(), paused, [&](const lines& d) { return contains(d, defensive_marked); });
    ASSERT_NE(marked_before, paused) << "no draw before the pause marks the stance the button set";
    EXPECT_TRUE(draw_shows(*marked_before, "Selected: number 12"));
    const auto last_paused = std::find_if(draws.rbegin(), draws.rend(), [&](const lines& d) { return draw_shows(d, "Paused"); });
    const lines& last = draws.back();
    EXPECT_NE(last_paused, draws.rbegin()) << "the run ended paused";
    EXPECT_FALSE(contains(last, "Selected: "));
    EXPECT_TRUE(contains(last, "text=\"Gold 0   Food 0   Wood 0   Stone 0   Population "));

    // The pictures, matched within a bound (the map is drawn on a software rasteriser): the lower
    // part of the battle with the minimap and the selection panel, and the pause menu. The chat
    // box in the top left corner shows log lines, which name the run's own folders after the load.
    struct Shot {
        int frame, top;
    };
    for (const Shot& shot : {Shot{shot_selected, 540}, Shot{shot_paused, 0}, Shot{shot_loaded, 540}}) {
        const guitest::rgb_image image = guitest::ReadPng(run.work.file("shot" + std::to_string(shot.frame) + ".png"));
        ASSERT_EQ(image.width, 1024) << "no shot of frame " << shot.frame;
        EXPECT_TRUE(guitest::MatchesGolden(replaytest::crop(image, 0, shot.top, 1024, 768 - shot.top),
                                           "battle_frame" + std::to_string(shot.frame), 8, "app/tests/golden", 0.5));
    }
}

TEST(SampleInterfaceBattle, TheSameReplayGivesTheSameStateHashStream)
{
    const BattleRun& first = FirstBattleRun();
    ASSERT_TRUE(first.result);
    BattleRun second;
    PlayBattle(second);
    ASSERT_TRUE(second.result);
    const lines a = replaytest::script_lines(first.appdata, "Step ");
    const lines b = replaytest::script_lines(second.appdata, "Step ");
    ASSERT_GE(a.size(), static_cast<size_t>(battle_dump_step));
    EXPECT_EQ(a, b);
    EXPECT_EQ(replaytest::script_lines(first.appdata, "BattleTest: "), replaytest::script_lines(second.appdata, "BattleTest: "));
}


} // namespace
