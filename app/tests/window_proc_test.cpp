/*
 * Drives the main window with Windows messages and checks what comes out at the far end: calls
 * logged by the interface, flags in app_state and engine(), recorded calls of the graphics layer,
 * and lines written by script hooks. Tests mostly go through run(), which empties the log, posts a
 * batch, pumps it and hands back just that batch's interface calls. Flags and held keys live in
 * globals and in the interface, so they carry over from one run() to the next within a test. Tests
 * that look at the swap chain must call give_raster_a_device() first.
 */
#include "app/window_proc.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/records/app_state.h"
#include "app/records/engine.h"
#include "app/records/local_saved_data.h"
#include "app/main_window.h"
#include "platform/win32.h"
#include "platform/d3d11_test.h"
#include "platform/file.h"
#include "platform/win32_test.h"
#include "app/tests/raster_reset.h"
#include "app/sim_host.h"
#include "render/raster.h"
#include "scenario/scenario.h"
#include "testsupport/call_log.h"
#include "testsupport/engine/engine_globals.h"
#include "testsupport/messages.h"
#include "testsupport/program_log.h"
#include "testsupport/temp_dir.h"
#include "ui/gui/gui_manager.h"
#include "ui/gui/gui_window.h"
#include "ui/interface.h"
#include "ui/gui/mouse_cursor.h"

namespace {

using testsupport::message;
using testsupport::mouse_button;
using calls = std::vector<std::string>;
namespace ts = testsupport;

// These build the exact text the call log holds, with the code in decimal: pressed('a') is
// "KeyPressed(97)".
std::string pressed(int code) { return "KeyPressed(" + std::to_string(code) + ")"; }
std::string down(int code) { return "KeyDown(" + std::to_string(code) + ")"; }
std::string up(int code) { return "KeyUp(" + std::to_string(code) + ")"; }
// The point is fixed at 10,20, so a case that uses this must post its button messages at that same
// point.
std::string button(int kind) { return "MouseButton(" + std::to_string(kind) + ",10,20)"; }

// Gives each test its own window and interface. The state under test is global, so it is reset
// before and after each test.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ts::use_temporary_appdata();
        ts::reset_engine_globals();
        reset_raster();
        CreateMainWindow(GetModuleHandleA(nullptr));
        // The handle is kept here as well, because a second CreateMainWindow puts another window
        // into app_state.main_window.
        window = app_state.main_window;
        the_interface = new GInterface(nullptr, "");
        ui = the_interface;
    }
    void TearDown() override
    {
        // Undone in the reverse order of SetUp: the raster first, then the engine globals.
        reset_raster();
        ts::reset_engine_globals();
    }

    // Posts the messages and runs them through a pump as the frame loop does.
    calls run(const std::vector<message>& messages)
    {
        // Cleared before posting, so the result holds the calls of this batch alone.
        log.clear("interface");
        // Posted to the queue rather than sent, because the typed characters come from the pump: a
        // key down for A yields the extra KeyPressed('a') only once it has been translated there.
        ts::post_all(window, messages);
        ts::pump();
        return log.of("interface");
    }

    void give_raster_a_device()
    {
        raster.SetUp(window, Raster::mode_windowed, 0, 0);
        // Recording starts after SetUp and from an empty list, so a test sees only the graphics
        // calls that its own steps cause.
        platform::test::record_calls(true);
        platform::test::clear_recorded_calls();
    }

    // The recorded full-screen changes of the graphics layer.
    static calls mode_changes()
    {
        calls changes;
        // rfind(prefix, 0) == 0 means "starts with". The filter drops calls such as ResizeBuffers,
        // which OnSize adds when a mode change alters the window's size.
        for (const std::string& call : platform::test::recorded_calls())
            if (call.rfind("SetFullscreenState", 0) == 0 || call.rfind("ResizeTarget", 0) == 0)
                changes.push_back(call);
        return changes;
    }

    // A member, so it is constructed before SetUp runs and already exists when the window and the
    // interface are made.
    ts::call_log log;
    HWND window = nullptr;
    // Points at the same object as the_interface and does not own it; a test that deletes the
    // interface must null this too.
    GInterface* ui = nullptr;
};

TEST_F(MainWindow, CreationRegistersTheClassAndShowsMaximised)
{
    WNDCLASSEXA c;
    ASSERT_TRUE(GetClassInfoExA(GetModuleHandleA(nullptr), "brxgame", &c));
    // Without CS_DBLCLKS Windows sends a second plain press instead of the double-click messages,
    // and the double kinds would never be produced.
    EXPECT_EQ(c.style, CS_DBLCLKS);
    EXPECT_EQ(c.lpfnWndProc, &WindowProc);
    // A class cursor would be put back by Windows whenever the mouse moves; with none set, the
    // cursor chosen in OnMouseMove stays.
    EXPECT_EQ(c.hCursor, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c.hbrBackground), 5u);
    EXPECT_NE(c.hIcon, nullptr);
    EXPECT_EQ(platform::test::window_title(window), "Brakkenholt");
    EXPECT_EQ(platform::test::window_class(window), "brxgame");
    EXPECT_EQ(platform::test::window_style(window), WS_OVERLAPPEDWINDOW);
    EXPECT_EQ(platform::test::show_commands(window), std::vector<int>{SW_SHOWMAXIMIZED});
    EXPECT_TRUE(platform::test::dpi_aware());
    EXPECT_FALSE(app_state.quit);
    EXPECT_TRUE(engine().window_active); // showing it activated the application

    // A second window reuses the registered class.
    CreateMainWindow(GetModuleHandleA(nullptr));
    EXPECT_NE(app_state.main_window, window);
    EXPECT_TRUE(IsWindow(app_state.main_window));
}

TEST_F(MainWindow, QuitSeenInTheFirstPumpSetsQuit)
{
    // The quit message belongs to the thread's queue and not to a window, so it can be posted
    // ahead of the call. Only the pump inside CreateMainWindow can pick it up here, since the test
    // pumps nothing itself.
    PostQuitMessage(0);
    CreateMainWindow(GetModuleHandleA(nullptr));
    EXPECT_TRUE(app_state.quit);
}

// Follows whole key strokes through translation and WindowProc. A plain letter gives three calls:
// KeyDown from the key message, KeyPressed from the typed character, then KeyUp. Shift changes
// only the typed one, 'a' to 'A', since the key code is the same for both.
TEST_F(MainWindow, KeysReachTheInterfaceAsTheirCodes)
{
    struct Case {
        const char* name;
        std::vector<message> messages;
        calls expected;
    };
    // The large codes are sums. F1 is 0x70 and arrives as 0x10070; Ctrl+0 is 0x20004, so Ctrl+5 is
    // 0x20004 + 5 = 0x20009. Releasing a digit under Ctrl gives two KeyUp calls, the shortcut's
    // and the plain key's. Ctrl+X types the control character 0x18 on the way down, and the cut
    // code 0x20001 follows on release, just before the KeyUp for X.
    const Case cases[] = {
        {"plain letter", {ts::key_down('A'), ts::key_up('A')}, {down('A'), pressed('a'), up('A')}},
        {"shifted letter",
         {ts::key_down(VK_SHIFT), ts::key_down('A'), ts::key_up('A'), ts::key_up(VK_SHIFT)},
         {down('A'), pressed('A'), up('A')}},
        {"digit alone is only typed", {ts::key_down('5'), ts::key_up('5')}, {pressed('5'), up('5')}},
        {"ctrl+5",
         {ts::key_down(VK_CONTROL), ts::key_down('5'), ts::key_up('5'), ts::key_up(VK_CONTROL)},
         {pressed(0x20009), down(0x20009), up(0x20009), up(0x35)}},
        {"ctrl+0",
         {ts::key_down(VK_CONTROL), ts::key_down('0'), ts::key_up('0'), ts::key_up(VK_CONTROL)},
         {pressed(0x20004), down(0x20004), up(0x20004), up(0x30)}},
        {"ctrl+x on release",
         {ts::key_down(VK_CONTROL), ts::key_down('X'), ts::key_up('X'), ts::key_up(VK_CONTROL)},
         {down('X'), pressed(0x18), pressed(0x20001), up('X')}},
        {"ctrl+c on release",
         {ts::key_down(VK_CONTROL), ts::key_down('C'), ts::key_up('C'), ts::key_up(VK_CONTROL)},
         {down('C'), pressed(0x03), pressed(0x20002), up('C')}},
        {"ctrl+v on release",
         {ts::key_down(VK_CONTROL), ts::key_down('V'), ts::key_up('V'), ts::key_up(VK_CONTROL)},
         {down('V'), pressed(0x16), pressed(0x20003), up('V')}},
        {"x released after ctrl", {ts::key_down(VK_CONTROL), ts::key_up(VK_CONTROL), ts::key_up('X')},
         {up('X')}},
        {"shift and ctrl alone",
         {ts::key_down(VK_SHIFT), ts::key_down(VK_CONTROL), ts::key_up(VK_CONTROL), ts::key_up(VK_SHIFT)},
         {}},
        {"F1", {ts::key_down(VK_F1), ts::key_up(VK_F1)},
         {pressed(0x10070), down(0x10070), up(0x10070)}},
        {"F9", {ts::key_down(VK_F9), ts::key_up(VK_F9)},
         {pressed(0x10078), down(0x10078), up(0x10078)}},
        {"F10 is not special", {ts::key_down(0x79), ts::key_up(0x79)}, {down(0x79), up(0x79)}},
        {"left", {ts::key_down(VK_LEFT), ts::key_up(VK_LEFT)},
         {pressed(0x10025), down(0x10025), up(0x10025)}},
        {"pause", {ts::key_down(VK_PAUSE)}, {pressed(0x10013), down(0x10013)}},
        {"delete", {ts::key_down(VK_DELETE)}, {pressed(0x1002E), down(0x1002E)}},
        {"page up", {ts::key_down(VK_PRIOR)}, {pressed(0x10021), down(0x10021)}},
        {"insert is not special", {ts::key_down(VK_INSERT)}, {down(VK_INSERT)}},
        {"escape also types its character", {ts::key_down(VK_ESCAPE), ts::key_up(VK_ESCAPE)},
         {pressed(0x1001B), down(0x1001B), pressed(27), up(0x1001B)}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.messages), c.expected) << c.name;
        // The cases share one window, so a Ctrl left down by one would change the codes seen by
        // those after it.
        EXPECT_FALSE(app_state.ctrl_down) << c.name;
    }
}

TEST_F(MainWindow, ShiftAndCtrlSetTheHeldFlags)
{
    // The keys stay down between the run() calls, so each step checks the flags left by the ones
    // before. Ctrl is kept twice: ctrl_held for the interface and ctrl_down for WindowProc's own
    // choice of shortcuts.
    run({ts::key_down(VK_SHIFT)});
    EXPECT_TRUE(ui->GUI().shift_held);
    EXPECT_FALSE(ui->GUI().ctrl_held);
    run({ts::key_down(VK_CONTROL)});
    EXPECT_TRUE(ui->GUI().ctrl_held);
    EXPECT_TRUE(app_state.ctrl_down);
    run({ts::key_up(VK_SHIFT), ts::key_up(VK_CONTROL)});
    EXPECT_FALSE(ui->GUI().shift_held);
    EXPECT_FALSE(ui->GUI().ctrl_held);
    EXPECT_FALSE(app_state.ctrl_down);
}

TEST_F(MainWindow, LosingTheFocusReleasesTheHeldKeysAndModifiers)
{
    const calls pressing = run({ts::key_down(VK_SHIFT), ts::key_down(VK_CONTROL), ts::key_down('A'),
                                ts::key_down(VK_LEFT)});
    EXPECT_EQ(pressing, (calls{down('A'), pressed(1) /* Control-A */, pressed(0x10025), down(0x10025)}));
    // Four keys went down but two are held: Shift and Ctrl only set flags and never reach KeyDown.
    // The set sorts by code, so 'A' (0x41) comes before Left (0x10025), which fixes the order of
    // the releases expected next.
    EXPECT_EQ(ui->HeldKeys(), (std::set<int32_t>{'A', 0x10025}));
    // Released in code order; the procedure never hears of the keys coming up elsewhere.
    EXPECT_EQ(run({{WM_KILLFOCUS}}), (calls{up('A'), up(0x10025)}));
    EXPECT_TRUE(ui->HeldKeys().empty());
    EXPECT_FALSE(ui->GUI().shift_held);
    EXPECT_FALSE(ui->GUI().ctrl_held);
    EXPECT_FALSE(app_state.ctrl_down);
    EXPECT_EQ(run({{WM_KILLFOCUS}}), calls{}) << "nothing held: nothing comes up";
}

TEST_F(MainWindow, F1SavesAScreenshotAndCtrlF5StepsTheDebugView)
{
    // The screenshot is looked up by a relative name, so the test works inside a temporary
    // directory. cwd is declared after work and is therefore destroyed before it.
    ts::temp_dir work;
    ts::scoped_cwd cwd(work.path());
    give_raster_a_device();
    run({ts::key_down(VK_F1)});
    EXPECT_FALSE(platform::exists("Screenshot0.png")); // on release only
    run({ts::key_up(VK_F1)});
    EXPECT_TRUE(platform::exists("Screenshot0.png"));
    EXPECT_FALSE(platform::exists("Screenshot1.png"));
    // F5 without Ctrl must leave the index at 0.
    run({ts::key_down(VK_F5), ts::key_up(VK_F5)});
    EXPECT_EQ(engine().debug_view_index, 0);
    // The index steps on each release of F5 while Ctrl is down. Two releases take it from 0 to 2,
    // and Ctrl has to come up last for both to count.
    run({ts::key_down(VK_CONTROL), ts::key_down(VK_F5), ts::key_up(VK_F5), ts::key_down(VK_F5),
         ts::key_up(VK_F5), ts::key_up(VK_CONTROL)});
    EXPECT_EQ(engine().debug_view_index, 2);
}

TEST_F(MainWindow, TypedCharactersFrom192MoveToCyrillic)
{
    struct Case {
        int typed;
        int expected;
    };
    // Tries both sides of the border and the ends of the moved range: 191 stays, 192 + 848 = 1040,
    // 223 + 848 = 1071 and 255 + 848 = 1103.
    const Case cases[] = {{'a', 'a'}, {0x20, 0x20}, {191, 191}, {192, 1040}, {223, 1071}, {255, 1103}};
    for (const Case& c : cases)
        EXPECT_EQ(run({ts::character(c.typed)}), calls{pressed(c.expected)}) << c.typed;
}

TEST_F(MainWindow, ButtonsSendTheirClickKinds)
{
    using mb = mouse_button;
    struct Case {
        const char* name;
        std::vector<message> messages;
        calls expected;
    };
    // The second press of a double click goes out as an ordinary press (0, 1 or 2); it is the
    // following release that becomes 7, 8 or 9 in place of 3, 4 or 6. The mark lasts until the
    // next press or release of whichever button, so after a left double click a right release
    // sends 4 and the left release then sends a plain 3.
    const Case cases[] = {
        {"right click", {ts::button_down(mb::right, 10, 20), ts::button_up(mb::right, 10, 20)},
         {button(1), button(4)}},
        {"right double click then a plain click",
         {ts::button_down(mb::right, 10, 20), ts::double_click(mb::right, 10, 20),
          ts::button_up(mb::right, 10, 20), ts::button_down(mb::right, 10, 20),
          ts::button_up(mb::right, 10, 20)},
         {button(1), button(1), button(8), button(1), button(4)}},
        {"left click", {ts::button_down(mb::left, 10, 20), ts::button_up(mb::left, 10, 20)},
         {button(0), button(3)}},
        {"left double click",
         {ts::button_down(mb::left, 10, 20), ts::double_click(mb::left, 10, 20),
          ts::button_up(mb::left, 10, 20)},
         {button(0), button(0), button(7)}},
        {"middle click", {ts::button_down(mb::middle, 10, 20), ts::button_up(mb::middle, 10, 20)},
         {button(2), button(6)}},
        {"middle double click",
         {ts::double_click(mb::middle, 10, 20), ts::button_up(mb::middle, 10, 20)},
         {button(2), button(9)}},
        {"another button's release clears the double click",
         {ts::double_click(mb::left, 10, 20), ts::button_up(mb::right, 10, 20),
          ts::button_up(mb::left, 10, 20)},
         {button(0), button(4), button(3)}},
        {"a press clears it too",
         {ts::double_click(mb::left, 10, 20), ts::button_down(mb::middle, 10, 20),
          ts::button_up(mb::left, 10, 20)},
         {button(0), button(2), button(3)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(c.messages), c.expected) << c.name;
}

TEST_F(MainWindow, MouseMovesKeepSignedCoordinatesAndSetTheCursor)
{
    // The message packs each coordinate into 16 signed bits. Read as unsigned, -5 would arrive as
    // 65531.
    EXPECT_EQ(run({ts::mouse_move(-5, 70)}), calls{"MouseMove(-5,70)"});
    // With no current cursor in the engine the move must leave the system's cursor alone.
    EXPECT_TRUE(platform::test::cursor_history().empty());
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    engine().current_cursor = std::make_shared<windows::mouse_cursor>(arrow);
    run({ts::mouse_move(1, 2), ts::mouse_move(3, 4)});
    // The cursor is set again on each move, even when it has not changed, hence two entries for
    // two moves.
    EXPECT_EQ(platform::test::cursor_history(), (std::vector<HCURSOR>{arrow, arrow}));
}

// What the interface state's hooks were called with, one line per call.
std::vector<std::string>& hook_calls()
{
    // record() is registered as a bare function and cannot carry a pointer to the test, so its
    // lines are kept here. They outlive a test, and each test that reads them clears them first.
    static std::vector<std::string> lines;
    return lines;
}

// record(x): a hook's call, seen from inside the interface state.
int record(LuaState* L)
{
    // Cast to int so that a delta reads "-240" with no decimals.
    hook_calls().push_back(std::to_string(static_cast<int>(L->ToNumber(1))));
    return 0;
}

TEST_F(MainWindow, WheelCallsTheScriptHookWithItsDelta)
{
    LuaState& script = *ui->GetLuaState();
    script.RegisterFunction("record", record);
    hook_calls().clear();
    // Looks the field up afresh on each call, since the scripts below replace both the table and
    // the function in it.
    const auto hook = [&] {
        return script.GlobalValue("CallBack").t->Get(LuaValue::String(script.g->InternCString("OnMouseWheelScroll")));
    };

    // A missing table and a field that holds a number must both pass quietly; the empty list is
    // checked after the two of them.
    run({ts::wheel(120)}); // no CallBack table
    script.DeclareGlobal("CallBack", LuaValue());
    ASSERT_EQ(script.RunString("CallBack = {OnMouseWheelScroll = 5}", "test"), 0);
    run({ts::wheel(120)}); // not a function
    EXPECT_EQ(hook_calls(), std::vector<std::string>{});

    ASSERT_EQ(script.RunString("CallBack.OnMouseWheelScroll = function(d) record(d) end", "test"), 0);
    run({ts::wheel(-240)});
    EXPECT_EQ(hook_calls(), std::vector<std::string>{"-240"});

    ASSERT_EQ(script.RunString("CallBack.OnMouseWheelScroll = record", "test"), 0); // a native hook
    run({ts::wheel(360)});
    EXPECT_EQ(hook_calls(), (std::vector<std::string>{"-240", "360"}));
    // Both kinds of hook, the script function and the native one, have to leave the interface's
    // stack as they found it.
    EXPECT_EQ(script.GetTop(), 0);

    // A failing hook is removed and not called again.
    ASSERT_EQ(script.RunString("CallBack.OnMouseWheelScroll = function(d) record(d) local x = nil + d end", "test"), 0);
    // Two notches but one new line: the first call records 120 and then fails on nil + d, which
    // removes the hook, so the second finds nothing to call.
    run({ts::wheel(120), ts::wheel(120)});
    EXPECT_EQ(hook_calls(), (std::vector<std::string>{"-240", "360", "120"}));
    EXPECT_TRUE(hook().IsNil());
    EXPECT_EQ(script.GetTop(), 0);
}

// Windows sends a double click as down, up, double click, up: the window under it gets
// LeftDown, LeftUp, LeftDown, LeftDouble, at the point in window pixels.
TEST_F(MainWindow, ADoubleClickReachesTheWindowUnderItAsDownUpDownDouble)
{
    give_raster_a_device();
    LuaState& script = *ui->GetLuaState();
    script.RegisterFunction("record", record);
    hook_calls().clear();
    script.DeclareGlobal("on_click", LuaValue());
    // Writes two lines per event, the click kind and then the horizontal position.
    ASSERT_EQ(script.RunString("on_click = function(w, e) record(e.Type) record(e.CurX) end", "test"), 0);
    GUIManager& gui = ui->GUI();
    // Placed at 10,10 and 100 by 100 in size, so the clicks at 25,30 fall inside it.
    GUIWindow& window =
        gui.AddWindow(std::make_unique<GUIWindow>(gui, 10, 10, GUIAlign_Near, GUIAlign_Near, 1, 100, 100, false));
    window.Body().OnMouseClick = script.MakeObjectRef(script.GlobalValue("on_click"));
    using mb = mouse_button;
    run({ts::button_down(mb::left, 25, 30), ts::button_up(mb::left, 25, 30), ts::double_click(mb::left, 25, 30),
         ts::button_up(mb::left, 25, 30)});
    // Read in pairs: kinds 0, 3, 0 and 7, each with position 15, which is the click's 25 less the
    // window's left edge of 10.
    EXPECT_EQ(hook_calls(), (std::vector<std::string>{"0", "15", "3", "15", "0", "15", "7", "15"}));
    // A release that arrives as LeftDouble must end the press like a plain LeftUp. Otherwise the
    // window would keep the mouse captured and button 0 would still count as held.
    EXPECT_EQ(gui.CapturedWindow(0), nullptr);
    EXPECT_FALSE(gui.held[0]);
}

TEST_F(MainWindow, WheelPutsTheStackTopBackWhenTheHookFails)
{
    LuaState& script = *ui->GetLuaState();
    // With one value already on the stack, a failed call has to bring the top back to 1. Emptying
    // the stack would also stop the hook's leftovers, but it would lose the caller's 7.
    script.PushNumber(7); // something of the caller's below
    script.DeclareGlobal("CallBack", LuaValue());
    // error_here is not defined, so the call fails once the hook is running.
    ASSERT_EQ(script.RunString("CallBack = {OnMouseWheelScroll = function(d) error_here() end}", "test"), 0);
    run({ts::wheel(120)});
    EXPECT_EQ(script.GetTop(), 1);
    EXPECT_EQ(script.ToNumber(1), 7.0f);
}

TEST_F(MainWindow, WithoutAnInterfaceInputIsIgnoredButCloseStillQuits)
{
    delete_singleton(the_interface);
    // Cleared because the object it pointed to has just been deleted.
    ui = nullptr;
    run({ts::key_down(VK_CONTROL), ts::key_down(VK_F5), ts::key_up(VK_F5), ts::character(65),
         ts::button_down(mouse_button::left, 1, 1), ts::double_click(mouse_button::left, 1, 1),
         ts::wheel(120), ts::mouse_move(3, 3)});
    // Ctrl and the double click would have set these flags, so finding them false shows that the
    // messages were dropped before the key and button handlers ran.
    EXPECT_FALSE(app_state.ctrl_down);
    EXPECT_FALSE(app_state.left_double);
    EXPECT_EQ(engine().debug_view_index, 0);
    // Sent rather than posted, because the answer itself is being checked.
    EXPECT_EQ(ts::send(window, {WM_ERASEBKGND}), 1);
    ts::post(window, ts::close());
    // One pump covers the whole chain: the close message destroys the window, and its destruction
    // sets quit.
    ts::pump();
    EXPECT_FALSE(IsWindow(window));
    EXPECT_TRUE(app_state.quit);
}

TEST_F(MainWindow, SizeResizesTheSwapChainUnlessBorderless)
{
    platform::test::set_client_size(window, 800, 600); // no device: nothing to do
    give_raster_a_device();
    platform::test::set_client_size(window, 1024, 768);
    // Sizes of 0,0 make the swap chain take the client area's size, which is why its width reads
    // 1024 next.
    EXPECT_EQ(platform::test::recorded_calls(), calls{"ResizeBuffers(0,0)"});
    EXPECT_EQ(raster.device->swap_chain->width, 1024);
    EXPECT_EQ(raster.default_depth_buffer->width, 1024);
    EXPECT_EQ(raster.default_depth_buffer->height, 768);

    platform::test::clear_recorded_calls();
    // With no default depth buffer the chain is still resized, and OnSize must not create a buffer
    // of its own accord.
    raster.default_depth_buffer.reset();
    platform::test::set_client_size(window, 640, 480);
    EXPECT_EQ(platform::test::recorded_calls(), calls{"ResizeBuffers(0,0)"});
    EXPECT_EQ(raster.default_depth_buffer, nullptr);

    platform::test::clear_recorded_calls();
    raster.mode = Raster::mode_fake_fullscreen;
    platform::test::set_client_size(window, 320, 200);
    EXPECT_TRUE(platform::test::recorded_calls().empty());
    // Still 640 from the step before, although the client area is now 320 wide: in this mode
    // OnSize returns before touching the chain.
    EXPECT_EQ(raster.device->swap_chain->width, 640);
}

TEST_F(MainWindow, ActivationMutesAndRestoresTheScenarioMusic)
{
    the_scenario = new GScenario(engine_sim_host());
    platform::test::set_app_active(false);
    EXPECT_FALSE(engine().window_active);
    platform::test::set_app_active(true);
    EXPECT_TRUE(engine().window_active);
    // Losing activation queues kind 6 for channels 0 to 8 and regaining it queues kind 7 for the
    // same nine, so 18 commands are expected in that order.
    std::vector<std::pair<int, int>> expected;
    for (int kind : {6, 7})
        for (int channel = 0; channel < 9; ++channel)
            expected.emplace_back(channel, kind);
    std::vector<std::pair<int, int>> queued;
    for (const GScenarioMusic::command& c : the_scenario->Music().commands)
        queued.emplace_back(c.channel, c.kind);
    EXPECT_EQ(queued, expected);
}

TEST_F(MainWindow, ExclusiveFullScreenIsLeftAndRegainedAtTheSavedResolution)
{
    give_raster_a_device();
    raster.mode = Raster::mode_fullscreen;
    dxswap_chain& chain = *raster.device->swap_chain;
    // The chain is put into full screen by hand and the record cleared afterwards, so this change
    // is not counted among those that activation causes.
    chain.set_full_screen(1920, 1080, 60, 1);
    platform::test::clear_recorded_calls();
    // The fraction shows that the saved value is cut and not rounded: 1600.9 gives 1600.
    main_local_saved_data().set_float("ScreenResolutionX", 1600.9f);
    main_local_saved_data().set_float("ScreenResolutionY", 900.0f);

    platform::test::set_app_active(false);
    EXPECT_EQ(mode_changes(), calls{"SetFullscreenState(0)"});
    platform::test::clear_recorded_calls();
    platform::test::set_app_active(true);
    // The second resize finds the mode already set.
    EXPECT_EQ(mode_changes(), (calls{"ResizeTarget(1600,900)", "SetFullscreenState(1)"}));
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 1600);
    EXPECT_EQ(client.bottom, 900);

    // Already full screen: activation changes nothing.
    platform::test::clear_recorded_calls();
    // Sent directly, as the application is active already at this point.
    ts::send(window, ts::activate_app(true));
    EXPECT_TRUE(mode_changes().empty());

    // Windowed display: neither way touches the swap chain.
    raster.mode = Raster::mode_windowed;
    platform::test::set_app_active(false);
    platform::test::set_app_active(true);
    EXPECT_TRUE(mode_changes().empty());
}

TEST(SpecialKeys, TheTwentyKeys)
{
    int count = 0;
    for (int key = 0; key < 256; ++key)
        count += IsSpecialKey(key) ? 1 : 0;
    // 11 keys named one by one plus the nine from F1 to F9. The loop covers all one-byte key
    // codes, so an extra key anywhere in that range would show up in the count.
    EXPECT_EQ(count, 20);
    for (int key : {0x13, 0x1B, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x2E, 0x70, 0x78})
        EXPECT_TRUE(IsSpecialKey(key)) << key;
    // Holds close neighbours of special keys: 0x20 is just before Page Up, 0x2D just before
    // Delete, and 0x79 just after F9.
    for (int key : {0x10, 0x11, 0x20, 0x2D, 0x79, 0x7B, int('A'), int('0')})
        EXPECT_FALSE(IsSpecialKey(key)) << key;
}

} // namespace
