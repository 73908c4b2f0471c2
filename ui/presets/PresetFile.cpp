/*
 * Loads, checks and writes preset XML files with POSIX calls, and holds the naming rules of the
 * preset folder. readBytes opens a file without blocking, accepts only a regular file and reads at
 * most one byte past the limit. parse checks the encoding, NUL bytes and a lexical pre-scan before
 * it hands the text to juce::XmlDocument with a depth limit, and read chains the two.
 * writeAtomically writes a hidden temporary file beside the target, syncs it, renames it over the
 * target and syncs the folder. makeUniqueName and uniqueChildFile share splitNumberedName for
 * their "Name(n)" numbering.
 */
#include "ui/presets/PresetFile.h"

#include <juce_cryptography/juce_cryptography.h>

#include <algorithm>
#include <cerrno>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace cmn::PresetFile
{

namespace
{
    // Fixed for every build: uids saved in files and states must stay the same.
    constexpr char uidSalt[] = "hv-preset";
    // The salt's byte length goes into every uid, so this assertion catches an edit of the literal
    // that would change all uids.
    static_assert (sizeof (uidSalt) - 1 == 9);

    // Closes the descriptor when the scope ends unless fd is negative. writeAtomically sets fd to
    // -1 after closing by hand, so the descriptor is not closed twice.
    struct ScopedFd
    {
        explicit ScopedFd (int f) : fd (f) {}
        ~ScopedFd() { if (fd >= 0) ::close (fd); }
        int fd;
    };

    // True when the bytes from p match all of the NUL-terminated text before end is reached; the
    // input itself is bounded only by end.
    bool startsWith (const char* p, const char* end, const char* text)
    {
        for (; *text != 0; ++p, ++text)
            if (p >= end || *p != *text)
                return false;
        return true;
    }

    const char* find (const char* p, const char* end, const char* text)
    {
        for (; p < end; ++p)
            if (startsWith (p, end, text))
                return p;
        return nullptr;
    }

    // A lexical pass over the document before JUCE parses it: refuses DTDs and
    // entity declarations (JUCE expands entities recursively), and obviously
    // deep nesting early. It does not read tags as JUCE does (quotes in a closing
    // tag, comments inside a tag), so the nesting limit itself is the parser's.
    bool isShallowAndPlain (const char* p, const char* end)
    {
        // Counts open elements. An opening tag adds one, a closing tag takes one away, and a tag
        // ending in "/>" adds nothing, so "<a><b/></a>" peaks at 1.
        int depth = 0;

        while (p < end)
        {
            if (*p != '<')
            {
                ++p;
                continue;
            }

            // Comments, CDATA sections and processing instructions are skipped whole, and an
            // unterminated one refuses the document.
            if (startsWith (p, end, "<!--"))
            {
                auto* close = find (p + 4, end, "-->");
                if (close == nullptr)
                    return false;
                p = close + 3;
            }
            else if (startsWith (p, end, "<![CDATA["))
            {
                auto* close = find (p + 9, end, "]]>");
                if (close == nullptr)
                    return false;
                p = close + 3;
            }
            else if (startsWith (p, end, "<!"))
            {
                // Any other "<!" is a declaration such as DOCTYPE or ENTITY, and it is refused.
                return false;
            }
            else if (startsWith (p, end, "<?"))
            {
                auto* close = find (p + 2, end, "?>");
                if (close == nullptr)
                    return false;
                p = close + 2;
            }
            else
            {
                // Scans to the '>' that ends the tag. A '>' inside a single- or double-quoted
                // attribute value does not end it.
                const bool closing = p + 1 < end && p[1] == '/';
                char quote = 0;
                const char* q = p + 1;

                for (; q < end; ++q)
                {
                    if (quote != 0)
                    {
                        if (*q == quote)
                            quote = 0;
                    }
                    else if (*q == '"' || *q == '\'')
                    {
                        quote = *q;
                    }
                    else if (*q == '>')
                    {
                        break;
                    }
                }

                // A tag with no closing '>' before the end is not well formed.
                if (q >= end)
                    return false;

                // The character before '>' marks a self-closing tag, which opens no level.
                if (closing)
                    --depth;
                else if (q[-1] != '/' && ++depth > maxElementDepth)
                    return false;

                p = q + 1;
            }
        }

        return true;
    }

    // "Name(12)" -> base "Name", number 12; an empty "()" counts as 0. Leaves
    // both unchanged for other names, and for more than 15 digits (the counter
    // would overflow; such a name is numbered anew).
    void splitNumberedName (juce::String& base, juce::int64& number)
    {
        // Example: "Bass(3)" gives base "Bass" and 3. "Bass(x)", "Bass" and "(3)" leave both
        // unchanged, the last because it has no text before the bracket.
        if (! base.trim().endsWithChar (')'))
            return;

        const auto open = base.lastIndexOfChar ('(');
        const auto close = base.lastIndexOfChar (')');
        const auto digits = base.substring (open + 1, close);

        if (open >= 1 && close > open && digits.containsOnly ("0123456789") && digits.length() <= 15)
        {
            number = digits.getLargeIntValue();
            base = base.substring (0, open);
        }
    }

    // Creates "<prefix>.XXXXXX" with a fresh random suffix, for writing. Made
    // by open(2) with 0666, so the umask decides its mode as for any program's
    // file (mkstemp would always give 0600).
    int createTempFile (const juce::String& prefix, std::string& path)
    {
        // 62 letters and digits, six of which form the suffix.
        static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::random_device random;

        // Only a name clash (EEXIST) tries another suffix, up to 100 times. Any other error
        // returns at once with a negative fd.
        for (int attempt = 0; attempt < 100; ++attempt)
        {
            path = prefix.toStdString() + ".";

            for (int i = 0; i < 6; ++i)
                path += letters[random() % (sizeof (letters) - 1)];

            // O_EXCL makes the open fail rather than reuse a file that already exists.
            const int fd = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

            if (fd >= 0 || errno != EEXIST)
                return fd;
        }

        return -1;
    }

    // write may accept fewer bytes than asked, so this loops until all are written. It retries
    // after a signal (EINTR) and fails on any other error.
    bool writeAll (int fd, const char* data, size_t size)
    {
        while (size > 0)
        {
            const auto n = ::write (fd, data, size);

            if (n < 0)
            {
                if (errno == EINTR)
                    continue;
                return false;
            }

            data += n;
            size -= (size_t) n;
        }

        return true;
    }
}

//==============================================================================
ReadStatus readBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    // The block is emptied first, so the caller gets an empty block on every failure.
    bytes.reset();

    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    ScopedFd in (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));

    if (in.fd < 0)
        return ReadStatus::unreadable;

    struct stat st {};

    // fstat inspects the opened descriptor, so the checks apply to the very file that is read and
    // not to a path that could change in between.
    if (::fstat (in.fd, &st) != 0)
        return ReadStatus::unreadable;

    if (! S_ISREG (st.st_mode))
        return ReadStatus::notRegular;

    if (st.st_size < 0 || (juce::uint64) st.st_size > maxFileBytes)
        return ReadStatus::tooLarge;

    // Read one byte more than allowed, in case the file grew since fstat.
    bytes.setSize (maxFileBytes + 1);
    size_t total = 0;

    // Reads until end of file. Example: a file that grew to maxFileBytes + 10 bytes fills the
    // buffer to maxFileBytes + 1, and the result is tooLarge.
    for (;;)
    {
        const auto n = ::read (in.fd, static_cast<char*> (bytes.getData()) + total, bytes.getSize() - total);

        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            bytes.reset();
            return ReadStatus::unreadable;
        }

        if (n == 0)
            break;

        total += (size_t) n;

        if (total > maxFileBytes)
        {
            bytes.reset();
            return ReadStatus::tooLarge;
        }
    }

    // Shrinks the block to the bytes actually read.
    bytes.setSize (total);
    return ReadStatus::ok;
}

std::unique_ptr<juce::XmlElement> parse (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > maxFileBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);
    const auto* end = bytes + numBytes;
    juce::String text;

    const auto* u = reinterpret_cast<const juce::uint8*> (bytes);
    // A UTF-16 byte-order mark in either byte order selects JUCE's decoder. The pre-scan then runs
    // on the UTF-8 form of the decoded text.
    const bool utf16 = numBytes >= 2 && ((u[0] == 0xff && u[1] == 0xfe) || (u[0] == 0xfe && u[1] == 0xff));

    if (utf16)
    {
        text = juce::String::createStringFromData (data, (int) numBytes);
        const auto utf8 = text.toStdString();

        if (! isShallowAndPlain (utf8.data(), utf8.data() + utf8.size()))
            return {};
    }
    else
    {
        // Skips a UTF-8 byte-order mark, so neither the checks nor the parser see it.
        if (numBytes >= 3 && u[0] == 0xef && u[1] == 0xbb && u[2] == 0xbf)
            bytes += 3;

        // A NUL byte anywhere in the text refuses the document.
        if (std::find (bytes, end, '\0') != end)
            return {};

        // Invalid UTF-8 is refused, not converted.
        if (! juce::CharPointer_UTF8::isValidString (bytes, (int) (end - bytes)))
            return {};

        if (! isShallowAndPlain (bytes, end))
            return {};

        text = juce::String::fromUTF8 (bytes, (int) (end - bytes));
    }

    juce::XmlDocument doc (text);
    // This limit makes JUCE's recursive parser fail instead of recursing deeper.
    doc.setMaxNestingDepth (maxElementDepth);
    return doc.getDocumentElement();
}

std::unique_ptr<juce::XmlElement> read (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (readBytes (file, bytes) != ReadStatus::ok)
        return {};

    return parse (bytes.getData(), bytes.getSize());
}

bool writeAtomically (const juce::XmlElement& xml, const juce::File& target)
{
    const auto folder = target.getParentDirectory();

    // An empty file name gives nothing to write to. createDirectory also succeeds when the folder
    // already exists.
    if (target.getFileName().isEmpty() || ! folder.createDirectory())
        return false;

    juce::MemoryOutputStream text;
    xml.writeTo (text, juce::XmlElement::TextFormat());

    // The temporary name never ends with a preset extension, so a scan ignores
    // one that a crash left behind.
    std::string tempPath;
    // Example: a target folder/Bass gives a temporary such as folder/.Bass.aB3xZ9. It stays in the
    // same folder because rename(2) cannot move a file across file systems.
    ScopedFd out (createTempFile (folder.getFullPathName() + "/." + target.getFileName(), tempPath));

    if (out.fd < 0)
        return false;

    // A replaced file keeps its mode; a new one keeps what open(2) gave it.
    struct stat st {};
    // If stat fails for any reason, the target is treated as a new file.
    const bool replacing = ::stat (target.getFullPathName().toRawUTF8(), &st) == 0;

    // The mode is set before the data is written. fsync puts the data on disk before the rename
    // can make it visible.
    bool ok = (! replacing || ::fchmod (out.fd, st.st_mode & 07777) == 0)
           && writeAll (out.fd, static_cast<const char*> (text.getData()), text.getDataSize())
           && ::fsync (out.fd) == 0;

    // A failed close can report a failed write, so it counts against ok. fd is then cleared so
    // that ScopedFd does not close it again.
    ok = (::close (out.fd) == 0) && ok;
    out.fd = -1;

    if (ok)
        ok = ::rename (tempPath.c_str(), target.getFullPathName().toRawUTF8()) == 0;

    // On every failure path the target is left untouched and only the temporary file is removed.
    if (! ok)
    {
        ::unlink (tempPath.c_str());
        return false;
    }

    // Make the rename itself durable.
    ScopedFd dir (::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure to sync the folder does not fail the save, because the file has already been
    // renamed into place.
    if (dir.fd >= 0)
        (void) ::fsync (dir.fd);

    return true;
}

juce::String makeUid (const juce::String& text)
{
    juce::MemoryOutputStream bytes;
    bytes.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    bytes.write (uidSalt, sizeof (uidSalt) - 1);

    const auto hex = juce::MD5 (bytes.getMemoryBlock()).toHexString();

    // A 32-digit hex string becomes 38 characters: braces around groups of 8, 4, 4, 4 and 12
    // digits joined by hyphens.
    return "{" + hex.substring (0, 8) + "-" + hex.substring (8, 12) + "-" + hex.substring (12, 16)
         + "-" + hex.substring (16, 20) + "-" + hex.substring (20, 32) + "}";
}

bool isTrueText (const juce::String& text)
{
    // An empty or blank string yields a zero character here, so the result is false. "yes", "True"
    // and "1" give true, and "on" gives false.
    const auto c = text.trimStart()[0];
    return c == '1' || c == 't' || c == 'T' || c == 'y' || c == 'Y';
}

SaveAsPath splitSaveAsText (const juce::String& typed)
{
    // The single quote is passed as the quote character, so a "/" inside '...' stays in one token.
    // Example: "Live\Bass" is read as "Live/Bass".
    auto parts = juce::StringArray::fromTokens (typed.trim().replaceCharacter ('\\', '/'), "/", "'");
    parts.removeEmptyStrings (true);

    juce::StringArray kept;

    for (const auto& part : parts)
    {
        // Legality is tested on a cleaned copy, but the part kept is the one that was typed.
        // Example: "Live/../Bass" drops ".." and gives folders ["Live"] and name "Bass".
        const auto legal = juce::File::createLegalFileName (part);
        const auto t = legal.trim();

        if (t.isEmpty() || t == "." || t == "..")
            continue;

        kept.add (part);
    }

    SaveAsPath result;

    if (kept.isEmpty())
    {
        result.name = "My Preset";
        return result;
    }

    // The name keeps its typed form; only the folder parts are replaced by legal file names.
    result.name = kept[kept.size() - 1];

    for (int i = 0; i < kept.size() - 1; ++i)
        result.folders.add (juce::File::createLegalFileName (kept[i]));

    return result;
}

juce::String importedName (const juce::String& presetName, const juce::String& fallback)
{
    // An empty name gives an empty result, not the fallback.
    if (presetName.isEmpty())
        return {};

    // Example: "Factory\Lead " gives "Lead", while "Factory/" leaves nothing and gives the
    // fallback.
    const auto lastSep = juce::jmax (presetName.lastIndexOfChar ('/'), presetName.lastIndexOfChar ('\\'));
    const auto name = presetName.substring (lastSep + 1).trim();

    if (name.isEmpty() || name == "." || name == "..")
        return fallback;

    return name;
}

juce::String makeUniqueName (const juce::String& name, const std::function<bool (const juce::String&)>& isUsed)
{
    auto result = name.isEmpty() ? juce::String ("My Preset") : name;

    if (! isUsed (result))
        return result;

    auto base = result;
    juce::int64 number = 0;
    // number stays 0 for a plain name, so the first candidate is "Bass(1)". For "Bass(3)" the
    // count goes on at "Bass(4)".
    splitNumberedName (base, number);

    do
    {
        result = base + "(" + juce::String (++number) + ")";
    }
    while (isUsed (result));

    return result;
}

juce::File childFile (const juce::File& folder, const juce::String& name)
{
    // Trailing slashes are trimmed, so the root "/" gives "/name" and not "//name".
    return juce::File (folder.getFullPathName().trimCharactersAtEnd ("/") + "/" + name);
}

juce::File uniqueChildFile (const juce::File& folder, const juce::String& prefix, const juce::String& suffix)
{
    auto f = childFile (folder, prefix + suffix);

    if (! f.exists())
        return f;

    auto base = prefix;
    // Starts at 1, so the first numbered candidate of a plain name is "(2)". For "Name()" the
    // split sets 0 and the next candidate is "Name(1)". For "Name(5)" it goes on to "Name(6)".
    juce::int64 number = 1;
    splitNumberedName (base, number);

    do
    {
        f = childFile (folder, base + "(" + juce::String (++number) + ")" + suffix);
    }
    while (f.exists());

    return f;
}

} // namespace cmn::PresetFile
