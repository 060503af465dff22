#include "bindings/bind_point_view.h"

#include "script/bind_family.h"
#include "script/handle_names.h"

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// Append-only: a record never moves once its code is out, so readers need no lock.
constexpr uint32_t max_fields = 256;
LuaPointField fields[max_fields];
std::atomic<uint32_t> field_count{0};
std::mutex registration;

const LuaPointField* FieldOf(uint64_t payload)
{
    const uint32_t code = static_cast<uint32_t>(payload >> 32);
    return code < field_count.load(std::memory_order_acquire) ? &fields[code] : nullptr;
}

// The floats of a view; raises the owner family's gone message.
float* ResolveView(LuaState* L, uint64_t payload)
{
    const LuaPointField* field = FieldOf(payload);
    float* floats = field ? field->resolve(static_cast<uint32_t>(payload)) : nullptr;
    if (!floats)
        LuaBind_RaiseGone(L, field ? field->kind : "MapObject");
    return floats;
}

int MemberIndex(const char* key, int count)
{
    static const char* const names[3][2] = {{"x", "Red"}, {"y", "Green"}, {"z", "Blue"}};
    for (int i = 0; i < count; ++i)
        if (std::strcmp(key, names[i][0]) == 0 || (count == 3 && std::strcmp(key, names[i][1]) == 0))
            return i;
    return -1;
}

// The receiver's floats and the member's index; raises for a gone owner or an unknown member.
template <int Count>
float& Member(LuaState* L)
{
    const std::string key = LuaMemberKeyText(L);
    const int index = MemberIndex(key.c_str(), Count);
    if (index < 0)
        L->NoMemberError(Count == 2 ? "Point2d" : "Point3d", key.c_str());
    return ResolveView(L, LuaMemberHandleBits(L))[index];
}

template <int Count>
int view_get(LuaState* L)
{
    L->PushNumber(Member<Count>(L));
    return 1;
}

template <int Count>
int view_set(LuaState* L)
{
    float& target = Member<Count>(L);
    const LuaValue& v = LuaAssignedValue(L);
    target = v.IsNumber() ? v.n : 0.0f;
    return 0;
}

const char* PointTypeName(int count) { return count == 2 ? lua_type::Point2D : lua_type::Point3D; }

} // namespace

uint32_t LuaRegisterPointField(const LuaPointField& field)
{
    std::lock_guard<std::mutex> lock(registration);
    const uint32_t code = field_count.load(std::memory_order_relaxed);
    if (code >= max_fields)
        std::abort(); // a fixed set of bound fields; more is a build fault
    fields[code] = field;
    field_count.store(code + 1, std::memory_order_release);
    return code;
}

int LuaPointViewTag(const LuaState* L, int count)
{
    const char* name = PointTypeName(count);
    const size_t types = L->HandleTypeCount();
    for (size_t index = 0; index < types; ++index) {
        const int tag = static_cast<int>(index) + LUA_TFIRSTHANDLETYPE;
        const LuaHandleType* type = L->HandleTypeForTag(tag);
        if (type && type->resolve_floats && LuaIsHandleTypeNamed(L, tag, name))
            return tag;
    }
    return -1;
}

void LuaSetUp_PointViews(LuaState* L)
{
    for (int count : {2, 3}) {
        // Plain points are found by name first, so the views must come after them.
        if (LuaFindHandleTag(L, PointTypeName(count)) < 0 || LuaPointViewTag(L, count) >= 0)
            continue;
        LuaHandleType& view = L->RegisterHandleType(PointTypeName(count));
        view.get = count == 2 ? view_get<2> : view_get<3>;
        view.set = count == 2 ? view_set<2> : view_set<3>;
        view.resolve_floats = ResolveView;
    }
}
