#pragma once

// The editor started on a real X server (a private Xvfb, see tests/x11-run) with a data folder of its
// own: its main window found once mapped and painted, its pixels read back, other windows of its own
// (message boxes) found beside it, and the window manager's close message sent to it.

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
#include <initializer_list>
#include <iterator>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// After every other header: Xlib defines macros (None, Bool, Status) that would clash with them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "tests/window/X11SettleKit.h"

extern char** environ;

namespace Test {

namespace X11Editor {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline constexpr uint32_t kBackground = 0x1e1f22;
inline constexpr uint32_t kFooter = 0x1a1b1e;
inline constexpr int kFooterHeight = 24;
inline constexpr const char* kTitle = "Tavrin Fendra2";

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Polls `done` until it holds or thirty seconds (scaled for sanitizer builds) pass: a bound for a
// loaded machine, not a speed check.
inline bool waitFor(const std::function<bool()>& done) {
    auto deadline = std::chrono::steady_clock::now() + ::Test::scaledBound(30s);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class X11EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X server: run through tests/x11-run";
        // The program's windows may go between a listing and a look at one of them.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        char pattern[] = "/tmp/tavrin2-x11-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "data");
        std::ofstream(root_ / "data" / "tavrin2.ini", std::ios::binary) << "[Logger]\r\nFileLogLevel=1\r\n";
    }

    // Starts the editor with `arguments` and the "NAME=value" entries of `environment` added, and waits
    // until its main window is shown and painted.
    void start(const std::vector<std::string>& arguments = {},
               const std::vector<std::string>& environment = {}) {
        launch(arguments, environment);
        showMainWindow();
    }

    // Starts the editor as start does, without waiting for anything.
    void launch(const std::vector<std::string>& arguments = {},
                const std::vector<std::string>& environment = {}) {
        // Every map of a top-level window is reported to the root window's listeners.
        XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
        XSync(display_, False);
        std::vector<std::string> entries;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp(*e, "TAVRIN2_APPDATA=", 16) != 0)
                entries.emplace_back(*e);
        entries.push_back("TAVRIN2_APPDATA=" + (root_ / "data").string());
        // The program answers settle()'s marks.
        entries.push_back("TAVRIN2_TEST_MARKS=1");
        entries.insert(entries.end(), environment.begin(), environment.end());
        System::Process::SpawnOptions options;
        options.environment = std::move(entries);
        int errors = open((root_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        options.standardError = errors;
        pid_ = System::Process::spawn(TAVRIN2_EXE, arguments, options);
        close(errors);
    }

    // Waits until the launched editor's main window is shown and painted.
    void showMainWindow() {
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
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root_, ignored);
    }

    // Waits for the main window's map, woken by the X server's events; false once the program ended or
    // a minute (scaled for sanitizer builds) passed: a start on a loaded two-core machine takes long.
    bool waitForMainWindow() {
        const auto deadline = std::chrono::steady_clock::now() + ::Test::scaledBound(60s);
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

    // The viewable windows titled "Tavrin Fendra2" (boxes, and the main window without a project file)
    // or with a project file's name (the main window once a project is open) below `parent`, in
    // stacking order.
    std::vector<Window> findWindows(Window parent) {
        std::vector<Window> found;
        Window rootReturn = 0;
        Window parentReturn = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, parent, &rootReturn, &parentReturn, &children, &count))
            return found;
        for (unsigned int i = 0; i < count; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes;
            if (XFetchName(display_, children[i], &name) && name != nullptr) {
                const std::string_view title(name);
                if ((title == kTitle || title.ends_with(".tvp2")) &&
                    XGetWindowAttributes(display_, children[i], &attributes) &&
                    attributes.map_state == IsViewable)
                    found.push_back(children[i]);
                XFree(name);
            }
            std::vector<Window> below = findWindows(children[i]);
            found.insert(found.end(), below.begin(), below.end());
        }
        if (children != nullptr)
            XFree(children);
        return found;
    }

    // The first of them, or 0.
    Window findWindow(Window parent) {
        std::vector<Window> found = findWindows(parent);
        return found.empty() ? 0 : found.front();
    }

    XWindowAttributes attributes(Window window) {
        XWindowAttributes result{};
        XGetWindowAttributes(display_, window, &result);
        return result;
    }
    XWindowAttributes attributes() { return attributes(window_); }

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

    // The window manager's close message (WM_DELETE_WINDOW), as from the title bar.
    void sendClose() {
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
    }

    // The root point of a point of `window`.
    void toRoot(Window window, int x, int y, int& rootX, int& rootY) {
        Window child = 0;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), x, y, &rootX, &rootY, &child);
    }
    // Returns once the program has handled the input sent so far and run the work it posted (see
    // X11SettleKit.h); false when the program ended first (it is not reaped here) or the guard's time
    // passed.
    bool settle() {
        return X11Settle::settle(display_, settle_, window_, [&] {
            siginfo_t info{};
            return pid_ > 0 &&
                   waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                   info.si_pid == 0;
        });
    }
    // The pointer to a root point, with a one-pixel move there so that the program sees it arrive; then
    // handled (unless the program ended meanwhile).
    void pointTo(int rootX, int rootY) {
        XTestFakeMotionEvent(display_, -1, rootX + 1, rootY, CurrentTime);
        XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
        XFlush(display_);
        settle();
    }
    // Keys pressed in order and released in reverse, as a chord; then handled (unless the program ended
    // meanwhile), so that a menu's loop has read each key before the next comes.
    void chord(std::initializer_list<KeySym> keys) {
        for (const KeySym key : keys)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, CurrentTime);
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *key), False, CurrentTime);
        XSync(display_, False);
        settle();
    }
    // The left button down or up.
    void press(bool down) {
        XTestFakeButtonEvent(display_, 1, down ? True : False, CurrentTime);
        XFlush(display_);
    }

    // The program still runs.
    bool running() { return pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

    // The program's exit code once it ended, -1 when it did not end normally within thirty seconds (scaled
    // for sanitizer builds).
    int waitForExit() {
        int status = 0;
        bool ended = waitFor([&] { return waitpid(pid_, &status, WNOHANG) == pid_; });
        pid_ = 0;
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // The one log file of the run.
    std::string log() {
        std::error_code missing;
        for (const auto& entry : fs::directory_iterator(root_ / "data" / "Log", missing))
            return readFile(entry.path());
        return "";
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    pid_t pid_ = 0;
    fs::path root_;

private:
    X11Settle::State settle_;
};

} // namespace X11Editor

} // namespace Test
