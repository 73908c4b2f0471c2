#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace cmn
{
/*  A panel that slides in over the left (or right) edge of its parent and out
    again. While open, an overlay dims the rest of the parent and closes the
    panel when clicked; the dismiss button, Escape and a drag toward the closed
    side close it too.

    Threads: message thread only (the slide runs on the desktop animator's timer).
*/
class PluginSidePanel : public juce::Component,
                        public juce::ComponentListener,
                        public juce::ChangeListener
{
public:
    // The translucent overlay over the rest of the parent.
    class DismissComponent : public juce::Component,
                             public juce::ComponentListener
    {
    public:
        explicit DismissComponent (PluginSidePanel& owner);
        ~DismissComponent() override;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;

        // Covers the whole parent when forced or while the panel overlaps it;
        // shrinks to nothing once the panel is outside.
        void updateBounds (bool force);

        PluginSidePanel& panel;
    };

    PluginSidePanel (juce::StringRef title, int width, bool positionOnLeft,
                     juce::Component* content = nullptr, bool deleteContent = true);
    ~PluginSidePanel() override;

    void setTitleBarComponent (juce::Component* component, bool keepDismissButton, bool owned = true);
    void setContent (juce::Component* component, bool owned = true);
    void showOrHide (bool show);
    void setDismissOnClickOutside (bool shouldDismiss);

    bool isPanelShowing() const noexcept { return isShowing; }
    bool isPanelOnLeft() const noexcept { return isOnLeft; }
    int getPanelWidth() const noexcept { return panelWidth; }
    juce::Component* getContent() const noexcept { return contentComponent.get(); }
    juce::Component* getTitleBarComponent() const noexcept { return titleBarComponent.get(); }
    juce::Label& getTitleLabel() noexcept { return titleLabel; }
    juce::DrawableButton* getDismissButton() const noexcept { return dismissButton.get(); }
    DismissComponent* getDismissComponent() const noexcept { return dismissComponent.get(); }

    // Bounds for the given state in the current parent (empty without parent).
    juce::Rectangle<int> getTargetBounds (bool show) const;

    std::function<void()> onPanelMove;
    std::function<void (bool)> onPanelShowHide;

    int shadowWidth = 15;
    int titleBarHeight = 30;
    bool animate = true;

    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void parentHierarchyChanged() override;
    void lookAndFeelChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void moved() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    void componentMovedOrResized (juce::Component&, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component&) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    juce::Component* parent = nullptr;
    juce::OptionalScopedPointer<juce::Component> titleBarComponent;
    juce::OptionalScopedPointer<juce::Component> contentComponent;
    juce::Label titleLabel { "titleLabel" };
    std::unique_ptr<juce::DrawableButton> dismissButton;
    juce::Rectangle<int> shadowArea;
    bool isOnLeft;
    bool isShowing = false;
    int panelWidth;
    juce::Rectangle<int> startingBounds;
    bool shouldResize = false;
    int amountMoved = 0;
    bool shouldShowDismissButton = true;
    bool dismissOnClickOutside = true;
    std::unique_ptr<DismissComponent> dismissComponent;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSidePanel)
};
} // namespace cmn
