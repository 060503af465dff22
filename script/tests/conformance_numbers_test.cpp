// Numbers, number text and the operators.
#include "script/tests/conformance_harness.h"

namespace conformance {
namespace {

// Checks number text, binary32 arithmetic and the operators by running one small script per table
// row. ExpectCase makes a new Universe for the row, runs its source as chunk "t", then compares
// the lines from Emit, the texts at the message hook and the result of RunString. Emit and
// concatenation format numbers differently, so a row can show both: 1 / 3 is 0.333333343 through
// Emit's "%.9g" but 0.333333 once joined to a string. Row names become test names through
// CaseName, so they must be unique within a table and use just letters, digits and underscores.
TEST_P(ScriptProgram, RunsAsWritten) { ExpectCase(GetParam()); }

// Concatenation writes "%g" below 100000 and "%.0f" from there up; all arithmetic is binary32.
const ScriptCase kNumberCases[] = {
    {"concat_small_numbers", "", "Emit(1 .. \"|\" .. 0.5 .. \"|\" .. 99999.5 .. \"|\" .. 1e-5)",
     {"1|0.5|99999.5|1e-05"}},
    {"concat_large_numbers", "", "Emit(100000 .. \"|\" .. 1e10 .. \"|\" .. 123456.7 .. \"|\" .. 1e15)",
     {"100000|10000000000|123457|999999986991104"}},
    {"concat_negative_numbers_use_g", "", "Emit(-100000 .. \"|\" .. -1e6 .. \"|\" .. -2.5)",
     {"-100000|-1e+06|-2.5"}},
    {"concat_of_empty_string_keeps_number_text", "", "Emit(100000 .. \"\")", {"100000"}},
    {"concat_booleans", "", "Emit(true .. \"s\" .. false)", {"truesfalse"}},
    {"float_rounding", "", "Emit(1 / 3, 0.1 + 0.2, 16777216 + 1, (1 / 3) .. \"\")",
     {"0.333333343 0.300000012 16777216 0.333333"}},
    {"division_by_zero_gives_nil", "", "local z = 0 Emit(1 / z, 0 / z, -1 / z, 1 / 0)", {"nil nil nil nil"}},
    {"negating_zero", "", "local z = 0 Emit((-z) .. \"\", -z == z)", {"-0 true"}},
    {"power_in_double_rounded", "", "Emit(2 ^ 10, 2 ^ 0.5, -2 ^ 2, 2 ^ 3 ^ 2)", {"1024 1.41421354 -4 512"}},
    {"not_a_number_compares_unequal", "", "local n = (-1) ^ 0.5 Emit(n == n, n ~= n, n < 1, n >= 1)",
     {"false true false false"}},
    {"integral_keys_are_one_key", "", "local t = {} t[1] = \"a\" t[1.0] = \"b\" t[1.5] = \"c\" Emit(t[1], t[1.5])",
     {"b c"}},
    {"strings_are_not_numbers", "", "Emit(\"10\" + 1)", {}, AtMain("Can not do arithimetic on type String", 1), 1},
};
// The large values show binary32 rounding. From 16777216 (2 to the 24th) neighbouring values are 2
// apart, so adding 1 changes nothing, and 1e15 is stored as 999999986991104. -1e6 lies below
// 100000, so it takes the "%g" path and prints as -1e+06. Power binds tighter than unary minus and
// groups to the right: -2 ^ 2 is -4, and 2 ^ 3 ^ 2 is 2 ^ 9 = 512.
INSTANTIATE_TEST_SUITE_P(Numbers, ScriptProgram, testing::ValuesIn(kNumberCases), CaseName);

// Rows that expect an error keep their lines empty when the failing expression is an argument of
// Emit, because the arguments are worked out before the call. Priorities can be traced by hand: 2
// + 3 * 4 ^ 2 / 8 goes 16, 48, 6, 8. Strings compare as unsigned bytes, so "\200" sorts after "a".
// Zero counts as true, hence "not 0" is false and "z or 1" yields 0.
const ScriptCase kOperatorCases[] = {
    {"arithmetic", "", "Emit(7 - 2 * 3, 7 / 2, 2 + 3 * 4 ^ 2 / 8)", {"1 3.5 8"}},
    {"compound_priorities", "", "Emit(1 .. 2 == \"12\", not nil == true, -3 ^ 2)", {"true true -9"}},
    {"string_order", "", "Emit(\"a\" < \"b\", \"ab\" < \"a\", \"a\" < \"ab\", \"B\" < \"a\", \"\" < \"a\", \"\\200\" < \"a\")",
     {"true false true true true false"}},
    {"string_order_with_zero_bytes", "", "Emit(\"a\\0b\" < \"a\\0c\", \"a\\0\" > \"a\", \"a\" <= \"a\")", {"true true true"}},
    {"number_order", "", "Emit(1 < 2, 2 <= 2, 3 > 2, 2 >= 3, -1 < -0.5)", {"true true true false true"}},
    {"equality_is_raw", "", "local t = {} Emit(1 == 1, \"a\" == \"a\", nil == false, t == t, {} == {}, 1 == \"1\", nil == nil)",
     {"true true false true false false true"}},
    // "and" and "or" yield one of their operands, constant operands included.
    {"logic_values", "", "local n, z = nil, 0 Emit(nil or 5, false and 1, 1 and 2, n and n, not nil, not 0, z or 1)",
     {"5 false 2 nil true false 0"}},
    {"logic_of_constants", "", "Emit(nil and nil, 0 or 1)", {"nil 0"}},
    {"compare_number_with_string", "", "Emit(1 < \"x\")", {}, AtMain("Attempt to compare Number with String", 1), 1},
    // ">" is "<" with its operands exchanged, so the message names them in that order.
    {"greater_names_operands_exchanged", "", "Emit(1 > \"x\")", {}, AtMain("Attempt to compare String with Number", 1), 1},
    {"compare_two_tables", "", "Emit({} <= {})", {}, AtMain("Attempt to compare two Table values", 1), 1},
    {"compare_two_nils", "", "local a Emit(a < a)", {}, AtMain("Attempt to compare two Nil values", 1), 1},
    {"compare_booleans", "", "Emit(true < false)", {}, AtMain("Attempt to compare two Boolean values", 1), 1},
    {"arithmetic_on_table", "", "local t = {} Emit(t + 1)", {}, AtMain("Can not do arithimetic on type Table", 1), 1},
    {"arithmetic_names_first_non_number", "", "local s = \"s\" Emit(1 * nil)", {},
     AtMain("Can not do arithimetic on type Nil", 1), 1},
    {"arithmetic_names_left_first", "", "local s, t = \"s\", {} Emit(s - t)", {},
     AtMain("Can not do arithimetic on type String", 1), 1},
    {"negating_a_string", "", "local s = \"1\" Emit(-s)", {}, AtMain("Can not do arithimetic on type String", 1), 1},
    {"concat_nil_on_right", "", "Emit(\"a\" .. nil)", {}, AtMain("Can not concatenate type Nil", 1), 1},
    {"concat_nil_on_left", "", "local n Emit(n .. \"a\")", {}, AtMain("Can not concatenate type Nil", 1), 1},
    {"concat_table_on_left", "", "Emit({} .. \"a\")", {}, AtMain("Can not concatenate type Table", 1), 1},
    {"concat_number_then_table", "", "Emit(1 .. {})", {}, AtMain("Can not concatenate type Table", 1), 1},
    {"concat_chain", "", "local n = 7 Emit(\"a\" .. n .. true .. \"\" .. \"b\")", {"a7trueb"}},
    // Numbers joined straight into the text, next to each other and around empty strings.
    {"concat_numbers_and_empty", "", "local n = 3 Emit(2.5 .. \"\" .. n .. \"\", 10 .. 20 .. n, \"\" .. 0.5)",
     {"2.53 10203 0.5"}},
    {"concat_function", "", "Emit(\"f\" .. Emit)", {}, AtMain("Can not concatenate type Function", 1), 1},
};
// The error rows fix which operand gets named. With two unsuitable operands arithmetic names the
// left one, so s - t reports String although t is a table, while 1 * nil reports Nil because the
// left side is a number. Error texts are compared whole, so their spelling and line ends must stay
// exactly as the engine writes them.
INSTANTIATE_TEST_SUITE_P(Operators, ScriptProgram, testing::ValuesIn(kOperatorCases), CaseName);

} // namespace
} // namespace conformance
