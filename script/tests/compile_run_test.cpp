// Compiled programs run through the interpreter: what the code generator's choices mean
// for the values a program sees.
#include "script/tests/conformance_harness.h"

namespace conformance {
namespace {

TEST_P(ScriptProgram, RunsAsWritten) { ExpectCase(GetParam()); }

// "and" and "or" yield one of their operands, also when that operand is a constant known
// at compile time; only statement conditions may decide a constant outright.
const ScriptCase kConstantOperandCases[] = {
    {"or_keeps_a_constant_left_operand", "", "Emit(1 or 2, 'a' or 'b', 0 or nil)", {"1 a 0"}},
    {"or_passes_nil_and_false_on", "", "Emit(nil or 3, false or 'x', false or nil)", {"3 x nil"}},
    {"and_keeps_a_nil_left_operand", "", "Emit(nil and 1, false and 1)", {"nil false"}},
    {"and_passes_a_constant_on", "", "Emit(1 and 2, 'a' and nil)", {"2 nil"}},
    {"comparison_and_constant_or_constant", "", "local x = 2 Emit(x > 1 and 'big' or 'small', x > 5 and 'big' or 'small')",
     {"big small"}},
    {"into_a_local", "", "local a = nil and 1 local b = 0 or 1 Emit(a, b)", {"nil 0"}},
    {"negated", "", "Emit(not (1 or 2), not (nil and 2))", {"false true"}},
    {"as_conditions", "",
     "if nil and true then Emit('a') else Emit('b') end if 1 or nil then Emit('c') end "
     "local n = 0 while n < 3 and 1 do n = n + 1 end Emit(n)",
     {"b", "c", "3"}},
    {"while_nil_never_runs", "", "while nil do Emit('no') end repeat Emit('once') until 1", {"once"}},
};
INSTANTIATE_TEST_SUITE_P(ConstantOperands, ScriptProgram, testing::ValuesIn(kConstantOperandCases), CaseName);

// Unary minus of a constant is folded into a new constant; -0 must not collapse into +0,
// which the constant lookup table holds under the same key.
const ScriptCase kFoldedMinusCases[] = {
    {"minus_zero_stays_negative", "", "Emit(-(0), 0, -0 .. '', 1 / -(0) == nil)", {"-0 0 -0 true"}},
    {"minus_zero_after_plus_zero", "", "local a = 0 local b = -0 Emit(a, b, -0)", {"0 -0 -0"}},
};
INSTANTIATE_TEST_SUITE_P(FoldedMinus, ScriptProgram, testing::ValuesIn(kFoldedMinusCases), CaseName);

}  // namespace
}  // namespace conformance
