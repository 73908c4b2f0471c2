#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

/*  Reading, parsing and writing single preset files, and the naming rules of
    the preset folder. Needs juce_core only (no GUI, no message loop), so a
    fuzzer or a command-line tool can call the parser directly.

    Threads: every function is reentrant; callers in the program use them on the
    message thread.
*/
namespace cmn::PresetFile
{

// Preset files above this size are refused before they are parsed.
constexpr size_t maxFileBytes = 1024 * 1024;

// Deeper element nesting is refused by the parse itself (JUCE's parser recurses per level).
constexpr int maxElementDepth = 32;

enum class ReadStatus
{
    ok,
    unreadable,   // cannot be opened or read
    notRegular,   // a directory, FIFO, device or socket
    tooLarge      // above maxFileBytes
};

// Reads the bytes of a preset file: only a regular file (a symbolic link to one
// counts), never more than maxFileBytes, never blocking on a FIFO.
ReadStatus readBytes (const juce::File& file, juce::MemoryBlock& bytes);

// Parses the bytes of one preset file and returns its root element, or null
// when they are no well-formed XML document, exceed maxFileBytes or
// maxElementDepth, or declare a DTD or entities. Never throws, never recurses
// deeper than maxElementDepth.
std::unique_ptr<juce::XmlElement> parse (const void* data, size_t numBytes);

// readBytes + parse; null for any failure.
std::unique_ptr<juce::XmlElement> read (const juce::File& file);

// Writes `xml` (XML declaration, line width 60, "\r\n") to `target`, creating
// missing parent folders. Atomic: the text goes to a temporary file in the
// target's folder, is flushed to disk and renamed over the target with
// rename(2), so the target holds either its old or its new content at every
// moment. A new file gets 0666 less the umask, a replaced one keeps its mode.
// On failure the temporary file is removed and false is returned.
bool writeAtomically (const juce::XmlElement& xml, const juce::File& target);

// The uid of a preset: MD5 of the UTF-8 text followed by a fixed salt, as
// "{8-4-4-4-12}" lower-case hexadecimal digits.
juce::String makeUid (const juce::String& text);

// True when the first non-blank character is '1', 't', 'T', 'y' or 'Y'.
bool isTrueText (const juce::String& text);

// A name typed into the save-as dialog, split into sub-folders of the "User"
// folder and the preset name. Backslashes count as slashes, a "/" inside
// single quotes does not split. Parts that are empty, blank, "." or "..", or
// that hold no legal file-name character, are dropped, and every folder part is
// a legal file name, so the result never leaves the folder it is applied to.
// An empty name becomes "My Preset".
struct SaveAsPath
{
    juce::StringArray folders;
    juce::String name;
};

SaveAsPath splitSaveAsText (const juce::String& typed);

// The preset name carried by a dropped file: only the part after the last
// slash or backslash, trimmed; `fallback` when nothing usable is left.
juce::String importedName (const juce::String& presetName, const juce::String& fallback);

// The next name of `base` numbered in brackets: "Bass" -> "Bass(1)", "Bass(3)"
// -> "Bass(4)"; `isUsed` decides (the first candidate is `name` itself, or
// "My Preset" when empty).
juce::String makeUniqueName (const juce::String& name, const std::function<bool (const juce::String&)>& isUsed);

// The child `name` of `folder`, for a name that is one path component (no
// slash, not "." or ".."). Unlike juce::File::getChildFile, a leading "~" stays
// part of the name instead of turning the path into a home folder.
juce::File childFile (const juce::File& folder, const juce::String& name);

// juce::File::getNonexistentChildFile (prefix, suffix, true), built on childFile:
// "Name.ext", then "Name(2).ext", "Name(3).ext"...
juce::File uniqueChildFile (const juce::File& folder, const juce::String& prefix, const juce::String& suffix);

} // namespace cmn::PresetFile
