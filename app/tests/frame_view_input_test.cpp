// The interface's view input in the frame loop: keys that the window procedure
// hands over move the drawn scene's view each frame until they come up, also
// when they come up while the window has lost the keyboard focus.
#include <gtest/gtest.h>

#include <array>

#include "app/tests/frame_fixture.h"
#include "scene/map_scene.h"
#include "testsupport/messages.h"

namespace {

using namespace frametest;

class ViewInputFrames : public Frames {
protected:
    void SetUp() override
    {
        Frames::SetUp();
        quendral_setting().MouseViewMoveSpeed = 50.0f; // 5 units a frame
        StartScenario();
        the_interface->BoundKeyMoveCamera({"W", "D", "S", "A"});
        ASSERT_EQ(the_interface->RunString("__InterfaceData.views = 0 "
                                           "CallBack.OnViewChanged = function(x, y, z, a, p) "
                                           "__InterfaceData.views = __InterfaceData.views + 1 end",
                                           "test"),
                  0);
    }
    void TearDown() override
    {
        if (the_scenario)
            the_scenario->JoinStepThread();
        delete the_interface;
        the_interface = nullptr;
        Frames::TearDown();
    }
    void Post(const testsupport::message& m)
    {
        testsupport::post(app_state.main_window, m);
        testsupport::pump();
    }
    float TargetX() const { return the_scenario->CurrentScene()->view.target[0]; }
    float Views() const
    {
        const LuaValue& data = the_interface->GlobalValue("__InterfaceData");
        return data.t->Get(the_interface->StringValue("views")).n;
    }
};

TEST_F(ViewInputFrames, AHeldKeyMovesTheViewEachFrameUntilTheFocusGoes)
{
    Frame(ms(10));
    ASSERT_NE(the_scenario->CurrentScene(), nullptr);
    the_scenario->CurrentScene()->view.target[0] = 100.0f; // inside the map, away from its edges
    Frame(ms(10));
    const float still = TargetX();
    Frame(ms(10));
    ASSERT_FLOAT_EQ(TargetX(), still) << "no key, no movement";

    Post(testsupport::key_down('D'));
    Frame(ms(10));
    const float moved = TargetX();
    EXPECT_GT(moved, still);
    Frame(ms(10));
    EXPECT_GT(TargetX(), moved) << "still held: moving on";

    // The key comes up in another window: this one only hears that the focus went.
    Post({WM_KILLFOCUS});
    EXPECT_TRUE(the_interface->HeldKeys().empty());
    const float stopped = TargetX();
    Frame(ms(10));
    Frame(ms(10));
    EXPECT_FLOAT_EQ(TargetX(), stopped);
    EXPECT_EQ(Views(), 7.0f) << "OnViewChanged every frame of the scenario";
}

} // namespace
