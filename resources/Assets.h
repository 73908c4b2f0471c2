#pragma once

#include <cstddef>

// Assets used directly rather than through cmn::loadEmbeddedResource: the
// Roboto Regular TrueType font of the OpenGL text layer, the fader thumb
// images and the level-bar textures. All are stored uncompressed in the
// program's constant data and are never freed.
//
// Thread safety: constant data; any thread may call these.

namespace halvern::assets
{
struct Asset
{
    const unsigned char* data;
    std::size_t size;
};

// Roboto Regular, TrueType (starts with 00 01 00 00).
Asset robotoRegularTtf() noexcept;

// Fader thumbs, 8-bit RGBA PNG: 63 x 74 for a horizontal slider,
// 94 x 38 for a vertical one.
Asset faderThumbHorizontalPng() noexcept;
Asset faderThumbVerticalPng() noexcept;

// Level-bar colour ramps, 8-bit RGB PNG: 540 x 14 (quiet at the left) and
// 14 x 540 (quiet at the bottom).
Asset levelBarHorizontalPng() noexcept;
Asset levelBarVerticalPng() noexcept;
} // namespace halvern::assets
