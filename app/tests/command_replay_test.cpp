// Orders given through the interface end to end, headless: a test interface
// script's window over the whole screen turns a replayed left drag into
// Command:SelectFrustum and a right click into Command:Task over the sample
// battle. The drag selects the west army's northern footmen, the selection
// panel's hook receives their battalion's table, and the battalion walks to
// the ground under the right click: the out-of-sync dump of a later step finds
// its members there.
//
// The run's own settings (appended to its copy of "config.fus"): the camera
// hovers at 2000 so that the army is on screen from the start.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/replay_support.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using lines = std::vector<std::string>;

const fs::path command_data = fs::path(BRX_SOURCE_DIR) / "app/tests/data/command";

// The ground under the right click (300, 300) with the run's camera.
constexpr float target_x = 1692.0f, target_y = 2147.0f;
constexpr uint32_t battalion = 12;

TEST(CommandReplay, ADragSelectsABattalionAndARightClickSendsItAcrossTheField)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    fs::copy(fs::path(BRX_SOURCE_DIR) / "data", work.path(), fs::copy_options::recursive);
    fs::copy_file(command_data / "GameMain.fus", fs::path(work.path()) / "Resource/Interface/GameMain.fus",
                  fs::copy_options::overwrite_existing);
    {
        std::ofstream config(work.file("config.fus"), std::ios::app);
        config << "AppSetting.ViewDefaultHover = 2000\n";
    }
    const std::string command =
        "cd '" + work.path() + "' && BRX_PLATFORM=headless BRX_AUDIO=none BRX_APPDATA='" + appdata.path() +
        "' BRX_HEADLESS_DISPLAY=1024x768@60 BRX_FRAME_MS=250 BRX_QUIT_AFTER_FRAMES=90 BRX_GAME_DUMP_AT_STEP=80 "
        "BRX_INPUT_REPLAY='" +
        (command_data / "input.txt").string() + "' timeout 240 '" + (fs::current_path() / "brx").string() +
        "' -nv -m Scenarios/Battle.vyrscn 2>stderr.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\n" << work.read("stderr.txt");

    lines logged;
    for (const std::string& line : testsupport::log_lines(appdata.file("brx/Log1.txt")))
        if (line.rfind("Command: ", 0) == 0)
            logged.push_back(line);
    EXPECT_EQ(logged, (lines{
                          "Command: orders window open",
                          "Command: resources 0 .. 0 population 0 of 0",
                          "Command: click 0 at 405,90",
                          "Command: click 3 at 470,135",
                          "Command: selection Count=1 several=false",
                          "Command: entry Icon=white LIndex=1 ID=12 Player=1 HasSingularInterface=false "
                          "WorldX=1463.4 WorldY=1651.26 WorldZ=0 Actioners=0",
                          "Command: click 1 at 300,300",
                          "Command: click 4 at 300,300",
                      }));

    // Step 80: the battalion stands where it was sent, some 550 units from where it was selected.
    const std::map<uint32_t, replaytest::DumpCreature> members = replaytest::MembersInDump(work.file("game_dump.txt"), battalion);
    ASSERT_EQ(members.size(), 9u) << "the battalion's members in the dump";
    float mean[2] = {0.0f, 0.0f};
    for (const auto& [id, m] : members) {
        EXPECT_LT(std::hypot(m.x - target_x, m.y - target_y), 120.0f) << "member " << id << " at " << m.x << ", " << m.y;
        mean[0] += m.x / static_cast<float>(members.size());
        mean[1] += m.y / static_cast<float>(members.size());
    }
    EXPECT_LT(std::hypot(mean[0] - target_x, mean[1] - target_y), 64.0f) << mean[0] << ", " << mean[1];
}

} // namespace
