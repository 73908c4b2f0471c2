/*
 * Loads animated control pictures from embedded PNG strips and draws one frame of them at a time.
 * The constructor takes a decoded image from a static cache keyed by resource id, or decodes it
 * through decodeStrip, which reads the frame size from the PNG's tEXt chunks with readFrameSize. A
 * second static map counts the live users of each id. Each constructed strip adds one to that
 * count, and release, called from the destructor or at once when no valid image came, takes it
 * back and drops the cached image with the last user. Frames lie in a column when the frame width
 * equals the image width, otherwise in a row.
 */
#include "ui/controls/ControlImageStrip.h"

#include "framework/EmbeddedResources.h"

#include <climits>
#include <cstring>
#include <map>

namespace cmn
{

namespace
{
    std::map<std::int64_t, ControlImageStrip::StripImage>& imageCache()
    {
        // Image records shared by all strips of one resource id; only valid decodes are stored,
        // and an entry leaves with its last user in release.
        static std::map<std::int64_t, ControlImageStrip::StripImage> cache;
        return cache;
    }

    std::map<std::int64_t, int>& imageUseCounts()
    {
        // Live-user counts per resource id, kept in step with imageCache by the constructor and
        // release.
        static std::map<std::int64_t, int> counts;
        return counts;
    }

    // Only the uncompressed strip PNGs of the table qualify; everything else
    // (fonts, icons, the switch picture) gives no bytes.
    bool isStripResource (int resourceId)
    {
        return resourceId >= 2 && resourceId <= 6;
    }

    std::uint32_t readBigEndian32 (const unsigned char* p)
    {
        // PNG stores chunk lengths big-endian, most significant byte first.
        return ((std::uint32_t) p[0] << 24) | ((std::uint32_t) p[1] << 16)
             | ((std::uint32_t) p[2] << 8) | (std::uint32_t) p[3];
    }

    // The decimal number at the very end of the text, negated when a '-' stands
    // right before its digits; 0 when the text ends in no digit. Saturates.
    int trailingNumber (const char* text, std::size_t length)
    {
        // Walks back over the trailing digits, so for "frame_w64" start stops before '6' and the
        // value read is 64.
        auto start = length;
        while (start > 0 && text[start - 1] >= '0' && text[start - 1] <= '9')
            --start;

        long long value = 0;
        for (auto i = start; i < length; ++i)
            value = juce::jmin ((long long) INT_MAX, value * 10 + (text[i] - '0'));

        // The sign counts only when digits exist and a '-' stands right before them, so "x-12"
        // gives -12 and "x-" gives 0.
        if (start < length && start > 0 && text[start - 1] == '-')
            value = -value;

        return (int) value;
    }
} // namespace

//==============================================================================
void ControlImageStrip::readFrameSize (const void* data, std::size_t size, int& frameWidth, int& frameHeight)
{
    const auto* bytes = static_cast<const unsigned char*> (data);

    // Only the first four signature bytes are compared; any other input leaves frameWidth and
    // frameHeight untouched.
    if (bytes == nullptr || size <= 8 || bytes[0] != 0x89 || std::memcmp (bytes + 1, "PNG", 3) != 0)
        return;

    // 64-bit offsets: a length near 2^32 cannot wrap around.
    std::uint64_t pos = 8;

    // Each chunk is a 4-byte length, a 4-byte type, its data and a 4-byte CRC; the loop needs at
    // least the length and type to remain.
    while (pos + 8 <= size)
    {
        const auto length = (std::uint64_t) readBigEndian32 (bytes + pos);
        const auto* type = bytes + pos + 4;
        const auto dataStart = pos + 8;

        // Only text chunks before the image data are searched; the walk ends at the first IDAT.
        if (std::memcmp (type, "IDAT", 4) == 0)
            break;

        // A chunk claiming more data than the buffer holds ends the search instead of reading past
        // the end.
        if (dataStart + length > size)
            break;

        if (std::memcmp (type, "tEXt", 4) == 0)
        {
            const auto* text = reinterpret_cast<const char*> (bytes + dataStart);
            const auto* zero = static_cast<const char*> (std::memchr (text, 0, (std::size_t) length));
            // The text compared and parsed ends at the first zero byte, which ends a tEXt keyword,
            // or at the chunk end when there is none.
            const auto textLength = zero != nullptr ? (std::size_t) (zero - text) : (std::size_t) length;
            const auto startsWith = [&] (const char* key)
            {
                const auto n = std::strlen (key);
                return textLength >= n && std::memcmp (text, key, n) == 0;
            };

            if (startsWith ("frame_w"))
                frameWidth = trailingNumber (text, textLength);
            else if (startsWith ("frame_h"))
                frameHeight = trailingNumber (text, textLength);

            // Stops early once both sizes are positive; either may still come out 0 or negative,
            // which decodeStrip then replaces.
            if (frameWidth > 0 && frameHeight > 0)
                break;
        }

        // Skips the data and the 4-byte CRC to the next chunk header.
        pos = dataStart + length + 4;
    }
}

//==============================================================================
ControlImageStrip::ControlImageStrip (int resourceId,
                                      const juce::Rectangle<double>& relative,
                                      const juce::Rectangle<int>& imageArea)
{
    auto record = std::make_unique<StripImage>();
    record->resourceId = resourceId;

    auto& cache = imageCache();

    // A cached decode is shared: the image pointer is copied, not the pixels.
    if (auto cached = cache.find (resourceId); cached != cache.end())
    {
        record->image = cached->second.image;
        record->frameWidth = cached->second.frameWidth;
        record->frameHeight = cached->second.frameHeight;
    }
    else
    {
        EmbeddedResourceData res;

        // Ids outside 2..6, a missing resource or empty data leave record->image null.
        if (isStripResource (resourceId) && findEmbeddedResource (resourceId, res)
            && res.data != nullptr && res.storedSize > 0)
        {
            *record = decodeStrip (resourceId, res.data, res.storedSize);

            if (record->image->isValid())
                cache[resourceId] = *record;
        }
    }

    // Counted even on failure, so the release below can take the count back.
    ++imageUseCounts()[resourceId];

    // Without a valid image the strip keeps no record, so hasImage is false and drawFrame draws
    // nothing.
    if (record->image == nullptr || ! record->image->isValid())
        release (*record);
    else
        stripImage = std::move (record);

    relativeBounds = relative;
    imageBounds = imageArea;
}

ControlImageStrip::StripImage ControlImageStrip::decodeStrip (std::int64_t resourceId, const void* data, std::size_t size)
{
    StripImage record;
    record.resourceId = resourceId;

    juce::Image decoded;

    if (data != nullptr && size >= 5)
    {
        // The stream does not copy the bytes, so data must stay valid until decodeImage returns.
        juce::MemoryInputStream stream (data, size, false);

        if (auto* format = juce::ImageFileFormat::findImageFormatForStream (stream))
            decoded = format->decodeImage (stream);
    }

    // The pointer is set even for a failed decode; callers check isValid.
    record.image = std::make_shared<juce::Image> (decoded);

    if (decoded.isValid())
    {
        readFrameSize (data, size, record.frameWidth, record.frameHeight);

        // Without frame size text the whole image is one frame: a 64x640 image gives a 64x640
        // frame and one frame.
        if (record.frameWidth <= 0)
            record.frameWidth = decoded.getWidth();
        if (record.frameHeight <= 0)
            record.frameHeight = decoded.getHeight();
    }

    return record;
}

ControlImageStrip::~ControlImageStrip()
{
    if (stripImage != nullptr)
        release (*stripImage);
}

void ControlImageStrip::release (const StripImage& record)
{
    auto& counts = imageUseCounts();
    auto count = counts.find (record.resourceId);

    if (count == counts.end())
        return;

    if (count->second > 1)
    {
        --count->second;
        return;
    }

    // With the last user gone, both the count and the cached record are dropped; the record being
    // released keeps its own shared pointer until it is destroyed.
    counts.erase (count);
    imageCache().erase (record.resourceId);
}

int ControlImageStrip::getUseCount (std::int64_t id)
{
    const auto& counts = imageUseCounts();
    const auto count = counts.find (id);
    return count != counts.end() ? count->second : 0;
}

bool ControlImageStrip::isCached (std::int64_t id)
{
    return imageCache().count (id) != 0;
}

bool ControlImageStrip::hasImage() const
{
    return stripImage != nullptr && stripImage->image != nullptr && stripImage->image->isValid();
}

int ControlImageStrip::getNumFrames (const StripImage* record)
{
    if (record == nullptr || record->image == nullptr || ! record->image->isValid()
        || record->frameWidth <= 0 || record->frameHeight <= 0)
        return 0;

    const auto& image = *record->image;

    // A 64x640 image with 64x64 frames stacks them vertically, giving 640 / 64 = 10 frames;
    // integer division ignores leftover pixels.
    if (image.getWidth() == record->frameWidth)
        return image.getHeight() / record->frameHeight;

    return image.getWidth() / record->frameWidth;
}

void ControlImageStrip::drawFrame (juce::Graphics& g, int frameIndex, const juce::Rectangle<float>& area) const
{
    // The unsigned cast makes a negative index fail the range check too.
    if (! hasImage() || (unsigned int) frameIndex >= (unsigned int) getNumFrames())
        return;

    const auto& image = *stripImage->image;
    const auto fw = stripImage->frameWidth;
    const auto fh = stripImage->frameHeight;

    const auto frameArea = image.getWidth() == fw ? juce::Rectangle<int> (0, fh * frameIndex, fw, fh)
                                                  : juce::Rectangle<int> (fw * frameIndex, 0, fw, fh);
    const auto frame = image.getClippedImage (frameArea);

    // s fits the frame into area keeping its aspect ratio, then it is centred: a 64x64 frame in a
    // 0,0,128x100 area gives s = min(2, 1.5625) = 1.5625 and left = (128 - 100) / 2 = 14.
    const auto s = juce::jmin (area.getWidth() / (float) fw, area.getHeight() / (float) fh);
    const auto left = area.getX() + (area.getWidth() - (float) fw * s) / 2.0f;
    const auto top = area.getY() + (area.getHeight() - (float) fh * s) / 2.0f;

    // After fitting, the transform is stretched by imageBounds size over frame size and shifted by
    // the imageBounds origin times s, in that order.
    const auto transform = juce::AffineTransform::scale (s)
                               .translated (left, top)
                               .scaled ((float) imageBounds.getWidth() / (float) fw,
                                        (float) imageBounds.getHeight() / (float) fh)
                               .translated ((float) imageBounds.getX() * s, (float) imageBounds.getY() * s);

    // Passing false draws the image's own colours rather than filling its alpha with the current
    // brush.
    g.drawImageTransformed (frame, transform, false);
}

} // namespace cmn
