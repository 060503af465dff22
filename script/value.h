// Script values: a tag and a payload, copied by value.
//
// Numbers are IEEE binary32 whatever the host; every arithmetic result is a float. The payload is
// 64 bits wide so that it can hold a pointer on a 64-bit build; handle values keep using only the
// low 32 bits unless an engine type stores a pointer there.
#pragma once

#include <bit>
#include <cstdint>

class LuaState;
struct LuaString;
struct LuaTable;
struct LuaClosure;

// A native function callable from scripts: returns the number of results it pushed (negative: it
// yielded).
using LuaCFunction = int (*)(LuaState* L);

enum LuaValueType : int32_t {
    LUA_TNIL = 0,
    LUA_TBOOLEAN = 1,
    LUA_THANDLE = 2,
    LUA_TNUMBER = 3,
    LUA_TSTRING = 4,
    LUA_TTABLE = 5,
    LUA_TFUNCTION = 6,  // script closure
    LUA_TCFUNCTION = 7, // native function
    LUA_TFIRSTHANDLETYPE = 8, // registered handle type: tag = type index + 8
};

struct LuaValue {
    int32_t tag = LUA_TNIL;
    union {
        uint64_t bits;        // the whole payload; zero for nil
        uint32_t u;           // Boolean (0/1) and handles
        float n;              // Number
        LuaString* s;         // String
        LuaTable* t;          // Table
        LuaClosure* f;        // script function
        LuaCFunction c;       // native function
        void* p;              // handle values that point at engine data
    };

    LuaValue() : bits(0) {}
    // Copies move the tag and the payload as the two fields they are: a value just written
    // field by field is read back the same way, which a single wide copy would stall on.
    LuaValue(const LuaValue& o) : tag(o.tag), bits(o.bits) {}
    LuaValue& operator=(const LuaValue& o)
    {
        tag = o.tag;
        bits = o.bits;
        return *this;
    }

    static LuaValue Nil() { return LuaValue(); }
    static LuaValue Boolean(bool b)
    {
        LuaValue v;
        v.tag = LUA_TBOOLEAN;
        v.u = b ? 1u : 0u;
        return v;
    }
    static LuaValue Number(float x)
    {
        LuaValue v;
        v.tag = LUA_TNUMBER;
        v.bits = std::bit_cast<uint32_t>(x); // the whole payload in one store
        return v;
    }
    static LuaValue String(LuaString* s)
    {
        LuaValue v;
        v.tag = LUA_TSTRING;
        v.s = s;
        return v;
    }
    static LuaValue Table(LuaTable* t)
    {
        LuaValue v;
        v.tag = LUA_TTABLE;
        v.t = t;
        return v;
    }
    static LuaValue Function(LuaClosure* f)
    {
        LuaValue v;
        v.tag = LUA_TFUNCTION;
        v.f = f;
        return v;
    }
    static LuaValue CFunction(LuaCFunction c)
    {
        LuaValue v;
        v.tag = LUA_TCFUNCTION;
        v.c = c;
        return v;
    }
    // A plain Handle (tag 2) or a registered handle type's value (tag >= 8).
    static LuaValue Handle(uint64_t payload, int32_t tag = LUA_THANDLE)
    {
        LuaValue v;
        v.tag = tag;
        v.bits = payload;
        return v;
    }

    bool IsNil() const { return tag == LUA_TNIL; }
    bool IsNumber() const { return tag == LUA_TNUMBER; }
    bool IsString() const { return tag == LUA_TSTRING; }
    bool IsTable() const { return tag == LUA_TTABLE; }
    bool IsHandleValue() const { return tag == LUA_THANDLE || tag >= LUA_TFIRSTHANDLETYPE; }
    // Strings, tables and closures are owned by the collector.
    bool IsCollectable() const
    {
        return tag == LUA_TSTRING || tag == LUA_TTABLE || tag == LUA_TFUNCTION;
    }
};

static_assert(sizeof(LuaValue) == 16, "a tag and a 64-bit payload");

// Truth: nil and false are false; everything else, the number 0 and "" included, is true.
inline bool LuaIsTrue(const LuaValue& v)
{
    return !(v.tag == LUA_TNIL || (v.tag == LUA_TBOOLEAN && v.u == 0));
}

// A Number truncated toward zero and clamped to the int32 range (NaN 0); 0 for any other value.
// LuaState::ToInteger reads a stack slot so.
int32_t LuaToInteger(const LuaValue& v);

// Type names of the built-in tags ("Unknown" for negative tags). Names of registered handle types
// come from LuaState::TypeName.
const char* LuaBuiltinTypeName(int32_t tag);

// Raw equality: same tag, Numbers as floats (NaN unequal to itself), other tags by payload.
bool LuaRawEquals(const LuaValue& a, const LuaValue& b);

// True when the Number's value equals its truncation and fits an int32, giving the integer.
bool LuaNumberIsIndex(float x, int32_t& out);
