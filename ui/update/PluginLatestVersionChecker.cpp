/*
 * Checks a JSON document on the update server for a newer release than the running one. startCheck
 * starts a worker thread whose run fetches the document with HttpDocumentFetch and parses it after
 * strict byte checks. A one-second timer then hands the results to the message thread, where
 * timerCallback reads this platform's entry into an outcome and notifies the listeners once. busy
 * is set by startCheck and cleared when a check ends, and a check cannot start while busy.
 */
#include "ui/update/PluginLatestVersionChecker.h"

#include "ui/common/ExternalLauncher.h"
#include "ui/update/PluginVersion.h"

#ifndef HALVERN_UPDATE_SITE_ROOT
 #define HALVERN_UPDATE_SITE_ROOT "https://www.brisvane.example/"
#endif
#ifndef HALVERN_UPDATE_PROBE_URLS
 #define HALVERN_UPDATE_PROBE_URLS ""
#endif

namespace cmn
{
namespace
{
const char* operatingSystemKey()
{
   #if JUCE_MAC
    return "OSX";
   #elif JUCE_WINDOWS
    return "Windows";
   #elif JUCE_LINUX
    return "Linux";
   #else
    static const auto name = juce::SystemStats::getOperatingSystemName();
    return name.toRawUTF8();
   #endif
}
} // namespace

UpdateCheckSources UpdateCheckSources::fromBuild()
{
    UpdateCheckSources s;
    s.siteRoot = HALVERN_UPDATE_SITE_ROOT;
    // The probe addresses come from one space-separated build setting; empty tokens are dropped,
    // so repeated spaces add no entries.
    s.probeUrls.addTokens (HALVERN_UPDATE_PROBE_URLS, " ", {});
    s.probeUrls.removeEmptyStrings();
    return s;
}

//==============================================================================
PluginLatestVersionChecker::Version::Version()
{
    // A default Version is the running version, which readOffer compares offers against.
    const PluginVersion running (getRunningVersionText());
    major = running.major;
    minor = running.minor;
    build = running.build;
}

PluginLatestVersionChecker::Version::Version (int majorNumber, int minorNumber, int buildNumber) noexcept
{
    major = majorNumber;
    minor = minorNumber;
    build = buildNumber;
}

bool PluginLatestVersionChecker::Version::operator< (const Version& other) const noexcept
{
    // Compared field by field: 1.10.0 is not less than 1.9.5, because minor 10 > 9 decides before
    // build is looked at.
    if (major != other.major) return major < other.major;
    if (minor != other.minor) return minor < other.minor;
    return build < other.build;
}

bool PluginLatestVersionChecker::Version::operator== (const Version& other) const noexcept
{
    return major == other.major && minor == other.minor && build == other.build;
}

//==============================================================================
bool isJsonSafeToParse (const char* text, size_t size, int maxDepth) noexcept
{
    constexpr int maxDigits = 18; // every 18-digit number fits in an int64
    int depth = 0;
    // digits counts the current run of digits outside strings. Any other character, including '.',
    // '-' or 'e', ends the run, so each part of a number is limited separately; a 20-digit integer
    // fails at its 19th digit.
    int digits = 0;
    bool inString = false;

    for (size_t i = 0; i < size; ++i)
    {
        const char c = text[i];

        if (inString)
        {
            if (c == '\\')
                ++i; // the escaped character cannot end the string
            else if (c == '"')
                inString = false;
        }
        else if (c >= '0' && c <= '9')
        {
            if (++digits > maxDigits)
                return false;
            continue;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '[' || c == '{')
        {
            // Opening brackets outside strings count toward the limit; with maxDepth 2, "[[["
            // fails at the third bracket.
            if (++depth > maxDepth)
                return false;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }

        digits = 0;
    }

    return true;
}

bool isStrictUtf8 (const char* text, size_t size) noexcept
{
    const auto* p = reinterpret_cast<const unsigned char*> (text);
    const auto* const end = p + size;

    while (p < end)
    {
        const unsigned lead = *p++;

        if (lead < 0x80)
            continue;

        // The range of the first continuation byte rules out overlong forms,
        // surrogates and code points above U+10FFFF; the others are 80..BF.
        unsigned char low = 0x80, high = 0xbf;
        int continuations = 0;

        // E0 80 80 fails because E0 needs its first continuation in A0..BF, and ED A0 80 fails
        // because ED allows only 80..9F. Leads C0, C1, F5 to FF, and stray continuation bytes
        // 80..BF in lead position, all reach the final return false.
        if (lead >= 0xc2 && lead <= 0xdf)      continuations = 1;
        else if (lead == 0xe0)                 { continuations = 2; low = 0xa0; }
        else if (lead == 0xed)                 { continuations = 2; high = 0x9f; }
        else if (lead >= 0xe1 && lead <= 0xef) continuations = 2;
        else if (lead == 0xf0)                 { continuations = 3; low = 0x90; }
        else if (lead == 0xf4)                 { continuations = 3; high = 0x8f; }
        else if (lead >= 0xf1 && lead <= 0xf3) continuations = 3;
        else                                   return false;

        // The length is checked first, so a sequence cut off by the end of the buffer is refused
        // without reading past it.
        if (end - p < continuations || *p < low || *p > high)
            return false;

        for (int i = 0; i < continuations; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;

        p += continuations;
    }

    return true;
}

//==============================================================================
PluginLatestVersionChecker::PluginLatestVersionChecker()
    : PluginLatestVersionChecker (UpdateCheckSources::fromBuild())
{
}

PluginLatestVersionChecker::PluginLatestVersionChecker (const UpdateCheckSources& s)
    : juce::Thread ("VersionCheker"),
      sources (s)
{
    // The document address is the site root, then the fixed name with spaces turned into
    // underscores, then ".json".
    url = sources.siteRoot + juce::String ("Halvern").replace (" ", "_") + ".json";
}

PluginLatestVersionChecker::~PluginLatestVersionChecker()
{
    // The exit flag and the fetch's stop make run return quickly, and stopThread waits up to 20 s
    // for it. Only then is the timer stopped, since run may have started it just before finishing.
    signalThreadShouldExit();
    fetcher.stop();
    stopThread (20000);
    stopTimer();
    listeners.clear();
}

bool PluginLatestVersionChecker::parseVersion (const juce::String& text, Version& out)
{
    if (text.isEmpty())
        return false;

    juce::StringArray parts;
    parts.addTokens (text, ".", {});

    if (parts.size() != 3)
        return false;

    int numbers[3] = {};
    for (int i = 0; i < 3; ++i)
        if (! parseLeadingInt (parts[i], numbers[i]))
            return false;

    out = Version (numbers[0], numbers[1], numbers[2]);
    return true;
}

bool PluginLatestVersionChecker::startCheck (Listener* listener)
{
    // Must be called on the message thread. While a check is running another is refused, and its
    // listener is not added.
    JUCE_ASSERT_MESSAGE_THREAD

    if (isBusy())
        return false;

    if (listener != nullptr)
        listeners.add (listener); // ListenerList adds a listener only once

    busy = true;
    // A stop left over from an earlier check would otherwise make the new fetch return at once as
    // stopped.
    fetcher.rearm();

    // If the thread cannot start, busy and the listener are undone as if the check had never
    // begun.
    if (! startThread (juce::Thread::Priority::normal))
    {
        busy = false;
        listeners.remove (listener);
        return false;
    }

    return true;
}

//==============================================================================
void PluginLatestVersionChecker::run()
{
    // Runs on the worker thread. finished stays false until a result has been stored, and
    // readDocument checks it.
    finished = false;
    newVersionAvailable = false;

    HttpDocumentFetch::Options options;
    options.connectionTimeoutMs = sources.connectionTimeoutMs;
    options.deadlineMs = sources.downloadDeadlineMs;
    options.maxBodyBytes = (size_t) maxDocumentBytes;

    auto result = fetcher.fetch (url, options);

    // A stopped or exiting check clears busy and schedules no timer, so this check calls no
    // listener.
    if (threadShouldExit() || result.kind == Fetch::stopped)
    {
        busy = false;
        return;
    }

    statusCode = result.statusCode;

    // Only a complete 200 answer is parsed. Any other status is left for readDocument to report as
    // badStatus, and a body that fails parsing becomes broken and is reported as unreadable.
    if (result.kind == Fetch::complete && statusCode == 200)
    {
        json = parseDocument (result.body.getData(), result.body.getSize());

        if (json.isVoid())
            result.kind = Fetch::broken;
    }

    fetchResult = result.kind;
    finished = true;

    // The timer callback runs on the message thread about a second later and does the reading and
    // notifying there.
    if (! threadShouldExit())
        startTimer (1000);
    else
        busy = false;
}

//==============================================================================
PluginLatestVersionChecker::Outcome PluginLatestVersionChecker::readDocument()
{
    switch (fetchResult)
    {
        case Fetch::noConnection: return Outcome::noConnection;
        case Fetch::timedOut:     return Outcome::timedOut;
        case Fetch::tooLarge:
        case Fetch::broken:       return Outcome::unreadableDocument;
        case Fetch::stopped:
        case Fetch::complete:     break;
    }

    if (! finished)
        return Outcome::noConnection;

    if (statusCode != 200)
        return Outcome::badStatus;

    Offer offer;
    // Seeding the offer with the previous latestVersion keeps that value when the document has no
    // usable version string.
    offer.version = latestVersion;
    const auto result = readOffer (json, offer);
    latestVersion = offer.version; // the last version read, even from a refused offer

    if (result == Outcome::newerVersion)
    {
        newVersionAvailable = true;
        downloadUrl = offer.url;
        releaseNotes = offer.notes;
        downloadSize = offer.size;
    }

    return result;
}

juce::var PluginLatestVersionChecker::parseDocument (const void* data, size_t size)
{
    const auto* text = static_cast<const char*> (data);

    // Checked on the raw bytes: JUCE's conversion would decode overlong forms.
    if (size > (size_t) maxDocumentBytes || ! isStrictUtf8 (text, size)
        || ! isJsonSafeToParse (text, size, maxDocumentNesting))
        return {};

    juce::var parsed;
    if (! juce::JSON::parse (juce::String::fromUTF8 (text, (int) size), parsed).wasOk())
        return {};

    return parsed;
}

PluginLatestVersionChecker::Outcome PluginLatestVersionChecker::readOffer (const juce::var& document, Offer& offer)
{
    const auto* object = document.getDynamicObject();
    const juce::Identifier key (operatingSystemKey());

    // JUCE counts an array as an object too: only a real JSON object will do.
    if (object == nullptr || document.isArray() || ! object->hasProperty (key))
        return Outcome::unreadableDocument;

    // A property missing from entry reads as void, and its string is empty, so a missing version
    // or url is refused below.
    const auto entry = object->getProperty (key);
    const auto version = entry.getProperty ("version", {}).toString();

    if (version.isEmpty() || ! parseVersion (version, offer.version))
        return Outcome::unreadableDocument;

    // Version() is the running version, so an equal or older offer counts as upToDate; the version
    // read is still passed back through offer.
    if (! (offer.version > Version()))
        return Outcome::upToDate;

    offer.notes = entry.getProperty ("notes", {}).toString();
    offer.url = entry.getProperty ("url", {}).toString();

    // The address is opened in the browser later: only a web address will do.
    if (! isOpenableWebUrl (offer.url) || ! parseLeadingInt64 (entry.getProperty ("size", {}).toString(), offer.size))
        return Outcome::unreadableDocument;

    return Outcome::newerVersion;
}

void PluginLatestVersionChecker::timerCallback()
{
    // The timer is stopped first, so the callback runs once per check. busy is cleared before the
    // listeners are called, and they are dropped afterwards, so a listener hears at most one
    // result per startCheck.
    stopTimer();
    outcome = readDocument();
    busy = false;

    listeners.call ([this] (Listener& l) { l.latestVersionChecked (this); });
    listeners.clear();
}

juce::String PluginLatestVersionChecker::getFailureDescription() const
{
    // Each failure outcome gets a lower-case clause ending in a full stop; none, upToDate and
    // newerVersion give an empty string.
    switch (outcome)
    {
        case Outcome::noConnection:       return "there is no connection to the update server.";
        case Outcome::timedOut:           return "the update server did not answer in time.";
        case Outcome::badStatus:          return "the update server answered with status " + juce::String (statusCode) + ".";
        case Outcome::unreadableDocument: return "the version document could not be read.";
        case Outcome::none:
        case Outcome::upToDate:
        case Outcome::newerVersion:       break;
    }

    return {};
}

} // namespace cmn
