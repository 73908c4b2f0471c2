/*
 * Test support for the preset UI tests. It provides a processor that writes one factory preset and
 * counts the calls, and a desktop window holding the preset combo. It also builds XML documents
 * whose nesting a lexical scan misjudges, scopes out file-override capabilities, and offers
 * helpers that run the message loop, click components through their peer and answer modal alert
 * boxes from a timer. PresetFixture::SetUp points HOME and XDG_CONFIG_HOME into a fresh temporary
 * folder and builds the processor and host. makeManager must come after SetUp, because the manager
 * needs both. TearDown closes modals, destroys the manager, then the host, then the processor, and
 * restores the environment.
 */
#include "PresetTestSupport.h"

#include <X11/Xlib.h>
#include <algorithm>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

//==============================================================================
void FactoryProcessor::installFactoryPresets (const juce::File& folder)
{
    // installedInto keeps only the folder of the latest call.
    ++installCalls;
    installedInto = folder;

    // The preset holds the processor's current parameters under root tag "Halvern" with a fixed
    // uid, so tests can recognise this file among user presets.
    juce::XmlElement xml ("Halvern");
    storeParamsToXml (xml);
    xml.setAttribute ("uid", "{f0000000-0000-4000-8000-000000000001}");
    xml.setAttribute ("preset_name", "Factory Lead");
    xml.writeTo (folder.getChildFile ("Factory Lead.sp_preset"));
}

void FactoryProcessor::setNormalised (const juce::String& id, float value)
{
    // The value is normalised to 0..1; setValueNotifyingHost also notifies the parameter's
    // listeners, as host automation would.
    params.getParameter (id)->setValueNotifyingHost (value);
}

float FactoryProcessor::getNormalised (const juce::String& id)
{
    return params.getParameter (id)->getValue();
}

//==============================================================================
namespace
{
    // Returns an empty string when n is 0 or negative.
    std::string repeated (const std::string& s, int n)
    {
        std::string r;
        for (int i = 0; i < n; ++i)
            r += s;
        return r;
    }

    // open + (levels - 1) nested <a> with `inner` in the innermost + middle + closes.
    std::string nestedIn (const std::string& open, int levels, const std::string& middle = {},
                          const std::string& inner = {})
    {
        // Example: nestedIn (root, 3) gives root + "<a><a>" + inner + middle +
        // "</a></a></Halvern>", which elementDepth reads as 3; with levels 1 no <a> is added.
        return open + repeated ("<a>", levels - 1) + inner + middle + repeated ("</a>", levels - 1) + "</Halvern>";
    }
}

const std::vector<NestingTrick>& nestingTricks()
{
    static const std::string root = "<Halvern preset_name=\"q\">";
    // Forty opening <b> tags. Inside a quoted value, comment, CDATA or processing instruction they
    // are not elements, so only a scan that counts them anyway sees 40 extra levels.
    static const std::string hiddenTags = repeated ("<b>", 40);

    // In the quote cases the middle text repeats the prefix's quote character. A scanner that
    // takes that quote as opening a string reads every <a> in between as quoted text, while JUCE
    // reads the quotes as ordinary characters.
    static const std::vector<NestingTrick> tricks {
        { "plain", [] (int n) { return nestedIn (root, n); } },
        { "double-quoted > in a closing tag", [] (int n) { return nestedIn (root + "<x></x \">", n, "\" >"); } },
        { "single-quoted > in a closing tag", [] (int n) { return nestedIn (root + "<x></x '>", n, "' >"); } },
        { "quote in a comment between attributes",
          [] (int n) { return nestedIn ("<Halvern preset_name=\"q\" <!-- \" -->>", n, "\">"); } },
        { "quote in a processing instruction between attributes",
          [] (int n) { return nestedIn ("<Halvern preset_name=\"q\" <?p \" ?>>", n, "\">"); } },
        { "quote in a comment before the tag name",
          [] (int n) { return nestedIn ("< <!-- ' -->Halvern preset_name=\"q\">", n, "'>"); } },
        { "tags in a quoted attribute value",
          [] (int n) { return nestedIn ("<Halvern preset_name=\"q\" x=\"" + hiddenTags + "\" y='>'>", n); } },
        { "tags in a comment", [] (int n) { return nestedIn (root, n, {}, "<!--" + hiddenTags + "-->"); } },
        { "tags in CDATA", [] (int n) { return nestedIn (root, n, {}, "<![CDATA[" + hiddenTags + "]]>"); } },
        { "tags in a processing instruction", [] (int n) { return nestedIn (root, n, {}, "<?p " + hiddenTags + "?>"); } },
    };

    return tricks;
}

int elementDepth (const juce::XmlElement& xml)
{
    // Text children are skipped, so a leaf element returns 1 and <Halvern><a/></Halvern> returns
    // 2.
    int deepest = 0;
    for (auto* child : xml.getChildIterator())
        if (! child->isTextElement())
            deepest = std::max (deepest, elementDepth (*child));
    return deepest + 1;
}

//==============================================================================
HostEditor::HostEditor (juce::AudioProcessor& p) : juce::AudioProcessorEditor (p)
{
    addAndMakeVisible (combo);
    setSize (1000, 600);
    // With no style flags the editor gets its own peer, which click needs to deliver mouse events.
    addToDesktop (0);
    setVisible (true);
}

HostEditor::~HostEditor() = default;

void HostEditor::resized()
{
    combo.setBounds (300, 2, 300, 26);
}

//==============================================================================
ScopedFilePermissions::ScopedFilePermissions()
{
    // Version 3 of the capability interface uses two data words: capabilities 0 to 31 in data[0]
    // and 32 to 63 in data[1].
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};

    // On failure changed stays false, so the destructor does nothing.
    if (::syscall (SYS_capget, &header, data) != 0)
        return;

    saved[0] = data[0].effective;
    saved[1] = data[1].effective;

    // All three capabilities are below 32, so only data[0] needs changing.
    const unsigned int mask = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);

    // A process without these capabilities has nothing to drop and makes no capset call.
    if ((data[0].effective & mask) == 0)
        return;

    // Only the effective set is lowered; the permitted set keeps them, which lets the destructor
    // raise them again.
    data[0].effective &= ~mask;
    changed = ::syscall (SYS_capset, &header, data) == 0;
}

ScopedFilePermissions::~ScopedFilePermissions()
{
    if (! changed)
        return;

    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct data[2] {};
    ::syscall (SYS_capget, &header, data);
    // The current sets are read first so the permitted and inheritable words are written back
    // unchanged.
    data[0].effective = saved[0];
    data[1].effective = saved[1];
    ::syscall (SYS_capset, &header, data);
}

//==============================================================================
void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

bool pumpUntil (const std::function<bool()>& condition, int boundMs)
{
    // The condition is tested before each 10 ms pump, so a condition already true returns at once.
    // False means the bound passed, checked only between pumps.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) boundMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        pump (10);
    }

    return true;
}

void click (juce::Component& c, int pauseMs)
{
    auto* peer = c.getPeer();
    // On failure this assertion returns from click without sending events.
    ASSERT_NE (peer, nullptr);

    const auto pos = peer->getComponent().getLocalPoint (&c, c.getLocalBounds().getCentre()).toFloat();
    const auto none = juce::ModifierKeys();
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);
    const auto type = juce::MouseInputSource::InputSourceType::mouse;
    auto t = juce::Time::currentTimeMillis();

    // A first event with no buttons moves the pointer there. The press and release follow at
    // t+1+pauseMs and t+2+2*pauseMs, so timestamps rise strictly even when pauseMs is 0.
    peer->handleMouseEvent (type, pos, none, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, t);
    if (pauseMs > 0)
        pump (pauseMs);
    // The X event handler keeps the global modifier state; here the events come
    // straight to the peer, so the state is set the same way.
    juce::ModifierKeys::currentModifiers = left;
    peer->handleMouseEvent (type, pos, left, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, t + 1 + pauseMs);
    if (pauseMs > 0)
        pump (pauseMs);
    juce::ModifierKeys::currentModifiers = none;
    peer->handleMouseEvent (type, pos, none, juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, t + 2 + 2 * pauseMs);
}

cmn::FullClientDialog* findDialog (juce::Component& parent)
{
    cmn::FullClientDialog* found = nullptr;

    // If several visible dialogs are children, the last one in child order is returned.
    for (auto* c : parent.getChildren())
        if (auto* d = dynamic_cast<cmn::FullClientDialog*> (c); d != nullptr && d->isVisible())
            found = d;

    return found;
}

//==============================================================================
MessageBoxAnswerer::MessageBoxAnswerer (juce::String buttonText) : button (std::move (buttonText))
{
    // The timer keeps firing while an alert box runs its own modal loop, because that loop
    // dispatches messages.
    startTimer (20);
}

MessageBoxAnswerer::~MessageBoxAnswerer()
{
    stopTimer();
}

void MessageBoxAnswerer::timerCallback()
{
    auto& desktop = juce::Desktop::getInstance();

    // Components are tried from the last index down, so the most recently added box is answered
    // first.
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        auto* box = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i));

        if (box == nullptr || ! box->isShowing() || ! box->isCurrentlyModal())
            continue;

        for (auto* child : box->getChildren())
        {
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getButtonText() == button)
            {
                titles.add (box->getName());
                click (*b);
                // At most one box is answered per tick.
                return;
            }
        }
    }
}

//==============================================================================
namespace
{
    // JUCE sets window-manager protocols only through atoms that already exist;
    // on a bare X server (no window manager yet) they do not, and the first
    // window fails. Interning them once, on a connection kept open until the
    // program exits, is what a window manager would have done.
    void internWindowManagerAtoms()
    {
        struct CloseDisplay { void operator() (Display* d) const { XCloseDisplay (d); } };
        // The lambda runs once; the display stays open until static destruction at exit. If
        // XOpenDisplay fails, the null result is kept and never retried.
        static const std::unique_ptr<Display, CloseDisplay> keepAlive = []
        {
            std::unique_ptr<Display, CloseDisplay> d (XOpenDisplay (nullptr));
            if (d != nullptr)
            {
                for (auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                    "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                                    "_NET_WM_STATE_HIDDEN", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO" })
                    XInternAtom (d.get(), name, False);
                // Waits until the server has created the atoms, so a window opened next finds
                // them.
                XSync (d.get(), False);
            }
            return d;
        }();
    }
}

void PresetFixture::SetUp()
{
    internWindowManagerAtoms();

    // Saved as optional so TearDown can tell an unset variable from an empty one and unset it
    // again.
    if (const char* v = std::getenv ("HOME"))
        savedHome = v;
    if (const char* v = std::getenv ("XDG_CONFIG_HOME"))
        savedXdg = v;

    processor = std::make_unique<FactoryProcessor>();
    host = std::make_unique<HostEditor> (*processor);

    // createTempFile only picks a unique name; the directory is made on the next line.
    root = juce::File::createTempFile ("halvern_presets");
    ASSERT_TRUE (root.createDirectory());
    home = root.getChildFile ("home");
    ASSERT_TRUE (home.createDirectory());
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);
}

void PresetFixture::TearDown()
{
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    // Cancelling modals and pumping lets their dismissal run before the objects they were shown
    // over are destroyed.
    pump (30);
    // The manager holds the processor and the host's combo, so it goes first, then the editor
    // before its processor.
    manager.reset();
    host.reset();
    processor.reset();
    pump (10);

    if (savedHome) ::setenv ("HOME", savedHome->c_str(), 1); else ::unsetenv ("HOME");
    if (savedXdg) ::setenv ("XDG_CONFIG_HOME", savedXdg->c_str(), 1); else ::unsetenv ("XDG_CONFIG_HOME");

    root.deleteRecursively();
}

void PresetFixture::makeManager()
{
    // The manager is built over the processor and the host's combo; the pump lets any work it
    // posts to the message loop run before the test continues.
    manager = std::make_unique<cmn::PluginPresetManager> (*processor, &host->combo);
    pump (20);
}

juce::File PresetFixture::presetFolder() const
{
    // The preset tree under the temporary HOME, so tests never touch the real one.
    return home.getChildFile ("Documents/BrisVane/Plugin_Presets/Halvern");
}

juce::File PresetFixture::writePreset (const juce::File& file, const juce::StringPairArray& attributes,
                                       const juce::String& tag)
{
    juce::XmlElement xml (tag);

    // Keys and values are read by index, so attributes are written in the order they were added.
    for (int i = 0; i < attributes.size(); ++i)
        xml.setAttribute (attributes.getAllKeys()[i], attributes.getAllValues()[i]);

    // The parent is created so presets can be written into folders that do not exist yet.
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE (xml.writeTo (file));
    return file;
}

int PresetFixture::itemIdOfFile (const juce::File& f)
{
    cmn::PluginPresetManager::PresetInfo info;
    // 0 when the manager finds no preset for the file; uidOfFile likewise returns an empty string.
    return manager->findPresetByFile (f, info) ? info.itemId : 0;
}

juce::String PresetFixture::uidOfFile (const juce::File& f)
{
    cmn::PluginPresetManager::PresetInfo info;
    return manager->findPresetByFile (f, info) ? info.uid : juce::String();
}
