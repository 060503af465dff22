// LuaArgs: the one way a native function reads its arguments.
//
//   int SetGameSpeed(LuaState* L)                  int Script_Fetch(LuaState* L, DBQuery& self, LuaArgs& a)
//   {                                              {
//       LuaArgs a(L);                                  a.Count(0);
//       a.Count(1);                                    ...
//       const float speed = a.Number();
//       ...
//
// The cursor knows whether the call is a method: a method's receiver is slot 0
// (Self), and its arguments are counted from 1 after it, as the script writer
// counts them; a function's arguments are counted from 1 at slot 0. Counts
// and the parameter numbers of the error texts are printed by the cursor
// itself. Every reader takes the argument at the cursor and moves on; At(n)
// moves the cursor to argument n (1 is the first) for functions that look at
// their arguments out of order.
//
// Three kinds of readers: the checked ones (Number, String, ...) raise the
// argument type error for a value of another type; the lenient ones (To...)
// read any value as the state's own conversions do and never raise; and
// Read<T>() / Opt<T>() read a type of a library above the language through
// the trait LuaArgReader<T>, which that library specialises:
//
//   template <>
//   struct LuaArgReader<GUnitBI*> {
//       static GUnitBI* Read(const LuaArg& arg);  // raises through arg
//       static GUnitBI* Opt(const LuaArg& arg);   // optional: the nil-or-value form
//   };
//
// Methods of binding families are driven by the frame (bind_value.h): they
// get the receiver resolved through LuaSelf<T> and the cursor at argument 1.
#pragma once

#include "script/state.h"

#include <cstdint>
#include <string>
#include <string_view>

// How Self<T> finds the receiver of a method of class T; the binding family of
// T specialises it. Get raises the family's self error when slot 0 names no
// live receiver, so it never returns null.
template <class T>
struct LuaSelf;

// One argument as a reader of LuaArgReader sees it: its value and its place,
// which the error texts print.
class LuaArg {
public:
    LuaArg(LuaState* L, const LuaValue& value, int pos, int n) : L(L), value(value), pos_(pos), n_(n) {}

    LuaState* const L;
    const LuaValue value; // nil when the argument is absent
    int N() const { return n_; }

    // "Paramter n incorrect type wanted <wanted> got <type>" (or "wanted A or B").
    [[noreturn]] void TypeError(const char* wanted) const { L->ArgTypeError(pos_, n_, wanted); }
    [[noreturn]] void TypeError(const char* wanted_a, const char* wanted_b) const
    {
        L->ArgTypeEitherError(pos_, n_, wanted_a, wanted_b);
    }

private:
    int pos_;
    int n_;
};

// The reader of arguments of type T (see above).
template <class T>
struct LuaArgReader;

class LuaArgs {
public:
    enum kind { function, method };

    explicit LuaArgs(LuaState* L, kind k = function) : L_(L), first_(k == method ? 1 : 0), pos_(first_) {}

    template <class T>
    T* Self()
    {
        return LuaSelf<T>::Get(L_);
    }

    // The number of arguments, the receiver not counted: exactly n, n or m, at least n.
    void Count(int n) { L_->CheckArgCount(n + first_, n); }
    void CountEither(int n, int m) { L_->CheckArgCountEither(n + first_, n, m + first_, m); }
    void CountAtLeast(int n) { L_->CheckArgCountAtLeast(n + first_, n); }
    int Size() const { return L_->GetTop() - first_; }
    int Remaining() const { return pos_ < L_->GetTop() ? L_->GetTop() - pos_ : 0; } // from the cursor on

    // The argument at the cursor: its 0-based slot, its parameter number, its
    // stack index (for the state's stack API) and its value (nil when absent).
    int Pos() const { return pos_; }
    int N() const { return pos_ - first_ + 1; }
    int Index() const { return pos_ + 1; }
    bool Has() const { return pos_ < L_->GetTop(); }
    bool IsNil() const { return L_->IsNil(Index()); }
    int Type() const { return L_->Type(Index()); }
    const LuaValue& Peek() const;
    LuaArgs& At(int n)
    {
        pos_ = first_ + n - 1;
        return *this;
    }
    LuaArgs& Skip()
    {
        ++pos_;
        return *this;
    }

    // Readers: the argument of the type, else "Paramter n incorrect type wanted ...".
    float Number();
    int32_t Int();     // the Number truncated toward zero (INT32_MIN outside the int range)
    int32_t Integer(); // the Number truncated toward zero, clamped to the int range (NaN 0)
    std::string_view String();
    const char* CString();
    LuaTable* Table();
    bool Boolean();
    CLuaObjectRef Function();
    // Optional forms: nil (or no argument) is allowed, else "wanted X or Nil".
    const char* OptCString(); // null for nil
    CLuaObjectRef OptStringRef(); // a counted reference to the String, empty for nil
    uint64_t OptHandle(); // a generic Handle's payload, 0 for nil, else "wanted Handle or Nil"
    void OptString(std::string& out); // empty for nil
    bool OptBoolean();
    CLuaObjectRef OptFunction();
    // Any value, nil when absent.
    LuaValue Value();
    // A counted reference to any value (an empty one for an absent argument).
    CLuaObjectRef Ref();
    // Optional Number: truncated toward zero; nil (or no argument) gives 0,
    // else "wanted Number or Nil".
    int32_t OptInt();

    // Lenient readers: never raise. A Number or 0; a Number truncated toward
    // zero and clamped to the int range (NaN 0) or 0; script truth; a String,
    // or a Number's "%.5g" text (the argument becomes that String), or "";
    // the payload of any handle or 0.
    float ToNumber();
    int32_t ToInteger();
    bool ToBoolean();
    const char* ToString();
    uint64_t ToHandle();
    bool IsNumber() const { return Type() == LUA_TNUMBER; }
    bool IsString() const { return Type() == LUA_TSTRING; }
    bool IsBoolean() const { return Type() == LUA_TBOOLEAN; }
    bool IsTable() const { return Type() == LUA_TTABLE; }

    // A type of a library above (LuaArgReader<T>).
    template <class T>
    T Read()
    {
        const LuaArg arg = Current();
        T value = LuaArgReader<T>::Read(arg);
        ++pos_;
        return value;
    }
    template <class T>
    T Opt()
    {
        const LuaArg arg = Current();
        T value = LuaArgReader<T>::Opt(arg);
        ++pos_;
        return value;
    }
    // The argument at the cursor as a reader sees it.
    LuaArg Current() const { return LuaArg(L_, Peek(), pos_, N()); }
    // A helper of the (pos, n) form, given the argument at the cursor: a.Take(LuaCheckBIArg).
    template <class F>
    auto Take(F helper)
    {
        const int pos = pos_++;
        return helper(L_, pos, pos - first_ + 1);
    }

    // The type errors of the argument at the cursor.
    [[noreturn]] void TypeError(const char* wanted) { L_->ArgTypeError(pos_, N(), wanted); }
    [[noreturn]] void TypeError(const char* wanted_a, const char* wanted_b)
    {
        L_->ArgTypeEitherError(pos_, N(), wanted_a, wanted_b);
    }

private:
    LuaState* L_;
    int first_;
    int pos_;
};
