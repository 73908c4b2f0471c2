/*
 * Supplies the standalone processor and starts the application object.
 */
#include "standalone/StndlPluginApp.h"

#include "engine/DetuneProcessor.h"

std::unique_ptr<juce::AudioProcessor> cmn::createStandaloneProcessor()
{
    return std::make_unique<DetuneProcessor>();
}

START_JUCE_APPLICATION (cmn::StndlPluginApp)
