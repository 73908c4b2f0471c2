/*
 * Builds the standalone host's audio setup page. It combines a device selector, capped at the
 * processor's default main-bus channel counts, with a feedback-mute toggle row above it when the
 * holder reports a possible feedback loop. The page's height follows the selector:
 * childBoundsChanged calls setToRecommendedSize whenever the selector changes size, and isResizing
 * stops the page's own layout from triggering that. showAudioSettingsDialog creates the page,
 * sizes it and passes it to FullClientDialog.
 */
#include "standalone/AudioSettingsPage.h"

#include "ui/PluginLookAndFeel.h"
#include "ui/dialogs/FullClientDialog.h"

namespace cmn
{

namespace
{
// Gives the channel count of the first input or output bus in its default layout, or 0 when there
// is no processor or bus.
int defaultMainBusChannels (juce::AudioProcessor* processor, bool isInput)
{
    if (processor == nullptr)
        return 0;

    if (auto* bus = processor->getBus (isInput, 0))
        return bus->getDefaultLayout().size();

    return 0;
}
} // namespace

//==============================================================================
StndlPluginHolder::SettingsComponent::SettingsComponent (StndlPluginHolder& pluginHolder,
                                                         juce::AudioDeviceManager& deviceManagerToUse,
                                                         int maxAudioInputChannels, int maxAudioOutputChannels)
    : owner (pluginHolder),
      deviceSelector (deviceManagerToUse,
                      0, maxAudioInputChannels,
                      0, maxAudioOutputChannels,
                      false,
                      pluginHolder.processor != nullptr && pluginHolder.processor->producesMidi(),
                      true, false),
      shouldMuteLabel ("feedback_mute", "Feedback Loop:"),
      shouldMuteButton ("Mute audio input")
{
    setOpaque (true);

    shouldMuteButton.setClickingTogglesState (true);
    // The toggle and the holder's shouldMuteInput now share one value, so a click flips the
    // holder's setting directly.
    shouldMuteButton.getToggleStateValue().referTo (owner.shouldMuteInput);

    addAndMakeVisible (deviceSelector);

    if (owner.processorHasPotentialFeedbackLoop)
    {
        addAndMakeVisible (shouldMuteButton);
        addAndMakeVisible (shouldMuteLabel);
        shouldMuteLabel.attachToComponent (&shouldMuteButton, true);
    }

    // Once more after the dialog has placed and sized the page.
    juce::Component::SafePointer<SettingsComponent> self (this);
    // SafePointer turns the deferred call into a no-op if the page is deleted before the message
    // loop runs it.
    juce::MessageManager::callAsync ([self]
    {
        if (auto* page = self.getComponent())
            page->resized();
    });
}

StndlPluginHolder::SettingsComponent::~SettingsComponent()
{
    // The toggle's value must not keep listening to the holder's setting.
    shouldMuteButton.getToggleStateValue().referTo (juce::Value());
}

void StndlPluginHolder::SettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (PluginLookAndFeel::getInstance()->backgroundColour);
}

int StndlPluginHolder::SettingsComponent::getMuteRowHeight() const
{
    if (! owner.processorHasPotentialFeedbackLoop)
        return 0;

    const auto itemHeight = deviceSelector.getItemHeight();
    // This is one item for the toggle plus half an item of gap, e.g. 24 + 12 = 36.
    return itemHeight + itemHeight / 2;
}

void StndlPluginHolder::SettingsComponent::resized()
{
    // Held during the whole layout, so the selector's setBounds below does not re-enter
    // setToRecommendedSize through childBoundsChanged.
    const juce::ScopedValueSetter<bool> scope (isResizing, true);

    const auto w = getWidth(), h = getHeight();

    if (! owner.processorHasPotentialFeedbackLoop)
    {
        deviceSelector.setBounds (0, 0, w, h);
        return;
    }

    const auto itemHeight = deviceSelector.getItemHeight();
    const auto half = itemHeight / 2;

    shouldMuteButton.setBounds ((int) (0.35f * (float) w), half, (int) (0.6f * (float) w), itemHeight);

    // Clamping keeps top within h on a short page. With itemHeight 24 and h 300, row is 24, top is
    // 36 and the selector gets 264, which matches getMuteRowHeight.
    const auto row = juce::jmin (h, itemHeight);
    const auto top = row + juce::jmin (h - row, half);
    deviceSelector.setBounds (0, top, w, h - top);
}

void StndlPluginHolder::SettingsComponent::childBoundsChanged (juce::Component* child)
{
    if (! isResizing && child == &deviceSelector)
        setToRecommendedSize();
}

void StndlPluginHolder::SettingsComponent::setToRecommendedSize()
{
    // Keeps the current width; the height is the selector's own height plus the mute row.
    setSize (getWidth(), deviceSelector.getHeight() + getMuteRowHeight());
}

//==============================================================================
void StndlPluginHolder::showAudioSettingsDialog (juce::Component* parent)
{
    // The page lives inside the editor's window; without one there is nowhere to show it.
    if (parent == nullptr)
        return;

    auto* page = new SettingsComponent (*this, deviceManager,
                                        defaultMainBusChannels (processor.get(), true),
                                        defaultMainBusChannels (processor.get(), false));
    // Setting the size first lays the selector out at initialWidth, and only then is the height
    // fitted to it.
    page->setSize (SettingsComponent::initialWidth, SettingsComponent::initialHeight);
    page->setToRecommendedSize();

    FullClientDialog::show (parent, "Audio setup", page, true, true);
}

} // namespace cmn
