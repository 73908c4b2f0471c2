/*
 * Implements a panel that slides in from the left or right edge of its parent, plus the overlay
 * that dims the rest of the parent while the panel is open. showOrHide computes target bounds from
 * the parent's size and either animates there or jumps. When an animation ends,
 * changeListenerCallback reports the new state and hides a closed panel. The panel listens to its
 * parent to follow resizes, and the overlay listens to the panel so it can shrink away once the
 * panel has left the parent. A drag that begins outside the panel and moves into it drags the
 * panel toward its closed side, and mouseUp decides whether it springs back or closes.
 */
#include "ui/panels/PluginSidePanel.h"

#include "framework/EmbeddedResources.h"
#include "ui/PluginLookAndFeel.h"
#include "ui/images/ImageHelpers.h"

namespace cmn
{
//==============================================================================
PluginSidePanel::DismissComponent::DismissComponent (PluginSidePanel& owner) : panel (owner)
{
    setOpaque (false);
    setAlwaysOnTop (true);
    // The overlay listens to the panel's moves so it can shrink to nothing once the panel has slid
    // out of view.
    panel.addComponentListener (this);
}

PluginSidePanel::DismissComponent::~DismissComponent()
{
    panel.removeComponentListener (this);
}

void PluginSidePanel::DismissComponent::mouseDown (const juce::MouseEvent&)
{
    panel.showOrHide (false);
}

void PluginSidePanel::DismissComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
}

// Called on every animation frame of the panel, so the overlay gives up the parent's area as soon
// as the panel no longer overlaps it.
void PluginSidePanel::DismissComponent::componentMovedOrResized (juce::Component&, bool, bool)
{
    updateBounds (false);
}

void PluginSidePanel::DismissComponent::updateBounds (bool force)
{
    auto* p = getParentComponent();

    if (p == nullptr)
        return;

    // During a slide-in the panel starts outside the parent, so the overlap is empty; showOrHide
    // therefore passes force to cover the parent at once.
    const auto overlap = panel.getBounds().getIntersection (p->getLocalBounds());

    if (force || (overlap.getWidth() > 0 && overlap.getHeight() > 0))
        setBounds (0, 0, p->getWidth(), p->getHeight());
    else
        setBounds (0, 0, 0, 0);
}

//==============================================================================
PluginSidePanel::PluginSidePanel (juce::StringRef title, int width, bool positionOnLeft,
                                  juce::Component* content, bool deleteContent)
    : isOnLeft (positionOnLeft), panelWidth (width)
{
    titleLabel.setText (juce::String (title), juce::dontSendNotification);
    // Sets the title label's font, colour and justification before any layout runs.
    lookAndFeelChanged();
    titleBarHeight = 30;

    dismissButton.reset (createIconButton (ResourceId::closePanelIcon));
    dismissButton->onClick = [this] { showOrHide (false); };
    addAndMakeVisible (*dismissButton);

    // Creates the overlay, but it cannot join a parent yet; parentHierarchyChanged adds it once
    // the panel gets one.
    setDismissOnClickOutside (dismissOnClickOutside);
    addAndMakeVisible (titleLabel);

    // A global listener makes drags that start outside the panel reach mouseDrag, which the
    // drag-to-close gesture needs.
    juce::Desktop::getInstance().addGlobalMouseListener (this);
    // The animator broadcasts whenever any animation changes state; changeListenerCallback uses
    // this to learn when this panel's slide ends.
    juce::Desktop::getInstance().getAnimator().addChangeListener (this);

    if (content != nullptr)
        setContent (content, deleteContent);

    setOpaque (false);
    setVisible (false);
    setAlwaysOnTop (true);
}

PluginSidePanel::~PluginSidePanel()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (this);
    juce::Desktop::getInstance().getAnimator().removeChangeListener (this);

    if (parent != nullptr)
        parent->removeComponentListener (this);

    // The overlay is destroyed first, so its destructor can still unregister itself from this
    // panel.
    dismissComponent.reset();
    dismissButton.reset();
    contentComponent.reset();
    titleBarComponent.reset();
}

//==============================================================================
void PluginSidePanel::setTitleBarComponent (juce::Component* component, bool keepDismissButton, bool owned)
{
    if (component != titleBarComponent.get())
    {
        titleBarComponent.set (component, owned);

        if (component != nullptr)
            addAndMakeVisible (*component);

        // Keeps the dismiss button drawn above a newly added title bar component.
        if (dismissButton != nullptr)
            dismissButton->toFront (false);

        resized();
    }

    shouldShowDismissButton = keepDismissButton;
}

void PluginSidePanel::setContent (juce::Component* component, bool owned)
{
    if (component == contentComponent.get())
        return;

    contentComponent.set (component, owned);

    if (component != nullptr)
        addAndMakeVisible (*component);

    resized();
}

juce::Rectangle<int> PluginSidePanel::getTargetBounds (bool show) const
{
    if (parent == nullptr)
        return {};

    // Example: panelWidth 300 in an 800-wide parent on the right gives (500, 0, 300, h) shown and
    // (800, 0, 300, h) hidden, just past the right edge.
    const int pw = parent->getWidth(), ph = parent->getHeight();

    if (isOnLeft)
        return show ? juce::Rectangle<int> (0, 0, juce::jmin (panelWidth, pw), ph)
                    : juce::Rectangle<int> (-panelWidth, 0, juce::jmax (panelWidth, 0), ph);

    const int w = juce::jmin (panelWidth, pw);
    return show ? juce::Rectangle<int> (pw - w, 0, w, ph)
                : juce::Rectangle<int> (pw, 0, juce::jmax (panelWidth, 0), ph);
}

void PluginSidePanel::showOrHide (bool show)
{
    if (parent == nullptr)
        return;

    // Set before the slide starts, so changeListenerCallback and parent resizes see the state
    // being moved towards.
    isShowing = show;
    const auto target = getTargetBounds (show);

    // With animation the panel stays visible while sliding out; changeListenerCallback hides it
    // once the animation has finished.
    if (animate)
        juce::Desktop::getInstance().getAnimator().animateComponent (this, target, 1.0f, 250, true, 1.0, 0.0);
    else
        setBounds (target);

    if (show)
    {
        if (! isVisible())
        {
            setVisible (true);
            // Focus lets keyPressed receive Escape.
            grabKeyboardFocus();
        }

        if (dismissComponent != nullptr)
            dismissComponent->updateBounds (true);
    }
}

void PluginSidePanel::setDismissOnClickOutside (bool shouldDismiss)
{
    dismissOnClickOutside = shouldDismiss;

    if (! shouldDismiss)
    {
        dismissComponent.reset();
        return;
    }

    // Any earlier overlay is destroyed by this assignment and replaced.
    dismissComponent = std::make_unique<DismissComponent> (*this);

    if (getParentComponent() != nullptr && parent != nullptr)
    {
        parent->addAndMakeVisible (*dismissComponent);
        // Brings the panel back above the overlay that was just added.
        toFront (true);
    }
}

//==============================================================================
void PluginSidePanel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Also fires for other components' animations and for frames in between; only the end of this
    // panel's animation goes on.
    if (juce::Desktop::getInstance().getAnimator().isAnimating (this))
        return;

    if (onPanelShowHide)
        onPanelShowHide (isShowing);

    if (isVisible() && ! isShowing)
        setVisible (false);
}

void PluginSidePanel::componentMovedOrResized (juce::Component& component, bool, bool wasResized)
{
    // Re-snaps to the bounds for the current state without animating, so a parent resize never
    // leaves the panel half-placed.
    if (wasResized && &component == parent)
        setBounds (getTargetBounds (isShowing));
}

void PluginSidePanel::componentBeingDeleted (juce::Component& component)
{
    // A parent that goes first must not be touched again.
    if (&component == parent)
        parent = nullptr;
}

void PluginSidePanel::resized()
{
    const int W = getWidth(), H = getHeight();
    // Example: W 300, shadowWidth 15, on the right: the shadow takes x 0 to 15 and the title bar
    // and content start at x0 15 with width 285.
    const int s = juce::jmin (W, shadowWidth);
    const int bodyWidth = W - s;
    int x0 = 0;

    if (isOnLeft)
    {
        shadowArea = { W - s, 0, s, H };
    }
    else
    {
        shadowArea = { 0, 0, s, H };
        x0 = s;
    }

    const int t = juce::jmin (H, titleBarHeight);
    // Padding is 0 up to a 31-pixel title bar; 40 gives min (5, 4) = 4.
    const int pad = t < 32 ? 0 : juce::jmin ((t - 30) / 2, 4);
    const bool buttonLaidOut = shouldShowDismissButton && dismissButton != nullptr;

    if (buttonLaidOut)
    {
        if (dismissButton->getEdgeIndent() != 7)
            dismissButton->setEdgeIndent (7);

        dismissButton->setBounds (x0 + bodyWidth - pad - 28, pad + 2, 26, 26);
    }

    if (titleBarComponent != nullptr)
        titleBarComponent->setBounds (x0, 0, bodyWidth, t);
    else
        titleLabel.setBounds (x0, 0, juce::jmax (bodyWidth - (buttonLaidOut ? pad + 30 : 0), 0), t);

    if (contentComponent != nullptr)
        contentComponent->setBounds (x0, t, bodyWidth, H - t);
}

void PluginSidePanel::paint (juce::Graphics& g)
{
    if (shadowArea.getWidth() >= 1 && shadowArea.getHeight() >= 1)
    {
        const auto base = findColour (juce::SidePanel::shadowBaseColour);
        const auto area = shadowArea.toFloat();
        // Dark where the strip touches the body, clear at its outer edge.
        const auto inner = isOnLeft ? area.getX() : area.getRight();
        const auto outer = isOnLeft ? area.getRight() : area.getX();
        g.setGradientFill (juce::ColourGradient (base.withAlpha (0.7f), inner, 0.0f, base.withAlpha (0.0f), outer, 0.0f, false));
        g.fillRect (shadowArea);
        // Excluding the strip keeps the body fill below from painting over the gradient.
        g.excludeClipRegion (shadowArea);
    }

    g.fillAll (PluginLookAndFeel::getInstance()->panelColour);
}

//==============================================================================
void PluginSidePanel::mouseDrag (const juce::MouseEvent& e)
{
    if (! shouldResize)
    {
        if (! isShowing)
            return;

        const auto down = getLocalPoint (nullptr, e.getMouseDownScreenPosition());
        const auto now = getLocalPoint (nullptr, e.getScreenPosition());

        // The gesture starts only while open, from a press outside the panel whose pointer is now
        // inside it.
        if (! getLocalBounds().contains (down) && getLocalBounds().contains (now))
        {
            shouldResize = true;
            startingBounds = getBounds();
        }

        return;
    }

    const int x = parent != nullptr ? parent->getLocalPoint (nullptr, e.getScreenPosition()).x
                                    : e.getScreenPosition().x;

    if (isOnLeft)
    {
        // Example: a left panel at x 0 to 300 with the pointer at x 200 gives amountMoved 100 and
        // moves the panel to x -100; moving right of the start edge is clamped to 0.
        amountMoved = startingBounds.getRight() - x;
        setTopLeftPosition (startingBounds.getX() - juce::jmax (amountMoved, 0), getY());
    }
    else
    {
        amountMoved = x - startingBounds.getX();
        setTopLeftPosition (startingBounds.getX() + juce::jmax (amountMoved, 0), getY());
    }
}

void PluginSidePanel::mouseUp (const juce::MouseEvent&)
{
    if (! shouldResize)
        return;

    // Less than half the width dragged springs back open; with panelWidth 300, 100 re-opens and
    // 200 closes.
    showOrHide (amountMoved < panelWidth / 2);
    amountMoved = 0;
    shouldResize = false;
}

bool PluginSidePanel::keyPressed (const juce::KeyPress& key)
{
    if (key.getKeyCode() == juce::KeyPress::escapeKey && ! key.getModifiers().isAnyModifierKeyDown())
    {
        juce::Component::SafePointer<PluginSidePanel> self (this);
        // Hiding is deferred; the SafePointer skips the call if the panel is deleted before it
        // runs.
        juce::MessageManager::callAsync ([self]
        {
            if (self != nullptr)
                self->showOrHide (false);
        });
    }

    // Escape travels on to the parents as well.
    return false;
}

void PluginSidePanel::moved()
{
    // Fires for every position change, including each frame of a slide.
    if (onPanelMove)
        onPanelMove();
}

void PluginSidePanel::parentHierarchyChanged()
{
    auto* newParent = getParentComponent();

    // Losing the parent keeps the old parent pointer and its listener.
    if (newParent == nullptr || newParent == parent)
        return;

    if (parent != nullptr)
    {
        parent->removeComponentListener (this);

        if (dismissComponent != nullptr)
            parent->removeChildComponent (dismissComponent.get());
    }

    parent = newParent;
    parent->addComponentListener (this);

    if (dismissComponent != nullptr)
        parent->addAndMakeVisible (*dismissComponent);

    // Keeps the panel above the overlay and the parent's other children.
    toFront (true);
}

void PluginSidePanel::lookAndFeelChanged()
{
    titleLabel.setFont (PluginLookAndFeel::getInstance()->boldFont.withHeight (18.0f));
    titleLabel.setColour (juce::Label::textColourId, findColour (juce::SidePanel::titleTextColour));
    titleLabel.setJustificationType (juce::Justification::centred);
}

std::unique_ptr<juce::AccessibilityHandler> PluginSidePanel::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
}
} // namespace cmn
