// Calls from native code into scripts, running script text, and putting a thread back in
// order after a script error.
//
// Contract: LuaState::Call lets LuaException through; CallFunction, CallFunctionUnnamed and
// RunString never do (nor does Compile, compile.cpp). They remember the current call record
// and the native-call depth on entry and restore both when a script error unwinds, so the
// caller's frame is intact and the error has been reported exactly once, by whoever raised it.
#include "script/vm.h"
#include "script/vm_access.h"

#include <string>

namespace {

// Lays out the frame above func: missing parameters nil, extra arguments into the vararg table
// (or dropped), the remaining registers nil. Returns the frame's base.
LuaValue* AdjustArguments(LuaState* L, LuaValue* func)
{
    const LuaProto* p = func->f->proto;
    const int size = p->FrameSize();
    const ptrdiff_t at = func - LuaVM::stack(L);
    const ptrdiff_t need = (func + 1 + size) - LuaVM::top(L);
    if (need > 0)
        L->EnsureStack(static_cast<int>(need));
    LuaValue* base = LuaVM::stack(L) + at + 1;
    int args = static_cast<int>(LuaVM::top(L) - base);
    const int params = p->num_params;
    for (; args < params; ++args)
        base[args] = LuaValue();
    LuaValue* fill = base + params;
    if (p->is_vararg) {
        LuaTable* extra = L->g->NewTable();
        const int count = args - params;
        for (int j = 0; j < count; ++j)
            extra->SetInt(j + 1, base[params + j]);
        extra->Set(LuaValue::String(L->g->NewString("count", 5)), LuaValue::Number(static_cast<float>(count)));
        *fill++ = LuaValue::Table(extra);
    }
    for (; fill < base + size; ++fill)
        *fill = LuaValue();
    return base;
}

void StartFrame(LuaState* L, LuaCallInfo* record, LuaValue* base)
{
    const LuaProto* p = base[-1].f->proto;
    record->base = base;
    record->top = base + p->FrameSize();
    record->saved_pc = p->run_code.data();
    record->flags = LUA_CI_SAVEDPC;
    LuaVM::base(L) = base;
    LuaVM::top(L) = record->top;
}

bool IsCallableValue(const LuaValue& v) { return v.tag == LUA_TFUNCTION || v.tag == LUA_TCFUNCTION; }

// Runs call inside the error boundary shared by the protected entry points.
template <typename Body> int Protected(LuaState* L, Body&& body)
{
    const int saved_index = LuaVM::ci_index(L);
    const int saved_depth = LuaVM::native_depth(L);
    try {
        body();
    } catch (const LuaException&) {
        L->RestoreAfterError(saved_index, saved_depth);
        return 1;
    }
    return 0;
}

} // namespace

void LuaState::EnterScript(LuaValue* func, const char* name)
{
    const ptrdiff_t at = func - stack;
    PushCallInfo();
    LuaValue* frame = AdjustArguments(this, stack + at);
    StartFrame(this, ci, frame);
    ci->name = name;
}

void LuaReenterScript(LuaState* L, LuaValue* func)
{
    LuaValue* frame = AdjustArguments(L, func);
    LuaCallInfo* record = LuaVM::ci(L);
    const uint32_t kept = record->flags & LUA_CI_FROM_VM;
    StartFrame(L, record, frame);
    record->flags |= kept;
    ++record->tail_calls;
}

void LuaState::Call(const char* name, LuaValue* func, int nresults)
{
    const ptrdiff_t at = func - stack;
    // Room for nil-padding the results however many the caller asks for.
    if (nresults > 0 && (stack + at + nresults) - top > 0)
        EnsureStack(static_cast<int>((stack + at + nresults) - top));
    func = stack + at;
    if (func->tag == LUA_TCFUNCTION) {
        int results = LuaCallNative(this, func, func->c, name, LUA_CI_NATIVE);
        if (results < 0)
            results = 0; // only a native called by a script frame can suspend
        LuaValue* first = top - results;
        PopCallInfo();
        base = ci->base;
        top = LuaMoveResults(stack + at, first, results, nresults);
    } else if (func->tag == LUA_TFUNCTION) {
        if (++native_depth >= LUA_MAX_NATIVE_DEPTH)
            RaiseError("C stack overflow");
        EnterScript(func, name);
        LuaValue* first = Execute();
        if (!first)
            RaiseError("Yield called weirdly"); // a yield cannot end a nested run
        const int results = static_cast<int>(top - first);
        PopCallInfo();
        base = ci->base;
        top = LuaMoveResults(stack + at, first, results, nresults);
        --native_depth;
    } else {
        OperationError("call", *func);
    }
    g->CheckCollection();
}

int LuaState::CallFunction(const char* name, int nargs, int nresults)
{
    LuaValue* func = top - nargs - 1;
    if (nargs < 0 || func < base || !IsCallableValue(*func)) {
        g->Message((std::string("CallFunction was used on non-function type with name ") + (name ? name : "")).c_str());
        return 1;
    }
    const ptrdiff_t at = func - stack;
    return Protected(this, [&] { Call(name, stack + at, nresults); });
}

int LuaState::CallFunctionUnnamed(int nargs)
{
    LuaValue* func = top - nargs - 1;
    if (nargs < 0 || func < base || !IsCallableValue(*func)) {
        g->Message("CallFunction was used on non-function type");
        return 1;
    }
    const ptrdiff_t at = func - stack;
    return Protected(this, [&] { Call(nullptr, stack + at, 0); });
}

int LuaState::RunString(const char* text, const char* chunk_name)
{
    const int saved_top = GetTop();
    if (!text)
        text = "";
    int result = Compile(text, std::char_traits<char>::length(text), chunk_name);
    if (result == 0) {
        const ptrdiff_t at = (top - 1) - stack;
        result = Protected(this, [&] { Call(nullptr, stack + at, 0); });
    }
    SetTop(saved_top);
    return result;
}

int LuaState::RunWithGlobals(int table_index, const char* text, size_t length, const char* chunk_name)
{
    const LuaValue* table = Slot(table_index);
    if (!table || !table->IsTable())
        return 1;
    const int saved_top = GetTop();
    Push(LuaValue::Table(globals)); // the own globals stay reachable while they are swapped out
    LuaTable* own = globals;
    globals = table->t;
    int result = Compile(text, length, chunk_name);
    if (result == 0)
        result = CallFunctionUnnamed(0);
    globals = own;
    SetTop(saved_top);
    return result;
}

void LuaState::RestoreAfterError(int saved_index, int saved_depth)
{
    if (saved_index >= 0 && saved_index < ci_index) {
        LuaValue* failed_base = base_ci[saved_index + 1].base;
        ci_index = saved_index;
        ci = base_ci + saved_index;
        base = ci->base;
        CloseUpValues(base);
        // The function slot of the call that failed (a record that never got its frame has
        // none: then the frame ends at the restored base).
        top = failed_base && failed_base - 1 >= base ? failed_base - 1 : base;
    }
    // The depth the caller had, not zero: a failure inside a nested native call must not let
    // the frames still running below it count as if they had returned.
    native_depth = saved_depth;
}
