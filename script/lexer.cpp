/*
 * Turns script text into tokens, one at a time, from a stack of streams that each hold a stack of
 * text segments. Open primes the first character; Next hands over the lookahead token if there is
 * one and otherwise calls Scan, which loops over white space, comments and directive lines until a
 * token is complete. ReadChar takes characters from the innermost segment, so a definition is
 * expanded by pushing its text as a new segment and scanning on. The scanning methods share
 * current, the character read but not yet used, and buffer, the text of the token being built.
 */
#include "script/lexer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

#include "script/codegen.h"
#include "script/state.h"

const char* const kLuaReservedWords[kLuaReservedCount] = {
    "and", "break", "do",  "else", "elseif", "end",    "false", "for",  "function", "if",    "in",   "local",
    "var", "keep",  "nil", "not",  "or",     "repeat", "return", "then", "true",     "until", "while",
};

namespace {

constexpr int kMaxLines = 2147483645;
// Definitions that expand into each other can double the text at every level; the text read
// through expansions is bounded so that such a chain ends as a compile error.
constexpr long long kMaxExpandedBytes = 16 * 1024 * 1024;

bool IsNameStart(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(int c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
bool IsDigit(int c) { return c >= '0' && c <= '9'; }
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The decimal text of a number to a float; false when characters other than white
// space are left over.
bool ConvertNumber(const std::string& text, float& out)
{
    const char* first = text.data();
    const char* last = first + text.size();
    // Takes the longest valid number and leaves ptr behind it. "1e" parses as 1 with "e" left
    // over, and ".5.3" as .5 with ".3" left over; the loop at the end turns both into a failure.
    auto [ptr, ec] = std::from_chars(first, last, out, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // Too large or too small for a float: the nearest float, infinity or zero.
        out = static_cast<float>(std::strtod(text.c_str(), nullptr));
        ec = std::errc();
        while (ptr < last && !IsSpace(static_cast<unsigned char>(*ptr)))
            ++ptr;
    }
    if (ec != std::errc())
        return false;
    for (; ptr < last; ++ptr)
        if (!IsSpace(static_cast<unsigned char>(*ptr)))
            return false;
    return true;
}

}  // namespace

void LuaLexer::Open(LuaGlobalState* universe, const char* text, std::size_t length, const char* chunk_name)
{
    Close();
    G = universe;
    LuaIncludeStream stream;
    stream.names.push_back({G->InternCString(chunk_name), 1});
    LuaIncludeSegment segment;
    // The segment points into the caller's text, which must stay in place until reading is over.
    segment.start = reinterpret_cast<const unsigned char*>(text);
    segment.pos = segment.start;
    segment.end = segment.start + length;
    stream.segments.push_back(std::move(segment));
    stream.folder = G->include_folder;
    streams.push_back(std::move(stream));
    last_line = 1;
    last_source = CurrentSource();
    t = LuaToken();
    ahead = LuaToken();
    buffer.clear();
    buffer.reserve(32);
    // Only the first character is read here; the first token comes with the first call of Next.
    Advance();
}

void LuaLexer::Close()
{
    streams.clear();
    definitions.clear();
    once.clear();
    expanded_bytes = 0;
}

int LuaLexer::ReadChar()
{
    for (;;) {
        LuaIncludeStream& stream = Top();
        LuaIncludeSegment& segment = stream.segments.back();
        if (segment.pos < segment.end)
            return *segment.pos++;
        // The outermost segment is never popped, so Top() keeps a segment to read from and a
        // further call gives -1 again. An inner segment that ends gives way to the text around it.
        if (stream.segments.size() == 1)
            return -1;
        stream.segments.pop_back();
    }
}

void LuaLexer::PushBack()
{
    LuaIncludeSegment& segment = Top().segments.back();
    if (segment.pos > segment.start)
        --segment.pos;
}

void LuaLexer::CountLine()
{
    // The newline is current on entry; afterwards current is the first character of the next line,
    // which Scan tests for '#'.
    Advance();
    int& line = Top().names.back().line;
    if (line + 1 >= kMaxLines + 1)
        LimitError(kMaxLines, "lines in a chunk");
    ++line;
}

int LuaLexer::CurrentLine() const { return Top().names.back().line; }

LuaString* LuaLexer::CurrentSource() const { return Top().names.back().name; }

void LuaLexer::SourceChanged()
{
    if (fs != nullptr)
        fs->RegisterSource(CurrentSource());
}

void LuaLexer::Error(const std::string& message, const std::string& near, int line)
{
    std::string text = "Compile Error on line " + std::to_string(line) + " in " +
                       LuaStringText(CurrentSource()) + ", " + message + " near '" + near + "'\r\n";
    G->Message(text.c_str());
    // Control never comes back from here, which is why callers need no break or return after an
    // error.
    throw LuaException(LuaException::CompileError);
}

void LuaLexer::SyntaxError(const std::string& message) { Error(message, CurrentTokenText(), CurrentLine()); }

void LuaLexer::LimitError(long long limit, const char* what)
{
    SyntaxError("too many " + std::string(what) + " (limit=" + std::to_string(limit) + ")");
}

std::string LuaLexer::TokenText(int token)
{
    if (token < kLuaFirstReserved)
        return std::string(1, static_cast<char>(token));
    if (token < kLuaFirstReserved + kLuaReservedCount)
        return kLuaReservedWords[token - kLuaFirstReserved];
    switch (token) {
    case TK_NAME: return "*name";
    case TK_CONCAT: return "..";
    case TK_DOTS: return "...";
    case TK_EQ: return "==";
    case TK_GE: return ">=";
    case TK_LE: return "<=";
    case TK_NE: return "~=";
    case TK_NUMBER: return "*number";
    case TK_STRING: return "*string";
    default: return "<eof>";
    }
}

std::string LuaLexer::CurrentTokenText() const
{
    switch (t.token) {
    case TK_NAME: return LuaStringText(t.string);
    case TK_NUMBER:
    case TK_STRING: return t.text;
    default: return TokenText(t.token);
    }
}

void LuaLexer::Next()
{
    last_line = CurrentLine();
    last_source = CurrentSource();
    if (ahead.token != TK_EOS) {
        t = std::move(ahead);
        ahead = LuaToken();
    } else {
        // Scanned aside, so that an error met on the way shows the token before it.
        LuaToken next;
        Scan(next);
        t = std::move(next);
    }
}

// There is room for one token only: a second call without Next in between would overwrite the
// first.
void LuaLexer::Lookahead() { Scan(ahead); }

bool LuaLexer::EndOfStream()
{
    if (streams.size() == 1)
        return false;
    streams.pop_back();
    SourceChanged();
    // current still holds the -1 of the stream that ended, so the outer one must supply a
    // character before Scan goes on.
    Advance();
    return true;
}

void LuaLexer::Scan(LuaToken& token)
{
    buffer.clear();
    token.string = nullptr;
    token.text.clear();
    for (;;) {
        switch (current) {
        case '\n':
            CountLine();
            // Between tokens, a '#' starts a directive only directly after a newline. With a blank
            // in front of it, or on the first line of the chunk, it falls to the default case and
            // becomes a token of its own.
            if (current == '#')
                Directive();
            continue;
        case '-':
            Advance();
            if (current != '-') {
                token.token = '-';
                return;
            }
            Advance();
            if (current == '[') {
                Advance();
                if (current == '[') {
                    ScanLongString(nullptr);
                    // The comment reader leaves brackets and newlines in buffer, which would
                    // otherwise begin the next token's text.
                    buffer.clear();
                    continue;
                }
            }
            // Stops in front of the newline, so that the case above counts the line and sees a
            // directive on the next one.
            while (current != '\n' && current != -1)
                Advance();
            continue;
        case '[':
            Advance();
            if (current != '[') {
                token.token = '[';
                return;
            }
            ScanLongString(&token);
            return;
        case '=':
        case '<':
        case '>': {
            int c = current;
            Advance();
            if (current != '=') {
                token.token = c;
                return;
            }
            Advance();
            token.token = c == '=' ? TK_EQ : c == '<' ? TK_LE : TK_GE;
            return;
        }
        case '~':
        case '!':
            Advance();
            if (current != '=') {
                // A lone "!" becomes the same token as "~", so the parser sees one operator for
                // both spellings.
                token.token = '~';
                return;
            }
            Advance();
            token.token = TK_NE;
            return;
        case '"':
        case '\'':
            ScanString(token, current);
            return;
        case '.':
            // Saved at once because it may begin a number: ".5" reaches ScanNumber with "."
            // already in buffer.
            SaveAndAdvance();
            if (current == '.') {
                Advance();
                if (current == '.') {
                    Advance();
                    token.token = TK_DOTS;
                    return;
                }
                token.token = TK_CONCAT;
                return;
            }
            if (!IsDigit(current)) {
                token.token = '.';
                return;
            }
            ScanNumber(token);
            return;
        case -1:
            if (EndOfStream())
                continue;
            token.token = TK_EOS;
            return;
        default:
            if (IsSpace(current)) {
                Advance();
                continue;
            }
            if (IsDigit(current)) {
                ScanNumber(token);
                return;
            }
            if (IsNameStart(current)) {
                if (ScanName(token))
                    return;
                continue;
            }
            if (std::iscntrl(current)) {
                int c = current;
                Error("invalid control char", "char(" + std::to_string(c) + ")", CurrentLine());
            }
            token.token = current;
            Advance();
            return;
        }
    }
}

// Returns false when the name was a definition: no token is filled in, and Scan goes on inside the
// pushed text.
bool LuaLexer::ScanName(LuaToken& token)
{
    // The segment the name starts in decides which definitions are switched off.
    const std::vector<LuaString*> disabled = Top().segments.back().disabled;
    while (IsNameChar(current))
        SaveAndAdvance();
    LuaString* name = G->NewString(buffer.data(), buffer.size());
    auto definition = definitions.find(name);
    if (definition != definitions.end() &&
        std::find(disabled.begin(), disabled.end(), name) == disabled.end()) {
        // The extra 1 makes an empty definition count too. The sum runs over all expansions until
        // Close, not per name.
        expanded_bytes += static_cast<long long>(definition->second->length) + 1;
        if (expanded_bytes > kMaxExpandedBytes)
            LimitError(kMaxExpandedBytes, "bytes of expanded definitions");
        // The character after the name has been read already and must come again after the
        // expansion. At -1 nothing was taken, so a step back would repeat a character already
        // used.
        if (current != -1)
            PushBack();
        LuaIncludeSegment segment;
        segment.start = reinterpret_cast<const unsigned char*>(definition->second->c_str());
        segment.pos = segment.start;
        segment.end = segment.start + definition->second->length;
        segment.disabled = disabled;
        // Each level adds its own name to those it inherits, which ends cycles: with A defined as
        // B and B as A, A expands to B, B to A, and that last A finds itself disabled and stays a
        // plain name.
        segment.disabled.push_back(name);
        Top().segments.push_back(std::move(segment));
        buffer.clear();
        Advance();
        return false;
    }
    int reserved = name->reserved;
    // A reserved word has number 1 or more, so "and" becomes 257, above every single-byte token.
    token.token = reserved > 0 ? 256 + reserved : TK_NAME;
    token.string = name;
    return true;
}

void LuaLexer::ScanNumber(LuaToken& token)
{
    // A number that began with "." takes a second "." like any other: .5..1 is as
    // ambiguous as 1..2, and .5.3 is one malformed number.
    while (IsDigit(current))
        SaveAndAdvance();
    if (current == '.') {
        SaveAndAdvance();
        if (current == '.') {
            SaveAndAdvance();
            Error("ambiguous syntax (decimal point x string concatenation)", buffer, CurrentLine());
        }
    }
    while (IsDigit(current))
        SaveAndAdvance();
    if (current == 'e' || current == 'E') {
        SaveAndAdvance();
        if (current == '+' || current == '-')
            SaveAndAdvance();
        while (IsDigit(current))
            SaveAndAdvance();
    }
    if (!ConvertNumber(buffer, token.number))
        Error("malformed number", buffer, CurrentLine());
    token.token = TK_NUMBER;
    token.text = buffer;
}

void LuaLexer::ScanString(LuaToken& token, int quote)
{
    SaveAndAdvance();
    while (current != quote) {
        switch (current) {
        case -1: Error("unfinished string", "<eof>", CurrentLine());
        case '\n': Error("unfinished string", buffer, CurrentLine());
        case '\\': {
            Advance();
            int c = current;
            switch (c) {
            case 'a': c = '\a'; break;
            case 'b': c = '\b'; break;
            case 'f': c = '\f'; break;
            case 'n': c = '\n'; break;
            case 'r': c = '\r'; break;
            case 't': c = '\t'; break;
            case 'v': c = '\v'; break;
            case '\n':
                buffer.push_back('\n');
                CountLine();
                // CountLine has moved past the newline, so the shared Advance below must be
                // skipped.
                continue;
            case -1: continue;  // reported as an unfinished string
            default:
                if (IsDigit(c)) {
                    int value = 0;
                    // At most three digits belong to the escape: \0651 is character 65 followed by
                    // "1", and \300 fails the range test. The loop has already moved past the
                    // digits, hence the continue below.
                    for (int i = 0; i < 3 && IsDigit(current); ++i) {
                        value = value * 10 + (current - '0');
                        Advance();
                    }
                    if (value > 255)
                        Error("escape sequence too large", buffer, CurrentLine());
                    buffer.push_back(static_cast<char>(value));
                    continue;
                }
            }
            // Also reached by characters with no escape meaning: \" gives the quote without ending
            // the string, and \q gives q.
            buffer.push_back(static_cast<char>(c));
            Advance();
            continue;
        }
        default: SaveAndAdvance();
        }
    }
    SaveAndAdvance();
    token.token = TK_STRING;
    // The quotes stay in buffer for the token's text and are cut off for the value: 's' gives 3
    // bytes in buffer and a value of length 1.
    token.string = G->NewString(buffer.data() + 1, buffer.size() - 2);
    token.text = buffer;
}

// Called with the second "[" current. A null token reads a long comment.
void LuaLexer::ScanLongString(LuaToken* token)
{
    buffer = "[[";
    Advance();
    // A newline right after the opening brackets is counted but not stored, so the value starts on
    // the next line.
    if (current == '\n') {
        CountLine();
    }
    // Counts inner [[ pairs still open, so that [[a[[b]]c]] ends at the last brackets with the
    // value a[[b]]c.
    int level = 0;
    for (;;) {
        switch (current) {
        case -1:
            Error(token ? "unfinished long string" : "unfinished long comment", "<eof>", CurrentLine());
        case '[':
            SaveAndAdvance();
            if (current == '[') {
                ++level;
                SaveAndAdvance();
            }
            continue;
        case ']':
            SaveAndAdvance();
            if (current == ']') {
                if (level == 0) {
                    SaveAndAdvance();
                    if (token != nullptr) {
                        token->token = TK_STRING;
                        token->string = G->NewString(buffer.data() + 2, buffer.size() - 4);
                        token->text = buffer;
                    }
                    return;
                }
                --level;
                SaveAndAdvance();
            }
            continue;
        case '\n':
            // A '#' on the next line is not looked at here, so directive lines inside a long
            // string or comment remain text.
            buffer.push_back('\n');
            CountLine();
            continue;
        default:
            if (token != nullptr)
                SaveAndAdvance();
            else
                Advance();
        }
    }
}
