// The binding frame with plain classes of a test universe: single-table
// families whose handles carry a serial, methods driven by the frame (the
// receiver resolved before the method runs, or its own receiver policy), a
// family's cursor reader and equality, and the member accessors.
#include "script/args.h"
#include "script/bind_family.h"
#include "script/bind_kinds.h"
#include "script/tests/lib_fixture.h"

#include <map>
#include <string>

using libtest::Case;
using libtest::ExpectCase;
using libtest::ScriptState;

namespace {

class Gadget {
public:
    virtual ~Gadget() = default;
    float Size = 2;
    int32_t Uses = 0;
    CLuaObjectRef Custom;
};

class Widget : public Gadget {
public:
    std::string Label = "w";
};

// Gadgets by serial; a serial that is not in the map names a gone gadget.
std::map<uint32_t, Gadget*>& Gadgets()
{
    static std::map<uint32_t, Gadget*> gadgets;
    return gadgets;
}

Gadget* FindGadget(uint32_t serial)
{
    auto found = Gadgets().find(serial);
    return found == Gadgets().end() ? nullptr : found->second;
}

int method_runs = 0;

int GadgetEqual(LuaState* L);

struct GadgetFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = Gadget;
    static constexpr const char* TypeName = "Gadget";
    static constexpr const char* Kind = "Gadget";
    static Gadget* Find(uint32_t serial) { return FindGadget(serial); }
    static const CLuaObjectRef* CustomPropertiesOf(Gadget*) { return nullptr; }
    static constexpr LuaCFunction Equal = GadgetEqual;
};

struct WidgetFamily {
    using Base = GadgetFamily;
    using Receiver = Widget;
    static constexpr const char* TypeName = "Widget";
    static constexpr const char* Kind = "Widget";
    static Widget* Find(uint32_t serial) { return dynamic_cast<Widget*>(FindGadget(serial)); }
    static const CLuaObjectRef* CustomPropertiesOf(Widget*) { return nullptr; }
};

bool IsGadgetTag(LuaState* L, int tag)
{
    return LuaIsHandleTypeNamed(L, tag, "Gadget") || LuaIsHandleTypeNamed(L, tag, "Widget");
}

// Equal when both name the same serial; a Number compares with the size.
int GadgetEqual(LuaState* L)
{
    const LuaValue& other = LuaMemberKeyValue(L);
    const Gadget* g = FindGadget(LuaMemberHandleKey(L));
    bool same = false;
    if (IsGadgetTag(L, other.tag))
        same = other.u == LuaMemberHandleKey(L);
    else if (other.IsNumber())
        same = g && g->Size == other.n;
    L->PushBoolean(same);
    return 1;
}

} // namespace

// Gadget methods accept Gadget and Widget handles of live gadgets.
template <>
struct LuaSelf<Gadget> {
    static Gadget* Get(LuaState* L)
    {
        return LuaResolveSelf<Gadget>(L, "Gadget", IsGadgetTag,
                                      [](uint64_t serial) { return FindGadget(static_cast<uint32_t>(serial)); });
    }
};

// Widget methods accept only Widget handles.
template <>
struct LuaSelf<Widget> : LuaFamilySelf<WidgetFamily> {};

// A gadget as an argument: a live Gadget or Widget handle, else the type error;
// Opt also takes nil.
template <>
struct LuaArgReader<Gadget*> {
    static Gadget* Read(const LuaArg& arg)
    {
        Gadget* g = IsGadgetTag(arg.L, arg.value.tag) ? FindGadget(arg.value.u) : nullptr;
        if (!g)
            arg.TypeError("Gadget");
        return g;
    }
    static Gadget* Opt(const LuaArg& arg) { return arg.value.IsNil() ? nullptr : Read(arg); }
};

namespace {

// g:Grow(by): the receiver comes resolved, the cursor at argument 1.
int Script_Grow(LuaState* L, Gadget& g, LuaArgs& a)
{
    ++method_runs;
    a.Count(1);
    g.Size += a.Number();
    L->PushNumber(g.Size);
    return 1;
}

// g:Join(other [, third]): gadgets read through the family's cursor reader.
int Script_Join(LuaState* L, Gadget& g, LuaArgs& a)
{
    a.CountEither(1, 2);
    const Gadget* other = a.Read<Gadget*>();
    const Gadget* third = a.Opt<Gadget*>();
    L->PushNumber(g.Size + other->Size + (third ? third->Size : 0.0f));
    return 1;
}

// w:Label(): a method of the derived family only.
int Script_Label(LuaState* L, Widget& w, LuaArgs& a)
{
    a.Count(0);
    L->PushString(w.Label);
    return 1;
}

// A receiver policy of one method: a gone gadget is the gone error, not the self error.
struct LiveOrGone {
    static Gadget* Get(LuaState* L)
    {
        if (!IsGadgetTag(L, LuaMemberHandle(L).tag))
            L->SelfTypeError("Gadget");
        return LuaBind_Resolve(L, FindGadget(LuaMemberHandleKey(L)), "Gadget");
    }
};

int Script_Use(LuaState*, Gadget& g, LuaArgs& a)
{
    a.Count(0);
    ++g.Uses;
    return 0;
}

// Answers for a gone gadget too: only the handle's type is checked.
int Script_Exists(LuaState* L)
{
    LuaCheckSelfTypeNamed(L, "Gadget");
    L->PushBoolean(FindGadget(LuaMemberHandleKey(L)) != nullptr);
    return 1;
}

// A plain native bound as a method: no receiver check at all.
int Script_Ping(LuaState* L)
{
    L->PushCString("pong");
    return 1;
}

void SetUpFamilies(LuaState* L)
{
    LuaSetUpFamily<GadgetFamily>(L, [](auto& t) {
        LUA_BIND(t.properties, Size, LuaBindNumber<Gadget, &Gadget::Size>);
        LUA_BIND(t.properties, Grow, CLuaBind_Method<Gadget, Script_Grow>);
        LUA_BIND(t.properties, Join, CLuaBind_Method<Gadget, Script_Join>);
        LUA_BIND(t.properties, Use, CLuaBind_Method<Gadget, Script_Use, LiveOrGone>);
        LUA_BIND(t.properties, Exists, CLuaBind_Method<Gadget, Script_Exists>);
        LUA_BIND(t.properties, Ping, CLuaBind_Method<Gadget, Script_Ping>);
    });
    LuaSetUpFamily<WidgetFamily>(L, [](auto& t) {
        LUA_BIND(t.properties, Label, CLuaBind_Method<Widget, Script_Label>);
    });
}

// gadget(serial) and widget(serial): handles of that serial.
template <const char* TypeName>
int PushHandleOf(LuaState* L)
{
    LuaArgs a(L);
    const uint32_t serial = static_cast<uint32_t>(a.Int());
    L->PushHandle(serial, LuaFindHandleTag(L, TypeName));
    return 1;
}
constexpr char kGadget[] = "Gadget";
constexpr char kWidget[] = "Widget";

class FrameWorld : public ScriptState {
public:
    FrameWorld() : ScriptState(false)
    {
        Gadgets() = {{1, &small}, {2, &large}, {3, &labelled}};
        large.Size = 5;
        SetUpFamilies(&L);
        L.RegisterFunction("gadget", PushHandleOf<kGadget>);
        L.RegisterFunction("widget", PushHandleOf<kWidget>);
        method_runs = 0;
    }
    ~FrameWorld() { Gadgets().clear(); }

    Gadget small, large;
    Widget labelled;
};

TEST(BindFrame, MethodsGetTheirReceiverResolved)
{
    const Case cases[] = {
        {"colon call", "local g = gadget(1) out(g:Grow(1), g.Size)", {"3 3"}},
        {"a derived family's handle", "local w = widget(3) out(w:Grow(0.5), w:Label())", {"2.5 w"}},
        {"the base's method does not reach the derived one's", "local f = widget(3).Label f(gadget(1))", {},
         "Self Parameter incorrect type wanted Widget got Gadget did you forget to use ':' instead of '.'"},
        {"dot call", "local g = gadget(1) g.Grow(1)", {},
         "Self Parameter incorrect type wanted Gadget got Number did you forget to use ':' instead of '.'"},
        {"a method kept past its receiver", "local grow = gadget(1).Grow grow(gadget(9), 1)", {},
         "Self Parameter incorrect type wanted Gadget got Gadget did you forget to use ':' instead of '.'"},
        {"arguments counted without the receiver", "gadget(1):Grow()", {},
         "Incorrect number of paramters wanted 1 got 0"},
        {"a family's cursor reader", "out(gadget(1):Join(gadget(2)), gadget(1):Join(widget(3), nil))", {"7 4"}},
        {"the reader's type error names the argument", "gadget(1):Join(gadget(2), 4)", {},
         "Paramter 2 incorrect type wanted Gadget got Number"},
        {"a method's own receiver policy", "local use = gadget(1).Use use(gadget(9))", {},
         "Attempt to access Gadget that no longer exists"},
        {"a receiver policy still refuses other types", "local use = gadget(1).Use use(5)", {},
         "Self Parameter incorrect type wanted Gadget got Number did you forget to use ':' instead of '.'"},
        {"a method that answers for a gone receiver", "local e = gadget(1).Exists out(e(gadget(1)), e(gadget(9)))",
         {"true false"}},
        {"a plain native needs no receiver", "local g = gadget(1) out(g.Ping(), g:Ping())", {"pong pong"}},
        {"the gone error of member access", "out(gadget(9).Size)", {}, "Attempt to access Gadget that no longer exists"},
    };
    for (const Case& c : cases) {
        FrameWorld world;
        ExpectCase(world, c);
    }
}

TEST(BindFrame, AMethodBodyRunsOnlyForALiveReceiver)
{
    FrameWorld world;
    EXPECT_EQ(world.RunScript("local grow = gadget(1).Grow grow(gadget(9), 1)").result, 1);
    EXPECT_EQ(method_runs, 0);
    EXPECT_EQ(world.RunScript("gadget(1):Grow(1)").result, 0);
    EXPECT_EQ(method_runs, 1);
    EXPECT_EQ(world.small.Size, 3.0f);
    EXPECT_EQ(world.RunScript("gadget(2):Use() gadget(2):Use()").result, 0);
    EXPECT_EQ(world.large.Uses, 2);
}

TEST(BindFrame, AFamilyNamesItsHandlesEquality)
{
    const Case cases[] = {
        {"same serial", "out(gadget(1) == gadget(1), gadget(1) == gadget(2))", {"true false"}},
        {"the family's own rule for other values", "out(gadget(2) == 5, gadget(2) == 4)", {"true false"}},
        {"a derived family keeps the plain rule", "out(widget(3) == widget(3))", {"true"}},
    };
    for (const Case& c : cases) {
        FrameWorld world;
        ExpectCase(world, c);
    }
}

} // namespace
