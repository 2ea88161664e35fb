// The alias commands through the edit service with its real services and the registry: placing object
// and effect aliases, saving them (the name and overwrite questions scripted), the names refused before
// any file is touched and the alias list rebuilt after a save.

#include "CommandKit.h"
#include "ScriptedDialogs.h"
#include "core/file/File.h"
#include "edit/EffectManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Edit::Object;
namespace Command = Edit::EditCommand;
using Strings = std::vector<std::string>;

// The helpers reach alias files by their name inside aliasFolder, so a test can compare the bytes
// a save wrote with what the registry lists afterwards.
class AliasCommandTest : public ::Test::DialogCommandTest {
protected:
    std::string aliasPath(const std::string& name) { return aliasFolder + "/" + name; }
    // Binary mode keeps the \r\n pairs that the tests compare literally. A file that cannot be
    // opened reads as an empty string.
    static std::string read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), {});
    }
    // Puts a hand-written alias on disk without going through the save command. The temporary
    // stream is destroyed at the end of the statement, so the file is closed before a load command
    // opens it.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(aliasPath(name), std::ios::binary) << text;
    }
    // "name.extension label" of every alias define the registry holds.
    Strings aliases() {
        // The space before the label is added even when the label is empty, so such an entry ends
        // in a space, as in "ぼかし済.effect ".
        Strings list;
        for (const auto& define : registry().aliasList())
            list.push_back(define->getName() + "." + define->extension + " " + define->label);
        return list;
    }

};

TEST_F(AliasCommandTest, NamesThatCannotBeFilesAreRefused) {
    // One dot or a space inside a name passes, but two dots in a row are refused even in the
    // middle of it. Both kinds of slash and the control characters tab and 0x7f are refused too.
    const struct {
        const char* name;
        bool valid;
    } cases[] = {{"", false},       {"a/b", false},   {"a\\b", false}, {"..", false},  {"x..y", false},
                 {"tab\there", false}, {"\x7f", false}, {"エイリアス", true}, {"a.b c", true}, {"-1", true}};
    for (const auto& entry : cases)
        EXPECT_EQ(Command::isValidAliasName(entry.name), entry.valid) << entry.name;

    auto object = place(0, 0, 9);
    select({object});
    // The scripted dialog hands the bad name straight to the command, so the refusal has to come
    // from the save itself.
    dialogs.aliases = {{"../outside", "加工"}};
    Command::saveObjectAlias();
    EXPECT_EQ(dialogs.calls.back(), "error エイリアスの保存に失敗しました");
    // Joined to the folder, this name would resolve to a file next to aliasFolder, so that is
    // where the test looks for a stray write.
    EXPECT_FALSE(std::filesystem::exists(aliasFolder + "/../outside.object"));
    EXPECT_TRUE(aliases().empty());
}

TEST_F(AliasCommandTest, SavingSeveralObjectsWritesGroupsAndOverwriteAsks) {
    auto a = place(2, 0, 9);
    auto b = place(3, 10, 19);
    auto c = place(4, 20, 29);
    auto group = std::make_shared<Edit::Group>();
    a->setGroup(group);
    b->setGroup(group);
    select({a, b, c});
    dialogs.aliases = {{"三つ", "加工"}};
    Command::saveObjectAlias();
    const std::string text = read(aliasPath("三つ.object"));
    // Several objects are saved as numbered sections, each with its layer and frames. The first
    // keeps layer 2, where it stands in the scene.
    EXPECT_NE(text.find("[0]\r\nlayer=2\r\nframe=0,9\r\n"), std::string::npos) << text;
    // The group line is the last one before the object's first effect section. Both members carry
    // the same number, which is how a load can tell that they belong together.
    EXPECT_NE(text.find("group=1\r\n[0.0]"), std::string::npos) << text;
    EXPECT_NE(text.find("group=1\r\n[1.0]"), std::string::npos) << text;
    // The search starts at the third object's section, because the two before it do contain group
    // lines.
    EXPECT_EQ(text.find("group", text.find("[2]")), std::string::npos) << text;
    EXPECT_EQ(aliases(), Strings{"三つ.object 加工"});

    // Cancel on the overwrite question asks for the name again; OK writes over it.
    dialogs.calls.clear();
    select({c});
    // Two answers are needed, since declining the overwrite opens the name dialog a second time.
    // That second dialog starts with the name typed before, shown in the brackets.
    dialogs.aliases = {{"三つ", "加工"}, {"三つ", "カスタムオブジェクト"}};
    dialogs.confirms = {false, true};
    Command::saveObjectAlias();
    EXPECT_EQ(dialogs.calls, (Strings{"alias オブジェクト []",
                                      "confirm 同名のエイリアスが存在しています\n上書きしますか？",
                                      "alias オブジェクト [三つ]",
                                      "confirm 同名のエイリアスが存在しています\n上書きしますか？"}));
    // rfind with position 0 matches only at the start, so this is a prefix test. A lone object
    // goes under [Object] with no layer line and keeps its scene frames 20,29.
    EXPECT_EQ(read(aliasPath("三つ.object")).rfind("[Object]\r\nframe=20,29\r\n", 0), 0u);
    // Overwriting leaves one entry for the name, now with the new label.
    EXPECT_EQ(aliases(), Strings{"三つ.object カスタムオブジェクト"});
}

TEST_F(AliasCommandTest, SingleAliasLandsAfterTheBlockerAndWholeObjectHasZoomLength) {
    auto source = place(0, 100, 149);
    dialogs.aliases = {{"全体", ""}};
    Command::saveOneObjectAlias(source);
    // With no frame line the file holds no length, so the load below has to work one out from the
    // zoom.
    EXPECT_EQ(read(aliasPath("全体.object")).find("frame="), std::string::npos);

    // Covers the requested frame 10, which pushes the loaded object to frame 30, the first one
    // free.
    place(1, 0, 29);
    log->entries.clear();
    Command::loadObjectAlias(aliasPath("全体.object"), 1, 10);
    // The log gives the frame that was asked for, 10, not the 30 where the object ends up.
    EXPECT_EQ(infoLines(), Strings{"Edit::EditCommand::loadObjectAlias: load object [" + aliasPath("全体.object") +
                                   "] layer=1 frame=10"});
    const auto& objects = scene().getLayer(1).objects;
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[1]->start, 30);
    EXPECT_EQ(objects[1]->end, 30 + 800000 / scene().displayZoom.get());
    EXPECT_EQ(scene().focusObject, objects[1]);
    EXPECT_EQ(records(), Strings{"create"});
}

TEST_F(AliasCommandTest, BlockedGroupMovesAsABlockAndFocusesItsFirst) {
    // Two objects on neighbouring layers, the second starting 5 frames after the first. The load
    // has to keep both offsets.
    write("組.object", "[0]\r\nlayer=0\r\nframe=0,9\r\n[0.0]\r\neffect.name=試験数値入力\r\n"
                       "[1]\r\nlayer=1\r\nframe=5,19\r\n[1.0]\r\neffect.name=試験数値入力\r\n");
    place(3, 20, 39);
    Command::loadObjectAlias(aliasPath("組.object"), 2, 10);
    // Loaded at layer 2, frame 10, the pair would cover 2:10..19 and 3:15..29, and the second hits
    // the blocker at 20..39. It must start at 40, a shift of 25, and the first moves by the same
    // 25 to 35..44.
    EXPECT_EQ(layout(), "2:35..44 3:20..39 3:40..54 ");
    ASSERT_TRUE(scene().focusObject);
    EXPECT_EQ(scene().focusObject->layerIndex, 2);
    EXPECT_EQ(records(), (Strings{"create", "create"}));

    // A refused file changes nothing and leaves no step.
    write("壊.object", "[Object]\r\nframe=0,9\r\n");
    const std::size_t steps = stepCount();
    const std::string before = savedText();
    Command::loadObjectAlias(aliasPath("壊.object"), 5, 0);
    EXPECT_EQ(savedText(), before);
    EXPECT_EQ(stepCount(), steps);
    EXPECT_TRUE(std::any_of(log->entries.begin(), log->entries.end(),
                            [](const auto& entry) { return entry.level == "ERROR"; }));
}

TEST_F(AliasCommandTest, AGroupBlockedToTheLastFrameNumberFailsInsteadOfWaiting) {
    write("組.object", "[0]\r\nlayer=0\r\nframe=0,9\r\n[0.0]\r\neffect.name=試験数値入力\r\n");
    // The blocker ends on the largest int32 value, so no later frame exists to move the group to.
    // The search has to stop with an error and must not overflow or go round forever.
    place(3, 0, INT32_MAX);
    const std::size_t steps = stepCount();
    const std::string before = savedText();
    Command::loadObjectAlias(aliasPath("組.object"), 3, 10);
    EXPECT_EQ(savedText(), before);
    EXPECT_EQ(stepCount(), steps);
    EXPECT_TRUE(std::any_of(log->entries.begin(), log->entries.end(), [](const auto& entry) {
        // The message is matched as well as the level, so that some other failure of the load does
        // not pass for this one.
        return entry.level == "ERROR" && entry.text.find("invalid frame number list.") != std::string::npos;
    }));
}

TEST_F(AliasCommandTest, EffectAliasBeforeAnEffectOnThreeObjectsWithReplace) {
    std::vector<std::shared_ptr<Object>> objects;
    for (int layer = 0; layer < 3; ++layer) {
        objects.push_back(place(layer, 0, 9));
        // Leaves the filter at the end of each stack, where it serves as the reference effect for
        // both loads below.
        Edit::EffectManager(*objects.back()).setEffectByName(::Test::NumberFilter::kName);
    }
    dialogs.aliases = {{"ぼかし済", ""}};
    auto blur = place(5, 0, 9, "ぼかし");
    Command::saveEffectAlias(blur->effects.front());
    EXPECT_EQ(read(aliasPath("ぼかし済.effect")).rfind("[Effect.0]\r\n", 0), 0u);

    select(objects);
    const std::string before = savedText();
    // The reference effect belongs to the first object only, yet the alias must land before the
    // matching filter in all three selected objects.
    Command::loadEffectAlias(objects[0], aliasPath("ぼかし済.effect"), objects[0]->effects.back().get(), false);
    // One record per object, all in a single undo step.
    EXPECT_EQ(records(), (Strings{"effect", "effect", "effect"}));
    for (const auto& object : objects) {
        EXPECT_STREQ(object->effects[object->effects.size() - 2]->name, "ぼかし");
        EXPECT_STREQ(object->effects.back()->name, ::Test::NumberFilter::kName);
    }
    expectUndoRedo(before);
    // With the last argument true the alias takes the place of the reference effect, so the filter
    // is no longer at the end.
    Command::loadEffectAlias(objects[0], aliasPath("ぼかし済.effect"), objects[0]->effects.back().get(), true);
    for (const auto& object : objects)
        EXPECT_STREQ(object->effects.back()->name, "ぼかし");

    // Through the registry's alias entry, as the effect menus add it.
    ASSERT_EQ(aliases(), Strings{"ぼかし済.effect "});
    const std::size_t count = objects[1]->effects.size();
    // front() relies on the assertion above, which stops the test unless the list holds exactly
    // one entry.
    registry().aliasList().front()->addToObject(*objects[1], nullptr, 0);
    EXPECT_EQ(objects[1]->effects.size(), count + 1);
}

} // namespace
