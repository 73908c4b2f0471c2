#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

namespace cmn
{

// A linear ramp with the behaviour of juce::SmoothedValue<float, Linear>
// (a target approximately equal to the present one changes nothing; with a
// length of 0 the value jumps), but each value is computed from the start of
// the ramp instead of accumulated, so every step has the same size and the
// last one does not carry the rounding of thousands of additions.
// Not thread-safe: one thread advances it.
class LinearRamp
{
public:
    // Sets the length in steps; the value jumps to the target.
    void reset (int numSteps) noexcept
    {
        stepsToTarget = std::max (0, numSteps);
        setCurrentAndTargetValue (target);
    }

    void setCurrentAndTargetValue (float value) noexcept
    {
        start = current = target = value;
        countdown = 0;
        position = 0;
    }

    void setTargetValue (float value) noexcept
    {
        if (approximatelyEqual (value, target))
            return;

        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (value);
            return;
        }

        start = current;
        target = value;
        step = (double (target) - start) / stepsToTarget;
        countdown = stepsToTarget;
        position = 0;
    }

    float getNextValue() noexcept
    {
        if (countdown <= 0)
            return target;

        ++position;
        --countdown;
        current = countdown == 0 ? target : (float) (start + step * position);
        return current;
    }

    bool isSmoothing() const noexcept      { return countdown > 0; }
    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept  { return target; }
    int getNumSteps() const noexcept       { return stepsToTarget; }

    static bool approximatelyEqual (float a, float b) noexcept
    {
        if (std::isinf (a) || std::isinf (b))
            return a == b;

        const float diff = std::abs (a - b);
        return diff <= std::numeric_limits<float>::min()
            || diff <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
    }

private:
    double start = 0.0;
    double step = 0.0;
    float current = 0.0f;
    float target = 0.0f;
    int stepsToTarget = 0;
    int countdown = 0;
    int position = 0;
};

} // namespace cmn
