#pragma once

// "図形": a figure of the drawing resources' figure list, or an SVG file, drawn at "サイズ" narrowed or
// flattened by "縦横比". While the evaluated values stay those of the last image (figure, size,
// colour, line width, corners and, for the background figure, the scene size), the last image is
// handed out again: a still figure is drawn once. Effects that write into it copy it first.
//
// Threads: inputVideo runs on the render workers (possibly two at once on one instance during
// sub-renders; the last image is swapped under lastMutex_); item events on the main thread.

#include "core/Color.h"
#include "effect/BuiltinEffects.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "media/draw/ResourceService.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace Effect {

class FigureLoad final : public BuiltinEffect<FigureLoad>, public Resource::FigureResource {
public:
    static constexpr const char* kName = "図形";
    static constexpr const char* kUnsupported = "このファイルには対応していません";

    FigureLoad();

    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget& target) override;
    void writeDisplayName(std::string& out) override;
    bool itemEvent(const EffectEvent& event) override;
    bool canDropFile(const void* unused, const std::string& path) override;

    // Width and height for size `s` and aspect `r`, rounded up; 0 x 0 when a side is below 1.
    static std::pair<int32_t, int32_t> figureSize(double s, double r);

    EffectItemFigureSelect figure;
    EffectItemNumber size;
    EffectItemNumber aspect;
    EffectItemNumber lineWidth;
    EffectItemColor color;
    EffectItemCheck rounded;

    // Images drawn so far (a figure handed out again is not counted).
    std::atomic<int> draws{0};

private:
    struct Key {
        int32_t index = 0;
        std::string path;
        int32_t width = 0, height = 0;
        Media::Color::RGBA color;
        float lineWidth = 0;
        bool rounded = false;
        int32_t sceneWidth = 0, sceneHeight = 0;
        bool operator==(const Key&) const = default;
    };

    std::mutex lastMutex_;
    Key lastKey_;
    std::shared_ptr<Media::ResourceBuffer> lastImage_;
};

} // namespace Effect
