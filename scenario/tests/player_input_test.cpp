// A player's input events as RunPlayerInputs runs them: triggers enabled and
// resumed, pause, pressed keys and callbacks, and the events whose arguments
// do not fit their type dropped with one log line.
#include "game/player.h"

#include "app/records/app_state.h"
#include "scenario/scenario.h"
#include "script/engine/tests/main_state_fixture.h"
#include "testsupport/program_log.h"
#include "testsupport/script_values.h"
#include "util/log.h"

#include <limits>
#include <string>
#include <vector>

namespace {

constexpr auto Text = testsupport::text_value;
constexpr auto Number = testsupport::number_value;

using lines = std::vector<std::string>;

// Lua calls Note as a plain function with no fixture object, so the collected lines reach the test
// through this pointer. SetUp aims it at ran and TearDown nulls it, so note() may be called only
// while a fixture is set up.
lines* notes = nullptr;
// The hook's lambda captures nothing, so the state it hands to the scenario has to sit at file
// scope.
LuaState* main_state = nullptr;

// Joins its arguments with single spaces and spells nil out, so a missing argument shows:
// note('Idle', nil, nil) records "Idle nil nil". Returning 0 tells Lua that there are no results.
int Note(LuaState* L)
{
    std::string line;
    for (int i = 1; i <= L->GetTop(); ++i)
        line += (i > 1 ? " " : "") + std::string(L->IsNil(i) ? "nil" : L->ToString(i));
    notes->push_back(line);
    return 0;
}

GInputEvent Event(int32_t type, std::vector<GScriptValue> arguments = {})
{
    GInputEvent e(type);
    e.Arguments = std::move(arguments);
    return e;
}

class PlayerInput : public MainStateTest {
protected:
    void SetUp() override
    {
        MainStateTest::SetUp();
        L.RegisterFunction("note", Note);
        notes = &ran;
        main_state = &L;
        scenario_hooks().main_state = [] { return main_state; };
        scenario = std::make_unique<GScenario>();
        the_scenario = scenario.get();
        // The log may already hold lines when a test starts, so the fixture remembers how many
        // there are and NewLogLines skips them.
        log_mark = Logged().size();
    }
    void TearDown() override
    {
        // The global is cleared before the scenario it points to is destroyed.
        the_scenario = nullptr;
        scenario.reset();
        scenario_hooks().main_state = nullptr;
        main_state = nullptr;
        notes = nullptr;
    }

    // The player's events of one step.
    void Dispatch(std::vector<GInputEvent> events, int slot = 2)
    {
        // Replaces whatever the slot had queued, then runs the inputs of the whole scenario, not
        // just this slot. The queue has to be empty afterwards, whether its events took effect or
        // were dropped.
        GPlayer& player = *scenario->players[slot];
        player.InputEvents = std::move(events);
        scenario->RunPlayerInputs();
        EXPECT_TRUE(player.InputEvents.empty());
    }
    // The same, then the trigger pass of the step.
    lines Run(std::vector<GInputEvent> events, int slot = 2)
    {
        // Notes from an earlier step would otherwise be returned again. The result holds what the
        // events called directly as well as what the trigger pass ran.
        ran.clear();
        Dispatch(std::move(events), slot);
        scenario->triggers.Step(true);
        return ran;
    }
    static lines Logged() { return testsupport::log_lines(program_log().file_path()); }
    // The log lines since the fixture started.
    lines NewLogLines()
    {
        lines all = Logged();
        // The clamp keeps the start iterator inside the vector if the log now has fewer lines than
        // were marked.
        return lines(all.begin() + static_cast<long>(std::min(log_mark, all.size())), all.end());
    }

    std::unique_ptr<GScenario> scenario;
    lines ran;
    size_t log_mark = 0;
};

TEST_F(PlayerInput, EnableStartsOnlyATriggerThatIsNotWaitingAndResumeOnlyAWaitingOne)
{
    // Assigning false after the function leaves Idle loaded but disabled, while Sleep stays
    // enabled and runs into its Wait on the first step.
    ASSERT_TRUE(scenario->triggers.Load(&L, "Trigger.Idle = function(a, b) note('Idle', a, b) end "
                                            "Trigger.Idle = false "
                                            "Trigger.Sleep = function() local x = Wait(100) note('Sleep', x) end"));
    EXPECT_EQ(Run({}), lines{}) << "Sleep starts and waits";
    ASSERT_TRUE(scenario->triggers.Find("Sleep")->waiting);

    EXPECT_EQ(Run({Event(4, {Text("Idle"), Number(9)})}), lines{}) << "Idle is not waiting";
    EXPECT_FALSE(scenario->triggers.Find("Idle")->enabled);
    // Enabling a trigger that is already waiting must not leave its 5 behind as pending arguments,
    // or a later start would pick it up.
    EXPECT_EQ(Run({Event(3, {Text("Sleep"), Number(5)})}), lines{}) << "Sleep is waiting";
    EXPECT_TRUE(scenario->triggers.Find("Sleep")->pending_arguments.empty());

    EXPECT_EQ(Run({Event(3, {Text("Idle"), Number(1), Text("two")}), Event(3, {Text("Missing")})}),
              (lines{"Idle 1 two"}));
    // Idle is still enabled from the step before and runs again, now without arguments because 1
    // and "two" served a single run. The 7 becomes the value that Wait returns inside Sleep.
    EXPECT_EQ(Run({Event(4, {Text("Sleep"), Number(7)})}), (lines{"Idle nil nil", "Sleep 7"}));
    // An unknown name or a trigger in the wrong state is ignored silently. The log line is kept
    // for arguments of the wrong kind.
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(PlayerInput, KeyPressesCountUpperCasedCodes)
{
    // Codes are cut to whole numbers before upper-casing: 97.0 and 97.9 both become 97 and then
    // 65. Rounding would turn 97.9 into 98, which counts as 66, and the totals would be swapped.
    Dispatch({Event(17, {Number(97.0f)}), Event(17, {Number(97.9f)}), Event(17, {Number(66.0f)})});
    const std::map<int32_t, int32_t> expected{{65, 2}, {66, 1}};
    EXPECT_EQ(scenario->triggers.pressed_keys(), expected);
    // NaN counts as key 0, and values beyond the 32-bit range stop at its ends. The events come
    // from slot 5, yet the earlier counts are still there: the slots add to one shared map.
    Dispatch({Event(17, {Number(std::numeric_limits<float>::quiet_NaN())}),
         Event(17, {Number(std::numeric_limits<float>::infinity())}), Event(17, {Number(-1e30f)})},
        5);
    const std::map<int32_t, int32_t> clamped{{std::numeric_limits<int32_t>::min(), 1}, {0, 1}, {65, 2}, {66, 1},
                                             {std::numeric_limits<int32_t>::max(), 1}};
    EXPECT_EQ(scenario->triggers.pressed_keys(), clamped);
}

TEST_F(PlayerInput, PauseAndUnpause)
{
    Dispatch({Event(14)});
    EXPECT_TRUE(scenario->paused);
    // Both events run in one dispatch in queue order, so the later unpause decides the state.
    Dispatch({Event(14, {Number(1.0f)}), Event(15, {Text("ignored")})});
    EXPECT_FALSE(scenario->paused) << "their arguments are not read";
}

TEST_F(PlayerInput, SignalsCallTheTriggerScriptsCallBack)
{
    ASSERT_TRUE(scenario->triggers.Load(&L, "CallBack.Hello = function(x, y) note('Hello', x, y) end"));
    EXPECT_EQ(Run({Event(18, {Text("Hello"), Text("there"), Number(3)}), Event(18, {Text("Missing")})}),
              (lines{"Hello there 3"}));
}

TEST_F(PlayerInput, EventsWithoutTheirFirstArgumentAreDroppedWithOneLine)
{
    ASSERT_TRUE(scenario->triggers.Load(&L, "Trigger.Idle = function() note('Idle') end Trigger.Idle = false "
                                            "CallBack.Hello = function() note('Hello') end"));
    const GScriptValue id = testsupport::object_id_value(7);
    // Types 3, 4 and 18 need a text first and type 17 a number. A fitting value in second place
    // does not help, and an object ID is not accepted as a key code.
    const GInputEvent bad[] = {Event(3),
                               Event(3, {Number(1.0f), Text("Idle")}),
                               Event(4, {GScriptValue(true)}),
                               Event(17),
                               Event(17, {Text("a")}),
                               Event(17, {id}),
                               Event(18),
                               Event(18, {Number(2.0f)})};
    for (const GInputEvent& event : bad) {
        // The mark moves for each event, so exactly one line has to come from this event and not
        // from the list as a whole.
        log_mark = Logged().size();
        EXPECT_EQ(Run({event}), lines{}) << event.Type;
        EXPECT_EQ(NewLogLines(), (lines{"Input Event has bad parameters"})) << event.Type;
    }
    EXPECT_TRUE(scenario->triggers.pressed_keys().empty());
    EXPECT_FALSE(scenario->triggers.Find("Idle")->enabled);
}

TEST_F(PlayerInput, TypesWithoutAnEffectHereLogNothing)
{
    log_mark = Logged().size();
    Dispatch({Event(12), Event(0), Event(-3), Event(21), Event(99, {Text("x")})});
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(PlayerInput, EverySlotRunsItsEventsInSlotOrderAndForgetsWhatItSelectedLastStep)
{
    ASSERT_TRUE(scenario->triggers.Load(&L, "CallBack.Say = function(x) note(x) end"));
    // The queues are filled in the order 7, 0, 29 while the notes are expected as 0, 7, 29, so the
    // order must come from the slots.
    for (int slot : {7, 0, 29})
        scenario->players[slot]->InputEvents = {Event(18, {Text("Say"), Text(std::to_string(slot) + "a")}),
                                               Event(18, {Text("Say"), Text(std::to_string(slot) + "b")})};
    // Slot 3 has no events, which shows that the selection is cleared even for a player with
    // nothing to run.
    scenario->players[3]->JustSelected = {4, 5};
    ran.clear();
    // There is no trigger pass here: the callbacks run inside RunPlayerInputs itself.
    scenario->RunPlayerInputs();
    EXPECT_EQ(ran, (lines{"0a", "0b", "7a", "7b", "29a", "29b"}));
    EXPECT_TRUE(scenario->players[3]->JustSelected.empty());
    for (const auto& player : scenario->players)
        EXPECT_TRUE(player->InputEvents.empty());
}

} // namespace
