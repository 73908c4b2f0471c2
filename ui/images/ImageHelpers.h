#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <memory>

// Images, drawables and icon buttons made from the embedded resources.
//
// Threads: message thread only (component construction and painting). Nothing
// is cached or shared between calls.

namespace cmn
{
// The resource decoded by the first image format that recognises it; a null
// image for a missing resource or bytes no format understands.
juce::Image loadImageResource (int resourceId);

// SVG text to a drawable. Null for a null pointer, text that is not XML, an
// outer element other than "svg" (found without parsing the rest), or an SVG
// JUCE cannot draw.
std::unique_ptr<juce::Drawable> createDrawableFromSvg (const void* data, std::size_t size);

// A drawable button (empty name, ImageFitted) whose icon has its black replaced
// by one colour per state. Icons keep every other colour. Never null: a missing
// or broken icon gives a button without images. The caller owns the button.
juce::DrawableButton* createSvgButton (int resourceId, const juce::Colour& normal, const juce::Colour& over,
                                       const juce::Colour& down, const juce::Colour& disabled,
                                       const juce::Colour& on);

// createSvgButton in the look-and-feel's icon colours, not opaque.
juce::DrawableButton* createIconButton (int resourceId);

// The source resampled to width x height, each channel (alpha included)
// filtered on its own, the result centred. ARGB and single-channel sources
// keep their format; an RGB source gives ARGB with alpha 255. A null or
// unsupported source, or a size of 0 or less, gives a null image.
juce::Image createResampledImage (const juce::Image& source, int width, int height);
} // namespace cmn
