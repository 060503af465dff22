// Names that tracebacks give to called functions, found by symbolic execution.
#include "script/tests/compile_fixture.h"

#include <string>

#include "script/opcodes.h"
#include "script/symbolic.h"

using compile_test::CompileTest;

namespace {

// CalledName turns the naming code's answer into one string, so a table of cases can compare it
// directly with the expected text.
class SymbolicTest : public CompileTest {
protected:
    // "kind name" of the function called by the first CALL of p, "" when unnamed.
    std::string CalledName(const LuaProto* p)
    {
        // Each way of finding nothing has its own text: "no prototype", "no call", and "" for a
        // call that gets no name, so a failed comparison shows how far the search came.
        if (p == nullptr)
            return "no prototype";
        for (std::size_t pc = 0; pc < p->code.size(); ++pc) {
            LuaInstruction i = p->code[pc];
            // Tail calls count as well, so `return h()` is covered whichever of the two call forms
            // it compiles to. Register A of either form holds the called function, and that is the
            // register to be named.
            if (lua_code::GetOp(i) == OP_CALL || lua_code::GetOp(i) == OP_TAILCALL) {
                std::string name;
                const char* kind = LuaGetObjectName(*p, static_cast<int>(pc), lua_code::GetA(i), name);
                return kind ? std::string(kind) + " " + name : "";
            }
        }
        return "no call";
    }
};

TEST_F(SymbolicTest, NamesTheCalledFunction)
{
    struct Case {
        const char* source;
        const char* name;
    };
    // A key that is not a constant string gives "?", as with `t[k]` and `t[1]`. In `f()()` the
    // first CALL is the inner one, hence "global f"; the outer call is not looked at.
    const Case cases[] = {
        {"h()", "global h"},
        {"t.f()", "field f"},
        {"t.a.b.f(1, 2)", "field f"},
        {"t[k]()", "field ?"},
        {"t[1]()", "field ?"},
        {"o:m()", "method m"},
        {"local g = h\ng()", "local g"},
        {"local a = h; (a)()", "local a"},
        {"local x\nlocal f = function() return x end\nh(f)", "global h"},
        {"return h()", "global h"},
        {"f()()", "global f"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CalledName(Main(c.source)), c.name) << c.source;
}

TEST_F(SymbolicTest, ClosurePseudoInstructionsAreNotCode)
{
    // The capture GETUPVAL 0 0 after the CLOSURE must not count as a write of register 0.
    const LuaProto* p = Main("local u\nfunction outer() t.fn(function() return u end) end");
    // CalledName is given protos[0] below, so the single inner function must exist first. That
    // function is `outer`, whose code holds the CLOSURE and the call of `t.fn`.
    ASSERT_TRUE(p != nullptr && p->protos.size() == 1);
    EXPECT_EQ(CalledName(p->protos[0]), "field fn");
    // The same check with a captured `keep` variable of `outer` in place of an outer local.
    const LuaProto* k = Main("function outer() keep n = 1\nt.fn(function() return n end) end");
    ASSERT_TRUE(k != nullptr && k->protos.size() == 1);
    EXPECT_EQ(CalledName(k->protos[0]), "field fn");
}

TEST_F(SymbolicTest, LocalNamesByActiveRange)
{
    const LuaProto* p = Main("local a = 1\ndo local b = 2 end\nlocal c = 3\nx = a");
    ASSERT_NE(p, nullptr);
    int last = static_cast<int>(p->code.size()) - 2;  // x = a, before the final RETURN
    // Locals are numbered from 1 among those active at the given instruction. The block of `b` has
    // ended here, so number 2 is `c`, and there is no number 3.
    ASSERT_NE(LuaGetLocalName(*p, 2, last), nullptr);
    EXPECT_EQ(LuaStringText(LuaGetLocalName(*p, 1, last)), "a");
    EXPECT_EQ(LuaStringText(LuaGetLocalName(*p, 2, last)), "c");
    EXPECT_EQ(LuaGetLocalName(*p, 3, last), nullptr);
    EXPECT_EQ(LuaGetLocalName(*p, 1, 0), nullptr);  // a is active only after its value
}

// One sound prototype is copied for each case and damaged in a single place; symbolic execution
// must then answer 0 and the naming must give null.
TEST_F(SymbolicTest, DamagedPrototypesGiveNoName)
{
    const LuaProto* source = Main("t.f()");
    ASSERT_NE(source, nullptr);
    int call = 2;
    ASSERT_EQ(lua_code::GetOp(source->code[call]), OP_CALL);
    // The undamaged code must give an instruction, otherwise the zeros expected below would prove
    // nothing.
    EXPECT_NE(source->SymbolicExecute(call, 0), 0u);

    struct Damage {
        const char* what;
        void (*apply)(LuaProto&);
    };
    // The operands lie far outside this tiny function: RK 400, for example, means constant 400 -
    // 250 = 150.
    const Damage damages[] = {
        {"no final RETURN", [](LuaProto& p) { p.code.back() = lua_code::MakeABC(OP_MOVE, 0, 0, 0); }},
        {"constant out of range", [](LuaProto& p) { lua_code::SetBx(p.code[0], 200); }},
        {"register beyond the stack", [](LuaProto& p) { lua_code::SetA(p.code[1], 200); }},
        {"RK constant out of range", [](LuaProto& p) { lua_code::SetC(p.code[1], 400); }},
        {"line information cut short", [](LuaProto& p) { p.line_info.pop_back(); }},
        {"stack too large", [](LuaProto& p) { p.max_stack_size = 251; }},
        {"bad opcode", [](LuaProto& p) { p.code[0] = 63; }},
        {"jump outside the code", [](LuaProto& p) { p.code[0] = lua_code::MakeAsBx(OP_JMP, 0, 100); }},
        {"test without jump", [](LuaProto& p) { p.code[0] = lua_code::MakeABC(OP_EQ, 0, 0, 0); }},
        {"global name not a string", [](LuaProto& p) {
             p.constants[0] = LuaValue::Number(1);
         }},
    };
    for (const Damage& d : damages) {
        // A fresh copy per case keeps damages from adding up and leaves the source prototype
        // intact.
        LuaProto copy;
        copy.constants = source->constants;
        copy.code = source->code;
        copy.line_info = source->line_info;
        copy.max_stack_size = source->max_stack_size;
        d.apply(copy);
        EXPECT_EQ(copy.SymbolicExecute(call, 0), 0u) << d.what;
        std::string name;
        EXPECT_EQ(LuaGetObjectName(copy, call, 0, name), nullptr) << d.what;
    }
}

TEST_F(SymbolicTest, ValidRK)
{
    const LuaProto* p = Main("local a\nx = a + 1");
    ASSERT_NE(p, nullptr);
    // Registers run from 0 to max_stack_size - 1 and constants start at 250. With two constants,
    // 250 and 251 are valid and 252 is not.
    EXPECT_TRUE(p->IsValidRK(0));
    EXPECT_FALSE(p->IsValidRK(p->max_stack_size));
    EXPECT_TRUE(p->IsValidRK(250));
    EXPECT_FALSE(p->IsValidRK(250 + static_cast<int>(p->constants.size())));
}

}  // namespace
