/*
 * Tests the preset-file helpers: salted path uids, true/false text, parsing of untrusted bytes
 * within size and depth limits, reading only small regular files, splitting and de-duplicating
 * typed names, and atomic writes. Tests do not depend on each other. Those that touch the disk
 * make their own folder with makeTempFolder and delete it at the end. Parse cases pass through
 * parseText, and permission and resource-limit changes are undone before the checks that follow
 * them, so later steps see normal conditions.
 */
#include <gtest/gtest.h>

#include "PresetTestSupport.h"
#include "ui/presets/PresetFile.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace cmn;

namespace
{
    // createTempFile gives a fresh unused path in the temporary folder, and createDirectory turns
    // it into a folder; each caller deletes it recursively when done.
    juce::File makeTempFolder()
    {
        auto f = juce::File::createTempFile ("halvern_presetfile");
        f.createDirectory();
        return f;
    }

    // Passes the pointer and the explicit size, so documents with embedded zero bytes reach the
    // parser whole instead of being cut at the first zero.
    std::unique_ptr<juce::XmlElement> parseText (const std::string& s)
    {
        return PresetFile::parse (s.data(), s.size());
    }

    // Builds n copies of s, used for deep nesting; for example repeat ("<a>", 33) is 99 characters
    // and opens 33 elements.
    std::string repeat (const std::string& s, int n)
    {
        std::string r;
        r.reserve (s.size() * (size_t) n);
        for (int i = 0; i < n; ++i)
            r += s;
        return r;
    }
}

// The uid is the MD5 of the path and the fixed salt, in the braced 8-4-4-4-12
// form; the value is pinned so that it can never change between builds.
TEST (PresetFile, UidIsSaltedMd5OfThePath)
{
    // md5 ("/a/b.sp_preset" "hv-preset"), computed outside the program.
    EXPECT_EQ (PresetFile::makeUid ("/a/b.sp_preset"), "{161ff5fa-f446-5faa-47b0-bd92de0c1d66}");
    // An empty path still yields a full braced uid, pinned like the one above.
    EXPECT_EQ (PresetFile::makeUid (""), "{9a2f91d8-6b70-f7bd-2797-15d4698cdd65}");
    // The manager's uid function must agree with PresetFile's, so uids stored in files match
    // whichever one computes them.
    EXPECT_EQ (PluginPresetManager::makePresetUid ("/a/b.sp_preset"), PresetFile::makeUid ("/a/b.sp_preset"));
    EXPECT_NE (PresetFile::makeUid ("/a/c.sp_preset"), PresetFile::makeUid ("/a/b.sp_preset"));
    // 38 is 32 hex digits, 4 dashes and 2 braces.
    EXPECT_EQ (PresetFile::makeUid ("/x").length(), 38);
}

TEST (PresetFile, IsUserText)
{
    // A leading space and single letters such as "T" or "Y" still count as true.
    for (auto t : { "1", " true", "T", "yes", "Y" })
        EXPECT_TRUE (PresetFile::isTrueText (t)) << t;
    // Empty text, " n" and "2" count as false, so only recognised words or letters are true.
    for (auto t : { "", "0", "false", "no", " n", "2" })
        EXPECT_FALSE (PresetFile::isTrueText (t)) << t;
}

// Malformed documents are refused or parsed, never crash or hang.
TEST (PresetFile, MalformedDocuments)
{
    // The declaration ends in CRLF, as JUCE writes it.
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    // The entity refers to itself, so expanding it would never end; the parser must refuse the
    // document.
    const std::string laughs = "<!DOCTYPE l [<!ENTITY a \"&a;&a;\">]><Halvern x=\"&a;\"/>";

    // `what` labels a failure, `bytes` is the whole document, and `parses` says whether a non-null
    // element is expected.
    struct Case { const char* what; std::string bytes; bool parses; };
    const std::vector<Case> cases {
        { "empty", "", false },
        { "plain text", "just some words", false },
        { "binary with zero bytes", std::string ("\x01\x00\xff\xfe<a/>", 9), false },
        { "invalid UTF-8", "<Halvern preset_name=\"\xc3\x28\"/>", false },
        { "unclosed element", decl + "<Halvern mix=\"0.5\"", false },
        { "unclosed comment", "<!-- <Halvern/>", false },
        { "self-referencing entity", laughs, false },
        { "DTD", "<!DOCTYPE Halvern SYSTEM \"/etc/passwd\"><Halvern/>", false },
        { "200000 nested elements", repeat ("<a>", 200000), false },
        { "33 nested levels", repeat ("<a>", 33) + repeat ("</a>", 33), false },
        { "32 nested levels", repeat ("<a>", 32) + repeat ("</a>", 32), true },
        { "quoted > and comment", decl + "<!-- > -->\r\n<Halvern x=\"a>b\" y='<'/>", true },
        { "unknown attributes, NaN, huge values", decl + "<Halvern mix=\"nan\" pan=\"1e999\" zzz=\"1\"/>", true },
        { "UTF-8 byte-order mark", "\xef\xbb\xbf<Halvern preset_name=\"Lead\"/>", true },
        { "one byte above the limit", "<Halvern x=\"" + std::string (PresetFile::maxFileBytes, 'a') + "\"/>", false },
    };

    // The streamed label names the failing case, since every case shares one assertion.
    for (const auto& c : cases)
    {
        auto xml = parseText (c.bytes);
        EXPECT_EQ (xml != nullptr, c.parses) << c.what;
    }

    // UTF-16 with byte-order mark.
    const juce::String text ("<Halvern preset_name=\"Sixteen\"/>");
    // Builds UTF-16 little-endian text by hand: the FF FE byte-order mark, then each character as
    // one 16-bit unit written low byte first; every character here is ASCII, so one unit each.
    juce::MemoryOutputStream utf16;
    utf16.writeByte ((char) 0xff);
    utf16.writeByte ((char) 0xfe);
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        utf16.writeShort ((short) *p);
    // The parser has to notice the byte-order mark and decode UTF-16 itself.
    auto xml = PresetFile::parse (utf16.getData(), utf16.getDataSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getStringAttribute ("preset_name"), "Sixteen");
}

// The nesting limit holds in the parse itself, however the text hides levels
// from a lexical scan: the limit is read in full, one level more is refused.
TEST (PresetFile, NestingLimitHoldsInTheParse)
{
    // For each trick, document (levels) must give a document nested that many levels whose root
    // has preset_name "q".
    for (const auto& trick : nestingTricks())
    {
        SCOPED_TRACE (trick.name);
        const auto atLimit = parseText (trick.document (PresetFile::maxElementDepth));
        ASSERT_NE (atLimit, nullptr);
        EXPECT_EQ (atLimit->getStringAttribute ("preset_name"), "q");
        // Checking the depth shows the whole tree was built, not one silently cut short below the
        // limit.
        EXPECT_EQ (elementDepth (*atLimit), PresetFile::maxElementDepth);

        // Both one level past the limit and a much deeper document must come back null.
        for (const int levels : { PresetFile::maxElementDepth + 1, 101 })
            EXPECT_EQ (parseText (trick.document (levels)), nullptr) << levels << " levels";
    }
}

// Only regular files up to 1 MB are read; a FIFO does not block the reader.
TEST (PresetFile, ReadsOnlySmallRegularFiles)
{
    const auto folder = makeTempFolder();
    juce::MemoryBlock bytes;

    const auto small = folder.getChildFile ("a.sp_preset");
    small.replaceWithText ("<Halvern/>");
    EXPECT_EQ (PresetFile::readBytes (small, bytes), PresetFile::ReadStatus::ok);
    // "<Halvern/>" is 10 bytes; replaceWithText by default writes no byte-order mark.
    EXPECT_EQ (bytes.getSize(), 10u);

    const auto big = folder.getChildFile ("big.sp_preset");
    // Every 'a' is one byte, so this file is exactly one byte over the limit.
    big.replaceWithText (juce::String::repeatedString ("a", (int) PresetFile::maxFileBytes + 1));
    EXPECT_EQ (PresetFile::readBytes (big, bytes), PresetFile::ReadStatus::tooLarge);

    const auto exact = folder.getChildFile ("exact.sp_preset");
    exact.replaceWithText (juce::String::repeatedString ("a", (int) PresetFile::maxFileBytes));
    // A file of exactly maxFileBytes is still read, so the limit includes its own value.
    EXPECT_EQ (PresetFile::readBytes (exact, bytes), PresetFile::ReadStatus::ok);

    const auto fifo = folder.getChildFile ("fifo.sp_preset");
    // Reading a FIFO with no writer would wait forever, so the test only finishes if readBytes
    // answers notRegular.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0644), 0);
    EXPECT_EQ (PresetFile::readBytes (fifo, bytes), PresetFile::ReadStatus::notRegular);

    const auto dir = folder.getChildFile ("dir.sp_preset");
    dir.createDirectory();
    // A directory is reported as notRegular, while a missing path below is unreadable.
    EXPECT_EQ (PresetFile::readBytes (dir, bytes), PresetFile::ReadStatus::notRegular);

    EXPECT_EQ (PresetFile::readBytes (folder.getChildFile ("missing.sp_preset"), bytes), PresetFile::ReadStatus::unreadable);

    {
        ScopedFilePermissions asUser;
        // Mode 0 removes read permission; the block ends before the folder is deleted.
        small.setReadOnly (true);
        ::chmod (small.getFullPathName().toRawUTF8(), 0);
        EXPECT_EQ (PresetFile::readBytes (small, bytes), PresetFile::ReadStatus::unreadable);
    }

    folder.deleteRecursively();
}

// Names typed into the save-as dialog never leave the folder they apply to.
TEST (PresetFile, SaveAsPathRules)
{
    // `folders` are the expected folder parts joined with "|", and `name` is the last part.
    struct Case { const char* typed; const char* folders; const char* name; };
    const Case cases[] {
        { "Bass Boost", "", "Bass Boost" },
        { "Live/Bass Boost", "Live", "Bass Boost" },
        { "  Live\\Keys\\Pad  ", "Live|Keys", "Pad" },
        { "../../../etc/passwd", "etc", "passwd" },
        { "/tmp/abs", "tmp", "abs" },
        { "a/./b//c", "a|b", "c" },
        { "a/../..", "", "a" },
        { "..", "", "My Preset" },
        { "", "", "My Preset" },
        { "   ", "", "My Preset" },
        { "///", "", "My Preset" },
        { "x/", "", "x" },
        { "~/x", "~", "x" },
        { "~root", "", "~root" },
        { "'a/b'/c", "'ab'", "c" },
        { "d:/?*/name", "d", "name" },
        { "Bass: Boost?", "", "Bass: Boost?" },
    };

    // Traces: "a/./b//c" drops "." and empty parts, giving folders a|b and name c; "a/../.." drops
    // both "..", leaving "a" alone as the name; ".." leaves nothing, so the default "My Preset" is
    // used.
    for (const auto& c : cases)
    {
        const auto r = PresetFile::splitSaveAsText (c.typed);
        EXPECT_EQ (r.folders.joinIntoString ("|"), c.folders) << c.typed;
        EXPECT_EQ (r.name, c.name) << c.typed;
    }

    // Whatever the parts, the files built from them stay below the folder.
    const juce::File base ("/srv/p/User");
    // The second pass builds real paths from the same splits, using childFile for folders and a
    // legal file name for the last part, and checks that each stays below base.
    for (const auto& c : cases)
    {
        const auto r = PresetFile::splitSaveAsText (c.typed);
        auto f = base;
        for (const auto& part : r.folders)
            f = PresetFile::childFile (f, part);
        f = PresetFile::childFile (f, juce::File::createLegalFileName (r.name) + ".sp_preset");
        EXPECT_TRUE (f.isAChildOf (base)) << c.typed << " -> " << f.getFullPathName();
    }
}

TEST (PresetFile, UniqueNames)
{
    // The lookup ignores case, so "DEFAULT" collides with "default".
    const juce::StringArray used { "default", "Bass", "Bass(1)", "Bass (3)", "My Preset", "Lead(9)", "(5)" };
    const auto isUsed = [&used] (const juce::String& n) { return used.contains (n, true); };

    struct Case { const char* name; const char* expected; };
    // Traces: "Bass" tries (1), which is used, then gives (2); "Bass (3)" raises its own number
    // and keeps the space; "" becomes "My Preset", which is used, so (1) is added; "(5)" has no
    // stem, so its number is not raised.
    const Case cases[] {
        { "Fresh", "Fresh" },
        { "default", "default(1)" },
        { "DEFAULT", "DEFAULT(1)" },
        { "Bass", "Bass(2)" },
        { "Bass (3)", "Bass (4)" },
        { "", "My Preset(1)" },
        { "Lead(9)", "Lead(10)" },
        { "(5)", "(5)(1)" },
        { "Lead()", "Lead()" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (PresetFile::makeUniqueName (c.name, isUsed), c.expected) << c.name;

    // With nothing in use, an empty name becomes the default without any suffix.
    EXPECT_EQ (PresetFile::makeUniqueName ("", [] (const juce::String&) { return false; }), "My Preset");
    // Only the last path part is kept and trimmed; ".." or a trailing separator fall back to the
    // second argument, yet an empty name stays empty.
    EXPECT_EQ (PresetFile::importedName ("../../evil", "dropped_preset"), "evil");
    EXPECT_EQ (PresetFile::importedName ("C:\\x\\Pad ", "dropped_preset"), "Pad");
    EXPECT_EQ (PresetFile::importedName ("..", "dropped_preset"), "dropped_preset");
    EXPECT_EQ (PresetFile::importedName ("dir/", "dropped_preset"), "dropped_preset");
    EXPECT_EQ (PresetFile::importedName ("", "dropped_preset"), "");

    const auto folder = makeTempFolder();
    EXPECT_EQ (PresetFile::uniqueChildFile (folder, "Name", ".sp_preset").getFileName(), "Name.sp_preset");
    folder.getChildFile ("Name.sp_preset").create();
    // Here numbering starts at (2) once the plain name exists, unlike makeUniqueName above.
    EXPECT_EQ (PresetFile::uniqueChildFile (folder, "Name", ".sp_preset").getFileName(), "Name(2).sp_preset");
    // "~" stays a plain name inside the folder and does not point to the home folder.
    EXPECT_EQ (PresetFile::uniqueChildFile (folder, "~", ".sp_preset").getParentDirectory(), folder);
    folder.deleteRecursively();
}

// Written in JUCE's default text format; a failure at any point leaves the old
// file whole and no temporary file behind.
TEST (PresetFile, AtomicWrite)
{
    const auto folder = makeTempFolder();
    // "Sub" does not exist yet, so the write also has to create the parent folder.
    const auto target = folder.getChildFile ("Sub/Lead.sp_preset");

    juce::XmlElement xml ("Halvern");
    xml.setAttribute ("mix", 0.25);
    xml.setAttribute ("preset_name", "Lead");
    ASSERT_TRUE (PresetFile::writeAtomically (xml, target));

    const auto first = target.loadFileAsString();
    EXPECT_EQ (first, xml.toString());
    // The exact text JUCE's toString gives: its declaration, a blank line, then the element.
    EXPECT_TRUE (first.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<Halvern mix=\"0.25\""));
    // One entry in the folder means no temporary file was left beside the target.
    EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);

    // A long value makes a file bigger than the size limit set below.
    juce::XmlElement bigger (xml);
    // 5000 characters makes the file far larger than the 1000-byte limit set below.
    bigger.setAttribute ("notes", juce::String::repeatedString ("x", 5000));

    {
        // File-size limit: the write fails part-way, as on a full disk.
        struct rlimit old {};
        ::getrlimit (RLIMIT_FSIZE, &old);
        // With SIGXFSZ ignored, going past the size limit makes the write fail with an error
        // instead of ending the test process.
        auto previous = std::signal (SIGXFSZ, SIG_IGN);
        struct rlimit small = old;
        small.rlim_cur = 1000;
        ASSERT_EQ (::setrlimit (RLIMIT_FSIZE, &small), 0);

        // The limit and signal handler are restored right after the call, before any check, so
        // later steps write normally.
        const bool written = PresetFile::writeAtomically (bigger, target);

        ::setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, previous);

        EXPECT_FALSE (written);
        // The old file must be unchanged and still the only entry.
        EXPECT_EQ (target.loadFileAsString(), first);
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }

    {
        // A folder the user may not write to.
        ScopedFilePermissions asUser;
        // With the folder at 0555 no new entry can be made, so replacing the existing file fails
        // as well as creating a new one.
        ASSERT_EQ (::chmod (target.getParentDirectory().getFullPathName().toRawUTF8(), 0555), 0);

        EXPECT_FALSE (PresetFile::writeAtomically (bigger, target));
        EXPECT_FALSE (PresetFile::writeAtomically (bigger, target.getSiblingFile ("New.sp_preset")));

        ::chmod (target.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
        // The mode is restored first so the content and entry count can be read.
        EXPECT_EQ (target.loadFileAsString(), first);
        EXPECT_EQ (target.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    }

    // A file in the way of the folder, and a folder in the way of the file.
    EXPECT_FALSE (PresetFile::writeAtomically (xml, target.getChildFile ("x.sp_preset")));
    folder.getChildFile ("Dir.sp_preset").createDirectory();
    // A directory standing at the target's path makes the write fail instead of replacing it.
    EXPECT_FALSE (PresetFile::writeAtomically (xml, folder.getChildFile ("Dir.sp_preset")));

    // Replacing keeps the file's permissions.
    ::chmod (target.getFullPathName().toRawUTF8(), 0600);
    ASSERT_TRUE (PresetFile::writeAtomically (bigger, target));
    struct stat st {};
    ::stat (target.getFullPathName().toRawUTF8(), &st);
    // The replaced file keeps the 0600 it had before the write.
    EXPECT_EQ (st.st_mode & 0777, 0600u);
    EXPECT_EQ (target.loadFileAsString(), bigger.toString());

    folder.deleteRecursively();
}

// A new preset file gets 0666 less the umask, as any program's file does; a
// replaced one keeps its own mode, whatever the umask.
TEST (PresetFile, NewFilesFollowTheUmaskReplacedOnesKeepTheirMode)
{
    struct ScopedUmask
    {
        // umask returns the old mask, which the destructor puts back at the end of each loop pass.
        explicit ScopedUmask (mode_t mask) : previous (::umask (mask)) {}
        ~ScopedUmask() { ::umask (previous); }
        mode_t previous;
    };

    const auto modeOf = [] (const juce::File& f)
    {
        struct stat st {};
        // 0xffff marks a failed stat and matches no expected mode.
        return ::stat (f.getFullPathName().toRawUTF8(), &st) == 0 ? (unsigned) (st.st_mode & 07777) : 0xffffu;
    };

    const auto folder = makeTempFolder();
    juce::XmlElement xml ("Halvern");
    xml.setAttribute ("preset_name", "Lead");

    // Expected modes are 0666 less the mask: 0666 & ~077 is 0600, and 0666 & ~002 is 0664.
    const struct { const char* name; mode_t mask; unsigned newMode; } cases[] { { "077", 077, 0600 }, { "002", 002, 0664 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string ("umask ") + c.name);
        const ScopedUmask mask (c.mask);

        // A distinct name per case makes each write a creation, not a replacement.
        const auto created = folder.getChildFile (juce::String ("New") + c.name + ".sp_preset");
        ASSERT_TRUE (PresetFile::writeAtomically (xml, created));
        EXPECT_EQ (modeOf (created), c.newMode);

        // Bits this umask would clear, and bits it would give, stay as they were.
        const auto replaced = folder.getChildFile ("Odd.sp_preset");
        replaced.replaceWithText ("old");
        // 0641 is picked because under 077 a new file would lose group read and other execute, and
        // under 002 one would gain group write; after replacement it must still be 0641.
        ASSERT_EQ (::chmod (replaced.getFullPathName().toRawUTF8(), 0641), 0);
        ASSERT_TRUE (PresetFile::writeAtomically (xml, replaced));
        EXPECT_EQ (modeOf (replaced), 0641u);
        EXPECT_EQ (replaced.loadFileAsString(), xml.toString());
    }

    folder.deleteRecursively();
}
