// The editor on a real X server (a private Xvfb, see tests/x11-run): its main window is found, clicked
// and resized as a window manager would, its pixels read back, and it ends cleanly on a close from the
// window manager and on SIGTERM.

#include "tests/window/EditorOnX11.h"

#include <string>
#include <vector>

namespace {

using namespace ::Test::X11Editor;

class EditorOnX11 : public X11EditorTest {
protected:
    void SetUp() override {
        X11EditorTest::SetUp();
        if (!HasFatalFailure())
            start();
    }
};

TEST_F(EditorOnX11, ResizesRepaintsAndClosesFromTheWindowManager) {
    // A click into the main area reaches nothing yet and changes nothing.
    int x = 0;
    int y = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window_, DefaultRootWindow(display_), 200, 200, &x, &y, &child);
    XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);

    // Resized as a window manager would.
    XResizeWindow(display_, window_, 900, 500);
    XFlush(display_);
    const int footerTop = 500 - kFooterHeight;
    ASSERT_TRUE(waitFor([&] {
        return pixel(899, 499) == kFooter && pixel(880, footerTop - 2) == kBackground;
    })) << std::hex
        << pixel(899, 499) << " " << pixel(880, footerTop - 2);
    EXPECT_EQ(pixel(450, footerTop + 1), kFooter);
    // The object list's empty body, top right, below its header (the edit preview's picture lies in
    // the middle).
    EXPECT_EQ(pixel(740, 100), kBackground);

    ASSERT_EQ(waitpid(pid_, nullptr, WNOHANG), 0) << "ended early:\n" << readFile(root_ / "stderr.txt");
    // Where the window is: a window manager's frame puts it below its title.
    int left = 0, top = 0;
    toRoot(window_, 0, 0, left, top);
    sendClose();
    ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");

    std::string state = readFile(root_ / "data" / "tavrin2.ini");
    const std::string place = "[Window]\r\nx=" + std::to_string(left) + "\r\ny=" + std::to_string(top) +
                              "\r\nw=900\r\nh=500\r\nzoom=0\r\n";
    EXPECT_NE(state.find(place), std::string::npos) << place;
    // The window service starts after the event service and ends before it, around the caches.
    std::string lines = log();
    std::vector<std::size_t> order;
    for (const char* line :
         {"start : Event::EventService", "start : Window::WindowService", "start : Cache::CacheService",
          "end : Cache::CacheService", "end : Window::WindowService", "end : Event::EventService"})
        order.push_back(lines.find(line));
    for (std::size_t i = 0; i < order.size(); ++i) {
        EXPECT_NE(order[i], std::string::npos) << i << "\n" << lines;
        if (i > 0) {
            EXPECT_LT(order[i - 1], order[i]) << i;
        }
    }
    EXPECT_NE(lines.find("quit requested (signal 0)"), std::string::npos) << lines;
}

TEST_F(EditorOnX11, EndsCleanlyOnSigterm) {
    kill(pid_, SIGTERM);
    ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");
    std::string state = readFile(root_ / "data" / "tavrin2.ini");
    EXPECT_NE(state.find("[Window]\r\nx=0\r\ny=0\r\nw=1280\r\nh=720\r\nzoom=0\r\n"), std::string::npos)
        << state;
    EXPECT_NE(log().find("quit requested (signal 15)"), std::string::npos);
}

} // namespace
