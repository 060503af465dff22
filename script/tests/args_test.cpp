// The argument cursor: counts and parameter numbers of functions and methods,
// the optional forms and moving to an argument out of order.
#include "script/args.h"
#include "script/tests/lib_fixture.h"

#include <string>

using libtest::Case;
using libtest::ExpectCase;
using libtest::ScriptState;

namespace {

// Scripts call small natives, and a case compares the text handed to out, or the error raised,
// with what it expects. A native that takes arguments wraps its call stack in a LuaArgs cursor,
// which moves on as arguments are read and supplies the parameter number for errors. A method
// resolves its receiver at stack index 1 first, and its counts and parameter numbers then start
// after it. The single-value readers share ReadOne, which turns one read into text.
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
        // The handle test comes first, so a Number there, as in scale(4), is refused before its
        // payload is looked at.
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
    // Checked before any read, so scaled(1) fails on its count and not on the type of a missing
    // second argument.
    a.Count(2);
    const float x = a.Number();
    const std::string text(a.String());
    // The cast drops the decimals that std::to_string would print for a float: 3 gives "3", not
    // "3.000000".
    L->PushString(text + std::to_string(static_cast<int>(x)));
    return 1;
}

// r:scale(number [, text]): a method with an optional second argument.
int scale(LuaState* L)
{
    LuaArgs a(L, LuaArgs::method);
    // Resolved before the count. In scale(4) the 4 stands in the receiver's place, and counting
    // first would report 0 arguments instead of the wrong receiver.
    Receiver* self = a.Self<Receiver>();
    a.CountEither(1, 2);
    const float x = a.Number();
    // Null stands for an absent label and becomes "none" below; a Number in this place is still a
    // type error.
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
    // At moves the cursor as well as reading, so with two wrong arguments the error names
    // parameter 2. For (1, 5, 9) the result is 5 - 1 = 4, and the 9 is allowed by CountAtLeast.
    const int32_t second = a.At(2).Int();
    const int32_t first = a.At(1).Int();
    L->PushNumber(static_cast<float>(second - first));
    return 1;
}

int receiver(LuaState* L) { return L->PushHandle(7); }

// One reader each, its result as text: integers exactly, "none" for an empty reference.
template <class F>
int ReadOne(LuaState* L, F read)
{
    // No count is checked here, so each reader decides what a missing argument means: tonum()
    // gives zero.
    LuaArgs a(L);
    L->PushString(read(a));
    return 1;
}
int tonum(LuaState* L) { return ReadOne(L, [](LuaArgs& a) { return std::to_string(a.ToNumber()); }); }
int toint(LuaState* L) { return ReadOne(L, [](LuaArgs& a) { return std::to_string(a.ToInteger()); }); }
// The underscore avoids the C++ keyword; scripts call this one int.
int int_(LuaState* L) { return ReadOne(L, [](LuaArgs& a) { return std::to_string(a.Int()); }); }
int integer(LuaState* L) { return ReadOne(L, [](LuaArgs& a) { return std::to_string(a.Integer()); }); }
int tostr(LuaState* L) { return ReadOne(L, [](LuaArgs& a) { return std::string(a.ToString()); }); }
int optint(LuaState* L) { return ReadOne(L, [](LuaArgs& a) { return std::to_string(a.OptInt()); }); }
int opthandle(LuaState* L) { return ReadOne(L, [](LuaArgs& a) { return std::to_string(a.OptHandle()); }); }
int optref(LuaState* L)
{
    return ReadOne(L, [](LuaArgs& a) {
        const CLuaObjectRef ref = a.OptStringRef();
        // The bytes are copied into the result while ref is still in scope.
        return ref.IsEmpty() ? std::string("none") : std::string(ref.Value().s->bytes);
    });
}
// remaining(a, b, ...): the arguments left after the first.
int remaining(LuaState* L)
{
    // Skipping past the end leaves 0 arguments, not a negative number, so remaining() and
    // remaining(1) agree.
    return ReadOne(L, [](LuaArgs& a) { return std::to_string(a.Skip().Remaining()); });
}

class ArgsWorld : public ScriptState {
public:
    ArgsWorld() : ScriptState(false)
    {
        L.RegisterFunction("scaled", scaled);
        L.RegisterFunction("last_first", last_first);
        L.RegisterFunction("receiver", receiver);
        L.RegisterFunction("scale", scale);
        const std::pair<const char*, LuaCFunction> readers[] = {
            {"tonum", tonum},   {"toint", toint},         {"int", int_},       {"integer", integer},
            {"tostr", tostr},   {"optint", optint},       {"opthandle", opthandle}, {"optref", optref},
            {"remaining", remaining},
        };
        for (const auto& [name, f] : readers)
            L.RegisterFunction(name, f);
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
    // A new world for each case keeps a raised error or a leftover stack value out of the next
    // one.
    for (const Case& c : cases) {
        ArgsWorld world;
        ExpectCase(world, c);
    }
}

// The readers differ in two ways. A lenient one turns a wrong type into zero or empty text, where
// a checked one raises an error. Out of range, ToInteger and Integer stop at the nearest limit, so
// 1e10 gives 2147483647, while Int gives -2147483648 even for a positive number. Fractions are cut
// toward zero in all three: -2.7 becomes -2.
TEST(LuaArgs, LenientAndOptionalReaders)
{
    const Case cases[] = {
        {"lenient number", "out(tonum(2.5), tonum('x'), tonum())", {"2.500000 0.000000 0.000000"}},
        {"lenient integer clamps", "out(toint(-2.7), toint(1e10), toint(-1e10), toint('3'))",
         {"-2 2147483647 -2147483648 0"}},
        {"checked Int leaves the range as INT32_MIN", "out(int(1e10), int(-2.7))", {"-2147483648 -2"}},
        {"checked Integer clamps like the lenient one", "out(integer(1e10), integer(2.9))", {"2147483647 2"}},
        {"checked Integer type", "integer('a')", {}, "Paramter 1 incorrect type wanted Number got String"},
        {"lenient text: numbers as their text, others empty", "out(tostr('ab'), tostr(12.5), tostr(true))",
         {"ab 12.5 "}},
        {"optional int", "out(optint(nil), optint(-3.5))", {"0 -3"}},
        {"optional int type", "optint('a')", {}, "Paramter 1 incorrect type wanted Number or Nil got String"},
        {"optional handle", "out(opthandle(), opthandle(nil))", {"0 0"}},
        {"optional handle type", "opthandle(5)", {}, "Paramter 1 incorrect type wanted Handle or Nil got Number"},
        {"optional string reference", "out(optref('a'), optref(nil))", {"a none"}},
        {"optional string reference type", "optref(1)", {}, "Paramter 1 incorrect type wanted String or Nil got Number"},
        {"arguments left after the cursor", "out(remaining(1, 2, 3), remaining(1), remaining())", {"2 0 0"}},
    };
    for (const Case& c : cases) {
        ArgsWorld world;
        ExpectCase(world, c);
    }
}

} // namespace
