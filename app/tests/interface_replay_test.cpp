// The interface driven by replayed input, headless, through the same window
// procedure a person's mouse takes: a test interface script opens two windows
// over the sample battle, the replay drags one by its title strip, pushes the
// other's button (which closes its window) and then the first one's close
// button. The GUI command dump, with repeated draws folded, must equal its
// golden; the shot before any input must match its golden image. A second
// script builds a panel of every control kind that the replay clicks; its
// shot after the clicks must match its golden image. A third builds an options
// screen of edits, a list and a drop box that the replay types into and
// clicks; what its Save button logs and its last shot must match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/tests/replay_run.h"
#include "testsupport/temp_dir.h"
#include "ui/gui/tests/golden_image.h"

namespace {

namespace fs = std::filesystem;
using replaytest::folded_draws;
using replaytest::lines;
using replaytest::read_lines;
using replaytest::run_replay;
using replaytest::script_lines;

const fs::path replay_data = fs::path(BRX_SOURCE_DIR) / "app/tests/data/replay";
const fs::path panel_data = fs::path(BRX_SOURCE_DIR) / "app/tests/data/panel";
const fs::path options_data = fs::path(BRX_SOURCE_DIR) / "app/tests/data/options";
const fs::path golden_dump = fs::path(BRX_SOURCE_DIR) / "app/tests/golden/interface_replay_dump.txt";

guitest::rgb_image crop(const guitest::rgb_image& image, int left, int top, int width, int height)
{
    guitest::rgb_image out;
    out.width = width;
    out.height = height;
    for (int y = top; y < top + height; ++y)
        out.rgb.insert(out.rgb.end(), image.at(left, y), image.at(left + width, y));
    return out;
}

TEST(InterfaceReplay, ReplayedInputMovesPushesAndClosesScriptWindowsOverTheBattle)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    const std::string dump = work.file("gui_dump.txt");
    ASSERT_TRUE(run_replay(work, appdata, replay_data, 12, "BRX_SHOT_AT_FRAMES=3 BRX_GUI_DUMP='" + dump + "'",
                           "-nv -m Scenarios/Battle.vyrscn"));

    // The handlers ran, in the order the replay reached them.
    EXPECT_EQ(script_lines(appdata, "Replay: "),
              (lines{"Replay: windows open", "Replay: Right button pushed", "Replay: Right closed", "Replay: Left closed"}));

    const lines folded = folded_draws(read_lines(dump));
    const char* update = std::getenv("BRX_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        std::ofstream out(golden_dump);
        for (const std::string& line : folded)
            out << line << "\n";
    } else {
        const lines golden = read_lines(golden_dump);
        const auto [at_golden, at_folded] = std::mismatch(golden.begin(), golden.end(), folded.begin(), folded.end());
        const size_t line = static_cast<size_t>(at_golden - golden.begin());
        EXPECT_TRUE(at_golden == golden.end() && at_folded == folded.end())
            << "the folded dump differs from " << golden_dump << " at line " << line + 1 << ":\n  golden: "
            << (at_golden == golden.end() ? "(end)" : *at_golden)
            << "\n  actual: " << (at_folded == folded.end() ? "(end)" : *at_folded);
    }

    // Both windows with their frames over the frame of the running battle, before any input.
    const guitest::rgb_image shot = guitest::ReadPng(work.file("shot3.png"));
    ASSERT_GE(shot.width, 640) << "no shot of frame 3";
    ASSERT_GE(shot.height, 300);
    EXPECT_TRUE(guitest::MatchesGolden(crop(shot, 80, 80, 540, 220), "interface_replay_windows", 2,
                                       "app/tests/golden"));
}

TEST(InterfaceReplay, ClickedPanelOfEveryControlKindMatchesItsGolden)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    // No scenario: the panel alone on the cleared frame, its shot after the last click.
    ASSERT_TRUE(run_replay(work, appdata, panel_data, 15, "BRX_SHOT_AT_FRAMES=14", "-nv"));

    // The turned image was hit at its centre and two pixels along its turned axes; the plain
    // one where the cursor was.
    EXPECT_EQ(script_lines(appdata, "Panel: "),
              (lines{"Panel: open", "Panel: over the fraction at 10,4", "Panel: turned image at 30,12", "Panel: turned image at 32,12",
                     "Panel: plain image at 15,15", "Panel: turned image at 30,12", "Panel: turned image at 26,12",
                     "Panel: Fill pushed", "Panel: shadow off"}));

    const guitest::rgb_image shot = guitest::ReadPng(work.file("shot14.png"));
    ASSERT_GE(shot.width, 480) << "no shot of frame 14";
    ASSERT_GE(shot.height, 300);
    // Every channel within 2 of the golden, and at most 0.05 off on average.
    EXPECT_TRUE(guitest::MatchesGolden(crop(shot, 30, 26, 440, 274), "interface_panel", 2, "app/tests/golden", 0.05));
}

TEST(InterfaceReplay, TypedOptionsScreenHoldsWhatWasTypedAndMatchesItsGolden)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    ASSERT_TRUE(run_replay(work, appdata, options_data, 18, "BRX_SHOT_AT_FRAMES=17", "-nv"));

    // Keydown and char lines reached the focused edit through the window procedure: Backspace,
    // the name's length limit, Shift+Left, Ctrl+C from the name (the masked password refused
    // to copy), Enter and Ctrl+V in the notes, and the click on the notes' named span; then a
    // resolution from the display's modes and a difficulty from the opened drop box.
    EXPECT_EQ(script_lines(appdata, "Options: "),
              (lines{"Options: open", "Options: name focused", "Options: name left as Annabel ",
                     "Options: span battle", "Options: resolution 1280x720", "Options: difficulty Hard",
                     "Options: name Annabel ", "Options: password 4 characters",
                     "Options: notes Ready for battle.|Take the hill",
                     "Options: resolution 1280x720, difficulty Hard"}));

    const guitest::rgb_image shot = guitest::ReadPng(work.file("shot17.png"));
    ASSERT_GE(shot.width, 480) << "no shot of frame 17";
    ASSERT_GE(shot.height, 300);
    EXPECT_TRUE(guitest::MatchesGolden(crop(shot, 30, 50, 440, 250), "interface_options", 2, "app/tests/golden", 0.05));
}

} // namespace
