// The sample battle in a window for 100 steps: SDL under a virtual X server
// when xvfb-run is installed, else the headless backend. Each frame the step
// thread runs the next step while the main thread interpolates, draws and
// presents the scene of the last one; they meet only where the step is joined
// and the scenes are swapped. The battle's camera is on, so the cinematic
// blend is sampled at every swap too. In a -DBRX_TSAN=ON build brx is
// instrumented: a data race ends the run with status 66 and its report on
// stderr (the reports of Mesa's own threads are suppressed, as everywhere).
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

namespace {

namespace fs = std::filesystem;

bool has_xvfb()
{
    return std::system("command -v xvfb-run >/dev/null 2>&1") == 0;
}

TEST(BattleWindowed, HundredStepsWithTheStepThreadAndTheMainThreadTogether)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    fs::copy(fs::path(BRX_SOURCE_DIR) / "data", work.path(), fs::copy_options::recursive);
    fs::create_directories(fs::path(appdata.path()) / "brx");
    std::ofstream(appdata.file("brx/InterfaceData.dat"), std::ios::binary) << "InterfaceData[\"BattleCamera\"]=true\r\n";
    // Frames that stay cheap on the software rasterizer: the threads meet as often all the same.
    std::ofstream(appdata.file("brx/local_saved_data")) << "<local_saved_data>\n"
                                                           "\t<v name=\"ShadowMapSize\" type=\"float\">256.000000</v>\n"
                                                           "\t<v name=\"Bloom\" type=\"bool\">0</v>\n"
                                                           "\t<v name=\"ToneMaping\" type=\"bool\">0</v>\n"
                                                           "</local_saved_data>\n";

    const bool window = has_xvfb();
    const std::string display = window ? "xvfb-run -a -s '-screen 0 640x480x24' env BRX_PLATFORM=window "
                                       : "env BRX_PLATFORM=headless BRX_HEADLESS_DISPLAY=320x180@60 ";
    const std::string command =
        "cd '" + work.path() + "' && " + display + "BRX_AUDIO=none BRX_APPDATA='" + appdata.path() +
        "' BRX_FRAME_MS=250 BRX_QUIT_AFTER_STEPS=100 TSAN_OPTIONS='halt_on_error=1 exitcode=66 suppressions=" +
        BRX_SOURCE_DIR + "/scripts/tsan.supp' timeout 600 '" + (fs::current_path() / "brx").string() +
        "' -nv -m Scenarios/Battle.vyrscn 2>stderr.txt";
    const int status = std::system(command.c_str());
    const std::string errors = work.read("stderr.txt");
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 0) << (window ? "windowed" : "headless") << "\n" << errors;
    EXPECT_EQ(errors.find("ThreadSanitizer"), std::string::npos) << errors;

    const auto log = testsupport::log_lines(appdata.file("brx/Log1.txt"));
    const auto has = [&log](const std::string& line) { return std::find(log.begin(), log.end(), line) != log.end(); };
    EXPECT_TRUE(has("Run summary: steps 100"));
    EXPECT_TRUE(has("Hook OnBeginCinematic")) << "the battle's camera did not start";
}

} // namespace
