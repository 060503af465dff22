// Mouse orders turned into input events: an object under the end point gives
// event 1 and a highlight, ground inside the map gives event 2 from the start
// point's ground, and the mini-map order maps fractions onto the playable
// rectangle.
#include "view/view_scene.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A one-cell map (512 x 512). Right half of the screen: object 42 on level 1;
// the ground point is the screen point times 400 plus 200 (x -1..1 gives
// -200..600); the playable rectangle is what the test sets.
class PickingScene : public GFXViewScene {
public:
    PickingScene() : GFXViewScene(GFXSceneShape{0, 0, 1, 1}) {}

    GFXPickResult Pick(float x, float y) const override
    {
        // Only tested for null, never followed.
        alignas(16) static char stand_in[16];
        GFXPickResult r;
        if (x > 0.5f) {
            r.object = reinterpret_cast<GFXMapObjectBase*>(stand_in);
            r.id = 42;
            r.level = 1;
        }
        r.ground[0] = x * 400.0f + 200.0f;
        r.ground[1] = y * 400.0f + 200.0f;
        return r;
    }
    bool PlayableRectangle(float rectangle[4]) const override
    {
        std::copy(playable, playable + 4, rectangle);
        return shows_map;
    }

    bool shows_map = false;
    float playable[4] = {0.0f, 0.0f, 0.0f, 0.0f};
};

class SceneCommands : public ::testing::Test {
protected:
    PickingScene scene;
    std::vector<GInputEvent> pending;
};

TEST_F(SceneCommands, TaskOnObjectOrGround)
{
    struct row {
        const char* name;
        float first[2], second[2];
        GInputEventType type; // None: no event
    };
    constexpr auto none = GInputEventType::None, object = GInputEventType::TaskOnObject,
                   ground = GInputEventType::TaskAtLocation;
    const row rows[] = {
        {"object, drag from the opposite corner", {-1.0f, 1.0f}, {0.9f, -1.0f}, object},
        {"ground inside the map", {-0.5f, 0.0f}, {0.2f, 0.1f}, ground},
        {"ground outside the map", {0.0f, 0.0f}, {0.0f, 0.9f}, none},
        {"ground on the map's edge", {0.0f, 0.0f}, {-0.5f, 0.0f}, none},
        {"object, short click", {0.8f, 0.0f}, {0.8f, 0.0f}, object},
    };
    for (const row& r : rows) {
        pending.clear();
        scene.timed_highlights.clear();
        scene.CommandTask(true, pending, r.first, r.second);
        const GInputEventType expected = r.type;
        if (expected == none) {
            EXPECT_TRUE(pending.empty()) << r.name;
            continue;
        }
        ASSERT_EQ(pending.size(), 1u) << r.name;
        EXPECT_EQ(pending[0].Type, expected) << r.name;
        if (expected == object) {
            ASSERT_EQ(pending[0].Arguments.size(), 2u);
            EXPECT_EQ(pending[0].Arguments[1].kind, GScriptValue::object_id);
            EXPECT_EQ(pending[0].Arguments[1].id, 42u);
            const GFXTimedHighlight* lit = scene.FindTimedHighlight(42u);
            ASSERT_NE(lit, nullptr);
            EXPECT_EQ(lit->color[2], 0.3f);
            EXPECT_EQ(lit->timer, 0.5f);
        } else {
            const std::vector<GScriptValue>& a = pending[0].Arguments;
            ASSERT_EQ(a.size(), 6u);
            EXPECT_TRUE(a[0].b);
            EXPECT_FLOAT_EQ(a[1].n, 0.0f);
            EXPECT_FLOAT_EQ(a[2].n, 200.0f);
            EXPECT_FLOAT_EQ(a[3].n, 280.0f);
            EXPECT_FLOAT_EQ(a[4].n, 240.0f);
            EXPECT_FLOAT_EQ(a[5].n, 0.0f);
        }
    }
}

TEST_F(SceneCommands, TaskToPercentOfMap)
{
    scene.CommandTaskToPercentOfMap(false, pending, 0.5f, 0.5f);
    EXPECT_TRUE(pending.empty()) << "no map shown";
    scene.shows_map = true;
    scene.playable[0] = 10.0f;
    scene.playable[1] = 20.0f;
    scene.playable[2] = 110.0f;
    scene.playable[3] = 620.0f;
    scene.CommandTaskToPercentOfMap(false, pending, 0.5f, 0.25f);
    ASSERT_EQ(pending.size(), 1u);
    const std::vector<GScriptValue>& a = pending[0].Arguments;
    ASSERT_EQ(a.size(), 6u);
    EXPECT_FLOAT_EQ(a[1].n, 60.0f);
    EXPECT_FLOAT_EQ(a[2].n, 170.0f);
    EXPECT_FLOAT_EQ(a[3].n, 60.0f);
    EXPECT_FLOAT_EQ(a[4].n, 170.0f);
    scene.CommandTaskToPercentOfMap(false, pending, 0.5f, 1.0f);
    EXPECT_EQ(pending.size(), 1u) << "y 620 lies outside a map of 512";
}

} // namespace
