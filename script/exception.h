// The exception every script error throws once its text has gone to the universe's message hook.
// It carries the kind only, never the text.
#pragma once

#include <exception>

class LuaException : public std::exception {
public:
    static constexpr int RuntimeError = 1;
    static constexpr int CompileError = 3;

    explicit LuaException(int code) : code_(code) {}
    int code() const noexcept { return code_; }
    const char* what() const noexcept override
    {
        return code_ == CompileError ? "script compile error" : "script error";
    }

private:
    int code_;
};
