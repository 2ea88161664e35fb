/*
 * Paints a time as text in the middle of its area, asking timeSource for the seconds at each
 * paint. The width is measured once, at construction, from a sample text in the shared font that
 * the painting uses too.
 */
#include "component/player/TimeCounterControl.h"

#include "core/text/String.h"
#include "media/draw/ResourceService.h"
#include "window/control/LayoutControl.h"

namespace Component {
namespace {

// These are positions in the resource service's textFormats, so they must follow the order of that
// table.
constexpr std::size_t kPreviewTimeFont = 4;
constexpr std::size_t kLevelMeterFont = 6;

Resource::TextFormat* sharedFont(std::size_t index) {
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    return resources != nullptr ? &resources->textFormats[index] : nullptr;
}

// Without the font only the margin of 2 remains as the width.
int32_t counterWidth() {
    Resource::TextFormat* font = previewTimeFont();
    return font != nullptr ? Resource::TextLayout::getSize(*font, "00:00:00.00") + 2 : 2;
}

} // namespace

Resource::TextFormat* previewTimeFont() {
    return sharedFont(kPreviewTimeFont);
}

Resource::TextFormat* levelMeterFont() {
    return sharedFont(kLevelMeterFont);
}

TimeCounterControl::TimeCounterControl(Window::WindowControl& parent, int32_t x)
    : WindowControlRenderTarget(parent, x, 0, counterWidth(), 0) {}

void TimeCounterControl::procPaint() {
    if (!Control::canPaintControl(*this))
        return;
    Control::ControlPaintScope scope(*this);
    Resource::ColorBrushList& brushes = *brushList;
    fillArea(brushes[Resource::ColorBrushList::Background]);
    Resource::TextFormat* font = previewTimeFont();
    if (font == nullptr)
        return;
    // At most 15 characters: the text stays in the string's own storage.
    const std::string text = System::String::formatTimeFraction(timeSource ? timeSource() : 0.0);
    measured_.layout(*font, text);
    // Half the spare room goes to each side: a text 70 wide in 90 starts at 10. A text wider than
    // the control gets a negative start and overhangs both sides equally.
    drawTextLayout((fullRect.width - measured_.width) / 2, (fullRect.height - measured_.height) / 2,
                   *measured_.layoutObject.get(), brushes[Resource::ColorBrushList::Text]);
}

} // namespace Component
