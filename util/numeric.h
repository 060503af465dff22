// Integer conversions that never reach undefined behaviour. numeric_cast is
// for counts and lengths the program itself produces: a value that does not
// fit is a fault and throws. truncate_clamped is for numbers that come from
// outside (scripts, peers): any value, NaN and infinities included, gives an
// integer of the target's range.
#pragma once

#include <cmath>
#include <limits>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace stx {

// value as To; std::overflow_error "numeric_cast" when To cannot hold it.
template <class To, class From>
To numeric_cast(From value)
{
    static_assert(std::is_integral_v<To> && std::is_integral_v<From>);
    if (!std::in_range<To>(value))
        throw std::overflow_error("numeric_cast");
    return static_cast<To>(value);
}

// Truncation toward zero, clamped to To's range; NaN gives 0.
template <class To>
To truncate_clamped(double value)
{
    static_assert(std::is_integral_v<To>);
    constexpr To lowest = std::numeric_limits<To>::min();
    constexpr To highest = std::numeric_limits<To>::max();
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(lowest))
        return lowest;
    // highest may round up to a power of two as a double; anything at or past it clamps.
    if (value >= static_cast<double>(highest))
        return highest;
    return static_cast<To>(value);
}

} // namespace stx
