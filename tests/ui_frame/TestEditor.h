#pragma once

#include "engine/DetuneProcessor.h"
#include "ui/editor/PluginEditor.h"
#include "ui/panels/PluginPanel.h"

#include "framework/EmbeddedResources.h"

#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace uitest
{
// A control panel with two knob-strip controls placed by relative bounds, and
// one without a strip.
struct TestControlPanel : cmn::PluginControlPanel
{
    using cmn::PluginControlPanel::PluginControlPanel;

    bool createControls() override
    {
        for (auto r : { juce::Rectangle<double> (0.5, 0.25, 0.1, 0.5), juce::Rectangle<double> (0.1, 0.1, 0.2, 0.2) })
        {
            auto* strip = new cmn::ControlImageStrip (cmn::ResourceId::knobStrip, r, { 0, 0, 64, 64 });
            auto* c = controls.add (new cmn::ParamControlStatic (&editor.pluginProcessor, strip));
            c->frameIndex = 0;
            addAndMakeVisible (c);
        }
        controls.add (new cmn::ParamControlStatic (&editor.pluginProcessor, nullptr));
        resized();
        return true;
    }

    void showContextMenu() override { ++contextMenus; }

    int contextMenus = 0;
};

// An editor completed as the product's editor completes the base, with the
// test control panel, none, or the panel a factory makes.
struct TestEditor : cmn::PluginEditor
{
    using PanelFactory = std::function<cmn::PluginControlPanel* (cmn::PluginEditor&)>;

    explicit TestEditor (cmn::PluginProcessor& p, bool withControlPanel = true)
        : TestEditor (p, withControlPanel ? PanelFactory ([] (cmn::PluginEditor& e) -> cmn::PluginControlPanel* { return new TestControlPanel (e); })
                                          : PanelFactory())
    {
    }

    TestEditor (cmn::PluginProcessor& p, PanelFactory factory) : cmn::PluginEditor (p), makePanel (std::move (factory))
    {
        setSize (1024, 600);
        const auto stored = juce::Point<int> (p.editorWidth, p.editorHeight);
        const auto size = (stored.x == -1 && stored.y == -1) ? getDefaultSize() : stored;
        setSize (size.x, size.y);

        centralPanel.reset (createCentralPanel());
        if (centralPanel != nullptr)
        {
            centralPanel->createControls();
            addAndMakeVisible (*centralPanel);
        }

        controlPanel.reset (createControlPanel());
        if (controlPanel != nullptr)
        {
            controlPanel->createControls();
            addAndMakeVisible (*controlPanel);
        }

        int minW = 0, minH = 0, maxW = 0, maxH = 0;
        getSizeLimits (minW, minH, maxW, maxH);
        if (getWidth() < minW || getHeight() < minH)
            setSize (juce::jmax (getWidth(), minW), juce::jmax (getHeight(), minH));
        else
            resized();
        setResizeLimits (minW, minH, maxW, maxH);

        initialised = true;
    }

    cmn::PluginControlPanel* createControlPanel() override
    {
        return makePanel ? makePanel (*this) : nullptr;
    }

    juce::Point<int> getDefaultSize() override { return { 1024, 600 }; }

    TestControlPanel* testPanel() { return dynamic_cast<TestControlPanel*> (controlPanel.get()); }

    PanelFactory makePanel;
};

// A window on the display holding the editor, as the client window holds it.
struct EditorWindow
{
    explicit EditorWindow (cmn::PluginProcessor& p, bool withControlPanel = true)
        : editor (std::make_unique<TestEditor> (p, withControlPanel))
    {
        host.setSize (editor->getWidth(), editor->getHeight());
        host.addAndMakeVisible (*editor);
        host.addToDesktop (0);
        host.setVisible (true);
    }

    ~EditorWindow()
    {
        editor.reset(); // inside its window, as the client window deletes it
        host.removeFromDesktop();
    }

    juce::Component host;
    std::unique_ptr<TestEditor> editor;
};
// HOME and XDG_CONFIG_HOME in a temporary folder for the life of the object,
// so the preset folder below the documents folder is a scratch one.
struct ScratchHome
{
    ScratchHome()
    {
        for (auto* name : { "HOME", "XDG_CONFIG_HOME" })
            saved.push_back (std::getenv (name) != nullptr ? std::optional<std::string> (std::getenv (name)) : std::nullopt);

        root = juce::File::createTempFile ("halvern_frame_home");
        root.createDirectory();
        ::setenv ("HOME", root.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", root.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
    }

    ~ScratchHome()
    {
        const char* names[] = { "HOME", "XDG_CONFIG_HOME" };
        for (size_t i = 0; i < 2; ++i)
            if (saved[i]) ::setenv (names[i], saved[i]->c_str(), 1); else ::unsetenv (names[i]);
        root.deleteRecursively();
    }

    juce::File root;
    std::vector<std::optional<std::string>> saved;
};
} // namespace uitest
