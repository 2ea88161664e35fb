#pragma once

// The wipe patterns: built-in shapes that grow from the centre, a clock sweep, horizontal and vertical
// edges, then the PNG images of "%Transition%" read as grey-scale ramps. An entry draws the mask of its
// wipe at a progress from 0 to 1: opaque where the wipe has arrived.
//
// The clock and edge wipes clip with the built-in sector and line clip filters, and a blurred shape
// wipe blurs with the built-in blur filter. Those live with the effects: the effect registry installs
// their default instances here (setWipeFilters); without them the wipes fail as a missing default
// effect does ("default effect not found").
//
// Threads: the list is built on the main thread when the resource service starts and only read
// afterwards. Masks are drawn on the render threads.
// Ownership: the resource service owns the list; a mask is a new buffer the caller owns, or drawn into
// the caller's buffer. Each drawing context keeps the pattern it last uploaded for an image wipe, so
// that the frames of one wipe upload it once.

#include "core/log/Exception.h"
#include "core/text/OptionList.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Media {
class ResourceBuffer;
}

namespace Resource {

class PathData;
class ResourceService;

// The buffer operations of the three built-in filters that wipes borrow.
class WipeFilters {
public:
    virtual ~WipeFilters() = default;
    // The sector clip filter ("扇クリッピング"): makes the sector from the start angle, of the sweep
    // (degrees), around the centre moved by the offset transparent, the edge softened by the blur.
    virtual void angleClip(Media::ResourceBuffer& buffer, float startAngle, float sweepAngle, float offsetX,
                           float offsetY, int32_t blur, bool centering) = 0;
    // The line clip filter ("斜めクリッピング"): makes one side of the line at the angle through the
    // offset point transparent (band width 0).
    virtual void lineClip(Media::ResourceBuffer& buffer, float angle, int32_t bandWidth, float offsetX,
                          float offsetY, int32_t blur) = 0;
    // The blur filter ("ぼかし"): a buffer with the blurred source, which the filter's keep may hand
    // out again once the caller lets it go.
    virtual std::shared_ptr<Media::ResourceBuffer> blur(Media::ResourceBuffer& source, int32_t strength,
                                                        float aspect, int32_t mode) = 0;
};

// Installs the filters (null removes them). Called by the effect registry on the main thread while no
// render thread runs.
void setWipeFilters(WipeFilters* filters);

class TransitionList {
public:
    enum Kind : int32_t { Shape = 0, Clock = 1, HorizontalEdge = 2, VerticalEdge = 3 };

    struct Entry {
        std::string name;
        std::shared_ptr<PathData> path; // the shape of a built-in wipe; none for an image wipe
        float scale = 1.0f;             // the shape's size at full progress, relative to the image
        std::string file;               // full path of the PNG image; empty for a built-in wipe
        int32_t kind = Shape;

        // The mask at `progress` (0 to 1) in the render pixel format, or none when a side is 0 or the
        // image of an image wipe cannot be read. `keepAspect` keeps shapes round and images unstretched.
        std::unique_ptr<Media::ResourceBuffer>
        createWipeImage(uint32_t width, uint32_t height, float progress, int32_t blur, bool keepAspect) const;
        // The same mask drawn into `mask`, which takes the size first: a caller that keeps the buffer
        // draws its masks without a new one. False, the buffer's pixels undefined, where createWipeImage
        // gives none.
        bool drawWipeImage(Media::ResourceBuffer& mask, uint32_t width, uint32_t height, float progress,
                           int32_t blur, bool keepAspect) const;
    };

    // The seven built-ins, then "%Transition%/*.png" sorted by path. The shapes come from the service's
    // built-in figure paths; a shape the service lacks stays empty and its wipe fails to draw.
    void load(ResourceService& service);

    std::size_t size() const { return entries_.size(); }
    // Index -> name of every entry, for the wipe selection parameters.
    const std::shared_ptr<Effect::OptionList>& optionList() const { return optionList_; }
    // std::out_of_range past the end.
    const Entry& at(std::size_t index) const { return entries_.at(index); }

private:
    std::vector<Entry> entries_;
    std::shared_ptr<Effect::OptionList> optionList_ = Effect::OptionList::create(nullptr);
};

} // namespace Resource
