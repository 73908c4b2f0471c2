// libFuzzer target: arbitrary bytes as a downloaded version document, taken
// the way the update check takes a 200 answer: the byte checks and the parse,
// then the reading of the running system's entry. A crash, a sanitizer
// report, a hang, or an offer the checker would refuse to open is a finding.

#include "ui/common/ExternalLauncher.h"
#include "ui/update/PluginLatestVersionChecker.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

using cmn::PluginLatestVersionChecker;

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto document = PluginLatestVersionChecker::parseDocument (data, size);

    PluginLatestVersionChecker::Offer offer;
    const auto outcome = PluginLatestVersionChecker::readOffer (document, offer);

    if (outcome == PluginLatestVersionChecker::Outcome::newerVersion
        && (! (offer.version > PluginLatestVersionChecker::Version()) || ! cmn::isOpenableWebUrl (offer.url)))
    {
        std::fprintf (stderr, "offered %d.%d.%d at \"%s\"\n", offer.version.major, offer.version.minor,
                      offer.version.build, offer.url.toRawUTF8());
        std::abort();
    }

    return 0;
}
