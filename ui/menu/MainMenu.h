#pragma once

#include "ui/editor/PluginEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The components of the editor's main menu, shown in its side panel: a header
// with the product logo, the list of items and a footer with names and version.
// Threads: message thread only.

namespace cmn
{
class PluginEditor::MainMenuHeader : public juce::Component
{
public:
    explicit MainMenuHeader (PluginEditor& editor);

    void paint (juce::Graphics&) override;
    void resized() override {}

    PluginEditor& editor;
    juce::Image logo;
};

class PluginEditor::MainMenuContent : public juce::Component
{
public:
    class MainMenuList : public juce::ListBox
    {
    public:
        explicit MainMenuList (MainMenuContent& owner);

        void lookAndFeelChanged() override;
        void paint (juce::Graphics&) override;
        void colourChanged() override;

        MainMenuContent& owner;
        bool initialUpdateDone = false;
    };

    class MainMenuFooter : public juce::Component
    {
    public:
        explicit MainMenuFooter (PluginEditor& editor);

        void paint (juce::Graphics&) override;
        void resized() override {}

        int preferredHeight = 60;
        PluginEditor& editor;
    };

    explicit MainMenuContent (PluginEditor& editor);

    void paint (juce::Graphics&) override;
    void resized() override;

    std::unique_ptr<MainMenuList> list;
    std::unique_ptr<MainMenuFooter> footer;
    PluginEditor& editor;
};
} // namespace cmn
