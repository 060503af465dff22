// The library's exception family. Messages are built with stream insertion:
//   throw stx::critical_exception() << "CreateTexture2D failed " << hr;
// Each insertion returns the concrete class, so the thrown object keeps its type.
#pragma once

#include <concepts>
#include <exception>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

namespace stx {

template <class T>
class stream_exception : public std::exception {
public:
    stream_exception() = default;
    stream_exception(const stream_exception&) = default;
    stream_exception& operator=(const stream_exception&) = default;
    ~stream_exception() override = default;

    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

    T& operator<<(const char* text)
    {
        message_ += text ? text : "";
        return self();
    }
    T& operator<<(const std::string& text)
    {
        message_ += text;
        return self();
    }
    T& operator<<(char c)
    {
        message_ += c;
        return self();
    }
    template <class V>
        requires std::is_arithmetic_v<V>
    T& operator<<(V value)
    {
        std::ostringstream out;
        out << value;
        message_ += out.str();
        return self();
    }

private:
    T& self() { return static_cast<T&>(*this); }
    std::string message_;
};

class lout_exception : public stream_exception<lout_exception> {};

class critical_exception : public stream_exception<critical_exception> {};

// A tokenizer or XML error; what() is the message alone, the position is in the fields.
class parsing_exception : public stream_exception<parsing_exception> {
public:
    parsing_exception(int line, int column, std::string source)
        : line_(line), column_(column), source_(std::move(source))
    {
    }
    int line() const noexcept { return line_; }
    int column() const noexcept { return column_; }
    const std::string& source() const noexcept { return source_; }

private:
    int line_;
    int column_;
    std::string source_;
};

class file_not_found_exception : public std::exception {
public:
    explicit file_not_found_exception(std::string file_name) : file_name_(std::move(file_name)) {}
    const char* what() const noexcept override { return file_name_.c_str(); }
    const std::string& file_name() const noexcept { return file_name_; }

private:
    std::string file_name_;
};

class cast_exception : public std::exception {};

} // namespace stx
