// "Point2D" and "Point3D" views on the float fields of map objects. A view
// names its owner by ID and its field by a code, never by address: every
// access (a member of the view, or a reader such as LuaReadPoint3D) finds the
// owner again through its family, and a gone owner raises the family's
// "Attempt to access <Kind> that no longer exists".
//
// The view types are registered beside the engine's plain point types under
// the same names, so type checks and messages treat both alike. Field codes
// are handed out once per (family, field) and never change.
#pragma once

#include "script/bind_kinds.h"
#include "script/point_args.h"

#include <cstdint>
#include <type_traits>

// How a view finds its floats: the family's resolver for one field.
struct LuaPointField {
    float* (*resolve)(uint32_t id); // null when the owner is gone
    const char* kind;               // the family's word for the gone message
};

// The code of a field, registered on first use.
uint32_t LuaRegisterPointField(const LuaPointField& field);
// The view type of 2 or 3 floats in L's universe, or -1 when not set up.
int LuaPointViewTag(const LuaState* L, int count);
// Registers the two view types (after the plain point types).
void LuaSetUp_PointViews(LuaState* L);

namespace luabind_detail {

template <class F, auto Member>
float* ResolvePointField(uint32_t id)
{
    typename F::Object* o = F::FindObject(id);
    return o ? (o->*Member) : nullptr;
}

template <class F, auto Member>
uint32_t PointFieldCode()
{
    static const uint32_t code = LuaRegisterPointField({&ResolvePointField<F, Member>, F::Kind});
    return code;
}

} // namespace luabind_detail

// A float[2] or float[3] field of family F's objects: reads as a view on the
// field; assigning takes a point handle or a table of numbers (zeros otherwise).
template <class F, auto Member>
class LuaBindPoint : public CLuaBind_Value<typename F::Object> {
    using owner = typename luabind_detail::member_pointer<decltype(Member)>::owner;
    using field = typename luabind_detail::member_pointer<decltype(Member)>::type;
    static constexpr int count = static_cast<int>(std::extent_v<field>);
    static_assert(count == 2 || count == 3, "a point view has two or three floats");

public:
    void Push(LuaState* L, typename F::Object* receiver, const char*, const char*) const override
    {
        const int tag = LuaPointViewTag(L, count);
        if (tag < 0) {
            L->PushNil();
            return;
        }
        const uint64_t code = luabind_detail::PointFieldCode<F, Member>();
        L->PushHandle(static_cast<uint64_t>(receiver->ID) | (code << 32), tag);
    }
    void Assign(LuaState* L, typename F::Object* receiver, const char*, const char*) const override
    {
        float values[3] = {0.0f, 0.0f, 0.0f};
        if constexpr (count == 2)
            LuaAssignedPoint2D(L, values);
        else
            LuaAssignedPoint3D(L, values);
        float* target = luabind_detail::As<owner>(receiver)->*Member;
        for (int i = 0; i < count; ++i)
            target[i] = values[i];
    }
};
