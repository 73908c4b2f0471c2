// The audio settings page with a real holder, and the main window's client
// window around a product editor: the page's mute toggle, its layout, how it is
// shown, and who opens it. On the test X display, away from any JACK server.

#include "tests/common/MouseEvents.h"
#include "tests/gpu/GlTestSupport.h"
#include "tests/ui_frame/TestEditor.h"
#include "tests/ui_toolbar/ToolbarTestSupport.h"

#include "standalone/AudioSettingsPage.h"
#include "standalone/StndlPluginClientWnd.h"
#include "standalone/StndlPluginFrameWnd.h"
#include "ui/dialogs/FullClientDialog.h"
#include "ui/toolbar/PluginToolbar.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
// The product's processor with the test editor in place of the product editor.
struct EditorProduct : DetuneProcessor
{
    // Handing back a new uitest::TestEditor for this processor means every standalone window built
    // in these tests shows the test editor in place of the product's.
    juce::AudioProcessorEditor* createEditor() override { return new uitest::TestEditor (*this); }
};

// Call this before any holder or window exists, so that its audio device manager sees these
// variables when it starts.
void isolateFromAudioServers()
{
    // The function-local static runs the lambda only on the first call, so the environment is set
    // once per process however many fixtures call this. The server name is built from the process
    // id, and JACK_NO_START_SERVER tells JACK clients not to launch a server of their own.
    static const bool done = []
    {
        setenv ("JACK_DEFAULT_SERVER", ("halvern-none-" + juce::String (getpid())).toRawUTF8(), 1);
        setenv ("JACK_NO_START_SERVER", "1", 1);
        return true;
    }();
    juce::ignoreUnused (done);
}

using uitest::findDialog;
using uitest::pump;

// Searches depth-first and stops at the first match. The component itself is never tested, only
// what lies below it, so a component with no children gives false.
template <typename Predicate>
bool anyDescendant (juce::Component& c, Predicate&& pred)
{
    for (auto* child : c.getChildren())
        if (pred (*child) || anyDescendant (*child, pred))
            return true;
    return false;
}

class SettingsPageTest : public ::testing::Test
{
protected:
    // ASSERT_NE in SetUp ends the test before the body runs when there is no display.
    void SetUp() override
    {
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs an X display (tools/dev test starts one)";
        isolateFromAudioServers();
        // The holder reads and writes its stored choices through settings, which is a fixture
        // member and so outlives every holder made here.
        holder = std::make_unique<cmn::StndlPluginHolder> (&settings);
        // Tests then run with no audio device open.
        holder->deviceManager.closeAudioDevice();
        host.setSize (1024, 700);
        // Host must be on the desktop before showPage, because the dialog is shown over it and the
        // tests check isShowing and mouse clicks.
        host.addToDesktop (0);
        host.setVisible (true);
    }

    // Modal dialogs are cancelled and pumped away first, and host is taken off the desktop, before
    // the holder is destroyed. No page showing the holder's setting is then left on screen.
    void TearDown() override
    {
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pump (20);
        host.removeFromDesktop();
        holder.reset();
    }

    // The page as the dialog shows it, over host.
    cmn::StndlPluginHolder::SettingsComponent* showPage()
    {
        // Returns null when no dialog appears over host, or when its content is not a
        // SettingsComponent.
        holder->showAudioSettingsDialog (&host);
        auto* dialog = findDialog (host);
        return dialog != nullptr ? dynamic_cast<cmn::StndlPluginHolder::SettingsComponent*> (dialog->getContent())
                                 : nullptr;
    }

    juce::PropertySet settings;
    std::unique_ptr<cmn::StndlPluginHolder> holder;
    juce::Component host;
};

TEST_F (SettingsPageTest, ToggleRowAboveTheSelectorAndThePageFollowsTheSelector)
{
    auto* page = showPage();
    ASSERT_NE (page, nullptr);
    pump();

    // The page's own accessors give its three children, so the layout is checked against real
    // child bounds.
    auto& selector = page->getDeviceSelector();
    auto& toggle = page->getMuteButton();
    auto& label = page->getMuteLabel();
    ASSERT_EQ (selector.getItemHeight(), 24);

    EXPECT_EQ (page->getWidth(), 500);
    EXPECT_TRUE (page->isOpaque());
    EXPECT_EQ (toggle.getBounds(), juce::Rectangle<int> (175, 12, 300, 24));
    EXPECT_EQ (toggle.getButtonText(), "Mute audio input");
    EXPECT_TRUE (toggle.isShowing());
    EXPECT_EQ (label.getName(), "feedback_mute");
    EXPECT_EQ (label.getText(), "Feedback Loop:");
    // The label is attached to the toggle, so it sits to its left and shares its bottom edge, as
    // the next two checks show.
    EXPECT_EQ (label.getAttachedComponent(), &toggle);
    EXPECT_TRUE (label.isShowing());
    EXPECT_EQ (label.getBottom(), toggle.getBottom());
    EXPECT_LE (label.getRight(), toggle.getX());
    EXPECT_EQ (selector.getBounds().withHeight (0), juce::Rectangle<int> (0, 36, 500, 0));
    EXPECT_EQ (page->getHeight(), selector.getHeight() + 36);

    // No MIDI input list.
    EXPECT_FALSE (anyDescendant (selector, [] (juce::Component& c)
    {
        // Any label below the selector whose text contains "MIDI input", in any case, counts as a
        // MIDI input list.
        auto* l = dynamic_cast<juce::Label*> (&c);
        return l != nullptr && l->getText().containsIgnoreCase ("MIDI input");
    }));

    // The selector sets its own height when its contents change; the page follows.
    const auto selectorHeight = selector.getHeight();
    // With an item height of 30 the same rule gives a top margin of 15. The row then ends at 15 +
    // 30 = 45, where the selector now starts, and the page is 45 taller than the selector.
    selector.setItemHeight (30);
    pump();
    EXPECT_NE (selector.getHeight(), selectorHeight);
    EXPECT_EQ (page->getHeight(), selector.getHeight() + 30 + 15);
    EXPECT_EQ (selector.getY(), 45);
}

TEST_F (SettingsPageTest, WithoutAFeedbackLoopTheSelectorFillsThePage)
{
    // The flag is cleared before the page is made, so the page is built without the mute row.
    holder->processorHasPotentialFeedbackLoop = false;
    auto* page = showPage();
    ASSERT_NE (page, nullptr);
    pump();

    EXPECT_FALSE (page->getMuteButton().isVisible());
    EXPECT_FALSE (page->getMuteLabel().isVisible());
    // With the row hidden, the selector takes the page's whole local bounds, offset 0 and full
    // height.
    EXPECT_EQ (page->getDeviceSelector().getBounds(), page->getLocalBounds());
}

TEST_F (SettingsPageTest, ClickingTheToggleMutesAndUnmutesTheHolderAndTheChoiceIsStored)
{
    // After one pump with empty settings, the holder is expected to be muted, and the page must
    // start with its toggle on.
    pump();
    ASSERT_TRUE (holder->isInputMuted());

    auto* page = showPage();
    ASSERT_NE (page, nullptr);
    pump();
    auto& toggle = page->getMuteButton();
    EXPECT_TRUE (toggle.getToggleState()) << "the page shows the holder's setting";

    const auto centre = toggle.getLocalBounds().getCentre();
    // One click flips the toggle and the holder's shouldMuteInput Value at once. The holder's
    // actual mute state follows only after pumping, hence pumpUntil.
    uitest::Mouse::click (toggle, centre);
    EXPECT_FALSE (toggle.getToggleState());
    EXPECT_FALSE ((bool) holder->shouldMuteInput.getValue());
    ASSERT_TRUE (gputest::pumpUntil ([&] { return ! holder->isInputMuted(); }));

    uitest::Mouse::click (toggle, centre);
    EXPECT_TRUE ((bool) holder->shouldMuteInput.getValue());
    ASSERT_TRUE (gputest::pumpUntil ([&] { return holder->isInputMuted(); }));

    uitest::Mouse::click (toggle, centre);
    ASSERT_TRUE (gputest::pumpUntil ([&] { return ! holder->isInputMuted(); }));

    // A change made elsewhere shows on the open page and on a reopened one.
    holder->shouldMuteInput = true;
    EXPECT_TRUE (toggle.getToggleState());
    // The dialog is closed and gone before the value changes again. The reopened page therefore
    // has to read the holder's current false value rather than keep the old toggle.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    ASSERT_TRUE (gputest::pumpUntil ([&] { return findDialog (host) == nullptr; }));
    holder->shouldMuteInput = false;
    page = showPage();
    ASSERT_NE (page, nullptr);
    EXPECT_FALSE (page->getMuteButton().getToggleState());

    // The holder stores what the page last set.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pump();
    // The stored setting is read only after the holder is destroyed. The "0" reflects the false
    // value the open page was showing when the holder went away.
    holder.reset();
    EXPECT_EQ (settings.getValue ("shouldMuteInput"), "0");
}

TEST_F (SettingsPageTest, ShownInADismissableDialogOverTheParentAndNothingWithoutOne)
{
    // With no parent component nothing is shown at all: the modal count stays at zero.
    holder->showAudioSettingsDialog (nullptr);
    EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);

    auto* page = showPage();
    ASSERT_NE (page, nullptr);
    auto* dialog = findDialog (host);
    EXPECT_EQ (dialog->getName(), "Audio setup");
    EXPECT_NE (dialog->getDismissButton(), nullptr);
    EXPECT_TRUE (dialog->getOptions().closeOnClickOutside);
    EXPECT_TRUE (dialog->isCurrentlyModal());
    // The dialog covers all of host, from (0, 0) to 1024 × 700.
    EXPECT_EQ (dialog->getBounds(), host.getLocalBounds());

    // Escape closes it and deletes the page.
    juce::Component::SafePointer<juce::Component> safePage (page);
    // Escape goes to the page itself; the dialog closing and deleting its content happen later,
    // hence pumpUntil.
    EXPECT_TRUE (uitest::Mouse::key (*page, juce::KeyPress (juce::KeyPress::escapeKey)));
    ASSERT_TRUE (gputest::pumpUntil ([&] { return findDialog (host) == nullptr; }));
    EXPECT_EQ (safePage.getComponent(), nullptr);
}

//==============================================================================
// The main window: its client window hosts a product editor.
class ClientWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs an X display (tools/dev test starts one)";
        isolateFromAudioServers();
        // The muted choice is stored before the window, and so its holder, is created, so the
        // holder starts muted.
        settings.setValue ("shouldMuteInput", "1");
        window = std::make_unique<cmn::StndlPluginFrameWnd> ("Halvern", juce::Colours::black, &settings);
        window->setVisible (true);
        pump();
        // Both casts are asserted, so each test can rely on the client window and a PluginEditor
        // inside it.
        client = dynamic_cast<cmn::StndlPluginClientWnd*> (window->getContentComponent());
        ASSERT_NE (client, nullptr);
        editor = dynamic_cast<cmn::PluginEditor*> (client->getEditor());
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override
    {
        // Modal dialogs are cancelled and pumped first, so none is still open over the editor when
        // the window and its holder are destroyed.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pump (20);
        window.reset();
    }

    cmn::StndlPluginHolder& holder() { return *window->getPluginHolder(); }

    // Declared first, so it is destroyed last, after the window and editor that use its folder.
    uitest::ScratchHome home; // the editor's preset folder
    juce::PropertySet settings;
    std::unique_ptr<cmn::StndlPluginFrameWnd> window;
    cmn::StndlPluginClientWnd* client = nullptr;
    cmn::PluginEditor* editor = nullptr;
};

TEST_F (ClientWindowTest, TheNotificationOpensTheSettingsPageOverTheEditorAndLeavesTheMute)
{
    ASSERT_TRUE ((bool) holder().shouldMuteInput.getValue());

    // Called directly, not through a click. The dialog is looked for at once with no pump, so the
    // page opens synchronously over the editor.
    client->inputMutedNotificationClicked();
    auto* dialog = findDialog (*editor);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Audio setup");
    EXPECT_NE (dynamic_cast<cmn::StndlPluginHolder::SettingsComponent*> (dialog->getContent()), nullptr);

    pump();
    // Opening the page alone leaves both the stored choice and the holder's mute state unchanged.
    EXPECT_TRUE ((bool) holder().shouldMuteInput.getValue());
    EXPECT_TRUE (holder().isInputMuted());
}

TEST_F (ClientWindowTest, TheRedButtonShowsExactlyWhileTheInputIsMuted)
{
    auto& button = *editor->toolbar->inputMutedButton;
    // The bounds below hold for this editor width of 1024.
    ASSERT_EQ (editor->getWidth(), 1024);
    EXPECT_TRUE (button.isVisible()) << "muted at start";
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (873, 2, 26, 26));

    holder().shouldMuteInput = false;
    // The button follows the mute state after the event loop runs, not at the assignment, hence
    // pumpUntil.
    ASSERT_TRUE (gputest::pumpUntil ([&] { return ! button.isVisible(); }));
    EXPECT_FALSE (holder().isInputMuted());

    holder().shouldMuteInput = true;
    ASSERT_TRUE (gputest::pumpUntil ([&] { return button.isVisible(); }));
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (873, 2, 26, 26));
}

TEST_F (ClientWindowTest, ClickingTheRedButtonOpensThePageWhereUnmutingHidesIt)
{
    // The editor must be on screen before the button can take a real mouse click.
    ASSERT_TRUE (gputest::pumpUntil ([&] { return editor->isShowing(); }));
    auto& button = *editor->toolbar->inputMutedButton;
    ASSERT_TRUE (button.isShowing());

    uitest::Mouse::click (button, button.getLocalBounds().getCentre());
    ASSERT_TRUE (gputest::pumpUntil ([&] { return findDialog (*editor) != nullptr; }));
    auto* page = dynamic_cast<cmn::StndlPluginHolder::SettingsComponent*> (findDialog (*editor)->getContent());
    ASSERT_NE (page, nullptr);
    // The click only opens the page. The mute ends only through the page's toggle below, and the
    // red button hides after it.
    EXPECT_TRUE ((bool) holder().shouldMuteInput.getValue()) << "the click alone changes nothing";
    EXPECT_TRUE (button.isVisible());

    pump();
    auto& toggle = page->getMuteButton();
    ASSERT_TRUE (toggle.isShowing());
    uitest::Mouse::click (toggle, toggle.getLocalBounds().getCentre());
    ASSERT_TRUE (gputest::pumpUntil ([&] { return ! button.isVisible(); }));
    EXPECT_FALSE (holder().isInputMuted());

    uitest::Mouse::click (toggle, toggle.getLocalBounds().getCentre());
    ASSERT_TRUE (gputest::pumpUntil ([&] { return button.isVisible(); }));
    EXPECT_TRUE (holder().isInputMuted());
}

TEST_F (ClientWindowTest, TheMenusAudioSettingsOpenThePageThroughTheMainWindow)
{
    // This route opens the same dialog as the notification, found over the editor at once.
    editor->showAudioSettings();
    auto* dialog = findDialog (*editor);
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getName(), "Audio setup");
    EXPECT_NE (dynamic_cast<cmn::StndlPluginHolder::SettingsComponent*> (dialog->getContent()), nullptr);
}
} // namespace

// Defined outside the anonymous namespace because it supplies cmn's factory for the standalone
// classes. It makes the holders in these tests build an EditorProduct.
std::unique_ptr<juce::AudioProcessor> cmn::createStandaloneProcessor()
{
    return std::make_unique<EditorProduct>();
}
