// Runs one script file in a fresh universe, for the interpreter comparison in
// compare.sh. "print" writes its arguments separated by tabs; numbers are written
// with "%.14g" so that integral results read as a standard Lua interpreter prints them.
#include "script/state.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

void ToStderr(const char* text) { std::fputs(text, stderr); }

int Print(LuaState* L)
{
    const int n = L->GetTop();
    for (int i = 1; i <= n; ++i) {
        if (i > 1)
            std::fputc('\t', stdout);
        if (L->IsNumber(i))
            std::printf("%.14g", static_cast<double>(L->ToNumber(i)));
        else if (L->IsNil(i))
            std::fputs("nil", stdout);
        else
            std::fputs(L->ToString(i), stdout);
    }
    std::fputc('\n', stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SCRIPT\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    std::stringstream text;
    text << in.rdbuf();
    LuaState L;
    L.Open();
    L.g->message_hook = &ToStderr;
    L.RegisterFunction("print", &Print);
    return L.RunString(text.str().c_str(), argv[1]) == 0 ? 0 : 1;
}
