// Must not compile: a family whose object class does not derive from its base
// family's.
#include "script/bind_family.h"

// Thing and Other are unrelated structs, yet DerivedFamily, built on Other, names BaseFamily,
// built on Thing, as its Base.
struct Thing {};
struct Other {};

struct BaseFamily {
    using Base = LuaNoBaseFamily;
    using Receiver = Thing;
    static constexpr const char* TypeName = "Thing";
    static constexpr const char* Kind = "Thing";
    static Thing* Find(uint32_t) { return nullptr; }
    static const CLuaObjectRef* CustomPropertiesOf(Thing*) { return nullptr; }
};

struct DerivedFamily {
    using Base = BaseFamily;
    using Receiver = Other;
    static constexpr const char* TypeName = "Other";
    static constexpr const char* Kind = "Other";
    static Other* Find(uint32_t) { return nullptr; }
    static const CLuaObjectRef* CustomPropertiesOf(Other*) { return nullptr; }
};

void SetUp(LuaState* L)
{
    // Declaring the families is legal by itself; this call instantiates the set-up that relates
    // them, and its empty body leaves no binding to fail instead.
    LuaSetUpFamily<DerivedFamily>(L, [](auto&) {});
}
