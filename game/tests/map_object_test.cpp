// Map objects on a small map: identity and the object table, per-object
// random draws, location, orientation, footprints, events, associations and
// the static units' animation and path blocking.
#include "script/tests/lib_fixture.h"

#include "scene/twin_movement.h"
#include "game//unit_object.h"
#include "pathfinding/gpathmap.h"
#include "render/animation.h"
#include "render/mesh.h"
#include "render/resources.h"
#include "render/texture.h"
#include "scene/map_scene.h"
#include "scenario/ai_map.h"
#include "scenario/scenario.h"
#include "testsupport/program_log.h"
#include "testsupport/sim/test_sim_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Fixture for one 32 x 32 map with its scenario, script state and a unit template. Objects come
// from Make, which links them into their sector and keeps them in made. Members are destroyed in
// reverse order of declaration, so the objects go before the scenario, the template and the host
// they refer to. Derived fixtures must empty made themselves when their objects use members that
// the derived class owns.
class Objects : public ::testing::Test {
protected:
    // The reference is bound in the initializer list, which works because scenario is declared
    // before map and is already built by then.
    Objects() : map(*scenario.NewMap("Test", 32, 32)) // 1024 x 1024 units, 2 x 2 sectors
    {
        testsupport::use_temporary_appdata();
        state.L.RegisterHandleType("SMObject");
    }
    ~Objects() override
    {
        // A test may have left an object without a sector or already out of its list, which
        // SectorNext shows by holding the Unlinked marker. Unlinking the others first keeps the
        // sector lists from pointing at deleted objects.
        for (auto& o : made)
            if (o->Sector && o->SectorNext != GMapObjectBase::Unlinked())
                o->UnlinkFromSector(o->Sector);
        made.clear();
    }

    // The regions the path map is to update, as x0, y0, x1, y1.
    std::vector<std::vector<float>> PendingRegions() const
    {
        // Copied into plain vectors so that a whole list of regions can be compared in one
        // EXPECT_EQ.
        std::vector<std::vector<float>> regions;
        for (const cpathmap_update_region& r : map.PathMap->pending)
            regions.push_back({r.x0, r.y0, r.x1, r.y1});
        return regions;
    }

    // Makes an object with the fixture's template and returns a plain pointer; made owns it. A
    // test that deletes one early has to unlink it from its sector first, as the destructor does.
    GUnitObject* Make(uint32_t id, float x, float y, uint32_t level = 0)
    {
        // Forward along +x and up along +z is the unrotated orientation, the same that
        // SetOrientation(0, 0, 0) gives.
        const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
        auto* o = static_cast<GUnitObject*>(tmpl.NewObject(&map, id, x, y, level, 0, forward, up, 0));
        made.emplace_back(o);
        // Construction has chosen the sector but not entered the object in its list, so that step
        // is made here.
        if (o->Sector)
            o->LinkToSector(o->Sector);
        return o;
    }

    GTestSimHost host;
    libtest::ScriptState state;
    GUnitObjectTemplate tmpl{"Tree"};
    GScenario scenario{host};
    GAIMap& map;
    // Declared last and therefore destroyed first, while everything the objects refer to still
    // exists.
    std::vector<std::unique_ptr<GUnitObject>> made;
};

// The seed holds the ID in both 16-bit halves: ID 5 gives 0x50005 = 327685. The step counter is
// mixed into it, so an object of the same ID made at another step draws another sequence.
TEST_F(Objects, SeedsAndDrawsFollowTheIDAndTheStep)
{
    GUnitObject* five = Make(5, 10, 10);
    EXPECT_EQ(five->RandomSeed, 327685u);
    EXPECT_EQ(five->NextRandom(), 4253359212u);
    GUnitObject* again = Make(6, 10, 10);
    // The ID matters to the draws through the seed alone, so object 6 given the seed of object 5
    // must produce the fixed sequence expected for that seed.
    again->RandomSeed = 327685u;
    std::vector<int32_t> draws;
    for (int i = 0; i < 6; ++i)
        draws.push_back(again->RandomInRange(0, 31));
    EXPECT_EQ(draws, (std::vector<int32_t>{12, 27, 18, 17, 24, 7}));
    const uint32_t before = again->RandomSeed;
    // Equal bounds leave nothing to choose, so the bound is returned and the seed stays where it
    // was. A draw here would shift the results of later draws.
    EXPECT_EQ(again->RandomInRange(3, 3), 3);
    EXPECT_EQ(again->RandomSeed, before); // no draw
    scenario.SetStepCounter(100);
    // Step 100 is 0x64, and 7 ^ 0x64 = 0x63 in the low half, which gives 0x70063 = 458851.
    EXPECT_EQ(Make(7, 10, 10)->RandomSeed, 458851u);
}

// The worked rows use t, the xor of both arguments, and P, the product of t and the second
// argument. The result is t xored with the low and the high half of P. The last row needs the
// product in 64 bits: without its high half the result would be 0xFFFFFFFE, not 0.
TEST_F(Objects, StepMixFoldsTheProduct)
{
    EXPECT_EQ(StepMix(0, 0), 0u);
    // t = 1 ^ 3 = 2, P = 6: 2 ^ 6 ^ 0.
    EXPECT_EQ(StepMix(1, 3), 4u);
    // t = 0xFFFFFFFF, P = t * t = 0xFFFFFFFE00000001: t ^ 1 ^ 0xFFFFFFFE = 0.
    EXPECT_EQ(StepMix(0, 0xFFFFFFFFu), 0u);
}

// A location outside the map is moved to its edge, 0 or 1023 on this map of 1024 units, while a
// NaN in one coordinate sends both to 0. SetLocation treats NaN differently and ignores the call.
TEST_F(Objects, ConstructionClampsTheLocationAndEntersTheTable)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct row {
        float x, y, want_x, want_y;
    };
    const row rows[] = {{nan, 50, 0, 0}, {-5, 2000, 0, 1023}, {600, 700, 600, 700}};
    uint32_t id = 1;
    for (const row& r : rows) {
        GUnitObject* o = Make(id, r.x, r.y);
        EXPECT_EQ(o->X, r.want_x) << id;
        EXPECT_EQ(o->Y, r.want_y) << id;
        EXPECT_EQ(scenario.MapObjects().Find(id), o);
        ++id;
    }
    // Each sector is 512 units wide, so 600 and 700 both fall into index 1.
    EXPECT_EQ(made[2]->Sector, &map.Sector(1, 1));
    EXPECT_EQ(tmpl.InstanceCount, 3);
    EXPECT_TRUE(made[0]->Flags & GMapObjectBase::Static);
    EXPECT_TRUE(made[0]->Flags & GMapObjectBase::BlocksPath);
    EXPECT_TRUE(made[0]->Flags & GMapObjectBase::Selectable);
}

// The object table keeps one entry per ID and the newest object takes it. When the older object is
// deleted it may remove the entry only if that is still its own, or the live second object could
// no longer be found.
TEST_F(Objects, AnObjectOfATakenIDLeavesTheNewerEntryInPlace)
{
    GUnitObject* first = Make(9, 10, 10);
    GUnitObject* second = Make(9, 20, 20);
    EXPECT_EQ(scenario.MapObjects().Find(9), second);
    // Erasing from made bypasses the unlinking in the fixture's destructor, so it is done by hand
    // before the delete.
    first->UnlinkFromSector(first->Sector);
    made.erase(made.begin()); // deletes the first
    EXPECT_EQ(scenario.MapObjects().Find(9), second);
}

// A construction that throws after the object found its ID must leave no
// entry: the step would walk the table into the freed object.
struct FailingHost : GTestSimHost {
    // Constructing an object reaches this call in the base part, so setting fail makes NewObject
    // throw midway. With fail clear the same host lets construction finish.
    void CopyCustomProperties(CLuaObjectRef&, const CLuaObjectRef&) override
    {
        if (fail)
            throw std::runtime_error("no memory for the properties");
    }
    bool fail = false;
};

// The base constructor finishes, table entry included, before this body throws. C++ then runs the
// destructors of the finished bases but not of FailingUnit, so removing the entry has to be the
// work of a base.
struct FailingUnit : GUnitObject {
    FailingUnit(GAIMap* map, GUnitObjectTemplate* t, uint32_t id) : GUnitObject(map, t, id, 10, 10, 0, 0, along, up)
    {
        throw std::runtime_error("a derived part failed");
    }
    // Static, because the base constructor reads them before any ordinary member of this struct
    // would be initialized.
    static constexpr float along[3] = {1, 0, 0}, up[3] = {0, 0, 1};
};

// Covers three points of failure: in the base with a free ID, in the base with a taken ID, and in
// a derived constructor after the base has finished. Each must leave the table as it was, with the
// one entry of the object made first.
TEST(ObjectTable, AConstructionThatThrowsLeavesNoEntry)
{
    testsupport::use_temporary_appdata();
    FailingHost host;
    libtest::ScriptState state;
    state.L.RegisterHandleType("SMObject");
    GUnitObjectTemplate tmpl{"Tree"};
    GScenario scenario{host};
    GAIMap& map = *scenario.NewMap("Test", 32, 32);
    const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};

    // Not linked to a sector, unlike the objects of Make, so the smart pointer can delete it
    // without unlinking.
    std::unique_ptr<GMapObjectBase> kept(tmpl.NewObject(&map, 3, 10, 10, 0, 0, forward, up, 0));
    host.fail = true;
    EXPECT_THROW(tmpl.NewObject(&map, 4, 10, 10, 0, 0, forward, up, 0), std::runtime_error) << "in the base";
    EXPECT_EQ(scenario.MapObjects().Find(4), nullptr);
    // A finished construction would replace the entry of ID 3. One that fails must not, since
    // nothing would put the older object back afterwards.
    EXPECT_THROW(tmpl.NewObject(&map, 3, 10, 10, 0, 0, forward, up, 0), std::runtime_error) << "on a taken ID";
    EXPECT_EQ(scenario.MapObjects().Find(3), kept.get()) << "the older object keeps its entry";
    // From here on the base part succeeds, so the exception can come from FailingUnit's own body
    // alone.
    host.fail = false;
    EXPECT_THROW(FailingUnit(&map, &tmpl, 5), std::runtime_error) << "in a derived constructor";
    EXPECT_EQ(scenario.MapObjects().Find(5), nullptr);
    EXPECT_EQ(scenario.MapObjects().Size(), 1u);
}

// Coordinates beyond the edge are clamped, while a NaN or a level the map does not have drops the
// whole call. A real move marks the sector as changed, and crossing into another sector also
// changes the lists.
TEST_F(Objects, SetLocationClampsIgnoresAndRelinks)
{
    GUnitObject* o = Make(1, 100, 10);
    struct row {
        float x, y;
        uint32_t level;
        float want_x;
        uint32_t want_level;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The rows run on one object in turn, so an ignored row expects what the row before it left.
    // Level 2 and the NaN both keep x at 1023 from the second row.
    const row rows[] = {
        {-5, 10, 0, 0, 0},     {1024, 10, 0, 1023, 0}, {50, 10, 2, 1023, 0},
        {nan, 10, 0, 1023, 0}, {60, 10, 1, 60, 1},
    };
    for (const row& r : rows) {
        o->SetLocation(r.x, r.y, r.level);
        EXPECT_EQ(o->X, r.want_x);
        EXPECT_EQ(o->MapLevel, r.want_level);
    }
    // Repeating the location marks nothing.
    map.Sector(0, 0).changed = 0;
    // Both marks are cleared so that what is found afterwards comes from the next calls alone.
    map.Sector(0, 0).units.changed = 0;
    o->SetLocation(60, 10, 1);
    EXPECT_EQ(map.Sector(0, 0).changed, 0);
    // A move of one unit inside the same sector leaves the object in its list but marks that list
    // as changed.
    o->SetLocation(61, 10, 1);
    EXPECT_EQ(map.Sector(0, 0).units.changed, 1);
    // A new sector unlinks and relinks.
    o->SetLocation(700, 10, 0);
    // 700 lies past the border at 512, so the object goes to column 1 of row 0; the old list must
    // end empty and the new one begin with it.
    EXPECT_EQ(o->Sector, &map.Sector(1, 0));
    EXPECT_EQ(map.Sector(0, 0).units.count, 0);
    EXPECT_EQ(map.Sector(1, 0).units.head, o);
}

// The return value tells whether the object left the map, not whether it changes its sector. A
// target in another sector is noted in RelinkSet under the object's ID and the call still returns
// false; a target off the map sets Removed and returns true.
TEST_F(Objects, MovingObjectsAskForRelinksOrLeaveTheMap)
{
    GUnitObject* o = Make(4, 100, 100);
    EXPECT_FALSE(o->RequestSectorChange(200, 100));
    EXPECT_TRUE(map.RelinkSet.empty());
    // From x = 100 to 600 crosses the border at 512; the earlier 200 did not and left the set
    // empty.
    EXPECT_FALSE(o->RequestSectorChange(600, 100));
    EXPECT_EQ(map.RelinkSet.at(4), o);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The first values outside at either end, and NaN, which compares false with every bound and
    // would slip through a check written as x < 0 or x >= width.
    for (float x : {-1.0f, 1024.0f, nan}) {
        // Cleared for each value, so that Removed is shown to be set by this call and not by the
        // one before.
        o->Flags &= ~GMapObjectBase::Removed;
        EXPECT_TRUE(o->RequestSectorChange(x, 100)) << x;
        EXPECT_TRUE(o->Flags & GMapObjectBase::Removed);
    }
}

// Angles are in radians. Spin turns the object about its up axis, and lean tilts it towards
// direction. Reading them back goes through the vectors, so the results are compared with a
// tolerance except where they must be exactly 0.
TEST_F(Objects, OrientationRoundTrips)
{
    GUnitObject* o = Make(1, 10, 10);
    o->SetOrientation(0, 0, 0);
    EXPECT_EQ(std::vector<float>(o->Forward, o->Forward + 3), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ(std::vector<float>(o->Up, o->Up + 3), (std::vector<float>{0, 0, 1}));
    float spin, lean, direction;
    o->GetSpinLean(spin, lean, direction);
    EXPECT_EQ(spin, 0.0f);
    EXPECT_EQ(lean, 0.0f);
    EXPECT_EQ(direction, 0.0f);

    struct row {
        float spin, lean, direction;
    };
    // The last row has no lean, so its direction has to be 0 to come back unchanged.
    const row rows[] = {{1.0f, 0.3f, 2.0f}, {4.0f, 0.5f, 5.0f}, {2.5f, 0.0f, 0.0f}};
    for (const row& r : rows) {
        o->SetOrientation(r.spin, r.lean, r.direction);
        o->GetSpinLean(spin, lean, direction);
        EXPECT_NEAR(spin, r.spin, 1e-3f);
        EXPECT_NEAR(lean, r.lean, 1e-3f);
        EXPECT_NEAR(direction, r.direction, 1e-3f);
    }
    // Half a degree of lean reports no direction.
    o->SetOrientation(0, 0.5f * 0.017453292f, 2.0f);
    o->GetSpinLean(spin, lean, direction);
    EXPECT_EQ(direction, 0.0f);
    // With no lean the forward vector lies in the ground plane, so its ground direction is the
    // cosine and sine of the spin.
    o->SetOrientation(1.0f, 0, 0);
    EXPECT_NEAR(o->Forward2d[0], std::cos(1.0f), 1e-6f);
    EXPECT_NEAR(o->Forward2d[1], std::sin(1.0f), 1e-6f);
}

// A forward vector that points straight up has almost no length on the ground. Scaling that to
// unit length could divide by zero, and a NaN would then spread into whatever uses Forward2d.
TEST_F(Objects, AVerticalForwardKeepsTheLastGroundDirection)
{
    GUnitObject* o = Make(1, 10, 10);
    const float y_axis[3] = {0, 1, 0};
    o->Rotate(y_axis, -1.5707964f); // forward points straight up
    EXPECT_FALSE(std::isnan(o->Forward2d[0]));
    EXPECT_FALSE(std::isnan(o->Forward2d[1]));
}

// The first three columns are the object's axes times their scale and the fourth is its position.
// The object is not rotated, so the scales stand on the diagonal, and the height is the Hover of
// 3.
TEST_F(Objects, ScaledWorldMatrix)
{
    GUnitObject* o = Make(1, 10, 20);
    o->Hover = 3;
    o->Scale[0] = 2;
    o->Scale[2] = 4;
    const GMatrix4x3 m = o->GetWorldMatrix();
    const float want[3][4] = {{2, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 4, 3}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.m[r][c], want[r][c]) << r << "," << c;
}

// A circle touches a round footprint when the distance is less than the sum of the radii. Here
// that is 10 + 5 = 15, so 115 is out and 114.9 is in. For a box the distance is taken to its
// nearest point.
TEST_F(Objects, FootprintTestsAreStrict)
{
    tmpl.CollisionRadius = 10;
    GUnitObject* round = Make(1, 100, 100);
    EXPECT_FALSE(round->IsWithinRadius2d(115, 100, 5)); // exactly on the rim
    EXPECT_TRUE(round->IsWithinRadius2d(114.9f, 100, 5));
    EXPECT_TRUE(round->IsWithinCircle(114.9f, 100, 0, 5));
    EXPECT_FALSE(round->IsWithinCircle(114.9f, 100, 1, 5)); // another level

    GUnitObjectTemplate box{"Wall"};
    // Both values are half extents: with forward along +x the box spans 10 to each side in x and 4
    // in y.
    box.SetCollisionWidth(10);
    box.SetCollisionLength(4);
    const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    // Built without Make because it needs the other template. It is not linked to a sector, so
    // pop_back can delete it directly.
    made.emplace_back(static_cast<GUnitObject*>(box.NewObject(&map, 2, 300, 300, 0, 0, forward, up, 0)));
    GUnitObject* wall = made.back().get();
    // The offset (9, 3) lies within (10, 4), so the size of the radius does not matter.
    EXPECT_TRUE(wall->IsWithinRadius2d(309, 303, 0.5f));  // inside
    // The offset (0, 5) is 1 away from the side at 4, which is less than 1.5.
    EXPECT_TRUE(wall->IsWithinRadius2d(300, 305, 1.5f));  // reaches the long side
    // The corner (10, 4) is 4.243 from (13, 7).
    EXPECT_TRUE(wall->IsWithinRadius2d(313, 307, 4.3f));
    EXPECT_FALSE(wall->IsWithinRadius2d(313, 307, 4.2f)); // just touching from outside
    GMapBounds b = wall->GetBounds();
    EXPECT_EQ(b.x0, 290);
    EXPECT_EQ(b.x1, 310);
    EXPECT_EQ(b.y0, 292); // half extents below 8 still count 8
    EXPECT_EQ(b.y1, 308);
    made.pop_back(); // before its template goes
}

// With a collision radius of 0 the query's own radius decides. The offset (3, 4) is exactly 5
// long, so 5 misses and 5.001 hits.
TEST_F(Objects, StrictRadiusOfThePlainTest)
{
    GUnitObjectTemplate none{"Speck"};
    none.CollisionRadius = 0;
    const float forward[3] = {1, 0, 0}, up[3] = {0, 0, 1};
    made.emplace_back(static_cast<GUnitObject*>(none.NewObject(&map, 3, 50, 50, 0, 0, forward, up, 0)));
    EXPECT_FALSE(made.back()->IsWithinRadius2d(53, 54, 5));
    EXPECT_TRUE(made.back()->IsWithinRadius2d(53, 54, 5.001f));
    made.pop_back(); // before its template goes
}

// Each heartbeat moves the position by 0.25. An end at the largest float lets it loop: after 8
// beats it reaches the duration of 2 and is back at 0, after 9 it stands at 0.25. An end of 1 is
// reached after 4 beats and held. Steps of a quarter are exact in floats, so EXPECT_EQ fits.
TEST_F(Objects, AnimationAdvancesAndWraps)
{
    GAnimation two;
    two.duration = 2;
    struct row {
        float end;
        int steps;
        float want;
    };
    const row rows[] = {{std::numeric_limits<float>::max(), 8, 0.0f},
                        {std::numeric_limits<float>::max(), 9, 0.25f},
                        {1.0f, 4, 1.0f},
                        {1.0f, 7, 1.0f}};
    for (const row& r : rows) {
        // A new object for each row starts the animation from 0 again. ID 1 is free each time
        // because the loop deletes its object.
        GUnitObject* o = Make(1, 10, 10);
        o->CurAnimation = &two;
        o->AnimationEnd = r.end;
        const bool flags[3] = {false, false, false};
        for (int i = 0; i < r.steps; ++i)
            EXPECT_FALSE(o->HeartBeat(0, flags, nullptr));
        EXPECT_EQ(o->AnimationPosition, r.want) << r.steps;
        o->UnlinkFromSector(o->Sector);
        made.pop_back();
    }
    GAnimation empty; // zero length: no NaN
    GUnitObject* o = Make(1, 10, 10);
    o->CurAnimation = &empty;
    const bool flags[3] = {false, false, false};
    o->HeartBeat(0, flags, nullptr);
    EXPECT_FALSE(std::isnan(o->AnimationPosition));
}

// The square covers the scaled radius on each side: 2 x 3 = 6 around 100 gives 94 to 106. Setting
// the scale it already has marks nothing, and neither does an object that does not block paths.
TEST_F(Objects, RescalingABlockingStaticObjectMarksItsSquare)
{
    tmpl.CollisionRadius = 2;
    GUnitObject* o = Make(1, 100, 100);
    // Regions queued while the object was made would otherwise be counted with those of SetScale.
    map.PathMap->pending.clear();
    o->SetScale(1, 1, 1);
    EXPECT_TRUE(PendingRegions().empty());
    o->SetScale(3, 1, 1);
    const std::vector<float> square = {94, 94, 106, 106};
    EXPECT_EQ(PendingRegions(), (std::vector<std::vector<float>>{square}));
    map.PathMap->pending.clear();
    o->Flags &= ~GMapObjectBase::BlocksPath;
    o->SetScale(4, 1, 1);
    EXPECT_TRUE(PendingRegions().empty());
}

// The exclusion mask is widened to 64 bits before it is inverted: ~0xFFFFFFFE becomes
// 0xFFFFFFFF00000001. Shifted up by 9 this sets bit 9 and bits 41 to 63, and 0x1FF fills the nine
// bits below. Inverting in 32 bits would leave the top bits clear.
TEST_F(Objects, BlockingMaskWidensTheExcludedSubTypes)
{
    tmpl.WalkMeshExcludeSubTypes = 0xFFFFFFFEu;
    EXPECT_EQ(Make(1, 10, 10)->GetBlockingMask(), (uint64_t{1} << 9) | 0x1FF | (uint64_t{0xFFFFFFFF} << 41));
}

// A flat 32 x 32 square at height 10 around the origin, counter-clockwise from above.
std::shared_ptr<gpath_mesh_real> FlatSquare()
{
    auto mesh = std::make_shared<gpath_mesh_real>();
    mesh->vertices = {{-16, -16, 10}, {16, -16, 10}, {16, 16, 10}, {-16, 16, 10}};
    // Two triangles that share the diagonal from corner 1 to corner 3. The order of the corners
    // decides which side faces up.
    mesh->indices = {0, 1, 3, 1, 2, 3};
    // The bounds are written out by hand and must match the vertices if the square is changed.
    mesh->bounds_min = {-16, -16, 10};
    mesh->bounds_max = {16, 16, 10};
    return mesh;
}

size_t InstancesIn(const gpathmap& path)
{
    // Counts by visiting the tree, so an old instance left behind shows up as one too many.
    size_t n = 0;
    path.quadtree.for_each_instance([&](const gpath_mesh_instance&) { ++n; });
    return n;
}

// The mesh has to stand where the object is drawn: scaled, turned and raised like it, then shifted
// by the template's adjustment along the object's own axes. A quarter turn makes mistakes in the
// axis order visible.
TEST_F(Objects, StaticObjectsPlaceTheirWalkMeshWithThePlacementMatrix)
{
    tmpl.WalkMesh = FlatSquare();
    tmpl.WalkMeshAdjustmentHack[0] = 3;
    tmpl.DefaultScale[0] = 2;
    tmpl.DefaultScale[2] = 0.5f;
    GUnitObject* o = Make(4, 500, 300);
    o->Hover = 1;
    o->SetOrientation(1.5707964f, 0, 0); // forward along +y
    o->OnCreation(nullptr, false);
    ASSERT_TRUE(o->WalkMeshInstance);
    EXPECT_TRUE(o->Flags & GMapObjectBase::HasWalkMesh);
    const gpath_mesh_instance& placed = *o->WalkMeshInstance;
    EXPECT_EQ(placed.object_id, 4u);
    EXPECT_EQ(placed.mask_low, 0xFFFFFFFFu);
    EXPECT_EQ(placed.mask_high, 0xFFFFFFFFu);
    // The position moves 3 along the scaled forward axis (0, 2, 0).
    EXPECT_NEAR(placed.transform[0][3], 500.0f, 1e-3f);
    // The adjustment of 3 is multiplied by the scale of 2: 300 + 6 = 306.
    EXPECT_NEAR(placed.transform[1][3], 306.0f, 1e-3f);
    EXPECT_FLOAT_EQ(placed.transform[2][3], 1.0f);
    EXPECT_NEAR(placed.transform[1][0], 2.0f, 1e-5f);
    EXPECT_FLOAT_EQ(placed.transform[2][2], 0.5f);
    // The inverse takes the placed origin back to the object's origin.
    const auto& inv = placed.inverse;
    // Multiplying the placed position by the inverse, row by row, must give zero in each
    // coordinate.
    for (int row = 0; row < 3; ++row) {
        const auto& t = placed.transform;
        EXPECT_NEAR(inv[row][0] * t[0][3] + inv[row][1] * t[1][3] + inv[row][2] * t[2][3] + inv[row][3], 0.0f, 1e-3f);
    }
    EXPECT_NEAR(inv[0][1], 0.5f, 1e-5f); // forward over its scale
    EXPECT_FLOAT_EQ(inv[2][2], 2.0f);
    ASSERT_TRUE(map.PathMap);
    // Brings the bounds of the tree up to date with the new instance before the height is asked
    // for.
    map.PathMap->quadtree.update_bounds(map.PathMap->quadtree.root());
    uint32_t owner = 0;
    // The turned mesh covers 484 to 516 in x and 274 to 338 in y, so (503, 310) lies on it.
    EXPECT_FLOAT_EQ(map.PathMap->walk_mesh_height(503, 310, 1, owner, {}), 6.0f); // 1 + 10 x 0.5
    EXPECT_EQ(owner, 4u);
    EXPECT_FALSE(map.PathMap->pending.empty());
}

// The mesh spans 494 to 526 in x and so crosses the sector border at 512. Rescaling replaces the
// instance and OnDestruction removes it. Both times the units that stood on it in either sector
// must get a new standing height, while a unit that names another object keeps its own.
TEST_F(Objects, WalkMeshesLeaveThePathMapAndAreReplacedOnRescaling)
{
    tmpl.WalkMesh = FlatSquare();
    GUnitObject* o = Make(4, 510, 300); // the mesh reaches into sectors 0 and 1
    o->OnCreation(nullptr, false);
    // Objects standing on the mesh in either sector, and one standing on another object's.
    GUnitObject* west = Make(5, 500, 300);
    GUnitObject* east = Make(6, 520, 300);
    GUnitObject* elsewhere = Make(7, 505, 305);
    // Sets the starting point before each of the two removals. The 99 is a height the flat ground
    // does not have, so a unit that still shows it was not touched.
    auto stand = [&] {
        for (GUnitObject* u : {west, east, elsewhere}) {
            u->StandingOnID = u == elsewhere ? 9 : 4;
            u->StandingHeight = 99;
        }
        for (int i = 0; i < map.SectorCount; ++i)
            map.sectors[i].UpdateBounds();
    };
    auto heights = [&] {
        return std::vector<float>{west->StandingHeight, east->StandingHeight, elsewhere->StandingHeight};
    };
    stand();
    // Holding the old instance keeps its memory in use, so the replacement cannot get the same
    // address and spoil the comparison below.
    std::shared_ptr<gpath_mesh_instance> first = o->WalkMeshInstance;
    o->SetScale(2, 2, 2);
    ASSERT_TRUE(o->WalkMeshInstance);
    EXPECT_NE(o->WalkMeshInstance, first);
    // The half width of 16 doubles: 510 + 32 = 542.
    EXPECT_FLOAT_EQ(o->WalkMeshInstance->world_max.x, 542.0f);
    EXPECT_EQ(InstancesIn(*map.PathMap), 1u);
    // Both sectors under the old mesh had what stood on it find the ground again.
    EXPECT_EQ(heights(), (std::vector<float>{0, 0, 99}));
    stand();
    // Called without deleting the object, so its flags and the emptied pointer can still be read.
    o->OnDestruction();
    EXPECT_FALSE(o->WalkMeshInstance);
    EXPECT_FALSE(o->Flags & GMapObjectBase::HasWalkMesh);
    EXPECT_EQ(InstancesIn(*map.PathMap), 0u);
    EXPECT_EQ(heights(), (std::vector<float>{0, 0, 99}));
}

// An object that is not static gets the HasWalkMesh flag but no instance in the path map. A cursor
// object gets neither, even though it is static and has the same template.
TEST_F(Objects, OnlyStaticObjectsPlaceAWalkMesh)
{
    tmpl.WalkMesh = FlatSquare();
    GUnitObject* moving = Make(4, 300, 300);
    moving->Flags &= ~GMapObjectBase::Static;
    moving->PlaceWalkMesh(true);
    EXPECT_TRUE(moving->Flags & GMapObjectBase::HasWalkMesh);
    EXPECT_FALSE(moving->WalkMeshInstance);
    GUnitObject* cursor = Make(5, 300, 300);
    cursor->IsCursorObject = true;
    cursor->PlaceWalkMesh(true);
    EXPECT_FALSE(cursor->Flags & GMapObjectBase::HasWalkMesh);
    EXPECT_EQ(InstancesIn(*map.PathMap), 0u);
}

// The twins of a static object on a map with its two scenes; resources only
// count uses (nothing is read from files).
class Twins : public Objects {
protected:
    // Prepares one plain and one animated mesh, with key 0 as the default of each list. A test
    // switches to the animated mesh by setting CurMesh.
    Twins()
    {
        GRenderResources& resources = render_resources();
        for (CResourceManager* m : std::initializer_list<CResourceManager*>{
                 &resources.MeshManager, &resources.TextureManager, &resources.AnimationManager})
            m->SetLoadingDeferred();
        tmpl.Meshes = {{0, &mesh}, {1, &skinned}};
        tmpl.Textures = {{0, &bark}};
        tmpl.Animations = {{0, &sway}};
        tmpl.DefaultMesh = tmpl.DefaultTexture = tmpl.DefaultAnimation = 0;
        skinned.animated = true;
        // The water of every vertex tells its column and row.
        for (int32_t row = 0; row < map.VertexRows; ++row)
            for (int32_t column = 0; column < map.VertexColumns; ++column) {
                GWaterRecord& w = map.Water[static_cast<size_t>(row * map.VertexColumns + column)];
                // The rows stay below 100, so the value names one vertex without doubt: column 18
                // and row 3 give 1803.
                w.Color = static_cast<uint32_t>(column * 100 + row);
                w.Height = 12;
                w.ShadingB = 3;
            }
    }
    // The objects must go here and not in the base destructor, which runs after the meshes and
    // textures of this class are gone. Flushing then deletes the queued twins while what they use
    // still exists.
    ~Twins() override
    {
        DestroyAll(); // their twins go to the scenes' pending sets
        for (GFXMapScene* scene : scenes)
            scene->FlushPendingDeletes();
    }
    // Expects every object to be linked still. It leaves made empty, so a test may call it and the
    // destructor's second call does nothing.
    void DestroyAll()
    {
        for (auto& o : made)
            o->UnlinkFromSector(o->Sector);
        made.clear();
    }
    // Runs one heartbeat for one buffer and returns the twin of that buffer, which is null when
    // the object has none.
    GFXModeledObject* Beat(GUnitObject* o, int buffer)
    {
        const bool flags[3] = {false, false, false};
        o->HeartBeat(buffer, flags, nullptr);
        return o->Twins[buffer];
    }

    // A twin made for a buffer goes to the scene of the same index.
    GFXMapScene* const scenes[2] = {map.scenes[0], map.scenes[1]};
    GMesh mesh, skinned;
    GTexture bark;
    GAnimation sway;
};

// A heartbeat touches the twin of its own buffer alone, so after a beat for buffer 1 buffer 0 has
// none. The first beat creates the twin, and later ones fill the same one again.
TEST_F(Twins, AHeartBeatFillsAndPlacesTheTwinOfItsBuffer)
{
    GUnitObject* o = Make(3, 600, 100);
    o->SetScale(2, 2, 2);
    o->Hover = 4;
    GFXModeledObject* twin = Beat(o, 1);
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(o->Twins[0], nullptr);
    EXPECT_FALSE(twin->IsAnimated());
    EXPECT_EQ(twin->id, 3u);
    EXPECT_EQ(twin->mesh, &mesh);
    EXPECT_EQ(twin->baseTexture, &bark);
    EXPECT_EQ(twin->world[0][0], 2.0f);
    EXPECT_EQ(std::vector<float>({twin->world[0][3], twin->world[1][3], twin->world[2][3]}),
              std::vector<float>({600, 100, 4}));
    EXPECT_EQ(std::vector<float>({twin->alpha, twin->alphaRate, twin->scale[2]}), std::vector<float>({1, 0, 2}));
    // Vertices are 32 units apart: 600 / 32 gives column 18 and 100 / 32 gives row 3.
    EXPECT_EQ(twin->waterColor, 1803u); // vertex (18, 3)
    EXPECT_EQ(std::vector<float>({twin->waterLevel, twin->waterDepth}), std::vector<float>({12, 3}));
    EXPECT_EQ(twin->flags, GFXMapObjectBase::CircleFootprint | GFXMapObjectBase::Highlightable);
    ASSERT_NE(twin->sector, nullptr);
    EXPECT_EQ(twin->sector->scene, scenes[1]);
    EXPECT_EQ(twin->sector->column, 1);
    EXPECT_EQ(mesh.uses, 2u); // the object's and the twin's
    EXPECT_EQ(Beat(o, 1), twin) << "kept while the mesh kind matches";
}

// A setting of 0 in the template turns into a mark that forbids the effect, and a collision width
// switches the footprint from a circle to a rectangle.
TEST_F(Twins, MarksFollowTheTemplateAndTheObject)
{
    tmpl.CastsShadow = 0;
    tmpl.HasReflection = 0;
    tmpl.HighlightedWhenSelected = 0;
    tmpl.SetCollisionWidth(3);
    GUnitObject* o = Make(3, 100, 100);
    o->Flags |= GMapObjectBase::HasWalkMesh;
    const uint32_t expected = GFXMapObjectBase::NoShadow | GFXMapObjectBase::NoReflection |
                              GFXMapObjectBase::RectFootprint | GFXMapObjectBase::OnWalkMesh;
    EXPECT_EQ(Beat(o, 0)->flags, expected);
    // The template is read again at each heartbeat, so the change reaches the existing twin. The
    // shadow stays off because the object is now fully transparent.
    tmpl.CastsShadow = 1;
    o->Transparency = 0;
    EXPECT_TRUE(Beat(o, 0)->flags & GFXMapObjectBase::NoShadow) << "an invisible object casts no shadow";
}

// The fade is a line with the slope -1 / 96 that passes 1 at 48, so it starts from 1 + 48 / 96 =
// 1.5. The template must ask for it too: with its FadeTop at 0 the object's own transparency is
// used although the setting is still on.
TEST_F(Twins, FadeTopReplacesTheTransparency)
{
    host.settings.FadeTop = true;
    host.settings.FadeTopBegin = 48;
    host.settings.FadeTopRate = 96;
    tmpl.FadeTop = 1;
    GFXModeledObject* twin = Beat(Make(3, 100, 100), 0);
    EXPECT_FLOAT_EQ(twin->alpha, 1.5f);
    EXPECT_FLOAT_EQ(twin->alphaRate, -1.0f / 96);
    tmpl.FadeTop = 0;
    GUnitObject* plain = Make(4, 100, 100);
    plain->Transparency = 0.5f;
    EXPECT_EQ(Beat(plain, 0)->alpha, 0.5f);
}

// The two kinds of mesh need twins of different classes, so changing the kind makes a new twin.
// The old one is queued in its scene and lives until the flush.
TEST_F(Twins, AnAnimatedMeshMakesAnAnimatedTwinAndReplacesTheOldOne)
{
    GUnitObject* o = Make(3, 100, 100);
    GFXModeledObject* still = Beat(o, 0);
    o->CurMesh = &skinned;
    // Below the 0.25 that one heartbeat adds, so the position has to stop short.
    o->AnimationEnd = 0.1f;
    auto* moving = dynamic_cast<GFXModeledObject_Ani*>(Beat(o, 0));
    ASSERT_NE(moving, nullptr);
    EXPECT_EQ(moving->animation, &sway);
    EXPECT_FLOAT_EQ(moving->animationTime, 0.1f); // the position stops at the end
    EXPECT_FLOAT_EQ(moving->animationEnd, 0.1f);
    // The old twin is compared as a pointer before the flush deletes it.
    EXPECT_EQ(scenes[0]->pending_deletes, std::set<GFXMapObjectBase*>{still});
    scenes[0]->FlushPendingDeletes();
    EXPECT_TRUE(scenes[0]->pending_deletes.empty());
}

// Losing the mesh hides the twin and drops its movement, and getting one back shows the same twin
// again. Replacing it each time would fill the scene's queue of deletions.
TEST_F(Twins, WithoutAMeshTheTwinIsHiddenNotDeleted)
{
    GUnitObject* o = Make(3, 100, 100);
    GFXModeledObject* twin = Beat(o, 0);
    twin->movement = std::make_shared<GFXMapObjectMovement_Strait>();
    o->CurMesh = nullptr;
    EXPECT_EQ(Beat(o, 0), twin);
    EXPECT_TRUE(twin->flags & GFXMapObjectBase::Hidden);
    EXPECT_FALSE(twin->movement);
    o->CurMesh = &mesh;
    EXPECT_FALSE(Beat(o, 0)->flags & GFXMapObjectBase::Hidden);
}

// Placing writes the position straight into the twins of both buffers and ends a movement in
// progress, which could otherwise carry the twin away from the new place.
TEST_F(Twins, PlacingMovesEveryTwinAndDestructionQueuesThem)
{
    GUnitObject* o = Make(3, 100, 100);
    GFXModeledObject* first = Beat(o, 0);
    GFXModeledObject* second = Beat(o, 1);
    second->movement = std::make_shared<GFXMapObjectMovement_Strait>();
    o->PlaceGFXObjects(7, 8, 9);
    for (GFXModeledObject* twin : {first, second})
        EXPECT_EQ(std::vector<float>({twin->world[0][3], twin->world[1][3], twin->world[2][3]}),
                  std::vector<float>({7, 8, 9}));
    EXPECT_FALSE(second->movement);
    // The objects are deleted here, but their twins wait in the queues of their scenes and can
    // still be compared.
    DestroyAll();
    EXPECT_EQ(scenes[0]->pending_deletes, std::set<GFXMapObjectBase*>{first});
    EXPECT_EQ(scenes[1]->pending_deletes, std::set<GFXMapObjectBase*>{second});
    scenes[0]->FlushPendingDeletes();
    scenes[1]->FlushPendingDeletes();
    // The uses of the object and of both twins have been given back, so the count returns to 0.
    EXPECT_EQ(mesh.uses, 0u);
    EXPECT_EQ(bark.uses, 0u);
}

// A child that records its parent's drawing calls.
struct RecordingChild : GChildMapObjectBase {
    int PushScriptValue(LuaState*) override { return 0; }
    void SyncGFX(GFXMapScene* scene, int buffer, GAIMap*, bool fade, GFXModeledObject* parent) override
    {
        calls.push_back("sync " + std::to_string(buffer) + (fade ? " fade" : "") + (parent ? " parent" : ""));
    }
    void HideGFX(int buffer, float time) override
    {
        // Times are whole quarters, so multiplying by 4 makes them integers that are easy to
        // compare: 0.5 is written as 2.
        calls.push_back("hide " + std::to_string(buffer) + " " + std::to_string(static_cast<int>(time * 4)));
    }
    std::vector<std::string>& calls;
    explicit RecordingChild(std::vector<std::string>& calls) : calls(calls) {}
};

// With a mesh the parent passes its twin on to SyncGFX of each child. Without one it calls HideGFX
// with the animation position, which is 0.25 after the first beat and 0.5 after the second.
TEST_F(Twins, ChildrenFollowTheParentsTwinOldestFirst)
{
    host.settings.FadeTop = true;
    tmpl.FadeTop = 1;
    GUnitObject* o = Make(3, 100, 100);
    std::vector<std::string> first, second;
    RecordingChild older(first), newer(second);
    o->Children.First = &older;
    older.Next = &newer;
    o->Children.Last = &newer;
    Beat(o, 0);
    o->CurMesh = nullptr;
    Beat(o, 0); // the animation stood at 0.5 for the hide
    // The children live on the stack, so the list is emptied before the object is destroyed with
    // the fixture.
    o->Children.First = o->Children.Last = nullptr;
    EXPECT_EQ(first, (std::vector<std::string>{"sync 0 fade parent", "hide 0 2"}));
    EXPECT_EQ(second, first);
}

class ObjectEvents : public Objects {
protected:
    // Declares the global, runs the source that assigns it and returns a reference to the value.
    // The value may also be a number or a table, as the animation tests use it.
    CLuaObjectRef Function(const char* name, const char* source)
    {
        state.L.DeclareGlobal(name, LuaValue());
        EXPECT_EQ(state.RunScript(source).result, 0);
        return state.L.g->MakeObjectRef(state.L.GlobalValue(name));
    }
};

// A handler that raises an error is taken out of the template, so it fails once and not at each
// later event. The stack must be left at its old height, or each failure would leave values
// behind.
TEST_F(ObjectEvents, AFailingHandlerIsClearedFromTheTemplate)
{
    state.L.DeclareGlobal("Calls", LuaValue::Number(0));
    tmpl.OnHeartBeat = Function("Beat", "function Beat(o) Calls = Calls + 1 end");
    tmpl.OnDestruction = Function("Fail", "function Fail(o) error(\"broken\") end");
    GUnitObject* o = Make(1, 10, 10);
    EXPECT_TRUE(o->CallEvent(&state.L, "HeartBeat", tmpl.OnHeartBeat));
    EXPECT_EQ(state.L.GlobalValue("Calls").n, 1.0f);
    const int top = state.L.GetTop();
    EXPECT_FALSE(o->CallEvent(&state.L, "OnDestruction", tmpl.OnDestruction));
    EXPECT_TRUE(tmpl.OnDestruction.IsEmpty());
    EXPECT_EQ(state.L.GetTop(), top);
    // The reference is empty now, so the call reports false without running anything.
    EXPECT_FALSE(o->CallEvent(&state.L, "OnDestruction", tmpl.OnDestruction));
}

// A number names an animation by its key in the template. A table with FirstAni and LastAni draws
// one from that range, and another table is indexed with the value passed last. The call returns
// true even when no animation was found.
TEST_F(ObjectEvents, AnimationHandlersOfNumbersAndTables)
{
    GAnimation walk, run;
    tmpl.Animations = {{1, &walk}, {2, &run}};
    GUnitObject* o = Make(1, 10, 10);
    o->CurAnimation = nullptr;
    state.L.DeclareGlobal("Pick", LuaValue());
    CLuaObjectRef number = Function("Two", "Two = 2");
    EXPECT_TRUE(o->CallAnimationEvent(&state.L, "e", number));
    EXPECT_EQ(o->CurAnimation, &run);
    EXPECT_EQ(o->AnimationEnd, std::numeric_limits<float>::max());

    CLuaObjectRef range = Function("Range", "Range = {FirstAni = 1, LastAni = 2}");
    const uint32_t seed = o->RandomSeed;
    EXPECT_TRUE(o->CallAnimationEvent(&state.L, "e", range));
    EXPECT_NE(o->RandomSeed, seed); // drew from the object's sequence
    EXPECT_TRUE(o->CurAnimation == &walk || o->CurAnimation == &run);

    CLuaObjectRef backwards = Function("Backwards", "Backwards = {FirstAni = 2, LastAni = 1}");
    // Set to null so that an animation chosen from the reversed range would be noticed.
    o->CurAnimation = nullptr;
    EXPECT_TRUE(o->CallAnimationEvent(&state.L, "e", backwards));
    EXPECT_EQ(o->CurAnimation, nullptr); // unchanged

    CLuaObjectRef indexed = Function("Keys", "Keys = {[0] = 2, [1] = 1}");
    EXPECT_TRUE(o->CallAnimationEvent(&state.L, "e", indexed, 1));
    EXPECT_EQ(o->CurAnimation, &walk);
    CLuaObjectRef unknown = Function("Nine", "Nine = 9");
    // An unknown number does change something: it replaces the walk animation set just before with
    // none.
    EXPECT_TRUE(o->CallAnimationEvent(&state.L, "e", unknown));
    EXPECT_EQ(o->CurAnimation, nullptr);
    tmpl.Animations.clear(); // the template releases what it lists, and these two end here
}

// LinkAssociation sets the ID on both sides. When one side is destroyed, the partner is cleared if
// it points back, and the handler runs once. A one-sided reference such as that of c is left
// alone.
TEST_F(ObjectEvents, DestroyingAnAssociateClearsThePartnerThatPointsBack)
{
    state.L.DeclareGlobal("Ended", LuaValue::Number(0));
    tmpl.OnAssociateDestruction = Function("Gone", "function Gone(o) Ended = Ended + 1 end");
    GUnitObject* a = Make(1, 10, 10);
    GUnitObject* b = Make(2, 20, 20);
    GUnitObject* c = Make(3, 30, 30);
    a->LinkAssociation(b);
    EXPECT_EQ(b->AssociateID, 1u);
    c->AssociateID = 1; // c points at a, a does not point back
    // OnDestruction takes no script state, so it gets the one for its handlers from the host.
    host.main_state = &state.L;
    a->OnDestruction();
    EXPECT_EQ(b->AssociateID, 0u);
    EXPECT_EQ(a->AssociateID, 0u);
    EXPECT_EQ(c->AssociateID, 1u);
    EXPECT_EQ(state.L.GlobalValue("Ended").n, 1.0f);
    EXPECT_EQ(scenario.MapObjects().Find(1), nullptr);
    c->OnDestruction(); // names no live object: left as it is, nothing called
    EXPECT_EQ(c->AssociateID, 1u);
    EXPECT_EQ(state.L.GlobalValue("Ended").n, 1.0f);
}

// The name is a key in the global table Objects, which must exist beforehand. A new name has to
// remove the old key, or scripts would still find the object under both.
TEST_F(ObjectEvents, ScriptNamesLiveInTheObjectsTable)
{
    state.L.DeclareGlobal("Objects", LuaValue());
    ASSERT_EQ(state.RunScript("Objects = {}").result, 0);
    GUnitObject* o = Make(1, 10, 10);
    o->SetScriptName(&state.L, "Gate");
    EXPECT_EQ(state.RunScript("out(Objects.Gate ~= nil)").output, (std::vector<std::string>{"true"}));
    o->SetScriptName(&state.L, "Door");
    EXPECT_EQ(state.RunScript("out(Objects.Gate == nil, Objects.Door ~= nil)").output,
              (std::vector<std::string>{"true true"}));
    o->SetScriptName(&state.L, "");
    EXPECT_EQ(state.RunScript("out(Objects.Door == nil)").output, (std::vector<std::string>{"true"}));
}

} // namespace
