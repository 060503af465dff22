// Recorded results on the benchmark's 1024 x 1024 map: speed work on the
// searches and the rebuild must leave every id, record and path point as it
// was. A change in a checksum means peers on the old code would disagree.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "pathfinding/pathmap.h"
#include "pathfinding/tests/generated_map.h"
#include "util/worker_pool.h"

namespace {

// Folds area ids, portal records and path points into 64-bit FNV-1a sums and compares them with
// constants. The sum depends on the order of the values, so the loops that feed it are as much
// part of a constant as the map is. The fixture fills one map from a fixed seed and shares it
// between its tests, while the worker test builds the same map anew for each pool size and expects
// the same sums.
struct fnv1a {
    uint64_t value = 14695981039346656037ull;
    void add(int64_t v)
    {
        // Eight bytes go in, lowest first, whatever the machine's byte order; -1 adds eight bytes
        // of 0xFF. FNV-1a needs the xor before the multiplication.
        for (int i = 0; i < 8; ++i) {
            value ^= static_cast<uint64_t>(v >> (8 * i)) & 0xFFu;
            value *= 1099511628211ull;
        }
    }
};

class BenchMapChecksums : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Built once for the suite and owned by it until teardown. A test that changed its cells
        // would alter the sums of those that run after it.
        map_ = new cpathmap(1024, 1024);
        pockets_ = generated_map::fill(*map_, 1234);
    }
    static void TearDownTestSuite()
    {
        delete map_;
        map_ = nullptr;
    }
    static cpathmap* map_;
    static std::vector<generated_map::pocket> pockets_;
};

cpathmap* BenchMapChecksums::map_ = nullptr;
std::vector<generated_map::pocket> BenchMapChecksums::pockets_;

uint64_t AreaChecksum(const cpathmap& map)
{
    fnv1a areas;
    // Two levels, four size classes and 1024 x 1024 cells make 8,388,608 ids.
    for (int32_t level = 0; level < 2; ++level)
        for (int32_t s = 1; s <= 4; ++s)
            for (int32_t y = 0; y < map.height; ++y)
                for (int32_t x = 0; x < map.width; ++x)
                    areas.add(map.areas.area_of(s, x, y, level));
    return areas.value;
}

uint64_t RecordChecksum(const cpathmap& map)
{
    fnv1a records;
    const cpathmap_portals& p = map.portals;
    for (int32_t s = 1; s <= 4; ++s)
        for (int32_t i = 0; i < p.block_count[s - 1]; ++i)
            for (const auto& list : p.blocks[s - 1][i].lists)
                for (const auto& r : list) {
                    records.add(r->corner1.x), records.add(r->corner1.y);
                    records.add(r->corner2.x), records.add(r->corner2.y);
                    records.add(r->level), records.add(r->side_code);
                    for (int32_t side_number = 0; side_number < 2; ++side_number) {
                        // The index serves only to look up the links and is not summed. Adding the
                        // size first separates the two sides, so a link that moves from one to the
                        // other changes the sum.
                        const auto side = p.neighbours_of(r->index, side_number);
                        records.add(static_cast<int64_t>(side.size()));
                        for (const cpath_portal_link& link : side) {
                            const cpath_portal& t = *p.record(link);
                            records.add(t.corner1.x), records.add(t.corner1.y), records.add(t.side_code);
                            records.add(link.side), records.add(link.owned);
                        }
                    }
                }
    return records.value;
}

constexpr uint64_t kAreas = 4481772005766980121u, kRecords = 2136023600926100032u;

TEST_F(BenchMapChecksums, AreaIdsAndPortalRecords)
{
    EXPECT_EQ(AreaChecksum(*map_), kAreas);
    EXPECT_EQ(RecordChecksum(*map_), kRecords);
}

// The floods run as parts on the process's workers: the same IDs and records
// whether none, one or eight take them.
TEST(WorkerCount, LeavesAreaIdsAndPortalRecordsAsTheyAre)
{
    for (const unsigned workers : {0u, 1u, 8u}) {
        // The pool is replaced before the map is built, so that construction and fill already run
        // on it.
        stx::worker_pool::reset_shared(workers);
        cpathmap map(1024, 1024);
        generated_map::fill(map, 1234);
        EXPECT_EQ(AreaChecksum(map), kAreas) << workers << " workers";
        EXPECT_EQ(RecordChecksum(map), kRecords) << workers << " workers";
    }
}

// The benchmark's kind of queries, about one in ten into a closed pocket.
TEST_F(BenchMapChecksums, PathsOfSeededQueries)
{
    // The standard fixes the output of mt19937 but not that of its distributions, hence the plain
    // remainders. The draws must keep their number and order, or every later query changes.
    std::mt19937 random(20261227);
    fnv1a paths;
    for (int i = 0; i < 600; ++i) {
        const auto c = static_cast<uint8_t>(1 + random() % 4);
        const cpath_level_cell from = generated_map::passable_cell(*map_, random, c);
        cpath_level_cell to = generated_map::passable_cell(*map_, random, c);
        if (random() % 10 == 0) {
            const generated_map::pocket& p = pockets_[random() % pockets_.size()];
            to = {(p.x0 + p.x1) / 2, (p.y0 + p.y1) / 2, 0};
        }
        cpath_path path;
        // Result and length are added even when a search fails, so failures count too.
        paths.add(map_->find_path(from, to, c, 0, 0, 0, path));
        paths.add(static_cast<int64_t>(path.size()));
        for (const cpath_point& point : path)
            paths.add(point.x), paths.add(point.y), paths.add(point.level), paths.add(point.kind);
    }
    EXPECT_EQ(paths.value, 5885480524124078055u);
}

} // namespace
