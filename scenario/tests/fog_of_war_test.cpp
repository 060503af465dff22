// The fog of war: disc clears, concurrent clears of one fog, the per-tick
// rebuild from the revealing players' units, markers and timed revealers,
// and the view radius.
#include "scenario/tests/fake_objects.h"

#include "game/marker_object.h"

#include "game/player.h"
#include "render/dxdevice.h"
#include "scenario/ai_map.h"
#include "scenario/fog_of_war.h"
#include "testsupport/program_log.h"
#include "util/worker_pool.h"

#include <gtest/gtest.h>

#include <tuple>

#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Cell = std::pair<int32_t, int32_t>; // column, row

// Reads the fog through IsHidden, so comparisons name cells and do not depend on how the bits are
// packed. Inside the FogUpdate fixture a member of the same name hides this function, hence the
// ::Seen there.
std::set<Cell> Seen(const fog_of_war_t& fog)
{
    std::set<Cell> seen;
    for (int32_t row = 0; row < fog.height; ++row)
        for (int32_t column = 0; column < fog.width; ++column)
            if (!fog.IsHidden(column, row))
                seen.insert({column, row});
    return seen;
}

// Both ends are inclusive and columns come before rows: Block(0, 1, 0, 1) is four cells.
std::set<Cell> Block(int32_t c0, int32_t c1, int32_t r0, int32_t r1)
{
    std::set<Cell> cells;
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c)
            cells.insert({c, r});
    return cells;
}

TEST(FogOfWar, DiscClearsTheCellsOfItsRows)
{
    struct Case {
        const char* what;
        int32_t width, height;
        float r, cx, cy;
        std::set<Cell> seen;
    };
    // Cells are 16 units wide, with row centres at 8, 24, 40 and so on. In the partial-byte case
    // the middle row spans 320 - 100 = 220 to 420, or 13.75 to 26.25 cells, hence columns 13 to
    // 26: the end of one byte, a whole byte and the start of a third.
    const Case cases[] = {
        {"radius 0 on a row centre clears the cell under it", 8, 4, 0.0f, 40.0f, 24.0f, {{2, 1}}},
        {"radius 0 off a row centre clears nothing", 8, 4, 0.0f, 40.0f, 20.0f, {}},
        {"small disc at the corner", 8, 4, 20.0f, 8.0f, 8.0f, Block(0, 1, 0, 1)},
        {"centre left of the map: only the map's cells", 8, 4, 50.0f, -40.0f, 24.0f, Block(0, 0, 0, 3)},
        {"rows above and below the map are skipped", 8, 4, 100.0f, 64.0f, 32.0f, Block(0, 7, 0, 3)},
        {"runs over partial and whole bytes", 40, 3, 100.0f, 320.0f, 24.0f, Block(13, 26, 0, 2)},
        {"a centre far off clears nothing", 8, 4, 30.0f, 5000.0f, -5000.0f, {}},
        {"a NaN centre clears nothing", 8, 4, 30.0f, std::nanf(""), 24.0f, {}},
        // A script's revealer may be of any size: the columns saturate, never wrap.
        {"a huge radius clears the map", 8, 4, 1e30f, 40.0f, 24.0f, Block(0, 7, 0, 3)},
        {"an infinite radius clears the map", 8, 4, INFINITY, 40.0f, 24.0f, Block(0, 7, 0, 3)},
    };
    for (const Case& c : cases) {
        // A new fog for each case starts fully hidden, so what is seen afterwards comes from this
        // one disc. The radius is the first argument, before the centre.
        fog_of_war_t fog(c.width, c.height);
        fog.reveal_disc(c.r, c.cx, c.cy);
        EXPECT_EQ(Seen(fog), c.seen) << c.what;
    }
}

TEST(FogOfWar, HideAllRestoresEveryBitButNoneBeyondTheCount)
{
    fog_of_war_t fog(5, 3); // 15 bits: the last byte is partial
    fog.reveal_disc(1000.0f, 40.0f, 24.0f);
    ASSERT_EQ(Seen(fog).size(), 15u);
    // A set bit means hidden. Zeroing the whole byte also clears the bit that belongs to no cell,
    // so hide_all would be caught setting it.
    fog.bits[1] = 0; // including the unused high bit
    fog.hide_all();
    EXPECT_TRUE(Seen(fog).empty());
    EXPECT_EQ(fog.bits[0], 0xFF);
    // Of the 15 cells, eight fill the first byte and seven the low bits of the second: 0x7F, not
    // 0xFF.
    EXPECT_EQ(fog.bits[1], 0x7F);
}

// Deterministic discs that share bytes at their row ends.
std::vector<std::vector<float>> Discs(int threads, int per_thread)
{
    // Each list is flat, three floats to a disc in the order radius, x, y, so readers step through
    // it by 3.
    std::vector<std::vector<float>> discs(threads);
    uint32_t seed = 12345;
    auto next = [&seed] {
        // The unsigned product wraps modulo 2^32. The top 24 bits divided by 2^24 give a fraction
        // from 0 up to but not including 1, which a float holds exactly, so the discs are the same
        // on each run.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<float>(seed >> 8) / 16777216.0f;
    };
    for (auto& list : discs)
        for (int k = 0; k < per_thread; ++k) {
            list.push_back(8.0f + next() * 120.0f);
            // 16384 units are 1024 cells of 16, the width and height of the fogs the discs are
            // drawn on.
            list.push_back(next() * 16384.0f);
            list.push_back(next() * 16384.0f);
        }
    return discs;
}

TEST(FogOfWar, ConcurrentDiscsLoseNoClearedBit)
{
    const auto discs = Discs(8, 2000);
    fog_of_war_t serial(1024, 1024), shared(1024, 1024);
    for (const auto& list : discs)
        for (size_t k = 0; k < list.size(); k += 3)
            serial.reveal_disc(list[k], list[k + 1], list[k + 2]);
    std::vector<std::thread> threads;
    // Capturing by reference holds because discs and shared outlive the threads, which are joined
    // below before the bits are read.
    for (const auto& list : discs)
        threads.emplace_back([&shared, &list] {
            for (size_t k = 0; k < list.size(); k += 3)
                shared.reveal_disc(list[k], list[k + 1], list[k + 2]);
        });
    for (std::thread& t : threads)
        t.join();
    // Discs only clear bits, so their order cannot matter and a difference means a lost update. If
    // two threads both read 0xFF and cleared bits 0 and 1 with plain stores, the byte would end as
    // 0xFE or 0xFD instead of 0xFC.
    EXPECT_EQ(shared.bits, serial.bits);
}

// Supplies 30 player slots, null outside them, and a local player that a test can switch through
// the local field.
class FogHost : public GAIMapHost {
public:
    FogHost()
    {
        for (int slot = 0; slot < 30; ++slot) {
            players[slot] = std::make_shared<GPlayer>();
            players[slot]->Index = slot;
        }
    }
    GPlayer* Player(int slot) const override { return slot >= 0 && slot < 30 ? players[slot].get() : nullptr; }
    int32_t LocalPlayerIndex() const override { return local; }

    std::shared_ptr<GPlayer> players[30];
    int32_t local = 1;
};

// The host and the templates are declared before the map, so they are built first and destroyed
// last; the objects placed in the map point at these templates.
class FogUpdate : public testing::Test {
protected:
    FogUpdate() : map(host, 0, "Fog", 32, 32) { scout.FogofWarView = 64.0f; }

    fake::BI* Unit(uint32_t id, float x, float y, int player, float elevation = 0.0f, float bonus = 0.0f)
    {
        auto* unit = fake::Place<fake::BI>(map, id, x, y, player, &scout);
        unit->Elevation = elevation;
        unit->ViewHeightBonus = bonus;
        return unit;
    }
    bool Seen(float x, float y) const { return !map.IsFogged(x, y); }

    FogHost host;
    GUnitBITemplate scout{"Scout"};
    GUnitCreatureTemplate walker{"Walker"}; // outlives the map's objects
    GMarkerObjectTemplate beacon{"Beacon"};
    GAIMap map;
};

TEST_F(FogUpdate, WithoutRevealersEverythingIsHiddenAgain)
{
    // Something is revealed beforehand, so the test fails if the update does not hide the map
    // again before it reveals.
    map.FogOfWar->reveal_disc(500.0f, 512.0f, 512.0f);
    map.UpdateFogOfWar();
    EXPECT_TRUE(::Seen(*map.FogOfWar).empty());
}

TEST_F(FogUpdate, SlotZeroNeverReveals)
{
    // With slot 0 as the local player, its own unit must reveal nothing. The shared flag set on
    // player 1 matters only in the second half, when the local slot becomes 1.
    host.local = 0;
    Unit(1, 200.0f, 200.0f, 0);
    host.players[1]->ShareView[0] = true;
    map.UpdateFogOfWar();
    EXPECT_TRUE(::Seen(*map.FogOfWar).empty());
    host.local = 1;
    map.UpdateFogOfWar();
    EXPECT_TRUE(::Seen(*map.FogOfWar).empty()) << "shared view with slot 0 reveals nothing either";
}

TEST_F(FogUpdate, LocalAndSharedPlayersReveal)
{
    host.players[1]->ShareView[2] = true;
    Unit(1, 200.0f, 200.0f, 1);
    Unit(2, 700.0f, 200.0f, 2);
    Unit(3, 200.0f, 700.0f, 3);
    host.players[3]->ShareView[1] = true; // sharing is the local player's flag, not the other's
    map.UpdateFogOfWar();
    EXPECT_TRUE(Seen(200.0f, 200.0f));
    EXPECT_TRUE(Seen(700.0f, 200.0f));
    EXPECT_FALSE(Seen(200.0f, 700.0f));
}

TEST_F(FogUpdate, HeightAboveTheGroundWidensTheView)
{
    Unit(1, 200.0f, 200.0f, 1, 132.0f, 1.0f); // radius 128
    Unit(2, 700.0f, 700.0f, 1, -200.0f, 1.0f); // radius below 0: nothing
    map.UpdateFogOfWar();
    // The view reaches x = 200 + 128 = 328, inside the column from 320 to 336. So 320 is seen,
    // while 336 starts the next column and stays hidden.
    EXPECT_TRUE(Seen(200.0f + 120.0f, 200.0f));
    EXPECT_FALSE(Seen(200.0f + 136.0f, 200.0f));
    EXPECT_FALSE(Seen(700.0f, 700.0f));
}

TEST_F(FogUpdate, ViewRadius)
{
    struct Case {
        float view, bonus, elevation, hover, ground;
        float radius;
    };
    // The expected radii follow view * (1 + bonus * (elevation + hover - ground) / 132), with
    // negative results cut to 0. The second row gives 64 * (1 + 0.5 * 132 / 132) = 96, the third
    // 64 * (1 - 66 / 132) = 32.
    const Case cases[] = {
        {64.0f, 1.0f, 132.0f, 0.0f, 0.0f, 128.0f},  // 132 up with bonus 1: twice the view
        {64.0f, 0.5f, 100.0f, 32.0f, 0.0f, 96.0f},  // hover counts with the elevation
        {64.0f, 1.0f, 0.0f, 0.0f, 66.0f, 32.0f},    // standing below the ground narrows it
        {64.0f, 0.0f, 500.0f, 0.0f, 0.0f, 64.0f},   // no bonus: the template's view
        {64.0f, 1.0f, -200.0f, 0.0f, 0.0f, 0.0f},   // negative: none
        {0.0f, 1.0f, 132.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        // The whole ground is set anew for each case, so the 66 of one row does not carry over
        // into the next.
        for (int16_t& h : map.Heights)
            h = static_cast<int16_t>(c.ground);
        scout.FogofWarView = c.view;
        fake::BI unit;
        unit.Template = &scout;
        unit.X = unit.Y = 100.0f;
        unit.ViewHeightBonus = c.bonus;
        unit.Elevation = c.elevation;
        unit.Hover = c.hover;
        EXPECT_FLOAT_EQ(map.ViewRadius(unit), c.radius) << c.view << " " << c.bonus << " " << c.elevation;
    }
    fake::BI nan_unit;
    nan_unit.Template = &scout;
    nan_unit.ViewHeightBonus = 1.0f;
    // NaN fails every ordered comparison, so a plain test for a negative radius would let it
    // through; the result has to be 0 all the same.
    nan_unit.Elevation = std::nanf("");
    EXPECT_EQ(map.ViewRadius(nan_unit), 0.0f);
}

TEST_F(FogUpdate, CreaturesRevealFromTheirLastPassablePoint)
{
    walker.FogofWarView = 40.0f;
    auto* c = fake::Place<fake::Creature>(map, 5, 200.0f, 200.0f, 1, &walker);
    // The two points lie far more than the view of 40 apart, so the cells seen show which of them
    // the update used.
    c->LastPassableX = 600.0f;
    c->LastPassableY = 600.0f;
    map.UpdateFogOfWar();
    EXPECT_TRUE(Seen(600.0f, 600.0f));
    EXPECT_FALSE(Seen(200.0f, 200.0f));
}

TEST_F(FogUpdate, MarkersAndRevealersOfTheLocalPlayerOnly)
{
    auto* mine = fake::Place<fake::Marker>(map, 7, 100.0f, 100.0f);
    // Place fills in Player only for types derived from GUnitBI, so the marker's player is set
    // here by hand.
    mine->Player = 1;
    mine->View = 50.0f;
    auto* theirs = fake::Place<fake::Marker>(map, 8, 900.0f, 100.0f);
    theirs->Player = 2;
    theirs->View = 50.0f;
    host.players[1]->ShareView[2] = true; // shared vision does not extend to markers and revealers
    // The first value is the player and the last the number of steps left.
    map.TimedMapRevealers.push_back({1, 500.0f, 500.0f, 60.0f, 1});
    map.TimedMapRevealers.push_back({2, 900.0f, 900.0f, 60.0f, 2});

    // The one-step revealer still reveals in this update and is then removed. Player 2's counts
    // down from 2 to 1 although it reveals nothing for the local player.
    map.UpdateFogOfWar();
    EXPECT_TRUE(Seen(100.0f, 100.0f));
    EXPECT_FALSE(Seen(900.0f, 100.0f));
    EXPECT_TRUE(Seen(500.0f, 500.0f));
    EXPECT_FALSE(Seen(900.0f, 900.0f));
    ASSERT_EQ(map.TimedMapRevealers.size(), 1u) << "the one-step revealer is gone";
    EXPECT_EQ(map.TimedMapRevealers.front().RemainingSteps, 1);

    // The fog is rebuilt from nothing, so the place the expired revealer showed is hidden again,
    // and the other revealer runs out as well.
    map.UpdateFogOfWar();
    EXPECT_FALSE(Seen(500.0f, 500.0f));
    EXPECT_TRUE(map.TimedMapRevealers.empty());
}

TEST_F(FogUpdate, RealMarkersRevealForTheirPlayer)
{
    beacon.View = 50.0f;
    const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    for (const auto& [id, x, player] : {std::tuple{7u, 100.0f, 1}, std::tuple{8u, 900.0f, 2}}) {
        GMapObjectBase* m = beacon.NewObject(&map, id, x, 100.0f, 0, 0, forward, up, player);
        // Linking is a separate step after NewObject, made with the sector the new object already
        // carries. With a view of 50 the first marker reaches about x = 150, in the column from
        // 144 to 160, so 140 is seen and 160 is not.
        m->LinkToSector(m->Sector);
    }
    map.UpdateFogOfWar();
    EXPECT_TRUE(Seen(100.0f, 100.0f));
    EXPECT_TRUE(Seen(140.0f, 100.0f));
    EXPECT_FALSE(Seen(160.0f, 100.0f));
    EXPECT_FALSE(Seen(900.0f, 100.0f));
}

TEST_F(FogUpdate, EightTasksGiveTheSerialResultOnOneOrEightWorkers)
{
    walker.FogofWarView = 90.0f;
    std::vector<GUnitBI*> units;
    uint32_t seed = 99;
    for (uint32_t id = 1; id <= 600; ++id) {
        seed = seed * 1664525u + 1013904223u;
        const float x = static_cast<float>(seed % 1024), y = static_cast<float>((seed >> 12) % 1024);
        const int player = 1 + static_cast<int>(id % 3);
        if (id % 2) {
            units.push_back(Unit(id, x, y, player, static_cast<float>(id % 50), 0.5f));
        } else {
            auto* c = fake::Place<fake::Creature>(map, id, x, y, player, &walker);
            // The offset makes the revealing point differ from the creature's position, so using X
            // by mistake would change the bits.
            c->LastPassableX = x + 10.0f;
            c->LastPassableY = y;
            units.push_back(c);
        }
    }
    host.players[1]->ShareView[2] = true;

    fog_of_war_t serial(map.FogOfWar->width, map.FogOfWar->height);
    for (GUnitBI* u : units) {
        // Player 1 is local and player 2 shares its view, which leaves player 3 as the one whose
        // units must not count.
        if (u->Player == 3)
            continue;
        const GUnitCreature* c = u->AsCreature();
        // The reference repeats the update's rule one unit at a time: creatures reveal from their
        // last passable point, other units from where they stand.
        serial.reveal_disc(map.ViewRadius(*u), c ? c->LastPassableX : u->X, c ? c->LastPassableY : u->Y);
    }
    // Guards against an empty reference, which an update that reveals nothing would match.
    EXPECT_FALSE(::Seen(serial).empty());
    for (const unsigned workers : {1u, 8u}) {
        stx::worker_pool::reset_shared(workers);
        // Each update hides the fog before revealing, so the second pass does not inherit cells
        // from the first and both can be held against the same reference.
        map.UpdateFogOfWar();
        EXPECT_EQ(map.FogOfWar->bits, serial.bits) << workers << " workers";
    }
}

} // namespace

namespace {

TEST(FogTexture, OneEightBitTargetOfTheFogSizeMadeOnce)
{
    testsupport::use_temporary_appdata();
    dxdevice device(program_log());
    fog_of_war_t fog(64, 32);
    // The texture stays null until get_texture is first called with a device.
    EXPECT_FALSE(fog.texture);
    const std::shared_ptr<dxrender_target> first = fog.get_texture(device);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->format, DXGI_FORMAT_R8_UNORM);
    EXPECT_EQ(first->sample_count, 1u);
    // One texel stands for one fog cell, so the target takes the fog's own 64 by 32.
    EXPECT_EQ(first->width, 64);
    EXPECT_EQ(first->height, 32);
    // A second call must hand back the same target, not an equal new one; the shared pointers are
    // compared by address.
    EXPECT_EQ(fog.get_texture(device), first);
}

} // namespace
