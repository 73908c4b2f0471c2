#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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

    // The one range of every level value (parameter, fader): 0..1, the slider position
    // being the value itself; all three conversions clamp into the range.
    inline juce::NormalisableRange<float> makeRange()
    {
        auto clamp = [] (float start, float end, float v)
        {
            if (! (v >= start)) // NaN too
                return start;
            return v < end ? v : end;
        };

        return juce::NormalisableRange<float> (0.0f, 1.0f, clamp, clamp, clamp);
    }

    // "0 dB" within 0.1 dB of it, "-inf" at or below silence, else a signed value with
    // one decimal ("+6.0 dB", "-7.9 dB"), halves rounded away from zero.
    inline juce::String toText (float value)
    {
        const float dB = value > 0.0f ? 20.0f * std::log (value) + 6.0f : silenceDb;

        if (std::abs (dB) < 0.1f)
            return "0 dB";
        if (! (dB > silenceDb))
            return "-inf";

        char text[32];
        std::snprintf (text, sizeof (text), "%s%.1f dB", dB >= 0.0f ? "+" : "", std::round (dB * 10.0f) / 10.0f);
        return text;
    }

    // Inverse of toText: a dB figure (sign, unit and spaces optional) or "-inf".
    inline float fromText (const juce::String& text)
    {
        const auto t = text.trim();
        if (t.startsWithIgnoreCase ("-inf"))
            return 0.0f;
        const float dB = t.getFloatValue();
        if (! std::isfinite (dB) || dB <= silenceDb)
            return 0.0f;
        return std::min (1.0f, std::exp ((dB - 6.0f) * 0.05f));
    }

    // Steps of 0.1 dB, 0 dB within 0.15 dB of it, silence (0) at -100 dB and below.
    inline float snap (float value)
    {
        auto roundHalfEven = [] (float x) { return std::nearbyint (x); }; // default rounding mode: halves to even
        const float d = value > 0.0f ? roundHalfEven ((20.0f * std::log (value) + 6.0f) * 10.0f) / 10.0f : silenceDb;

        if (d >= -0.15f && d <= 0.15f)
            return defaultLevel;

        const float d2 = roundHalfEven (d * 10.0f) / 10.0f;
        if (! (d2 > silenceDb))
            return 0.0f;
        return std::exp ((d2 - 6.0f) * 0.05f);
    }
}
