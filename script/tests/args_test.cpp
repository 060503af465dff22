// The argument cursor: counts and parameter numbers of functions and methods,
// the optional forms and moving to an argument out of order.
#include "script/args.h"
#include "script/tests/lib_fixture.h"

#include <string>

using libtest::Case;
using libtest::ExpectCase;
using libtest::ScriptState;

namespace {

struct Receiver {
    float scale = 2;
};
Receiver g_receiver;

} // namespace

// The receiver of the test methods: a plain Handle with payload 7.
template <>
struct LuaSelf<Receiver> {
    static Receiver* Get(LuaState* L)
    {
        if (!L->IsHandle(1) || L->ToHandle(1) != 7)
            L->SelfTypeError("Receiver");
        return &g_receiver;
    }
};

namespace {

// scaled(number, text): a function of two arguments.
int scaled(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    const float x = a.Number();
    const std::string text(a.String());
    L->PushString(text + std::to_string(static_cast<int>(x)));
    return 1;
}

// r:scale(number [, text]): a method with an optional second argument.
int scale(LuaState* L)
{
    LuaArgs a(L, LuaArgs::method);
    Receiver* self = a.Self<Receiver>();
    a.CountEither(1, 2);
    const float x = a.Number();
    const char* label = a.OptCString();
    L->PushNumber(x * self->scale);
    L->PushString(label ? label : "none");
    return 2;
}

// last_first(a, b): reads its second argument before its first.
int last_first(LuaState* L)
{
    LuaArgs a(L);
    a.CountAtLeast(2);
    const int32_t second = a.At(2).Int();
    const int32_t first = a.At(1).Int();
    L->PushNumber(static_cast<float>(second - first));
    return 1;
}

int receiver(LuaState* L) { return L->PushHandle(7); }

class ArgsWorld : public ScriptState {
public:
    ArgsWorld() : ScriptState(false)
    {
        L.RegisterFunction("scaled", scaled);
        L.RegisterFunction("last_first", last_first);
        L.RegisterFunction("receiver", receiver);
        L.RegisterFunction("scale", scale);
    }
};

TEST(LuaArgs, CountsAndParameterNumbers)
{
    const Case cases[] = {
        {"function reads in order", "out(scaled(3, 'x'))", {"x3"}},
        {"function count", "scaled(1)", {}, "Incorrect number of paramters wanted 2 got 1"},
        {"function parameter 2", "scaled(1, 2)", {}, "Paramter 2 incorrect type wanted String got Number"},
        {"method", "out(scale(receiver(), 4, 'big'))", {"8 big"}},
        {"method optional argument", "out(scale(receiver(), 4))", {"8 none"}},
        {"method count without the receiver", "scale(receiver())", {},
         "Incorrect number of paramters wanted 1 or 2 got 0"},
        {"method parameter 1 follows the receiver", "scale(receiver(), 'x')", {},
         "Paramter 1 incorrect type wanted Number got String"},
        {"method optional wrong type", "scale(receiver(), 1, 2)", {},
         "Paramter 2 incorrect type wanted String or Nil got Number"},
        {"method called without its receiver", "scale(4)", {},
         "Self Parameter incorrect type wanted Receiver got Number did you forget to use ':' instead of '.'"},
        {"out of order", "out(last_first(1, 5, 9))", {"4"}},
        {"out of order error names the argument read", "last_first('a', 'b')", {},
         "Paramter 2 incorrect type wanted Number got String"},
        {"at least", "last_first(1)", {}, "Incorrect number of paramters wanted atleast 2 got 1"},
    };
    for (const Case& c : cases) {
        ArgsWorld world;
        ExpectCase(world, c);
    }
}

} // namespace
