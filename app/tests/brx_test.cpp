// The program itself: started headless in a working folder of its own, it
// opens its window, runs its frames, shuts down and exits 0.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/program_log.h"
#include "testsupport/scenario_files.h"
#include "testsupport/temp_dir.h"
#include "util/sql.h"

namespace {

// The tests have to be started in the folder that holds brx. The path is absolute because the
// command changes to the work folder before it starts the program.
std::string program()
{
    return (std::filesystem::current_path() / "brx").string();
}

// Runs the program through the shell and returns its exit status, or -1, which no test expects, if
// the shell did not exit normally. The settings are environment assignments for this one command.
// Passing them replaces the default, so a caller that gives its own must also say when the run
// ends.
int run_brx(const testsupport::temp_dir& work, const testsupport::temp_dir& appdata,
            const std::string& arguments, const std::string& settings = "BRX_QUIT_AFTER_FRAMES=3")
{
    // The cd comes first, so stderr.txt lands in the work folder, and a second run in the same
    // folder overwrites it. The single quotes let the paths contain spaces.
    std::string command = "cd '" + work.path() + "' && BRX_PLATFORM=headless BRX_APPDATA='" +
                          appdata.path() + "' " + settings + " '" + program() + "' " +
                          arguments + " 2>stderr.txt";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Program, StartsRunsThreeFramesAndExits)
{
    ASSERT_TRUE(std::filesystem::exists(program()));
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    // A run that ends by itself tells a scenario that did not load by its status.
    EXPECT_EQ(run_brx(work, appdata, "-nv -m Level1"), 1);
    EXPECT_EQ(work.read("stderr.txt"), "brx: scenario \"Level1.vyrscn\" did not load\n");
    std::vector<std::string> lines = testsupport::log_lines(appdata.file("brx/Log1.txt"));
    // Stops the test here if the log is too short for the fixed indexes below.
    ASSERT_GE(lines.size(), 9u);
    EXPECT_EQ(lines[0], "opening log");
    EXPECT_EQ(lines[1], "Quendral_SetUp");
    EXPECT_EQ(lines[2], "Quendral Setting Up 0,0");
    EXPECT_EQ(lines[3].rfind("Found ", 0), 0u);
    // The set-up sequence logs its steps between these.
    const std::vector<std::string> in_order = {
        "Message Thread joined", "Quendral SetUp Complete",
        "Could not find scenario to load \"Level1.vyrscn\"", "Lua Closed"};
    // Each search starts just after the last match, so the lines must come in this order while
    // other lines may stand between them.
    auto at = lines.begin();
    for (const std::string& line : in_order) {
        at = std::find(at, lines.end(), line);
        ASSERT_NE(at, lines.end()) << line;
        ++at;
    }

    // A second start rotates the first run's log; with no scenario asked for it ends well.
    EXPECT_EQ(run_brx(work, appdata, ""), 0);
    EXPECT_EQ(work.read("stderr.txt"), "");
    // Both runs share one appdata folder; a fresh one would have no earlier log to rotate.
    EXPECT_TRUE(std::filesystem::exists(appdata.file("brx/Log2.txt")));
}

// A missing start script is logged but does not fail the run: both cases expect exit status 0.
TEST(Program, AScenarioFolderIsConstructedWithItsStartScript)
{
    struct start_case {
        const char* what;
        const char* start_script; // "Resource/Scripts/ScenarioStartup.fus"; null: none
        const char* line;
    };
    const start_case cases[] = {
        {"the script runs", "Log(\"start script ran\")", "start script ran"},
        {"no script", nullptr, "Couldn't open scenario start script \"Resource/Scripts/ScenarioStartup.fus\""},
    };
    for (const start_case& c : cases) {
        testsupport::temp_dir work;
        testsupport::temp_dir appdata;
        testsupport::write_scenario_folder(work, "Scenarios/Test.vyrscn");
        if (c.start_script)
            work.write("Resource/Scripts/ScenarioStartup.fus", c.start_script);
        EXPECT_EQ(run_brx(work, appdata, "-nv -m Scenarios/Test.vyrscn"), 0) << c.what;
        const std::vector<std::string> lines = testsupport::log_lines(appdata.file("brx/Log1.txt"));
        // The search for the case's line begins here, so a start script that ran before set-up was
        // complete would fail the test.
        const auto loaded = std::find(lines.begin(), lines.end(), "Quendral SetUp Complete");
        ASSERT_NE(loaded, lines.end()) << c.what;
        EXPECT_NE(std::find(loaded, lines.end(), c.line), lines.end()) << c.what;
        EXPECT_EQ(std::find(lines.begin(), lines.end(), "Could not find scenario to load \"Scenarios/Test.vyrscn\""),
                  lines.end())
            << c.what;
    }
}

TEST(Program, LoadsAScenarioFolderWithItsMembersInOrder)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    testsupport::write_scenario_folder(work, "Scenarios/Two.vyrscn");
    work.write("Scenarios/Two.vyrscn/ScenarioProperties.txt", "Log(\"properties ran\")\r\n");
    // The object's own script reads back its position and map, so "flag at 100 on map 0" appears
    // only if the object was made with the saved position 100 and placed on the first map.
    work.write("Scenarios/Two.vyrscn/MapObject0.txt",
               "var O=CurMap:NewObjectFromSave(9,0,0,0,100,100,0,0,0,0,0,\"Rallyflag\")\r\n"
               "Log(\"flag at \" .. O.PosX .. \" on map \" .. O.Map.Index)\r\n");
    work.write("Scenarios/Two.vyrscn/LevelScript.txt", "Trigger.Start = false\r\n");
    EXPECT_EQ(run_brx(work, appdata, "-nv -m Scenarios/Two.vyrscn"), 0);
    const std::vector<std::string> lines = testsupport::log_lines(appdata.file("brx/Log1.txt"));
    // "properties ran" stands before the loaded line of its file because that line is logged once
    // the file's script has run; the same holds for the map object.
    const std::vector<std::string> in_order = {
        "MapBin 0 Loaded", "Scenario Maps Loaded", "properties ran", "Scenario Subfile Loaded \"ScenarioProperties.txt\"",
        "flag at 100 on map 0", "Scenario Subfile Loaded \"MapObject0.txt\"", "Scenario Trigger Script Loaded",
        "Scenario Loaded", "Lua Closed"};
    auto at = lines.begin();
    for (const std::string& line : in_order) {
        at = std::find(at, lines.end(), line);
        ASSERT_NE(at, lines.end()) << line;
        ++at;
    }
}

TEST(Program, ALevelScriptsTriggersRunInTheSteps)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    testsupport::write_scenario_folder(work, "Scenarios/Level.vyrscn");
    work.write("Scenarios/Level.vyrscn/LevelScript.txt",
               "Trigger.Greet = function()\r\n    Wait(1)\r\n    Log(\"greeted\")\r\n    DisableSelf()\r\nend\r\n"
               "Trigger.Later = function() Log(\"never\") end\r\nTrigger.Later = false\r\n");
    // One step a frame: the first run waits four steps and goes on in step 4.
    EXPECT_EQ(run_brx(work, appdata, "-nv -m Scenarios/Level.vyrscn",
                      "BRX_QUIT_AFTER_FRAMES=10 BRX_FRAME_MS=250 BRX_TRACE_STEPS=1"),
              0);
    const std::vector<std::string> lines = testsupport::log_lines(appdata.file("brx/Log1.txt"));
    // Matches by prefix because a step's line goes on after the word "hash". It gives the first
    // such line, or the end of the log if there is none.
    auto starting = [&](const std::string& prefix) {
        return std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
    };
    const auto greeted = starting("greeted");
    ASSERT_NE(greeted, lines.end());
    // Wait(1) is one second, or four steps of 250 ms. A trigger first run in step 0 therefore goes
    // on in step 4, after the line of step 3 and before the line that closes step 4.
    EXPECT_LT(starting("Step 3 hash"), greeted);
    EXPECT_GT(starting("Step 4 hash"), greeted);
    // DisableSelf keeps the trigger from starting again in the frames that are left, so one
    // greeting is all there may be.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "greeted"), 1);
    // Later was given a function and then set to false, which must keep that function from
    // running.
    EXPECT_EQ(starting("never"), lines.end());
}

TEST(Program, AScenarioScriptCopiesAnotherScenariosMap)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    testsupport::write_scenario_folder(work, "Scenarios/Main.vyrscn");
    testsupport::write_scenario_folder(work, "Scenarios/Piece.vyrscn");
    work.write("Scenarios/Main.vyrscn/LevelScript.txt",
               "Trigger.Copy = function()\r\n"
               "    if CurMap:MapCopy(\"Scenarios/Piece\", 0, 256, 256, false, true, true, true, true) then\r\n"
               "        Log(\"copied true\")\r\n    end\r\n"
               "    DisableSelf()\r\nend\r\n");
    EXPECT_EQ(run_brx(work, appdata, "-nv -m Scenarios/Main.vyrscn", "BRX_QUIT_AFTER_FRAMES=4 BRX_FRAME_MS=250"), 0);
    const std::vector<std::string> lines = testsupport::log_lines(appdata.file("brx/Log1.txt"));
    const auto copied = std::find(lines.begin(), lines.end(), "copied true");
    ASSERT_NE(copied, lines.end());
    // The two checks below step back from the match, so two lines must stand before it.
    ASSERT_GE(copied - lines.begin(), 2);
    // The lines must be direct neighbours: the copy logs its terrain line, then the call with its
    // arguments, and only then does the script see true.
    EXPECT_EQ(*(copied - 1), "MapCopy(Scenarios/Piece,0,256,256,false,true,true,true,true)");
    EXPECT_EQ(*(copied - 2), "bx=0 by=0 CopyTerrain=true Rotate=0");
}

// Interactive runs end with 0 on every path; runs that end by themselves say
// what failed and end with 1.
TEST(Program, ALogThatCannotBeCreatedEndsInTheMessageBox)
{
    const struct {
        const char* settings;
        int status;
        // Whether stderr must also name the cause, besides showing the message box text.
        bool cause_line;
    } cases[] = {
        {"", 0, false},
        {"BRX_QUIT_AFTER_FRAMES=3", 1, true},
        {"BRX_QUIT_AFTER_STEPS=10", 1, true},
    };
    for (const auto& c : cases) {
        testsupport::temp_dir work;
        testsupport::temp_dir appdata;
        // A plain file takes the name of the user folder, so the folder cannot be made and the log
        // cannot be opened.
        appdata.write("brx", "a file where the user folder should be");
        EXPECT_EQ(run_brx(work, appdata, "", c.settings), c.status) << c.settings;
        const std::string err = work.read("stderr.txt");
        EXPECT_NE(err.find("[message box] Anti-virus Issue: Brakkenholt was blocked"), std::string::npos) << c.settings;
        // Compares two truth values, so the cause line must be absent from the interactive run
        // just as it must be present in the other two.
        EXPECT_EQ(err.find("brx: the program log cannot be written: error opening log file") != std::string::npos,
                  c.cause_line)
            << c.settings << ": " << err;
    }
}

// A headless run's sound file keeps the frame clock's time, not the wall
// clock's: 41 frames of 250 ms count 40 frame lengths, 10 s of sound, however
// fast they ran.
TEST(Program, TheSoundFileLastsTheGameTimeItPlayed)
{
    testsupport::temp_dir work;
    testsupport::temp_dir appdata;
    EXPECT_EQ(run_brx(work, appdata, "-nv",
                      "BRX_AUDIO=wav BRX_AUDIO_FILE=run.wav BRX_FRAME_MS=250 BRX_QUIT_AFTER_FRAMES=41"),
              0);
    const std::string wav = work.read("run.wav");
    // Also keeps the unsigned subtraction below from wrapping round on a file shorter than the
    // header.
    ASSERT_GE(wav.size(), 44u);
    // After the 44 header bytes each sample frame takes 4 bytes, so 10 s at 48000 frames a second
    // make 480000 frames, or 1920000 bytes of data.
    EXPECT_EQ((wav.size() - 44) / 4, 10u * 48000u);
}

// A machine without "$HOME/.local/share": the user folder and its parents are made.
TEST(Program, MakesTheUserFolderWithItsMissingParents)
{
    testsupport::temp_dir work;
    testsupport::temp_dir home;
    // Built by hand because run_brx sets BRX_APPDATA every time. Both variables are removed from
    // the inherited environment so that HOME alone decides where the user folder goes.
    const std::string command = "cd '" + work.path() + "' && env -u BRX_APPDATA -u XDG_DATA_HOME HOME='" +
                                home.path() + "' BRX_PLATFORM=headless BRX_AUDIO=none BRX_QUIT_AFTER_FRAMES=2 '" +
                                program() + "' 2>stderr.txt";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_EQ(work.read("stderr.txt"), "");
    EXPECT_TRUE(std::filesystem::exists(home.file(".local/share/brx/Log1.txt")));
}

TEST(Program, OpensTheRemoteServerDatabaseOfTheWorkingFolderAtStart)
{
    struct remote_case {
        const char* what;
        const char* folder; // made in the working folder before the start; null: none
        const char* database;
    };
    // The second case needs the program to find a folder whose letters differ in case and to put
    // the database there, not in a new folder with the usual spelling.
    const remote_case cases[] = {
        {"folder as named", "Wyrmgate/Remote", "Wyrmgate/Remote/server.vyrdb"},
        {"folder in other case", "wyrmgate/remote", "wyrmgate/remote/server.vyrdb"},
        {"no folder", nullptr, nullptr},
    };
    for (const remote_case& c : cases) {
        testsupport::temp_dir work;
        testsupport::temp_dir appdata;
        if (c.folder)
            std::filesystem::create_directories(work.file(c.folder));
        EXPECT_EQ(run_brx(work, appdata, "-nv"), 0) << c.what;
        if (!c.database) {
            // Without the folder the program still ends well and must not make one itself.
            EXPECT_FALSE(std::filesystem::exists(work.file("Wyrmgate"))) << c.what;
            continue;
        }
        // Checked before the database is opened, so a missing file is reported as such and not as
        // a failed query.
        ASSERT_TRUE(std::filesystem::exists(work.file(c.database))) << c.what;
        stx::sql database(work.file(c.database));
        int32_t changed = 0;
        // The query names both columns, so it fails if the table data is missing or lacks one of
        // them.
        EXPECT_TRUE(database.execute("select name, value from data", changed)) << c.what;
        EXPECT_EQ(database.last_error(), "") << c.what;
    }
}

} // namespace
