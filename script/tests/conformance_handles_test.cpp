// Engine handle types: member reads and writes, calls and comparisons through their handlers.
// "Thing" has every handler (its values are kept per payload by the test universe), "Bare"
// none, and NewPlain makes plain Handles.
#include "script/tests/conformance_harness.h"

namespace conformance {
namespace {

TEST_P(ScriptProgram, RunsAsWritten) { ExpectCase(GetParam()); }

const ScriptCase kHandleCases[] = {
    {"member_write_then_read", "", "local h = NewThing(7) Emit(h.value) h.value = 9 Emit(h.value)", {"0", "9"}},
    // Handlers see the handle as a plain Handle with the same payload.
    {"handler_receives_plain_handle", "", "local h = NewThing(7) Emit(h.kind, h.keytype)", {"Handle String"}},
    {"numeric_key", "", "local h = NewThing(7) Emit(h[1])", {},
     AtMain("Thing has no member named \"\"", 1), 1},
    {"method_call_passes_the_handle_itself", "", "local h = NewThing(7) Emit(h:Add(5))", {"Thing 12"}},
    // The call handler takes the handle's place and receives only the arguments.
    {"call_handler", "", "local h = NewThing(7) Emit(h(1, 2, 3)) Emit(h())", {"3 1 2 3", "0"}},
    {"equality_handler_either_side", "", "local h = NewThing(7) Emit(h == 7, 7 == h, h == 8, h ~= 7)",
     {"true true false false"}},
    {"equality_of_two_handles", "", "Emit(NewThing(7) == NewThing(7), NewThing(7) == NewThing(8))", {"true false"}},
    // With the handle on the right the handler still gets it first, operands not swapped back.
    {"less_than_handle_goes_first", "", "local h = NewThing(7) Emit(h < 10, 10 < h, 3 < h, h > 10)",
     {"true true false true"}},
    {"less_equal_handler", "", "local h = NewThing(7) Emit(h <= 7, 7 <= h, 8 <= h, h >= 3)", {"true true true false"}},
    {"handle_as_table_key", "", "local t = {} t[NewThing(4)] = \"four\" Emit(t[NewThing(4)], t[NewThing(5)])",
     {"four nil"}},
    {"handle_is_true", "", "if NewThing(0) then Emit(\"yes\") end", {"yes"}},
    {"no_get_handler", "", "local b = NewBare(1) Emit(b.x)", {}, AtMain("Can not index type Bare", 1), 1},
    {"no_set_handler", "", "local b = NewBare(1) b.x = 1", {}, AtMain("Can not index type Bare", 1), 1},
    {"no_call_handler", "", "local b = NewBare(1) b()", {}, AtMain("Can not call type Bare", 1), 1},
    {"no_method_handler", "", "local b = NewBare(1) b:f()", {}, AtMain("Can not index type Bare", 1), 1},
    {"raw_equality_without_handler", "", "local b = NewBare(1) Emit(b == b, b == NewBare(1), b == NewBare(2), b == 1)",
     {"true true false false"}},
    {"no_order_without_handler", "", "local b = NewBare(1) Emit(b < b)", {},
     AtMain("Attempt to compare two Bare values", 1), 1},
    {"plain_handle_has_no_members", "", "local p = NewPlain(3) Emit(p == NewPlain(3)) Emit(p.x)", {"true"},
     AtMain("Can not index type Handle", 1), 1},
    {"read_handler_with_two_results", "", "Emit(NewThing(1).twice)", {},
     AtMain("Can not !Internal Error! type Thing", 1), 1},
    {"write_handler_with_a_result", "", "local h = NewThing(1) h.bad = 1", {},
     AtMain("Can not !Internal Error! type Thing", 1), 1},
    // The handler's own call record is left out of the traceback.
    {"error_inside_handler", "", "Emit(\"a\")\nEmit(NewThing(1).raise)", {"a"},
     AtMain("handler failed", 2), 1},
    {"handler_calls_back_into_script", "OnGet", "function OnGet() return \"from script\" end Emit(NewThing(1).callback)",
     {"from script"}},
    {"handler_callback_fails", "OnGet", "function OnGet() Raise(\"in callback\") end Emit(NewThing(1).callback)", {"nil"},
     "in callback in C Function\r\n"
     "\tin global function Raise a c function \r\n"
     "\tcalled on line 1 by handleized function OnGet defined on line 1 in script \"t\"\r\n"
     "\tcalled on line 1 by main body of script \"t\"\r\n",
     0},
    {"arithmetic_on_handle", "", "Emit(NewThing(1) + 1)", {}, AtMain("Can not do arithimetic on type Thing", 1), 1},
    {"concat_handle", "", "Emit(\"x\" .. NewThing(1))", {}, AtMain("Can not concatenate type Thing", 1), 1},
    {"for_in_over_handle", "", "for v in NewThing(1) do end", {}, AtMain("Can not for-in loop type Thing", 1), 1},
};
INSTANTIATE_TEST_SUITE_P(Handles, ScriptProgram, testing::ValuesIn(kHandleCases), CaseName);

} // namespace
} // namespace conformance
