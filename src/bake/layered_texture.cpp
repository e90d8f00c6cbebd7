/*
 * Checks the texture's layer sizes, gathers a bottom-to-top list of named pictures and encodes it
 * together with the composed picture. The list holds only pointers, into the texture or to
 * pictures local to the function, so these must stay alive and in place until the encoder returns.
 */
#include "bake/layered_texture.h"

#include "imageio/psd_writer.h"

namespace {

// Throws TFileError naming the file when the texture is empty or a visible layer is not its size.
void CheckLayerSizes(const TTxClass& texture, const std::string& name)
{
    const int w = texture.Width();
    if (w <= 0)
        ThrowFileError(name, "an empty texture cannot be written");
    for (int i = 0; i < kLayerCount; ++i) {
        if (!texture.LayerVisible(i))
            continue;
        const TTextureLayer& layer = texture.Layer(i);
        // Textures are square, so the height is held to the width as well; a visible layer without
        // pixels fails here too.
        if (layer.Image.Width != w || layer.Image.Height != w)
            ThrowFileError(name, "layer " + std::to_string(i) + " is not the size of the texture");
    }
}

} // namespace

std::vector<std::uint8_t> EncodeLayeredTexture(const TTxClass& texture, const TComposeOptions& options,
                                               const std::string& name, TParallel parallel)
{
    CheckLayerSizes(texture, name);
    const TPicture32 base = BuildBaseImage(texture, options.WithGrid, parallel);
    std::vector<TPsdLayer> layers{{"Base", &base}};
    if (IsPlainCompose(options)) {
        for (int i = 0; i < kLayerCount; ++i)
            if (texture.LayerVisible(i))
                layers.push_back({i == kShadowLayer ? "Shadow" : std::to_string(i), &texture.Layer(i).Image});
        return EncodeLayeredDocument(layers, ComposeTexture(texture, options, parallel), name, parallel);
    }
    TPicture32 fill;
    const std::array<TPicture32, kShadowLayer> directions = StackableDirectionLayers(texture, options, fill, parallel);
    // Stops before the shadow, which has no entry in directions.
    for (int i = 0; i < kShadowLayer; ++i)
        if (texture.LayerVisible(i))
            layers.push_back({std::to_string(i), &directions[std::size_t(i)]});
    if (!fill.Empty())
        layers.push_back({"Fill", &fill});
    // Added after Fill so that the shadow also lies over the filled texels.
    if (texture.LayerVisible(kShadowLayer))
        layers.push_back({"Shadow", &texture.Layer(kShadowLayer).Image});
    return EncodeLayeredDocument(layers, ComposeTexture(texture, options, parallel), name, parallel);
}
