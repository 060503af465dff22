// The shipped in-game screen over the sample battle, headless, driven by a
// replayed mouse and keyboard through the window procedure: the test's
// interface script ("app/tests/data/ingame/GameMain.fus") shows the screen once
// the battle has loaded and logs what the selection and chat hooks receive. The
// replay drag-selects the west army's northern footmen on the map, sends them
// over the bridge by a right click, sets their stance by the panel's
// "Defensive" button, makes them group 1 with Ctrl+1, clears the selection by a
// click on empty ground, selects the group again with 1 and views it with 1
// once more, centres the view by a click on the minimap, asks for a flare by a
// Ctrl+click on it, sends a chat line, tells the game that player 1 has won,
// and hides and shows the screen. The out-of-sync dump of step 80 finds the battalion on the bridge on
// its way with the new stance, the GUI dump holds what the screen showed, two
// crops of the screen's own windows match their goldens, and a second run
// gives the same state hash stream (the input reaches the game only as the
// simulation's input events).
//
// The run's own settings (appended to its copy of "config.fus"): the camera
// hovers at 2000 so that the army is on screen from the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/tests/replay_support.h"
#include "testsupport/temp_dir.h"
#include "ui/gui/tests/golden_image.h"

namespace {

using namespace replaytest;

const fs::path ingame_data = fs::path(BRX_SOURCE_DIR) / "app/tests/data/ingame";

constexpr uint32_t battalion = 12;
// The ground under the right click (973, 587) with the run's camera, beyond the river.
constexpr float target_x = 2700.0f, target_y = 1900.0f;

struct Played {
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    ::testing::AssertionResult result = ::testing::AssertionFailure();
};

void Play(Played& run)
{
    const std::string settings = "BRX_HEADLESS_DISPLAY=1024x768@60 BRX_TRACE_STEPS=1 BRX_GAME_DUMP_AT_STEP=80 "
                                 "BRX_SHOT_AT_FRAMES=19,40 BRX_GUI_DUMP='" +
                                 run.work.file("gui_dump.txt") + "'";
    run.result = run_replay(run.work, run.appdata, ingame_data, 85, settings, "-nv -m Scenarios/Battle.vyrscn",
                            "AppSetting.ViewDefaultHover = 2000\n");
}

// The first run, played once for the tests that read it.
const Played& FirstRun()
{
    static Played run;
    static const bool played = (Play(run), true);
    (void)played;
    return run;
}

bool Contains(const lines& draw, const std::string& part)
{
    for (const std::string& line : draw)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// The draws of a GUI dump, each as its lines.
std::vector<lines> Draws(const lines& dump)
{
    std::vector<lines> draws;
    for (const std::string& line : dump) {
        if (line.rfind("GUI draw ", 0) == 0)
            draws.emplace_back();
        else if (!draws.empty())
            draws.back().push_back(line);
    }
    return draws;
}

TEST(InGameReplay, TheMouseSelectsOrdersAndSetsTheStanceAndTheKeysKeepAGroup)
{
    const Played& run = FirstRun();
    ASSERT_TRUE(run.result);

    // The selection hook's tables as the screen's hooks passed them on: the drag, the click on
    // empty ground, the group key, and the click that left the chat edit; the drag over the
    // hidden screen selected nothing.
    lines logged;
    std::vector<std::array<float, 2>> views;
    for (const std::string& line : script_lines(run.appdata, "InGameTest: ")) {
        std::array<float, 2> at{};
        if (std::sscanf(line.c_str(), "InGameTest: view at %f,%f", &at[0], &at[1]) == 2)
            views.push_back(at);
        else
            logged.push_back(line);
    }
    EXPECT_EQ(logged, (lines{"InGameTest: screen shown",
                             "InGameTest: selection Count=1 [ID=12 Player=1 LIndex=1 Actioners=0]",
                             "InGameTest: selection Count=0",
                             "InGameTest: selection Count=1 [ID=12 Player=1 LIndex=1 Actioners=0]",
                             "InGameTest: chat newest You: hi",
                             "InGameTest: selection Count=0"}));
    EXPECT_EQ(script_lines(run.appdata, "You: "), lines{"You: hi"});

    // The view: over the battalion (then on the west ramp of the bridge) after the group's key
    // twice, near the map's middle after the click on the minimap's middle. The Ctrl+click on
    // the minimap became the level script's signal.
    ASSERT_EQ(views.size(), 2u);
    EXPECT_LT(std::hypot(views[0][0] - 1550.0f, views[0][1] - 1680.0f), 150.0f) << views[0][0] << ", " << views[0][1];
    EXPECT_LT(std::hypot(views[1][0] - 2048.0f, views[1][1] - 2048.0f), 100.0f) << views[1][0] << ", " << views[1][1];
    EXPECT_EQ(script_lines(run.appdata, "ScenarioSignal("), lines{"ScenarioSignal(OnMinimapFlare)"});

    // Step 80: every member walks (action 2) to its slot around the ground under the right click,
    // not where the level script had sent it, and stands on the bridge or beyond with the stance
    // of the button (4, defensive; the battalion started aggressive).
    const std::map<uint32_t, DumpCreature> members = MembersInDump(run.work.file("game_dump.txt"), battalion);
    ASSERT_EQ(members.size(), 9u) << "the battalion's members in the dump";
    float mean[2] = {0.0f, 0.0f};
    for (const auto& [id, m] : members) {
        EXPECT_EQ(m.stance, 4) << "member " << id;
        EXPECT_EQ(m.action, 2) << "member " << id;
        EXPECT_LT(std::hypot(m.action_x - target_x, m.action_y - target_y), 120.0f)
            << "member " << id << " goes to " << m.action_x << ", " << m.action_y;
        EXPECT_TRUE(m.level == 1 || m.x > 2150.0f) << "member " << id << " at " << m.x << ", " << m.y << " level "
                                                    << m.level << " is neither on the bridge nor over it";
        mean[0] += m.action_x / static_cast<float>(members.size());
        mean[1] += m.action_y / static_cast<float>(members.size());
    }
    EXPECT_LT(std::hypot(mean[0] - target_x, mean[1] - target_y), 64.0f) << mean[0] << ", " << mean[1];
}

TEST(InGameReplay, TheScreenShowsTheSelectionItsStanceTheChatTheResourcesAndTheWinner)
{
    const Played& run = FirstRun();
    ASSERT_TRUE(run.result);
    const std::vector<lines> draws = Draws(read_lines(run.work.file("gui_dump.txt")));
    ASSERT_FALSE(draws.empty());

    // While the battalion was selected: its title, its portrait (the unit's model in the player's
    // colour), its health bar full, and the stance buttons, the one of its stance greyed:
    // first "Aggressive" (404, 700), after the button's push "Defensive" (484, 700).
    const std::string aggressive_marked = "rect=404,700,480,722 texture=\"art/interface/standardbutton\" "
                                          "source=0,0,64,64 colour=1,1,1,1 filtered=0 greyed=1";
    const std::string defensive_marked = "rect=484,700,560,722 texture=\"art/interface/standardbutton\" "
                                         "source=0,0,64,64 colour=1,1,1,1 filtered=0 greyed=1";
    size_t first_aggressive = draws.size(), first_defensive = draws.size();
    for (size_t k = 0; k < draws.size(); ++k) {
        if (first_aggressive == draws.size() && Contains(draws[k], aggressive_marked))
            first_aggressive = k;
        if (first_defensive == draws.size() && Contains(draws[k], defensive_marked))
            first_defensive = k;
    }
    ASSERT_LT(first_aggressive, draws.size()) << "no draw marks the battalion's first stance";
    ASSERT_LT(first_defensive, draws.size()) << "no draw marks the stance the button set";
    EXPECT_LT(first_aggressive, first_defensive);
    const lines& selected = draws[first_defensive];
    EXPECT_TRUE(Contains(selected, "text=\"Selected: number 12\""));
    EXPECT_TRUE(Contains(selected, "portrait z=0.969 rect=300,626,396,722 mesh=\"models/footman\""));
    EXPECT_TRUE(Contains(selected, "player=1"));
    EXPECT_TRUE(Contains(selected, "colored_quad z=0.969 rect=300,724,396,732 colour=0.2,0.8,0.3,1"))
        << "the health bar, full";

    // Hidden, the screen draws nothing; shown again, it finds the winner anew.
    const std::string notice = "text=\"Victory: you win\"";
    const auto won = std::find_if(draws.begin(), draws.end(), [&](const lines& d) { return Contains(d, notice); });
    ASSERT_NE(won, draws.end()) << "no draw shows the winner";
    EXPECT_NE(std::find_if(won, draws.end(), [](const lines& d) { return d.empty(); }), draws.end())
        << "no empty draw while the screen was hidden";

    // The chat line sent shows until it expires (40 steps after it arrived). The last draw: the
    // selection cleared, the resources and population of the local player, and the winner's notice.
    const std::string sent = "text=\"You: hi\"";
    const auto with_line = std::find_if(draws.begin(), draws.end(), [&](const lines& d) { return Contains(d, sent); });
    EXPECT_NE(with_line, draws.end()) << "no draw shows the chat line";
    const lines& last = draws.back();
    EXPECT_FALSE(Contains(last, sent));
    EXPECT_FALSE(Contains(last, "Selected: "));
    EXPECT_FALSE(Contains(last, "portrait "));
    EXPECT_TRUE(Contains(last, "text=\"Gold 0   Food 0   Wood 0   Stone 0   Population 6 / 0\""));
    EXPECT_TRUE(Contains(last, notice));

    // The screen's own windows: the stance row after the push, and the winner's notice.
    const guitest::rgb_image stances = guitest::ReadPng(run.work.file("shot19.png"));
    ASSERT_EQ(stances.width, 1024) << "no shot of frame 19";
    EXPECT_TRUE(guitest::MatchesGolden(crop(stances, 400, 696, 324, 30), "ingame_stances", 2, "app/tests/golden",
                                       0.05));
    const guitest::rgb_image end = guitest::ReadPng(run.work.file("shot40.png"));
    ASSERT_EQ(end.width, 1024) << "no shot of frame 40";
    EXPECT_TRUE(guitest::MatchesGolden(crop(end, 346, 338, 332, 92), "ingame_winner", 2, "app/tests/golden", 0.05));
}

TEST(InGameReplay, TheSameReplayGivesTheSameStateHashStream)
{
    const Played& first = FirstRun();
    ASSERT_TRUE(first.result);
    Played second;
    Play(second);
    ASSERT_TRUE(second.result);

    const lines a = script_lines(first.appdata, "Step ");
    const lines b = script_lines(second.appdata, "Step ");
    ASSERT_GE(a.size(), 80u);
    EXPECT_EQ(a, b);
}

} // namespace
