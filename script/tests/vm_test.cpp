// The interpreter on prototypes built by hand: instruction forms that the compiler does not
// emit, or emits only in ways that hide them.
#include "script/opcodes.h"
#include "script/state.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

// Tables of cases leave the error text out when the code succeeds.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace lua_code;

// The message hook is a plain function without a context argument, so the running fixture's list
// is reached through this global. It is set only while a HandBuiltCode object lives, and Capture
// must not be called outside that time.
std::vector<std::string>* g_messages = nullptr;
void Capture(const char* text) { g_messages->emplace_back(text); }

struct HandBuilt {
    const char* name;
    std::vector<LuaValue> constants;
    // Jump offsets count from the following instruction, so 0 simply goes on. B of RETURN is the
    // number of results plus one: 1 returns nothing, 3 returns two values.
    std::vector<LuaInstruction> code;
    int max_stack;
    std::vector<LuaValue> results;
    std::string error;          // first words of the reported error, empty for none
};

// googletest finds this overload by its name and prints the case name in failure messages.
void PrintTo(const HandBuilt& c, std::ostream* os) { *os << c.name; }

class HandBuiltCode : public testing::TestWithParam<HandBuilt> {
protected:
    HandBuiltCode()
    {
        g_messages = &messages;
        L.Open();
        L.g->message_hook = &Capture;
    }
    ~HandBuiltCode() override { g_messages = nullptr; }

    // Runs the code as a function of no arguments and returns the call's result code.
    int Run(const HandBuilt& c, int nresults)
    {
        LuaProto* p = L.g->NewProto();
        p->constants = c.constants;
        p->code = c.code;
        p->line_info.assign(c.code.size(), 1);
        p->max_stack_size = static_cast<uint8_t>(c.max_stack);
        p->source_names.push_back(L.g->InternCString("hand"));
        // Any value but -1 will do for a function; the traceback takes -1 for the main body of a
        // script.
        p->line_defined = 1;
        L.Push(LuaValue::Function(L.g->NewClosure(p)));
        return L.CallFunction("hand", 0, nresults);
    }

    LuaState L;
    std::vector<std::string> messages;
};

LuaValue N(float x) { return LuaValue::Number(x); }
const LuaValue kTrue = LuaValue::Boolean(true);

// In for_counts_down_below_limit, registers 0 to 2 hold the control value 5, limit 1 and step -2,
// and register 3 counts the passes. The offset -2 leads back to the ADD. The body runs for 5, 3
// and 1; the next value, -1, is below the limit, so register 0 stays 1 and the count is 3. In
// setlist_by_offset, the operand 33 stores registers 1 and 2 under keys 33 and 34, which are then
// read back.
const HandBuilt kHandBuilt[] = {
    {"jump_offset_zero_is_next", {N(1), N(2)},
     {MakeABx(OP_LOADK, 0, 0), MakeAsBx(OP_JMP, 0, 0), MakeABx(OP_LOADK, 0, 1), MakeABC(OP_RETURN, 0, 2, 0)}, 2, {N(2)}},
    {"loadbool_skips", {N(1)},
     {MakeABC(OP_LOADBOOL, 0, 1, 1), MakeABx(OP_LOADK, 0, 0), MakeABC(OP_RETURN, 0, 2, 0)}, 2, {kTrue}},
    {"test_without_register_keeps_value", {N(5), N(6)},
     {MakeABx(OP_LOADK, 0, 0), MakeABx(OP_LOADK, 1, 1), MakeABC(OP_TEST, kNoRegister, 0, 0), MakeAsBx(OP_JMP, 0, 0),
      MakeABC(OP_RETURN, 0, 3, 0)},
     2, {N(5), N(6)}},
    {"for_initial_value_checked", {LuaValue(), N(3), N(1)},
     {MakeABx(OP_LOADK, 0, 0), MakeABx(OP_LOADK, 1, 1), MakeABx(OP_LOADK, 2, 2), MakeAsBx(OP_FORLOOP, 0, -1),
      MakeABC(OP_RETURN, 0, 1, 0)},
     3, {}, "`for' initial value must be a number on line 1 in hand"},
    {"for_step_checked", {N(1), N(3), LuaValue()},
     {MakeABx(OP_LOADK, 0, 0), MakeABx(OP_LOADK, 1, 1), MakeABx(OP_LOADK, 2, 2), MakeAsBx(OP_FORLOOP, 0, -1),
      MakeABC(OP_RETURN, 0, 1, 0)},
     3, {}, "`for' step must be a number on line 1 in hand"},
    // The control register keeps its last value when the loop ends.
    {"for_counts_down_below_limit", {N(5), N(1), N(-2), N(0), N(1)},
     {MakeABx(OP_LOADK, 0, 0), MakeABx(OP_LOADK, 1, 1), MakeABx(OP_LOADK, 2, 2), MakeABx(OP_LOADK, 3, 3),
      MakeABC(OP_ADD, 3, 3, ConstantToRK(4)), MakeAsBx(OP_FORLOOP, 0, -2), MakeABC(OP_MOVE, 1, 3, 0),
      MakeABC(OP_RETURN, 0, 3, 0)},
     4, {N(1), N(3)}},
    {"setlist_by_offset", {N(7), N(8), N(33), N(34)},
     {MakeABC(OP_NEWTABLE, 0, 0, 0), MakeABx(OP_LOADK, 1, 0), MakeABx(OP_LOADK, 2, 1), MakeABx(OP_SETLIST, 0, 33),
      MakeABC(OP_GETTABLE, 1, 0, ConstantToRK(2)), MakeABC(OP_GETTABLE, 2, 0, ConstantToRK(3)),
      MakeABC(OP_RETURN, 1, 3, 0)},
     3, {N(7), N(8)}},
    {"bad_opcode_is_an_error", {}, {static_cast<LuaInstruction>(63), MakeABC(OP_RETURN, 0, 1, 0)}, 2, {},
     "Lua Internal Error bad opcode"},
};

TEST_P(HandBuiltCode, Runs)
{
    const HandBuilt& c = GetParam();
    // A case that should succeed asks for exactly as many results as it lists; one that should
    // fail asks for none.
    const int result = Run(c, c.error.empty() ? static_cast<int>(c.results.size()) : 0);
    if (!c.error.empty()) {
        EXPECT_EQ(result, 1);
        ASSERT_EQ(messages.size(), 1u);
        // rfind from position 0 tests for a prefix, so text reported after the expected words is
        // not compared.
        EXPECT_EQ(messages[0].rfind(c.error, 0), 0u) << messages[0];
        // A failed call must leave nothing behind, not even the function that Run pushed.
        EXPECT_EQ(L.GetTop(), 0);
        return;
    }
    ASSERT_EQ(result, 0) << (messages.empty() ? "" : messages[0]);
    // Stops the test on a wrong count, before the loop reads slots that were not filled. Slots
    // count from 1, the results from 0.
    ASSERT_EQ(L.GetTop(), static_cast<int>(c.results.size()));
    for (size_t i = 0; i < c.results.size(); ++i)
        EXPECT_TRUE(LuaRawEquals(*L.Slot(static_cast<int>(i) + 1), c.results[i])) << i;
}

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Interpreter, HandBuiltCode, testing::ValuesIn(kHandBuilt),
                         [](const testing::TestParamInfo<HandBuilt>& info) { return std::string(info.param.name); });

} // namespace
