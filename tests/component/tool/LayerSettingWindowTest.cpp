// The layer setting window over the real edit and undo services (SDL's offscreen driver, the real input
// router): slider drags as undo steps, the steps of the rows, the target rule of
// "ClickLayerChangeTarget", the title and the lock of the shown layer.

#include "../TimelineKit.h"

#include "component/tool/LayerSettingComponent.h"
#include "edit/model/LayerObjectList.h"
#include "edit/undo/UndoService.h"
#include "window/dock/DockPlaceholder.h"

namespace {

using Component::LayerSettingComponent;
using Platform::InputEventType;

class LayerSettingWindowTest : public TimelineKit::TimelineTest {
protected:
    void SetUp() override {
        if (!setUpEditing())
            return;
        scene().expandLayer(5);
        tools_ = wiring_->makeToolWindows(0);
        for (const Window::DockPlaceholders::Entry& entry : tools_->entries)
            if (auto* found = dynamic_cast<LayerSettingComponent*>(entry.real.get()))
                window_ = found;
        ASSERT_NE(window_, nullptr);
        EXPECT_TRUE(window_->isHidden());
        window_->setVisible(true);
        service().updateWindowLayout();
        pumpAll();
    }
    void TearDown() override {
        tools_.reset();
        tearDownEditing();
    }

    Edit::EditService& edit() { return *Edit::EditService::Get(); }
    Undo::UndoService& undo() { return *Undo::UndoService::Get(); }
    LayerSettingComponent& window() { return *window_; }
    Edit::Layer& layer(int32_t index) { return *scene().layers[static_cast<std::size_t>(index)]->properties; }
    size_t stepCount() {
        const Undo::UndoHistory* history = undo().getHistory();
        return history != nullptr ? history->steps.size() - history->position : 0;
    }
    // A drag of the row's slider by `dx` pixels, Shift held (one fine step per pixel).
    void drag(LayerSettingComponent::Row row, int32_t dx) {
        const Window::Rect& r = window().sliders[row]->sliderButton.fullRect;
        const int32_t x = r.x + r.width / 2, y = r.y + r.height / 2;
        pointerEvent(hwnd(), InputEventType::MouseMove, x, y);
        pointerEvent(hwnd(), InputEventType::MouseDown, x, y);
        for (int32_t step = 1; step <= 4; ++step)
            pointerEvent(hwnd(), InputEventType::MouseMove, x + dx * step / 4, y, Platform::ModShift);
        pointerEvent(hwnd(), InputEventType::MouseUp, x + dx, y, Platform::ModShift);
        pumpAll();
    }

    void clickLock() {
        const Window::Rect& r = window().lockButton->fullRect;
        ASSERT_GT(r.width, 0);
        pointerEvent(hwnd(), InputEventType::MouseMove, r.x + r.width / 2, r.y + r.height / 2);
        pointerEvent(hwnd(), InputEventType::MouseDown, r.x + r.width / 2, r.y + r.height / 2);
        pointerEvent(hwnd(), InputEventType::MouseUp, r.x + r.width / 2, r.y + r.height / 2);
        pumpAll();
    }

    std::unique_ptr<Window::DockPlaceholders> tools_;
    LayerSettingComponent* window_ = nullptr;
};

TEST_F(LayerSettingWindowTest, ADragIsOneUndoStepAndUndoRestoresTheValue) {
    ASSERT_EQ(window().targetLayer().get(), &layer(0));
    ASSERT_GT(window().sliders[LayerSettingComponent::RowVolume]->sliderButton.fullRect.width, 0);
    const size_t steps = stepCount();
    drag(LayerSettingComponent::RowVolume, 40);
    const float dragged = layer(0).volume;
    EXPECT_GT(dragged, 100.0f);
    EXPECT_FLOAT_EQ(dragged,
                    static_cast<float>(window().sliders[LayerSettingComponent::RowVolume]->getValue()));
    EXPECT_EQ(stepCount(), steps + 1);
    EXPECT_FALSE(undo().isStepOpen());

    undo().undo();
    pumpAll();
    EXPECT_FLOAT_EQ(layer(0).volume, 100.0f);
    // The layer event shows the restored value.
    EXPECT_DOUBLE_EQ(window().sliders[LayerSettingComponent::RowVolume]->getValue(), 100.0);

    // X moves in whole pixels, volume and balance in tenths.
    EXPECT_EQ(window().sliders[LayerSettingComponent::RowX]->scale, 1);
    EXPECT_EQ(window().sliders[LayerSettingComponent::RowY]->scale, 1);
    EXPECT_EQ(window().sliders[LayerSettingComponent::RowVolume]->scale, 10);
    EXPECT_EQ(window().sliders[LayerSettingComponent::RowBalance]->scale, 10);
    drag(LayerSettingComponent::RowX, -7);
    EXPECT_LT(layer(0).x, 0);
    EXPECT_EQ(layer(0).x, static_cast<int32_t>(window().sliders[LayerSettingComponent::RowX]->getValue()));
}

TEST_F(LayerSettingWindowTest, TheTargetFollowsTheCursorLayerOnlyWhenAsked) {
    layer(2).name = "Voice";
    EXPECT_EQ(window().title->titleText.text, "Layer1");
    // Option 0: a click on another layer leaves the window where it is.
    edit().setCursorLayer(2);
    pumpAll();
    EXPECT_EQ(window().targetLayer().get(), &layer(0));
    // A scene change retargets to that scene's cursor layer.
    edit().scenePrompts.sceneDialog = [](const std::string&, Edit::SceneValues&) { return true; };
    ASSERT_TRUE(edit().createSceneFromCurrent(-1));
    edit().updateScene(1);
    pumpAll();
    Edit::Scene& other = *edit().getCurrentScene();
    ASSERT_NE(&other, edit().getProject().findScene(0).get());
    other.expandLayer(3);
    edit().setCursorLayer(3);
    edit().updateScene(0);
    pumpAll();
    EXPECT_EQ(window().targetLayer().get(), &layer(2));
    EXPECT_EQ(window().title->titleText.text, "Voice");

    // Option 1: the window follows, titled by the layer's number when it has no name.
    window().clickLayerChangeTarget = 1;
    edit().setCursorLayer(4);
    pumpAll();
    EXPECT_EQ(window().targetLayer().get(), &layer(4));
    EXPECT_EQ(window().title->titleText.text, "Layer5");
}

TEST_F(LayerSettingWindowTest, TheLockButtonLocksTheShownLayerInOneStep) {
    edit().setCursorLayer(3);
    pumpAll();
    ASSERT_EQ(window().targetLayer().get(), &layer(0));
    const size_t steps = stepCount();
    clickLock();
    EXPECT_TRUE(layer(0).lock);
    EXPECT_FALSE(layer(3).lock);
    EXPECT_TRUE(window().lockButton->checked);
    EXPECT_EQ(stepCount(), steps + 1);
    undo().undo();
    pumpAll();
    EXPECT_FALSE(layer(0).lock);
    EXPECT_FALSE(window().lockButton->checked);
}

} // namespace
