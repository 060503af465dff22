// Triggers of a running scenario driven through real steps of the trigger
// pass: their timing, order, enabling, errors, callbacks, input events and
// the pressed keys, with the engine library's script functions.
#include "scenario/trigger_manager.h"

#include "app/records/app_state.h"
#include "scenario/scenario.h"
#include "script/engine/tests/main_state_fixture.h"
#include "command/tests/script_values.h"
#include "util/log.h"
#include "testsupport/sim/test_sim_host.h"

#include <string>
#include <vector>

namespace {

// Short names for the shared helpers that build the argument values handed to CallBack,
// EnableTrigger and ResumeTrigger.
constexpr auto Text = testsupport::text_value;
constexpr auto Number = testsupport::number_value;

using lines = std::vector<std::string>;

// Note is a free function with no fixture at hand, so it reaches the current test's list through
// this pointer. SetUp points it at ran and TearDown resets it, so note() may only run between the
// two.
lines* notes = nullptr;

// note(...): what ran, in order; the arguments joined by spaces.
int Note(LuaState* L)
{
    std::string line;
    for (int i = 1; i <= L->GetTop(); ++i) {
        if (i > 1)
            line += ' ';
        // Nil and Booleans get fixed words ahead of ToString, so that a missing argument shows up
        // in the expected text, as in "Idle nil nil".
        if (L->IsNil(i))
            line += "nil";
        else if (L->IsBoolean(i))
            line += L->ToBoolean(i) ? "true" : "false";
        else
            line += L->ToString(i);
    }
    notes->push_back(line);
    return 0;
}

// mark(): yields the plain handle that disables its trigger.
int Mark(LuaState* L)
{
    L->PushHandle(GTriggerManager::disable_marker);
    return L->Yield();
}

// Runs a real scenario on the main state of the base fixture. A test loads its triggers with Load,
// advances them with Step and can change them between steps with Run. Step and Run return only the
// notes made during that call, while a direct CallBack on the manager adds to ran without clearing
// it.
class Triggers : public MainStateTest {
protected:
    void SetUp() override
    {
        MainStateTest::SetUp();
        L.RegisterFunction("note", Note);
        L.RegisterFunction("mark", Mark);
        notes = &ran;
        the_scenario = &scenario;
    }
    void TearDown() override
    {
        // Both globals point into this fixture, so they are reset before its members are
        // destroyed.
        the_scenario = nullptr;
        notes = nullptr;
    }

    // ASSERT_TRUE needs a void function, and its failure leaves only Load: the calling test goes
    // on with its next line.
    void Load(const std::string& text) { ASSERT_TRUE(scenario.Triggers().Load(&L, text)); }
    // The notes of one step.
    lines Step(bool trigger_script = true)
    {
        ran.clear();
        scenario.Triggers().Step(trigger_script);
        return ran;
    }
    lines Run(const std::string& text)
    {
        ran.clear();
        EXPECT_EQ(L.RunString(text.c_str(), "test"), 0) << text;
        return ran;
    }

    GTestSimHost host;

    // Built from host, so host has to be declared first: members are constructed in declaration
    // order.
    GScenario scenario{host};
    lines ran;
};

TEST_F(Triggers, WaitsCountInQuarterSecondStepsAndAReturnRestarts)
{
    Load("Trigger.A = function() note('A') Wait(1) note('a') end "
         "Trigger.B = function() note('B') Wait(0.3) note('b') end "
         "Trigger.C = function() note('C') end "
         "Trigger.D = function() note('D') WaitReal(2) note('d') end");
    // Wait(1) is 4 steps: A notes 'A' in step 1 and 'a' in step 5, returns, and starts over in
    // step 6. Wait(0.3) is 1.2 quarter seconds and resumes in the next step, so the fraction is
    // dropped. WaitReal(2) also resumes in the next step, so its argument is not counted as
    // seconds of four steps. C has no wait and runs in each step.
    const std::vector<lines> expected = {
        {"A", "B", "C", "D"}, {"b", "C", "d"}, {"B", "C", "D"}, {"b", "C", "d"},
        {"a", "B", "C", "D"}, {"A", "b", "C", "d"},
    };
    for (size_t step = 0; step < expected.size(); ++step)
        EXPECT_EQ(Step(), expected[step]) << "step " << step + 1;
    // Step 6 has just run Wait(1) again, so the full count of 4 stands.
    EXPECT_EQ(scenario.Triggers().Find("A")->wait_count, 4);
}

TEST_F(Triggers, AHugeWaitClampsInsteadOfEndingAtOnce)
{
    Load("Trigger.Long = function() note('Long') Wait(1e30) note('woke') end");
    EXPECT_EQ(Step(), (lines{"Long"}));
    // Four times 1e30 does not fit the 32-bit count. It is held at the largest value, because a
    // wrapped count could end the wait in the next step.
    EXPECT_EQ(scenario.Triggers().Find("Long")->wait_count, INT32_MAX);
    EXPECT_EQ(Step(), lines{});
}

TEST_F(Triggers, RunInByteWiseNameOrder)
{
    Load("Trigger.b = function() note('b') end Trigger.A = function() note('A') end "
         "Trigger.a = function() note('a') end");
    // The byte values are 65 for 'A', 97 for 'a' and 98 for 'b', so upper case comes first
    // whatever the order of definition.
    EXPECT_EQ(Step(), (lines{"A", "a", "b"}));
    EXPECT_EQ(scenario.Triggers().Find("B"), nullptr) << "names are case-sensitive";
}

TEST_F(Triggers, InitialStatesAndBooleansEnableAndDisable)
{
    // A Boolean sets the starting state whether it stands before or after the function.
    Load("Trigger.Later = function() note('Later') end Trigger.Later = false "
         "Trigger.Early = true Trigger.Early = function() note('Early') end "
         "Trigger.Flag = true");
    EXPECT_EQ(scenario.Triggers().Find("Flag"), nullptr) << "a Boolean alone defines nothing";
    EXPECT_EQ(Step(), (lines{"Early"}));
    // After loading, the same assignments switch the live triggers, and Enable and Disable below
    // do so as methods.
    Run("Trigger.Later = true Trigger.Early = false");
    EXPECT_EQ(Step(), (lines{"Later"}));
    Run("Trigger.Early:Enable() Trigger.Later:Disable()");
    EXPECT_EQ(Step(), (lines{"Early"}));
}

TEST_F(Triggers, AnErrorRemovesOnlyThatTrigger)
{
    Load("DeclareGlobal('runs', 0) "
         "Trigger.Bad = function() runs = runs + 1 note('Bad') if runs == 3 then error('third') end end "
         "Trigger.Good = function() note('Good') end");
    // The count reaches 3 in the third step, where Bad still notes itself before it raises the
    // error. All three steps therefore look alike, and only the fourth lacks it.
    for (int step = 0; step < 3; ++step)
        EXPECT_EQ(Step(), (lines{"Bad", "Good"}));
    EXPECT_EQ(scenario.Triggers().Find("Bad"), nullptr);
    EXPECT_FALSE(libtest::Errors().empty());
    EXPECT_EQ(Step(), (lines{"Good"}));
    EXPECT_EQ(Run("note(Trigger.Bad)"), (lines{"nil"}));
}

// A trigger stops at the main state's run-time limit, the one in force when
// it runs, as an event handler would; the others go on.
TEST_F(Triggers, AnEndlessTriggerStopsAtTheMainStatesLimit)
{
    Load("Trigger.Good = function() note('Good') end "
         "Trigger.Spin = function() note('Spin') while true do end end");
    // Set after Load, so a limit stored when the trigger was defined would not pass.
    L.time_limit_ms = 20;
    libtest::Errors().clear();
    EXPECT_EQ(Step(), (lines{"Good", "Spin"}));
    EXPECT_EQ(scenario.Triggers().Find("Spin"), nullptr);
    ASSERT_FALSE(libtest::Errors().empty());
    EXPECT_NE(libtest::Errors().front().find("Run time limit reached"), std::string::npos) << libtest::Errors().front();
    EXPECT_EQ(Step(), (lines{"Good"}));
}

TEST_F(Triggers, DisableSelfResetAndTheMarker)
{
    Load("Trigger.Once = function() note('Once') DisableSelf() end "
         "Trigger.Long = function() note('Long') Wait(10) note('Long done') end "
         "Trigger.M = function() note('M') mark() note('M again') end "
         "Trigger.Z = function() note('Z') end "
         "CallBack.Quiet = function() DisableSelf() end");
    // By name the order is Long, M, Once, Z. M ends the pass, so Once and Z get their first turn
    // in the next step, when M is disabled and Long is in its wait of 40 steps.
    EXPECT_EQ(Step(), (lines{"Long", "M"})) << "the marker ends the pass";
    EXPECT_FALSE(scenario.Triggers().Find("M")->enabled);
    EXPECT_EQ(Step(), (lines{"Once", "Z"}));
    EXPECT_FALSE(scenario.Triggers().Find("Once")->enabled);
    EXPECT_EQ(Step(), (lines{"Z"}));

    // Z ran last in the step above. If it still counted as the running trigger, DisableSelf in the
    // callback would disable it.
    scenario.Triggers().CallBack(&L, "Quiet", {Text("Quiet")});
    EXPECT_TRUE(scenario.Triggers().Find("Z")->enabled) << "no trigger runs in a callback";
    EXPECT_TRUE(libtest::Errors().empty());

    // Without the reset, Long would stay silent until its 40 steps were over and then note 'Long
    // done'.
    Run("Trigger.Long:Reset()");
    GTrigger* long_trigger = scenario.Triggers().Find("Long");
    EXPECT_FALSE(long_trigger->waiting);
    EXPECT_EQ(Step(), (lines{"Long", "Z"})) << "Reset starts from the top";
}

TEST_F(Triggers, ATriggerResettingItselfOnlyChangesItsFlags)
{
    Load("DeclareGlobal('n', 0) "
         "Trigger.R = function() n = n + 1 note('R' .. n) Trigger.R:Reset() Wait(1) note('after') end");
    // The reset comes from inside the running function and must not discard it. Wait(1) then sets
    // the waiting flag again and the body carries on: R1 in step 1, nothing in steps 2 to 4,
    // 'after' in step 5.
    EXPECT_EQ(Step(), (lines{"R1"}));
    EXPECT_TRUE(scenario.Triggers().Find("R")->waiting);
    for (int step = 0; step < 3; ++step)
        EXPECT_EQ(Step(), lines{});
    EXPECT_EQ(Step(), (lines{"after"}));
}

TEST_F(Triggers, InputEventsEnableAndResumeWithArguments)
{
    Load("Trigger.Idle = function(a, b) note('Idle', a, b) end "
         "Trigger.Idle = false "
         "Trigger.Sleep = function() local x = Wait(100) note('Sleep', x) end");
    GTriggerManager& t = scenario.Triggers();
    t.ResumeTrigger("Idle", {Text("Idle"), Number(9)}); // not waiting: nothing
    EXPECT_FALSE(t.Find("Idle")->enabled);
    // The first value is the trigger's name and is not passed on, so the function gets 1 and
    // "two". The next step also starts Sleep, which enters its Wait without a note.
    t.EnableTrigger("Idle", {Text("Idle"), Number(1), Text("two")});
    EXPECT_EQ(Step(), (lines{"Idle 1 two"}));

    t.EnableTrigger("Sleep", {Text("Sleep"), Number(5)}); // waiting: nothing
    EXPECT_TRUE(t.Find("Sleep")->pending_arguments.empty());
    // Resuming works on a waiting trigger even when it is disabled: 7 becomes the result of Wait,
    // long before the 400 steps are over.
    t.Find("Sleep")->enabled = false;
    t.ResumeTrigger("Sleep", {Text("Sleep"), Number(7)});
    t.EnableTrigger("Missing", {Text("Missing")});
    // Arguments last for one run, so Idle, still enabled, now gets nil twice. The unknown name has
    // no effect.
    EXPECT_EQ(Step(), (lines{"Idle nil nil", "Sleep 7"}));
}

TEST_F(Triggers, CallbacksGetTheEventsArgumentsAndAFailingOneIsRemoved)
{
    Load("CallBack.Hello = function(x) note('Hello', x) end "
         "CallBack.Broken = function() error('broken') end");
    // Callbacks run at once, without a step. An unknown name reports nothing, so the single error
    // below is Broken's.
    scenario.Triggers().CallBack(&L, "Hello", {Text("Hello"), Text("there")});
    scenario.Triggers().CallBack(&L, "Broken", {Text("Broken")});
    scenario.Triggers().CallBack(&L, "Missing", {Text("Missing")});
    EXPECT_EQ(ran, (lines{"Hello there"}));
    EXPECT_EQ(libtest::Errors().size(), 1u);
    EXPECT_EQ(Run("note(CallBack.Broken, get_type_name(CallBack.Hello))"), (lines{"nil Function"}));
    // Broken was removed by its error, so a second call is like one to an unknown name and adds no
    // error.
    scenario.Triggers().CallBack(&L, "Broken", {Text("Broken")});
    EXPECT_EQ(libtest::Errors().size(), 1u);
}

TEST_F(Triggers, PressedKeysLastOneStepUnlessTheScriptIsOff)
{
    Load("Trigger.Keys = function() note(KeyPressed('a')) end");
    scenario.Triggers().PressKey('a');
    // Keys are stored in upper case, so 'a' and 'A' share one count.
    EXPECT_EQ(scenario.Triggers().pressed_keys().at('A'), 1);
    EXPECT_EQ(Step(), (lines{"true"}));
    EXPECT_EQ(Step(), (lines{"false"}));

    scenario.Triggers().PressKey('a');
    scenario.Triggers().PressKey('A');
    EXPECT_EQ(scenario.Triggers().pressed_keys().at('A'), 2);
    // A step with the script on uses up one press: two presses are seen in two steps, and the
    // third step sees none.
    EXPECT_EQ(Step(), (lines{"true"}));
    EXPECT_EQ(Step(), (lines{"true"}));
    EXPECT_EQ(Step(), (lines{"false"}));

    scenario.Triggers().PressKey('b');
    // With the script off no trigger could see the key, so its press is kept through all five
    // steps.
    for (int step = 0; step < 5; ++step)
        EXPECT_EQ(Step(false), lines{});
    EXPECT_EQ(Run("note(KeyPressed('B'))"), (lines{"true"}));
}

TEST_F(Triggers, AFailingScriptLeavesNoTriggers)
{
    struct failure {
        const char* name;
        const char* text;
        const char* error; // the start of the reported error
    };
    const failure cases[] = {
        {"a read while defining", "Trigger.A = function() end local x = Trigger.A", "Dont Do This"},
        {"a run error", "Trigger.A = function() end error('no')", "no"},
        {"a compile error", "Trigger.A = function(", ""},
    };
    for (const failure& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t mark = testsupport::log_lines(program_log().file_path()).size();
        libtest::Errors().clear();
        EXPECT_FALSE(scenario.Triggers().Load(&L, c.text));
        // In the first two cases A was defined before the failure and is still dropped: a load
        // counts as a whole or leaves nothing.
        EXPECT_EQ(scenario.Triggers().Find("A"), nullptr);
        const lines logged = testsupport::log_lines(program_log().file_path());
        ASSERT_GT(logged.size(), mark);
        EXPECT_EQ(logged.back(), "Triggers stuff failed");
        ASSERT_EQ(libtest::Errors().size(), 1u);
        EXPECT_NE(libtest::Errors().front().find(c.error), std::string::npos) << libtest::Errors().front();
        EXPECT_EQ(Run("note(get_type_name(Trigger)) Trigger.A = true"), (lines{"TriggerTable"}))
            << "the table is back in lookup mode";
    }
    Load("Trigger.A = function() note('A') end");
    EXPECT_EQ(Step(), (lines{"A"}));
    scenario.Triggers().Clear();
    EXPECT_EQ(Step(), lines{});
}

} // namespace
