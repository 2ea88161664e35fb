#pragma once

// Clipping runs of the video render worker. A run opens at an object with the clipping flag: the frame
// as it stands is saved and the object, with the clipping objects right after it, draws into a mask;
// the objects drawn after them up to the run's end stay only where the mask covers, and the saved
// frame comes back elsewhere. In the edit preview the mask can be shown over the frame in a colour.
//
// Threads: a section walk takes a run record on the frame thread when a run opens; the record's GPU
// work (start, the clipping objects' draws, finish) runs on the object thread in queue order, and the
// finish gives the record back. Each open run has its own record, so a sub-render's section nested in
// an open run of the outer one never shares its mask.
// Ownership: the worker's ClippingRuns keeps every record (its mask and saved frame with their
// textures) for the worker's life, so frames make no new ones after the first run.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Media {
struct PixelBounds;
class PixelShader;
class RenderBuffer;
class ResourceBuffer;
} // namespace Media

namespace Render {

struct ClippingRun {
    ClippingRun();
    ~ClippingRun();
    ClippingRun(const ClippingRun&) = delete;
    ClippingRun& operator=(const ClippingRun&) = delete;

    // In the device's mask format, one sample; the clipping objects draw into it.
    std::unique_ptr<Media::RenderBuffer> mask;
    // The frame when the run opened, in the render format.
    std::unique_ptr<Media::ResourceBuffer> saved;
    // One texel of the frame's clear colour in the frame's format: the saved frame of a run opened
    // before anything was drawn into the frame (savedClear), which then needs no copy.
    std::unique_ptr<Media::ResourceBuffer> clearTexel;
    bool savedClear = false;
    // The device's watches of the frame and the mask while the run is open (-1: none, all written).
    int32_t frameWatch = -1;
    int32_t maskWatch = -1;
};

class ClippingRuns {
public:
    ClippingRuns();
    ~ClippingRuns();
    ClippingRuns(const ClippingRuns&) = delete;
    ClippingRuns& operator=(const ClippingRuns&) = delete;

    // A free record, made when none is free. Any thread.
    ClippingRun& take();
    void giveBack(ClippingRun& run);

    // Object thread. Saves the frame into the run and sizes the mask to the frame, cleared to
    // transparent. With `clear`, the frame holds nothing but that colour, cleared into it the same way,
    // and the colour is kept in place of a copy.
    void start(ClippingRun& run, Media::RenderBuffer& frame, const std::array<float, 4>* clear = nullptr);
    // Object thread. Every pixel of the frame becomes saved × (1 − mask alpha) + frame × mask alpha,
    // colour and alpha alike; with an overlay colour (premultiplied), the mask's alpha times it is then
    // drawn over the frame. Only the pixels written into the frame (or the mask, for the overlay) since
    // the start are drawn: elsewhere the frame is still the saved one (or the mask empty). A write the
    // device cannot place (a copy, a control, a filter of the whole frame) must widen the frame's watch
    // through Direct3DService::widenWatches before the finish.
    void finish(ClippingRun& run, Media::RenderBuffer& frame, const std::array<float, 4>* overlay);

    // Records made so far.
    std::size_t size() const;

private:
    struct Shaders;
    Shaders& shaders();
    // Ends the watch unless there is none: the pixels written, else the whole buffer.
    static Media::PixelBounds endWatch(int32_t& watch, const Media::RenderBuffer& buffer);
    static void endWatches(ClippingRun& run);

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<ClippingRun>> all_;
    std::vector<ClippingRun*> free_;
    // Loaded by the object thread at the first run and used only there.
    std::unique_ptr<Shaders> shaders_;
};

} // namespace Render
