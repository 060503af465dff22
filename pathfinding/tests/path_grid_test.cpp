#include "pathfinding/path_grid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using cell_set = std::set<std::pair<int, int>>;

cpath_grid open_grid(int w, int h, uint8_t fill = 4)
{
    cpath_grid g;
    g.init(0, w, h, fill);
    return g;
}

// The cells that differ from the fill value.
cell_set written(const cpath_grid& g, uint8_t fill)
{
    cell_set out;
    for (int y = 0; y < g.height; ++y)
        for (int x = 0; x < g.width; ++x)
            if (g.get(x, y) != fill)
                out.insert({x, y});
    return out;
}

std::vector<std::string> rows(const cpath_grid& g)
{
    std::vector<std::string> out;
    for (int y = 0; y < g.height; ++y) {
        std::string row;
        for (int x = 0; x < g.width; ++x)
            row += static_cast<char>('0' + g.get(x, y));
        out.push_back(row);
    }
    return out;
}

TEST(PathGrid, InitSizesAndOutsideAccess)
{
    cpath_grid g;
    g.init(1, 64, 48, 0);
    EXPECT_EQ(g.level, 1u);
    EXPECT_EQ(g.blocks_across, 4);
    EXPECT_EQ(g.blocks_down, 3);
    EXPECT_EQ(g.cell_count, 64 * 48);
    EXPECT_EQ(g.clip_x1, 0);
    g.set(3, 2, 4);
    EXPECT_EQ(g.get(cpath_cell{3, 2}), 4);
    for (auto [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {64, 0}, {0, 48}}) {
        g.set(x, y, 4);  // dropped
        EXPECT_EQ(g.get(x, y), 0) << x << "," << y;
    }
    EXPECT_EQ(written(g, 0), (cell_set{{3, 2}}));
}

TEST(PathGrid, FillRectClampsAndIgnoresClip)
{
    cpath_grid g = open_grid(8, 8);
    g.fill_rect(-3, 6, 2, 20, 0);
    EXPECT_EQ(written(g, 4), (cell_set{{0, 6}, {1, 6}, {0, 7}, {1, 7}}));
}

TEST(PathGrid, ShapeFillsWithoutClipWriteOnlyTheDiscCentre)
{
    cpath_grid g = open_grid(16, 16);
    g.fill_quad({2, 2}, {8, 2}, {8, 8}, {2, 8});
    g.fill_triangle({2, 2}, {8, 2}, {2, 8}, 0);
    EXPECT_TRUE(written(g, 4).empty());
    g.fill_disc({5.5f, 5.5f}, 3.0f, 0);
    EXPECT_EQ(written(g, 4), (cell_set{{5, 5}}));
}

TEST(PathGrid, DiscCells)
{
    struct disc_case {
        float cx, cy, r;
        cell_set cells;
    };
    const std::vector<disc_case> cases = {
        {10.9f, 10.9f, 0.3f, {{10, 10}}},
        {10.5f, 10.5f, 1.0f, {{10, 9}, {9, 10}, {10, 10}, {11, 10}, {10, 11}}},
        {1.0f, 1.0f, 1.5f, {{0, 0}, {1, 0}, {2, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}}},
    };
    for (const disc_case& c : cases) {
        cpath_grid g = open_grid(20, 20);
        g.set_clip(0, 0, 20, 20);
        g.fill_disc({c.cx, c.cy}, c.r, 0);
        EXPECT_EQ(written(g, 4), c.cells) << c.cx << "," << c.cy << " r " << c.r;
    }
}

// A span's right end at the clip's x1 is written by the polygon fills, whose
// spans are inclusive, but not by the disc, whose clip x1 is exclusive.
TEST(PathGrid, RightClipEdgeIsInclusiveForPolygonsOnly)
{
    cpath_grid quad = open_grid(16, 16);
    quad.set_clip(0, 0, 6, 16);
    quad.fill_quad({2.0f, 2.0f}, {9.5f, 2.0f}, {9.5f, 3.9f}, {2.0f, 3.9f});
    EXPECT_EQ(written(quad, 4),
              (cell_set{{2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {2, 3}, {3, 3}, {4, 3}, {5, 3}, {6, 3}}));

    cpath_grid tri = open_grid(16, 16);
    tri.set_clip(0, 0, 6, 16);
    tri.fill_triangle({0.0f, 0.0f}, {12.0f, 0.0f}, {0.0f, 12.0f}, 0);
    EXPECT_EQ(tri.get(6, 0), 0);  // the row's span reaches column 11; clipped at 6 inclusive
    EXPECT_EQ(tri.get(7, 0), 4);

    cpath_grid disc = open_grid(16, 16);
    disc.set_clip(0, 0, 6, 16);
    disc.fill_disc({4.5f, 8.5f}, 3.0f, 0);
    EXPECT_EQ(disc.get(5, 8), 0);
    EXPECT_EQ(disc.get(6, 8), 4);
    EXPECT_EQ(disc.get(7, 8), 4);
}

TEST(PathGrid, ClipRowsBottomExclusive)
{
    cpath_grid g = open_grid(16, 16);
    g.set_clip(0, 3, 16, 5);
    g.fill_quad({1.0f, 1.0f}, {4.0f, 1.0f}, {4.0f, 9.0f}, {1.0f, 9.0f});
    cell_set expected;
    for (int y = 3; y < 5; ++y)
        for (int x = 1; x <= 4; ++x)
            expected.insert({x, y});
    EXPECT_EQ(written(g, 4), expected);
}

TEST(PathGrid, TriangleSpansAndHorizontalEdges)
{
    // Right triangle with a horizontal top edge: rows 0..3, each from column 0
    // to where the slanted edge crosses the row centre.
    cpath_grid g = open_grid(8, 8, 0);
    g.set_clip(0, 0, 8, 8);
    g.fill_triangle({0.0f, 0.0f}, {4.0f, 0.0f}, {0.0f, 4.0f}, 4);
    EXPECT_EQ(rows(g), (std::vector<std::string>{"44440000", "44400000", "44000000", "40000000",
                                                  "00000000", "00000000", "00000000", "00000000"}));

    cpath_grid flat = open_grid(8, 8, 0);
    flat.set_clip(0, 0, 8, 8);
    flat.fill_triangle({1.0f, 2.5f}, {5.0f, 2.5f}, {3.0f, 2.5f}, 4);
    EXPECT_TRUE(written(flat, 0).empty());
}

// A row whose crossings all lie left of column 0 still writes column 0.
TEST(PathGrid, QuadLeftOfTheGridWritesColumnZero)
{
    cpath_grid g = open_grid(8, 8);
    g.set_clip(0, 0, 8, 8);
    g.fill_quad({-6.0f, 1.0f}, {-2.0f, 1.0f}, {-2.0f, 2.9f}, {-6.0f, 2.9f});
    EXPECT_EQ(written(g, 4), (cell_set{{0, 1}, {0, 2}}));
}

TEST(PathGrid, ConcaveQuadFillsBetweenOuterCrossings)
{
    cpath_grid g = open_grid(12, 12);
    g.set_clip(0, 0, 12, 12);
    // A chevron: the notch at (5, 4) does not leave a gap in the rows it cuts.
    g.fill_quad({1.0f, 1.0f}, {5.0f, 4.0f}, {9.0f, 1.0f}, {5.0f, 8.0f});
    EXPECT_EQ(g.get(5, 2), 0);
    EXPECT_EQ(g.get(2, 2), 0);
    EXPECT_EQ(g.get(8, 2), 0);
}

TEST(PathGrid, ClearanceRingsOfAnEmptyGrid)
{
    cpath_grid g = open_grid(20, 20);
    g.block_border();
    g.reset_clearance(0, 0, 20, 20);
    g.compute_clearance(0, 0, 20, 20);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            const int ring = std::min(std::min(x, y), std::min(19 - x, 19 - y));
            EXPECT_EQ(g.get(x, y), std::min(ring, 4)) << x << "," << y;
        }
}

// Diagonal steps count as 1: the square of cells around a blocked cell.
TEST(PathGrid, ClearanceAroundOneBlockedCell)
{
    cpath_grid g = open_grid(16, 16);
    g.set(7, 7, 0);
    g.compute_clearance(0, 0, 16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const int d = std::max(std::abs(x - 7), std::abs(y - 7));
            EXPECT_EQ(g.get(x, y), std::min(d, 4)) << x << "," << y;
        }
}

// The transform writes the ring just outside its rectangle but reads no
// further: a wall out there is not seen.
TEST(PathGrid, ClearanceRectangleBounds)
{
    cpath_grid g = open_grid(16, 16);
    g.set(2, 8, 0);
    g.compute_clearance(4, 0, 12, 16);
    EXPECT_EQ(g.get(3, 8), 4);
    EXPECT_EQ(g.get(4, 8), 4);
    g.fill_rect(0, 0, 16, 16, 4);
    g.set(6, 8, 0);
    g.compute_clearance(6, 8, 7, 9);
    EXPECT_EQ(g.get(5, 8), 1);
    EXPECT_EQ(g.get(7, 9), 1);
    EXPECT_EQ(g.get(8, 8), 4);
}

TEST(PathGrid, ResetClearanceKeepsBlockedCells)
{
    cpath_grid g = open_grid(8, 8);
    g.fill_rect(0, 0, 8, 8, 2);
    g.set(3, 3, 0);
    g.reset_clearance(-2, -2, 5, 5);
    EXPECT_EQ(g.get(4, 4), 4);
    EXPECT_EQ(g.get(3, 3), 0);
    EXPECT_EQ(g.get(5, 5), 2);
}

// The cells a line tests: each alone, when blocked, blocks the line.
TEST(PathGrid, LineTestsTheCellsOnBothSides)
{
    struct line_case {
        cpath_cell a, b;
        cell_set tested;
    };
    const std::vector<line_case> cases = {
        {{0, 2}, {5, 0}, {{1, 2}, {2, 2}, {3, 1}, {4, 1}, {4, 0}, {3, 0}, {2, 1}, {1, 1}}},
        {{2, 0}, {0, 5}, {{2, 1}, {2, 2}, {1, 3}, {1, 4}, {0, 4}, {0, 3}, {1, 2}, {1, 1}}},
        {{0, 0}, {4, 0}, {{1, 0}, {2, 0}, {3, 0}}},
    };
    for (const line_case& c : cases) {
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) {
                cpath_grid g = open_grid(6, 6);
                g.set(x, y, 1);
                const bool blocked = g.line_clear(c.a, c.b, 2);
                EXPECT_EQ(blocked, c.tested.count({x, y}) == 1) << x << "," << y;
            }
    }
}

TEST(PathGrid, LineDiagonalMoveNeedsOneSideCell)
{
    cpath_grid g = open_grid(4, 4);
    g.set(1, 0, 0);
    EXPECT_TRUE(g.line_clear({0, 0}, {2, 1}, 1));  // (1, 0) is on the walk from (0, 0)
    g = open_grid(4, 4);
    g.set(1, 1, 0);
    EXPECT_TRUE(g.line_clear({0, 0}, {2, 1}, 1));  // (1, 1) is on the walk from (2, 1)
    // A pure diagonal with both side cells of one move blocked.
    g = open_grid(4, 4);
    g.set(1, 0, 0);
    g.set(0, 1, 0);
    EXPECT_TRUE(g.line_clear({0, 0}, {2, 2}, 1));
    g.set(0, 1, 4);
    EXPECT_FALSE(g.line_clear({0, 0}, {2, 2}, 1));
}

TEST(PathGrid, LineEndsAreNeverTested)
{
    cpath_grid g = open_grid(4, 4, 0);
    EXPECT_FALSE(g.line_clear({1, 1}, {1, 1}, 4));
    EXPECT_FALSE(g.line_clear({1, 1}, {2, 2}, 4));
    EXPECT_FALSE(g.line_clear({1, 1}, {1, 2}, 4));
    EXPECT_TRUE(g.line_clear({0, 0}, {2, 0}, 1));
    g.set(1, 0, 1);
    EXPECT_FALSE(g.line_clear({0, 0}, {2, 0}, 1));
    EXPECT_TRUE(g.line_clear({0, 0}, {2, 0}, 2));
}

} // namespace
