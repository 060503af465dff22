// The span markup parser: plain text, colour map and named spans for
// well-formed, malformed and multi-byte inputs.
#include <gtest/gtest.h>

#include <string>

#include "ui/gui/span_markup.h"

// GoogleTest finds this through the argument's namespace, so it has to stand outside the unnamed
// namespace below. A failed comparison then shows a span as (1, x).
void PrintTo(const GUINamedSpan& span, std::ostream* out) { *out << "(" << span.end << ", " << span.name << ")"; }

namespace {

using Colours = dxfont::colour_runs;

const GUISpanColor kWhite = {1.0f, 1.0f, 1.0f};
const GUISpanColor kRed = {1.0f, 0.0f, 0.0f};
const GUISpanColor kGreen = {0.0f, 1.0f, 0.0f};
const GUISpanColor kBlue = {0.0f, 0.0f, 1.0f};

// One input with the three outputs it must give.
struct Case {
    const char* name;
    std::string markup;
    std::string plain;
    // Pairs of a start position and a colour; a colour holds until the next entry's position.
    Colours colours;
    // The key is the span's start; the value is its end, one past the last character, and its
    // name.
    GUINamedSpanMap spans;
};

// The text and the colours are taken by value because they are the output as it stands before the
// parse: the parser appends to them, and the results are compared with the whole expected output.
// The span map starts empty in every case.
void ExpectParse(const Case& c, std::string text, Colours colours, const GUISpanColor& fallback = kWhite)
{
    GUINamedSpanMap spans;
    ParseSpanMarkup(c.markup, fallback, text, colours, spans);
    EXPECT_EQ(text, c.plain) << c.name;
    EXPECT_EQ(colours, c.colours) << c.name;
    EXPECT_EQ(spans, c.spans) << c.name;
}

TEST(SpanMarkup, WellFormedTextsGiveTheirPlainTextColoursAndNames)
{
    // The digits ff, 80 and 00 are 255, 128 and 0, each divided by 255.
    const GUISpanColor orange = {1.0f, 128.0f / 255.0f, 0.0f};
    // In the "Buy" case the word starts after four characters and is four long, so its colour is
    // set at 4 and the default returns at 8. In the nested case the text is "a" (1), the inner tag
    // (21) and "b" (1), so the first close falls at 23 and the second one stays as text. The
    // colour digits read as one number with blue in its lowest byte: "f0" followed by a non-digit
    // is 240, all of it blue.
    const Case cases[] = {
        {"no markup", "Hello", "Hello", {{0, kWhite}}, {}},
        {"empty", "", "", {{0, kWhite}}, {}},
        {"a coloured word returns to the default after it", "Buy <span color='ff8000'>gold</span> now",
         "Buy gold now", {{0, kWhite}, {4, orange}, {8, kWhite}}, {}},
        {"a span at the start replaces the default entry; at the end none follows",
         "<span color='00ff00'>Ok</span>", "Ok", {{0, kGreen}}, {}},
        {"a name without a colour", "<span name='x'>a</span>b", "ab", {{0, kWhite}}, {{0, {1, "x"}}}},
        {"upper-case hex digits", "<span color='FF0000'>a</span>", "a", {{0, kRed}}, {}},
        {"a blank before the bracket", "<span color='ff0000' >a</span>b", "ab", {{0, kRed}, {1, kWhite}}, {}},
        {"a repeated attribute overrides", "<span color='ff0000' color='0000ff'>a</span>", "a", {{0, kBlue}}, {}},
        {"two spans in a row", "<span color='ff0000'>a</span><span name='n'>b</span>c", "abc",
         {{0, kRed}, {1, kWhite}}, {{1, {2, "n"}}}},
        {"spans do not nest: the inner tag is text, the first close ends the span",
         "<span color='ff0000'>a<span color='00ff00'>b</span>c</span>", "a<span color='00ff00'>bc</span>",
         {{0, kRed}, {23, kWhite}}, {}},
        {"reading the colour stops at the first non-hex digit", "<span color='f0zzzz'>a</span>", "a",
         {{0, {0.0f, 0.0f, 240.0f / 255.0f}}}, {}},
        {"no hex digits give black", "<span color='zzzzzz'>a</span>", "a", {{0, {0.0f, 0.0f, 0.0f}}}, {}},
        {"\"<span\" without its blank is text", "<span>a</span>", "<span>a</span>", {{0, kWhite}}, {}},
        {"blanks between attributes may repeat", "x<span name='a'  color='ff0000'  >b</span>", "xb",
         {{0, kWhite}, {1, kRed}}, {{1, {2, "a"}}}},
        {"an empty span name adds no span", "<span name=''>a</span>", "a", {{0, kWhite}}, {}},
    };
    // Text and map both start empty, so the entry at 0 in the expected colours is one the parser
    // added itself.
    for (const Case& c : cases)
        ExpectParse(c, "", {});
}

TEST(SpanMarkup, MalformedTagsEndTheParseKeepingWhatCameBefore)
{
    // The parse stops at the bad tag and does not resume behind it: in the first case the "c"
    // after the close is lost along with the "b". A tag that fails before its bracket also leaves
    // no trace of the attributes it had already read, as the row with the stray "y" shows for its
    // name.
    const Case cases[] = {
        {"an unknown attribute", "a<span colour='ff0000'>b</span>c", "a", {{0, kWhite}}, {}},
        {"attribute names are case-sensitive", "a<span Color='ff0000'>b</span>c", "a", {{0, kWhite}}, {}},
        {"too few colour digits before the bracket", "a<span color='ff00'>b</span>", "a", {{0, kWhite}}, {}},
        {"seven colour digits", "a<span color='ff00000'>b</span>", "a", {{0, kWhite}}, {}},
        {"no closing bracket drops the rest", "x<span color='ff0000'", "x", {{0, kWhite}}, {}},
        {"a name whose quote lies past the bracket", "x<span name='a>b'>c</span>", "x", {{0, kWhite}}, {}},
        {"a name without its closing quote", "x<span name='ab>c</span>", "x", {{0, kWhite}}, {}},
        {"stray text inside the tag", "x<span name='a' y>b</span>", "x", {{0, kWhite}}, {}},
        // The colour was read before the parse found no close; it stays, at the
        // end of the text where it colours nothing.
        {"an unclosed span keeps the colour it read", "x<span color='ff0000'>b", "x", {{0, kWhite}, {1, kRed}}, {}},
        {"an unclosed named span adds no name", "x<span name='n'>b", "x", {{0, kWhite}}, {}},
        {"an earlier span stays when a later one breaks", "<span name='n'>a</span>b<span q>c</span>", "ab",
         {{0, kWhite}}, {{0, {1, "n"}}}},
    };
    for (const Case& c : cases)
        ExpectParse(c, "", {});
}

TEST(SpanMarkup, PositionsCountCodePointsOfTheWholeOutput)
{
    // é and ü are two bytes each, 漢 three.
    ExpectParse({"multi-byte text before a span", "\xC3\xA9<span color='ff0000'>\xC3\xBC</span>",
                 "\xC3\xA9\xC3\xBC", {{0, kWhite}, {1, kRed}}, {}},
                "", {});
    // The first span holds five bytes but two characters, so blue starts at 2 and the default
    // returns at 3. Counting bytes would give 5 and 6.
    ExpectParse({"multi-byte content moves the positions after it",
                 "<span name='w'>\xE6\xBC\xA2\xC3\xA9</span><span color='0000ff'>b</span>c",
                 "\xE6\xBC\xA2\xC3\xA9" "bc", {{0, kWhite}, {2, kBlue}, {3, kWhite}}, {{0, {2, "w"}}}},
                "", {});
    // A multi-byte character among the six colour characters is one of them.
    ExpectParse({"a multi-byte colour character", "<span color='\xC3\xA9" "00000'>a</span>", "a",
                 {{0, {0.0f, 0.0f, 0.0f}}}, {}},
                "", {});
    // Appending to a text that holds "Click " with a colour map already set:
    // no default entry is added and positions count from the output's start.
    ExpectParse({"appended to an output with a colour map", "<span name='help' color='0000ff'>here</span>",
                 "Click here", {{0, kRed}, {6, kBlue}}, {{6, {10, "help"}}}},
                "Click ", {{0, kRed}});
    // The output already holds four bytes, which are two characters, so the span starts at 2. Its
    // colour map is empty, and so the default entry at 0 is still added, unlike in the case above.
    ExpectParse({"appended after multi-byte output", "<span color='00ff00'>b</span>c", "\xC3\xA9\xC3\xA9" "bc",
                 {{0, kWhite}, {2, kGreen}, {3, kWhite}}, {}},
                "\xC3\xA9\xC3\xA9", {});
}

TEST(SpanMarkup, TheTextAfterASpanTakesTheDefaultColourNotThePreviousOne)
{
    // A default other than white shows that the colour passed in is used, both at the start and
    // after a span.
    const GUISpanColor grey = {0.5f, 0.5f, 0.5f};
    // Grey appears twice: as the entry at 0 and again at 2, where the red span ends.
    ExpectParse({"grey default", "a<span color='ff0000'>b</span>c", "abc", {{0, grey}, {1, kRed}, {2, grey}}, {}},
                "", {}, grey);
    // The map already starts blue; after the span the default (grey) follows.
    ExpectParse({"an earlier colour is not restored", "<span color='ff0000'>b</span>c", "abc",
                 {{0, kBlue}, {1, kRed}, {2, grey}}, {}},
                "a", {{0, kBlue}}, grey);
}

} // namespace
