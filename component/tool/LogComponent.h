#pragma once

// The log window: the newest lines of the logger's view list in their level's colour, newest at the
// bottom. A 200 ms timer follows new lines (jumping to the newest) while the view is shown, except
// while the current scene plays; the menu copies every stored line, oldest first, clears them and
// opens the log settings. The wheel and a right-button drag scroll.
//
// Threads: main thread; the logger's lines are read under its mutex. Ownership: one instance in the
// "Window.log" section's place. Allocation: an idle tick and a repaint of lines drawn before allocate
// nothing (the fetched lines and their layouts are kept).

#include "core/log/Log.h"
#include "media/draw/ResourceService.h"
#include "window/ControlTimer.h"
#include "window/WindowClient.h"
#include "window/control/RangeControl.h"
#include "window/control/TitleControl.h"
#include "window/dock/DockLayout.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Component {

class LogComponent;

// A stored line as shown and copied: every "<lambda…>::operator ()" (the shortest such run) becomes
// "<lambda>", and bytes that are no UTF-8 become U+FFFD. Written into `out`, which keeps its storage.
void toDisplayText(std::string_view line, std::string& out);

class LogViewControl : public Window::WindowControlRenderTarget {
public:
    static constexpr uint32_t kRefreshMs = 200;

    LogViewControl(Window::ControlContainer& container, LogComponent& owner, int32_t x, int32_t y, int32_t w,
                   int32_t h);
    ~LogViewControl() override;

    // The visible lines again; the timer runs exactly while the view is shown with an area.
    void procMove() override;
    void procPaint() override;
    // The timer's work: a changed log count shows the newest lines.
    void tick();
    // Copies the lines to draw out of the logger.
    void fetchLines();

    LogComponent& owner;
    int32_t offsetX = 0;
    int32_t topLine = 0;
    int32_t visibleLines = 1;
    int32_t storedLines = 0;
    int32_t lineHeight = 16;
    int seenCounter = 0;
    std::unique_ptr<Window::ControlTimer> timer;

    struct Line {
        const System::LogLevel* level = nullptr;
        std::string text;
    };
    std::vector<Line> lines; // the fetched ones, newest first; `fetched` of them are in use
    std::size_t fetched = 0;

private:
    const Media::Brush& levelBrush(const System::LogLevel* level);

    Resource::TextLayoutCache layouts_{512};
    struct LevelBrush {
        uint32_t colour;
        std::unique_ptr<Media::SolidColorBrush> brush;
    };
    std::vector<LevelBrush> brushes_;
};

// The log's dialogs until the dialog framework fills them; an empty slot answers Cancel.
struct LogPrompts {
    // The log settings dialog over the logger's settings.
    std::function<void(const std::string& title)> logSetting;
};

class LogComponent : public Window::WindowClientRenderTarget {
public:
    static constexpr const char* kSection = "Window.log";

    explicit LogComponent(const Window::DockBuiltin& builtin);
    ~LogComponent() override;

    static inline LogPrompts prompts;

    void updateScrollBars();
    // Every stored line, oldest first, each followed by CR LF, onto the clipboard.
    void copyLog();
    // The stored lines as copyLog writes them.
    static std::string logText();
    void clearLog();

    void procRButtonDown(int32_t x, int32_t y) override;
    void procMouseDrag(int32_t dx, int32_t dy) override;
    void procMouseWheel(int32_t x, int32_t y, int32_t delta) override;
    void procContextMenu(int32_t x, int32_t y) override;
    void procPaint() override;
    void procMove() override;
    void recreateClient() override;
    void show() { setVisible(true); }

    Window::ControlContainer controls;
    Control::TitleHeaderControl header;
    Control::ScrollBarControl verticalBar;
    Control::ScrollBarControl horizontalBar;
    LogViewControl view;

private:
    int32_t dragTop_ = 0;
    int32_t dragOffset_ = 0;
};

} // namespace Component
