// Random wall edits with incremental rebuilds: the areas must match a
// breadth-first search on the final grids, the clearance must match a rebuild
// of the whole map, a second run of the same edits must give the same ids, and
// the searches' flat copy of the portal links must follow every edit.
#include "pathfinding/pathmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

namespace {

constexpr int map_size = 192;

struct edit {
    int level, x0, y0, x1, y1;
    uint8_t value;
};

std::vector<edit> random_edits(uint32_t seed, int count)
{
    std::mt19937 random(seed);
    auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    std::vector<edit> edits;
    for (int i = 0; i < count; ++i) {
        // Starts run from -4 to 190 and sizes from 1 to 14, so some rectangles hang over an edge
        // or lie wholly outside the map, such as columns -4 to -3.
        const int x0 = pick(-4, map_size - 2), y0 = pick(-4, map_size - 2);
        const int level = pick(0, 3) == 0 ? 1 : 0;
        // The ground starts open and the upper level closed, so about two edits in three go
        // against the starting state: walls on the ground, floor above.
        const uint8_t value = level == 1 ? (pick(0, 2) == 0 ? 0 : 4) : (pick(0, 2) == 0 ? 4 : 0);
        // A braced list is evaluated left to right, which fixes the order of the two pick calls
        // and so the edits a seed gives.
        edits.push_back({level, x0, y0, x0 + pick(1, 14), y0 + pick(1, 14), value});
    }
    return edits;
}

const cpathmap::new_lift_list no_lifts;
const std::set<uint32_t> no_owners;

// With incremental false, all edits are drawn first and one rebuild of the whole map takes them
// in, which gives the reference result.
void run_edits(cpathmap& m, const std::vector<edit>& edits, bool incremental)
{
    // Area ids are 0 until a rebuild has run, and the incremental ones cover only small
    // rectangles, so the whole map needs one first.
    m.rebuild_region(0, 0, map_size, map_size, no_lifts, no_owners);
    for (const edit& e : edits) {
        m.grids[e.level].fill_rect(e.x0, e.y0, e.x1, e.y1, e.value);
        if (incremental)
            m.rebuild_region(e.x0, e.y0, e.x1, e.y1, no_lifts, no_owners);
    }
    if (!incremental)
        m.rebuild_region(0, 0, map_size, map_size, no_lifts, no_owners);
}

// Component numbers of the 4-connected cells with clearance >= s, -1 elsewhere.
std::vector<int> components(const cpath_grid& g, int s)
{
    std::vector<int> label(g.cell_count, -1);
    int next = 0;
    for (int start = 0; start < g.cell_count; ++start) {
        if (label[start] >= 0 || g.cells[start] < s)
            continue;
        // A vector read through head serves as the queue; an index stays valid when push_back
        // moves the storage.
        std::vector<int> queue{start};
        label[start] = next;
        for (size_t head = 0; head < queue.size(); ++head) {
            const int x = queue[head] % g.width, y = queue[head] / g.width;
            const int around[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : around) {
                // Clearance is tested first, so the label of a neighbour below s is not looked up.
                // Labelling a cell when it is pushed, not when it is read, lets it enter the queue
                // only once.
                if (g.get(n[0], n[1]) < s || label[n[1] * g.width + n[0]] >= 0)
                    continue;
                label[n[1] * g.width + n[0]] = next;
                queue.push_back(n[1] * g.width + n[0]);
            }
        }
        ++next;
    }
    return label;
}

// The loop order is fixed, so two results can be compared entry by entry: 2 * 4 * 192 * 192 =
// 294912 ids.
std::vector<uint16_t> all_ids(const cpathmap& m)
{
    std::vector<uint16_t> ids;
    for (int level = 0; level < 2; ++level)
        for (int s = 1; s <= 4; ++s)
            for (int y = 0; y < map_size; ++y)
                for (int x = 0; x < map_size; ++x)
                    ids.push_back(m.areas.area_of(s, x, y, level));
    return ids;
}

class PathmapStress : public ::testing::Test {
protected:
    // The seed is fixed, so every test of the fixture works on the same 200 edits and a failure
    // repeats.
    const std::vector<edit> edits = random_edits(20261227, 200);
};

TEST_F(PathmapStress, AreasMatchABreadthFirstSearch)
{
    cpathmap m(map_size, map_size);
    run_edits(m, edits, true);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> coordinate(0, map_size - 1);
    for (int s = 1; s <= 4; ++s) {
        // One id per component across both levels, and one component per id.
        std::map<std::pair<int, int>, uint16_t> id_of_component;
        // The map above catches a component split over two ids; this one catches two components
        // sharing an id.
        std::map<uint16_t, std::pair<int, int>> component_of_id;
        std::vector<int> labels[2];
        for (int level = 0; level < 2; ++level) {
            labels[level] = components(m.grids[level], s);
            for (int i = 0; i < map_size * map_size; ++i) {
                const uint16_t id = m.areas.area_of(s, i % map_size, i / map_size, level);
                if (labels[level][i] < 0) {
                    ASSERT_EQ(id, 0) << "class " << s << " level " << level << " cell " << i;
                    continue;
                }
                ASSERT_NE(id, 0) << "class " << s << " level " << level << " cell " << i;
                // Labels restart at 0 on each level, so the level has to be part of the key.
                const std::pair<int, int> component{level, labels[level][i]};
                // emplace keeps an entry that already exists and returns it: the first cell of a
                // component records the id, and later cells are held to it.
                const auto [known, added] = id_of_component.emplace(component, id);
                ASSERT_EQ(known->second, id) << "class " << s << " cell " << i;
                const auto [owner, fresh] = component_of_id.emplace(id, component);
                ASSERT_EQ(owner->second, component) << "class " << s << " id " << id;
            }
        }
        // The two level expressions run through all four pairs of levels, 500 times each.
        for (int i = 0; i < 2000; ++i) {
            const cpath_level_cell a{coordinate(random), coordinate(random), i % 2};
            const cpath_level_cell b{coordinate(random), coordinate(random), (i / 2) % 2};
            const int la = labels[a.level][a.y * map_size + a.x];
            const int lb = labels[b.level][b.y * map_size + b.x];
            // With no lifts or teleporters nothing joins the two levels. Testing la alone for -1
            // is enough, since lb must equal it.
            const bool expected = la >= 0 && a.level == b.level && la == lb;
            ASSERT_EQ(m.areas.connected(a, b, s, 0, 0, 0), expected);
        }
    }
}

TEST_F(PathmapStress, IncrementalClearanceEqualsAWholeRebuild)
{
    cpathmap incremental(map_size, map_size), whole(map_size, map_size);
    run_edits(incremental, edits, true);
    run_edits(whole, edits, false);
    for (int level = 0; level < 2; ++level)
        for (int i = 0; i < map_size * map_size; ++i)
            ASSERT_EQ(incremental.grids[level].cells[i], whole.grids[level].cells[i])
                << "level " << level << " cell " << i;
}

TEST_F(PathmapStress, SameEditsGiveTheSameIds)
{
    cpathmap first(map_size, map_size), second(map_size, map_size);
    run_edits(first, edits, true);
    run_edits(second, edits, true);
    EXPECT_EQ(all_ids(first), all_ids(second));
    // next_ids and reusable_ids are compared as well, so a difference that shows in no cell yet
    // still fails.
    EXPECT_EQ(first.areas.next_ids, second.areas.next_ids);
    EXPECT_EQ(first.areas.reusable_ids, second.areas.reusable_ids);
}

// Every live record's links and corner blocks as the search index gives them.
void expect_index_matches_records(const cpathmap& m, int step)
{
    const cpathmap_portals& p = m.portals;
    for (uint32_t i = 0; i < p.record_capacity(); ++i) {
        const cpath_portal* r = p.record(i);
        if (!r)
            continue;
        for (int32_t side = 0; side < 2; ++side) {
            std::vector<cpath_flat_link> flat;
            p.links(i, side).for_each([&](cpath_flat_link link) { flat.push_back(link); });
            const std::vector<cpath_portal_link> expected = p.neighbours_of(i, side);
            // The sizes are checked first, so the loop below cannot run past the end of expected.
            // Links are compared by position, so their order counts too.
            ASSERT_EQ(flat.size(), expected.size()) << "step " << step << " record " << i;
            ASSERT_EQ(p.links(i, side).size(), expected.size()) << "step " << step << " record " << i;
            for (size_t k = 0; k < flat.size(); ++k) {
                const cpath_portal_link& link = expected[k];
                ASSERT_EQ(flat[k].index(), link.index) << "step " << step << " record " << i;
                ASSERT_EQ(flat[k].side(), link.side) << "step " << step << " record " << i;
                ASSERT_EQ(flat[k].owned(), link.owned != 0) << "step " << step << " record " << i;
            }
        }
        const auto blocks = p.corner_blocks(i);
        // Blocks are numbered row by row: with 12 blocks across, corner (37, 20) lies in block
        // column 2 and block row 1, so its block is 1 * 12 + 2 = 14.
        EXPECT_EQ(blocks[0], (r->corner1.y / 16) * p.blocks_across + r->corner1.x / 16);
        EXPECT_EQ(blocks[1], (r->corner2.y / 16) * p.blocks_across + r->corner2.x / 16);
    }
}

// Teleporters come and go between the wall edits, so that records are
// released, their indices reused and far ends unlinked.
TEST_F(PathmapStress, SearchIndexFollowsEveryEdit)
{
    cpathmap m(map_size, map_size);
    m.rebuild_region(0, 0, map_size, map_size, no_lifts, no_owners);
    std::mt19937 random(11);
    std::uniform_int_distribution<int> coordinate(2, map_size - 3);
    for (size_t i = 0; i < edits.size(); ++i) {
        const edit& e = edits[i];
        // Owners cycle from 1 to 4: edit 0 adds a teleporter for owner 1 and edit 40 replaces it,
        // so at most four exist at once.
        if (i % 10 == 0) {
            const auto owner = static_cast<uint32_t>(i / 10 % 4 + 1);
            m.destroy_teleporter(owner);
            ASSERT_TRUE(m.add_teleporter(owner, {coordinate(random), coordinate(random), 0},
                                         {coordinate(random), coordinate(random), 0}, 0, 0, 0));
        }
        m.grids[e.level].fill_rect(e.x0, e.y0, e.x1, e.y1, e.value);
        m.rebuild_region(e.x0, e.y0, e.x1, e.y1, no_lifts, no_owners);
        expect_index_matches_records(m, static_cast<int>(i));
        // A failed ASSERT in the helper leaves only the helper, so without this check the loop
        // would go on after a mismatch.
        if (HasFatalFailure())
            return;
    }
}

} // namespace
