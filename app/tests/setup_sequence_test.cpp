// The set-up and shut-down sequences of the real program, started headless in
// a working folder and a user folder of its own: the log lines in their order,
// the start scripts, and "InterfaceData.dat" carried from one run to the next.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"

namespace {

// The script logs the setting back after assigning it, so the line "config ran, MaxTaskedPerStep
// 9" in the log shows both that the file ran and that the value could be read again.
const char kConfig[] =
    "AppSetting.DrawInterface = true\n"
    "AppSetting.MaxTaskedPerStep = 9\n"
    "Log(\"config ran, MaxTaskedPerStep \" .. AppSetting.MaxTaskedPerStep)\n";

// After C++ unescaping, Lua reads a greeting that holds quotes, a line break and a backslash, the
// characters a writer of quoted strings must escape. The table under "Nested" has no counterpart
// in the file expected later, while the string, number and boolean do.
const char kStartScript[] =
    "Log(\"start script ran\")\n"
    "InterfaceData[\"Greeting\"] = \"say \\\"hi\\\"\\nthen \\\\ go\"\n"
    "InterfaceData[\"Volume\"] = 0.25\n"
    "InterfaceData[\"Tips\"] = false\n"
    "InterfaceData[\"Nested\"] = {1, 2}\n";

const char kQuietStartScript[] = "Log(\"second start script ran\")\n";

// Runs the program through the shell and gives its exit code, or -1 if the shell did not exit
// normally. The command changes into the work folder first, so relative paths in the program and
// stderr.txt land there. Both folder paths stand in single quotes and so must not contain one.
// BRX_PROGRAM has to be a string literal, because it is joined to its neighbours at compile time.
int RunProgram(const testsupport::temp_dir& work, const testsupport::temp_dir& appdata)
{
    const std::string command = "cd '" + work.path() + "' && BRX_PLATFORM=headless BRX_APPDATA='" +
                                appdata.path() + "' BRX_QUIT_AFTER_FRAMES=3 '" BRX_PROGRAM "' -nv 2>stderr.txt";
    // The result is a wait status, not an exit code: on Linux an exit code of 1 arrives as 256,
    // hence the macros.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The wanted lines (a trailing '*' matches any rest) appear in this order.
void ExpectInOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted)
{
    // The search position moves forward and is not reset, so a line that exists but comes too
    // early counts as missing. Other lines may stand between the wanted ones.
    auto at = lines.begin();
    for (const std::string& w : wanted) {
        const bool prefix = !w.empty() && w.back() == '*';
        const std::string text = prefix ? w.substr(0, w.size() - 1) : w;
        at = std::find_if(at, lines.end(), [&](const std::string& line) {
            return prefix ? line.rfind(text, 0) == 0 : line == text;
        });
        // A failed ASSERT returns from this helper but not from the calling test. It also keeps
        // the increment below from stepping past the end.
        ASSERT_NE(at, lines.end()) << "missing or out of order: " << w;
        // Stepping past the match means one log line cannot satisfy two wanted entries.
        ++at;
    }
}

// Splits at "\r\n" and sorts, so comparisons do not depend on the order in which the entries were
// written. A lone "\n" does not split, so an unescaped line break inside a value would show up as
// a difference.
std::vector<std::string> SortedLines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find("\r\n", start);
        // A last line without "\r\n" is still taken; start then lies beyond the size and the loop
        // ends. Text that does end in "\r\n" yields no extra empty line.
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST(SetupSequence, RunsTheScriptsAndCarriesInterfaceDataAcrossRuns)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    work.write("config.fus", kConfig);
    work.write("Resource/Scripts/QuendralStartup.fus", kStartScript);
    work.write("Resource/AudioCapList.dat", "cap(\"UnitSelect\", 50)\n");

    ASSERT_EQ(RunProgram(work, appdata), 0);
    const std::vector<std::string> lines = testsupport::log_lines(appdata.file("brx/Log1.txt"));
    // The order pins dependencies: the config script runs after Lua is set up and before the
    // default settings and the raster, while the start script waits until set-up is complete.
    ExpectInOrder(lines, {
                             "opening log",
                             "Quendral_SetUp",
                             "Quendral Setting Up 0,0",
                             "Found *",
                             "Lua Opened",
                             "Lua Set Up",
                             "PackManager Initialized",
                             "config ran, MaxTaskedPerStep 9",
                             "Default Settings Initialized",
                             "Raster SetUp",
                             "Audio SetUp Begin",
                             "Audio SetUp Finished",
                             "Interface Created",
                             "Interface First Render",
                             "Message Thread joined",
                             "Quendral SetUp Complete",
                             "start script ran",
                             "Online ShutDown",
                             "Starting Raster TakeDown",
                             "Sfx's Destroyed",
                             "Pack Manager Destroyed",
                             "Lua Closed",
                         });
    // The ordered match would accept further lines after the last wanted one, so the end of the
    // log is checked by itself.
    EXPECT_EQ(lines.back(), "Lua Closed");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Video Done"), 0) << "-nv skips the video";

    // Kept as text, because the second run writes the same file again.
    const std::string first = appdata.read("brx/InterfaceData.dat");
    EXPECT_EQ(SortedLines(first),
              (std::vector<std::string>{"InterfaceData[\"Greeting\"]=\"say \\\"hi\\\"\\nthen \\\\ go\"",
                                        "InterfaceData[\"Tips\"]=false", "InterfaceData[\"Volume\"]=0.25"}));
    // The first run wrote every display and sound key of the local saved data.
    const std::string saved = appdata.read("brx/local_saved_data");
    // Each key is searched with its quotes, so a longer key that merely contains the name does not
    // count.
    for (const char* key : {"WindowMode", "ScreenResolutionX", "ScreenResolutionY", "ToneMaping", "Bloom",
                            "MSAASampleCount", "PointLights", "NormalMapUnits", "LocalReflections",
                            "MaxEffectPlay"})
        EXPECT_NE(saved.find(std::string("\"") + key + "\""), std::string::npos) << key;

    // The second start script sets nothing: what it saves was restored from the file.
    work.write("Resource/Scripts/QuendralStartup.fus", kQuietStartScript);
    ASSERT_EQ(RunProgram(work, appdata), 0);
    const std::vector<std::string> second = testsupport::log_lines(appdata.file("brx/Log1.txt"));
    ExpectInOrder(second, {"Quendral SetUp Complete", "second start script ran", "Lua Closed"});
    // The quiet script adds no entries, so equality with the first file needs both a restore at
    // the start and a save at the end.
    EXPECT_EQ(SortedLines(appdata.read("brx/InterfaceData.dat")), SortedLines(first));
}

// The work folder stays empty, so there is no config, start script or cap list, yet the program
// must exit with 0. The complaint about the start script is expected where the script would have
// run, between the end of set-up and shut-down.
TEST(SetupSequence, MissingStartFilesAreLoggedAndSkipped)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    ASSERT_EQ(RunProgram(work, appdata), 0);
    const std::vector<std::string> lines = testsupport::log_lines(appdata.file("brx/Log1.txt"));
    ExpectInOrder(lines, {"Default Settings Initialized", "Quendral SetUp Complete",
                          "Couldn't open engine start script \"Resource/Scripts/QuendralStartup.fus\"",
                          "Pack Manager Destroyed", "Lua Closed"});
    // An empty InterfaceData still leaves its (empty) file.
    EXPECT_EQ(appdata.read("brx/InterfaceData.dat"), "");
}

TEST(SetupSequence, ABrokenInterfaceDataFileLeavesTheStartScriptsValues)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    work.write("Resource/Scripts/QuendralStartup.fus", "InterfaceData.Kept = \"from start\"\n");
    // The missing bracket is a Lua syntax error, so this chunk cannot assign anything and the
    // value from the start script has to survive.
    appdata.write("brx/InterfaceData.dat", "InterfaceData[\"Kept\"= broken\r\n");
    ASSERT_EQ(RunProgram(work, appdata), 0);
    // With a single entry there is no order to even out, so the exact bytes are compared,
    // including the "\r\n". They also show that the broken text was replaced.
    EXPECT_EQ(appdata.read("brx/InterfaceData.dat"), "InterfaceData[\"Kept\"]=\"from start\"\r\n");
}

} // namespace
