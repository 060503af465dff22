/*
 * Checks reading and writing of XML documents, and the tokenizer on its own. The reader tests
 * build a document from a source name and a text, then look at the tree through root, nodes,
 * children and attributes, or at the message, line and column of the exception raised. The writer
 * tests fill a document by hand or by parsing and compare what write returns as exact text, so a
 * change of layout shows. Some parse the output again, which ties the writer's escaping to what
 * the reader accepts. The tokenizer tests step through a source with next_token under chosen
 * options.
 */
#include "util/xml_document.h"
#include "util/xml_tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using stx::xml::document;
using stx::xml::element;

// Gives null when the child is a text, comment or CDATA node, and throws std::out_of_range when
// there is no such child. White space between elements takes up indexes too, so the first element
// of an indented parent is usually child 1.
std::shared_ptr<element> child_element(const element& e, size_t i)
{
    return std::dynamic_pointer_cast<element>(e.children.at(i));
}

// Used by the reader and the tokenizer tests alike. Lines and columns count from 1, and a tab is
// one column.
struct error_case {
    const char* text;
    const char* message;
    int line;
    int column;
};

TEST(XmlReader, MalformedTextRaisesMessageAtPosition)
{
    // A closing name is compared with the open one as a prefix, then ">" must follow at once. So
    // "</ab>" for "a" passes the name and fails on the "b" in column 7, while "</a>" for "ab"
    // fails on the name itself. A number too large for a reference is reported at its semicolon:
    // in "<a>&#256;" that is column 9. Text that ends too early after "&" is reported one column
    // past its last character.
    const std::vector<error_case> cases = {
        {"< a/>", "expected alpha numeric token", 1, 2},
        {"<a></a >", "expected immediate \">\"", 1, 7},
        {"<a></b>", "expected immediate \"a\"", 1, 6},
        {"<ab></a>", "expected immediate \"ab\"", 1, 7},
        {"<a></ab>", "expected immediate \">\"", 1, 7},
        {"<r>\n  <b>\n  </c>\n</r>", "expected immediate \"b\"", 3, 5},
        {"<a b=\"x\ny\"/>", "unexpected end of line", 1, 6},
        {"<a b c=\"1\"/>", "expected symbol of =", 1, 6},
        {"<a b=1/>", "expected symbol of \"", 1, 6},
        {"<a x=\"1\" ?>", "unexpected token", 1, 10},
        {"<a>&#256;</a>", "UTF unsuppored", 1, 9},
        {"<a>&foo;</a>", "unknown entity code", 1, 8},
        {"<a>&Amp;</a>", "unknown entity code", 1, 8},
        {"<a>&;</a>", "expected entity code", 1, 5},
        {"<a>&#12x;</a>", "non digit found in \"#\" entity code", 1, 8},
        {"<a>&#12", "non digit found in \"#\" entity code", 1, 8},
        {"<a b=\"&#300;\"/>", "UTF unsuppored", 1, 12},
        {"<a>&", "unexpected end of file", 1, 5},
        {"<!-- open", "unexpected end of file in comment", 1, 1},
        {"<a>\n <!-- open</a>", "unexpected end of file in comment", 2, 2},
        {"\n\n  text", "unexpected token", 3, 3},
        {"</a>", "unexpected token", 1, 1},
        {"<![CDATA[x]]>", "unexpected token", 1, 1},
        {"<?xml version=\"1\" standalone=\"yes\"?>", "unexpected token", 1, 19},
        {"<?xml version \"1\"?>", "expected symbol of =", 1, 15},
        {"<a/>\n<b>\n\t<?xml?>", "expected alpha numeric token", 3, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            document doc("settings.xml", c.text);
            ADD_FAILURE() << "no error raised";
        } catch (const stx::parsing_exception& e) {
            // The message is compared without its position, which the exception keeps in separate
            // fields.
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.line(), c.line);
            EXPECT_EQ(e.column(), c.column);
            EXPECT_EQ(e.source(), "settings.xml");
        }
    }
}

TEST(XmlReader, CutOffConstructsRaiseParsingErrors)
{
    // Here just the exception type is fixed; the message and position for these inputs are left
    // open.
    for (const char* text : {"<a><![CDATA[x", "<a b=\"x", "<a>&amp", "<a>&am1;</a>", "<a>text"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(document("d", text), stx::parsing_exception);
    }
}

TEST(XmlReader, NestingIsCappedInsteadOfOverflowingTheStack)
{
    auto nested = [](int depth) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += "<a>";
        for (int i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    // The deepest nesting accepted: 1000 open elements.
    EXPECT_NO_THROW(document("d", nested(1000)));
    try {
        document("d", nested(200000));
        FAIL() << "no error raised";
    } catch (const stx::parsing_exception& e) {
        EXPECT_EQ(e.message(), "elements nested too deeply");
        // Each "<a>" takes three columns, so 1000 of them end at column 3000. The 1001st opens at
        // 3001 and is refused at its name, in column 3002, long before the remaining text is read.
        EXPECT_EQ(e.column(), 3002);
    }
}

TEST(XmlReader, NumericReferenceBeyond32BitsIsCastError)
{
    // 4294967296 is 2 to the 32nd and fails in the conversion to a number. One less still
    // converts, and is then refused as a character code, which is a different exception type.
    EXPECT_THROW(document("d", "<a>&#4294967296;</a>"), stx::cast_exception);
    EXPECT_THROW(document("d", "<a>&#4294967295;</a>"), stx::parsing_exception);
}

TEST(XmlReader, ReferencesInTextAreUtf8AndInAttributesSingleBytes)
{
    document doc("d", "<a v=\"&#233;&lt;&quot;\">&#233;&nbsp;&apos;&gt;&amp;&#065;</a>");
    ASSERT_TRUE(doc.root);
    // The same reference &#233; gives the single byte E9 here but the two bytes C3 A9 in element
    // text, so an attribute holding such a character is not valid UTF-8.
    EXPECT_EQ(doc.root->attributes.at("v"), "\xE9<\"");
    ASSERT_EQ(doc.root->children.size(), 1u);
    // The leading zero of &#065; does not make it octal: it is decimal 65, "A".
    EXPECT_EQ(doc.root->children[0]->value, "\xC3\xA9\xC2\xA0'>&A");
}

TEST(XmlReader, NamesFollowTheTokenizerNotXmlRules)
{
    // These names would trip a tokenizer set up for general use: "true" and "false" could come
    // back as booleans and "9lives" as a number first. The last case puts line breaks and a tab
    // between the parts of a tag.
    for (const char* text : {"<true/>", "<false/>", "<9lives/>", "<a >x</a>", "<_a\n\tb=\"1\"\n/>"}) {
        SCOPED_TRACE(text);
        document doc("d", text);
        ASSERT_TRUE(doc.root);
    }
    EXPECT_EQ(document("d", "<9lives/>").root->value, "9lives");
}

TEST(XmlReader, WhiteSpaceBetweenElementsBecomesTextChildren)
{
    document doc("d", "<r>\n\t<b/>\n</r>");
    ASSERT_EQ(doc.root->children.size(), 3u);
    EXPECT_EQ(doc.root->children[0]->value, "\n\t");
    EXPECT_EQ(child_element(*doc.root, 1)->value, "b");
    EXPECT_EQ(doc.root->children[2]->value, "\n");
}

TEST(XmlReader, TextAfterCdataJoinsTheCdataNode)
{
    document doc("d", "<a><![CDATA[x<y]]>z&amp;<!--c--><![CDATA[q]]></a>");
    // The section "x<y" takes in the "z" and "&" that follow it. The comment ends that run, so the
    // later section becomes a node of its own.
    ASSERT_EQ(doc.root->children.size(), 3u);
    auto first = std::dynamic_pointer_cast<stx::xml::cdata>(doc.root->children[0]);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->value, "x<yz&");
    EXPECT_TRUE(std::dynamic_pointer_cast<stx::xml::comment>(doc.root->children[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<stx::xml::cdata>(doc.root->children[2]));
}

TEST(XmlReader, DocumentLevelParts)
{
    // Empty text is a valid document without a root, not an error.
    document empty("d", "");
    EXPECT_FALSE(empty.root);
    EXPECT_TRUE(empty.nodes.empty());
    EXPECT_FALSE(document("d", " \n<!-- only -->\n").root);

    document doc("d",
                 "<?xml version=\"1.0\"?>\n<!-- c -->\n<first a=\"1\" a=\"2\"/>\n"
                 "<?xml encoding=\"UTF-8\" version=\"1.1\" ?><second/>");
    // A later declaration overwrites the values of an earlier one, and its parts may come in
    // either order.
    EXPECT_EQ(doc.version, "1.1");
    EXPECT_EQ(doc.encoding, "UTF-8");
    // The nodes are the comment and the two elements. Declarations and the white space between
    // top-level parts leave no node.
    ASSERT_EQ(doc.nodes.size(), 3u);
    ASSERT_TRUE(doc.root);
    // With several top-level elements the first one becomes the root; the others are reachable
    // through nodes alone.
    EXPECT_EQ(doc.root->value, "first");
    // A repeated attribute is no error; the last value wins.
    EXPECT_EQ(doc.root->attributes.at("a"), "2");
    EXPECT_EQ(doc.nodes[0]->value, " c ");
    EXPECT_EQ(doc.nodes[2]->value, "second");
}

TEST(XmlReader, NodesRecordTheirPositions)
{
    document doc("d", "<r>\n  <!--c--><b x=\"1\">t</b>\n\t<![CDATA[d]]>\n</r>");
    const auto& r = *doc.root;
    EXPECT_EQ(r.line, 1);
    EXPECT_EQ(r.column, 1);
    // The five are the white space, the comment, the element, the white space after it, and the
    // CDATA node. The line end before "</r>" has joined the CDATA node and adds no sixth.
    ASSERT_EQ(r.children.size(), 5u);
    EXPECT_EQ(r.children[0]->line, 1); // text after "<r>", at its ">"
    EXPECT_EQ(r.children[0]->column, 3);
    EXPECT_EQ(r.children[1]->line, 2); // comment
    EXPECT_EQ(r.children[1]->column, 3);
    auto b = child_element(r, 2);
    EXPECT_EQ(b->line, 2);
    // Two spaces and the eight characters of the comment come before it.
    EXPECT_EQ(b->column, 11);
    // The text's column is that of the ">" ending the start tag: the nine characters of the tag
    // fill columns 11 to 19.
    EXPECT_EQ(b->children[0]->column, 19);
    EXPECT_EQ(r.children[4]->line, 3); // CDATA
    EXPECT_EQ(r.children[4]->column, 2);
}

TEST(XmlWriter, LayoutOfBuiltDocument)
{
    document doc;
    doc.version = "1.0";
    doc.encoding = "UTF-8";
    auto root = std::make_shared<element>("root");
    auto v = std::make_shared<element>("v");
    v->attributes["name"] = "x";
    auto t = std::make_shared<element>("t");
    // Set in the order b, a but written a, b: the output follows the names, not the order of
    // insertion.
    t->attributes["b"] = "2";
    t->attributes["a"] = "a<&\"b>";
    // A text that is the only child stays on its element's line. In the output "<", "&" and the
    // double quote are escaped and ">" is left as it is.
    t->children.push_back(std::make_shared<stx::xml::text>("1 < 2 & \"3\" > 0"));
    auto mixed = std::make_shared<element>("m");
    // With more than one child each goes on its own indented line, so the text "x" gains white
    // space around it that a reader would keep.
    mixed->children.push_back(std::make_shared<stx::xml::text>("x"));
    mixed->children.push_back(std::make_shared<element>("e"));
    root->children = {v, t, mixed};
    // The nodes list stays empty; write still puts out the root.
    doc.root = root;

    EXPECT_EQ(doc.write(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
              "<root>\n"
              "\t<v name=\"x\"/>\n"
              "\t<t a=\"a&lt;&amp;&quot;b>\" b=\"2\">1 &lt; 2 &amp; &quot;3&quot; > 0</t>\n"
              "\t<m>\n"
              "\t\tx\n"
              "\t\t<e/>\n"
              "\t</m>\n"
              "</root>\n");
}

TEST(XmlWriter, DeclarationPartsAreWrittenOnlyWhenSet)
{
    document doc;
    doc.root = std::make_shared<element>("a");
    EXPECT_EQ(doc.write(), "<a/>\n");
    doc.encoding = "UTF-8";
    EXPECT_EQ(doc.write(), "<?xml encoding=\"UTF-8\" ?>\n<a/>\n");
}

TEST(XmlWriter, RewrittenDocumentKeepsCommentAndRootOnce)
{
    document doc("d", "<!-- c --><r><a>t</a></r>");
    // Parsing puts the root into nodes as well as into root, and write must not put it out twice.
    EXPECT_EQ(doc.write(), "<!-- c -->\n<r>\n\t<a>t</a>\n</r>\n");
}

TEST(XmlWriter, ParsedWhiteSpaceGainsIndentedLines)
{
    document doc("d", "<r>\n\t<b/>\n</r>");
    // The white space children "\n\t" and "\n" are each written like any other child, with an
    // indent before and a line end after. Reading and writing an indented document again therefore
    // makes it grow each time.
    EXPECT_EQ(doc.write(), "<r>\n\t\n\t\n\t<b/>\n\t\n\n</r>\n");
}

TEST(XmlWriter, CdataKeepsMarkersUnlessItIsTheOnlyChild)
{
    // As the only child, the section is written inline as escaped text. Read back, it is a text
    // node with the same value, no longer a CDATA node.
    EXPECT_EQ(document("d", "<a><![CDATA[<x>]]></a>").write(), "<a>&lt;x></a>\n");
    EXPECT_EQ(document("d", "<a><b/><![CDATA[<x>&]]></a>").write(),
              "<a>\n\t<b/>\n\t<![CDATA[<x>&]]>\n</a>\n");
    // Text after a CDATA section joins it, so its value may hold the end marker: written split
    // across two sections, it reads back whole.
    const document joined("d", "<a><b/><![CDATA[x]]>]]&gt;y</a>");
    ASSERT_EQ(joined.root->children.size(), 2u);
    EXPECT_EQ(joined.root->children[1]->value, "x]]>y");
    const std::string written = joined.write();
    // The value x]]>y is cut between "]]" and ">", so neither section contains the end marker.
    EXPECT_EQ(written, "<a>\n\t<b/>\n\t<![CDATA[x]]]]><![CDATA[>y]]>\n</a>\n");
    const document reread("d", written);
    std::string sections;
    // The value comes back as two CDATA nodes, which are put together here; the white space texts
    // around them are skipped.
    for (const auto& child : reread.root->children)
        if (std::dynamic_pointer_cast<stx::xml::cdata>(child))
            sections += child->value;
    EXPECT_EQ(sections, "x]]>y\n"); // the line end after the section joins it too
}

TEST(XmlWriter, RoundTripKeepsTextsAndAttributes)
{
    document doc;
    auto root = std::make_shared<element>("settings");
    auto entry = std::make_shared<element>("entry");
    // The reader refuses a raw line break inside an attribute value, so this value survives only
    // if the writer puts the break out in escaped form.
    entry->attributes["key"] = "a&b <c> \"d\"\nsecond line";
    entry->children.push_back(std::make_shared<stx::xml::text>("x < y && \"z\""));
    root->children.push_back(entry);
    doc.root = root;
    // The root is entered in both places, as a parsed document would have it.
    doc.nodes.push_back(root);

    document back("d", doc.write());
    ASSERT_TRUE(back.root);
    // Child 0 is the line end and indent that the writer put before the entry.
    auto read_entry = child_element(*back.root, 1);
    ASSERT_TRUE(read_entry);
    EXPECT_EQ(read_entry->attributes.at("key"), "a&b <c> \"d\"\nsecond line");
    EXPECT_EQ(read_entry->children.at(0)->value, "x < y && \"z\"");
}

// The kinds expected in order, without the closing end_of_text.
struct token_case {
    const char* text;
    std::vector<stx::token_kind> kinds;
};

TEST(Tokenizer, GeneralOptionsGiveTheirKinds)
{
    using k = stx::token_kind;
    auto options = std::make_shared<stx::tokenizer_options>();
    options->skip_white_space = true;
    options->line_breaks_are_tokens = true;
    options->booleans = true;
    options->identifiers_start_with_letter = true;
    options->negative_numbers = true;
    options->decimal_point = true;
    options->hexadecimal_numbers = true;
    options->single_quoted_strings = true;
    options->double_quoted_strings = true;
    // "<" is not listed yet comes out as a symbol, as does the lone "-". The longer "<<=" must win
    // over a "<" followed by "<=".
    options->symbols = {"<=", "<<="};
    // "false_" is an identifier because the whole word is taken before it is compared with the
    // booleans. "-3" is one integer, but "- 6" is a symbol and an integer, as the sign must touch
    // the digits. "\r\n" makes a single line break token.
    const std::vector<token_case> cases = {
        {"abc true false_", {k::identifier, k::boolean, k::identifier}},
        {"12 -3 4.5 0x1F - 6", {k::integer, k::integer, k::decimal, k::hexadecimal, k::symbol, k::integer}},
        {"'a' \"b\"", {k::single_quoted, k::double_quoted}},
        {"<<= <= <", {k::symbol, k::symbol, k::symbol}},
        {"a\nb\r\nc", {k::identifier, k::line_break, k::identifier, k::line_break, k::identifier}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto source = std::make_shared<stx::tokenizer_source>();
        source->text = c.text;
        stx::tokenizer tok(source, options);
        std::vector<k> kinds;
        // A new tokenizer holds no token yet, so next_token comes before the first look at kind.
        for (tok.next_token(); tok.kind != k::end_of_text; tok.next_token())
            kinds.push_back(tok.kind);
        EXPECT_EQ(kinds, c.kinds);
    }
}

TEST(Tokenizer, LinesAndStringsAndErrors)
{
    auto options = std::make_shared<stx::tokenizer_options>();
    options->skip_white_space = true;
    options->identifiers_start_with_letter = true;
    options->hexadecimal_numbers = true;
    options->double_quoted_strings = true;
    // Called with scan just past the backslash. It must move scan over the characters it uses and
    // return the one that replaces them: "\n" becomes a line end and "\q" becomes "?".
    options->double_quote_escape = [](stx::tokenizer& t) {
        return t.text()[t.scan++] == 'n' ? '\n' : '?';
    };
    // Each call makes a new source, while the options are shared by all the tokenizers made here.
    auto make = [&](const char* text) {
        auto source = std::make_shared<stx::tokenizer_source>();
        source->text = text;
        source->name = "src";
        return stx::tokenizer(source, options);
    };

    auto tok = make("a\n  \"x\\ny\\q\"");
    tok.next_token();
    tok.next_token();
    EXPECT_EQ(tok.token_text(), "x\ny?");
    EXPECT_EQ(tok.token_line(), 2);
    EXPECT_EQ(tok.token_column(), 3);

    const std::vector<std::pair<const char*, const char*>> errors = {
        {"\"abc", "unexpected end of file inside a string"},
        {"\"ab\nc\"", "unexpected line break inside a string"},
        {"0x", "unexpected end of file expected hex digits"},
        {"0xg", "unexpected end of file expected hex digits"},
    };
    for (const auto& [text, message] : errors) {
        SCOPED_TRACE(text);
        auto t = make(text);
        try {
            t.next_token();
            ADD_FAILURE() << "no error raised";
        } catch (const stx::parsing_exception& e) {
            EXPECT_EQ(e.message(), message);
            EXPECT_EQ(e.source(), "src");
        }
    }
}

TEST(Tokenizer, ErrorsPointAtTheStartOfTheFaultyToken)
{
    auto options = std::make_shared<stx::tokenizer_options>();
    options->skip_white_space = true;
    options->identifiers_start_with_letter = true;
    options->hexadecimal_numbers = true;
    options->double_quoted_strings = true;
    const std::vector<error_case> cases = {
        {"  \"abc", "unexpected end of file inside a string", 1, 3},
        {"\n x \"ab\nc\"", "unexpected line break inside a string", 2, 4},
        {"   0x", "unexpected end of file expected hex digits", 1, 4},
        {"a\n\t0xg", "unexpected end of file expected hex digits", 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto source = std::make_shared<stx::tokenizer_source>();
        source->text = c.text;
        stx::tokenizer tok(source, options);
        try {
            // The tokens before the faulty one, such as "x" or "a", must pass without an error.
            for (tok.next_token(); tok.kind != stx::token_kind::end_of_text; tok.next_token()) {
            }
            ADD_FAILURE() << "no error raised";
        } catch (const stx::parsing_exception& e) {
            EXPECT_EQ(e.message(), c.message);
            EXPECT_EQ(e.line(), c.line);
            EXPECT_EQ(e.column(), c.column);
        }
    }
}

} // namespace
