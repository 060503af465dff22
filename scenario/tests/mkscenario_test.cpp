// The scenario maker: folders and archives of shaped maps, copied text
// members, refusals that write nothing, and the sample map's regeneration.
#include "scenario/ai_map.h"
#include "scenario/tools/make_scenario.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "util/memfile.h"
#include "util/zip_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using strings = std::vector<std::string>;

// Runs the scenario maker inside the test process on argument lists and judges what it leaves on
// disk. Run catches the exit code and both output streams; ReadMap loads the written bytes with
// GAIMap itself, so the writer is checked against the map's own loader. The last test instead runs
// the shell script with the built tool and compares its file byte for byte with the shipped
// sample.
class Maker : public ::testing::Test {
protected:
    void SetUp() override { testsupport::use_temporary_appdata(); }

    int Run(strings args)
    {
        // Cleared on each call, so a loop of calls judges the latest one only; otherwise one early
        // error line would satisfy every later check for it.
        out.str("");
        err.str("");
        return MakeScenario(args, out, err);
    }
    std::unique_ptr<GAIMap> ReadMap(const std::string& bytes)
    {
        auto reader = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return std::make_unique<GAIMap>(host, 0, *reader);
    }

    testsupport::temp_dir dir;
    std::ostringstream out, err;
    GAIMapHost host;
};

TEST_F(Maker, WritesOneShapedMapFilePerMapIntoAFolder)
{
    dir.write("props.txt", "Name = \"x\"\r\n");
    const std::string scenario = dir.file("A.vyrscn");
    // Options after a --map shape that map, so the heights, layer and water go to First alone. A
    // rectangle is given as first column, first row, last column, last row, ends included, and
    // then its values.
    ASSERT_EQ(Run({scenario, "--map", "First", "40", "16", "--heights", "1", "2", "3", "4", "-70", "--layer", "5",
                   "0", "0", "0", "1", "200", "--water", "2", "2", "2", "2", "-8", "0xC0102030", "100", "-50", "--map",
                   "Second", "16", "32", "--text", "ScenarioProperties.txt", dir.file("props.txt")}),
              0)
        << err.str();
    EXPECT_EQ(dir.read("A.vyrscn/ScenarioProperties.txt"), "Name = \"x\"\r\n");

    std::unique_ptr<GAIMap> first = ReadMap(dir.read("A.vyrscn/MapBin0.map"));
    EXPECT_EQ(first->Name, "First");
    // 40 is cut down to the multiple of 16 below it, 32.
    EXPECT_EQ(first->Width, 32);
    EXPECT_EQ(first->Height, 16);
    // Heights sit on cell corners, one more than the cells each way: 33 by 17 here, so row r
    // starts at r * 33.
    for (int r = 0; r <= 16; ++r)
        for (int c = 0; c <= 32; ++c) {
            const bool raised = c >= 1 && c <= 3 && r >= 2 && r <= 4;
            ASSERT_EQ(first->Heights[r * 33 + c], raised ? -70 : 0) << c << ", " << r;
        }
    EXPECT_EQ(first->Layers[5][0], 200);
    EXPECT_EQ(first->Layers[5][33], 200);
    EXPECT_EQ(first->Layers[5][1], 0);
    EXPECT_EQ(first->Layers[4][0], 0);
    const GWaterRecord water = first->GetWater(2, 2);
    EXPECT_EQ(water.Height, -8);
    EXPECT_EQ(water.Color, 0xC0102030u);
    EXPECT_EQ(water.ShadingA, 100);
    EXPECT_EQ(water.ShadingB, -50);
    // -4095 is the height that a cell without water reads back as.
    EXPECT_EQ(first->GetWater(3, 2).Height, -4095);

    std::unique_ptr<GAIMap> second = ReadMap(dir.read("A.vyrscn/MapBin1.map"));
    EXPECT_EQ(second->Name, "Second");
    EXPECT_EQ(second->Height, 32);
}

TEST_F(Maker, WritesAnArchiveWithZip)
{
    dir.write("objects.txt", "-- objects\n");
    const std::string archive = dir.file("B.vyrscn");
    ASSERT_EQ(Run({archive, "--zip", "--map", "Only", "16", "16", "--text", "Objects.txt", dir.file("objects.txt")}),
              0)
        << err.str();
    stx::zip::archive_reader reader(archive);
    std::string bytes, text;
    ASSERT_TRUE(reader.read_member("MapBin0.map", bytes));
    // 12 fixed bytes, the 4 letters of the name, then 30 bytes for each of the 17 * 17 = 289
    // corners of a 16 by 16 map.
    EXPECT_EQ(bytes.size(), 12u + 4 + 30 * 289);
    EXPECT_EQ(ReadMap(bytes)->Name, "Only");
    ASSERT_TRUE(reader.read_member("Objects.txt", text));
    EXPECT_EQ(text, "-- objects\n");
    EXPECT_FALSE(reader.read_member("MapBin1.map", bytes));
}

TEST_F(Maker, RefusesBadArgumentsAndWritesNothing)
{
    dir.write("t.txt", "t");
    const std::string o = dir.file("C.vyrscn");
    // 10 is refused as a size because it would be cut down to 0. Corners of a 16-cell map run from
    // 0 to 16, so 17 is outside; 40000 is over the 16-bit maximum of 32767 and 256 over a byte's
    // 255. In several cases a valid map comes before the bad option, so the arguments must be
    // judged before anything is written.
    const strings cases[] = {
        {},
        {o},
        {o, "--zip"},
        {o, "--map", "M", "10", "16"},
        {o, "--map", "M", "16", "1024"},
        {o, "--map", "M", "-16", "16"},
        {o, "--map", "M", "16x", "16"},
        {o, "--map", "M", "16"},
        {o, "--map", "M", "16", "16", "--heights", "0", "0", "17", "0", "5"},
        {o, "--map", "M", "16", "16", "--heights", "4", "0", "3", "0", "5"},
        {o, "--map", "M", "16", "16", "--heights", "0", "0", "1", "1", "40000"},
        {o, "--map", "M", "16", "16", "--layer", "16", "0", "0", "1", "1", "5"},
        {o, "--map", "M", "16", "16", "--layer", "1", "0", "0", "1", "1", "256"},
        {o, "--map", "M", "16", "16", "--water", "0", "0", "1", "1", "5"},
        {o, "--map", "M", "16", "16", "--bogus"},
        {o, "--map", "M", "16", "16", "--map", "N", "0", "16"},
        {o, "--map", "M", "16", "16", "--text", "../escape.txt", dir.file("t.txt")},
        {o, "--map", "M", "16", "16", "--text", "a/b.txt", dir.file("t.txt")},
        {o, "--map", "M", "16", "16", "--text", "T.txt", dir.file("missing.txt")},
        {"--map", "M", "16", "16"},
    };
    for (const strings& args : cases) {
        std::string line;
        for (const std::string& a : args)
            line += a + " ";
        SCOPED_TRACE(line);
        EXPECT_NE(Run(args), 0);
        EXPECT_NE(err.str().find("mkscenario: "), std::string::npos);
        EXPECT_FALSE(std::filesystem::exists(o));
        // Where ../escape.txt would land if it were joined to the scenario folder.
        EXPECT_FALSE(std::filesystem::exists(dir.file("escape.txt")));
    }
}

TEST_F(Maker, HelpListsTheOptions)
{
    EXPECT_EQ(Run({"--help"}), 0);
    for (const char* option : {"--zip", "--map", "--heights", "--layer", "--water", "--text"})
        EXPECT_NE(out.str().find(option), std::string::npos) << option;
}

TEST_F(Maker, TheSampleMapIsWhatTheToolWrites)
{
    // Each path is quoted for the shell, so folders with spaces in their names work.
    const std::string command = std::string("\"") + BRX_SOURCE_DIR + "/scripts/make_sample_map.sh\" \"" +
                                BRX_MKSCENARIO + "\" \"" + dir.file("Sample.vyrscn") + "\"";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string written = dir.read("Sample.vyrscn/MapBin0.map");
    std::string shipped;
    {
        std::ifstream in(std::string(BRX_SOURCE_DIR) + "/data/Scenarios/Sample.vyrscn/MapBin0.map", std::ios::binary);
        ASSERT_TRUE(in);
        shipped.assign(std::istreambuf_iterator<char>(in), {});
    }
    EXPECT_EQ(written.size(), 12u + 6 + 30 * 33 * 33);
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print about 32 KB of binary on a mismatch.
    EXPECT_TRUE(written == shipped) << "rerun scripts/make_sample_map.sh";
    std::unique_ptr<GAIMap> sample = ReadMap(written);
    EXPECT_EQ(sample->Name, "Sample");
    // The middle of the map: 32 cells of 32 units make 1024.
    EXPECT_GT(sample->GetTerrainHeight(512, 512), 100.0f);
    EXPECT_GT(sample->GetWater(2, 30).Height, -4095);
}

} // namespace
