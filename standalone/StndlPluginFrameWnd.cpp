/*
 * Creates, places and tears down the main window, stores its position, and passes the editor's
 * settings and quit requests to the holder and the application. The constructor builds the holder
 * before the client window and sizes the window to that content. Only then does computePlacement
 * get its width and height, and the window reaches the desktop on a later message.
 * computePlacement works from plain DisplayArea values, which currentDisplays copies from the
 * desktop, and reads the "posX"/"posY" pair that the destructor writes. The destructor unhooks the
 * processor from the player and deletes the content before the holder goes away.
 */
#include "standalone/StndlPluginFrameWnd.h"

#include "standalone/StndlPluginApp.h"
#include "standalone/StndlPluginClientWnd.h"
#include "ui/PluginLookAndFeel.h"

#include <algorithm>
#include <optional>

namespace cmn
{

namespace
{
    // No desktop reaches this far, and it keeps the placement's sums (position
    // plus size, overlaps with displays) far from int overflow.
    constexpr juce::int64 maxStoredCoordinate = 1 << 24;

    // A stored coordinate read as juce::String::getIntValue reads it (leading
    // blanks, a '-', the digits up to any other character; no digits give 0),
    // but without its wrap-around: nothing when out of range.
    std::optional<int> readCoordinate (const juce::PropertySet& settings, const char* key, int absent)
    {
        // A missing key reads as the absent value, so with -100 it comes back as -100 and
        // computePlacement treats it as unset.
        const auto text = settings.getValue (key, juce::String (absent));
        auto p = text.getCharPointer().findEndOfWhitespace();
        const bool negative = *p == '-';

        if (negative)
            ++p;

        juce::int64 value = 0;

        // Stops at the first non-digit, so "  -250px" gives -250 and "abc" gives 0.
        for (; *p >= '0' && *p <= '9'; ++p)
        {
            value = value * 10 + (*p - '0');

            // Checked after every digit, so a long run such as "99999999" is rejected at 16777216
            // + 1 and never grows toward int64 overflow.
            if (value > maxStoredCoordinate)
                return std::nullopt;
        }

        return (int) (negative ? -value : value);
    }
}

StndlPluginFrameWnd::StndlPluginFrameWnd (const juce::String& title, juce::Colour backgroundColour, juce::PropertySet* settings)
    : juce::DocumentWindow (title, backgroundColour,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                            false)
{
    setTitleBarTextCentred (false);
    setTitleBarButtonsRequired (juce::DocumentWindow::allButtons, false);
    setUsingNativeTitleBar (true);

    // The holder is created before the content window, so the processor and its editor exist when
    // the client window is built.
    pluginHolder = std::make_unique<StndlPluginHolder> (settings);

    setLookAndFeel (PluginLookAndFeel::getInstance());

    // With resizeToFit true the window takes its size from the client window, so getWidth and
    // getHeight below already hold the editor's size.
    setContentOwned (new StndlPluginClientWnd (*this), true);

    const auto pos = computePlacement (settings, getWidth(), getHeight(), currentDisplays());
    setBoundsConstrained ({ pos.x, pos.y, getWidth(), getHeight() });

    // Follows the editor: a fixed-size editor gives a window the user cannot resize.
    if (auto* editor = pluginHolder->processor->getActiveEditor())
        setResizable (editor->isResizable(), false);

    // If the window is deleted before the queued call runs, the SafePointer yields null and
    // nothing is added.
    juce::Component::SafePointer<StndlPluginFrameWnd> safeThis (this);
    juce::MessageManager::callAsync ([safeThis]
    {
        // Drops the shadower, adds the window with its own style flags and
        // re-applies the shadow setting with those same flags, so the native
        // window is created once (turning the shadow off and on again around
        // it would create a second one).
        if (auto* wnd = safeThis.getComponent())
            wnd->addToDesktop();
    });
}

StndlPluginFrameWnd::~StndlPluginFrameWnd()
{
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);

    // Written here so the next computePlacement can restore the position; with no settings the
    // window opens centred next time.
    if (pluginHolder->settings != nullptr)
    {
        pluginHolder->settings->setValue ("posX", getX());
        pluginHolder->settings->setValue ("posY", getY());
    }

    // The player lets go of the processor first. Then the content, with the editor, is deleted
    // before the holder and its processor.
    pluginHolder->player.setProcessor (nullptr);
    clearContentComponent();
    pluginHolder = nullptr;
    setLookAndFeel (nullptr);
}

void StndlPluginFrameWnd::resized()
{
    juce::DocumentWindow::resized();
}

void StndlPluginFrameWnd::closeButtonPressed()
{
    // The processor state is stored before the quit request, while the processor is still alive.
    pluginHolder->savePluginState();
    juce::JUCEApplicationBase::quit();
}

StndlPluginHolder* StndlPluginFrameWnd::getPluginHolder()
{
    return pluginHolder.get();
}

void StndlPluginFrameWnd::showAudioSettingsDialog (juce::Component& editor)
{
    if (auto* holder = getPluginHolder())
        holder->showAudioSettingsDialog (&editor);
}

void StndlPluginFrameWnd::requestApplicationQuit()
{
    if (auto* app = dynamic_cast<StndlPluginApp*> (juce::JUCEApplicationBase::getInstance()))
        app->systemRequestedQuit();
}

juce::Point<int> StndlPluginFrameWnd::computePlacement (const juce::PropertySet* settings, int w, int h,
                                                       const std::vector<DisplayArea>& displays)
{
    // Without displays the window goes to (0, 0).
    if (displays.empty())
        return {};

    constexpr int unset = -100;

    if (settings != nullptr)
    {
        const auto posX = readCoordinate (*settings, "posX", unset);
        const auto posY = readCoordinate (*settings, "posY", unset);

        // Either coordinate alone is not enough: a missing or out-of-range one falls through to
        // centring.
        if (posX.has_value() && posY.has_value() && *posX != unset && *posY != unset)
        {
            const juce::Rectangle<int> wanted (*posX, *posY, w, h);
            // best is always set once the loop runs, because bestArea starts at -1 and every
            // overlap area is at least 0, even with no overlap at all.
            const DisplayArea* best = nullptr;
            juce::int64 bestArea = -1;

            for (const auto& d : displays)
            {
                const auto overlap = d.totalArea.getIntersection (wanted);
                const auto area = (juce::int64) overlap.getWidth() * overlap.getHeight();

                if (area >= bestArea)   // later displays win ties
                {
                    bestArea = area;
                    best = &d;
                }
            }

            const auto& u = best->userArea;
            // Example: a user area of 0..1920, w = 800 and posX = 3000 give the limit max(0,
            // 1120), so x = 1120. A window wider than the area gets the area's left edge.
            const auto x = juce::jlimit (u.getX(), std::max (u.getX(), u.getRight() - w), *posX);
            const auto y = juce::jlimit (u.getY(), std::max (u.getY(), u.getBottom() - h), *posY);
            return { x, y };
        }
    }

    auto main = std::find_if (displays.begin(), displays.end(), [] (const DisplayArea& d) { return d.isMain; });
    const auto& u = (main != displays.end() ? *main : displays.front()).userArea;
    // Example: a user area of (0, 0, 1920, 1080) and an 800 x 600 window give (560, 240). With no
    // display marked main the first one is used.
    return { u.getX() + u.getWidth() / 2 - w / 2, u.getY() + u.getHeight() / 2 - h / 2 };
}

std::vector<StndlPluginFrameWnd::DisplayArea> StndlPluginFrameWnd::currentDisplays()
{
    std::vector<DisplayArea> result;

    for (const auto& d : juce::Desktop::getInstance().getDisplays().displays)
        result.push_back ({ d.totalArea, d.userArea, d.isMain });

    return result;
}

} // namespace cmn
