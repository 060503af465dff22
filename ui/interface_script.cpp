/*
 * GetCallBack pushes exactly one value even when the global CallBack is no table, and each call
 * looks that table up afresh, so a script may replace it.
 */
#include "ui/interface_script.h"

namespace {

// The interface state's CallBack table, or null.
LuaTable* CallBackTable(LuaState* state)
{
    const LuaValue& table = state->GlobalValue("CallBack");
    return table.IsTable() ? table.t : nullptr;
}

} // namespace

void GetCallBack(LuaState* state, const char* name)
{
    LuaTable* table = CallBackTable(state);
    state->Push(table ? table->Get(state->StringValue(name)) : LuaValue());
}

void ClearCallBack(LuaState* state, const char* name)
{
    if (LuaTable* table = CallBackTable(state))
        table->Set(state->StringValue(name), LuaValue());
}
