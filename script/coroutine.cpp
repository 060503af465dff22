// Suspending and resuming script threads (the scenario's trigger threads).
//
// A thread is dead when its current record is the first one and no function waits to start,
// running while the interpreter executes it, and suspended when its current record (a native
// call made by a script frame) carries LUA_CI_SUSPENDED. Only Resume moves a thread from
// suspended to running; the interpreter returns to Resume when the thread yields again or its
// outermost function returns.
#include "script/opcodes.h"
#include "script/vm.h"
#include "script/vm_access.h"

namespace {

// The suspended native call returns the nargs topmost values to the CALL that made it.
void FinishSuspendedCall(LuaState* L, int nargs)
{
    LuaValue* results = LuaVM::top(L) - nargs;
    LuaValue* func = LuaVM::ci(L)->base - 1;
    LuaVM::ci(L)->flags &= ~LUA_CI_SUSPENDED;
    L->PopCallInfo();
    LuaVM::base(L) = LuaVM::ci(L)->base;
    const int asked = lua_code::GetC(LuaVM::ci(L)->saved_pc[-1]) - 1;
    LuaValue* end = LuaMoveResults(func, results, nargs, asked);
    LuaVM::top(L) = asked >= 0 ? LuaVM::ci(L)->top : end;
}

void FinishThread(LuaState* L, LuaValue* first)
{
    const int results = static_cast<int>(LuaVM::top(L) - first);
    LuaValue* func = LuaVM::ci(L)->base - 1;
    L->PopCallInfo();
    LuaVM::base(L) = LuaVM::ci(L)->base;
    LuaVM::top(L) = LuaMoveResults(func, first, results, -1);
}

} // namespace

int LuaState::Resume(int nargs)
{
    if (nargs < 0)
        nargs = 0;
    if (nargs > GetTop())
        nargs = GetTop();
    const bool fresh = ci_index == 0;
    if (fresh) {
        // Only a script function can start a thread; whatever else lies there (the results of
        // a finished run, say) means there is nothing to resume.
        if (nargs >= GetTop() || (top - nargs - 1)->tag != LUA_TFUNCTION) {
            g->Message("Cannot resume dead coroutine");
            return 1;
        }
    } else if (!(ci->flags & LUA_CI_SUSPENDED)) {
        g->Message("Cannot resume non-suspended coroutine");
        return 1;
    }

    const int saved_depth = native_depth;
    int failed = 0;
    try {
        if (fresh)
            EnterScript(top - nargs - 1, nullptr);
        else
            FinishSuspendedCall(this, nargs);
        if (LuaValue* first = Execute())
            FinishThread(this, first);
    } catch (const LuaException&) {
        // A thread whose run failed is over: back to its first record, so that no frame, open
        // cell or suspended call of the failed run survives.
        RestoreAfterError(0, saved_depth);
        failed = 1;
    }
    g->CheckCollection();
    return failed;
}

int LuaState::Yield()
{
    if (native_depth > 0)
        RaiseError("Attempt to yield across metamethod/C-call boundary");
    if (!(ci->flags & LUA_CI_NATIVE))
        RaiseError("Yield called weirdly");
    if (ci_index == 0 || (ci[-1].flags & LUA_CI_NATIVE))
        RaiseError("cannot yield a C function");
    if (top - base > 1) {
        base[0] = top[-1];
        top = base + 1;
    }
    ci->flags |= LUA_CI_SUSPENDED;
    return -1;
}

bool LuaState::RewindThread()
{
    if (!stack || top == stack)
        return false;
    const LuaValue function = stack[0];
    const bool started = ci_index > 0;
    if (started)
        RestoreAfterError(0, 0);
    SetTopTo(stack);
    Push(function);
    return started;
}
