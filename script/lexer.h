// The script lexer with its built-in preprocessor.
//
// One LuaLexer serves one compilation on the thread that owns the universe. The text
// of the chunk is borrowed (the caller keeps it); included files are read whole through
// the universe's include reader and owned by their stream until it is closed. Every
// error is reported once through the universe's message hook and then thrown as
// LuaException with code 3; Close (also run by the destructor) frees whatever is left.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "script/string.h"

class LuaGlobalState;
struct LuaFuncState;

inline std::string LuaStringText(const LuaString* s) { return std::string(s->c_str(), s->length); }

// Token codes above the single-character tokens (which use their own byte value).
enum LuaTokenCode : int {
    TK_AND = 257,
    TK_BREAK,
    TK_DO,
    TK_ELSE,
    TK_ELSEIF,
    TK_END,
    TK_FALSE,
    TK_FOR,
    TK_FUNCTION,
    TK_IF,
    TK_IN,
    TK_LOCAL,
    TK_VAR,
    TK_KEEP,
    TK_NIL,
    TK_NOT,
    TK_OR,
    TK_REPEAT,
    TK_RETURN,
    TK_THEN,
    TK_TRUE,
    TK_UNTIL,
    TK_WHILE,
    TK_NAME,    // 280
    TK_CONCAT,  // ..
    TK_DOTS,    // ...
    TK_EQ,      // ==
    TK_GE,      // >=
    TK_LE,      // <=
    TK_NE,      // ~= and !=
    TK_NUMBER,
    TK_STRING,
    TK_EOS,     // 289, also "no lookahead held"
};

constexpr int kLuaFirstReserved = TK_AND;
constexpr int kLuaReservedCount = TK_WHILE - TK_AND + 1;  // 23

// The reserved words in token order; number k (1..23) is token 256 + k.
extern const char* const kLuaReservedWords[kLuaReservedCount];

struct LuaToken {
    int token = TK_EOS;
    float number = 0.0f;
    LuaString* string = nullptr;  // names and strings
    std::string text;             // the text read, for numbers and strings in messages
};

// One piece of text being read: the stream's own text or a definition's replacement.
struct LuaIncludeSegment {
    const unsigned char* pos = nullptr;
    const unsigned char* start = nullptr;
    const unsigned char* end = nullptr;
    std::unique_ptr<char[]> owned;  // set for an included file's bytes
    // Definitions that are not expanded again inside this segment, so that a
    // definition that reaches itself stops instead of expanding for ever.
    std::vector<LuaString*> disabled;
};

struct LuaIncludeName {
    LuaString* name = nullptr;
    int line = 1;
};

// One source being read: the chunk itself or an included file.
struct LuaIncludeStream {
    std::vector<LuaIncludeName> names;
    std::vector<LuaIncludeSegment> segments;
    std::string folder;
};

struct LuaLexer {
    int current = -1;
    int last_line = 1;
    LuaString* last_source = nullptr;  // the source the last consumed token came from
    LuaToken t;
    LuaToken ahead;
    LuaFuncState* fs = nullptr;
    std::string buffer;
    LuaGlobalState* G = nullptr;
    std::vector<LuaIncludeStream> streams;
    std::unordered_map<LuaString*, LuaString*> definitions;
    std::unordered_set<LuaString*> once;
    long long expanded_bytes = 0; // text read through definitions so far

    LuaLexer() = default;
    LuaLexer(const LuaLexer&) = delete;
    LuaLexer& operator=(const LuaLexer&) = delete;
    ~LuaLexer() { Close(); }

    void Open(LuaGlobalState* universe, const char* text, std::size_t length, const char* chunk_name);
    void Close();

    void Next();
    void Lookahead();

    int CurrentLine() const;
    LuaString* CurrentSource() const;

    [[noreturn]] void Error(const std::string& message, const std::string& near, int line);
    [[noreturn]] void SyntaxError(const std::string& message);
    [[noreturn]] void LimitError(long long limit, const char* what);

    // The text a message shows for a token code (names and literals: their kind).
    static std::string TokenText(int token);
    // The text shown near the current token.
    std::string CurrentTokenText() const;

    // Character input, shared with the preprocessor.
    int ReadChar();
    void PushBack();
    void Advance() { current = ReadChar(); }
    void CountLine();
    void SourceChanged();
    LuaIncludeStream& Top() { return streams.back(); }
    const LuaIncludeStream& Top() const { return streams.back(); }

    // Preprocessor (preprocessor.cpp): called with "#" current after a line feed.
    void Directive();

private:
    void Scan(LuaToken& token);
    void ScanNumber(LuaToken& token);
    void ScanString(LuaToken& token, int quote);
    void ScanLongString(LuaToken* token);
    bool ScanName(LuaToken& token);
    bool EndOfStream();
    void SaveAndAdvance()
    {
        buffer.push_back(static_cast<char>(current));
        Advance();
    }
};
