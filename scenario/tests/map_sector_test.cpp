// Map sectors: the sector of a point, list links, bounds and their growth
// rules, destination lists, elevations, standing-on refresh, battalions and
// the dump order.
#include "scenario/tests/fake_objects.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// Places fake objects on a map of eight sectors and checks how a sector links, unlinks, bounds,
// refreshes, dumps and deletes them. Placing an object links it at the head of its kind's list in
// the sector under its point, but the list's box waits for UpdateBounds; destination records go to
// the tail of a list per level and widen its box at once. The two walkers read a list through its
// forward and its backward links, so that a mistake in either chain shows.
std::vector<uint32_t> FromHead(const GMapObjectList& list)
{
    std::vector<uint32_t> ids;
    for (GMapObjectBase* o = list.head; o; o = o->SectorNext)
        ids.push_back(o->ID);
    return ids;
}

std::vector<uint32_t> FromTail(const GMapObjectList& list)
{
    std::vector<uint32_t> ids;
    for (GMapObjectBase* o = list.tail; o; o = o->SectorPrevious)
        ids.push_back(o->ID);
    return ids;
}

std::vector<float> Box(const GMapBounds& b) { return {b.x0, b.y0, b.x1, b.y1}; }

// An empty box is inverted, with its minimum above its maximum, so the first object widened into
// it by min and max sets all four sides.
const std::vector<float> empty_box = {1000000, 1000000, -1000000, -1000000};

class Sectors : public ::testing::Test {
protected:
    // The map is built from host, so host has to be declared first. The 64 by 32 cells span 2048
    // by 1024 world units: a cell is 32 units wide and a sector 16 cells, or 512 units.
    GAIMapHost host;
    GAIMap map{host, 0, "m", 64, 32}; // 4 x 2 sectors
};

TEST_F(Sectors, APointLiesInTheSectorOfItsTruncatedCoordinates)
{
    struct Case {
        float x, y;
        int column, row;
    };
    // Truncation goes toward zero: 511.9 / 512 gives column 0 and 512 / 512 gives 1, while -0.5
    // becomes 0 and still counts as column 0, where rounding down would give -1.
    const Case cases[] = {{511.9f, 0, 0, 0}, {512, 0, 1, 0}, {-0.5f, 3, 0, 0}, {2047.9f, 1023.9f, 3, 1}, {600, 512, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
        EXPECT_EQ(SectorIndexOf(c.x), c.column);
        EXPECT_EQ(map.SectorAt(c.x, c.y), &map.Sector(c.column, c.row));
    }
    EXPECT_EQ(map.SectorAt(2048, 0), nullptr);
    EXPECT_EQ(map.SectorAt(0, 1024), nullptr);
    EXPECT_EQ(map.SectorAt(-600, 0), nullptr);
}

TEST_F(Sectors, LinkingPutsTheNewestAtTheHead)
{
    GAIMapSector& s = map.Sector(0, 0);
    s.changed = 0;
    auto* first = fake::Place<fake::Unit>(map, 1, 10, 10);
    fake::Place<fake::Unit>(map, 2, 20, 10);
    fake::Place<fake::Unit>(map, 3, 30, 10);
    EXPECT_EQ(s.units.head->ID, 3u);
    EXPECT_EQ(s.units.tail, first);
    EXPECT_EQ(s.units.count, 3);
    EXPECT_EQ(FromHead(s.units), (std::vector<uint32_t>{3, 2, 1}));
    EXPECT_EQ(FromTail(s.units), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(s.units.changed, 1);
    EXPECT_EQ(s.changed, 1);
    EXPECT_EQ(Box(s.units.bounds), empty_box); // bounds wait for the tick
}

TEST_F(Sectors, UnlinkingJoinsTheNeighboursAndMarksTheObjectUnlinked)
{
    GAIMapSector& s = map.Sector(0, 0);
    auto* a = fake::Place<fake::Unit>(map, 1, 10, 10);
    auto* b = fake::Place<fake::Unit>(map, 2, 10, 10);
    auto* c = fake::Place<fake::Unit>(map, 3, 10, 10);
    s.Unlink(s.units, b);
    EXPECT_EQ(FromHead(s.units), (std::vector<uint32_t>{3, 1}));
    EXPECT_EQ(FromTail(s.units), (std::vector<uint32_t>{1, 3}));
    s.Unlink(s.units, c);
    EXPECT_EQ(FromHead(s.units), (std::vector<uint32_t>{1}));
    s.Unlink(s.units, a);
    EXPECT_EQ(s.units.head, nullptr);
    EXPECT_EQ(s.units.tail, nullptr);
    EXPECT_EQ(s.units.count, 0);
    for (GMapObjectBase* o : {static_cast<GMapObjectBase*>(a), static_cast<GMapObjectBase*>(b),
                              static_cast<GMapObjectBase*>(c)}) {
        // -1 in both links means unlinked. Null can't serve for that, since a linked object at
        // either end of a list has a null link too.
        EXPECT_EQ(reinterpret_cast<intptr_t>(o->SectorNext), -1);
        EXPECT_EQ(reinterpret_cast<intptr_t>(o->SectorPrevious), -1);
        // The sector deletes what is still in its lists, so an unlinked object belongs to the
        // caller.
        delete o;
    }
}

TEST_F(Sectors, BoundsGrowByEachKindsRule)
{
    GAIMapSector& s = map.Sector(0, 0);
    s.UpdateBounds();
    EXPECT_EQ(Box(s.bounds), empty_box);
    EXPECT_EQ(Box(s.units.bounds), empty_box);

    // The kinds reach differently far round their points. The light at intensity 10 reaches 200,
    // so its x runs from 100 - 200 = -100 to 100 + 200 = 300; a particle reaches 16; a corpse is a
    // bare point; the unit reaches its template radius times its scale, 5 * 2 = 10.
    fake::Place<fake::Light>(map, 1, 100, 200)->Intensity = 10;
    fake::Place<fake::Particle>(map, 2, 300, 300);
    fake::Place<fake::Corpse>(map, 3, 50, 60);
    GMapObjectBaseTemplate round;
    round.Radius = 5;
    auto* unit = fake::Place<fake::Unit>(map, 4, 400, 400, 0, &round);
    unit->Scale[1] = 2;
    s.UpdateBounds();
    EXPECT_EQ(Box(s.lights.bounds), (std::vector<float>{-100, 0, 300, 400}));
    EXPECT_EQ(Box(s.particles.bounds), (std::vector<float>{284, 284, 316, 316}));
    EXPECT_EQ(Box(s.corpses.bounds), (std::vector<float>{50, 60, 50, 60}));
    EXPECT_EQ(Box(s.units.bounds), (std::vector<float>{390, 390, 410, 410}));
    EXPECT_EQ(Box(s.bounds), (std::vector<float>{-100, 0, 410, 410}));
    EXPECT_EQ(Box(map.Sector(1, 0).bounds), empty_box);
}

TEST_F(Sectors, ChangedFlagsStayRaisedSoMovedObjectsKeepTheirBoundsCurrent)
{
    GAIMapSector& s = map.Sector(0, 0);
    auto* p = fake::Place<fake::Particle>(map, 1, 100, 100);
    s.UpdateBounds();
    // A move inside the sector relinks nothing and so raises no flag. Were the flags lowered by
    // UpdateBounds, the next call could pass over the list and keep the particle's old box, 84 to
    // 116 in x.
    EXPECT_EQ(s.changed, 1);
    EXPECT_EQ(s.particles.changed, 1);
    p->X = 200; // moved within the sector, not relinked
    s.UpdateBounds();
    EXPECT_EQ(Box(s.particles.bounds), (std::vector<float>{184, 84, 216, 116}));
    EXPECT_EQ(Box(s.bounds), (std::vector<float>{184, 84, 216, 116}));
}

TEST_F(Sectors, DestinationsAppendAtTheTailAndWidenTheBoundsAtOnce)
{
    GAIMapSector& s = map.Sector(1, 0);
    auto* a = new GCreatureDest{nullptr, nullptr, 600, 100, 1, 10};
    auto* b = new GCreatureDest{nullptr, nullptr, 700, 150, 1, 5};
    s.LinkDest(a);
    s.LinkDest(b);
    EXPECT_EQ(s.dests[1].head, a);
    EXPECT_EQ(s.dests[1].tail, b);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(a->sector, &s);
    // The low corner is the first record's, 600 - 10 and 100 - 10, and the high corner the
    // second's, 700 + 5 and 150 + 5.
    EXPECT_EQ(Box(s.dests[1].bounds), (std::vector<float>{590, 90, 705, 155}));
    EXPECT_EQ(s.dests[0].head, nullptr);

    map.MoveDest(*a, 3000, 100, 1); // outside the map: stays where it was
    EXPECT_EQ(a->sector, &s);
    EXPECT_EQ(a->x, 600);
    map.MoveDest(*a, 100, 700, 0);
    EXPECT_EQ(a->sector, &map.Sector(0, 1));
    EXPECT_EQ(s.dests[1].head, b);
    EXPECT_EQ(b->previous, nullptr);
    EXPECT_EQ(map.Sector(0, 1).dests[0].head, a);
    s.UpdateBounds(); // recomputed from what is left
    EXPECT_EQ(Box(s.dests[1].bounds), (std::vector<float>{695, 145, 705, 155}));
    EXPECT_EQ(Box(s.bounds), empty_box); // destinations are not part of the sector bounds
}

TEST_F(Sectors, ElevationsAreUpdatedForEveryKindButProjectiles)
{
    auto* unit = fake::Place<fake::Unit>(map, 1, 10, 10);
    auto* creature = fake::Place<fake::Creature>(map, 2, 10, 10, 7);
    auto* marker = fake::Place<fake::Marker>(map, 3, 10, 10);
    auto* corpse = fake::Place<fake::Corpse>(map, 4, 10, 10, 2);
    // Shares player 7 with the creature above, so it is the kind and not the player that leaves it
    // out.
    auto* projectile = fake::Place<fake::Projectile>(map, 5, 10, 10, 7);
    map.Sector(0, 0).UpdateElevations();
    EXPECT_EQ(unit->elevation_updates, 1);
    EXPECT_EQ(creature->elevation_updates, 1);
    EXPECT_EQ(marker->elevation_updates, 1);
    EXPECT_EQ(corpse->elevation_updates, 1);
    EXPECT_EQ(projectile->elevation_updates, 0);
}

TEST_F(Sectors, StandingOnRefreshLiftsTheObjectsOfTheSupportAndStopsRisenCreatures)
{
    for (int16_t& h : map.Heights)
        h = 40;
    auto* near = fake::Place<fake::Creature>(map, 1, 100, 100, 2);
    auto* other = fake::Place<fake::Creature>(map, 2, 110, 100, 2);
    auto* low = fake::Place<fake::Unit>(map, 3, 120, 100);
    auto* far = fake::Place<fake::Unit>(map, 4, 400, 400);
    for (GMapObjectBase* o : std::vector<GMapObjectBase*>{near, low, far})
        o->StandingOnID = 77;
    low->StandingHeight = 35; // rises by 5 only
    // Placing leaves the boxes empty, and the refresh picks lists by their boxes, so without this
    // no object would be reached.
    fake::UpdateBounds(map);
    // The rectangle is tested against a list's box and not against each object. The units' box
    // runs from about (120, 100) to (400, 400) and meets x 90 to 130, so the far unit is refreshed
    // as well.
    map.Sector(0, 0).RefreshStandingOn(map, 77, 90, 90, 130, 110);
    EXPECT_EQ(near->StandingHeight, 40);
    EXPECT_EQ(near->idled, 1);
    EXPECT_EQ(other->StandingHeight, 0); // stands on something else
    EXPECT_EQ(low->StandingHeight, 40);
    EXPECT_EQ(far->StandingHeight, 40); // its list overlaps the rectangle
    map.Sector(0, 0).RefreshStandingOn(map, 77, 1000, 1000, 1100, 1100);
    EXPECT_EQ(near->idled, 1);
}

TEST_F(Sectors, BattalionsAreCollectedOnceEachInIDOrder)
{
    auto b9 = std::make_shared<GBattalion>();
    b9->ID = 9;
    auto b4 = std::make_shared<GBattalion>();
    b4->ID = 4;
    // Battalion 9 is met in two players' lists and is made before 4, so the checks below tell one
    // entry per battalion, sorted by ID, from plain collection order.
    fake::Place<fake::Creature>(map, 1, 10, 10, 3)->Battalion = b9;
    fake::Place<fake::Creature>(map, 2, 10, 10, 0)->Battalion = b4;
    fake::Place<fake::Creature>(map, 3, 10, 10, 29)->Battalion = b9;
    fake::Place<fake::Creature>(map, 4, 10, 10, 5);
    GBattalionSet battalions;
    map.Sector(0, 0).CollectBattalions(battalions);
    ASSERT_EQ(battalions.size(), 2u);
    EXPECT_EQ((*battalions.begin())->ID, 4u);
    EXPECT_EQ((*battalions.rbegin())->ID, 9u);
}

TEST_F(Sectors, TheDumpWritesEverySectorRowByRowInListOrder)
{
    // Sector (3, 1) holds one of each kind, linked in the reverse of the dump's list order.
    fake::Place<fake::Corpse>(map, 90, 1800, 800);
    fake::Place<fake::Marker>(map, 80, 1800, 800);
    fake::Place<fake::Particle>(map, 70, 1800, 800);
    fake::Place<fake::Light>(map, 60, 1800, 800);
    fake::Place<fake::Projectile>(map, 52, 1800, 800, 1);
    fake::Place<fake::Creature>(map, 51, 1800, 800, 1);
    fake::Place<fake::Building>(map, 50, 1800, 800, 1);
    fake::Place<fake::BI>(map, 41, 1800, 800, 1);
    fake::Place<fake::BI>(map, 40, 1800, 800, 0);
    fake::Place<fake::Unit>(map, 30, 1800, 800);
    fake::Place<fake::Unit>(map, 31, 1800, 800);
    // One object in each other sector, placed in reverse row-major order.
    uint32_t id = 8;
    // Counts down from 8 at sector (2, 1) to 2 at sector (0, 0), so a dump that goes row by row
    // prints 2 to 8 in rising order before it reaches the full sector (3, 1).
    for (int sy = 1; sy >= 0; --sy)
        for (int sx = 3; sx >= 0; --sx)
            if (sx != 3 || sy != 1)
                fake::Place<fake::Particle>(map, id--, 512.0f * sx + 5, 512.0f * sy + 5);
    std::ostringstream out;
    map.DumpSectors(out);
    EXPECT_EQ(out.str(), "2\n3\n4\n5\n6\n7\n8\n31\n30\n40\n41\n50\n51\n52\n60\n70\n80\n90\n");
}

TEST_F(Sectors, ASectorDeletesItsObjectsListByList)
{
    // The log outlives a single test, so objects deleted by earlier ones have to be dropped first.
    fake::deleted().clear();
    {
        GAIMap small(host, 0, "m", 16, 16);
        fake::Place<fake::Unit>(small, 1, 10, 10);
        fake::Place<fake::BI>(small, 2, 10, 10, 0);
        fake::Place<fake::Creature>(small, 3, 10, 10, 0);
        fake::Place<fake::Projectile>(small, 4, 10, 10, 29);
        fake::Place<fake::Building>(small, 5, 10, 10, 29);
        fake::Place<fake::Light>(small, 6, 10, 10);
        fake::Place<fake::Particle>(small, 7, 10, 10);
        fake::Place<fake::Marker>(small, 8, 10, 10);
        fake::Place<fake::Corpse>(small, 9, 10, 10);
        fake::Place<fake::Corpse>(small, 10, 10, 10);
    }
    // A list is emptied from its head, so corpse 10, linked last, goes before 9. Player 29's
    // projectile and building go before player 0's creature and BI, and the unit comes last.
    EXPECT_EQ(fake::deleted(), (std::vector<uint32_t>{10, 9, 8, 7, 6, 4, 5, 3, 2, 1}));
}

} // namespace
