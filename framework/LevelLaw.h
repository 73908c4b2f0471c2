#pragma once

#include <cmath>
#include <limits>

// The level law shared by the processor's level ramps, the level faders and the
// level bars: a level value v in 0..1 stands for 20 * ln(v) + 6 dB, so 1 is +6 dB
// and e^-0.3 (0.7408182) is 0 dB. -100 dB or less is silence. Pure functions,
// any thread. Float arithmetic throughout, as the ramps use it.
namespace cmn::LevelLaw
{
    inline constexpr float defaultLevel = 0.7408182f;   // e^-0.3, 0 dB
    inline constexpr float silenceDb = -100.0f;

    inline float valueToDb (float value) noexcept
    {
        if (! (value > 0.0f))
            return -std::numeric_limits<float>::infinity();
        return 20.0f * std::log (value) + 6.0f;
    }

    inline float dbToValue (float dB) noexcept
    {
        return std::exp ((dB - 6.0f) / 20.0f);
    }

    inline float valueToGain (float value) noexcept
    {
        if (! (value > 0.0f))
            return 0.0f;
        const float dB = 20.0f * std::log (value) + 6.0f;
        if (dB <= silenceDb)
            return 0.0f;
        return std::pow (10.0f, dB / 20.0f);
    }
}
