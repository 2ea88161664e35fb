#pragma once

// The drawing resources that many windows, controls and effects share, in one service: the stroke
// styles, the text formats of the user interface, the GPU state lists and full-screen quads, the
// interface fonts of the standard controls, the context that draws into GPU buffers, and the slots of
// the figure shapes, figure list, wipe list and noise textures. Brushes are not held here: the helpers
// below make them from colours and style keys for the brush sets of windows.
//
// Members are created in declaration order and destroyed in reverse. Stroke styles, text formats and
// trimming signs are made on first use and then kept; a changed style.conf takes effect at the next
// start. Text formats read style.conf's [Font]: "size" or "size,family", the family defaulting to
// [Font] "DefaultFamily".
//
// Threads: created and destroyed on the main thread (System::Singleton), after the GPU device and
// before the event service. Stroke styles, text formats and brushes from style keys are made and used
// on the main thread; the state lists and quads are read by every GPU thread; the GPU drawing context
// is used under the 2D service's `multithread` lock.
// Ownership: the service owns every member; createResource and the accessors return plain pointers
// valid while the service lives. The brush and layout helpers return objects the caller owns.

#include "core/app/Singleton.h"
#include "media/draw/ComResource.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/RenderTarget.h"
#include "media/gpu/PipelineState.h"
#include "media/gpu/ShaderSet.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Media {
class ResourceBuffer;
template <> struct ResourceName<ResourceBuffer> {
    static constexpr const char* value = "class Media::ResourceBuffer";
};
} // namespace Media

namespace Resource {

class PathData;       // a built-in figure shape
class FigureList;     // figures drawn into GPU buffers
class TransitionList; // wipe patterns

// The four shared stroke styles, each made on first use.
class StrokeStyleList {
public:
    static constexpr std::size_t kDotted = 0;    // flat caps, dashes {3, 3} in stroke widths
    static constexpr std::size_t kDashed = 1;    // flat caps, the standard dash
    static constexpr std::size_t kRoundCap = 2;  // round caps and joins, solid
    static constexpr std::size_t kBevelJoin = 3; // flat caps, bevel joins, solid
    static constexpr std::size_t kCount = 4;

    StrokeStyleList();
    StrokeStyleList(const StrokeStyleList&) = delete;
    StrokeStyleList& operator=(const StrokeStyleList&) = delete;

    Media::ComResource<Media::StrokeStyle>& operator[](std::size_t index) { return entries_[index]; }
    const Media::StrokeStyle* dotted() { return entries_[kDotted].createResource(); }
    const Media::StrokeStyle* dashed() { return entries_[kDashed].createResource(); }
    const Media::StrokeStyle* roundCap() { return entries_[kRoundCap].createResource(); }
    const Media::StrokeStyle* bevelJoin() { return entries_[kBevelJoin].createResource(); }

private:
    std::array<Media::ComResource<Media::StrokeStyle>, kCount> entries_;
};

// The ellipsis that ends a trimmed text. Pango draws it itself; the object says that trimming is on.
struct TrimmingSign {
    static constexpr const char* kResourceName = "struct IDWriteInlineObject";
};

// One user-interface font: the format (made on first use), its line height and its trimming sign.
class TextFormat : public Media::ComResource<Media::TextFormat> {
public:
    TextFormat() = default;
    explicit TextFormat(Generator generator) : ComResource(std::move(generator)) {}

    // A format of the family and size (pixels): weight 400, normal style and stretch, no wrapping.
    static std::unique_ptr<Media::TextFormat> create(std::string_view family, float size);

    // The height of one line of the format, measured once.
    float getHeight();
    std::string getName();
    const TrimmingSign* getTrimmingSign();

private:
    float height_ = 0.0f;
    std::unique_ptr<TrimmingSign> trimmingSign_;
};

// The ten interface text formats of style.conf's [Font]:
// 0 "Control", 1 format 0's family at 0.8 times its size, 2 "EditControl", 3 "LayerObject",
// 4 "PreviewTime", 5 "TimeGauge", 6 "LevelMeter", 7 "Footer", 8 "TextEdit", 9 "Log".
class TextFormatList {
public:
    static constexpr std::size_t kCount = 10;

    TextFormatList();
    TextFormatList(const TextFormatList&) = delete;
    TextFormatList& operator=(const TextFormatList&) = delete;

    TextFormat& operator[](std::size_t index) { return entries_[index]; }

private:
    std::array<TextFormat, kCount> entries_;
};

// One text laid out for measuring or drawing: made, used and dropped.
class TextLayout : public Media::ComResource<Media::TextLayout> {
public:
    // Lays out the first `length` characters of the text (all of it when 0) in a 65536 x 65536 box
    // with the calling thread's text context.
    Media::TextLayout* create(TextFormat& format, std::string_view text, std::size_t length = 0);
    Media::TextMetrics getMetrics() const;
    // The width of the laid-out text, rounded up to whole pixels.
    static int32_t getSize(TextFormat& format, std::string_view text);
    // Trims at character boundaries with the sign (none: no trimming) at the maximum width (0 when
    // negative).
    void setTrimming(float maxWidth, const TrimmingSign* sign);
};

// Laid-out texts kept for repaints that draw the same texts again, so such a repaint allocates nothing.
// Past the capacity the entry used longest ago is laid out anew.
class TextLayoutCache {
public:
    explicit TextLayoutCache(std::size_t capacity) : capacity_(capacity) {}

    // The layout of `text` in `format`; null when the format cannot be made.
    Media::TextLayout* get(TextFormat& format, std::string_view text);

private:
    struct Entry {
        TextFormat* format = nullptr;
        std::string text;
        TextLayout layout;
        std::uint64_t lastUse = 0;
    };

    std::vector<Entry> entries_;
    std::size_t capacity_;
    std::uint64_t useCounter_ = 0;
};

// The interface fonts of the standard controls: [Font] "Control" at its size cut to whole pixels, in
// normal (400) and bold (700) weight. Made when the service starts.
class GdiFontList {
public:
    GdiFontList();

    std::unique_ptr<Media::TextFormat> normal;
    std::unique_ptr<Media::TextFormat> bold;
};

// Brushes. Each returns a new brush the caller owns; the render target is where it will draw.
namespace ColorBrush {
std::unique_ptr<Media::SolidColorBrush> create(const Media::RenderTarget& target,
                                               const Media::Color::RGBA& color);
// style.conf's [Color] key: the colour, or element `index` of its comma list (the last one past the end).
std::unique_ptr<Media::SolidColorBrush> create(const Media::RenderTarget& target, std::string_view key,
                                               std::size_t index = 0);
} // namespace ColorBrush

namespace GradientBrush {
// colour1 at 0, colour2 at 1, clamped; both points at (0, 0) until the caller places them.
std::unique_ptr<Media::LinearGradientBrush>
create(const Media::RenderTarget& target, const Media::Color::RGBA& color1, const Media::Color::RGBA& color2);
// From the first colour of the [Color] key's list to its last.
std::unique_ptr<Media::LinearGradientBrush> createFromStyle(const Media::RenderTarget& target,
                                                            std::string_view key);
// From the last colour with its alpha times `factor` to the same colour unchanged.
std::unique_ptr<Media::LinearGradientBrush> createFadeFromStyle(const Media::RenderTarget& target,
                                                                std::string_view key, float factor);
} // namespace GradientBrush

class ResourceService : public System::SingletonAccess<ResourceService> {
public:
    // Needs the settings, 2D and GPU services. Publishes the state lists and the shader set for the GPU
    // classes.
    ResourceService();
    // Withdraws what it published, then releases the members in reverse order.
    ~ResourceService();
    ResourceService(const ResourceService&) = delete;
    ResourceService& operator=(const ResourceService&) = delete;

    // The drawing context of GPU buffers, made on first use; call it under the 2D service's lock.
    Media::GpuDrawContext& gpuDrawContext();

    StrokeStyleList strokeStyles;
    TextFormatList textFormats;
    // Slot: the eight built-in figure paths, filled when figures are built.
    std::vector<std::shared_ptr<PathData>> figureShapes;
    std::unique_ptr<Shader::SamplerStateList> samplerStates;
    std::unique_ptr<Shader::BlendStateList> blendStates;
    std::unique_ptr<Shader::RasterizerStateList> rasterizerStates;
    // The built-in shaders with the full-screen quads; built once the state lists are published.
    std::unique_ptr<Shader::ShaderSet> shaderSet;
    GdiFontList gdiFonts;
    // Slots filled when figures and wipes are built.
    std::shared_ptr<FigureList> figureList;
    std::shared_ptr<TransitionList> transitionList;
    // 256 x 256 R32_FLOAT noise (media/draw/NoiseTexture.h), made on first use. Render threads read them
    // through noiseTexture, never through createResource, which has no lock.
    Media::ComResource<Media::ResourceBuffer, std::shared_ptr<Media::ResourceBuffer>> permutationNoise;
    Media::ComResource<Media::ResourceBuffer, std::shared_ptr<Media::ResourceBuffer>> smoothNoise;

    // One of the two noise slots, made once under a lock (two render threads may ask first) and
    // finished on the GPU before any thread gets it; valid while the service lives.
    Media::ResourceBuffer&
    noiseTexture(Media::ComResource<Media::ResourceBuffer, std::shared_ptr<Media::ResourceBuffer>>& noise);

private:
    std::mutex noiseMutex_;
    std::unique_ptr<Media::GpuDrawContext> gpuDrawContext_;
};

// The mixins through which classes reach the service's members, bound at construction.
class FontResource {
public:
    TextFormatList* textFormats() const { return textFormats_; }

protected:
    FontResource();

private:
    TextFormatList* textFormats_;
};

class StrokeStyleResource {
public:
    StrokeStyleList* strokeStyles() const { return strokeStyles_; }

protected:
    StrokeStyleResource();

private:
    StrokeStyleList* strokeStyles_;
};

class FigureResource {
public:
    FigureList* figureList() const { return figureList_; }

protected:
    FigureResource();

private:
    FigureList* figureList_;
};

class TransitionResource {
public:
    TransitionList* transitionList() const { return transitionList_; }

protected:
    TransitionResource();

private:
    TransitionList* transitionList_;
};

} // namespace Resource
