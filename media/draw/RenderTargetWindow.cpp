/*
 * Builds a window's themed brushes and bitmaps on demand from fixed tables. The list constructors
 * only store a generator per slot; an access goes through createResource, and a generator that
 * runs reads the list's renderTarget at that moment. The window must therefore call
 * createRenderTarget before an entry is first used, or the generator throws.
 */
#include "media/draw/RenderTargetWindow.h"

#include "core/log/Exception.h"
#include "media/draw/ResourceService.h"
#include "media/image/ImageService.h"

namespace Resource {
namespace {

// Turns an unbound list into an exception that carries `place`, the creation being attempted,
// instead of a null dereference.
const Media::RenderTarget& boundTarget(const Media::RenderTarget* target, const char* place) {
    if (target == nullptr)
        throw System::Exception::fromMessage(place, "render target not created.");
    return *target;
}

} // namespace

// `#entry` keeps the entry's name as text for the error messages. An Entry value indexes kRows and
// the slots alike, so their order must agree.
#define TAVRIN2_BRUSH_ROW(entry, key, kind) BrushRow{#entry, key, BrushKind::kind},
const std::array<BrushRow, ColorBrushList::kCount> ColorBrushList::kRows = {
    {TAVRIN2_COLOR_BRUSHES(TAVRIN2_BRUSH_ROW)}};
#undef TAVRIN2_BRUSH_ROW

// Each row gives a generator to only one of the two slots at its index; the accessors later tell
// the kinds apart by hasGenerator alone.
ColorBrushList::ColorBrushList() {
    for (std::size_t i = 0; i < kCount; ++i) {
        const BrushRow& row = kRows[i];
        switch (row.kind) {
        case BrushKind::Solid:
        case BrushKind::Entry1:
        case BrushKind::Half:
            // `row` is copied into the generator, but `this` is a plain pointer, so the list must
            // stay at its address.
            solid_[i].setGenerator([this, row](std::unique_ptr<Media::SolidColorBrush>& brush) {
                const Media::RenderTarget& target = boundTarget(renderTarget, "Resource::ColorBrush::create");
                brush = ColorBrush::create(target, row.key, row.kind == BrushKind::Entry1 ? 1 : 0);
                if (row.kind == BrushKind::Half) {
                    // Alpha is straight, so scaling it alone halves the opacity and leaves red,
                    // green and blue as they are: 0.8 becomes 0.4.
                    Media::Color::RGBA color = brush->getColor();
                    color.a *= 0.5f;
                    brush->setColor(color);
                }
            });
            break;
        case BrushKind::Gradient:
        case BrushKind::Fade:
            gradient_[i].setGenerator([this, row](std::unique_ptr<Media::LinearGradientBrush>& brush) {
                const Media::RenderTarget& target =
                    boundTarget(renderTarget, "Resource::GradientBrush::create");
                brush = row.kind == BrushKind::Gradient
                            ? GradientBrush::createFromStyle(target, row.key)
                            : GradientBrush::createFadeFromStyle(target, row.key, 0.0f);
            });
            break;
        }
    }
}

ColorBrushList::~ColorBrushList() {
    // The test comes before the decrement, so the unsigned index runs from kCount - 1 down to 0
    // without wrapping.
    for (std::size_t i = kCount; i-- > 0;) {
        gradient_[i].reset();
        solid_[i].reset();
    }
}

const Media::Brush& ColorBrushList::operator[](Entry entry) {
    if (gradient_[entry].hasGenerator())
        return *gradient_[entry].createResource();
    return *solid_[entry].createResource();
}

Media::SolidColorBrush& ColorBrushList::solid(Entry entry) {
    if (!solid_[entry].hasGenerator())
        throw System::Exception::fromMessage("Resource::ColorBrushList::solid", "not a solid brush.",
                                             kRows[entry].name);
    return *solid_[entry].createResource();
}

Media::LinearGradientBrush& ColorBrushList::gradient(Entry entry) {
    if (!gradient_[entry].hasGenerator())
        throw System::Exception::fromMessage("Resource::ColorBrushList::gradient", "not a gradient brush.",
                                             kRows[entry].name);
    return *gradient_[entry].createResource();
}

// Looks at both slots without createResource, so asking never builds a brush.
bool ColorBrushList::created(Entry entry) const {
    return static_cast<bool>(solid_[entry]) || static_cast<bool>(gradient_[entry]);
}

#define TAVRIN2_BITMAP_ID(entry, id) id,
const std::array<int32_t, BitmapList::kCount> BitmapList::kIds = {{TAVRIN2_THEME_BITMAPS(TAVRIN2_BITMAP_ID)}};
#undef TAVRIN2_BITMAP_ID

BitmapList::BitmapList() {
    for (std::size_t i = 0; i < kCount; ++i) {
        int32_t id = kIds[i];
        entries_[i].setGenerator([this, id](std::unique_ptr<Media::Bitmap>& bitmap) {
            const Media::RenderTarget& target =
                boundTarget(renderTarget, "Media::ImageService::loadFromResource");
            bitmap = Media::ImageService::loadFromResource(id, *target.target);
        });
    }
}

BitmapList::~BitmapList() {
    for (std::size_t i = kCount; i-- > 0;)
        entries_[i].reset();
}

const Media::Bitmap& BitmapList::operator[](Entry entry) {
    return *entries_[entry].createResource();
}

} // namespace Resource

namespace Media {

RenderTargetWindow::RenderTargetWindow() = default;
RenderTargetWindow::~RenderTargetWindow() = default;

// The root comes first because the bitmap generator dereferences its DrawTarget; if createRoot
// throws on the first call, both lists stay unbound.
void RenderTargetWindow::createRenderTarget(int32_t width, int32_t height) {
    createRoot(width, height);
    brushList.renderTarget = this;
    bitmapList.renderTarget = this;
}

// The lists stay bound, since they point at this window and not at the surface being replaced.
// Call it outside a draw only.
void RenderTargetWindow::resizeRenderTarget(int32_t width, int32_t height) {
    createRoot(width, height);
}

} // namespace Media
