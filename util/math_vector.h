// Small vector value types: positions of pixels and grid cells, colours and
// directions. Plain values; no shared state.
#pragma once

namespace stx::math {

template <class T>
struct vector2 {
    T x{}, y{};

    constexpr vector2() = default;
    constexpr vector2(T x_, T y_) : x(x_), y(y_) {}
    friend constexpr bool operator==(const vector2&, const vector2&) = default;
};

template <class T>
struct vector3 {
    T x{}, y{}, z{};

    constexpr vector3() = default;
    constexpr vector3(T x_, T y_, T z_) : x(x_), y(y_), z(z_) {}
    friend constexpr bool operator==(const vector3&, const vector3&) = default;
};

template <class T>
struct vector4 {
    T x{}, y{}, z{}, w{};

    constexpr vector4() = default;
    constexpr vector4(T x_, T y_, T z_, T w_) : x(x_), y(y_), z(z_), w(w_) {}
    friend constexpr bool operator==(const vector4&, const vector4&) = default;
};

} // namespace stx::math
