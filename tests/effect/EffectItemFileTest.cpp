// File, folder, figure, mask and media file items: expanded paths, switching between a named source
// and a file, and their text forms with figures and scenes.

#include "effect/item/EffectItemFile.h"

#include "core/file/File.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

using namespace Effect;

namespace {

// Stands in for the project's scenes.
class Scenes : public SceneAccess {
public:
    // Registers itself for its whole lifetime, so a test declares it before the items that look
    // scenes up. The destructor clears the pointer, leaving no dangling object for later tests.
    Scenes() { setSceneAccess(this); }
    ~Scenes() override { setSceneAccess(nullptr); }
    bool sceneExists(int32_t id) const override { return names.contains(id); }
    std::string getSceneName(int32_t id) const override {
        auto found = names.find(id);
        return found != names.end() ? found->second : std::string();
    }
    // Walks the map in id order, so the lowest id wins if two scenes share a name. -1 means no
    // match, the same value the items hold when no scene is chosen.
    int32_t findSceneByName(std::string_view name) const override {
        for (const auto& [id, text] : names)
            if (text == name)
                return id;
        return -1;
    }
    std::optional<Cache::SceneInfo> getSceneInfo(int32_t id) const override {
        return names.contains(id) ? std::optional(Cache::SceneInfo{30, 1, 99, 48000}) : std::nullopt;
    }
    // The second name looks like a file name on purpose: it shows which reading wins when a text
    // could be either.
    std::map<int32_t, std::string> names = {{1, "Root"}, {2, "clip.mp4"}};
};

class Figures : public ::testing::Test {
protected:
    void SetUp() override {
        // The options are shared by the figure items through a static setter, so they must be in
        // place before a test constructs an item.
        auto list = EffectItemSelect::SharedList::create(nullptr);
        list->addItem(1, "円");
        list->addItem(2, "四角形");
        EffectItemFigureSelect::setFigureOptionList(list);
    }
    // Drops the static list, so tests outside this fixture don't inherit it.
    void TearDown() override { EffectItemFigureSelect::setFigureOptionList(nullptr); }

    EffectItem::OwnerList owner;
};

TEST(FileItems, PathsAreHeldExpanded) {
    // Expanded through the same path class, so the expected value holds wherever the application
    // data folder is.
    const std::string expanded = System::FileName("%AppData%/a.png").str();
    EffectItem::OwnerList owner;
    EffectItemFile file(owner, "ファイル", EffectItemFile::kAllFileFilter, "%AppData%/a.png");
    EffectItemFolder folder(owner, "フォルダ", "%AppData%/a.png");
    EXPECT_EQ(file.path, expanded);
    EXPECT_EQ(folder.path, expanded);
    file.fromString("");
    EXPECT_EQ(file.toString(), "");
    file.setFilePath("%AppData%/a.png");
    EXPECT_EQ(*file.getFilePath(), expanded);
    file.setFilePath("");
    EXPECT_EQ(file.path, "");
    folder.fromString("/x");
    EXPECT_EQ(folder.toString(), "/x");
    // A folder item offers no file path: reading gives null and setting throws, although its text
    // form can still be changed.
    EXPECT_EQ(folder.getFilePath(), nullptr);
    EXPECT_THROW(folder.setFilePath("/y"), std::runtime_error);
    std::unique_ptr<EffectItem> copy = file.clone();
    EXPECT_TRUE(copy->equals(file));
}

TEST_F(Figures, FigureSelectSwitchesBetweenOptionsAndFiles) {
    // With no default name given, the item starts on the first option, index 1.
    EffectItemFigureSelect figure(owner, "図形", nullptr, EffectItem::ScriptFigureSelect);
    EXPECT_EQ(figure.index, 1);
    EXPECT_EQ(figure.toString(), "円");
    figure.fromString("/f/star.svg");
    // Index -1 marks that a file is in use instead of an option.
    EXPECT_EQ(figure.index, -1);
    EXPECT_EQ(figure.toString(), "/f/star.svg");
    figure.fromString("nodot");
    EXPECT_EQ(figure.path, "/f/star.svg");
    // An empty path is ignored here and the file stays, unlike the plain file item, which it
    // clears.
    figure.setFilePath("");
    EXPECT_EQ(figure.path, "/f/star.svg");
    figure.fromString("四角形");
    EXPECT_EQ(figure.index, 2);
    EXPECT_EQ(figure.path, "");
    // The list has no option 9, so the item goes back to the first one.
    figure.fromFdoString("9", "", "", false);
    EXPECT_EQ(figure.index, 1);
    EXPECT_THROW(EffectItemFigureSelect(owner, "x", "三角"), std::out_of_range);
    EXPECT_EQ(owner.size(), 1u); // the failed item did not list itself
}

TEST_F(Figures, MaskSelectReadsFiguresScenesAndFiles) {
    Scenes scenes;
    EffectItemMaskSelect mask(owner, "マスク");
    EXPECT_EQ(mask.toString(), "円");
    struct Case {
        const char* text;
        int figure, scene;
        const char* path;
        const char* written;
    };
    const Case cases[] = {
        {"四角形", 2, -1, "", "四角形"},
        {"Root", -1, 1, "", "Root"},
        {"clip.mp4", -1, 2, "", "clip.mp4"}, // a scene's name wins over a file
        {"*3", -1, -1, "*3", "*3"},
        {"/m/a.png", -1, -1, "/m/a.png", "/m/a.png"},
        {"nothing", -1, -1, "/m/a.png", "/m/a.png"},
    };
    // One item runs through all the cases, so each starts from the state the previous one left.
    // That is why "nothing", which matches no figure, scene or file, still reads "/m/a.png".
    for (const Case& c : cases) {
        mask.fromString(c.text);
        EXPECT_EQ(mask.figure, c.figure) << c.text;
        EXPECT_EQ(mask.scene, c.scene) << c.text;
        EXPECT_EQ(mask.path, c.path) << c.text;
        EXPECT_EQ(mask.toString(), c.written) << c.text;
    }
    mask.setScene(7); // no such scene: the first figure
    EXPECT_EQ(mask.figure, 1);
    EXPECT_EQ(mask.scene, -1);
    mask.setFilePath("");
    EXPECT_EQ(mask.figure, 1);
}

TEST(MediaFileItems, ReadScenesAndFiles) {
    Scenes scenes;
    EffectItem::OwnerList owner;
    EffectItemMediaFile media(owner, "参照ファイル");
    EXPECT_EQ(media.toString(), "");
    media.fromString("clip.mp4");
    EXPECT_EQ(media.scene, 2);
    EXPECT_EQ(media.path, "");
    EXPECT_EQ(media.toString(), "clip.mp4");
    // A text that is neither a scene name nor taken as a file leaves scene 2 selected.
    media.fromString("nodot");
    EXPECT_EQ(media.scene, 2);
    media.fromString("/v/a.avi");
    EXPECT_EQ(media.scene, -1);
    EXPECT_EQ(media.toString(), "/v/a.avi");
    // Given a non-zero value first, so that the reset to 0 by the empty path can be seen.
    media.mediaLength = 10;
    media.setFilePath("");
    EXPECT_EQ(media.path, "");
    EXPECT_EQ(media.scene, -1);
    EXPECT_EQ(media.mediaLength, 0);
    // Scene 9 doesn't exist, and with no figure to fall back on, unlike the mask item, this one
    // ends up with no scene.
    media.setScene(9);
    EXPECT_EQ(media.scene, -1);
    EffectItemMediaFile other(owner, "x");
    other.setScene(1);
    // The target has no scene at this point, so reading "Root" afterwards proves scene 1 came
    // across.
    media.assign(other);
    EXPECT_TRUE(media.equals(other));
    EXPECT_EQ(media.toString(), "Root");
}

} // namespace
