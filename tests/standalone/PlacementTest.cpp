/*
 * Checks, case by case, where StndlPluginFrameWnd::computePlacement puts a window, given the
 * stored posX and posY text, the window's size and a list of displays. Each PlacementCase writes
 * only the keys it has into a fresh juce::PropertySet, and the single parameterised test compares
 * the returned top-left corner with the expected one. A missing or unusable position centres the
 * window on the main display's user area. A stored position goes to a display and is clamped into
 * that display's user area.
 */
#include "standalone/StndlPluginFrameWnd.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace
{
using Display = cmn::StndlPluginFrameWnd::DisplayArea;

// A 1920 x 1080 main display with a 30 px panel on top, and a 1280 x 1024
// display to its right.
const std::vector<Display> twoDisplays {
    { { 0, 0, 1920, 1080 }, { 0, 30, 1920, 1050 }, true },
    { { 1920, 0, 1280, 1024 }, { 1920, 0, 1280, 1024 }, false },
};

// One 800 x 600 display whose user area is the whole screen, used for windows too large to fit and
// for clamping at its far edges.
const std::vector<Display> smallScreen {
    { { 0, 0, 800, 600 }, { 0, 0, 800, 600 }, true },
};

// One table row: the key texts, the window size, the displays and the top-left corner the rule
// must give.
struct PlacementCase
{
    const char* name;
    const char* posX;   // null: key absent
    const char* posY;
    int w, h;
    const std::vector<Display>* displays;
    int x, y;
};

class Placement : public ::testing::TestWithParam<PlacementCase> {};
} // namespace

TEST_P (Placement, FollowsTheRule)
{
    const auto& c = GetParam();
    juce::PropertySet settings;

    if (c.posX != nullptr) settings.setValue ("posX", c.posX);
    if (c.posY != nullptr) settings.setValue ("posY", c.posY);

    const auto p = cmn::StndlPluginFrameWnd::computePlacement (&settings, c.w, c.h, *c.displays);
    EXPECT_EQ (p.x, c.x) << c.name;
    EXPECT_EQ (p.y, c.y) << c.name;
}

// Traces: at 1700 a 600 px window spans 1700 to 2300, 220 px on the main display and 380 on the
// second, so it lands at the second's edge 1920; with no overlap the last display takes it, at
// most 3200 - 600 = 2600 across and 0 down.
INSTANTIATE_TEST_SUITE_P (Table, Placement, ::testing::Values (
    // centred on the main user area: 0 + 1920/2 - 601/2 = 660, 30 + 1050/2 - 401/2 = 355
    PlacementCase { "unset", nullptr, nullptr, 601, 401, &twoDisplays, 660, 355 },
    PlacementCase { "posX -100 means unset", "-100", "200", 601, 401, &twoDisplays, 660, 355 },
    PlacementCase { "stored and inside", "100", "200", 600, 400, &twoDisplays, 100, 200 },
    PlacementCase { "on the second display", "2000", "100", 600, 400, &twoDisplays, 2000, 100 },
    PlacementCase { "straddling, more on the second", "1700", "100", 600, 400, &twoDisplays, 1920, 100 },
    // no overlap at all: the last display wins, clamped into its user area
    PlacementCase { "far outside", "50000", "-40000", 600, 400, &twoDisplays, 2600, 0 },
    PlacementCase { "negative", "-500", "-300", 600, 400, &twoDisplays, 0, 30 },
    PlacementCase { "below the panel", "10", "5", 600, 400, &twoDisplays, 10, 30 },
    PlacementCase { "non-numeric reads as 0", "left", "top", 600, 400, &twoDisplays, 0, 30 },
    PlacementCase { "wider than the display", "300", "100", 1000, 700, &smallScreen, 0, 0 },
    PlacementCase { "small screen, clamped", "500", "500", 400, 300, &smallScreen, 400, 300 },
    // hand-edited values near and beyond the int limits are no position: centred
    PlacementCase { "posX INT_MAX", "2147483647", "100", 601, 401, &twoDisplays, 660, 355 },
    PlacementCase { "posX INT_MIN", "-2147483648", "100", 601, 401, &twoDisplays, 660, 355 },
    PlacementCase { "posY just below INT_MAX", "100", "2147483000", 601, 401, &twoDisplays, 660, 355 },
    PlacementCase { "posY just above INT_MIN", "100", "-2147483000", 601, 401, &twoDisplays, 660, 355 },
    PlacementCase { "both at the limits", "-2147483648", "2147483647", 601, 401, &twoDisplays, 660, 355 },
    PlacementCase { "beyond 64 bits", "99999999999999999999999", "100", 601, 401, &twoDisplays, 660, 355 },
    PlacementCase { "one past the range", "16777217", "100", 601, 401, &twoDisplays, 660, 355 },
    // the range's own ends are still positions, clamped like any other
    PlacementCase { "at the range's end", "16777216", "100", 600, 400, &twoDisplays, 2600, 100 },
    PlacementCase { "at the range's start", "-16777216", "-16777216", 600, 400, &twoDisplays, 1920, 0 }),
    [] (const ::testing::TestParamInfo<PlacementCase>& info)
    {
        // Test names allow only letters, digits and underscores, so every other character of the
        // case name becomes an underscore.
        std::string name;
        for (const char* c = info.param.name; *c != 0; ++c)
            name += std::isalnum ((unsigned char) *c) ? *c : '_';
        return name;
    });

// Null settings count as no stored position: 200 x 100 centred on 800 x 600 gives 400 - 100 = 300
// and 300 - 50 = 250.
TEST (Placement, WithoutSettingsTheWindowIsCentred)
{
    const auto p = cmn::StndlPluginFrameWnd::computePlacement (nullptr, 200, 100, smallScreen);
    EXPECT_EQ (p, juce::Point<int> (300, 250));
}
