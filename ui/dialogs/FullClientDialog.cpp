/*
 * Shows caller content as a modal dialog inside a parent component: show builds a Callback that
 * holds the dialog, enters the modal state and hands the callback to JUCE's modal manager. The
 * content is the child that the user moves, and the frame, shadow, outline, title row and dismiss
 * button are all laid out from its bounds, so each resize or content move reruns placement, the
 * button layout and the outline. Dragging inside the frame moves the content within the parent.
 * The dismiss button, and outside clicks or Escape when closing on an outside click is enabled,
 * post closeCommandId, whose handler ends the modal state.
 */
#include "ui/dialogs/FullClientDialog.h"

#include "ui/PluginLookAndFeel.h"
#include "ui/editor/PluginEditor.h"

namespace cmn
{
namespace
{
    // Both values are pixels: frameMargin pads the frame around the content and title row, and
    // minContentPos is the smallest x and y the content's top-left may take.
    constexpr int frameMargin = 20;
    constexpr int minContentPos = 20;
}

//==============================================================================
DismissButton::DismissButton() : juce::Button ("dismiss_btn")
{
    // Draws the cross as the two diagonals of a unit square, 0.15 wide, scaled to the button when
    // painted.
    shape.addLineSegment ({ 0.0f, 0.0f, 1.0f, 1.0f }, 0.15f);
    shape.addLineSegment ({ 1.0f, 0.0f, 0.0f, 1.0f }, 0.15f);
    shape.setUsingNonZeroWinding (true);
    setTooltip ("Dismiss");
    setWantsKeyboardFocus (false);
}

void DismissButton::clicked()
{
    // Back to normal before the click action closes anything.
    setState (juce::Button::buttonNormal);
    repaint();
}

void DismissButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto* lf = PluginLookAndFeel::getInstance();
    g.fillAll (highlighted ? lf->frameOverColour : lf->frameColour);

    auto colour = highlighted ? lf->textColour : lf->iconColour;

    if (down || ! isEnabled())
        colour = colour.withAlpha (fadedAlpha);

    const auto h = (float) getHeight();
    // The cross fills a centred square 0.4 of the height on each side, e.g. 8 px on a 20 px
    // button.
    const auto side = juce::jmax (0.0f, h - 2.0f * 0.3f * h);
    const auto square = juce::Rectangle<float> (side, side).withCentre (getLocalBounds().toFloat().getCentre());

    g.setColour (colour);
    g.fillPath (shape, shape.getTransformToScaleToFit (square, true));
}

//==============================================================================
juce::Component::SafePointer<FullClientDialog> FullClientDialog::show (juce::Component* parent, const juce::String& title,
                                                                      juce::Component* content, bool showDismissButton,
                                                                      bool closeOnClickOutside)
{
    if (content == nullptr)
        return {};

    // Content is owned from here on, so with no parent it is deleted rather than left behind.
    if (parent == nullptr)
    {
        delete content;
        return {};
    }

    Options o;
    o.overlayAlpha = 0.25f;
    o.showDismissButton = showDismissButton;
    o.closeOnClickOutside = closeOnClickOutside;

    // A dialog already over this parent has dimmed it, so a stacked one skips the grey fill.
    for (auto* child : parent->getChildren())
        if (dynamic_cast<FullClientDialog*> (child) != nullptr)
            o.overlayAlpha = 0.0f;

    auto* callback = new Callback (parent, title, content, o);
    auto& dialog = callback->dialog;

    dialog.content->setVisible (true);
    dialog.setVisible (true);
    dialog.content->grabKeyboardFocus();
    dialog.setBounds (parent->getLocalBounds());

    // deleteWhenDismissed is false because the dialog is a member of the callback, and the modal
    // manager deletes the callback.
    dialog.enterModalState (true, callback, false);
    return &dialog;
}

bool FullClientDialog::closeDialogOf (juce::Component* c)
{
    for (; c != nullptr; c = c->getParentComponent())
    {
        if (auto* dialog = dynamic_cast<FullClientDialog*> (c))
        {
            // The message is posted rather than handled now, so the caller's stack unwinds before
            // the dialog and its content are torn down.
            dialog->postCommandMessage (closeCommandId);
            return true;
        }
    }

    return false;
}

FullClientDialog::FullClientDialog (juce::Component* parent, const juce::String& title, juce::Component* c,
                                    const Options& o)
    : juce::Component (title), content (c), options (o)
{
    setOpaque (false);
    // On-screen minimums far above any size keep the whole dragged content inside the parent.
    constrainer.setMinimumOnscreenAmounts (65536, 65536, 65536, 65536);

    // The title row is 1.4 times the bold font height, e.g. 14 → 19.6 → 20.
    titleHeight = juce::roundToInt (PluginLookAndFeel::getInstance()->boldFont.getHeight() * 1.4f);

    // Stays hidden until the content is centred and clamped, so it never appears in the wrong
    // place.
    setVisible (false);
    parent->addChildComponent (this, -1);

    if (options.showDismissButton)
    {
        dismissButton = std::make_unique<DismissButton>();
        juce::Component::SafePointer<FullClientDialog> self (this);
        // The SafePointer covers a click that lands after the dialog has been deleted.
        dismissButton->onClick = [self]
        {
            if (self != nullptr)
                self->postCommandMessage (closeCommandId);
        };
        addAndMakeVisible (*dismissButton);
    }

    addAndMakeVisible (*content);

    setBounds (parent->getLocalBounds());
    lastBounds = getLocalBounds();
    centreContent();
    applyPlacementRule();

    setAlwaysOnTop (true);
    setVisible (true);
    content->grabKeyboardFocus();
    content->repaint();
}

FullClientDialog::~FullClientDialog()
{
    // Focus is handed off before hiding, so it does not stay on a component that is being removed.
    if (hasKeyboardFocus (true))
        giveAwayKeyboardFocus();

    setVisible (false);

    if (auto* parent = getParentComponent())
        parent->removeChildComponent (this);

    shadowImage = {};
    outline.clear();
    dismissButton.reset();
    content.reset();
}

//==============================================================================
juce::Rectangle<int> FullClientDialog::getFrameArea() const
{
    const auto c = content->getBounds();
    // With content at (100, 80), 200 × 150, and a title row of 20, the frame is (80, 40, 240,
    // 210).
    return { c.getX() - frameMargin, c.getY() - titleHeight - frameMargin,
             c.getWidth() + 2 * frameMargin, c.getHeight() + titleHeight + 2 * frameMargin };
}

void FullClientDialog::centreContent()
{
    content->setBounds (content->getBounds().withCentre (getLocalBounds().getCentre()));
}

void FullClientDialog::applyPlacementRule()
{
    const auto pos = content->getPosition();
    const juce::Point<int> placed (juce::jmax (pos.x, minContentPos), juce::jmax (pos.y, minContentPos));

    // Moves the content only when clamping changed something; the move calls childBoundsChanged
    // again, and that second pass finds nothing to change.
    if (placed != pos)
        content->setTopLeftPosition (placed);
}

void FullClientDialog::updateFrameBookkeeping()
{
    const auto frame = getFrameArea();

    // A frame that only moved reuses the shadow image, which is drawn at the frame's position;
    // only a change of size redraws it.
    if (frame.getWidth() != shadowFrame.getWidth() || frame.getHeight() != shadowFrame.getHeight())
    {
        shadowFrame = frame;
        shadowImage = {};
    }
}

void FullClientDialog::placeDismissButton()
{
    updateFrameBookkeeping();

    if (dismissButton == nullptr)
        return;

    const auto c = content->getBounds();
    // The button is 1.8 title heights wide, right-aligned in the title row and no wider than the
    // content: with a title of 20 and content ending at x 300, it spans 264..300.
    const int w = juce::roundToInt ((float) titleHeight * 1.8f);
    const int h = juce::jmin (titleHeight, c.getHeight() + titleHeight);
    const int x = c.getRight() - juce::jmin (c.getWidth(), w);

    dismissButton->setBounds (x, c.getY() - titleHeight, c.getRight() - x, h);
}

void FullClientDialog::rebuildOutline()
{
    const auto c = content->getBounds().toFloat();
    const auto t = (float) titleHeight;

    outline.clear();
    // A rounded rectangle 4.5 px outside the content and title row, with corner radius 9.
    outline.addRoundedRectangle (c.getX() - 4.5f, c.getY() - t - 4.5f, c.getWidth() + 9.0f, c.getHeight() + t + 9.0f, 9.0f);
    outline.closeSubPath();
}

//==============================================================================
void FullClientDialog::resized()
{
    if (content == nullptr)
        return;

    // Recentres only when the dialog's own bounds really changed, so other resized calls leave
    // dragged content where the user put it.
    if (getLocalBounds() != lastBounds)
    {
        lastBounds = getLocalBounds();
        centreContent();
        applyPlacementRule();
    }

    placeDismissButton();
    repaint();
    rebuildOutline();
}

void FullClientDialog::childBoundsChanged (juce::Component* child)
{
    // Only moves of the content count; the dismiss button is a child too.
    if (content == nullptr || child != content.get())
        return;

    applyPlacementRule();
    placeDismissButton();
    repaint();
    rebuildOutline();
}

void FullClientDialog::parentSizeChanged()
{
    if (auto* parent = getParentComponent())
        setBounds (0, 0, parent->getWidth(), parent->getHeight());
}

void FullClientDialog::paint (juce::Graphics& g)
{
    auto* lf = PluginLookAndFeel::getInstance();
    updateFrameBookkeeping();

    // Dims the parent with a fixed grey of alpha 0x40; overlayAlpha only turns the fill on or off.
    if (options.overlayAlpha > 0.0f)
        g.fillAll (juce::Colours::grey.withAlpha ((juce::uint8) 0x40));

    const auto c = content->getBounds();
    const auto frame = getFrameArea();

    if (shadowImage.isNull() && ! frame.isEmpty())
    {
        // The shadow is cached in a frame-sized image, with its path 10 px in from the frame's
        // edges to leave room for a 10 px blur shifted 2 px down.
        shadowImage = juce::Image (juce::Image::ARGB, frame.getWidth(), frame.getHeight(), true);
        juce::Graphics sg (shadowImage);
        juce::Path shadowPath;
        shadowPath.addRoundedRectangle (10.0f, 10.0f, (float) (c.getWidth() + 20),
                                        (float) (c.getHeight() + titleHeight + 20), 12.0f);
        juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0x80), 10, { 0, 2 }).drawForPath (sg, shadowPath);
    }

    if (shadowImage.isValid())
        g.drawImageAt (shadowImage, frame.getX(), frame.getY());

    g.setColour (lf->panelColour);
    g.fillPath (outline);

    if (titleHeight > 0)
    {
        auto titleArea = juce::Rectangle<int> (c.getX(), c.getY() - titleHeight, c.getWidth(), titleHeight);

        // With a dismiss button, the title ends at the button's left edge, so no text is drawn
        // under the cross.
        if (dismissButton != nullptr)
        {
            const int bx = dismissButton->getX();
            const int x = juce::jmin (c.getX(), bx);
            titleArea = titleArea.withX (x).withWidth (bx - x);
        }

        g.setColour (lf->textColour);
        g.setFont (lf->regularFont);
        g.drawFittedText (getName(), titleArea, juce::Justification::centred, 1);
    }

    g.setColour (lf->outlineColour);
    g.strokePath (outline, juce::PathStrokeType (2.0f));
}

//==============================================================================
void FullClientDialog::mouseDown (const juce::MouseEvent& e)
{
    updateFrameBookkeeping();

    // A press inside the frame drags the content, not the dialog that covers the parent; a press
    // outside counts as an outside click.
    if (getFrameArea().contains (e.getPosition()))
    {
        dragger.startDraggingComponent (content.get(), e.getEventRelativeTo (content.get()));
        dragging = true;
        return;
    }

    inputAttemptWhenModal();
}

void FullClientDialog::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging)
        dragger.dragComponent (content.get(), e.getEventRelativeTo (content.get()), &constrainer);
}

void FullClientDialog::mouseUp (const juce::MouseEvent&)
{
    dragging = false;
}

void FullClientDialog::mouseExit (const juce::MouseEvent&)
{
    // Leaving the dialog ends a drag, so a release outside it cannot leave dragging switched on.
    dragging = false;
}

bool FullClientDialog::keyPressed (const juce::KeyPress& key)
{
    // Escape is handled like a click outside the frame.
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
    {
        inputAttemptWhenModal();
        return true;
    }

    return false;
}

void FullClientDialog::inputAttemptWhenModal()
{
    // Closes only when the dialog has a dismiss button and closes on outside clicks; otherwise the
    // modal components are brought to the front.
    if (options.showDismissButton && options.closeOnClickOutside)
        postCommandMessage (closeCommandId);
    else
        juce::ModalComponentManager::getInstance()->bringModalComponentsToFront (true);
}

bool FullClientDialog::canModalEventBeSentToComponent (const juce::Component* target)
{
    if (target == nullptr)
        return false;

    // Editor events get through only when an outside click may close the dialog; alert windows and
    // IDraggableComponent implementers always get theirs.
    if (options.showDismissButton && options.closeOnClickOutside
        && dynamic_cast<const PluginEditor*> (target) != nullptr)
        return true;

    if (dynamic_cast<const juce::AlertWindow*> (target) != nullptr)
        return true;

    return dynamic_cast<const IDraggableComponent*> (target) != nullptr;
}

void FullClientDialog::handleCommandMessage (int commandId)
{
    if (commandId != closeCommandId)
        return;

    // Ends the modal state, after which the manager deletes the Callback and with it this dialog;
    // hiding it now takes it off screen in the meantime.
    exitModalState (0);
    setVisible (false);
}
} // namespace cmn
