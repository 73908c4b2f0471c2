/*
 * Builds the processor's DetuneEditor. It first sizes the editor from the saved editorWidth and
 * editorHeight, or from its default size, then creates and shows the central and control panels.
 * It then enforces the editor's size limits and creates the version checker, and sets initialised
 * only at the end.
 */
#include "engine/DetuneProcessor.h"

#include "ui/panels/PluginPanel.h"
#include "ui/product/DetuneEditor.h"
#include "ui/update/PluginLatestVersionChecker.h"

juce::AudioProcessorEditor* DetuneProcessor::createEditor()
{
    auto* editor = new DetuneEditor (*this);

    editor->renderManager->context.setContinuousRepainting (true);
    editor->setResizable (true, true);
    editor->setSize (1024, 600);

    auto size = juce::Point<int> (editorWidth, editorHeight);
    // Only when both saved sizes are -1 is the default size used; a single -1 is passed to setSize
    // as it is.
    if (editorWidth == -1 && editorHeight == -1)
        size = editor->getDefaultSize();
    editor->setSize (size.x, size.y);

    // Either panel factory may return nullptr, in which case that panel is neither set up nor
    // added.
    editor->centralPanel.reset (editor->createCentralPanel());
    if (editor->centralPanel != nullptr)
    {
        editor->centralPanel->createControls();
        editor->addAndMakeVisible (*editor->centralPanel);
    }

    editor->controlPanel.reset (editor->createControlPanel());
    if (editor->controlPanel != nullptr)
    {
        editor->controlPanel->createControls();
        editor->addAndMakeVisible (*editor->controlPanel);
    }

    int minW = 0, minH = 0, maxW = 0, maxH = 0;
    editor->getSizeLimits (minW, minH, maxW, maxH);
    // Growing to the minimum size triggers a layout through setSize; otherwise resized is called
    // so that the panels added after sizing get laid out.
    if (editor->getWidth() < minW || editor->getHeight() < minH)
        editor->setSize (juce::jmax (editor->getWidth(), minW), juce::jmax (editor->getHeight(), minH));
    else
        editor->resized();

    // JUCE applies these only to its own constrainer, never to one the editor brought.
    editor->setResizeLimits (minW, minH, maxW, maxH);

    editor->versionChecker = std::make_unique<cmn::PluginLatestVersionChecker>();
    // Set last, after the panels, limits and checker all exist.
    editor->initialised = true;
    return editor;
}
