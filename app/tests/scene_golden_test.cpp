// Small scenes drawn end to end by the real brx and compared with golden
// images: each scene is a scenario made by the scenario maker, played headless
// on the software rasterizer at 320 x 180 for a few steps, and the frame that
// shows its last step (BRX_SHOT_AT_STEPS) is compared per pixel with
// app/tests/golden/scene_<name>.png. A scene is one row of the table below.
// BRX_UPDATE_GOLDEN=1 writes the goldens; a changed golden is explained in the
// commit that changes it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "scenario/tools/make_scenario.h"
#include "testsupport/temp_dir.h"
#include "ui/gui/tests/golden_image.h"

namespace {

namespace fs = std::filesystem;

// Most scenes: every channel of every pixel within 12 of the golden's
// (llvmpipe's filtering and blending round a little differently between
// versions), and the mean over all channels below 1.0, so that a frame a
// little off everywhere fails too.
constexpr int kTolerance = 12;
constexpr double kMeanBound = 1.0;

struct scene {
    const char* name;
    std::vector<std::string> map; // mkscenario options of the one 32 x 32-cell map
    const char* start;            // the body of the level script's Start trigger
    bool fog_of_war;
    int steps;         // the step whose frame is compared
    int tolerance;     // per channel
    double mean_bound; // of the difference over all channels
    const char* input = ""; // BRX_INPUT_REPLAY lines, client pixels of the 320 x 180 window
};

// Test output names the scene rather than dumping its bytes.
void PrintTo(const scene& s, std::ostream* os) { *os << s.name; }

// Lit from the south-west, low enough for long shadows; grass, rock and mud as the battle has them.
const char kLighting[] = "var M=CurMap;\n"
                         "M.Ambient={0.5,0.5,0.5}\n"
                         "M.SunColor={0.9,0.9,0.85}\n"
                         "M.SunAngle=210\n"
                         "M.SunPitch=35\n"
                         "M.SplatterPalette[1].Texture=\"Art/Textures/Terrain/Grass\"\n"
                         "M.SplatterPalette[1].Name=\"Grass\"\n"
                         "M.SplatterPalette[2].Texture=\"Art/Textures/Terrain/Rock\"\n"
                         "M.SplatterPalette[2].Name=\"Rock\"\n"
                         "M:SetViewTargetBounds(0,0,1024,1024)\n"
                         "SetObjectIDCurrentIndex(1,0,0,0)\n"
                         "SetFormationIDCurrentIndex(1,0,0,0)\n";

const std::vector<scene>& Scenes()
{
    static const std::vector<scene> scenes = {
        {"flat_unit", {"--layer", "0", "0", "0", "32", "32", "255"},
         "MapList[1]:NewBattalion({512, 512, 0}, 0.8, \"Battle-Footmen\", 1)", false, 2, kTolerance, kMeanBound},
        {"hill_shadow",
         {"--layer", "0", "0", "0", "32", "32", "255", "--heights", "10", "10", "14", "14", "120", "--heights", "11",
          "11", "13", "13", "200", "--layer", "1", "10", "10", "14", "14", "200"},
         "", false, 2, kTolerance, kMeanBound},
        {"fog_revealer", {"--layer", "0", "0", "0", "32", "32", "255", "--heights", "12", "12", "14", "14", "120"},
         "MapList[1]:AddTimedMapRevealer(Player[1], 512, 512, 160, 60)", true, 4, kTolerance, kMeanBound},
        // A rock pillar standing in a pond, mirrored in the water around it;
        // the water's waves move with time, so the frame is taken at a fixed
        // step like the others.
        {"water_reflection",
         {"--layer", "0", "0", "0", "32", "32", "255", "--heights", "8", "8", "24", "24", "-160", "--water", "7", "7",
          "25", "25", "-24", "0xC0305878", "120", "60", "--heights", "15", "15", "17", "17", "240", "--layer", "1",
          "14", "14", "18", "18", "255"},
         "", false, 2, kTolerance, kMeanBound},
        // The battalion of flat_unit selected through the interface (F4
        // selects what is on the screen): its outline in the selection colour,
        // one pixel wide.
        {"selected_outline", {"--layer", "0", "0", "0", "32", "32", "255"},
         "MapList[1]:NewBattalion({512, 512, 0}, 0.8, \"Battle-Footmen\", 1)", false, 6, kTolerance, kMeanBound,
         "3 keydown 115\n3 keyup 115\n4 keydown 115\n4 keyup 115\n5 keydown 115\n5 keyup 115\n"},
        // The sample chimney smoke, given the puff texture, rising from the
        // middle of a flat map after two seconds: grey puffs, faint where
        // they have risen.
        {"particles", {"--layer", "0", "0", "0", "32", "32", "255"},
         "local smoke = MapList[1]:NewObject({512, 512, 0}, 0, 0, 0, 0, \"Effects-Smoke\")\n"
         "    smoke.Texture = \"Smoke\"",
         false, 8, kTolerance, kMeanBound},
    };
    return scenes;
}

void WriteText(const fs::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

// The scenes' interface in place of the sample one, which would cover the
// small frame with its screens: it draws nothing, and F4 selects what is on
// the screen as a drag over all of it would.
const char kInterface[] = "-- The scene test's interface: nothing drawn over the map.\n"
                          "CallBack.OnKeyPressed = function(key)\n"
                          "    if key == \"F4\" then\n"
                          "        Command:SelectFrustum(0, 0, 320, 180, nil, false)\n"
                          "    end\n"
                          "end\n";

// The scene's scenario in work/Scenarios/<name>.vyrscn; the view looks at the map's middle.
::testing::AssertionResult MakeScene(const testsupport::temp_dir& work, const scene& s)
{
    const fs::path sources = fs::path(work.path()) / ("sources_" + std::string(s.name));
    fs::create_directories(sources);
    WriteText(sources / "ScenarioProperties.txt", std::string("Saved[\"Title\"]=\"") + s.name + "\"\n");
    WriteText(sources / "MapObject0.txt", kLighting);
    WriteText(sources / "LevelScript.txt", std::string("Trigger.Start = function()\n"
                                                       "    MapList[1]:CenterViewOnPoint(512, 512)\n    ") +
                                               s.start + "\n    DisableSelf()\nend\n");
    std::vector<std::string> args = {(fs::path(work.path()) / "Scenarios" / (std::string(s.name) + ".vyrscn")).string(),
                                     "--map", "Scene", "32", "32"};
    args.insert(args.end(), s.map.begin(), s.map.end());
    for (const char* member : {"ScenarioProperties.txt", "MapObject0.txt", "LevelScript.txt"}) {
        args.push_back("--text");
        args.push_back(member);
        args.push_back((sources / member).string());
    }
    std::ostringstream out, err;
    if (MakeScenario(args, out, err) != 0)
        return ::testing::AssertionFailure() << "mkscenario refused the scene: " << err.str();
    return ::testing::AssertionSuccess();
}

// A user folder with the picture settings fixed, whatever the defaults become.
void PictureSettings(const testsupport::temp_dir& appdata)
{
    const fs::path saved = fs::path(appdata.path()) / "brx" / "local_saved_data";
    fs::create_directories(saved.parent_path());
    std::ofstream(saved) << "<local_saved_data>\n"
                            "\t<v name=\"ShadowMapSize\" type=\"float\">512.000000</v>\n"
                            "\t<v name=\"Bloom\" type=\"bool\">0</v>\n"
                            "\t<v name=\"ToneMaping\" type=\"bool\">0</v>\n"
                            "</local_saved_data>\n";
}

class SceneGolden : public ::testing::TestWithParam<scene> {};

TEST_P(SceneGolden, TheFrameMatchesItsGolden)
{
    const scene& s = GetParam();
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    testsupport::temp_dir pictures;
    fs::copy(fs::path(BRX_SOURCE_DIR) / "data", work.path(), fs::copy_options::recursive);
    WriteText(work.file("Resource/Interface/GameMain.fus"), kInterface);
    // Close enough for a battalion to be more than a few pixels.
    std::ofstream(work.file("config.fus"), std::ios::app)
        << "\r\nAppSetting.ViewDefaultHover = 300\r\nAppSetting.EnableFogofWar = "
        << (s.fog_of_war ? "true" : "false") << "\r\n";
    ASSERT_TRUE(MakeScene(work, s));
    PictureSettings(appdata);

    std::string replay;
    if (*s.input) {
        WriteText(work.file("input.txt"), s.input);
        replay = " BRX_INPUT_REPLAY='" + work.file("input.txt") + "'";
    }
    const std::string steps = std::to_string(s.steps);
    const std::string command = "cd '" + work.path() + "' && BRX_PLATFORM=headless BRX_AUDIO=none" + replay + " BRX_APPDATA='" +
                                appdata.path() + "' BRX_FRAME_MS=250 BRX_HEADLESS_DISPLAY=320x180@60 BRX_CAPTURE_DIR='" +
                                pictures.path() + "' BRX_SHOT_AT_STEPS=" + steps + " BRX_QUIT_AFTER_STEPS=" + std::to_string(s.steps + 1) +
                                " timeout 240 '" + (fs::current_path() / "brx").string() + "' -nv -m Scenarios/" +
                                s.name + ".vyrscn 2>stderr.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << work.read("stderr.txt");

    const guitest::rgb_image frame = guitest::ReadPng(pictures.file("step" + steps + ".png"));
    ASSERT_EQ(frame.width, 320) << "no picture of step " << steps;
    ASSERT_EQ(frame.height, 180);
    EXPECT_TRUE(guitest::MatchesGolden(frame, std::string("scene_") + s.name, s.tolerance, "app/tests/golden", s.mean_bound));
}

INSTANTIATE_TEST_SUITE_P(Scenes, SceneGolden, ::testing::ValuesIn(Scenes()),
                         [](const ::testing::TestParamInfo<scene>& info) { return std::string(info.param.name); });

} // namespace
