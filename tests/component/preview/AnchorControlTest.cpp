// The anchor control without a window: layout over a picture rectangle, hit order, drags and clicks
// into a recording effect, the brush table and the drawing on a Cairo surface.

#include "component/preview/AnchorControl.h"

#include "effect/EffectBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Anchor::AnchorEvent;
using Anchor::AnchorItem;
using List = Resource::ColorBrushList;

class RecordingEffect : public Effect::EffectBase {
public:
    RecordingEffect() : EffectBase("試験", kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<RecordingEffect>(); }
    bool anchorEvent(AnchorEvent& event) override {
        events.push_back(event);
        return handled;
    }
    std::vector<AnchorEvent> events;
    bool handled = false;
};

// Every style brush a colour of its own: red = entry / 255.
class TestControl : public Anchor::AnchorControl {
public:
    TestControl() {
        for (size_t i = 0; i < List::kCount; ++i)
            brushes.push_back(std::make_unique<Media::SolidColorBrush>(
                Media::Color::RGBA{static_cast<float>(i) / 255.0f, 0.5f, 0.25f, 1.0f}));
        displayLeft = 100, displayTop = 50, displayRight = 740, displayBottom = 410;
    }
    int32_t anchorAreaWidth() const override { return 800; }
    int32_t anchorAreaHeight() const override { return 500; }
    const Media::Brush& anchorBrush(Brush brush) override { return *brushes[brush]; }
    const Media::Bitmap* anchorImage(const AnchorItem&) override { return nullptr; }
    bool isDoubleClickPress() const override { return doubleClick; }
    bool isShiftHeld() const override { return shift; }
    bool isControlHeld() const override { return control; }
    int32_t currentSection() const override { return section; }
    int32_t sectionViewMode() const override { return viewMode; }

    std::vector<std::unique_ptr<Media::SolidColorBrush>> brushes;
    bool doubleClick = false, shift = false, control = false;
    int32_t section = 0, viewMode = 0;
};

class AnchorControlTest : public ::testing::Test {
protected:
    // An item at normalised points, with the recording effect.
    AnchorItem& add(int32_t kind, uint32_t flags, int32_t id, std::vector<Anchor::Point2> points) {
        AnchorItem& item = list.addItem(kind, flags, nullptr, effect, id);
        item.points = std::move(points);
        return item;
    }
    void install() { control.exchangeAnchorList(list); }

    std::shared_ptr<RecordingEffect> effect = std::make_shared<RecordingEffect>();
    Anchor::AnchorList list;
    TestControl control;
};

TEST_F(AnchorControlTest, LayoutPlacesIconsHandlesAndThinAreas) {
    list.addIcon(nullptr, effect, 200000000, 3);
    list.addIcon(nullptr, effect, 200000001, 1);
    add(AnchorItem::Corner, 0, 1, {{0, 0}, {0.005f, 0}, {0, 0.005f}});
    add(AnchorItem::Axis, 0, 2, {{0, 0}, {0.5f, 0}, {0.01f, 0}});
    add(AnchorItem::Axis, 0, 3, {{0, 0}, {0, 0}, {0, 0}});
    // An area seen edge-on: all four corners on one horizontal line.
    add(AnchorItem::Area, 0, 4, {{-0.5f, 0.5f}, {0.5f, 0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}});
    install();
    const auto& items = control.getAnchorList();

    // Icons stand in a column at the picture's right edge, 32 x 32 whatever the frame size.
    for (float right : {740.0f, 900.0f}) {
        control.setDisplayRect(100, 50, right, 410);
        const float x = std::min(right, 800.0f);
        EXPECT_EQ(items[0].screenPoints, (std::vector<Anchor::Point2>{{x - 32, 50}, {x, 82}}));
        EXPECT_EQ(items[1].screenPoints, (std::vector<Anchor::Point2>{{x - 32, 82}, {x, 114}}));
    }
    control.setDisplayRect(100, 50, 740, 410);
    // The corner 1.6 and 0.9 px from its neighbours is pushed away from each, halfway to 16 px.
    EXPECT_NEAR(items[2].screenPoints[0][0], 420 - 7.2f, 1e-3);
    EXPECT_NEAR(items[2].screenPoints[0][1], 230 + 7.55f, 1e-3);
    // The tip lies 50 reference steps out, one pixel per step: scale 40 / 50.
    EXPECT_NEAR(items[3].screenPoints[1][0], 420 + 50, 1e-3);
    EXPECT_NEAR(items[3].vectors[2][0], 40.0f / 50, 1e-5);
    // A tip on its base gets no scale instead of a division by zero.
    EXPECT_EQ(items[4].vectors[2][0], 0.0f);
    // The line is widened to 16 px across, so it can be hit beside the line.
    EXPECT_TRUE(items[5].hitTest(420, 140 + 7));
    EXPECT_FALSE(items[5].hitTest(420, 140 + 9));
    EXPECT_EQ(control.findAnchorAt(420, 146), &items[5]);
    // The picture's two corners are always snap targets.
    ASSERT_EQ(control.getSnapList().size(), 2u);
}

TEST_F(AnchorControlTest, FindOrderIsKindThenDistanceThenId) {
    add(AnchorItem::Point, 0, 7, {{0, 0}});
    add(AnchorItem::Point, 0, 5, {{0.05f, 0}}); // 16 px right
    add(AnchorItem::Point, 0, 6, {{0.05f, 0}});
    add(AnchorItem::SmallPoint, AnchorItem::NoHit, 8, {{0, 0}});
    install();
    const auto& items = control.getAnchorList();
    EXPECT_EQ(control.findAnchorAt(421, 230), &items[0]);
    EXPECT_EQ(control.findAnchorAt(436, 230), &items[1]); // equal distance: the lower id
    list.clear();
    add(AnchorItem::Point, 0, 7, {{0, 0}});
    add(AnchorItem::FilterPoint, 0, 9, {{0.05f, 0}});
    install();
    EXPECT_EQ(control.findAnchorAt(421, 230)->kind, AnchorItem::FilterPoint); // the lower kind first
}

TEST_F(AnchorControlTest, DragsClicksAndHover) {
    add(AnchorItem::Point, 0, 1, {{0, 0}});
    list.addIcon(nullptr, effect, 200000000, 3);
    install();
    AnchorItem* point = control.findAnchorAt(420, 230);
    ASSERT_NE(point, nullptr);

    // Shift keeps the larger offset; at a tie x wins, so (5, -5) moves along x.
    control.shift = true;
    control.beginAnchorDrag(420, 230, 1, point);
    control.moveAnchorDrag(5, -5);
    control.endAnchorDrag();
    ASSERT_EQ(effect->events.size(), 2u);
    EXPECT_EQ(effect->events[0].type, AnchorEvent::Click);
    EXPECT_EQ(effect->events[1].type, AnchorEvent::Drag);
    EXPECT_EQ(effect->events[1].x, 5);
    EXPECT_EQ(effect->events[1].y, 0);
    EXPECT_EQ(effect->events[1].displayWidth, 640);
    control.shift = false;

    // A click-only icon: one click event and no drag, even when the mouse moves on.
    effect->events.clear();
    control.beginAnchorDrag(780, 60, 1, control.findAnchorAt(730, 60));
    control.moveAnchorDrag(10, 10);
    ASSERT_EQ(effect->events.size(), 1u);
    EXPECT_EQ(effect->events[0].type, AnchorEvent::Click);
    EXPECT_EQ(control.getDragState(), 0);

    // A double click the effect handles starts no drag.
    effect->events.clear();
    effect->handled = control.doubleClick = true;
    control.beginAnchorDrag(420, 230, 1, point);
    EXPECT_EQ(control.getDragState(), 0);
    ASSERT_EQ(effect->events.size(), 1u);
    EXPECT_EQ(effect->events[0].type, AnchorEvent::DoubleClick);
    control.doubleClick = effect->handled = false;

    // A right press without a view anchor sends nothing.
    effect->events.clear();
    control.anchorRButtonDown(420, 230);
    EXPECT_EQ(control.getDragState(), 0);
    EXPECT_TRUE(effect->events.empty());

    // The hover follows the same handle into a new list, and goes when it is gone.
    control.anchorMouseMove(420, 230);
    ASSERT_NE(control.getHoverAnchor(), nullptr);
    add(AnchorItem::SmallPoint, 0, 3, {{0.5f, 0.5f}});
    add(AnchorItem::Point, 0, 1, {{0.1f, 0}});
    install();
    ASSERT_NE(control.getHoverAnchor(), nullptr);
    EXPECT_EQ(control.getHoverAnchor()->kind, AnchorItem::Point);
    EXPECT_EQ(control.getHoverAnchor(), &control.getAnchorList()[1]);
    control.clearAnchorList();
    EXPECT_EQ(control.getHoverAnchor(), nullptr);
}

TEST_F(AnchorControlTest, BrushTable) {
    struct Case {
        int32_t kind;
        uint32_t flags;
        int32_t id, section, viewMode;
        List::Entry brush;
    };
    const Case cases[] = {
        {AnchorItem::Point, 0, 3, 3, 0, List::AnchorIn},
        {AnchorItem::Point, 0, 4, 3, 2, List::AnchorOut},
        {AnchorItem::Point, 0, 4, 3, 1, List::Anchor},
        {AnchorItem::Area, 0, 3, 3, 0, List::AnchorIn},
        {AnchorItem::Point, 0, 100000000, 3, 0, List::Anchor},
        {AnchorItem::Axis, 0x4, 0, 0, 0, List::HandleX},
        {AnchorItem::Axis, 0x8, 0, 0, 0, List::HandleY},
        {AnchorItem::Axis, 0x10, 0, 0, 0, List::HandleZ},
        {AnchorItem::Axis, 0, 0, 0, 0, List::Anchor},
        {AnchorItem::SmallPoint, 0, 0, 0, 0, List::Anchor},
    };
    for (const Case& c : cases) {
        AnchorItem item(c.kind, c.flags, nullptr, effect, c.id);
        control.section = c.section;
        control.viewMode = c.viewMode;
        EXPECT_EQ(control.getAnchorBrush(item), c.brush) << c.kind << " " << c.id << " " << c.viewMode;
    }
}

// Red of the pixel: the brush entry drawn there.
int32_t redAt(cairo_surface_t* surface, int x, int y) {
    cairo_surface_flush(surface);
    const auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    return row[x * 4 + 2];
}

TEST_F(AnchorControlTest, DrawingHidesAndSkipsWhatItShould) {
    // A hover-only point at the centre, an icon with a bad image, and items no layout can place.
    add(AnchorItem::Marker, AnchorItem::HoverOnly, 1, {{0, 0}});
    list.addIcon(nullptr, effect, 5, 9);
    add(AnchorItem::Marker, 0, 2, {{INFINITY, 0}});
    add(AnchorItem::Area, 0, 3, {{1e30f, 0}, {0, NAN}, {0, 0}});
    add(AnchorItem::Corner, 0, 4, {{0, 0}});
    install();
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 500);
    cairo_t* context = cairo_create(surface);
    control.drawAnchors(context);
    EXPECT_EQ(cairo_status(context), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(redAt(surface, 420, 230), 0); // not hovered: not drawn

    control.setHoverAnchor(&const_cast<Anchor::AnchorList&>(control.getAnchorList())[0]);
    control.drawAnchors(context);
    EXPECT_EQ(redAt(surface, 420, 230), List::AnchorHover);
    EXPECT_EQ(cairo_status(context), CAIRO_STATUS_SUCCESS);
    cairo_destroy(context);
    cairo_surface_destroy(surface);
}

// The dashed lines go through a second context on the same surface: the pixels must be those of one
// context drawing every item in turn, under the caller's matrix and clip, on whichever surface it gets.
TEST_F(AnchorControlTest, DashedLinesMatchOneContextDrawingInTurn) {
    class DashedControl : public TestControl {
    public:
        const Media::StrokeStyle* anchorDashes() override { return &dashes; }
        Media::StrokeStyle dashes{[] {
                                      Media::StrokeStyleProperties properties;
                                      properties.dashStyle = Media::DashStyle::Custom;
                                      return properties;
                                  }(),
                                  {3, 3}};
    } dashed;
    // Overlapping points, areas and coloured paths, solid object anchors between them; the paths
    // reach past the clip's right edge.
    for (int i = 0; i < 6; ++i) {
        const float x = -0.6f + 0.2f * static_cast<float>(i);
        add(AnchorItem::Point, 0, i, {{x, 0.1f}});
        add(AnchorItem::Point, 0, AnchorEvent::kObjectAnchor, {{x + 0.05f, 0}});
        add(AnchorItem::Area, 0, i, {{x, 0.4f}, {x + 0.3f, 0.3f}, {x + 0.25f, -0.2f}, {x - 0.1f, -0.3f}});
        AnchorItem& path =
            add(AnchorItem::ColorPath, 0, 100 + i, {{x, -0.5f}, {x + 0.2f, 0.6f}, {x + 0.4f, 0}});
        path.colour = {0.2f, 0.9f, 0.4f, 1};
        add(AnchorItem::SmallPoint, 0, 200 + i, {{x + 0.1f, 0.95f}});
    }
    dashed.exchangeAnchorList(list);
    // drawAnchors' order: higher kinds first, list order among equals.
    std::vector<const AnchorItem*> order;
    for (const AnchorItem& item : dashed.getAnchorList())
        order.push_back(&item);
    std::stable_sort(order.begin(), order.end(),
                     [](const AnchorItem* a, const AnchorItem* b) { return a->kind > b->kind; });

    const auto surfaceDrawn = [&](bool reference) {
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 800, 500);
        cairo_t* context = cairo_create(surface);
        cairo_translate(context, 13, 7);
        cairo_rectangle(context, 40, 30, 500, 300);
        cairo_clip(context);
        if (reference) {
            for (const AnchorItem* item : order)
                dashed.drawAnchor(context, *item, dashed.getAnchorBrush(*item), 1.2f,
                                  item->id == AnchorEvent::kObjectAnchor ? nullptr : &dashed.dashes, false);
        } else {
            dashed.drawAnchors(context);
        }
        EXPECT_EQ(cairo_status(context), CAIRO_STATUS_SUCCESS);
        cairo_destroy(context);
        cairo_surface_flush(surface);
        return surface;
    };
    cairo_surface_t* expected = surfaceDrawn(true);
    const auto* want = cairo_image_surface_get_data(expected);
    const size_t bytes = static_cast<size_t>(cairo_image_surface_get_stride(expected)) * 500;
    // Twice, so that the second surface shows the pen following a new target.
    for (int round = 0; round < 2; ++round) {
        cairo_surface_t* drawn = surfaceDrawn(false);
        EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(drawn), want, bytes), 0) << "round " << round;
        cairo_surface_destroy(drawn);
    }
    int32_t painted = 0;
    for (size_t i = 3; i < bytes; i += 4)
        painted += want[i] != 0;
    EXPECT_GT(painted, 5000);
    cairo_surface_destroy(expected);
}

} // namespace
