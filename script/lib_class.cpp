// The class library and its stack objects: plain tables {_class = "stack",
// _last = n, [1..n] = elements} carrying their own methods last, push and pop.
// All accesses are raw; a _last that is not a Number counts as 0.
#include "script/lib.h"
#include "script/lib_internal.h"
#include "script/args.h"

#include <string_view>

using namespace lualib;

namespace {

LuaValue Field(LuaState* L, LuaTable* t, const char* name)
{
    return t->Get(LuaValue::String(L->g->InternCString(name)));
}

void SetField(LuaState* L, LuaTable* t, const char* name, const LuaValue& v)
{
    t->Set(LuaValue::String(L->g->InternCString(name)), v);
}

// The receiver: a table whose _class is "stack", else the self-type error.
LuaTable* CheckStack(LuaState* L)
{
    if (L->IsTable(1)) {
        LuaTable* t = L->Slot(1)->t;
        const LuaValue c = Field(L, t, "_class");
        // Compared by length and bytes: a String may hold zero bytes.
        if (c.IsString() && std::string_view(c.s->bytes, c.s->length) == "stack")
            return t;
    }
    L->SelfTypeError("stack");
}

int32_t Last(LuaState* L, LuaTable* t)
{
    const LuaValue last = Field(L, t, "_last");
    return last.IsNumber() ? TruncateToInt(last.n) : 0;
}

void SetLast(LuaState* L, LuaTable* t, int32_t last)
{
    SetField(L, t, "_last", LuaValue::Number(static_cast<float>(last)));
}

int stack_method_last(LuaState* L)
{
    LuaArgs a(L, LuaArgs::method);
    LuaTable* t = CheckStack(L);
    a.Count(0);
    L->PushNumber(static_cast<float>(Last(L, t)));
    return 1;
}

int stack_method_push(LuaState* L)
{
    LuaArgs a(L, LuaArgs::method);
    LuaTable* t = CheckStack(L);
    a.Count(1);
    const int32_t last = Last(L, t); // below 2^31 - 1: the truncation never gives INT32_MAX
    t->SetInt(last + 1, a.Value());
    SetLast(L, t, last + 1);
    return 0;
}

int stack_method_pop(LuaState* L)
{
    LuaTable* t = CheckStack(L);
    const int32_t last = Last(L, t);
    if (last <= 0) {
        L->PushNil();
        return 1;
    }
    const LuaValue top = t->GetInt(last);
    t->SetInt(last, LuaValue());
    SetLast(L, t, last - 1);
    L->Push(top);
    return 1;
}

int class_stack(LuaState* L)
{
    L->PushNewStack();
    return 1;
}

} // namespace

int LuaState::PushNewStack()
{
    PushNewTable()
        .SetString("_class", "stack")
        .SetNumber("_last", 0.0f)
        .SetFunction("last", stack_method_last)
        .SetFunction("push", stack_method_push)
        .SetFunction("pop", stack_method_pop);
    return GetTop();
}

void lualib::OpenClass(LuaState* L)
{
    static const LibFunction functions[] = {
        {"stack", class_stack},
    };
    RegisterLibrary(L, "class", functions);
}
