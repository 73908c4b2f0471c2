/*
 * Builds what the user sees when an update check ends. showVersionCheckResult chooses between two
 * views. One is a separate modal window offering the newer version, which copies the release notes
 * and download address from the checker when it is built. The other is a message page shown inside
 * the editor for the up-to-date, failure and no-internet texts. Both take colours and fonts from
 * the shared look-and-feel instance when one exists and fall back to fixed values otherwise.
 */
#include "ui/update/VersionCheckDialogs.h"

#include "framework/EmbeddedResources.h"
#include "ui/PluginLookAndFeel.h"
#include "ui/common/ExternalLauncher.h"
#include "ui/dialogs/FullClientDialog.h"
#include "ui/images/ImageHelpers.h"

namespace cmn
{
namespace
{
const char* const productName = "Halvern";

juce::Colour background()
{
    auto* laf = PluginLookAndFeel::getInstance();
    // Fallback for when no look-and-feel instance exists, so both dialogs still paint.
    return laf != nullptr ? laf->backgroundColour : juce::Colour (0xFF0E1621);
}

std::unique_ptr<juce::Drawable> loadIcon()
{
    juce::MemoryBlock svg;
    // A missing resource gives no icon; paint then draws nothing in the icon area.
    if (! loadEmbeddedResource (ResourceId::newVersionIcon, svg))
        return nullptr;
    return createDrawableFromSvg (svg.getData(), svg.getSize());
}
} // namespace

//==============================================================================
juce::String getUpToDateMessage()
{
    return juce::String ("The current version of \"_APP_\" is up to date.").replace ("_APP_", productName);
}

juce::String getNoInternetMessage()
{
    return "No internet sites seem to be accessible from your computer. Before trying again, please check that "
           "your network is working correctly, and make sure that any firewall/security software installed on "
           "your machine isn't blocking your web connection.";
}

juce::String getCheckFailedMessage (const PluginLatestVersionChecker& checker)
{
    auto reason = checker.getFailureDescription();
    // The checker gives no reason when it recorded no failure; this keeps the sentence complete.
    if (reason.isEmpty())
        reason = "the check did not finish.";

    return juce::String ("The check for a newer version of \"_APP_\" could not be completed: ").replace ("_APP_", productName)
           + reason;
}

void showVersionCheckResult (juce::Component* editor, PluginLatestVersionChecker* checker)
{
    if (checker == nullptr)
        return;

    // Checked first: a newer version opens the offer window, which is centred on the screen rather
    // than placed over editor.
    if (checker->finished && checker->newVersionAvailable)
    {
        PluginLatestVersionUserDialog::launch (checker);
        return;
    }

    // Only a document that was read and offered nothing newer is "up to date".
    const bool upToDate = checker->finished && checker->getOutcome() == PluginLatestVersionChecker::Outcome::upToDate;
    // VersionIsAppOfDateDialog::show does nothing when editor is null, so no message appears then.
    VersionIsAppOfDateDialog::show (editor, upToDate ? getUpToDateMessage() : getCheckFailedMessage (*checker));
}

//==============================================================================
PluginLatestVersionUserDialog::PluginLatestVersionUserDialog (PluginLatestVersionChecker* c)
    : checker (c)
{
    const juce::String name (productName);

    // Same placeholder scheme, with _VER_ filled in by the product name, not by a version number.
    contentLabel = std::make_unique<juce::Label> ("Content Label",
        juce::String ("A new version of '_VER_' is available - would you like to download it?").replace ("_VER_", name));
    changeLogLabel = std::make_unique<juce::Label> ("Change Log Label", "Release Notes:");

    for (auto* label : { contentLabel.get(), changeLogLabel.get() })
    {
        label->setFont (juce::Font (15.0f, juce::Font::plain));
        label->setJustificationType (juce::Justification::topLeft);
        label->setEditable (false, false, false);
        addAndMakeVisible (label);
    }

    okButton = std::make_unique<juce::TextButton> ("OK Button");
    okButton->setButtonText ("OK");
    cancelButton = std::make_unique<juce::TextButton> ("Cancel Button");
    cancelButton->setButtonText ("Cancel");

    for (auto* button : { okButton.get(), cancelButton.get() })
    {
        addAndMakeVisible (button);
        button->addListener (this);
    }

    changeLog = std::make_unique<juce::TextEditor> ("Change Log");
    changeLog->setMultiLine (true, true);
    changeLog->setReturnKeyStartsNewLine (true);
    changeLog->setReadOnly (true);
    changeLog->setScrollbarsShown (true);
    changeLog->setCaretVisible (false);
    changeLog->setPopupMenuEnabled (false);
    addAndMakeVisible (changeLog.get());

    // A null checker leaves both the notes and downloadUrl empty.
    if (checker != nullptr)
    {
        changeLog->setText (checker->releaseNotes, false);
        downloadUrl = checker->downloadUrl;
    }

    icon = loadIcon();

    // The dialog window sizes itself around this; resized lays the children out at fixed positions
    // for it.
    setSize (518, 269);
}

PluginLatestVersionUserDialog::~PluginLatestVersionUserDialog()
{
    // Detaches from both buttons before the members that own them are destroyed after this body.
    okButton->removeListener (this);
    cancelButton->removeListener (this);
}

juce::DialogWindow* PluginLatestVersionUserDialog::launch (PluginLatestVersionChecker* checker)
{
    juce::DialogWindow::LaunchOptions options;
    options.dialogTitle = juce::String ("A new version of '_VER_' is available").replace ("_VER_", productName);
    options.dialogBackgroundColour = background();
    // The window owns the new dialog and deletes it with itself.
    options.content.setOwned (new PluginLatestVersionUserDialog (checker));
    options.componentToCentreAround = nullptr;
    options.escapeKeyTriggersCloseButton = true;
    options.useNativeTitleBar = true;
    options.resizable = false;
    options.useBottomRightCornerResizer = false;
    // Returns without waiting; buttonClicked ends the modal state later.
    return options.launchAsync();
}

void PluginLatestVersionUserDialog::paint (juce::Graphics& g)
{
    g.fillAll (background());

    // Drawn at 20,17 in a 64-pixel square, which is why contentLabel starts at x 88.
    if (icon != nullptr)
        icon->drawWithin (g, juce::Rectangle<float> (20.0f, 17.0f, 64.0f, 64.0f), juce::RectanglePlacement::stretchToFit, 1.0f);
}

void PluginLatestVersionUserDialog::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    contentLabel->setBounds (88, 40, 397, 51);
    changeLogLabel->setBounds (22, 92, 341, 24);
    changeLog->setBounds (24, 112, 476, 102);
    // Only the buttons follow the size: at 518 by 269, OK sits at 340,232 and Cancel at 424,232.
    okButton->setBounds (w - 178, h - 37, 70, 28);
    cancelButton->setBounds (w - 94, h - 37, 70, 28);
}

void PluginLatestVersionUserDialog::buttonClicked (juce::Button* button)
{
    // Outside a dialog window, a click does nothing.
    auto* window = findParentComponentOfClass<juce::DialogWindow>();
    if (window == nullptr)
        return;

    if (button == okButton.get())
    {
        const auto url = downloadUrl; // the window deletes this dialog when it goes
        window->exitModalState (1);
        // Only an http(s) address, handed to xdg-open as one argument, never to a shell.
        openUrlExternally (url);
    }
    else if (button == cancelButton.get())
    {
        window->exitModalState (0);
    }
}

//==============================================================================
VersionIsAppOfDateDialog::VersionIsAppOfDateDialog (juce::Component* parentComponent, const juce::String& text)
    : parent (parentComponent),
      message (text)
{
    okButton.setButtonText ("Ok");
    addAndMakeVisible (okButton);

    // Deferred: the page must not be deleted while its button handles the click.
    okButton.onClick = [this]
    {
        juce::MessageManager::callAsync ([page = juce::Component::SafePointer<VersionIsAppOfDateDialog> (this)]
        {
            // The page or its dialog can be gone by the time this runs; without a FullClientDialog
            // parent nothing is closed.
            if (page != nullptr)
                if (auto* dialog = page->findParentComponentOfClass<FullClientDialog>())
                    dialog->postCommandMessage (FullClientDialog::closeCommandId);
        });
    };

    setSize (500, 200);
}

void VersionIsAppOfDateDialog::show (juce::Component* parentComponent, const juce::String& text)
{
    if (parentComponent == nullptr)
        return;

    // Titled and hosted by FullClientDialog over parentComponent; a fresh page is created for each
    // message.
    FullClientDialog::show (parentComponent, "Latest Version Checker",
                            new VersionIsAppOfDateDialog (parentComponent, text), true, true);
}

void VersionIsAppOfDateDialog::paint (juce::Graphics& g)
{
    auto* laf = PluginLookAndFeel::getInstance();
    const int w = getWidth();
    const int h = getHeight();

    g.fillAll (background());

    // Layout for 500 by 200: a is 480, b is 140, s is 140 and d is 23, giving a 94-pixel badge at
    // 33,33.
    const int a = juce::jmax (0, w - 20);
    const int b = juce::jmax (0, h - juce::jmin (h, 40) - 20);
    const int s = juce::jmin (a, b);
    const int d = b / 6;

    const juce::Rectangle<float> badge ((float) (d + 10), (float) (d + 10),
                                        (float) juce::jmax (0, s - 2 * d), (float) juce::jmax (0, b - 2 * d));
    juce::Path path;
    path.addEllipse (badge);

    auto bold = laf != nullptr ? laf->boldFont : juce::Font (juce::Font::getDefaultSansSerifFontName(), 16.0f, juce::Font::bold);
    // The question mark is sized to the badge (84.6 for a 94-pixel badge) and clamped so that an
    // empty badge still gives a valid font height.
    bold.setHeight (juce::jlimit (0.1f, 10000.0f, badge.getHeight() * 0.9f));

    juce::GlyphArrangement glyph;
    glyph.addFittedText (bold, "?", badge.getX(), badge.getY(), badge.getWidth(), badge.getHeight(),
                         juce::Justification::centred, 1);
    glyph.createPath (path);
    // Even-odd filling makes the glyph a hole where it overlaps the disc, so the mark shows as a
    // cut-out.
    path.setUsingNonZeroWinding (false);

    // The literal carries a zero alpha byte; withAlpha supplies the translucency.
    g.setColour (juce::Colour (0x00B0B9).withAlpha ((juce::uint8) 0x66));
    g.fillPath (path);

    g.setColour (laf != nullptr ? laf->textColour : juce::Colours::white);
    g.setFont (laf != nullptr ? laf->regularFont : juce::Font (15.0f));
    // For 500 by 200 the text box starts at 150,30 and is 340 by 100, to the right of the badge;
    // the message is fitted into at most 8 lines.
    const int textHeight = juce::jmax (40, h - juce::jmin (h, 40) - 20) - 40;
    g.drawFittedText (message, juce::Rectangle<int> (s + 10, 30, juce::jmax (0, a - s), juce::jmax (0, textHeight)),
                      juce::Justification::centredLeft, 8, 1.0f);
}

void VersionIsAppOfDateDialog::resized()
{
    const int w = juce::jmax (0, getWidth() - 20);
    const int h = juce::jmax (0, getHeight() - 20);
    const int q = w / 11;
    const int left = juce::jmin (w, 4 * q);

    // For 500 by 200, q is 43, so the button is 129 by 24 at 182,166, on the bottom edge.
    okButton.setBounds (10 + left, 10 + h - juce::jmin (h, 24),
                        juce::jmin (w - left, 3 * q), juce::jmin (h, 24));
}

} // namespace cmn
