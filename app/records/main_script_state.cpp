/*
 * Keeps the one LuaState in a function-local static owner, so references handed out earlier dangle
 * once CloseMainScriptState() has reset it.
 */
#include "app/records/main_script_state.h"

#include <memory>

#include "script/state.h"

namespace {

std::unique_ptr<LuaState>& held_state()
{
    static std::unique_ptr<LuaState> state;
    return state;
}

} // namespace

LuaState& main_script_state()
{
    std::unique_ptr<LuaState>& state = held_state();
    if (!state)
        state = std::make_unique<LuaState>();
    return *state;
}

void CloseMainScriptState() { held_state().reset(); }
