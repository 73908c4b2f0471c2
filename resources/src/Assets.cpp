/*
 * Exposes each embedded resource blob as an Asset made of its data pointer and fullSize, through
 * one noexcept accessor per resource, so callers never name the blob objects themselves.
 */
#include "resources/Assets.h"
#include "resources/ResourceTable.h"

namespace halvern::resources::blobs
{
extern const EmbeddedBlob asset_roboto_regular;
extern const EmbeddedBlob asset_fader_thumb_horizontal;
extern const EmbeddedBlob asset_fader_thumb_vertical;
extern const EmbeddedBlob asset_level_bar_horizontal;
extern const EmbeddedBlob asset_level_bar_vertical;
} // namespace halvern::resources::blobs

namespace halvern::assets
{
namespace
{
// The Asset takes the blob's data pointer together with fullSize as its length.
Asset toAsset (const resources::EmbeddedBlob& b) noexcept { return { b.data, b.fullSize }; }
} // namespace

Asset robotoRegularTtf() noexcept { return toAsset (resources::blobs::asset_roboto_regular); }
Asset faderThumbHorizontalPng() noexcept { return toAsset (resources::blobs::asset_fader_thumb_horizontal); }
Asset faderThumbVerticalPng() noexcept { return toAsset (resources::blobs::asset_fader_thumb_vertical); }
Asset levelBarHorizontalPng() noexcept { return toAsset (resources::blobs::asset_level_bar_horizontal); }
Asset levelBarVerticalPng() noexcept { return toAsset (resources::blobs::asset_level_bar_vertical); }
} // namespace halvern::assets
