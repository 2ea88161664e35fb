// The scene operations of the edit service, the scene menu, the tooltip text and the same-effect
// queries, with the real services, scripted dialogs, a media file written by FFmpeg's muxer and a
// render side on a thread of its own for the frame copy.

#include "CommandKit.h"
#include "edit/EditWindowAccess.h"
#include "edit/ScenePrompts.h"
#include "media/image/ImageBuffer.h"
#include "platform/Clipboard.h"
#include "core/text/String.h"
#include "plugin/InputService.h"
#include "tests/plugin/MediaFixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace SceneOperationsTests {

using Edit::Scene;
using Edit::SceneValues;

// Scripted dialogs feed answers in and records out. A test sets dialogAnswer, textAnswer or
// confirmAnswer before it calls the service, and afterwards compares titles, questions,
// sceneEvents and the log. Setup through makeScene leaves records too, so tests call resetRecords
// just before the step they check.
class SceneOperations : public ::Test::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        // A skip inside the base SetUp returns only from the base, so it has to be tested again
        // here before the services are touched.
        if (IsSkipped())
            return;
        listener.emplace();
        // Each changeScene event is kept as the index it carries, in order of arrival, so a test
        // sees both how many were sent and which scene each one named.
        listener->listen(Event::EventService::Get()->changeScene, [this](int index) { sceneEvents.push_back(index); });
        Edit::ScenePrompts& prompts = edit().scenePrompts;
        prompts.sceneDialog = [this](const std::string& title, SceneValues& values) {
            titles.push_back(title);
            // An empty optional plays the Cancel button. The title is recorded before this, so a
            // cancelled dialog still shows up in titles.
            if (!dialogAnswer)
                return false;
            // An answer without a name means OK with nothing typed. The values stay as the service
            // proposed them, which lets a test check the proposal itself, such as the name
            // "Scene3".
            if (!dialogAnswer->name.empty())
                values = *dialogAnswer;
            return true;
        };
        prompts.inputString = [this](const std::string& title, const std::string& label, const std::string& text) {
            // Title, label and initial text are joined into one string, so a single comparison
            // covers all three: "シーン名を変更/名前/B2" is a rename dialog that opens with the present
            // name B2.
            titles.push_back(title + "/" + label + "/" + text);
            return textAnswer;
        };
        prompts.confirm = [this](const std::string& text) {
            questions.push_back(text);
            return confirmAnswer;
        };
    }
    void TearDown() override {
        // The listener's callback writes into this fixture, so it is dropped before the base class
        // takes its own setup down.
        listener.reset();
        CommandTest::TearDown();
    }

    // A new scene through the dialog, as chosen; current afterwards.
    int makeScene(const std::string& name, int position = -1) {
        SceneValues values{{320, 240, 30, 1, 48000, {}}, name};
        // The answer stays in place after this call: later scene dialogs are confirmed with the
        // same values until the test assigns or resets it.
        dialogAnswer = values;
        // The position is a place in the scene order, not a scene index; -1 appends.
        EXPECT_TRUE(edit().createScene(values, position));
        return scene().index;
    }
    std::vector<std::string> order() {
        // Names follow the order of the scene list, which differs from index order once a scene is
        // inserted in between.
        std::vector<std::string> names;
        for (const auto& entry : edit().getProject().getSceneList())
            names.push_back(entry->name);
        return names;
    }
    // INFO lines of the scene operations, "place: text".
    std::vector<std::string> sceneLines() {
        std::vector<std::string> lines;
        // rfind with position 0 is a starts-with test. The prefix "Edit::EditService::" is 19
        // characters long, so substr(19) leaves the bare method name:
        // "Edit::EditService::createScene" becomes "createScene".
        for (const ::Test::LogEntry& entry : log->entries)
            if (entry.level == "INFO" && entry.place.rfind("Edit::EditService::", 0) == 0)
                lines.push_back(entry.place.substr(19) + ": " + entry.text);
        return lines;
    }
    // Clears what was recorded but keeps the scripted answers, so a test may set an answer either
    // before or after this call.
    void resetRecords() {
        log->entries.clear();
        sceneEvents.clear();
        questions.clear();
        titles.clear();
    }

    std::optional<::Test::Listener> listener;
    std::vector<int> sceneEvents;
    std::vector<std::string> questions;
    std::vector<std::string> titles;
    // Empty is Cancel, an unnamed value is OK without changes, and a named value replaces
    // everything the dialog was given.
    std::optional<SceneValues> dialogAnswer;
    // Handed back as it is by the text prompt; empty is Cancel.
    std::optional<std::string> textAnswer;
    // Questions are answered yes unless a test says otherwise, so deletions used as mere setup go
    // through.
    bool confirmAnswer = true;
};

TEST_F(SceneOperations, CreateFromCurrentPlacesAndNames) {
    const int a = makeScene("A");
    // A has index 1 and also stands at place 1, so its index can serve as the position here.
    const int b = makeScene("B", a); // takes A's place
    EXPECT_EQ(order(), (std::vector<std::string>{"Root", "B", "A"}));
    EXPECT_EQ(scene().index, b);
    resetRecords();

    dialogAnswer = SceneValues{}; // OK without changes
    // B is current and was made 320 wide. Changing the width directly on it shows that the new
    // scene copies the current scene's live values, not the ones B was created with.
    scene().videoWidth = 640;
    // Position 0 still lands behind Root, as the order below shows: the root keeps the first
    // place.
    ASSERT_TRUE(edit().createSceneFromCurrent(0));
    EXPECT_EQ(titles, (std::vector<std::string>{"シーンを作成"}));
    // Indexes 0 to 2 are taken by Root, A and B, so the proposal is built from the free number 3.
    EXPECT_EQ(scene().name, "Scene3");
    EXPECT_EQ(scene().videoWidth, 640);
    EXPECT_EQ(order(), (std::vector<std::string>{"Root", "Scene3", "B", "A"}));
    EXPECT_EQ(sceneEvents, (std::vector<int>{3}));
    EXPECT_EQ(sceneLines(), (std::vector<std::string>{"createScene: set current scnene (create) [Scene3](3)"}));
}

TEST_F(SceneOperations, CancelledDialogsChangeNothing) {
    const int a = makeScene("A");
    // The object matters: an empty current scene is deleted without a question, and then the
    // refusal below would stop nothing.
    place(0, 0, 9);
    // The saved text is compared as a whole, so a change to any stored value of the current scene
    // shows, not just to its name or index.
    const std::string before = savedText();
    const std::vector<std::string> scenes = order();
    resetRecords();
    dialogAnswer.reset();
    textAnswer.reset();
    confirmAnswer = false;

    // Values unlike those of every existing scene, so that a write made in spite of Cancel would
    // be visible.
    SceneValues values{{1, 1, 1, 1, 1, {}}, "X"};
    EXPECT_FALSE(edit().createScene(values, -1));
    EXPECT_FALSE(edit().createSceneFromCurrent(-1));
    EXPECT_FALSE(edit().settingScene(a, values));
    EXPECT_FALSE(edit().renameScene(a));
    EXPECT_FALSE(edit().duplicateScene(a));
    EXPECT_FALSE(edit().deleteScene(a));
    EXPECT_FALSE(edit().saveScene(a)); // no picker: Cancel

    EXPECT_EQ(order(), scenes);
    EXPECT_EQ(savedText(), before);
    EXPECT_EQ(scene().index, a);
    EXPECT_TRUE(sceneEvents.empty());
    EXPECT_TRUE(sceneLines().empty());
    // Only the deletion asks a question. The other operations are stopped by their own dialog or
    // picker.
    EXPECT_EQ(questions, (std::vector<std::string>{"現在のシーンを削除しますか？"}));
}

TEST_F(SceneOperations, SettingRenameAndDuplicate) {
    const int a = makeScene("A");
    const int b = makeScene("B");
    place(0, 0, 9);
    // A becomes current so that everything below acts on B from outside. That separates the scene
    // being changed from the scene the events name.
    edit().updateScene(a);
    resetRecords();

    SceneValues values{{100, 50, 24, 1, 22050, {1, 0, 0, 1}}, "B2"};
    // The dialog leaves its input alone, so the values passed to settingScene are the ones that
    // must arrive in the scene.
    dialogAnswer = SceneValues{}; // OK as shown
    ASSERT_TRUE(edit().settingScene(b, values));
    // The pointer is kept across the calls that follow. The new name showing through it proves
    // that renaming changes the scene in place and does not replace it.
    const auto target = edit().getProject().findScene(b);
    EXPECT_EQ(target->name, "B2");
    EXPECT_EQ(target->videoWidth, 100);
    EXPECT_EQ(target->audioRate, 22050);

    textAnswer = "C";
    ASSERT_TRUE(edit().renameScene(b));
    EXPECT_EQ(target->name, "C");

    textAnswer = "D";
    ASSERT_TRUE(edit().duplicateScene(b));
    EXPECT_EQ(order(), (std::vector<std::string>{"Root", "A", "C", "D"}));
    // Indexes 0 to 2 are in use, so the duplicate gets 3.
    const auto copy = edit().getProject().findScene(3);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->videoWidth, 100);
    EXPECT_EQ(copy->getLayer(0).objects.size(), 1u);
    // The pointers are compared, not the contents: a duplicate that shared its objects with the
    // source would change whenever the source is edited.
    EXPECT_NE(copy->getLayer(0).objects[0], target->getLayer(0).objects[0]);
    // The current scene stays; every event names it.
    EXPECT_EQ(scene().index, a);
    EXPECT_EQ(sceneEvents, (std::vector<int>{a, a, a}));
    // Renaming starts from the present name, while duplicating starts from an empty text.
    EXPECT_EQ(titles, (std::vector<std::string>{"シーンの設定", "シーン名を変更/名前/B2", "シーンを複製/名前/"}));
    EXPECT_EQ(sceneLines(), (std::vector<std::string>{"settingScene: update scnene setting [B2](2)",
                                                      "renameScene: update scnene name [C](2)",
                                                      "duplicateScene: duplicate scnene [D]"}));
}

TEST_F(SceneOperations, DeleteScenes) {
    const int a = makeScene("A");
    const int b = makeScene("B");
    resetRecords();

    // The root goes never, unasked.
    EXPECT_FALSE(edit().deleteScene(0));
    EXPECT_TRUE(questions.empty());
    EXPECT_TRUE(sceneLines().empty());

    // The current scene, last in order and empty: gone unasked, the one before becomes current.
    ASSERT_TRUE(edit().deleteScene(b));
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(scene().index, a);
    EXPECT_EQ(edit().getProject().findScene(b), nullptr);
    EXPECT_EQ(sceneEvents, (std::vector<int>{a}));
    // The order of the lines shows the order of the work: the scene is deleted first, then its
    // neighbour is made current.
    EXPECT_EQ(sceneLines(), (std::vector<std::string>{"deleteScene: delete scnene (2)",
                                                      "updateScene: set current scnene [A](1)"}));

    // A full scene deleted from an empty current one is asked about first.
    const int c = makeScene("C");
    // makeScene left C current, so the object goes into C. Switching back to the empty A then
    // shows that the question depends on the scene being deleted, not on the current one.
    place(0, 0, 9);
    edit().updateScene(a);
    resetRecords();
    confirmAnswer = false;
    EXPECT_FALSE(edit().deleteScene(c));
    // The wording tells the cases apart: a current scene is called 現在のシーン in the question, any
    // other one just シーン.
    EXPECT_EQ(questions, (std::vector<std::string>{"シーンを削除しますか？"}));
    EXPECT_NE(edit().getProject().findScene(c), nullptr);
    confirmAnswer = true;
    ASSERT_TRUE(edit().deleteScene(c));
    EXPECT_EQ(scene().index, a);
    // The records were not reset after the refused attempt, so the single entry also proves that a
    // refusal sends no event. The successful deletion names A although A itself did not change.
    EXPECT_EQ(sceneEvents, (std::vector<int>{a}));

    // The current scene with a scene after it: the next one takes over.
    makeScene("E", a);
    edit().updateScene(a);
    resetRecords();
    ASSERT_TRUE(edit().deleteScene(a));
    EXPECT_EQ(order(), (std::vector<std::string>{"Root", "E"}));
    EXPECT_EQ(scene().name, "E");
}

TEST_F(SceneOperations, CopyAndPaste) {
    const int a = makeScene("A");
    auto object = place(1, 5, 20);
    EXPECT_FALSE(edit().pasteScene(-1)); // nothing copied
    ASSERT_TRUE(edit().copyScene(a));
    // Copying makes no copy: a change before the paste shows in it.
    scene().videoWidth = 500;
    resetRecords();

    ASSERT_TRUE(edit().pasteScene(a));
    // A pasted scene becomes current, which is how the test gets hold of each copy.
    const auto first = edit().getCurrentScene();
    ASSERT_TRUE(edit().pasteScene(-1));
    const auto second = edit().getCurrentScene();
    EXPECT_EQ(order(), (std::vector<std::string>{"Root", "A", "A", "A"}));
    // All three scenes are called A, so only the pointer can show that the first paste took place
    // 1 and the second, with position -1, went to the end.
    EXPECT_EQ(edit().getProject().getSceneList()[1], first);
    EXPECT_EQ(first->videoWidth, 500);
    EXPECT_EQ(sceneEvents, (std::vector<int>{2, 3}));
    EXPECT_EQ(sceneLines(), (std::vector<std::string>{"updateScene: set current scnene [A](2)",
                                                      "pasteScene: paste scnene [A](2)",
                                                      "updateScene: set current scnene [A](3)",
                                                      "pasteScene: paste scnene [A](3)"}));
    // Independent copies: each has its own objects.
    ASSERT_EQ(first->getLayer(1).objects.size(), 1u);
    ASSERT_EQ(second->getLayer(1).objects.size(), 1u);
    // The end is changed in the first copy only. Both the second copy and the source object must
    // stay at 20.
    first->getLayer(1).objects[0]->end = 7;
    EXPECT_EQ(second->getLayer(1).objects[0]->end, 20);
    EXPECT_EQ(object->end, 20);

    // Copy, delete, paste: nothing, also once a new scene took the freed index.
    ASSERT_TRUE(edit().copyScene(3));
    ASSERT_TRUE(edit().deleteScene(3));
    // "New" now has index 3, the number of the deleted scene. A paste that remembered only the
    // index would find "New" and paste the wrong scene instead of failing.
    makeScene("New");
    EXPECT_EQ(scene().index, 3);
    resetRecords();
    const auto scenes = order();
    EXPECT_FALSE(edit().pasteScene(-1));
    EXPECT_EQ(order(), scenes);
    EXPECT_TRUE(sceneEvents.empty());
}

TEST_F(SceneOperations, SaveAndLoadSceneFiles) {
    const int a = makeScene("A");
    place(2, 3, 30);
    // The picker below captures this variable by reference, so assigning it later redirects the
    // next save without installing a new picker.
    std::string chosen = appData() + "/saved.scene";
    std::string offered;
    edit().prompts.selectSaveFile = [&](const std::string& path, const System::FileFilter& filter) {
        offered = path;
        EXPECT_EQ(filter, (System::FileFilter{{"SceneFile (*.scene)", "*.scene"}}));
        return std::optional<std::string>(chosen);
    };
    ASSERT_TRUE(edit().saveScene(a));
    // The name offered is the scene's name with the extension added, without a folder.
    EXPECT_EQ(offered, "A.scene");
    // Taken while A is current. After the load the new scene is current, so the same call then
    // yields the text to compare with.
    const std::string text = savedText();
    resetRecords();

    ASSERT_TRUE(edit().loadScene(chosen, 0));
    EXPECT_EQ(scene().index, 2);
    EXPECT_EQ(scene().name, "A");
    EXPECT_EQ(order(), (std::vector<std::string>{"Root", "A", "A"}));
    // The place and the index are independent: the loaded scene stands second in the order but
    // carries the next free index, 2.
    EXPECT_EQ(edit().getProject().getSceneList()[1]->index, 2);
    EXPECT_EQ(sceneEvents, (std::vector<int>{2}));
    EXPECT_EQ(sceneLines(), (std::vector<std::string>{"updateScene: set current scnene [A](2)",
                                                      "loadScene: load scene [A](2)"}));
    // Only the scene index differs.
    auto withoutIndex = [](std::string saved) {
        // Cuts from each "scene=" up to the line end but keeps the newline, so "scene=1\n" becomes
        // "\n". The next search starts at that newline, where the erased text can't match again,
        // so the loop ends.
        for (std::size_t at = saved.find("scene="); at != std::string::npos; at = saved.find("scene=", at))
            saved.erase(at, saved.find('\n', at) - at);
        return saved;
    };
    EXPECT_EQ(withoutIndex(savedText()), withoutIndex(text));

    // An unreadable file and a folder that cannot be written: errors, nothing changes.
    resetRecords();
    const auto scenes = order();
    EXPECT_FALSE(edit().loadScene(appData() + "/missing.scene", -1));
    chosen = appData() + "/no/such/folder/x.scene";
    EXPECT_FALSE(edit().saveScene(a));
    // Pending loop work runs before the error boxes are read, so that a message queued by a failed
    // call is counted.
    loop->processPending();
    EXPECT_EQ(order(), scenes);
    // Root, A and the loaded scene hold 0 to 2. A free number of 3 shows that the failed load used
    // up no index.
    EXPECT_EQ(edit().getProject().getFreeSceneNumber(), 3);
    EXPECT_TRUE(sceneEvents.empty());
    EXPECT_EQ(log->errorBoxes(), (std::vector<std::string>{"シーンの読み込みに失敗しました", "シーンの保存に失敗しました"}));
}

TEST_F(SceneOperations, AudioFileMakesASceneWithItsObject) {
    // The holder keeps the input service installed for the length of this test, and it has to
    // exist before Get() is used on the next line.
    System::Singleton<Plugin::InputService>::Holder input(std::make_shared<System::IniFile>(), true);
    Plugin::InputService::Get()->updateExtTypeList();
    const std::string path = appData() + "/media/ton.wav";
    std::filesystem::create_directories(appData() + "/media");
    ::Test::writeMuxed(path, "wav", {::Test::pcmAudio(22050, 1, 0.5)});
    dialogAnswer = SceneValues{}; // OK as proposed
    resetRecords();

    ASSERT_TRUE(edit().createSceneFromMediaFile(path, -1));
    const Scene& made = scene();
    // The proposed name is the file name without its folder and extension.
    EXPECT_EQ(made.name, "ton");
    // A sound file has no picture to take a size or rate from, so the scene gets 32 x 32 at 1/1.
    // Only the audio rate comes from the file.
    EXPECT_EQ(made.videoWidth, 32);
    EXPECT_EQ(made.videoHeight, 32);
    EXPECT_EQ(made.videoRate, 1);
    EXPECT_EQ(made.videoScale, 1);
    EXPECT_EQ(made.audioRate, 22050);
    ASSERT_EQ(made.getLayer(0).objects.size(), 1u);
    EXPECT_EQ(made.getLayer(0).objects[0]->start, 0);
    // The first effect decides what kind of object this is, so checking its name shows that the
    // file became an audio object.
    EXPECT_STREQ(made.getLayer(0).objects[0]->effects.front()->name, "音声ファイル");

    // A file nothing loads: an error and no scene.
    const auto scenes = order();
    ::Test::writeBytes(appData() + "/media/x.xyz", "x");
    EXPECT_FALSE(edit().createSceneFromMediaFile(appData() + "/media/x.xyz", -1));
    loop->processPending();
    EXPECT_EQ(order(), scenes);
    EXPECT_EQ(log->errorBoxes(), (std::vector<std::string>{"このファイルには対応していません"}));
}

TEST_F(SceneOperations, NamesLookupsAndChoices) {
    const int a = makeScene("A");
    makeScene("B");
    EXPECT_EQ(edit().getSceneName(a), "A");
    // An unknown index gives an empty name here, while findSceneOrThrow raises an exception for
    // the same index below.
    EXPECT_EQ(edit().getSceneName(9), "");
    EXPECT_EQ(edit().findSceneOrThrow(a)->name, "A");
    try {
        edit().findSceneOrThrow(9);
        // Reached only if the call above returned, which would mean that the unknown index was
        // accepted.
        ADD_FAILURE();
    } catch (const std::exception& exception) {
        EXPECT_NE(std::string(exception.what()).find("invalid scene index"), std::string::npos);
    }
    // Three scenes exist, Root, A and the current B. Only A is offered, so both the root and the
    // current scene are left out.
    const auto choices = edit().getSceneChoiceList();
    ASSERT_EQ(choices.size(), 1u);
    EXPECT_EQ(choices[0]->name, "A");

    scene().expandLayer(3);
    scene().layers[2]->properties->name = "背景";
    EXPECT_EQ(edit().getLayerName(2), "背景");
    // The default name counts from one, so layer 0 is "Layer1".
    EXPECT_EQ(edit().getLayerName(0), "Layer1");
    // An index beyond the existing layers still gets its default name.
    EXPECT_EQ(edit().getLayerName(50000), "Layer50001");
}

// A popup menu that records its entries.
class RecordingMenu final : public Edit::EditMenuAccess {
public:
    // The greyed state is written into the entry text, so one list comparison covers order,
    // wording and state together.
    void insertItem(std::string_view label, std::function<void()> action, bool enabled) override {
        entries.push_back(std::string(label) + (enabled ? "" : " (greyed)"));
        actions.push_back(std::move(action));
    }
    void insertSeparator() override {
        entries.push_back("-");
        // An empty action keeps both lists the same length. choose uses one index for entries and
        // actions, and would run the wrong action without it.
        actions.emplace_back();
    }
    // Matches by prefix, so a label is found whether or not " (greyed)" follows it. The first
    // match wins, and a greyed entry is run like any other.
    void choose(const std::string& label) {
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].rfind(label, 0) == 0)
                return actions[i]();
        ADD_FAILURE() << label;
    }
    std::vector<std::string> entries;
    std::vector<std::function<void()>> actions;
};

TEST_F(SceneOperations, SceneMenuEntriesAndGreying) {
    RecordingMenu root;
    // With -1 the menu has no copy and paste entries. Deleting is greyed because the current scene
    // is the root.
    scene().insertSceneMenu(root, -1);
    EXPECT_EQ(root.entries, (std::vector<std::string>{"シーンを新規作成", "シーンを削除 (greyed)", "シーンを複製", "-",
                                                      "シーン名を変更", "シーンの設定", "-",
                                                      "シーンをファイルから作成", "シーンをファイルに保存"}));
    const int a = makeScene("A");
    RecordingMenu button;
    scene().insertSceneMenu(button, a);
    EXPECT_EQ(button.entries, (std::vector<std::string>{"シーンを新規作成", "シーンを削除", "シーンを複製", "-", "コピー",
                                                        "貼り付け (greyed)", "-", "シーン名を変更", "シーンの設定", "-",
                                                        "シーンをファイルから作成", "シーンをファイルに保存"}));
    // Greying is fixed when an entry is inserted, so each change of state below needs a freshly
    // built menu to become visible.
    button.choose("コピー");
    RecordingMenu copied;
    scene().insertSceneMenu(copied, a);
    // Entry 5 is the paste entry: three scene entries, a separator and the copy entry come before
    // it.
    EXPECT_EQ(copied.entries[5], "貼り付け");
    // The settings entry opens the dialog with the scene's own values.
    dialogAnswer.reset();
    std::string shownName;
    // Replaces the fixture's dialog to look at the values on the way in, then cancels. The
    // expected 320 is the width makeScene gives every scene.
    edit().scenePrompts.sceneDialog = [&](const std::string&, SceneValues& values) {
        shownName = values.name + " " + std::to_string(values.width);
        return false;
    };
    copied.choose("シーンの設定");
    EXPECT_EQ(shownName, "A 320");
    // Deleting the copied scene greys the paste again.
    copied.choose("シーンを削除");
    RecordingMenu after;
    scene().insertSceneMenu(after, 0);
    EXPECT_EQ(after.entries[5], "貼り付け (greyed)");
}

TEST_F(SceneOperations, InfoTextOfThirtyFramesPerSecond) {
    Scene& current = scene();
    current.name = "Root";
    current.videoRate = 30;
    current.videoScale = 1;
    current.videoWidth = 1280;
    current.videoHeight = 720;
    current.audioRate = 44100;
    // Frames count from 0, so a last frame of 299 means 300 frames, and 300 / 30 gives the 10
    // seconds expected below.
    current.lastFrame = 299;
    EXPECT_EQ(current.getInfoText(), "Root\nTotalTime: " + System::String::formatTime(10.0) +
                                         "\nVideo: 1280 x 720 / 30fps\nAudio: 44.1khz\n");
    std::string shown;
    edit().scenePrompts.showToolTip = [&](const std::string& text) { shown = text; };
    current.showInfoText();
    EXPECT_EQ(shown, current.getInfoText());
}

TEST_F(SceneOperations, SameEffectQueries) {
    auto focus = place(0, 0, 9);
    auto same1 = place(1, 0, 9);
    // Headed by a different effect, so it must be missing from every result although it is
    // selected.
    auto other = place(2, 0, 9, ::Test::NumberFilter::kName);
    auto same2 = place(3, 0, 9);
    Scene& current = scene();
    const Effect::EffectBase& head = *focus->effects[0];

    // Only a focus object: nothing.
    edit().setFocusObject(focus);
    EXPECT_TRUE(current.getSameEffectsOfSelectedObjects(*focus, head).empty());
    EXPECT_TRUE(current.getSameTypeObjectsOfSelectedObjects(*focus).empty());

    select({focus, same1, other, same2});
    const auto effects = current.getSameEffectsOfSelectedObjects(*focus, head);
    // The results follow the selection order and leave out both the focus object itself and the
    // object with the other effect.
    EXPECT_EQ(effects, (std::vector<Scene::EffectRef>{same1->effects[0], same2->effects[0]}));
    const auto pairs = current.getSameEffectObjectsOfSelectedObjects(*focus, head);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[1].first, same2);
    const auto types = current.getSameTypeObjectsOfSelectedObjects(*focus);
    ASSERT_EQ(types.size(), 2u);
    EXPECT_EQ(types[0].first, same1);
    // The type query compares whole objects, so its pairs carry no effect.
    EXPECT_EQ(types[0].second, nullptr);
    // An effect of another object: not in `focus`, nothing.
    EXPECT_TRUE(current.getSameEffectsOfSelectedObjects(*focus, *same1->effects[0]).empty());
    // The installed bridge answers the same.
    Effect::EditCommandAccess* bridge = Effect::getEditCommandAccess();
    ASSERT_NE(bridge, nullptr);
    EXPECT_EQ(bridge->getSameEffectObjectsOfSelectedObjects(*focus, *focus->effects[0]).size(), 2u);
}

// The render side on its own thread: it holds the edit lock shared while it hands the image over.
class ThreadedFrames final : public Edit::FrameImageAccess {
public:
    explicit ThreadedFrames(Edit::EditLock& lock) : lock_(lock) {}
    ~ThreadedFrames() override {
        // Destroying a joinable std::thread ends the process, so a test that returns early still
        // has to be joined here. After join() there is nothing left to do.
        if (thread_.joinable())
            thread_.join();
    }
    // Returns at once. The image arrives later through done, on the other thread.
    bool requestFrame(std::int32_t, bool alpha, Done done) override {
        thread_ = std::thread([this, alpha, done = std::move(done)] {
            lock_.lockShared();
            {
                // The mutex guards only the two flags and is released at the end of this block,
                // before the image is handed over.
                std::unique_lock hold(mutex_);
                held_ = true;
                changed_.notify_all();
                // Hands over only once the main thread is on its way into an edit.
                changed_.wait(hold, [this] { return editing_; });
            }
            auto image = std::make_shared<Media::ImageBuffer>(alpha ? 87u : 88u, 3u, 2u);
            // pitch * 2 covers both rows with any padding they have.
            std::fill(image->pixels.data(), image->pixels.data() + image->pitch * 2, std::uint8_t{0x40});
            // done runs while the shared lock is still held and the main thread may be blocked in
            // beginEdit. If the receiver waited for the main thread here, neither thread could go
            // on.
            done(std::move(image));
            lock_.unlockShared();
        });
        return true;
    }
    void waitHeld() {
        std::unique_lock hold(mutex_);
        changed_.wait(hold, [this] { return held_; });
    }
    void startEditing() {
        std::lock_guard hold(mutex_);
        editing_ = true;
        changed_.notify_all();
    }
    void join() { thread_.join(); }

private:
    Edit::EditLock& lock_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool editing_ = false;
};

TEST_F(SceneOperations, FrameCopyWhileAnEditWaitsForTheLock) {
    for (const bool alpha : {true, false}) {
        SCOPED_TRACE(alpha);
        ThreadedFrames frames(edit().getLock());
        Edit::setFrameImageAccess(&frames);
        ASSERT_TRUE(edit().copyFrameImage(alpha));
        // Without this wait the edit could take the lock before the render side does, and the two
        // would never compete for it.
        frames.waitHeld();
        // The signal has to come before beginEdit, since this thread can't send it once it is
        // blocked on the lock.
        frames.startEditing();
        {
            // Waits for the render side's shared hold; the render side must not wait for this thread.
            Edit::EditScope scope = edit().beginEdit();
        }
        // After the join, done has returned and the shared hold is gone, so the access can be
        // removed before frames is destroyed at the end of this pass.
        frames.join();
        Edit::setFrameImageAccess(nullptr);
        // The clipboard is read only after pending loop work has run.
        loop->processPending();

        std::vector<std::uint8_t> bitmap;
        ASSERT_TRUE(System::Clipboard::getImage(bitmap));
        System::BitmapInfoHeader header;
        ASSERT_GE(bitmap.size(), sizeof header);
        // Copied out because the byte vector starts with the header but isn't an object of that
        // type.
        std::memcpy(&header, bitmap.data(), sizeof header);
        EXPECT_EQ(header.width, 3);
        EXPECT_EQ(header.height, 2);
        EXPECT_EQ(header.bitCount, alpha ? 32 : 24);
        // Bitmap rows are padded to four bytes: at 24 bits, 3 pixels take 9 bytes and become 12,
        // the same as 3 pixels at 32 bits. The size alone can't tell the two forms apart, so the
        // bit count is checked as well.
        EXPECT_EQ(bitmap.size(), sizeof header + System::BitmapInfoHeader::rowBytes(3, header.bitCount) * 2);
    }
    EXPECT_FALSE(edit().copyFrameImage(true)); // no render side
}

} // namespace SceneOperationsTests
