// The time counter, volume, zoom and level meter controls of the playback bar on the main window, over
// the real player: drags through the router, the context menus, and the meter's drawn zones.

#include "tests/component/player/PlayerBarKit.h"

#include "window/ToolTips.h"
#include "window/WindowMouseService.h"

#include <string>
#include <vector>

namespace {

using Brushes = Resource::ColorBrushList;
using Platform::InputEventType;
using Platform::MouseButton;
using PlayerBarKit::findItem;

class PlayerControlsTest : public PlayerBarKit::PlayerBarTest {};

TEST_F(PlayerControlsTest, VolumeDragAndMenuSetThePlayer) {
    Component::VolulmeButtonControl& volume = bar().volumeButton;
    player().setVolume(95);
    dragBy(volume, 0, -7);
    EXPECT_EQ(Window::WindowMouseService::Get()->mouseCursor.current, Window::Cursor::Program143);
    EXPECT_EQ(player().getVolume(), 98);
    EXPECT_EQ(Window::ToolTips::text(), "98%");
    mouse(InputEventType::MouseMove, volume.fullRect.x, volume.fullRect.y - 100);
    EXPECT_EQ(player().getVolume(), 100);
    release(volume, 0, -100);
    EXPECT_FALSE(Window::ToolTips::isShown());

    // Eleven steps of ten, the current one checked; a choice sets the player.
    std::vector<std::string> labels;
    std::string checked;
    Window::PopupMenu::track = [&](Window::MenuHandle& menu, Window::POINT) {
        for (const Window::MenuItem& item : menu.items()) {
            labels.emplace_back(item.label());
            if (item.checked)
                checked = item.label();
        }
        return findItem(menu, "30%")->id;
    };
    volume.procContextMenu(0, 0);
    EXPECT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels.front(), "0%");
    EXPECT_EQ(labels.back(), "100%");
    EXPECT_EQ(checked, "100%");
    EXPECT_EQ(player().getVolume(), 30);
}

TEST_F(PlayerControlsTest, ZoomDragStartsFromTheFittedZoomAndPans) {
    Media::ReadbackImage image(Media::PixelFormat::B8G8R8A8_UNORM);
    image.image.format = Media::PixelFormat::B8G8R8A8_UNORM;
    image.image.allocMemory(1920, 1080);
    preview_->setImage(image);
    const int32_t fitted = preview_->getFitZoom();
    ASSERT_GT(fitted, 10);
    Component::ZoomButtonControl& zoom = bar().zoomButton;
    dragBy(zoom, 0, -200);
    EXPECT_EQ(zoom_, std::lround(fitted * std::pow(1.01, 100)));
    EXPECT_EQ(Window::ToolTips::text(), std::to_string(zoom_) + "%");
    release(zoom, 0, -200);
    EXPECT_FALSE(Window::ToolTips::isShown());

    // A right drag pans from where the view was; its release opens no menu.
    int menus = 0;
    Window::PopupMenu::track = [&](Window::MenuHandle&, Window::POINT) {
        ++menus;
        return 0;
    };
    zoom_ = 400;
    preview_->procPaint();
    preview_->setScrollPosition(1000, 500);
    const int32_t x0 = preview_->horizontalBar.firstVisible, y0 = preview_->verticalBar.firstVisible;
    dragBy(zoom, -30, -20, MouseButton::Right);
    EXPECT_EQ(Window::WindowMouseService::Get()->mouseCursor.current, Window::Cursor::SizeAll);
    EXPECT_EQ(preview_->horizontalBar.firstVisible, x0 + 30);
    EXPECT_EQ(preview_->verticalBar.firstVisible, y0 + 20);
    release(zoom, -30, -20, MouseButton::Right);
    pumpAll();
    EXPECT_EQ(menus, 0);
    EXPECT_EQ(zoom_, 400);

    // The menu is the preview's zoom list.
    bool fitItem = false;
    Window::PopupMenu::track = [&](Window::MenuHandle& menu, Window::POINT) {
        fitItem = findItem(menu, "WindowSize") != nullptr;
        return findItem(menu, "200%")->id;
    };
    zoom.procContextMenu(0, 0);
    EXPECT_TRUE(fitItem);
    EXPECT_EQ(zoom_, 200);
}

TEST_F(PlayerControlsTest, MeterDrawsItsZones) {
    meter_.emplace(&player(), *container_, 600, 20, 24, 300);
    container_->updateLayout();
    Component::LevelMeterControl& meter = *meter_;
    meter.levels.left = {-20.0f, -60.0f, -60.0f, -60.0f};
    meter.levels.right = {0.0f, -60.0f, -60.0f, -60.0f};
    meter.procPaint();
    // Window pixel of a bar at height h above the meter's bottom (between the scale lines).
    const auto at = [&](int32_t barX, int32_t h) { return shownPixel(600 + barX + 1, 20 + 300 - h - 1); };
    const int32_t left = meter.layout.leftX0, right = meter.layout.rightX0;
    EXPECT_EQ(at(left, 190), brushColour(Brushes::LevelMeterGreen0));
    EXPECT_EQ(at(left, 210), brushColour(Brushes::LevelMeterYellow1)); // -20 dB lights no yellow
    EXPECT_EQ(at(left, 292), brushColour(Brushes::LevelMeterRed1));
    EXPECT_EQ(at(right, 190), brushColour(Brushes::LevelMeterGreen0));
    EXPECT_EQ(at(right, 240), brushColour(Brushes::LevelMeterYellow0));
    EXPECT_EQ(at(right, 295), brushColour(Brushes::LevelMeterRed0));
    // The scale line at -30 dB and the gap between the bars stay in the background colour.
    EXPECT_EQ(shownPixel(600 + left + 1, 20 + 300 - 150), brushColour(Brushes::Background));
    EXPECT_EQ(shownPixel(600 + meter.layout.leftX1, 20 + 100), brushColour(Brushes::Background));

    // Narrower than 10 px: 1 px bars; at 10 px: 2 px.
    for (const auto& [width, bar] : {std::pair{9, 1}, {10, 2}}) {
        meter.w = width;
        container_->updateLayout();
        EXPECT_EQ(meter.layout.barWidth, bar);
        meter.levels.left = meter.levels.right = {0.0f, -60.0f, -60.0f, -60.0f};
        meter.procPaint();
        EXPECT_EQ(shownPixel(600 + 2 + bar - 1, 20 + 5), brushColour(Brushes::LevelMeterRed0));
        EXPECT_EQ(shownPixel(600 + 2 + bar, 20 + 5), brushColour(Brushes::Background));
    }
}

TEST_F(PlayerControlsTest, CounterShowsTheSourceTimeCentred) {
    Component::TimeCounterControl& counter = bar().timeCounter;
    const uint32_t background = brushColour(Brushes::Background);
    // Text pixels within the counter, and how far they reach to each side.
    const auto inked = [&](int32_t& first, int32_t& last) {
        int count = 0;
        first = INT32_MAX, last = -1;
        for (int32_t y = counter.fullRect.y; y < counter.fullRect.y + counter.fullRect.height; ++y)
            for (int32_t x = counter.fullRect.x; x < counter.fullRect.x + counter.fullRect.width; ++x)
                if (shownPixel(x, y) != background) {
                    ++count;
                    first = std::min(first, x), last = std::max(last, x);
                }
        return count;
    };
    counter.timeSource = [] { return 0.0; };
    counter.procPaint();
    int32_t first = 0, last = 0;
    const int zero = inked(first, last);
    ASSERT_GT(zero, 0);
    EXPECT_NEAR((first + last) / 2.0, counter.fullRect.x + counter.fullRect.width / 2.0, 3.0);
    EXPECT_GE(first, counter.fullRect.x);
    // A negative time adds the sign and still fits.
    counter.timeSource = [] { return -1.5; };
    counter.procPaint();
    EXPECT_NE(inked(first, last), zero);
    EXPECT_GE(first, counter.fullRect.x);
    EXPECT_LT(last, counter.fullRect.x + counter.fullRect.width);
}

} // namespace
