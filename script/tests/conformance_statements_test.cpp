// For loops, closures and keep cells, assignment and compound assignment.
#include "script/tests/conformance_harness.h"

namespace conformance {
namespace {

// Checks loops, closures, keep cells and both kinds of assignment by running each row's script and
// comparing its output, its error text and its result. Each row gets its own Universe, so globals
// and keep cells cannot carry over from one row to the next. Where a row spreads its source over
// several lines with "\n", the expected error counts those lines, so moving a statement means
// changing the text too.
TEST_P(ScriptProgram, RunsAsWritten) { ExpectCase(GetParam()); }

// The limit is included, and the sign of the step sets the direction. Steps of 0.25 are exact in
// binary32, so that loop does reach 1. When the body changes i, the next step starts from the new
// value: 1 becomes 5 and steps to 6, then 6 becomes 10 and steps to 11, past the limit.
const ScriptCase kForLoopCases[] = {
    {"counts_up", "", "for i = 1, 3 do Emit(i) end", {"1", "2", "3"}},
    {"counts_down", "", "for i = 3, 1, -1 do Emit(i) end", {"3", "2", "1"}},
    {"empty_range", "", "for i = 1, 0 do Emit(i) end Emit(\"done\")", {"done"}},
    {"fractional_step", "", "for i = 0, 1, 0.25 do Emit(i) end", {"0", "0.25", "0.5", "0.75", "1"}},
    // In binary32 ten steps of 0.1 overshoot 1, so the loop runs 10 times, not 11.
    {"binary32_steps", "", "local n = 0 for i = 0, 1, 0.1 do n = n + 1 end Emit(n)", {"10"}},
    {"body_changes_the_control_variable", "", "for i = 1, 10 do Emit(i) i = i + 4 end", {"1", "6"}},
    {"zero_step", "", "for i = 1, 2, 0 do end", {}, AtMain("`for' step must be not be zero", 1), 1},
    {"limit_not_a_number", "", "for i = 1, \"x\" do end", {}, AtMain("`for' limit must be a number", 1), 1},
    // The start value goes through arithmetic first; only the body can make the control variable a non-number.
    {"control_variable_made_a_string", "", "for i = 1, 3 do\n  i = \"x\"\nend", {},
     AtMain("`for' initial value must be a number", 1), 1},
    {"while_and_break", "", "local i = 0 while true do i = i + 1 if i == 3 then break end end Emit(i)", {"3"}},
    {"repeat_until", "", "local i = 0 repeat i = i + 1 until i >= 2 Emit(i)", {"2"}},
    {"break_out_of_nested_loop", "", "for i = 1, 2 do for j = 1, 5 do if j > 1 then break end Emit(i, j) end end",
     {"1 1", "2 1"}},
};
INSTANTIATE_TEST_SUITE_P(ForLoops, ScriptProgram, testing::ValuesIn(kForLoopCases), CaseName);

// Each call of make creates a new n, so a counts 1, 2 while b starts at 1. A keep variable is
// initialised once per closure and then holds its value between calls: k starts at 10, two calls
// of inc make it 12, and the second outer call goes on to 14.
const ScriptCase kClosureCases[] = {
    {"counters_are_separate", "",
     "local function make() local n = 0 return function() n = n + 1 return n end end\n"
     "local a, b = make(), make() Emit(a(), a(), b())",
     {"1 2 1"}},
    {"two_closures_share_one_cell", "",
     "local function make() local n = 0 return function() n = n + 1 end, function() return n end end\n"
     "local inc, get = make() inc() inc() Emit(get())",
     {"2"}},
    {"cell_outlives_its_frame", "",
     "local function make(x) return function() return x end end local f = make(\"kept\") Emit(f())", {"kept"}},
    {"loop_body_locals_get_fresh_cells", "",
     "local fs = {} for i = 1, 3 do local j = i fs[i] = function() return j end end Emit(fs[1](), fs[2](), fs[3]())",
     {"1 2 3"}},
    {"keep_counts_calls", "", "local function count() keep n = 0 n = n + 1 return n end Emit(count(), count(), count())",
     {"1 2 3"}},
    {"keep_cells_per_closure", "",
     "local function make() return function() keep c = 0 c = c + 1 return c end end\n"
     "local f, g = make(), make() Emit(f(), f(), g())",
     {"1 2 1"}},
    {"keep_initialisers", "", "local function f() keep a, b, c = 1, \"s\" return a, b, c end Emit(f())", {"1 s nil"}},
    {"keep_booleans", "", "local function f() keep t, u = true, false return t, u end Emit(f())", {"true false"}},
    {"nested_function_shares_keep_cell", "",
     "local function outer() keep k = 10 local function inc() k = k + 1 end inc() inc() return k end\n"
     "Emit(outer(), outer())",
     {"12 14"}},
    {"assigning_self_to_upvalue", "",
     "local up\nlocal function f()\n  up = f\nend\nf()", {},
     "function can not assign self to something else on line 3 in t\r\n"
     "\t in local function f defined on line 2 in script \"t\"\r\n"
     "\tcalled on line 5 by main body of script \"t\"\r\n",
     1},
    {"assigning_self_to_keep", "",
     "local function f()\n  keep k\n  k = f\nend\nf()", {},
     "function can not assign self to something else on line 3 in t\r\n"
     "\t in local function f defined on line 1 in script \"t\"\r\n"
     "\tcalled on line 5 by main body of script \"t\"\r\n",
     1},
    {"assigning_self_to_global", "f g",
     "function f()\n  g = f\nend\nf()", {},
     "function can not assign self to something else on line 2 in t\r\n"
     "\t in global function f defined on line 1 in script \"t\"\r\n"
     "\tcalled on line 4 by main body of script \"t\"\r\n",
     1},
    {"assigning_another_function", "f g h", "function f() end function h() g = f end h() Emit(g == f)", {"true"}},
};
// A function may not store itself in an upvalue, a keep variable or a global, but h may store f.
// The global rows declare their names first, since otherwise the function statement itself would
// fail. These errors arise inside a function, so the whole traceback is written out instead of
// using AtMain.
INSTANTIATE_TEST_SUITE_P(Closures, ScriptProgram, testing::ValuesIn(kClosureCases), CaseName);

// All right-hand values are read before anything is stored, which is what makes the swap work.
// Only a call at the end of the list supplies several values: two() alone fills x and y, but
// two(), 5 is cut to 1 and 5.
const ScriptCase kAssignmentCases[] = {
    {"swap", "", "local a, b = 1, 2 a, b = b, a Emit(a, b)", {"2 1"}},
    // The table and key of t[i] are taken before i changes.
    {"targets_evaluated_first", "", "local i = 3 local t = {} i, t[i] = i + 1, 20 Emit(i, t[3], t[4])", {"4 20 nil"}},
    {"missing_values_are_nil", "", "local a, b, c = 1 Emit(a, b, c)", {"1 nil nil"}},
    {"extra_values_dropped", "", "local a = 1, 2 Emit(a)", {"1"}},
    {"call_supplies_the_rest", "", "local function two() return 1, 2 end local x, y, z = two() Emit(x, y, z)",
     {"1 2 nil"}},
    {"call_in_the_middle_gives_one", "", "local function two() return 1, 2 end local p, q = two(), 5 Emit(p, q)",
     {"1 5"}},
    {"var_is_local", "", "var v, w = 5 Emit(v, w)", {"5 nil"}},
    {"table_fields", "", "local t = {x = {}} t.x.y = 3 t[\"z\"] = t.x.y + 1 Emit(t.x.y, t.z)", {"3 4"}},
    {"nil_value_removes_member", "", "local t = {a = 1} t.a = nil for v, k in t do Emit(k) end Emit(\"end\")", {"end"}},
};
// Storing nil leaves no entry behind for a loop to visit, so that row emits nothing but "end".
INSTANTIATE_TEST_SUITE_P(Assignment, ScriptProgram, testing::ValuesIn(kAssignmentCases), CaseName);

// The local row runs 5, 8, 7, 14, 2. In the key row k() has a side effect: a second evaluation of
// the key would leave calls at 2 instead of 1.
const ScriptCase kCompoundCases[] = {
    {"local_target", "", "local x = 5 x += 3 x -= 1 x *= 2 x /= 7 Emit(x)", {"2"}},
    {"global_target", "g", "g = 1 g += 1 Emit(g)", {"2"}},
    {"field_target", "", "local t = {n = 2} t.n *= 5 Emit(t.n)", {"10"}},
    {"key_evaluated_once", "",
     "local t = {0, 0} local calls = 0 local function k() calls = calls + 1 return 2 end t[k()] += 7 Emit(t[2], calls)",
     {"7 1"}},
    {"upvalue_and_keep_targets", "",
     "local u = 1 local function f() u += 1 keep c = 10 c -= 1 return c end Emit(f(), u) Emit(f(), u)",
     {"9 2", "8 3"}},
    {"divide_by_zero", "", "local x = 1 x /= 0 Emit(x)", {"nil"}},
    {"undeclared_global_target", "", "nothing += 1", {}, AtMain("Can not do arithimetic on type Nil", 1), 1},
    {"string_target", "", "local s = \"a\" s += 1", {}, AtMain("Can not do arithimetic on type String", 1), 1},
};
// f() runs before u is read as the second argument, so the first line already shows u as 2. An
// undeclared global reads as nil, so += fails in the arithmetic and never gets to the store, which
// would give a different message.
INSTANTIATE_TEST_SUITE_P(CompoundAssignment, ScriptProgram, testing::ValuesIn(kCompoundCases), CaseName);

} // namespace
} // namespace conformance
