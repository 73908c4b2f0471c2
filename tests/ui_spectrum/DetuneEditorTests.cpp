// The product's editor as the processor's createEditor builds it, open on the test
// display over live audio: its size rules, its spectrum panel, and the status bar's
// faders and switch moved by real pointer events as undoable parameter changes that
// the audio follows. Under the thread sanitizer this is the editor over live audio.

#include "tests/common/ParameterTree.h"
#include "tests/common/XInput.h"
#include "tests/gpu/GlTestSupport.h"
#include "tests/ui_spectrum/LiveAudio.h"

#include "ui/meters/LevelFader.h"
#include "ui/product/DetuneEditor.h"
#include "ui/spectrum/SpectrumPanel.h"
#include "ui/statusbar/PluginStatusBar.h"

#include <gtest/gtest.h>

using namespace gputest;

namespace
{
std::unique_ptr<juce::AudioProcessorEditor> openEditor (DetuneProcessor& p)
{
    return std::unique_ptr<juce::AudioProcessorEditor> (p.createEditorIfNeeded());
}

float param (DetuneProcessor& p, const char* id)
{
    auto* q = p.params.getParameter (id);
    return q->convertFrom0to1 (q->getValue());
}

// The value-tree state records a change for undo when its timer copies the parameter
// into the tree; wait for that before the next transaction starts.
bool recorded (DetuneProcessor& p, const char* id)
{
    return pumpUntil ([&] { return treeHoldsParameter (p.params, id); });
}
} // namespace

TEST (DetuneEditor, SizeFromTheStateOrTheDefaultWithinTheLimits)
{
    const struct { int storedW, storedH, w, h; } cases[] = {
        { -1, -1, 1024, 800 },   // never stored: the default size
        { 1200, 700, 1200, 700 }, // stored: as it was
        { 500, 300, 771, 600 },   // below the limits: enlarged to the minimum (control panel + 120)
    };

    for (const auto& c : cases)
    {
        DetuneProcessor p;
        p.editorWidth = c.storedW;
        p.editorHeight = c.storedH;
        auto ed = openEditor (p);
        ASSERT_NE (dynamic_cast<DetuneEditor*> (ed.get()), nullptr) << "no generic editor";
        EXPECT_EQ (ed->getWidth(), c.w) << c.storedW;
        EXPECT_EQ (ed->getHeight(), c.h) << c.storedW;
        EXPECT_TRUE (ed->isResizable());

        auto& editor = dynamic_cast<DetuneEditor&> (*ed);
        EXPECT_NE (editor.versionChecker, nullptr);
        EXPECT_TRUE (editor.initialised);
        auto* panel = dynamic_cast<cmn::SpectrumPanel*> (editor.centralPanel.get());
        ASSERT_NE (panel, nullptr);
        ASSERT_NE (panel->spectrum, nullptr);
        EXPECT_TRUE (panel->spectrum->showInputSpectrum && panel->spectrum->showOutputSpectrum);
        EXPECT_EQ (panel->spectrum->outputStyle.drawFlags, 0);
        EXPECT_EQ (panel->spectrum->inputStyle.drawFlags, 10);
        // Between the bars, after the dB labels, above the frequency labels.
        EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 30, c.w, c.h - 60));
        EXPECT_EQ (panel->spectrum->getBounds(), juce::Rectangle<int> (24, 0, c.w - 24, c.h - 80));

        // Later resizes are stored for the next run.
        ed->setSize (c.w + 10, c.h + 10);
        EXPECT_EQ (p.editorWidth, c.w + 10);
        p.editorBeingDeleted (ed.get());
    }
}

TEST (DetuneEditor, PointerMovesFadersAndSwitchAsUndoableChangesThatTheAudioFollows)
{
    ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs an X display (Xvfb)";
    DetuneProcessor p;
    LiveAudio audio (p, 48000.0, 440.0, 0.25f);
    auto ed = openEditor (p);
    auto& editor = dynamic_cast<DetuneEditor&> (*ed);
    // Status bar along the screen's bottom edge, below where other tests centre their windows.
    editor.setTopLeftPosition (0, 1080 - editor.getHeight());
    editor.addToDesktop (0);
    editor.setVisible (true);
    ASSERT_TRUE (pumpUntil ([&] { return editor.renderManager->contextAlive.load(); }, 10000));

    auto& bar = *editor.statusBar;
    ASSERT_TRUE (pumpUntil ([&] { return bar.inputFader->bars.size() == 2 && bar.outputFader->bars.size() == 2; }));
    // Opening swapped in new analysers while the audio ran, which may cost a block (the
    // audio thread does not wait for the swap); from here on the editor only reads them.
    const auto droppedBefore = p.droppedAnalyserBlocks.load();

    XInput x ([] { pumpUntil ([] { return false; }, 20); });
    ASSERT_TRUE (x.ok());
    auto thumb = [] (cmn::LevelFader& f)
    {
        auto& s = *f.slider;
        return s.localPointToGlobal (juce::Point<int> ((int) s.getPositionOfValue (s.getValue()), s.getHeight() / 2));
    };
    auto rmsSettled = [&] (float expected)
    {
        pumpUntil ([&] { return std::abs (audio.outputRms.load() - expected) < expected * 0.02f; });
        return audio.outputRms.load();
    };

    // Bypass: the dry tone, 0 dB in and out.
    p.undoManager.beginNewTransaction();
    const auto sw = bar.bypassSwitch->getScreenBounds().getCentre();
    x.click (sw.x, sw.y);
    ASSERT_TRUE (pumpUntil ([&] { return param (p, "bypass") > 0.5f; })) << "bypass switch";
    ASSERT_TRUE (recorded (p, "bypass"));
    const float dry = 0.25f / std::sqrt (2.0f);
    EXPECT_NEAR (rmsSettled (dry), dry, dry * 0.02f);

    // INP to its right end: +6 dB, and the output doubles.
    p.undoManager.beginNewTransaction();
    const auto from = thumb (*bar.inputFader);
    const auto end = bar.inputFader->slider->getScreenBounds().getRight() + 20;
    x.drag (from.x, from.y, end, from.y);
    ASSERT_TRUE (pumpUntil ([&] { return param (p, "in_level") == 1.0f; })) << param (p, "in_level");
    ASSERT_TRUE (recorded (p, "in_level"));
    EXPECT_NEAR (rmsSettled (dry * 1.995f), dry * 1.995f, dry * 0.04f);

    // OUT past its left end: silence.
    p.undoManager.beginNewTransaction();
    const auto outFrom = thumb (*bar.outputFader);
    x.drag (outFrom.x, outFrom.y, bar.outputFader->slider->getScreenX() - 30, outFrom.y);
    ASSERT_TRUE (pumpUntil ([&] { return param (p, "out_level") == 0.0f; })) << param (p, "out_level");
    ASSERT_TRUE (recorded (p, "out_level"));
    EXPECT_TRUE (pumpUntil ([&] { return audio.outputRms.load() < 1.0e-6f; })) << audio.outputRms.load();

    // Undo walks back through the three changes, and the sound with them.
    p.undoManager.beginNewTransaction();
    ASSERT_TRUE (p.undoManager.undo());
    pumpUntil ([&] { return param (p, "out_level") > 0.7f; });
    EXPECT_NEAR (param (p, "out_level"), 0.7408182f, 1.0e-6f);
    EXPECT_NEAR (bar.outputFader->slider->getValue(), 0.7408182, 1.0e-6) << "the fader follows";
    EXPECT_NEAR (rmsSettled (dry * 1.995f), dry * 1.995f, dry * 0.04f);

    ASSERT_TRUE (p.undoManager.undo());
    pumpUntil ([&] { return param (p, "in_level") < 0.8f; });
    EXPECT_NEAR (param (p, "in_level"), 0.7408182f, 1.0e-6f);
    EXPECT_NEAR (rmsSettled (dry), dry, dry * 0.02f);

    ASSERT_TRUE (p.undoManager.undo());
    pumpUntil ([&] { return param (p, "bypass") < 0.5f; });
    EXPECT_EQ (param (p, "bypass"), 0.0f);
    EXPECT_FALSE (bar.bypassSwitch->getToggleState());

    audio.stop();
    EXPECT_EQ (p.droppedAnalyserBlocks.load() - droppedBefore, 0);
    p.editorBeingDeleted (ed.get());
    ed.reset();
}
