// The product's editor in the real application under the test X display and JACK
// server: what its window shows while a 440 Hz tone runs through it at +7 semitones,
// and what real pointer events on the status bar do to the parameters and the sound.

#include "tests/common/WaitUntil.h"
#include "tests/common/XInput.h"
#include "tests/standalone/AppHarness.h"

#include "engine/DetuneProcessor.h"
#include "ui/PluginLookAndFeel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <functional>

using namespace e2e;

namespace
{
constexpr int startTimeoutMs = 30000;
constexpr double toneHz = 440.0;
constexpr double shiftedHz = 659.2551; // 440 * 2^(7/12)

const juce::Colour inputTrace (0xFF3E82A6), outputTrace (0xFFFFCC02), bar (0xFF17212B);

int distance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

// Where the editor's parts lie in its window (the window's content is the editor).
struct EditorLayout
{
    explicit EditorLayout (const WindowInfo& w) : width (w.width), height (w.height)
    {
        // Central panel between the 30-pixel bars; the spectrum inside it after 24
        // pixels of dB labels, above 20 pixels of frequency labels; the plot 3 in.
        plot = { 24 + 3, 30 + 3, width - 24 - 6, height - 60 - 20 - 6 };

        const auto& bold = cmn::PluginLookAndFeel::getInstance()->boldFont;
        const int inputLabel = juce::roundToInt (std::ceil (bold.getStringWidthFloat ("INP")) * 1.25f);
        const int outputLabel = juce::roundToInt (std::ceil (bold.getStringWidthFloat ("OUT")) * 1.25f);
        inputSlider = { inputLabel, height - 30, 180 - inputLabel, 30 };
        outputSlider = { width - 30 - 180 + outputLabel, height - 30, 180 - outputLabel, 30 };
        thumbRadius = juce::roundToInt (0.5 * 30 * 63 / 74.0);

        // First bar of the input fader: between the thumb's half lengths, the first of two
        // bars in the 24 pixels between 3-pixel margins.
        const float t = 30.0f * 63.0f / 74.0f, thickness = 24.0f / 2.75f, gap = thickness * 0.25f;
        inputBar = juce::Rectangle<float> ((float) inputLabel + t / 2, (float) (height - 30) + 3.0f + gap,
                                           (float) (180 - inputLabel) - t, thickness)
                       .toNearestInt();
        bypass = { 210 + 12, height - 15 };
    }

    float xOf (double hz) const
    {
        return (float) plot.getX() + (float) plot.getWidth() * (float) (std::log (hz / 20.0) / std::log (1000.0));
    }

    // Screen x of a level fader's thumb centre at value v (0..1).
    int thumbX (const WindowInfo& w, const juce::Rectangle<int>& slider, double v) const
    {
        return w.x + slider.getX() + thumbRadius + juce::roundToInt (v * (slider.getWidth() - 2 * thumbRadius));
    }

    int width, height;
    juce::Rectangle<int> plot, inputSlider, outputSlider, inputBar;
    juce::Point<int> bypass;
    int thumbRadius;
};

class EditorEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs an X display (tools/dev test starts one)";
        ASSERT_NE (std::getenv ("JACK_DEFAULT_SERVER"), nullptr) << "needs a JACK server (tools/dev test starts one)";
        ASSERT_GT (currentJackBufferSize(), 0) << "JACK server not reachable";
    }

    // The window's pixels, taken from a screenshot of the whole display.
    juce::Image grab (const WindowInfo& w)
    {
        const auto file = home.home.getChildFile ("screen.png");
        EXPECT_TRUE (saveScreenshot (file));
        const auto screen = juce::ImageFileFormat::loadFrom (file);
        return screen.getClippedImage ({ w.x, w.y, w.width, w.height });
    }

    // Top-most row of each column near colour c inside the plot; the column where it
    // is highest, or -1.
    static int peakColumn (const juce::Image& im, const EditorLayout& l, juce::Colour c)
    {
        int best = -1, bestY = 1 << 30;
        // From below the legend ("Input", "Output" at the top right, in the traces' colours).
        for (int x = l.plot.getX() + 4; x < l.plot.getRight() - 4; ++x)
            for (int y = l.plot.getY() + 50; y < l.plot.getBottom() - 3; ++y)
                if (distance (im.getPixelAt (x, y), c) <= 40)
                {
                    if (y < bestY)
                    {
                        bestY = y;
                        best = x;
                    }
                    break;
                }
        return best;
    }

    // Right-most lit pixel of the input fader's first bar left of the thumb at value v.
    static int barEnd (const juce::Image& im, const EditorLayout& l, double v)
    {
        const auto& b = l.inputBar;
        const int y = b.getCentreY();
        const auto meter = bar.brighter (0.1f);
        const int thumbLeft = l.inputSlider.getX() + l.thumbRadius
                              + juce::roundToInt (v * (l.inputSlider.getWidth() - 2 * l.thumbRadius)) - 9;
        int end = b.getX();
        for (int x = b.getX() + 1; x < juce::jmin (b.getRight() - 1, thumbLeft); ++x)
            if (distance (im.getPixelAt (x, y), meter) > 12)
                end = x;
        return end;
    }

    static juce::String filterState (float semitones)
    {
        DetuneProcessor p;
        auto* s = p.params.getParameter ("semitones");
        s->setValueNotifyingHost (s->convertTo0to1 (semitones));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        p.controlPanelY = 1.0f; // control panel at the bottom: the traces' peaks stay in sight
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block.toBase64Encoding();
    }

    TempHome home;
};
} // namespace

TEST_F (EditorEndToEnd, SpectrumFadersAndBypassOfTheRunningApplication)
{
    writeSettings (home.settingsFile(), { { "shouldMuteInput", "0" }, { "filterState", filterState (7.0f) } });

    AppProcess app (home, "editor");
    WindowInfo w;
    ASSERT_TRUE (findAppWindow (w, (long) app.pid(), startTimeoutMs)) << app.log();
    JackProbe probe (toneHz, 0.5f);
    ASSERT_TRUE (probe.ok());
    ASSERT_TRUE (probe.waitForAppPorts (startTimeoutMs)) << app.log();
    ASSERT_TRUE (probe.connect());
    probe.record (3.0);
    ASSERT_TRUE (findAppWindow (w, (long) app.pid(), startTimeoutMs));
    const EditorLayout layout (w);
    std::cout << "window " << w.width << " x " << w.height << " at " << w.x << ", " << w.y << std::endl;

    // The window: toolbar and status-bar strips, the two traces at 440 Hz and 659 Hz.
    auto im = grab (w);
    ASSERT_TRUE (im.isValid());
    EXPECT_LE (distance (im.getPixelAt (w.width - 3, 15), bar), 2) << "toolbar strip";
    EXPECT_LE (distance (im.getPixelAt (w.width - 15, w.height - 15), bar), 2) << "status-bar strip";

    const int inPeak = peakColumn (im, layout, inputTrace);
    const int outPeak = peakColumn (im, layout, outputTrace);
    std::cout << "input trace peak at x " << inPeak << " (440 Hz at " << layout.xOf (toneHz) << "), output at x "
              << outPeak << " (659 Hz at " << layout.xOf (shiftedHz) << ")" << std::endl;
    EXPECT_NEAR (inPeak, layout.xOf (toneHz), 4.0);
    EXPECT_NEAR (outPeak, layout.xOf (shiftedHz), 4.0);

    // The input fader's bar follows the level: -6 dBFS and -20 dBFS in, fader at 0 dB.
    const double zeroDb = 0.7408182;
    const auto expectedEnd = [&] (double dBFS)
    {
        const double level = std::exp ((dBFS - 6.0) * 0.05);
        return layout.inputBar.getX() + level * layout.inputBar.getWidth() - 1.0;
    };

    // Where the input bar ends once it has come to rest. It falls by 3 % on each of the
    // fader's 40 ms ticks that finds no new audio, and a loaded machine runs ticks and
    // audio late: readings a fifth of a second apart until the highest of the last three
    // is no lower than the highest of the three before; that highest one shows the level.
    auto restingBarEnd = [&]
    {
        std::vector<int> ends;
        while (ends.size() < 100)
        {
            juce::Thread::sleep (200);
            im = grab (w);
            ends.push_back (barEnd (im, layout, zeroDb));
            if (ends.size() >= 6
                && *std::max_element (ends.end() - 3, ends.end()) >= *std::max_element (ends.end() - 6, ends.end() - 3))
                break;
        }
        return *std::max_element (ends.end() - 3, ends.end());
    };
    const int loud = restingBarEnd();
    probe.setAmplitude (0.1f);
    const int quiet = restingBarEnd();
    std::cout << "input bar ends at x " << loud << " for -6 dBFS (expected " << expectedEnd (-6.02) << "), " << quiet
              << " for -20 dBFS (expected " << expectedEnd (-20.0) << ")" << std::endl;
    EXPECT_NEAR (loud, expectedEnd (-6.02), 3.0);
    EXPECT_NEAR (quiet, expectedEnd (-20.0), 3.0);

    // Above full scale (+6 dBFS at the fader's 0 dB) the clip light at the bar's right end lights.
    auto clipLit = [&] (const juce::Image& shot)
    {
        const auto& b = layout.inputBar;
        return distance (shot.getPixelAt (b.getRight() - 2, b.getCentreY()), juce::Colours::red) <= 30;
    };
    EXPECT_FALSE (clipLit (im));
    probe.setAmplitude (2.0f);
    EXPECT_TRUE (waitUntil ([&] { return clipLit (grab (w)); }));
    probe.setAmplitude (0.5f);

    // Real pointer events on the switch and the faders change the sound. The app takes
    // its time under load: each check waits (bounded) for the sound to follow.
    XInput x;
    ASSERT_TRUE (x.ok());
    const int sliderY = w.y + w.height - 15;
    auto settledRms = [&] (const std::function<bool (double)>& reached)
    {
        double level = rms (probe.record (0.5));
        for (int i = 0; i < 20 && ! reached (level); ++i)
            level = rms (probe.record (0.5));
        return level;
    };

    // Bypass: the dry tone comes out, and from here on the chain is linear.
    x.click (w.x + layout.bypass.x, w.y + layout.bypass.y);
    std::vector<float> bypassed;
    for (int i = 0; i < 10; ++i)
    {
        bypassed = probe.record (1.0);
        if (std::abs (dominantFrequency (bypassed, probe.sampleRate()) - toneHz) < 1.0)
            break;
    }
    std::cout << "bypassed: " << dominantFrequency (bypassed, probe.sampleRate()) << " Hz" << std::endl;
    EXPECT_NEAR (dominantFrequency (bypassed, probe.sampleRate()), toneHz, 1.0);
    const double before = rms (probe.record (1.0));
    EXPECT_NEAR (before, 0.5 / std::sqrt (2.0), 0.01) << "0 dB in and out";

    // INP to its right end: +6 dB.
    x.drag (layout.thumbX (w, layout.inputSlider, zeroDb), sliderY, w.x + 178, sliderY);
    const double louder = settledRms ([&] (double v) { return v > before * 1.9; });
    std::cout << "output RMS " << before << ", with INP at +6 dB " << louder << std::endl;
    EXPECT_NEAR (louder / before, 1.995, 0.03);

    // OUT dragged past its left end: silence.
    x.drag (layout.thumbX (w, layout.outputSlider, zeroDb), sliderY, w.x + layout.outputSlider.getX() - 40, sliderY);
    const double silenced = settledRms ([] (double v) { return v < 1.0e-4; });
    std::cout << "with OUT at -inf " << silenced << std::endl;
    EXPECT_LT (silenced, 1.0e-4);

    // A double click on OUT: back to 0 dB.
    x.click (layout.thumbX (w, layout.outputSlider, 0.0), sliderY, 2);
    const double restored = settledRms ([&] (double v) { return v > louder * 0.97; });
    EXPECT_NEAR (restored / louder, 1.0, 0.03);

    // The parameters moved, and they are kept.
    app.signal (SIGTERM);
    ASSERT_EQ (app.waitForExit (30000), 0) << app.log();
    const auto stored = decodeFilterState (readSettings (home.settingsFile())["filterState"]);
    ASSERT_FALSE (stored.empty());
    EXPECT_FLOAT_EQ (stored.at ("in_level"), 1.0f);
    EXPECT_NEAR (stored.at ("out_level"), zeroDb, 1.0e-6);
    EXPECT_FLOAT_EQ (stored.at ("bypass"), 1.0f);
}
