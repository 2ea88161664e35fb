// Closing an edit scope: settle, release the lock, refresh the windows, fire the events, in that order.

#include "RefreshRecorder.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Edit::EditScope;
using Edit::EditService;

// Checks what closing an EditScope does and in which order. The recorder base and the listeners
// registered in SetUp write into one shared list, steps, so refresh calls and events can be
// compared as a single sequence. A test opens a scope in a block of its own, sets flags on it and
// looks at the list only after the block has ended, because the work is done when the scope
// closes. A test with several parts clears the list between them.
class EditScopeTest : public ::testing::Test, public ::Test::RefreshRecorder {
protected:
    class Listener : public Event::EventInstance {
    public:
        using Event::EventInstance::addListener;
    };

    void SetUp() override {
        Event::EventService& events = *Event::EventService::Get();
        listener_.addListener(events.objectChange, [this](const std::shared_ptr<Edit::Object>& object) {
            record(object ? "object" : "object(all)");
            // The step is recorded before the throw, so a failing listener still shows up in
            // steps.
            if (throwInObjectListener)
                throw std::runtime_error("listener failed");
        });
        listener_.addListener(events.layerChange, [this] {
            record("layer");
            // The inner scope has no flags and ends with this statement, so its closing fires no
            // layer event and the listener is not entered again.
            if (editInLayerListener)
                EditScope inner = edit.beginEdit();
        });
        listener_.addListener(events.changeScene,
                              [this](int index) { record("scene " + std::to_string(index)); });
        listener_.addListener(events.focusObject, [this](const std::shared_ptr<Edit::Object>& object) {
            record(object ? "focus" : "focus(none)");
        });
        listener_.addListener(events.cursorFrame,
                              [this](int frame) { record("frame " + std::to_string(frame)); });
        listener_.addListener(events.cursorLayer,
                              [this](int layer) { record("cursor layer " + std::to_string(layer)); });
    }

    static void setAll(EditScope& scope) {
        // sceneIndex is not touched here; a test that expects a certain number in the scene event
        // sets it as well.
        scope.updateLayerObject = scope.rebuildSetting = scope.resetSection = scope.refreshSetting = true;
        scope.refreshTimeSetting = scope.refreshColorSetting = scope.refreshTextSetting = true;
        scope.notifyObject = scope.notifyLayer = scope.notifyScene = scope.notifyFocus = true;
        scope.notifyCursorFrame = scope.notifyCursorLayer = true;
    }

    // The event service first, as in the program; the listener binds to it.
    System::Singleton<Event::EventService>::Holder events_;
    // Members are built in this order and destroyed in reverse: edit can be bound only once this
    // holder has made the service, and listener_ goes first, before the flags its callbacks read
    // and before both services.
    System::Singleton<EditService>::Holder service_;
    EditService& edit = *EditService::Get();
    bool throwInObjectListener = false;
    bool editInLayerListener = false;
    Listener listener_;
};

TEST_F(EditScopeTest, ClosingOrderAndRebuildBeatsRefresh) {
    {
        EditScope scope = edit.beginEdit();
        // rebuildSetting and refreshSetting are both set, yet the expected list holds only the
        // rebuild, which takes the place of the refresh. updateLayerObject adds no entry of its
        // own.
        setAll(scope);
        scope.sceneIndex = 4;
        // Changed after opening and still reported as 12 and 3, so the events read the cursor at
        // closing time.
        scope.scene->cursorFrame = 12;
        scope.scene->cursorLayer = 3;
    }
    const std::vector<std::string> expected{"resetSection",
                                            "rebuildSetting",
                                            "refreshTimeSetting",
                                            "refreshColorSetting",
                                            "refreshTextSetting",
                                            "object(all)",
                                            "layer",
                                            "scene 4",
                                            "focus(none)",
                                            "frame 12",
                                            "cursor layer 3"};
    EXPECT_EQ(steps, expected);

    steps.clear();
    {
        EditScope scope = edit.beginEdit();
        scope.refreshSetting = true;
    }
    EXPECT_EQ(steps, std::vector<std::string>{"refreshSetting"});

    // Nothing flagged: the lock is taken and released, nothing else runs.
    steps.clear();
    { EditScope scope = edit.beginEdit(); }
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(edit.getLock().holdsExclusive());
}

TEST_F(EditScopeTest, DeletingTheFocusObjectClearsTheFocusAndFiresItsEvent) {
    std::shared_ptr<Edit::Scene> scene = edit.getCurrentScene();
    std::shared_ptr<Edit::Object> kept;
    {
        EditScope scope = edit.beginEdit();
        // kept holds the object beyond the deletion of its layer, so the focus is cleared because
        // the object left the scene and not because it was destroyed.
        kept = scene->createEmptyObject(0, 0, 9);
        scope.updateLayerObject = true;
    }
    scene->focusObject = kept;
    steps.clear();
    {
        EditScope scope = edit.beginEdit();
        scene->deleteLayer(0);
        // notifyFocus stays unset: the event expected below comes from settling the layers, which
        // finds the focus object gone.
        scope.updateLayerObject = true;
    }
    EXPECT_EQ(scene->focusObject, nullptr);
    EXPECT_EQ(steps, std::vector<std::string>{"focus(none)"});

    // A focus object that stays on its layer stays focused, with no event.
    steps.clear();
    std::shared_ptr<Edit::Object> other;
    {
        EditScope scope = edit.beginEdit();
        other = scene->createEmptyObject(1, 0, 9);
        scope.updateLayerObject = true;
    }
    // Writing the field directly fires nothing, so steps needs no further clearing before the
    // check.
    scene->focusObject = other;
    {
        EditScope scope = edit.beginEdit();
        scope.updateLayerObject = true;
    }
    EXPECT_EQ(scene->focusObject, other);
    EXPECT_TRUE(steps.empty());
}

TEST_F(EditScopeTest, EventsCarryTheSceneCurrentAtOpening) {
    std::shared_ptr<Edit::Scene> opened = edit.getCurrentScene();
    // The two scenes get different cursors, 30 and 70, to show which one the frame event was read
    // from.
    opened->cursorFrame = 30;
    std::shared_ptr<Edit::Scene> next = edit.getProject().getOrCreateScene(2);
    next->cursorFrame = 70;
    {
        EditScope scope = edit.beginEdit();
        // The scope keeps the scene it was opened on, so the frame event says 30, although the
        // service already points to scene 2. The number in the scene event is simply sceneIndex as
        // set below.
        edit.setCurrentScene(2);
        scope.notifyCursorFrame = true;
        scope.notifyScene = true;
        scope.sceneIndex = 2;
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"scene 2", "frame 30"}));
    EXPECT_EQ(edit.getCurrentScene(), next);
}

TEST_F(EditScopeTest, AnExceptionInsideOrWhileClosingStillReleasesAndFires) {
    try {
        EditScope scope = edit.beginEdit();
        scope.notifyLayer = true;
        // Unwinding destroys the scope before the handler is entered, so the flag set above still
        // takes effect.
        throw std::runtime_error("edit failed");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(steps, std::vector<std::string>{"layer"});
    EXPECT_FALSE(edit.getLock().holdsExclusive());

    // A throwing listener is logged; the later events still fire.
    steps.clear();
    throwInObjectListener = true;
    {
        EditScope scope = edit.beginEdit();
        scope.notifyObject = scope.notifyLayer = true;
    }
    EXPECT_EQ(steps, (std::vector<std::string>{"object(all)", "layer"}));

    // Listeners run unlocked and may open edits of their own.
    steps.clear();
    throwInObjectListener = false;
    editInLayerListener = true;
    {
        EditScope scope = edit.beginEdit();
        scope.notifyLayer = true;
    }
    EXPECT_EQ(steps, std::vector<std::string>{"layer"});
}

} // namespace
