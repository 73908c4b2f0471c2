#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

// How many representable floats lie between a and b (capped at 2^30), so that
// "within one float step" can be asserted across the sign.
inline int floatSteps (float a, float b)
{
    std::int32_t ia, ib;
    std::memcpy (&ia, &a, 4);
    std::memcpy (&ib, &b, 4);
    ia = ia < 0 ? std::numeric_limits<std::int32_t>::min() - ia : ia;
    ib = ib < 0 ? std::numeric_limits<std::int32_t>::min() - ib : ib;
    return (int) std::min<std::int64_t> (std::abs ((std::int64_t) ia - (std::int64_t) ib), 1 << 30);
}
