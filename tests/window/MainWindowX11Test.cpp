// The editor on a real X server (a private Xvfb, see tests/x11-run): its main window is found, clicked
// and resized as a window manager would, its pixels read back, and it ends cleanly on a close from the
// window manager and on SIGTERM.

#include "core/app/Application.h"
#include "tests/core/Slowdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// After every other header: Xlib defines macros (None, Bool, Status) that would clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr uint32_t kBackground = 0x1e1f22;
constexpr uint32_t kFooter = 0x1a1b1e;
constexpr int kFooterHeight = 24;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Polls `done` until it holds or ten seconds (scaled for sanitizer builds) pass.
bool waitFor(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + ::Test::scaledBound(10s);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class EditorOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X server: run through tests/x11-run";
        // Every map of a top-level window is reported to the root window's listeners.
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
        char pattern[] = "/tmp/tavrin2-x11-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "data");
        std::ofstream(root_ / "data" / "tavrin2.ini", std::ios::binary) << "[Logger]\r\nFileLogLevel=1\r\n";

        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "TAVRIN2_APPDATA=", 16) != 0)
                environment.emplace_back(*e);
        environment.push_back("TAVRIN2_APPDATA=" + (root_ / "data").string());
        System::Process::SpawnOptions options;
        options.environment = std::move(environment);
        int errors = open((root_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        options.standardError = errors;
        pid_ = System::Process::spawn(TAVRIN2_EXE, {}, options);
        close(errors);
        ASSERT_TRUE(waitForMainWindow()) << readFile(root_ / "stderr.txt");
        XSelectInput(display_, DefaultRootWindow(display_), NoEventMask);
        // Shown and painted.
        ASSERT_TRUE(waitFor([&] { return pixel(300, 300) == kBackground; })) << std::hex << pixel(300, 300);
    }

    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (display_ != nullptr)
            XCloseDisplay(display_);
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Waits for the main window's map, woken by the X server's events; false once the program ended or
    // ten seconds (scaled for sanitizer builds) passed.
    bool waitForMainWindow() {
        const auto deadline = std::chrono::steady_clock::now() + ::Test::scaledBound(10s);
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
            }
            if ((window_ = findWindow(DefaultRootWindow(display_))) != 0)
                return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                return false;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left <= 0ms)
                return false;
            if (XQLength(display_) > 0)
                continue;
            // A second at most: the program's end sends no X event.
            pollfd connection{ConnectionNumber(display_), POLLIN, 0};
            poll(&connection, 1, static_cast<int>(std::min(left, 1000ms).count()));
        }
    }

    // The viewable window titled "Tavrin Fendra2" below `parent`, or 0.
    Window findWindow(Window parent) {
        Window rootReturn = 0;
        Window parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, parent, &rootReturn, &parentReturn, &children, &count))
            return 0;
        Window found = 0;
        for (unsigned int i = 0; i < count && found == 0; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(display_, children[i], &name) && name != nullptr) {
                if (std::strcmp(name, "Tavrin Fendra2") == 0 &&
                    XGetWindowAttributes(display_, children[i], &attributes) &&
                    attributes.map_state == IsViewable)
                    found = children[i];
                XFree(name);
            }
            if (found == 0)
                found = findWindow(children[i]);
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    XWindowAttributes attributes() {
        XWindowAttributes result{};
        XGetWindowAttributes(display_, window_, &result);
        return result;
    }

    // 0xRRGGBB of the window's pixel, or 0xFFFFFFFF outside it.
    uint32_t pixel(int x, int y) {
        XWindowAttributes now = attributes();
        if (x < 0 || y < 0 || x >= now.width || y >= now.height)
            return 0xFFFFFFFFu;
        XImage* image = XGetImage(display_, window_, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr)
            return 0xFFFFFFFFu;
        uint32_t value = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFFu;
        XDestroyImage(image);
        return value;
    }

    // The program's exit code once it ended, -1 when it did not end normally within ten seconds (scaled
    // for sanitizer builds).
    int waitForExit() {
        int status = 0;
        bool ended = waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
        pid_ = 0;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The one log file of the run.
    std::string log() {
        for (const auto& entry : fs::directory_iterator(root_ / "data" / "Log"))
            return readFile(entry.path());
        return "";
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    pid_t pid_ = 0;
    fs::path root_;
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
    EXPECT_EQ(pixel(450, 200), kBackground);

    ASSERT_EQ(waitpid(pid_, nullptr, WNOHANG), 0) << "ended early:\n" << readFile(root_ / "stderr.txt");
    Atom protocols = XInternAtom(display_, "WM_PROTOCOLS", False);
    Atom deleteWindow = XInternAtom(display_, "WM_DELETE_WINDOW", False);
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window_;
    close.xclient.message_type = protocols;
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(deleteWindow);
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, window_, False, NoEventMask, &close);
    XFlush(display_);
    ASSERT_EQ(waitForExit(), 0) << readFile(root_ / "stderr.txt");

    std::string state = readFile(root_ / "data" / "tavrin2.ini");
    EXPECT_NE(state.find("[Window]\r\nx=0\r\ny=0\r\nw=900\r\nh=500\r\nzoom=0\r\n"), std::string::npos)
        << state;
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
