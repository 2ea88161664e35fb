// The editor on a real X server (a private Xvfb, see tests/x11-run) with the timeline on the left and
// the edit preview on the right: a PNG dropped onto the preview from another client (XDND) becomes an
// object and shows, its halves where a CPU reference of the scaled picture puts them; an XTest drag of
// the object's handle moves the picture by the dragged amount. The window goes to
// <test temp dir>/preview-program-x11/<step>.png.

// Before Xlib's headers, whose macros (Status) it cannot see.
#include "tests/window/XdndSourceKit.h"

#include "tests/window/BoxScreenKit.h"
#include "tests/window/EditorOnX11.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

using namespace ::Test::X11Editor;

constexpr int kImageWidth = 640;
constexpr int kImageHeight = 360;

bool isRed(uint32_t rgb) {
    return (rgb >> 16) > 0xE0 && ((rgb >> 8) & 0xFF) < 0x20 && (rgb & 0xFF) < 0x20;
}
// One second of a 440 Hz tone at half scale, 16-bit stereo at 48 kHz.
std::string toneWav() {
    constexpr uint32_t kRate = 48000, kFrames = kRate;
    std::string data;
    for (uint32_t i = 0; i < kFrames; ++i) {
        const auto v = static_cast<int16_t>(16383 * std::sin(2 * M_PI * 440 * i / kRate));
        for (int channel = 0; channel < 2; ++channel)
            data.append(reinterpret_cast<const char*>(&v), 2);
    }
    const auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
    return "RIFF" + u32(36 + static_cast<uint32_t>(data.size())) + "WAVEfmt " + u32(16) + u16(1) + u16(2) +
           u32(kRate) + u32(kRate * 4) + u16(4) + u16(16) + "data" + u32(static_cast<uint32_t>(data.size())) +
           data;
}

// Whether the raw file SDL's disk device wrote holds sound.
bool holdsSound(const fs::path& file) {
    const std::string raw = readFile(file);
    return std::any_of(raw.begin(), raw.end(), [](char c) { return c != 0; });
}

bool isBlue(uint32_t rgb) {
    return (rgb >> 16) < 0x20 && ((rgb >> 8) & 0xFF) < 0x20 && (rgb & 0xFF) > 0xE0;
}

class PreviewProgramOnX11 : public X11EditorTest {
protected:
    // The red and blue runs of one row of the window: the first red, the first blue after red and the
    // last blue pixel; all -1 when the row shows no picture.
    struct Row {
        int red = -1, boundary = -1, blueEnd = -1;
    };
    Row rowAt(const ::Test::BoxScreen::Image& shot, int y) {
        Row row;
        for (int x = 0; x < shot.width; ++x) {
            const uint32_t c = shot.at(x, y);
            if (row.red < 0 && isRed(c))
                row.red = x;
            if (row.red >= 0 && row.boundary < 0 && isBlue(c))
                row.boundary = x;
            if (row.boundary >= 0 && isBlue(c))
                row.blueEnd = x;
        }
        return row;
    }
    ::Test::BoxScreen::Image grab() { return screen_.grab(window_); }
    // A drop of `file` from another client at a point of the main window, taken.
    void dropFile(const fs::path& file, int x, int y) {
        ::Test::Xdnd::Source source({"text/uri-list"}, "file://" + file.string() + "\r\n");
        ASSERT_TRUE(source.ready());
        int rootX = 0, rootY = 0;
        toRoot(window_, x, y, rootX, rootY);
        source.enter(window_);
        source.position(rootX, rootY);
        ASSERT_TRUE(waitFor([&] {
            source.poll();
            return !source.statuses.empty();
        }));
        EXPECT_TRUE(source.statuses.back().accepted);
        source.drop();
        ASSERT_TRUE(waitFor([&] {
            source.poll();
            return !source.finished.empty();
        }));
        EXPECT_TRUE(source.finished.back().accepted);
    }

    ::Test::BoxScreen::Screen screen_;
};

TEST_F(PreviewProgramOnX11, ADroppedPictureShowsAndItsHandleDragsIt) {
    // The picture: left half red, right half blue.
    ::Test::BoxScreen::Image picture;
    picture.width = kImageWidth;
    picture.height = kImageHeight;
    picture.pixels.resize(static_cast<size_t>(kImageWidth) * kImageHeight);
    for (int y = 0; y < kImageHeight; ++y)
        for (int x = 0; x < kImageWidth; ++x)
            picture.pixels[static_cast<size_t>(y) * kImageWidth + x] =
                x < kImageWidth / 2 ? 0xFF0000 : 0x0000FF;
    const fs::path file = root_ / "halves.png";
    ASSERT_TRUE(picture.savePng(file.string()));

    std::string state =
        "[Logger]\r\nFileLogLevel=1\r\n[Window]\r\nx=0\r\ny=0\r\nw=1280\r\nh=720\r\nzoom=0\r\n"
        "[Window.edit]\r\nleft=0\r\ntop=0\r\nright=0.5\r\nbottom=1\r\narea=0\r\n"
        "[Window.preview]\r\nleft=0.5\r\ntop=0\r\nright=1\r\nbottom=1\r\narea=1\r\n"
        "[Edit]\r\nAnchorObjectMoveSnap=0\r\n";
    for (const char* other :
         {"Window.setting", "Window.object.list", "Window.scene.list", "Window.explorer:1"})
        state += std::string("[") + other + "]\r\nhide=1\r\n";
    std::ofstream(root_ / "data" / "tavrin2.ini", std::ios::binary) << state;
    const fs::path disk = root_ / "played.raw";
    // The editor takes this process's environment, where ctest names the dummy device.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", disk.c_str(), 1);
    setenv("SDL_DISKAUDIODELAY", "10", 1);
    start();
    if (HasFatalFailure())
        return;

    // The drop, over the middle of the preview's half.
    const XWindowAttributes size = attributes();
    dropFile(file, size.width * 3 / 4, size.height / 2);
    if (HasFatalFailure())
        return;

    // The fitted picture: both halves on the middle row, the boundary in the middle of them.
    const int y = size.height / 2;
    Row shown;
    const bool appeared = waitFor([&] {
        shown = rowAt(grab(), y);
        return shown.boundary > 0 && shown.blueEnd > shown.boundary;
    });
    grab().saveTestPng("preview-program-x11", "dropped");
    ASSERT_TRUE(appeared) << log();
    const int width = shown.blueEnd + 1 - shown.red;
    // The CPU reference: the picture scaled to `width` keeps its boundary at half of it.
    EXPECT_NEAR(shown.boundary - shown.red, width / 2, 2);
    EXPECT_LE(width, size.width / 2);

    // A drag of the object's handle from inside the red half, 80 pixels right.
    constexpr int kDrag = 80;
    int fromX = 0, fromY = 0;
    toRoot(window_, shown.red + width / 4, y, fromX, fromY);
    pointTo(fromX, fromY);
    press(true);
    ASSERT_TRUE(settle());
    for (int step = 1; step <= 4; ++step) {
        XTestFakeMotionEvent(display_, -1, fromX + kDrag * step / 4, fromY, CurrentTime);
        XFlush(display_);
        ASSERT_TRUE(settle());
    }
    press(false);
    XTestFakeMotionEvent(display_, -1, 5, 5, CurrentTime);
    XFlush(display_);
    Row moved;
    const bool followed = waitFor([&] {
        moved = rowAt(grab(), y);
        return moved.boundary > 0 && std::abs(moved.boundary - (shown.boundary + kDrag)) <= 2;
    });
    grab().saveTestPng("preview-program-x11", "dragged");
    EXPECT_TRUE(followed) << "boundary " << shown.boundary << " -> " << moved.boundary;
    EXPECT_NEAR(moved.red, shown.red + kDrag, 2);

    // The tone, then play from the bar (its play button 234 px left of the window's right edge, in the
    // middle of the bar above the footer).
    const fs::path tone = root_ / "tone.wav";
    std::ofstream(tone, std::ios::binary) << toneWav();
    dropFile(tone, size.width * 3 / 4, size.height / 2);
    if (HasFatalFailure())
        return;
    EXPECT_TRUE(waitFor([&] { return log().find("tone.wav") != std::string::npos; })) << log();
    EXPECT_FALSE(holdsSound(disk));
    int playX = 0, playY = 0;
    toRoot(window_, size.width - 234, size.height - kFooterHeight - 16, playX, playY);
    pointTo(playX, playY);
    press(true);
    ASSERT_TRUE(settle());
    press(false);
    const bool sounded = waitFor([&] { return holdsSound(disk); });
    grab().saveTestPng("preview-program-x11", "playing");
    EXPECT_TRUE(sounded) << log();
    EXPECT_TRUE(running());
}

} // namespace
