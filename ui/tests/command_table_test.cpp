// The Command table without a scenario: each function's input event with its
// arguments (integers truncated toward zero), the named arguments of
// Actioner, GetGameValue, the argument, self and member errors that append
// nothing, and the scene's functions that do nothing without a scenario.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/table.h"
#include "ui/interface.h"
#include "ui/tests/interface_fixture.h"

namespace {

using lines = std::vector<std::string>;

// Writes each kind of value in a form of its own, so that comparing text also compares types: the
// number 5 reads 5, the string reads '5' and an object id reads id 5.
std::string Describe(const GScriptValue& v)
{
    switch (v.kind) {
    case GScriptValue::number: {
        char text[32];
        // Six significant digits without trailing zeros: 2.0 prints as 2 and 2.5 as 2.5, so an
        // argument that was not truncated shows up in the text.
        std::snprintf(text, sizeof text, "%g", static_cast<double>(v.n));
        return text;
    }
    case GScriptValue::boolean:
        return v.b ? "true" : "false";
    case GScriptValue::string:
        return "'" + v.s + "'";
    case GScriptValue::object_id:
        return "id " + std::to_string(v.id);
    case GScriptValue::handle:
        return "handle " + std::to_string(v.handle_payload);
    // Kinds without a case of their own also read as nil, so the text cannot tell them from a real
    // nil.
    default:
        return "nil";
    }
}

std::string Describe(const GInputEvent& event)
{
    // The type number and a colon come first, then the positional arguments, then the named ones
    // as key=value. An event without arguments is just "5:".
    std::string text = std::to_string(static_cast<int>(event.Type)) + ":";
    for (const GScriptValue& v : event.Arguments)
        text += " " + Describe(v);
    // The named arguments come in the order of the event's container, not in the order in which
    // the script's table lists them. The expected texts have to follow it.
    for (const auto& [key, v] : event.NamedArguments)
        text += " " + key + "=" + Describe(v);
    return text;
}

lines Describe(const std::vector<GInputEvent>& events)
{
    lines out;
    for (const GInputEvent& e : events)
        out.push_back(Describe(e));
    return out;
}

// Runs chunks against an interface made without a main script or a scenario and turns the events
// they append into text, so that a case is one chunk and its expected lines.
class CommandTable : public uitest::InterfaceFixture {
protected:
    void SetUp() override
    {
        InterfaceFixture::SetUp();
        Make(nullptr);
    }
    // The events one chunk appends.
    lines Events(const std::string& chunk)
    {
        // The interface lives through the whole test, so events of the case before would otherwise
        // be counted with this one.
        ui->PendingInputEvents().clear();
        errors().clear();
        // The chunk must run without a script error. Cases that are meant to fail need a loop of
        // their own, as in the error test below.
        EXPECT_TRUE(Run(chunk)) << chunk << ": " << (errors().empty() ? "" : errors()[0]);
        return Describe(ui->PendingInputEvents());
    }
};

TEST_F(CommandTable, EachFunctionAppendsItsEvent)
{
    struct Case {
        const char* chunk;
        lines events;
    };
    // Truncation toward zero shows on the negative numbers: -3.9 gives -3, where rounding down
    // would give -4. SelectFromSelection swaps its two arguments and reverses the flag, so (2.7,
    // true) becomes "false 2". A table as a game value arrives as nil, and two calls in one chunk
    // keep their order.
    const Case cases[] = {
        {"Command:EnableTrigger('Gate')", {"3: 'Gate'"}},
        {"Command:EnableTrigger('Gate', 1, 'open')", {"3: 'Gate' 1 'open'"}},
        {"Command:ResumeTrigger('Wait', true, nil, 2.5)", {"4: 'Wait' true nil 2.5"}},
        {"Command:ClearSelection()", {"5:"}},
        {"Command:SelectFromSelection(2.7, true)", {"7: false 2"}},
        {"Command:SelectFromSelection(-1.5, false)", {"7: true -1"}},
        {"Command:RemoveGestation('Archer')", {"9: 'Archer'"}},
        {"Command:GroupSelection(3.9)", {"10: 3"}},
        {"Command:GroupSelection(-3.9)", {"10: -3"}},
        {"Command:SelectGroup(4)", {"11: 4"}},
        {"Command:SetStance(2.2)", {"13: 2"}},
        {"Command:Pause() Command:Unpause()", {"14:", "15:"}},
        {"Command:SetGameValue('Speed', 2)", {"16: 'Speed' 2"}},
        {"Command:SetGameValue('Plan', {})", {"16: 'Plan' nil"}},
        {"Command:ReorderSelection(5.5)", {"19: 5"}},
        {"Command:UnselectUnit(1)", {"20: 1"}},
        // an integer far out of range is clamped, never undefined
        {"Command:GroupSelection(1e20)", {"10: 2.14748e+09"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Events(c.chunk), c.events) << c.chunk;
}

TEST_F(CommandTable, WithoutAScenarioTheSceneFunctionsAppendNothing)
{
    // The arguments are valid and Events demands a run without errors, so these calls must return
    // quietly and not raise an error about the absent scenario.
    for (const char* chunk : {
             "Command:SelectUnit('0,0,0,1,5', false)",
             "Command:SelectFrustum(0, 0, 640, 480, nil, false)",
             "Command:SelectFrustum(0, 0, 640, 480, '0,0,0,1,5', true)",
             "Command:Task(10, 10, 300, 200, false)",
             "Command:TaskToPercentOfMap(0.5, 0.5, true)",
             "Command:SelectInCircle(320, 240, 100, '', false)",
         })
        EXPECT_EQ(Events(chunk), lines{}) << chunk;
}

TEST_F(CommandTable, ActionerTakesItsNamedArgumentsFromTheTable)
{
    // A unit as the interface state knows it, and a plain handle.
    const int map_object = ui->RegisterHandleType("MapObject").index + LUA_TFIRSTHANDLETYPE;
    // SetGlobal takes the name and the value from the stack, so the name has to be pushed before
    // the value.
    ui->PushCString("unit");
    ui->PushHandle(77, map_object);
    ui->SetGlobal();
    ui->PushCString("plain");
    // Pushed without a type, this handle keeps its payload and reads "handle 9" in an event, while
    // the handle typed as a map object turns into an object id.
    ui->PushHandle(9);
    ui->SetGlobal();

    struct Case {
        const char* chunk;
        lines events;
    };
    // The table itself is not a positional argument: what follows it in the call comes right after
    // the name. Keys become text, so [2.5] turns into "2.5", and an entry whose key is a table is
    // dropped. An entry whose value is a function stays, with nil as its value.
    const Case cases[] = {
        {"Command:Actioner('n', {Count = 2, [1] = true, Target = unit}, 5)", {"8: 'n' 5 1=true Count=2 Target=id 77"}},
        {"Command:Actioner('n', {})", {"8: 'n'"}},
        // the array part first, then the hash part: the string key "1" comes later and replaces
        {"Command:Actioner('n', {[1] = 'first', ['1'] = 'second'})", {"8: 'n' 1='second'"}},
        {"Command:Actioner('n', {[2.5] = 1, [{}] = 2, Fn = function() end, Plain = plain}, unit, plain)",
         {"8: 'n' id 77 handle 9 2.5=1 Fn=nil Plain=handle 9"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Events(c.chunk), c.events) << c.chunk;
}

TEST_F(CommandTable, GetGameValueReadsTheMirrorWithoutAnEvent)
{
    // The value is written straight into __InterfaceData, the table that GetGameValue reads, so no
    // event is needed to put it there.
    ASSERT_TRUE(Run("__InterfaceData.Speed = 3"));
    EXPECT_EQ(Events("__InterfaceData.Got = Command:GetGameValue('Speed')\n"
                     "__InterfaceData.Missing = Command:GetGameValue('Nothing') == nil"),
              lines{});
    // The results are read from the same table the chunk wrote to. The reference is into the
    // interface's state and must not be kept past it.
    const LuaValue& data = ui->GlobalValue("__InterfaceData");
    ASSERT_TRUE(data.IsTable());
    EXPECT_EQ(data.t->Get(ui->StringValue("Got")).n, 3.0f);
    // The chunk stored the result of a comparison with nil, so a 1 here is the boolean true: an
    // unknown name answers nil without an error.
    EXPECT_EQ(data.t->Get(ui->StringValue("Missing")).u, 1u);
}

TEST_F(CommandTable, ErrorsAreRaisedAndAppendNothing)
{
    struct Case {
        const char* chunk;
        const char* error;
    };
    // The texts are matched letter by letter, so their spelling has to stay the same as in the
    // engine's messages. Functions with a variable number of arguments are listed without the
    // wanted and given counts. With a dot in place of the colon, the first number lands in the
    // place of self, hence "got Number".
    const Case cases[] = {
        {"Command:GroupSelection('3')", "Paramter 1 incorrect type wanted Number got String"},
        {"Command:GroupSelection()", "Incorrect number of paramters wanted 1 got 0"},
        {"Command:ClearSelection(1)", "Incorrect number of paramters wanted 0 got 1"},
        {"Command:EnableTrigger()", "Incorrect number of paramters"},
        {"Command:EnableTrigger(5)", "Paramter 1 incorrect type wanted String got Number"},
        {"Command:SelectUnit('0,0,0,1,5', 1)", "Paramter 2 incorrect type wanted Boolean got Number"},
        {"Command:SelectFrustum(1, 2, 3, 4, 5, true)", "Paramter 5 incorrect type wanted String or Nil got Number"},
        {"Command:Task(1, 2, 3, 4)", "Incorrect number of paramters wanted 5 got 4"},
        {"Command.Task(1, 2, 3, 4, true)",
         "Self Parameter incorrect type wanted Command got Number did you forget to use ':' instead of '.'"},
        {"Command:TaskToPercentOfMap(0.5, '0.5', true)", "Paramter 2 incorrect type wanted Number got String"},
        {"Command:SelectInCircle(1, 2, 3, 4, true)", "Paramter 4 incorrect type wanted String got Number"},
        {"Command:Actioner('n', 5)", "Paramter 2 incorrect type wanted Table got Number"},
        {"Command:Actioner('n')", "Incorrect number of paramters"},
        {"Command:SetGameValue('x')", "Incorrect number of paramters wanted 2 got 1"},
        {"Command:GetGameValue(1)", "Paramter 1 incorrect type wanted String got Number"},
        {"local f = Command.Foo", "Command has no member named \"Foo\""},
        {"local f = Command[3]", "Command has no member named \"3\""},
        {"Command.Task = 5", "Command member \"Task\" is read only"},
    };
    for (const Case& c : cases) {
        // Events is not used here because it reports a failing chunk as a test failure, and these
        // chunks have to fail.
        ui->PendingInputEvents().clear();
        errors().clear();
        EXPECT_FALSE(Run(c.chunk)) << c.chunk;
        // Stops the test before the first message is read from an empty list.
        ASSERT_FALSE(errors().empty()) << c.chunk;
        // Looks for the text anywhere in the message, so whatever the script engine puts around it
        // does not matter.
        EXPECT_NE(errors()[0].find(c.error), std::string::npos) << c.chunk << ": " << errors()[0];
        EXPECT_TRUE(ui->PendingInputEvents().empty()) << c.chunk;
    }
}

} // namespace
