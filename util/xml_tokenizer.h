// A small configurable tokenizer and the XML flavour of it.
//
// The tokenizer reads one token at a time from a text that it shares with
// whoever made it. Besides the token scan it keeps the line count and the
// start of the current line, so that callers that scan the raw text
// themselves (the XML content reader) move through move_to() and keep line
// and column right. A tokenizer is used by one thread at a time.
#pragma once

#include "util/exception.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>

namespace stx {

struct tokenizer_source {
    std::string text;
    std::string name; // used in error messages
    int first_line = 1;
};

class tokenizer;

struct tokenizer_options {
    // Reads the escape after a backslash (the scan stands just after it) and
    // returns the character to store.
    using escape_handler = std::function<char(tokenizer&)>;

    std::set<std::string> symbols; // multi-character symbols
    bool skip_white_space = false;
    bool line_breaks_are_tokens = false;
    bool booleans = false;
    bool identifiers_start_with_letter = false;
    bool negative_numbers = false;
    bool decimal_point = false;
    bool hexadecimal_numbers = false;
    bool single_quoted_strings = false;
    escape_handler single_quote_escape;
    bool double_quoted_strings = false;
    escape_handler double_quote_escape;
};

enum class token_kind {
    end_of_text = 0,
    identifier = 1,
    boolean = 2,
    integer = 3,
    decimal = 4,
    hexadecimal = 5,
    single_quoted = 6,
    double_quoted = 7,
    symbol = 8,
    line_break = 9,
};

struct tokenizer_state {
    std::shared_ptr<const tokenizer_source> source;
    std::shared_ptr<const tokenizer_options> options;
    std::size_t token_start = 0;
    std::size_t token_end = 0;
    std::size_t scan = 0;
    token_kind kind = token_kind::end_of_text;
    int line = 1;
    std::size_t line_start = 0; // offset of the first byte of the current line
    std::string buffer;         // contents of a string token
};

class tokenizer : public tokenizer_state {
public:
    tokenizer(std::shared_ptr<const tokenizer_source> source,
              std::shared_ptr<const tokenizer_options> options);
    virtual ~tokenizer() = default;

    virtual void next_token();
    // The next token as if skip white space were off.
    void next_token_without_skipping();

    const std::string& text() const { return source->text; }
    // String tokens: the unescaped contents; others: the source bytes.
    std::string token_text() const;
    bool token_equals(std::string_view text) const;
    bool is_symbol(char c) const;
    void expect_symbol(char c) const;

    int token_line() const { return line; }
    int token_column() const;
    // An exception at the current token.
    parsing_exception error() const;
    // An exception at a byte offset at or after the current line start.
    parsing_exception error_at(std::size_t offset) const;

    // Moves the scan forward to offset, counting the line feeds passed.
    void move_to(std::size_t offset);

private:
    void skip_white_space();
    void read_identifier();
    void read_number();
    void read_string(char quote, const tokenizer_options::escape_handler& escape);
    void read_symbol();
    void count_line(std::size_t next_line_start);

    bool skip_once_suppressed_ = false;
};

namespace xml {

class tokenizer : public stx::tokenizer {
public:
    tokenizer(std::string source_name, std::string text);

    // Named character references: name to code point; names are case-sensitive.
    const std::map<std::string, unsigned>& references() const;
};

} // namespace xml
} // namespace stx
