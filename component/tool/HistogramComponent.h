#pragma once

// The histogram window: for the frame the edit preview shows, four histograms stacked from the top
// (luminance, red, green, blue), each with its minimum, maximum, mean and median in percent of 0..255.
// The preview hands each frame it shows to updateFrame, which copies it; the event worker counts the
// copy (task key 14, a newer frame replacing one still waiting) and event command 14 shows the result
// on the main thread.
//
// Threads: updateFrame and the command on the main thread, the counting on the event worker; the frame
// copy is guarded by its own lock, each row's image and values by the row's. Ownership: one instance in
// the "Window.graph.histogram" section's place. Allocation: once warm, a frame of the same size
// allocates nothing here (the copies, the row images and their bitmaps are kept).

#include "core/app/EventService.h"
#include "media/draw/RenderTarget.h"
#include "media/image/ImageBuffer.h"
#include "window/WindowClient.h"
#include "window/control/LayoutControl.h"
#include "window/control/TitleControl.h"
#include "window/dock/DockLayout.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

namespace Media {
class ReadbackImage;
}

namespace Component {

// The counts of one frame, luminance (0.299 R + 0.587 G + 0.114 B, rounded) then R, G and B.
struct HistogramCounts {
    std::array<std::array<uint32_t, 256>, 4> bins{};
    uint64_t pixels = 0;
};

// One pass over an 8-bit RGBA (28) or BGRA (87) frame, its pitch as given; false, with the counts left
// as they were, for another format or an empty frame.
bool countHistogram(const Media::ImageBuffer& frame, HistogramCounts& counts);

// A row's values, in percent of the full 0..255 range.
struct HistogramValues {
    float minimum = 0.0f;
    float maximum = 0.0f;
    float mean = 0.0f;
    float median = 0.0f;
};
HistogramValues histogramValues(const std::array<uint32_t, 256>& bins, uint64_t pixels);

// One row's result, written by the worker and read by the main thread under `lock`.
struct HistogramRow {
    explicit HistogramRow(std::array<uint8_t, 3> channel);

    // The image and values from the counts of channel `index` (0 luminance, 1 R, 2 G, 3 B).
    void compute(const HistogramCounts& counts, int32_t index);

    static constexpr int32_t kSide = 256;
    const std::array<uint8_t, 3> channel;
    // The bar colour: every component raised to at least 0x60.
    const std::array<uint8_t, 3> barColour;
    std::mutex lock;
    // kSide x kSide, bytes B, G, R, A (the bitmap's order), bars from the bottom; transparent elsewhere.
    Media::ImageBuffer image;
    HistogramValues values;
};

// What the window and the worker's tasks share, so that a task still running when the window goes
// finishes on its own copy.
struct HistogramShared {
    HistogramShared();
    // Worker: counts the newest copy into the rows; false when there was none.
    bool analyse();

    std::mutex copyLock;
    std::unique_ptr<Media::ImageBuffer> pending; // under copyLock
    bool fresh = false;                          // under copyLock
    std::unique_ptr<Media::ImageBuffer> working; // the worker's
    HistogramCounts counts;                      // the worker's
    std::array<std::unique_ptr<HistogramRow>, 4> rows;
    std::atomic<uint64_t> analyses{0};
};

class HistogramControl : public Window::WindowControlRenderTarget {
public:
    HistogramControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h,
                     HistogramRow& row);

    // Main thread: the bitmap from the row's image; the row's values.
    HistogramValues takeResult();
    void procPaint() override;

    HistogramRow& row;
    std::unique_ptr<Media::Bitmap> bitmap;

private:
    Media::SolidColorBrush background_{Media::Color::RGBA{48 / 255.0f, 48 / 255.0f, 48 / 255.0f, 1.0f}};
    Media::SolidColorBrush centreLine_{Media::Color::RGBA{80 / 255.0f, 80 / 255.0f, 80 / 255.0f, 1.0f}};
    Media::SolidColorBrush quarterLine_{Media::Color::RGBA{64 / 255.0f, 64 / 255.0f, 64 / 255.0f, 1.0f}};
};

class HistogramComponent : public Window::WindowClientRenderTarget, public Event::EventInstance {
public:
    static constexpr const char* kSection = "Window.graph.histogram";

    explicit HistogramComponent(const Window::DockBuiltin& builtin);
    ~HistogramComponent() override;

    // The live instance, or null.
    static HistogramComponent* Get();

    // Main thread: copies the frame under its lock and has the worker count it; nothing while hidden,
    // for an empty frame or one of another format than 8-bit RGBA or BGRA.
    void updateFrame(Media::ReadbackImage& frame);
    // Event command 14: updateRows, then a repaint; nothing while hidden.
    void updateHistogram();
    // The rows' bitmaps from their images and their texts from their values.
    void updateRows();

    void procPaint() override;
    void procMove() override;
    void recreateClient() override;
    void show() { setVisible(true); }

    // Frames counted by the worker, for tests and the bench.
    uint64_t analyses() const { return shared_->analyses.load(); }
    int32_t statisticsWidth = 0;

    Window::ControlContainer controls;
    Control::TitleHeaderControl header;
    Control::LayoutControl area;
    std::array<std::unique_ptr<Control::LayoutControl>, 4> rows;
    std::array<std::unique_ptr<HistogramControl>, 4> graphs;
    std::array<std::unique_ptr<Control::TextControl>, 4> texts;

private:
    // Copies `frame` into the pending image; false for a frame that is not counted.
    bool copyFrame(const Media::ImageBuffer& frame);

    std::shared_ptr<HistogramShared> shared_;
    std::array<char, 160> text_{};
};

} // namespace Component
