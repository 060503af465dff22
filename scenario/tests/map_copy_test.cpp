// Map copy: placement and clipping of the copied terrain, the flags, the
// object phase with its placement transform, folder and archive sources, and
// missing, cut and refused sources.
#include "pathfinding/gpathmap.h"
#include "scenario/ai_map.h"
#include "scenario/map_copy.h"
#include "scenario/placement.h"
#include "scenario/scenario.h"
#include "script/state.h"
#include "testsupport/program_log.h"
#include "testsupport/sim/test_sim_host.h"
#include "testsupport/temp_dir.h"
#include "util/log.h"
#include "util/memfile.h"
#include "util/zip_archive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// One list of text lines that the script functions, the host and the deferred object all append
// to, so a test can check the order of events across them. It outlives each test, so the fixture's
// constructor empties it, and tests that copy more than once clear it themselves.
std::vector<std::string>& record()
{
    static std::vector<std::string> calls;
    return calls;
}

// The map the script functions look at. They are plain functions with no fixture to reach, so the
// constructor sets this before any script can run; it is meaningful only while that fixture lives.
GAIMap* probed = nullptr;

// An object whose creation event the copy defers; notes the event.
class Deferred : public GMapObjectBase {
public:
    void LinkToSector(GAIMapSector*) override {}
    void UnlinkFromSector(GAIMapSector*) override {}
    void MarkSectorChanged(GAIMapSector*) override {}
    bool HeartBeat(int, const bool*, uint32_t*) override { return false; }
    // The comma operator pushes nil first and then returns 1, the number of results pushed.
    int PushScriptValue(LuaState* L) override { return L->PushNil(), 1; }
    void PlaceGFXObjects(float, float, float) override {}
    // The only event of interest: the flag tells whether the creation event is to fire, and the
    // record keeps both forms apart.
    void OnCreation(LuaState*, bool fire) override { record().push_back(fire ? "created fire=1" : "created fire=0"); }
};
// A static object, since the map's deferred list takes its bare address and nothing in these tests
// may free it.
Deferred deferred;

// The host notes the script-name switch in the record.
struct NamesHost : GTestSimHost {
    void SetNoScriptNames(bool on) override { record().push_back(on ? "no names" : "names"); }
};

// probe(x, y): notes the map's object-phase state and where the placement puts (x, y).
int Probe(LuaState* L)
{
    const float x = L->Slot(1)->n, y = L->Slot(2)->n;
    const float* m = probed->Placement;
    // Placement is used as two rows of three: m[0..2] give x and m[3..5] give y, each row ending
    // in its offset. The casts cut fractions off, so the tests pick points that land on whole
    // units.
    record().push_back("probe ids=" + std::to_string(probed->NewObjectIDs) +
                       " active=" + std::to_string(probed->PlacementActive) + " " +
                       std::to_string(static_cast<int>(m[0] * x + m[1] * y + m[2])) + "," +
                       std::to_string(static_cast<int>(m[3] * x + m[4] * y + m[5])));
    return 0;
}

// phase(): notes the load flag and whether a new object's creation event would run now.
int Phase(LuaState* L)
{
    record().push_back("phase loading=" + std::to_string(load_flags().loading) +
                       " fires=" + std::to_string(probed->Scenario()->CreationFiresNow()));
    return 0;
}

// defer(): an object made in the object phase waits for its creation event.
int Defer(LuaState* L)
{
    // Puts the object on the list directly, without making one through the script, so the test
    // sees just how the copy empties the list.
    probed->DeferredCreations.push_back(&deferred);
    return 0;
}

class MapCopy : public testing::Test {
protected:
    // The map is created through the scenario, which owns the host link that the object phase
    // needs. This works in the initializer list because scenario is declared before the reference,
    // and host before scenario.
    MapCopy() : map(*scenario.NewMap("Target", 160, 160))
    {
        testsupport::use_temporary_appdata();
        record().clear();
        probed = &map;
        L.Open();
        L.RegisterFunction("probe", Probe);
        L.RegisterFunction("phase", Phase);
        L.RegisterFunction("defer", Defer);
        // Drops any regions queued so far, so what a test finds here afterwards comes from the
        // copy.
        map.PathMap->pending.clear();
        // An empty rectangle: lower bounds at the largest int and upper bounds at the smallest, so
        // the first change sets all four and the tests can compare the exact area touched. The
        // minimum is spelled as a subtraction because 2147483648 does not fit an int.
        map.DirtyX0 = map.DirtyY0 = 2147483647;
        map.DirtyX1 = map.DirtyY1 = -2147483647 - 1;
    }

    // The bytes of a w x h source whose vertex (c, k) stands at 1 + c + 100 k.
    static std::string SourceBytes(int w, int h)
    {
        GAIMapHost quiet;
        GAIMap source(quiet, 0, "Source", w, h);
        // Both loops include the upper bound: a map of w x h cells has (w + 1) x (h + 1) vertices,
        // stored row by row.
        for (int k = 0; k <= h; ++k)
            for (int c = 0; c <= w; ++c) {
                const int v = k * (w + 1) + c;
                // Each vertex gets a value that tells where it came from. In a 64 x 32 source the
                // far corner (64, 32) holds 1 + 64 + 3200 = 3265, so one height shows both
                // position and rotation.
                source.Heights[v] = static_cast<int16_t>(1 + c + 100 * k);
                source.Layers[3][v] = 7;
                source.Water[v].Height = 55;
            }
        stx::memfile::writer out;
        source.WriteMapBin(out);
        return std::string(reinterpret_cast<const char*>(out.data()), out.buffer().size());
    }
    // Writes a source as a folder under the temporary working folder; a second call with the same
    // name replaces the files it writes. Callers pass the name without its suffix. Object text
    // goes to sector (0, 0), and with empty text no object file is written, though one from an
    // earlier call stays.
    void WriteFolder(const std::string& name, const std::string& bytes, const std::string& objects = "")
    {
        work.write(name + ".vyrscn/MapBin0.map", bytes);
        if (!objects.empty())
            work.write(name + ".vyrscn/MapObject0_0_0.txt", objects);
    }
    // Switches all three terrain parts on; tests of other flags change the result before they use
    // it.
    GMapCopyParameters Params(const std::string& name, int r, int cx, int cy)
    {
        GMapCopyParameters p;
        p.name = name;
        p.rotation = r;
        p.cx = cx;
        p.cy = cy;
        p.copy_terrain = p.copy_heights = p.copy_water = true;
        return p;
    }
    int Height(int c, int r) const { return map.Heights[r * map.VertexColumns + c]; }
    std::string LastLog() const { return testsupport::log_lines(program_log().file_path()).back(); }

    testsupport::temp_dir work;
    testsupport::scoped_cwd in_work{work.path()};
    NamesHost host;
    GScenario scenario{host};
    GAIMapHost quiet; // maps outside any scenario
    LuaState L;
    GAIMap& map;
};

TEST_F(MapCopy, AQuarterTurnPlacesTheSourceAroundTheCentre)
{
    WriteFolder("Piece", SourceBytes(64, 32));
    ASSERT_TRUE(map.MapCopy(Params("Piece", 1, 100, 100), &L));
    // A quarter turn swaps the sides, so the 64 x 32 source covers 32 x 64 vertices' worth of
    // cells: bx = 100 - 16 and by = 100 - 32.
    EXPECT_EQ(LastLog(), "bx=84 by=68 CopyTerrain=true Rotate=1");
    // With rotation 1, source (c, k) lands on (bx + 32 - k, by + c), so (0, 0) goes to (84 + 32,
    // 68).
    EXPECT_EQ(Height(116, 68), 1) << "source vertex (0, 0)";
    EXPECT_EQ(Height(116, 132), 65) << "source vertex (64, 0)";
    EXPECT_EQ(Height(84, 68), 3201) << "source vertex (0, 32)";
    EXPECT_EQ(Height(84, 132), 3265);
    // One column left of the copied area, which must keep its old height.
    EXPECT_EQ(Height(83, 68), 0);
    EXPECT_EQ(map.Layers[3][68 * map.VertexColumns + 100], 7);
    EXPECT_EQ(map.Water[68 * map.VertexColumns + 100].Height, 55);
    // The dirty bounds are inclusive vertex positions, from (bx, by) to (bx + 32, by + 64).
    EXPECT_EQ((std::vector<int>{map.DirtyX0, map.DirtyY0, map.DirtyX1, map.DirtyY1}),
              (std::vector<int>{84, 68, 116, 132}));
}

TEST_F(MapCopy, EveryRotationMapsTheSourceCornerAndTheCentre)
{
    WriteFolder("Piece", SourceBytes(32, 16));
    struct Case {
        int r;
        int corner_x, corner_y; // where source vertex (0, 0) lands
        std::string line;
    };
    // The source is 32 x 16 around (50, 50). Even rotations start at (50 - 16, 50 - 8), odd ones
    // at (50 - 8, 50 - 16). Rotations outside 0 to 3 wrap: -1 acts and logs as 3, and 6 as 2.
    const Case cases[] = {
        {0, 34, 42, "bx=34 by=42 CopyTerrain=true Rotate=0"},
        {1, 58, 34, "bx=42 by=34 CopyTerrain=true Rotate=1"},
        {2, 66, 58, "bx=34 by=42 CopyTerrain=true Rotate=2"},
        {3, 42, 66, "bx=42 by=34 CopyTerrain=true Rotate=3"},
        {-1, 42, 66, "bx=42 by=34 CopyTerrain=true Rotate=3"},
        {6, 66, 58, "bx=34 by=42 CopyTerrain=true Rotate=2"},
    };
    for (const Case& c : cases) {
        // Without this, a height of 1 left at the same corner by an earlier case could let a later
        // one pass, as for rotations 3 and -1.
        std::fill(map.Heights.begin(), map.Heights.end(), 0);
        record().clear();
        // The probes ask for the source's origin and its centre. One cell is 32 units, so the
        // centre of 32 x 16 cells is (512, 256).
        WriteFolder("Piece", SourceBytes(32, 16), "probe(0, 0) probe(512, 256)");
        ASSERT_TRUE(map.MapCopy(Params("Piece", c.r, 50, 50), &L));
        EXPECT_EQ(LastLog(), c.line) << c.r;
        EXPECT_EQ(Height(c.corner_x, c.corner_y), 1) << c.r;
        // Entry 0 is the host's script-name switch, so the two probes are entries 1 and 2.
        ASSERT_GE(record().size(), 3u);
        EXPECT_EQ(record()[1], "probe ids=1 active=1 " + std::to_string(32 * c.corner_x) + "," +
                                   std::to_string(32 * c.corner_y))
            << c.r;
        EXPECT_EQ(record()[2], "probe ids=1 active=1 1600,1600") << "the source's centre lands on (32 cx, 32 cy)";
    }
}

TEST_F(MapCopy, TheObjectPhaseSwitchesTheEngineStateInOrder)
{
    // A 32 x 32 source has 2 x 2 sectors of 16 cells, so object files count for sector indexes 0
    // and 1 only, and the file for (2, 0) must leave no probe in the record.
    WriteFolder("Piece", SourceBytes(32, 32), "probe(0, 0) phase()");
    work.write("Piece.vyrscn/MapObject0_1_1.txt", "probe(16, 16) defer()");
    work.write("Piece.vyrscn/MapObject0_2_0.txt", "probe(99, 99)"); // beyond the source's sectors
    // Centre (16, 16) puts a 32 x 32 source at (0, 0) unturned, so the probes come back with the
    // coordinates they were given.
    GMapCopyParameters p = Params("Piece", 0, 16, 16);
    p.keep_script_names = true;
    p.update_path_map = true;
    ASSERT_TRUE(map.MapCopy(p, &L));
    // The name switch comes first, then the sector scripts with creation events held back, then
    // the switch back. The deferred object's event fires last, after names are restored.
    EXPECT_EQ(record(), (std::vector<std::string>{"names", "probe ids=1 active=1 0,0", "phase loading=1 fires=0",
                                                  "probe ids=1 active=1 16,16", "names", "created fire=1"}));
    EXPECT_EQ(load_flags().loading, 0);
    EXPECT_TRUE(host.creation_events.empty()) << "the copy's entry of the creation-event stack is gone";
    EXPECT_TRUE(map.DeferredCreations.empty());
    // The rest of the engine state must be put back as well: no new IDs, no active placement and a
    // transform reset to the identity, or objects made later would be moved by the old copy.
    EXPECT_FALSE(map.NewObjectIDs);
    EXPECT_FALSE(map.PlacementActive);
    EXPECT_EQ(map.Placement[0], 1.0f);
    EXPECT_EQ(map.Placement[2], 0.0f);
    ASSERT_EQ(map.PathMap->pending.size(), 1u);
    // The region is in world units: 32 cells of 32 units make 1024.
    const cpathmap_update_region& region = map.PathMap->pending.front();
    EXPECT_EQ((std::vector<float>{region.x0, region.y0, region.x1, region.y1}),
              (std::vector<float>{0.0f, 0.0f, 1024.0f, 1024.0f}));

    record().clear();
    p.keep_script_names = false;
    p.update_path_map = false;
    // Removes the region queued by the first copy, so the empty list below proves that the flag
    // alone decides.
    map.PathMap->pending.clear();
    ASSERT_TRUE(map.MapCopy(p, &L));
    EXPECT_EQ(record()[0], "no names");
    EXPECT_TRUE(map.PathMap->pending.empty());
}

TEST_F(MapCopy, ALargerSourceIsClippedToTheMap)
{
    GAIMap small(quiet, 1, "Small", 32, 32);
    // The constructor prepares only the fixture's own map, so this one needs its empty dirty
    // rectangle set here.
    small.DirtyX0 = small.DirtyY0 = 2147483647;
    small.DirtyX1 = small.DirtyY1 = -2147483647 - 1;
    WriteFolder("Big", SourceBytes(64, 64));
    ASSERT_TRUE(small.MapCopy(Params("Big", 0, 16, 16), &L));
    EXPECT_EQ(LastLog(), "bx=-16 by=-16 CopyTerrain=true Rotate=0");
    // With bx and by at -16, target vertex (0, 0) takes source vertex (16, 16), which holds 1 + 16
    // + 1600 = 1617.
    EXPECT_EQ(small.Heights[0], 1 + 16 + 1600);
    // The last vertex of the 33 x 33 grid takes source vertex (48, 48), and the dirty bounds stop
    // at the map's edge rather than at the source's.
    EXPECT_EQ(small.Heights[32 * 33 + 32], 1 + 48 + 4800);
    EXPECT_EQ((std::vector<int>{small.DirtyX0, small.DirtyY0, small.DirtyX1, small.DirtyY1}),
              (std::vector<int>{0, 0, 32, 32}));
}

TEST_F(MapCopy, WithEveryFlagOffOnlyTheObjectsCome)
{
    WriteFolder("Piece", SourceBytes(32, 32), "probe(0, 0)");
    GMapCopyParameters p = Params("Piece", 0, 80, 80);
    p.copy_terrain = p.copy_heights = p.copy_water = false;
    const std::vector<int16_t> heights = map.Heights;
    const std::vector<GWaterRecord> water = map.Water;
    ASSERT_TRUE(map.MapCopy(p, &L));
    EXPECT_EQ(LastLog(), "bx=64 by=64 CopyTerrain=false Rotate=0");
    EXPECT_EQ(map.Heights, heights);
    // Compares the records as raw bytes, so a change in any field shows up.
    EXPECT_EQ(std::memcmp(map.Water.data(), water.data(), water.size() * sizeof(GWaterRecord)), 0);
    EXPECT_EQ(map.Layers[3][80 * map.VertexColumns + 80], 0);
    // The object phase ignores the terrain flags and still shifts by bx and by: 64 cells x 32
    // units = 2048.
    EXPECT_EQ(record()[1], "probe ids=1 active=1 2048,2048");
}

TEST_F(MapCopy, AnArchiveSourceWorksLikeAFolder)
{
    {
        // The archive takes the place of the folder under the same name, with members named like
        // the folder's files. The inner scope ends the writer before the copy opens the archive.
        stx::zip::archive_writer archive(work.path() + "/Packed.vyrscn");
        archive.write_member("MapBin0.map", SourceBytes(32, 32));
        archive.write_member("MapObject0_0_0.txt", "probe(0, 0)");
        ASSERT_TRUE(archive.close());
    }
    ASSERT_TRUE(map.MapCopy(Params("Packed", 0, 16, 16), &L));
    EXPECT_EQ(Height(0, 0), 1);
    EXPECT_EQ(record()[1], "probe ids=1 active=1 0,0");
}

TEST_F(MapCopy, MissingCutAndRefusedSourcesChangeNothing)
{
    const size_t lines = testsupport::log_lines(program_log().file_path()).size();
    // A source that isn't there is an ordinary false, with no log line and no script-name switch.
    // A damaged one, below, throws.
    EXPECT_FALSE(map.MapCopy(Params("Nowhere", 0, 16, 16), &L));
    EXPECT_TRUE(record().empty());
    EXPECT_EQ(testsupport::log_lines(program_log().file_path()).size(), lines) << "no message";

    const std::string whole = SourceBytes(32, 32);
    std::string refused = whole;
    // The name "Source" takes 6 bytes after its 4-byte length, so offset 10 is the low byte of the
    // width.
    refused[4 + 6] = 20; // width 20: not whole sectors
    const std::vector<int16_t> heights = map.Heights;
    // The three sources lack their last byte, end 2 bytes into the heights after the 18-byte
    // header, or have a refused width.
    for (const std::string& bytes : {whole.substr(0, whole.size() - 1), whole.substr(0, 20), refused}) {
        WriteFolder("Broken", bytes, "probe(0, 0)");
        EXPECT_THROW(map.MapCopy(Params("Broken", 0, 16, 16), &L), GMapCopyException);
        // Even the source that lacks just its last water byte leaves the heights alone, so the
        // copy must have read the whole source before it changes the target.
        EXPECT_EQ(map.Heights, heights);
        EXPECT_TRUE(record().empty());
        EXPECT_EQ(map.DirtyX1, -2147483647 - 1);
    }
}

} // namespace
