// LuaState::Compile: text to a script function on the stack.
#include <vector>

#include "script/lexer.h"
#include "script/parser.h"
#include "script/state.h"

namespace {

// The main chunk's closure is made here, not by a CLOSURE instruction, so its keep
// variables get their cells here, holding their constant initial values.
LuaClosure* MakeMainClosure(LuaGlobalState* g, LuaProto* main, const std::vector<LuaValue>& keeps)
{
    LuaClosure* closure = g->NewClosure(main);
    for (std::size_t i = 0; i < keeps.size(); ++i) {
        LuaUpValue* cell = g->NewUpValue();
        cell->value = keeps[i];
        closure->Keep(static_cast<uint32_t>(i)) = cell;
    }
    return closure;
}

}  // namespace

int LuaState::Compile(const char* text, size_t length, const char* chunk_name)
{
    if (chunk_name == nullptr)
        chunk_name = "?";
    int result = 0;
    try {
        LuaLexer lexer;
        lexer.Open(g, text, length, chunk_name);
        std::vector<LuaValue> keeps;
        LuaProto* main = LuaParseChunk(lexer, keeps);
        main->line_defined = -1;
        lexer.Close();
        Push(LuaValue::Function(MakeMainClosure(g, main, keeps)));
    } catch (const LuaException&) {
        // Everything made so far is listed in the universe and goes at the next collection.
        result = 1;
    }
    g->CheckCollection();
    return result;
}
