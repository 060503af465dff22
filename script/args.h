// LuaArgs: the one way a native function reads its arguments.
//
//   int SetGameSpeed(LuaState* L)                  int Fetch(LuaState* L)
//   {                                              {
//       LuaArgs a(L);                                  LuaArgs a(L, LuaArgs::method);
//       a.Count(1);                                    DBQuery* self = a.Self<DBQuery>();
//       const float speed = a.Number();                a.Count(0);
//       ...                                            ...
//
// The cursor knows whether the call is a method: a method's receiver is slot 0
// (Self), and its arguments are counted from 1 after it, as the script writer
// counts them; a function's arguments are counted from 1 at slot 0. Counts
// and the parameter numbers of the error texts are printed by the cursor
// itself. Every reader takes the argument at the cursor and moves on; At(n)
// moves the cursor to argument n (1 is the first) for functions that look at
// their arguments out of order.
#pragma once

#include "script/state.h"

#include <cstdint>
#include <string>
#include <string_view>

// How Self<T> finds the receiver of a method of class T; the binding family of
// T specialises it. Get raises the self type error when slot 0 is not one.
template <class T>
struct LuaSelf;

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
    int32_t Int(); // the Number truncated toward zero (INT32_MIN outside the int range)
    std::string_view String();
    const char* CString();
    LuaTable* Table();
    bool Boolean();
    CLuaObjectRef Function();
    // Optional forms: nil (or no argument) is allowed, else "wanted X or Nil".
    const char* OptCString(); // null for nil
    void OptString(std::string& out); // empty for nil
    bool OptBoolean();
    CLuaObjectRef OptFunction();
    // Any value, nil when absent.
    LuaValue Value();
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
