// Table traversal order, strict and read-only tables, and global variables.
#include "script/tests/conformance_harness.h"

namespace conformance {
namespace {

// Checks the order in which for-in visits a table, the strict and read-only flags, and the rules
// for globals. Each row's script runs in a Universe of its own, and its lines are compared in
// order, so a change in how tables lay out or walk their entries shows up here as a failed row.
// The flags are set from the script through the natives MarkStrict and MarkReadOnly, and globals
// exist only if the row declares them or the harness registers them.
TEST_P(ScriptProgram, RunsAsWritten) { ExpectCase(GetParam()); }

// A for-in over a table gives the value first and the key second: the array part in index
// order, then the hash part in its list order ("i" and "a" share a bucket, so "i" goes first).
const ScriptCase kTableOrderCases[] = {
    {"array_then_hash", "", "for v, k in {10, 20, x = 1} do Emit(v, k) end", {"10 1", "20 2", "1 x"}},
    {"bucket_order", "", "for v, k in {a = 1, i = 2} do Emit(k, v) end", {"i 2", "a 1"}},
    {"order_after_growth", "", "local t = {a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8, i = 9}\n"
                               "local keys = \"\" for v, k in t do keys = keys .. k end Emit(keys)",
     {"iabcdefgh"}},
    {"nil_slots_and_removed_keys_are_skipped", "",
     "local t = {1, 2, 3, a = 1, i = 2} t[2] = nil t.i = nil for v, k in t do Emit(k, v) end",
     {"1 1", "3 3", "a 1"}},
    // Clearing the current array entry does not end the loop; the last cleared key, which is in
    // neither part any more, does, so the hash entry stays.
    {"removing_the_current_array_entry_goes_on", "",
     "local w = {1, 2, 3, x = 4} for v, k in w do w[k] = nil end Emit(w[1], w[2], w[3], w.x)",
     {"nil nil nil 4"}},
    {"removing_a_hash_entry_ends_the_loop", "",
     "local w = {x = 1, y = 2} local n = 0 for v, k in w do n = n + 1 w[k] = nil end Emit(n, w.y)",
     {"1 2"}},
    {"one_loop_variable_is_the_value", "", "for v in {5, 6} do Emit(v) end", {"5", "6"}},
    {"fraction_key_in_hash_part", "", "local t = {} t[2.5] = \"h\" t[1] = \"a\" for v, k in t do Emit(v, k) end",
     {"a 1", "h 2.5"}},
    {"key_beyond_array_goes_to_hash", "", "local t = {} t[40] = \"x\" t[1] = \"y\" for v, k in t do Emit(k) end",
     {"1", "40"}},
    // Both loops move the table's one cursor: the outer loop ends once the inner one has.
    {"nested_loops_share_the_cursor", "",
     "local t = {1, 2, 3} for v in t do Emit(\"outer\", v) for w in t do Emit(\"inner\", w) end end",
     {"outer 1", "inner 1", "inner 2", "inner 3"}},
    {"a_new_loop_starts_over", "", "local t = {1, 2} for v in t do end for v in t do Emit(v) end", {"1", "2"}},
    {"function_iterator", "",
     "local function upto(limit, n) if n < limit then return n + 1 end end for i in upto, 3, 0 do Emit(i) end",
     {"1", "2", "3"}},
    {"native_iterator_results", "", "for a, b in Values, 1 do Emit(a, b) break end", {"1 nil"}},
    {"constructor_takes_all_results_of_last_call", "", "local t = {0, Values(1, 2, 3)} Emit(t[1], t[2], t[4])",
     {"0 1 3"}},
    {"constructor_cuts_calls_before_the_last", "", "local t = {Values(1, 2), 5} Emit(t[1], t[2], t[3])", {"1 5 nil"}},
    {"long_constructor", "",
     "local t = {1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31,32,33,34,35}\n"
     "local n = 0 for v, k in t do n = n + 1 end Emit(n, t[32], t[33], t[35])",
     {"35 32 33 35"}},
    {"for_in_over_number", "", "for v in 5 do end", {}, AtMain("Can not for-in loop type Number", 1), 1},
    {"for_in_over_nil", "", "local n for v in n do end", {}, AtMain("Can not for-in loop type Nil", 1), 1},
};
// An iterator function is called with the state and the last control value, and a nil first result
// ends the loop: upto gets 3 and 0, returns 1, 2 and 3, then nothing. Values hands its arguments
// back, so its first result would be 1 on every call and the row needs the break to finish. In a
// constructor, a call in last place adds all its results, so {0, Values(1, 2, 3)} has 3 at index
// 4, while an earlier call is cut to one.
INSTANTIATE_TEST_SUITE_P(TableOrder, ScriptProgram, testing::ValuesIn(kTableOrderCases), CaseName);

// Strict affects reads of missing members, not writes, so t.c = 3 succeeds and can be read back.
// Read-only refuses stores made by script statements, compound ones included, but leaves reads
// alone. RawSet calls SetAny on the table directly, where the flag does not stop it, so the row
// reads back 5. Rows that emit a valid read first show that the flag alone does not make every
// access fail.
const ScriptCase kStrictAndReadOnlyCases[] = {
    {"strict_read_of_missing_member", "", "local t = {a = 1} MarkStrict(t) Emit(t.a) Emit(t.b)", {"1"},
     AtMain("Attempt to access non-existant member in table with strick members", 1), 1},
    {"strict_read_of_missing_index", "", "local t = {1} MarkStrict(t) Emit(t[1]) Emit(t[2])", {"1"},
     AtMain("Attempt to access non-existant member in table with strick members", 1), 1},
    {"strict_table_takes_new_members", "", "local t = {} MarkStrict(t) t.c = 3 Emit(t.c)", {"3"}},
    // A method lookup does not consult the strict flag; calling the missing method fails.
    {"strict_method_lookup", "", "local t = {} MarkStrict(t) t:missing()", {}, AtMain("Can not call type Nil", 1), 1},
    {"read_only_refuses_member_write", "", "local t = {a = 1} MarkReadOnly(t) Emit(t.a) t.a = 2", {"1"},
     AtMain("Can not index read-only type Table", 1), 1},
    {"read_only_refuses_index_write", "", "local t = {1} MarkReadOnly(t) t[1] = 5", {},
     AtMain("Can not index read-only type Table", 1), 1},
    {"read_only_refuses_compound_write", "", "local t = {n = 1} MarkReadOnly(t) t.n += 1", {},
     AtMain("Can not index read-only type Table", 1), 1},
    {"read_only_takes_native_raw_stores", "", "local t = {a = 1} MarkReadOnly(t) RawSet(t, \"a\", 5) Emit(t.a)", {"5"}},
    {"nil_key_store_is_ignored", "", "local t = {} local k t[k] = 1 for v in t do Emit(v) end Emit(t[k])", {"nil"}},
    {"nan_key_is_never_found_again", "", "local t = {} local nan = (-1) ^ 0.5 t[nan] = 1 Emit(t[nan])", {"nil"}},
    {"indexing_nil", "", "local n Emit(n.x)", {}, AtMain("Can not index type Nil", 1), 1},
    {"indexing_number", "", "local n = 1 n.x = 2", {}, AtMain("Can not index type Number", 1), 1},
};
// A store under a nil key leaves nothing in the table, so the loop emits no line and the single
// "nil" comes from the read after it. NaN is not equal to itself, so no lookup can match that key.
// Writing to a member of a number gives the same "Can not index" wording as reading one from nil.
INSTANTIATE_TEST_SUITE_P(StrictAndReadOnly, ScriptProgram, testing::ValuesIn(kStrictAndReadOnlyCases), CaseName);

// Declare gives each listed name the value false, which is why the first Emit(g) prints false and
// not nil. Reading an undeclared global is allowed and gives nil, but assigning to one is an
// error. A function statement counts as such an assignment. Setting a declared global to nil does
// not undeclare it, so g = 6 still works afterwards.
const ScriptCase kGlobalCases[] = {
    {"undeclared_reads_nil", "", "Emit(nothing)", {"nil"}},
    {"undeclared_assignment", "", "nothing = 1", {}, AtMain("Attempt to set non-existant global variable", 1), 1},
    {"undeclared_function_statement", "", "function nothing() end", {},
     AtMain("Attempt to set non-existant global variable", 1), 1},
    {"declared_assignment", "g", "Emit(g) g = 5 Emit(g)", {"false", "5"}},
    {"nil_keeps_a_global_declared", "g", "g = nil Emit(g) g = 6 Emit(g)", {"nil", "6"}},
    {"multiple_assignment_to_globals", "a b", "a, b = 1, 2 a, b = b, a Emit(a, b)", {"2 1"}},
    {"function_statement_on_declared_global", "f", "function f(x) return x * 2 end Emit(f(4))", {"8"}},
    {"natives_are_globals", "", "local e = Emit e(\"via local\")", {"via local"}},
};
// The natives are ordinary global values put there by Universe::Register, so a script can copy
// Emit into a local and call it through that.
INSTANTIATE_TEST_SUITE_P(Globals, ScriptProgram, testing::ValuesIn(kGlobalCases), CaseName);

} // namespace
} // namespace conformance
