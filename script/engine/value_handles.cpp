// Handle types of the engine's plain values: the absorbing Dummy, the
// custom-property marker, points and locations that read and write engine
// floats in place, and the graphics and sound resources.
//
// Member handlers get (handle, key) or (handle, key, value); a key is a String
// as it is, a Number as its "%.5g" text, anything else the empty name.
#include "script/engine/globals.h"

#include "bindings/arg_helpers.h"
#include "script/bind_family.h"
#include "script/handle_names.h"
#include "script/lib_internal.h"

#include <cstring>

namespace {

// The key's text up to its first zero byte, as the names compare.
std::string MemberKey(LuaState* L)
{
    return LuaMemberKeyText(L).c_str();
}

float AssignedNumber(LuaState* L)
{
    const LuaValue& v = LuaAssignedValue(L);
    return v.IsNumber() ? v.n : 0.0f;
}

template <class T>
T* Payload(LuaState* L)
{
    return static_cast<T*>(LuaMemberHandle(L).p);
}

int dummy_absorb(LuaState* L) { LuaPushDummy(L); return 1; }
int dummy_set(LuaState* L) { return 0; }

// Index of a Point2D member, -1 for none.
int Point2DIndex(const char* key)
{
    if (std::strcmp(key, "x") == 0)
        return 0;
    if (std::strcmp(key, "y") == 0)
        return 1;
    return -1;
}

// x/Red, y/Green, z/Blue of a Point3D or Point4D; the fourth float has no name.
int Point3DIndex(const char* key)
{
    static const char* const names[3][2] = {{"x", "Red"}, {"y", "Green"}, {"z", "Blue"}};
    for (int i = 0; i < 3; ++i)
        if (std::strcmp(key, names[i][0]) == 0 || std::strcmp(key, names[i][1]) == 0)
            return i;
    return -1;
}

template <int (*Index)(const char*)>
int MemberIndexOrRaise(LuaState* L, const char* type_name)
{
    const std::string key = MemberKey(L);
    const int index = Index(key.c_str());
    if (index < 0)
        L->NoMemberError(type_name, key.c_str());
    return index;
}

template <int (*Index)(const char*), const char* TypeName>
int point_get(LuaState* L)
{
    const int index = MemberIndexOrRaise<Index>(L, TypeName);
    const float* xyz = Payload<float>(L);
    L->PushNumber(xyz ? xyz[index] : 0.0f);
    return 1;
}

template <int (*Index)(const char*), const char* TypeName>
int point_set(LuaState* L)
{
    const int index = MemberIndexOrRaise<Index>(L, TypeName);
    if (float* xyz = Payload<float>(L))
        xyz[index] = AssignedNumber(L);
    return 0;
}

constexpr char kPoint2dName[] = "Point2d";
constexpr char kPoint3dName[] = "Point3d";

int location_get(LuaState* L)
{
    const std::string text = MemberKey(L);
    const char* key = text.c_str();
    LuaLocationRecord* location = Payload<LuaLocationRecord>(L);
    if (std::strcmp(key, "Position") == 0) {
        LuaPushPoint2D(L, location ? &location->x : nullptr);
        return 1;
    }
    if (std::strcmp(key, "Level") == 0) {
        L->PushNumber(location ? static_cast<float>(location->level) : 0.0f);
        return 1;
    }
    L->NoMemberError(lua_type::Location, key);
}

int location_set(LuaState* L)
{
    const std::string text = MemberKey(L);
    const char* key = text.c_str();
    LuaLocationRecord* location = Payload<LuaLocationRecord>(L);
    if (std::strcmp(key, "Position") == 0) {
        float xy[2];
        LuaAssignedPoint2D(L, xy);
        if (location) {
            location->x = xy[0];
            location->y = xy[1];
        }
        return 0;
    }
    if (std::strcmp(key, "Level") == 0) {
        if (location)
            location->level = lualib::TruncateToInt(AssignedNumber(L));
        return 0;
    }
    L->NoMemberError(lua_type::Location, key);
}

} // namespace

void LuaSetUp_ValueHandleTypes(LuaState* L)
{
    LuaHandleType& dummy = L->RegisterHandleType(lua_type::Dummy);
    dummy.get = dummy_absorb;
    dummy.set = dummy_set;
    dummy.call = dummy_absorb;

    L->RegisterHandleType(lua_type::CustomPropertyEmptyValue);

    LuaHandleType& point2 = L->RegisterHandleType(lua_type::Point2D);
    point2.get = point_get<Point2DIndex, kPoint2dName>;
    point2.set = point_set<Point2DIndex, kPoint2dName>;

    LuaHandleType& point3 = L->RegisterHandleType(lua_type::Point3D);
    point3.get = point_get<Point3DIndex, kPoint3dName>;
    point3.set = point_set<Point3DIndex, kPoint3dName>;

    LuaHandleType& point4 = L->RegisterHandleType(lua_type::Point4D);
    point4.get = point3.get;
    point4.set = point3.set;

    LuaHandleType& location = L->RegisterHandleType(lua_type::Location);
    location.get = location_get;
    location.set = location_set;

    L->RegisterHandleType(lua_type::Mesh);
    L->RegisterHandleType(lua_type::Texture);
    L->RegisterHandleType(lua_type::Animation);
    L->RegisterHandleType(lua_type::SoundEffect);
}
