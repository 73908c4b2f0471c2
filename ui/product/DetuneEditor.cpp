/*
 * The product's editor subclass. It gives the base editor a default size of 1024 by 800 pixels, a
 * spectrum panel as the central panel with its input and output traces styled, and a
 * DetuneCtrlPanel as the control panel.
 */
#include "ui/product/DetuneEditor.h"

#include "engine/DetuneProcessor.h"
#include "ui/product/DetuneCtrlPanel.h"
#include "ui/spectrum/SpectrumPanel.h"

DetuneEditor::DetuneEditor (DetuneProcessor& p)
    : cmn::PluginEditor (p)
{
}

DetuneEditor::~DetuneEditor() = default;

void DetuneEditor::paint (juce::Graphics& g)
{
    cmn::PluginEditor::paint (g);
}

juce::Point<int> DetuneEditor::getDefaultSize()
{
    return { 1024, 800 };
}

void DetuneEditor::applyTraceStyles (cmn::SpectrumComp& s)
{
    s.inputStyle = { juce::Colour (0xFF3E82A6), juce::Colour (0xBF3E82A6), 1.0f, 10 };
    s.outputStyle = { juce::Colour (0xFFFFCC02), juce::Colour (0xBFFFCC02), 2.0f, 0 };
}

cmn::PluginPanel* DetuneEditor::createCentralPanel()
{
    auto* panel = new cmn::SpectrumPanel (*this);
    panel->setOpaque (true);
    panel->setSize (250, 250);

    // The panel owns the spectrum. It is styled before it is shown and is made opaque like its
    // panel, so nothing behind them has to be painted first.
    panel->spectrum = std::make_unique<cmn::SpectrumComp> (*this);
    applyTraceStyles (*panel->spectrum);
    panel->spectrum->setOpaque (true);
    panel->addAndMakeVisible (*panel->spectrum);
    return panel;
}

cmn::PluginControlPanel* DetuneEditor::createControlPanel()
{
    return new DetuneCtrlPanel (*this);
}
