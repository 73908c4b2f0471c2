#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

// PNG byte-level helpers of the artwork generator.
namespace halvern::generator
{
// The image as PNG through JUCE's encoder (RGB for an RGB image, RGBA for ARGB).
juce::MemoryBlock encodePng (const juce::Image& image);

// Inserts one tEXt chunk per keyword right after IHDR, each holding the
// keyword, its terminating zero byte and an empty text. Returns an empty
// block when png is not a PNG or a keyword is not a valid PNG keyword.
juce::MemoryBlock insertTextKeywords (const juce::MemoryBlock& png, const std::vector<std::string>& keywords);

// An 8-bit palette PNG (colour type 3) with a tRNS chunk, quantised to at most
// 256 colours. Empty on failure.
juce::MemoryBlock encodePalettePng (const juce::Image& image);

// The CRC-32 of a chunk's type and data, as PNG stores it.
juce::uint32 chunkCrc (const char* type, const void* data, size_t size);
} // namespace halvern::generator
