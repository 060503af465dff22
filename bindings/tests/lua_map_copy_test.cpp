// The Map methods MapCopy and MapCopy_NoPathUpdate: their arguments, result,
// log line and path-map region, and a damaged source as a script error.
#include "script/tests/lib_fixture.h"

#include "bindings/lua_map_copy.h"
#include "script/args.h"
#include "pathfinding/gpathmap.h"
#include "scenario/ai_map.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "util/log.h"
#include "util/memfile.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// Copies a small map from disk into a larger one through the two script functions, then checks the
// heights, the log and the queue of path-map regions. SetUp writes the source map as a file in a
// temporary working directory, and the wrappers below pass the script's arguments to the map that
// this pointer names.
GAIMap* target = nullptr;

// Called as functions, the receiver slot takes a placeholder first argument.
int MapCopy(LuaState* L)
{
    // In method form the first slot counts as the receiver, which is why the scripts pass a
    // leading 0.
    LuaArgs a(L, LuaArgs::method);
    return LuaMap_MapCopy(L, *target, a);
}
int MapCopyNoPath(LuaState* L)
{
    LuaArgs a(L, LuaArgs::method);
    return LuaMap_MapCopy_NoPathUpdate(L, *target, a);
}

class MapCopyScript : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::use_temporary_appdata();
        target = &map;
        state.L.RegisterFunction("MapCopy", MapCopy);
        state.L.RegisterFunction("MapCopy_NoPathUpdate", MapCopyNoPath);
        // Starts the queue empty, so that the tests count only regions added by the copy.
        map.PathMap->pending.clear();
        GAIMapHost quiet;
        GAIMap source(quiet, 0, "Source", 32, 16);
        // A single marked height at the source's origin shows where a turned copy puts that
        // corner.
        source.Heights[0] = 77;
        stx::memfile::writer out;
        source.WriteMapBin(out);
        bytes.assign(reinterpret_cast<const char*>(out.data()), out.buffer().size());
        work.write("Piece.vyrscn/MapBin0.map", bytes);
    }
    std::vector<std::string> Log() const { return testsupport::log_lines(program_log().file_path()); }

    testsupport::temp_dir work;
    // Must follow work: the old working directory is restored before the temporary one is removed.
    testsupport::scoped_cwd in_work{work.path()};
    GAIMapHost host;
    GAIMap map{host, 0, "Target", 160, 160};
    libtest::ScriptState state;
    // The whole source file, kept so that a test can write back a shortened one.
    std::string bytes;
};

TEST_F(MapCopyScript, CopiesAndLogsTheCall)
{
    // The turn 1.8 is cut to 1, so the 32 by 16 piece lies 16 wide and 32 high. A cell is 32
    // units: 3210.7 falls in column 100 and 3200 in row 100, and centring the piece gives 100 - 8
    // = 92 and 100 - 16 = 84.
    const libtest::Run run = state.RunScript("out(MapCopy(0, 'Piece', 1.8, 3210.7, 3200, false, true, true, false, true))");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output, std::vector<std::string>{"true"});
    const std::vector<std::string> log = Log();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[log.size() - 2], "bx=92 by=84 CopyTerrain=true Rotate=1");
    EXPECT_EQ(log.back(), "MapCopy(Piece,1.8,3210.7,3200,false,true,true,false,true)");
    // The quarter turn takes the source's origin to the far end of the 16-cell width, in the first
    // row of the copy.
    EXPECT_EQ(map.Heights[84 * map.VertexColumns + 92 + 16], 77) << "source (0, 0) after a quarter turn";
    ASSERT_EQ(map.PathMap->pending.size(), 1u);
    EXPECT_EQ(map.PathMap->pending.front().x0, 92.0f * 32.0f);
}

TEST_F(MapCopyScript, TheNoPathUpdateFormQueuesNoRegion)
{
    const libtest::Run run =
        state.RunScript("out(MapCopy_NoPathUpdate(0, 'Piece', -1, 3200, 3200, true, false, false, false, false))");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output, std::vector<std::string>{"true"});
    const std::vector<std::string> log = Log();
    // A turn of -1 is the same as 3 quarter turns, so the piece is again 16 wide and starts at the
    // same cell.
    EXPECT_EQ(log[log.size() - 2], "bx=92 by=84 CopyTerrain=false Rotate=3") << "a negative turn is taken into 0..3";
    EXPECT_EQ(log.back(), "MapCopy_NoPathUpdate(Piece,-1,3200,3200,true,false,false,false,false)");
    EXPECT_TRUE(map.PathMap->pending.empty());
}

TEST_F(MapCopyScript, MissingDamagedAndMiscountedCalls)
{
    // A source that does not exist is an ordinary result: the call returns false, raises nothing
    // and is still logged.
    libtest::Run run = state.RunScript("out(MapCopy(0, 'Nowhere', 0, 0, 0, true, true, true, true, true))");
    EXPECT_EQ(run.error, "");
    EXPECT_EQ(run.output, std::vector<std::string>{"false"});
    EXPECT_EQ(Log().back(), "MapCopy(Nowhere,0,0,0,true,true,true,true,true)");

    // Half a file is an error instead, and it has to come before the log line and the path region
    // are added.
    work.write("Piece.vyrscn/MapBin0.map", bytes.substr(0, bytes.size() / 2));
    const size_t lines = Log().size();
    run = state.RunScript("out(MapCopy(0, 'Piece', 0, 0, 0, true, true, true, true, true))");
    EXPECT_EQ(run.error, "MapCopy source map is cut short");
    EXPECT_TRUE(run.output.empty());
    EXPECT_EQ(Log().size(), lines);
    EXPECT_TRUE(map.PathMap->pending.empty());

    // Eight arguments after the receiver, one fewer than the full call.
    run = state.RunScript("MapCopy(0, 'Piece', 0, 0, 0, true, true, true, true)");
    EXPECT_NE(run.error, "");
}

} // namespace
