/*
 * Counts how often each byte value occurs in a frame and shows four stacked graphs with percent
 * statistics, for luminance, red, green and blue. On the main thread updateFrame copies the frame
 * into the shared pending buffer and posts a worker task, which swaps that buffer out, counts it
 * and fills the rows. The UpdateHistogram command then pulls each row's image and values into the
 * controls and repaints. The shared block outlives the window through the task's own reference,
 * with one lock for the frame hand-over and one per row for its result.
 */
#include "component/tool/HistogramComponent.h"

#include "component/ComponentWiring.h"
#include "component/Forwarders.h"
#include "core/thread/MainThread.h"
#include "media/draw/ResourceService.h"
#include "media/gpu/ReadbackImage.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Component {

namespace {

using Brushes = Resource::ColorBrushList;
constexpr std::size_t kEditControlFont = 2;
constexpr std::array<const char*, 4> kLabels{"最小", "最大", "平均", "中央"};
// One colour per row, in the order of the bins: luminance drawn as white, then R, G and B.
// HistogramShared hands entry i to row i, so this order must match the one countHistogram fills.
constexpr std::array<std::array<uint8_t, 3>, 4> kChannels{
    {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}};

// Set at the end of the constructor and cleared by the destructor; Get returns it, so it is null
// while no window exists.
HistogramComponent* instance = nullptr;

// The luminance weights times each byte value, as the single-precision sum takes them.
struct LuminanceTable {
    // One product per possible byte, so the pixel loop needs three lookups and two additions
    // instead of multiplications.
    std::array<float, 256> r{}, g{}, b{};
    LuminanceTable() {
        for (int v = 0; v < 256; ++v) {
            r[v] = 0.299f * static_cast<float>(v);
            g[v] = 0.587f * static_cast<float>(v);
            b[v] = 0.114f * static_cast<float>(v);
        }
    }
};
const LuminanceTable kLuminance;

// Rounded half away from zero (the sum is never negative), kept in 0..255.
inline uint32_t roundLuminance(float value) {
    // The cast drops the fraction: 76.245, a pure red pixel, gives whole 76 and a remainder below
    // 0.5, so bin 76.
    const auto whole = static_cast<uint32_t>(value);
    // value - whole is exact below 256: no sum of 0.5 and a tiny remainder can round up here.
    const uint32_t rounded = whole + (value - static_cast<float>(whole) >= 0.5f ? 1u : 0u);
    // Keeps the result a valid index into the 256 bins even if the float sum ends up above 255.
    return rounded > 255u ? 255u : rounded;
}

} // namespace

// Checks format and size before it touches the counts, so a refused frame leaves the previous
// result intact. On success the bins of each channel add up to counts.pixels.
bool countHistogram(const Media::ImageBuffer& frame, HistogramCounts& counts) {
    int red = 0, blue = 0;
    // Byte offsets of red and blue within a pixel; green is at offset 1 in both accepted formats.
    if (frame.format == Media::PixelFormat::R8G8B8A8_UNORM)
        red = 0, blue = 2;
    else if (frame.format == Media::PixelFormat::B8G8R8A8_UNORM)
        red = 2, blue = 0;
    else
        return false;
    const uint32_t w = frame.width, h = frame.height;
    // The zero test comes first because h - 1 would wrap for an empty frame. The last row needs
    // just its pixels, not a full pitch: 2 x 2 pixels with pitch 16 need 16 + 8 = 24 bytes.
    if (w == 0 || h == 0 || frame.pitch < w * 4 ||
        frame.pixels.size() < static_cast<std::size_t>(h - 1) * frame.pitch + w * 4)
        return false;
    for (auto& bins : counts.bins)
        bins.fill(0);
    uint32_t* luminance = counts.bins[0].data();
    uint32_t* r = counts.bins[1].data();
    uint32_t* g = counts.bins[2].data();
    uint32_t* b = counts.bins[3].data();
    const auto* base = reinterpret_cast<const uint8_t*>(frame.pixels.data());
    for (uint32_t y = 0; y < h; ++y) {
        // Each row starts from the pitch, not from where the last one ended, so padding bytes at
        // the end of a row are not counted.
        const uint8_t* p = base + static_cast<std::size_t>(y) * frame.pitch;
        for (uint32_t x = 0; x < w; ++x, p += 4) {
            const uint8_t cr = p[red], cg = p[1], cb = p[blue];
            ++r[cr];
            ++g[cg];
            ++b[cb];
            ++luminance[roundLuminance(kLuminance.r[cr] + kLuminance.g[cg] + kLuminance.b[cb])];
        }
    }
    counts.pixels = static_cast<uint64_t>(w) * h;
    return true;
}

// One pass from dark to bright finds all four values. No pixels gives all zeros, which also keeps
// the mean's division away from zero. With four pixels of 0, 0, 51 and 255 the minimum is 0, the
// maximum 100, the mean 306 / 4 / 255 = 30 percent and the median 0.
HistogramValues histogramValues(const std::array<uint32_t, 256>& bins, uint64_t pixels) {
    HistogramValues values;
    if (pixels == 0)
        return values;
    // Smallest and largest start at the opposite ends so the first filled bin replaces both; a
    // median of -1 means not found yet.
    int smallest = 255, largest = 0, median = -1;
    uint64_t sum = 0, running = 0;
    for (int i = 0; i < 256; ++i) {
        const uint64_t n = bins[static_cast<std::size_t>(i)];
        if (n == 0)
            continue;
        smallest = std::min(smallest, i);
        largest = std::max(largest, i);
        sum += n * static_cast<uint64_t>(i);
        running += n;
        // Half of all pixels reached: the bins' share is 4096 of 8192.
        if (median < 0 && running * 2 >= pixels)
            median = i;
    }
    values.minimum = static_cast<float>(smallest * 100.0 / 255.0);
    values.maximum = static_cast<float>(largest * 100.0 / 255.0);
    values.mean =
        static_cast<float>(static_cast<double>(sum) * 100.0 / (static_cast<double>(pixels) * 255.0));
    // The max turns a median that was not found into 0 instead of a negative percentage.
    values.median = static_cast<float>(std::max(median, 0) * 100.0 / 255.0);
    return values;
}

// ---- a row

HistogramRow::HistogramRow(std::array<uint8_t, 3> channel)
    : channel(channel), barColour{static_cast<uint8_t>(channel[0] | 0x60),
                                  static_cast<uint8_t>(channel[1] | 0x60),
                                  static_cast<uint8_t>(channel[2] | 0x60)},
      image(Media::PixelFormat::B8G8R8A8_UNORM, kSide, kSide, kSide * 4) {
    // The image starts fully transparent, so a row shown before the first count draws no bars.
    std::memset(image.pixels.data(), 0, image.pixels.size());
}

// Expects counts from a successful countHistogram, since the pixel count is a divisor here. The
// statistics are worked out before the lock is taken, so the main thread waits just for the
// drawing of the bars.
void HistogramRow::compute(const HistogramCounts& counts, int32_t index) {
    const std::array<uint32_t, 256>& bins = counts.bins[static_cast<std::size_t>(index)];
    const HistogramValues result = histogramValues(bins, counts.pixels);
    // A bin holding 1/32 of the pixels fills the height: 8192 units for all of them, 256 for the full bar.
    const double scale = 8192.0 / static_cast<double>(counts.pixels);
    // Packed with blue in the lowest byte, which on a little-endian machine puts B, G, R, A in
    // memory as the image format wants. The red row's colour 255, 96, 96 becomes 0xFFFF6060.
    const uint32_t pixel = static_cast<uint32_t>(barColour[2]) | static_cast<uint32_t>(barColour[1]) << 8 |
                           static_cast<uint32_t>(barColour[0]) << 16 | 0xFF000000u;
    std::lock_guard guard(lock);
    values = result;
    auto* bytes = reinterpret_cast<uint8_t*>(image.pixels.data());
    std::memset(bytes, 0, image.pixels.size());
    for (int32_t i = 0; i < kSide; ++i) {
        const double units = static_cast<double>(bins[static_cast<std::size_t>(i)]) * scale;
        // The cap is applied before the cast. A bin with 1/64 of the pixels gives 128 units and
        // fills rows 128 to 255; one with all pixels gives 8192 and is cut to 256.
        const auto height = static_cast<int32_t>(std::min(units + 0.5, static_cast<double>(kSide)));
        for (int32_t y = kSide - height; y < kSide; ++y)
            std::memcpy(bytes + static_cast<std::size_t>(y) * image.pitch + static_cast<std::size_t>(i) * 4,
                        &pixel, 4);
    }
}

HistogramShared::HistogramShared() {
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = std::make_unique<HistogramRow>(kChannels[i]);
}

// Runs on the worker. Returns false when no new copy has arrived since the last swap, so a surplus
// task does no counting.
bool HistogramShared::analyse() {
    {
        std::lock_guard guard(copyLock);
        if (!fresh)
            return false;
        // Swapping pointers keeps the lock short and lets copyFrame fill one buffer while the
        // other is counted. The old working buffer becomes the next pending one and is reused.
        std::swap(pending, working);
        fresh = false;
    }
    if (!working || !countHistogram(*working, counts))
        return false;
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i]->compute(counts, static_cast<int32_t>(i));
    analyses.fetch_add(1);
    return true;
}

// ---- the row's control

HistogramControl::HistogramControl(Window::WindowControl& parent, int32_t x, int32_t y, int32_t w, int32_t h,
                                   HistogramRow& row)
    : WindowControlRenderTarget(parent, x, y, w, h), row(row) {}

// Image and values are read under one hold of the row's lock, so the bars and the numbers come
// from the same count. The bitmap is made on the first call and kept.
HistogramValues HistogramControl::takeResult() {
    std::lock_guard guard(row.lock);
    if (!bitmap)
        bitmap = std::make_unique<Media::Bitmap>(HistogramRow::kSide, HistogramRow::kSide);
    bitmap->copyFromMemory(row.image.pixels.data(), static_cast<int32_t>(row.image.pitch));
    return row.values;
}

void HistogramControl::procPaint() {
    const int32_t w = fullRect.width, h = fullRect.height;
    if (!Control::canPaintControl(*this) || w <= 0 || h <= 0)
        return;
    Control::ControlPaintScope scope(*this);
    fillRectangle(0, 0, w, h, background_);
    // Guide lines at the half and near the quarters: a width of 256 puts them at 128, 64 and 191.
    // They are drawn before the bitmap, whose transparent parts let them show through.
    drawLine(w / 2, 0, w / 2, h, centreLine_, 1);
    drawLine((w + 2) / 4, 0, (w + 2) / 4, h, quarterLine_, 1);
    drawLine((3 * w - 2) / 4, 0, (3 * w - 2) / 4, h, quarterLine_, 1);
    // Inset by one pixel to leave room for the border, hence the test for more than 2. Nearest
    // neighbour keeps bar edges sharp when the 256 x 256 image is scaled.
    if (bitmap && w > 2 && h > 2)
        drawBitmap(*bitmap, 1, 1, w - 1, h - 1, 1.0f, Media::BitmapInterpolationMode::NearestNeighbor);
    drawRectangle(0, 0, w, h, (*brushList)[Brushes::Border], 1);
}

// ---- the window

HistogramComponent::HistogramComponent(const Window::DockBuiltin& builtin)
    : WindowClientRenderTarget(builtin.title, builtin.section, builtin.layout, builtin.flags),
      controls(hostWindow, depth, &clientRect, &clientRect), header(controls, *this, "ヒストグラム"),
      area(controls, 0, header.visible ? header.h : 0, 0, 0), shared_(std::make_shared<HistogramShared>()) {
    takesContextMenu = true;
    Resource::TextFormat* format = nullptr;
    if (Resource::ResourceService* resources = Resource::ResourceService::Get()) {
        format = &resources->textFormats[kEditControlFont];
        int32_t label = 0;
        // The text column is as wide as the widest translated label plus the longest number,
        // 100.0, and 10 pixels to spare. Without a resource service the width stays at its
        // default.
        for (const char* text : kLabels)
            label = std::max(label, Resource::TextLayout::getSize(*format, translateWindowText(text)));
        statisticsWidth = label + Resource::TextLayout::getSize(*format, ": 100.0") + 10;
    }
    const int32_t t = statisticsWidth;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        rows[i] = std::make_unique<Control::LayoutControl>(area, 0, 0, 0, 0);
        // Each row takes a quarter of the area's height: row 1 runs from 0.25 to 0.5. Inside it
        // the graph stops t pixels before the right edge, where the text begins.
        rows[i]->top = static_cast<float>(i) * 0.25f;
        rows[i]->bottom = static_cast<float>(i + 1) * 0.25f;
        graphs[i] = std::make_unique<HistogramControl>(*rows[i], 0, 0, -t, 0, *shared_->rows[i]);
        texts[i] = std::make_unique<Control::TextControl>(*rows[i], -t, 0, 0, 0, std::string(), 3);
        texts[i]->font = texts[i]->textFormat = format;
        texts[i]->backgroundBrush = &(*brushList)[Brushes::Grouping];
        texts[i]->borderBrush = &(*brushList)[Brushes::Border];
    }
    setCommandReceiver(Event::EventCommandType::UpdateHistogram, [this](std::any&) { updateHistogram(); });
    controls.updateLayout();
    instance = this;
}

HistogramComponent::~HistogramComponent() {
    // Clears the pointer only if it still refers to this window, so a later instance that has
    // taken the slot stays registered.
    if (instance == this)
        instance = nullptr;
    // A waiting count is dropped; a running one finishes on the shared copy.
    if (Event::EventService* events = eventService())
        events->worker.removeTask(static_cast<int32_t>(Event::EventCommandType::UpdateHistogram));
}

HistogramComponent* HistogramComponent::Get() {
    return instance;
}

// Asks for height times pitch bytes, more than countHistogram does, because the memcpy below takes
// the last row with its padding too.
bool HistogramComponent::copyFrame(const Media::ImageBuffer& frame) {
    if ((frame.format != Media::PixelFormat::R8G8B8A8_UNORM &&
         frame.format != Media::PixelFormat::B8G8R8A8_UNORM) ||
        frame.width == 0 || frame.height == 0 || frame.pitch < frame.width * 4 ||
        frame.pixels.size() < static_cast<std::size_t>(frame.height) * frame.pitch)
        return false;
    std::lock_guard guard(shared_->copyLock);
    std::unique_ptr<Media::ImageBuffer>& copy = shared_->pending;
    if (!copy)
        copy = std::make_unique<Media::ImageBuffer>(frame.format, frame.width, frame.height, frame.pitch);
    copy->format = frame.format;
    // The buffer may come back from the worker with another frame's format and size, so both are
    // set again before each copy. An uncounted copy is simply overwritten, and the newest frame
    // wins.
    copy->allocMemory(frame.width, frame.height, frame.pitch);
    std::memcpy(copy->pixels.data(), frame.pixels.data(),
                static_cast<std::size_t>(frame.height) * frame.pitch);
    shared_->fresh = true;
    return true;
}

void HistogramComponent::updateFrame(Media::ReadbackImage& frame) {
    if (isHidden())
        return;
    {
        // The frame's lock is held during the copy and released before the task is posted.
        // copyFrame takes copyLock inside it; keep that order.
        std::lock_guard guard(frame.lock);
        if (!copyFrame(frame.image))
            return;
    }
    Event::EventService* events = eventService();
    if (events == nullptr)
        return;
    // The task captures the shared block and not this window, so it can still run after the window
    // is destroyed.
    events->postEventTask(Event::EventCommandType::UpdateHistogram,
                          [shared = shared_] { shared->analyse(); });
}

void HistogramComponent::updateHistogram() {
    if (isHidden())
        return;
    updateRows();
    procPaint();
}

void HistogramComponent::updateRows() {
    const std::string labels[4] = {translateWindowText(kLabels[0]), translateWindowText(kLabels[1]),
                                   translateWindowText(kLabels[2]), translateWindowText(kLabels[3])};
    for (std::size_t i = 0; i < graphs.size(); ++i) {
        const HistogramValues values = graphs[i]->takeResult();
        // The width of 5 with one decimal fits values up to 100.0, which keeps the numbers
        // aligned. snprintf cuts text that would overrun the buffer.
        std::snprintf(text_.data(), text_.size(), "%s: %5.1f\n%s: %5.1f\n%s: %5.1f\n%s: %5.1f",
                      labels[0].c_str(), values.minimum, labels[1].c_str(), values.maximum, labels[2].c_str(),
                      values.mean, labels[3].c_str(), values.median);
        texts[i]->text.assign(text_.data());
    }
}

// Paints from the bitmaps and texts that updateRows stored, without touching the rows' locks.
void HistogramComponent::procPaint() {
    const Window::Rect& r = clientRect;
    if (isHidden() || target == nullptr || r.width <= 0 || r.height <= 0)
        return;
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    header.procPaint();
    for (std::size_t i = 0; i < graphs.size(); ++i) {
        graphs[i]->procPaint();
        texts[i]->procPaint();
    }
}

void HistogramComponent::procMove() {
    controls.updateLayout();
}

void HistogramComponent::recreateClient() {
    ComponentWiring::recreateOrThrow(
        *this, "System::Singleton<class Component::HistogramComponent>::recreateInstance");
}

} // namespace Component
