/*
 * Draws the control's current strip frame, or fills it solid blue when the strip, its image or the
 * frame index is missing.
 */
#include "ui/controls/ParamControl.h"

namespace cmn
{

ParamControlBase::ParamControlBase (PluginProcessor* p, ControlImageStrip* s)
    : processor (p), strip (s)
{
    // Only a control with no strip is sure to fill every pixel, so only it is marked opaque.
    setOpaque (strip == nullptr);
}

ParamControlBase::~ParamControlBase() = default;

void ParamControlBase::paint (juce::Graphics& g)
{
    if (strip != nullptr && strip->hasImage() && frameIndex >= 0)
        strip->drawFrame (g, frameIndex, getLocalBounds().toFloat());
    else
        g.fillAll (juce::Colours::blue);
}

void ParamControlBase::resized()
{
}

} // namespace cmn
