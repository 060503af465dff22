// The program with the window backend under a virtual X server: it opens an
// SDL window, draws and presents its frames through the real device and exits 0.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

namespace {

TEST(ProgramWindowed, RunsUnderXvfbAndCapturesItsFrames)
{
    // The exit status of the shell lookup decides: non-zero means the tool is absent, and the test
    // is skipped rather than failed.
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run is not installed";
    // Made absolute because the command changes into the work folder before starting the program;
    // brx must lie in the folder the test is started from.
    const std::string program = (std::filesystem::current_path() / "brx").string();
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    testsupport::temp_dir frames;
    // The variables go through env because xvfb-run takes a command to run, not shell assignments;
    // stderr.txt lands in the work folder, after the cd.
    const std::string command = "cd '" + work.path() + "' && xvfb-run -a -s '-screen 0 1024x768x24' env " +
                                "BRX_PLATFORM=window BRX_APPDATA='" + appdata.path() +
                                "' BRX_QUIT_AFTER_FRAMES=3 BRX_CAPTURE_DIR='" + frames.path() +
                                "' '" + program + "' -nv 2>stderr.txt";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << work.read("stderr.txt");
    const auto lines = testsupport::log_lines(appdata.file("brx/Log1.txt"));
    // The resolution is the one given to the virtual screen above.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "\tHas Output: screen, is desktop, max resolution {1024,768}"),
              lines.end());
    // The adapter's name depends on the machine, so only the prefix is compared.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("Used Adapter: ", 0) == 0; }));
    EXPECT_TRUE(std::filesystem::exists(frames.file("present1.png")));
}

} // namespace
