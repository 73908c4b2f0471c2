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
constexpr int maxBins = 16384 / 2 + 1;

NVGcolor toNvg (juce::Colour c)
{
    return nvgRGBA (c.getRed(), c.getGreen(), c.getBlue(), c.getAlpha());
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

    manager->register3DRenderer (this);

    const int flags = processor.getAnalyserFlags();
    const bool spectrum = (flags & FftAnalyser<float>::spectrumFlag) != 0;
    {
        const juce::ScopedLock sl (processor.analyserReadLock);
        showInputSpectrum = spectrum && processor.inputAnalyser != nullptr;
        showOutputSpectrum = spectrum && processor.outputAnalyser != nullptr;
    }
    showDbLabels = spectrum;
    showFreqLabels = spectrum;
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
    const auto p = plotArea.toDouble();
    return (float) (p.getY() + p.getHeight() * (12.0 - juce::jmax (dB, -96.0)) / 108.0);
}

float SpectrumComp::frequencyToX (float f) const
{
    const auto p = plotArea.toFloat();
    if (! (f > 0.01f))
        return p.getX();
    return p.getX() + p.getWidth() * std::log (f / 20.0f) / std::log (1000.0f);
}

juce::String SpectrumComp::frequencyLabel (float hz)
{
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
        const double d = juce::jmax (20.0 * std::log10 (std::pow (10.0, dB / 20.0)), -96.0);
        y = p.getY() + p.getHeight() * (12.0 - d) / 108.0;
    }

    const int rounded = juce::roundToInt (dB);
    DbLabel label { level, dB, (float) y, (dB > 0 ? "+" : "") + juce::String (rounded), alpha };
    dbLabels.insert (index, label);

    // The neighbours by value, not by their text.
    const DbLabel prev = index > 0 ? dbLabels.getReference (index - 1) : label;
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
    const float mid = lo + (hi - lo) / 2.0f;
    const float a = alpha * 0.55f;
    freqGridLines.add ({ level, mid, frequencyToX (mid), a });

    if (frequencyToX (hi) - frequencyToX (mid) > 30.0f)
    {
        addGridLines (level + 1, lo, juce::jmax (mid, lo), a);
        addGridLines (level + 1, mid, juce::jmax (hi, mid), a);
    }
}

void SpectrumComp::resized()
{
    const juce::ScopedLock dl (drawLock);
    const int w = getWidth(), h = getHeight();
    plotArea = { 3, 3, juce::jmax (w - 6, 0), juce::jmax (h - 6, 0) };

    if (w < 1 || h < 1)
        return;

    {
        const juce::ScopedLock ll (labelLock);
        dbLabels.clearQuick();
        dbLabels.add ({ 0, 12.0, (float) plotArea.getY(), "+12", 1.0f });
        dbLabels.add ({ 0, -96.0, (float) plotArea.getBottom(), "-96", 1.0f });
        addDbLabel (0, 0.0, 1.0f);
        std::stable_sort (dbLabels.begin(), dbLabels.end(),
                          [] (const DbLabel& a, const DbLabel& b) { return a.level < b.level; });
    }

    freqGridLines.clearQuick();
    const auto& bands = processor.bandFrequencies;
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
    const float fMax = processor.bandFrequencies.back();

    auto copy = [fMax] (const FftAnalyser<float>* a, SpectrumCopy& c)
    {
        c.valid = false;
        c.numBins = 0;
        if (a == nullptr || ! a->computesSpectrum())
            return;

        c.sampleRate = a->getSampleRate();
        c.fftSize = a->getFftSize();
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

    if (! fresh)
        return false;

    if (showInputSpectrum)
        copy (in, inputCopy);
    if (showOutputSpectrum)
        copy (out, outputCopy);
    return true;
}

void SpectrumComp::render3D (juce::Rectangle<int> area)
{
    auto* g = manager->context.nanoVGContext.get();
    if (g == nullptr || g->nvg == nullptr)
        return;
    auto* nvg = g->nvg;

    const juce::ScopedLock dl (drawLock);

    const auto bg = backgroundOverride.getAlpha() != 0 ? backgroundOverride
                                                       : PluginLookAndFeel::getInstance()->backgroundColour;
    // A plain rectangle: two triangles, no stencil.
    const float edge[4] = { 0.0f, 0.0f, (float) area.getWidth(), 0.0f };
    nvgFillColor (nvg, toNvg (bg));
    nvgFillToBaseline (nvg, edge, 2, (float) area.getHeight());

    if (! showInputSpectrum && ! showOutputSpectrum)
        return;

    const auto p = plotArea.toFloat();
    const float m = juce::jmax (inputStyle.lineWidth, outputStyle.lineWidth);
    nvgSave (nvg);
    nvgIntersectScissor (nvg, p.getX() + m, p.getY() + m, juce::jmax (p.getWidth() - 2 * m, 0.0f),
                         juce::jmax (p.getHeight() - 2 * m, 0.0f));

    bool inputExists = false, outputExists = false;
    if (copySpectra (inputExists, outputExists))
    {
        const float fMin = processor.bandFrequencies.front(), fMax = processor.bandFrequencies.back();
        ++traceRebuilds;

        if (showInputSpectrum)
        {
            inputPath.clear();
            if (inputExists)
                buildSpectrumPath (inputCopy, inputPath, p, fMin, fMax);
            flatten (inputPath, inputOutline);
        }
        if (showOutputSpectrum)
        {
            outputPath.clear();
            if (outputExists)
                buildSpectrumPath (outputCopy, outputPath, p, fMin, fMax);
            flatten (outputPath, outputOutline);
        }
    }

    if (showInputSpectrum && inputExists)
        fillPathWithNanoVG (*g, inputPath, inputOutline, inputStyle);
    if (showOutputSpectrum && outputExists)
        fillPathWithNanoVG (*g, outputPath, outputOutline, outputStyle);

    nvgRestore (nvg);
}

//==============================================================================
void SpectrumComp::buildSpectrumPath (const SpectrumCopy& s, juce::Path& path, juce::Rectangle<float> area, float fMin,
                                      float fMax)
{
    if (! s.valid || s.numBins <= 0 || s.fftSize <= 0 || ! (s.sampleRate > 0.0) || ! (fMin > 0.0f) || ! (fMax > fMin)
        || area.isEmpty())
        return;

    const float x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    path.clear();
    path.preallocateSpace (3 * s.numBins + 12);
    path.startNewSubPath (x, y + h);

    const float logSpan = std::log (fMax / fMin);
    int last = -1, count = 0;

    for (int i = 0; i < s.numBins; ++i)
    {
        const float f = (float) ((double) i * s.sampleRate / (double) s.fftSize);
        if (f < fMin)
            continue;
        if (f > fMax)
            break;

        const int col = f <= 0.01f ? 0 : juce::roundToInt (w * std::log (f / fMin) / logSpan);
        if (col <= last)
            continue;

        const float v = s.bins[(size_t) i];
        const float d = (std::isfinite (v) && v > 0.0f) ? juce::jmax (20.0f * std::log10 (v), -96.0f) : -96.0f;
        const float yy = (d + 96.0f) * (y - (y + h)) / 108.0f + (y + h);

        if (count == 0)
        {
            path.lineTo (x, yy);
            ++count;
        }
        path.lineTo (x + (float) col, yy);
        ++count;
        last = col;
    }

    roundPathCorners (path, count, 10.0f);
}

void SpectrumComp::roundPathCorners (juce::Path& path, int pointCount, float radius)
{
    juce::Path rounded;
    rounded.preallocateSpace (pointCount * 7 + 12);
    rounded = path.createPathWithRoundedCorners (radius);
    path.swapWithPath (rounded);
}

void SpectrumComp::flatten (const juce::Path& path, std::vector<float>& outline)
{
    outline.clear();
    for (juce::PathFlatteningIterator it (path); it.next();)
    {
        if (outline.empty())
        {
            outline.push_back (it.x1);
            outline.push_back (it.y1);
        }
        outline.push_back (it.x2);
        outline.push_back (it.y2);
    }
}

void SpectrumComp::fillPathWithNanoVG (juce::NanoVGGraphicsContext& g, const juce::Path& path,
                                       const std::vector<float>& outline, const TraceStyle& style)
{
    auto* nvg = g.nvg;
    if (nvg == nullptr || path.isEmpty() || outline.size() < 4
        || (style.lineColour.getAlpha() == 0 && style.fillColour.getAlpha() == 0))
        return;

    const float baseline = (float) plotArea.getBottom();
    const int n = (int) outline.size() / 2;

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
        if ((style.drawFlags & TraceStyle::gradient) != 0)
        {
            const float cx = (minX + maxX) * 0.5f;
            nvgFillPaint (nvg, nvgLinearGradient (nvg, cx, minY, cx, baseline, toNvg (style.fillColour),
                                                  toNvg (style.fillColour.withAlpha ((juce::uint8) 0))));
        }
        else
        {
            nvgFillColor (nvg, toNvg (style.fillColour));
        }

        nvgFillToBaseline (nvg, outline.data(), n, baseline);
    }

    if (style.lineWidth > 0.0f && style.lineColour.getAlpha() > 0)
    {
        // The curve itself; the closing edges along the plot's border would lie under
        // the scissor anyway.
        nvgBeginPath (nvg);
        nvgMoveTo (nvg, outline[0], outline[1]);
        for (int i = 1; i < n; ++i)
            nvgLineTo (nvg, outline[(size_t) (2 * i)], outline[(size_t) (2 * i + 1)]);
        nvgStrokeColor (nvg, toNvg (style.lineColour));
        nvgStrokeWidth (nvg, style.lineWidth);
        nvgStroke (nvg);
    }
}

} // namespace cmn
