// The Command table's scene functions over the sample battle, the camera aimed
// at a battalion of the local player: SelectUnit by reference, the frustum
// selection of a screen rectangle given by any two corners, the circle
// selection, and Task on the ground. Selections mark the drawn scene's twins
// at once; the game hears of them only through the events.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "game/battalion.h"
#include "game/unit_creature.h"
#include "ui/tests/battle_fixture.h"

namespace {

using ids = std::vector<uint32_t>;

// Puts the view on a unit of the local player before each test and keeps its ground point and its
// pixel, so that a test can click on it or draw a rectangle around it. Run1 turns a chunk into one
// event, Selected reads the marks in the scene, and the tests compare the two.
class CommandScene : public uitest::BattleFixture {
protected:
    void SetUp() override
    {
        BattleFixture::SetUp();
        // A fatal assertion in the base SetUp returns from that function alone, so control still
        // comes back here. Without this check the lines below would work on a battle that was not
        // set up.
        if (HasFatalFailure())
            return;
        Steps(12); // the armies are deployed
        battalion = Local().Battalions.begin()->second;
        const GUnitCreature* leader = battalion->Leader();
        centre[0] = leader->X;
        centre[1] = leader->Y;
        // The height comes from the terrain, because a point at height zero would project to
        // another pixel wherever the ground is not level with it.
        centre[2] = Scenario().CurrentScene()->GetTerrainHeight(leader->X, leader->Y);
        scene = &Aim(centre[0], centre[1]);
        Pixel(scene->camera, centre, px, py);
    }

    // Runs the chunk; the one event it appended as (type, ids of its object arguments).
    bool Run1(const std::string& chunk, int& type, bool& replace, ids& objects)
    {
        // Both lists grow from chunk to chunk. They are emptied here so that the count below and
        // the error shown belong to this chunk alone.
        ui->PendingInputEvents().clear();
        errors().clear();
        // A script error fails the test even where the caller expects false. An EXPECT_FALSE
        // around Run1 therefore means that the chunk ran but did not append exactly one event.
        EXPECT_TRUE(Run(chunk)) << chunk << ": " << (errors().empty() ? "" : errors()[0]);
        const auto& events = ui->PendingInputEvents();
        // No event and several events both give false. The output arguments then keep the values
        // of the call before, so a caller must not read them.
        if (events.size() != 1)
            return false;
        type = static_cast<int>(events[0].Type);
        objects.clear();
        for (const GScriptValue& v : events[0].Arguments)
            if (v.kind == GScriptValue::object_id)
                objects.push_back(v.id);
        // For the selection functions this is the reverse of the script's additive flag: false in
        // the call arrives as true in the event. An event without a leading boolean gives false.
        replace = !events[0].Arguments.empty() && events[0].Arguments[0].kind == GScriptValue::boolean &&
                  events[0].Arguments[0].b;
        return true;
    }
    ids Selected() const
    {
        // The ids come in the order of the scene's own container. The circle test compares them
        // with a sorted list, so it counts on that order being ascending.
        ids out;
        for (const auto& [id, twin] : scene->selected_objects)
            out.push_back(id);
        return out;
    }
    std::string Frustum(int x1, int y1, int x2, int y2, const std::string& reference, bool additive) const
    {
        // The reference is pasted in as Lua source. The caller passes nil bare and puts its own
        // quotes around a text, otherwise the chunk would not hold a string there.
        return "Command:SelectFrustum(" + std::to_string(x1) + ", " + std::to_string(y1) + ", " + std::to_string(x2) +
               ", " + std::to_string(y2) + ", " + reference + ", " + (additive ? "true" : "false") + ")";
    }

    GBattalion* battalion = nullptr;
    float centre[3] = {};
    GFXViewScene* scene = nullptr;
    int32_t px = 0, py = 0;
};

TEST_F(CommandScene, SelectUnitMarksTheTwinItNames)
{
    GFXObjectRef picked;
    // The reference is taken from a pick at the leader's pixel and not written by hand, so it is
    // in the very form that scripts hand back to SelectUnit.
    ASSERT_TRUE(GFXPickViewport(*scene, width, height).Selectable(px, py, picked));
    const std::string reference = picked.ToText(*scene);
    int type = 0;
    bool replace = false;
    ids objects;

    ASSERT_TRUE(Run1("Command:SelectUnit('" + reference + "', false)", type, replace, objects));
    EXPECT_EQ(type, 6);
    EXPECT_TRUE(replace) << "not additive";
    EXPECT_EQ(objects, ids{picked.id});
    EXPECT_EQ(Selected(), ids{picked.id});

    // The unit is already selected, and adding it again still appends an event with its id; only
    // the replace flag changes.
    ASSERT_TRUE(Run1("Command:SelectUnit('" + reference + "', true)", type, replace, objects));
    EXPECT_FALSE(replace);
    EXPECT_EQ(objects, ids{picked.id});

    // None of these finds a twin. The call is not additive, yet the earlier selection must
    // survive: a failed lookup may neither clear the marks nor raise a script error.
    for (const char* other : {"'0,0,0,1,99999'", "'nothing'", "''"}) {
        EXPECT_FALSE(Run1(std::string("Command:SelectUnit(") + other + ", false)", type, replace, objects)) << other;
        EXPECT_EQ(Selected(), ids{picked.id}) << other;
    }
}

TEST_F(CommandScene, SelectFrustumTakesTheRectangleOfAnyTwoCorners)
{
    // A rectangle of 240 by 180 pixels with the leader's pixel in its middle, large enough to hold
    // the whole battalion, as the member check below requires.
    const int x1 = px - 120, y1 = py - 90, x2 = px + 120, y2 = py + 90;
    int type = 0;
    bool replace = false;
    ids ordered;
    ASSERT_TRUE(Run1(Frustum(x1, y1, x2, y2, "nil", false), type, replace, ordered));
    EXPECT_EQ(type, 6);
    EXPECT_TRUE(replace);
    // The loop below would pass without checking anything on an empty list, so the test stops here
    // if nothing was found.
    ASSERT_FALSE(ordered.empty());
    for (uint32_t id : ordered) {
        const GMapObjectBase* o = Scenario().MapObjects().Find(id);
        ASSERT_NE(o, nullptr) << id;
        EXPECT_EQ(o->AsBI()->Player, 1) << "the local player's only";
    }
    // The lambda is called on the spot, which lets the list be const although it is filled in a
    // loop.
    const ids members = [&] {
        ids m;
        for (const auto& [id, creature] : battalion->Members)
            m.push_back(id);
        return m;
    }();
    for (uint32_t id : members)
        EXPECT_NE(std::find(ordered.begin(), ordered.end(), id), ordered.end()) << "member " << id;
    EXPECT_EQ(Selected().size(), ordered.size()) << "every found twin is marked";

    struct Corners {
        const char* name;
        int x1, y1, x2, y2;
    };
    // The same rectangle with its corners given in the three remaining orders. With the first
    // call, which went from top left to bottom right, this covers all four.
    const Corners others[] = {
        {"end first", x2, y2, x1, y1},
        {"top right, bottom left", x2, y1, x1, y2},
        {"bottom left, top right", x1, y2, x2, y1},
    };
    for (const Corners& c : others) {
        ids found;
        ASSERT_TRUE(Run1(Frustum(c.x1, c.y1, c.x2, c.y2, "nil", true), type, replace, found)) << c.name;
        EXPECT_FALSE(replace) << c.name;
        // Compares the order of the ids too, so the order of the corners must not influence it.
        // The units are selected already, and the additive event still names each one found.
        EXPECT_EQ(found, ordered) << c.name;
    }

    // An empty spot of the screen: nothing.
    EXPECT_FALSE(Run1(Frustum(0, 0, 2, 2, "nil", false), type, replace, ordered));
}

TEST_F(CommandScene, SelectFrustumWithAReferenceKeepsToItsTemplate)
{
    GFXObjectRef picked;
    ASSERT_TRUE(GFXPickViewport(*scene, width, height).Selectable(px, py, picked));
    int type = 0;
    bool replace = false;
    ids found;
    // The rectangle is the whole viewport, so it is the reference that has to keep other kinds of
    // unit out, not the area.
    ASSERT_TRUE(Run1(Frustum(0, 0, width, height, "'" + picked.ToText(*scene) + "'", false), type, replace, found));
    // Templates are compared by address, which holds as long as objects of one kind share one
    // template object.
    const GMapObjectBaseTemplate* kind = Scenario().MapObjects().Find(picked.id)->Template;
    for (uint32_t id : found)
        EXPECT_EQ(Scenario().MapObjects().Find(id)->Template, kind) << id;
    // A reference that finds nothing must not fall back to a selection without a filter, although
    // the rectangle is full of units.
    EXPECT_FALSE(Run1(Frustum(0, 0, width, height, "'0,0,0,1,99999'", false), type, replace, found))
        << "a reference that names nothing";
}

TEST_F(CommandScene, SelectInCircleTakesTheTemplateAroundTheGroundPoint)
{
    // The circle selection takes the template's name, where the frustum selection takes a
    // reference to an object.
    const std::string name = battalion->Leader()->Template->Name;
    const std::string at = std::to_string(px) + ", " + std::to_string(py);
    int type = 0;
    bool replace = false;
    ids found;
    ASSERT_TRUE(Run1("Command:SelectInCircle(" + at + ", 200, '" + name + "', false)", type, replace, found));
    EXPECT_EQ(type, 6);
    EXPECT_TRUE(replace);
    EXPECT_NE(std::find(found.begin(), found.end(), battalion->Leader()->ID), found.end());
    for (uint32_t id : found) {
        const GMapObjectBase* o = Scenario().MapObjects().Find(id);
        EXPECT_EQ(o->Template->Name, name) << id;
        EXPECT_EQ(o->AsBI()->Player, 1) << id;
        // The circle lies around the ground under a whole pixel, which is not exactly the leader's
        // position. The 8 units on top of the radius of 200 allow for that difference.
        EXPECT_LE(std::hypot(o->X - centre[0], o->Y - centre[1]), 200.0f + 8.0f) << id;
    }
    // The event keeps the order of the search while Selected follows the scene's container, so a
    // sorted copy is compared.
    EXPECT_EQ(Selected(), [&] {
        ids sorted = found;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }());

    ids any;
    ASSERT_TRUE(Run1("Command:SelectInCircle(" + at + ", 200, '', true)", type, replace, any));
    EXPECT_FALSE(replace);
    EXPECT_GE(any.size(), found.size());
    // An unknown template name is no script error; the search finds nothing and appends no event.
    EXPECT_FALSE(Run1("Command:SelectInCircle(" + at + ", 200, 'NoSuchTemplate', false)", type, replace, any));
    EXPECT_FALSE(Run1("Command:SelectInCircle(0, 0, 1, '', false)", type, replace, any)) << "nobody there";
}

TEST_F(CommandScene, TaskOnTheGroundGivesTheGroundUnderBothPoints)
{
    // Off the battalion, on open ground towards the screen's lower left.
    const int x1 = width / 4, y1 = height * 3 / 4, x2 = width / 4 + 40, y2 = height * 3 / 4;
    // Task is run without Run1, because the test needs the numbers of the event and Run1 passes on
    // object ids only.
    ui->PendingInputEvents().clear();
    // The fractions are glued to the whole numbers as text: an x1 of 160 is sent as 160.7 and must
    // still pick the ground under pixel 160. Rounding would pick pixel 161.
    ASSERT_TRUE(Run("Command:Task(" + std::to_string(x1) + ".7, " + std::to_string(y1) + ", " + std::to_string(x2) +
                    ", " + std::to_string(y2) + ".9, true)"));
    const auto& events = ui->PendingInputEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].Type, GInputEventType::TaskAtLocation);
    // The checks below index up to argument 4, so the count has to be right before they run.
    ASSERT_EQ(events[0].Arguments.size(), 6u);
    // The flag arrives as it was given, unlike the flag of the selection functions, which is
    // reversed.
    EXPECT_TRUE(events[0].Arguments[0].b);
    float ground[3];
    // The same picker with the whole pixels gives the expected ground. The buffer serves both
    // points, so each pick has to come right before its own two checks.
    GFXPickViewport(*scene, width, height).Ground(x2, y2, false, ground);
    EXPECT_NEAR(events[0].Arguments[3].n, ground[0], 0.01f) << "the end point, its pixel truncated";
    EXPECT_NEAR(events[0].Arguments[4].n, ground[1], 0.01f);
    GFXPickViewport(*scene, width, height).Ground(x1, y1, false, ground);
    EXPECT_NEAR(events[0].Arguments[1].n, ground[0], 0.01f) << "the start point";
    EXPECT_NEAR(events[0].Arguments[2].n, ground[1], 0.01f);
}

} // namespace
