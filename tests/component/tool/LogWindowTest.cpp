// The log window over the real logger and edit service (SDL's offscreen driver, the test's clock for
// its refresh timer): the newest lines in their level's colour, the copy, line breaks, lambda places,
// following new lines, dragging past the oldest line, playback; and the display text on its own.

#include "../TimelineKit.h"
#include "tests/window/FakeControlTimer.h"

#include "component/tool/LogComponent.h"
#include "core/log/Logger.h"
#include "window/dock/DockPlaceholder.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using Component::LogComponent;
using Platform::InputEventType;

// Cuts the text at each CR LF and drops the break itself. Empty text gives no lines; a last line
// without a break fails the expectation and is left out.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        // An ASSERT cannot be used in a function that returns a value, so the loop is left by hand
        // below.
        EXPECT_NE(end, std::string::npos) << "every line ends with CR LF";
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

bool endsWith(const std::string& text, std::string_view end) {
    // The size check comes first because the unsigned subtraction would wrap for a text shorter
    // than the ending.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class LogWindowTest : public TimelineKit::TimelineTest {
protected:
    void SetUp() override {
        // The clock is put in place before any window and its timer exist, so that the refresh
        // runs on test time; TearDown removes it last.
        clock_.emplace();
        TimelineTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // The logger exists before the tool windows are made and starts from an empty ini file, so
        // no stored settings reach the tests.
        logger_.emplace(std::make_shared<System::IniFile>());
        tools_ = wiring_->makeToolWindows(0);
        // The tool windows come as one set; the log window is recognised by its type. The set owns
        // it, so window_ is valid only while tools_ lives.
        for (const Window::DockPlaceholders::Entry& entry : tools_->entries)
            if (auto* found = dynamic_cast<LogComponent*>(entry.real.get()))
                window_ = found;
        ASSERT_NE(window_, nullptr);
        EXPECT_TRUE(window_->isHidden());
        EXPECT_FALSE(window_->view.timer->isRunning());
        window_->setVisible(true);
        service().updateWindowLayout();
        pumpAll();
        ASSERT_TRUE(window_->view.timer->isRunning());
    }
    void TearDown() override {
        // The menu hook is static and would otherwise carry over into later tests.
        Window::PopupMenu::track = nullptr;
        // Undoes SetUp in reverse: the windows go while the logger, the editing services and the
        // clock they use still exist.
        tools_.reset();
        logger_.reset();
        TimelineTest::TearDown();
        clock_.reset();
    }

    System::Logger& logger() { return *System::Logger::Get(); }
    LogComponent& window() { return *window_; }
    Component::LogViewControl& view() { return window_->view; }
    // The fetched lines, newest first.
    std::vector<std::string> shown() {
        std::vector<std::string> lines;
        // Only the first `fetched` entries count as shown; the list may not be read beyond them.
        for (std::size_t k = 0; k < view().fetched; ++k)
            lines.push_back(view().lines[k].text);
        return lines;
    }
    // Whether a pixel of the view's rows [top, top + height) has exactly that colour.
    bool rowHolds(int32_t top, int32_t height, uint32_t rgb) {
        cairo_surface_t* surface = window().target->surface();
        // Cairo requires a flush before the pixels are read directly, or pending drawing could be
        // missing from them.
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const Window::Rect& r = view().fullRect;
        // The rows are relative to the view and cut to its height; r.x and r.y turn them into
        // window positions.
        for (int32_t y = std::max(top, 0); y < top + height && y < r.height; ++y)
            for (int32_t x = 0; x < r.width; ++x) {
                uint32_t value = 0;
                std::memcpy(&value, data + (r.y + y) * stride + (r.x + x) * 4, 4);
                // The top byte is masked off, leaving red, green and blue. The match is exact, so
                // blended glyph edges do not count, but one solid pixel is enough.
                if ((value & 0xFFFFFF) == rgb)
                    return true;
            }
        return false;
    }
    void tick() { clock_->advance(Component::LogViewControl::kRefreshMs); }

    std::optional<::Test::FakeClock> clock_;
    std::optional<System::Singleton<System::Logger>::Holder> logger_;
    std::unique_ptr<Window::DockPlaceholders> tools_;
    LogComponent* window_ = nullptr;
};

TEST_F(LogWindowTest, TheNewestLinesShowAndTheCopyHoldsThemOldestFirst) {
    // The limit is below the number of lines logged, so the oldest ones must be dropped. 500
    // messages and the two-line warning make 502 lines, of which the last 200 remain.
    logger().maxViewLine = 200;
    for (int i = 0; i < 500; ++i)
        System::Log::info("Test::place", "message %d", i);
    System::Log::warn("Test::place", "first\nsecond");
    tick();
    EXPECT_EQ(view().storedLines, 200);
    const std::vector<std::string> lines = shown();
    ASSERT_GE(lines.size(), 3u);
    // The view fetches no more than fits on screen, and no more than is stored.
    EXPECT_EQ(lines.size(), static_cast<std::size_t>(std::min(view().visibleLines, 200)));
    // A line break makes two lines of one colour.
    EXPECT_TRUE(endsWith(lines[0], "second"));
    EXPECT_TRUE(endsWith(lines[1], "first"));
    EXPECT_EQ(view().lines[0].level, &System::LogLevel::Warn);
    EXPECT_EQ(view().lines[1].level, &System::LogLevel::Warn);
    EXPECT_TRUE(endsWith(lines[2], "message 499"));
    EXPECT_EQ(view().lines[2].level, &System::LogLevel::Info);

    const std::vector<std::string> copied = splitLines(LogComponent::logText());
    ASSERT_EQ(copied.size(), 200u);
    // 200 lines less the two of the warning leave 198 messages, numbers 302 to 499. The copy runs
    // oldest first, so 499 is at index 197, the reverse of shown().
    EXPECT_TRUE(endsWith(copied.front(), "message 302"));
    EXPECT_TRUE(endsWith(copied[197], "message 499"));
    EXPECT_TRUE(endsWith(copied.back(), "second"));

    // The newest line sits at the bottom of the view in the warning colour, the one above it too.
    window().procPaint();
    EXPECT_TRUE(rowHolds(view().fullRect.height - view().lineHeight, view().lineHeight, 0xFFFF7F));
    EXPECT_TRUE(rowHolds(view().fullRect.height - 2 * view().lineHeight, view().lineHeight, 0xFFFF7F));
    // White is the colour of information lines; finding it in the newest row would mean the
    // warning was drawn in the wrong level's colour.
    EXPECT_FALSE(rowHolds(view().fullRect.height - view().lineHeight, view().lineHeight, 0xFFFFFF));

    // Clearing empties the view; the next line shows alone.
    Window::PopupMenu::track = [](Window::MenuHandle& menu, Window::POINT) {
        // The hook stands in for the user's choice. It finds the item by its text, so the test
        // does not depend on the item's id or position.
        for (const Window::MenuItem& item : menu.items())
            if (item.text == "ログをクリア")
                return item.id;
        return 0;
    };
    window().procContextMenu(0, 0);
    // Checked without a tick: the clear command itself has to empty the view.
    EXPECT_TRUE(shown().empty());
    System::Log::info("Test::place", "after");
    tick();
    ASSERT_EQ(shown().size(), 1u);
    EXPECT_TRUE(endsWith(shown()[0], "after"));
}

TEST_F(LogWindowTest, ANewLineJumpsBackToTheNewestAndPlaybackHoldsTheView) {
    for (int i = 0; i < 100; ++i)
        System::Log::info("Test::place", "line %d", i);
    tick();
    const int32_t newest = view().topLine;
    // topLine counts from the oldest line. With 20 visible rows, for example, 100 lines put it at
    // 80 and the newest line in the last row.
    EXPECT_EQ(newest, 100 - view().visibleLines);
    window().verticalBar.setPosition(0);
    EXPECT_EQ(view().topLine, 0);
    EXPECT_TRUE(endsWith(shown().back(), "line 0"));

    // While the scene plays nothing refreshes; afterwards the newest line shows.
    scene().playing = true;
    System::Log::info("Test::place", "during playback");
    tick();
    // The view was scrolled to the oldest line, so a refresh during playback would show up here as
    // a jump.
    EXPECT_EQ(view().topLine, 0);
    scene().playing = false;
    tick();
    // The line logged during playback is the 101st. The first tick afterwards finds it and leaves
    // the old scroll position for the newest line.
    EXPECT_EQ(view().topLine, 101 - view().visibleLines);
    EXPECT_TRUE(endsWith(shown().front(), "during playback"));

    // Nothing new: an idle tick repaints nothing.
    const int counter = view().seenCounter;
    tick();
    // The counter records how far the view has read the log; with nothing logged it must stand
    // still.
    EXPECT_EQ(view().seenCounter, counter);

    // Hidden, the timer stops and nothing reads the log; shown again, it follows the newest line.
    window().setVisible(false);
    service().updateWindowLayout();
    pumpAll();
    EXPECT_FALSE(view().timer->isRunning());
    System::Log::info("Test::place", "while hidden");
    tick();
    // A line was logged and a full period has passed, so an unchanged counter shows that the
    // hidden view did not read the log.
    EXPECT_EQ(view().seenCounter, counter);
    window().setVisible(true);
    service().updateWindowLayout();
    pumpAll();
    ASSERT_TRUE(view().timer->isRunning());
    // The line logged while hidden is picked up by the first refresh after the window is shown
    // again.
    tick();
    EXPECT_TRUE(endsWith(shown().front(), "while hidden"));
}

TEST_F(LogWindowTest, DraggingDownPastTheOldestLineLeavesEmptyRowsAtTheTop) {
    for (int i = 0; i < 30; ++i)
        System::Log::info("Test::place", "line %d", i);
    tick();
    const Window::Rect& r = view().fullRect;
    ASSERT_GT(view().visibleLines, 2);
    // Starts near the top edge, as the drag goes downwards.
    const int32_t x = r.x + r.width / 2, y = r.y + 2;
    pointerEvent(hwnd(), InputEventType::MouseMove, x, y);
    pointerEvent(hwnd(), InputEventType::MouseDown, x, y, 0, 0, Platform::MouseButton::Right);
    // More rows than all lines and the visible rows together, so the drag passes the oldest line
    // whatever the height of the window.
    const int32_t rows = 30 + view().visibleLines;
    pointerEvent(hwnd(), InputEventType::MouseMove, x, y + rows * view().lineHeight, 0, 0,
                 Platform::MouseButton::Right);
    // A negative topLine stands for the empty rows above the oldest line.
    EXPECT_LT(view().topLine, 0);
    window().procPaint();
    EXPECT_LT(static_cast<int32_t>(view().fetched), view().visibleLines);
    // The drag may push every line out of view. The list is then empty, and back() must not be
    // called on it.
    if (view().fetched > 0) {
        EXPECT_TRUE(endsWith(shown().back(), "line 0"));
    }
    // Releases the button at the place the drag reached, so that it does not stay pressed into the
    // tear-down.
    pointerEvent(hwnd(), InputEventType::MouseUp, x, y + rows * view().lineHeight, 0, 0,
                 Platform::MouseButton::Right);
}

TEST(LogDisplayTextTest, LambdaPlacesAndBrokenBytes) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Only a complete place with something between "<lambda" and its call operator is shortened.
    // Each byte that is not valid UTF-8 becomes one replacement character of three bytes, so two
    // bad bytes give six, while valid Japanese text passes unchanged.
    const Case cases[] = {
        {"[a::b::<lambda(int)>::operator ()] x", "[a::b::<lambda>] x"},
        {"<lambda()>::operator () and <lambda(a)>::operator ()", "<lambda> and <lambda>"},
        // Shortest run: the first call operator closes it.
        {"<lambda(x)>::operator ()>::operator ()", "<lambda>>::operator ()"},
        {"<lambda>::operator ()", "<lambda>::operator ()"}, // nothing between: no match
        {"unclosed <lambda(int)", "unclosed <lambda(int)"},
        {"bad \xff\xfe end", "bad \xEF\xBF\xBD\xEF\xBF\xBD end"},
        {"日本語", "日本語"},
    };
    // Shared by all cases on purpose: each call has to replace the previous text, not append to
    // it.
    std::string out;
    for (const Case& c : cases) {
        Component::toDisplayText(c.in, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
    // 102,400 characters without anything to shorten must come back whole, with no cut at some
    // buffer size.
    const std::string huge(100 * 1024, 'x');
    Component::toDisplayText(huge, out);
    EXPECT_EQ(out, huge);
}

} // namespace
