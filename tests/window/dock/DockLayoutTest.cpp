#include "window/dock/DockLayout.h"

#include "tests/window/dock/DockKit.h"

#include <gtest/gtest.h>

namespace DockLayoutTests {

using Window::DockParameters;

constexpr float Tol = 1e-5F;

// The built-in windows and explorer 1, all docked, in construction order.
struct Arrangement : DockWindows {
    static Arrangement builtins() {
        Arrangement a;
        std::string section, title;
        a.add(section, Window::dockExplorer(1, section, title).layout);
        for (const Window::DockBuiltin& b : Window::dockBuiltins())
            a.add(b.section, b.layout);
        return a;
    }
    DockParameters& find(std::string_view section) {
        for (auto& p : owned)
            if (p->section() == section)
                return *p;
        throw std::out_of_range(std::string(section));
    }
    void layout() { Window::layoutDockList(docked); }
};

void expectEdges(const DockParameters& p, float left, float top, float right, float bottom) {
    SCOPED_TRACE(p.section());
    EXPECT_NEAR(p.left, left, Tol);
    EXPECT_NEAR(p.top, top, Tol);
    EXPECT_NEAR(p.right, right, Tol);
    EXPECT_NEAR(p.bottom, bottom, Tol);
}

TEST(DockLayout, DefaultLayoutHasColumnsOfOneFifthAndTimelineFromSevenTenths) {
    Arrangement a = Arrangement::builtins();
    a.layout();
    expectEdges(a.find("Window.explorer:1"), 0.0F, 0.0F, 0.2F, 0.7F);
    expectEdges(a.find("Window.scene.list"), 0.0F, 0.7F, 0.2F, 1.0F);
    // Spans 0.3 and 0.4 share the column.
    expectEdges(a.find("Window.object.list"), 0.8F, 0.0F, 1.0F, 0.3F / 0.7F);
    expectEdges(a.find("Window.setting"), 0.8F, 0.3F / 0.7F, 1.0F, 1.0F);
    expectEdges(a.find("Window.preview"), 0.2F, 0.0F, 0.8F, 0.7F);
    // The only shown bottom window takes the whole bottom of the middle.
    expectEdges(a.find("Window.edit"), 0.2F, 0.7F, 0.8F, 1.0F);
    // Hidden windows keep their own fractions.
    expectEdges(a.find("Window.log"), 0.0F, 0.7F, 1.0F, 1.0F);
    EXPECT_EQ(a.find("Window.log").hide, 1);
    EXPECT_EQ(a.find("Window.edit").hide, 0);
}

TEST(DockLayout, ExplorersAfterTheFirstStartHidden) {
    std::string section, title;
    Window::DockBuiltin second = Window::dockExplorer(2, section, title);
    EXPECT_EQ(section, "Window.explorer:2");
    EXPECT_EQ(title, "メディアエクスプローラー:2");
    EXPECT_FALSE(second.layout.visible);
    EXPECT_EQ(second.flags, 0);
}

TEST(DockLayout, OutOfRangeFractionsAreClampedAndSavedSo) {
    System::IniFile file;
    file.loadMemory("[Window.a]\nleft=-0.2\nright=1.5\ntop=1.2\nbottom=0.5\n");
    Arrangement a;
    DockParameters& p = a.add("Window.a", {0.0F, 0.0F, 1.0F, 1.0F, Window::AreaLeft, true});
    p.load(file);
    Window::clampDockLayout(a.docked);
    EXPECT_FLOAT_EQ(p.left, 0.0F);
    EXPECT_FLOAT_EQ(p.right, 1.0F);
    EXPECT_FLOAT_EQ(p.top, 0.999F);
    EXPECT_FLOAT_EQ(p.bottom, 0.999F);
    p.save(file);
    DockParameters reread("Window.a", {0.5F, 0.5F, 0.5F, 0.5F, Window::AreaRight, false});
    reread.load(file);
    expectEdges(reread, 0.0F, 0.999F, 1.0F, 0.999F);
    EXPECT_EQ(reread.area, Window::AreaLeft);
    EXPECT_EQ(reread.hide, 0);
}

TEST(DockLayout, SectionKeysRoundTripThroughTheStateFile) {
    System::IniFile file;
    {
        DockParameters p("Window.preview", {0.2F, 0.0F, 0.8F, 0.7F, Window::AreaTop, true});
        p.group = 2;
        p.floating = 1;
        p.x = -40;
        p.y = 30;
        p.w = 640;
        p.h = 480;
        p.zoom = 1;
        p.hide = 1;
        p.save(file);
    }
    DockParameters p("Window.preview", {});
    p.load(file);
    EXPECT_EQ(p.area, Window::AreaTop);
    EXPECT_EQ(p.group, 2);
    EXPECT_EQ(p.floating, 1);
    EXPECT_EQ(p.x, -40);
    EXPECT_EQ(p.y, 30);
    EXPECT_EQ(p.w, 640);
    EXPECT_EQ(p.h, 480);
    EXPECT_EQ(p.zoom, 1);
    EXPECT_EQ(p.hide, 1);
    expectEdges(p, 0.2F, 0.0F, 0.8F, 0.7F);
}

TEST(DockLayout, StackSharesTheAreaInProportionToSpans) {
    struct Case {
        int32_t area;
        float startA, endA, startB, endB; // along the area's axis
        float splitAt;                    // where A ends and B starts after the layout
    };
    const Case cases[] = {
        {Window::AreaRight, 0.0F, 0.3F, 0.5F, 0.6F, 0.75F}, // 3 : 1
        {Window::AreaRight, 0.5F, 0.6F, 0.0F, 0.3F, 0.75F}, // order follows the centres
        {Window::AreaBottom, 0.1F, 0.2F, 0.2F, 0.3F, 0.5F},
        {Window::AreaCentre, 0.4F, 0.4F, 0.4F, 0.5F, 0.001F / 0.101F}, // zero span counts as 0.001
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "area " << c.area << " split " << c.splitAt);
        Arrangement a;
        const bool vertical = c.area == Window::AreaRight;
        auto make = [&](const char* name, float s, float e) -> DockParameters& {
            Window::DockDefault d{0.0F, 0.0F, 1.0F, 1.0F, c.area, true};
            (vertical ? d.top : d.left) = s;
            (vertical ? d.bottom : d.right) = e;
            return a.add(name, d);
        };
        DockParameters& pa = make("a", c.startA, c.endA);
        DockParameters& pb = make("b", c.startB, c.endB);
        a.layout();
        // The only area takes the whole main area.
        const float aEnd = vertical ? pa.bottom : pa.right;
        const float bStart = vertical ? pb.top : pb.left;
        const float aStart = vertical ? pa.top : pa.left;
        const float bEnd = vertical ? pb.bottom : pb.right;
        if (c.startA > c.startB) {
            EXPECT_NEAR(bEnd, c.splitAt, 1e-4F);
            EXPECT_NEAR(aStart, c.splitAt, 1e-4F);
        } else {
            EXPECT_NEAR(aEnd, c.splitAt, 1e-4F);
            EXPECT_NEAR(bStart, c.splitAt, 1e-4F);
        }
        EXPECT_FLOAT_EQ(std::min(aStart, bStart), 0.0F);
        EXPECT_FLOAT_EQ(std::max(aEnd, bEnd), 1.0F);
        EXPECT_FLOAT_EQ(vertical ? pa.left : pa.top, 0.0F);
        EXPECT_FLOAT_EQ(vertical ? pb.right : pb.bottom, 1.0F);
    }
}

TEST(DockLayout, PixelRectangleLeavesTheSeparatorRightAndBelow) {
    struct Case {
        float left, top, right, bottom;
        Window::Rect expected;
    };
    // Main area 1000 x 500, separator 4 px.
    const Case cases[] = {
        {0.0F, 0.0F, 0.2F, 0.7F, {1, 0, 196, 346}},
        {0.2F, 0.7F, 0.8F, 1.0F, {201, 350, 596, 146}},
        {0.5F, 0.5F, 0.501F, 0.502F, {501, 250, 0, 0}}, // never negative
    };
    for (const Case& c : cases) {
        DockParameters p("p", {c.left, c.top, c.right, c.bottom, Window::AreaLeft, true});
        const Window::Rect r = Window::dockedPixelRect(p, 1000, 500, 4);
        EXPECT_EQ(r.x, c.expected.x);
        EXPECT_EQ(r.y, c.expected.y);
        EXPECT_EQ(r.width, c.expected.width);
        EXPECT_EQ(r.height, c.expected.height);
    }
}

TEST(DockLayout, SeparatorHitNeedsTwoWindowsSharingAnEdge) {
    Arrangement a = Arrangement::builtins();
    a.layout();
    // Between explorer (0..0.2) and preview (0.2..0.8), at y 100 of 500.
    auto s = Window::hitDockSeparator(a.docked, 199, 100, 1000, 500, 4);
    ASSERT_TRUE(s.has_value());
    EXPECT_TRUE(s->vertical);
    EXPECT_NEAR(s->position, 0.2F, Tol);
    EXPECT_EQ(s->before->section(), "Window.explorer:1");
    EXPECT_EQ(s->after->section(), "Window.preview");
    // Between object list and setting in the right column.
    s = Window::hitDockSeparator(a.docked, 900, 212, 1000, 500, 4);
    ASSERT_TRUE(s.has_value());
    EXPECT_FALSE(s->vertical);
    EXPECT_EQ(s->before->section(), "Window.object.list");
    EXPECT_EQ(s->after->section(), "Window.setting");
    // Deep inside the preview: the second nearest window is far away.
    EXPECT_FALSE(Window::hitDockSeparator(a.docked, 500, 100, 1000, 500, 4).has_value());

    // A gap between two windows whose edges do not meet.
    Arrangement gap;
    gap.add("a", {0.0F, 0.0F, 0.5F, 1.0F, Window::AreaLeft, true});
    gap.add("b", {0.505F, 0.0F, 1.0F, 1.0F, Window::AreaRight, true});
    EXPECT_FALSE(Window::hitDockSeparator(gap.docked, 499, 100, 1000, 500, 4).has_value());
    // Hidden windows never count.
    gap.owned[1]->left = 0.5F;
    ASSERT_TRUE(Window::hitDockSeparator(gap.docked, 499, 100, 1000, 500, 4).has_value());
    gap.owned[1]->hide = 1;
    EXPECT_FALSE(Window::hitDockSeparator(gap.docked, 499, 100, 1000, 500, 4).has_value());
}

TEST(DockLayout, ShowingIntoAnEmptyLeftAreaScalesTheOthersRight) {
    Arrangement a;
    DockParameters& top = a.add("top", {0.0F, 0.0F, 1.0F, 0.6F, Window::AreaTop, true});
    DockParameters& bottom = a.add("bottom", {0.0F, 0.6F, 1.0F, 1.0F, Window::AreaBottom, true});
    DockParameters& left = a.add("left", {0.0F, 0.0F, 0.25F, 1.0F, Window::AreaLeft, false});
    Window::makeDockAreaSpace(a.docked, left);
    expectEdges(top, 0.25F, 0.0F, 1.0F, 0.6F);
    expectEdges(bottom, 0.25F, 0.6F, 1.0F, 1.0F);
    expectEdges(left, 0.0F, 0.0F, 0.25F, 1.0F);
    left.hide = 0;
    a.layout();
    expectEdges(left, 0.0F, 0.0F, 0.25F, 1.0F);
    expectEdges(top, 0.25F, 0.0F, 1.0F, 0.6F);
}

TEST(DockLayout, ShowingIntoAnOccupiedAreaSqueezesItsWindowsAroundTheNewOne) {
    Arrangement a;
    DockParameters& upper = a.add("upper", {0.8F, 0.0F, 1.0F, 0.5F, Window::AreaRight, true});
    DockParameters& lower = a.add("lower", {0.8F, 0.5F, 1.0F, 1.0F, Window::AreaRight, true});
    // Centre at 0.3 lies after upper's centre (0.25) and before lower's (0.75).
    DockParameters& shown = a.add("shown", {0.0F, 0.2F, 0.1F, 0.4F, Window::AreaRight, false});
    Window::makeDockAreaSpace(a.docked, shown);
    expectEdges(shown, 0.8F, 0.2F, 1.0F, 0.4F);
    expectEdges(upper, 0.8F, 0.0F, 1.0F, 0.4F);
    expectEdges(lower, 0.8F, 0.6F, 1.0F, 1.0F);

    // A window as long as the area takes an equal share, a third, about its centre.
    DockParameters& whole = a.add("whole", {0.0F, 0.0F, 1.0F, 1.0F, Window::AreaRight, false});
    Window::makeDockAreaSpace(a.docked, whole);
    expectEdges(upper, 0.8F, 0.0F, 1.0F, 0.4F * 2 / 3);
    expectEdges(lower, 0.8F, 1.0F - 0.4F * 2 / 3, 1.0F, 1.0F);
    expectEdges(whole, 0.8F, 1.0F / 3, 1.0F, 2.0F / 3);
}

// The windows a user opens one after another from the menu, on the built-in arrangement: each takes
// room from its neighbours in proportion, never below their minimums (the timeline 360 pixels wide and
// the object settings 240, each besides its 5-pixel separator), and closing them gives it back.
TEST(DockLayout, ShownWindowsTakeRoomInProportionAboveMinimumsAndGiveItBackWhenClosed) {
    struct Edges {
        const char* section;
        float left, top, right, bottom;
    };
    struct Case {
        const char* name;
        Window::DockPixels pixels;
        std::vector<const char*> hiddenFirst;
        std::vector<const char*> shown;
        std::vector<const char*> closedAfter;
        std::vector<Edges> expected;
    };
    constexpr float settingTop = 0.3F / 0.7F;
    // The timeline at its minimum in a 1280-pixel area.
    constexpr float timeline = 365.0F / 1280.0F;
    const Case cases[] = {
        {"text beside the timeline takes half the bottom",
         {1280, 660, 5},
         {},
         {"Window.setting.text"},
         {},
         {{"Window.edit", 0.2F, 0.7F, 0.5F, 1.0F},
          {"Window.setting.text", 0.5F, 0.7F, 0.8F, 1.0F},
          {"Window.preview", 0.2F, 0.0F, 0.8F, 0.7F},
          {"Window.setting", 0.8F, settingTop, 1.0F, 1.0F}}},
        // An equal share is a third; the timeline stops at its minimum and the text window gives the rest.
        {"a third bottom window leaves the timeline its minimum",
         {1280, 660, 5},
         {},
         {"Window.setting.text", "Window.layer.setting"},
         {},
         {{"Window.edit", 0.2F, 0.7F, 0.2F + timeline, 1.0F},
          {"Window.layer.setting", 0.2F + timeline, 0.7F, 0.4F + timeline, 1.0F},
          {"Window.setting.text", 0.4F + timeline, 0.7F, 0.8F, 1.0F}}},
        // The preview and the timeline give 0.3 of the height in their proportion 7 : 3; the columns
        // keep their width.
        {"the histogram takes the gap between preview and timeline",
         {1280, 660, 5},
         {},
         {"Window.graph.histogram"},
         {},
         {{"Window.preview", 0.2F, 0.0F, 0.8F, 0.49F},
          {"Window.graph.histogram", 0.2F, 0.49F, 0.8F, 0.79F},
          {"Window.edit", 0.2F, 0.79F, 0.8F, 1.0F},
          {"Window.scene.list", 0.0F, 0.7F, 0.2F, 1.0F},
          {"Window.setting", 0.8F, settingTop, 1.0F, 1.0F}}},
        {"the log takes half the centre",
         {1280, 660, 5},
         {},
         {"Window.graph.histogram", "Window.log"},
         {},
         {{"Window.log", 0.2F, 0.49F, 0.5F, 0.79F}, {"Window.graph.histogram", 0.5F, 0.49F, 0.8F, 0.79F}}},
        {"closing all four brings the first arrangement back",
         {1280, 660, 5},
         {},
         {"Window.graph.histogram", "Window.log", "Window.setting.text", "Window.layer.setting"},
         {"Window.graph.histogram", "Window.log", "Window.setting.text", "Window.layer.setting"},
         {{"Window.edit", 0.2F, 0.7F, 0.8F, 1.0F},
          {"Window.preview", 0.2F, 0.0F, 0.8F, 0.7F},
          {"Window.setting", 0.8F, settingTop, 1.0F, 1.0F},
          {"Window.explorer:1", 0.0F, 0.0F, 0.2F, 0.7F}}},
        // A 1000-pixel area without a left column: the right column is 0.25 (250 pixels), of which the
        // settings may give 5 pixels only; the scene list gets those 0.02 and the rest keeps 0.98.
        {"a left window gets only what the settings can spare",
         {1000, 600, 5},
         {"Window.explorer:1", "Window.scene.list"},
         {"Window.scene.list"},
         {},
         {{"Window.scene.list", 0.0F, 0.0F, 0.02F, 1.0F},
          {"Window.setting", 0.755F, settingTop, 1.0F, 1.0F},
          {"Window.edit", 0.02F, 0.7F, 0.755F, 1.0F}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Arrangement a = Arrangement::builtins();
        for (const char* section : c.hiddenFirst)
            a.find(section).hide = 1;
        a.layout();
        // The menu's path: room first, then shown and laid out.
        for (const char* section : c.shown) {
            Window::makeDockAreaSpace(a.docked, a.find(section), c.pixels);
            a.find(section).hide = 0;
            a.layout();
        }
        // Neither the timeline nor the settings below its minimum, separator included.
        for (const char* section : {"Window.edit", "Window.setting"}) {
            const DockParameters& p = a.find(section);
            EXPECT_GE((p.right - p.left) * static_cast<float>(c.pixels.width) + 0.01F,
                      static_cast<float>(p.minimumWidth + 5))
                << section;
        }
        for (const char* section : c.closedAfter) {
            a.find(section).hide = 1;
            a.layout();
        }
        for (const Edges& e : c.expected)
            expectEdges(a.find(e.section), e.left, e.top, e.right, e.bottom);
    }
}

} // namespace DockLayoutTests
