// Malformed scripts: each gives exactly one compile error in the engine's line format
// and a failure result.
#include "script/tests/compile_fixture.h"

#include <string>

using compile_test::CompileTest;

namespace {

// Compiles broken snippets and compares the one captured message, character for character, with a
// text built from a line number, a reason and the token where the compiler stopped. The fixture's
// Error() returns "" unless the compilation fails with a single message and leaves the stack top
// unchanged, so a snippet that compiles or reports twice also fails its comparison. The limit
// tests pair most rejected programs with a slightly smaller one that Main() must accept.
struct ErrorCase {
    const char* source;
    int line;
    const char* message;
    const char* near;
};

std::string Expected(const ErrorCase& c, const char* file = "test.fus")
{
    return "Compile Error on line " + std::to_string(c.line) + " in " + file + ", " + c.message + " near '" +
           c.near + "'\r\n";
}

// The index appended to each part makes the names distinct, which the limits on locals and
// upvalues depend on: Repeat("a", 3, ",") gives "a0,a1,a2". A count of zero gives "".
std::string Repeat(const std::string& part, int count, const std::string& separator = "")
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += (i ? separator : "") + part + std::to_string(i);
    return out;
}

class CompileErrorTest : public CompileTest {};

const ErrorCase kLexerErrors[] = {
    {"x = 1..2", 1, "ambiguous syntax (decimal point x string concatenation)", "1.."},
    {"x = .5..1", 1, "ambiguous syntax (decimal point x string concatenation)", ".5.."},
    {"x = .5.3", 1, "malformed number", ".5.3"},
    {"x = 1e", 1, "malformed number", "1e"},
    {"x = 2E+", 1, "malformed number", "2E+"},
    {"x = 'abc", 1, "unfinished string", "<eof>"},
    {"x = \"abc\ny\"", 1, "unfinished string", "\"abc"},
    {"x = 'ab\\300'", 1, "escape sequence too large", "'ab"},
    {"x = 'a\\", 1, "unfinished string", "<eof>"},
    {"x = [[abc\n\n", 3, "unfinished long string", "<eof>"},
    {"x = 1 --[[ note\n", 2, "unfinished long comment", "<eof>"},
    {"x = \x01", 1, "invalid control char", "char(1)"},
    {"\n\nx = 1\x7f", 3, "invalid control char", "char(127)"},
};

TEST_F(CompileErrorTest, LexerErrors)
{
    for (const ErrorCase& c : kLexerErrors)
        EXPECT_EQ(Error(c.source), Expected(c)) << c.source;
}

const ErrorCase kSyntaxErrors[] = {
    {"x =", 1, "unexpected symbol", "<eof>"},
    {"x", 1, "'=' expected", "<eof>"},
    {"x y", 1, "'=' expected", "y"},
    {"1 = 2", 1, "unexpected symbol", "1"},
    {"f() = 1", 1, "unexpected symbol", "="},
    {"(f) = 1", 1, "syntax error", "="},
    {"x = !y", 1, "unexpected symbol", "~"},
    {"#x = 1", 1, "unexpected symbol", "#"},
    {"f(", 1, "unexpected symbol", "<eof>"},
    {"x = (1", 1, "')' expected", "<eof>"},
    {"x = (1\n\n", 3, "')' expected (to close '(' at line 1)", "<eof>"},
    {"x = {1, 2", 1, "'}' expected", "<eof>"},
    {"x = a[1", 1, "']' expected", "<eof>"},
    {"if x then", 1, "'end' expected", "<eof>"},
    {"if x then\n\n", 3, "'end' expected (to close 'if' at line 1)", "<eof>"},
    {"if x y", 1, "'then' expected", "y"},
    {"while x do\nx = 1\n", 3, "'end' expected (to close 'while' at line 1)", "<eof>"},
    {"while x x = 1 end", 1, "'do' expected", "x"},
    {"repeat\nx = 1\n", 3, "'until' expected (to close 'repeat' at line 1)", "<eof>"},
    {"\nfor i = 1, 2 do\n", 3, "'end' expected (to close 'for' at line 2)", "<eof>"},
    {"do x = 1", 1, "'end' expected", "<eof>"},
    {"function f()\nreturn 1\nx = 2 end", 3, "'end' expected (to close 'function' at line 1)", "x"},
    {"return 1\nx = 2", 2, "<eof> expected", "x"},
    {"while 1 do break x = 1 end", 1, "'end' expected", "x"},
    {"x = 1 end", 1, "<eof> expected", "end"},
    {"local function 1() end", 1, "<name> expected", "1"},
    {"local 2", 1, "<name> expected", "2"},
    {"x = a.(1)", 1, "<name> expected", "("},
    {"x = a.1", 1, "unexpected symbol", ".1"},
    {"for x do end", 1, "`=' or `in' expected", "do"},
    {"for x = 1 do end", 1, "',' expected", "do"},
    {"for a, b = 1, 2 do end", 1, "'in' expected", "="},
    {"function f(a, 1) end", 1, "<name> or `...' expected", "1"},
    {"function f(..., a) end", 1, "')' expected", ","},
    {"x = f\n(1)", 2, "ambiguous syntax (function call x new statement)", "("},
    {"a:b", 1, "function arguments expected", "<eof>"},
    {"a:b.c()", 1, "function arguments expected", "."},
    {"break", 1, "no loop to break", "<eof>"},
    {"function f() break end", 1, "no loop to break", "end"},
    {"a, b += 1", 1, "syntax error", "+"},
    {"a += 1, 2", 1, "syntax error", ","},
    {"a + 1", 1, "syntax error", "1"},
    {"a.b, c() = 1, 2", 1, "syntax error", "="},
    {"keep a, a", 1, "'keep' variable of this name already exists", "<eof>"},
    {"keep a\nkeep b, a = 1", 2, "'keep' variable of this name already exists", "="},
    {"keep a = f", 1, "'keep' variables can only be initialized to constant values", "f"},
    {"keep a = -1", 1, "'keep' variables can only be initialized to constant values", "-"},
    {"keep a = {}", 1, "'keep' variables can only be initialized to constant values", "{"},
    {"keep a, b = 1, 'x', 2", 1, "more intializers then 'keep' variables", "2"},
    {"x = 1 y ~= 2", 1, "'=' expected", "~="},
};

TEST_F(CompileErrorTest, SyntaxErrors)
{
    for (const ErrorCase& c : kSyntaxErrors)
        EXPECT_EQ(Error(c.source), Expected(c)) << c.source;
}

TEST_F(CompileErrorTest, Limits)
{
    // 101 parameters, self counted.
    EXPECT_EQ(Error("function f(" + Repeat("a", 101, ",") + ") end"),
              Expected({"", 1, "too many parameters (limit=100)", ")"}));
    // The colon form adds self, so 100 written names already make 101 parameters.
    EXPECT_EQ(Error("function t:f(" + Repeat("a", 100, ",") + ") end"),
              Expected({"", 1, "too many parameters (limit=100)", ")"}));
    EXPECT_NE(Main("function f(" + Repeat("a", 100, ",") + ") end"), nullptr);

    EXPECT_EQ(Error("local " + Repeat("a", 201, ",")), Expected({"", 1, "too many local variables (limit=200)", "<eof>"}));
    EXPECT_NE(Main("local " + Repeat("a", 200, ",")), nullptr);

    std::string outer = "local " + Repeat("u", 33, ",") + "\nfunction f() return " + Repeat("u", 33, "+") + " end";
    EXPECT_EQ(Error(outer), Expected({"", 2, "too many upvalues (limit=32)", "end"}));

    // Each term of the condition costs GETGLOBAL, EQ and JMP.
    std::string condition;
    // 34 terms of three instructions make 102, more than a while condition may hold.
    for (int i = 0; i < 34; ++i)
        condition += std::string(i ? " and " : "") + "x == 1";
    EXPECT_EQ(Error("while " + condition + " do end"), Expected({"", 1, "`while' condition too complex", "do"}));

    // The reported token is "(", so the limit strikes while the parentheses are still being
    // opened, before the 1 is reached.
    EXPECT_EQ(Error("x = " + std::string(201, '(') + "1" + std::string(201, ')')),
              Expected({"", 1, "too many syntax levels", "("}));
    // Every target of an assignment after the first nests one level.
    EXPECT_EQ(Error(Repeat("a", 300, ",") + " = 1"), Expected({"", 1, "too many syntax levels", ","}));
    EXPECT_NE(Main(Repeat("a", 150, ",") + " = 1"), nullptr);
    // The space after each minus matters: two adjacent ones would start a comment and hide the
    // rest of the line.
    std::string minus;
    for (int i = 0; i < 300; ++i)
        minus += "- ";
    EXPECT_EQ(Error("x = " + minus + "1"), Expected({"", 1, "too many syntax levels", "-"}));

    std::string args;
    for (int i = 0; i < 250; ++i)
        args += std::string(i ? "," : "") + "1";
    EXPECT_EQ(Error("f(" + args + ")"), Expected({"", 1, "function or expression too complex", "<eof>"}));
    // Cuts the final ",1", leaving 249 arguments. This pins the boundary: 249 compile and 250 do
    // not.
    args.resize(args.size() - 2);
    EXPECT_NE(Main("f(" + args + ")"), nullptr);
}

TEST_F(CompileErrorTest, LineOfTheErrorFollowsTheText)
{
    EXPECT_EQ(Error("x = 1\ny = 2\n\nz = = 3"), Expected({"", 4, "unexpected symbol", "="}));
    EXPECT_EQ(Error("x = [[a\nb\nc]] .. \n@", "chunk"), Expected({"", 4, "unexpected symbol", "@"}, "chunk"));
    EXPECT_EQ(Error("x = 'a\\\nb' y", "c2"), Expected({"", 2, "'=' expected", "<eof>"}, "c2"));
    // A null chunk name appears as "?" in the message.
    EXPECT_EQ(Error("x = = 1", nullptr), Expected({"", 1, "unexpected symbol", "="}, "?"));
}

TEST_F(CompileErrorTest, CompilingAgainAfterAnErrorWorks)
{
    EXPECT_NE(Error("x = ("), "");
    EXPECT_NE(Main("x = 1"), nullptr);
    // The one value left is the function from the second compilation, so the failed one left
    // nothing behind.
    EXPECT_EQ(L_.GetTop(), 1);
}

}  // namespace
