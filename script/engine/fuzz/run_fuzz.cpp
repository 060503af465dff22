// Compiles and runs arbitrary scripts under a small run-time limit, with the
// standard library and the engine's globals: the input bytes pick statements
// and expressions from a vocabulary (or, when the first byte is below 32, are
// the script text). Every run must end, as a success or a script error, with
// the state back at its base: no call record and no value left, and a
// collection afterwards must find a sound heap.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/engine/globals.h"
#include "script/state.h"
#include "testsupport/fuzz_log.h"

namespace {

const char* const kVocabulary[] = {
    " local t = {1, 2, x = 3} ", " local s = 'ab' ", " x = 1 ", " DeclareGlobal('g', 1) ", " g = g ",
    " for i = 1, 50 do ", " while true do ", " repeat ", " until true ", " if t then ", " else ", " end ",
    " break ", " return ", " function f(a, b) ", " local function h(...) return arg end ",
    " f = function() return f end ", " f() ", " f(f) ", " h(1, 2) ", " t[1] = nil ", " t.x = t ",
    " t[t] = 1 ", " for v, k in t do t[k] = nil end ", " for v, k in t do t[k .. 1] = v end ", " s = s .. s ",
    " s = s .. 1 ", " x = x + 1 ", " x = x / 0 ", " x = -x ^ 2 ", " x = s < s ", " x = t == t ",
    " x = not x ", " x = x and s or t ", " x = string.regmatch(s, '(a|b)*') ", " x = string.regmatch(s, '(a*)*c') ",
    " x = string.regreplace(s, 'a*', '<$&$1$`$\\'$$>') ", " x = string.regreplace(s, '(', '') ",
    " x = string.replace(s, 'a', 'aa') ", " x = string.find(s, 'b') ", " x = string.section(s, 1, 2) ",
    " x = string.length(s) ", " x = table.copy(t) ", " x = table.count(t) ", " table.markreadonly(t) ",
    " table.markstrick(t) ", " x = table.unpack(t) ", " for k, v in table.pair(t) do end ", " x = math.sqrt(-1) ",
    " x = math.clamp(x, 1, 2) ", " x = number.from(s) ", " x = NumtoLetter(x) ", " x = Random(1, 6) ",
    " x = RollDice(3, 6) ", " throw_error('e') ", " x = pick_return(1, 2, 3) ", " x = get_type_name(t) ",
    " x = stack:new() ", " x = DoFile('none.fus') ", " keep k = 1 ", " var v = 2 ", " v = v + 1 ", " (",
    " )", " ,", " [", " ]", " {", " }", " .", " :", " =", " +=", " 1", " 'q'", " nil", " true", " ...",
};
constexpr std::size_t kVocabularySize = sizeof kVocabulary / sizeof kVocabulary[0];

void IgnoreMessage(const char*) {}

std::string Soup(const uint8_t* data, size_t size)
{
    std::string text;
    for (size_t i = 0; i < size; ++i)
        text += kVocabulary[data[i] % kVocabularySize];
    return text;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::quiet_program_log(); // never the user's own log, and never a growing one
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text = size > 0 && data[0] < 32
                                 ? std::string(reinterpret_cast<const char*>(data) + 1, size - 1)
                                 : Soup(data, size);
    LuaState L;
    L.Open();
    L.g->message_hook = &IgnoreMessage;
    LuaSetUp_Globals(&L);
    L.time_limit_ms = 5;
    const int result = L.RunString(text.c_str(), "fuzz.fus");
    if (result < 0 || result > 3 || L.CallDepth() != 0 || L.GetTop() != 0) {
        std::fprintf(stderr, "run ended with %d, call depth %d, top %d\n", result, L.CallDepth(), L.GetTop());
        std::abort();
    }
    L.g->FullCollection();
    return 0;
}
