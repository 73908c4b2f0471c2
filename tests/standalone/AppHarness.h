#pragma once

// Drives the real application binary: its process, its settings file, its
// window on the X display and its JACK ports.

#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

namespace e2e
{

// A fresh HOME, XDG_CONFIG_HOME and XDG_RUNTIME_DIR under /tmp, removed at the
// end. The runtime folder holds the one-copy lock, so copies started from one
// TempHome count as one user's.
struct TempHome
{
    TempHome();
    ~TempHome();

    juce::File home, config, runtime;
    juce::File settingsFile() const { return config.getChildFile ("Brisvane/Halvern_app.cfg"); }
};

class AppProcess
{
public:
    // Runs the application, or the given command (an X server, a window
    // manager), with stdout and stderr in <home>/<name>.log. env adds or
    // replaces variables; an empty value removes one.
    AppProcess (const TempHome& home, const juce::String& name,
                const std::map<std::string, std::string>& env = {}, std::vector<std::string> command = {});
    ~AppProcess();   // SIGKILL if still running

    pid_t pid() const { return child; }
    bool isRunning();
    void signal (int sig);
    // Exit code, or -1000 - signal number, or -1 on time-out.
    int waitForExit (int timeoutMs);
    juce::String log() const { return logFile.loadFileAsString(); }

private:
    pid_t child = -1;
    int status = 0;
    bool exited = false;
    juce::File logFile;
};

// An X server with openbox, made the display of this test program (and of
// the programs it starts) for the life of the object; both stopped by PID.
// `problem` says what failed, empty when the desktop is up.
class OwnDesktop
{
public:
    explicit OwnDesktop (const TempHome& home);
    ~OwnDesktop();

    juce::String problem;

private:
    std::unique_ptr<AppProcess> xserver, wm;
    std::string previousDisplay;
};

// Settings file access in the application's own format.
std::map<juce::String, juce::String> readSettings (const juce::File& file);
void writeSettings (const juce::File& file, const std::map<juce::String, juce::String>& values);

// A state block of the product processor with the given parameter values
// (real units), as base-64 text for "filterState".
juce::String makeFilterState (const std::map<juce::String, float>& values);
// The parameter values (real units) inside a state block; empty when the block is not valid.
std::map<juce::String, float> decodeFilterState (const juce::String& base64);

// The application's top-level X window.
struct WindowInfo
{
    unsigned long id = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

void createWindowManagerAtoms();
// A window-list property of the root window (empty when unset or no display).
std::vector<unsigned long> rootWindowProperty (const char* property);
// The window manager's _NET_ACTIVE_WINDOW (0 when unset or no display).
unsigned long activeWindow();
// The window manager's _NET_CLIENT_LIST_STACKING, bottom first.
std::vector<unsigned long> stackingOrder();
// The visible window titled "Halvern" that belongs to the process pid.
bool findAppWindow (WindowInfo& info, long pid, int timeoutMs);
void sendCloseRequest (unsigned long window);
bool saveScreenshot (const juce::File& png);
// Width and height of the window's _NET_WM_ICON, or 0 x 0 without one.
juce::Point<int> windowIconSize (unsigned long window);

// A JACK client that feeds a sine into Halvern's inputs and records its outputs.
class JackProbe
{
public:
    explicit JackProbe (double toneHz, float amplitude = 0.5f);
    ~JackProbe();

    bool ok() const { return client != nullptr; }
    bool waitForAppPorts (int timeoutMs);
    bool connect();
    // Records the left output for the given time.
    std::vector<float> record (double seconds);
    double sampleRate() const;
    // The tone's amplitude from the next JACK period on.
    void setAmplitude (float amplitude);

private:
    int process (unsigned int nframes);

    struct Impl;
    void* client = nullptr;
    std::unique_ptr<Impl> impl;
};

// Set the JACK server's period (jack_bufsize).
bool setJackBufferSize (int frames);
int currentJackBufferSize();

double rms (const std::vector<float>& x);
// Frequency of the strongest spectral peak, interpolated between bins: the median of
// the estimates of every full 32768-sample window of the recording.
double dominantFrequency (const std::vector<float>& x, double sampleRate);

} // namespace e2e
