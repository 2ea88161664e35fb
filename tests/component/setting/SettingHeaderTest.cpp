// The setting window's header strip as start-up makes it (SDL's offscreen driver), over the real edit
// and undo services: the section gauge's pixels, its clicks, drags and wheel, its menu and the even
// spacing of mid-points.

#include "../../window/MainWindowKit.h"
#include "tests/component/EditStackKit.h"
#include "tests/component/setting/MenuAnswerKit.h"

#include "component/ComponentWiring.h"
#include "component/setting/SettingComponent.h"
#include "component/setting/SettingHeader.h"
#include "core/file/IniFile.h"
#include "core/text/String.h"
#include "edit/EditService.h"
#include "edit/command/EditCommand.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "window/ToolTips.h"
#include "window/dock/DockPlaceholder.h"

#include <cairo.h>

#include <array>
#include <climits>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Component::SettingComponent;
using Control::GaugeMap;
using Platform::InputEventType;

// ---- the maps alone

TEST(SettingGaugeMap, FramesAndPixelsIn64Bits) {
    struct Case {
        GaugeMap map;
        int64_t frame;
        std::optional<int64_t> x;
    };
    const Case cases[] = {
        {{0, 100, 100, 12}, 0, 0},
        {{0, 100, 100, 12}, 99, 99},
        {{0, 100, 100, 12}, 100, std::nullopt},
        {{10, 100, 100, 12}, 9, std::nullopt},
        {{0, 1, 100, 12}, 0, 0},                 // one frame: everything at the start
        {{0, 100, 1, 12}, 50, 0},                // a bar of one pixel
        {{0, 3000000, 1000, 12}, 1500000, 499},  // (f - s) x (W - 1) needs more than 32 bits
        {{0, INT32_MAX, 1000, 12}, INT32_MAX - 1, 999},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.map.frameToX(c.frame), c.x) << c.frame;
    const GaugeMap big{0, INT32_MAX, 1000, 12};
    EXPECT_EQ(big.frameOffset(12), 0);
    EXPECT_EQ(big.frameOffset(12 + 999), INT32_MAX - 1);
    EXPECT_EQ((GaugeMap{0, 1, 100, 12}.frameOffset(80)), 0);

    std::array<char, 48> text{};
    Control::formatGaugeTime(125.678, text);
    EXPECT_STREQ(text.data(), "02:05.67");
    Control::formatGaugeTime(-1.5, text);
    EXPECT_STREQ(text.data(), "-00:01.50");
    EXPECT_EQ(Control::gaugeSeconds(60, 0, 1), 0.0); // a crafted rate of 0
    EXPECT_DOUBLE_EQ(Control::gaugeSeconds(60, 30, 1), 2.0);
}

// ---- the window

class SettingHeaderTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
        stack_.emplace();
        tools_ = stack_->wiring().makeToolWindows(0);
        service().updateWindowLayout();
        pumpAll();
        for (const Window::DockPlaceholders::Entry& entry : tools_->entries)
            if (entry.section == "Window.setting")
                window_ = dynamic_cast<SettingComponent*>(entry.real.get());
        ASSERT_NE(window_, nullptr);
        // A popup nobody answers closes at once rather than waiting for a person.
        menus_.answer([](Window::MenuHandle&) { return 0; });
        window_->procPaint();
        pumpAll();
    }
    void TearDown() override {
        Window::PopupMenu::track = nullptr;
        tools_.reset();
        stack_.reset();
        MainWindowKit::TearDown();
    }

    Edit::EditService& edit() { return *Edit::EditService::Get(); }
    Control::SettingHeaderGaugeControl& gauge() { return window_->header.gauge; }
    std::size_t stepCount() {
        const Undo::UndoHistory* history = Undo::UndoService::Get()->getHistory();
        return history != nullptr ? history->steps.size() - history->position : 0;
    }
    // An image object on layer 0 over `start`..`end` with mid-points at the given offsets.
    std::shared_ptr<Edit::Object> place(int32_t start, int32_t end, std::vector<int32_t> boundaries = {}) {
        Edit::EditScope scope = edit().beginEdit();
        scope.updateLayerObject = true;
        std::shared_ptr<Edit::Object> object = scope.scene->createObject("画像ファイル", 0, start, end);
        object->boundaries = std::move(boundaries);
        return object;
    }
    void focus(const std::shared_ptr<Edit::Object>& object, int32_t cursor) {
        edit().setFocusObject(object);
        edit().setCursorFrame(cursor);
        pumpAll();
    }
    void setMode(int32_t mode) {
        Component::SettingOptions options = window_->options;
        options.sectionViewMode = mode;
        window_->setOptions(options);
    }
    // Window pixel of bar pixel (x, y).
    uint32_t barPixel(int32_t x, int32_t y) {
        const Control::SettingHeaderGaugeControl& g = gauge();
        return shownPixel(g.fullRect.x + g.barMargin + x, g.fullRect.y + g.topPad + y);
    }
    uint32_t colour(Resource::ColorBrushList::Entry entry) {
        const Media::Color::RGBA c = gauge().brushList->solid(entry).getColor();
        const auto byte = [](float v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
        return byte(c.r) << 16 | byte(c.g) << 8 | byte(c.b);
    }
    // Window x of frame `frame`.
    int32_t gaugeX(int64_t frame) {
        const Control::SettingHeaderGaugeControl& g = gauge();
        return g.fullRect.x + g.barMargin + static_cast<int32_t>(*g.map().frameToX(frame));
    }
    int32_t gaugeY() { return gauge().fullRect.y + gauge().topPad + gauge().markerBand; }
    void mouse(InputEventType type, int32_t x, int32_t y, Platform::MouseButton button = Platform::MouseButton::Left,
               int32_t delta = 0) {
        pointerEvent(hwnd(), type, x, y, 0, delta, button);
        pumpAll();
    }
    void savePng(const char* name) {
        const Control::SettingHeaderGaugeControl& g = gauge();
        const int32_t w = g.fullRect.width, h = g.fullRect.height;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
        auto* data = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface));
        const int stride = cairo_image_surface_get_stride(surface) / 4;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                data[y * stride + x] = shownPixel(g.fullRect.x + x, g.fullRect.y + y);
        cairo_surface_mark_dirty(surface);
        const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / "setting-header";
        std::filesystem::create_directories(folder);
        EXPECT_EQ(cairo_surface_write_to_png(surface, (folder / (std::string(name) + ".png")).c_str()),
                  CAIRO_STATUS_SUCCESS);
        cairo_surface_destroy(surface);
    }

    SettingKit::MenuAnswers menus_;
    std::optional<::Test::EditStack> stack_;
    std::unique_ptr<Window::DockPlaceholders> tools_;
    SettingComponent* window_ = nullptr;
};

// The shipped style's header height, read from the installed style.conf.
int32_t shippedHeaderHeight() {
    System::IniFile style;
    style.loadFile(std::string(TAVRIN2_CONF_DIR) + "/style.conf");
    return style.getValue("Layout", "SettingHeaderHeight").toInt(0);
}

TEST_F(SettingHeaderTest, GaugeDrawsTheObjectMidPointsSectionAndCursor) {
    using B = Resource::ColorBrushList;
    // The gauge at the shipped height, its bar laid out as written again here: a marker band of an
    // eighth plus 2, margins of a quarter, the top at H / 4.5 and the time line below the bar.
    const int32_t H = shippedHeaderHeight();
    ASSERT_GT(H, 0);
    ASSERT_EQ(window_->headerHeight, H);
    ASSERT_EQ(gauge().fullRect.height, H);
    const int32_t band = static_cast<int32_t>(std::lround(H * 0.125)) + 2;
    const int32_t top = static_cast<int32_t>(std::lround(H / 4.5));
    const int32_t line = static_cast<int32_t>(std::ceil(gauge().textFormat->getHeight()));
    const int32_t barHeight = H - top - line;
    EXPECT_EQ(gauge().markerBand, band);
    EXPECT_EQ(gauge().barMargin, static_cast<int32_t>(std::lround(H * 0.25)));
    EXPECT_EQ(gauge().topPad, top);
    EXPECT_EQ(gauge().barHeight, barHeight);
    // Room for a body under the markers that shows a section and a marker line, not a sliver.
    ASSERT_GE(barHeight - band, 4);
    // Without a target: the end lines, and both buttons disabled.
    ASSERT_GT(gauge().barWidth, 20);
    EXPECT_EQ(gauge().targetObject, nullptr);
    EXPECT_FALSE(window_->header.presetButton.enabled);
    EXPECT_FALSE(window_->header.addFilterButton.enabled);
    EXPECT_EQ(barPixel(0, gauge().markerBand), colour(B::Border));
    EXPECT_EQ(barPixel(gauge().barWidth - 1, gauge().markerBand), colour(B::Border));

    const std::shared_ptr<Edit::Object> object = place(100, 199, {30, 60});
    focus(object, 110);
    EXPECT_TRUE(window_->header.presetButton.enabled);
    EXPECT_TRUE(window_->header.addFilterButton.enabled);
    EXPECT_EQ(gauge().startFrame, 100);
    EXPECT_EQ(gauge().frameCount, 100);
    const int32_t W = gauge().barWidth, y = band, lastRow = barHeight - 1;
    const auto x = [&](int64_t frame) { return static_cast<int32_t>(*gauge().map().frameToX(frame)); };
    EXPECT_EQ(x(130), static_cast<int32_t>(int64_t{30} * (W - 1) / 99));
    // The mid-point markers, the cursor line and, in mode 2, the section between the markers.
    setMode(2);
    pumpAll();
    for (int32_t row : {y, lastRow}) {
        EXPECT_EQ(barPixel(x(130), row), colour(B::Border)) << row;
        EXPECT_EQ(barPixel(x(160), row), colour(B::Border)) << row;
        EXPECT_EQ(barPixel(x(110), row), colour(B::FrameCursor)) << row;
        EXPECT_EQ(barPixel((x(100) + x(110)) / 2, row), colour(B::ObjectVideoSelect)) << row;
        EXPECT_NE(barPixel((x(130) + x(160)) / 2, row), colour(B::ObjectVideoSelect)) << row;
    }
    EXPECT_EQ(barPixel(x(110), 0), colour(B::FrameCursor));
    // The mid-points' circles in the marker band, centred at band / 2 - 1.
    EXPECT_EQ(barPixel(x(160), band / 2 - 1), colour(B::Border));
    // The two triangles, at the section's ends: points 0 and 1, just above their tips; the marker band
    // elsewhere keeps its background.
    const uint32_t triangle = barPixel(x(130), band - 2);
    EXPECT_NE(triangle, colour(B::Background));
    EXPECT_NE(barPixel(x(100), band - 2), colour(B::Background));
    EXPECT_EQ(barPixel(x(160), band - 2), colour(B::Background));
    savePng("mode2");

    // Mode 0: one triangle at the nearest point, no section under the cursor highlighted.
    setMode(0);
    edit().setCursorFrame(158);
    pumpAll();
    EXPECT_EQ(barPixel(x(160), band - 2), triangle);
    EXPECT_EQ(barPixel(x(130), band - 2), colour(B::Background));
    EXPECT_EQ(barPixel(x(158), y), colour(B::FrameCursor));
    EXPECT_NE(barPixel((x(130) + x(158)) / 2, y), colour(B::ObjectVideoSelect));

    // A cursor outside the object draws no line.
    edit().setCursorFrame(500);
    pumpAll();
    for (int32_t px = 1; px < W - 1; ++px)
        ASSERT_NE(barPixel(px, y), colour(B::FrameCursor)) << px;
    savePng("mode0-outside");
}

TEST_F(SettingHeaderTest, LongObjectsAndCrowdedMidPoints) {
    using B = Resource::ColorBrushList;
    // 3,000,000 frames: a marker at a third lands at a third of the bar.
    const std::shared_ptr<Edit::Object> object = place(0, 2999999, {1000000, 2000000});
    focus(object, 0);
    const int32_t W = gauge().barWidth, y = gauge().markerBand;
    ASSERT_GT(gauge().barHeight, y);
    const auto third = static_cast<int32_t>(int64_t{1000000} * (W - 1) / 2999999);
    EXPECT_EQ(barPixel(third, y), colour(B::Border));
    EXPECT_EQ(barPixel(static_cast<int32_t>(int64_t{2000000} * (W - 1) / 2999999), y), colour(B::Border));
    // Clicks in the gauge's margins, past either end of such an object, stay inside it.
    const int32_t pastEnd = gaugeX(0) + W + gauge().barMargin - 2;
    ASSERT_LT(pastEnd, gauge().fullRect.x + gauge().fullRect.width);
    mouse(InputEventType::MouseDown, pastEnd, gaugeY());
    mouse(InputEventType::MouseUp, pastEnd, gaugeY());
    EXPECT_EQ(edit().getCurrentScene()->cursorFrame, 2999999);
    mouse(InputEventType::MouseDown, gauge().fullRect.x + 1, gaugeY());
    mouse(InputEventType::MouseUp, gauge().fullRect.x + 1, gaugeY());
    EXPECT_EQ(edit().getCurrentScene()->cursorFrame, 0);

    // 5,000 mid-points on a short object: markers share pixels, hits stay on real points.
    std::vector<int32_t> many(5000);
    for (int32_t i = 0; i < 5000; ++i)
        many[static_cast<std::size_t>(i)] = i + 1;
    const std::shared_ptr<Edit::Object> crowded = place(3000000, 3005001, many);
    focus(crowded, 3000000);
    for (int32_t px = -20; px < W + 40; px += 7) {
        const int32_t point = gauge().hitTestPoint(gauge().barMargin + px);
        ASSERT_GE(point, -1);
        ASSERT_LE(point, 5001);
    }
    EXPECT_GT(gauge().paintCount, 0);
}

TEST_F(SettingHeaderTest, ClicksDragsAndTheWheelMoveTheCursorWithinTheObject) {
    const std::shared_ptr<Edit::Object> object = place(100, 199, {30, 60});
    focus(object, 100);
    const Edit::Scene& scene = *edit().getCurrentScene();
    const int32_t y = gaugeY();
    // Within 8 pixels of a mid-point: exactly on it.
    for (int32_t offset : {-6, 0, 5}) {
        mouse(InputEventType::MouseDown, gaugeX(130) + offset, y);
        mouse(InputEventType::MouseUp, gaugeX(130) + offset, y);
        EXPECT_EQ(scene.cursorFrame, 130) << offset;
    }
    // On the end point: the object's last frame, not the frame after.
    mouse(InputEventType::MouseDown, gaugeX(199) + 1, y);
    mouse(InputEventType::MouseUp, gaugeX(199) + 1, y);
    EXPECT_EQ(scene.cursorFrame, 199);
    // Away from points: the frame under the mouse; a drag far out stays inside.
    const int32_t between = (gaugeX(160) + gaugeX(199)) / 2;
    mouse(InputEventType::MouseDown, between, y);
    const int32_t pressed = scene.cursorFrame;
    EXPECT_GT(pressed, 165);
    EXPECT_LT(pressed, 195);
    mouse(InputEventType::MouseMove, between - 2000, y);
    EXPECT_EQ(scene.cursorFrame, 100);
    mouse(InputEventType::MouseMove, between + 2000, y);
    EXPECT_EQ(scene.cursorFrame, 199);
    mouse(InputEventType::MouseUp, between + 2000, y);

    // The wheel steps one frame, towards the end for a negative delta, never outside.
    mouse(InputEventType::MouseWheel, between, y, Platform::MouseButton::Left, -120);
    EXPECT_EQ(scene.cursorFrame, 199);
    mouse(InputEventType::MouseWheel, between, y, Platform::MouseButton::Left, 120);
    EXPECT_EQ(scene.cursorFrame, 198);
    edit().setCursorFrame(100);
    mouse(InputEventType::MouseWheel, between, y, Platform::MouseButton::Left, 120);
    EXPECT_EQ(scene.cursorFrame, 100);

    // The tooltip of a hovered point: its time and its distance from the start.
    gauge().procMouseMove(gaugeX(130) - gauge().fullRect.x, 10);
    ASSERT_EQ(gauge().hoverPoint, 1);
    gauge().procMouseHover();
    const std::string expected = System::String::formatTimeFraction(
                                     Control::gaugeSeconds(130, scene.videoRate, scene.videoScale)) +
                                 " ( " +
                                 [&] {
                                     std::array<char, 48> text{};
                                     Control::formatGaugeTime(
                                         Control::gaugeSeconds(30, scene.videoRate, scene.videoScale), text);
                                     return std::string(text.data());
                                 }() +
                                 " )";
    EXPECT_EQ(Window::ToolTips::text(), expected);

    // Without a target nothing moves.
    edit().setFocusObject(nullptr);
    pumpAll();
    mouse(InputEventType::MouseDown, between, y);
    mouse(InputEventType::MouseUp, between, y);
    mouse(InputEventType::MouseWheel, between, y, Platform::MouseButton::Left, 120);
    EXPECT_EQ(scene.cursorFrame, 100);
}

TEST_F(SettingHeaderTest, MenuEntriesAreGreyedByModeAndSection) {
    const std::shared_ptr<Edit::Object> object = place(100, 199, {30, 60});
    struct Case {
        int32_t mode;
        int32_t cursor;
        bool add, remove, space, length;
    };
    // Mode 2 knows the section at the cursor; modes 0 and 1 the nearest point, and no hovered section.
    const Case cases[] = {
        {2, 110, true, false, true, true},   // first section
        {2, 140, true, true, true, true},    // second section
        {2, 130, false, true, true, true},   // on a mid-point: nothing to add there
        {0, 103, true, false, true, false},  // nearest the start
        {0, 135, true, true, true, false},   // nearest point 1
        {1, 195, true, false, true, false},  // nearest the end
    };
    for (const Case& c : cases) {
        setMode(c.mode);
        focus(object, c.cursor);
        gauge().hoverSection = -1;
        std::vector<bool> enabled;
        menus_.answer([&](Window::MenuHandle& menu) {
            for (const char* label : {"カーソル位置に中間点を追加", "中間点を削除", "中間点を均等配置", "選択区間の長さを変更"}) {
                Window::MenuItem* item = SettingKit::findLabel(menu, label);
                enabled.push_back(item != nullptr && item->enabled);
            }
            EXPECT_NE(SettingKit::findLabel(menu, "オプション"), nullptr);
            return 0;
        });
        gauge().showContextMenu();
        ASSERT_EQ(enabled.size(), 4u);
        EXPECT_EQ(enabled[0], c.add) << c.mode << " " << c.cursor;
        EXPECT_EQ(enabled[1], c.remove) << c.mode << " " << c.cursor;
        EXPECT_EQ(enabled[2], c.space) << c.mode << " " << c.cursor;
        EXPECT_EQ(enabled[3], c.length) << c.mode << " " << c.cursor;
    }
    // Without a target: only the window's entries.
    edit().setFocusObject(nullptr);
    pumpAll();
    bool windowOnly = false;
    menus_.answer([&](Window::MenuHandle& menu) {
        windowOnly = SettingKit::findLabel(menu, "中間点を削除") == nullptr &&
                     SettingKit::findLabel(menu, "オプション") != nullptr;
        return 0;
    });
    gauge().showContextMenu();
    EXPECT_TRUE(windowOnly);
}

TEST_F(SettingHeaderTest, SpacingMidPointsEvenlyIsOneStep) {
    const std::shared_ptr<Edit::Object> object = place(0, 9, {1, 2});
    focus(object, 5);
    const std::size_t before = stepCount();
    menus_.choose("中間点を均等配置");
    gauge().showContextMenu();
    EXPECT_EQ(object->boundaries, (std::vector<int32_t>{3, 6}));
    EXPECT_EQ(stepCount(), before + 1);
    // The window's section was reset and found again at the cursor: frame 5 lies in section 1.
    EXPECT_EQ(window_->sectionCount, 3);
    EXPECT_EQ(window_->sectionIndex, 1);
    Undo::UndoService::Get()->undo();
    EXPECT_EQ(object->boundaries, (std::vector<int32_t>{1, 2}));

    // An object near 2^31 frames spaces without overflow.
    const std::shared_ptr<Edit::Object> longObject = place(100, INT32_MAX - 1, {5, 6, 7});
    Edit::EditCommand::changeSectionSpaceEvenly(longObject);
    const int64_t L = int64_t{INT32_MAX} - 1 - 100 + 1;
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(longObject->boundaries[static_cast<std::size_t>(i)], (i + 1) * L / 4);
}

} // namespace
