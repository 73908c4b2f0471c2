#pragma once

#include <string>

// A raw GLX 3.2 core-profile context on a 16 x 16 pbuffer of the X display in
// $DISPLAY. Kept free of GL headers so the tests can use JUCE's GL loader.
class GlxHarness
{
public:
    GlxHarness();
    ~GlxHarness();

    bool ok() const { return error.empty(); }
    const std::string& failure() const { return error; }
    bool makeCurrent();

private:
    struct Impl;
    Impl* impl = nullptr;
    std::string error;
};
