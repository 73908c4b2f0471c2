#pragma once

#include "ui/update/HttpDocumentFetch.h"

#include <juce_events/juce_events.h>

#include <atomic>

namespace cmn
{

// Where the update check looks. The defaults come from the build options
// HALVERN_UPDATE_SITE_ROOT and HALVERN_UPDATE_PROBE_URLS; tests pass servers
// of their own.
struct UpdateCheckSources
{
    juce::String siteRoot;        // the maker's web site, ending in "/"
    juce::StringArray probeUrls;  // sites asked in turn whether the internet is reachable
    int connectionTimeoutMs = 10000;
    int downloadDeadlineMs = 15000; // the whole download, however slowly the bytes come

    static UpdateCheckSources fromBuild();
};

/*  Finds out whether the maker publishes a newer version than the running one:
    downloads the version document on its own thread "VersionCheker", hands the
    result to the message thread by a timer and tells its listeners there.

    The document is read only up to maxDocumentBytes, must be strictly valid
    UTF-8, and is parsed with a nesting limit and 64-bit integers that never
    wrap; its numbers are range-checked. A failed check is reported as a
    failure (see Outcome), never as "up to date".

    Threads:
      - startCheck, isBusy, timerCallback, the listener calls, the destructor
        and every read of the result members: message thread.
      - run: the "VersionCheker" thread. It writes statusCode, json, finished
        and the download outcome; starting the timer as its last step hands
        them to the message thread, which reads them only in timerCallback and
        after it. Never start a check while isBusy.
      - The destructor stops a running download at once and waits for the
        thread.
*/
class PluginLatestVersionChecker : public juce::Thread,
                                   public juce::Timer
{
public:
    struct Version
    {
        Version();                              // the running version
        Version (int majorNumber, int minorNumber, int buildNumber) noexcept;

        int major;
        int minor;
        int build;

        bool operator< (const Version& other) const noexcept;
        bool operator> (const Version& other) const noexcept { return other < *this; }
        bool operator== (const Version& other) const noexcept;
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        // Message thread, once per check that was started with this listener.
        virtual void latestVersionChecked (PluginLatestVersionChecker* checker) = 0;
    };

    // How the last check ended.
    enum class Outcome
    {
        none,               // no check has ended yet
        upToDate,           // the document was read; nothing newer
        newerVersion,       // the document offers a newer version
        noConnection,       // the server could not be reached
        timedOut,           // the document did not arrive before the deadline
        badStatus,          // the server answered with a status other than 200
        unreadableDocument  // the answer was not a valid version document
    };

    PluginLatestVersionChecker();
    explicit PluginLatestVersionChecker (const UpdateCheckSources& sources);
    ~PluginLatestVersionChecker() override;

    // Exactly three parts separated by "."; each part is read like atoi, and
    // a number outside the range of int fails. On failure out is unchanged.
    static bool parseVersion (const juce::String& text, Version& out);

    // Adds the listener (once) and starts the download thread. Refused,
    // returning false and changing nothing, while a check is under way.
    bool startCheck (Listener* listener);

    // The thread runs or a result is waiting for the timer.
    bool isBusy() const noexcept { return busy.load(); }

    // The probe addresses this checker's owner asks before a check.
    const juce::StringArray& getProbeUrls() const noexcept { return sources.probeUrls; }

    Outcome getOutcome() const noexcept { return outcome; }

    // Why the last check failed, in plain words; empty when it did not fail.
    juce::String getFailureDescription() const;

    static constexpr int maxDocumentBytes = 64 * 1024;
    static constexpr int maxDocumentNesting = juce::JSON::maximumNestingDepth;

    // What a version document offers for the running operating system.
    struct Offer
    {
        Version version;
        juce::String url;
        juce::String notes;
        juce::int64 size = 0;
    };

    // The downloaded bytes as a version document: strictly valid UTF-8 and
    // JSON whose nesting and integers the parser accepts. Void when
    // unreadable. Any thread.
    static juce::var parseDocument (const void* data, size_t size);

    // Reads the running system's entry of a parsed document. The version is
    // compared first: one not newer than the running version is upToDate
    // whatever the other members hold; a newer one needs a web "url" and an
    // in-range "size" to give newerVersion, else unreadableDocument. offer is
    // filled as far as it was read. Any thread.
    static Outcome readOffer (const juce::var& document, Offer& offer);

    void run() override;
    void timerCallback() override;

    juce::String url;
    int statusCode = -1;
    juce::var json;
    bool finished = false;
    bool newVersionAvailable = false;
    juce::String downloadUrl;
    juce::String releaseNotes;
    juce::int64 downloadSize = 0;
    Version latestVersion;
    juce::ListenerList<Listener> listeners;

private:
    using Fetch = HttpDocumentFetch::Result::Kind;

    Outcome readDocument();

    const UpdateCheckSources sources;
    HttpDocumentFetch fetcher;
    Fetch fetchResult = Fetch::noConnection; // written by run, read after the hand-over
    Outcome outcome = Outcome::none;
    std::atomic<bool> busy { false };        // from startCheck until the result is delivered

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginLatestVersionChecker)
};

// A fast pre-check that turns away the obvious cases of deep or giant input
// unparsed: true when the text nests arrays and objects no deeper than
// maxDepth and has no run of more than 18 digits outside double-quoted strings.
// It knows only part of the grammar; the parser carries the real limits.
bool isJsonSafeToParse (const char* text, size_t size, int maxDepth) noexcept;

// True when the bytes are well-formed UTF-8: shortest forms only, no
// surrogates, nothing above U+10FFFF.
bool isStrictUtf8 (const char* text, size_t size) noexcept;

} // namespace cmn
