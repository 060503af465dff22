// Fuzz driver for LuaState::Compile: the input bytes choose tokens and directive lines
// from a vocabulary, so that most inputs get past the lexer and reach the parser and
// the code generator. Every compilation must end with no message and result 0, or with
// exactly one message and result 1; a successful one is then dumped and symbolically
// executed at every instruction and register.
//
// Built with clang and -fsanitize=fuzzer it is a libFuzzer target; otherwise main()
// feeds it random inputs: compile_fuzz [iterations] [seed].
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "script/dump.h"
#include "script/opcodes.h"
#include "script/state.h"
#include "script/vm_access.h"
#include "script/symbolic.h"
#include "testsupport/fuzz_log.h"

namespace {

const char* const kVocabulary[] = {
    "and", "break", "do", "else", "elseif", "end", "false", "for", "function", "if", "in", "local", "var", "keep",
    "nil", "not", "or", "repeat", "return", "then", "true", "until", "while", "x", "y", "t", "self", "arg", "A",
    "B", "f", "0", "1", "2.5", "1e3", "1e", "1..", ".5", "'s'", "\"q\\n\"", "'\\300'", "[[long\n]]", "--c\n",
    "--[[c]]", "+", "-", "*", "/", "^", "..", "...", "==", "~=", "!=", "<", "<=", ">", ">=", "=", "(", ")", "{",
    "}", "[", "]", ";", ":", ",", ".", "#", "!", "~", "\n", " ", "\r\n", "+=", "-=", "*=", "/=",
    "\n#include \"a.fus\"\n", "\n#include <b.fus>\n", "\n#include \"self.fus\"\n", "\n#include \"none\"\n",
    "\n#include\n", "\n#include \"\n", "\n#define A B\n", "\n#define B A\n", "\n#define A A A\n",
    "\n#define C (C)\n", "\n#define\n", "\n#define  X\n", "\n#pushfilename p.fus\n", "\n#pushfilename\n",
    "\n#popfilename\n", "\n#once\n", "\n#bogus\n", "\x01", "\xff", "'", "\"", "[[",
};
constexpr std::size_t kVocabularySize = sizeof kVocabulary / sizeof kVocabulary[0];

char* Reader(const char* name, std::size_t* length)
{
    const char* text = nullptr;
    if (std::strcmp(name, "a.fus") == 0)
        text = "x = 1\n#define A 2\nfunction f() return A end\n";
    else if (std::strcmp(name, "b.fus") == 0)
        text = "y = {1, 2, t = 3}\n#once\n#include <b.fus>\n";
    else if (std::strcmp(name, "self.fus") == 0)
        text = "x = x\n#include \"self.fus\"\n";
    if (text == nullptr)
        return nullptr;
    std::size_t n = std::strlen(text);
    char* bytes = new char[n + 1];
    std::memcpy(bytes, text, n + 1);
    *length = n;
    return bytes;
}

int g_messages = 0;

void Hook(const char* text)
{
    ++g_messages;
    if (std::strncmp(text, "Compile Error on line ", 22) != 0 && std::strncmp(text, "Lua Internal Error ", 19) != 0) {
        std::fprintf(stderr, "unexpected message: %s\n", text);
        std::abort();
    }
}

// Names the function of every call, as a traceback would, and every register at the end.
void Check(const LuaProto& p)
{
    (void)LuaDumpProto(p);
    std::string name;
    int size = static_cast<int>(p.code.size());
    for (int pc = 0; pc < size; ++pc) {
        LuaOpCode op = lua_code::GetOp(p.code[pc]);
        if (op == OP_CALL || op == OP_TAILCALL)
            (void)LuaGetObjectName(p, pc, lua_code::GetA(p.code[pc]), name);
    }
    for (int reg = 0; reg < p.max_stack_size; ++reg)
        (void)LuaGetObjectName(p, size, reg, name);
    for (const LuaProto* nested : p.protos)
        Check(*nested);
}

std::string Soup(const std::uint8_t* data, std::size_t size)
{
    std::string text;
    for (std::size_t i = 0; i < size; ++i)
        text += kVocabulary[data[i] % kVocabularySize];
    return text;
}

void CompileOnce(const std::string& text)
{
    LuaGlobalState g;
    g.message_hook = &Hook;
    g.include_reader = &Reader;
    g.CreateReservedWords();
    LuaState L;
    L.InitStack(&g, g.NewTable());
    g_messages = 0;
    int result = L.Compile(text.data(), text.size(), "fuzz.fus");
    if ((result == 0 && g_messages != 0) || (result == 1 && g_messages != 1) || result < 0 || result > 1) {
        std::fprintf(stderr, "result %d with %d messages\n", result, g_messages);
        std::abort();
    }
    if (result == 0)
        Check(*LuaVM::top(&L)[-1].f->proto);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz_support::quiet_program_log(); // never the user's own log, and never a growing one
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte chooses raw text or a token soup.
    if (size > 0 && data[0] < 32)
        CompileOnce(std::string(reinterpret_cast<const char*>(data) + 1, size - 1));
    else
        CompileOnce(Soup(data, size));
    return 0;
}

#ifndef BRX_LIBFUZZER
int main(int argc, char** argv)
{
    long iterations = argc > 1 ? std::atol(argv[1]) : 100000;
    unsigned seed = argc > 2 ? static_cast<unsigned>(std::atol(argv[2])) : 1;
    std::mt19937 random(seed);
    std::vector<std::uint8_t> input;
    for (long i = 0; i < iterations; ++i) {
        input.resize(random() % 200);
        for (std::uint8_t& byte : input)
            byte = static_cast<std::uint8_t>(random());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    std::printf("%ld inputs compiled\n", iterations);
    return 0;
}
#endif
