/*
 * Splits a text into tokens under a set of options, keeping one current token at a time. A read
 * skips white space if asked, marks the token start, picks a reader by the first byte and records
 * where that reader stopped. The readers advance the shared scan offset and set the kind; string
 * contents also go to the buffer. Line number and line start change together, and columns and
 * error positions are computed from them.
 */
#include "util/xml_tokenizer.h"

#include <cctype>

namespace stx {
namespace {

bool is_letter(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

bool is_hex_digit(char c)
{
    return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

bool is_name_byte(char c)
{
    return is_letter(c) || is_digit(c) || c == '_';
}

} // namespace

// No token is read here: kind stays end_of_text until the first next_token call. The source must
// not be null, since its first line is read at once.
tokenizer::tokenizer(std::shared_ptr<const tokenizer_source> src,
                     std::shared_ptr<const tokenizer_options> opts)
{
    source = std::move(src);
    options = std::move(opts);
    line = source->first_line;
}

void tokenizer::count_line(std::size_t next_line_start)
{
    ++line;
    line_start = next_line_start;
}

// An offset behind the scan changes nothing, and one past the end stops at the end. The current
// token's kind and range are left alone.
void tokenizer::move_to(std::size_t offset)
{
    const std::string& s = text();
    if (offset > s.size())
        offset = s.size();
    for (std::size_t i = scan; i < offset; ++i)
        if (s[i] == '\n')
            count_line(i + 1);
    if (offset > scan)
        scan = offset;
}

void tokenizer::skip_white_space()
{
    const std::string& s = text();
    while (scan < s.size() && std::isspace(static_cast<unsigned char>(s[scan]))) {
        // A line break that is to be a token must stay unread here; a carriage return without a
        // line feed after it is still skipped.
        if (options->line_breaks_are_tokens) {
            if (s[scan] == '\n')
                return;
            if (s[scan] == '\r' && scan + 1 < s.size() && s[scan + 1] == '\n')
                return;
        }
        if (s[scan] == '\n')
            count_line(scan + 1);
        ++scan;
    }
}

void tokenizer::next_token_without_skipping()
{
    skip_once_suppressed_ = true;
    next_token();
}

void tokenizer::next_token()
{
    // A line break token belongs to the line it ends, so that line is counted only when the token
    // is left behind. Counting it at once would put line_start past token_start and spoil the
    // column.
    if (kind == token_kind::line_break)
        count_line(token_end);
    const bool skip = options->skip_white_space && !skip_once_suppressed_;
    skip_once_suppressed_ = false;
    if (skip)
        skip_white_space();

    const std::string& s = text();
    token_start = scan;
    buffer.clear();
    if (scan >= s.size()) {
        kind = token_kind::end_of_text;
        token_end = scan;
        return;
    }
    const char c = s[scan];
    if (c == '\n' || (c == '\r' && scan + 1 < s.size() && s[scan + 1] == '\n')) {
        scan += c == '\n' ? 1 : 2;
        kind = token_kind::line_break;
    } else if (is_letter(c) || c == '_' ||
               (is_digit(c) && !options->identifiers_start_with_letter)) {
        // Unless identifiers must start with a letter, a leading digit lands here too, so 12 and
        // 12ab are both identifiers.
        read_identifier();
    } else if (is_digit(c) || (c == '-' && options->negative_numbers && scan + 1 < s.size() &&
                               is_digit(s[scan + 1]))) {
        read_number();
    } else if (c == '\'' && options->single_quoted_strings) {
        read_string(c, options->single_quote_escape);
    } else if (c == '"' && options->double_quoted_strings) {
        read_string(c, options->double_quote_escape);
    } else {
        read_symbol();
    }
    token_end = scan;
}

void tokenizer::read_identifier()
{
    const std::string& s = text();
    while (scan < s.size() && is_name_byte(s[scan]))
        ++scan;
    kind = token_kind::identifier;
    if (options->booleans) {
        std::string_view word(s.data() + token_start, scan - token_start);
        if (word == "true" || word == "false")
            kind = token_kind::boolean;
    }
}

void tokenizer::read_number()
{
    const std::string& s = text();
    if (s[scan] == '-')
        ++scan;
    if (options->hexadecimal_numbers && s[scan] == '0' && scan + 1 < s.size() &&
        (s[scan + 1] == 'x')) {
        scan += 2;
        if (scan >= s.size() || !is_hex_digit(s[scan]))
            throw error() << "unexpected end of file expected hex digits";
        while (scan < s.size() && is_hex_digit(s[scan]))
            ++scan;
        kind = token_kind::hexadecimal;
        return;
    }
    // With the decimal point allowed, 1.2.3 gives the decimal 1.2 and stops at the second point.
    bool point = false;
    while (scan < s.size()) {
        if (is_digit(s[scan])) {
            ++scan;
        } else if (s[scan] == '.' && options->decimal_point && !point) {
            point = true;
            ++scan;
        } else {
            break;
        }
    }
    kind = point ? token_kind::decimal : token_kind::integer;
}

void tokenizer::read_string(char quote, const tokenizer_options::escape_handler& escape)
{
    const std::string& s = text();
    ++scan;
    for (;;) {
        if (scan >= s.size())
            throw error() << "unexpected end of file inside a string";
        const char c = s[scan];
        if (c == quote) {
            ++scan;
            break;
        }
        if (c == '\n')
            throw error() << "unexpected line break inside a string";
        // The backslash is passed first because the handler reads on from scan; whatever it does
        // not move past is read again as content. Without a handler the backslash is stored as it
        // is, and a quote after it ends the string.
        ++scan;
        if (c == '\\' && escape)
            buffer += escape(*this);
        else
            buffer += c;
    }
    kind = quote == '\'' ? token_kind::single_quoted : token_kind::double_quoted;
}

void tokenizer::read_symbol()
{
    const std::string& s = text();
    // The longest match wins whatever the order of the set, and with no match the token is one
    // byte. In XML, <!-- is taken whole although < alone would also be a symbol.
    std::size_t longest = 1;
    for (const std::string& symbol : options->symbols)
        if (symbol.size() > longest && s.compare(scan, symbol.size(), symbol) == 0)
            longest = symbol.size();
    scan += longest;
    kind = token_kind::symbol;
}

std::string tokenizer::token_text() const
{
    if (kind == token_kind::single_quoted || kind == token_kind::double_quoted)
        return buffer;
    return text().substr(token_start, token_end - token_start);
}

bool tokenizer::token_equals(std::string_view t) const
{
    if (kind == token_kind::single_quoted || kind == token_kind::double_quoted)
        return buffer == t;
    return std::string_view(text()).substr(token_start, token_end - token_start) == t;
}

bool tokenizer::is_symbol(char c) const
{
    // Matches one-byte symbols only, so the XML symbol /> does not pass for a slash.
    return kind == token_kind::symbol && token_end == token_start + 1 && text()[token_start] == c;
}

void tokenizer::expect_symbol(char c) const
{
    if (!is_symbol(c))
        throw error() << "expected " << "symbol" << " of " << c;
}

int tokenizer::token_column() const
{
    // Columns count bytes from 1: a token at offset 7 on a line starting at 5 is in column 3.
    return static_cast<int>(token_start - line_start) + 1;
}

parsing_exception tokenizer::error() const
{
    return parsing_exception(token_line(), token_column(), source->name);
}

parsing_exception tokenizer::error_at(std::size_t offset) const
{
    return parsing_exception(line, static_cast<int>(offset - line_start) + 1, source->name);
}

namespace xml {
namespace {

std::shared_ptr<const tokenizer_options> xml_options()
{
    static const std::shared_ptr<const tokenizer_options> options = [] {
        auto o = std::make_shared<tokenizer_options>();
        // No string options are set, so quotes come out as one-byte symbols. Digits start
        // identifiers: 1.0 is read as 1, a point and 0.
        o->symbols = {"<?xml", "?>", "<!--", "<![CDATA[", "</", "/>"};
        o->skip_white_space = true;
        return std::shared_ptr<const tokenizer_options>(std::move(o));
    }();
    return options;
}

std::shared_ptr<const tokenizer_source> make_source(std::string name, std::string text)
{
    auto source = std::make_shared<tokenizer_source>();
    source->name = std::move(name);
    source->text = std::move(text);
    return source;
}

} // namespace

tokenizer::tokenizer(std::string source_name, std::string text)
    : stx::tokenizer(make_source(std::move(source_name), std::move(text)), xml_options())
{
}

const std::map<std::string, unsigned>& tokenizer::references() const
{
    static const std::map<std::string, unsigned> table = {
        {"apos", 39}, {"quot", 34}, {"amp", 38}, {"lt", 60}, {"gt", 62}, {"nbsp", 160},
    };
    return table;
}

} // namespace xml
} // namespace stx
