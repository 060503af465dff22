// Argument checks and readers for native functions. Every failure is a script error whose text
// names the parameter and the types wanted and found.
#include "script/args.h"
#include "script/lib_internal.h"
#include "script/state.h"

#include <string>

namespace {

std::string count_error(const std::string& wanted, int got)
{
    return "Incorrect number of paramters wanted " + wanted + " got " + std::to_string(got);
}

} // namespace

const LuaValue& LuaState::ArgAt(int pos) const
{
    // A missing argument reads as this shared nil, so callers can test the tag without checking
    // the position first.
    static const LuaValue nil;
    return ArgMissing(pos) ? nil : base[pos];
}

bool LuaState::ArgMissing(int pos) const
{
    // Positions count from 0 at base, and top is one past the last argument: with two arguments,
    // position 2 is the first missing one.
    return pos < 0 || base + pos >= top;
}

// For a method, expected counts the receiver and shown does not; their difference corrects the
// printed count. A method wanting 1 argument passes expected 2 and shown 1, so a call with the
// receiver alone prints 1 + 1 - 2 = 0.
void LuaState::CheckArgCount(int expected, int shown)
{
    const int count = GetTop();
    if (count != expected)
        RaiseError(count_error(std::to_string(shown), count + shown - expected));
}

// The printed count is corrected by shown_a - a alone, so both pairs must differ by the same
// amount, as they do when LuaArgs::CountEither adds first_ to each.
void LuaState::CheckArgCountEither(int a, int shown_a, int b, int shown_b)
{
    const int count = GetTop();
    if (count != a && count != b)
        RaiseError(count_error(std::to_string(shown_a) + " or " + std::to_string(shown_b), count + shown_a - a));
}

void LuaState::CheckArgCountAtLeast(int a, int shown)
{
    const int count = GetTop();
    if (count < a)
        RaiseError(count_error("atleast " + std::to_string(shown), count + shown - a));
}

// pos finds the value, while n is only printed. In a method they are equal, since slot 0 holds the
// receiver; in a function n is pos + 1.
void LuaState::ArgTypeError(int pos, int n, const char* wanted)
{
    RaiseError("Paramter " + std::to_string(n) + " incorrect type wanted " + wanted + " got " +
               TypeName(ArgAt(pos).tag));
}

void LuaState::ArgTypeEitherError(int pos, int n, const char* wanted_a, const char* wanted_b)
{
    RaiseError("Paramter " + std::to_string(n) + " incorrect type wanted " + wanted_a + " or " + wanted_b +
               " got " + TypeName(ArgAt(pos).tag));
}

void LuaState::SelfTypeError(const char* wanted)
{
    RaiseError(std::string("Self Parameter incorrect type wanted ") + wanted + " got " + TypeName(Type(1)) +
               " did you forget to use ':' instead of '.'");
}

void LuaState::PropertyTypeError(const char* property, const char* wanted)
{
    // Index 3 is the value being assigned in a member write, after the handle at 1 and the key at
    // 2.
    RaiseError(std::string("Paramter incorrect for \"") + property + "\"type wanted " + wanted + " got " +
               TypeName(Type(3)));
}

void LuaState::NoMemberError(const char* type_name, const char* key)
{
    RaiseError(std::string(type_name) + " has no member named \"" + key + "\"");
}

// A Number is refused here, not converted. The pointer leads into the String's own bytes and holds
// no reference, so it must not outlive the String.
const char* LuaState::CheckStringArg(int pos, int n)
{
    const LuaValue& v = ArgAt(pos);
    if (v.tag != LUA_TSTRING)
        ArgTypeError(pos, n, "String");
    return v.s->bytes;
}

const char* LuaState::OptCStringArg(int pos, int n)
{
    const LuaValue& v = ArgAt(pos);
    if (v.tag == LUA_TSTRING)
        return v.s->bytes;
    if (v.tag != LUA_TNIL)
        ArgTypeEitherError(pos, n, "String", "Nil");
    return nullptr;
}

// Copying by length keeps embedded zero bytes. When the type is wrong, the error is raised before
// out is changed.
void LuaState::OptStringArg(int pos, int n, std::string& out)
{
    const LuaValue& v = ArgAt(pos);
    if (v.tag == LUA_TSTRING)
        out.assign(v.s->bytes, v.s->length);
    else if (v.tag == LUA_TNIL)
        out.clear();
    else
        ArgTypeEitherError(pos, n, "String", "Nil");
}

// Position and printed number are both fixed at 1, which fits the first argument of a method,
// after the receiver in slot 0.
CLuaObjectRef LuaState::OptStringRefArg()
{
    const LuaValue& v = ArgAt(1);
    if (v.tag == LUA_TSTRING)
        return g->MakeObjectRef(v);
    if (v.tag != LUA_TNIL)
        ArgTypeEitherError(1, 1, "String", "Nil");
    return CLuaObjectRef();
}

// An explicit false and a nil give the same result, so the caller cannot tell them apart.
bool LuaState::OptBooleanArg(int pos, int n)
{
    const LuaValue& v = ArgAt(pos);
    if (v.tag == LUA_TBOOLEAN)
        return v.u != 0;
    if (v.tag != LUA_TNIL)
        ArgTypeEitherError(pos, n, "Boolean", "Nil");
    return false;
}

// Reads the fourth argument of a method. A Handle whose payload is 0 looks the same to the caller
// as nil.
uint64_t LuaState::OptHandleArg()
{
    const LuaValue& v = ArgAt(4);
    if (v.tag == LUA_THANDLE)
        return v.bits;
    if (v.tag != LUA_TNIL)
        ArgTypeEitherError(4, 4, "Handle", "Nil");
    return 0;
}

CLuaObjectRef LuaState::CheckFunctionArg(int pos, int n)
{
    const LuaValue& v = ArgAt(pos);
    // Script functions and native functions carry different tags, and either is accepted.
    if (v.tag != LUA_TFUNCTION && v.tag != LUA_TCFUNCTION)
        ArgTypeError(pos, n, "Function");
    return g->MakeObjectRef(v);
}

CLuaObjectRef LuaState::OptFunctionArg(int pos, int n)
{
    const LuaValue& v = ArgAt(pos);
    if (v.tag == LUA_TFUNCTION || v.tag == LUA_TCFUNCTION)
        return g->MakeObjectRef(v);
    if (v.tag != LUA_TNIL)
        ArgTypeEitherError(pos, n, "Function", "Nil");
    return CLuaObjectRef();
}

// --- LuaArgs ---

const LuaValue& LuaArgs::Peek() const
{
    static const LuaValue nil;
    // Slot takes a stack index counted from 1, hence Index() and not pos_. The result refers to
    // the stack slot itself, so copy it before changing the stack.
    const LuaValue* v = L_->Slot(Index());
    return v ? *v : nil;
}

LuaValue LuaArgs::Value()
{
    const LuaValue v = Peek();
    ++pos_;
    return v;
}

// The type is tested with Peek, before Value moves the cursor, so that TypeError still prints the
// number of the offending argument.
float LuaArgs::Number()
{
    if (!Peek().IsNumber())
        TypeError("Number");
    return Value().n;
}

// Differs from Integer outside the int range: 3000000000 gives INT32_MIN here but INT32_MAX there.
// Both turn -2.7 into -2.
int32_t LuaArgs::Int() { return lualib::TruncateToInt(Number()); }

int32_t LuaArgs::Integer()
{
    // ToInteger would quietly read a value of another type as 0, so the type is checked first.
    if (!Peek().IsNumber())
        TypeError("Number");
    return ToInteger();
}

std::string_view LuaArgs::String()
{
    if (!Peek().IsString())
        TypeError("String");
    // The view borrows the String's bytes and takes no reference; it keeps the length, so embedded
    // zeros stay visible, unlike with CString.
    const LuaString* s = Value().s;
    return std::string_view(s->bytes, s->length);
}

// Take moves the cursor before the helper runs but hands it the old position, so an error still
// names the right parameter.
const char* LuaArgs::CString() { return Take([](LuaState* L, int pos, int n) { return L->CheckStringArg(pos, n); }); }

bool LuaArgs::Boolean()
{
    if (Peek().tag != LUA_TBOOLEAN)
        TypeError("Boolean");
    return Value().u != 0;
}

LuaTable* LuaArgs::Table()
{
    if (!Peek().IsTable())
        TypeError("Table");
    return Value().t;
}

CLuaObjectRef LuaArgs::Function()
{
    return Take([](LuaState* L, int pos, int n) { return L->CheckFunctionArg(pos, n); });
}

const char* LuaArgs::OptCString()
{
    return Take([](LuaState* L, int pos, int n) { return L->OptCStringArg(pos, n); });
}

CLuaObjectRef LuaArgs::OptStringRef()
{
    const LuaValue& v = Peek();
    if (v.tag == LUA_TSTRING) {
        // v refers to the stack slot and not to the cursor, so moving on first does not change
        // what is referenced.
        ++pos_;
        return L_->MakeObjectRef(v);
    }
    if (v.tag != LUA_TNIL)
        TypeError("String", "Nil");
    ++pos_;
    return CLuaObjectRef();
}

uint64_t LuaArgs::OptHandle()
{
    const LuaValue v = Value();
    if (v.tag == LUA_THANDLE)
        return v.bits;
    if (v.tag != LUA_TNIL) {
        // Value has already moved on, so the cursor steps back for the error text: for a
        // function's second argument pos_ goes 1, 2, 1 and N() gives 2.
        --pos_;
        TypeError("Handle", "Nil");
    }
    return 0;
}

void LuaArgs::OptString(std::string& out)
{
    Take([&out](LuaState* L, int pos, int n) { L->OptStringArg(pos, n, out); });
}

bool LuaArgs::OptBoolean()
{
    return Take([](LuaState* L, int pos, int n) { return L->OptBooleanArg(pos, n); });
}

CLuaObjectRef LuaArgs::OptFunction()
{
    return Take([](LuaState* L, int pos, int n) { return L->OptFunctionArg(pos, n); });
}

CLuaObjectRef LuaArgs::Ref()
{
    // Index() is derived from pos_, so the value must be read before the cursor moves; the lenient
    // readers below keep the same order.
    CLuaObjectRef ref = L_->GetObjectRef(Index());
    ++pos_;
    return ref;
}

int32_t LuaArgs::OptInt()
{
    const LuaValue& v = Peek();
    if (v.IsNumber())
        return lualib::TruncateToInt(Value().n);
    if (!v.IsNil())
        TypeError("Number", "Nil");
    // An absent argument also moves the cursor, so later readers keep their parameter numbers.
    ++pos_;
    return 0;
}

float LuaArgs::ToNumber()
{
    const float x = L_->ToNumber(Index());
    ++pos_;
    return x;
}

int32_t LuaArgs::ToInteger()
{
    const int32_t x = L_->ToInteger(Index());
    ++pos_;
    return x;
}

bool LuaArgs::ToBoolean()
{
    const bool b = L_->ToBoolean(Index());
    ++pos_;
    return b;
}

const char* LuaArgs::ToString()
{
    // A Number is replaced in its slot by its text, so going back with At(n) and calling Number()
    // would then raise a type error.
    const char* text = L_->ToString(Index());
    ++pos_;
    return text;
}

uint64_t LuaArgs::ToHandle()
{
    const uint64_t payload = L_->ToHandle(Index());
    ++pos_;
    return payload;
}
