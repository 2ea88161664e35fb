#pragma once

// The status strip along the bottom of the main window: a left and a right status text, or, while a
// long operation runs, a progress text with a bar in place of the left text. While a progress text
// shows, the cursor is the wait cursor (through the input router's hook).
//
// Geometry: (0, client height - FooterHeight) to (client width, client height). Painting happens inside
// the main window's draw; every change repaints at once.
//
// Main thread only. The footer draws on its window's target and must not outlive the window; the text
// format belongs to the resource service.

#include "media/draw/RenderTarget.h"
#include "media/draw/ResourceService.h"

#include <cstdint>
#include <string>

namespace Media {
class RenderTargetWindow;
}

namespace Window {

class WindowFooter {
public:
    WindowFooter(Media::RenderTargetWindow& window, Resource::TextFormat& format);
    WindowFooter(const WindowFooter&) = delete;
    WindowFooter& operator=(const WindowFooter&) = delete;

    // A null text keeps the stored one; repaints when a given text changed.
    void setStatusText(const char* left, const char* right);
    // The text (translated when a language is active) with " " and the detail after it, and the bar's
    // fraction. The same text again only moves the bar; an empty text ends the progress display.
    void setProgress(const char* text, const char* detail, float fraction);
    // Draws the strip; opens its own draw when none is open. Failure of the measuring:
    // "get()->GetMetrics" at "Resource::TextLayout::getSize".
    void procPaint();

    const std::string& leftText() const { return leftText_; }
    const std::string& rightText() const { return rightText_; }
    const std::string& progressText() const { return progressText_; }
    float progress() const { return progress_; }

private:
    // A laid-out text, laid out again only when it changes.
    struct Line {
        std::string text;
        Resource::TextLayout layout;
        bool valid = false;
        int32_t width = 0;
        int32_t height = 0;
    };
    void layOut(Line& line, const std::string& text);

    Media::RenderTargetWindow& window_;
    Media::RenderTarget render_;
    Resource::TextFormat& format_;
    std::string leftText_;
    std::string rightText_;
    std::string progressText_;
    float progress_ = 0.0f;
    Line left_;
    Line right_;
};

} // namespace Window
