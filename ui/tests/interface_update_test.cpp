// The interface's per-step update (the InterfaceData mirror, the run-time
// limit, cinematic changes, dialog requests, queued callbacks and the input
// hand-off), chat lines, timed events and the generic synchroniser.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/records/app_state.h"
#include "app/records/settings.h"
#include "game/player.h"
#include "game/unit_bi.h"
#include "render/resources.h"
#include "render/texture.h"
#include "ui/chat_queue.h"
#include "ui/interface.h"
#include "ui/synchronizers.h"
#include "ui/tests/interface_fixture.h"

namespace {

using lines = std::vector<std::string>;

// Numbers are cut to whole ones, so 2.5 would read as 2, while strings get quotes so that the text
// '3' and the number 3 stay apart in a comparison. Any other kind reads as nil.
std::string Describe(const GScriptValue& v)
{
    switch (v.kind) {
    case GScriptValue::number:
        return std::to_string(static_cast<int>(v.n));
    case GScriptValue::boolean:
        return v.b ? "true" : "false";
    case GScriptValue::string:
        return "'" + v.s + "'";
    default:
        return "nil";
    }
}

// Puts the type's number and a colon first, then a space before each argument. An event without
// arguments therefore ends in the colon, as "5:", and one with three reads like "4: 'T2' 3 'x'".
std::string Describe(const GInputEvent& event)
{
    std::string text = std::to_string(static_cast<int>(event.Type)) + ":";
    for (const GScriptValue& v : event.Arguments)
        text += " " + Describe(v);
    return text;
}

// Keeps the order of the queue, so comparing the result checks the order of the events as well as
// their contents.
lines Describe(const std::vector<GInputEvent>& events)
{
    lines out;
    for (const GInputEvent& e : events)
        out.push_back(Describe(e));
    return out;
}

class InterfaceUpdate : public uitest::InterfaceFixture {
protected:
    // The base fixture is set up first and torn down last, so the chat queue exists only while the
    // interface's surroundings do. Each test gets a new queue, and no line, signal or dialog
    // passes from one test to the next.
    void SetUp() override
    {
        InterfaceFixture::SetUp();
        main.Open();
        the_chat_queue = new cchat_queue;
    }
    void TearDown() override
    {
        // The global is cleared after the delete so that it doesn't keep pointing at freed memory
        // between tests.
        delete the_chat_queue;
        the_chat_queue = nullptr;
        InterfaceFixture::TearDown();
    }
    // One update with the fixture's own main state and no minimap base. The default step of 30
    // lies beyond the first twenty, so such calls run under the limit taken from the settings.
    void Step(uint32_t step = 30, bool cinematic = false, GPlayer* player = nullptr)
    {
        ui->Update(step, 0, cinematic, player, nullptr, &main);
    }
    // Builds the text from the stored length, so a zero byte inside it would not cut it short.
    // Whatever is not a string, a number included, reads as "nil".
    static std::string Text(const LuaValue& v) { return v.IsString() ? std::string(v.s->bytes, v.s->length) : "nil"; }
    // Looks in the interface's state, not in main. A global that is no table gives nil, so a test
    // fails on its expectation and not on a bad pointer.
    LuaValue Field(const char* table, const char* key)
    {
        const LuaValue& t = ui->GlobalValue(table);
        return t.IsTable() ? t.t->Get(ui->StringValue(key)) : LuaValue();
    }
    LuaValue Data(const char* key) { return Field("__InterfaceData", key); }
    LuaState main;
};

// Each update copies main's InterfaceData into the interface's __InterfaceData. The number keys 1
// and 2.5 arrive as the texts "1" and "2.5"; x held 5 and turns nil because its new value is a
// table; kept has no counterpart in main and stays.
TEST_F(InterfaceUpdate, InterfaceDataIsMirroredWithPlainValuesOnlyAndStringKeys)
{
    Start("__InterfaceData.x = 5 __InterfaceData.kept = 'old'\n");
    main.DeclareGlobal("InterfaceData", LuaValue());
    ASSERT_EQ(main.RunString("InterfaceData = {[1] = 's', x = {}, y = true, [2.5] = 7}", "test"), 0);
    Step();
    EXPECT_EQ(Data("1").tag, LUA_TSTRING);
    EXPECT_EQ(Text(Data("1")), "s");
    EXPECT_TRUE(Data("x").IsNil()) << "a table becomes nil";
    EXPECT_EQ(Data("y").tag, LUA_TBOOLEAN);
    EXPECT_EQ(Data("2.5").n, 7.0f);
    EXPECT_EQ(Text(Data("kept")), "old") << "nothing is removed";
    // Asks for the number key 1, which is a different key from the text "1" that was found above.
    EXPECT_TRUE(ui->GlobalValue("__InterfaceData").t->GetInt(1).IsNil()) << "keys are texts";
    EXPECT_EQ(errors(), lines{});
}

// Both ends of the early range are tried: steps 0 and 20 give the main state 180000 ms, and step
// 21 is the first to take the 1234 from the settings.
TEST_F(InterfaceUpdate, TheMainStateRunsLongOnlyInTheFirstTwentySteps)
{
    Make(nullptr);
    quendral_setting().LuaExecutionTimeLimit = 1234;
    for (const auto& [step, limit] : std::vector<std::pair<uint32_t, uint32_t>>{{0, 180000}, {20, 180000}, {21, 1234}}) {
        Step(step);
        EXPECT_EQ(main.time_limit_ms, limit) << "step " << step;
    }
}

// The hooks answer to a change and not to the state itself: step 30 turns the cinematic on, step
// 31 repeats it without a call, and step 32 turns it off. Empty functions are enough, since the
// calls are read from the hook log.
TEST_F(InterfaceUpdate, CinematicChangesCallTheirHooksOnce)
{
    Start("CallBack.OnBeginCinematic = function() end CallBack.OnEndCinematic = function() end\n");
    Step(30, true);
    Step(31, true);
    Step(32, false);
    EXPECT_EQ(Hooks(), (lines{"OnBeginCinematic()", "OnEndCinematic()"}));
}

// A choice dialog is handed over with a nil time and a timed one with its seconds or steps as a
// number, here 12. A dialog that has ended makes a call without arguments, which the script notes
// as "()". The fourth update adds nothing, because the third has reset the state to 0.
TEST_F(InterfaceUpdate, DialogRequestsReachOpenDialogAndAreCleared)
{
    // The script joins all calls into one text, so their number and order can be checked together.
    // It counts the choices by walking up to the first nil, and it swaps a nil time for the word
    // 'nil' because joining nil to a text would raise an error.
    Start("__InterfaceData.calls = ''\n"
          "CallBack.OpenDialog = function(name, choices, time, first, second)\n"
          "  if name == nil then __InterfaceData.calls = __InterfaceData.calls .. '()' return end\n"
          "  local c = ''\n"
          "  local i = 1\n"
          "  while choices[i] do c = c .. choices[i] .. ',' i = i + 1 end\n"
          "  local t = 'nil'\n"
          "  if time then t = time end\n"
          "  __InterfaceData.calls = __InterfaceData.calls .. '(' .. name .. ' {' .. c .. '} ' .. t .. ' ' .. first .. ' ' .. second .. ')'\n"
          "end\n");
    GCineDialog& d = the_chat_queue->dialog;
    std::vector<std::string> choices{"yes", "no"};
    d.SetChoice(nullptr, "Ask", choices, "Lord", "T1");
    Step();
    // The choices of the first dialog must be gone by now: the expected "{}" for Tell shows that
    // "yes" and "no" do not carry over.
    d.SetTimed(12, nullptr, "Tell", "Lord", "");
    Step();
    d.state = 1; // ended
    Step();
    Step(); // nothing left
    EXPECT_EQ(Text(Data("calls")), "(Ask {yes,no,} nil Lord T1)(Tell {} 12 Lord )()");
    EXPECT_EQ(d.state, 0);
    EXPECT_EQ(d.text, "");
    EXPECT_TRUE(d.choices.empty());
}

// Signals are worked through in order. T1's function returns nothing, so its event holds the
// trigger's name alone; T2's returns 1 + 2 and 'x', so its event reads 'T2' 3 'x'. T3 names a
// callback that was never set and T4's raises an error, and neither leaves an event.
TEST_F(InterfaceUpdate, QueuedCallbacksResumeTheirTriggerWithTheResults)
{
    Start("__InterfaceData.seen = 0\n"
          "CallBack.Nothing = function(a) __InterfaceData.seen = a end\n"
          "CallBack.Answer = function(a, b) return a + b, 'x' end\n"
          "CallBack.Fails = function() local x = nil + 1 end\n");
    GScriptValue one;
    one.kind = GScriptValue::number;
    one.n = 1.0f;
    GScriptValue two = one;
    two.n = 2.0f;
    // Nothing is called twice, first with 'seen' and then without arguments, so the nil read
    // afterwards proves that the second call came last.
    the_chat_queue->signals = {{"", "Nothing", {GScriptValue("seen")}},
                               {"T1", "Nothing", {}},
                               {"T2", "Answer", {one, two}},
                               {"T3", "Missing", {}},
                               {"T4", "Fails", {}}};
    Step();
    EXPECT_EQ(Text(Data("seen")), "nil") << "the second call of Nothing had no argument";
    EXPECT_EQ(Describe(ui->PendingInputEvents()), (lines{"4: 'T1'", "4: 'T2' 3 'x'"}));
    EXPECT_TRUE(the_chat_queue->signals.empty());
    EXPECT_TRUE(Field("CallBack", "Fails").IsNil()) << "a failing callback is cleared";
    EXPECT_FALSE(Field("CallBack", "Answer").IsNil());
    EXPECT_EQ(errors().size(), 1u) << "the failing callback reported once";
}

// Events gathered by the interface are moved to the local player only when there is one.
// ClearSelection is already in the player's queue, so it stays in front, and Pause and Unpause are
// added behind it in their own order.
TEST_F(InterfaceUpdate, PendingEventsWaitForALocalPlayerAndThenFollowItsOwn)
{
    Make(nullptr);
    ui->PendingInputEvents().emplace_back(GInputEventType::Pause);
    ui->PendingInputEvents().emplace_back(GInputEventType::Unpause);
    Step();
    ASSERT_EQ(ui->PendingInputEvents().size(), 2u) << "no local player: the events wait";
    GPlayer player;
    player.InputEvents.emplace_back(GInputEventType::ClearSelection);
    player.GroupsChanged = player.ResourcesChanged = true;
    Step(31, false, &player);
    EXPECT_TRUE(ui->PendingInputEvents().empty());
    EXPECT_EQ(Describe(player.InputEvents), (lines{"5:", "14:", "15:"}));
    EXPECT_FALSE(player.GroupsChanged || player.ResourcesChanged) << "every change flag is cleared";
    EXPECT_EQ(log.of("interface player events").back(), "FirePlayerEvents(01000)");
}

// The interface holds a use of the base it shows. The count goes up by one at step 30, stays at
// step 31 where the base is the same, and drops back at step 33 when null replaces it. Step 32
// passes null as well, but without a player it neither swaps nor fires, so four updates leave
// three log lines. The last digit marks the changed base.
TEST_F(InterfaceUpdate, AChangedMinimapBaseIsHeldAndReportedOnce)
{
    Make(nullptr);
    GPlayer player;
    TextureManager& textures = render_resources().TextureManager;
    GTexture* base = textures.FindOrCreateUnchecked("Art/Interface/MiniMapBase"); // no file: never loads
    ASSERT_NE(base, nullptr);
    // The count before the first update serves as the baseline, so the test checks differences and
    // doesn't depend on how many uses a fresh texture starts with.
    const uint32_t uses = base->uses;
    ui->Update(30, 0, false, &player, base, &main);
    EXPECT_EQ(base->uses, uses + 1);
    ui->Update(31, 0, false, &player, base, &main);
    ui->Update(32, 0, false, nullptr, nullptr, &main); // no player: nothing is swapped
    EXPECT_EQ(ui->MiniMapBaseTexture(), base);
    ui->Update(33, 0, false, &player, nullptr, &main);
    EXPECT_EQ(base->uses, uses);
    EXPECT_EQ(log.of("interface player events"),
              (lines{"FirePlayerEvents(00001)", "FirePlayerEvents(00000)", "FirePlayerEvents(00001)"}));
}

// A line taken from the queue lasts 40 steps and loses its first one in the step after its
// arrival: a to c come at step 1 and go at 41, d comes at 2 and goes at 42. The hook is called
// only when the list has changed, so 43 updates give four reports, the last of them for the empty
// list.
TEST_F(InterfaceUpdate, ChatLinesAreReportedNewestFirstAndDroppedWhenTheyExpire)
{
    Start("__InterfaceData.reports = ''\n"
          "CallBack.OnChatUpdate = function(t)\n"
          "  __InterfaceData.reports = __InterfaceData.reports .. t.Count .. ':'\n"
          "  for i = 1, t.Count do __InterfaceData.reports = __InterfaceData.reports .. ' ' .. t[i] end\n"
          "  __InterfaceData.reports = __InterfaceData.reports .. '|'\n"
          "end\n");
    the_chat_queue->lines = {"a", "b", "c"};
    Step(); // 1: taken over
    the_chat_queue->lines = {"d"};
    Step(); // 2: d arrives, a to c have 39 left
    // Covers steps 3 to 40. One pass more or less would move the expiry away from the updates that
    // the checks below belong to.
    for (int i = 0; i < 38; ++i)
        Step(); // up to step 40: nothing changes
    Step(); // 41: a to c expire
    EXPECT_EQ(ui->ChatLines().size(), 1u);
    Step(); // 42: d expires
    EXPECT_TRUE(ui->ChatLines().empty()) << "expired lines are dropped";
    Step();
    EXPECT_EQ(Text(Data("reports")), "3: c b a|4: d c b a|1: d|0:|");
    EXPECT_EQ(errors(), lines{});
}

// The debug line is put straight into the list before the update, so this update already ages it,
// from 40 to 39. A line from the chat queue would still have its full count after the same step.
TEST_F(InterfaceUpdate, ChatAgesWithoutAHookAndDebugOutputJoinsTheList)
{
    Make(nullptr);
    EXPECT_TRUE(Run("Interface:DebugOutput('debug')"));
    Step();
    EXPECT_FALSE(ui->ChatChanged()) << "the flag is cleared also without a hook";
    ASSERT_EQ(ui->ChatLines().size(), 1u);
    EXPECT_EQ(ui->ChatLines()[0].countdown, 39);
}

// The first event appends 'a' and adds another with no delay, which still runs within the same
// update and gives "ab". The event with delay 1 has 0.5 left after the first half second and is
// due when it reaches 0, giving "ablate". The number 5 is no function, so it is reported as an
// error and dropped like an event that ran.
TEST_F(InterfaceUpdate, TimedEventsRunWhenDueAndThoseTheyAddInTheSameWalk)
{
    Make(nullptr);
    EXPECT_TRUE(Run("__InterfaceData.calls = ''\n"
                    "__InterfaceData.second = function(a) __InterfaceData.calls = __InterfaceData.calls .. a end\n"
                    "Interface:AddTimedEvent(function(a) __InterfaceData.calls = __InterfaceData.calls .. a\n"
                    "  Interface:AddTimedEvent(__InterfaceData.second, 'b', 0) end, 'a', 0)\n"
                    "Interface:AddTimedEvent(__InterfaceData.second, 'late', 1)\n"
                    "Interface:AddTimedEvent(5, nil, 0)\n"));
    ui->FrameUpdate(0.5f);
    EXPECT_EQ(Text(Data("calls")), "ab");
    ASSERT_EQ(ui->TimedEvents().size(), 1u);
    EXPECT_FLOAT_EQ(ui->TimedEvents()[0].remaining, 0.5f);
    ASSERT_EQ(errors().size(), 1u);
    EXPECT_NE(errors()[0].find("CallFunction was used on non-function type with name GUITimedEvent"),
              std::string::npos)
        << errors()[0];
    ui->FrameUpdate(0.5f);
    EXPECT_EQ(Text(Data("calls")), "ablate");
    EXPECT_TRUE(ui->TimedEvents().empty());
}

// A binding from 1000 to 1999 sets GroupNumber to the binding less 1000 while the expression runs:
// 1003 gives 3, and 1000 gives 0 + 0.5. A result that is no number, a syntax error and a runtime
// error each give 0.
TEST_F(InterfaceUpdate, BindingsEvaluateOnTheMainStateByTheirNumber)
{
    Make(nullptr);
    GPlayer player;
    // The global starts as a text, so a group number left behind by an evaluation would show up as
    // a change of type.
    main.DeclareGlobal("GroupNumber", main.StringValue("kept"));
    // Expressions that must not run would set this to 1. That tells an expression that was skipped
    // from one that ran and had its result thrown away.
    main.DeclareGlobal("ran", LuaValue::Number(0.0f));
    const struct {
        int32_t binding;
        const char* expression;
        float expected;
    } cases[] = {
        {1003, "return GroupNumber", 3.0f},
        {1000, "return GroupNumber + 0.5", 0.5f},
        {1999, "return 'text'", 0.0f},
        {1001, "return (", 0.0f},
        {1001, "error('no')", 0.0f},
        {0, "ran = 1 return 1", 0.0f},    // no focus entry: nothing runs
        {5, "ran = 1 return 1", 0.0f},    // no fifth entry
        {2000, "ran = 1 return 1", 0.0f}, // names nothing
        {-1, "ran = 1 return 1", 0.0f},
    };
    CGeneric_Syncronizer generic = MakeGenericSyncronizer(&main, &player);
    for (const auto& c : cases)
        EXPECT_EQ(generic.Evaluate(c.binding, c.expression), c.expected) << c.binding << " " << c.expression;
    EXPECT_TRUE(main.GlobalValue("GroupNumber").IsString()) << "GroupNumber is put back";
    EXPECT_EQ(main.GlobalValue("ran").n, 0.0f) << "no expression ran that should not";
    EXPECT_EQ(CGeneric_Syncronizer().Evaluate(1003, "return GroupNumber"), 0.0f) << "a GUI-only one reads nothing";
}

// The mesh takes portrait index 3 before default 2, the texture has only its default 4, and the
// animation has neither and falls to 0. An index is kept even when the template has no entry for
// it, as with player mask 7, and then the pointer stays null.
TEST(PortraitSyncronizer, UnsetIndicesTakeThePortraitIndexThenTheDefaultThenZero)
{
    GUnitBITemplate t("Knight");
    // These pointers are plain numbers that serve as identities. They may be stored and compared
    // but never followed.
    const auto mesh = [](uintptr_t n) { return reinterpret_cast<GMesh*>(n); };
    const auto texture = [](uintptr_t n) { return reinterpret_cast<GTexture*>(n); };
    t.Meshes = {{0, mesh(10)}, {2, mesh(12)}, {3, mesh(13)}};
    t.Textures = {{0, texture(20)}, {4, texture(24)}};
    t.PortraitMesh = 3;
    t.DefaultMesh = 2;
    t.DefaultTexture = 4; // no portrait texture: the default
    t.PortraitPlayerMask = 7; // names no texture
    t.PortraitAnimationSpeed = 0.5f;
    GUIPortraitRecord record;
    // Index 0 counts as set, since -1 is the unset value. It is looked up among the textures and
    // gives texture 20.
    record.overlay_index = 0; // set already: kept
    FillPortraitFromTemplate(t, record);
    EXPECT_EQ(record.mesh_index, 3);
    EXPECT_EQ(record.mesh, mesh(13));
    EXPECT_EQ(record.texture_index, 4);
    EXPECT_EQ(record.texture, texture(24));
    EXPECT_EQ(record.player_mask_index, 7);
    EXPECT_EQ(record.player_mask, nullptr);
    EXPECT_EQ(record.animation_index, 0) << "neither portrait nor default index";
    EXPECT_EQ(record.animation, nullptr);
    EXPECT_EQ(record.overlay, texture(20));
    EXPECT_EQ(record.model_speed, 0.5f);
    EXPECT_EQ(record.player_index, 1);
    EXPECT_EQ(record.unit_transparency, 1.0f);
    // The player has no selection and no template is called Nobody, so both fills must leave the
    // record alone: the mesh stays null despite its index 2, and the texture index stays at -1.
    GUIPortraitRecord untouched;
    untouched.mesh_index = 2;
    GPlayer player;
    MakePortraitSyncronizer(&player).FillFromSelection(1, untouched); // no such entry
    MakePortraitSyncronizer(&player).FillFromTemplate("Nobody", untouched);
    EXPECT_EQ(untouched.mesh, nullptr);
    EXPECT_EQ(untouched.texture_index, -1);
}

// The three battalion positions give 10.5, 11.5 and 13.5, cut to 10, 11 and 13; their sum 34
// divided by 3 is 11 in whole numbers. For the single at 0.5, 0.5 x is 100 * 0.75 = 75, while y
// runs downwards and is 100 * 0.25 = 25.
TEST(AttachmentGetter, BattalionsAverageTheirTruncatedPixelsSinglesMustBeInView)
{
    const float eye[3] = {0.0f, 0.0f, -10.0f};
    const float direction[3] = {0.0f, 0.0f, 1.0f};
    // With the identity as the matrix the positions already are view coordinates, so the expected
    // pixels can be worked out by hand.
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float distance = 100.0f;
    AttachmentGetter getter(eye, direction, identity, distance, 100, 100);
    // x = trunc(100 * (px / 2 + 0.5)): 10, 11 and 13.
    getter.battalions[7] = {{-0.79f, 0.0f, 0.5f}, {-0.77f, 0.0f, 0.5f}, {-0.73f, 0.0f, 0.5f}};
    getter.singles[8] = {0.5f, 0.5f, 0.5f};
    getter.singles[9] = {0.0f, 0.0f, 1.5f}; // beyond the far depth
    int32_t x = 0;
    int32_t y = 0;
    ASSERT_TRUE(getter.GetScreenPosition(7, x, y));
    EXPECT_EQ(x, 11);
    EXPECT_EQ(y, 50);
    ASSERT_TRUE(getter.GetScreenPosition(8, x, y));
    EXPECT_EQ(x, 75);
    EXPECT_EQ(y, 25);
    EXPECT_FALSE(getter.GetScreenPosition(9, x, y));
    // The single lies about 10.5 from the eye, within the earlier 100 but beyond 5. The getter is
    // not built anew, so it has to see the changed variable itself.
    distance = 5.0f; // read through the reference
    EXPECT_FALSE(getter.GetScreenPosition(8, x, y)) << "farther than the text distance";
    // Neither 0 nor 10 is in one of the two maps, and an unknown id is refused like a position out
    // of view.
    EXPECT_FALSE(getter.GetScreenPosition(0, x, y));
    EXPECT_FALSE(getter.GetScreenPosition(10, x, y));
}

} // namespace
