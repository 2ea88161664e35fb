// window_grab on a private X server (tests/x11-run): the PNG it writes holds the window's pixels in
// their own colours and size, and a window that never shows is a failure, not a picture.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <png.h>

// After every other header: Xlib defines macros (None, Bool, Status) that would clash with them.
#include <X11/Xlib.h>

namespace {

namespace fs = std::filesystem;

// The exit code of window_grab run with `arguments`, -1 when it did not exit normally.
int runGrab(const std::string& arguments) {
    const int status = std::system((std::string(WINDOW_GRAB_EXE) + " " + arguments).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class WindowGrab : public ::testing::Test {
protected:
    void SetUp() override {
        display_ = XOpenDisplay(nullptr);
        ASSERT_NE(display_, nullptr) << "no X server: run through tests/x11-run";
        folder_ = fs::temp_directory_path() / ("window-grab-" + std::to_string(getpid()));
        fs::create_directories(folder_);
    }
    void TearDown() override {
        if (display_ != nullptr)
            XCloseDisplay(display_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    Display* display_ = nullptr;
    fs::path folder_;
};

TEST_F(WindowGrab, WritesTheWindowsPixelsInTheirColours) {
    // Two colours whose channels all differ, so that a swapped or shifted channel shows; the server
    // paints window backgrounds itself, so nothing needs to answer expose events.
    constexpr unsigned long kLeft = 0x204080;
    constexpr unsigned long kRight = 0xC08010;
    const Window root = DefaultRootWindow(display_);
    const Window window = XCreateSimpleWindow(display_, root, 10, 20, 64, 32, 0, 0, kLeft);
    const Window half = XCreateSimpleWindow(display_, window, 32, 0, 32, 32, 0, 0, kRight);
    XStoreName(display_, window, "grab test");
    XMapWindow(display_, half);
    XMapWindow(display_, window);
    XSync(display_, False);

    const fs::path output = folder_ / "grab.png";
    ASSERT_EQ(runGrab("'grab test' '" + output.string() + "' 10"), 0);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, output.c_str())) << image.message;
    image.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    ASSERT_TRUE(png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) << image.message;
    ASSERT_EQ(image.width, 64u);
    ASSERT_EQ(image.height, 32u);
    auto at = [&](int x, int y) {
        const uint8_t* p = &pixels[(static_cast<size_t>(y) * image.width + x) * 3];
        return static_cast<unsigned long>(p[0]) << 16 | static_cast<unsigned long>(p[1]) << 8 | p[2];
    };
    for (int y : {0, 31}) {
        EXPECT_EQ(at(0, y), kLeft);
        EXPECT_EQ(at(31, y), kLeft);
        EXPECT_EQ(at(32, y), kRight);
        EXPECT_EQ(at(63, y), kRight);
    }
}

TEST_F(WindowGrab, FailsWithoutAShownWindow) {
    // Unmapped, so never viewable.
    const Window window =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 16, 16, 0, 0, 0x102030);
    XStoreName(display_, window, "hidden window");
    XSync(display_, False);
    const fs::path output = folder_ / "none.png";
    EXPECT_EQ(runGrab("'hidden window' '" + output.string() + "' 1"), 1);
    EXPECT_FALSE(fs::exists(output));
}

} // namespace
