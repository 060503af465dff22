/*
 * Checks the geometry and admission rules of lifts and teleporters, and the rule for garrison
 * room, against values worked out by hand. Lift cases read the derived fields and collect the
 * cells that for_each_segment_cell reports, while one table of masks is run through both portal
 * types. Teleporter cases pass in a callback that records its calls in namespace-level variables,
 * so a case that reads the list clears it first.
 */
#include "pathfinding/portal_owner.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "pathfinding/owner_availability.h"

namespace {

TEST(PortalOwner, LiftDerivedFields)
{
    const cpath_lift lift({2.0f, 1.0f}, {5.0f, 5.0f}, 3, 4);
    // The ends differ by (3, 4), a length of 5, so the unit direction is (0.6, 0.8).
    EXPECT_FLOAT_EQ(lift.direction.x, 0.6f);
    EXPECT_FLOAT_EQ(lift.direction.y, 0.8f);
    // The range along the direction reaches half a unit past both ends: 2 becomes 1.5 and 7
    // becomes 7.5.
    EXPECT_FLOAT_EQ(lift.projection_min, 2.0f - 0.5f);   // 2 x 0.6 + 1 x 0.8
    EXPECT_FLOAT_EQ(lift.projection_max, 7.0f + 0.5f);   // 5 x 0.6 + 5 x 0.8
    EXPECT_FLOAT_EQ(lift.normal.x, 0.8f);
    EXPECT_FLOAT_EQ(lift.normal.y, -0.6f);
    // Both ends give the same offset along the normal: 1.6 - 0.6 = 1 and 4 - 3 = 1.
    EXPECT_FLOAT_EQ(lift.line_offset, 2.0f * 0.8f - 1.0f * 0.6f);
    EXPECT_EQ(lift.mask_low, 3u);
    EXPECT_EQ(lift.mask_high, 4u);
}

TEST(PortalOwner, LiftWithCoincidingEndsPointsAlongX)
{
    // A zero length has no direction to normalise, so (1, 0) is expected instead; the range is
    // then x = 3 widened by 0.5 each way.
    const cpath_lift lift({3.0f, 3.0f}, {3.0f, 3.0f}, 0, 0);
    EXPECT_EQ(lift.direction.x, 1.0f);
    EXPECT_EQ(lift.direction.y, 0.0f);
    EXPECT_FLOAT_EQ(lift.projection_min, 2.5f);
    EXPECT_FLOAT_EQ(lift.projection_max, 3.5f);
    std::vector<std::pair<int, int>> cells;
    lift.for_each_segment_cell([&](int x, int y) { cells.emplace_back(x, y); });
    EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{3, 3}}));
}

TEST(PortalOwner, LiftSegmentCellsIncludeBothEnds)
{
    const cpath_lift lift({0.9f, 2.5f}, {5.2f, 0.1f}, 0, 0);
    std::vector<std::pair<int, int>> cells;
    lift.for_each_segment_cell([&](int x, int y) { cells.emplace_back(x, y); });
    // One cell per column between the whole parts of the ends, (0, 2) and (5, 0). The row falls by
    // 2x/5 rounded down: x = 2 is still in row 2, x = 3 is in row 1.
    EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{0, 2}, {1, 2}, {2, 2}, {3, 1}, {4, 1}, {5, 0}}));
}

TEST(PortalOwner, MaskRule)
{
    struct mask_case {
        uint32_t owner_low, owner_high, unit_low, unit_high;
        bool allowed;
    };
    // The owner must have every bit the unit has, in both words. In the fifth row the low word
    // fits but 0x2 is not in 0x1, so the whole is refused.
    const std::vector<mask_case> cases = {
        {0, 0, 0, 0, true},
        {0xFFFFFFFF, 0xFFFFFFFF, 0x80000001, 0x10, true},
        {0x0F, 0, 0x03, 0, true},
        {0x0F, 0, 0x10, 0, false},
        {0x0F, 0x1, 0x01, 0x2, false},
        {0, 0, 0, 1, false},
    };
    for (const mask_case& c : cases) {
        const cpath_lift lift({0, 0}, {1, 0}, c.owner_low, c.owner_high);
        EXPECT_EQ(lift.allows(c.unit_low, c.unit_high), c.allowed);
        // A lift passes on the mask alone, even with an empty owner test.
        EXPECT_EQ(lift.usable(c.unit_low, c.unit_high, cpath_owner_test{}, 0), c.allowed);
        const cpath_teleporter t(9, {}, {}, c.owner_low, c.owner_high, 0);
        EXPECT_EQ(t.allows(c.unit_low, c.unit_high), c.allowed);
    }
}

std::vector<std::pair<uint32_t, int32_t>> asked;
const void* asked_context = nullptr;
bool record_and_pass_9(const void* context, uint32_t owner, int32_t argument)
{
    asked_context = context;
    asked.emplace_back(owner, argument);
    return owner == 9;
}
const int holder = 0; // what the test reads, handed through as the context
const cpath_owner_test recording_test{record_and_pass_9, &holder};

TEST(PortalOwner, TeleporterUsableAsksTheTestAfterTheMask)
{
    asked.clear();
    const cpath_teleporter t(9, {1, 2, 0}, {3, 4, 1}, 0x1, 0, 7);
    EXPECT_EQ(t.end_clearance, 4);
    EXPECT_TRUE(t.usable(0x1, 0, recording_test, 5));
    EXPECT_FALSE(t.usable(0x2, 0, recording_test, 5));  // refused by the mask, test not asked
    // Two calls leave one entry, which carries the teleporter's owner 9 and the argument 5
    // unchanged.
    EXPECT_EQ(asked, (std::vector<std::pair<uint32_t, int32_t>>{{9, 5}}));
    EXPECT_EQ(asked_context, &holder);
    const cpath_teleporter other(8, {}, {}, 0x1, 0, 0);
    // A unit mask of 0 passes any owner mask, so this refusal comes from the callback, which
    // accepts only 9.
    EXPECT_FALSE(other.usable(0, 0, recording_test, 0));
    EXPECT_TRUE(other.allows(0, 0));
}

TEST(OwnerAvailability, GarrisonRoom)
{
    struct room_case {
        cpath_garrison_numbers numbers;
        int32_t argument;
        bool room;
    };
    const std::vector<room_case> cases = {
        {{2, 1, 4, 3}, 0, true},    // 2 + 1 < 4
        {{2, 2, 4, 9}, 0, false},   // 2 + 2 < 4 fails
        {{2, 9, 4, 3}, 1, true},    // 2 < 3, the second count is not counted
        {{3, 0, 9, 3}, 1, false},
        {{3, 0, 9, 3}, -1, false},  // any non-zero argument asks the second limit
        {{0, 0, 0, 0}, 0, false},
    };
    for (const room_case& c : cases)
        EXPECT_EQ(cpath_garrison_has_room(c.numbers, c.argument), c.room)
            << c.numbers.garrison_count << " " << c.argument;
}

TEST(PortalOwner, WithoutATestNoTeleporterPasses)
{
    const cpath_teleporter t(9, {}, {}, 0x1, 0, 0);
    // The mask and owner 9 would both pass; the missing function alone refuses, whatever the
    // context.
    EXPECT_FALSE(t.usable(0x1, 0, cpath_owner_test{}, 0));
    EXPECT_FALSE((cpath_owner_test{nullptr, &holder}(9, 0)));
}

} // namespace
