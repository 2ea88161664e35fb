/*
 * Runs one tooltip window shared by the whole program, made on first use and kept hidden between
 * uses. The showAtCursor, showBelow and showBeside calls work out a screen point and end in show,
 * which sets owner and time, lays out the text if it changed, then moves and reveals the window.
 * Hiding, whether by timer, edit event, owner or router, ends in hide, which resets owner and
 * time. The tooltip instance and shownOwner are the shared state, and the owner is only compared,
 * never dereferenced.
 */
#include "window/ToolTips.h"

#include "core/app/EventService.h"
#include "core/log/Exception.h"
#include "core/app/SettingService.h"
#include "core/text/String.h"
#include "core/text/TranslateService.h"
#include "media/draw/Direct2DService.h"
#include "media/draw/ResourceService.h"
#include "platform/Pointer.h"
#include "window/ControlTimer.h"
#include "window/popup/PopupDrawing.h"
#include "window/WindowControl.h"
#include "window/WindowMouseService.h"
#include "window/WindowProc.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace Window {
namespace {

constexpr int32_t kPaddingX = 4;
constexpr int32_t kPaddingY = 2;
constexpr std::size_t kControlFont = 0;

// The first `count` characters of the UTF-8 text.
std::string_view firstCharacters(std::string_view text, std::size_t count) {
    // Counts code points but cuts at a byte position, so a multi-byte character is never split:
    // two characters of "éab" end at byte 3.
    std::size_t position = 0;
    for (std::size_t i = 0; i < count && position < text.size(); ++i) {
        bool valid = true;
        System::String::decodeCodePoint(text, position, valid);
    }
    return text.substr(0, position);
}

std::string_view translated(std::string_view text) {
    if (!Translate::isActive())
        return text;
    const Translate::TranslateService* translation = Translate::TranslateService::Get();
    return translation != nullptr ? translation->translateText(text) : text;
}

// The shown tooltip's owner: a plain pointer outside the tooltip, which targets that go late in the
// process compare with.
const WindowMouse* shownOwner = nullptr;

class Tooltip final : public Event::EventInstance, public PopupDrawing {
public:
    Tooltip()
        : PopupDrawing(DefWindowProc, "tooltip", Platform::WindowTooltip), timer(ControlTimer::create()) {
        if (Event::EventService* events = eventService()) {
            addListener(events->applicationEnd, [] { ToolTips::destroy(); });
            // What an owned tooltip describes may have changed or gone with the edit.
            addListener(events->objectChange, [](const std::shared_ptr<Edit::Object>&) { hideOwned(); });
            addListener(events->layerChange, [] { hideOwned(); });
            addListener(events->changeScene, [](int) { hideOwned(); });
        }
    }

    // A tooltip shown without an owner survives edits.
    static void hideOwned() {
        if (shownOwner != nullptr)
            ToolTips::hide();
    }

    void layout() {
        // Counts attempts, including those that return early below for lack of a service or
        // format.
        ++layouts;
        Resource::ResourceService* resources = Resource::ResourceService::Get();
        Media::Direct2DService* direct2D = Media::Direct2DService::Get();
        if (resources == nullptr || direct2D == nullptr)
            return;
        const Media::TextFormat* format = resources->textFormats[kControlFont].createResource();
        if (format == nullptr)
            return;
        // The huge layout box keeps ordinary text from wrapping, so the metrics give its natural
        // size.
        textLayout = direct2D->createTextLayout(buffer, *format, 65536.0f, 65536.0f);
        const Media::TextMetrics metrics = textLayout->getMetrics();
        // Rounded up so that the last pixel column isn't cut off: a text 50.3 wide and 14.2 high
        // gives a window of 51 + 8 = 59 by 15 + 4 = 19.
        width = static_cast<int32_t>(std::ceil(metrics.width)) + 2 * kPaddingX;
        height = static_cast<int32_t>(std::ceil(metrics.height)) + 2 * kPaddingY;
        window->native().setSize(width, height);
        // The render target has to match the new window size before paint draws the border along
        // its edge.
        drawing.resizeRenderTarget(width, height);
        paint();
    }

    void paint() {
        if (!textLayout)
            return;
        using Brushes = Resource::ColorBrushList;
        drawing.beginDraw();
        drawing.fillArea(drawing.brushList[Brushes::Background]);
        drawing.drawRectangle(0, 0, width, height, drawing.brushList[Brushes::Border], 1);
        drawing.drawTextLayout(kPaddingX, kPaddingY, *textLayout, drawing.brushList[Brushes::Text]);
        drawing.endDraw();
    }

    std::unique_ptr<Media::TextLayout> textLayout;
    std::unique_ptr<ControlTimer> timer;
    std::string buffer;
    int32_t width = 0;
    int32_t height = 0;
    int32_t x = 0;
    int32_t y = 0;
    bool shown = false;
    // Milliseconds when positive; 0 stays until something hides it; a negative value also lets a
    // mere pointer move hide it, through hideFromRouter(true).
    int32_t time = 0;
    int32_t layouts = 0;
};

std::unique_ptr<Tooltip>& tooltip() {
    static std::unique_ptr<Tooltip> instance;
    return instance;
}

} // namespace

void ToolTips::initialize() {
    if (tooltip())
        return;
    try {
        // If construction throws, the holder stays empty, so the next show tries again.
        tooltip() = std::make_unique<Tooltip>();
    } catch (const std::exception& error) {
        throw System::Exception::fromMessage("Window::ToolTips::initialize", "CreateWindowExW", error.what());
    }
}

void ToolTips::show(POINT screen, std::string_view text, int32_t time, const WindowMouse* owner) {
    initialize();
    Tooltip& tip = *tooltip();
    const WindowMouseService* router = WindowMouseService::Get();
    // With no owner given, the target under the pointer becomes the owner, so its hideOwnedBy call
    // works for this tooltip too.
    shownOwner = owner != nullptr ? owner : router != nullptr ? router->hovering : nullptr;
    if (time != 0) {
        tip.time = time;
        if (time > 0)
            tip.timer->set(static_cast<uint32_t>(time), [] {
                // Looked up afresh rather than captured, so the tick holds no pointer to a
                // tooltip.
                Tooltip* t = tooltip().get();
                if (t != nullptr) {
                    // The timer repeats until cleared; this makes it fire once.
                    t->timer->clear();
                    if (t->time != 0 && t->shown)
                        ToolTips::hide();
                }
            });
    } else if (tip.time != 0) {
        tip.time = 0;
        tip.timer->clear();
    }
    // Translation comes before the cut, so kMaxLength limits the text actually shown.
    const std::string_view shown = firstCharacters(translated(text), kMaxLength);
    // The same text keeps its layout and size. A missing text layout means an earlier attempt
    // found no resources, so it is tried again.
    if (shown != tip.buffer || !tip.textLayout) {
        tip.buffer.assign(shown);
        tip.layout();
    }
    tip.x = screen.x;
    tip.y = screen.y;
    const Setting::SystemValues& screenValues = Setting::systemValues();
    // Keeps the right edge on the screen: at x 1900 and width 59 on a screen from 0 to 1920, the
    // excess is 39 and x becomes 1861.
    const int32_t excess = tip.x + tip.width - (screenValues.screenX + screenValues.screenWidth);
    if (excess > 0)
        tip.x -= excess;
    tip.window->native().setPosition(tip.x, tip.y);
    if (!tip.shown) {
        tip.shown = true;
        tip.window->native().show();
        // When the text is unchanged layout() was skipped, so this is the only drawing on a
        // renewed show.
        tip.paint();
    }
}

int32_t ToolTips::cursorHeight() {
    // Multiplied before dividing, to keep the fraction of the scale: one and a half times the
    // standard DPI gives 48.
    return 32 * Setting::systemValues().dpi / Setting::SettingService::kStandardDpi;
}

void ToolTips::showAtCursor(std::string_view text, int32_t time, const WindowMouse* owner) {
    POINT point;
    WindowMouseService* router = WindowMouseService::Get();
    // The router's cursorPos function, when set, takes the place of the real pointer position.
    if (router != nullptr && router->cursorPos) {
        point = router->cursorPos();
    } else {
        const Platform::ScreenPoint pointer = Platform::pointerPosition();
        point = {pointer.x, pointer.y};
    }
    point.y += cursorHeight();
    show(point, text, time, owner);
}

void ToolTips::showBelow(const Rect& screenRect, std::string_view label, std::string_view text) {
    // The label is translated by itself because show looks up only the joined string, variable
    // text included.
    std::string message(translated(label));
    message += ' ';
    message += text;
    // One pixel below the rectangle: y 100 and height 20 put the tooltip at 121.
    show({screenRect.x, screenRect.y + screenRect.height + 1}, message, 3000);
}

void ToolTips::showBeside(const WindowControl& control, std::string_view text) {
    POINT point{control.fullRect.x + control.fullRect.width + 2, control.fullRect.y};
    // The control's rectangle is relative to its host window, so the window's position is added: x
    // 10, width 80 and a window at 300 give 392. Without a live host the point is used as it is.
    if (control.hostWindow != nullptr && !control.hostWindow->isDestroyed()) {
        const Platform::WindowPoint origin = control.hostWindow->native().position();
        point.x += origin.x;
        point.y += origin.y;
    }
    show(point, text, 0);
}

void ToolTips::hide() {
    // Cleared even when nothing is shown, so no stale owner is left to compare with.
    shownOwner = nullptr;
    Tooltip* tip = tooltip().get();
    if (tip == nullptr || !tip->shown)
        return;
    tip->shown = false;
    tip->time = 0;
    tip->timer->clear();
    tip->window->native().hide();
}

void ToolTips::hideOwnedBy(const WindowMouse* owner) {
    // The null test matters: an unowned tooltip has a null shownOwner and would otherwise match a
    // null argument.
    if (owner != nullptr && owner == shownOwner)
        hide();
}

const WindowMouse* ToolTips::owner() {
    return isShown() ? shownOwner : nullptr;
}

void ToolTips::hideFromRouter(bool onMoveOnly) {
    Tooltip* tip = tooltip().get();
    // With onMoveOnly, timed and permanent tooltips stay; without it, any tooltip goes.
    if (tip != nullptr && (!onMoveOnly || tip->time < 0))
        hide();
}

void ToolTips::destroy() {
    // Hiding first clears shownOwner, which lives outside the object. A later show makes a new
    // tooltip.
    hide();
    tooltip().reset();
}

bool ToolTips::isShown() {
    return tooltip() && tooltip()->shown;
}

int32_t ToolTips::displayTime() {
    return tooltip() ? tooltip()->time : 0;
}

const std::string& ToolTips::text() {
    static const std::string empty;
    // The buffer outlives hiding, so this is the last text shown, translated and cut; the
    // reference holds until destroy.
    return tooltip() ? tooltip()->buffer : empty;
}

Rect ToolTips::windowRect() {
    if (!tooltip())
        return {};
    return {tooltip()->x, tooltip()->y, tooltip()->width, tooltip()->height};
}

int32_t ToolTips::layoutCount() {
    return tooltip() ? tooltip()->layouts : 0;
}

WindowHandle* ToolTips::handle() {
    return tooltip() ? tooltip()->window.get() : nullptr;
}

} // namespace Window
