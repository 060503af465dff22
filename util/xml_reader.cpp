// Parsing a whole text into a document. The reader takes a small subset of
// XML: names of ASCII letters, digits and underscores, double-quoted
// single-line attribute values, the references of the XML tokenizer, numeric
// references below 256, comments, CDATA sections and the declaration.
//
// Markup is read through the tokenizer; element content, comments, CDATA and
// attribute values are scanned in the raw text, always moving the tokenizer's
// scan forward with move_to() so that lines and columns stay counted.
//
// Elements nest through recursion in the reader, the writer and the tree's
// destruction, so nesting is capped: a damaged or hostile file raises an
// error instead of overflowing the stack.
#include "util/xml_document.h"
#include "util/xml_tokenizer.h"
#include "util/string_utf8.h"

#include <cstdint>

namespace stx::xml {
namespace {

bool is_letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr int max_depth = 1000;

class reader {
public:
    reader(const std::string& source_name, std::string text, document& doc)
        : tok_(source_name, std::move(text)), doc_(doc)
    {
    }

    void parse();

private:
    const std::string& s() const { return tok_.text(); }

    template <class T>
    std::shared_ptr<T> positioned(std::string value, int line, int column)
    {
        auto n = std::make_shared<T>(std::move(value));
        n->line = line;
        n->column = column;
        return n;
    }

    void parse_declaration();
    std::shared_ptr<element> parse_element(std::size_t open);
    void parse_content(element& e);
    void parse_end_tag(const element& e, std::size_t open);
    std::shared_ptr<node> parse_delimited(std::size_t open, std::size_t body, bool is_comment);
    std::string parse_attribute_value();
    uint32_t parse_reference();
    uint32_t parse_numeric_reference();
    uint32_t parse_named_reference();
    void append_text(element& e, const std::string& bytes, std::size_t text_start);

    xml::tokenizer tok_;
    document& doc_;
    int depth_ = 0;
};

void reader::parse()
{
    tok_.next_token();
    while (tok_.kind != token_kind::end_of_text) {
        if (tok_.kind == token_kind::symbol && tok_.token_equals("<?xml")) {
            parse_declaration();
        } else if (tok_.kind == token_kind::symbol && tok_.token_equals("<!--")) {
            doc_.nodes.push_back(parse_delimited(tok_.token_start, tok_.token_end, true));
        } else if (tok_.is_symbol('<')) {
            auto e = parse_element(tok_.token_start);
            if (!doc_.root)
                doc_.root = e;
            doc_.nodes.push_back(std::move(e));
        } else {
            throw tok_.error() << "unexpected token";
        }
        tok_.next_token();
    }
}

// The current token is "<?xml"; ends on "?>".
void reader::parse_declaration()
{
    tok_.next_token();
    while (!(tok_.kind == token_kind::symbol && tok_.token_equals("?>"))) {
        const bool version = tok_.kind == token_kind::identifier && tok_.token_equals("version");
        const bool encoding = tok_.kind == token_kind::identifier && tok_.token_equals("encoding");
        if (!version && !encoding)
            throw tok_.error() << "unexpected token";
        tok_.next_token();
        tok_.expect_symbol('=');
        tok_.next_token();
        tok_.expect_symbol('"');
        (version ? doc_.version : doc_.encoding) = parse_attribute_value();
    }
}

// open is the offset of the "<". Returns with the scan just after the
// element's "/>" or end tag.
std::shared_ptr<element> reader::parse_element(std::size_t open)
{
    tok_.move_to(open);
    const int line = tok_.line;
    const int column = static_cast<int>(open - tok_.line_start) + 1;
    tok_.move_to(open + 1);
    tok_.next_token_without_skipping();
    if (tok_.kind != token_kind::identifier)
        throw tok_.error() << "expected " << "alpha numeric token";
    if (depth_ >= max_depth)
        throw tok_.error() << "elements nested too deeply";
    auto e = positioned<element>(tok_.token_text(), line, column);

    tok_.next_token();
    while (tok_.kind == token_kind::identifier) {
        std::string name = tok_.token_text();
        tok_.next_token();
        tok_.expect_symbol('=');
        tok_.next_token();
        tok_.expect_symbol('"');
        e->attributes[std::move(name)] = parse_attribute_value();
    }
    if (tok_.kind == token_kind::symbol && tok_.token_equals("/>"))
        return e;
    if (!tok_.is_symbol('>'))
        throw tok_.error() << "unexpected token";
    ++depth_;
    parse_content(*e);
    --depth_;
    return e;
}

// Scans from the tokenizer's scan (just after ">") to the end tag.
void reader::parse_content(element& e)
{
    for (;;) {
        const std::size_t start = tok_.scan;
        const std::size_t mark = s().find_first_of("<&", start);
        if (mark == std::string::npos) {
            tok_.move_to(s().size());
            throw tok_.error_at(tok_.scan) << "unexpected end of file in element";
        }
        if (mark > start)
            append_text(e, s().substr(start, mark - start), start);
        tok_.move_to(mark);
        if (s()[mark] == '&') {
            std::string bytes;
            const auto encoded = string_utf8::encode(parse_reference());
            bytes.assign(encoded.bytes, encoded.count);
            append_text(e, bytes, mark);
        } else if (s().compare(mark + 1, 3, "!--") == 0) {
            e.children.push_back(parse_delimited(mark, mark + 4, true));
        } else if (s().compare(mark + 1, 8, "![CDATA[") == 0) {
            e.children.push_back(parse_delimited(mark, mark + 9, false));
        } else if (s().compare(mark + 1, 1, "/") == 0) {
            parse_end_tag(e, mark);
            return;
        } else {
            e.children.push_back(parse_element(mark));
        }
    }
}

void reader::parse_end_tag(const element& e, std::size_t open)
{
    const std::size_t name = open + 2;
    tok_.move_to(name);
    if (s().compare(name, e.value.size(), e.value) != 0)
        throw tok_.error_at(name) << "expected immediate \"" << e.value << '"';
    const std::size_t close = name + e.value.size();
    if (close >= s().size() || s()[close] != '>')
        throw tok_.error_at(close) << "expected immediate \"" << ">" << '"';
    tok_.move_to(close + 1);
}

// A text run joins the last child when that is a text (or CDATA) node; a new
// text node takes the position of the markup byte just before the run.
void reader::append_text(element& e, const std::string& bytes, std::size_t text_start)
{
    if (!e.children.empty()) {
        if (auto* last = dynamic_cast<text*>(e.children.back().get())) {
            last->value += bytes;
            return;
        }
    }
    const std::size_t before = text_start > 0 ? text_start - 1 : 0;
    const int column = static_cast<int>(before - tok_.line_start) + 1;
    e.children.push_back(positioned<text>(bytes, tok_.line, column));
}

// A comment or CDATA section whose "<" is at open and whose body starts at body.
std::shared_ptr<node> reader::parse_delimited(std::size_t open, std::size_t body, bool is_comment)
{
    tok_.move_to(open);
    const int line = tok_.line;
    const int column = static_cast<int>(open - tok_.line_start) + 1;
    const char* terminator = is_comment ? "-->" : "]]>";
    const std::size_t end = s().find(terminator, body);
    if (end == std::string::npos) {
        if (is_comment)
            throw parsing_exception(line, column, tok_.source->name)
                << "unexpected end of file in comment";
        throw parsing_exception(line, column, tok_.source->name)
            << "unexpected end of file in CDATA section";
    }
    std::string value = s().substr(body, end - body);
    tok_.move_to(end + 3);
    if (is_comment)
        return positioned<comment>(std::move(value), line, column);
    return positioned<cdata>(std::move(value), line, column);
}

// The current token is the opening double quote; reads the next token after
// the closing one.
std::string reader::parse_attribute_value()
{
    std::string value;
    std::size_t at = tok_.token_end;
    for (;;) {
        const std::size_t mark = s().find_first_of("&\"\n", at);
        if (mark == std::string::npos)
            throw tok_.error() << "unexpected end of file in attribute value";
        value.append(s(), at, mark - at);
        const char c = s()[mark];
        if (c == '\n')
            throw tok_.error() << "unexpected end of line";
        tok_.move_to(mark);
        if (c == '"') {
            tok_.move_to(mark + 1);
            break;
        }
        value += static_cast<char>(parse_reference());
        at = tok_.scan;
    }
    tok_.next_token();
    return value;
}

// The scan stands on "&"; leaves it just after the ";".
uint32_t reader::parse_reference()
{
    const std::size_t at = tok_.scan + 1;
    tok_.move_to(at);
    if (at >= s().size())
        throw tok_.error_at(at) << "unexpected end of file";
    if (s()[at] == '#')
        return parse_numeric_reference();
    return parse_named_reference();
}

uint32_t reader::parse_numeric_reference()
{
    std::size_t at = tok_.scan + 1;
    const std::size_t digits = at;
    while (at < s().size() && is_digit(s()[at]))
        ++at;
    if (at == digits || at >= s().size() || s()[at] != ';')
        throw tok_.error_at(at) << "non digit found in \"#\" entity code";
    uint64_t value = 0;
    for (std::size_t i = digits; i < at; ++i) {
        value = value * 10 + static_cast<uint64_t>(s()[i] - '0');
        if (value > UINT32_MAX)
            throw cast_exception();
    }
    if (value >= 256)
        throw tok_.error_at(at) << "UTF unsuppored";
    tok_.move_to(at + 1);
    return static_cast<uint32_t>(value);
}

uint32_t reader::parse_named_reference()
{
    std::size_t at = tok_.scan;
    if (!is_letter(s()[at]))
        throw tok_.error_at(at) << "expected entity code";
    const std::size_t name = at;
    while (at < s().size() && is_letter(s()[at]))
        ++at;
    if (at >= s().size() || s()[at] != ';')
        throw tok_.error_at(at) << "non letter found in entity code";
    const auto& table = tok_.references();
    const auto found = table.find(s().substr(name, at - name));
    if (found == table.end())
        throw tok_.error_at(at) << "unknown entity code";
    tok_.move_to(at + 1);
    return found->second;
}

} // namespace

document::document(const std::string& source_name, std::string text)
{
    reader(source_name, std::move(text), *this).parse();
}

} // namespace stx::xml
