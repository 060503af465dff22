// Runs the probe program on the golden command files and on malformed input.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pathfinding/tests/walk_mesh_file.h"
#include "testsupport/temp_dir.h"

namespace {

struct probe_result {
    // Left at, or set to, -1 when the probe did not exit normally, so such a run matches neither
    // the 0 nor the 2 the tests expect.
    int status = -1;
    std::string out, err;
};

// Binary mode keeps every byte, line endings included, so the comparisons are exact. A file that
// cannot be opened reads as empty text.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// "-" reads the commands from standard input. The probe runs in `folder`
// (a fresh one when empty) with its log there too.
probe_result run_probe(const std::string& command_file, bool from_stdin = false,
                       const std::string& folder = "", const std::string& appdata = "")
{
    testsupport::temp_dir dir;
    // The redirection has to stay outside the quotes for the shell to act on it. It is opened
    // after the cd, so a relative command file would be looked up in the work folder.
    const std::string input = from_stdin ? "- < '" + command_file + "'" : "'" + command_file + "'";
    const std::string work = folder.empty() ? dir.path() : folder;
    // With && a failed cd leaves the probe unrun, and the nonzero status comes back instead.
    // BRX_APPDATA is set for this one command only, so the test process keeps its own environment.
    const std::string command = "cd '" + work + "' && BRX_APPDATA='" + (appdata.empty() ? dir.path() : appdata) +
                                "' '" +
                                std::string(PATHMAP_PROBE) + "' " + input + " > '" + dir.file("out") +
                                "' 2> '" + dir.file("err") + "'";
    const int raw = std::system(command.c_str());
    probe_result r;
    // system() returns a wait status, not an exit code, and a code can only be unpacked from it
    // after a normal exit.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read_file(dir.file("out"));
    r.err = read_file(dir.file("err"));
    return r;
}

TEST(PathmapProbe, GoldenFiles)
{
    // The walk-mesh files the world commands load.
    testsupport::temp_dir meshes;
    using walk_mesh_file::build;
    meshes.write("ramps/ramp.vyk", walk_mesh_file::ramp());
    // Walking (0,0), (0,10), (10,0) gives the cross product 0 * 0 - 10 * 10 = -100, which is
    // clockwise with y pointing up.
    meshes.write("clockwise.vyk", build({{0, 0, 0}, {0, 10, 0}, {10, 0, 0}}, {0, 1, 2}));
    meshes.write("badtag.vyk", build({{0, 0, 0}, {0, 10, 0}, {10, 0, 0}}, {0, 1, 2}, "WALL"));
    // Three vertices have the indices 0 to 2, so index 3 is one past the end.
    meshes.write("badindex.vyk", build({{0, 0, 0}, {0, 10, 0}, {10, 0, 0}}, {0, 1, 3}));
    meshes.write("short.vyk", build({{0, 0, 0}, {0, 10, 0}, {10, 0, 0}}, {0, 1, 2}, "WALK", 100000000));

    // Each name stands for a pair, the commands in .txt and the exact output in .expected, so a
    // new entry needs both. EXPECT lets the remaining names run after a mismatch.
    for (const char* name : {"fills_and_clearance", "lines", "areas", "lifts", "teleporters", "portals",
                             "search", "world"}) {
        const std::string base = std::string(GOLDEN_DIR) + "/" + name;
        const probe_result r = run_probe(base + ".txt", false, meshes.path());
        EXPECT_EQ(r.status, 0) << name;
        EXPECT_EQ(r.err, "") << name;
        EXPECT_EQ(r.out, read_file(base + ".expected")) << name;
    }
}

TEST(PathmapProbe, ReadsStandardInput)
{
    // The commands of a golden run, fed through "-", must print the same text as when read from
    // the file.
    const std::string base = std::string(GOLDEN_DIR) + "/areas";
    const probe_result r = run_probe(base + ".txt", true);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, read_file(base + ".expected"));
}

TEST(PathmapProbe, MalformedLinesStopTheRun)
{
    struct bad_case {
        std::string commands, out, err;
    };
    const std::vector<bad_case> cases = {
        {"map 64 64\nfrobnicate 1\n", "", "line 2: unknown command 'frobnicate'\n"},
        {"map 60 64\n", "", "line 1: bad map size 60 x 64\n"},
        {"map 64 4096\n", "", "line 1: bad map size 64 x 4096\n"},
        {"map 0 64\n", "", "line 1: bad map size 0 x 64\n"},
        {"map 64 64 64\n", "", "line 1: wrong number of arguments for 'map'\n"},
        {"map 64 64\nfill 0 1 2 3 x 0\n", "", "line 2: bad number 'x'\n"},
        {"map 64 64\nfill 0 1 2 3 4 5\n", "", "line 2: bad value 5\n"},
        {"map 64 64\nfill 2 0 0 1 1 0\n", "", "line 2: bad level 2\n"},
        {"map 64 64\ndisc 0 1.5 nan 1 0\n", "", "line 2: bad number 'nan'\n"},
        {"map 64 64\ndisc 0 1e30 5 1 0\n", "", "line 2: bad number '1e30'\n"},
        {"map 64 64\nnearest-in-area 2147483647 5 0 1 1 3\n", "", "line 2: bad number '2147483647'\n"},
        {"map 64 64\nrebuild 0 0 99999999999 64\n", "", "line 2: bad number '99999999999'\n"},
        {"map 64 64\narea 0 1 5\n", "", "line 2: wrong number of arguments for 'area'\n"},
        {"map 64 64\narea 0 5 1 1\n", "", "line 2: bad size class 5\n"},
        {"area 0 1 5 5\n", "", "line 1: no map yet\n"},
        {"map 64 64\nline 0 0 0 64 0 1\n", "", "line 2: cell outside the map\n"},
        {"map 64 64\nline 0 -1 0 3 0 1\n", "", "line 2: cell outside the map\n"},
        {"map 64 64\nconnected 1 1 0 2 2 0 1 5\n", "",
         "line 2: wrong number of arguments for 'connected'\n"},
        {"map 64 64\nlift 1 2 2 4 4 7\n", "", "line 2: wrong number of arguments for 'lift'\n"},
        {"map 64 64\nteleporter 1 2 2 0 4 4 0 0xZZ 0\n", "", "line 2: bad number '0xZZ'\n"},
        {"map 64 64\nteleporter 1 2 2 0 4 4 0 4294967296 0\n", "", "line 2: bad number '4294967296'\n"},
        {"map 64 64\navail 3 2\n", "", "line 2: bad availability 2\n"},
        {"# a comment\n\nmap 64 64\nrebuild 0 0 64 64\narea 0 1 5 5   # one\nbogus\narea 0 1 5 5\n",
         "1\n", "line 6: unknown command 'bogus'\n"},
    };
    for (const bad_case& c : cases) {
        testsupport::temp_dir dir;
        dir.write("commands.txt", c.commands);
        const probe_result r = run_probe(dir.file("commands.txt"));
        EXPECT_EQ(r.status, 2) << c.commands;
        EXPECT_EQ(r.out, c.out) << c.commands;
        EXPECT_EQ(r.err, c.err) << c.commands;
    }
}

TEST(PathmapProbe, MissingFileOrArgument)
{
    testsupport::temp_dir dir;
    EXPECT_EQ(run_probe(dir.file("none.txt")).status, 2);
    // Started directly, because run_probe passes an input argument each time.
    const int raw = std::system((std::string("'") + PATHMAP_PROBE + "' 2> /dev/null").c_str());
    EXPECT_EQ(WEXITSTATUS(raw), 2);
}

// A refused walk mesh writes a log line: the user folder's missing parents
// are made, and a folder that cannot be made ends the run with its reason.
TEST(PathmapProbe, RefusedMeshLogsWhereverTheUserFolderIs)
{
    testsupport::temp_dir dir;
    dir.write("far.vyk", walk_mesh_file::build({{0, 0, 0}, {2e13f, 0, 0}, {0, 10, 0}}, {0, 1, 2}));
    dir.write("commands.txt", "map 64 64\nmesh far\n");
    // With a plain file as its parent, blocked/share cannot be created.
    dir.write("blocked", "a file where a folder should be");
    const struct {
        const char* what;
        std::string appdata;
        int status;
        std::string out;
        bool error_line;
    } cases[] = {
        {"missing parents", dir.file("fresh/.local/share"), 0, "mesh none\n", false},
        {"cannot be made", dir.file("blocked/share"), 2, "", true},
    };
    for (const auto& c : cases) {
        const probe_result r = run_probe(dir.file("commands.txt"), false, dir.path(), c.appdata);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.out, c.out) << c.what;
        // rfind from position 0 is a starts-with test, so the reason after the prefix is left
        // open. Comparing with error_line also makes the good case fail if it prints the prefix.
        EXPECT_EQ(r.err.rfind("program log: error opening log file", 0) == 0, c.error_line) << c.what << ": " << r.err;
    }
    EXPECT_NE(dir.read("fresh/.local/share/brx/Log1.txt").find("walk mesh refused"), std::string::npos);
}

TEST(PathmapProbe, MasksTakeHexadecimal)
{
    testsupport::temp_dir dir;
    // The wall fills column 64 from top to bottom, so only the teleporter joins the two halves.
    // Its mask 0x10 equals the decimal 16 asked for first, while 0x11 is 17 and has a bit the
    // teleporter lacks, hence true and then false.
    dir.write("commands.txt",
              "map 128 64\nfill 0 64 0 65 64 0\nrebuild 0 0 128 64\n"
              "teleporter 5 20 20 0 100 20 0 0x10 0X0\nrebuild 0 0 1 1\n"
              "connected 10 10 0 100 30 0 1 16 0\nconnected 10 10 0 100 30 0 1 0x11 0\n");
    const probe_result r = run_probe(dir.file("commands.txt"));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "added\ntrue\nfalse\n");
}

} // namespace
