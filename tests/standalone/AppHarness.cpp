/*
 * Provides the helpers the end-to-end tests use to run the application and observe it from
 * outside. A throwaway home supplies the config and runtime folders, and child processes are
 * launched with those folders in their environment and their output captured in a log. Settings
 * are read and written as XML property files, and processor state blocks are built and checked
 * with a real DetuneProcessor. The X helpers open a display connection per call, except
 * createWindowManagerAtoms, which keeps one for the whole program. JackProbe plays a sine and
 * records the output, and its real-time callback and record() share the buffer only through the
 * atomic wanted and written counters.
 */
#include "tests/standalone/AppHarness.h"
#include "tests/common/WaitUntil.h"

#include "engine/DetuneProcessor.h"
#include "framework/SettingsOptions.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_dsp/juce_dsp.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <jack/jack.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// The parent's environment, copied into each child with the overrides applied.
extern char** environ;

#ifndef HALVERN_APP_PATH
 #error "HALVERN_APP_PATH must name the application binary"
#endif

namespace e2e
{

//==============================================================================
TempHome::TempHome()
{
    // mkdtemp replaces the XXXXXX in place and creates the folder with owner-only access.
    char pattern[] = "/tmp/halvern-e2e-XXXXXX";
    home = juce::File (juce::String (mkdtemp (pattern)));
    config = home.getChildFile ("config");
    config.createDirectory();
    runtime = home.getChildFile ("runtime");
    // mkdir with mode 0700, because an XDG runtime folder must be private to its owner.
    mkdir (runtime.getFullPathName().toRawUTF8(), 0700);
}

TempHome::~TempHome()
{
    // Removes everything the app and the tests wrote, logs included.
    home.deleteRecursively();
}

//==============================================================================
AppProcess::AppProcess (const TempHome& home, const juce::String& name,
                        const std::map<std::string, std::string>& extraEnv, std::vector<std::string> command)
{
    // The log lies inside the temporary home, so it goes away with TempHome.
    logFile = home.home.getChildFile (name + ".log");

    // try_emplace keeps any value the caller gave in extraEnv, so callers can replace HOME or the
    // XDG folders.
    auto overrides = extraEnv;
    overrides.try_emplace ("HOME", home.home.getFullPathName().toStdString());
    overrides.try_emplace ("XDG_CONFIG_HOME", home.config.getFullPathName().toStdString());
    overrides.try_emplace ("XDG_RUNTIME_DIR", home.runtime.getFullPathName().toStdString());

    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const std::string s (*e);
        const auto variable = s.substr (0, s.find ('='));
        // Overridden variables are dropped here so each appears once; TSAN_OPTIONS is rebuilt
        // below.
        if (overrides.count (variable) == 0 && variable != "TSAN_OPTIONS")
            env.push_back (s);
    }
    // An override with an empty value is not passed at all, which removes the inherited variable
    // from the child.
    for (const auto& [key, value] : overrides)
        if (! value.empty())
            env.push_back (key + "=" + value);

    // Under ThreadSanitizer the application reports races in JUCE's JACK
    // device that are not ours; every other report still fails its exit code.
    std::string tsan = "suppressions=" HALVERN_SOURCE_DIR "/tests/standalone/tsan-jack.supp";
    // Inherited ThreadSanitizer options are kept and the suppression file is appended.
    if (const char* existing = std::getenv ("TSAN_OPTIONS"))
        tsan = std::string (existing) + " " + tsan;
    env.push_back ("TSAN_OPTIONS=" + tsan);

    // execvpe needs null-terminated char* arrays; the pointers refer into env and command, whose
    // memory fork copies into the child.
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back (s.data());
    envp.push_back (nullptr);

    // Without a command the application under test is run.
    if (command.empty())
        command.push_back (HALVERN_APP_PATH);

    std::vector<char*> argv;
    for (auto& a : command) argv.push_back (a.data());
    argv.push_back (nullptr);
    const auto log = logFile.getFullPathName().toStdString();

    // Everything is prepared before fork, so the child only calls prctl, open, dup2, close and
    // exec.
    child = fork();

    if (child == 0)
    {
        // Never outlive the test program, whatever ends it.
        prctl (PR_SET_PDEATHSIG, SIGKILL);
        // stdout and stderr both go to the log, truncated for each new process; if open fails the
        // child keeps the parent's streams.
        const int fd = open (log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
        {
            dup2 (fd, 1);
            dup2 (fd, 2);
            close (fd);
        }
        execvpe (argv[0], argv.data(), envp.data());
        // Exit code 127 marks a failed exec, as shells use it.
        _exit (127);
    }
}

AppProcess::~AppProcess()
{
    // A child still running is killed outright, then reaped so it does not linger as a zombie.
    if (isRunning())
    {
        ::kill (child, SIGKILL);
        waitForExit (10000);
    }
}

bool AppProcess::isRunning()
{
    // Once the child is reaped, waitpid is not called again: status already holds the result, and
    // the pid may be reused.
    if (child <= 0 || exited)
        return false;

    // WNOHANG polls without blocking; on exit the status is kept for waitForExit.
    if (waitpid (child, &status, WNOHANG) == child)
        exited = true;

    return ! exited;
}

void AppProcess::signal (int sig)
{
    // Only a child not yet reaped is signalled, so a reused pid is never hit.
    if (isRunning())
        ::kill (child, sig);
}

int AppProcess::waitForExit (int timeoutMs)
{
    // Polls every 20 ms until the child is reaped or this deadline passes.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (isRunning())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return -1;
        juce::Thread::sleep (20);
    }

    // -1 too when fork failed and there is no child.
    if (child <= 0)
        return -1;

    // A normal exit gives its code; death by a signal gives -1000 minus the signal number, so
    // SIGKILL (9) yields -1009 and never collides with exit codes or -1.
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1000 - WTERMSIG (status);
}

//==============================================================================
static juce::PropertiesFile::Options fileOptions()
{
    juce::PropertiesFile::Options o;
    o.storageFormat = juce::PropertiesFile::storeAsXML;
    // A negative delay means the file is saved only when save() is called explicitly.
    o.millisecondsBeforeSaving = -1;
    return o;
}

std::map<juce::String, juce::String> readSettings (const juce::File& file)
{
    std::map<juce::String, juce::String> result;
    // Constructing the PropertiesFile loads the file; a missing file gives an empty map.
    juce::PropertiesFile props (file, fileOptions());
    const auto& all = props.getAllProperties();

    for (int i = 0; i < all.size(); ++i)
        result[all.getAllKeys()[i]] = all.getAllValues()[i];

    return result;
}

void writeSettings (const juce::File& file, const std::map<juce::String, juce::String>& values)
{
    // Ensures the folder exists before the file is saved into it.
    file.getParentDirectory().createDirectory();
    juce::PropertiesFile props (file, fileOptions());

    // Keys not in values keep whatever an existing file already holds, since the constructor
    // loaded it.
    for (const auto& [k, v] : values)
        props.setValue (k, v);

    props.save();
}

//==============================================================================
static juce::RangedAudioParameter* findParam (juce::AudioProcessor& p, const juce::String& id)
{
    // Only ranged parameters have an ID and a value conversion, so the others are skipped.
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            if (ranged->getParameterID() == id)
                return ranged;

    return nullptr;
}

juce::String makeFilterState (const std::map<juce::String, float>& values)
{
    // A fresh processor starts at its defaults, so parameters not named in values keep their
    // defaults in the block; unknown IDs are ignored.
    DetuneProcessor p;

    for (const auto& [id, v] : values)
        if (auto* param = findParam (p, id))
            param->setValueNotifyingHost (param->convertTo0to1 (v));

    // Lets work queued on the message thread run for 100 ms before the state is read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block.toBase64Encoding();
}

std::map<juce::String, float> decodeFilterState (const juce::String& base64)
{
    juce::MemoryBlock block;

    // 9 bytes is the fixed overhead: a 4-byte tag, a 4-byte little-endian length and a final zero
    // byte.
    if (! block.fromBase64Encoding (base64) || block.getSize() < 9)
        return {};

    const auto* bytes = static_cast<const char*> (block.getData());
    const auto count = (juce::uint32) juce::ByteOrder::littleEndianInt (bytes + 4);

    // The stored length must cover exactly the bytes between header and terminator; a 50-byte
    // block, for example, must declare 41.
    if (std::memcmp (bytes, "VC2!", 4) != 0 || count != block.getSize() - 9 || bytes[block.getSize() - 1] != 0)
        return {};

    // The block must also parse as XML before a processor is asked to load it.
    if (juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize()) == nullptr)
        return {};

    // Loading into a fresh processor and reading every parameter back gives real-unit values, with
    // defaults for parameters absent from the block.
    DetuneProcessor p;
    p.setStateInformation (block.getData(), (int) block.getSize());

    std::map<juce::String, float> result;
    for (auto* param : p.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (param))
            result[ranged->getParameterID()] = ranged->convertFrom0to1 (ranged->getValue());

    return result;
}

//==============================================================================
namespace
{
// Windows come and go while we look at them: an X error must not end the
// test program, which Xlib's default handler does.
int ignoreXError (::Display*, XErrorEvent*) { return 0; }

struct DisplayConnection
{
    // Each connection installs the process-wide handler again, replacing Xlib's default, which
    // exits.
    DisplayConnection() : display (XOpenDisplay (nullptr)) { XSetErrorHandler (ignoreXError); }
    ~DisplayConnection() { if (display != nullptr) XCloseDisplay (display); }
    ::Display* display;
};

long windowPid (::Display* d, ::Window w)
{
    // With only_if_exists set, the atom is None when no client ever named _NET_WM_PID, and then no
    // pid can match.
    const auto atom = XInternAtom (d, "_NET_WM_PID", True);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    // Reads one 32-bit item; Xlib returns format-32 data as an array of long, hence the unsigned
    // long read.
    if (atom == None
        || XGetWindowProperty (d, w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) != Success
        || data == nullptr)
        return -1;

    // -1 when the property holds no item.
    const auto pid = count == 1 ? (long) *reinterpret_cast<const unsigned long*> (data) : -1L;
    XFree (data);
    return pid;
}

// Other test programs show windows titled "Halvern" too: only the one of our
// process counts.
bool findNamed (::Display* d, ::Window w, WindowInfo& info, int depth, long pid)
{
    // JUCE names its windows with a UTF-8 text property.
    XTextProperty prop {};
    juce::String title;

    // XGetWMName returns non-zero on success.
    if (XGetWMName (d, w, &prop) != 0 && prop.value != nullptr)
    {
        char** list = nullptr;
        int count = 0;

        if (Xutf8TextPropertyToTextList (d, &prop, &list, &count) == Success && count > 0)
            title = juce::String::fromUTF8 (list[0]);

        if (list != nullptr)
            XFreeStringList (list);

        XFree (prop.value);
    }

    {
        // Title and pid must both match, and only a viewable window counts; otherwise the search
        // goes on into the children.
        const bool match = title == "Halvern" && windowPid (d, w) == pid;

        XWindowAttributes a {};
        if (match && XGetWindowAttributes (d, w, &a) != 0 && a.map_state == IsViewable)
        {
            ::Window child = 0;
            int rx = 0, ry = 0;
            // Position in root-window coordinates, the same space as the stored posX and posY.
            XTranslateCoordinates (d, w, DefaultRootWindow (d), 0, 0, &rx, &ry, &child);
            // The id is stored as unsigned long so callers can pass it back without Xlib types.
            info = { (unsigned long) w, rx, ry, a.width, a.height };
            return true;
        }
    }

    // Children are searched only from windows at depth 2 or less, so windows up to three levels
    // below the root are examined.
    if (depth > 2)
        return false;

    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    if (XQueryTree (d, w, &root, &parent, &children, &n) == 0)
        return false;

    bool found = false;
    // Stops at the first match.
    for (unsigned int i = 0; i < n && ! found; ++i)
        found = findNamed (d, children[i], info, depth + 1, pid);

    if (children != nullptr)
        XFree (children);

    return found;
}
} // namespace

void createWindowManagerAtoms()
{
    // Xvfb forgets its atoms when its last client disconnects, so this
    // connection stays open for the rest of the test program.
    static DisplayConnection keeper;
    if (keeper.display == nullptr)
        return;

    // only_if_exists False creates each atom; XSync makes sure the server holds them before the
    // app starts.
    XInternAtom (keeper.display, "WM_PROTOCOLS", False);
    XInternAtom (keeper.display, "WM_DELETE_WINDOW", False);
    XInternAtom (keeper.display, "WM_TAKE_FOCUS", False);
    XSync (keeper.display, False);
}

std::vector<unsigned long> rootWindowProperty (const char* property)
{
    DisplayConnection c;
    std::vector<unsigned long> result;
    // With only_if_exists set, a property never named on this server gives an empty list.
    const auto atom = c.display != nullptr ? XInternAtom (c.display, property, True) : None;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;

    // Reads up to 4096 window ids from the root window.
    if (atom == None
        || XGetWindowProperty (c.display, DefaultRootWindow (c.display), atom, 0, 4096, False, XA_WINDOW,
                               &type, &format, &count, &remaining, &data) != Success
        || data == nullptr)
        return result;

    // Only 32-bit data is accepted; any other format gives an empty list.
    if (format == 32)
    {
        const auto* ids = reinterpret_cast<const unsigned long*> (data);
        result.assign (ids, ids + count);
    }

    XFree (data);
    return result;
}

unsigned long activeWindow()
{
    const auto list = rootWindowProperty ("_NET_ACTIVE_WINDOW");
    // 0 when no active window is recorded.
    return list.empty() ? 0 : list.front();
}

std::vector<unsigned long> stackingOrder()
{
    return rootWindowProperty ("_NET_CLIENT_LIST_STACKING");
}

bool findAppWindow (WindowInfo& info, long pid, int timeoutMs)
{
    DisplayConnection c;
    if (c.display == nullptr)
        return false;

    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    // do-while searches at least once, even with a zero timeout.
    do
    {
        if (findNamed (c.display, DefaultRootWindow (c.display), info, 0, pid))
            return true;

        juce::Thread::sleep (50);
    }
    while (juce::Time::getMillisecondCounter() < end);

    return false;
}

void sendCloseRequest (unsigned long window)
{
    DisplayConnection c;
    if (c.display == nullptr)
        return;

    // A WM_PROTOCOLS client message carrying WM_DELETE_WINDOW in data.l[0] asks the window to
    // close, as a window manager does.
    XEvent ev {};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = (::Window) window;
    ev.xclient.message_type = XInternAtom (c.display, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = (long) XInternAtom (c.display, "WM_DELETE_WINDOW", False);
    ev.xclient.data.l[1] = CurrentTime;
    // With no event mask the event goes to the client that created the window.
    XSendEvent (c.display, (::Window) window, False, NoEventMask, &ev);
    // XSync flushes the event before the connection is closed.
    XSync (c.display, False);
}

juce::Point<int> windowIconSize (unsigned long window)
{
    DisplayConnection c;
    if (c.display == nullptr)
        return {};

    Atom type = 0;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // _NET_WM_ICON begins with the width and height; only those two values are read.
    const auto atom = XInternAtom (c.display, "_NET_WM_ICON", True);

    if (atom == None
        || XGetWindowProperty (c.display, (::Window) window, atom, 0, 2, False, XA_CARDINAL,
                               &type, &format, &count, &remaining, &data) != Success
        || data == nullptr)
        return {};

    juce::Point<int> size;
    // The origin stays when the icon is missing or malformed, which callers poll on.
    if (format == 32 && count == 2)
    {
        const auto* values = reinterpret_cast<const unsigned long*> (data);
        size = { (int) values[0], (int) values[1] };
    }

    XFree (data);
    return size;
}

bool saveScreenshot (const juce::File& png)
{
    DisplayConnection c;
    if (c.display == nullptr)
        return false;

    const auto root = DefaultRootWindow (c.display);
    XWindowAttributes a {};
    XGetWindowAttributes (c.display, root, &a);

    // Grabs the whole root window, that is the full screen.
    auto* x = XGetImage (c.display, root, 0, 0, (unsigned int) a.width, (unsigned int) a.height, AllPlanes, ZPixmap);
    if (x == nullptr)
        return false;

    juce::Image image (juce::Image::RGB, a.width, a.height, false);
    {
        juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int py = 0; py < a.height; ++py)
            for (int px = 0; px < a.width; ++px)
            {
                // Reads red, green and blue from bits 16 to 23, 8 to 15 and 0 to 7 of each pixel
                // value.
                const auto v = XGetPixel (x, px, py);
                pixels.setPixelColour (px, py, juce::Colour ((juce::uint8) ((v >> 16) & 0xff),
                                                             (juce::uint8) ((v >> 8) & 0xff),
                                                             (juce::uint8) (v & 0xff)));
            }
    }
    XDestroyImage (x);

    // Deleted first because FileOutputStream appends to an existing file.
    png.deleteFile();
    juce::FileOutputStream out (png);
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

//==============================================================================
struct JackProbe::Impl
{
    jack_port_t* toneOut[2] {};
    jack_port_t* recordIn = nullptr;
    double phase = 0.0, increment = 0.0;
    std::atomic<float> amplitude { 0.5f };
    // Sized once in the constructor, so the callback never allocates.
    std::vector<float> recorded;
    // wanted is the sample count record() asks for, written how many the callback has copied;
    // copying happens only while written is below wanted.
    std::atomic<size_t> wanted { 0 }, written { 0 };
};

JackProbe::JackProbe (double toneHz, float amplitude)
    : impl (std::make_unique<Impl>())
{
    jack_status_t status {};
    // JackNoStartServer fails instead of starting a server; a failed open leaves client null,
    // which sampleRate and the destructor check.
    auto* c = jack_client_open ("halvern_probe", JackNoStartServer, &status);
    if (c == nullptr)
        return;

    impl->amplitude = amplitude;
    // Phase step per sample; 440 Hz at 48 kHz gives 2π·440/48000, about 0.0576 radians.
    impl->increment = juce::MathConstants<double>::twoPi * toneHz / (double) jack_get_sample_rate (c);
    // Ten seconds of buffer, the upper limit for one record() call.
    impl->recorded.resize ((size_t) jack_get_sample_rate (c) * 10);
    impl->toneOut[0] = jack_port_register (c, "tone_1", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    impl->toneOut[1] = jack_port_register (c, "tone_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    impl->recordIn = jack_port_register (c, "record", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // The captureless lambda converts to a C callback and gets this as its argument, so the probe
    // must stay at its address while the client is active.
    jack_set_process_callback (c, [] (jack_nframes_t n, void* arg) { return static_cast<JackProbe*> (arg)->process (n); }, this);

    if (jack_activate (c) != 0)
    {
        jack_client_close (c);
        return;
    }

    // client is set only after a successful activation.
    client = c;
}

JackProbe::~JackProbe()
{
    if (client != nullptr)
    {
        auto* c = static_cast<jack_client_t*> (client);
        // Deactivating first stops the callback before the client is closed and impl is destroyed.
        jack_deactivate (c);
        jack_client_close (c);
    }
}

int JackProbe::process (unsigned int nframes)
{
    auto* l = static_cast<float*> (jack_port_get_buffer (impl->toneOut[0], nframes));
    auto* r = static_cast<float*> (jack_port_get_buffer (impl->toneOut[1], nframes));

    for (unsigned int i = 0; i < nframes; ++i)
    {
        // Both outputs carry the same sine.
        l[i] = r[i] = impl->amplitude.load (std::memory_order_relaxed) * (float) std::sin (impl->phase);
        // fmod keeps the phase within one turn, so precision does not degrade over long runs.
        impl->phase = std::fmod (impl->phase + impl->increment, juce::MathConstants<double>::twoPi);
    }

    const auto wanted = impl->wanted.load();
    auto pos = impl->written.load();

    if (pos < wanted)
    {
        const auto* in = static_cast<const float*> (jack_port_get_buffer (impl->recordIn, nframes));
        // Copies no more than the missing samples; with 100 remaining in a 256-frame period, only
        // 100 are copied.
        const auto n = std::min ((size_t) nframes, wanted - pos);
        std::copy (in, in + n, impl->recorded.begin() + (std::ptrdiff_t) pos);
        // Published after the copy, so record() only ever sees filled samples.
        impl->written.store (pos + n);
    }

    return 0;
}

void JackProbe::setAmplitude (float amplitude)
{
    impl->amplitude = amplitude;
}

double JackProbe::sampleRate() const
{
    // 0 without a client, so record() then asks for no samples.
    return client != nullptr ? (double) jack_get_sample_rate (static_cast<jack_client_t*> (client)) : 0.0;
}

bool JackProbe::waitForAppPorts (int timeoutMs)
{
    auto* c = static_cast<jack_client_t*> (client);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (juce::Time::getMillisecondCounter() < end)
    {
        // Both the input side and the output side must exist before connect() is tried.
        if (jack_port_by_name (c, "Halvern:in_2") != nullptr && jack_port_by_name (c, "Halvern:out_1") != nullptr)
            return true;
        juce::Thread::sleep (50);
    }

    return false;
}

bool JackProbe::connect()
{
    auto* c = static_cast<jack_client_t*> (client);
    // Stops at the first failed connection; both inputs get the tone, and only out_1 is recorded.
    return jack_connect (c, "halvern_probe:tone_1", "Halvern:in_1") == 0
        && jack_connect (c, "halvern_probe:tone_2", "Halvern:in_2") == 0
        && jack_connect (c, "Halvern:out_1", "halvern_probe:record") == 0;
}

std::vector<float> JackProbe::record (double seconds)
{
    // Capped at the buffer's ten seconds.
    const auto n = std::min ((size_t) (seconds * sampleRate()), impl->recorded.size());
    // written is reset before wanted is raised, so the callback starts copying at position 0.
    impl->written = 0;
    impl->wanted = n;

    // The dummy driver runs in real time: allow generous slack.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) (seconds * 1000.0) + 10000;
    while (impl->written.load() < n && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (20);

    const auto got = impl->written.load();
    // Setting wanted back to 0 stops the copying before the samples are handed back.
    impl->wanted = 0;
    // Returns only what arrived, which is fewer samples after a timeout.
    return { impl->recorded.begin(), impl->recorded.begin() + (std::ptrdiff_t) got };
}

bool setJackBufferSize (int frames)
{
    jack_status_t status {};
    // A short-lived client used only for this server call; the probe is not involved.
    auto* c = jack_client_open ("halvern_bufsize", JackNoStartServer, &status);
    if (c == nullptr)
        return false;

    // The period changes for the whole server and for every client on it.
    const auto ok = jack_set_buffer_size (c, (jack_nframes_t) frames) == 0;
    jack_client_close (c);
    return ok;
}

int currentJackBufferSize()
{
    jack_status_t status {};
    auto* c = jack_client_open ("halvern_bufsize", JackNoStartServer, &status);
    if (c == nullptr)
        return 0;

    // 0 when no server is reachable, which the test SetUp relies on.
    const auto size = (int) jack_get_buffer_size (c);
    jack_client_close (c);
    return size;
}

//==============================================================================
double rms (const std::vector<float>& x)
{
    if (x.empty())
        return 0.0;

    double sum = 0.0;
    for (auto v : x)
        sum += (double) v * v;

    // A sine of amplitude 0.5 gives about 0.354, that is 0.5/√2.
    return std::sqrt (sum / (double) x.size());
}

namespace
{
// Frequency of the strongest peak of one Hann-weighted window, interpolated between bins.
double windowPeakFrequency (const float* x, int size, int order, double sampleRate)
{
    // Twice the window size, because JUCE's frequency-only transform works in place on a buffer of
    // 2·size.
    std::vector<float> data ((size_t) size * 2, 0.0f);
    for (int i = 0; i < size; ++i)
    {
        // Hann weight, 0 at both ends and 1 in the middle.
        const auto w = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float) i / (float) (size - 1));
        data[(size_t) i] = x[i] * w;
    }

    juce::dsp::FFT fft (order);
    // Only the non-negative frequencies are computed, which is all the search below reads.
    fft.performFrequencyOnlyForwardTransform (data.data(), true);

    // Bin 0 (DC) is skipped and the search stops below size/2 - 1, so peak - 1 and peak + 1 are
    // always valid bins.
    int peak = 1;
    for (int i = 2; i < size / 2 - 1; ++i)
        if (data[(size_t) i] > data[(size_t) peak])
            peak = i;

    // Parabolic interpolation on log magnitudes.
    const auto a = std::log ((double) data[(size_t) peak - 1] + 1e-20);
    const auto b = std::log ((double) data[(size_t) peak] + 1e-20);
    const auto c = std::log ((double) data[(size_t) peak + 1] + 1e-20);
    // Vertex of the parabola through the three log magnitudes, between -0.5 and +0.5 bins for a
    // true peak.
    const auto offset = 0.5 * (a - c) / (a - 2.0 * b + c);

    // One bin is sampleRate/size wide, for example 48000/32768, about 1.465 Hz, so 440 Hz lies
    // near bin 300.4.
    return ((double) peak + offset) * sampleRate / (double) size;
}
} // namespace

double dominantFrequency (const std::vector<float>& x, double sampleRate)
{
    constexpr int order = 15;
    // Windows of 32768 samples, about 0.68 s at 48 kHz.
    constexpr int size = 1 << order;

    const auto windows = (int) (x.size() / (size_t) size);
    // Fewer than 32768 samples give 0 Hz.
    if (windows == 0)
        return 0.0;

    // One estimate per full window, counted back from the end of the recording,
    // and their median: an xrun of a loaded machine spoils one window, not the result.
    std::vector<double> estimates;
    for (int w = 0; w < windows; ++w)
        estimates.push_back (windowPeakFrequency (x.data() + x.size() - (size_t) (w + 1) * size, size, order, sampleRate));

    std::sort (estimates.begin(), estimates.end());
    const auto mid = estimates.size() / 2;
    // The middle value for an odd count, the mean of the two middle values for an even count.
    return estimates.size() % 2 == 1 ? estimates[mid] : 0.5 * (estimates[mid - 1] + estimates[mid]);
}

//==============================================================================
namespace
{
constexpr int desktopTimeoutMs = 30000;

// With -displayfd 1, Xvfb writes the display number alone on a line to stdout, which is the log,
// so the first all-digit line is taken.
juce::String displayNumber (const juce::String& xserverLog)
{
    for (const auto& line : juce::StringArray::fromLines (xserverLog))
        if (line.isNotEmpty() && line.containsOnly ("0123456789"))
            return line;

    return {};
}
} // namespace

OwnDesktop::OwnDesktop (const TempHome& home)
{
    // -displayfd lets Xvfb choose a free display, and -noreset keeps its state when clients
    // disconnect.
    xserver = std::make_unique<AppProcess> (home, "xvfb", std::map<std::string, std::string> {},
        std::vector<std::string> { "Xvfb", "-displayfd", "1", "-screen", "0", "1280x1024x24",
                                   "-nolisten", "tcp", "-noreset", "+extension", "GLX" });

    juce::String number;
    // Polls the log until the number appears; on failure problem holds the log and DISPLAY is left
    // untouched.
    if (! waitUntil ([&] { number = displayNumber (xserver->log()); return number.isNotEmpty(); }, desktopTimeoutMs))
    {
        problem = "Xvfb did not start: " + xserver->log();
        return;
    }

    // The caller's DISPLAY is kept so the destructor can restore it.
    if (const char* previous = std::getenv ("DISPLAY"))
        previousDisplay = previous;

    // openbox stays connected, so the server keeps the atoms it names.
    setenv ("DISPLAY", (":" + number).toRawUTF8(), 1);

    // Waits until a client can actually open the new display.
    const bool reachable = waitUntil ([]
    {
        auto* d = XOpenDisplay (nullptr);
        if (d != nullptr)
            XCloseDisplay (d);
        return d != nullptr;
    }, desktopTimeoutMs);

    if (! reachable)
    {
        problem = "Xvfb does not answer on :" + number + ": " + xserver->log();
        return;
    }

    wm = std::make_unique<AppProcess> (home, "openbox", std::map<std::string, std::string> {},
                                       std::vector<std::string> { "openbox", "--sm-disable" });

    // openbox sets _NET_SUPPORTING_WM_CHECK on the root window once it manages the screen.
    if (! waitUntil ([] { return ! rootWindowProperty ("_NET_SUPPORTING_WM_CHECK").empty(); }, desktopTimeoutMs))
        problem = "openbox did not start on :" + number + ": " + wm->log() + "\nXvfb: " + xserver->log();
}

OwnDesktop::~OwnDesktop()
{
    // The window manager is stopped before the X server it is connected to.
    for (auto* p : { wm.get(), xserver.get() })
    {
        if (p != nullptr)
        {
            p->signal (SIGTERM);
            p->waitForExit (desktopTimeoutMs);   // SIGKILLed on destruction otherwise
        }
    }

    // An empty previousDisplay means DISPLAY was unset before the desktop started.
    if (previousDisplay.empty())
        unsetenv ("DISPLAY");
    else
        setenv ("DISPLAY", previousDisplay.c_str(), 1);
}

} // namespace e2e
