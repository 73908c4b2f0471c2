/*
 * Implements the plain central panel and the draggable control-panel base. The control panel reads
 * the date through a process-wide replaceable clock to pick a seasonal overlay drawing, sizes
 * itself to its background picture times scale, and draws that picture resampled to its current
 * size. Mouse handling records the panel's centre at mouse-down and asks the editor to move it by
 * the drag offset; touch input is decided once per process and turns a 750 ms hold into the
 * context menu. resized places each control from its strip's relative bounds.
 */
#include "ui/panels/PluginPanel.h"

#include "framework/EmbeddedResources.h"
#include "ui/PluginLookAndFeel.h"
#include "ui/editor/PluginEditor.h"
#include "ui/images/ImageHelpers.h"

#include <cmath>
#include <limits>

namespace cmn
{
namespace
{
    std::function<juce::Time()>& clockFunction()
    {
        // These function-local statics are shared by every control panel in the process and are
        // built on first use.
        static std::function<juce::Time()> clock;
        return clock;
    }

    std::optional<bool>& touchInputFlag()
    {
        static std::optional<bool> flag;
        return flag;
    }

    std::unique_ptr<juce::Drawable> loadDrawable (int resourceId)
    {
        juce::MemoryBlock bytes;

        // Resource id 0 means no drawing, so a 0 from seasonalDrawingFor gives no overlay.
        if (resourceId == 0 || ! loadEmbeddedResource (resourceId, bytes))
            return nullptr;

        return createDrawableFromSvg (bytes.getData(), bytes.getSize());
    }
}

//==============================================================================
PluginPanel::PluginPanel (PluginEditor& e) : editor (e)
{
}

void PluginPanel::paint (juce::Graphics& g)
{
    g.fillAll (PluginLookAndFeel::getInstance()->panelColour);
}

//==============================================================================
PluginControlPanel::PluginControlPanel (PluginEditor& e) : editor (e)
{
    // An empty clock function falls back to the current time, which is how setClock with a null
    // function restores the local clock.
    const auto now = clockFunction() ? clockFunction()() : juce::Time::getCurrentTime();
    overlay = loadDrawable (seasonalDrawingFor (now));

    setOpaque (false);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    backgroundImage = loadImageResource (ResourceId::controlPanelBackground);
    backgroundWidth = backgroundImage.getWidth();
    backgroundHeight = backgroundImage.getHeight();

    // At scale 0.4 a 1000x500 picture gives a 400x200 panel; a missing picture gives 0x0.
    setSize (juce::roundToInt ((float) backgroundWidth * scale), juce::roundToInt ((float) backgroundHeight * scale));
}

PluginControlPanel::~PluginControlPanel()
{
    stopTimer();

    // Controls are removed from the last one back; the OwnedArray deletes each.
    for (int i = controls.size(); --i >= 0;)
        controls.remove (i);

    overlay.reset();
    backgroundImage = {};
    scaledBackground = {};
}

int PluginControlPanel::seasonalDrawingFor (juce::Time date)
{
    // Days 1 to 20 never have a drawing; from the 21st the month decides.
    if (date.getDayOfMonth() < 21)
        return 0;

    switch (date.getMonth())
    {
        // juce::Time counts months from 0, so 11 is December and 9 is October.
        case 11: return ResourceId::decemberDrawing;
        case 9:  return ResourceId::octoberDrawing;
        default: return 0;
    }
}

void PluginControlPanel::setClock (std::function<juce::Time()> clock)
{
    clockFunction() = std::move (clock);
}

void PluginControlPanel::setTouchInput (std::optional<bool> isTouch)
{
    touchInputFlag() = isTouch;
}

bool PluginControlPanel::isTouchInput()
{
    auto& flag = touchInputFlag();

    // Asked of the desktop on first use and then cached; setTouchInput(std::nullopt) makes the
    // next call ask again.
    if (! flag.has_value())
        flag = juce::Desktop::getInstance().getMainMouseSource().isTouch();

    return *flag;
}

juce::Rectangle<int> PluginControlPanel::placeRelative (juce::Rectangle<double> r, int w, int h)
{
    const auto W = (double) w, H = (double) h;
    const auto x = r.getX() * W, y = r.getY() * H;
    const auto rw = r.getWidth() * W, rh = r.getHeight() * H;

    auto toInt = [] (double v)
    {
        // Values outside int's range are clamped first, as converting an out-of-range double to
        // int is undefined.
        return (int) juce::jlimit ((double) std::numeric_limits<int>::min(), (double) std::numeric_limits<int>::max(), v);
    };

    // Left and top are floored, right and bottom ceiled, so every partly covered pixel is
    // included: x 0.105..0.351 of 100 gives 10..36.
    const int left = toInt (std::floor (x)), top = toInt (std::floor (y));
    const int right = toInt (std::ceil (x + rw)), bottom = toInt (std::ceil (y + rh));
    return { left, top, right - left, bottom - top };
}

//==============================================================================
void PluginControlPanel::mouseDown (const juce::MouseEvent& e)
{
    toFront (true);
    // The centre is taken in screen coordinates, so drag offsets are added to a fixed start, not
    // to the moving panel.
    dragStartCentre = localPointToGlobal (juce::Point<int> (getWidth() / 2, getHeight() / 2));

    // On touch a 750 ms hold opens the menu through timerCallback; with a mouse a popup-menu click
    // opens it at once.
    if (isTouchInput())
        startTimer (750);
    else if (e.mods.isPopupMenu())
        showContextMenu();
}

void PluginControlPanel::mouseDrag (const juce::MouseEvent& e)
{
    const auto offset = e.position - e.mouseDownPosition;

    // A touch that moves 6 pixels or more is a drag, not a long press, so the pending menu is
    // cancelled.
    if (isTouchInput() && juce::roundToInt (offset.getDistanceFromOrigin()) >= 6)
        stopTimer();

    // Drags with the popup-menu modifier never move the panel.
    if (e.mods.isPopupMenu())
        return;

    editor.moveControlPanel (dragStartCentre + juce::Point<int> (juce::roundToInt (offset.x), juce::roundToInt (offset.y)));
}

void PluginControlPanel::mouseUp (const juce::MouseEvent&)
{
    if (! isTouchInput())
        return;

    stopTimer();
    // Open menus are dismissed 250 ms after a touch ends; the lambda captures nothing, so it does
    // not depend on this panel still existing.
    juce::Timer::callAfterDelay (250, [] { juce::PopupMenu::dismissAllActiveMenus(); });
}

void PluginControlPanel::timerCallback()
{
    // Stopped first so the long press opens the menu only once.
    stopTimer();
    showContextMenu();
}

void PluginControlPanel::paint (juce::Graphics& g)
{
    if (backgroundImage.isNull())
    {
        g.fillAll (PluginLookAndFeel::getInstance()->frameColour);
        return;
    }

    // The resampled picture is cached and rebuilt only when the panel's size differs from it.
    if (scaledBackground.isNull() || scaledBackground.getWidth() != getWidth()
        || scaledBackground.getHeight() != getHeight())
        scaledBackground = createResampledImage (backgroundImage, getWidth(), getHeight());

    if (scaledBackground.isValid())
        g.drawImageAt (scaledBackground, 0, 0);
}

void PluginControlPanel::resized()
{
    for (auto* control : controls)
    {
        // A control with no strip gets empty bounds and takes no space.
        if (control->strip != nullptr)
            control->setBounds (placeRelative (control->strip->relativeBounds, getWidth(), getHeight()));
        else
            control->setBounds (0, 0, 0, 0);
    }
}
} // namespace cmn
