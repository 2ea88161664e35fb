// File drags from another program on a real X server (a private Xvfb, see tests/x11-run): a source in
// the test speaks XDND to the program's windows, which answer through their drop targets and the input
// router.

#include "core/thread/MainThread.h"
#include "platform/MainLoop.h"
#include "platform/Video.h"
#include "platform/XdndBridge.h"
#include "window/WindowHandle.h"
#include "window/WindowMouseService.h"
#include "window/WindowProc.h"

#include "SettleKit.h"
#include "XTestKit.h"
#include "XdndSourceKit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Window::WindowHandle;
using Window::WindowMouseService;
namespace X = Test::XTest;
namespace Xd = Test::Xdnd;

// The window procedure of the test windows. The router gets each message first. A message it takes
// ends here with 0, and the rest fall through to the default procedure, as they do when no
// dispatch hook is set.
Window::LRESULT routed(WindowHandle* hwnd, uint32_t message, Window::WPARAM wParam, Window::LPARAM lParam) {
    if (Window::RouterHooks::dispatch && Window::RouterHooks::dispatch(hwnd, message, wParam, lParam))
        return 0;
    return Window::defaultProcedure(hwnd, message, wParam, lParam);
}

// A drop target that logs each call with its coordinates, so a case can compare the exact order of
// over, drop and leave. Setting takesDrops in the constructor marks it as a target for the router.
class DropPanel : public Window::WindowMouse {
public:
    DropPanel(WindowHandle* host, Window::Rect rect) : WindowMouse(host, &rect_, 0), rect_(rect) {
        takesDrops = true;
    }
    bool procDragOver(int32_t x, int32_t y, Window::DropRecord& record) override {
        calls.push_back("over " + std::to_string(x) + "," + std::to_string(y));
        // Copied, because the record's own list does not outlive the drag.
        files = record.files;
        return accept;
    }
    bool procDrop(int32_t x, int32_t y, Window::DropRecord& record) override {
        calls.push_back("drop " + std::to_string(x) + "," + std::to_string(y));
        files = record.files;
        return accept;
    }
    void procDragLeave() override { calls.push_back("leave"); }

    // The answer of both procDragOver and procDrop. A refusing panel still logs its calls, so a
    // case can tell a refusal from a call that did not come.
    bool accept = true;
    std::vector<std::string> calls;
    std::vector<std::string> files;

private:
    Window::Rect rect_;
};

// A text/uri-list body with both local forms, an empty host and localhost. The percent escapes
// must be decoded and the host dropped before the names equal plain paths.
const std::string kTwoFiles =
    "file:///tmp/a%20b.txt\r\nfile://localhost/tmp/%E6%97%A5%E6%9C%AC%E8%AA%9E.png\r\n";

class DropOnX11 : public ::testing::Test {
protected:
    // One client stays connected, so the server does not reset between the cases of one run.
    static void SetUpTestSuite() { keeper_ = std::make_unique<Xd::Source>(std::vector<std::string>{}, ""); }
    static void TearDownTestSuite() { keeper_.reset(); }

    // Builds from the bottom up: main thread, video, loop, router, window, panel. Each case starts
    // with a fresh set.
    void SetUp() override {
        ASSERT_TRUE(X::open()) << "no X server: run through tests/x11-run";
        X::publishWindowManager();
        mainThread_.emplace();
        video_.emplace();
        ASSERT_STREQ(Platform::Video::driverName(), "x11");
        loop_.emplace(*mainThread_);
        router_.emplace();
        window_ = std::make_unique<WindowHandle>(routed, "drops", 100, 100, 400, 200, 0);
        window_->native().show();
        // Positions are sent in screen coordinates worked out from the window's place, so the
        // window has to be mapped and at rest before a case begins.
        ASSERT_TRUE(
            pumpUntil([&] { return X::viewable(xid()) && X::placed(window_->native().sdlWindow()); }));
        // The left half takes drops; the right half has no target.
        panel_ = std::make_unique<DropPanel>(window_.get(), Window::Rect{0, 0, 200, 200});
    }

    // Takes everything down in the reverse order of SetUp: the panel before the window that hosts
    // it, and the X connection last. GoogleTest also runs this after a fatal failure in SetUp,
    // when some holders are still empty; resetting those does nothing.
    void TearDown() override {
        panel_.reset();
        window_.reset();
        router_.reset();
        loop_.reset();
        video_.reset();
        mainThread_.reset();
        X::close();
    }

    uint64_t xid() { return X::windowOf(window_->native().sdlWindow()); }
    // Runs the program's loop until the condition holds. The source lives in the same process, so
    // a condition that waits for an answer must also poll the source.
    bool pumpUntil(const std::function<bool()>& done) { return ::Test::pumpUntil(*loop_, done); }
    // Until the input sent so far has been handled.
    bool settle() { return ::Test::settle(*loop_); }
    Platform::WindowPoint origin() { return window_->native().position(); }

    // One position, answered.
    Xd::Status moveTo(Xd::Source& source, int32_t x, int32_t y) {
        // The count taken before sending keeps an older status from passing as the answer to this
        // position.
        const std::size_t before = source.statuses.size();
        // From window to screen coordinates: with the window at 100,100 the point 50,60 is sent as
        // 150,160.
        source.position(origin().x + x, origin().y + y);
        EXPECT_TRUE(pumpUntil([&] {
            source.poll();
            return source.statuses.size() > before;
        }));
        // A failed wait does not stop the helper, so with no status at all it returns a default
        // one instead of reading the back of an empty vector.
        return source.statuses.empty() ? Xd::Status{} : source.statuses.back();
    }

    std::optional<System::MainThread> mainThread_;
    std::optional<Platform::Video> video_;
    std::optional<Platform::MainLoop> loop_;
    std::optional<System::Singleton<WindowMouseService>::Holder> router_;
    std::unique_ptr<WindowHandle> window_;
    std::unique_ptr<DropPanel> panel_;
    static inline std::unique_ptr<Xd::Source> keeper_;
};

TEST_F(DropOnX11, EveryWindowPointsSourcesAtOneProxyUntilItGoes) {
    Xd::Source source({"text/uri-list"}, kTwoFiles);
    ASSERT_TRUE(source.ready());
    const uint64_t proxy = source.property(xid(), "XdndProxy");
    ASSERT_NE(proxy, 0u);
    // XDND asks a proxy window to name itself in its own XdndProxy property, which lets a source
    // tell a live proxy from a stale id.
    EXPECT_EQ(source.property(proxy, "XdndProxy"), proxy);
    EXPECT_EQ(source.property(proxy, "XdndAware"), 5u);
    EXPECT_EQ(source.proxyOf(xid()), proxy);
    ASSERT_NE(Platform::XdndBridge::Get(), nullptr);
    EXPECT_EQ(Platform::XdndBridge::Get()->proxyWindow(), proxy);

    // A second window shares the proxy; the bridge closes with the last window.
    auto second = std::make_unique<WindowHandle>(routed, "second", 600, 100, 200, 200, 0);
    EXPECT_EQ(source.property(X::windowOf(second->native().sdlWindow()), "XdndProxy"), proxy);
    second.reset();
    EXPECT_NE(Platform::XdndBridge::Get(), nullptr);
    // The panel is hosted by the window, so it goes first. The id is read before the window goes
    // because the last check still needs it.
    panel_.reset();
    const uint32_t id = window_->native().id();
    window_.reset();
    EXPECT_EQ(Platform::XdndBridge::Get(), nullptr);
    EXPECT_EQ(Platform::dropTargetOf(id), nullptr);
}

TEST_F(DropOnX11, AcceptingTargetGetsCopyAndMovingOffLeavesIt) {
    Xd::Source source({"text/uri-list", "text/plain"}, kTwoFiles);
    ASSERT_TRUE(source.ready());
    source.enter(xid());
    Xd::Status status = moveTo(source, 50, 60);
    EXPECT_TRUE(status.accepted);
    EXPECT_TRUE(status.copyAction);
    EXPECT_TRUE(status.wantsMoves);
    // The answer names the window the source entered, not the proxy that stands in for it.
    EXPECT_EQ(status.target, xid());
    // Names with spaces and other scripts come through decoded.
    EXPECT_EQ(panel_->files, (std::vector<std::string>{"/tmp/a b.txt", "/tmp/日本語.png"}));
    EXPECT_EQ(source.conversions(), 1);

    // x 300 lies in the right half, past the panel's 200 pixels, so the panel gets a leave and no
    // further over.
    status = moveTo(source, 300, 60);
    EXPECT_FALSE(status.accepted);
    EXPECT_FALSE(status.copyAction);
    EXPECT_EQ(panel_->calls, (std::vector<std::string>{"over 50,60", "leave"}));

    // A target that refuses: no copy.
    panel_->accept = false;
    status = moveTo(source, 20, 20);
    EXPECT_FALSE(status.accepted);
    source.leave();
    EXPECT_TRUE(settle());
    // The refusing panel was still under the drag, so it hears the leave as well.
    EXPECT_EQ(panel_->calls.back(), "leave");
    // The list was read once, when the drag entered.
    EXPECT_EQ(source.conversions(), 1);
}

TEST_F(DropOnX11, OneStatusArrivesForEachPosition) {
    Xd::Source source({"text/uri-list"}, kTwoFiles);
    ASSERT_TRUE(source.ready());
    source.enter(xid());
    for (int i = 0; i < 5; ++i)
        moveTo(source, 10 + i * 40, 30);
    // Settling before the last poll gives a surplus status time to arrive, so the count of 5 would
    // catch it.
    EXPECT_TRUE(settle());
    source.poll();
    ASSERT_EQ(source.statuses.size(), 5u);
    // The positions are x 10, 50, 90, 130 and 170, all inside the 200 pixel panel.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(source.statuses[i].accepted, 10 + i * 40 < 200) << i;
    source.leave();
    EXPECT_TRUE(settle());
}

TEST_F(DropOnX11, DropDeliversProcDropThenProcDragLeave) {
    Xd::Source source({"text/uri-list"}, kTwoFiles);
    ASSERT_TRUE(source.ready());
    source.enter(xid());
    moveTo(source, 70, 80);
    source.drop();
    ASSERT_TRUE(pumpUntil([&] {
        source.poll();
        return !source.finished.empty();
    }));
    EXPECT_TRUE(source.finished[0].accepted);
    EXPECT_TRUE(source.finished[0].copyAction);
    EXPECT_EQ(source.finished[0].target, xid());
    EXPECT_EQ(panel_->calls, (std::vector<std::string>{"over 70,80", "drop 70,80", "leave"}));
    EXPECT_EQ(panel_->files.size(), 2u);

    // A drop the target refuses is not reported as done.
    panel_->calls.clear();
    // The refusal covers both the position and the drop. The panel still gets the same three
    // calls, and only the finished message differs.
    panel_->accept = false;
    source.enter(xid());
    moveTo(source, 70, 80);
    source.drop();
    ASSERT_TRUE(pumpUntil([&] {
        source.poll();
        // The list keeps the first drop's entry, so the second answer is at index 1.
        return source.finished.size() == 2;
    }));
    EXPECT_FALSE(source.finished[1].accepted);
    EXPECT_EQ(panel_->calls, (std::vector<std::string>{"over 70,80", "drop 70,80", "leave"}));
}

TEST_F(DropOnX11, ASourceThatGoesAwayOrStartsAgainEndsTheDragItLeft) {
    // Held by pointer so that the case can destroy the source in the middle of a drag.
    auto source = std::make_unique<Xd::Source>(std::vector<std::string>{"text/uri-list"}, kTwoFiles);
    ASSERT_TRUE(source->ready());
    source->enter(xid());
    moveTo(*source, 30, 30);
    // A new drag without a leave for the old one.
    source->enter(xid());
    moveTo(*source, 40, 40);
    EXPECT_EQ(panel_->calls, (std::vector<std::string>{"over 30,30", "leave", "over 40,40"}));
    source.reset();
    // The fourth call is the leave for the second drag, which the source ended without sending one
    // itself.
    EXPECT_TRUE(pumpUntil([&] { return panel_->calls.size() == 4; }));
    EXPECT_EQ(panel_->calls.back(), "leave");
}

TEST_F(DropOnX11, DragsOfAnythingButFilesReachNoTarget) {
    // The first case has file links as its data but does not offer text/uri-list; the second
    // offers the type but lists no file.
    const struct {
        const char* name;
        std::vector<std::string> types;
        std::string list;
    } cases[] = {
        {"text", {"UTF8_STRING", "text/plain"}, kTwoFiles},
        {"web links only", {"text/uri-list"}, "http://example.invalid/a.png\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Xd::Source source(c.types, c.list);
        ASSERT_TRUE(source.ready());
        source.enter(xid());
        EXPECT_FALSE(moveTo(source, 50, 50).accepted);
        source.drop();
        // Even a drop nobody takes must be answered with a finished message.
        ASSERT_TRUE(pumpUntil([&] {
            source.poll();
            return !source.finished.empty();
        }));
        EXPECT_FALSE(source.finished[0].accepted);
        EXPECT_TRUE(panel_->calls.empty());
    }
}

TEST_F(DropOnX11, LongListsComeInPartsAndManyTypesFromTheTypeList) {
    std::string list;
    std::vector<std::string> expected;
    for (int i = 0; i < 400; ++i) {
        const std::string name = "/tmp/a rather long folder name/file number " + std::to_string(i) + ".wav";
        expected.push_back(name);
        std::string uri = "file://";
        for (char c : name)
            uri += c == ' ' ? std::string("%20") : std::string(1, c);
        list += uri + "\r\n";
    }
    // An entry takes 69 to 71 bytes with its line end, about 28,000 for all 400, well above the
    // 16,384 asked for here.
    ASSERT_GT(list.size(), 4096u * 4);
    // An XDND enter message holds three types at most. The file list is the fourth here, so it can
    // be found only through the source's type list property.
    Xd::Source source({"text/plain", "UTF8_STRING", "STRING", "text/uri-list"}, list);
    ASSERT_TRUE(source.ready());
    source.enter(xid());
    EXPECT_TRUE(moveTo(source, 50, 50).accepted);
    EXPECT_EQ(panel_->files, expected);
    source.leave();
    EXPECT_TRUE(settle());
}

} // namespace
