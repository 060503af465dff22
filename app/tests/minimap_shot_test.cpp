// The battle's minimap as the shipped in-game screen shows it: brx plays the
// sample battle headless at 1024 x 768 with the in-game screen (the interface
// script of the in-game replay test, which shows it once the battle has
// loaded), and the screen's minimap window, which draws "MiniMapUnitTexture",
// is cut from a shot after a few steps, a step arriving every frame. The
// local player's army is dots in its player's minimap colour (the other army
// is under the fog of war), and the camera's footprint is a bright frame; the
// crop matches its golden, "app/tests/golden/minimap_battle.png".
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/tests/replay_support.h"
#include "testsupport/temp_dir.h"
#include "ui/gui/tests/golden_image.h"

namespace {

using namespace replaytest;

// The minimap window: 200 x 200, 8 pixels in from the left and the bottom.
constexpr int kLeft = 8, kTop = 768 - 208, kSide = 200;
constexpr int kShotFrame = 12;

TEST(BattleMinimap, ShowsTheArmiesAsDotsAndTheCameraAsAFrame)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    copy_data(work, fs::path(BRX_SOURCE_DIR) / "app/tests/data/ingame");
    ASSERT_TRUE(run_brx(work, appdata, {}, kShotFrame + 1,
                        "BRX_HEADLESS_DISPLAY=1024x768@60 BRX_SHOT_AT_FRAMES=" + std::to_string(kShotFrame),
                        "-nv -m Scenarios/Battle.vyrscn"));
    const guitest::rgb_image shot = guitest::ReadPng(work.file("shot" + std::to_string(kShotFrame) + ".png"));
    ASSERT_EQ(shot.width, 1024) << "no shot of frame " << kShotFrame;
    const guitest::rgb_image minimap = crop(shot, kLeft, kTop, kSide, kSide);

    // Reddish pixels are the dots of player 1 (minimap colour about 0.5, 0.26,
    // 0.2), near-white ones the footprint's frame; the window behind is
    // nearly black.
    int reddish = 0, white = 0;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const unsigned char* p = minimap.at(x, y);
            const int r = p[0], g = p[1], b = p[2];
            reddish += r > 120 && r > g + 60 && r > b + 60;
            white += r > 180 && g > 180 && b > 180;
        }
    EXPECT_GT(reddish, 60) << "the army's dots, each wider than a texel or two";
    EXPECT_GT(white, 100) << "the footprint's frame";
    EXPECT_TRUE(guitest::MatchesGolden(minimap, "minimap_battle", 12, "app/tests/golden", 1.0));
}

} // namespace
