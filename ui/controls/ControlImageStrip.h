#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace cmn
{

/*  One control's filmstrip: a PNG holding every frame of the control, stacked
    vertically or side by side. Strips of the same resource share one decoded
    image through a process-wide cache kept while any strip of it lives; the
    frame size comes from the PNG's "frame_w=" / "frame_h=" text chunks.

    Threads: message thread only (the cache is not locked).
*/
class ControlImageStrip
{
public:
    struct StripImage
    {
        std::int64_t resourceId = 0;
        std::shared_ptr<juce::Image> image;
        int frameWidth = -1;
        int frameHeight = -1;
    };

    // relativeBounds: the control's rectangle as fractions of its parent.
    // imageBounds: offset x, offset y, reference width, reference height of the
    // drawn frame, in frame pixels.
    ControlImageStrip (int resourceId,
                       const juce::Rectangle<double>& relativeBounds,
                       const juce::Rectangle<int>& imageBounds);
    virtual ~ControlImageStrip();

    // Draws frame frameIndex fitted into area; nothing without an image or for
    // an index outside 0 .. frames - 1.
    void drawFrame (juce::Graphics& g, int frameIndex, const juce::Rectangle<float>& area) const;

    // Frames of the record's image (0 without a record or image).
    static int getNumFrames (const StripImage* record);
    int getNumFrames() const { return getNumFrames (stripImage.get()); }

    // True when the strip holds a valid image.
    bool hasImage() const;

    // Reads the frame size from PNG text chunks. Sets frameWidth / frameHeight
    // (left as they are when no chunk names them); never reads outside
    // [data, data + size). A chunk whose length runs past the end stops the walk.
    static void readFrameSize (const void* data, std::size_t size, int& frameWidth, int& frameHeight);

    // A record of the given bytes: the decoded image (null when they do not
    // decode) and its frame size, a size of 0 or less counting as not given
    // (the whole image is one frame).
    static StripImage decodeStrip (std::int64_t resourceId, const void* data, std::size_t size);

    // The cache's view of a resource: live strips, and whether an image is cached.
    static int getUseCount (std::int64_t resourceId);
    static bool isCached (std::int64_t resourceId);

    std::unique_ptr<StripImage> stripImage;
    juce::Rectangle<double> relativeBounds;
    juce::Rectangle<int> imageBounds;

private:
    static void release (const StripImage& record);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControlImageStrip)
};

} // namespace cmn
