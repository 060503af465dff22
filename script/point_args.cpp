/*
 * Converts script values into small float arrays and location records, and pushes pointers back to
 * scripts as tagged handles. Reads end in ReadFloats or ReadLocation, which take a handle of the
 * wanted type or a table and give zeros for anything else. The checkers and the LuaArgReader
 * specializations test the type before that read and raise the argument error; the getters go
 * straight to it. Pushes go through PushTagged, which finds the tag by type name.
 */
#include "script/point_args.h"

#include "script/handle_names.h"
#include "script/lib_internal.h"

namespace {

// The value at 0-based slot pos, nil when absent.
LuaValue ArgValue(LuaState* L, int pos)
{
    // Slot counts from 1 at the frame base, so position 1 is asked for as Slot(2).
    const LuaValue* v = L->Slot(pos + 1);
    return v ? *v : LuaValue();
}

// The value at a stack-API index, nil outside the frame.
LuaValue IndexValue(LuaState* L, int index)
{
    const LuaValue* v = L->Slot(index);
    return v ? *v : LuaValue();
}

// floats from a handle of the named type or from t[1..count]; zeros otherwise.
void ReadFloats(LuaState* L, const LuaValue& v, const char* type_name, float* out, int count)
{
    // Zeroing first covers the paths below that write nothing, such as a value of another type or
    // a handle with a null pointer.
    for (int i = 0; i < count; ++i)
        out[i] = 0.0f;
    if (LuaIsHandleTypeNamed(L, v.tag, type_name)) {
        const LuaHandleType* type = L->HandleTypeForTag(v.tag);
        // A type with resolve_floats turns the handle's bits into an address; otherwise the
        // payload itself is the float pointer. No length is checked, so the source must hold at
        // least count floats.
        const float* source =
            type && type->resolve_floats ? type->resolve_floats(L, v.bits) : static_cast<const float*>(v.p);
        if (source)
            for (int i = 0; i < count; ++i)
                out[i] = source[i];
    } else if (v.IsTable()) {
        // Script tables count from 1. An element that is not a number reads as 0 without an error,
        // so {5, true, 7} gives 5, 0, 7.
        for (int i = 0; i < count; ++i) {
            const LuaValue& e = v.t->GetInt(i + 1);
            out[i] = e.IsNumber() ? e.n : 0.0f;
        }
    }
}

// Tests the type only: a table passes whatever it holds, because the read that follows turns bad
// elements into zeros.
bool IsPointOrTable(LuaState* L, const LuaValue& v, const char* type_name)
{
    return v.IsTable() || LuaIsHandleTypeNamed(L, v.tag, type_name);
}

void ReadLocation(LuaState* L, const LuaValue& v, LuaLocationRecord& out)
{
    out = LuaLocationRecord();
    if (LuaIsHandleTypeNamed(L, v.tag, lua_type::Location)) {
        // The payload is read directly as a record, with no resolve_floats step; a null one keeps
        // the zeros set above.
        if (const auto* source = static_cast<const LuaLocationRecord*>(v.p))
            out = *source;
    } else if (v.IsTable()) {
        const LuaValue& x = v.t->GetInt(1);
        const LuaValue& y = v.t->GetInt(2);
        const LuaValue& level = v.t->GetInt(3);
        out.x = x.IsNumber() ? x.n : 0.0f;
        out.y = y.IsNumber() ? y.n : 0.0f;
        out.level = level.IsNumber() ? lualib::TruncateToInt(level.n) : 0;
    }
}

// One value pushed, so a native may return the count: `return LuaPushDummy(L);`.
int PushTagged(LuaState* L, const char* type_name, void* payload)
{
    const int tag = LuaFindHandleTag(L, type_name);
    // Nil is pushed even without a tag, since the returned 1 promises one value on the stack.
    if (tag < 0)
        return L->PushNil(), 1; // the type is not registered in this universe
    LuaValue v = LuaValue::Handle(0, tag);
    // Only the pointer is stored, so the caller must keep the data alive for as long as a script
    // can read the handle.
    v.p = payload;
    L->Push(v);
    return 1;
}

} // namespace

void LuaCheckPoint2DArg1(LuaState* L, float out[2])
{
    if (!IsPointOrTable(L, ArgValue(L, 1), lua_type::Point2D))
        L->ArgTypeError(1, 1, lua_type::Point2D);
    // The getter takes a stack-API index, so 2 names the same slot as position 1 above.
    LuaGetPoint2D(L, 2, out);
}

void LuaCheckPoint3DArg(LuaState* L, int pos, int n, float out[3])
{
    const LuaValue v = ArgValue(L, pos);
    if (!IsPointOrTable(L, v, lua_type::Point3D))
        L->ArgTypeError(pos, n, lua_type::Point3D);
    ReadFloats(L, v, lua_type::Point3D, out, 3);
}

void LuaOptPoint3DArg(LuaState* L, int pos, int n, float out[3])
{
    const LuaValue v = ArgValue(L, pos);
    // Nil or an absent argument passes and reads as zeros, so the caller can't tell it from {0, 0,
    // 0}.
    if (!v.IsNil() && !IsPointOrTable(L, v, lua_type::Point3D))
        L->ArgTypeEitherError(pos, n, lua_type::Point3D, "Nil");
    ReadFloats(L, v, lua_type::Point3D, out, 3);
}

void LuaCheckLocationArg(LuaState* L, int pos, int n, LuaLocationRecord& out)
{
    const LuaValue v = ArgValue(L, pos);
    if (!IsPointOrTable(L, v, lua_type::Location))
        L->ArgTypeError(pos, n, lua_type::Location);
    ReadLocation(L, v, out);
}

void LuaGetPoint2D(LuaState* L, int index, float out[2])
{
    ReadFloats(L, IndexValue(L, index), lua_type::Point2D, out, 2);
}

void LuaGetPoint3D(LuaState* L, int index, float out[3])
{
    ReadFloats(L, IndexValue(L, index), lua_type::Point3D, out, 3);
}

void LuaGetLocation(LuaState* L, int index, LuaLocationRecord& out)
{
    ReadLocation(L, IndexValue(L, index), out);
}

void LuaAssignedPoint4D(LuaState* L, float out[4])
{
    ReadFloats(L, ArgValue(L, 2), lua_type::Point4D, out, 4);
}

void LuaReadPoint2D(LuaState* L, const LuaValue& v, float out[2]) { ReadFloats(L, v, lua_type::Point2D, out, 2); }
void LuaReadPoint3D(LuaState* L, const LuaValue& v, float out[3]) { ReadFloats(L, v, lua_type::Point3D, out, 3); }
// Index 3 is the slot that LuaAssignedPoint4D reaches as 0-based position 2.
void LuaAssignedPoint2D(LuaState* L, float out[2]) { LuaGetPoint2D(L, 3, out); }
void LuaAssignedPoint3D(LuaState* L, float out[3]) { LuaGetPoint3D(L, 3, out); }

LuaPoint2D LuaArgReader<LuaPoint2D>::Read(const LuaArg& arg)
{
    if (!IsPointOrTable(arg.L, arg.value, lua_type::Point2D))
        arg.TypeError(lua_type::Point2D);
    LuaPoint2D p;
    ReadFloats(arg.L, arg.value, lua_type::Point2D, p.xy, 2);
    return p;
}

LuaPoint3D LuaArgReader<LuaPoint3D>::Read(const LuaArg& arg)
{
    if (!IsPointOrTable(arg.L, arg.value, lua_type::Point3D))
        arg.TypeError(lua_type::Point3D);
    LuaPoint3D p;
    ReadFloats(arg.L, arg.value, lua_type::Point3D, p.xyz, 3);
    return p;
}

LuaPoint3D LuaArgReader<LuaPoint3D>::Opt(const LuaArg& arg)
{
    if (!arg.value.IsNil() && !IsPointOrTable(arg.L, arg.value, lua_type::Point3D))
        arg.TypeError(lua_type::Point3D, "Nil");
    LuaPoint3D p;
    ReadFloats(arg.L, arg.value, lua_type::Point3D, p.xyz, 3);
    return p;
}

LuaLocationRecord LuaArgReader<LuaLocationRecord>::Read(const LuaArg& arg)
{
    if (!IsPointOrTable(arg.L, arg.value, lua_type::Location))
        arg.TypeError(lua_type::Location);
    LuaLocationRecord r;
    ReadLocation(arg.L, arg.value, r);
    return r;
}

int LuaPushDummy(LuaState* L) { return PushTagged(L, lua_type::Dummy, nullptr); }
int LuaPushPoint2D(LuaState* L, float* xy) { return PushTagged(L, lua_type::Point2D, xy); }
int LuaPushPoint3D(LuaState* L, float* xyz) { return PushTagged(L, lua_type::Point3D, xyz); }
int LuaPushPoint4D(LuaState* L, float* xyzw) { return PushTagged(L, lua_type::Point4D, xyzw); }
int LuaPushLocation(LuaState* L, LuaLocationRecord* location) { return PushTagged(L, lua_type::Location, location); }
int LuaPushCustomPropertyEmptyValue(LuaState* L)
{
    return PushTagged(L, lua_type::CustomPropertyEmptyValue, nullptr);
}
