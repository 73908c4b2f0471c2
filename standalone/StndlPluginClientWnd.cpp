#include "standalone/StndlPluginClientWnd.h"

#include "framework/EmbeddedResources.h"
#include "framework/PluginProcessor.h"
#include "standalone/StndlPluginFrameWnd.h"
#include "ui/editor/PluginEditor.h"
#include "ui/toolbar/PluginToolbar.h"

#include <algorithm>

namespace cmn
{

StndlPluginClientWnd::StndlPluginClientWnd (StndlPluginFrameWnd& ownerWindow)
    : owner (ownerWindow)
{
    auto* holder = owner.getPluginHolder();
    auto& processor = *holder->processor;

    // A processor without an editor of its own shows nothing here.
    if (processor.hasEditor())
        editor.reset (processor.createEditorIfNeeded());

    inputMutedValue.referTo (holder->shouldMuteInput);

    if (editor != nullptr)
    {
        editor->addComponentListener (this);
        componentMovedOrResized (*editor, false, true);
        addAndMakeVisible (editor.get());
    }

    auto muted = false;

    if (holder->processorHasPotentialFeedbackLoop)
    {
        inputMutedValue.addListener (this);
        muted = (bool) inputMutedValue.getValue();
    }

    inputMutedChanged (muted);
}

StndlPluginClientWnd::~StndlPluginClientWnd()
{
    if (editor != nullptr)
    {
        editor->removeComponentListener (this);
        owner.getPluginHolder()->processor->editorBeingDeleted (editor.get());
        editor = nullptr;
    }

    inputMutedValue.removeListener (this);
    inputMutedValue.referTo (juce::Value());
}

void StndlPluginClientWnd::inputMutedChanged (bool muted)
{
    if (editor == nullptr)
        return;

    const auto rect = getLocalArea (editor.get(), editor->getLocalBounds());

    if (auto* constrainer = editor->getConstrainer())
    {
        const auto border = owner.getContentComponentBorder();
        owner.setResizeLimits (std::max (10, constrainer->getMinimumWidth()  + border.getLeftAndRight()),
                               std::max (10, constrainer->getMinimumHeight() + border.getTopAndBottom()),
                               constrainer->getMaximumWidth()  + border.getLeftAndRight(),
                               constrainer->getMaximumHeight() + border.getTopAndBottom());
    }

    setBounds (getX(), getY(), rect.getWidth(), rect.getHeight());

    // The product editor's toolbar shows the input-muted button; an editor
    // without one leaves only the audio to follow the setting.
    if (auto* pluginEditor = dynamic_cast<PluginEditor*> (editor.get()))
    {
        if (auto* toolbar = pluginEditor->toolbar.get(); toolbar != nullptr && toolbar->inputMutedButton != nullptr)
        {
            toolbar->inputMutedButton->setVisible (muted);
            toolbar->resized();
        }
    }
}

void StndlPluginClientWnd::inputMutedNotificationClicked()
{
    auto* holder = owner.getPluginHolder();

    // The product editor shows the settings page, where the user decides; an
    // editor that cannot host it only has this click to unmute.
    if (dynamic_cast<PluginEditor*> (editor.get()) != nullptr)
        holder->showAudioSettingsDialog (editor.get());
    else
        holder->shouldMuteInput = false;
}

void StndlPluginClientWnd::valueChanged (juce::Value& value)
{
    inputMutedChanged ((bool) value.getValue());
}

void StndlPluginClientWnd::componentMovedOrResized (juce::Component&, bool, bool)
{
    if (editor == nullptr)
        return;

    const auto rect = getLocalArea (editor.get(), editor->getLocalBounds());
    setBounds (getX(), getY(), rect.getWidth(), rect.getHeight());
}

void StndlPluginClientWnd::resized()
{
    if (editor == nullptr)
        return;

    const auto r = getLocalBounds();
    const auto inverse = editor->getTransform().inverted();
    const auto topLeft = r.getTopLeft().toFloat().transformedBy (inverse);
    const auto size = editor->getLocalArea (this, r.toFloat());

    const auto bounds = juce::Rectangle<float> (topLeft.x, topLeft.y, size.getWidth(), size.getHeight())
                            .toNearestInt();

    if (editor->getConstrainer() != nullptr)
        editor->setBoundsConstrained (bounds);
    else
        editor->setBounds (bounds);
}

juce::Image StndlPluginClientWnd::loadLogo (juce::AudioProcessor* processor)
{
    auto* product = dynamic_cast<PluginProcessor*> (processor);
    juce::MemoryBlock data;

    if (product == nullptr || ! loadEmbeddedResource (product->getLogoResourceId(), data))
        return {};

    return juce::ImageFileFormat::loadFrom (data.getData(), data.getSize());
}

void StndlPluginClientWnd::parentHierarchyChanged()
{
    // The logo comes from the product's processor; other processors have none.
    if (getParentComponent() == nullptr || editor == nullptr)
        return;

    const auto icon = loadLogo (editor->getAudioProcessor());

    // Before the main window is on the desktop there is no native window yet;
    // the call that follows its placement on the desktop sets the icon.
    if (auto* peer = getPeer())
    {
        if (auto* window = dynamic_cast<juce::DocumentWindow*> (&peer->getComponent()))
            window->setIcon (icon);

        peer->setIcon (icon);
    }
}

} // namespace cmn
