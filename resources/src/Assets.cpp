#include "resources/Assets.h"
#include "resources/ResourceTable.h"

namespace halvern::resources::blobs
{
extern const EmbeddedBlob asset_roboto_regular;
} // namespace halvern::resources::blobs

namespace halvern::assets
{
namespace
{
Asset toAsset (const resources::EmbeddedBlob& b) noexcept { return { b.data, b.fullSize }; }
} // namespace

Asset robotoRegularTtf() noexcept { return toAsset (resources::blobs::asset_roboto_regular); }
} // namespace halvern::assets
