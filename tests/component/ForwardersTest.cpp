// The program-level forwarders as start-up installs them over the real edit service: every window that
// registered hears each call, the owner answers a question, and with no window the layers get the
// answers they get without one.

#include "component/ComponentWiring.h"
#include "core/app/EventService.h"
#include "core/app/Singleton.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Component::ComponentWiring;

// A test window that takes the part of every window kind and records what reaches it.
class RecordingWindow final : public Edit::EditRefreshAccess,
                              public Effect::AnchorAccess,
                              public Edit::CommandDialogs,
                              public Edit::TimelineAccess,
                              public Edit::PlaybackAccess,
                              public Edit::ClickInputAccess,
                              public Effect::SettingWindowAccess {
public:
    RecordingWindow(ComponentWiring& wiring, std::string name) : name_(std::move(name)) {
        registrations_.refresh = wiring.editRefresh.windows.add(*this);
        registrations_.anchor = wiring.anchor.windows.add(*this);
        registrations_.dialogs = wiring.commandDialogs.windows.add(*this);
        registrations_.timeline = wiring.timeline.windows.add(*this);
        registrations_.playback = wiring.playback.players.add(*this);
        registrations_.click = wiring.clickInput.windows.add(*this);
        registrations_.setting = wiring.settingWindow.windows.add(*this);
    }
    void unregister() { registrations_ = {}; }

    // ---- Edit::EditRefreshAccess
    void resetSection() override { record("resetSection"); }
    void rebuildSetting() override { record("rebuildSetting"); }
    void refreshSetting() override {
        record("refreshSetting");
        if (onRefresh)
            onRefresh();
    }
    void refreshTimeSetting(const std::shared_ptr<Edit::Object>&) override { record("refreshTimeSetting"); }
    void refreshColorSetting() override { record("refreshColorSetting"); }
    void refreshTextSetting() override { record("refreshTextSetting"); }

    // ---- Effect::AnchorAccess
    void setCurrentSection(int32_t section) override { record("section " + std::to_string(section)); }
    void notifySectionChanged() override { record("sectionChanged"); }
    void setCursorFrame(int32_t frame) override { record("cursor " + std::to_string(frame)); }
    void toggleClippingObjectDisplay() override { record("toggleClipping"); }
    bool isClippingObjectDisplayed() const override { return clipping; }
    void setCameraFreeView(bool on) override { record(on ? "freeView on" : "freeView off"); }
    void getSnapPoints(const Anchor::AnchorEvent&, std::vector<Anchor::Point2>& sources,
                       std::vector<Anchor::Point2>& targets) const override {
        sources = snapSources;
        targets.clear();
    }
    Edit::Scene* getCurrentScene() const override { return scene; }
    // The settings, colours, object and section come from the published copy: a window's own answers
    // must not reach a render thread.
    Settings settings() const override { return {false, false, true, 9, 9, 9}; }
    std::shared_ptr<Edit::Object> getSettingObject() const override { return object; }
    int32_t getCurrentSection() const override { return 7; }

    // ---- Edit::CommandDialogs
    std::optional<std::string> inputString(const std::string&, const std::string&) override {
        record("inputString");
        return name_;
    }
    bool movementSetting(const std::string&, const std::vector<std::string>&,
                         std::vector<std::int32_t>&) override {
        return true;
    }
    bool aliasDialog(const std::string&, const std::vector<std::string>&, std::string&,
                     std::string&) override {
        return true;
    }
    bool confirm(const std::string&) override { return true; }
    void showError(const std::string& text) override { record("error " + text); }
    bool isControlDown() override { return controlDown; }
    void startTextEdit(Edit::Object&) override { record("startTextEdit"); }
    void setView(View, bool on) override { record(on ? "view on" : "view off"); }
    void runClearCacheHandlers(Edit::EditScope&) override { record("clearCache"); }

    // ---- Edit::TimelineAccess, Edit::PlaybackAccess
    void redrawSelectRange() override { record("redrawSelectRange"); }
    void stop() override { record("stop"); }

    // ---- Edit::ClickInputAccess
    bool isDoubleClick() override { return true; }
    bool isDragMoved() override { return true; }
    bool hasKeyboardFocus() override { return true; }
    std::int32_t getWatchedKey() override { return 0x41; }
    void setKeyWatcher(Window::WindowMouse*, std::int32_t key) override {
        record("watch " + std::to_string(key));
    }

    // ---- Effect::SettingWindowAccess
    Component::EffectItemBaseControl* findItemControl(Component::EffectSetting&,
                                                      const Effect::EffectItem&) override {
        return control;
    }
    void sendItemEvent(Component::EffectItemBaseControl&) override { record("itemEvent"); }
    void showToolTipAtCursor(const std::string& text) override { record("tooltip " + text); }

    void record(const std::string& step) { steps.push_back(step); }

    std::vector<std::string> steps;
    std::function<void()> onRefresh;
    bool clipping = false;
    bool controlDown = false;
    std::vector<Anchor::Point2> snapSources;
    Edit::Scene* scene = nullptr;
    std::shared_ptr<Edit::Object> object;
    Component::EffectItemBaseControl* control = nullptr;

private:
    std::string name_;
    struct Registrations {
        Component::ReceiverList<Edit::EditRefreshAccess>::Registration refresh;
        Component::ReceiverList<Effect::AnchorAccess>::Registration anchor;
        Component::ReceiverList<Edit::CommandDialogs>::Registration dialogs;
        Component::ReceiverList<Edit::TimelineAccess>::Registration timeline;
        Component::ReceiverList<Edit::PlaybackAccess>::Registration playback;
        Component::ReceiverList<Edit::ClickInputAccess>::Registration click;
        Component::ReceiverList<Effect::SettingWindowAccess>::Registration setting;
    } registrations_;
};

class ForwardersTest : public ::testing::Test {
protected:
    // The program's order: the event service, the edit service, then the wiring.
    System::Singleton<Event::EventService>::Holder events_;
    System::Singleton<Edit::EditService>::Holder service_;
    Edit::EditService& edit = *Edit::EditService::Get();
    ComponentWiring wiring;

    // Stand-ins for a block and an item of the setting window: the forwarders only pass them on.
    alignas(std::max_align_t) unsigned char blockBytes_[64]{};
    alignas(std::max_align_t) unsigned char itemBytes_[64]{};
    Component::EffectSetting& block() { return *reinterpret_cast<Component::EffectSetting*>(blockBytes_); }
    const Effect::EffectItem& item() { return *reinterpret_cast<const Effect::EffectItem*>(itemBytes_); }
};

TEST_F(ForwardersTest, InstalledOnceAndRemovedWithTheWiring) {
    EXPECT_EQ(ComponentWiring::Get(), &wiring);
    EXPECT_EQ(Edit::getEditRefreshAccess(), &wiring.editRefresh);
    EXPECT_EQ(&Effect::getAnchorAccess(), &wiring.anchor);
    EXPECT_EQ(Effect::getSettingWindowAccess(), &wiring.settingWindow);
    EXPECT_EQ(Edit::getCommandDialogs(), &wiring.commandDialogs);
    EXPECT_EQ(Edit::getFrameLengthAccess(), &wiring.frameLength);
    EXPECT_EQ(Edit::getClickInputAccess(), &wiring.clickInput);
    EXPECT_EQ(Edit::getTimelineAccess(), &wiring.timeline);
    EXPECT_EQ(Edit::getPlaybackAccess(), &wiring.playback);
    {
        // A second wiring (a test's own) goes without taking the first one's slots away.
        ComponentWiring inner;
        EXPECT_EQ(ComponentWiring::Get(), &inner);
        Edit::setEditRefreshAccess(&wiring.editRefresh);
    }
    EXPECT_EQ(Edit::getEditRefreshAccess(), &wiring.editRefresh);
    EXPECT_EQ(Edit::getCommandDialogs(), nullptr);
    EXPECT_EQ(ComponentWiring::Get(), &wiring);
    // Nothing the edit service keeps points into a wiring that has gone: it keeps the program's own
    // boxes and dialogs, which hold nothing of the wiring.
    ASSERT_TRUE(edit.prompts.askSave);
    EXPECT_TRUE(edit.scenePrompts.sceneDialog);
    EXPECT_TRUE(edit.prompts.sceneDialog);
}

TEST_F(ForwardersTest, EveryRegisteredWindowHearsEachCall) {
    RecordingWindow first(wiring, "first");
    RecordingWindow second(wiring, "second");
    {
        // A real edit: it stops playback on opening and refreshes the setting windows on closing.
        Edit::EditScope scope = edit.beginEdit();
        scope.resetSection = scope.rebuildSetting = scope.refreshTimeSetting = true;
        scope.refreshColorSetting = scope.refreshTextSetting = true;
    }
    Effect::AnchorAccess& anchors = Effect::getAnchorAccess();
    edit.getCurrentScene()->lastFrame = 99;
    anchors.setCurrentSection(2);
    anchors.notifySectionChanged();
    anchors.setCursorFrame(15);
    anchors.toggleClippingObjectDisplay();
    anchors.setCameraFreeView(true);
    Edit::getTimelineAccess()->redrawSelectRange();
    Edit::getClickInputAccess()->setKeyWatcher(nullptr, Edit::ClickInputAccess::kControlKey);
    Edit::CommandDialogs& dialogs = *Edit::getCommandDialogs();
    dialogs.setView(Edit::CommandDialogs::View::GridXY, true);
    Edit::Object object(nullptr);
    dialogs.startTextEdit(object);
    {
        Edit::EditScope scope = edit.beginEdit();
        dialogs.runClearCacheHandlers(scope);
    }
    const std::vector<std::string> expected{
        "stop", "resetSection", "rebuildSetting", "refreshTimeSetting", "refreshColorSetting",
        "refreshTextSetting", "section 2", "sectionChanged", "cursor 15",
        // The view commands run once, in an edit of their own.
        "stop", "view on", "refreshTimeSetting", "toggleClipping", "stop", "view on", "refreshTimeSetting",
        "freeView on", "redrawSelectRange", "watch 17", "view on", "startTextEdit", "stop", "clearCache"};
    EXPECT_EQ(first.steps, expected);
    EXPECT_EQ(second.steps, expected);
    // The section set through the forwarder is what render threads read from then on.
    EXPECT_EQ(anchors.getCurrentSection(), 2);
    // The cursor frame is the edit service's; without a render worker no clipping overlay shows.
    EXPECT_EQ(edit.getCurrentScene()->cursorFrame, 15);
    EXPECT_FALSE(anchors.isClippingObjectDisplayed());
}

TEST_F(ForwardersTest, TheOwnerAnswersAQuestion) {
    RecordingWindow first(wiring, "first");
    RecordingWindow second(wiring, "second");
    Edit::CommandDialogs& dialogs = *Edit::getCommandDialogs();
    // One dialog per question, the first window's; one error box.
    EXPECT_EQ(dialogs.inputString("title", "text"), "first");
    dialogs.showError("bad");
    EXPECT_EQ(first.steps, (std::vector<std::string>{"inputString", "error bad"}));
    EXPECT_TRUE(second.steps.empty());
    Effect::getSettingWindowAccess()->showToolTipAtCursor("tip");
    EXPECT_EQ(first.steps.back(), "tooltip tip");
    EXPECT_TRUE(second.steps.empty());

    // The window that holds the block finds its control, and the one that shows a scene names it.
    auto* const control = reinterpret_cast<Component::EffectItemBaseControl*>(&second);
    second.control = control;
    Edit::Scene scene(0, 0);
    second.scene = &scene;
    EXPECT_EQ(Effect::getSettingWindowAccess()->findItemControl(block(), item()), control);
    Effect::AnchorAccess& anchors = Effect::getAnchorAccess();
    EXPECT_EQ(anchors.getCurrentScene(), &scene);

    // The preview that has the drag offers the snap points.
    second.snapSources = {{0.25F, 0.5F}};
    std::vector<Anchor::Point2> sources{{9.0F, 9.0F}};
    std::vector<Anchor::Point2> targets{{9.0F, 9.0F}};
    anchors.getSnapPoints(Anchor::AnchorEvent{}, sources, targets);
    EXPECT_EQ(sources, second.snapSources);
    EXPECT_TRUE(targets.empty());

    // Held keys: yes when any window says so. The clipping display is the render worker's setting,
    // which render threads read too: no window answers it.
    EXPECT_FALSE(dialogs.isControlDown());
    second.controlDown = second.clipping = true;
    EXPECT_TRUE(dialogs.isControlDown());
    EXPECT_FALSE(anchors.isClippingObjectDisplayed());

    // The click state is the first window's (the mouse service's).
    EXPECT_EQ(Edit::getClickInputAccess()->getWatchedKey(), 0x41);
}

TEST_F(ForwardersTest, AWindowGoingWhileACallIsForwardedIsNeitherCalledNorSkipsAnother) {
    auto first = std::make_unique<RecordingWindow>(wiring, "first");
    RecordingWindow second(wiring, "second");
    RecordingWindow third(wiring, "third");
    auto fourth = std::make_unique<RecordingWindow>(wiring, "fourth");
    RecordingWindow fifth(wiring, "fifth");
    // One already called and one still to come go; then one unregisters itself.
    second.onRefresh = [&] {
        first.reset();
        fourth.reset();
    };
    third.onRefresh = [&] { third.unregister(); };
    Edit::getEditRefreshAccess()->refreshSetting();
    for (const RecordingWindow* window : {&second, &third, &fifth})
        EXPECT_EQ(window->steps, std::vector<std::string>{"refreshSetting"});
    EXPECT_EQ(wiring.editRefresh.windows.size(), 2u);
    // The list closed up: the next call reaches each window left once.
    second.onRefresh = nullptr;
    Edit::getEditRefreshAccess()->refreshSetting();
    EXPECT_EQ(second.steps.size(), 2u);
    EXPECT_EQ(third.steps.size(), 1u);
    EXPECT_EQ(fifth.steps.size(), 2u);
}

TEST_F(ForwardersTest, WithNoWindowTheLayersGetTheirDefaults) {
    const Effect::AnchorAccess defaults;
    Effect::AnchorAccess& anchors = Effect::getAnchorAccess();
    Edit::CommandDialogs& dialogs = *Edit::getCommandDialogs();
    Edit::ClickInputAccess& click = *Edit::getClickInputAccess();
    const Edit::Scene scene(0, 0);
    struct Case {
        const char* what;
        std::function<bool()> holds;
    };
    const Case cases[] = {
        {"anchor settings",
         [&] {
             const auto a = anchors.settings();
             const auto b = defaults.settings();
             return a.anchorObjectMoveSnap == b.anchorObjectMoveSnap &&
                    a.displayObjectMovePoint == b.displayObjectMovePoint &&
                    a.displayObjectCenterAnchor == b.displayObjectCenterAnchor &&
                    a.mediaMoveDelta == b.mediaMoveDelta;
         }},
        {"no style colour", [&] { return !anchors.getStyleColour("AnchorColor"); }},
        {"no setting object, section 0",
         [&] { return !anchors.getSettingObject() && anchors.getCurrentSection() == 0; }},
        {"no snap points",
         [&] {
             std::vector<Anchor::Point2> sources{{1, 1}}, targets{{1, 1}};
             anchors.getSnapPoints(Anchor::AnchorEvent{}, sources, targets);
             return sources.empty() && targets.empty();
         }},
        {"no scene, keys up, clipping hidden",
         [&] {
             return !anchors.getCurrentScene() && !anchors.isShiftDown() && !anchors.isControlDown() &&
                    !anchors.isClippingObjectDisplayed();
         }},
        {"text dialog is Cancel", [&] { return !dialogs.inputString("t", "x"); }},
        {"dialogs are Cancel",
         [&] {
             std::vector<std::int32_t> values{1};
             std::string name, label;
             return !dialogs.movementSetting("t", {"a"}, values) && values == std::vector<std::int32_t>{1} &&
                    !dialogs.aliasDialog("t", {}, name, label) && !dialogs.confirm("q") &&
                    !dialogs.isControlDown();
         }},
        {"frame length is Cancel",
         [&] { return !Edit::getFrameLengthAccess()->askFrameLength("t", scene, 10); }},
        {"a plain click",
         [&] {
             return !click.isControlDown() && !click.isDoubleClick() && !click.isDragMoved() &&
                    !click.hasKeyboardFocus() && click.getWatchedKey() == 0;
         }},
        {"no item control",
         [&] { return Effect::getSettingWindowAccess()->findItemControl(block(), item()) == nullptr; }},
        // Headless the program's box shows nothing: the save question keeps the edits.
        {"save question is Cancel",
         [&] { return edit.prompts.askSave("save?") == Edit::SaveAnswer::Cancel; }},
        {"restore question is OK", [&] { return edit.prompts.askRestore("restore?"); }},
        {"edit dialogs are Cancel",
         [&] {
             Edit::SceneSettings values;
             return !edit.prompts.sceneDialog("t", values) && !edit.prompts.selectSaveFile("", {});
         }},
        {"scene dialogs are Cancel",
         [&] {
             Edit::SceneValues values;
             return !edit.scenePrompts.sceneDialog("t", values) &&
                    !edit.scenePrompts.inputString("t", "l", "x") && !edit.scenePrompts.selectOpenFile({}) &&
                    !edit.scenePrompts.confirm("q");
         }},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.holds()) << c.what;
    // The calls that only tell do nothing, also inside an edit.
    Edit::getEditRefreshAccess()->refreshSetting();
    Effect::getSettingWindowAccess()->showToolTipAtCursor("tip");
    edit.scenePrompts.showToolTip("tip");
    { Edit::EditScope scope = edit.beginEdit(); }
}

TEST_F(ForwardersTest, PromptsGoToTheFirstWindowThatAnswersThemElseToTheProgram) {
    std::vector<std::string> told;
    wiring.prompts.editFallback.askSave = [&](const std::string&) {
        told.push_back("program asks");
        return Edit::SaveAnswer::No;
    };
    wiring.prompts.editFallback.footer = [&](const char* text) {
        told.push_back(std::string("program ") + text);
    };
    EXPECT_EQ(edit.prompts.askSave("save?"), Edit::SaveAnswer::No);
    edit.prompts.footer("loading");

    // A window answering only the footer leaves the save question to the program.
    Edit::EditPrompts footerOnly;
    footerOnly.footer = [&](const char* text) { told.push_back(std::string("footer window ") + text); };
    Edit::EditPrompts dialogs;
    dialogs.askSave = [&](const std::string&) {
        told.push_back("dialog asks");
        return Edit::SaveAnswer::Yes;
    };
    dialogs.footer = [&](const char* text) { told.push_back(std::string("dialog window ") + text); };
    auto footerRegistration = wiring.prompts.editWindows.add(footerOnly);
    EXPECT_EQ(edit.prompts.askSave("save?"), Edit::SaveAnswer::No);
    auto dialogsRegistration = wiring.prompts.editWindows.add(dialogs);
    EXPECT_EQ(edit.prompts.askSave("save?"), Edit::SaveAnswer::Yes);
    edit.prompts.footer("saving");
    const std::vector<std::string> expected{"program asks", "program loading",      "program asks",
                                            "dialog asks",  "footer window saving", "dialog window saving"};
    EXPECT_EQ(told, expected);

    Edit::ScenePrompts scenes;
    scenes.confirm = [](const std::string&) { return true; };
    auto sceneRegistration = wiring.prompts.sceneWindows.add(scenes);
    EXPECT_TRUE(edit.scenePrompts.confirm("delete?"));
    sceneRegistration.reset();
    EXPECT_FALSE(edit.scenePrompts.confirm("delete?"));
}

// The edit side's menu builders fill a menu of the window layer: greyed items stay greyed, and the
// chosen item runs its action.
TEST_F(ForwardersTest, EditMenusFillAWindowMenu) {
    Window::MenuHandle handle;
    Window::RootMenu root(&handle);
    Component::EditMenuInsert menu(root);
    edit.insertObjectEditMenu(menu); // an empty scene and clipboard: nothing to act on
    menu.insertSeparator();
    bool ran = false;
    menu.insertItem(
        "run", [&ran] { ran = true; }, true);
    ASSERT_EQ(handle.size(), 7u);
    EXPECT_EQ(handle.items()[0].text, "切り取り");
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_FALSE(handle.items()[i].enabled) << i;
    EXPECT_EQ(handle.items()[5].kind, Window::MenuItem::Kind::Separator);
    EXPECT_TRUE(handle.items()[6].enabled);
    EXPECT_TRUE(root.runCommand(handle.items()[6].id));
    EXPECT_TRUE(ran);
}

TEST_F(ForwardersTest, TheAnchorsReadTheEditSettingsAsLastPublished) {
    edit.settings.anchorObjectMoveSnap = 0;
    edit.settings.displayObjectCenterAnchor = 1;
    edit.settings.mediaRotateDelta = 15;
    EXPECT_TRUE(Effect::getAnchorAccess().settings().anchorObjectMoveSnap);
    wiring.publishEditSettings();
    const Effect::AnchorAccess::Settings settings = Effect::getAnchorAccess().settings();
    EXPECT_FALSE(settings.anchorObjectMoveSnap);
    EXPECT_TRUE(settings.displayObjectCenterAnchor);
    EXPECT_EQ(settings.mediaRotateDelta, 15.0);
}

// Render threads read the setting window's target, its section and the anchor settings while the main
// thread publishes new ones: each read is a whole published value (the TSan build checks the locking).
TEST_F(ForwardersTest, RenderThreadsReadThePublishedCopy) {
    Component::AnchorForwarder& anchors = wiring.anchor;
    RecordingWindow window(wiring, "setting");
    window.object = std::make_shared<Edit::Object>(nullptr);
    constexpr int32_t kRounds = 2000;
    std::atomic<bool> done{false};
    std::atomic<int32_t> bad{0};
    std::vector<std::thread> readers;
    for (int n = 0; n < 2; ++n) {
        readers.emplace_back([&] {
            const Effect::AnchorAccess& access = Effect::getAnchorAccess();
            while (!done.load()) {
                const std::shared_ptr<Edit::Object> object = access.getSettingObject();
                const int32_t section = access.getCurrentSection();
                const Effect::AnchorAccess::Settings settings = access.settings();
                // Objects are published with layer = section, the move delta equal to the move snap flag.
                if ((object && object->layerIndex < 0) || section < 0 || section > kRounds ||
                    settings.mediaMoveDelta != (settings.anchorObjectMoveSnap ? 1.0 : 2.0))
                    ++bad;
                if (access.getStyleColour("AnchorColor").value_or(Anchor::Vector4{}) ==
                    Anchor::Vector4{-1, -1, -1, -1})
                    ++bad;
            }
        });
    }
    for (int32_t round = 1; round <= kRounds; ++round) {
        auto object = std::make_shared<Edit::Object>(nullptr);
        object->layerIndex = round;
        anchors.publishSettingTarget(std::move(object), round);
        Effect::AnchorAccess::Settings settings;
        settings.anchorObjectMoveSnap = round % 2 == 0;
        settings.mediaMoveDelta = settings.anchorObjectMoveSnap ? 1.0 : 2.0;
        anchors.publishSettings(settings);
        anchors.publishStyleColour("AnchorColor", {1.0F, 0.5F, 0.0F, static_cast<float>(round)});
    }
    done = true;
    for (std::thread& reader : readers)
        reader.join();
    EXPECT_EQ(bad.load(), 0);
    // The window's own fields never reach a reader; the last published copy does.
    EXPECT_EQ(anchors.getCurrentSection(), kRounds);
    ASSERT_NE(anchors.getSettingObject(), nullptr);
    EXPECT_EQ(anchors.getSettingObject()->layerIndex, kRounds);
    EXPECT_NE(anchors.getSettingObject(), window.object);
    EXPECT_TRUE(anchors.settings().anchorObjectMoveSnap);
}

} // namespace
