// The standard library as scripts see it: results, argument errors and the
// edge cases of each function.
#include "script/tests/lib_fixture.h"

#include <string>

using libtest::Case;
using libtest::ExpectCase;
using libtest::ScriptState;

namespace {

// Runs each case in a new state through ExpectCase, which compares the output lines, the error
// text up to its traceback and the run result: 1 where an error is expected, 0 otherwise. A case
// may give both lines and an error, because what out() wrote before the error is kept: throw_error
// after out('before') leaves the line "before". A case without an error text must succeed.
void ExpectCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        // Built inside the loop, so globals and table marks set by one case cannot reach the next.
        // The default argument loads the engine globals as well, which get_type_name(Random)
        // needs.
        ScriptState state;
        ExpectCase(state, c);
    }
}

// pointer_make drops the fraction and keeps the low byte of each argument, the first one highest:
// 261 is 0x105 and gives 05, -1 gives ff, 0 gives 00 and 2.9 gives 02, together 05ff0002.
TEST(StdLibGlobals, ResultsAndErrors)
{
    // pick_return counts k itself as argument 1. From zero up it returns argument k + 1, so 0
    // gives k back and 'x', counted as 0, gives "x". A negative k returns argument top + k + 2:
    // with (-2, 'a', 'b', 'c') top is 4, and argument 4 is "c". With top 3, -1 asks for argument 4
    // and gives nil, -3 gives argument 2, "a", and -4 gives argument 1, k itself.
    ExpectCases({
        {"pointer_make bytes highest first", "out(pointer_make(1, 2, 3, 4), get_type_name(pointer_make(1, 2, 3, 4)))",
         {"Handle:01020304 Handle"}},
        {"pointer_make keeps low bytes", "out(pointer_make(261, -1, 0, 2.9))", {"Handle:05ff0002"}},
        {"pointer_make count", "pointer_make(1, 2, 3)", {}, "Incorrect number of paramters wanted 4 got 3"},
        {"pointer_make type", "pointer_make(1, 'a', 3, 4)", {}, "Paramter 2 incorrect type wanted Number got String"},
        {"throw_error raises its text", "out('before') throw_error('my own text') out('after')", {"before"},
         "my own text"},
        {"throw_error type", "throw_error(5)", {}, "Paramter 1 incorrect type wanted String got Number"},
        {"pick_return k-th after k", "out(pick_return(2, 'a', 'b', 'c'))", {"b"}},
        {"pick_return zero gives k", "out(pick_return(0, 'a'))", {"0"}},
        {"pick_return negative from the end", "out(pick_return(-2, 'a', 'b', 'c'))", {"c"}},
        {"pick_return -1 lies past the last value, k itself counts from the end",
         "out(pick_return(-1, 'a', 'b'), pick_return(-3, 'a', 'b'), pick_return(-4, 'a', 'b'), pick_return(-5, 'a'))",
         {"nil a -4 nil"}},
        {"pick_return outside gives nil", "out(pick_return(5, 'a'))", {"nil"}},
        {"pick_return non-number counts as 0", "out(pick_return('x', 'a'))", {"x"}},
        {"get_type_name of each type",
         "out(get_type_name(nil), get_type_name(true), get_type_name(1), get_type_name('s'), get_type_name({}), "
         "get_type_name(function() end), get_type_name(out))",
         {"Nil Boolean Number String Table Function Function"}},
        {"get_type_name of an engine handle", "out(get_type_name(Random))", {"Function"}},
        {"get_type_name count", "get_type_name()", {}, "Incorrect number of paramters wanted 1 got 0"},
    });
}

// The functions with a fixed number of arguments raise an error on a wrong type, while min, max
// and mag take any number of values and count a non-number as 0. So min(3, 'a', 5) is 0, max(-1,
// nil) is 0 because even a trailing nil takes part, and mag(3, 'x', 4) is the root of 9 + 0 + 16,
// which is 5. Without arguments they give 0.
TEST(StdLibMath, ResultsAndEdgeCases)
{
    // The order of steps shows in two cases. clamp(5, 10, 0) is first raised to lo, 10, and then
    // lowered to hi, 0; the other order would give 10. round(-1.5) is floor(-1), so halves go up
    // towards positive infinity and not away from zero.
    ExpectCases({
        {"sin in degrees", "out(math.sin(90), math.sin(0), math.cos(0), math.tan(0))", {"1 0 1 0"}},
        {"not-a-number results are nil", "out(math.asin(2), math.acos(-2), math.sqrt(-1))", {"nil nil nil"}},
        {"sqrt", "out(math.sqrt(16), math.sqrt(0))", {"4 0"}},
        {"round is floor(x + 0.5)", "out(math.round(-1.5), math.round(2.5), math.round(-0.4))", {"-1 3 0"}},
        {"clamp applies lo first", "out(math.clamp(5, 10, 0), math.clamp(5, 0, 10), math.clamp(-3, 0, 10))",
         {"0 5 0"}},
        {"min and max", "out(math.min(), math.max(), math.min(3, 7, 5), math.max(3, 7, 5), math.max(-3, -7))",
         {"0 0 3 7 -3"}},
        {"non-numbers count as 0", "out(math.min(3, 'a', 5), math.max(-1, nil), math.mag(3, 'x', 4))", {"0 0 5"}},
        {"mag", "out(math.mag(3, 4), math.mag())", {"5 0"}},
        {"mod keeps the sign of a", "out(math.mod(7, 3), math.mod(-7, 3), math.mod(7.5, 2))", {"1 -1 1.5"}},
        {"abs ceil floor", "out(math.abs(-2.5), math.ceil(1.2), math.floor(-1.2))", {"2.5 2 -2"}},
        {"count", "math.abs()", {}, "Incorrect number of paramters wanted 1 got 0"},
        {"count of mod", "math.mod(1)", {}, "Incorrect number of paramters wanted 2 got 1"},
        {"type", "math.abs('x')", {}, "Paramter 1 incorrect type wanted Number got String"},
        {"first bad argument", "math.clamp(1, 2, 'x')", {}, "Paramter 3 incorrect type wanted Number got String"},
        {"library is read only", "math.x = 1", {}, "Can not index read-only type Table"},
        {"library functions cannot be replaced", "math.sin = nil", {}, "Can not index read-only type Table"},
    });
}

// number.from reads the longest number at the start of the text and ignores the rest. A text
// without a number gives 0, the same as the text '0', so a script cannot tell the two apart by the
// result. number.is looks at the type and not at whether a text could be converted: '1' is false.
TEST(StdLibNumber, FromAndIs)
{
    ExpectCases({
        {"leading blanks and trailing text", "out(number.from('  12.5abc'))", {"12.5"}},
        {"hexadecimal and exponent", "out(number.from('0x10'), number.from('1e3'), number.from('-2.5E-1'))",
         {"16 1000 -0.25"}},
        {"infinity", "out(number.from('inf'), number.from('-Infinity'))", {"inf -inf"}},
        {"no number gives 0", "out(number.from('abc'), number.from(''))", {"0 0"}},
        {"is", "out(number.is(1), number.is('1'), number.is(nil))", {"true false false"}},
        {"from wants a String", "number.from(5)", {}, "Paramter 1 incorrect type wanted String got Number"},
        {"is wants one value", "number.is()", {}, "Incorrect number of paramters wanted 1 got 0"},
    });
}

// The doubled backslashes leave \195\169 for the script's own lexer, which turns it into the two
// UTF-8 bytes C3 A9 of one character. Positions start at 0 and count characters, not bytes: 'l' in
// the text with the wide character is at byte 3 but at position 2. The brackets in some cases make
// an empty result visible.
TEST(StdLibString, CodePointsAndCounts)
{
    // section takes a start and a count, and works out the end before it limits the start. With
    // start -2 and count 4 the end is 2, so the result is "he"; limiting the start to 0 first
    // would give "hell".
    ExpectCases({
        {"length counts code points", "out(string.length('h\\195\\169llo'), string.length(''))", {"5 0"}},
        {"left keeps a whole two-byte character", "out(string.left('\\195\\169a', 1))", {"\xC3\xA9"}},
        {"counts limited to the length", "out(string.left('hello', 99), '[' .. string.left('hello', -3) .. ']')",
         {"hello []"}},
        {"right", "out(string.right('hello', 2), string.right('h\\195\\169llo', 4))", {"lo \xC3\xA9llo"}},
        {"advance", "out(string.advance('hello', 2), '[' .. string.advance('hello', 9) .. ']')", {"llo []"}},
        {"find gives code-point positions", "out(string.find('hello', 'll'), string.find('h\\195\\169llo', 'l'))",
         {"2 2"}},
        {"find of a missing part", "out(string.find('hello', 'z'))", {"-1"}},
        // Texts are scanned eight bytes at a time when interned: a wide character at the end
        // of a longer text still counts as one.
        {"wide characters after the first eight bytes",
         "out(string.length('abcdefgh\\195\\169'), string.length('abcdefghijklmnop\\195\\169'), "
         "string.find('abcdefghijklmnop\\195\\169x', 'x'), string.right('abcdefghijklmnop\\195\\169', 1))",
         {"9 17 17 \xC3\xA9"}},
        {"wide characters inside and after the first 32 bytes",
         "out(string.length('abcdefghijklmnopqrstuvwxyzabcdef\\195\\169'), "
         "string.length('abcdefghijklmno\\195\\169pqrstuvwxyzabcdefgh'))",
         {"33 35"}},
        {"section", "out(string.section('hello', 1, 3), string.section('h\\195\\169llo', 1, 2))",
         {"ell \xC3\xA9l"}},
        {"section with count 0", "out('[' .. string.section('hello', 1, 0) .. ']')", {"[]"}},
        {"section limits start and end", "out(string.section('hello', -2, 4), string.section('hello', 3, 10))",
         {"he lo"}},
        {"section past the end", "out('[' .. string.section('hello', 7, 2) .. ']')", {"[]"}},
        {"is", "out(string.is('x'), string.is(1))", {"true false"}},
        {"count", "string.left('abc')", {}, "Incorrect number of paramters wanted 2 got 1"},
        {"count type", "string.left('abc', 'x')", {}, "Paramter 2 incorrect type wanted Number got String"},
        {"subject type", "string.length(1)", {}, "Paramter 1 incorrect type wanted String got Number"},
    });
}

// A pattern passes through two lexers before the regular expression engine sees it, so \\\\w here
// is \\w in the script and \w in the pattern. regmatch must cover the whole text, while regreplace
// looks for matches anywhere in it.
TEST(StdLibString, ReplaceAndRegularExpressions)
{
    // The long texts come from doubling: 18 rounds give 262144 bytes, 13 give 8192 and 14 give a
    // pattern of 16384 bytes, which is refused. Replacing '(a|b)*' in the longest one gives two x:
    // one for the whole text and one for the empty match left at its end. With 'a|ab' the first
    // alternative wins over the longer one, so the "b" of 'abab' stays: XbXb.
    ExpectCases({
        {"replace never searches inserted text", "out(string.replace('aaa', 'a', 'aa'))", {"aaaaaa"}},
        {"replace every occurrence", "out(string.replace('a-b-c', '-', '+'))", {"a+b+c"}},
        {"replace of nil is the empty text", "out('[' .. string.replace(nil, 'a', 'b') .. ']')", {"[]"}},
        {"replace with an empty from changes nothing", "out(string.replace('abc', '', 'x'))", {"abc"}},
        {"replace subject type", "string.replace(5, 'a', 'b')", {},
         "Paramter 1 incorrect type wanted String or Nil got Number"},
        {"regmatch matches the whole text",
         "out(string.regmatch('abc123', '[a-z]+[0-9]+'), string.regmatch('abc', 'b'))", {"true false"}},
        {"regreplace with match escapes", "out(string.regreplace('a1b22', '[0-9]+', '<$&>'))", {"a<1>b<22>"}},
        {"alternatives are tried in order", "out(string.regreplace('abab', 'a|ab', 'X'), string.regreplace('abc', 'a|ab', 'X'))",
         {"XbXb Xbc"}},
        {"regreplace with groups", "out(string.regreplace('John Smith', '(\\\\w+) (\\\\w+)', '$2, $1'))",
         {"Smith, John"}},
        {"bad pattern in regmatch is a script error", "out(string.regmatch('abc', '('))", {},
         "Invalid regular expression \"(\""},
        {"bad pattern in regreplace is a script error", "out(string.regreplace('x', '[', 'y'))", {},
         "Invalid regular expression \"[\""},
        {"back-references", "out(string.regmatch('abab', '(ab)\\\\1'), string.regreplace('aa-bb-cd', '(\\\\w)\\\\1', '<$1>'))",
         {"true <a>-<b>-cd"}},
        {"a long subject does not exhaust the stack",
         "local t = 'a' for i = 1, 18 do t = t .. t end "
         "out(string.length(t), string.regmatch(t, '(a|b)*'), string.regmatch(t, '.*'), "
         "string.length(string.regreplace(t, '(a|b)*', 'x')))",
         {"262144 true true 2"}},
        {"a long subject with back-references",
         "local t = 'a' for i = 1, 13 do t = t .. t end out(string.regmatch(t, '(a)\\\\1*'))", {"true"}},
        {"a very long pattern is refused",
         "local p = 'a' for i = 1, 14 do p = p .. p end out(string.regmatch('a', p))", {},
         "Regular expression too long"},
        {"state usable after a bad pattern",
         "local ok = string.regmatch('a', 'a') out(ok)", {"true"}},
    });
}

// Both patterns that stop end in "b", while a "c" separates the run of "a" from the "b" in the
// subject. Each attempt that begins in the run therefore fails, but only after trying the many
// ways to share out the "a" between the stars. The engine must give up with a script error instead
// of finishing that search.
TEST(StdLibString, RegularExpressionsAreBoundedOnAnyInput)
{
    // t: 4,096 bytes of "a"; the nested groups overflowed the C++ stack on it.
    const std::string a4096 = "local t = 'a' for i = 1, 12 do t = t .. t end ";
    // Case keeps a bare pointer to its source. The joined strings are temporaries that live until
    // this whole call ends, so the c_str() pointers hold for the run; a list of cases stored in a
    // variable first would be left with dangling ones.
    ExpectCases({
        {"nested groups over a long subject", (a4096 + "out(string.regmatch(t, '((((((a))))))*'))").c_str(),
         {"true"}},
        {"a catastrophic pattern stops", "out(string.regmatch('aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaacb', '(a*)*b'))",
         {}, "Regular expression \"(a*)*b\" could not be matched"},
        {"a polynomial pattern stops", (a4096 + "out(string.regreplace(t .. 'cb', 'a*a*a*a*a*b', 'x'))").c_str(), {},
         "Regular expression \"a*a*a*a*a*b\" could not be matched"},
        {"a long subject keeps the first alternative that matches",
         "local t = 'ab' for i = 1, 12 do t = t .. t end local r = string.regreplace(t, 'a|ab', 'X')"
         " out(string.length(r), string.left(r, 4))",
         {"8192 XbXb"}},
        {"the state is usable after a limit", "out(string.regmatch('ab', 'a(b)'))", {"true"}},
    });
}

// Here the pattern has three stars instead of five, and the expected error is that of the run time
// limit and not that of the matcher. The script loop makes just 12 rounds, so nearly all the time
// goes into the one regreplace call.
TEST(StdLibString, RegularExpressionsStopAtTheRunTimeLimit)
{
    // About 13 s of matching: each step of the pattern rescans the subject.
    ScriptState state;
    // Set before the run, on a state made by hand, because ExpectCases builds its own states and
    // leaves no room to change one.
    state.L.time_limit_ms = 100;
    ExpectCase(state, {"a slow search", "local t = 'a' for i = 1, 12 do t = t .. t end"
                                        " out(string.regreplace(t .. 'cb', 'a*a*a*b', 'x'))",
                       {}, "Run time limit reached"});
}

// With two groups, $12 cannot mean group 12, so it is read as $1 followed by the digit 2. In
// '$12$2$3$0' that gives "x2", then "y", while $3 and $0 name nothing and stay as written.
TEST(StdLibString, RegularExpressionReplacementEscapes)
{
    // After a match the search goes on at its end and may match the empty text there. For 'a*' on
    // 'aab' the first match takes "aa", an empty one follows before "b" and another at the end,
    // which gives "--b-".
    ExpectCases({
        {"before, after and dollar", "out(string.regreplace('abc', 'b', '[$`|$\\'|$$]'))", {"a[a|c|$]c"}},
        {"two-digit groups fall back to one digit", "out(string.regreplace('xy', '(x)(y)', '$12$2$3$0'))",
         {"x2y$3$0"}},
        {"a group that did not match is empty", "out(string.regreplace('b', '(a)?b', '<$1>'))", {"<>"}},
        {"a trailing dollar stays", "out(string.regreplace('a', 'a', 'x$'))", {"x$"}},
        {"empty matches between every character", "out(string.regreplace('abc', 'x*', '-'))", {"-a-b-c-"}},
        {"an empty match after a longer one", "out(string.regreplace('aab', 'a*', '-'))", {"--b-"}},
        {"dot stops at line ends", "out(string.regmatch('a\\nb', 'a.b'), string.regmatch('a\\rb', 'a.b'))",
         {"false false"}},
        {"dollar only at the very end", "out(string.regmatch('a\\n', 'a$'))", {"false"}},
        {"ECMAScript escapes", "out(string.regmatch('A', '\\\\u0041'), string.regmatch('A', '\\\\x41'))",
         {"true true"}},
        {"a back-reference to an unset group matches empty", "out(string.regmatch('b', '(a)?\\\\1b'))", {"true"}},
    });
}

// The tables printed in iteration order have at most one named key, so the expected lines depend
// on array items coming before named ones but not on the order among named keys. An expected "" is
// a line that out() wrote without values, which differs from no line at all.
TEST(StdLibTable, CountCopyPairUnpack)
{
    // The function from table.pair keeps no table of its own: the one made for {} steps through
    // whatever table it is given, from the key passed in, and returns nothing after the last key.
    // The chain of 200000 tables guards against a copy that calls itself once per level, which
    // would run out of stack.
    ExpectCases({
        {"count of array and hash parts", "out(table.count({1, 2, nil, 4, x = 1}), table.countitems({}))", {"4 0"}},
        {"copy is deep", "local t = {a = {1}} local c = table.copy(t) c.a[1] = 5 out(t.a[1], c.a[1])", {"1 5"}},
        {"copy keeps cycles inside the copy", "local t = {} t.self = t local c = table.copy(t) out(c.self == c, c.self == t)",
         {"true false"}},
        {"copy of a deep chain",
         "local t = {} local cur = t for i = 1, 200000 do local n = {} cur.next = n cur = n end "
         "local c = table.copy(t) local depth = 0 cur = c while cur.next do depth = depth + 1 cur = cur.next end "
         "out(depth)",
         {"200000"}},
        {"copy is writable", "local t = {} table.markreadonly(t) local c = table.copy(t) c.x = 1 out(c.x)", {"1"}},
        {"pair gives key then value", "for k, v in table.pair({10, 20, x = 30}) do out(k, v) end",
         {"1 10", "2 20", "x 30"}},
        {"count after removals", "local t = {1, 2, 3, x = 1, y = 2} t[2] = nil t.x = nil out(table.count(t))", {"3"}},
        {"pair iterator steps from the given key",
         "local f = table.pair({}) out(f({5, 6, k = 7}, 1)) out(f({5, 6, k = 7}, 2)) out(f({5, 6, k = 7}, 'k'))",
         {"2 6", "k 7", ""}},
        {"pair of an empty table", "for k, v in table.pair({}) do out(k) end out('done')", {"done"}},
        {"unpack returns at most 18 values",
         "local t = {} for i = 1, 25 do t[i] = i end out(table.unpack(t))",
         {"1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18"}},
        {"unpack in iteration order", "out(table.unpack({'a', 'b', k = 'c'}))", {"a b c"}},
        {"unpack of an empty table", "out(table.unpack({}))", {""}},
        {"is", "out(table.is({}), table.is('x'))", {"true false"}},
        {"count type", "table.count(5)", {}, "Paramter 1 incorrect type wanted Table got Number"},
        {"pair count", "table.pair()", {}, "Incorrect number of paramters wanted 1 got 0"},
    });
}

// The marks work on the table itself and affect different accesses: markreadonly stops writes and
// leaves reads alone, markstrick turns the read of a missing member from nil into an error. In the
// strict case t.y still prints 2 before t.x ends the run.
TEST(StdLibTable, ReadOnlyAndStrictFlags)
{
    ExpectCases({
        {"markreadonly refuses assignment", "local t = {} table.markreadonly(t) t.x = 1", {},
         "Can not index read-only type Table"},
        {"markreadonly still reads", "local t = {x = 1} table.markreadonly(t) out(t.x)", {"1"}},
        {"markstrick refuses missing members", "local t = {y = 2} table.markstrick(t) out(t.y) out(t.x)", {"2"},
         "Attempt to access non-existant member in table with strick members"},
        {"markreadonly wants a table", "table.markreadonly(1)", {}, "Paramter 1 incorrect type wanted Table got Number"},
    });
}

// The receiver is checked before the count: s.push(1) passes one argument where two are needed,
// yet the error is about the receiver. Count errors leave the receiver out, so s:push() is
// reported as wanted 1 got 0.
TEST(StdLibClass, Stack)
{
    // last and pop both go by the _last field, which scripts can overwrite: with the text 'x' in
    // it they answer as on an empty stack, 0 and nil. The class name must be compared over its
    // full length, since a comparison that ends at a zero byte would accept 'stack\0x'.
    ExpectCases({
        {"push, last and pop",
         "local s = class.stack() s:push(1) s:push(2) out(s:last()) out(s:pop()) out(s:pop()) out(s:pop()) "
         "out(s:last())",
         {"2", "2", "1", "nil", "0"}},
        {"a stack is a plain table", "local s = class.stack() s:push('a') out(get_type_name(s), s._class, s._last, s[1])",
         {"Table stack 1 a"}},
        {"arguments of stack are ignored", "local s = class.stack(1, 2) out(s:last())", {"0"}},
        {"a _last that is not a number counts as 0", "local s = class.stack() s._last = 'x' out(s:last(), s:pop())",
         {"0 nil"}},
        {"dot call", "local s = class.stack() s.push(1)", {},
         "Self Parameter incorrect type wanted stack got Number did you forget to use ':' instead of '.'"},
        {"receiver of another class", "local s = class.stack() s.pop({_class = 'queue'})", {},
         "Self Parameter incorrect type wanted stack got Table did you forget to use ':' instead of '.'"},
        {"a _class with a zero byte after stack", "local s = class.stack() s._class = 'stack\\0x' s:push(1)", {},
         "Self Parameter incorrect type wanted stack got Table did you forget to use ':' instead of '.'"},
        {"push count shown without the receiver", "local s = class.stack() s:push()", {},
         "Incorrect number of paramters wanted 1 got 0"},
        {"last count shown without the receiver", "local s = class.stack() s:last(1)", {},
         "Incorrect number of paramters wanted 0 got 1"},
        {"class is read only", "class.stack = 1", {}, "Can not index read-only type Table"},
    });
}

// Both runs share one state on purpose, unlike the cases above, since what is tested is what the
// failed first run leaves behind. RunScript clears the captured errors and uses a new list of
// lines each time, so the second result stands alone.
TEST(StdLib, StateUsableAfterAnError)
{
    ScriptState state;
    EXPECT_EQ(state.RunScript("math.abs()").result, 1);
    const libtest::Run run = state.RunScript("out(math.abs(-3))");
    EXPECT_EQ(run.result, 0);
    EXPECT_EQ(run.output, std::vector<std::string>{"3"});
}

} // namespace
