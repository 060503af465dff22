// The math library: 32-bit floats, angles in degrees. Results that are not
// numbers (NaN from the inverse functions, roots of negative numbers) are nil.
#include "script/lib_internal.h"
#include "script/args.h"

#include <cmath>

using namespace lualib;

namespace {

// Degrees are multiplied by this before the call: 90 becomes about 1.5707963. Pi has no exact
// float, so sin(180) comes out as a tiny value rather than exactly 0.
constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;

// Infinity is not NaN and is still pushed as a Number.
void PushUnlessNaN(LuaState* L, float x)
{
    if (std::isnan(x))
        L->PushNil();
    else
        L->PushNumber(x);
}

float OneNumber(LuaState* L)
{
    LuaArgs a(L);
    a.Count(1);
    return a.At(1).Number();
}

// Value at position i as a Number, 0 when it is not one.
float NumberOrZero(LuaState* L, int i)
{
    return L->IsNumber(i) ? L->Slot(i)->n : 0.0f;
}

int math_abs(LuaState* L) { L->PushNumber(std::fabs(OneNumber(L))); return 1; }

int math_mod(LuaState* L)
{
    LuaArgs a(L);
    a.Count(2);
    // Each Number() call takes the next argument, so x and y are read in separate statements;
    // inside one call expression their order would be unspecified.
    const float x = a.Number();
    const float y = a.Number();
    // The result takes the sign of x: mod(-7, 3) is -1, not 2.
    L->PushNumber(std::fmod(x, y));
    return 1;
}

int math_sin(LuaState* L) { L->PushNumber(std::sin(OneNumber(L) * kDegreesToRadians)); return 1; }
int math_cos(LuaState* L) { L->PushNumber(std::cos(OneNumber(L) * kDegreesToRadians)); return 1; }
int math_tan(LuaState* L) { PushUnlessNaN(L, std::tan(OneNumber(L) * kDegreesToRadians)); return 1; }
// Scaling to degrees keeps a NaN a NaN, so the check still works after it: asin(2) gives nil.
int math_asin(LuaState* L) { PushUnlessNaN(L, std::asin(OneNumber(L)) * kRadiansToDegrees); return 1; }
int math_acos(LuaState* L) { PushUnlessNaN(L, std::acos(OneNumber(L)) * kRadiansToDegrees); return 1; }
int math_atan(LuaState* L) { PushUnlessNaN(L, std::atan(OneNumber(L)) * kRadiansToDegrees); return 1; }

int math_sqrt(LuaState* L)
{
    const float x = OneNumber(L);
    // A NaN argument fails this test and becomes nil in PushUnlessNaN instead.
    if (x < 0.0f)
        L->PushNil();
    else
        PushUnlessNaN(L, std::sqrt(x));
    return 1;
}

int math_min(LuaState* L)
{
    const int count = L->GetTop();
    // Without arguments the result is 0. A value that is not a Number takes part as 0 and raises
    // no error, so min(5, "a") is 0.
    float result = count > 0 ? NumberOrZero(L, 1) : 0.0f;
    for (int i = 2; i <= count; ++i)
        {
        const float x = NumberOrZero(L, i);
        // Comparisons with NaN are false: a later NaN is skipped, but one in first place stays the
        // result.
        if (x < result)
            result = x;
    }
    L->PushNumber(result);
    return 1;
}

int math_max(LuaState* L)
{
    const int count = L->GetTop();
    float result = count > 0 ? NumberOrZero(L, 1) : 0.0f;
    for (int i = 2; i <= count; ++i)
        {
        const float x = NumberOrZero(L, i);
        // Non-numbers count as 0 here too, so max(-3, "a") is 0.
        if (x > result)
            result = x;
    }
    L->PushNumber(result);
    return 1;
}

// lo is applied first, so a lo above hi gives hi.
int math_clamp(LuaState* L)
{
    LuaArgs a(L);
    a.Count(3);
    const float x = a.Number();
    const float lo = a.Number();
    const float hi = a.Number();
    const float t = x < lo ? lo : x;
    // With clamp(5, 8, 3), t is 8 and the result 3.
    L->PushNumber(hi < t ? hi : t);
    return 1;
}

int math_ceil(LuaState* L) { L->PushNumber(std::ceil(OneNumber(L))); return 1; }
int math_floor(LuaState* L) { L->PushNumber(std::floor(OneNumber(L))); return 1; }
// Halves go up, not away from zero: 2.5 gives 3, -2.5 gives -2.
int math_round(LuaState* L) { L->PushNumber(std::floor(OneNumber(L) + 0.5f)); return 1; }

int math_mag(LuaState* L)
{
    // Length of a vector with any number of components: mag(3, 4) is 5, mag() is 0.
    float sum = 0.0f;
    for (int i = 1; i <= L->GetTop(); ++i) {
        const float x = NumberOrZero(L, i);
        sum += x * x;
    }
    L->PushNumber(std::sqrt(sum));
    return 1;
}

} // namespace

void lualib::OpenMath(LuaState* L)
{
    static const LibFunction functions[] = {
        {"abs", math_abs},     {"mod", math_mod},     {"sin", math_sin},     {"cos", math_cos},
        {"tan", math_tan},     {"asin", math_asin},   {"acos", math_acos},   {"atan", math_atan},
        {"sqrt", math_sqrt},   {"min", math_min},     {"max", math_max},     {"clamp", math_clamp},
        {"ceil", math_ceil},   {"floor", math_floor}, {"round", math_round}, {"mag", math_mag},
    };
    // The entry count is deduced from the array, so a new function needs only a row above.
    RegisterLibrary(L, "math", functions);
}
