// Directive lines: includes and their folders, definitions, source-name overrides and
// "once", with the lines and file names that messages and line information show.
#include "script/tests/compile_fixture.h"

#include <algorithm>
#include <string>

#include "script/lexer.h"
#include "script/opcodes.h"

using compile_test::CompileTest;
using compile_test::Files;
using compile_test::Opened;

namespace {

class PreprocessorTest : public CompileTest {
protected:
    bool HasNumber(const LuaProto* p, float n)
    {
        if (p == nullptr)
            return false;
        return std::any_of(p->constants.begin(), p->constants.end(),
                           [n](const LuaValue& v) { return v.IsNumber() && v.n == n; });
    }
    int CountOp(const LuaProto* p, LuaOpCode op)
    {
        if (p == nullptr)
            return -1;
        return static_cast<int>(std::count_if(p->code.begin(), p->code.end(),
                                              [op](LuaInstruction i) { return lua_code::GetOp(i) == op; }));
    }
    std::string At(int line, const char* file, const char* message, const char* near)
    {
        return "Compile Error on line " + std::to_string(line) + " in " + file + ", " + message + " near '" + near +
               "'\r\n";
    }
};

TEST_F(PreprocessorTest, DefinitionsReplaceNames)
{
    EXPECT_TRUE(HasNumber(Main("x = 1\n#define N 100\ny = N"), 100));
    // Before the definition the name is an ordinary global.
    const LuaProto* before = Main("x = N\n#define N 5");
    EXPECT_FALSE(HasNumber(before, 5));
    // A definition may stand for a reserved word and may use other definitions.
    EXPECT_NE(Main("x = 1\n#define begin do\n#define TWO ONE + ONE\n#define ONE 1\nbegin x = TWO end"), nullptr);
    EXPECT_TRUE(HasNumber(Main("x = 1\n#define N 1\n#define N 2\ny = N"), 2));
    // An empty replacement removes the name.
    EXPECT_NE(Main("x = 1\n#define NOTHING\nx = 1 NOTHING"), nullptr);
    // The replacement ends at a carriage return.
    EXPECT_TRUE(HasNumber(Main("x = 1\r\n#define N 42\r\ny = N\r\n"), 42));
}

TEST_F(PreprocessorTest, DefinitionMadeInAnIncludeHoldsAfterIt)
{
    Files()["inc.fus"] = "x = 0\n#define V 7\n";
    EXPECT_TRUE(HasNumber(Main("x = 1\n#include \"inc.fus\"\ny = V"), 7));
}

TEST_F(PreprocessorTest, DefinitionsThatReachThemselvesStop)
{
    EXPECT_NE(Main("x = 1\n#define A A\nx = A"), nullptr);
    EXPECT_NE(Main("x = 1\n#define A B\n#define B A\nx = A"), nullptr);
    EXPECT_NE(Main("x = 1\n#define A (B)\n#define B (A + 1)\nx = A"), nullptr);
    // Expanding twice per use still ends; the result is an ordinary syntax error.
    EXPECT_EQ(Error("x = 1\n#define A A A\nx = A"), At(3, "test.fus", "'=' expected", "<eof>"));
}

TEST_F(PreprocessorTest, DoublingDefinitionsStopAtABoundOnTheExpandedText)
{
    // D40 would expand to 2^40 statements.
    std::string source = "x = 1\n#define D0 x = 1\n";
    for (int i = 1; i <= 40; ++i)
        source += "#define D" + std::to_string(i) + " D" + std::to_string(i - 1) + " D" + std::to_string(i - 1) + "\n";
    source += "D40";
    EXPECT_EQ(Error(source), At(43, "test.fus", "too many bytes of expanded definitions (limit=16777216)", "1"));
    // A modest chain still compiles.
    EXPECT_NE(Main("x = 1\n#define D0 x = 1\n#define D1 D0 D0\n#define D2 D1 D1\nD2"), nullptr);
}

TEST_F(PreprocessorTest, OnceStopsASecondInclude)
{
    Files()["a.fus"] = "x = 1\n#once\n#include \"a.fus\"\ny = 2\n";
    const LuaProto* p = Main("x = 0\n#include \"a.fus\"\n#include \"a.fus\"\n");
    EXPECT_EQ(CountOp(p, OP_SETGLOBAL), 3);  // x = 0, then a.fus once
    // Without "once" every include reads the file again.
    Files()["b.fus"] = "x = 1\n";
    EXPECT_EQ(CountOp(Main("x = 0\n#include \"b.fus\"\n#include \"b.fus\"\n"), OP_SETGLOBAL), 3);
    // A file that includes itself without "once" is stopped instead of read for ever.
    Files()["self.fus"] = "x = 1\n#include \"self.fus\"\n";
    EXPECT_EQ(Error("x = 0\n#include \"self.fus\""), At(2, "self.fus", "too many nested includes (limit=200)", "1"));
}

TEST_F(PreprocessorTest, MainChunkMarkedOnceIsNotIncludedAgain)
{
    EXPECT_EQ(CountOp(Main("x = 1\n#once\n#include \"test.fus\"\n"), OP_SETGLOBAL), 1);
}

TEST_F(PreprocessorTest, FileNameOverrides)
{
    EXPECT_EQ(Error("x = 1\n\n\n\n#pushfilename other.fus\ny = = 2"), At(1, "other.fus", "unexpected symbol", "="));
    // Popping adds the lines counted under the other name, plus one.
    EXPECT_EQ(Error("a = 1\n\n\n\n#pushfilename o\nb = 1\nc = 1\n#popfilename\nd = = 1"),
              At(10, "test.fus", "unexpected symbol", "="));
    EXPECT_EQ(Error("a = 1\n#pushfilename one\n#pushfilename two\n#popfilename\nx = = 1"),
              At(4, "one", "unexpected symbol", "="));
    // With carriage-return line ends the override starts on the next line as well.
    EXPECT_EQ(Error("a = 1\r\n#pushfilename o\r\nb = = 1"), At(1, "o", "unexpected symbol", "="));
}

TEST_F(PreprocessorTest, MatchingWordOpenedInAnotherFile)
{
    EXPECT_EQ(Error("if x then\n#pushfilename other\n\n"),
              At(2, "other", "'end' expected (to close 'if' at line 1 in file test.fus)", "<eof>"));
}

TEST_F(PreprocessorTest, DirectiveErrors)
{
    struct Case {
        const char* source;
        int line;
        const char* message;
        const char* near;
    };
    const Case cases[] = {
        {"x = 1\n#foo", 2, "Invalide Preprocessor Directive", "foo"},
        {"x = 1\n#", 2, "Invalide Preprocessor Directive", ""},
        {"x = 1\n#include", 2, "Invalide Preprocessor Directive", "include"},
        {"x = 1\n#includex \"a\"", 2, "Invalide Preprocessor Directive", "includex"},
        {"x = 1\n#define", 2, "Invalide Preprocessor Directive", "define"},
        {"x = 1\n#include foo", 2, "Include must use <> or \"\"", "#include"},
        {"x = 1\n#include \"\"", 2, "Empty Include", "#include"},
        {"x = 1\n#include <>", 2, "Empty Include", "#include"},
        {"x = 1\n#include <a.fus", 2, "Expected '>' to end Include", "#include"},
        {"x = 1\n#include <a.fus\"", 2, "Expected '>' to end Include", "#include"},
        {"x = 1\n#include \"a.fus\ny = 1", 2, "Expected '\"' to end Include", "#include"},
        {"x = 1\n#include \"missing.fus\"", 2, "Couldn't open included file", "#include"},
        {"x = 1\n#define  N 1", 2, "Empty define", "#define"},
        {"x = 1\n#define (N) 1", 2, "Empty define", "#define"},
        {"x = 1\n#pushfilename   \ny = 1", 2, "Empty Push File Name", "#pushfilename"},
        {"x = 1\n#popfilename", 2, "No file name override to pop", "#popfilename"},
        {"#define N 1\nx = N", 1, "unexpected symbol", "#"},
        {"x = 1\n  #define N 1", 2, "unexpected symbol", "#"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Error(c.source), At(c.line, "test.fus", c.message, c.near)) << c.source;
}

TEST_F(PreprocessorTest, IncludedFilesReportTheirOwnNamesAndLines)
{
    Files()["sub/b.fus"] = "x = 1\ny = = 2";
    EXPECT_EQ(Error("x = 0\n#include \"sub/b.fus\""), At(2, "sub/b.fus", "unexpected symbol", "="));
    // After the include the lines of the including file go on.
    Files()["i.fus"] = "x = 1\n";
    EXPECT_EQ(Error("a = 1\n#include \"i.fus\"\nb = = 1"), At(3, "test.fus", "unexpected symbol", "="));
    // A directive right after an include is still a directive.
    EXPECT_TRUE(HasNumber(Main("a = 1\n#include \"i.fus\"\n#define Q 3\nb = Q"), 3));
    EXPECT_EQ(Error("a = 1\n#include \"i.fus\"\r\nb = = 1"), At(3, "test.fus", "unexpected symbol", "="));
    // Line ends between "#include" and its name are skipped without being counted.
    EXPECT_EQ(Error("a = 1\n#include \n\n \"i.fus\"\nb = = 1"), At(3, "test.fus", "unexpected symbol", "="));
    // Something left after the include on its line is read once the include is done.
    EXPECT_EQ(Error("a = 1\n#include \"i.fus\" b = = 1"), At(2, "test.fus", "unexpected symbol", "="));
}

TEST_F(PreprocessorTest, IncludeFolders)
{
    Files()["sub/b.fus"] = "x = 0\n#include \"c.fus\"\n#include <d.fus>\n#include \"deeper/e.fus\"\n";
    Files()["sub/c.fus"] = "x = 1";
    Files()["d.fus"] = "x = 2";
    Files()["sub/deeper/e.fus"] = "x = 3\n#include \"f.fus\"\n";
    Files()["sub/deeper/f.fus"] = "x = 4";
    ASSERT_NE(Main("x = 0\n#include \"sub/b.fus\""), nullptr);
    EXPECT_EQ(Opened(), (std::vector<std::string>{"sub/b.fus", "sub/c.fus", "d.fus", "sub/deeper/e.fus",
                                                  "sub/deeper/f.fus"}));

    Opened().clear();
    g_.include_folder = "scripts\\";
    Files()["scripts\\a.fus"] = "x = 1";
    Files()["a.fus"] = "x = 2";
    ASSERT_NE(Main("x = 0\n#include \"a.fus\"\n#include <a.fus>"), nullptr);
    EXPECT_EQ(Opened(), (std::vector<std::string>{"scripts\\a.fus", "a.fus"}));

    // An angle-bracket name opens as written, but its folder part still joins the
    // folder that quoted includes inside it resolve against.
    Opened().clear();
    g_.include_folder.clear();
    Files()["top/b.fus"] = "x = 1\n#include <lib/g.fus>\n";
    Files()["lib/g.fus"] = "x = 2\n#include \"h.fus\"\n";
    Files()["top/lib/h.fus"] = "x = 3";
    ASSERT_NE(Main("x = 0\n#include \"top/b.fus\""), nullptr);
    EXPECT_EQ(Opened(), (std::vector<std::string>{"top/b.fus", "lib/g.fus", "top/lib/h.fus"}));
}

TEST_F(PreprocessorTest, LineInformationNamesTheSourceOfEachInstruction)
{
    Files()["inc.fus"] = "z = 3";
    const LuaProto* p = Main("x = 1\n#include \"inc.fus\"\ny = 2\n#pushfilename gen\nw = 4");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->source_names.size(), 3u);
    EXPECT_EQ(LuaStringText(p->source_names[0]), "test.fus");
    EXPECT_EQ(LuaStringText(p->source_names[1]), "inc.fus");
    EXPECT_EQ(LuaStringText(p->source_names[2]), "gen");
    ASSERT_EQ(p->line_info.size(), p->code.size());
    std::vector<std::pair<int, int>> stores;  // (source, line) of each SETGLOBAL
    for (std::size_t pc = 0; pc < p->code.size(); ++pc)
        if (lua_code::GetOp(p->code[pc]) == OP_SETGLOBAL)
            stores.push_back({lua_code::SourceOf(p->line_info[pc]), lua_code::LineOf(p->line_info[pc])});
    EXPECT_EQ(stores, (std::vector<std::pair<int, int>>{{0, 1}, {1, 1}, {0, 3}, {2, 1}}));
}

TEST_F(PreprocessorTest, NestedFunctionsKeepTheirOwnSourceTables)
{
    Files()["f.fus"] = "function f()\n  return 1\nend\n";
    const LuaProto* p = Main("x = 1\n#include \"f.fus\"\n");
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->protos.size(), 1u);
    const LuaProto* f = p->protos[0];
    ASSERT_FALSE(f->source_names.empty());
    EXPECT_EQ(LuaStringText(f->source_names[0]), "f.fus");
    for (std::uint32_t info : f->line_info)
        EXPECT_EQ(lua_code::SourceOf(info), 0);
    EXPECT_EQ(f->line_defined, 1);
    EXPECT_EQ(p->line_defined, -1);
}

}  // namespace
