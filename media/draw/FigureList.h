#pragma once

// The figures: shapes drawn into GPU image buffers at any size, filled or outlined, in one colour. The
// first eight are built-in paths; after them come the SVG files of "%Figure%", drawn through
// Media::SvgDocument. The list index is the figure number everywhere, and the option list shows the
// names to figure selection parameters.
//
// Threads: loaded once on the main thread when the resource service starts, then only read. Images
// are drawn on any thread with the GPU device, under the 2D service's `multithread` lock.
// Ownership: entries share the resource service's paths; every image is a new buffer the caller owns.

#include "core/Color.h"
#include "core/text/OptionList.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Media {
class ResourceBuffer;
} // namespace Media

namespace Resource {

class PathData;
class ResourceService;

// What a figure reads of the render context it is drawn for: the size of the scene being rendered,
// which the background figure takes instead of the size asked for.
struct FigureScene {
    int32_t width = 0;
    int32_t height = 0;
};

class FigureList {
public:
    // How an entry is drawn: a plain shape, the background (scene-sized), the square and the circle
    // (on pixel centres). Background and square become solid once the outline covers them.
    enum Kind : int32_t { Plain = 0, Background = 1, Square = 2, Circle = 3 };

    struct Entry {
        std::string name;
        std::shared_ptr<PathData> path; // null for a file figure
        std::string file;               // the SVG file; empty for a built-in figure
        int32_t kind = Plain;
    };

    // The number of built-in entries; file figures follow them.
    static constexpr std::size_t kBuiltinCount = 8;

    FigureList();
    FigureList(const FigureList&) = delete;
    FigureList& operator=(const FigureList&) = delete;

    // Adds the built-in figures on the service's paths, then one entry per "%Figure%/*.svg" file in
    // the order of their full paths, then fills the option list.
    void load(ResourceService& service);

    // Figure `index` at width x height (sides above 16384 are cropped) in the render pixel format:
    // outlined `lineWidth` wide, or filled when the outline would cover the whole shape; `rounded`
    // draws the outline with round caps and joins. Null for an index outside the list or an empty size.
    std::unique_ptr<Media::ResourceBuffer> createFigureImage(int32_t index, const FigureScene& scene,
                                                             int32_t width, int32_t height,
                                                             const Media::Color::RGBA& color, float lineWidth,
                                                             bool rounded) const;
    // The figure filled in opaque black, in the mask pixel format; null as above.
    std::unique_ptr<Media::ResourceBuffer> createFigureMask(int32_t index, const FigureScene& scene,
                                                            int32_t width, int32_t height) const;

    std::size_t count() const { return entries_.size(); }
    // Throws std::out_of_range past the end.
    const Entry& entry(std::size_t index) const { return entries_.at(index); }
    // index -> name, shared with the figure selection parameters.
    const std::shared_ptr<Effect::OptionList>& optionList() const { return optionList_; }

private:
    std::unique_ptr<Media::ResourceBuffer> drawFigure(int32_t index, const FigureScene& scene, int32_t width,
                                                      int32_t height, const Media::Color::RGBA& color,
                                                      float lineWidth, bool rounded, uint32_t format) const;

    std::vector<Entry> entries_;
    std::shared_ptr<Effect::OptionList> optionList_;
};

} // namespace Resource
