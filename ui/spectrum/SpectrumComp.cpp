/*
 * Draws a frequency spectrum of the processor's input and output: the grid and captions through
 * JUCE's paint, and the traces through the render manager's NanoVG callback. resized lays out the
 * plot and builds the dB labels and frequency lines under drawLock. render3D also holds drawLock.
 * Under the processor's analyserReadLock it copies the newest spectra, turns each into a
 * log-frequency path with rounded corners, then flattens and simplifies that path into a point
 * list and fills and strokes it. Paths and point lists persist between frames, so a frame without
 * new data draws the last traces again. Buffers are sized in setUp and scratch storage is
 * thread_local, so rebuilds avoid allocation once warm.
 */
#include "ui/spectrum/SpectrumComp.h"

#include "framework/FftAnalyser.h"
#include "framework/PluginProcessor.h"
#include "gpu/NanoVGGraphicsContext.h"
#include "gpu/vg/nanovg.h"
#include "ui/PluginLookAndFeel.h"
#include "ui/editor/PluginEditor.h"

#include <cmath>
#include <sstream>

namespace cmn
{
namespace
{
// The bin count of a 16384-point real FFT (N / 2 + 1); spectrum copies never hold more bins than
// this.
constexpr int maxBins = 16384 / 2 + 1;

NVGcolor toNvg (juce::Colour c)
{
    return nvgRGBA (c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha());
}

// c drawn source-over onto the opaque colour under, rounded as the blender rounds.
juce::Colour blendedOver (juce::Colour c, juce::Colour under)
{
    // Example: a top channel of 200 at alpha 0.5 over 100 gives 150. The result is always opaque.
    const float a = c.getFloatAlpha();
    auto mix = [a] (juce::uint8 top, juce::uint8 bottom)
    { return (juce::uint8) juce::roundToInt ((float) top * a + (float) bottom * (1.0f - a)); };
    return juce::Colour (mix (c.getRed(), under.getRed()), mix (c.getGreen(), under.getGreen()),
                         mix (c.getBlue(), under.getBlue()), (juce::uint8) 255);
}
} // namespace

SpectrumComp::SpectrumComp (PluginEditor& e)
    : editor (&e), processor (e.pluginProcessor)
{
    manager = e.renderManager.get();
    setUp();
}

SpectrumComp::SpectrumComp (juce::Render3DManager& m, PluginProcessor& p)
    : processor (p)
{
    manager = &m;
    setUp();
}

void SpectrumComp::setUp()
{
    // The render thread copies into these; sized once so that frames never allocate.
    for (auto* c : { &inputCopy, &outputCopy })
        c->bins.resize ((size_t) maxBins);
    inputOutline.reserve (16384);
    outputOutline.reserve (16384);

    // Once registered, the manager calls render3D and backgroundColour3D for this component.
    manager->register3DRenderer (this);

    const int flags = processor.getAnalyserFlags();
    const bool spectrum = (flags & FftAnalyser<float>::spectrumFlag) != 0;
    {
        const juce::ScopedLock sl (processor.analyserReadLock);
        // A trace is shown only if the analyser exists here and spectra are enabled in the flags.
        showInputSpectrum = spectrum && processor.inputAnalyser != nullptr;
        showOutputSpectrum = spectrum && processor.outputAnalyser != nullptr;
    }
    showDbLabels = spectrum;
    showFreqLabels = spectrum;
    // Mouse clicks pass through to whatever lies below.
    setInterceptsMouseClicks (false, false);
}

SpectrumComp::~SpectrumComp()
{
    if (manager != nullptr)
        manager->unregister3DRenderer (this);
}

//==============================================================================
float SpectrumComp::dbToY (double dB) const
{
    // The axis runs from +12 dB at the top to -96 dB at the bottom, 108 dB in all, and lower
    // values clamp to the bottom. Example: for a plot at y 3 with height 216, 0 dB maps to 3 + 216
    // * 12 / 108 = 27.
    const auto p = plotArea.toDouble();
    return (float) (p.getY() + p.getHeight() * (12.0 - juce::jmax (dB, -96.0)) / 108.0);
}

float SpectrumComp::frequencyToX (float f) const
{
    const auto p = plotArea.toFloat();
    // Zero, negative and NaN frequencies go to the left edge.
    if (! (f > 0.01f))
        return p.getX();
    // Three decades from 20 Hz at the left to 20 kHz at the right. 632 Hz, which is 20 times the
    // square root of 1000, lands in the middle.
    return p.getX() + p.getWidth() * std::log (f / 20.0f) / std::log (1000.0f);
}

juce::String SpectrumComp::frequencyLabel (float hz)
{
    // Example: 640 gives "640 Hz", 1250 gives 13 tenths and so "1.3 kHz", and 15000 gives "15.0
    // kHz".
    if (hz < 1000.0f)
    {
        std::ostringstream s; // default stream form, as "20" and "640"
        s << hz;
        return juce::String (s.str()) + " Hz";
    }

    // One decimal, halves away from zero (std::round), unlike printf's to-even.
    const double tenths = std::round ((double) hz / 100.0);
    char text[32];
    std::snprintf (text, sizeof (text), "%.1f kHz", tenths / 10.0);
    return text;
}

float SpectrumComp::addDbLabel (int level, double dB, float alpha)
{
    // Keeps dbLabels in falling dB order. The new label goes after the first pair it lies strictly
    // between, or at the end when there is none.
    int index = dbLabels.size();
    for (int i = 0; i + 1 < dbLabels.size(); ++i)
    {
        if (dbLabels.getReference (i).dB > dB && dB > dbLabels.getReference (i + 1).dB)
        {
            index = i + 1;
            break;
        }
    }

    const auto p = plotArea.toDouble();
    double y = p.getY() + p.getHeight();
    if (dB > -96.0)
    {
        // Going to gain and back leaves dB unchanged apart from rounding. The result is clamped to
        // -96, as dbToY does.
        const double d = juce::jmax (20.0 * std::log10 (std::pow (10.0, dB / 20.0)), -96.0);
        y = p.getY() + p.getHeight() * (12.0 - d) / 108.0;
    }

    const int rounded = juce::roundToInt (dB);
    // Positive levels get a "+"; zero gets no sign and negatives keep their own minus.
    DbLabel label { level, dB, (float) y, (dB > 0 ? "+" : "") + juce::String (rounded), alpha };
    dbLabels.insert (index, label);

    // The neighbours by value, not by their text.
    const DbLabel prev = index > 0 ? dbLabels.getReference (index - 1) : label;
    // Gaps wider than 40 pixels are split by recursion, each level fainter by a factor of 0.55.
    // Example: with 0 dB at y 27 and -96 at 219, the 192-pixel gap gets -48 at level 1, then -24,
    // -12 and so on while gaps exceed 40 pixels.
    if (label.y - prev.y > 40.0f)
        addDbLabel (level + 1, (prev.dB + dB) / 2.0, alpha * 0.55f);

    // Labels inserted above moved this one down: find it again by its value.
    int at = index;
    while (at < dbLabels.size() && dbLabels.getReference (at).dB != dB)
        ++at;

    if (at + 1 < dbLabels.size())
    {
        const DbLabel next = dbLabels.getReference (at + 1);
        if (next.y - label.y > 40.0f)
            addDbLabel (level + 1, (dB + next.dB) / 2.0, alpha * 0.55f);
    }

    return label.y;
}

void SpectrumComp::addGridLines (int level, float lo, float hi, float alpha)
{
    // Midpoints are linear in frequency, so on the log axis they lie towards the upper end of each
    // span.
    const float mid = lo + (hi - lo) / 2.0f;
    const float a = alpha * 0.55f;
    freqGridLines.add ({ level, mid, frequencyToX (mid), a });

    // Only the width of the upper half decides whether to split further; on the log axis it is the
    // narrower half.
    if (frequencyToX (hi) - frequencyToX (mid) > 30.0f)
    {
        // jmax keeps each sub-span's upper end at least its lower end.
        addGridLines (level + 1, lo, juce::jmax (mid, lo), a);
        addGridLines (level + 1, mid, juce::jmax (hi, mid), a);
    }
}

void SpectrumComp::resized()
{
    const juce::ScopedLock dl (drawLock);
    const int w = getWidth(), h = getHeight();
    // A 3-pixel margin on each side; a component smaller than 6 pixels gets an empty plot.
    plotArea = { 3, 3, juce::jmax (w - 6, 0), juce::jmax (h - 6, 0) };

    if (w < 1 || h < 1)
        return;

    {
        const juce::ScopedLock ll (labelLock);
        dbLabels.clearQuick();
        // +12 and -96 bound the axis. Adding 0 dB between them fills in the finer labels by
        // recursion.
        dbLabels.add ({ 0, 12.0, (float) plotArea.getY(), "+12", 1.0f });
        dbLabels.add ({ 0, -96.0, (float) plotArea.getBottom(), "-96", 1.0f });
        addDbLabel (0, 0.0, 1.0f);
        // A stable sort by level keeps each level in dB order and groups the levels, so paint
        // changes colour once per level.
        std::stable_sort (dbLabels.begin(), dbLabels.end(),
                          [] (const DbLabel& a, const DbLabel& b) { return a.level < b.level; });
    }

    freqGridLines.clearQuick();
    const auto& bands = processor.bandFrequencies;
    // Each band frequency gets a level-0 line at alpha 0.3, and each gap between neighbouring
    // bands gets finer lines.
    for (float f : bands)
        freqGridLines.add ({ 0, f, frequencyToX (f), 0.3f });
    for (size_t i = 0; i + 1 < bands.size(); ++i)
        addGridLines (1, bands[i], juce::jmax (bands[i + 1], bands[i]), 0.3f);
    std::stable_sort (freqGridLines.begin(), freqGridLines.end(),
                      [] (const FreqGridLine& a, const FreqGridLine& b) { return a.level < b.level; });
}

void SpectrumComp::paint (juce::Graphics& g)
{
    auto* lf = PluginLookAndFeel::getInstance();
    const auto p = plotArea;

    g.setFont (lf->boldFont.withHeight (20.0f));
    if (showInputSpectrum)
    {
        g.setColour (inputStyle.lineColour);
        // "Input" sits in the top-right corner 8 pixels in, and "Output" sits 20 pixels below it.
        g.drawText ("Input", juce::Rectangle<int> (p.getX() + 8, p.getY() + 8, juce::jmax (p.getWidth() - 16, 0),
                                                   juce::jmax (p.getHeight() - 16, 0)),
                    juce::Justification::topRight, true);
    }
    if (showOutputSpectrum)
    {
        g.setColour (outputStyle.lineColour);
        g.drawText ("Output", juce::Rectangle<int> (p.getX() + 8, p.getY() + 28, juce::jmax (p.getWidth() - 16, 0),
                                                    juce::jmax (p.getHeight() - 56, 0)),
                    juce::Justification::topRight, true);
    }

    if (showFreqLabels)
    {
        int level = -1;
        for (const auto& line : freqGridLines)
        {
            // The colour is set only when the level changes, which relies on the sort by level in
            // resized.
            if (line.level != level)
            {
                g.setColour (freqGridColour.withAlpha (line.alpha));
                level = line.level;
            }
            g.fillRect (juce::Rectangle<float> (line.x, (float) p.getY(), freqLineThickness, (float) p.getHeight()));
        }
    }

    if (showDbLabels)
    {
        int level = -1;
        for (const auto& label : dbLabels)
        {
            if (label.level != level)
            {
                // dB lines are drawn at three quarters of their label's alpha.
                g.setColour (dbGridColour.withAlpha (label.alpha * 0.75f));
                level = label.level;
            }
            g.fillRect (juce::Rectangle<float> ((float) p.getX(), label.y, (float) p.getWidth(), dbLineThickness));
        }
    }
}

//==============================================================================
bool SpectrumComp::copySpectra (bool& inputExists, bool& outputExists)
{
    // The top band frequency limits how many bins are copied.
    const float fMax = processor.bandFrequencies.back();

    auto copy = [fMax] (const FftAnalyser<float>* a, SpectrumCopy& c)
    {
        c.valid = false;
        c.numBins = 0;
        if (a == nullptr || ! a->computesSpectrum())
            return;

        c.sampleRate = a->getSampleRate();
        c.fftSize = a->getFftSize();
        // A zero or NaN rate, or a non-positive size, leaves the copy invalid with no bins.
        if (! (c.sampleRate > 0.0) || c.fftSize <= 0)
            return;

        // Only the bins up to the top of the axis: a bounded copy.
        const int wanted = juce::jmin (a->getNumBins(), (int) c.bins.size(),
                                       (int) std::ceil ((double) fMax * c.fftSize / c.sampleRate) + 2);
        c.numBins = a->copySpectrum (c.bins.data(), wanted);
        c.valid = true;
    };

    // Holds analyserReadLock only: the audio thread never waits for it.
    const juce::ScopedLock rl (processor.analyserReadLock);
    auto* in = processor.inputAnalyser.get();
    auto* out = processor.outputAnalyser.get();
    inputExists = in != nullptr;
    outputExists = out != nullptr;

    // An output spectrum that comes with an input one keeps its flag for the next frame.
    bool fresh = in != nullptr && in->takeNewData();
    if (! fresh)
        fresh = out != nullptr && out->takeNewData();

    // With no fresh data neither copy is touched, and render3D draws the previous paths again.
    if (! fresh)
        return false;

    if (showInputSpectrum)
        copy (in, inputCopy);
    if (showOutputSpectrum)
        copy (out, outputCopy);
    return true;
}

juce::Rectangle<float> SpectrumComp::traceClip() const
{
    const auto p = plotArea.toFloat();
    // Example: line widths of 1 and 2 shrink the plot by 2 pixels on every side, so strokes do not
    // spill onto its border.
    const float m = juce::jmax (inputStyle.lineWidth, outputStyle.lineWidth);
    return { p.getX() + m, p.getY() + m, juce::jmax (p.getWidth() - 2 * m, 0.0f), juce::jmax (p.getHeight() - 2 * m, 0.0f) };
}

juce::Colour SpectrumComp::backgroundColour() const
{
    // An override that is fully transparent counts as none, and the look-and-feel's background is
    // used instead.
    return backgroundOverride.getAlpha() != 0 ? backgroundOverride : PluginLookAndFeel::getInstance()->backgroundColour;
}

juce::Colour SpectrumComp::backgroundColour3D()
{
    const juce::ScopedLock dl (drawLock);
    // The reported colour is remembered, so render3D can tell whether the manager's fill still
    // matches the current one.
    reportedBackground = backgroundColour();
    return reportedBackground;
}

void SpectrumComp::render3D (juce::Rectangle<int> area)
{
    auto* g = manager->context.nanoVGContext.get();
    if (g == nullptr || g->nvg == nullptr)
        return;
    auto* nvg = g->nvg;

    const juce::ScopedLock dl (drawLock);

    const auto bg = backgroundColour();
    // The fill is skipped only when the manager has filled this component's background and the
    // colour has not changed since it was reported.
    if (! (manager->hasFilledBackgroundOf (this) && bg == reportedBackground))
    {
        // A plain rectangle: two triangles, no stencil.
        const float edge[4] = { 0.0f, 0.0f, (float) area.getWidth(), 0.0f };
        nvgFillColor (nvg, toNvg (bg));
        nvgFillToBaseline (nvg, edge, 2, (float) area.getHeight());
    }

    // The background is drawn even when neither trace is shown.
    if (! showInputSpectrum && ! showOutputSpectrum)
        return;

    const auto p = plotArea.toFloat();
    const auto clip = traceClip();
    nvgSave (nvg);
    // nvgSave and nvgRestore confine this scissor to the traces drawn here.
    nvgIntersectScissor (nvg, clip.getX(), clip.getY(), clip.getWidth(), clip.getHeight());

    bool inputExists = false, outputExists = false;
    if (copySpectra (inputExists, outputExists))
    {
        const float fMin = processor.bandFrequencies.front(), fMax = processor.bandFrequencies.back();
        // traceRebuilds counts rebuilt frames, and outlinePoints counts the outline points that
        // are kept.
        ++traceRebuilds;

        if (showInputSpectrum)
        {
            inputPath.clear();
            // A missing analyser leaves the path empty.
            if (inputExists)
                buildSpectrumPath (inputCopy, inputPath, p, fMin, fMax);
            flatten (inputPath, inputOutline);
            // Points within flatteningTolerance of the kept line are dropped before drawing.
            simplify (inputOutline, flatteningTolerance);
            outlinePoints += (int) inputOutline.size() / 2;
        }
        if (showOutputSpectrum)
        {
            outputPath.clear();
            if (outputExists)
                buildSpectrumPath (outputCopy, outputPath, p, fMin, fMax);
            flatten (outputPath, outputOutline);
            simplify (outputOutline, flatteningTolerance);
            outlinePoints += (int) outputOutline.size() / 2;
        }
    }

    // The input fill is the first thing over the background: where that is opaque,
    // its fade can be drawn already blended, with no read of the framebuffer.
    if (showInputSpectrum && inputExists)
        fillPathWithNanoVG (*g, inputPath, inputOutline, inputStyle, bg.isOpaque() ? bg : juce::Colour());
    if (showOutputSpectrum && outputExists)
        fillPathWithNanoVG (*g, outputPath, outputOutline, outputStyle);

    nvgRestore (nvg);
}

//==============================================================================
void SpectrumComp::buildSpectrumPath (const SpectrumCopy& s, juce::Path& path, juce::Rectangle<float> area, float fMin,
                                      float fMax)
{
    // An invalid copy, a non-positive or inverted frequency range, or an empty area leaves the
    // path as it was.
    if (! s.valid || s.numBins <= 0 || s.fftSize <= 0 || ! (s.sampleRate > 0.0) || ! (fMin > 0.0f) || ! (fMax > fMin)
        || area.isEmpty())
        return;

    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    path.clear();
    // Each line element takes three entries, so this reserves the whole trace up front.
    path.preallocateSpace (3 * s.numBins + 12);
    // Starts at the bottom-left corner, the height of -96 dB.
    path.startNewSubPath (x, y + h);

    const float logSpan = std::log (fMax / fMin);
    int last = -1, count = 0;

    for (int i = 0; i < s.numBins; ++i)
    {
        // Bin i lies at i * rate / size Hz. Example: 48000 Hz and size 4096 give 11.7 Hz per bin,
        // so with fMin at 20 bin 1 is skipped and bin 2, at 23.4 Hz, is the first point.
        const float f = (float) ((double) i * s.sampleRate / (double) s.fftSize);
        if (f < fMin)
            continue;
        if (f > fMax)
            break;

        const int col = f <= 0.01f ? 0 : juce::roundToInt (w * std::log (f / fMin) / logSpan);
        // Only the first bin falling in each pixel column is used, and later bins of that column
        // are skipped.
        if (col <= last)
            continue;

        const float v = s.bins[(size_t) i];
        // Zero, negative and non-finite magnitudes count as -96 dB.
        const float d = (std::isfinite (v) && v > 0.0f) ? juce::jmax (20.0f * std::log10 (v), -96.0f) : -96.0f;
        // Maps -96 dB to the bottom edge and +12 dB to the top, the same as dbToY.
        const float yy = (d + 96.0f) * (y - (y + h)) / 108.0f + (y + h);

        if (count == 0)
        {
            // The first point is preceded by one on the left edge at the same height, so the trace
            // spans from x.
            path.lineTo (x, yy);
            ++count;
        }
        path.lineTo (x + (float) col, yy);
        ++count;
        last = col;
    }

    // count, the number of points after the start, sizes the storage of the rounded path.
    roundPathCorners (path, count, 10.0f);
}

void SpectrumComp::roundPathCorners (juce::Path& path, int pointCount, float radius)
{
    // The traces are one open run of lines: round them here, with JUCE's rule, into
    // storage kept by this thread, so that a rebuild allocates nothing once warm.
    // Anything else goes through JUCE's own rounding.
    thread_local std::vector<juce::Point<float>> points;
    // Each render thread keeps its own scratch storage.
    thread_local juce::Path rounded;

    points.clear();
    bool linesOnly = true;
    for (juce::Path::Iterator it (path); it.next();)
    {
        // A second sub-path or any curve hands the path to JUCE's rounding instead.
        if ((it.elementType == juce::Path::Iterator::startNewSubPath && ! points.empty())
            || (it.elementType != juce::Path::Iterator::startNewSubPath && it.elementType != juce::Path::Iterator::lineTo))
        {
            linesOnly = false;
            break;
        }
        points.push_back ({ it.x1, it.y1 });
    }

    if (! linesOnly || radius <= 0.01f)
    {
        auto other = path.createPathWithRoundedCorners (radius);
        path.swapWithPath (other);
        return;
    }

    rounded.clear();
    rounded.preallocateSpace (juce::jmax (pointCount, (int) points.size()) * 7 + 12);

    // Each corner between two lines: the incoming line stops short of the corner by
    // at most half its length (the radius otherwise), a quadratic with the corner as
    // control point goes the same way into the outgoing line.
    const size_t n = points.size();
    if (n > 0)
        rounded.startNewSubPath (points[0]);
    for (size_t i = 1; i < n; ++i)
    {
        const auto join = points[i];
        if (i + 1 < n)
        {
            // Example: with radius 10, an 8-pixel incoming line stops 4 pixels short of the
            // corner, and a 50-pixel one stops 10 pixels short.
            const auto start = points[i - 1], end = points[i + 1];
            auto from = join;
            const double len1 = join.getDistanceFrom (start);
            if (len1 > 0)
                from = { (float) (join.x - (join.x - start.x) * juce::jmin (0.5, radius / len1)),
                         (float) (join.y - (join.y - start.y) * juce::jmin (0.5, radius / len1)) };
            rounded.lineTo (from);

            const double len2 = join.getDistanceFrom (end);
            if (len2 > 0)
                rounded.quadraticTo (join, { (float) (join.x + (end.x - join.x) * juce::jmin (0.5, radius / len2)),
                                             (float) (join.y + (end.y - join.y) * juce::jmin (0.5, radius / len2)) });
        }
        else
        {
            // The last point ends the run with a straight line.
            rounded.lineTo (join);
        }
    }

    // The swap hands back the rounded path and keeps the old storage for the next call.
    path.swapWithPath (rounded);
}

void SpectrumComp::flatten (const juce::Path& path, std::vector<float>& outline)
{
    outline.clear();
    auto add = [&outline] (float x, float y)
    {
        const size_t k = outline.size();
        // Consecutive duplicate points are dropped, so zero-length segments never reach simplify
        // or the stroke.
        if (k >= 2 && outline[k - 2] == x && outline[k - 1] == y)
            return;
        outline.push_back (x);
        outline.push_back (y);
    };

    float lastX = 0, lastY = 0;
    for (juce::Path::Iterator it (path); it.next();)
    {
        switch (it.elementType)
        {
            case juce::Path::Iterator::startNewSubPath:
            case juce::Path::Iterator::lineTo:
                add (it.x1, it.y1);
                lastX = it.x1;
                lastY = it.y1;
                break;
            case juce::Path::Iterator::quadraticTo:
            {
                // As many equal steps as keep the chords within the tolerance of the
                // curve: a quadratic strays at most |p0 - 2c + p1| / 4 from its chord,
                // and k steps divide that by k squared.
                const float dx = lastX - 2 * it.x1 + it.x2, dy = lastY - 2 * it.y1 + it.y2;
                const float error = std::sqrt (dx * dx + dy * dy) * 0.25f;
                // Example: a curve that strays 16 times the tolerance gives sqrt(16) = 4 steps. At
                // most 16 steps are used.
                const int steps = juce::jlimit (1, 16, (int) std::ceil (std::sqrt (error / flatteningTolerance)));
                for (int k = 1; k <= steps; ++k)
                {
                    const float t = (float) k / (float) steps, u = 1.0f - t;
                    add (u * u * lastX + 2 * u * t * it.x1 + t * t * it.x2, u * u * lastY + 2 * u * t * it.y1 + t * t * it.y2);
                }
                lastX = it.x2;
                lastY = it.y2;
                break;
            }
            case juce::Path::Iterator::cubicTo:
            {
                // Cubics always get 8 steps.
                constexpr int steps = 8;
                for (int k = 1; k <= steps; ++k)
                {
                    const float t = (float) k / (float) steps, u = 1.0f - t;
                    add (u * u * u * lastX + 3 * u * u * t * it.x1 + 3 * u * t * t * it.x2 + t * t * t * it.x3,
                         u * u * u * lastY + 3 * u * u * t * it.y1 + 3 * u * t * t * it.y2 + t * t * t * it.y3);
                }
                lastX = it.x3;
                lastY = it.y3;
                break;
            }
            // A closePath adds no point, so the outline stays open.
            case juce::Path::Iterator::closePath:
            default:
                break;
        }
    }
}

void SpectrumComp::simplify (std::vector<float>& xy, float tolerance)
{
    // Douglas-Peucker, without recursion, and without allocation once the scratch
    // has grown. Every point dropped lies within the tolerance of the line kept.
    thread_local std::vector<unsigned char> keep;
    thread_local std::vector<std::pair<int, int>> spans;
    const int n = (int) xy.size() / 2;
    // With fewer than 3 points there is nothing to drop.
    if (n < 3)
        return;
    keep.assign ((size_t) n, 0);
    // Both end points are always kept.
    keep[0] = keep[(size_t) n - 1] = 1;
    spans.clear();
    spans.push_back ({ 0, n - 1 });
    const float tol2 = tolerance * tolerance;
    while (! spans.empty())
    {
        const auto [a, b] = spans.back();
        spans.pop_back();
        const float ax = xy[(size_t) (2 * a)], ay = xy[(size_t) (2 * a + 1)];
        const float dx = xy[(size_t) (2 * b)] - ax, dy = xy[(size_t) (2 * b + 1)] - ay;
        const float len2 = dx * dx + dy * dy;
        float worst = -1.0f;
        int at = -1;
        for (int i = a + 1; i < b; ++i)
        {
            const float px = xy[(size_t) (2 * i)] - ax, py = xy[(size_t) (2 * i + 1)] - ay;
            // d2 is the squared distance from the line through a and b, found as the cross product
            // over the line's length. For a zero-length span it is the squared distance from a.
            float d2;
            if (len2 > 0)
            {
                const float cross = px * dy - py * dx;
                d2 = cross * cross / len2;
            }
            else
            {
                d2 = px * px + py * py;
            }
            if (d2 > worst)
            {
                worst = d2;
                at = i;
            }
        }
        // The farthest point beyond the tolerance is kept and both halves are examined; otherwise
        // every point between a and b is dropped.
        if (at >= 0 && worst > tol2)
        {
            keep[(size_t) at] = 1;
            spans.push_back ({ a, at });
            spans.push_back ({ at, b });
        }
    }
    // Compacts in place. The write index never passes the read index 2i, so no unread point is
    // overwritten.
    size_t out = 0;
    for (int i = 0; i < n; ++i)
    {
        if (keep[(size_t) i] != 0)
        {
            xy[out++] = xy[(size_t) (2 * i)];
            xy[out++] = xy[(size_t) (2 * i + 1)];
        }
    }
    xy.resize (out);
}

void SpectrumComp::fillPathWithNanoVG (juce::NanoVGGraphicsContext& g, const juce::Path& path,
                                       const std::vector<float>& outline, const TraceStyle& style,
                                       juce::Colour opaqueUnder)
{
    auto* nvg = g.nvg;
    // Nothing is drawn for an empty path, an outline of fewer than two points, or a style that is
    // fully transparent.
    if (nvg == nullptr || path.isEmpty() || outline.size() < 4
        || (style.lineColour.getAlpha() == 0 && style.fillColour.getAlpha() == 0))
        return;

    const float baseline = (float) plotArea.getBottom();
    const int n = (int) outline.size() / 2;

    // The outline's bounds: the gradient runs from its highest point down to the baseline.
    float minY = 20000.0f, minX = 20000.0f, maxX = -20000.0f;
    for (int i = 0; i < n; ++i)
    {
        minX = juce::jmin (minX, outline[(size_t) (2 * i)]);
        maxX = juce::jmax (maxX, outline[(size_t) (2 * i)]);
        minY = juce::jmin (minY, outline[(size_t) (2 * i + 1)]);
    }

    // The trace is a function of x: its fill is one strip from the curve to the baseline.
    if (style.drawFlags != 0 && style.fillColour.getAlpha() > 0 && maxX - minX > 0.0f && baseline - minY > 0.0f)
    {
        // A gradient fill fades from the fill colour at the trace's top to nothing at the plot's
        // bottom; without the gradient flag the fill is flat.
        if ((style.drawFlags & TraceStyle::gradient) != 0)
        {
            // The gradient is vertical, so its x only has to match at both ends.
            const float cx = (minX + maxX) * 0.5f;
            if (opaqueUnder.isOpaque())
            {
                // Source-over of a fade to transparent is linear in the fade, so over a
                // known opaque colour it equals an opaque fade from the blended top colour
                // down to that colour, which the vector layer draws without blending. The
                // strip has no anti-aliased fringe, so every pixel of it is covered fully.
                nvgFillPaint (nvg, nvgLinearGradient (nvg, cx, minY, cx, baseline,
                                                      toNvg (blendedOver (style.fillColour, opaqueUnder)),
                                                      toNvg (opaqueUnder)));
            }
            else
            {
                nvgFillPaint (nvg, nvgLinearGradient (nvg, cx, minY, cx, baseline, toNvg (style.fillColour),
                                                      toNvg (style.fillColour.withAlpha ((juce::uint8) 0))));
            }
        }
        else
        {
            nvgFillColor (nvg, toNvg (style.fillColour));
        }

        nvgFillToBaseline (nvg, outline.data(), n, baseline);
    }

    // Strokes the trace; when a fill is drawn too, the stroke also runs down to the baseline and
    // closes.
    if (style.lineWidth > 0.0f && style.lineColour.getAlpha() > 0)
    {
        nvgBeginPath (nvg);
        // The entry check guarantees at least two points, so the first pair exists.
        nvgMoveTo (nvg, outline[0], outline[1]);
        for (int i = 1; i < n; ++i)
            nvgLineTo (nvg, outline[(size_t) (2 * i)], outline[(size_t) (2 * i + 1)]);
        if (style.drawFlags != 0)
        {
            // The fill's whole outline. Its edges on the plot's border lie outside the
            // clip; below a 40 kHz rate the spectrum ends inside the plot, and the edge
            // down from its last point shows.
            nvgLineTo (nvg, outline[(size_t) (2 * n - 2)], baseline);
            nvgClosePath (nvg);
        }
        nvgStrokeColor (nvg, toNvg (style.lineColour));
        nvgStrokeWidth (nvg, style.lineWidth);
        nvgStroke (nvg);
    }
}

} // namespace cmn
