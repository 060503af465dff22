// The native API: positions, pushes, reads, raw table and global access, handle types.
#include "script/state.h"

#include <cmath>

namespace {

// At returns a reference, so every index that misses shares this one nil object, which outlives
// the call.
const LuaValue nil_value;

} // namespace

// Positive indices count up from base, and the rest are added to top. With three values on the
// stack, 3 and -1 both name the last one, while 4 and -4 fall outside the frame and give null.
// Index 0 lands on top itself, so it is also null.
LuaValue* LuaState::Slot(int i) const
{
    LuaValue* p = i >= 1 ? base + (i - 1) : top + i;
    return (p >= base && p < top) ? p : nullptr;
}

const LuaValue& LuaState::At(int i) const
{
    const LuaValue* p = Slot(i);
    return p ? *p : nil_value;
}

int LuaState::Type(int i) const
{
    return At(i).tag;
}

// Falls back to "Unknown" when there is no shared state, no type for the tag, or a type without a
// name.
const char* LuaState::TypeName(int tag) const
{
    if (tag < LUA_TFIRSTHANDLETYPE)
        return LuaBuiltinTypeName(tag);
    const LuaHandleType* type = g ? g->HandleType(tag) : nullptr;
    return type && type->name ? type->name : "Unknown";
}

// --- pushes -----------------------------------------------------------------------------------

int LuaState::PushValue(int i)
{
    return Push(At(i));
}

int LuaState::PushObjectRef(const CLuaObjectRef& ref)
{
    return Push(ref.Value());
}

// Numbers are floats, so values above 16777216 can lose their low bits: 16777217 is pushed as
// 16777216.
int LuaState::PushUnsigned(uint32_t value)
{
    return Push(LuaValue::Number(static_cast<float>(value)));
}

int LuaState::PushCString(const char* text)
{
    if (!text)
        return PushNil();
    return Push(LuaValue::String(g->InternCString(text)));
}

int LuaState::PushString(std::string_view text)
{
    return Push(LuaValue::String(g->NewString(text)));
}

CLuaTable LuaState::PushNewTable()
{
    // The table must be on top of the stack whenever a CLuaTable setter runs, because Store
    // addresses it relative to the top.
    Push(LuaValue::Table(g->NewTable()));
    return CLuaTable(this);
}

int LuaState::PushTableCopy(int i)
{
    // Read before the push, since pushing would change which slot a negative i refers to.
    const LuaValue source = At(i);
    if (source.tag != LUA_TTABLE)
        return PushNil();
    LuaTable* copy = g->NewTable();
    const int count = Push(LuaValue::Table(copy)); // reachable before the copy makes more tables
    std::map<const LuaTable*, LuaTable*> copies;
    copy->DeepCopyFrom(*g, *source.t, copies);
    return count;
}

// --- reads ------------------------------------------------------------------------------------

float LuaState::ToNumber(int i) const
{
    const LuaValue& v = At(i);
    return v.tag == LUA_TNUMBER ? v.n : 0.0f;
}

int32_t LuaToInteger(const LuaValue& v)
{
    // NaN has to go first: it fails both range tests below and would reach the cast, where the
    // result is undefined.
    if (v.tag != LUA_TNUMBER || std::isnan(v.n))
        return 0;
    // As a float this constant rounds up to 2147483648, so the largest value that passes on to the
    // cast is 2147483520, which fits.
    if (v.n >= 2147483647.0f)
        return INT32_MAX;
    if (v.n <= -2147483648.0f)
        return INT32_MIN;
    return static_cast<int32_t>(v.n);
}

int32_t LuaState::ToInteger(int i) const
{
    return LuaToInteger(At(i));
}

bool LuaState::ToBoolean(int i) const
{
    return LuaIsTrue(At(i));
}

const char* LuaState::ToString(int i)
{
    LuaValue* p = Slot(i);
    if (!p)
        return "";
    if (p->tag == LUA_TSTRING)
        return p->s->bytes;
    // The conversion is given the slot itself, which is why this method uses Slot rather than the
    // read-only At.
    if (p->tag == LUA_TNUMBER)
        return g->NumberToString(p);
    return "";
}

uint64_t LuaState::ToHandle(int i) const
{
    const LuaValue& v = At(i);
    return v.IsHandleValue() ? v.bits : 0;
}

// Unlike ToString, a number is not converted here; it gives an empty reference like any other
// non-string.
CLuaObjectRef LuaState::ToStringRef(int i) const
{
    const LuaValue& v = At(i);
    return v.tag == LUA_TSTRING ? g->MakeObjectRef(v) : CLuaObjectRef();
}

CLuaObjectRef LuaState::GetObjectRef(int i) const
{
    return g->MakeObjectRef(At(i));
}

void LuaState::GetColorFromValue(float rgba[4]) const
{
    const LuaValue& v = At(3);
    for (int k = 0; k < 4; ++k) {
        // Missing or non-numeric elements become 0, alpha included: {1, 0.5} gives 1, 0.5, 0, 0.
        const LuaValue& c = v.tag == LUA_TTABLE ? v.t->GetInt(k + 1) : nil_value;
        rgba[k] = c.tag == LUA_TNUMBER ? c.n : 0.0f;
    }
}

bool LuaState::RawEqualsTop(int i) const
{
    return LuaRawEquals(At(i), At(-1));
}

// --- tables and globals -----------------------------------------------------------------------

void LuaState::GetTable(int i)
{
    const LuaValue t = At(i);
    if (top == base)
        PushNil(); // no key: read nil
    // The result overwrites the key, so the stack height stays the same; indexing something that
    // is not a table gives nil.
    LuaValue& key = top[-1];
    key = t.tag == LUA_TTABLE ? t.t->GetAny(key) : LuaValue();
}

// The index is resolved with key and value still on the stack, so a table just beneath them is -3.
// Both are popped even when the target is not a table.
void LuaState::SetTable(int i)
{
    const LuaValue t = At(i);
    if (GetTop() < 2) {
        SetTopTo(base);
        return;
    }
    if (t.tag == LUA_TTABLE)
        t.t->SetAny(top[-2], top[-1]);
    top -= 2;
}

void LuaState::GetGlobal(const char* name)
{
    Push(globals->Get(LuaValue::String(g->InternCString(name))));
}

const LuaValue& LuaState::GlobalValue(const char* name)
{
    return globals->Get(LuaValue::String(g->InternCString(name)));
}

void LuaState::DeclareGlobal(std::string_view name, const LuaValue& value)
{
    globals->SetNode(LuaValue::String(g->NewString(name)), value);
}

void LuaState::GetGlobalByKey()
{
    if (top == base)
        PushNil();
    // The value replaces the key in place. The nil pushed above for an empty frame keeps this
    // write from landing below base.
    top[-1] = globals->GetAny(top[-1]);
}

void LuaState::SetGlobal()
{
    if (GetTop() < 2) {
        SetTopTo(base);
        return;
    }
    globals->SetAny(top[-2], top[-1]);
    top -= 2;
}

void LuaState::RegisterFunction(const char* name, LuaCFunction f)
{
    globals->Set(LuaValue::String(g->InternCString(name)), LuaValue::CFunction(f));
}

LuaHandleType& LuaState::RegisterHandleType(const char* name)
{
    return g->AddHandleType(name);
}

// --- CLuaTable --------------------------------------------------------------------------------

CLuaTable& CLuaTable::Store(const char* name, const LuaValue& value)
{
    // After the two pushes the table sits at -3. SetTable then pops the pair, leaving the table on
    // top again for the next chained setter.
    L_->PushCString(name);
    L_->Push(value);
    L_->SetTable(-3);
    return *this;
}

CLuaTable& CLuaTable::SetString(const char* name, const char* value)
{
    return Store(name, value ? LuaValue::String(L_->g->InternCString(value)) : LuaValue());
}

CLuaTable& CLuaTable::SetNumber(const char* name, float value)
{
    return Store(name, LuaValue::Number(value));
}

CLuaTable& CLuaTable::SetBoolean(const char* name, bool value)
{
    return Store(name, LuaValue::Boolean(value));
}

CLuaTable& CLuaTable::SetFunction(const char* name, LuaCFunction value)
{
    return Store(name, LuaValue::CFunction(value));
}
