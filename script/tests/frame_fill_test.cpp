// A new frame fills with nil only the registers its code may read before writing them. Every
// program here runs twice: as usual, and with the whole stack above the top holding `true`
// first, as stale registers of earlier frames would. A register the analysis wrongly leaves
// unfilled then shows `true` where the script expects nil.
#include "script/tests/conformance_harness.h"
#include "script/vm_access.h"

namespace conformance {
namespace {

class FrameFill : public testing::TestWithParam<ScriptCase> {};

void PoisonAboveTop(LuaState& L)
{
    L.EnsureStack(2000); // deep calls below stay inside the poisoned part
    LuaValue* end = LuaVM::stack(&L) + LuaVM::stack_size(&L);
    for (LuaValue* slot = LuaVM::top(&L); slot < end; ++slot)
        *slot = LuaValue::Boolean(true);
}

TEST_P(FrameFill, StaleRegistersNeverShow)
{
    const ScriptCase& c = GetParam();
    ExpectCase(c);
    Universe u;
    u.Declare(c.declare);
    PoisonAboveTop(u.L);
    EXPECT_EQ(u.L.RunString(c.source.c_str(), "t"), c.result);
    EXPECT_EQ(u.Lines(), c.lines);
    EXPECT_EQ(u.Messages().size(), c.error.empty() ? 0u : 1u);
}

const ScriptCase kFrameFillCases[] = {
    {"locals_without_values", "", "local function f() local a local b, c = 1 return a, b, c end Emit(f())",
     {"nil 1 nil"}},
    {"missing_arguments", "",
     "local function f(a, b, c) return c, b, a end local o = {m = function(self, x, y) return x, y end}\n"
     "Emit(f(1)) Emit(o:m(2)) Emit(f())",
     {"nil nil 1", "2 nil", "nil nil nil"}},
    {"assigned_on_one_branch", "",
     "local function f(x) local y if x then y = 1 end local z = x and 2 return y, z end Emit(f(true)) Emit(f(false))",
     {"1 2", "nil false"}},
    {"locals_of_loop_bodies", "",
     "local function f() for i = 1, 3 do local v if i == 2 then v = i end Emit(i, v) end\n"
     "local n = 0 while n < 2 do n = n + 1 local w if n == 1 then w = \"a\" end Emit(w) end\n"
     "repeat local r Emit(r) until true\n"
     "for v, k in {x = 1} do local q Emit(k, v, q) end end f()",
     {"1 nil", "2 2", "3 nil", "a", "nil", "nil", "x 1 nil"}},
    {"results_fewer_than_asked", "",
     "local function none() end local function two() return 1, 2 end\n"
     "local function f() local a, b, c = two() local d, e = none() local t = {none()} return a, b, c, d, e, t[1] end\n"
     "Emit(f())",
     {"1 2 nil nil nil nil"}},
    {"open_results_into_calls_and_returns", "",
     "local function none() end local function three() return 1, 2, 3 end\n"
     "local function count(...) return arg.count end local function pass() return three() end\n"
     "local function f() return count(three()), count(none()), count(1, none()), pass() end Emit(f())",
     {"3 0 1 1 2 3"}},
    {"cells_of_unassigned_locals", "",
     "local function mk() local v local function get() return v end local function set(x) v = x end return get, set end\n"
     "local g, s = mk() Emit(g()) s(5) Emit(g())",
     {"nil", "5"}},
    {"deep_recursion_reuses_stale_slots", "",
     "local function depth(n) local x if n > 0 then local a, b = depth(n - 1) return a + 1, b end return 0, x end\n"
     "Emit(depth(150))",
     {"150 nil"}},
};
INSTANTIATE_TEST_SUITE_P(Frames, FrameFill, testing::ValuesIn(kFrameFillCases), CaseName);

} // namespace
} // namespace conformance
