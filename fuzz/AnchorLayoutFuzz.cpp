// Anchor lists as scripts may publish them (any kind, any number of points, any float) through the
// preview's layout, hit test, hover and drawing on a Cairo surface: nothing crashes, and Cairo never
// sees a value that puts it into an error state.

#include "component/preview/AnchorControl.h"
#include "effect/EffectBase.h"

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Consumes the input from front to back. A value the remaining bytes cannot fill comes back as
// zero, so every input, however short, decodes to some anchor list.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    template <class T> T take() {
        T value{};
        if (size_ >= sizeof(T)) {
            std::memcpy(&value, data_, sizeof(T));
            data_ += sizeof(T);
            size_ -= sizeof(T);
        } else {
            // Dropping the tail makes left() zero, which ends the loops that wait on it: with 3
            // bytes left, a float reads as 0 and no further point or item starts.
            size_ = 0;
        }
        return value;
    }
    size_t left() const { return size_; }

private:
    const uint8_t* data_;
    size_t size_;
};

class Receiver : public Effect::EffectBase {
public:
    Receiver() : EffectBase("fuzz", kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<Receiver>(); }
    bool anchorEvent(Anchor::AnchorEvent&) override { return false; }
};

// Supplies fixed answers to what the layout asks of its host; the area of 320 by 240 matches the
// surface drawn on.
class FuzzControl : public Anchor::AnchorControl {
public:
    FuzzControl() : brush_(Media::Color::RGBA{1, 0, 0, 1}), image_(32, 32) {}
    int32_t anchorAreaWidth() const override { return 320; }
    int32_t anchorAreaHeight() const override { return 240; }
    const Media::Brush& anchorBrush(Brush) override { return brush_; }
    // Indexes 0 to 4 give the bitmap and the rest of the signed byte's range gives null, so
    // drawing meets items with and without an image.
    const Media::Bitmap* anchorImage(const Anchor::AnchorItem& item) override {
        return item.image >= 0 && item.image <= 4 ? &image_ : nullptr;
    }
    int32_t currentSection() const override { return 0; }
    int32_t sectionViewMode() const override { return 2; }

private:
    Media::SolidColorBrush brush_;
    Media::Bitmap image_;
};

// A Cairo context keeps its first error and ignores later drawing, so one test after drawAnchors
// covers every call made in it.
void check(cairo_t* context) {
    if (cairo_status(context) != CAIRO_STATUS_SUCCESS) {
        std::fprintf(stderr, "cairo error: %s\n", cairo_status_to_string(cairo_status(context)));
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::shared_ptr<Effect::EffectBase> effect = std::make_shared<Receiver>();
    static cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 240);
    Reader in(data, size);
    FuzzControl control;
    Anchor::AnchorList list;
    size_t total = 0;
    while (in.left() > 0 && list.size() < 64) {
        const int32_t kind = in.take<uint8_t>() % 21;
        const uint32_t flags = in.take<uint32_t>();
        const int32_t id = in.take<int32_t>();
        // Bit 0 of the flags also decides whether the item has an effect. The reference is used
        // only until the next addItem.
        Anchor::AnchorItem& item = list.addItem(kind, flags, nullptr, (flags & 1) ? nullptr : effect, id);
        item.image = in.take<int8_t>();
        for (float& channel : item.colour)
            channel = in.take<float>();
        // All items share a budget of 10000 points: with 9990 already counted, a request for 500
        // is cut to 10, and later items get none.
        const size_t count =
            std::min<size_t>(in.take<uint16_t>() % 10001, 10000 - std::min<size_t>(total, 10000));
        total += count;
        // Braces evaluate left to right, so the first float read is always the first coordinate.
        for (size_t i = 0; i < count && in.left() > 0; ++i)
            item.points.push_back({in.take<float>(), in.take<float>()});
        if (flags & 2)
            item.snapPoints = item.points;
    }
    control.setDisplayRect(-40, 10, 300, 250);
    control.exchangeAnchorList(list);
    // The centre, a corner, a point near the right edge and one outside the area.
    for (auto [x, y] : {std::pair{160, 120}, {0, 0}, {310, 20}, {-5, 500}})
        control.anchorMouseMove(x, y);
    control.findViewAnchor();
    cairo_t* context = cairo_create(surface);
    control.drawAnchors(context);
    check(context);
    // A new rectangle and the hover found again in a list of the same items.
    control.setDisplayRect(0, 0, 1, 1e7f);
    control.anchorMouseMove(0, 0);
    control.drawAnchors(context);
    check(context);
    cairo_destroy(context);
    return 0;
}
