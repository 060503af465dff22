// Engine value handles that need no game type: points, locations, the Dummy
// and the custom-property marker. The one conversion policy of these values:
// checkers (LuaCheck*, LuaOpt*) take pos, a 0-based stack slot counted from
// the frame base, and n, the parameter number printed in messages, and raise
// script errors; readers (LuaGet*) take a stack-API index (1 and up from the
// base, 0 and below from the top), never raise and read zeros for any other
// value.
#pragma once

#include "script/args.h"
#include "script/state.h"

#include <cstdint>

// The record a "Location" handle points at.
struct LuaLocationRecord {
    float x = 0.0f;
    float y = 0.0f;
    int32_t level = 0;
};

void LuaCheckPoint2DArg1(LuaState* L, float out[2]);
void LuaCheckPoint3DArg(LuaState* L, int pos, int n, float out[3]);
void LuaOptPoint3DArg(LuaState* L, int pos, int n, float out[3]);
void LuaCheckLocationArg(LuaState* L, int pos, int n, LuaLocationRecord& out);

// Readers: a handle of the kind or a table {t[1], t[2], ...}; zeros otherwise.
void LuaGetPoint2D(LuaState* L, int index, float out[2]);
void LuaGetPoint3D(LuaState* L, int index, float out[3]);
void LuaGetLocation(LuaState* L, int index, LuaLocationRecord& out);
// The assigned value of a member write (stack slot 2).
void LuaAssignedPoint4D(LuaState* L, float out[4]);

// A value read the readers' way: a handle of the kind or a table; zeros otherwise.
void LuaReadPoint2D(LuaState* L, const LuaValue& v, float out[2]);
void LuaReadPoint3D(LuaState* L, const LuaValue& v, float out[3]);
// The assigned value of a member write read so.
void LuaAssignedPoint2D(LuaState* L, float out[2]);
void LuaAssignedPoint3D(LuaState* L, float out[3]);

// Points and locations as arguments of the cursor: a.Read<LuaPoint3D>() takes
// a "Point3D" handle or a table, else the argument type error wanting
// "Point3D"; a.Opt<LuaPoint3D>() also takes nil (zeros), else "Point3D or Nil".
struct LuaPoint2D {
    float xy[2] = {0.0f, 0.0f};
};
struct LuaPoint3D {
    float xyz[3] = {0.0f, 0.0f, 0.0f};
};

template <>
struct LuaArgReader<LuaPoint2D> {
    static LuaPoint2D Read(const LuaArg& arg);
};
template <>
struct LuaArgReader<LuaPoint3D> {
    static LuaPoint3D Read(const LuaArg& arg);
    static LuaPoint3D Opt(const LuaArg& arg);
};
template <>
struct LuaArgReader<LuaLocationRecord> {
    static LuaLocationRecord Read(const LuaArg& arg);
};

// Pushes handles of the engine's value types, tagged for L's universe; each
// returns 1, the count of values pushed (not the stack top).
int LuaPushDummy(LuaState* L);
int LuaPushPoint2D(LuaState* L, float* xy);
int LuaPushPoint3D(LuaState* L, float* xyz);
int LuaPushPoint4D(LuaState* L, float* xyzw);
int LuaPushLocation(LuaState* L, LuaLocationRecord* location);
int LuaPushCustomPropertyEmptyValue(LuaState* L);
