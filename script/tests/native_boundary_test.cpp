// C++ exceptions thrown inside natives and handle handlers end as script
// errors in the native's frame; the state stays usable.
#include "script/tests/lib_fixture.h"
#include "script/vm_access.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

namespace {

using libtest::ExpectCase;
using libtest::ScriptState;

// The cases share one state, so each also shows that the exception before it left the state
// working.
TEST(NativeBoundary, CxxExceptionsBecomeScriptErrors)
{
    ScriptState state(false);
    LuaState& L = state.L;
    L.RegisterFunction("no_memory", [](LuaState*) -> int { throw std::bad_alloc(); });
    L.RegisterFunction("too_long", [](LuaState*) -> int { throw std::length_error("basic_string::_M_create"); });
    L.RegisterFunction("other", [](LuaState*) -> int { throw std::runtime_error("disk gone"); });
    // A handle's type tag is the type's index plus LUA_TFIRSTHANDLETYPE. The name goes on the
    // stack before the value, and SetGlobal then makes them the global big, whose member read
    // calls the throwing handler.
    LuaHandleType& type = L.RegisterHandleType("Big");
    type.get = [](LuaState*) -> int { throw std::bad_alloc(); };
    L.PushCString("big");
    L.PushHandle(1, type.index + LUA_TFIRSTHANDLETYPE);
    L.SetGlobal();

    ExpectCase(state, {"bad_alloc", "no_memory()", {}, "not enough memory"});
    // The library's own text in length_error is dropped for the memory message, while
    // runtime_error keeps its text.
    ExpectCase(state, {"length_error", "local s = too_long()", {}, "not enough memory"});
    ExpectCase(state, {"another exception", "other()", {}, "disk gone"});
    ExpectCase(state, {"a handle's member handler", "local x = big.Size", {}, "not enough memory"});
    ExpectCase(state, {"the state goes on", "local function f() return 2 end out(f() + 1)", {"3"}});
    ExpectCase(state, {"inside a call from script code",
                       "local function f() no_memory() end local ok = 1 f()", {}, "not enough memory"});
    // An exception skips a native's normal return, so the depth count must be restored on that
    // path too.
    EXPECT_EQ(LuaVM::native_depth(&L), 0);
}

} // namespace
