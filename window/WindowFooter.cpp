/*
 * Keeps the footer's texts and progress and paints them into a strip at the bottom of the window's
 * target. The setters compare with the stored values and call procPaint only on a change, and
 * procPaint lays a text out again only when it differs from the line's last one. While
 * progressText_ is not empty it takes the place of the left text and brings the bar, and the wait
 * cursor follows it.
 */
#include "window/WindowFooter.h"

#include "core/text/TranslateService.h"
#include "media/draw/RenderTargetWindow.h"
#include "window/StyleValue.h"
#include "window/WindowProc.h"

#include <algorithm>
#include <cmath>

namespace Window {

WindowFooter::WindowFooter(Media::RenderTargetWindow& window, Resource::TextFormat& format)
    : window_(window), format_(format) {
    render_.attach(window);
}

void WindowFooter::setStatusText(const char* left, const char* right) {
    bool changed = (left != nullptr && leftText_ != left) || (right != nullptr && rightText_ != right);
    if (!changed)
        return;
    if (left != nullptr)
        leftText_ = left;
    if (right != nullptr)
        rightText_ = right;
    procPaint();
}

void WindowFooter::setProgress(const char* text, const char* detail, float fraction) {
    std::string value = text != nullptr ? text : "";
    if (Translate::isActive())
        if (Translate::TranslateService* translate = Translate::TranslateService::Get())
            value = translate->translateText(std::string_view(value));
    // Any detail, even an empty one, adds a blank, so the value can only stay empty when detail is
    // null.
    if (detail != nullptr)
        value.append(" ").append(detail);
    if (value == progressText_) {
        if (fraction != progress_) {
            progress_ = fraction;
            procPaint();
        }
        return;
    }
    // The hook is called only when the display starts or ends, not on each new text.
    const bool wasWaiting = !progressText_.empty();
    progressText_ = std::move(value);
    if (wasWaiting != !progressText_.empty() && RouterHooks::setWaitCursor)
        RouterHooks::setWaitCursor(!progressText_.empty());
    progress_ = fraction;
    procPaint();
}

void WindowFooter::layOut(Line& line, const std::string& text) {
    if (line.valid && line.text == text)
        return;
    // Stays false if the layout or its measuring throws, so the same text is tried again at the
    // next paint.
    line.valid = false;
    line.text = text;
    line.layout.create(format_, text);
    Media::TextMetrics metrics = line.layout.getMetrics();
    line.width = static_cast<int32_t>(std::ceil(metrics.width));
    line.height = static_cast<int32_t>(std::ceil(metrics.height));
    line.valid = true;
}

void WindowFooter::procPaint() {
    Media::DrawTarget* target = window_.target;
    if (target == nullptr || target->surface() == nullptr)
        return;
    const int32_t width = target->width();
    const int32_t bottom = target->height();
    const int32_t height = Style::FooterHeight;
    render_.attach(window_);
    // Inside the section, 0, 0 is the strip's top left corner.
    Media::RenderTarget::DrawSection section(render_, 0, bottom - height, width, bottom, true);

    Resource::ColorBrushList& brushes = window_.brushList;
    if (!progressText_.empty()) {
        render_.fillRectangle(0, 0, width, height, brushes[Resource::ColorBrushList::FooterProgress0]);
        if (progress_ > 0.0f) {
            // A width of 800 at 0.25 fills 200; fractions above 1 fill the whole width.
            auto filled = static_cast<int32_t>(static_cast<float>(width) * std::min(progress_, 1.0f));
            render_.fillRectangle(0, 0, filled, height, brushes[Resource::ColorBrushList::FooterProgress1]);
        }
    } else {
        render_.fillRectangle(0, 0, width, height, brushes[Resource::ColorBrushList::Footer]);
    }

    const int32_t margin = height / 3;
    layOut(left_, progressText_.empty() ? leftText_ : progressText_);
    layOut(right_, rightText_);
    const Media::Brush& text = brushes[Resource::ColorBrushList::Text];
    // With a width of 800, a margin of 8 and a right text of 100, rightX is 692 and the left text
    // is cut at 684.
    const int32_t rightX = width - right_.width - margin;
    render_.drawTextLayout(rightX, (height - right_.height) / 2, *right_.layout.get(), text);
    // The left text stops before the right one.
    const int32_t clip = std::max(0, std::min(width, rightX - margin));
    Media::RenderTarget::DrawSection leftSection(render_, 0, 0, clip, height, false);
    render_.drawTextLayout(margin, (height - left_.height) / 2, *left_.layout.get(), text);
}

} // namespace Window
