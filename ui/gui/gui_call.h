// Calls of script handlers from the GUI.
#pragma once

#include "script/object_ref.h"
#include "script/state.h"

template <class PushArguments>
bool GUICallHandler(LuaState* L, const CLuaObjectRef& handler, const char* name, PushArguments push_arguments)
{
    if (handler.IsEmpty())
        return true;
    LuaStackGuard guard(L);
    L->PushObjectRef(handler); // the value is on the stack: the handler may drop its reference
    const int before = L->GetTop();
    push_arguments(L);
    return L->CallFunction(name, L->GetTop() - before, 0) == 0;
}
