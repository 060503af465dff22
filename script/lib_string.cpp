// The string library. Positions and counts are UTF-8 code points, position 0
// the first character. Counts are truncated to int and limited to 0..length.
// Regular expressions use the ECMAScript grammar; a bad pattern, or a match
// that reaches the matcher's bounds, is a script error, never a hang or a crash.
#include "script/lib_internal.h"

#include "script/args.h"
#include "util/regex.h"
#include "util/string_utf8.h"

#include <memory>
#include <string>

using namespace lualib;
namespace utf8 = stx::string_utf8;

namespace {

// The subject's interned bytes. A text that interning found to be plain ASCII has one
// character per byte, so it needs no UTF-8 scan and no copy.
struct Subject {
    std::string_view bytes;
    bool ascii;

    size_t Length() const { return ascii ? bytes.size() : utf8::length(std::string(bytes)); }
    size_t CharIndex(size_t byte_index) const
    {
        return ascii ? byte_index : utf8::char_index(std::string(bytes), byte_index);
    }
};

Subject ReadSubject(LuaArgs& a)
{
    const bool ascii = a.Peek().IsString() && a.Peek().s->ascii;
    return {a.String(), ascii};
}

// Pushes count characters from position on (both within the subject).
void PushChars(LuaState* L, const Subject& subject, size_t position, size_t count)
{
    if (subject.ascii)
        PushText(L, subject.bytes.substr(position, count));
    else
        PushText(L, utf8::substr(std::string(subject.bytes), position, count));
}

// The subject and a count limited to 0..its length.
struct TextAndCount {
    Subject subject;
    size_t length;
    size_t count;
};

TextAndCount TextWithCount(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    TextAndCount r{ReadSubject(a), 0, 0};
    const int32_t n = a.Int();
    r.length = r.subject.Length();
    r.count = n < 0 ? 0 : std::min(static_cast<size_t>(n), r.length);
    return r;
}

int string_is(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    L->PushBoolean(a.Type() == LUA_TSTRING);
    return 1;
}

int string_length(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    L->PushNumber(static_cast<float>(ReadSubject(a).Length()));
    return 1;
}

int string_left(LuaState* L)
{
    const TextAndCount a = TextWithCount(L);
    PushChars(L, a.subject, 0, a.count);
    return 1;
}

int string_right(LuaState* L)
{
    const TextAndCount a = TextWithCount(L);
    PushChars(L, a.subject, a.length - a.count, a.count);
    return 1;
}

int string_advance(LuaState* L)
{
    const TextAndCount a = TextWithCount(L);
    PushChars(L, a.subject, a.count, a.length - a.count);
    return 1;
}

int string_find(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    const Subject text = ReadSubject(a);
    const std::string_view part = a.String();
    const size_t at = text.bytes.find(part);
    if (at == std::string::npos) {
        L->PushNumber(-1.0f);
        return 1;
    }
    L->PushNumber(static_cast<float>(text.CharIndex(at)));
    return 1;
}

int string_section(LuaState* L)
{
    LuaArgs a(L);
    a.Count(3);
    const Subject text = ReadSubject(a);
    const int64_t start = a.Int();
    const int64_t count = a.Int();
    if (count <= 0) {
        PushText(L, "");
        return 1;
    }
    const int64_t length = static_cast<int64_t>(text.Length());
    const int64_t from = std::clamp<int64_t>(start, 0, length);
    const int64_t to = std::min(start + count, length);
    if (to <= from) {
        PushText(L, "");
        return 1;
    }
    PushChars(L, text, static_cast<size_t>(from), static_cast<size_t>(to - from));
    return 1;
}

// Very long patterns are refused: compiling them costs in proportion.
constexpr size_t kMaxPatternBytes = 8192;

std::unique_ptr<stx::regex> CompilePattern(LuaState* L, const std::string& pattern)
{
    if (pattern.size() > kMaxPatternBytes)
        L->RaiseError("Regular expression too long");
    auto expression = std::make_unique<stx::regex>(pattern);
    if (!expression->valid())
        L->RaiseError("Invalid regular expression \"" + pattern + "\"");
    return expression;
}

// A match that reaches the matcher's bounds, or the script's run-time limit.
[[noreturn]] void MatchLimitError(LuaState* L, const std::string& pattern)
{
    if (L->RunTimeLimitPassed())
        L->RaiseError("Run time limit reached");
    L->RaiseError("Regular expression \"" + pattern + "\" could not be matched");
}

int string_regmatch(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    const std::string text(a.String());
    const std::string pattern(a.String());
    const auto expression = CompilePattern(L, pattern);
    const stx::regex::outcome result = expression->full_match(text, [L] { return !L->RunTimeLimitPassed(); });
    if (result == stx::regex::outcome::limit)
        MatchLimitError(L, pattern);
    L->PushBoolean(result == stx::regex::outcome::match);
    return 1;
}

int string_regreplace(LuaState* L)
{
    LuaArgs a(L);
    a.Count(3);
    const std::string text(a.String());
    const std::string pattern(a.String());
    const std::string format(a.String());
    const auto expression = CompilePattern(L, pattern);
    std::string result;
    if (expression->replace_all(text, format, result, [L] { return !L->RunTimeLimitPassed(); }) ==
        stx::regex::outcome::limit)
        MatchLimitError(L, pattern);
    PushText(L, result);
    return 1;
}

// Every occurrence of from replaced by to, the search going on after each
// inserted text so that it is never searched again. An empty from changes
// nothing (it would match everywhere without end).
int string_replace(LuaState* L)
{
    LuaArgs a(L);
    a.Count(3);
    std::string text;
    if (a.Type() == LUA_TSTRING)
        text = std::string(a.String());
    else if (!a.IsNil())
        a.TypeError("String", "Nil");
    const std::string from(a.At(2).String());
    const std::string to(a.String());
    if (from.empty()) {
        PushText(L, text);
        return 1;
    }
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    PushText(L, text);
    return 1;
}

} // namespace

void lualib::OpenString(LuaState* L)
{
    static const LibFunction functions[] = {
        {"is", string_is},           {"length", string_length},   {"left", string_left},
        {"right", string_right},     {"advance", string_advance}, {"find", string_find},
        {"section", string_section}, {"regmatch", string_regmatch},
        {"regreplace", string_regreplace}, {"replace", string_replace},
    };
    RegisterLibrary(L, "string", functions);
}
