#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <string>

// The product's seven parameters. Each tag names one parameter; FloatParamBase
// builds its juce::AudioParameterFloat. Construction happens on the message
// thread (inside the processor's constructor); the ranges are immutable after
// their first use and may be read from any thread.
namespace cmn
{

// Text of a value with maximumStringLength decimal places, trailing zeros
// after the point removed (the point itself stays); 0 places gives a whole number.
inline juce::String trimmedValueText (float value, int maximumStringLength)
{
    if (maximumStringLength <= 0)
        return juce::String (juce::roundToInt (value));

    auto text = juce::String ((double) value, maximumStringLength);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0");

    return text;
}

template <typename Tag>
struct FloatParamBase
{
    // One linear range per tag, built on first use.
    static const juce::NormalisableRange<float>& range()
    {
        static const juce::NormalisableRange<float> r (Tag::start, Tag::end, Tag::interval, Tag::skew);
        return r;
    }

    static std::unique_ptr<juce::AudioParameterFloat> get (const std::string& suffix, bool automatable)
    {
        const juce::String id = juce::String (Tag::id) + juce::String (suffix);
        const juce::String name = juce::String (Tag::name) + juce::String (suffix);

        return std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { id, 1 }, name, range(), Tag::defaultValue,
            juce::AudioParameterFloatAttributes()
                .withAutomatable (automatable)
                .withLabel (Tag::name)
                .withStringFromValueFunction (trimmedValueText));
    }
};

} // namespace cmn

namespace DetuneParams
{
struct SemitonesParam { static constexpr const char* id = "semitones"; static constexpr const char* name = "Semitones";
                        static constexpr float start = -12.0f, end = 12.0f, interval = 1.0f, skew = 1.0f, defaultValue = 0.0f; };
struct CentsParam     { static constexpr const char* id = "cents";     static constexpr const char* name = "Cents";
                        static constexpr float start = -100.0f, end = 100.0f, interval = 1.0f, skew = 1.0f, defaultValue = 0.0f; };
struct BassParam      { static constexpr const char* id = "bass";      static constexpr const char* name = "Bass";
                        static constexpr float start = -100.0f, end = 100.0f, interval = 1.0f, skew = 1.0f, defaultValue = 0.0f; };
struct MidParam       { static constexpr const char* id = "mid";       static constexpr const char* name = "Mid";
                        static constexpr float start = -100.0f, end = 100.0f, interval = 1.0f, skew = 1.0f, defaultValue = 0.0f; };
struct TrebleParam    { static constexpr const char* id = "treble";    static constexpr const char* name = "Treble";
                        static constexpr float start = -100.0f, end = 100.0f, interval = 1.0f, skew = 1.0f, defaultValue = 0.0f; };
struct PanParam       { static constexpr const char* id = "pan";       static constexpr const char* name = "Pan";
                        static constexpr float start = -100.0f, end = 100.0f, interval = 1.0f, skew = 1.0f, defaultValue = 0.0f; };
struct MixParam       { static constexpr const char* id = "mix";       static constexpr const char* name = "Mix";
                        static constexpr float start = 0.0f, end = 100.0f, interval = 1.0f, skew = 1.0f, defaultValue = 100.0f; };

inline const juce::String semitones { SemitonesParam::id };
inline const juce::String cents     { CentsParam::id };
inline const juce::String bass      { BassParam::id };
inline const juce::String mid       { MidParam::id };
inline const juce::String treble    { TrebleParam::id };
inline const juce::String pan       { PanParam::id };
inline const juce::String mix       { MixParam::id };

// In the order the layout holds them and prepare applies them.
inline const juce::StringArray productIds { semitones, cents, bass, mid, treble, pan, mix };
} // namespace DetuneParams
