// The directives of the lexer: lines whose first character is "#" include files, define
// substitutions, override the source name and mark files as included once.
#include <string>

#include "script/state.h"
#include "script/lexer.h"

namespace {

// Includes nested deeper than this are taken for an include cycle.
constexpr int kMaxIncludeDepth = 200;

bool IsNameChar(int c)
{
    // Takes the lexer's int character, so the -1 at the end of input is no name character and ends
    // the loops that gather names.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
bool IsBlank(int c) { return IsSpace(c) && c != '\n' && c != '\r'; }
bool IsLineEnd(int c) { return c == '\r' || c == '\n' || c == -1; }

// Everything up to and including the last "/" or "\".
std::string FolderPart(const std::string& name)
{
    // "a/b/c.lua" gives "a/b/" and a bare "c.lua" gives an empty string. The kept slash lets
    // Include join folder and name directly.
    std::size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string ReadRestOfLine(LuaLexer& lex)
{
    std::string text;
    // Stops on the line end without consuming it, which leaves it to the caller. Trailing blanks
    // stay in the text.
    while (!IsLineEnd(lex.current)) {
        text.push_back(static_cast<char>(lex.current));
        lex.Advance();
    }
    return text;
}

void Include(LuaLexer& lex)
{
    lex.Advance();
    while (IsSpace(lex.current))
        lex.Advance();
    if (lex.current != '<' && lex.current != '"')
        lex.Error("Include must use <> or \"\"", "#include", lex.CurrentLine());
    const int close = lex.current == '<' ? '>' : '"';
    lex.Advance();
    std::string name;
    while (lex.current != close && !IsLineEnd(lex.current)) {
        name.push_back(static_cast<char>(lex.current));
        lex.Advance();
    }
    if (name.empty())
        lex.Error("Empty Include", "#include", lex.CurrentLine());
    if (lex.current != close)
        lex.Error(close == '>' ? "Expected '>' to end Include" : "Expected '\"' to end Include", "#include",
                  lex.CurrentLine());
    // The closing character is consumed: the stream now stands at the character after it.

    const std::string& including = lex.Top().folder;
    // In the folder "ui/", the quoted name "x/a.lua" becomes "ui/x/a.lua", while <x/a.lua> is used
    // as written. The path is not normalized, so two spellings of one file are different entries
    // for once.
    std::string path = close == '>' ? name : including + name;
    std::string folder = including + FolderPart(name);
    LuaString* path_string = lex.G->NewString(path.data(), path.size());
    if (lex.once.count(path_string) != 0) {
        // Skips the file before it is opened; this step leaves the closing character so that
        // lexing goes on in the including file.
        lex.Advance();
        return;
    }
    // With 199 streams open one more fits; at 200 the include is refused before the file is read,
    // which ends a cycle.
    if (static_cast<int>(lex.streams.size()) >= kMaxIncludeDepth)
        lex.LimitError(kMaxIncludeDepth, "nested includes");
    std::size_t length = 0;
    std::unique_ptr<char[]> bytes;
    // The unique_ptr frees with delete[], so the reader must return an array made with new[]. Null
    // means failure, so an empty file needs a non-null pointer and length 0.
    if (lex.G->include_reader != nullptr)
        bytes.reset(lex.G->include_reader(path.c_str(), &length));
    if (!bytes)
        lex.Error("Couldn't open included file", "#include", lex.CurrentLine());

    LuaIncludeStream stream;
    stream.names.push_back({path_string, 1});
    LuaIncludeSegment segment;
    segment.start = reinterpret_cast<const unsigned char*>(bytes.get());
    segment.pos = segment.start;
    segment.end = segment.start + length;
    segment.owned = std::move(bytes);
    stream.segments.push_back(std::move(segment));
    stream.folder = std::move(folder);
    // The reference `including` points into the streams, which this push may move, so it must not
    // be used from here on.
    lex.streams.push_back(std::move(stream));
    lex.SourceChanged();
    lex.Advance();
}

void Define(LuaLexer& lex)
{
    lex.Advance();
    std::string name;
    while (IsNameChar(lex.current)) {
        name.push_back(static_cast<char>(lex.current));
        lex.Advance();
    }
    if (name.empty())
        lex.Error("Empty define", "#define", lex.CurrentLine());
    while (IsBlank(lex.current))
        lex.Advance();
    std::string text = ReadRestOfLine(lex);
    // "#define F(x) 1" ends the name at the parenthesis and stores "(x) 1" under F. The text may
    // be empty.
    lex.definitions[lex.G->NewString(name.data(), name.size())] =
        lex.G->NewString(text.data(), text.size());
}

// Returns true when the line end was consumed, so the next line has begun.
bool PushFileName(LuaLexer& lex)
{
    while (IsBlank(lex.current))
        lex.Advance();
    std::string name = ReadRestOfLine(lex);
    if (name.empty())
        lex.Error("Empty Push File Name", "#pushfilename", lex.CurrentLine());
    lex.Top().names.push_back({lex.G->NewString(name.data(), name.size()), 1});
    lex.SourceChanged();
    if (lex.current == '\r')
        lex.Advance();
    if (lex.current != '\n')
        return false;
    lex.Advance();
    return true;
}

void PopFileName(LuaLexer& lex)
{
    std::vector<LuaIncludeName>& names = lex.Top().names;
    if (names.size() == 1)
        lex.Error("No file name override to pop", "#popfilename", lex.CurrentLine());
    long long lines = names.back().line;
    // Lines counted under the override go back to the name below, plus one: 10 below and 4 on top
    // give 15. The sum is long long so that it can't overflow before the limit test.
    long long below = names[names.size() - 2].line + lines + 1;
    if (below >= 2147483646)
        lex.LimitError(2147483645, "lines in a chunk");
    names.pop_back();
    names.back().line = static_cast<int>(below);
    lex.SourceChanged();
}

}  // namespace

void LuaLexer::Directive()
{
    for (;;) {
        Advance();
        std::string word;
        while (IsNameChar(current)) {
            word.push_back(static_cast<char>(current));
            Advance();
        }
        // The space is required: "#include<a>" fails this test and ends in the error branch below.
        if (word == "include" && IsSpace(current)) {
            Include(*this);
        } else if (word == "define" && IsSpace(current)) {
            Define(*this);
        } else if (word == "pushfilename") {
            // The consumed line end starts a new line, which may hold a directive too.
            if (PushFileName(*this) && current == '#')
                continue;
        } else if (word == "popfilename") {
            PopFileName(*this);
        } else if (word == "once") {
            // Include looks up the path it builds in this set, so a later include is skipped only
            // if that path matches the name stored here.
            once.insert(CurrentSource());
        } else {
            Error("Invalide Preprocessor Directive", word, CurrentLine());
        }
        return;
    }
}
