// The spectrum display: its axes, labels and grid, the traces built from a spectrum,
// and the whole component drawing live analysers of the product's processor on a real
// OpenGL context while audio runs.

#include "tests/gpu/GlTestSupport.h"
#include "tests/common/AllocationCounter.h"

#include "engine/DetuneProcessor.h"
#include "framework/FftAnalyser.h"
#include "gpu/vg/nanovg.h"
#include "ui/product/DetuneEditor.h"
#include "ui/spectrum/SpectrumComp.h"
#include "tests/ui_spectrum/LiveAudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace gputest;
using cmn::SpectrumComp;

namespace
{
// A spectrum component on a processor, laid out but not drawn.
struct Layout
{
    // An 8 by 8 window supplies the GL manager. setSize alone lays the component out, so the tests
    // read its labels and grid lines without painting anything.
    Layout (int w, int h) : window (8, 8), comp (*window.manager, processor) { comp.setSize (w, h); }

    // Labels are ordered by level, not by value, so the dB values are sorted descending here to
    // read them from top to bottom.
    std::vector<double> dbValues() const
    {
        std::vector<double> v;
        for (const auto& l : comp.dbLabels)
            v.push_back (l.dB);
        std::sort (v.rbegin(), v.rend());
        return v;
    }

    // Declared before window and comp so it is built first and destroyed last; comp is constructed
    // from it and from the window's manager.
    DetuneProcessor processor;
    GlWindow window;
    SpectrumComp comp;
};

// Matches within 1e-9 because label values are computed doubles. Returns -1 for a value with no
// label, which no real level equals.
int levelOf (const SpectrumComp& c, double dB)
{
    for (const auto& l : c.dbLabels)
        if (std::abs (l.dB - dB) < 1.0e-9)
            return l.level;
    return -1;
}
} // namespace

TEST (Spectrum, DbLinesHalveUntilFortyPixelsApart)
{
    Layout tall (50, 306);
    // A 306 px component gets a line every 12 dB across the 108 dB span from +12 to -96.
    EXPECT_EQ (tall.dbValues(), (std::vector<double> { 12, 0, -12, -24, -36, -48, -60, -72, -84, -96 }));
    // Level 0 holds +12, 0 and -96, and each further level halves the spacing of the lines already
    // shown. So -48 is at level 1, -24 and -72 at level 2, and the remaining 12 dB steps at level
    // 3.
    const struct { double dB; int level; } levels[] = { { 12, 0 }, { 0, 0 }, { -96, 0 }, { -48, 1 }, { -24, 2 },
                                                       { -72, 2 }, { -12, 3 }, { -36, 3 }, { -60, 3 }, { -84, 3 } };
    for (const auto& l : levels)
        EXPECT_EQ (levelOf (tall.comp, l.dB), l.level) << l.dB;
    // Coarse lines come first in dbLabels.
    for (int i = 1; i < tall.comp.dbLabels.size(); ++i)
        EXPECT_LE (tall.comp.dbLabels[i - 1].level, tall.comp.dbLabels[i].level) << "sorted by level";
    EXPECT_EQ (tall.comp.dbLabels[0].text, "+12");
    EXPECT_FLOAT_EQ (tall.comp.dbLabels[0].y, 3.0f);

    Layout small (50, 100);
    // At 100 px only levels 0 to 2 fit: +12, then 24 dB spacing from 0 down.
    EXPECT_EQ (small.dbValues(), (std::vector<double> { 12, 0, -24, -48, -72, -96 }));

    Layout huge (50, 736);
    const auto v = huge.dbValues();
    // (12 - -96) / 3 + 1 = 37 values.
    ASSERT_EQ (v.size(), 37u); // every 3 dB from +12 to -96
    for (size_t i = 0; i < v.size(); ++i)
        EXPECT_DOUBLE_EQ (v[i], 12.0 - 3.0 * (double) i);
    // Reaching -3 dB takes five halvings, with spacings of 48, 24, 12, 6 and 3 dB at levels 1 to
    // 5.
    EXPECT_EQ (levelOf (huge.comp, -3.0), 5);
}

TEST (Spectrum, FrequencyGridAndLabels)
{
    Layout wide (1006, 200);
    // Only lines strictly between 20 and 40 Hz are kept, so the levels of the two end lines stay
    // out of the comparison.
    std::vector<std::pair<float, int>> between;
    for (const auto& g : wide.comp.freqGridLines)
        if (g.frequency > 20.0f && g.frequency < 40.0f)
            between.push_back ({ g.frequency, g.level });
    std::sort (between.begin(), between.end());
    // 30 Hz, the midpoint, is one level coarser than 25 and 35 Hz.
    EXPECT_EQ (between, (std::vector<std::pair<float, int>> { { 25.0f, 2 }, { 30.0f, 1 }, { 35.0f, 2 } }));

    std::vector<juce::String> labels;
    const auto& bands = wide.processor.bandFrequencies;
    // Every band edge but the last is labelled; from 1 kHz up the label switches to kHz with one
    // decimal.
    for (size_t i = 0; i + 1 < bands.size(); ++i)
        labels.push_back (SpectrumComp::frequencyLabel (bands[i]));
    EXPECT_EQ (labels, (std::vector<juce::String> { "20 Hz", "40 Hz", "80 Hz", "160 Hz", "320 Hz", "640 Hz", "1.3 kHz",
                                                    "2.5 kHz", "5.0 kHz", "10.0 kHz" }));
    // Halves away from zero, the rest as usual.
    EXPECT_EQ (SpectrumComp::frequencyLabel (1050.0f), "1.1 kHz");
    // 1349 Hz is 1.349 kHz, below the half, so it rounds down to 1.3.
    EXPECT_EQ (SpectrumComp::frequencyLabel (1349.0f), "1.3 kHz");
    // Below 1000 Hz the value stays in Hz and keeps its one decimal.
    EXPECT_EQ (SpectrumComp::frequencyLabel (999.5f), "999.5 Hz");
}

TEST (Spectrum, TracePointsPerPixelColumnOnTheLogAxis)
{
    // The area is 108 px tall, so one pixel is one dB: +12 dB at y 0, 0 dB at y 12 and -96 dB at
    // the bottom edge, y 108.
    const juce::Rectangle<float> area (0, 0, 1000, 108);
    SpectrumComp::SpectrumCopy s;
    s.sampleRate = 44100;
    s.fftSize = 4096;
    s.numBins = 2049;
    s.bins.assign (2049, 0.0f);
    s.valid = true;
    // Bins 0 and 1 (0 and 10.8 Hz) fall below 20 Hz, so bin 2 is the first one plotted; a
    // magnitude of 1.0 is 0 dB.
    s.bins[2] = 1.0f; // 21.5 Hz at 0 dB
    // NaN and Inf in bins 3 and 4 must come out as silence, not as non-finite points.
    s.bins[3] = std::numeric_limits<float>::quiet_NaN();
    s.bins[4] = std::numeric_limits<float>::infinity();

    juce::Path path;
    SpectrumComp::buildSpectrumPath (s, path, area, 20.0f, 20000.0f);

    // Unrounded points: flatten the path and look at where it stands.
    std::vector<juce::Point<float>> pts;
    // Flattening turns rounded corners into short lines, so the checks see where the drawn outline
    // actually runs.
    for (juce::PathFlatteningIterator it (path); it.next();)
    {
        ASSERT_TRUE (std::isfinite (it.x2) && std::isfinite (it.y2));
        pts.push_back ({ it.x2, it.y2 });
    }
    ASSERT_FALSE (pts.empty());
    EXPECT_EQ (path.getBounds().getX(), 0.0f);
    EXPECT_NEAR (path.getBounds().getY(), 12.0f, 0.01f) << "0 dB lies 12/108 of the height down";

    // Level at 0 dB from the left edge to column 11 (bin 2), then down to silence at
    // column 69 (bin 3, NaN) and along it through column 111 (bin 4, Inf).
    const int col2 = juce::roundToInt (1000.0f * std::log (44100.0f * 2 / 4096 / 20.0f) / std::log (1000.0f));
    EXPECT_EQ (col2, 11);
    // Gives the y of the first flattened point at or right of x, or -1 when the path ends before
    // x.
    auto yAt = [&] (float x)
    {
        for (const auto& p : pts)
            if (p.x >= x)
                return p.y;
        return -1.0f;
    };
    // Finds the span of x over which the outline stands at the 0 dB height, allowing 0.01 px for
    // rounding.
    float levelFrom = 1e9f, levelTo = -1e9f;
    for (const auto& p : pts)
        if (p.y < 12.01f)
        {
            levelFrom = std::min (levelFrom, p.x);
            levelTo = std::max (levelTo, p.x);
        }
    EXPECT_GE (levelFrom, 0.0f);
    EXPECT_LE (levelTo, 11.0f);
    EXPECT_LE (levelFrom, levelTo) << "the peak lies in the first columns";
    // Column 90 lies between bins 3 and 4, both treated as silence, so the trace sits on the floor
    // at y 108.
    EXPECT_FLOAT_EQ (yAt (90.0f), 108.0f) << "NaN and Inf give silence";
    // Bins from 5 on hold zero magnitude.
    EXPECT_FLOAT_EQ (yAt (400.0f), 108.0f) << "zero magnitude sits on the bottom edge";

    // An invalid spectrum leaves the path as it was (cleared by the caller).
    juce::Path empty;
    // Only the size is zeroed and valid stays true, so the builder must turn the copy away on its
    // size alone.
    s.fftSize = 0;
    SpectrumComp::buildSpectrumPath (s, empty, area, 20.0f, 20000.0f);
    EXPECT_TRUE (empty.isEmpty());
}

TEST (Spectrum, EachColumnTakesTheFirstBinThatReachesIt)
{
    // Every bin's level tells its index; the trace must hold exactly the first bin
    // of every column that bins reach, from 20 Hz to 20 kHz, whatever the spacing.
    const struct { double rate; int fftSize; float width; } cases[] = {
        { 44100, 4096, 1000 }, { 48000, 16384, 994 }, { 22050, 16384, 2000 }, { 192000, 1024, 500 }, { 48000, 256, 994 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.rate) + " Hz, " + std::to_string (c.fftSize) + " points, " + std::to_string (c.width));
        // 108000 px gives 1000 px per dB, and with N bins the levels step 100/N dB. At 2049 bins
        // neighbours are 48.8 px apart, and at 8193 bins they are still 12.2 px apart.
        const float h = 108000.0f; // tall, so that every bin's level has its own y
        const juce::Rectangle<float> area (0, 0, c.width, h);
        SpectrumComp::SpectrumCopy s;
        s.sampleRate = c.rate;
        s.fftSize = c.fftSize;
        s.numBins = c.fftSize / 2 + 1;
        s.valid = true;
        for (int i = 0; i < s.numBins; ++i)
            s.bins.push_back (std::pow (10.0f, (-95.0f + 100.0f * (float) i / (float) s.numBins) / 20.0f));

        juce::Path path;
        SpectrumComp::buildSpectrumPath (s, path, area, 20.0f, 20000.0f);

        // The corners rounded: each inner point is a curve's control point; the last ends a line.
        std::vector<juce::Point<float>> pts;
        juce::Point<float> end;
        // After rounding, each interior vertex is the control point of a quadraticTo, and the last
        // lineTo ends on the final vertex. The opening subpath point and the straight links
        // between curves are not collected.
        for (juce::Path::Iterator it (path); it.next();)
        {
            if (it.elementType == juce::Path::Iterator::quadraticTo)
                pts.push_back ({ it.x1, it.y1 });
            else if (it.elementType == juce::Path::Iterator::lineTo)
                end = { it.x1, it.y1 };
        }
        pts.push_back (end);
        ASSERT_GT (pts.size(), 3u);

        const float logSpan = std::log (1000.0f);
        // Bin i sits at i * rate / fftSize Hz. Its column is width * ln(f / 20) / ln(1000),
        // rounded, since the axis from 20 Hz to 20 kHz spans a factor of 1000.
        auto frequency = [&] (int i) { return (float) ((double) i * c.rate / (double) c.fftSize); };
        auto column = [&] (int i) { return juce::roundToInt (c.width * std::log (frequency (i) / 20.0f) / logSpan); };
        std::vector<int> want; // the first bin of each column
        // A bin enters want only when it is in range and lands in a column right of the last one
        // taken. Of the many high bins sharing a column, only the first counts. For 44.1 kHz and
        // 4096 points the list starts with bins 2, 3 and 4 at columns 11, 69 and 111.
        for (int i = 0, last = -1; i < s.numBins && frequency (i) <= 20000.0f; ++i)
        {
            if (frequency (i) >= 20.0f && column (i) > last)
            {
                want.push_back (i);
                last = column (i);
            }
        }
        std::vector<int> bins;
        for (const auto& pt : pts)
        {
            // Inverts the axis, where y = h is -96 dB and y = 0 is +12 dB. It then inverts the
            // level formula as i = (dB + 95) N / 100.
            const float dB = (h - pt.y) * 108.0f / h - 96.0f;
            bins.push_back (juce::roundToInt ((dB + 95.0f) * (float) s.numBins / 100.0f));
        }
        std::vector<int> got;
        for (size_t k = 0; k < pts.size(); ++k)
        {
            // The left-edge point repeats the first bin's level. So when two points decode to the
            // same bin, only the later one, at the bin's own column, is checked.
            if (k + 1 < pts.size() && bins[k + 1] == bins[k])
                continue; // the first level, carried to the left edge
            // Columns are whole numbers, so the point's x must equal the bin's column exactly.
            EXPECT_EQ ((float) column (bins[k]), pts[k].x) << "bin " << bins[k];
            got.push_back (bins[k]);
        }
        EXPECT_EQ (got, want);
    }
}

namespace
{
// A spectrum-like run of lines: level stretches, steps, one-pixel wiggles, a
// repeated point; deterministic.
juce::Path wigglyTrace()
{
    // The path starts at (0, 300) and rises straight up, then runs 40 px level and takes a
    // one-pixel step. It repeats the point (41, 60), falls a long way, and then has one point per
    // pixel.
    juce::Path p;
    p.startNewSubPath (0, 300);
    p.lineTo (0, 120);
    p.lineTo (40, 120);
    p.lineTo (41, 60);
    p.lineTo (41, 60);
    p.lineTo (90, 250);
    juce::uint32 seed = 12345;
    for (int x = 91; x < 1000; ++x)
    {
        // A fixed-seed linear congruential generator makes every run build the same path. seed >>
        // 24 is 0 to 255, which gives 0 to just under 8 px of noise on a sine of 40 px amplitude.
        seed = seed * 1664525u + 1013904223u;
        p.lineTo ((float) x, 150.0f + 40.0f * std::sin ((float) x * 0.02f) + (float) (seed >> 24) / 32.0f);
    }
    return p;
}

// Distance from (x, y) to the nearest segment of a polyline of x/y pairs.
float distanceToPolyline (float x, float y, const std::vector<float>& xy)
{
    float best = std::numeric_limits<float>::max();
    // Walks consecutive point pairs, four floats per segment; with fewer than two points the
    // result stays at float max.
    for (size_t i = 0; i + 3 < xy.size(); i += 2)
    {
        const juce::Line<float> seg (xy[i], xy[i + 1], xy[i + 2], xy[i + 3]);
        juce::Point<float> nearest;
        best = std::min (best, seg.getDistanceFromPoint ({ x, y }, nearest));
    }
    return best;
}

std::vector<float> fineFlattening (const juce::Path& p)
{
    std::vector<float> xy;
    // 0.02 px is far finer than the display's tolerance, so this outline serves as the reference
    // curve. The first segment's start is stored once, then each segment's end.
    for (juce::PathFlatteningIterator it (p, {}, 0.02f); it.next();)
    {
        if (xy.empty())
            xy.insert (xy.end(), { it.x1, it.y1 });
        xy.insert (xy.end(), { it.x2, it.y2 });
    }
    return xy;
}
} // namespace

TEST (Spectrum, TraceCornersAreRoundedByJucesRule)
{
    juce::Path twoPoints, level, longSteps;
    twoPoints.startNewSubPath (3, 4);
    twoPoints.lineTo (30, 40);
    level.startNewSubPath (0, 10);
    for (int x = 1; x < 50; ++x)
        level.lineTo ((float) x, 10);
    longSteps.startNewSubPath (0, 100);
    longSteps.lineTo (0, 20);
    longSteps.lineTo (200, 20);
    longSteps.lineTo (203, 90);
    longSteps.lineTo (500, 5);
    // Two points have no corner, and the level run has only straight-through vertices 1 px apart.
    // The long steps leave room for the full 10 px radius, and the wiggly trace mixes all of
    // these.
    const struct { const char* name; juce::Path path; } cases[] = {
        { "two points", twoPoints }, { "level", level }, { "long steps", longSteps }, { "wiggly trace", wigglyTrace() }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto ours = c.path;
        // Uses the same radius as JUCE's call on the same input. Elements must match in type and
        // in both coordinate pairs within 1e-3.
        SpectrumComp::roundPathCorners (ours, 1000, 10.0f);
        const auto juces = c.path.createPathWithRoundedCorners (10.0f);

        juce::Path::Iterator a (ours), b (juces);
        int elements = 0;
        for (; a.next(); ++elements)
        {
            ASSERT_TRUE (b.next()) << "element " << elements;
            ASSERT_EQ (a.elementType, b.elementType) << "element " << elements;
            EXPECT_NEAR (a.x1, b.x1, 1.0e-3f);
            EXPECT_NEAR (a.y1, b.y1, 1.0e-3f);
            EXPECT_NEAR (a.x2, b.x2, 1.0e-3f);
            EXPECT_NEAR (a.y2, b.y2, 1.0e-3f);
        }
        // Once ours has no more elements, JUCE's must have none either, so the element counts are
        // equal.
        EXPECT_FALSE (b.next()) << "JUCE's path has more than " << elements << " elements";
    }
}

TEST (Spectrum, TraceOutlineStaysWithinATenthOfAPixelPerStepWithFewerPoints)
{
    auto path = wigglyTrace();
    // The curve flattened at 0.02 px is the reference, and the display's own flatten and simplify
    // steps are measured against it.
    SpectrumComp::roundPathCorners (path, 1000, 10.0f);
    const auto fine = fineFlattening (path);
    const float tol = SpectrumComp::flatteningTolerance;

    std::vector<float> flat;
    SpectrumComp::flatten (path, flat);
    auto simple = flat;
    SpectrumComp::simplify (simple, tol);

    // Each step keeps the outline within its tolerance of the curve; the ends stay.
    float worstFlat = 0, worstSimple = 0;
    // The distance from every reference point to each outline bounds how far the outlines stray
    // from the curve along its length.
    for (size_t i = 0; i + 1 < fine.size(); i += 2)
    {
        worstFlat = std::max (worstFlat, distanceToPolyline (fine[i], fine[i + 1], flat));
        worstSimple = std::max (worstSimple, distanceToPolyline (fine[i], fine[i + 1], simple));
    }
    // The distances are also measured back, from every simplified point to the reference, so a
    // point that wanders off the curve is caught as well.
    for (size_t i = 0; i + 1 < simple.size(); i += 2)
        worstSimple = std::max (worstSimple, distanceToPolyline (simple[i], simple[i + 1], fine));
    std::cout << fine.size() / 2 << " fine points, " << flat.size() / 2 << " flattened, " << simple.size() / 2
              << " simplified; off the curve by at most " << worstFlat << " and " << worstSimple << " px" << std::endl;
    // flatten may stray by its tolerance. simplify works on the flattened outline, so its error
    // can add a second tolerance on top. The 0.03 px slack covers float rounding.
    EXPECT_LE (worstFlat, tol + 0.03f);
    EXPECT_LE (worstSimple, 2 * tol + 0.03f);
    ASSERT_GE (simple.size(), 4u);
    // The path's first point, (0, 300), and the flattened outline's last point both survive
    // simplification.
    EXPECT_EQ (simple[0], 0.0f);
    EXPECT_EQ (simple[1], 300.0f);
    EXPECT_EQ (simple[simple.size() - 2], flat[flat.size() - 2]);
    EXPECT_EQ (simple.back(), flat.back());
    EXPECT_LT (simple.size(), flat.size());

    // Points on a straight line go, whatever their spacing.
    std::vector<float> line { 0, 0, 1, 1, 2, 2, 5, 5, 5.5f, 5.5f, 9, 9 };
    SpectrumComp::simplify (line, tol);
    EXPECT_EQ (line, (std::vector<float> { 0, 0, 9, 9 }));
}

TEST (Spectrum, TraceRebuildAllocatesNothingOnceWarm)
{
    SpectrumComp::SpectrumCopy s;
    s.sampleRate = 48000;
    s.fftSize = 4096;
    s.numBins = 2049;
    s.valid = true;
    for (int i = 0; i < s.numBins; ++i)
        s.bins.push_back (0.01f + 0.5f * std::abs (std::sin ((float) i * 0.37f)));

    juce::Path path;
    std::vector<float> outline;
    // Reserved ahead of time, so growth of outline is not what gets counted.
    outline.reserve (16384);
    auto rebuild = [&]
    {
        path.clear();
        SpectrumComp::buildSpectrumPath (s, path, { 3, 3, 1000, 500 }, 20.0f, 20000.0f);
        SpectrumComp::flatten (path, outline);
        SpectrumComp::simplify (outline, SpectrumComp::flatteningTolerance);
    };
    rebuild(); // the first two rebuilds grow the path and the scratch storage
    rebuild();

    AllocationCounter::start();
    // Only the third rebuild is counted, and any allocation in build, flatten or simplify fails
    // the test.
    rebuild();
    const long allocations = AllocationCounter::stop();
    // Needing more than 100 points shows the rebuild really produced a trace, rather than
    // allocating nothing for lack of work.
    EXPECT_GT (outline.size(), 100u);
    EXPECT_EQ (allocations, 0);
}

//==============================================================================
namespace
{
class SpectrumGl : public ::testing::Test
{
protected:
    static constexpr int width = 1024, height = 400;

    void SetUp() override
    {
        // Fails here, before any window is made, when no X display is set.
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "these tests need an X display (Xvfb)";
        // Seven semitones up puts a 440 Hz input at 440 * 2^(7/12) = 659.26 Hz, the output peak
        // checked later.
        processor.params.getParameter ("semitones")->setValueNotifyingHost (
            processor.params.getParameter ("semitones")->convertTo0to1 (7.0f));
        window = std::make_unique<GlWindow> (width, height);
        window->editor.setTopLeftPosition (400, 600);
        // The window must be running before the analysers and the component are made on its
        // manager.
        ASSERT_TRUE (window->waitUntilAlive());
        // The analysers exist before the component is constructed on the processor.
        processor.prepareAnalysers (false); // as the editor does when it opens
        comp = std::make_unique<SpectrumComp> (*window->manager, processor);
        // The product's trace styles supply the colours the pixel checks look for.
        DetuneEditor::applyTraceStyles (*comp);
        comp->setBounds (0, 0, width, height);
        window->editor.addAndMakeVisible (*comp);
        grabber = std::make_unique<FrameGrabber> (*window);
    }

    void TearDown() override
    {
        // Tears down in the reverse of SetUp's order. The grabber goes before the window it was
        // made on, the component before the window whose manager it was built on, and the
        // analysers last, once nothing draws.
        grabber.reset();
        comp.reset();
        window.reset();
        processor.releaseAnalysers();
    }

    Pixels grab()
    {
        auto px = grabber->grab();
        EXPECT_GT (px.width, 0) << "no frame came";
        return px;
    }

    // Top-most row in column x whose colour is near c, or -1.
    static int topOf (const Pixels& px, int x, juce::Colour c, int tolerance)
    {
        // Scans down from the top, so it returns the first row near c; a fill of the same colour
        // lower down does not change the answer.
        for (int y = 0; y < px.height; ++y)
            if (colourDistance (px.at (x, y), c) <= tolerance)
                return y;
        return -1;
    }

    // Column whose trace (of colour c) stands highest.
    static int peakColumn (const Pixels& px, juce::Colour c, int tolerance)
    {
        // Skips 8 px at each side, and the strict < keeps the leftmost of equally high columns.
        int best = -1, bestY = 1 << 30;
        for (int x = 8; x < px.width - 8; ++x)
        {
            const int y = topOf (px, x, c, tolerance);
            if (y >= 0 && y < bestY)
            {
                bestY = y;
                best = x;
            }
        }
        return best;
    }

    // Silence shown: inside the traces' clip nothing but the background.
    void expectNoTrace (const Pixels& px) const
    {
        ASSERT_EQ (px.width, width);
        // Rounded outward to whole pixels, so the clip's edge pixels are checked too.
        const auto clip = comp->traceClip().getSmallestIntegerContainer();
        int drawn = 0, firstX = -1, firstY = -1;
        // Any pixel more than 2 from the background counts, and only the first one is remembered
        // for the message.
        for (int y = clip.getY(); y < clip.getBottom(); ++y)
            for (int x = clip.getX(); x < clip.getRight(); ++x)
                if (colourDistance (px.at (x, y), comp->backgroundColour()) > 2 && drawn++ == 0)
                {
                    firstX = x;
                    firstY = y;
                }
        EXPECT_EQ (drawn, 0) << "trace pixels above the floor, the first at " << firstX << ", " << firstY;
    }

    float xOf (float hz) const
    {
        const auto p = comp->plotArea.toFloat();
        // Uses the same mapping as the builder: ln(hz / 20) / ln(1000) of the plot width, measured
        // from its left edge.
        return p.getX() + p.getWidth() * std::log (hz / 20.0f) / std::log (1000.0f);
    }

    DetuneProcessor processor;
    std::unique_ptr<GlWindow> window;
    std::unique_ptr<SpectrumComp> comp;
    std::unique_ptr<FrameGrabber> grabber;
};
} // namespace

TEST_F (SpectrumGl, TracesPeakAtTheInputAndShiftedFrequencies)
{
    LiveAudio audio (processor, 48000.0, 440.0, 0.5f); // its prepare makes new analysers; the display follows
    // Waits until the display has rebuilt its traces more than 40 times, within 20000.
    ASSERT_TRUE (pumpUntil ([&] { return comp->traceRebuilds.load() > 40; }, 20000));

    const auto px = grab();
    const int inPeak = peakColumn (px, juce::Colour (0xFF3E82A6), 40);
    const int outPeak = peakColumn (px, juce::Colour (0xFFFFCC02), 40);
    std::cout << "input peak at x " << inPeak << " (440 Hz: " << xOf (440.0f) << "), output peak at x " << outPeak
              << " (659 Hz: " << xOf (659.26f) << ")" << std::endl;
    // Each peak must lie within 4 px of its frequency's column.
    EXPECT_NEAR (inPeak, xOf (440.0f), 4.0);
    EXPECT_NEAR (outPeak, xOf (659.26f), 4.0);

    // The input is filled below its curve, the output only stroked.
    const int below = topOf (px, inPeak, juce::Colour (0xFF3E82A6), 40) + 20;
    EXPECT_GT (colourDistance (px.at (inPeak, below), juce::Colour (0xFF0E1621)), 8) << "fill under the input trace";
}

TEST_F (SpectrumGl, NoAnalyserBlockIsDroppedWhileTheDisplayDrawsTenSecondsOfAudio)
{
    LiveAudio audio (processor, 48000.0, 440.0, 0.5f);
    // A second prepare, as the editor would do, while the audio thread is already running.
    processor.prepareAnalysers (false);
    // Snapshots are taken before the ten seconds, so only drops during the run count.
    const auto droppedBefore = processor.droppedAnalyserBlocks.load();
    const auto framesBefore = window->manager->frames.load();
    const auto start = juce::Time::getMillisecondCounterHiRes();

    pumpUntil ([&] { return juce::Time::getMillisecondCounterHiRes() - start > 10000.0; }, 11000);
    // Audio stops before the counters are read, so they are final.
    audio.stop();

    const auto frames = window->manager->frames.load() - framesBefore;
    juce::int64 fifoDrops = 0;
    {
        const juce::ScopedLock sl (processor.analyserReadLock);
        fifoDrops = processor.inputAnalyser->getNumDroppedBlocks() + processor.outputAnalyser->getNumDroppedBlocks();
    }
    std::cout << audio.blocks.load() << " blocks, " << frames << " frames, " << comp->traceRebuilds.load()
              << " trace rebuilds in 10 s" << std::endl;
    // The display drew and read the analysers all along (a bound far below any frame rate).
    EXPECT_GT (frames, 10);
    EXPECT_GT (comp->traceRebuilds.load(), 10);
    EXPECT_EQ (processor.droppedAnalyserBlocks.load() - droppedBefore, 0);
    EXPECT_EQ (fifoDrops, 0);
}

TEST_F (SpectrumGl, BadInputAndRateChangesShowSilenceNeverAStall)
{
    LiveAudio audio (processor, 48000.0, 440.0, 0.5f);
    processor.prepareAnalysers (false);
    ASSERT_TRUE (pumpUntil ([&] { return comp->traceRebuilds.load() > 5; }, 20000));

    // NaN in every block: frames keep coming and the traces hold no NaN.
    audio.poison = true;
    // Counting from here means the rebuilds waited for were drawn from NaN-laden blocks.
    const int rebuilds = comp->traceRebuilds.load();
    ASSERT_TRUE (pumpUntil ([&] { return comp->traceRebuilds.load() > rebuilds + 10; }, 20000));
    auto px = grab();
    EXPECT_GT (window->manager->frames.load(), 10);
    // With NaN in the input, every trace pixel must be gone and the traces must show silence.
    expectNoTrace (px);
    audio.poison = false;
    // The first audio thread stops before the next one starts, so only one thread ever drives the
    // processor.
    audio.stop();

    // A sample-rate change while the display draws: new analysers, the display follows.
    LiveAudio faster (processor, 96000.0, 1000.0, 0.5f);
    processor.prepareAnalysers (false);
    const int before = comp->traceRebuilds.load();
    // More than ten further rebuilds show the display picked up the 96 kHz analysers.
    ASSERT_TRUE (pumpUntil ([&] { return comp->traceRebuilds.load() > before + 10; }, 20000));
    faster.stop();

    // Analysers gone while drawing: frames go on with the background only.
    processor.releaseAnalysers();
    // Counted after the release; five more frames show that drawing did not stall.
    const int frames = window->manager->frames.load();
    ASSERT_TRUE (pumpUntil ([&] { return window->manager->frames.load() > frames + 5; }));
    px = grab();
    // The centre shows only the background.
    EXPECT_LE (colourDistance (px.at (width / 2, height / 2), juce::Colour (0xFF0E1621)), 2);
}

// Over a known opaque background the input fill's fade is drawn opaque, already
// blended; it must give the blended fade's pixels, within rounding.
TEST_F (SpectrumGl, OpaqueFadeOverTheBackgroundMatchesTheBlendedFade)
{
    // A renderer on the render thread gives direct NanoVG access for drawing the fill by hand.
    TestRenderer painter (*window->manager, "painter");
    painter.setBounds (0, 0, width, height);
    window->editor.addAndMakeVisible (painter);
    window->manager->register3DRenderer (&painter);

    const auto p = comp->plotArea.toFloat();
    std::vector<float> outline;
    juce::Path path;
    // Builds a sine-shaped outline every 0.5 px, kept both as a path and as the x/y pairs the fill
    // call takes; the first pair starts the subpath.
    for (float x = p.getX() + 2.0f; x < p.getRight() - 2.0f; x += 0.5f)
    {
        const float y = p.getY() + 20.0f + p.getHeight() * 0.6f * (0.5f + 0.5f * std::sin (x / 37.0f));
        outline.push_back (x);
        outline.push_back (y);
        if (outline.size() == 2)
            path.startNewSubPath (x, y);
        else
            path.lineTo (x, y);
    }
    cmn::TraceStyle style = comp->inputStyle; // 0xBF3E82A6, gradient
    // The stroke is made transparent so only the fill is compared.
    style.lineColour = juce::Colours::transparentBlack;

    const juce::Colour backgrounds[] = { comp->backgroundColour(), juce::Colour (0xFFFFFFFF),
                                         juce::Colour (0xFF000000), juce::Colour (0xFFC04020) };
    for (const auto bg : backgrounds)
    {
        SCOPED_TRACE (bg.toDisplayString (true).toStdString());
        auto draw = [&] (juce::Colour under)
        {
            Pixels px;
            EXPECT_TRUE (painter.runOnRenderThread ([&] (juce::NanoVGGraphicsContext& g)
            {
                // Covers the whole frame with bg by filling down from a top edge to the bottom.
                nvgFillColor (g.nvg, nvgRGBA (bg.getRed(), bg.getGreen(), bg.getBlue(), 255));
                const float edge[4] = { 0.0f, 0.0f, (float) width, 0.0f };
                nvgFillToBaseline (g.nvg, edge, 2, (float) height);
                comp->fillPathWithNanoVG (g, path, outline, style, under);
                px = readFramebuffer (width, height);
            }));
            return px;
        };
        // A default Colour as under gives the blended draw, and bg as under gives the opaque,
        // pre-blended one.
        const Pixels blended = draw (juce::Colour()), opaque = draw (bg);
        ASSERT_EQ (opaque.width, width);
        ASSERT_EQ (blended.width, width);

        int filled = 0, worst = 0;
        for (int y = comp->plotArea.getY(); y < comp->plotArea.getBottom(); ++y)
            for (int x = comp->plotArea.getX(); x < comp->plotArea.getRight(); ++x)
            {
                filled += colourDistance (blended.at (x, y), bg) > 2 ? 1 : 0;
                worst = std::max (worst, colourDistance (blended.at (x, y), opaque.at (x, y)));
            }
        // Needs at least 20 filled pixels per column on average, or the fill was not drawn.
        EXPECT_GT (filled, comp->plotArea.getWidth() * 20) << "the fill was not drawn";
        // Blended and opaque may differ by one step of rounding.
        EXPECT_LE (worst, 1);

        // The top of the fill is three quarters of the fill colour over the background,
        // far from the plain fill colour.
        size_t peak = 0;
        // The smallest y is the highest outline point.
        for (size_t i = 0; i < outline.size(); i += 2)
            peak = outline[i + 1] < outline[peak + 1] ? i : peak;
        const int x = (int) outline[peak];
        int top = 0;
        // Walks down from the top row to the first pixel that differs from bg; top + 1 is one row
        // into the fill, clear of its anti-aliased edge.
        while (top < height - 1 && colourDistance (blended.at (x, top), bg) <= 2)
            ++top;
        const auto expected = bg.interpolatedWith (style.fillColour.withAlpha (1.0f), 0.75f);
        EXPECT_LE (colourDistance (opaque.at (x, top + 1), expected), 8);
        EXPECT_GT (colourDistance (opaque.at (x, top + 1), style.fillColour.withAlpha (1.0f)), 8);
    }
}

namespace
{
// How much of `ink` lies over `under` in `seen`: 0 none, 1 fully.
float coverage (juce::Colour seen, juce::Colour under, juce::Colour ink)
{
    // Projects seen - under onto ink - under and divides by the squared length of ink - under. The
    // result is 0 when seen equals under, 1 when it equals ink and 0.5 halfway. When ink equals
    // under there is no direction, and 0 is returned.
    const float d[3] = { (float) ink.getRed() - under.getRed(), (float) ink.getGreen() - under.getGreen(),
                         (float) ink.getBlue() - under.getBlue() };
    const float s[3] = { (float) seen.getRed() - under.getRed(), (float) seen.getGreen() - under.getGreen(),
                         (float) seen.getBlue() - under.getBlue() };
    const float den = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    return den > 0 ? (s[0] * d[0] + s[1] * d[1] + s[2] * d[2]) / den : 0.0f;
}
} // namespace

// The product's traces over a flat -40 dB spectrum, clipped as the display clips them.
// The filled input trace is stroked along its whole outline: below a 40 kHz rate its
// last point lies inside the plot and a 1 px line in the trace's colour runs from there
// down to the baseline; at 44.1 and 48 kHz the clip hides the closing edges, so the
// picture is that of the fill with only the curve stroked. The output trace is a 2 px
// curve and nothing more.
TEST_F (SpectrumGl, AFilledTraceIsStrokedAlongItsClosingEdges)
{
    TestRenderer painter (*window->manager, "painter");
    painter.setBounds (0, 0, width, height);
    window->editor.addAndMakeVisible (painter);
    window->manager->register3DRenderer (&painter);

    const auto bg = comp->backgroundColour();
    const auto area = comp->plotArea.toFloat();
    const auto clip = comp->traceClip();
    const cmn::TraceStyle input = comp->inputStyle, output = comp->outputStyle;
    // +12 down to -40 dB is 52 of the 108 dB span, and a magnitude of 0.01 is 20 log10(0.01) = -40
    // dB.
    const float traceY = area.getY() + area.getHeight() * 52.0f / 108.0f; // -40 dB

    for (const double rate : { 32000.0, 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        SpectrumComp::SpectrumCopy s;
        s.sampleRate = rate;
        s.fftSize = 4096;
        s.numBins = 2049;
        s.bins.assign (2049, 0.01f);
        s.valid = true;
        juce::Path path;
        std::vector<float> outline;
        SpectrumComp::buildSpectrumPath (s, path, area, 20.0f, 20000.0f);
        SpectrumComp::flatten (path, outline);
        SpectrumComp::simplify (outline, SpectrumComp::flatteningTolerance);
        // At 32 kHz the last bin is 2048 * 32000 / 4096 = 16000 Hz. ln(16000 / 20) / ln(1000) =
        // 6.685 / 6.908 = 0.968 of the width, the 0.97 checked below.
        const float lastX = outline[outline.size() - 2];

        auto draw = [&] (std::initializer_list<cmn::TraceStyle> styles)
        {
            Pixels px;
            EXPECT_TRUE (painter.runOnRenderThread ([&] (juce::NanoVGGraphicsContext& g)
            {
                nvgFillColor (g.nvg, nvgRGBA (bg.getRed(), bg.getGreen(), bg.getBlue(), 255));
                const float edge[4] = { 0.0f, 0.0f, (float) width, 0.0f };
                nvgFillToBaseline (g.nvg, edge, 2, (float) height);
                nvgSave (g.nvg);
                nvgIntersectScissor (g.nvg, clip.getX(), clip.getY(), clip.getWidth(), clip.getHeight());
                for (const auto& style : styles)
                    comp->fillPathWithNanoVG (g, path, outline, style, bg);
                nvgRestore (g.nvg);
                px = readFramebuffer (width, height);
            }));
            return px;
        };
        // fillOnly drops the stroke, and curveOnly drops the fill and strokes only the curve.
        // Drawing both gives the input trace without its closing edges.
        auto fillOnly = input, curveOnly = input;
        fillOnly.lineWidth = 0.0f;
        curveOnly.fillColour = juce::Colours::transparentBlack;
        curveOnly.drawFlags = cmn::TraceStyle::strokeOnly;
        // closed is the real input style, open is the same without closing edges, and line is the
        // output trace alone.
        const Pixels closed = draw ({ input }), open = draw ({ fillOnly, curveOnly }), line = draw ({ output });
        ASSERT_EQ (closed.width, width);
        ASSERT_EQ (open.width, width);
        ASSERT_EQ (line.width, width);

        // The output's stroke, 2 px wide where the trace runs level.
        const int mid = (int) area.getCentreX();
        float across = 0;
        // Sums coverage over 13 rows around the -40 dB line; a stroke fully covering two rows
        // totals 2.
        for (int y = (int) traceY - 6; y <= (int) traceY + 6; ++y)
            across += coverage (line.at (mid, y), bg, output.lineColour);
        EXPECT_NEAR (across, 2.0f, 0.25f) << "output line width";

        const int right = (int) clip.getRight();
        if (rate < 40000.0)
        {
            EXPECT_NEAR ((lastX - area.getX()) / area.getWidth(), 0.97f, 0.005f);
            int rows = 0;
            // Runs from 12 rows below the trace, past the curve's own stroke, down to the clip
            // bottom.
            for (int y = (int) traceY + 12; y < (int) clip.getBottom(); ++y, ++rows)
            {
                // The closing edge over what lies beside it: the fill on its left, the
                // background on its right.
                float edge = 0;
                // Taking the coverage of closed over open within 3 px of lastX isolates the
                // closing edge from the fill beside it; a 1 px line sums to 1.
                for (int x = (int) lastX - 3; x <= (int) lastX + 3; ++x)
                    edge += coverage (closed.at (x, y), open.at (x, y), input.lineColour);
                ASSERT_NEAR (edge, 1.0f, 0.15f) << "input line width, row " << y;
                // Right of the edge, neither the input render nor the output render may hold
                // anything but the background.
                for (int x = (int) lastX + 3; x < right; ++x)
                {
                    ASSERT_LE (colourDistance (closed.at (x, y), bg), 1) << x << ", " << y;
                    ASSERT_LE (colourDistance (line.at (x, y), bg), 1) << "output closed, " << x << ", " << y;
                }
            }
            // More than 150 rows shows that a long stretch of the edge was checked.
            EXPECT_GT (rows, 150);
        }
        else
        {
            // At these rates bins reach past 20 kHz, so the last point lies right of the clip by
            // at least the input's line width, and its stroke cannot reach inside.
            EXPECT_GE (lastX, clip.getRight() + input.lineWidth);
            int worst = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    worst = std::max (worst, colourDistance (closed.at (x, y), open.at (x, y)));
            // closed and open must match pixel for pixel.
            EXPECT_EQ (worst, 0);
        }
    }
}
