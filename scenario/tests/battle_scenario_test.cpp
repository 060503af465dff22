// The shipped sample battle is what its sources and the tool write: the
// scenario folder's members and the bridge's walk mesh, byte for byte.
#include "game/unit_object.h"
#include "pathfinding/gpathmap.h"
#include "pathfinding/path_mesh_cache.h"
#include "scenario/ai_map.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "util/memfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Binary mode keeps the bytes as they are on disk, which the byte-for-byte comparison needs. A
// file that cannot be opened gives an empty string rather than an error, so a caller has to check
// for emptiness where a missing file matters.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(BattleScenario, TheShippedBattleIsWhatItsSourcesWrite)
{
    testsupport::temp_dir out;
    const std::filesystem::path source = BRX_SOURCE_DIR;
    // The single quotes keep a path with spaces as one shell argument. BRX_MKSCENARIO has to be a
    // string literal, since it is joined to its neighbours by literal concatenation.
    const std::string command = "'" + (source / "scripts/make_battle.sh").string() + "' '" BRX_MKSCENARIO "' '" +
                                out.path() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::filesystem::path shipped = source / "data";
    const char* files[] = {"Scenarios/Battle.vyrscn/MapBin0.map", "Scenarios/Battle.vyrscn/ScenarioProperties.txt",
                           "Scenarios/Battle.vyrscn/MapObject0.txt", "Scenarios/Battle.vyrscn/LevelScript.txt",
                           "Resource/Unit/Battle/Bridge.vyk"};
    for (const char* file : files) {
        SCOPED_TRACE(file);
        const std::string written = read_file(std::filesystem::path(out.path()) / file);
        // Without this check, a file missing from both places would compare equal, as two empty
        // strings.
        ASSERT_FALSE(written.empty());
        // Comparing inside EXPECT_TRUE keeps the file contents out of the failure output, and the
        // loop still goes on to the remaining files.
        EXPECT_TRUE(written == read_file(shipped / file)) << "run scripts/make_battle.sh build/scenario/mkscenario";
    }
    // Comparing the listed files cannot notice an extra one, so the folder is counted as well:
    // four of the five paths above lie in it, the bridge's mesh lies under Resource.
    size_t members = 0;
    for (const auto& entry : std::filesystem::directory_iterator(shipped / "Scenarios/Battle.vyrscn"))
        members += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(members, 4u) << "the shipped folder holds only what the tool writes";
}

class PathHost : public GAIMapHost {
public:
    GMapSettings MapSettings() const override
    {
        GMapSettings s;
        s.PathMapUpdatePerStepLimit = 1;
        return s;
    }
};

// The shipped map's path map on the ground: hills and river shut off, the two
// banks joined only round the river's southern end, the bridge's ramps on
// open ground.
TEST(BattleScenario, TheMapLeavesTheBridgeAndTheLongWayRound)
{
    testsupport::use_temporary_appdata();
    const std::string bytes = read_file(std::filesystem::path(BRX_SOURCE_DIR) / "data/Scenarios/Battle.vyrscn/MapBin0.map");
    auto reader = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    PathHost host;
    GAIMap map(host, 0, *reader);
    ASSERT_EQ(map.Width, 128);
    ASSERT_EQ(map.Height, 128);
    // Whatever is queued already is dropped and one region over the whole map takes its place, so
    // the single call below has the whole map to work on.
    map.PathMap->pending.clear();
    map.PathMap->add_update_region({0.0f, 0.0f, map.WorldWidth, map.WorldHeight});
    map.ProcessPathMapUpdates(false);
    const gpathmap& paths = *map.PathMap;
    const float r = 6.0f;
    // Both ends lie at level 0, the last member of the location; the bridge test below uses 1
    // there for the deck.
    const auto reach = [&](float ax, float ay, float bx, float by) {
        return paths.can_reach({ax, ay, 0}, {bx, by, 0}, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, r);
    };
    const gpath_location west{1400, 1536, 0}, east{2700, 1536, 0};
    EXPECT_TRUE(paths.is_passable(west, r));
    EXPECT_TRUE(paths.is_passable(east, r));
    EXPECT_TRUE(reach(west.x, west.y, east.x, east.y)) << "round the river's end";
    EXPECT_TRUE(reach(west.x, west.y, 2048, 3600)) << "south of the river's end";
    EXPECT_TRUE(paths.is_passable({2048 - 240, 1536, 0}, r)) << "west ramp foot";
    EXPECT_TRUE(paths.is_passable({2048 + 240, 1536, 0}, r)) << "east ramp foot";
    const struct {
        const char* what;
        float x, y;
    } shut_off[] = {
        {"the north-west hill top", 600, 600}, {"the north-east hill top", 3300, 500},
        {"the river bed", 2000, 1200},         {"the pier", 2048, 1536},
    };
    for (const auto& c : shut_off) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(reach(west.x, west.y, c.x, c.y));
        EXPECT_FALSE(reach(east.x, east.y, c.x, c.y));
    }
    // Across the river, north of its end, every row is cut.
    for (float y = 100; y < 3000; y += 100) {
        bool open_row = true;
        // The scan takes up to 76 samples, 4 units apart, and stops at the first blocked one, so
        // open_row stays true only if every sample from 1900 to 2200 is passable. The rows end at
        // y = 2900, short of the open ground checked at y = 3600.
        for (float x = 1900; x <= 2200 && open_row; x += 4)
            open_row = paths.is_passable({x, y, 0}, r);
        EXPECT_FALSE(open_row) << "row y = " << y;
    }
}

// With the bridge standing on its pier, its deck is reachable from both banks.
TEST(BattleScenario, TheBridgeJoinsTheBanks)
{
    testsupport::use_temporary_appdata();
    const std::filesystem::path data = std::filesystem::path(BRX_SOURCE_DIR) / "data";
    const std::string bytes = read_file(data / "Scenarios/Battle.vyrscn/MapBin0.map");
    auto reader = stx::memfile::open_reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
    PathHost host;
    GAIMap map(host, 0, *reader);
    const std::string mesh_bytes = read_file(data / "Resource/Unit/Battle/Bridge.vyk");
    auto mesh_reader = stx::memfile::open_reader(mesh_bytes.data(), static_cast<uint32_t>(mesh_bytes.size()));
    auto mesh = std::make_shared<gpath_mesh_real>();
    ASSERT_TRUE(ReadWalkMeshChunk(*mesh, *mesh_reader));
    GUnitObjectTemplate bridge("Battle-Bridge");
    bridge.WalkMesh = mesh;
    bridge.HasCollision = 0; // as its script says
    const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    // Declared after the map and the template, so the object is destroyed before either of them.
    // It stands at the pier that the test above finds shut off on the ground.
    std::unique_ptr<GUnitObject> o(static_cast<GUnitObject*>(bridge.NewObject(&map, 1, 2048, 1536, 0, 0, forward, up, 0)));
    if (o->Sector)
        o->LinkToSector(o->Sector);
    o->OnCreation(nullptr, false);
    // No map tick runs here, so the sector bounds are brought up to date by hand once the bridge
    // is linked.
    for (int k = 0; k < map.SectorCount; ++k)
        map.sectors[k].UpdateBounds();
    // The bridge's own region carries its lifts; the whole map merges into it.
    map.PathMap->add_update_region({0.0f, 0.0f, map.WorldWidth, map.WorldHeight});
    // The queue is not cleared first as in the test above, since that would throw away the
    // bridge's own region; instead the calls repeat until nothing is pending.
    while (!map.PathMap->pending.empty())
        map.ProcessPathMapUpdates(false);
    const gpathmap& paths = *map.PathMap;
    // The mask of a footman (sub type 1) with a bit of its own.
    const auto reach = [&](gpath_location a, gpath_location b) {
        return paths.can_reach(a, b, (1u << 10) | 1u, 0, 0, 6.0f);
    };
    const gpath_location deck{2048, 1536, 1};
    EXPECT_TRUE(paths.is_passable(deck, 6.0f));
    // The bridge faces along x, so 60 units in y is a step off its side, still at the deck's
    // level.
    EXPECT_FALSE(paths.is_passable({2048, 1536 + 60, 1}, 6.0f)) << "beside the deck";
    EXPECT_TRUE(reach({1400, 1536, 0}, deck));
    EXPECT_TRUE(reach({2700, 1536, 0}, deck));
    // The checks above are EXPECTs, so a failed one still reaches this teardown. The object must
    // leave its sector's list before the unique_ptr deletes it, or the map would be left with a
    // dangling pointer.
    o->OnDestruction();
    if (o->Sector)
        o->UnlinkFromSector(o->Sector);
}

} // namespace
