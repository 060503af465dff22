// Encodings the interpreter relies on, read back through the dump: RK operands, jump
// offsets and lists, the CLOSURE pseudo-instructions, constructors and line information.
#include "script/tests/compile_fixture.h"

#include <string>

#include "script/codegen.h"
#include "script/opcodes.h"
#include "script/vm_access.h"

using compile_test::CompileTest;
using compile_test::Contains;
using Listing = std::vector<std::string>;

namespace {

// Short scripts are compiled and their instructions compared with expected listings, one line of
// text per instruction. Code returns the main chunk's whole listing, ExpectRun looks for a run of
// lines inside it, and Main returns the prototype when nested functions, lines or fields matter.
// Operands follow the opcode name, a K marks a constant operand, and a jump offset counts from the
// instruction after the jump. The InstructionWord tests compile nothing and check the packing and
// tables beneath those listings.
class CodegenTest : public CompileTest {
protected:
    // Expects the code of text to contain run.
    void ExpectRun(const std::string& text, const Listing& run)
    {
        Listing code = Code(text);
        std::string listing;
        for (const std::string& line : code)
            listing += line + "\n";
        // The script and its full listing go into the failure message, since the run alone would
        // not show what was generated instead.
        EXPECT_TRUE(Contains(code, run)) << text << "\n" << listing;
    }
};

TEST(InstructionWord, FieldsAndOperands)
{
    using namespace lua_code;
    // 255 and 511 fill the 8 bits of A and the 9 bits of B, so a field that spilled into its
    // neighbour would change another value read back here.
    LuaInstruction i = MakeABC(OP_GETTABLE, 255, 511, 300);
    EXPECT_EQ(GetOp(i), OP_GETTABLE);
    EXPECT_EQ(GetA(i), 255);
    EXPECT_EQ(GetB(i), 511);
    EXPECT_EQ(GetC(i), 300);
    EXPECT_EQ(i & 0x3F, static_cast<LuaInstruction>(OP_GETTABLE));
    EXPECT_EQ((i >> 24) & 0xFF, 255u);
    // A jump of 0 is Bx 131071; the end of a jump list, -1, is Bx 131070.
    EXPECT_EQ(GetBx(MakeAsBx(OP_JMP, 0, 0)), 131071);
    EXPECT_EQ(GetBx(MakeAsBx(OP_JMP, 0, -1)), 131070);
    EXPECT_EQ(GetSBx(MakeABx(OP_JMP, 0, 0)), -131071);
    EXPECT_EQ(GetBx(MakeABx(OP_LOADK, 3, 262143)), 262143);
    EXPECT_EQ(GetA(MakeABx(OP_LOADK, 3, 262143)), 3);
    // RK: 249 is a register, 250 constant 0, 511 constant 261.
    EXPECT_FALSE(IsRKConstant(249));
    EXPECT_TRUE(IsRKConstant(250));
    EXPECT_EQ(RKToConstant(250), 0);
    EXPECT_EQ(RKToConstant(511), 261);
    // The line keeps 24 bits and the 3 goes in the top byte: 0x1234567 loses its leading 1 and
    // leaves 0x234567.
    EXPECT_EQ(MakeLineInfo(0x1234567, 3), 0x03234567u);
}

TEST(InstructionWord, PropertyTable)
{
    EXPECT_EQ(OpMode(OP_LOADK), kModeABx);
    EXPECT_EQ(OpMode(OP_JMP), kModeAsBx);
    EXPECT_EQ(OpMode(OP_TFORPREP), kModeAsBx);
    EXPECT_EQ(OpMode(OP_CLOSURE), kModeABx);
    EXPECT_EQ(OpMode(OP_TFORLOOP), kModeABC);
    EXPECT_TRUE(OpHas(OP_EQ, kOpTest) && OpHas(OP_TEST, kOpTest) && OpHas(OP_TFORLOOP, kOpTest));
    EXPECT_FALSE(OpHas(OP_JMP, kOpTest));
    // SETTABLE writes into the table that register A holds, not into the register, so it is not
    // marked as setting A.
    EXPECT_TRUE(OpHas(OP_SETTABLE, kOpBRK) && OpHas(OP_SETTABLE, kOpCRK) && !OpHas(OP_SETTABLE, kOpSetsA));
    EXPECT_TRUE(OpHas(OP_GETGLOBAL, kOpBxConst) && OpHas(OP_SETGLOBAL, kOpBxConst));
    EXPECT_FALSE(OpHas(OP_CLOSURE, kOpBxConst));
    // TEST both reads B and sets A, because it can copy the tested value on its way out.
    EXPECT_TRUE(OpHas(OP_TEST, kOpBReg) && OpHas(OP_TEST, kOpSetsA));
    EXPECT_STREQ(kLuaOpNames[OP_CLOSURE], "CLOSURE");
    EXPECT_EQ(kLuaOpCount, 37);
}

TEST(InstructionWord, TableSizeHints)
{
    struct Case {
        unsigned items;
        int byte;
    };
    // The byte is 8 times an exponent plus a mantissa below 8, rounded up. 33 halves to 17, 9 and
    // 5 in three steps, giving 3 * 8 + 5 = 29, which stands for 40.
    for (Case c : {Case{0, 0}, Case{7, 7}, Case{8, 12}, Case{9, 13}, Case{33, 29}, Case{262143, 132}})
        EXPECT_EQ(LuaIntToFloatByte(c.items), c.byte) << c.items;
    EXPECT_EQ(LuaLog2(0), -1);
    EXPECT_EQ(LuaLog2(1), 0);
    EXPECT_EQ(LuaLog2(1024), 10);
}

TEST_F(CodegenTest, RKOperandsStayConstantsUpTo261)
{
    std::string numbers;
    for (int i = 1; i <= 262; ++i)
        numbers += std::to_string(i) + ",";
    // K0 is "t", the numbers 1 to 262 are K1 to K262.
    std::string text = "local a\nt = {" + numbers + "}\nx = a + 261\ny = a + 262\n";
    // K261 is the last constant an operand can name, as 250 + 261 = 511 fills its 9 bits. K262 has
    // to be loaded into a register first.
    ExpectRun(text, {"ADD 1 0 K261"});
    ExpectRun(text, {"LOADK 1 262", "ADD 1 0 1"});
    ExpectRun("local a\nx = a == nil", {"EQ 1 0 K1"});
    ExpectRun("local a\nx = {}\nx[a] = 'v'", {"SETTABLE 1 0 K1"});
}

TEST_F(CodegenTest, JumpOffsets)
{
    ExpectRun("local a\nif a then end", {"TEST 0 0 0", "JMP 0"});
    // SUB takes one step off the start value because FORLOOP adds the step before it tests. JMP 1
    // passes over the one-instruction body to FORLOOP, whose -2 leads back to MOVE.
    ExpectRun("for i = 1, 3 do local x = i end", {"SUB 0 0 2", "JMP 1", "MOVE 3 0", "FORLOOP 0 -2"});
    ExpectRun("for v, k in t do f(v, k) end", {"TFORPREP 0 4"});
    ExpectRun("for v, k in t do f(v, k) end", {"TFORLOOP 0 1", "JMP -6"});
    // The condition of a while loop follows its body.
    ExpectRun("while x < 5 do x += 1 end",
              {"JMP 3", "GETGLOBAL 0 0", "ADD 0 0 K2", "SETGLOBAL 0 0", "GETGLOBAL 0 0", "LT 1 0 K1", "JMP -6"});
    // The condition reads y with GETGLOBAL: the body's local y is out of scope by then.
    ExpectRun("repeat local y = 1 until y", {"LOADK 0 0", "GETGLOBAL 0 1", "TEST 0 0 0", "JMP -4"});
    // Every jump is patched: no JMP is left holding the end-of-list mark.
    const LuaProto* p = Main("local a, b, c\nwhile a and (b or c) do if b then break elseif c then a = 1 end end\n"
                             "repeat x = a or b and c until not a");
    ASSERT_NE(p, nullptr);
    // As an offset the mark is -1, which would send the jump back to itself for ever.
    for (LuaInstruction i : p->code)
        if (lua_code::GetOp(i) == OP_JMP)
            EXPECT_NE(lua_code::GetSBx(i), lua_code::kNoJump);
}

TEST_F(CodegenTest, ExitsDeliverTheirValues)
{
    // A TEST that leaves with the value copies it into the target register.
    ExpectRun("local a, b, c\nx = a and b or c",
              {"TEST 0 0 0", "JMP 2", "TEST 3 1 1", "JMP 1", "MOVE 3 2", "SETGLOBAL 3 0"});
    // A true a is copied to register 2 and JMP 1 skips the MOVE; otherwise b is moved there.
    ExpectRun("local a, b\nlocal d = a or b", {"TEST 2 0 1", "JMP 1", "MOVE 2 1"});
    // Comparisons deliver through the LOADBOOL pair.
    ExpectRun("local a, b, c\nlocal e = (a < b) and c",
              {"LT 0 0 1", "JMP 2", "MOVE 3 2", "JMP 2", "LOADBOOL 3 0 1", "LOADBOOL 3 1 0"});
    ExpectRun("local a\nx = not a", {"NOT 1 0"});
    // In a condition, not emits no NOT; it flips the last operand of TEST.
    ExpectRun("local a\nif not a then x = 1 end", {"TEST 0 0 1", "JMP 2"});
    ExpectRun("local a, b\nif not (a == b) then x = 1 end", {"EQ 1 0 1", "JMP 2"});
    ExpectRun("local a, b\nif a ~= b then x = 1 end", {"EQ 1 0 1", "JMP 2"});
    // There is no greater-than opcode: a > b is compiled as b < a, with the operands swapped.
    ExpectRun("local a, b\nif a > b then x = 1 end", {"LT 0 1 0", "JMP 2"});
    ExpectRun("local a, b\nif a >= b then x = 1 end", {"LE 0 1 0", "JMP 2"});
}

TEST_F(CodegenTest, ConstantConditionsAndFolding)
{
    EXPECT_EQ(Code("if 1 then x = 1 end"), (Listing{"LOADK 0 0", "SETGLOBAL 0 1", "RETURN 0 1"}));
    // The string condition needs no test but still takes K0, so the assigned 1 is K2. In the case
    // above, condition and value share K0.
    EXPECT_EQ(Code("if 'a' then x = 1 end"), (Listing{"LOADK 0 2", "SETGLOBAL 0 1", "RETURN 0 1"}));
    EXPECT_EQ(Code("if nil then x = 1 end"), (Listing{"JMP 2", "LOADK 0 1", "SETGLOBAL 0 0", "RETURN 0 1"}));
    EXPECT_EQ(Code("x = not nil"), (Listing{"LOADBOOL 0 1 0", "SETGLOBAL 0 0", "RETURN 0 1"}));
    EXPECT_EQ(Code("x = not 0"), (Listing{"LOADBOOL 0 0 0", "SETGLOBAL 0 0", "RETURN 0 1"}));
    // The minus sign is applied to the literal at compile time, and the plain 3 keeps its slot K1,
    // which makes -3 K2.
    EXPECT_EQ(Code("x = -3"), (Listing{"LOADK 0 2", "SETGLOBAL 0 0", "RETURN 0 1"}));
    ExpectRun("while 1 do x = 1 end", {"JMP 2", "LOADK 0 0", "SETGLOBAL 0 1", "JMP -3"});
    // Arithmetic is not folded; minus binds looser than power.
    EXPECT_EQ(Code("x = -2^2"), (Listing{"POW 0 K1 K1", "UNM 0 0", "SETGLOBAL 0 0", "RETURN 0 1"}));
    ExpectRun("x = 1 + 2", {"ADD 0 K1 K2"});
}

TEST_F(CodegenTest, LocalsAndAssignments)
{
    EXPECT_EQ(Code("var a, b = 1"), (Listing{"LOADK 0 0", "LOADNIL 1 1", "RETURN 0 1"}));
    // LOADNIL clears a range of registers, so the one for b is widened to take in c.
    EXPECT_EQ(Code("local a, b = 1\nvar c"), (Listing{"LOADK 0 0", "LOADNIL 1 2", "RETURN 0 1"}));
    ExpectRun("local a = f()", {"GETGLOBAL 0 0", "CALL 0 1 2"});
    ExpectRun("local a, b = f()", {"CALL 0 1 3"});
    // The last operand of CALL is the number of wanted results plus one: f() must fill b and c,
    // hence 3.
    ExpectRun("local a, b, c = 1, f()", {"CALL 1 1 3"});
    ExpectRun("local a = 1, 2, 3", {"LOADK 0 0", "LOADK 1 1", "LOADK 2 2"});
    ExpectRun("a, b = c, d", {"GETGLOBAL 0 2", "GETGLOBAL 1 3", "SETGLOBAL 1 1", "SETGLOBAL 0 0"});
    // A later local target used as an earlier target's table is copied first.
    ExpectRun("local t, i\nt[i], t = 1, 2", {"MOVE 2 0", "LOADK 3 0", "LOADK 0 1", "SETTABLE 2 1 3"});
    // The old i is saved in register 2 because the store to i happens before the store to t[i].
    ExpectRun("local t, i\nt[i], i = 1, 2", {"MOVE 2 1", "LOADK 3 0", "LOADK 1 1", "SETTABLE 0 2 3"});
}

TEST_F(CodegenTest, CompoundAssignments)
{
    EXPECT_EQ(Code("x += 1"), (Listing{"GETGLOBAL 0 0", "ADD 0 0 K1", "SETGLOBAL 0 0", "RETURN 0 1"}));
    EXPECT_EQ(Code("t.x *= 2"),
              (Listing{"GETGLOBAL 0 0", "GETTABLE 1 0 K1", "MUL 1 1 K2", "SETTABLE 0 K1 1", "RETURN 0 1"}));
    EXPECT_EQ(Code("local a, b\na -= b"), (Listing{"LOADNIL 0 1", "SUB 0 0 1", "RETURN 0 1"}));
    EXPECT_EQ(Code("local a\na /= f()"), (Listing{"LOADNIL 0 0", "GETGLOBAL 1 0", "CALL 1 1 2", "DIV 0 0 1", "RETURN 0 1"}));
    const LuaProto* p = Main("local u\nfunction g() u -= 1 end");
    ASSERT_TRUE(p != nullptr && p->protos.size() == 1);
    EXPECT_TRUE(Contains(LuaDumpCode(*p->protos[0]), {"GETUPVAL 0 0", "SUB 0 0 K0", "SETUPVAL 0 0"}));
    // Table and key are evaluated once, in registers 0 and 1, and serve both the read and the
    // write. The right side v is loaded before the old element is read.
    ExpectRun("t[k] += v", {"GETGLOBAL 0 0", "GETGLOBAL 1 1", "GETGLOBAL 2 2", "GETTABLE 3 0 1", "ADD 3 3 2",
                            "SETTABLE 0 1 3"});
}

TEST_F(CodegenTest, Concatenation)
{
    // CONCAT works on a range of neighbouring registers, so locals are copied and one instruction
    // joins all three.
    EXPECT_EQ(Code("local a, b, c\nx = a .. b .. c"),
              (Listing{"LOADNIL 0 2", "MOVE 3 0", "MOVE 4 1", "MOVE 5 2", "CONCAT 3 3 5", "SETGLOBAL 3 0", "RETURN 0 1"}));
    ExpectRun("x = 'a' .. 1 .. y", {"LOADK 0 1", "LOADK 1 2", "GETGLOBAL 2 3", "CONCAT 0 0 2"});
}

TEST_F(CodegenTest, CallsAndReturns)
{
    ExpectRun("f(1, 2)", {"GETGLOBAL 0 0", "LOADK 1 1", "LOADK 2 2", "CALL 0 3 1"});
    // A 0 leaves the count open: g returns whatever it has, and f takes everything up to the top
    // of the stack.
    ExpectRun("f(g())", {"CALL 1 1 0", "CALL 0 0 1"});
    ExpectRun("f'x'", {"LOADK 1 1", "CALL 0 2 1"});
    ExpectRun("f{}", {"NEWTABLE 1 0 0", "CALL 0 2 1"});
    // SELF fills register 1 with the method and register 2 with o, so the written argument goes to
    // register 3.
    ExpectRun("local o\no:m(1)", {"SELF 1 0 K0", "LOADK 3 1", "CALL 1 3 1"});
    EXPECT_EQ(Code("return f(1)"), (Listing{"GETGLOBAL 0 0", "LOADK 1 1", "TAILCALL 0 2 0", "RETURN 0 0", "RETURN 0 1"}));
    ExpectRun("return 1, f()", {"LOADK 0 0", "GETGLOBAL 1 1", "CALL 1 1 0", "RETURN 0 0"});
    ExpectRun("local a\nreturn a", {"RETURN 0 2"});
    // Several results must sit in neighbouring registers, so a is copied; returned alone, it is
    // used in place.
    ExpectRun("local a\nreturn a, 2", {"MOVE 1 0", "LOADK 2 0", "RETURN 1 3"});
    ExpectRun("return", {"RETURN 0 1", "RETURN 0 1"});
    const LuaProto* p = Main("function f(...) return arg end");
    ASSERT_TRUE(p != nullptr && p->protos.size() == 1);
    EXPECT_EQ(LuaDumpCode(*p->protos[0]), (Listing{"RETURN 0 2", "RETURN 0 1"}));
}

TEST_F(CodegenTest, BreakClosesCapturedLocals)
{
    ExpectRun("while true do local z\ng = function() return z end\nif z then break end end",
              {"TEST 0 0 0", "JMP 2", "CLOSE 0", "JMP 2", "CLOSE 0"});
    // Without a captured local there is no CLOSE.
    Listing code = Code("while true do local z\nif z then break end end");
    // The prefix test does not mistake CLOSURE for CLOSE, as the two differ at the fifth letter.
    for (const std::string& line : code)
        EXPECT_NE(line.rfind("CLOSE", 0), 0u) << line;
}

TEST_F(CodegenTest, ClosuresCarryTheirCapturesAndKeepInitialisers)
{
    const char* text =
        "keep top = 5\n"
        "function counter()\n"
        "  keep n, s, b, z = 0, 's', true\n"
        "  n += 1\n"
        "  local function inner() n = n + top; return s end\n"
        "  return n\n"
        "end\n";
    const LuaProto* p = Main(text);
    ASSERT_NE(p, nullptr);
    // The GETKEEP after CLOSURE captures top, and the next four lines give the first values of n,
    // s, b and z. Their first operand is a keep index, not a register.
    EXPECT_EQ(LuaDumpCode(*p), (Listing{"CLOSURE 0 0", "GETKEEP 0 0", "LOADK 0 1", "LOADK 1 2", "LOADBOOL 2 1 0",
                                    "LOADNIL 3 3", "SETGLOBAL 0 0", "RETURN 0 1"}));
    EXPECT_EQ(LuaDumpConstant(*p, 1), "0");
    EXPECT_EQ(LuaDumpConstant(*p, 2), "\"s\"");
    ASSERT_EQ(p->protos.size(), 1u);
    const LuaProto& counter = *p->protos[0];
    EXPECT_EQ(counter.NumKeeps(), 4u);
    EXPECT_EQ(counter.num_upvalues, 1);
    EXPECT_EQ(LuaDumpCode(counter),
              (Listing{"GETKEEP 0 0", "ADD 0 0 K0", "SETKEEP 0 0", "CLOSURE 0 0", "GETKEEP 0 0", "GETUPVAL 0 0",
                   "GETKEEP 0 1", "GETKEEP 1 0", "RETURN 1 2", "RETURN 0 1"}));
    const LuaProto& inner = *counter.protos[0];
    // Upvalues are numbered in the order inner meets them, n, top, s, matching the three capture
    // lines after CLOSURE in counter.
    EXPECT_EQ(LuaDumpCode(inner), (Listing{"GETUPVAL 0 0", "GETUPVAL 1 1", "ADD 0 0 1", "SETUPVAL 0 0", "GETUPVAL 0 2",
                                       "RETURN 0 2", "RETURN 0 1"}));
    // The function statement's store carries the line of "function".
    EXPECT_EQ(lua_code::LineOf(p->line_info[6]), 2);
}

TEST_F(CodegenTest, MainChunkKeepVariablesGetCells)
{
    ASSERT_EQ(Compile("keep a, b = 3, 'x'\nkeep c"), 0);
    // Compile leaves the main closure on top of the stack.
    const LuaClosure* main = LuaVM::top(&L_)[-1].f;
    ASSERT_EQ(main->cells.size(), 3u);
    ASSERT_NE(main->cells[0], nullptr);
    EXPECT_EQ(main->cells[0]->v->n, 3.0f);
    EXPECT_EQ(main->cells[1]->v->tag, LUA_TSTRING);
    EXPECT_EQ(main->cells[2]->v->tag, LUA_TNIL);
}

TEST_F(CodegenTest, NothingMergesIntoPseudoInstructions)
{
    // The keep initialiser LOADNIL 0 0 must stay as it is when a LOADNIL follows.
    ExpectRun("local f = function() keep k end\nlocal a, b", {"CLOSURE 0 0", "LOADNIL 0 0", "LOADNIL 1 2"});
}

TEST_F(CodegenTest, Constructors)
{
    std::string items;
    for (int i = 1; i <= 33; ++i)
        items += std::to_string(i) + ",";
    ExpectRun("t = {" + items + "}", {"NEWTABLE 0 29 0"});
    // Items are stored 32 at a time, after which registers are reused from 1, so item 33 is loaded
    // into register 1. SETLIST names the zero-based position of its last item.
    ExpectRun("t = {" + items + "}", {"LOADK 32 32", "SETLIST 0 31", "LOADK 1 33", "SETLIST 0 32"});
    ExpectRun("t = {1, 2, x = 3, [4] = 5, f()}",
              {"NEWTABLE 0 3 1", "LOADK 1 1", "LOADK 2 2", "SETTABLE 0 K3 K4", "SETTABLE 0 K5 K6", "GETGLOBAL 3 7",
               "CALL 3 1 0", "SETLISTO 0 2"});
    // The last operand is a power of two: five named fields need 2^3 = 8 slots.
    ExpectRun("t = {x = 1, y = 2, z = 3, w = 4, v = 5}", {"NEWTABLE 0 0 3"});
    ExpectRun("t = {; 1; 2,}", {"SETLIST 0 1"});
}

TEST_F(CodegenTest, LineInformation)
{
    const LuaProto* p = Main("f(\n1,\n2)\nx =\n3");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(LuaDumpCode(*p), (Listing{"GETGLOBAL 0 0", "LOADK 1 1", "LOADK 2 2", "CALL 0 3 1", "LOADK 0 4",
                                    "SETGLOBAL 0 3", "RETURN 0 1"}));
    std::vector<int> lines;
    for (std::uint32_t info : p->line_info)
        lines.push_back(lua_code::LineOf(info));
    EXPECT_EQ(lines, (std::vector<int>{1, 2, 3, 1, 5, 5, 5}));
    // The loop instruction of a for carries the line of "for".
    const LuaProto* loop = Main("for i = 1, 2 do\nx = i\nend");
    ASSERT_NE(loop, nullptr);
    for (std::size_t pc = 0; pc < loop->code.size(); ++pc)
        if (lua_code::GetOp(loop->code[pc]) == OP_FORLOOP)
            EXPECT_EQ(lua_code::LineOf(loop->line_info[pc]), 1);
}

TEST_F(CodegenTest, PrototypeFields)
{
    const LuaProto* p = Main("function t.a:m(x, y, ...) local z end");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->protos.size(), 1u);
    const LuaProto& m = *p->protos[0];
    EXPECT_EQ(m.num_params, 3);  // self, x, y
    EXPECT_EQ(m.is_vararg, 1);
    EXPECT_GE(m.max_stack_size, 5);
    // The five are self, x, y, arg and z: arg is a local of the function but is not counted as a
    // parameter.
    ASSERT_EQ(m.loc_vars.size(), 5u);
    EXPECT_EQ(LuaStringText(m.loc_vars[0].name), "self");
    EXPECT_EQ(LuaStringText(m.loc_vars[3].name), "arg");
    EXPECT_EQ(LuaStringText(m.loc_vars[4].name), "z");
    EXPECT_EQ(m.line_defined, 1);
    EXPECT_EQ(p->max_stack_size, 2);
    EXPECT_EQ(lua_code::GetOp(m.code.back()), OP_RETURN);
}

TEST_F(CodegenTest, JumpsTooLongAreRejected)
{
    std::string body;
    // Each x=1 is two instructions, so the body has 132000, beyond the longest forward jump of
    // 131072.
    for (int i = 0; i < 66000; ++i)
        body += "x=1 ";
    EXPECT_EQ(Error("local a\nif a then " + body + "end"),
              "Compile Error on line 2 in test.fus, control structure too long near '<eof>'\r\n");
}

}  // namespace
