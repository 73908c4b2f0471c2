#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

// Images, icons and fonts compiled into the program, fetched by identifier.
//
// Thread safety: the data is constant; loadEmbeddedResource and
// findEmbeddedResource may be called from any thread (each call inflates
// into the caller's block and shares nothing).

namespace cmn
{
// Identifiers of the embedded resources. Valid: 2 to 6, 64000, 64001 and
// 64008 to 64033; every other number has no resource.
namespace ResourceId
{
constexpr int powerLedStrip = 2;        // PNG 54 x 108, two 54 x 54 frames (off, on)
constexpr int logoSmall = 3;            // PNG 100 x 100
constexpr int knobStrip = 4;            // PNG 64 x 8128, 127 frames of 64 x 64
constexpr int controlPanelBackground = 5; // PNG 1628 x 623
constexpr int logo = 6;                 // PNG 512 x 512
constexpr int regularFont = 64000;      // TrueType, zlib
constexpr int boldFont = 64001;         // TrueType, zlib
constexpr int newVersionIcon = 64008;   // SVG, drawn in its own colours
constexpr int arrowUpIcon = 64009;
constexpr int arrowDownIcon = 64010;
constexpr int settingsIcon = 64011;
constexpr int closePanelIcon = 64012;   // side panel's dismiss button
constexpr int bypassSwitch = 64013;     // PNG 134 x 128, off frame above on frame
constexpr int stateAIcon = 64014;
constexpr int stateBIcon = 64015;
constexpr int syncIcon = 64016;
constexpr int deleteIcon = 64017;
constexpr int folderIcon = 64018;
constexpr int inputMutedIcon = 64019;
constexpr int menuIcon = 64020;
constexpr int infoIcon = 64021;
constexpr int previousIcon = 64022;
constexpr int nextIcon = 64023;
constexpr int zoomInIcon = 64024;
constexpr int zoomOutIcon = 64025;
constexpr int helpIcon = 64026;
constexpr int redoIcon = 64027;
constexpr int saveIcon = 64028;
constexpr int saveAsIcon = 64029;
constexpr int undoIcon = 64030;
constexpr int decemberDrawing = 64031;  // SVG, seasonal overlay of the control panel
constexpr int octoberDrawing = 64032;   // SVG, seasonal overlay of the control panel
constexpr int switchPalette = 64033;    // PNG 134 x 128, palette with transparency
} // namespace ResourceId

// The stored form of a resource, for callers that read the bytes directly
// (image strips, the status bar's switch). When storedSize == fullSize the
// bytes are the resource itself; otherwise they are a zlib stream.
struct EmbeddedResourceData
{
    const void* data = nullptr;
    std::size_t storedSize = 0;
    std::size_t fullSize = 0;
};

// True and fills info when id names a resource; false otherwise.
bool findEmbeddedResource (int resourceId, EmbeddedResourceData& info) noexcept;

// Loads a resource into out.
// - Invalid id: returns false, out untouched.
// - Uncompressed resource: out is set to exactly its size and filled.
// - zlib resource: out is enlarged to the full size when smaller (a larger
//   block keeps its size) and the inflated bytes are written to its start;
//   true when exactly the full size was inflated. A damaged stream returns
//   false, leaving whatever was inflated before the damage.
// Nothing is cached: every call inflates again.
bool loadEmbeddedResource (int resourceId, juce::MemoryBlock& out);

// The same rules for one stored form, whatever its origin: what
// loadEmbeddedResource does once the identifier has been found.
bool loadEmbeddedResourceData (const EmbeddedResourceData& res, juce::MemoryBlock& out);
} // namespace cmn
