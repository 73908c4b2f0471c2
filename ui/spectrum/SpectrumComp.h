#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "gpu/Render3DManager.h"

namespace juce
{
class NanoVGGraphicsContext;
}

namespace cmn
{
class PluginEditor;
class PluginProcessor;

// How one spectrum trace is drawn.
struct TraceStyle
{
    enum Flags
    {
        strokeOnly = 0,
        closed = 2,   // any non-zero value closes the trace to the baseline and fills it
        gradient = 8  // the fill fades from the fill colour at the top to transparent at the baseline
    };

    juce::Colour lineColour;  // alpha 0: no stroke
    juce::Colour fillColour;  // alpha 0: no fill
    float lineWidth = 1.0f;   // 0: no stroke
    int drawFlags = 0;
};

// The spectra of the processor's dry input and of its output on a log frequency axis
// (20 Hz .. 20 kHz) and a dB axis (-96 .. +12 dB). The traces are drawn with OpenGL on
// every frame; paint draws the legend and the grid into the component layer on top.
//
// Threads:
//  - message thread: construction, destruction, resized, paint, setting the styles
//    (before the component shows).
//  - render thread: render3D and the trace helpers. render3D holds drawLock for its
//    whole run (resized holds it too); it reads the analysers under the processor's
//    analyserReadLock, only to copy the newest spectrum (a bounded copy), never under
//    analyserLock, so the audio thread's feed of the analysers is never kept out.
//  Lock order: drawLock, analyserReadLock, an analyser's spectrum lock.
class SpectrumComp : public juce::Component,
                     public juce::Renderer3D
{
public:
    struct DbLabel
    {
        int level = 0;
        double dB = 0;
        float y = 0;
        juce::String text;
        float alpha = 1;
    };

    struct FreqGridLine
    {
        int level = 0;
        float frequency = 0;
        float x = 0;
        float alpha = 0.3f;
    };

    // One analyser's spectrum as copied for the render thread.
    struct SpectrumCopy
    {
        std::vector<float> bins;
        int numBins = 0;
        int fftSize = 0;
        double sampleRate = 0;
        bool valid = false;
    };

    explicit SpectrumComp (PluginEditor& editor);
    // Outside an editor: draws through `manager` with the analysers of `processor`.
    SpectrumComp (juce::Render3DManager& manager, PluginProcessor& processor);
    ~SpectrumComp() override;

    void resized() override;
    void paint (juce::Graphics&) override;

    void initialise3D() override {}
    void render3D (juce::Rectangle<int> area) override;
    void release3D() override {}
    // The background render3D fills with (render thread); the frame's clear may fill it instead.
    juce::Colour backgroundColour3D() override;

    // Trace helpers (render thread, or any thread on data it owns).
    // Fills path with one point per used pixel column of area, the first bin of each
    // column winning; corners rounded. Non-finite or missing data gives silence (-96 dB).
    static void buildSpectrumPath (const SpectrumCopy& spectrum, juce::Path& path, juce::Rectangle<float> area,
                                   float fMin, float fMax);
    static void roundPathCorners (juce::Path& path, int pointCount, float radius);
    // The path as x/y pairs, curves in steps that stay within flatteningTolerance.
    static void flatten (const juce::Path& path, std::vector<float>& outline);
    // Drops the points of a polyline (x/y pairs) that lie within tolerance of the
    // line through the points kept around them; the ends stay.
    static void simplify (std::vector<float>& xy, float tolerance);
    // A tenth of a pixel: far below what the anti-aliased edges show.
    static constexpr float flatteningTolerance = 0.1f;
    // Draws path (whose flattened outline is `outline`, x/y pairs) into the open frame.
    // A closed (filled) trace is stroked along the fill's whole outline, down to the
    // baseline and along it; a stroke-only trace along its curve.
    // opaqueUnder: the opaque colour known to lie under the whole fill, if any (else
    // transparent); a gradient fill is then drawn opaque, already blended onto it.
    void fillPathWithNanoVG (juce::NanoVGGraphicsContext& nvg, const juce::Path& path,
                             const std::vector<float>& outline, const TraceStyle& style,
                             juce::Colour opaqueUnder = {});

    // Frequency label text: "20 Hz" .. "640 Hz", then kHz with one decimal, halves
    // rounded away from zero ("1.3 kHz" for 1250 Hz).
    static juce::String frequencyLabel (float hz);

    float addDbLabel (int level, double dB, float alpha);
    void addGridLines (int level, float lo, float hi, float alpha);

    float dbToY (double dB) const;
    float frequencyToX (float f) const;

    PluginEditor* editor = nullptr;
    PluginProcessor& processor;
    bool showDbLabels = false, showFreqLabels = false;
    bool showInputSpectrum = false, showOutputSpectrum = false;
    juce::Array<DbLabel> dbLabels;
    juce::CriticalSection labelLock;
    juce::Array<FreqGridLine> freqGridLines;
    juce::CriticalSection drawLock;
    juce::Rectangle<int> plotArea;
    juce::Colour backgroundOverride { juce::Colours::transparentBlack };
    juce::Colour backgroundColour() const; // the override when set, else the look-and-feel's
    // Where render3D lets the traces draw: the plot area inset by the wider line, so
    // that the filled trace's edges along the plot's border stay out of sight.
    juce::Rectangle<float> traceClip() const;
    juce::Colour reportedBackground; // render thread: the last backgroundColour3D
    juce::Colour dbGridColour { juce::Colours::silver };
    float dbLineThickness = 1.0f;
    juce::Colour freqGridColour { juce::Colours::silver };
    float freqLineThickness = 1.0f;
    juce::Path inputPath;
    TraceStyle inputStyle { juce::Colour (0xFF3E82A6), juce::Colour (0x803E82A6), 2.0f, 10 };
    juce::Path outputPath;
    TraceStyle outputStyle { juce::Colour (0xFFFFCC02), juce::Colour (0x80FFCC02), 2.0f, 10 };

    // Render-thread statistics (read them from the message thread only after the
    // component stopped drawing, or as rough figures).
    std::atomic<int> traceRebuilds { 0 };
    std::atomic<juce::int64> outlinePoints { 0 }; // both traces' points, summed over all rebuilds

private:
    void setUp();
    bool copySpectra (bool& inputExists, bool& outputExists);

    // Render thread only.
    SpectrumCopy inputCopy, outputCopy;
    std::vector<float> inputOutline, outputOutline;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpectrumComp)
};

} // namespace cmn
