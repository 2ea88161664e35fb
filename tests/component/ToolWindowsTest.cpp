// The tool windows as start-up makes them (SDL's offscreen driver): a window registered for a section
// takes that section's place in the docking layout, and every other section keeps its stand-in.

#include "../window/MainWindowKit.h"

#include "component/ComponentWiring.h"
#include "window/dock/DockPlaceholder.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

class TestToolWindow final : public Window::WindowClient {
public:
    explicit TestToolWindow(const Window::DockBuiltin& builtin)
        : WindowClient(builtin.title, builtin.section, builtin.layout, builtin.flags) {}
    void procPaint() override { ++paints; }
    void recreateClient() override {}
    int32_t paints = 0;
};

class ToolWindowsTest : public Test::MainWindowKit {
protected:
    void SetUp() override {
        if (!setUpWindowWithRouter())
            return;
    }
    void TearDown() override {
        tools_.reset();
        wiring_.reset();
        MainWindowKit::TearDown();
    }

    std::optional<Component::ComponentWiring> wiring_{std::in_place};
    std::unique_ptr<Window::DockPlaceholders> tools_;
};

TEST_F(ToolWindowsTest, ARegisteredWindowTakesTheSectionOfItsStandIn) {
    std::vector<std::string> made;
    TestToolWindow* preview = nullptr;
    const auto make = [&](const Window::DockBuiltin& builtin) {
        made.push_back(builtin.section);
        auto window = std::make_unique<TestToolWindow>(builtin);
        preview = window.get();
        return window;
    };
    wiring_->registerToolWindow("Window.preview", make);
    EXPECT_TRUE(wiring_->hasToolWindow("Window.preview"));
    EXPECT_FALSE(wiring_->hasToolWindow("Window.unknown"));
    tools_ = wiring_->makeToolWindows(1);
    service().updateWindowLayout();
    pumpAll();

    EXPECT_EQ(made, std::vector<std::string>{"Window.preview"});
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(tools_->find("Window.preview"), nullptr);
    for (const Window::DockPlaceholders::Entry& entry : tools_->entries) {
        SCOPED_TRACE(entry.section);
        // Exactly one window per section, in start-up order.
        EXPECT_NE(entry.window == nullptr, entry.real == nullptr);
        if (entry.section == "Window.preview") {
            EXPECT_EQ(entry.real.get(), preview);
        }
    }
    // The timeline needs the edit service: without one its stand-in stays.
    EXPECT_NE(tools_->find("Window.edit"), nullptr);
    EXPECT_EQ(tools_->find("Window.explorer:1"), nullptr);
    // The real window is docked where the stand-in was, with its default layout, and is drawn.
    EXPECT_NEAR(preview->layout.left, 0.2F, 0.002F);
    EXPECT_NEAR(preview->layout.right, 0.8F, 0.002F);
    EXPECT_GT(preview->clientRect.width, 0);
    EXPECT_GT(preview->paints, 0);
}

TEST_F(ToolWindowsTest, EverySectionWithoutARealWindowHasItsStandIn) {
    tools_ = wiring_->makeToolWindows(2);
    for (const Window::DockPlaceholders::Entry& entry : tools_->entries) {
        SCOPED_TRACE(entry.section);
        // The timeline and the previews need the edit service, which this test does not start.
        const bool needsEdit = entry.section == "Window.edit" || entry.section == "Window.preview" ||
                               entry.section == "Window.scene.preview";
        const bool real = wiring_->hasToolWindow(entry.section) && !needsEdit;
        EXPECT_EQ(entry.window == nullptr, real);
        EXPECT_EQ(entry.real != nullptr, real);
    }
    EXPECT_TRUE(wiring_->hasToolWindow("Window.setting"));
    EXPECT_TRUE(wiring_->hasToolWindow("Window.explorer:2"));
    EXPECT_EQ(tools_->find("Window.explorer:2"), nullptr);
}

} // namespace
