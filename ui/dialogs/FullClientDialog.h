#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace cmn
{
// The cross in a full-client dialog's title row.
class DismissButton : public juce::Button
{
public:
    DismissButton();

    void clicked() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Path shape;
    float fadedAlpha = 0.6f;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DismissButton)
};

// A component implementing this keeps receiving mouse events while a
// full-client dialog is modal.
class IDraggableComponent
{
public:
    virtual ~IDraggableComponent() = default;
};

/*  The in-window modal dialog: covers its parent, dims it, and frames the
    caller's content with a shadow and a title row. Every dialog ends through
    closeCommandId posted to it (content, dismiss button, outside click, Escape).

    The dialog never keeps a pointer to its parent: it asks getParentComponent()
    when it needs it, so a dialog that outlives its parent touches nothing freed.
    The modal manager owns it (through its Callback) and deletes it, and with it
    the content, after the modal state has ended.

    Threads: message thread only.
*/
class FullClientDialog : public juce::Component
{
public:
    static constexpr int closeCommandId = 1049886283;

    struct Options
    {
        float overlayAlpha = 0.25f;
        bool showDismissButton = true;
        bool closeOnClickOutside = true;
    };

    class Callback;

    // Shows content (taking ownership) in a dialog over parent. A null content
    // shows nothing and returns null.
    static juce::Component::SafePointer<FullClientDialog> show (juce::Component* parent, const juce::String& title,
                                                               juce::Component* content, bool showDismissButton,
                                                               bool closeOnClickOutside);

    // Posts closeCommandId to the nearest dialog above c (or c itself); false
    // when there is none.
    static bool closeDialogOf (juce::Component* c);

    FullClientDialog (juce::Component* parent, const juce::String& title, juce::Component* content,
                      const Options& options);
    ~FullClientDialog() override;

    juce::Component* getContent() const noexcept { return content.get(); }
    DismissButton* getDismissButton() const noexcept { return dismissButton.get(); }
    const Options& getOptions() const noexcept { return options; }
    int getTitleHeight() const noexcept { return titleHeight; }

    // The frame's hit area: title row and content with a 20-pixel margin.
    juce::Rectangle<int> getFrameArea() const;

    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void childBoundsChanged (juce::Component* child) override;
    void parentSizeChanged() override;
    void handleCommandMessage (int commandId) override;
    bool canModalEventBeSentToComponent (const juce::Component* target) override;
    void inputAttemptWhenModal() override;

private:
    void applyPlacementRule();
    void centreContent();
    void updateFrameBookkeeping();
    void placeDismissButton();
    void rebuildOutline();

    std::unique_ptr<juce::Component> content;
    juce::Rectangle<int> shadowFrame;
    juce::Rectangle<int> lastBounds;
    std::unique_ptr<DismissButton> dismissButton;
    Options options;
    int titleHeight = 0;
    juce::Path outline;
    juce::Image shadowImage;
    bool dragging = false;
    juce::ComponentDragger dragger;
    juce::ComponentBoundsConstrainer constrainer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FullClientDialog)
};

// Owned by JUCE's modal manager; holds the dialog, so deleting it after the
// modal state ends deletes the dialog and its content.
class FullClientDialog::Callback : public juce::ModalComponentManager::Callback
{
public:
    Callback (juce::Component* parent, const juce::String& title, juce::Component* content, const Options& options)
        : dialog (parent, title, content, options)
    {
    }

    void modalStateFinished (int) override {}

    FullClientDialog dialog;
};
} // namespace cmn
