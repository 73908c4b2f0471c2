/*
 * Turns embedded resources into images, SVG drawables and recoloured icon buttons, and resamples
 * images. loadImageResource decodes a resource's bytes with the first matching format.
 * createSvgButton reads an SVG resource through createDrawableFromSvg and makes one copy of the
 * icon per button state, each with its black swapped for that state's colour. createIconButton
 * does this with the look-and-feel's icon colours. createResampledImage copies the pixels into a
 * packed buffer, lets stb_image_resize filter them and unpacks the result into a new image.
 */
#include "ui/images/ImageHelpers.h"

#include "framework/EmbeddedResources.h"
#include "ui/PluginLookAndFeel.h"

#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
#include <stb/stb_image_resize.h>

#include <vector>

namespace cmn
{
juce::Image loadImageResource (int resourceId)
{
    juce::MemoryBlock bytes;

    if (! loadEmbeddedResource (resourceId, bytes) || bytes.getSize() == 0)
        return {};

    // The stream reads the block without copying it, so bytes must outlive it; both are locals of
    // this call.
    juce::MemoryInputStream stream (bytes, false);

    if (auto* format = juce::ImageFileFormat::findImageFormatForStream (stream))
        return format->decodeImage (stream);

    return {};
}

std::unique_ptr<juce::Drawable> createDrawableFromSvg (const void* data, std::size_t size)
{
    if (data == nullptr)
        return nullptr;

    const auto text = juce::String::createStringFromData (data, (int) size);

    // The outer element alone first: anything but an SVG is refused unparsed.
    const auto outer = juce::XmlDocument (text).getDocumentElement (true);

    if (outer == nullptr || ! outer->hasTagName ("svg"))
        return nullptr;

    const auto svg = juce::XmlDocument (text).getDocumentElement();

    if (svg == nullptr)
        return nullptr;

    return juce::Drawable::createFromSVG (*svg);
}

juce::DrawableButton* createSvgButton (int resourceId, const juce::Colour& normal, const juce::Colour& over,
                                       const juce::Colour& down, const juce::Colour& disabled,
                                       const juce::Colour& on)
{
    auto* button = new juce::DrawableButton (juce::String(), juce::DrawableButton::ImageFitted);

    juce::MemoryBlock bytes;

    // A missing resource or an unreadable SVG returns the bare button, so callers always get a
    // button to own.
    if (! loadEmbeddedResource (resourceId, bytes))
        return button;

    auto normalImage = createDrawableFromSvg (bytes.getData(), bytes.getSize());

    if (normalImage == nullptr)
        return button;

    // The copies are made before the normal image is recoloured in place, so each one still starts
    // from black; reversing the order would leave no black to replace.
    auto recoloured = [&normalImage] (const juce::Colour& colour)
    {
        auto copy = normalImage->createCopy();
        copy->replaceColour (juce::Colours::black, colour);
        return copy;
    };

    auto overImage = recoloured (over);
    auto downImage = recoloured (down);
    auto disabledImage = recoloured (disabled);
    auto onImage = recoloured (on);
    normalImage->replaceColour (juce::Colours::black, normal);

    // The button copies them; a toggled-on button shows the on image in every state.
    button->setImages (normalImage.get(), overImage.get(), downImage.get(), disabledImage.get(), onImage.get());
    return button;
}

juce::DrawableButton* createIconButton (int resourceId)
{
    auto* lf = PluginLookAndFeel::getInstance();
    auto* button = createSvgButton (resourceId, lf->iconColour, lf->textColour, lf->iconColour,
                                    lf->iconColour.withAlpha ((juce::uint8) 0x80), lf->accentColour);
    button->setOpaque (false);
    return button;
}

juce::Image createResampledImage (const juce::Image& source, int width, int height)
{
    if (width <= 0 || height <= 0 || ! source.isValid())
        return {};

    const auto format = source.getFormat();
    int channels = 0;

    // Channel counts follow the JUCE format: RGB 3, ARGB 4, single-channel 1. Anything else gives
    // a null image.
    switch (format)
    {
        case juce::Image::RGB:          channels = 3; break;
        case juce::Image::ARGB:         channels = 4; break;
        case juce::Image::SingleChannel: channels = 1; break;
        case juce::Image::UnknownFormat:
        default:                        return {};
    }

    const int srcW = source.getWidth(), srcH = source.getHeight();
    // Both buffers are packed with no row padding, which is what the stride of 0 passed to stbir
    // means. A 120 by 120 ARGB output needs 57,600 bytes.
    std::vector<unsigned char> in ((size_t) srcW * (size_t) channels * (size_t) srcH);
    std::vector<unsigned char> out ((size_t) width * (size_t) channels * (size_t) height);

    {
        const juce::Image::BitmapData src (source, juce::Image::BitmapData::readOnly);
        const auto rowBytes = (size_t) srcW * (size_t) channels;

        for (int y = 0; y < srcH; ++y)
        {
            auto* row = src.getLinePointer (y);

            // When the pixel stride differs from the channel count, pixels are copied one by one,
            // taking only the first channels bytes of each.
            if (src.pixelStride == channels)
                std::memcpy (in.data() + (size_t) y * rowBytes, row, rowBytes);
            else
                for (int x = 0; x < srcW; ++x)
                    std::memcpy (in.data() + (size_t) y * rowBytes + (size_t) (x * channels),
                                 row + x * src.pixelStride, (size_t) channels);
        }
    }

    // Alpha is not a special channel here: every channel is filtered on its own.
    if (stbir_resize_uint8 (in.data(), srcW, srcH, 0, out.data(), width, height, 0, channels) == 0)
        return {};

    const auto resultFormat = format == juce::Image::RGB ? juce::Image::ARGB : format;
    // The result is created cleared, and an RGB source gets an ARGB result.
    juce::Image result (resultFormat, width, height, true);
    const juce::Image::BitmapData dst (result, juce::Image::BitmapData::writeOnly);
    const auto rowBytes = (size_t) width * (size_t) channels;

    for (int y = 0; y < height; ++y)
    {
        auto* row = dst.getLinePointer (y);
        const auto* from = out.data() + (size_t) y * rowBytes;

        if (format == juce::Image::RGB)
        {
            // JUCE stores RGB and ARGB alike as b, g, r (then a) in memory.
            for (int x = 0; x < width; ++x)
            {
                auto* p = row + x * dst.pixelStride;
                p[0] = from[x * 3 + 0];
                p[1] = from[x * 3 + 1];
                p[2] = from[x * 3 + 2];
                // Each pixel keeps its three filtered channels in place and gets full opacity in
                // the fourth byte.
                p[3] = 0xFF;
            }
        }
        else if (dst.pixelStride == channels)
        {
            // For a packed destination, each row is copied whole.
            std::memcpy (row, from, rowBytes);
        }
        else
        {
            for (int x = 0; x < width; ++x)
                std::memcpy (row + x * dst.pixelStride, from + x * channels, (size_t) channels);
        }
    }

    return result;
}
} // namespace cmn
