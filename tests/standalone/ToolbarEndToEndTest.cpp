// The toolbar, the main menu and the audio settings page of the real application,
// under an X server and openbox of this test alone and the JACK server of the test
// run, driven only by X pointer and key events at the places the layout gives:
// muting the input on the settings page, saving a preset under a new name, a fader
// and a knob changed in A, the B state and undo, and quitting from the menu. A 440 Hz tone runs through the
// application at +7 semitones; what it does is measured on its output.

#include "tests/common/WaitUntil.h"
#include "tests/common/XInput.h"
#include "tests/standalone/AppHarness.h"

#include "engine/DetuneProcessor.h"
#include "ui/PluginLookAndFeel.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <cmath>
#include <functional>

using namespace e2e;

namespace
{
constexpr int startTimeoutMs = 30000;
constexpr double toneHz = 440.0;
constexpr double shiftedHz = 659.2551; // 440 * 2^(7/12)
constexpr double octaveHz = 880.0;

// The editor is 1024 x 600: the toolbar's items stand where its worked example puts them.
constexpr int editorWidth = 1024, editorHeight = 600;
const juce::Point<int> menuButton { 21, 15 }, saveAsButton { 111, 15 }, undoButton { 167, 15 }, stateBButton { 283, 15 };
constexpr int inputMutedX = 873;

// Main menu: 60-pixel header, then 44-pixel rows.
juce::Point<int> menuRow (int row) { return { 125, 60 + row * 44 + 22 }; }

int distance (juce::Colour a, juce::Colour b)
{
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()), std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

class ToolbarEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (std::getenv ("JACK_DEFAULT_SERVER"), nullptr) << "needs a JACK server (tools/dev test starts one)";
        ASSERT_GT (currentJackBufferSize(), 0) << "JACK server not reachable";
    }

    juce::Image grab()
    {
        const auto file = home.home.getChildFile ("screen.png");
        EXPECT_TRUE (saveScreenshot (file));
        const auto screen = juce::ImageFileFormat::loadFrom (file);
        return screen.getClippedImage ({ w.x, w.y, w.width, w.height });
    }

    void click (juce::Point<int> p) { input->click (w.x + p.x, w.y + p.y); }

    // The red input-muted button, dimmed or not by an open dialog.
    bool redButtonShown()
    {
        const auto c = grab().getPixelAt (inputMutedX + 2, 15);
        return c.getRed() > 180 && c.getGreen() < 90 && c.getBlue() < 90;
    }

    // The main menu's side panel has slid in all the way (in 250 ms, later under load):
    // the panel, in the menu's colour, reaches its full width.
    bool menuOpen()
    {
        return distance (grab().getPixelAt (247, 400), cmn::PluginLookAndFeel::getInstance()->menuColour) <= 2;
    }

    // An open dialog dims the editor, the toolbar's empty right end included.
    bool dimmed()
    {
        return distance (grab().getPixelAt (1000, 15), cmn::PluginLookAndFeel::getInstance()->barColour) > 2;
    }

    // Top of a dialog's content: the first row of the page's background under the
    // frame's title row, in a column left of the title.
    int contentTop (int x)
    {
        auto* lf = cmn::PluginLookAndFeel::getInstance();
        int top = -1;
        waitUntil ([&]
        {
            const auto im = grab();
            int panelRun = 0;
            for (int y = 0; y < im.getHeight(); ++y)
            {
                const auto c = im.getPixelAt (x, y);
                if (panelRun >= 10 && distance (c, lf->backgroundColour) <= 2)
                {
                    top = y;
                    return true;
                }
                panelRun = distance (c, lf->panelColour) <= 2 ? panelRun + 1 : 0;
            }
            return false;
        });
        return top;
    }

    // Records until the output matches (bounded: the application takes its time under load).
    std::vector<float> recordUntil (const std::function<bool (const std::vector<float>&)>& reached)
    {
        auto out = probe->record (1.0);
        for (int i = 0; i < 15 && ! reached (out); ++i)
            out = probe->record (1.0);
        return out;
    }

    double frequency (const std::vector<float>& x) { return dominantFrequency (x, probe->sampleRate()); }

    static juce::String filterState()
    {
        DetuneProcessor p;
        auto* s = p.params.getParameter ("semitones");
        s->setValueNotifyingHost (s->convertTo0to1 (7.0f));
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
        p.editorWidth = editorWidth;
        p.editorHeight = editorHeight;
        p.controlPanelY = 1.0f;
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block.toBase64Encoding();
    }

    // The otherState element's preset uid inside a stored state block.
    static juce::String presetUidOf (const juce::String& base64)
    {
        juce::MemoryBlock block;
        if (! block.fromBase64Encoding (base64) || block.getSize() < 9)
            return {};
        auto xml = juce::parseXML (juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                                           (int) block.getSize() - 9));
        auto* other = xml != nullptr ? xml->getChildElement (1) : nullptr;
        return other != nullptr ? other->getStringAttribute ("preset_uid") : juce::String();
    }

    TempHome home;
    std::unique_ptr<OwnDesktop> desktop; // outlives the connections to it below
    WindowInfo w;
    std::unique_ptr<XInput> input;
    std::unique_ptr<JackProbe> probe;
};
} // namespace

TEST_F (ToolbarEndToEnd, MuteOnTheSettingsPageSaveAsStateBUndoAndQuitFromTheMenu)
{
    desktop = std::make_unique<OwnDesktop> (home);
    ASSERT_TRUE (desktop->problem.isEmpty()) << desktop->problem;
    writeSettings (home.settingsFile(), { { "shouldMuteInput", "0" }, { "filterState", filterState() } });

    AppProcess app (home, "toolbar");
    ASSERT_TRUE (findAppWindow (w, (long) app.pid(), startTimeoutMs)) << app.log();
    probe = std::make_unique<JackProbe> (toneHz, 0.5f);
    ASSERT_TRUE (probe->ok());
    ASSERT_TRUE (probe->waitForAppPorts (startTimeoutMs)) << app.log();
    ASSERT_TRUE (probe->connect());
    input = std::make_unique<XInput>();
    ASSERT_TRUE (input->ok());
    ASSERT_TRUE (findAppWindow (w, (long) app.pid(), startTimeoutMs));
    ASSERT_EQ (juce::Point<int> (w.width, w.height), juce::Point<int> (editorWidth, editorHeight));

    auto sounding = [this] (const std::vector<float>& x) { return rms (x) > 0.1 && std::abs (frequency (x) - shiftedHz) < 2.0; };
    auto silent = [] (const std::vector<float>& x) { return rms (x) < 1.0e-4; };

    auto out = recordUntil (sounding);
    std::cout << "start: output RMS " << rms (out) << ", " << frequency (out) << " Hz" << std::endl;
    ASSERT_TRUE (sounding (out));
    EXPECT_FALSE (redButtonShown());

    // Menu, "Audio/MIDI Settings...", tick "Mute audio input": silence and the red button.
    click (menuButton);
    ASSERT_TRUE (waitUntil ([&] { return menuOpen(); })) << "the menu does not open";
    click (menuRow (0));
    const int pageX = (editorWidth - 500) / 2;
    const int pageTop = contentTop (pageX + 10);
    ASSERT_GT (pageTop, 0) << "no settings page";
    const juce::Point<int> toggle { pageX + 175 + 40, pageTop + 12 + 12 };

    click (toggle);
    out = recordUntil (silent);
    std::cout << "muted on the page: output RMS " << rms (out) << std::endl;
    EXPECT_TRUE (silent (out));
    EXPECT_TRUE (waitUntil ([&] { return redButtonShown(); }));

    click (toggle);
    out = recordUntil (sounding);
    std::cout << "unmuted: output RMS " << rms (out) << ", " << frequency (out) << " Hz" << std::endl;
    EXPECT_TRUE (sounding (out));
    EXPECT_TRUE (waitUntil ([&] { return ! redButtonShown(); }));

    // A click outside the page closes it.
    click ({ 50, 300 });
    ASSERT_TRUE (waitUntil ([&] { return ! dimmed(); })) << "the page stays open";

    // "Save preset as", a name, "Ok": a user preset with the live values.
    click (saveAsButton);
    const int nameX = (editorWidth - 400) / 2;
    const int nameTop = contentTop (nameX + 5);
    ASSERT_GT (nameTop, 0) << "no name dialog";
    click ({ nameX + 200, nameTop + 83 });   // the name field
    input->key (XK_a, true);
    input->type ("my tone");
    click ({ nameX + 143, nameTop + 158 });  // "Ok"

    const auto userFolder = home.home.getChildFile ("Documents/BrisVane/Plugin_Presets/Halvern/User");
    juce::File saved;
    ASSERT_TRUE (waitUntil ([&]
    {
        for (const auto& f : userFolder.findChildFiles (juce::File::findFiles, false, "*.sp_preset"))
            if (auto xml = juce::parseXML (f); xml != nullptr && xml->getStringAttribute ("preset_name") == "my tone")
                saved = f;
        return saved.existsAsFile();
    })) << "no preset in " << userFolder.getFullPathName();
    const auto preset = juce::parseXML (saved);
    ASSERT_NE (preset, nullptr);
    EXPECT_EQ (preset->getStringAttribute ("is_user"), "1");
    EXPECT_NEAR (preset->getDoubleAttribute ("semitones"), 19.0 / 24.0, 1.0e-6);
    EXPECT_NEAR (preset->getDoubleAttribute ("mix"), 1.0, 1.0e-6);

    // A control changed in A: the OUT fader's thumb dragged from 0 dB towards the left.
    const double before = rms (probe->record (1.0));
    const auto& bold = cmn::PluginLookAndFeel::getInstance()->boldFont;
    const int outLabel = juce::roundToInt (std::ceil (bold.getStringWidthFloat ("OUT")) * 1.25f);
    const int sliderX = editorWidth - 30 - 180 + outLabel, sliderWidth = 180 - outLabel;
    const int thumbRadius = juce::roundToInt (0.5 * 30 * 63 / 74.0);
    auto thumbX = [&] (double v) { return w.x + sliderX + thumbRadius + juce::roundToInt (v * (sliderWidth - 2 * thumbRadius)); };
    const int sliderY = w.y + editorHeight - 15;
    input->drag (thumbX (0.7408182), sliderY, thumbX (0.5), sliderY);
    out = recordUntil ([&] (const std::vector<float>& x) { return rms (x) < before * 0.8; });
    const double quieter = rms (out);
    std::cout << "OUT lowered in A: RMS " << before << " -> " << quieter << std::endl;
    ASSERT_LT (quieter, before * 0.8);

    // And a knob in A: "semitones" dragged up past its top, +12 semitones. The control
    // panel sits at the bottom of the central area (ctrl.y 1), the knob's picture at the
    // top of its place (85, 69, 41, 71) in the panel.
    const juce::Point<int> semitonesKnob { w.x + (editorWidth - 651) / 2 + 85 + 20,
                                           w.y + editorHeight - 30 - 249 + 69 + 20 };
    input->drag (semitonesKnob.x, semitonesKnob.y, semitonesKnob.x, semitonesKnob.y - 160);
    out = recordUntil ([&] (const std::vector<float>& x) { return std::abs (frequency (x) - octaveHz) < 2.0; });
    std::cout << "semitones knob up in A: " << frequency (out) << " Hz, RMS " << rms (out) << std::endl;
    ASSERT_NEAR (frequency (out), octaveHz, 2.0);
    // The vocoder's level at +12 depends on the tone's onset, so A's level is taken here,
    // after the knob; the lowered OUT alone is a factor of 2.5, far outside 25 %.
    const double levelInA = rms (out);

    // B: its default values come in: no shift (the default preset that B starts from
    // carries no levels). Undo: A's values come back, the knob's octave and the lowered
    // OUT with them.
    click (stateBButton);
    out = recordUntil ([&] (const std::vector<float>& x) { return std::abs (frequency (x) - toneHz) < 2.0; });
    std::cout << "state B: " << frequency (out) << " Hz, RMS " << rms (out) << std::endl;
    EXPECT_NEAR (frequency (out), toneHz, 2.0);


    click (undoButton);
    out = recordUntil ([&] (const std::vector<float>& x)
    {
        return std::abs (frequency (x) - octaveHz) < 2.0 && std::abs (rms (x) - levelInA) < levelInA * 0.25;
    });
    std::cout << "undo: " << frequency (out) << " Hz, RMS " << rms (out) << std::endl;
    EXPECT_NEAR (frequency (out), octaveHz, 2.0);
    EXPECT_NEAR (rms (out), levelInA, levelInA * 0.25);

    // "Quit" from the menu: every key is stored, the state with the saved preset as current.
    click (menuButton);
    ASSERT_TRUE (waitUntil ([&] { return menuOpen(); })) << "the menu does not open";
    click (menuRow (5));
    ASSERT_EQ (app.waitForExit (30000), 0) << app.log();

    const auto settings = readSettings (home.settingsFile());
    for (const auto* key : { "audioSetup", "shouldMuteInput", "filterState", "posX", "posY" })
        EXPECT_EQ (settings.count (key), 1u) << key;
    EXPECT_EQ (settings.at ("shouldMuteInput"), "0");
    const auto stored = decodeFilterState (settings.at ("filterState"));
    ASSERT_FALSE (stored.empty());
    EXPECT_FLOAT_EQ (stored.at ("semitones"), 12.0f) << "A's knob";
    EXPECT_LT (stored.at ("out_level"), 0.7f) << "A's lowered OUT";
    EXPECT_EQ (presetUidOf (settings.at ("filterState")), preset->getStringAttribute ("uid"));
}
