/*
 * Shows the logger's stored lines in a scrolling window and copies or clears them. When the view's
 * timer finds the logger's counter changed, it moves view.topLine to the end; the scroll bars and
 * the right-button drag set the same field. Each of these then calls updateScrollBars, which
 * limits the position and hands it to the bars, and procPaint, where the view copies the lines in
 * sight under the logger's mutex and draws them after releasing it. view.topLine counts from the
 * oldest line, although the list is stored newest first.
 */
#include "component/tool/LogComponent.h"

#include "component/ComponentWiring.h"
#include "component/Forwarders.h"
#include "core/log/Logger.h"
#include "core/text/String.h"
#include "edit/EditService.h"
#include "edit/model/Scene.h"
#include "platform/Clipboard.h"
#include "window/StyleValue.h"
#include "window/WindowMouseService.h"
#include "window/popup/Menu.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Component {

namespace {

using Brushes = Resource::ColorBrushList;
constexpr std::size_t kLogFont = 9;
constexpr std::string_view kLambda = "<lambda";
constexpr std::string_view kCallOperator = ">::operator ()";

// Appends `text` with every ill-formed UTF-8 sequence as U+FFFD.
void appendValid(std::string_view text, std::string& out) {
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t start = position;
        // Runs of ASCII go in one piece.
        while (position < text.size() && static_cast<unsigned char>(text[position]) < 0x80)
            ++position;
        out.append(text.substr(start, position - start));
        if (position >= text.size())
            break;
        // The loop ends only because decodeCodePoint moves `position` forward, for ill-formed
        // bytes too; `at` keeps the start so that a valid sequence is copied byte for byte.
        const std::size_t at = position;
        bool valid = true;
        System::String::decodeCodePoint(text, position, valid);
        if (valid)
            out.append(text.substr(at, position - at));
        else
            out.append("\xEF\xBF\xBD");
    }
}

int32_t scrollBarSize() {
    return Window::Style::ScrollBarSize > 0 ? Window::Style::ScrollBarSize : 20;
}

// No edit service or no current scene counts as not playing. A relaxed load is enough, since no
// other data is read on the strength of the flag.
bool currentScenePlays() {
    const Edit::EditService* edit = Edit::EditService::Get();
    if (edit == nullptr)
        return false;
    const std::shared_ptr<Edit::Scene> scene = edit->getCurrentScene();
    return scene && scene->playing.load(std::memory_order_relaxed);
}

} // namespace

// `line` must not view `out`, which is cleared first. "a <lambda_1>::operator ()(int)" becomes "a
// <lambda>(int)": the run opens at 2, its call operator is found at 11, and the search resumes
// after it at 25. In "<lambda>::operator ()" nothing stands between the name and ">", so the text
// stays as it is.
void toDisplayText(std::string_view line, std::string& out) {
    out.clear();
    std::size_t from = 0;
    for (;;) {
        const std::size_t open = line.find(kLambda, from);
        // The shortest run: at least one character after "<lambda", up to the first call operator.
        const std::size_t close =
            open == std::string_view::npos ? open : line.find(kCallOperator, open + kLambda.size() + 1);
        // Without a later call operator no further run can match, so the whole rest goes out in
        // one piece, including a "<lambda" that was found.
        if (close == std::string_view::npos) {
            appendValid(line.substr(from), out);
            return;
        }
        appendValid(line.substr(from, open - from), out);
        out.append("<lambda>");
        from = close + kCallOperator.size();
    }
}

// ---- the line view

LogViewControl::LogViewControl(Window::ControlContainer& container, LogComponent& owner, int32_t x, int32_t y,
                               int32_t w, int32_t h)
    : WindowControlRenderTarget(container, x, y, w, h), owner(owner), timer(Window::ControlTimer::create()) {
    // Presses, the wheel and the menu go to the window.
    if (router != nullptr)
        router->removeMouse(this);
    router = nullptr;
    if (Resource::ResourceService* resources = Resource::ResourceService::Get())
        lineHeight =
            std::max(1, static_cast<int32_t>(std::ceil(resources->textFormats[kLogFont].getHeight())));
}

LogViewControl::~LogViewControl() {
    // The timer's callback holds `this`, so it must not outlive the view.
    timer->clear();
}

void LogViewControl::procMove() {
    // The extra line covers the partly visible one at the top: a height of 100 with lines of 16
    // gives 6 + 1 = 7. lineHeight is at least 1, so the division holds.
    visibleLines = std::max(fullRect.height, 0) / lineHeight + 1;
    const bool shown = visible && !owner.isHidden() && fullRect.width > 0 && fullRect.height > 0;
    // The isRunning checks let repeated layout passes leave a running timer alone instead of
    // setting it again.
    if (shown && !timer->isRunning())
        timer->set(kRefreshMs, [this] { tick(); });
    else if (!shown && timer->isRunning())
        timer->clear();
}

void LogViewControl::tick() {
    System::Logger* logger = System::Logger::Get();
    if (logger == nullptr)
        return;
    // The count is compared before anything else: an idle log costs one load.
    const int counter = logger->viewCounter();
    // While the scene plays, seenCounter keeps its old value, so lines logged meanwhile still
    // count as a change on the first tick after playback stops.
    if (counter == seenCounter || currentScenePlays())
        return;
    seenCounter = counter;
    {
        // The lock covers only the count and ends with this block, because the repaint below takes
        // the same mutex again in fetchLines.
        std::lock_guard guard(logger->mutex());
        storedLines = static_cast<int32_t>(logger->viewLines().size());
        // One past the last valid position on purpose: updateScrollBars brings it down to
        // storedLines - visibleLines, which shows the newest lines.
        topLine = storedLines;
    }
    owner.updateScrollBars();
    owner.procPaint();
}

void LogViewControl::fetchLines() {
    // Only the count is reset; the entries stay in `lines` so that their strings' storage is used
    // again.
    fetched = 0;
    System::Logger* logger = System::Logger::Get();
    if (logger == nullptr)
        return;
    std::lock_guard guard(logger->mutex());
    const std::deque<System::Logger::ViewLine>& stored = logger->viewLines();
    const auto n = static_cast<int64_t>(stored.size());
    storedLines = static_cast<int32_t>(n);
    // Turns a position counted from the oldest line into an index counted from the newest. With
    // 100 lines, 20 visible and topLine 80, `first` is 0 and the newest 20 are taken; with topLine
    // 0 it is 80 and the oldest 20 are taken.
    const int64_t first = std::max<int64_t>(n - topLine - visibleLines, 0);
    const int64_t end = std::min<int64_t>(first + visibleLines, n);
    for (int64_t i = first; i < end; ++i) {
        if (fetched == lines.size())
            lines.emplace_back();
        Line& line = lines[fetched++];
        line.level = stored[static_cast<std::size_t>(i)].level;
        toDisplayText(stored[static_cast<std::size_t>(i)].text, line.text);
    }
}

const Media::Brush& LogViewControl::levelBrush(const System::LogLevel* level) {
    // Colours are 0xRRGGBB, so 0xFF8000 gives red 1.0, green about 0.5 and blue 0. A line without
    // a level is drawn white.
    const uint32_t colour = level != nullptr ? level->color : 0xFFFFFF;
    for (const LevelBrush& entry : brushes_)
        if (entry.colour == colour)
            return *entry.brush;
    const auto channel = [colour](int shift) {
        return static_cast<float>((colour >> shift) & 0xFF) / 255.0f;
    };
    brushes_.push_back({colour, std::make_unique<Media::SolidColorBrush>(
                                    Media::Color::RGBA{channel(16), channel(8), channel(0), 1.0f})});
    // The brush lives behind a unique_ptr, so the reference stays good when a later colour makes
    // the list grow.
    return *brushes_.back().brush;
}

void LogViewControl::procPaint() {
    const int32_t w = fullRect.width, h = fullRect.height;
    if (!Control::canPaintControl(*this) || owner.isHidden() || w <= 0 || h <= 0)
        return;
    Control::ControlPaintScope scope(*this);
    fillRectangle(0, 0, w, h, (*brushList)[Brushes::Background]);
    fetchLines();
    Resource::ResourceService* resources = Resource::ResourceService::Get();
    if (resources == nullptr)
        return;
    Resource::TextFormat& format = resources->textFormats[kLogFont];
    // Newest of them at the bottom, older ones stacking upwards.
    for (std::size_t k = 0; k < fetched; ++k) {
        Media::TextLayout* layout = layouts_.get(format, lines[k].text);
        if (layout == nullptr)
            continue;
        // A row is placed by its bottom edge. With h 100 and both heights 16, the newest line
        // starts at 84 and the next at 68; a taller layout grows upwards over the older row.
        const auto height = static_cast<int32_t>(std::ceil(layout->getMetrics().height));
        drawTextLayout(-offsetX, h - static_cast<int32_t>(k) * lineHeight - height, *layout,
                       levelBrush(lines[k].level));
    }
}

// ---- the window

LogComponent::LogComponent(const Window::DockBuiltin& builtin)
    : WindowClientRenderTarget(builtin.title, builtin.section, builtin.layout, builtin.flags),
      controls(hostWindow, depth, &clientRect, &clientRect), header(controls, *this, "ログ"),
      verticalBar(controls, -scrollBarSize(), header.h, scrollBarSize(), 0),
      horizontalBar(controls, 0, -(scrollBarSize() / 2 + 1), -scrollBarSize(), scrollBarSize() / 2 + 1),
      view(controls, *this, 0, header.h, -scrollBarSize(), -(scrollBarSize() / 2 + 1)) {
    takesContextMenu = true;
    takesRightButton = true;
    takesWheel = true;
    verticalBar.lineStep = 3;
    // Both callbacks write the view's field first, because updateScrollBars reads it back and sets
    // both bars from it.
    verticalBar.scrollCallback = [this](Control::ScrollBarControl&, int32_t first) {
        view.topLine = first;
        updateScrollBars();
        procPaint();
    };
    horizontalBar.scrollCallback = [this](Control::ScrollBarControl&, int32_t first) {
        view.offsetX = first;
        updateScrollBars();
        procPaint();
    };
    controls.updateLayout();
}

LogComponent::~LogComponent() {
    // A tick calls back into this window and its bars, so the timer stops before any member is
    // destroyed.
    view.timer->clear();
}

void LogComponent::updateScrollBars() {
    const int32_t n = view.storedLines, v = view.visibleLines;
    // With fewer lines than fit, the position goes negative: 3 lines and 7 visible give -4, and
    // fetchLines then computes 3 + 4 - 7 = 0, the newest line at the bottom.
    view.topLine = std::min(view.topLine, n - v);
    verticalBar.minimum = std::min(n - 1, 0);
    verticalBar.maximum = n < 2 ? 0 : n - 1;
    verticalBar.setViewRange(view.topLine, view.topLine + v - 1);
    const int32_t width = std::max(clientRect.width, 0);
    horizontalBar.minimum = 0;
    // No text width is measured; the range is the view's width plus a fixed 4096, so a width of
    // 800 gives 0 to 4896.
    horizontalBar.maximum = width + 4096;
    horizontalBar.setViewRange(view.offsetX, view.offsetX + width);
}

std::string LogComponent::logText() {
    std::string text;
    System::Logger* logger = System::Logger::Get();
    if (logger == nullptr)
        return text;
    std::string line;
    std::lock_guard guard(logger->mutex());
    const std::deque<System::Logger::ViewLine>& stored = logger->viewLines();
    // The list is walked backwards because its front is the newest line. The lock is held until
    // the whole text is built, so the copy is one consistent state of the log.
    for (auto it = stored.rbegin(); it != stored.rend(); ++it) {
        toDisplayText(it->text, line);
        text += line;
        text += "\r\n";
    }
    return text;
}

void LogComponent::copyLog() {
    System::Clipboard::setText(logText());
}

void LogComponent::clearLog() {
    // The guard's scope ends before procPaint, which locks the mutex again through fetchLines.
    if (System::Logger* logger = System::Logger::Get()) {
        std::lock_guard guard(logger->mutex());
        logger->clearView();
    }
    procPaint();
}

void LogComponent::procRButtonDown(int32_t x, int32_t y) {
    // The positions at the press are kept because procMouseDrag works out each new position from
    // them, not from the previous move.
    dragTop_ = verticalBar.firstVisible;
    dragOffset_ = horizontalBar.firstVisible;
    if (router != nullptr && router->pressedTarget == this)
        router->beginDrag(x, y, Window::Cursor::SizeAll);
}

void LogComponent::procMouseDrag(int32_t dx, int32_t dy) {
    view.topLine = dragTop_ - dy / view.lineHeight;
    view.offsetX = std::clamp(dragOffset_ - dx, 0, horizontalBar.maximum);
    updateScrollBars();
    procPaint();
}

void LogComponent::procMouseWheel(int32_t x, int32_t y, int32_t delta) {
    // The bar expects coordinates relative to itself, so its offset within the client area is
    // taken off; the wheel thus scrolls vertically wherever the pointer is in the window.
    verticalBar.procMouseWheel(x - (verticalBar.fullRect.x - clientRect.x),
                               y - (verticalBar.fullRect.y - clientRect.y), delta);
}

void LogComponent::procContextMenu(int32_t, int32_t) {
    Window::PopupMenu menu;
    menu.insertItem("ログをコピー", [this] { copyLog(); });
    menu.insertItem("ログをクリア", [this] { clearLog(); });
    menu.insertSeparator();
    {
        Window::BaseMenu options(menu, "オプション");
        // The slot is looked up when the item is chosen, so it may be filled after the menu code
        // is set up; while empty, the item does nothing.
        options.insertItem("ログの設定", [] {
            if (prompts.logSetting)
                prompts.logSetting(translateWindowText("ログの設定"));
        });
    }
    appendContextMenu(menu);
    menu.show();
}

void LogComponent::procPaint() {
    const Window::Rect& r = clientRect;
    if (isHidden() || target == nullptr || r.width <= 0 || r.height <= 0)
        return;
    DrawSection section(*this, r.x, r.y, r.x + r.width, r.y + r.height, true);
    header.procPaint();
    verticalBar.procPaint();
    horizontalBar.procPaint();
    view.procPaint();
}

void LogComponent::procMove() {
    controls.updateLayout();
    // Comes after the layout because the ranges depend on the visible line count, which
    // LogViewControl::procMove derives from the laid-out height.
    updateScrollBars();
}

void LogComponent::recreateClient() {
    ComponentWiring::recreateOrThrow(*this,
                                     "System::Singleton<class Component::LogComponent>::recreateInstance");
}

} // namespace Component
