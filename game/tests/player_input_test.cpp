// A player's input events as RunPlayerInputs runs them: triggers enabled and
// resumed, pause, pressed keys and callbacks, and the events whose arguments
// do not fit their type dropped with one log line.
#include "game/player.h"

#include "game/tests/command_fakes.h"

#include "app/records/app_state.h"
#include "scenario/scenario.h"
#include "script/engine/tests/main_state_fixture.h"
#include "testsupport/program_log.h"
#include "command/tests/script_values.h"
#include "util/log.h"
#include "testsupport/sim/test_sim_host.h"

#include <memory>

#include <limits>
#include <string>
#include <vector>

namespace {

constexpr auto Text = testsupport::text_value;
constexpr auto Number = testsupport::number_value;

using lines = std::vector<std::string>;

// Note is a plain function without a place for its own data, so it writes through this pointer.
// SetUp aims it at the list of the running fixture and TearDown clears it.
lines* notes = nullptr;

// Script function that joins its arguments with spaces into one line. Stack positions begin at 1,
// nil is written out as a word, and the returned 0 means that the script gets no results.
int Note(LuaState* L)
{
    std::string line;
    for (int i = 1; i <= L->GetTop(); ++i)
        line += (i > 1 ? " " : "") + std::string(L->IsNil(i) ? "nil" : L->ToString(i));
    notes->push_back(line);
    return 0;
}

using E = GInputEventType;

GInputEvent Event(GInputEventType type, std::vector<GScriptValue> arguments = {})
{
    GInputEvent e(type);
    e.Arguments = std::move(arguments);
    return e;
}

class PlayerInput : public MainStateTest {
protected:
    // The base class comes first because it provides the script state used here. The log is
    // measured last, so lines written while the scenario is set up do not count as new.
    void SetUp() override
    {
        MainStateTest::SetUp();
        L.RegisterFunction("note", Note);
        notes = &ran;
        host.main_state = &L;
        scenario = std::make_unique<GScenario>(host);
        the_scenario = scenario.get();
        log_mark = Logged().size();
    }
    void TearDown() override
    {
        // Cleared before the scenario is deleted, so the global never points at a deleted one.
        the_scenario = nullptr;
        scenario.reset();
        notes = nullptr;
    }

    // The player's events of one step.
    void Dispatch(std::vector<GInputEvent> events, int slot = 2)
    {
        // Replaces the events of one slot and runs the inputs of all slots. The list must be empty
        // afterwards, which is why the replay test does not use this helper.
        GPlayer& player = *scenario->Players()[slot];
        player.InputEvents = std::move(events);
        scenario->RunPlayerInputs();
        EXPECT_TRUE(player.InputEvents.empty());
    }
    // The same, then the trigger pass of the step.
    lines Run(std::vector<GInputEvent> events, int slot = 2)
    {
        // Earlier notes are dropped, so the result holds what this call caused. The events run
        // before the triggers, and a trigger enabled by an event therefore starts within the same
        // call.
        ran.clear();
        Dispatch(std::move(events), slot);
        scenario->Triggers().Step(true);
        return ran;
    }
    static lines Logged() { return testsupport::log_lines(program_log().file_path()); }
    // The log lines since the fixture started.
    lines NewLogLines()
    {
        lines all = Logged();
        // The mark is limited to the length of the log, so a log that became shorter gives an
        // empty list and not an invalid range.
        return lines(all.begin() + static_cast<long>(std::min(log_mark, all.size())), all.end());
    }

    GTestSimHost host;
    std::unique_ptr<GScenario> scenario;
    lines ran;
    size_t log_mark = 0;
};

// Enabling is for a trigger that is not waiting and resuming for one that is. The wrong event for
// the state is dropped together with its arguments and without a log line, and so is an event for
// an unknown trigger.
TEST_F(PlayerInput, EnableStartsOnlyATriggerThatIsNotWaitingAndResumeOnlyAWaitingOne)
{
    // Assigning false after the function keeps Idle loaded but disabled. Sleep stays enabled and
    // stops in its Wait.
    ASSERT_TRUE(scenario->Triggers().Load(&L, "Trigger.Idle = function(a, b) note('Idle', a, b) end "
                                            "Trigger.Idle = false "
                                            "Trigger.Sleep = function() local x = Wait(100) note('Sleep', x) end"));
    EXPECT_EQ(Run({}), lines{}) << "Sleep starts and waits";
    ASSERT_TRUE(scenario->Triggers().Find("Sleep")->waiting);

    EXPECT_EQ(Run({Event(E::ResumeTrigger, {Text("Idle"), Number(9)})}), lines{}) << "Idle is not waiting";
    EXPECT_FALSE(scenario->Triggers().Find("Idle")->enabled);
    EXPECT_EQ(Run({Event(E::EnableTrigger, {Text("Sleep"), Number(5)})}), lines{}) << "Sleep is waiting";
    // Had the arguments been kept, a later resume of Sleep could receive the 5 meant for this
    // event.
    EXPECT_TRUE(scenario->Triggers().Find("Sleep")->pending_arguments.empty());

    EXPECT_EQ(Run({Event(E::EnableTrigger, {Text("Idle"), Number(1), Text("two")}),
                   Event(E::EnableTrigger, {Text("Missing")})}),
              (lines{"Idle 1 two"}));
    // Idle is still enabled from the call before and runs again, now without arguments. Sleep
    // continues, and the 7 comes out as the result of its Wait.
    EXPECT_EQ(Run({Event(E::ResumeTrigger, {Text("Sleep"), Number(7)})}), (lines{"Idle nil nil", "Sleep 7"}));
    EXPECT_TRUE(NewLogLines().empty());
}

// Codes lose their fraction and lower case becomes upper case: 97 and 97.9 both count for 65.
// Counts add up over several dispatches and over different slots.
TEST_F(PlayerInput, KeyPressesCountUpperCasedCodes)
{
    Dispatch({Event(E::KeyPressed, {Number(97.0f)}), Event(E::KeyPressed, {Number(97.9f)}),
              Event(E::KeyPressed, {Number(66.0f)})});
    const std::map<int32_t, int32_t> expected{{65, 2}, {66, 1}};
    EXPECT_EQ(scenario->Triggers().pressed_keys(), expected);
    // Converting such floats directly to an integer is undefined in C++, so they are clamped: NaN
    // counts as 0 and the others as the nearest end of the integer range.
    Dispatch({Event(E::KeyPressed, {Number(std::numeric_limits<float>::quiet_NaN())}),
              Event(E::KeyPressed, {Number(std::numeric_limits<float>::infinity())}),
              Event(E::KeyPressed, {Number(-1e30f)})},
             5);
    const std::map<int32_t, int32_t> clamped{{std::numeric_limits<int32_t>::min(), 1}, {0, 1}, {65, 2}, {66, 1},
                                             {std::numeric_limits<int32_t>::max(), 1}};
    EXPECT_EQ(scenario->Triggers().pressed_keys(), clamped);
}

// The events of one list take effect in order, so a pause followed by an unpause leaves the
// scenario running.
TEST_F(PlayerInput, PauseAndUnpause)
{
    Dispatch({Event(E::Pause)});
    EXPECT_TRUE(scenario->Paused());
    Dispatch({Event(E::Pause, {Number(1.0f)}), Event(E::Unpause, {Text("ignored")})});
    EXPECT_FALSE(scenario->Paused()) << "their arguments are not read";
}

// The first argument names a function in CallBack and the others are passed on to it. A name
// without a function is skipped.
TEST_F(PlayerInput, SignalsCallTheTriggerScriptsCallBack)
{
    ASSERT_TRUE(scenario->Triggers().Load(&L, "CallBack.Hello = function(x, y) note('Hello', x, y) end"));
    EXPECT_EQ(Run({Event(E::ScenarioSignal, {Text("Hello"), Text("there"), Number(3)}),
                   Event(E::ScenarioSignal, {Text("Missing")})}),
              (lines{"Hello there 3"}));
}

// The first argument must be present and of the right type; a correct value in second place does
// not help. The event is then dropped before it has changed any trigger or key count.
TEST_F(PlayerInput, EventsWithoutTheirFirstArgumentAreDroppedWithOneLine)
{
    ASSERT_TRUE(scenario->Triggers().Load(&L, "Trigger.Idle = function() note('Idle') end Trigger.Idle = false "
                                            "CallBack.Hello = function() note('Hello') end"));
    const GScriptValue id = testsupport::object_id_value(7);
    const GInputEvent bad[] = {Event(E::EnableTrigger),
                               Event(E::EnableTrigger, {Number(1.0f), Text("Idle")}),
                               Event(E::ResumeTrigger, {GScriptValue(true)}),
                               Event(E::KeyPressed),
                               Event(E::KeyPressed, {Text("a")}),
                               Event(E::KeyPressed, {id}),
                               Event(E::ScenarioSignal),
                               Event(E::ScenarioSignal, {Number(2.0f)})};
    // One event at a time with a new log mark, so each line can be matched to the event that
    // caused it.
    for (const GInputEvent& event : bad) {
        log_mark = Logged().size();
        EXPECT_EQ(Run({event}), lines{}) << static_cast<int>(event.Type);
        EXPECT_EQ(NewLogLines(), (lines{"Input Event has bad parameters"})) << static_cast<int>(event.Type);
    }
    EXPECT_TRUE(scenario->Triggers().pressed_keys().empty());
    EXPECT_FALSE(scenario->Triggers().Find("Idle")->enabled);
}

// A type with no handler here is passed over without looking at its arguments, so it does not
// cause the line about bad parameters. That includes negative numbers and numbers far beyond the
// known ones.
TEST_F(PlayerInput, TypesWithoutAnEffectHereLogNothing)
{
    log_mark = Logged().size();
    Dispatch({Event(static_cast<E>(12)), Event(E::None), Event(static_cast<E>(-3)), Event(static_cast<E>(21)),
              Event(static_cast<E>(99), {Text("x")})});
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(PlayerInput, EverySlotRunsItsEventsInSlotOrderAndForgetsWhatItSelectedLastStep)
{
    ASSERT_TRUE(scenario->Triggers().Load(&L, "CallBack.Say = function(x) note(x) end"));
    // Filled out of order, so the order of the notes shows that the slots are run by number and
    // the events of each slot as listed.
    for (int slot : {7, 0, 29})
        scenario->Players()[slot]->InputEvents
            = {Event(E::ScenarioSignal, {Text("Say"), Text(std::to_string(slot) + "a")}),
               Event(E::ScenarioSignal, {Text("Say"), Text(std::to_string(slot) + "b")})};
    // Slot 3 has no events, yet its JustSelected must be emptied, since it describes a single
    // step.
    scenario->Players()[3]->JustSelected = {4, 5};
    ran.clear();
    scenario->RunPlayerInputs();
    EXPECT_EQ(ran, (lines{"0a", "0b", "7a", "7b", "29a", "29b"}));
    EXPECT_TRUE(scenario->Players()[3]->JustSelected.empty());
    for (const auto& player : scenario->Players())
        EXPECT_TRUE(player->InputEvents.empty());
}

// Selections and orders by event, over units of slot 2.
class PlayerCommands : public PlayerInput {
protected:
    // The world is built on the scenario, so it is made after it and TearDown removes it first.
    void SetUp() override
    {
        PlayerInput::SetUp();
        world = std::make_unique<fake::World>(*scenario);
    }
    void TearDown() override
    {
        world.reset();
        PlayerInput::TearDown();
    }
    GPlayer& Me() { return *scenario->Players()[2]; }
    fake::Soldier& Unit(uint32_t id, GMapObjectBaseTemplate* t, float x = 0.0f, float y = 0.0f)
    {
        return world->Unit(id, t, x, y, 2);
    }
    // Returns the IDs in the order of the entries, so comparisons check the order of the selection
    // as well as its contents.
    std::vector<uint32_t> Selected()
    {
        std::vector<uint32_t> out;
        for (const GPlayerSelectionEntry& e : Me().Selection.Entries)
            out.push_back(e.ID());
        return out;
    }
    static GScriptValue ID(uint32_t id) { return testsupport::object_id_value(id); }

    std::unique_ptr<fake::World> world;
    fake::Templates t;
};

// Follows an order through its stages: the event puts it in the queue and the unit answers at
// once, but the units are told where to go when Execute runs.
TEST_F(PlayerCommands, AnOrderTravelsFromTheEventListThroughTheQueueToTheUnits)
{
    fake::Soldier& a = Unit(1, &t.soldier, 10.0f, 0.0f);
    fake::Soldier& b = Unit(2, &t.soldier, 0.0f, 0.0f);
    fake::Soldier& target = world->Unit(9, &t.soldier, 50.0f, 50.0f, 4);
    // The selection must come first in the list, because the order goes to whatever is selected
    // when its event runs.
    Dispatch({Event(E::SelectUnit, {GScriptValue(true), ID(1), ID(2)}),
              Event(E::TaskAtLocation,
                    {GScriptValue(true), Number(100.0f), Number(0.0f), Number(100.0f), Number(0.0f), Number(0.0f)})});
    EXPECT_EQ(a.spoken, (std::vector<int>{1, 3})) << "selected, then moved running";
    scenario->Orders().Execute();
    EXPECT_EQ(a.told, fake::orders{fake::To(100, 0)});
    // Units ordered together do not share one target: b, which stood behind a, ends 3 short of it.
    EXPECT_EQ(b.told, fake::orders{fake::To(97, 0)});

    // The second order names an object that does not exist. It is dropped silently, so the first
    // one is the last thing the units were told.
    Dispatch(
        {Event(E::TaskOnObject, {GScriptValue(false), ID(9)}), Event(E::TaskOnObject, {GScriptValue(false), ID(404)})});
    scenario->Orders().Execute();
    EXPECT_EQ(a.told.back(), fake::On(9));
    EXPECT_EQ(b.told.back(), fake::On(9));
    EXPECT_EQ(a.spoken.back(), 4);
    EXPECT_TRUE(NewLogLines().empty());
    (void)target;
}

// Each event has too few arguments or one of the wrong type. It must be refused as a whole and
// leave the selection, the queue and the stances as they were.
TEST_F(PlayerCommands, MalformedOrdersChangeNothing)
{
    Unit(1, &t.soldier);
    Dispatch({Event(E::SelectUnit, {GScriptValue(false), ID(1)})});
    const GInputEvent bad[] = {
        Event(E::TaskAtLocation, {GScriptValue(false), Number(1.0f), Number(2.0f), Number(3.0f), Number(4.0f)}),
        Event(E::TaskAtLocation,
              {GScriptValue(false), Text("1"), Number(2.0f), Number(3.0f), Number(4.0f), Number(0.0f)}),
        Event(E::TaskOnObject, {GScriptValue(false), Number(1.0f)}),
        Event(E::SelectUnit, {GScriptValue(true)}),
        Event(E::SelectUnit, {GScriptValue(true), Number(1.0f)}),
        Event(E::SelectFromSelection, {Number(1.0f), Number(1.0f)}),
        Event(E::GroupSelection, {Number(1.0f), Number(2.0f)}),
        Event(E::SetStance, {Text("x")}),
        Event(E::SetGameValue, {Number(1.0f), Number(2.0f)}),
        Event(E::ReorderSelection, {}),
        Event(E::UnselectUnit, {Text("1")}),
    };
    for (const GInputEvent& event : bad) {
        log_mark = Logged().size();
        Dispatch({event});
        EXPECT_EQ(NewLogLines(), (lines{"Input Event has bad parameters"})) << static_cast<int>(event.Type);
        // Some of these events begin with true, which would clear the selection. Finding unit 1
        // still selected shows that the arguments are checked before that happens.
        EXPECT_EQ(Selected(), std::vector<uint32_t>{1}) << static_cast<int>(event.Type);
        EXPECT_EQ(scenario->Orders().OrderCount(), 0u) << static_cast<int>(event.Type);
    }
}

TEST_F(PlayerCommands, SelectByIDReportsBadIDsAndSelectsBattalions)
{
    // A map object that is in the table but is not of a kind that can be selected.
    class Plain : public GUnitObject {};
    Plain plain;
    plain.ID = 70;
    scenario->MapObjects().Insert(&plain);
    fake::Squad& squad = world->Battalion(10, &t.squad, 2, 0.0f, 0.0f, 2);
    Unit(1, &t.soldier);
    Dispatch({Event(E::SelectUnit, {GScriptValue(false), ID(1)})});
    // The unknown ID and the wrong kind each write a line, and the remaining ID is still handled.
    // 11 is a member of battalion 10, so the battalion is selected as a whole.
    Dispatch({Event(E::SelectUnit, {GScriptValue(true), ID(404), ID(70), ID(11)})});
    EXPECT_EQ(NewLogLines(), (lines{"Input Event Select got bad id", "Input Event Select got id of non-BI"}));
    EXPECT_EQ(Selected(), std::vector<uint32_t>{10});
    EXPECT_TRUE(Me().Selection.Contains(nullptr, &squad));
    EXPECT_EQ(Me().JustSelected, (std::set<uint32_t>{10}));
    // The object lives on the stack and must leave the table before it goes.
    scenario->MapObjects().Erase(70);
}

// Positions in these events count from 1 and refer to the selection as it stands when the event
// runs, so each step below depends on the one before.
TEST_F(PlayerCommands, SelectFromSelectionReorderAndUnselect)
{
    for (uint32_t id : {1u, 2u, 3u})
        Unit(id, &t.archer);
    for (uint32_t id : {4u, 5u})
        Unit(id, &t.knight);
    // Given out of order, the units are sorted into the selection: the archers 1 to 3 stay
    // together, followed by the knights.
    Dispatch({Event(E::SelectUnit, {GScriptValue(false), ID(5), ID(1), ID(4), ID(3), ID(2)})});
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{1, 2, 3, 4, 5}));

    Dispatch({Event(E::ReorderSelection, {Number(5.0f)})});
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{5, 1, 2, 3, 4})) << "the knight comes first";

    // With five entries 9, 0 and 7 are out of range. The true in the first event does not clear
    // the selection, since no position was found.
    Dispatch({Event(E::SelectFromSelection, {GScriptValue(true), Number(9.0f)}),
              Event(E::ReorderSelection, {Number(0.0f)}), Event(E::UnselectUnit, {Number(7.0f)})});
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{5, 1, 2, 3, 4})) << "positions that name nothing";
    EXPECT_TRUE(NewLogLines().empty());

    // Position 2 holds unit 1, which is already selected and so is removed. The text behind it
    // removes nothing.
    Dispatch({Event(E::SelectFromSelection, {GScriptValue(false), Number(2.0f), Text("x")})});
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{5, 2, 3, 4})) << "toggled off";
    // Positions 2 and 4 of 5, 2, 3, 4 are the units 2 and 4. They have to be looked up before the
    // selection is cleared, or there would be nothing left to find.
    Dispatch({Event(E::SelectFromSelection, {GScriptValue(true), Number(2.0f), Number(4.0f)})});
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{2, 4})) << "cleared once, then both added";
    Dispatch({Event(E::UnselectUnit, {Number(1.0f)})});
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{4}));
    Dispatch({Event(E::ClearSelection)});
    EXPECT_TRUE(Selected().empty());
}

// Group numbers lose their fraction, so 3.7 stores group 3. The numbers 30 and -1 name no group
// and are ignored without a log line or a change mark.
TEST_F(PlayerCommands, GroupsByEvent)
{
    Unit(1, &t.soldier);
    Unit(2, &t.soldier);
    Dispatch({Event(E::SelectUnit, {GScriptValue(false), ID(1), ID(2)})});
    // Reset so that the mark can come from the group events below alone.
    Me().GroupsChanged = false;
    Dispatch({Event(E::GroupSelection, {Number(30.0f)}), Event(E::GroupSelection, {Number(-1.0f)}),
              Event(E::SelectGroup, {Number(30.0f)})});
    EXPECT_FALSE(Me().GroupsChanged);
    EXPECT_TRUE(NewLogLines().empty());
    Dispatch(
        {Event(E::GroupSelection, {Number(3.7f)}), Event(E::ClearSelection), Event(E::SelectGroup, {Number(3.0f)})});
    EXPECT_TRUE(Me().GroupsChanged);
    EXPECT_EQ(Selected(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(Me().JustSelected, (std::set<uint32_t>{1, 2}));
}

// The stance loses its fraction and goes to all that is selected. Naming the member 11 selects its
// battalion, so every member gets the stance.
TEST_F(PlayerCommands, StanceAndGameValues)
{
    fake::Soldier& a = Unit(1, &t.soldier);
    fake::Squad& squad = world->Battalion(10, &t.squad, 2, 0.0f, 0.0f, 2);
    Dispatch({Event(E::SelectUnit, {GScriptValue(false), ID(1), ID(11)}), Event(E::SetStance, {Number(2.9f)})});
    EXPECT_EQ(a.Stance, 2);
    for (const auto& m : squad.Members)
        EXPECT_EQ(m.second->Stance, 2);

    ASSERT_EQ(L.RunString("DeclareGlobal('InterfaceData', {})", "t"), 0);
    // The last event stores over the number in n. An object ID is not kept as a value, so n ends
    // as nil.
    Dispatch({Event(E::SetGameValue, {Text("n"), Number(1.5f)}),
              Event(E::SetGameValue, {Text("b"), GScriptValue(true)}), Event(E::SetGameValue, {Text("s"), Text("x")}),
              Event(E::SetGameValue, {Text("n"), ID(1)})});
    ASSERT_EQ(L.RunString("note(InterfaceData.n, InterfaceData.b == true and 'yes' or 'no', InterfaceData.s)", "t"),
              0);
    EXPECT_EQ(ran.back(), "nil yes x") << "an ID stores nil";
}

// During a replay the recorded texts of the current step are run in place of the live events,
// which stay in the list without effect. A text that does not compile is passed over and the next
// one still runs.
TEST_F(PlayerCommands, ReplayRunsTheRecordedTextsOfTheStepAndLeavesTheEventList)
{
    auto recording = std::make_unique<GRecordedGame>();
    recording->Records[2] = {{0, "note('first')"}, {0, "this does not compile ("}, {0, "note('second')"},
                             {1, "note('next step')"}};
    scenario->SetRecordedGame(std::move(recording));
    Unit(1, &t.soldier);
    Me().InputEvents = {Event(E::SelectUnit, {GScriptValue(false), ID(1)})};
    ran.clear();
    scenario->RunPlayerInputs();
    EXPECT_EQ(ran, (lines{"first", "second"}));
    EXPECT_EQ(Me().InputEvents.size(), 1u);
    EXPECT_TRUE(Selected().empty());
    // The position counts the failed text too and so points at the record for the next step.
    EXPECT_EQ(scenario->RecordedGame()->Position[2], 3u);
    ran.clear();
    scenario->SetStepCounter(1);
    scenario->RunPlayerInputs();
    EXPECT_EQ(ran, (lines{"next step"}));
}

// Actioners of one template "Soldier" named by script functions of the main state.
class Actioners : public PlayerCommands {
protected:
    void SetUp() override
    {
        PlayerCommands::SetUp();
        L.RegisterFunction("forget", Forget);
        // Forget is a static function called from scripts, and it reaches the fixture through this
        // pointer.
        actioners = this;
        EXPECT_EQ(L.RunString("DeclareGlobal('yn', function(x) if x then return 'yes' end return 'no' end)", "t"), 0);
    }
    void TearDown() override
    {
        actioners = nullptr;
        // Releases the script functions held by the actioners before the rest is torn down.
        t.soldier.Actioners.clear();
        PlayerCommands::TearDown();
    }
    // A new actioner with Func and CheckIsOn from the globals of those names (when set).
    GActionerTemplate& Add(const char* name, const char* func = nullptr, const char* check = nullptr)
    {
        // The counter belongs to the template, so each actioner gets its own index and with it its
        // own bit.
        auto a = std::make_shared<GActionerTemplate>(name, &t.soldier.ActionerCounter);
        if (func) {
            // The global is pushed, referenced from the top of the stack and the stack emptied
            // again, so nothing is left for later calls to trip over.
            L.GetGlobal(func);
            a->Function = L.GetObjectRef(-1);
            L.SetTop(0);
        }
        if (check) {
            L.GetGlobal(check);
            a->OnCheck = L.GetObjectRef(-1);
            L.SetTop(0);
        }
        t.soldier.Actioners.push_back(a);
        // The list holds shared pointers, so this reference stays valid when more actioners are
        // added.
        return *a;
    }
    // A unit of slot 2 that shows all actioners and is added to the selection; greyed holds the
    // bits of those it cannot use now.
    fake::Soldier& Shown(uint32_t id, uint32_t greyed = 0)
    {
        fake::Soldier& s = Unit(id, &t.soldier);
        s.ShownActioners = ~0u;
        s.GreyedActioners = greyed;
        Me().Select(GPlayer::EntryOf(&s), false);
        return s;
    }
    // The merged table as the global "merged", then the script's notes.
    lines Merged(const std::string& script)
    {
        // SetGlobal takes a name and a value from the stack, so the name is pushed before the
        // table.
        L.PushCString("merged");
        Me().Selection.PushActionerTable(&L, nullptr, nullptr);
        L.SetGlobal();
        ran.clear();
        EXPECT_EQ(L.RunString(script.c_str(), "t"), 0) << script;
        return ran;
    }
    // forget(id): the object leaves the scenario's table.
    static int Forget(LuaState* L)
    {
        // Removes the table entry alone. The world still owns the unit, so pointers to it stay
        // valid.
        actioners->scenario->MapObjects().Erase(static_cast<uint32_t>(L->ToNumber(1)));
        return 0;
    }
    static Actioners* actioners;
};
Actioners* Actioners::actioners = nullptr;

// Several units are merged into one entry for each actioner. It is greyed only if it is greyed for
// all of them, while for On half of them is enough: one of three is off, two of four is on. A
// single cursor type is given as text and several as a list.
TEST_F(Actioners, MergedFlagsCountsAndCursors)
{
    ASSERT_EQ(L.RunString("DeclareGlobal('merged', nil) DeclareGlobal('on_for', {}) "
                          "DeclareGlobal('IsOn', function(o) return on_for[o] end) "
                          "DeclareGlobal('Broken', function(o) error('broken') end)",
                          "t"),
              0);
    GActionerTemplate& build = Add("Build", nullptr, "IsOn");
    GActionerTemplate& guard = Add("Guard", nullptr, "Broken");
    guard.CursorTypes = {"Target", "Area"};
    build.CursorTypes = {"Place"};
    Shown(1, build.Bit());
    Shown(2, 0);
    Shown(3, build.Bit());
    ASSERT_EQ(L.RunString("on_for[1] = 1", "t"), 0);
    EXPECT_EQ(Merged("local b = merged.Soldier[1] local g = merged.Soldier[2] "
                     "note(merged.Soldier.Count, b.Name, g.Name) "
                     "note(yn(b.GreyedOut), yn(g.GreyedOut), yn(b.On), b.CursorType, g.CursorType[1], g.CursorType[2]) "
                     "note(b.SubMenu.Count, yn(b.RededOut))"),
              (lines{"2 Build Guard", "no no no Place Area Target", "0 no"}))
        << "greyed on two of three is not greyed; on for one of three is off";
    EXPECT_TRUE(guard.OnCheck.IsEmpty()) << "a failing check is dropped";

    Shown(4, 0);
    ASSERT_EQ(L.RunString("on_for[2] = 1", "t"), 0);
    EXPECT_EQ(Merged("note(yn(merged.Soldier[1].On))"), lines{"yes"}) << "two of four";
}

// Unit 2 shows the sub actioner's bit but not that of its menu. The sub menu is reached through
// its menu, so this unit adds nothing to either.
TEST_F(Actioners, HiddenActionersAndTheirSubMenusContributeNothing)
{
    ASSERT_EQ(L.RunString("DeclareGlobal('merged', nil)", "t"), 0);
    GActionerTemplate& menu = Add("Menu");
    auto sub = std::make_shared<GActionerTemplate>("Sub", &t.soldier.ActionerCounter);
    menu.SubActioners.push_back(sub);
    // Sub actioners take their index from the same counter as the menu, so their bits do not
    // collide.
    EXPECT_EQ(sub->Index, 1);
    fake::Soldier& a = Shown(1);
    a.ShownActioners = menu.Bit() | sub->Bit();
    fake::Soldier& b = Shown(2);
    b.ShownActioners = sub->Bit(); // the menu itself is hidden
    EXPECT_EQ(Merged("local m = merged.Soldier[1] note(merged.Soldier.Count, m.Name, m.SubMenu.Count, "
                     "m.SubMenu[1].Name, yn(m.SubMenu[1].GreyedOut))"),
              (lines{"1 Menu 1 Sub no"}));
}

// Each selected unit of the player gets its own call with its ID, the arguments and the player's
// number. The named arguments are in the global ActionerTable while the calls run, and it is nil
// afterwards.
TEST_F(Actioners, PressingRunsEveryOwnObjectAndSkipsWhatWent)
{
    ASSERT_EQ(L.RunString("DeclareGlobal('ActionerTable', 'untouched') "
                          "DeclareGlobal('Press', function(o, x, p) note(o, x, yn(p == 2), ActionerTable.n) "
                          "if o == 1 then forget(3) end end)",
                          "t"),
              0);
    Add("Go", "Press");
    for (uint32_t id : {1u, 2u, 3u, 4u})
        Shown(id);
    // The last unit made is number 4.
    world->units.back()->Flags |= GMapObjectBase::Garrisoned;
    GAIMap* field = scenario->NewMap("Field", 16, 16); // the units' map: their scenario notes the actioner
    for (auto& unit : world->units)
        unit->Map = field;
    GInputEvent unknown(E::Actioner);
    // An unknown name must end before ActionerTable is written, so the text put there at the start
    // survives.
    unknown.Arguments = {Text("Nothing")};
    Dispatch({unknown});
    ASSERT_EQ(L.RunString("note(ActionerTable)", "t"), 0);
    EXPECT_EQ(ran.back(), "untouched") << "no actioner of that name";

    GInputEvent go(E::Actioner);
    go.Arguments = {Text("Go"), Number(7.0f)};
    go.NamedArguments["n"] = Number(5.0f);
    ran.clear();
    Dispatch({go});
    // The first call removes unit 3 from the table, so each ID must be looked up again just before
    // its own call.
    EXPECT_EQ(ran, (lines{"1 7 yes 5", "2 7 yes 5"})) << "3 went during the first call, 4 is garrisoned";
    EXPECT_EQ(host.actioners, (std::vector<std::string>{"Go", "Go"})) << "each object's press names it";
    ASSERT_EQ(L.RunString("note(ActionerTable)", "t"), 0);
    EXPECT_EQ(ran.back(), "nil");
    EXPECT_TRUE(Me().ActionersChanged);

    // Another player's focused object never runs.
    fake::Soldier& theirs = world->Unit(60, &t.soldier, 0.0f, 0.0f, 5);
    Dispatch({Event(E::ClearSelection)});
    Me().Select(GPlayer::EntryOf(&theirs), false);
    // Checked first, because with nothing focused the press would run nothing for another reason
    // and prove little.
    ASSERT_EQ(Me().Focused, GPlayer::EntryOf(&theirs));
    ran.clear();
    Dispatch({go});
    EXPECT_TRUE(ran.empty());
}

// Health is the average over the group: 1 / 4 for a, and (0.25 + 1) / 2 = 0.625 with b at full
// health. Selected needs all units of the group, and b is not selected.
TEST_F(Actioners, GroupSummaryForTheInterface)
{
    ASSERT_EQ(L.RunString("DeclareGlobal('groups', nil)", "t"), 0);
    fake::Soldier& a = Shown(1);
    fake::Soldier& b = Unit(2, &t.soldier);
    a.HitPointCap = 4;
    a.HitPoints = 1;
    // Group 0 is filled as well, so its nil shows that it is left out of the summary; group 1 is
    // nil because it is empty.
    Me().Groups[0].Entries = {{&a, nullptr}};
    Me().Groups[2].Entries = {{&a, nullptr}};
    Me().Groups[5].Entries = {{&a, nullptr}, {&b, nullptr}};
    L.PushCString("groups");
    Me().PushGroupSummary(&L, nullptr);
    L.SetGlobal();
    ran.clear();
    ASSERT_EQ(L.RunString("note(groups[0], groups[1], groups[2].Health, yn(groups[2].Selected), groups[2].Icon) "
                          "note(groups[5].Health, yn(groups[5].Selected))",
                          "t"),
              0);
    EXPECT_EQ(ran, (lines{"nil nil 0.25 yes nil", "0.625 no"}));
}

} // namespace
