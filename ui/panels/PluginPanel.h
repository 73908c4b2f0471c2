#pragma once

#include "ui/controls/ParamControl.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>

namespace cmn
{
class PluginEditor;

// Base of the editor's central panel, between toolbar and status bar.
// Threads: message thread only.
class PluginPanel : public juce::Component
{
public:
    explicit PluginPanel (PluginEditor& editor);

    void paint (juce::Graphics&) override;
    void resized() override {}

    // Builds the panel's children; the editor calls it once after construction.
    virtual bool createControls() { return true; }

    PluginEditor& editor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPanel)
};

/*  Base of the product's control panel: a picture-backed panel of parameter
    controls floating in the central area. Dragging it moves it through the
    editor, which keeps its centre as fractions of the central area; a popup
    click (or a long touch) asks for the context menu.

    Threads: message thread only (the long-press timer and the delayed menu
    closing run there too).
*/
class PluginControlPanel : public juce::Component,
                           public juce::Timer
{
public:
    explicit PluginControlPanel (PluginEditor& editor);
    ~PluginControlPanel() override;

    // Builds the controls; the editor calls it once after construction.
    virtual bool createControls() = 0;
    virtual void showContextMenu() = 0;

    // Embedded SVG of the seasonal drawing for a date: 21-31 December and
    // 21-31 October have one, every other day none (0).
    static int seasonalDrawingFor (juce::Time date);

    // Where the date comes from; the local clock unless replaced. A null
    // function restores the local clock.
    static void setClock (std::function<juce::Time()> clock);

    // Whether input is touch: decided from the desktop's main mouse source at
    // the first gesture on any control panel, unless set here.
    static void setTouchInput (std::optional<bool> isTouch);
    static bool isTouchInput();

    // The smallest integer rectangle holding relative bounds scaled to w x h.
    static juce::Rectangle<int> placeRelative (juce::Rectangle<double> relativeBounds, int w, int h);

    void mouseMove (const juce::MouseEvent&) override {}
    void mouseExit (const juce::MouseEvent&) override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void timerCallback() override;

    PluginEditor& editor;
    juce::Point<int> dragStartCentre;
    juce::Image backgroundImage;
    juce::Image scaledBackground;
    int backgroundWidth = 0, backgroundHeight = 0;
    float scale = 0.4f;
    // The parameter controls, filled by the product's createControls.
    juce::OwnedArray<ParamControlBase> controls;
    std::unique_ptr<juce::Drawable> overlay;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginControlPanel)
};
} // namespace cmn
