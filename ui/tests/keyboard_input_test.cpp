// The interface's keys (held set, key hooks, typed keys for the focused control
// and the game) and its per-frame view input (screen edge, camera keys, the
// view hook).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "app/records/settings.h"
#include "render/raster.h"
#include "scene/map_scene.h"
#include "ui/gui/gui_events.h"
#include "ui/gui/key_names.h"
#include "ui/gui/tests/gui_test_support.h"

namespace {

using hooks = std::vector<std::string>;

// A control that keeps every key it is given.
class KeyControl : public guitest::TestControl {
public:
    using TestControl::TestControl;
    // The defaulted comparison lets a test check code, shift and control in a single expectation.
    struct TypedKey {
        int32_t code;
        bool shift;
        bool control;
        bool operator==(const TypedKey&) const = default;
    };
    // Returning true claims the key for this control. The hook and the game still receive it, as
    // the typed key test below relies on.
    bool Key(LuaState*, int32_t code, bool shift, bool control) override
    {
        keys.push_back({code, shift, control});
        return true;
    }
    std::vector<TypedKey> keys;
};

class Keys : public guitest::Gui {
protected:
    // The hooks named, each keeping its arguments (up to five strings or numbers) in __InterfaceData[name] as one text.
    void RecordHooks(std::initializer_list<const char*> names)
    {
        // A failed ASSERT leaves only this helper, and the test itself goes on. The script tests
        // each argument before joining it because joining nil raises an error. Every call
        // overwrites the text of the one before, so what is kept belongs to the latest call.
        for (const char* name : names)
            ASSERT_TRUE(Run(std::string("CallBack.") + name +
                            " = function(a, b, c, d, e) local t = '' "
                            "if a then t = t .. a .. ';' end if b then t = t .. b .. ';' end "
                            "if c then t = t .. c .. ';' end if d then t = t .. d .. ';' end "
                            "if e then t = t .. e .. ';' end __InterfaceData." + name + " = t end"));
    }
    // "(none)" means that the hook never ran, whereas a call without arguments would have left an
    // empty text.
    std::string Recorded(const char* name)
    {
        const LuaValue v = Data(name);
        return v.IsString() ? std::string(v.s->bytes, v.s->length) : "(none)";
    }
    // The start is limited to the size of the log, so a count beyond its end gives an empty list
    // and not an invalid iterator.
    hooks HooksSince(size_t first)
    {
        const hooks all = Hooks();
        return hooks(all.begin() + static_cast<std::ptrdiff_t>(std::min(first, all.size())), all.end());
    }
    // The control covers 20 by 20 pixels from the window's near corner. In a window at 10, 10 a
    // click at 15, 15 therefore hits it and one at 50, 50 misses it. The window owns the control,
    // so the reference is good only as long as the window keeps it.
    KeyControl& AddKeyControl(GUIWindow& window)
    {
        auto control = std::make_unique<KeyControl>(window, 0, 0, GUIAlign_Near, GUIAlign_Near, 0, 20, 20);
        return static_cast<KeyControl&>(window.AddControl(std::move(control)));
    }
    // Uses EXPECT because an ASSERT cannot stand in a function that returns a value. The size is
    // tested again before the access, and -1 comes back when there is no argument.
    static float KeyEventCode(const GInputEvent& event)
    {
        EXPECT_EQ(event.Type, GInputEventType::KeyPressed);
        EXPECT_EQ(event.Arguments.size(), 1u);
        return event.Arguments.empty() ? -1.0f : event.Arguments[0].n;
    }
};

// Held keys form a set, so the second down adds no entry and a single up removes the key. The
// hooks don't follow the set: each down is reported, and so is the up of Q, which was never held.
TEST_F(Keys, TwoDownsAndOneUpLeaveTheKeyOutAndEachReachesItsHook)
{
    RecordHooks({"OnKeyDown", "OnKeyUp"});
    ui->KeyDown('W');
    ui->KeyDown('W');
    ui->KeyDown(0x10025);
    EXPECT_EQ(ui->HeldKeys(), (std::set<int32_t>{'W', 0x10025}));
    ui->KeyUp('W');
    EXPECT_EQ(ui->HeldKeys(), (std::set<int32_t>{0x10025}));
    EXPECT_EQ(Hooks(), (hooks{"OnKeyDown(W)", "OnKeyDown(W)", "OnKeyDown(LEFT)", "OnKeyUp(W)"}));
    EXPECT_EQ(Recorded("OnKeyUp"), "W;") << (errors().empty() ? "" : errors()[0]);
    ui->KeyUp('Q'); // never held: the hook still hears of it
    EXPECT_EQ(Hooks().back(), "OnKeyUp(Q)");
}

// The error at A removes the hook, so B finds none and adds neither a log entry nor a second
// error. Both keys are held all the same, as the held set doesn't depend on the hook's success.
TEST_F(Keys, AFailingKeyHookIsClearedAndTheKeyStillCounts)
{
    ASSERT_TRUE(Run("CallBack.OnKeyDown = function(k) error('no') end"));
    ui->KeyDown('A');
    ui->KeyDown('B');
    EXPECT_EQ(Hooks(), (hooks{"OnKeyDown(A)", "OnKeyDown(A) failed"}));
    EXPECT_EQ(ui->HeldKeys(), (std::set<int32_t>{'A', 'B'}));
    EXPECT_EQ(errors().size(), 1u);
}

// One typed key takes three forms: the control gets the code as typed along with the shift and
// control state, the hook gets the key's name, and the game gets an event with the code in upper
// case. For 'a' these are 'a' with shift, "A" and 65.
TEST_F(Keys, ATypedKeyGoesToTheFocusedControlTheHookAndTheGame)
{
    RecordHooks({"OnKeyPressed"});
    GUIWindow& window = MakeWindow(10, 10, 1, 100, 100);
    KeyControl& edit = AddKeyControl(window);
    Click(GUIClick_LeftDown, 15, 15);
    Click(GUIClick_LeftUp, 15, 15);
    ASSERT_EQ(manager().FocusedWindow(), &window);
    // The clicks bring the focus to the window, but keys go to the control it names as focused, so
    // that one is set here explicitly.
    window.SetFocusedControl(ui.get(), &edit);
    manager().shift_held = true;

    ui->KeyPressed('a');
    ASSERT_EQ(edit.keys.size(), 1u);
    EXPECT_EQ(edit.keys[0], (KeyControl::TypedKey{'a', true, false}));
    EXPECT_EQ(Recorded("OnKeyPressed"), "A;");
    ASSERT_EQ(ui->PendingInputEvents().size(), 1u);
    EXPECT_EQ(KeyEventCode(ui->PendingInputEvents()[0]), 65.0f);

    // Codes the table names and codes beyond the letters keep their value for the game.
    const struct {
        int32_t code;
        const char* name;
        float game;
    } cases[] = {{'Z', "Z", 90}, {'z', "Z", 90}, {'{', "{", '{'}, {0x10025, "LEFT", 0x10025}, {key_paste, "PASTE", key_paste},
                 {13, "ENTER", 13}, {300, "", 300}};
    // Only small letters change on their way to the game: 'z' (122) becomes 90, while '{' (123),
    // the next code, stays as it is. Code 300 has no name, so the hook gets an empty text,
    // recorded as ";", and the game still gets 300.
    for (const auto& c : cases) {
        ui->KeyPressed(c.code);
        EXPECT_EQ(edit.keys.back().code, c.code) << c.code;
        EXPECT_EQ(Recorded("OnKeyPressed"), std::string(c.name) + ";") << c.code;
        EXPECT_EQ(KeyEventCode(ui->PendingInputEvents().back()), c.game) << c.code;
    }
}

// The first key is typed with no window at all and the second with a focused window whose control
// has no focus. Both become events in the order typed, and an update without a player leaves them
// waiting.
TEST_F(Keys, WithoutAFocusedControlOrHookATypedKeyStillBecomesAnEventThatWaitsForAPlayer)
{
    ui->KeyPressed('q');
    GUIWindow& window = MakeWindow(10, 10, 1, 100, 100);
    AddKeyControl(window);
    Click(GUIClick_LeftDown, 50, 50); // the window, not its control
    ui->KeyPressed('r');
    ui->Update(0, 0, false, nullptr, nullptr, nullptr); // no scenario: no local player
    ASSERT_EQ(ui->PendingInputEvents().size(), 2u);
    EXPECT_EQ(KeyEventCode(ui->PendingInputEvents()[0]), 'Q');
    EXPECT_EQ(KeyEventCode(ui->PendingInputEvents()[1]), 'R');
    EXPECT_TRUE(Hooks().empty());
}

// The name may be written in small letters and reaches the hook as PAGEUP. The control has the
// focus and still gets nothing, and no event is queued. A call with two numbers fails as a script
// error.
TEST_F(Keys, SimulateKeyPressReachesTheHookAlone)
{
    RecordHooks({"OnKeyPressed"});
    GUIWindow& window = MakeWindow(10, 10, 1, 100, 100);
    KeyControl& edit = AddKeyControl(window);
    Click(GUIClick_LeftDown, 15, 15);
    window.SetFocusedControl(ui.get(), &edit);
    ASSERT_TRUE(Run("Interface:SimulateKeyPress('pageup')"));
    EXPECT_EQ(Recorded("OnKeyPressed"), "PAGEUP;");
    EXPECT_TRUE(edit.keys.empty());
    EXPECT_TRUE(ui->PendingInputEvents().empty());
    EXPECT_FALSE(Run("Interface:SimulateKeyPress(5, 6)"));
}

// The keys go down in falling order of their codes and are released in rising order: B (66), D
// (68), then UP (0x10026). A second release finds the set empty and calls no hook.
TEST_F(Keys, ReleasingTheHeldKeysCallsOnKeyUpForEachInCodeOrder)
{
    RecordHooks({"OnKeyUp"});
    for (int32_t code : {0x10026, int('D'), int('B')})
        ui->KeyDown(code);
    ui->ReleaseHeldKeys();
    EXPECT_TRUE(ui->HeldKeys().empty());
    EXPECT_EQ(Hooks(), (hooks{"OnKeyUp(B)", "OnKeyUp(D)", "OnKeyUp(UP)"}));
    ui->ReleaseHeldKeys();
    EXPECT_EQ(Hooks().size(), 3u) << "nothing held, nothing released";
}

class ViewInput : public Keys {
protected:
    void SetUp() override
    {
        Keys::SetUp();
        quendral_setting().MouseViewMoveSpeed = 20.0f; // 2 units a frame
        scene.view.target[0] = 100.0f;
        scene.view.target[1] = 200.0f;
        scene.view.target[2] = 7.0f;
        // Read after the base set-up, because the screen edges in the tests are measured from the
        // size of the back buffer.
        size = raster.GetBackBufferSize();
    }
    GFXMapScene scene;
    POINT size{};
};

// The edge is a band of pixels on each side: x = 2 and x = w - 2 lie in it, x = 3 and x = w - 3 do
// not. The starting cursor of -1, -1 also counts as being at the edge.
TEST_F(ViewInput, TheMouseIsAwayFromTheEdgeFromThreePixelsIn)
{
    ui->EnableEdgeScrolling(true);
    const int32_t w = size.x, h = size.y;
    const struct {
        int32_t x, y;
        std::string hook;
    } cases[] = {
        {w - 3, 100, "OnMouseAwayFromScreenEdge()"},
        {w - 2, 100, "OnMouseAtScreenEdge(" + std::to_string(w - 2) + ",100)"},
        {3, 100, "OnMouseAwayFromScreenEdge()"},
        {2, 100, "OnMouseAtScreenEdge(2,100)"},
        {100, 3, "OnMouseAwayFromScreenEdge()"},
        {100, 2, "OnMouseAtScreenEdge(100,2)"},
        {100, h - 3, "OnMouseAwayFromScreenEdge()"},
        {-1, -1, "OnMouseAtScreenEdge(-1,-1)"}, // no mouse move yet
    };
    // Both hooks have to be set, since a hook that is not set leaves no entry in the log and the
    // check for a call would fail.
    ASSERT_TRUE(Run("CallBack.OnMouseAwayFromScreenEdge = function() end "
                    "CallBack.OnMouseAtScreenEdge = function(x, y) end"));
    for (const auto& c : cases) {
        manager().cursor = {c.x, c.y};
        // The log grows over all the cases, so its size is noted first and only the entries of
        // this frame are looked at.
        const size_t before = Hooks().size();
        ui->ViewInput(scene);
        const hooks called = HooksSince(before);
        ASSERT_FALSE(called.empty());
        EXPECT_EQ(called[0], c.hook) << c.x << "," << c.y;
    }
}

// Unlike a failing key hook, this one is not removed: two frames give two calls and two failures.
// Before edge scrolling is enabled the same cursor position causes no call.
TEST_F(ViewInput, EdgeHooksOnlyWhenEnabledAndTheyStayWhenTheyFail)
{
    ASSERT_TRUE(Run("CallBack.OnMouseAtScreenEdge = function(x, y) error('edge') end"));
    manager().cursor = {0, 0};
    ui->ViewInput(scene);
    EXPECT_TRUE(Hooks().empty()) << "edge scrolling is off at first";
    ASSERT_TRUE(Run("Interface:EnableEdgeScrolling(true)"));
    ui->ViewInput(scene);
    ui->ViewInput(scene);
    EXPECT_EQ(Hooks(), (hooks{"OnMouseAtScreenEdge(0,0)", "OnMouseAtScreenEdge(0,0) failed",
                              "OnMouseAtScreenEdge(0,0)", "OnMouseAtScreenEdge(0,0) failed"}));
    EXPECT_FALSE(Run("Interface:EnableEdgeScrolling('yes')"));
}

// Each held key adds its own 2 units. Opposite keys cancel out, and W with D moves 2 on both axes,
// so a diagonal is longer than a straight move. The names are bound in small letters and match the
// codes of the capitals.
TEST_F(ViewInput, HeldCameraKeysMoveTheTargetAlongTheirAxes)
{
    ASSERT_TRUE(Run("Interface:BoundKeyMoveCamera('w', 'd', 's', 'a')"));
    const struct {
        std::set<int32_t> held;
        float dx, dy;
    } cases[] = {
        {{}, 0, 0},
        {{'W'}, 0, 2},        // a: +y
        {{'D'}, 2, 0},        // b: +x
        {{'S'}, 0, -2},       // c: -y
        {{'A'}, -2, 0},       // d: -x
        {{'D', 'A'}, 0, 0},   // b and d together
        {{'W', 'D'}, 2, 2},
        {{'Q', 0x10025}, 0, 0},
    };
    for (const auto& c : cases) {
        // Keys and target are set back before each case; otherwise the keys of the case before
        // would still be held and its movement would add up.
        ui->ReleaseHeldKeys();
        for (int32_t code : c.held)
            ui->KeyDown(code);
        scene.view.target[0] = 100.0f;
        scene.view.target[1] = 200.0f;
        ui->ViewInput(scene);
        EXPECT_FLOAT_EQ(scene.view.target[0], 100.0f + c.dx);
        EXPECT_FLOAT_EQ(scene.view.target[1], 200.0f + c.dy);
        EXPECT_FLOAT_EQ(scene.view.target[2], 7.0f) << "the height stays";
    }
}

TEST_F(ViewInput, NamesOfNoKeyNeverMoveTheView)
{
    // -1 (no key), "" and a name whose code is below 1 are never held.
    ui->BoundKeyMoveCamera({"F10", "", "NOKEY", std::string(1, '\0')});
    // Codes -1 and 0 are put into the held set on purpose: a binding whose name gives no key must
    // not match them.
    for (int32_t code : {-1, 0, 65657})
        ui->KeyDown(code);
    ui->ViewInput(scene);
    EXPECT_FLOAT_EQ(scene.view.target[0], 100.0f);
    EXPECT_FLOAT_EQ(scene.view.target[1], 200.0f);
    // Arrow names work like letters.
    ui->BoundKeyMoveCamera({"UP", "RIGHT", "DOWN", "LEFT"});
    ui->KeyDown(0x10027);
    ui->ViewInput(scene);
    EXPECT_FLOAT_EQ(scene.view.target[0], 102.0f);
    EXPECT_FALSE(Run("Interface:BoundKeyMoveCamera('a', 'b', 'c')"));
}

// With angle 90 and pitch 30 the cosine of the angle is 0, so the eye keeps x = 100. Its y is 200
// + 86.6, and its z is 7 + 100 * 0.5 = 57.
TEST_F(ViewInput, OnViewChangedGetsTheEyeAndTheAnglesEveryFrame)
{
    RecordHooks({"OnViewChanged"});
    scene.view.hover = 100.0f;
    scene.view.angle = 90.0f;
    scene.view.pitch = 30.0f;
    ui->ViewInput(scene);
    ui->ViewInput(scene);
    EXPECT_EQ(Hooks().size(), 2u) << "also when nothing moved";
    // E = T + h (cos a cos p, sin a cos p, sin p).
    float x = 0, y = 0, z = 0, angle = 0, pitch = 0;
    // The recorder ends each argument with a semicolon, and a result of 5 shows that all five were
    // there as numbers. The eye is compared with a tolerance because its values went through text.
    ASSERT_EQ(std::sscanf(Recorded("OnViewChanged").c_str(), "%f;%f;%f;%f;%f;", &x, &y, &z, &angle, &pitch), 5);
    EXPECT_NEAR(x, 100.0f, 1e-3);
    EXPECT_NEAR(y, 200.0f + 100.0f * std::cos(30.0f * 0.017453292f), 1e-3);
    EXPECT_NEAR(z, 7.0f + 50.0f, 1e-3);
    EXPECT_EQ(angle, 90.0f);
    EXPECT_EQ(pitch, 30.0f);
}

// The hook for the view runs on every frame of view input, even when nothing moves, so an empty
// log shows that the frame update never got that far.
TEST_F(ViewInput, TheFrameUpdateLeavesTheViewAloneWithoutAScenario)
{
    RecordHooks({"OnViewChanged"});
    ui->EnableEdgeScrolling(true);
    ui->FrameUpdate(0.02f);
    EXPECT_TRUE(Hooks().empty());
}

} // namespace
