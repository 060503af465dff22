// Field reads and writes remember per instruction where they found a String key; the guess
// must never change what a script sees when one instruction meets tables of other layouts,
// keys removed and made again in the same slot, or tables whose entries moved as they grew.
#include "script/tests/conformance_harness.h"

namespace conformance {
namespace {

TEST_P(ScriptProgram, RunsAsWritten) { ExpectCase(GetParam()); }

const ScriptCase kFieldSlotCases[] = {
    {"one_read_over_tables_of_other_layouts", "",
     "local ts = {{x = 1, y = 2}, {y = 3, x = 4}, {z = 0, w = 0, x = 5}, {y = 6}, {x = 7}}\n"
     "for i = 1, 5 do Emit(ts[i].x) end",
     {"1", "4", "5", "nil", "7"}},
    {"removed_key_whose_slot_a_new_key_took", "",
     "local function get(o) return o.b end local t = {a = 1, b = 2} Emit(get(t))\n"
     "t.b = nil t.c = 3 Emit(get(t)) t.b = 4 Emit(get(t), t.c)\n"
     "local keys = \"\" for v, k in t do keys = keys .. k end Emit(keys)",
     {"2", "nil", "4 3", "acb"}},
    {"one_write_over_tables_of_other_layouts", "",
     "local function set(o, v) o.x = v end local a, b = {x = 0, y = 0}, {y = 0, x = 0}\n"
     "set(a, 1) set(b, 2) set(a, 3) local c = {} set(c, 5) Emit(a.x, a.y, b.x, b.y, c.x)",
     {"3 0 2 0 5"}},
    {"a_write_of_nil_still_removes", "",
     "local function set(o, v) o.x = v end local t = {x = 1, y = 2} set(t, 5) set(t, nil)\n"
     "for v, k in t do Emit(k, v) end set(t, 6) Emit(t.x)",
     {"y 2", "6"}},
    {"entries_move_as_the_table_grows", "",
     "local t = {} local s = 0\n"
     "for i = 1, 200 do t[\"k\" .. i] = i t.first = i s = s + t.first + t[\"k\" .. i] end\n"
     "Emit(s, t.k1, t.k200, t.first)",
     {"40200 1 200 200"}},
    {"methods_found_by_the_guess", "",
     "local A = {name = function(self) return \"a\" end}\n"
     "local B = {other = 0, name = function(self) return \"b\" end}\n"
     "local s = \"\" for i = 1, 4 do local o = i - math.floor(i / 2) * 2 == 0 and A or B s = s .. o:name() end Emit(s)",
     {"baba"}},
    {"strict_tables_still_refuse_a_missing_member", "",
     "local function get(o) return o.b end local t = {a = 1, b = 2} MarkStrict(t) Emit(get(t)) t.b = nil Emit(get(t))",
     {"2"},
     "Attempt to access non-existant member in table with strick members on line 1 in t\r\n"
     "\t in local function get defined on line 1 in script \"t\"\r\n"
     "\tcalled on line 1 by main body of script \"t\"\r\n",
     1},
};
INSTANTIATE_TEST_SUITE_P(FieldSlots, ScriptProgram, testing::ValuesIn(kFieldSlotCases), CaseName);

} // namespace
} // namespace conformance
