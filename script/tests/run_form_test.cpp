// The interpreter runs arithmetic, comparisons and table accesses in forms chosen by their
// operands (two registers, a register and a constant, a constant and a register); every form
// must give what the general one gives, errors and their texts included. Concatenation keeps
// the texts of its first eight pieces between measuring and copying; longer runs of Numbers
// and Booleans must join the same.
#include "script/tests/conformance_harness.h"

namespace conformance {
namespace {

TEST_P(ScriptProgram, RunsAsWritten) { ExpectCase(GetParam()); }

const ScriptCase kRunFormCases[] = {
    {"arithmetic_by_operand_kinds", "",
     "local a, b = 7, 2\n"
     "Emit(a + b, a + 2, 7 + b, 7 + 2)\n"
     "Emit(a - b, a - 2, 7 - b, 7 - 2)\n"
     "Emit(a * b, a * 2, 7 * b, 7 * 2)\n"
     "Emit(a / b, a / 2, 7 / b, 7 / 2)\n"
     "local z = 0 Emit(a / z, a / 0, 7 / z)",
     {"9 9 9 9", "5 5 5 5", "14 14 14 14", "3.5 3.5 3.5 3.5", "nil nil nil"}},
    {"comparisons_by_operand_kinds", "",
     "local a, b, s = 1, 2, \"x\"\n"
     "Emit(a < b, a < 2, 1 < b, b < a, b < 1, 2 < a)\n"
     "Emit(a <= b, a <= 1, 2 <= b, b <= a, b <= 1, 2 <= a)\n"
     "Emit(a == b, a == 1, 1 == a, s == \"x\", \"y\" == s, a ~= 2)\n"
     "local n = 0 for i = 1, 5 do if i < 3 then n = n + 1 end if 4 <= i then n = n + 10 end end Emit(n)",
     {"true true true false false false", "true true true false false false",
      "false true true true false true", "22"}},
    {"table_keys_by_kind", "",
     "local t = {10, 20, x = 1} local i, k = 2, \"x\"\n"
     "Emit(t[i], t[1], t[k], t.x) t[i] = 5 t.y = 6 t[k] = 7\n"
     "local o = {v = 3} function o.get(self) return self.v end Emit(t[2], t.y, t.x, o:get())",
     {"20 10 1 1", "5 6 7 3"}},
    {"long_concatenations", "",
     "local a, b, s = 1.5, 100000, \"x\"\n"
     "Emit(a .. b .. s .. a .. b .. s .. a .. b .. s .. 2 .. true .. a .. 1e10 .. -0.25)\n"
     "Emit(1 .. 2 .. 3 .. 4 .. 5 .. 6 .. 7 .. 8 .. 9 .. 10 .. 11 .. 12 .. 13 .. 14 .. 15 .. 16 .. 17)",
     {"1.5100000x1.5100000x1.5100000x2true1.510000000000-0.25", "1234567891011121314151617"}},
    {"arithmetic_error_names_the_constant_side", "", "local x Emit(1) local y = 2 - x",
     {"1"}, AtMain("Can not do arithimetic on type Nil", 1), 1},
    {"arithmetic_error_names_the_register_side", "", "local x local y = x * 2", {},
     AtMain("Can not do arithimetic on type Nil", 1), 1},
    {"comparison_error_keeps_the_operand_order", "", "local s = \"a\" local b = 1 < s", {},
     AtMain("Attempt to compare Number with String", 1), 1},
    {"comparison_error_with_the_constant_last", "", "local s = \"a\" local b = s <= 1", {},
     AtMain("Attempt to compare String with Number", 1), 1},
};
INSTANTIATE_TEST_SUITE_P(RunForms, ScriptProgram, testing::ValuesIn(kRunFormCases), CaseName);

} // namespace
} // namespace conformance
