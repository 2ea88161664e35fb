// Input on a real X server (a private Xvfb, see tests/x11-run), driven through XTest: a drag that
// leaves its window, a drag read late, a hidden-cursor drag, a press after a window that closed on a press, a
// held key and a colour pick over another program's window. The fixture stands in for a window manager: it
// publishes _NET_SUPPORTING_WM_CHECK and sets the focus.

#include "core/thread/MainThread.h"
#include "platform/Cursor.h"
#include "platform/InputEvent.h"
#include "platform/MainLoop.h"
#include "platform/Pointer.h"
#include "platform/Video.h"
#include "window/WindowHandle.h"
#include "window/WindowMouseService.h"
#include "window/WindowProc.h"

#include "SettleKit.h"
#include "XTestKit.h"

#include <SDL.h>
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

// Window procedure for the windows of these tests. It hands each message to the router's dispatch
// hook, which may be empty, and answers 0 whether or not the hook took the message. Tests that
// replace the hook therefore see the raw messages of every window made with it.
Window::LRESULT routed(WindowHandle* hwnd, uint32_t message, Window::WPARAM wParam, Window::LPARAM lParam) {
    if (Window::RouterHooks::dispatch && Window::RouterHooks::dispatch(hwnd, message, wParam, lParam))
        return 0;
    return 0;
}

// Shared by Target and the test bodies so that one comparison checks both which callbacks ran and
// their order. It outlives a test, so SetUp empties it.
std::vector<std::string> calls;

// Logs presses, releases, cancels and picks as text in calls. Drag moves are left out of that log,
// because their number depends on how the motion events arrive; only the latest offset and a count
// are kept.
class Target : public Window::WindowMouse {
public:
    // The base is constructed before rect_, so it receives the address of a rectangle that is
    // filled in only afterwards.
    Target(WindowHandle* host, Window::Rect rect) : WindowMouse(host, &rect_, 0), rect_(rect) {}
    void procLButtonDown(int32_t x, int32_t y) override {
        record("down", x, y);
        // Starting the drag from inside the press is what makes the following moves arrive as
        // procMouseDrag, with the cursor the test chose beforehand.
        router->beginDrag(x, y, dragCursor);
    }
    void procMouseDrag(int32_t dx, int32_t dy) override {
        // Overwritten, not summed: the router passes the whole offset since the press, so the last
        // call alone tells how far the drag went.
        lastDrag = {dx, dy};
        ++drags;
    }
    void procLButtonUp(int32_t x, int32_t y) override { record("up", x, y); }
    void procDragCancel() override { calls.push_back("cancel"); }
    void procPickColor(const std::array<uint8_t, 3>* colour) override {
        // A null colour becomes an empty optional, which keeps "no colour" apart from black. The
        // pick is logged in both cases.
        picked = colour ? std::optional<std::array<uint8_t, 3>>(*colour) : std::nullopt;
        calls.push_back("pick");
    }

    // Read at the moment of the press, so a test must set it before the button goes down.
    Window::Cursor dragCursor = Window::Cursor::Arrow;
    Window::POINT lastDrag;
    int drags = 0;
    std::optional<std::array<uint8_t, 3>> picked;

private:
    void record(const char* what, int32_t x, int32_t y) {
        calls.push_back(std::string(what) + " " + std::to_string(x) + "," + std::to_string(y));
    }
    Window::Rect rect_;
};

class InputOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        calls.clear();
        ASSERT_TRUE(X::open()) << "no X server: run through tests/x11-run";
        // A window manager's mark, made before SDL looks for one.
        X::publishWindowManager();

        mainThread_.emplace();
        video_.emplace();
        // XTest input reaches only windows on the X server, so with any other SDL driver the tests
        // would wait for events that never come.
        ASSERT_STREQ(Platform::Video::driverName(), "x11");
        loop_.emplace(*mainThread_);
        router_.emplace();
        // A is asked for at x 100 to 400 and B at 600 to 900, so they never overlap and a point in
        // the gap belongs to neither.
        a_ = std::make_unique<WindowHandle>(routed, "A", 100, 100, 300, 200, 0);
        b_ = std::make_unique<WindowHandle>(routed, "B", 600, 100, 300, 200, 0);
        a_->native().show();
        b_->native().show();
        // The tests work out pointer positions from the windows' origins, so both windows must be
        // shown and at their final place first.
        ASSERT_TRUE(pumpUntil([&] {
            return X::viewable(xid(*a_)) && X::viewable(xid(*b_)) && X::placed(a_->native().sdlWindow()) &&
                   X::placed(b_->native().sdlWindow());
        }));
        // Handles what showing the windows brought, so that it does not mix with the events of the
        // test itself.
        EXPECT_TRUE(settle());
    }

    void TearDown() override {
        // The button state belongs to the server, so a test that stopped in mid-drag would
        // otherwise leave it held for the next one.
        X::button(false);
        // Taken down in the reverse of the order of construction: the target refers to its host
        // window, and the loop refers to the main thread. Resetting a member that SetUp never
        // reached does nothing.
        target_.reset();
        a_.reset();
        b_.reset();
        router_.reset();
        loop_.reset();
        video_.reset();
        mainThread_.reset();
        // A static hook, cleared so that it does not carry over into the next test.
        Platform::ScreenPixel::reader = nullptr;
        X::close();
    }

    uint64_t xid(WindowHandle& hwnd) { return X::windowOf(hwnd.native().sdlWindow()); }

    // A null window passes 0 on, which is how the "Neither" case leaves both windows without the
    // focus.
    void focus(WindowHandle* hwnd) {
        X::focus(hwnd ? xid(*hwnd) : 0);
        EXPECT_TRUE(settle());
    }

    // Until the input sent so far has been handled.
    bool settle() { return ::Test::settle(*loop_); }
    bool pumpUntil(const std::function<bool()>& done) { return ::Test::pumpUntil(*loop_, done); }

    // XTest input, then everything it brought handled.
    void moveTo(int x, int y) {
        X::moveTo(x, y);
        EXPECT_TRUE(settle());
    }
    void button(bool down) {
        X::button(down);
        EXPECT_TRUE(settle());
    }
    // Asks the server where the pointer really is, which can differ from the place a test asked
    // for, for instance after a warp or at the screen's edge.
    Window::POINT pointer() {
        Window::POINT point;
        X::pointer(point.x, point.y);
        return point;
    }
    Platform::WindowPoint origin(WindowHandle& hwnd) { return hwnd.native().position(); }

    std::optional<System::MainThread> mainThread_;
    std::optional<Platform::Video> video_;
    std::optional<Platform::MainLoop> loop_;
    std::optional<System::Singleton<WindowMouseService>::Holder> router_;
    std::unique_ptr<WindowHandle> a_;
    std::unique_ptr<WindowHandle> b_;
    std::unique_ptr<Target> target_;
};

TEST_F(InputOnX11, CursorsAreTheDesktopsAndTheProgramsOwnPictures) {
    std::vector<Platform::CursorHandle> handles;
    for (auto cursor :
         {Platform::SystemCursor::Arrow, Platform::SystemCursor::IBeam, Platform::SystemCursor::Wait})
        handles.push_back(Platform::CursorSet::loadSystem(cursor));
    // The order matters: 32653 comes last because the check below compares the shown cursor with
    // handles.back().
    for (int32_t id : {129, 130, 143, 32652, 32653})
        handles.push_back(Platform::CursorSet::loadProgram(id));
    for (Platform::CursorHandle handle : handles)
        EXPECT_NE(handle, nullptr) << SDL_GetError();
    WindowMouseService& router = *WindowMouseService::Get();
    router.setCursor(Window::Cursor::Exchange32653);
    router.updateWindowCursor();
    // Comparing handles works only if the router shows the very handle that loadProgram returned
    // for this id.
    EXPECT_EQ(Platform::CursorSet::shownCursor(), handles.back());
    router.setCursor(Window::Cursor::Hidden);
    router.updateWindowCursor();
    // SDL_QUERY reads the visibility without changing it.
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);
    router.setCursor(Window::Cursor::Arrow);
    router.updateWindowCursor();
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
}

class DragAcrossWindows : public InputOnX11, public ::testing::WithParamInterface<const char*> {};

// Runs once for each focus state, since a drag must stay with the pressed window whichever window
// has the keyboard focus.
TEST_P(DragAcrossWindows, PressedTargetGetsTheDragAndTheReleaseInItsOwnCoordinates) {
    const std::string focused = GetParam();
    focus(focused == "A" ? a_.get() : focused == "B" ? b_.get() : nullptr);
    target_ = std::make_unique<Target>(a_.get(), Window::Rect{0, 0, 300, 200});
    const Platform::WindowPoint a = origin(*a_);
    const Platform::WindowPoint b = origin(*b_);
    moveTo(a.x + 150, a.y + 100);
    button(true);
    ASSERT_EQ(calls, (std::vector<std::string>{"down 150,100"}));
    moveTo(b.x + 150, b.y + 100); // across B
    // The pointer went from 150,100 in A to 150,100 in B, so the offset is the distance between
    // the origins: 500,0 if both windows stand where they were asked for.
    EXPECT_EQ(target_->lastDrag.x, b.x - a.x);
    EXPECT_EQ(target_->lastDrag.y, b.y - a.y);
    moveTo(1500, 900); // outside both
    // Read back from the server, so the expected values hold even if the screen is too small for
    // 1500,900.
    const Window::POINT outside = pointer();
    // The press point is taken off again: with A at 100,100 and the pointer at 1500,900 the offset
    // is 1250,700.
    EXPECT_EQ(target_->lastDrag.x, outside.x - a.x - 150);
    EXPECT_EQ(target_->lastDrag.y, outside.y - a.y - 100);
    button(false);
    // The release is in A's coordinates though it happened outside A, 1400,800 for the same
    // numbers. The cancel follows an ordinary release too, after the "up".
    EXPECT_EQ(calls, (std::vector<std::string>{"down 150,100",
                                               "up " + std::to_string(outside.x - a.x) + "," +
                                                   std::to_string(outside.y - a.y),
                                               "cancel"}));
    EXPECT_EQ(Platform::mouseCaptureWindow(), 0u);
    EXPECT_EQ(WindowMouseService::Get()->pressedTarget, nullptr);
}

TEST_F(InputOnX11, ABusyLoopReadsTheDragsMovesAndReleaseWhereTheyHappened) {
    target_ = std::make_unique<Target>(a_.get(), Window::Rect{0, 0, 300, 200});
    const Platform::WindowPoint a = origin(*a_);
    const Platform::WindowPoint b = origin(*b_);
    moveTo(a.x + 150, a.y + 100);
    button(true);
    // Nothing is read while the pointer moves, lets go and goes on over the other window.
    X::moveTo(a.x + 200, a.y + 120);
    // Sent through X:: directly, because the fixture's button() would settle and so read the
    // events one by one.
    X::button(false);
    X::moveTo(b.x + 150, b.y + 100);
    EXPECT_TRUE(settle());
    // Counts only up to the release, 200 - 150 and 120 - 100. A handler that asked for the
    // pointer's present place would get a point over B instead.
    EXPECT_EQ(target_->lastDrag.x, 50);
    EXPECT_EQ(target_->lastDrag.y, 20);
    EXPECT_EQ(calls, (std::vector<std::string>{"down 150,100", "up 200,120", "cancel"}));
}

// The parameter is also the test's name suffix, so it may hold only characters that gtest accepts
// in a name.
INSTANTIATE_TEST_SUITE_P(Focus, DragAcrossWindows, ::testing::Values("A", "B", "Neither"),
                         [](const auto& info) { return std::string(info.param); });

TEST_F(InputOnX11, HiddenCursorDragAddsUpHorizontalMovementAcrossWarps) {
    focus(a_.get());
    target_ = std::make_unique<Target>(a_.get(), Window::Rect{0, 0, 300, 200});
    // Must come before the press, which passes this cursor to beginDrag.
    target_->dragCursor = Window::Cursor::Hidden;
    const Platform::WindowPoint a = origin(*a_);
    moveTo(a.x + 150, a.y + 100);
    button(true);
    // From the second move on the pointer is put back; the drag adds up only when the motion of that
    // warp arrives, so the next relative move starts from the kept place once it has.
    for (int step = 1; step <= 4; ++step) {
        X::moveBy(20, 5);
        EXPECT_TRUE(pumpUntil([&] { return target_->lastDrag.x == 20 * step; })) << "step " << step;
    }
    // Four moves of 20 add up to 80, although the pointer itself ends where it was pressed.
    EXPECT_EQ(target_->lastDrag.x, 80);
    const Window::POINT now = pointer(); // kept in place after the first move
    EXPECT_EQ(now.x, a.x + 150);
    EXPECT_EQ(now.y, a.y + 100);
    button(false);
}

// A box's button acts on the press, so the box can go before the program reads that press's release,
// which the desktop had already sent to the box: the next press, in another window, must still arrive.
TEST_F(InputOnX11, PressAfterAWindowThatClosedOnAPressArrives) {
    // Placed below A, which ends at y 300, so that the press can land only on the box.
    auto box = std::make_unique<WindowHandle>(routed, "Box", 100, 400, 300, 200, 0);
    box->native().show();
    ASSERT_TRUE(pumpUntil([&] { return X::viewable(xid(*box)); }));
    focus(box.get());
    std::vector<WindowHandle*> pressed;
    // Takes the router's place while the presses are counted. The lambda refers to locals of this
    // test, so the hook has to be cleared before they go.
    Window::RouterHooks::dispatch = [&](WindowHandle* hwnd, uint32_t message, Window::WPARAM,
                                        Window::LPARAM) {
        if (message == Window::WM_LBUTTONDOWN)
            pressed.push_back(hwnd);
        return false;
    };
    const Platform::WindowPoint at = origin(*box);
    moveTo(at.x + 150, at.y + 100);
    X::button(true);
    // Kept in a variable and asserted later, so that a failure cannot skip releasing the button
    // and clearing the hook.
    const bool boxPressed = pumpUntil([&] { return pressed.size() == 1; });
    X::button(false);
    // Nothing is pumped between the release and this line, so the box is gone while its release is
    // still unread.
    box.reset();
    const Platform::WindowPoint b = origin(*b_);
    moveTo(b.x + 150, b.y + 100);
    X::button(true);
    const bool arrived = pumpUntil([&] { return pressed.size() == 2; });
    X::button(false);
    EXPECT_TRUE(settle());
    Window::RouterHooks::dispatch = nullptr;
    ASSERT_TRUE(boxPressed);
    ASSERT_TRUE(arrived) << "the press on the other window was dropped";
    // Only the second entry is compared, as the first points to the box already destroyed.
    EXPECT_EQ(pressed[1], b_.get());
}

TEST_F(InputOnX11, HeldKeyRepeatsWithBit30) {
    focus(a_.get());
    std::vector<Window::LPARAM> downs;
    int ups = 0;
    Window::RouterHooks::dispatch = [&](WindowHandle*, uint32_t message, Window::WPARAM wParam,
                                        Window::LPARAM lParam) {
        // The key is sent as 'a' but arrives as the virtual key code, which for letters is the
        // capital.
        if (message == Window::WM_KEYDOWN && wParam == 'A')
            downs.push_back(lParam);
        ups += message == Window::WM_KEYUP && wParam == 'A';
        return false;
    };
    X::key('a', true);
    // Three downs are the first press and two repeats, which come from the key being held, not
    // from further calls here.
    const bool repeated = pumpUntil([&] { return downs.size() >= 3; });
    X::key('a', false);
    // The release is read while the hook is still set, so it ends the repeats before the test goes
    // on.
    pumpUntil([&] { return ups > 0; });
    Window::RouterHooks::dispatch = nullptr;
    ASSERT_TRUE(repeated) << downs.size();
    // Bit 30 of a key-down's lParam tells whether the key was already down: clear on the first,
    // set on each repeat.
    EXPECT_EQ(downs[0] & (Window::LPARAM(1) << 30), 0);
    EXPECT_NE(downs[1] & (Window::LPARAM(1) << 30), 0);
    EXPECT_NE(downs[2] & (Window::LPARAM(1) << 30), 0);
}

TEST_F(InputOnX11, ColourPickOverAnotherProgramsWindowReadsItsColour) {
    // Another client's window, filled with one colour.
    const uint64_t other = X::colouredWindow(1000, 500, 200, 200, 0x336699);
    ASSERT_TRUE(pumpUntil([&] { return X::viewable(other); }));
    EXPECT_TRUE(settle());
    // Our own window reads from its surface.
    SDL_Surface* surface = SDL_GetWindowSurface(a_->native().sdlWindow());
    ASSERT_NE(surface, nullptr) << SDL_GetError();
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0xC0, 0x20, 0x10));
    SDL_UpdateWindowSurface(a_->native().sdlWindow());
    const Platform::WindowPoint a = origin(*a_);
    EXPECT_EQ(Platform::ScreenPixel::read(a.x + 10, a.y + 10), (Platform::Rgb{0xC0, 0x20, 0x10}));
    // The point lies inside the other window, which spans 1000 to 1200 by 500 to 700, and 0x336699
    // splits into 33, 66 and 99.
    EXPECT_EQ(Platform::ScreenPixel::read(1100, 600), (Platform::Rgb{0x33, 0x66, 0x99}));
    // A point off the screen gives no colour, rather than black.
    EXPECT_EQ(Platform::ScreenPixel::read(-5, 10), std::nullopt);

    focus(a_.get());
    target_ = std::make_unique<Target>(a_.get(), Window::Rect{0, 0, 50, 50});
    moveTo(a.x + 10, a.y + 10);
    // From here the next press belongs to the pick, wherever it lands.
    WindowMouseService::Get()->beginColorPick(target_.get(), Window::Cursor::Program129);
    moveTo(1100, 600);
    button(true);
    button(false);
    X::destroyWindow(other);
    // The window is destroyed only after the press was handled, as its colour is read from the
    // screen. No "down" is logged: the press is used up by the pick.
    ASSERT_EQ(calls, (std::vector<std::string>{"pick"}));
    EXPECT_EQ(target_->picked, (std::array<uint8_t, 3>{0x33, 0x66, 0x99}));
    EXPECT_EQ(WindowMouseService::Get()->colorPickTarget, nullptr);
}

} // namespace
