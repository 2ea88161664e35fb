#pragma once

// The passes the light filters share ("発光", "拡散光", "グロー", "閃光"): the light extraction, its
// colouring, scaling, placing one buffer onto another, and the borrowed box blur of "ぼかし". Every
// buffer made comes from the context's kept canvases and every constant from its ring.
//
// Threads: a render thread with its GPU context.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Media {
class Direct3DService;
class ResourceBuffer;
} // namespace Media

namespace Shader {
class ShaderSet;
class BlendStateList;
} // namespace Shader

namespace Effect {

class BokashiFilter;

// Blend states of the shared list the light filters draw with.
inline constexpr std::size_t kOverBlend = 0;      // premultiplied over
inline constexpr std::size_t kScaleBlend = 8;     // colour and alpha times the source alpha
inline constexpr std::size_t kAddBlend = 12;      // colour added, alpha over
inline constexpr std::size_t kAddUnderBlend = 13; // colour added, alpha under
inline constexpr std::size_t kTintBlend = 15;     // source times destination alpha

struct LightDraw {
    Media::Direct3DService& device;
    Shader::ShaderSet& set;
    Shader::BlendStateList& blends;

    // The bright parts of `image`: luma above `threshold` times `gain`, colour at most `gain`.
    std::shared_ptr<Media::ResourceBuffer> extractLight(Media::ResourceBuffer& image, float threshold,
                                                        float gain) const;
    // Every texel of `buffer` becomes the colour (red, green, blue 0 to 1) times its own alpha.
    void tint(Media::ResourceBuffer& buffer, const std::array<float, 4>& rgb) const;
    // Colour and alpha of `buffer` times `level`.
    void scale(Media::ResourceBuffer& buffer, float level) const;
    // `source` onto `target` with the blend state `blend`: target pixel p takes the source at
    // p + (offsetX, offsetY), transparent outside it.
    void drawShifted(Media::ResourceBuffer& target, Media::ResourceBuffer& source, int32_t offsetX,
                     int32_t offsetY, std::size_t blend) const;
    // `source` centred onto `target` (offsets truncated toward zero).
    void addCentred(Media::ResourceBuffer& target, Media::ResourceBuffer& source, std::size_t blend) const;
    // `image` at (left, top) in a transparent canvas of width x height.
    std::shared_ptr<Media::ResourceBuffer> placed(Media::ResourceBuffer& image, uint32_t width,
                                                  uint32_t height, int32_t left, int32_t top) const;
};

// The mean of each factor x factor block of `image` (indexes clamped to it) in a kept canvas of
// ceil(W / factor) x ceil(H / factor): column means, then row means. A factor of 1 or less hands the
// image on.
std::shared_ptr<Media::ResourceBuffer> reduceByFactor(Media::Direct3DService& device, Shader::ShaderSet& set,
                                                      std::shared_ptr<Media::ResourceBuffer> image,
                                                      int32_t factor);

// The registry's "ぼかし", whose blurs read their source without consuming it; null when it is not
// registered.
BokashiFilter* borrowedBlur();

} // namespace Effect
