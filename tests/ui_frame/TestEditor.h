#pragma once

#include "engine/DetuneProcessor.h"
#include "ui/editor/PluginEditor.h"
#include "ui/panels/PluginPanel.h"

#include <map>
#include <optional>

namespace uitest
{
// A control panel with two plain controls placed by relative bounds.
struct TestControlPanel : cmn::PluginControlPanel
{
    using cmn::PluginControlPanel::PluginControlPanel;

    bool createControls() override
    {
        for (auto r : { juce::Rectangle<float> (0.5f, 0.25f, 0.1f, 0.5f), juce::Rectangle<float> (0.1f, 0.1f, 0.2f, 0.2f) })
        {
            auto* c = controls.add (new juce::Component());
            relative[c] = r;
            addAndMakeVisible (c);
        }
        controls.add (new juce::Component()); // no strip: no space
        resized();
        return true;
    }

    void showContextMenu() override { ++contextMenus; }

    std::optional<juce::Rectangle<float>> getRelativeBounds (juce::Component& c) override
    {
        const auto it = relative.find (&c);
        return it == relative.end() ? std::nullopt : std::optional<juce::Rectangle<float>> (it->second);
    }

    std::map<juce::Component*, juce::Rectangle<float>> relative;
    int contextMenus = 0;
};

// An editor completed as the product's editor completes the base.
struct TestEditor : cmn::PluginEditor
{
    explicit TestEditor (cmn::PluginProcessor& p, bool withControlPanel = true) : cmn::PluginEditor (p), hasControlPanel (withControlPanel)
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
        return hasControlPanel ? new TestControlPanel (*this) : nullptr;
    }

    juce::Point<int> getDefaultSize() override { return { 1024, 600 }; }

    TestControlPanel* testPanel() { return dynamic_cast<TestControlPanel*> (controlPanel.get()); }

    bool hasControlPanel;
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
} // namespace uitest
