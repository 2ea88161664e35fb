// The scene preview window as start-up makes it, over the real render workers and player: its frame
// and the scene bar, the scene it shows, the two links to the edit cursor, click to play and the
// go-to-time question.

#include "tests/component/preview/PreviewWindowKit.h"

#include "component/player/SceneNavigateControl.h"
#include "edit/command/FrameLengthAccess.h"
#include "edit/model/LayerObjectList.h"
#include "edit/model/Object.h"
#include "edit/model/Project.h"
#include "edit/model/Scene.h"
#include "effect/EffectBase.h"
#include "effect/EffectService.h"

#include <optional>

namespace {

using Platform::InputEventType;

// An input that shows scene 0 delayed by `delay` frames of 30 per second.
class LinkedInput : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験シーン参照";
    LinkedInput() : EffectBase(kName, kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<LinkedInput>(); }
    bool isReferenceScene(int32_t scene) override { return scene == 0; }
    bool getReferenceSceneTime(int32_t reference, int32_t frame, double& time) override {
        if (reference != 0)
            return false;
        time = (frame + delay) / 30.0;
        return true;
    }
    int32_t delay = 0;
};

class ScenePreviewTest : public PreviewKit::PreviewWindowTest {
protected:
    void SetUp() override {
        PreviewWindowTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        services().addImage(0);
        shown_ = edit().getProject().getOrCreateScene(1);
        shown_->name = "場面1";
        shown_->videoWidth = 64;
        shown_->videoHeight = 36;
        shown_->videoRate = 30;
        shown_->videoScale = 1;
        shown_->createEmptyObject(5, 0, 299);
        shown_->updateLayerObjectList();
        edit().getProject().previewScene = 1;
    }
    void TearDown() override {
        shown_.reset();
        PreviewWindowTest::TearDown();
    }

    void show() {
        scenePreview().setVisible(true);
        service().updateWindowLayout();
        pumpAll();
    }
    // A linked object of scene 1 on `layer` from `start`.
    void link(int32_t layer, int32_t start, int32_t delay = 0) {
        std::shared_ptr<Edit::Object> object = shown_->createEmptyObject(layer, start, 299);
        auto input = std::make_shared<LinkedInput>();
        input->delay = delay;
        object->effects.push_back(input);
        shown_->updateLayerObjectList();
    }
    void clickPicture() {
        const Component::PreviewControl& preview = scenePreview().previewControl();
        const int32_t x = preview.fullRect.x + preview.fullRect.width / 2;
        const int32_t y = preview.fullRect.y + preview.fullRect.height / 2;
        pointerEvent(hwnd(), InputEventType::MouseMove, x, y, 0, 0, Platform::MouseButton::None);
        pointerEvent(hwnd(), InputEventType::MouseDown, x, y);
        pointerEvent(hwnd(), InputEventType::MouseUp, x, y);
        // No pumping here: while playback runs the loop always has work, and would play it to the end.
    }
    int32_t frame() { return shown_->previewFrame; }

    std::shared_ptr<Edit::Scene> shown_;
};

TEST_F(ScenePreviewTest, SetFrameStaysInTheSceneAndWaitsWhileHidden) {
    scenePreview().setFrame(50);
    EXPECT_EQ(frame(), 0);
    EXPECT_EQ(scenePreview().statistics().videoRequests, 0u);
    show();
    ASSERT_EQ(scenePreview().shownScene(), shown_.get());
    Component::SceneNavigateControl& bar = scenePreview().sceneBar();
    struct Case {
        int32_t asked, shown;
        bool previous, next;
    };
    for (const Case c : {Case{-5, 0, false, true}, {1000, 299, true, false}, {120, 120, true, true}}) {
        SCOPED_TRACE(c.asked);
        scenePreview().setFrame(c.asked);
        EXPECT_EQ(frame(), c.shown);
        EXPECT_EQ(bar.seekBar.position, c.shown);
        EXPECT_EQ(bar.button(Component::SceneNavigateControl::PreviousFrame).enabled, c.previous);
        EXPECT_EQ(bar.button(Component::SceneNavigateControl::NextFrame).enabled, c.next);
    }
    ASSERT_TRUE(pumpUntil([&] { return scenePreview().previewControl().hasBitmap(); }));
    EXPECT_EQ(scenePreview().previewControl().bitmapWidth(), 64);
    // The wheel steps the scene's own frame, never the edit cursor.
    bar.previousFrameButton.clickCallback(bar.previousFrameButton);
    EXPECT_EQ(frame(), 119);
    EXPECT_EQ(scene().cursorFrame, 0);
}

TEST_F(ScenePreviewTest, ADeletedSceneGivesSceneZero) {
    show();
    ASSERT_EQ(scenePreview().shownScene(), shown_.get());
    {
        // Under the edit lock, as the editor deletes one: the preview's render may still read it.
        Edit::EditScope scope = edit().beginEdit();
        edit().getProject().deleteScene(1);
    }
    scenePreview().refresh();
    EXPECT_EQ(scenePreview().shownScene(), edit().getProject().findScene(0).get());
    EXPECT_EQ(edit().getProject().previewScene, 0);
    EXPECT_NE(scenePreview().getWindowTitle().find(scene().name), std::string::npos);
}

TEST_F(ScenePreviewTest, FollowsTheEditCursorOfTheSameScene) {
    edit().getProject().previewScene = 0;
    show();
    edit().setCursorFrame(7);
    EXPECT_EQ(scene().previewFrame, 7);
    scenePreview().linkCursorFrame = 0;
    edit().setCursorFrame(9);
    EXPECT_EQ(scene().previewFrame, 7);
}

TEST_F(ScenePreviewTest, FollowsTheEditedSceneThroughTheNearestLinkedObject) {
    link(0, 0);
    link(1, 200);
    show();
    ASSERT_EQ(scenePreview().linkedObjects().size(), 2u);
    scenePreview().setFrame(190);
    edit().setCursorFrame(10);
    EXPECT_EQ(frame(), 210);
    edit().setCursorFrame(50);
    EXPECT_EQ(frame(), 250);
    // A hidden layer never moves it.
    shown_->expandLayer(1);
    shown_->layers[1]->properties->hide = true;
    edit().setCursorFrame(60);
    EXPECT_EQ(frame(), 60);
    // Off, nothing follows; turned on it takes effect at the next refresh.
    shown_->layers[1]->properties->hide = false;
    scenePreview().linkSceneFrame = 0;
    scenePreview().refresh();
    edit().setCursorFrame(70);
    EXPECT_EQ(frame(), 60);
    choose("参照シーンのフレーム移動に連動");
    scenePreview().procContextMenu(5, 5);
    EXPECT_EQ(scenePreview().linkSceneFrame, 1);
    edit().setCursorFrame(71);
    EXPECT_EQ(frame(), 60);
    scenePreview().refresh();
    edit().setCursorFrame(72);
    EXPECT_EQ(frame(), 72);
}

TEST_F(ScenePreviewTest, AClickPlaysTheSceneAndTheNextStopsIt) {
    show();
    scenePreview().setFrame(10);
    clickPicture();
    ASSERT_TRUE(player().isPlaying(Render::ScenePreviewPlayback));
    // No frame moves while it plays.
    scenePreview().setFrame(100);
    EXPECT_EQ(frame(), 10);
    ASSERT_TRUE(pumpUntil([&] { return scene().playingFrame > 15; }));
    clickPicture();
    EXPECT_FALSE(player().isPlaying());
    // Paused where it was shown.
    EXPECT_GT(frame(), 15);

    // The stop button goes back to where it started.
    const int32_t start = frame();
    player().play(Render::ScenePreviewPlayback, false);
    ASSERT_TRUE(pumpUntil([&] { return scene().playingFrame > start + 3; }));
    scenePreview().sceneBar().stopButton.clickCallback(scenePreview().sceneBar().stopButton);
    EXPECT_EQ(frame(), start);

    // A click while the edit preview plays stops that playback.
    player().play(Render::Playback, false);
    ASSERT_TRUE(player().isPlaying(Render::Playback));
    clickPicture();
    EXPECT_FALSE(player().isPlaying());
}

// The go-to-time question as a scripted dialog.
class ScriptedFrameLength : public Edit::FrameLengthAccess {
public:
    std::optional<int32_t> askFrameLength(const std::string& title, const Edit::Scene& scene,
                                          int32_t frames) override {
        asked = frames;
        askedTitle = title;
        askedScene = &scene;
        return answer;
    }
    int32_t asked = -1;
    std::string askedTitle;
    const Edit::Scene* askedScene = nullptr;
    std::optional<int32_t> answer;
};

TEST_F(ScenePreviewTest, GoToTimeAsksAtTheShownFrameAndKeepsTheAnswerInTheScene) {
    show();
    ScriptedFrameLength dialog;
    auto registration = Component::ComponentWiring::Get()->frameLength.windows.add(dialog);
    scenePreview().setFrame(120);
    dialog.answer = 5000;
    choose("指定時間に移動");
    scenePreview().sceneBar().procContextMenu(0, 0);
    EXPECT_EQ(dialog.asked, 120);
    EXPECT_EQ(dialog.askedTitle, "指定時間に移動");
    EXPECT_EQ(dialog.askedScene, shown_.get());
    EXPECT_EQ(frame(), 299);
    dialog.answer.reset();
    scenePreview().sceneBar().moveToSpecifiedTime();
    EXPECT_EQ(frame(), 299);
}

TEST_F(ScenePreviewTest, TheSceneListChoosesTheShownScene) {
    show();
    choose(scene().name);
    scenePreview().showSceneMenu();
    EXPECT_EQ(scenePreview().shownScene(), &scene());
    EXPECT_EQ(edit().getProject().previewScene, 0);
}

} // namespace
