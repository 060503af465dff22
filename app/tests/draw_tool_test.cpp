// brx-draw run as a program: what it draws reaches the screenshot, a line it
// cannot read ends it with 2, an exception with the critical line and 1.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/tests/screenshot_pixels.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

namespace {

struct run_result {
    int status = -1;
    std::vector<std::string> log;
};

// The user folder is <folder>/brx, folder the given one or a fresh temporary one.
run_result RunDraw(const testsupport::temp_dir& work, const std::string& lines, const std::string& folder = "")
{
    testsupport::temp_dir appdata;
    const std::string app_folder = folder.empty() ? appdata.path() : folder;
    work.write("lines.txt", lines);
    const std::string command = "cd '" + work.path() + "' && BRX_PLATFORM=headless BRX_CLIENT_SIZE=160x96 BRX_APPDATA='" +
                                app_folder + "' '" BRX_DRAW_PROGRAM "' lines.txt >/dev/null 2>err.txt";
    const int status = std::system(command.c_str());
    run_result r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.log = testsupport::log_lines(app_folder + "/brx/Log1.txt");
    return r;
}

std::array<int, 3> Pixel(const std::vector<unsigned char>& rgb, uint32_t width, int x, int y)
{
    const size_t at = 3 * (static_cast<size_t>(y) * width + static_cast<size_t>(x));
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
}

TEST(DrawTool, DrawsRectanglesFramesAndTextIntoTheScreenshot)
{
    testsupport::temp_dir work;
    const run_result r = RunDraw(work,
                                 "clear 0 0 1 1\n"
                                 "\n"
                                 "rect -1 1 0 0 0.5 1 0 0 1\n"
                                 "frame -1 1 1 -1 0 0 1 0 1\n"
                                 "shot\n"
                                 "present\n");
    ASSERT_EQ(r.status, 0);
    const screenshot_pixels shot = read_screenshot(work.file("Screenshot0.png"));
    ASSERT_FALSE(shot.rgb.empty());
    const std::vector<unsigned char>& rgb = shot.rgb;
    // The back buffer is the main window's client area.
    EXPECT_EQ(shot.width, 160u);
    EXPECT_EQ(shot.height, 96u);
    const uint32_t w = shot.width;
    const int x = static_cast<int>(w), y = static_cast<int>(shot.height);
    EXPECT_EQ(Pixel(rgb, w, x / 4, y / 4), (std::array<int, 3>{255, 0, 0}));     // the rect
    EXPECT_EQ(Pixel(rgb, w, 3 * x / 4, y / 2), (std::array<int, 3>{0, 0, 255})); // cleared
    EXPECT_EQ(Pixel(rgb, w, x - 1, y / 2), (std::array<int, 3>{0, 255, 0}));     // the frame
    EXPECT_EQ(Pixel(rgb, w, 3 * x / 4, y - 1), (std::array<int, 3>{0, 255, 0}));
}

TEST(DrawTool, BadLinesAndFailuresEndTheRun)
{
    const struct {
        const char* name;
        const char* lines;
        int status;
        const char* log_line; // null: none expected
    } cases[] = {
        {"unknown command", "clear 0 0 0 1\nspin 3\n", 2, nullptr},
        {"missing number", "rect -1 1 0 0 0.5 1 0 0\n", 2, nullptr},
        {"extra word", "shot now\n", 2, nullptr},
        {"blended not 0 or 1", "texture -1 1 1 -1 0 2 White\n", 2, nullptr},
        {"missing font", "text NoSuch.dxfont 0 0 0 1 1 1 hi\n", 1, "critical_exception: "},
    };
    for (const auto& c : cases) {
        testsupport::temp_dir work;
        const run_result r = RunDraw(work, c.lines);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (c.log_line) {
            bool found = false;
            for (const std::string& line : r.log)
                found = found || line.rfind(c.log_line, 0) == 0;
            EXPECT_TRUE(found) << c.name;
        }
    }
}

// A font file cut short or filled with noise is a failed run with the critical
// line, never an abort.
TEST(DrawTool, DamagedFontsEndTheRunWithTheCriticalLine)
{
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut inside the sheet", std::string("DDS |\0\0\0\x07\x10", 10)},
        {"empty", ""},
        {"noise", std::string(300, '\x5a')},
    };
    for (const auto& c : cases) {
        testsupport::temp_dir work;
        work.write("Bad.dxfont", c.bytes);
        const run_result r = RunDraw(work, "text Bad.dxfont 0 0 0 1 1 1 hi\n");
        EXPECT_EQ(r.status, 1) << c.what;
        bool found = false;
        for (const std::string& line : r.log)
            found = found || line.rfind("critical_exception: ", 0) == 0;
        EXPECT_TRUE(found) << c.what;
    }
}

// A missing user folder is made with its parents; one that cannot be made ends
// the run with the anti-virus box and status 1.
TEST(DrawTool, TheUserFolderIsMadeOrTheRunFails)
{
    testsupport::temp_dir work;
    testsupport::temp_dir root;
    root.write("file", "in the way");
    const run_result fresh = RunDraw(work, "clear 0 0 0 1\n", root.file("no/such/share"));
    EXPECT_EQ(fresh.status, 0);
    EXPECT_FALSE(fresh.log.empty());
    const run_result blocked = RunDraw(work, "clear 0 0 0 1\n", root.file("file/share"));
    EXPECT_EQ(blocked.status, 1);
    EXPECT_NE(work.read("err.txt").find("[message box] Anti-virus Issue"), std::string::npos);
}

} // namespace
