// End-to-end tests of the real application binary under the test X display
// and JACK server (tools/dev test provides both). They share JACK client
// names, so CTest runs them one at a time (RESOURCE_LOCK halvern_app), and
// alone, so that no other test breaks up their live audio (RUN_SERIAL).

#include "tests/standalone/AppHarness.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

using namespace e2e;

namespace
{
// Limits for the window to appear and the process to exit; each wait returns as soon as its
// condition holds.
constexpr int startTimeoutMs = 30000;
constexpr int exitTimeoutMs = 30000;
// Test tone fed to both inputs; a seven-semitone shift must move it to fifthAboveHz.
constexpr double toneHz = 440.0;
constexpr double fifthAboveHz = 659.2551;   // 440 * 2^(7/12)

// Every key the application must write on exit; expectAllKeysStored requires each exactly once.
const char* const allKeys[] = { "audioSetup", "shouldMuteInput", "filterState", "posX", "posY" };

class AppEndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Fails early with a clear message when X or JACK is missing, instead of timing out later.
        ASSERT_NE (std::getenv ("DISPLAY"), nullptr) << "needs an X display (tools/dev test starts one)";
        ASSERT_NE (std::getenv ("JACK_DEFAULT_SERVER"), nullptr) << "needs a JACK server (tools/dev test starts one)";
        // currentJackBufferSize returns 0 when no client can connect to the server.
        ASSERT_GT (currentJackBufferSize(), 0) << "JACK server not reachable";
    }

    // Starts the app and waits until its JACK ports exist and its window is shown.
    std::unique_ptr<AppProcess> start (const juce::String& name, WindowInfo* window = nullptr)
    {
        // The process shares the fixture's temporary home, so settings written by one start are
        // read by the next; its output goes to a log named after name.
        auto app = std::make_unique<AppProcess> (home, name);
        EXPECT_GT (app->pid(), 0);

        WindowInfo w;
        // The window is looked up by the child's pid, so windows with the same title from other
        // processes are ignored.
        EXPECT_TRUE (findAppWindow (w, (long) app->pid(), startTimeoutMs)) << app->log();
        // window is optional; only callers that need the position or the window id pass one.
        if (window != nullptr)
            *window = w;

        return app;
    }

    // Feeds the tone, waits for the shifter to settle, records three frequency windows.
    std::vector<float> measure (JackProbe& probe, double seconds = 2.1)
    {
        // The first second is recorded and dropped so the connections and the shifter settle. At
        // 48 kHz the 2.1 s that follow hold 100800 samples, enough for three 32768-sample windows
        // in dominantFrequency.
        probe.record (1.0);
        return probe.record (seconds);
    }

    void expectAllKeysStored (const std::map<juce::String, juce::String>& s)
    {
        for (const auto* key : allKeys)
            EXPECT_EQ (s.count (key), 1u) << "missing key " << key;

        // Missing keys fall back to an empty string so the checks below still run after a
        // missing-key failure.
        const auto setup = s.count ("audioSetup") ? s.at ("audioSetup") : juce::String();
        // audioSetup must be stored as one line of XML without its declaration header.
        EXPECT_FALSE (setup.contains ("\n")) << setup;
        EXPECT_FALSE (setup.contains ("<?xml")) << setup;

        const auto state = s.count ("filterState") ? s.at ("filterState") : juce::String();
        // decodeFilterState returns an empty map for any block it rejects.
        EXPECT_FALSE (decodeFilterState (state).empty()) << "filterState is no valid state block";
        // Positions may be negative, so the minus sign is allowed besides the digits.
        EXPECT_TRUE (s.count ("posX") && s.at ("posX").containsOnly ("-0123456789"));
        EXPECT_TRUE (s.count ("posY") && s.at ("posY").containsOnly ("-0123456789"));
    }

    // A fresh temporary home per test, removed in its destructor; every start() in a test uses it.
    TempHome home;
};
} // namespace

TEST_F (AppEndToEnd, FirstRunIsMutedAndStoresEverythingOnSigterm)
{
    // The app must start with no settings file so the first-run defaults are exercised.
    ASSERT_FALSE (home.settingsFile().exists());
    auto app = start ("first");

    JackProbe probe (toneHz);
    ASSERT_TRUE (probe.ok());
    ASSERT_TRUE (probe.waitForAppPorts (startTimeoutMs)) << app->log();
    ASSERT_TRUE (probe.connect());

    const auto out = measure (probe);
    // 48000 samples is one second at 48 kHz; fewer means the recording ran out of time.
    ASSERT_GE (out.size(), (size_t) 48000);
    std::cout << "muted: output RMS " << rms (out) << " with a 0.5 tone in" << std::endl;
    // The probe plays at amplitude 0.5 (RMS about 0.35), so an RMS below 1e-5 can only be silence.
    EXPECT_LT (rms (out), 1.0e-5) << "a muted input must give silence";

    // SIGTERM must lead to a normal exit with code 0 after the settings are stored.
    app->signal (SIGTERM);
    EXPECT_EQ (app->waitForExit (exitTimeoutMs), 0) << app->log();

    const auto s = readSettings (home.settingsFile());
    expectAllKeysStored (s);
    // An empty audioSetup means no device choice was stored.
    EXPECT_EQ (s.at ("audioSetup"), "") << "no device was chosen explicitly";
    EXPECT_EQ (s.at ("shouldMuteInput"), "1");

    // The same path is live: unmuted, the tone comes through.
    auto edited = s;
    // Only the mute flag changes; every other value from the first run is written back, so the
    // second start reads the first run's settings.
    edited["shouldMuteInput"] = "0";
    writeSettings (home.settingsFile(), edited);

    // The same probe is reused; its connections ended with the old process, so connect is called
    // again.
    auto second = start ("unmuted");
    ASSERT_TRUE (probe.waitForAppPorts (startTimeoutMs));
    ASSERT_TRUE (probe.connect());
    const auto through = measure (probe);
    std::cout << "unmuted: output RMS " << rms (through) << ", "
              << dominantFrequency (through, probe.sampleRate()) << " Hz" << std::endl;
    EXPECT_GT (rms (through), 0.1);
    // Unshifted, the output peak must match the 440 Hz input within 1 Hz.
    EXPECT_NEAR (dominantFrequency (through, probe.sampleRate()), toneHz, 1.0);

    // SIGINT must save too, shown by the mute flag being written back as 0.
    second->signal (SIGINT);
    EXPECT_EQ (second->waitForExit (exitTimeoutMs), 0) << second->log();
    EXPECT_EQ (readSettings (home.settingsFile()).at ("shouldMuteInput"), "0");
}

TEST_F (AppEndToEnd, StoredSevenSemitonesShiftA440ToE659AndSurviveBufferSizeChanges)
{
    // Only the mute flag and the processor state are stored; every other key starts at its
    // default.
    writeSettings (home.settingsFile(), { { "shouldMuteInput", "0" },
                                          { "filterState", makeFilterState ({ { "semitones", 7.0f } }) } });
    auto app = start ("shifted");

    JackProbe probe (toneHz);
    ASSERT_TRUE (probe.ok());
    ASSERT_TRUE (probe.waitForAppPorts (startTimeoutMs)) << app->log();
    ASSERT_TRUE (probe.connect());

    const auto out = measure (probe);
    EXPECT_GT (rms (out), 0.05);
    const auto f = dominantFrequency (out, probe.sampleRate());
    std::cout << "measured " << f << " Hz at " << currentJackBufferSize() << " frames" << std::endl;
    // The 1 Hz tolerance is far tighter than the gaps to the neighbouring semitones, about 37 Hz
    // below and 39 Hz above.
    EXPECT_NEAR (f, fifthAboveHz, 1.0);

    // The server is shared: give it back its period whatever happens here.
    struct RestorePeriod
    {
        // Captured at construction, before any change, so the destructor restores the original
        // period even when an ASSERT returns early.
        int frames = currentJackBufferSize();
        ~RestorePeriod() { setJackBufferSize (frames); }
    } restore;

    // Doubles, halves, then returns to the original period, for example 256, 512, 128, 256 frames;
    // each change must leave the app running and the pitch unchanged.
    for (const int frames : { restore.frames * 2, restore.frames / 2, restore.frames })
    {
        ASSERT_TRUE (setJackBufferSize (frames));
        const auto after = measure (probe);
        // ASSERT rather than EXPECT, because after a crash every later measurement would be
        // meaningless.
        ASSERT_TRUE (app->isRunning()) << "crashed after the period became " << frames << "\n" << app->log();
        EXPECT_GT (rms (after), 0.05) << frames;
        const auto fAfter = dominantFrequency (after, probe.sampleRate());
        std::cout << "measured " << fAfter << " Hz at " << frames << " frames" << std::endl;
        EXPECT_NEAR (fAfter, fifthAboveHz, 1.0) << frames;
    }

    app->signal (SIGTERM);
    EXPECT_EQ (app->waitForExit (exitTimeoutMs), 0) << app->log();
    // The 7-semitone value read at start must be stored again unchanged on exit.
    EXPECT_EQ (decodeFilterState (readSettings (home.settingsFile()).at ("filterState"))["semitones"], 7.0f);
}

TEST_F (AppEndToEnd, CloseRequestStoresAllKeysAndARestartRestoresStateAndPosition)
{
    // Without a window manager JUCE only honours WM_DELETE_WINDOW when the
    // protocol atoms exist before it starts.
    createWindowManagerAtoms();

    // Multi-line XML with a declaration; the app must store it back as one line without the
    // header, which expectAllKeysStored checks.
    const juce::String handWrittenSetup =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\"\n"
        "             audioInputDeviceName=\"system\" audioDeviceRate=\"48000.0\"/>\n";

    writeSettings (home.settingsFile(), { { "shouldMuteInput", "0" },
                                          { "posX", "123" }, { "posY", "145" },
                                          { "audioSetup", handWrittenSetup },
                                          { "filterState", makeFilterState ({ { "semitones", 7.0f }, { "mix", 80.0f } }) } });

    WindowInfo w;
    auto app = start ("close", &w);
    // The stored position must be applied to the window at start.
    EXPECT_EQ (w.x, 123);
    EXPECT_EQ (w.y, 145);

    // The product logo is the window icon.
    // (It is set just after the window is mapped.)
    auto iconSize = windowIconSize (w.id);
    // Polls up to 200 times at 50 ms, about 10 s, because windowIconSize returns the origin while
    // the icon property is absent.
    for (int i = 0; i < 200 && iconSize.isOrigin(); ++i)
    {
        juce::Thread::sleep (50);
        iconSize = windowIconSize (w.id);
    }
    EXPECT_EQ (iconSize, juce::Point<int> (512, 512));

    // Window picture for inspection.
    juce::Thread::sleep (500);
    // HALVERN_BINARY_DIR names the build tree; the picture is written there under
    // tests/standalone.
    const auto shot = juce::File (HALVERN_BINARY_DIR).getChildFile ("tests/standalone/halvern_window.png");
    EXPECT_TRUE (saveScreenshot (shot));

    // Sends WM_DELETE_WINDOW the way a window manager would, which relies on the atoms created
    // above.
    sendCloseRequest (w.id);
    EXPECT_EQ (app->waitForExit (exitTimeoutMs), 0) << app->log();

    const auto s = readSettings (home.settingsFile());
    expectAllKeysStored (s);
    EXPECT_EQ (s.at ("posX"), "123");
    EXPECT_EQ (s.at ("posY"), "145");
    EXPECT_TRUE (s.at ("audioSetup").startsWith ("<DEVICESETUP")) << s.at ("audioSetup");
    EXPECT_TRUE (s.at ("audioSetup").contains ("deviceType=\"JACK\"")) << s.at ("audioSetup");
    const auto state = decodeFilterState (s.at ("filterState"));
    // count keeps a missing parameter from throwing in at(); the fallback 0 then fails the
    // comparison.
    EXPECT_EQ (state.count ("semitones") ? state.at ("semitones") : 0.0f, 7.0f);
    // mix gets a tolerance because it goes through the 0..1 parameter range and back.
    EXPECT_NEAR (state.count ("mix") ? state.at ("mix") : 0.0f, 80.0f, 0.01f);

    // Restart: same place, same sound.
    WindowInfo again;
    // This process reads the file that the first one wrote on close.
    auto restarted = start ("restart", &again);
    EXPECT_EQ (again.x, 123);
    EXPECT_EQ (again.y, 145);

    // The probe is created after the restart, so waitForAppPorts finds the new process's ports.
    JackProbe probe (toneHz);
    ASSERT_TRUE (probe.waitForAppPorts (startTimeoutMs));
    ASSERT_TRUE (probe.connect());
    const auto out = measure (probe);
    EXPECT_GT (rms (out), 0.05);
    EXPECT_NEAR (dominantFrequency (out, probe.sampleRate()), fifthAboveHz, 1.0);

    restarted->signal (SIGTERM);
    EXPECT_EQ (restarted->waitForExit (exitTimeoutMs), 0) << restarted->log();
}

TEST_F (AppEndToEnd, SecondCopyExitsAtOnceAndLeavesTheSettingsFileByteIdentical)
{
    // No filterState or audioSetup is stored; if the second copy added any key, the byte
    // comparison would catch it.
    writeSettings (home.settingsFile(), { { "shouldMuteInput", "1" }, { "posX", "40" }, { "posY", "60" } });
    auto first = start ("first-copy");

    juce::MemoryBlock before;
    // Snapshot taken once the first copy's window is shown.
    ASSERT_TRUE (home.settingsFile().loadFileAsData (before));

    // Built directly rather than through start(), since this copy must never show a window.
    AppProcess second (home, "second-copy");
    const auto code = second.waitForExit (exitTimeoutMs);
    // -1 is waitForExit's timeout result; the exit code itself must be 1.
    EXPECT_NE (code, -1) << "the second copy did not exit";
    EXPECT_EQ (code, 1) << second.log();
    EXPECT_TRUE (second.log().contains ("already running")) << second.log();

    juce::MemoryBlock after;
    ASSERT_TRUE (home.settingsFile().loadFileAsData (after));
    // MemoryBlock equality compares the raw bytes, so any rewrite of the file fails, even one with
    // the same values.
    EXPECT_EQ (before, after);
    EXPECT_TRUE (first->isRunning());

    first->signal (SIGTERM);
    EXPECT_EQ (first->waitForExit (exitTimeoutMs), 0) << first->log();
}

// Damaged settings: the program starts with the defaults for what it cannot
// use, keeps the input muted whatever the stored choice, says on stderr what
// it ignored, and quits normally, leaving a settings file it can read.
TEST_F (AppEndToEnd, DamagedSettingsStartMutedWithDefaultsAndSayWhatWasIgnored)
{
    // A state block that made the reader loop for ever, in the stored form.
    juce::MemoryOutputStream loopBlock;
    // convertFromBase64 returns false on malformed input, so a failure here means the test data
    // itself is broken.
    ASSERT_TRUE (juce::Base64::convertFromBase64 (loopBlock, "VkMyIQsAAAA8YT48P3g/PmI8L2E+AA=="));
    const auto sevenSemitones = makeFilterState ({ { "semitones", 7.0f } });

    // Each case writes one kind of damage, names the message expected in the log, and gives the
    // semitone value that must be stored after exit.
    const struct
    {
        const char* name;
        std::function<void (const juce::File&)> write;
        const char* message;
        // 0 where the stored state is dropped and defaults apply, 7 where only the audio set-up is
        // damaged.
        float semitonesAfter;
    } cases[] =
    {
        { "not-xml",
          [] (const juce::File& f)
          {
              f.getParentDirectory().createDirectory();
              // Two non-text bytes and then 30000 unclosed nested tags, so the file does not
              // parse; the unmute request inside it must not be honoured.
              std::string bytes ("\x01\x80<PROPERTIES><VALUE name=\"shouldMuteInput\" val=\"0\"/>");
              for (int i = 0; i < 30000; ++i)
                  bytes += "<a>";
              f.replaceWithData (bytes.data(), bytes.size());
          },
          "ignored the settings file", 0.0f },
        { "filter-state-count",
          [&] (const juce::File& f)
          {
              // Every case asks for an unmuted input; the damage alone must keep the input muted.
              writeSettings (f, { { "shouldMuteInput", "0" }, { "filterState", "-1.AAAA" } });
          },
          "ignored the stored processor state", 0.0f },
        { "filter-state-block",
          [&] (const juce::File& f)
          {
              writeSettings (f, { { "shouldMuteInput", "0" }, { "filterState", loopBlock.getMemoryBlock().toBase64Encoding() } });
          },
          "ignored the stored processor state", 0.0f },
        { "audio-setup",
          [&] (const juce::File& f)
          {
              // The set-up XML is cut off inside an attribute while the filter state is valid, so
              // only the set-up is ignored and the 7 semitones survive.
              writeSettings (f, { { "shouldMuteInput", "0" }, { "audioSetup", "<DEVICESETUP deviceType=\"JA" },
                                  { "filterState", sevenSemitones } });
          },
          "ignored the stored audio device set-up", 7.0f },
    };

    // One probe serves all cases; each new app process gets new connections.
    JackProbe probe (toneHz);
    ASSERT_TRUE (probe.ok());

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Deleting first makes each case write a whole new file instead of merging with the
        // previous case's file.
        home.settingsFile().deleteFile();
        c.write (home.settingsFile());

        auto app = start (juce::String ("damaged-") + c.name);
        ASSERT_TRUE (probe.waitForAppPorts (startTimeoutMs)) << app->log();
        ASSERT_TRUE (probe.connect());
        const auto out = measure (probe);
        // The input must stay muted even though every case stores shouldMuteInput 0.
        EXPECT_LT (rms (out), 1.0e-5) << "the input must stay muted";

        app->signal (SIGTERM);
        EXPECT_EQ (app->waitForExit (exitTimeoutMs), 0) << app->log();
        EXPECT_TRUE (app->log().contains (c.message)) << app->log();

        const auto s = readSettings (home.settingsFile());
        expectAllKeysStored (s);
        // On exit the mute flag is written as 1, replacing the damaged file's 0.
        EXPECT_EQ (s.at ("shouldMuteInput"), "1");
        const auto state = decodeFilterState (s.at ("filterState"));
        // -100 stands for a missing semitones parameter, so a missing value fails whether 0 or 7
        // is expected.
        EXPECT_EQ (state.count ("semitones") ? state.at ("semitones") : -100.0f, c.semitonesAfter);
    }
}
