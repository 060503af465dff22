// Tokens as the parser sees them: codes, values and the texts messages show.
#include "script/tests/compile_fixture.h"

#include <limits>
#include <string>
#include <vector>

#include "script/lexer.h"

using compile_test::CompileTest;

namespace {

// Turns a whole text into its tokens or just their codes, so a test can compare a full sequence at
// once, end token included.
class LexerTest : public CompileTest {
protected:
    std::vector<LuaToken> Tokens(const std::string& text)
    {
        LuaLexer lex;
        lex.Open(&g_, text.data(), text.size(), "lex.fus");
        std::vector<LuaToken> tokens;
        // The limit makes a lexer that never reaches the end of its text fail a comparison instead
        // of hanging the test.
        for (int i = 0; i < 1000; ++i) {
            // `t` holds a token only after the first `Next`, and the next call overwrites it, so
            // each one is copied.
            lex.Next();
            tokens.push_back(lex.t);
            if (lex.t.token == TK_EOS)
                break;
        }
        return tokens;
    }
    std::vector<int> Codes(const std::string& text)
    {
        std::vector<int> codes;
        for (const LuaToken& t : Tokens(text))
            codes.push_back(t.token);
        return codes;
    }
};

TEST_F(LexerTest, TokenCodes)
{
    // The longest operator wins, so `...` is one token and not `..` followed by a dot. Both
    // spellings of "not equal" give the same code, and so do a lone `!` and `~`.
    EXPECT_EQ(Codes("~= != ! ~ == = <= < >= > .. ... ."),
              (std::vector<int>{TK_NE, TK_NE, '~', '~', TK_EQ, '=', TK_LE, '<', TK_GE, '>', TK_CONCAT, TK_DOTS, '.',
                                TK_EOS}));
    // Reserved words have codes from 257 for `and` to 279 for `while`. `whilex` is a plain name
    // because a word has to match as a whole.
    EXPECT_EQ(Codes("and var keep while whilex _x"),
              (std::vector<int>{257, 269, 270, 279, TK_NAME, TK_NAME, TK_EOS}));
    // Comments yield no token: a line comment ends at the line break, a bracketed one may run
    // across it, and a single minus stays an operator.
    EXPECT_EQ(Codes("a-b --comment\nc --[[ long\ncomment ]] d"),
              (std::vector<int>{TK_NAME, '-', TK_NAME, TK_NAME, TK_NAME, TK_EOS}));
    EXPECT_EQ(Codes("#"), (std::vector<int>{'#', TK_EOS}));
    EXPECT_EQ(Codes(""), (std::vector<int>{TK_EOS}));
    // The spaces matter, as a number may itself begin or end with a dot.
    EXPECT_EQ(Codes("1 .. 2"), (std::vector<int>{TK_NUMBER, TK_CONCAT, TK_NUMBER, TK_EOS}));
}

TEST_F(LexerTest, TokenTexts)
{
    EXPECT_EQ(LuaLexer::TokenText(TK_END), "end");
    EXPECT_EQ(LuaLexer::TokenText(TK_KEEP), "keep");
    EXPECT_EQ(LuaLexer::TokenText(TK_NAME), "*name");
    EXPECT_EQ(LuaLexer::TokenText(TK_NUMBER), "*number");
    EXPECT_EQ(LuaLexer::TokenText(TK_STRING), "*string");
    EXPECT_EQ(LuaLexer::TokenText(TK_EOS), "<eof>");
    EXPECT_EQ(LuaLexer::TokenText(TK_NE), "~=");
    EXPECT_EQ(LuaLexer::TokenText('('), "(");
    // The word's number, counted from 1, is stored on the interned string itself.
    for (int i = 0; i < kLuaReservedCount; ++i)
        EXPECT_EQ(g_.ReservedWord(i + 1)->reserved, i + 1);
}

TEST_F(LexerTest, Numbers)
{
    struct Case {
        const char* text;
        float value;
    };
    // Values are stored as float, so 16777217, which is 2^24 + 1, becomes 16777216.
    for (Case c : {Case{"0", 0.0f}, Case{"42", 42.0f}, Case{"3.25", 3.25f}, Case{".5", 0.5f}, Case{"5.", 5.0f},
                   Case{"1e3", 1000.0f}, Case{"2.5E-1", 0.25f}, Case{"1e+2", 100.0f}, Case{"0.1", 0.1f},
                   Case{"16777217", 16777216.0f}}) {
        std::vector<LuaToken> t = Tokens(c.text);
        ASSERT_EQ(t[0].token, TK_NUMBER) << c.text;
        EXPECT_EQ(t[0].number, c.value) << c.text;
        // The token keeps the spelling of the source, even where the value was rounded.
        EXPECT_EQ(t[0].text, c.text);
    }
    // A number too large for float becomes infinity and is not an error.
    EXPECT_EQ(Tokens("1e99")[0].number, std::numeric_limits<float>::infinity());
}

TEST_F(LexerTest, Strings)
{
    struct Case {
        const char* text;
        std::string value;
    };
    // A decimal escape takes at most three digits, so `\2555` is character 255 followed by a 5. An
    // unknown escape gives the letter itself, a line break right after `[[` is dropped, and inner
    // bracket pairs are balanced.
    const Case cases[] = {
        {"'abc'", "abc"},
        {"\"a'b\"", "a'b"},
        {"'\\65\\066x'", "ABx"},
        {"'\\a\\b\\f\\n\\r\\t\\v'", "\a\b\f\n\r\t\v"},
        {"'\\q\\\\\\''", "q\\'"},
        {"'a\\\nb'", "a\nb"},
        {"'\\0'", std::string(1, '\0')},
        {"'\\2555'", "\xff" "5"},
        {"[[abc]]", "abc"},
        {"[[\nfirst]]", "first"},
        {"[[a[[b]]c]]", "a[[b]]c"},
        {"[[x\ny]]", "x\ny"},
        {"''", ""},
    };
    for (const Case& c : cases) {
        std::vector<LuaToken> t = Tokens(c.text);
        ASSERT_EQ(t[0].token, TK_STRING) << c.text;
        EXPECT_EQ(LuaStringText(t[0].string), c.value) << c.text;
    }
    // Equal texts are one interned string.
    std::vector<LuaToken> t = Tokens("'same' [[same]] same");
    // Comparing pointers shows that quoted text, bracketed text and a name all lead to the same
    // string object.
    EXPECT_EQ(t[0].string, t[1].string);
    EXPECT_EQ(t[1].string, t[2].string);
}

TEST_F(LexerTest, LinesAndLookahead)
{
    std::string text = "a\nb [[x\ny]]\r\nc";
    LuaLexer lex;
    lex.Open(&g_, text.data(), text.size(), "lex.fus");
    lex.Next();
    EXPECT_EQ(lex.CurrentLine(), 1);
    lex.Next();
    EXPECT_EQ(LuaStringText(lex.t.string), "b");
    // `last_line` still names the line of the token before, here `a`, after the lexer has moved on
    // to `b`.
    EXPECT_EQ(lex.last_line, 1);
    EXPECT_EQ(lex.CurrentLine(), 2);
    // Looking ahead fills `ahead` and leaves `t` alone; the following `Next` must deliver that
    // stored token and not skip it.
    lex.Lookahead();
    EXPECT_EQ(lex.ahead.token, TK_STRING);
    EXPECT_EQ(lex.t.token, TK_NAME);
    lex.Next();
    EXPECT_EQ(lex.t.token, TK_STRING);
    lex.Next();
    EXPECT_EQ(LuaStringText(lex.t.string), "c");
    EXPECT_EQ(lex.CurrentLine(), 4);
    EXPECT_EQ(LuaStringText(lex.CurrentSource()), "lex.fus");
}

}  // namespace
