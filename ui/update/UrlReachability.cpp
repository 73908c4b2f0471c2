/*
 * Tells whether addresses answer by opening a stream to each in turn and dropping it at once.
 */
#include "ui/update/UrlReachability.h"

namespace cmn
{

bool isUrlReachable (const juce::URL& url, int timeoutMs)
{
    const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                             .withConnectionTimeoutMs (timeoutMs)
                             .withNumRedirectsToFollow (5);

    return url.createInputStream (options) != nullptr;
}

int findFirstReachableUrl (const juce::StringArray& urls, int timeoutMs)
{
    // Stops at the first success, so later addresses are not contacted once one answers.
    for (int i = 0; i < urls.size(); ++i)
        if (isUrlReachable (juce::URL (urls[i]), timeoutMs))
            return i;

    return -1;
}

} // namespace cmn
