// A user's session through the commands: objects grouped and renamed, effects added and removed, a
// layer locked and hidden, an object alias and an effect alias saved and loaded into a new scene, an
// undo, then the project saved and read back to the same text, scene by scene.

#include "CommandKit.h"
#include "ScriptedDialogs.h"
#include "core/file/File.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Edit::Object;
namespace Command = Edit::EditCommand;
using Strings = std::vector<std::string>;

class CommandScenario : public ::Test::DialogCommandTest {
protected:
    // The saved text of every scene, by index.
    Strings sceneTexts() {
        Strings texts;
        const std::int32_t current = scene().index;
        for (const auto& each : edit().getProject().getSceneList()) {
            edit().setCurrentScene(each->index);
            texts.push_back(savedText());
        }
        edit().setCurrentScene(current);
        return texts;
    }
};

TEST_F(CommandScenario, GroupRenameEffectsLayersAliasesUndoSaveAndReload) {
    auto lead = place(0, 0, 49);
    auto second = place(1, 10, 59);
    auto single = place(2, 0, 29);

    // Lead and second become a named group with a filter each; the second drops its filter again.
    select({lead, second});
    Command::setGroup();
    dialogs.strings = {std::string("主役")};
    Command::renameObject(lead);
    Command::setEffect(lead, ::Test::NumberFilter::kName, nullptr, false);
    ASSERT_STREQ(second->effects.back()->name, ::Test::NumberFilter::kName);
    Command::removeEffect(second, second->effects.back());
    EXPECT_EQ(::Test::stack(*second), ::Test::stack(*single));

    scene().cursorLayer = 2;
    Command::toggleLockLayer();
    Command::toggleHideLayer();
    EXPECT_TRUE(scene().getLayer(2).properties->lock && scene().getLayer(2).properties->hide);
    EXPECT_EQ(stepCount(), 6u);

    // The pair as an object alias, the lead's filter as an effect alias; both show in the registry.
    dialogs.aliases = {{"二人組", "加工"}, {"数値だけ", ""}};
    Command::saveObjectAlias();
    Command::saveEffectAlias(lead->effects.back());
    Strings names;
    for (const auto& define : registry().aliasList())
        names.push_back(define->getName() + "." + define->extension + " " + define->label);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (Strings{"二人組.object 加工", "数値だけ.effect "}));
    EXPECT_FALSE(std::any_of(dialogs.calls.begin(), dialogs.calls.end(),
                             [](const std::string& call) { return call.rfind("error", 0) == 0; }));

    std::ifstream file(aliasFolder + "/二人組.object", std::ios::binary);
    const std::string aliasText(std::istreambuf_iterator<char>(file), {});
    EXPECT_NE(aliasText.find("[0]\r\nlayer=0\r\nframe=0,49\r\nname=主役\r\ngroup=1\r\n"), std::string::npos)
        << aliasText;

    // Into a new scene: the pair at layer 3 from frame 100, in a group of its own; then the effect alias
    // onto the single object placed there, which the undo takes back.
    const std::int32_t first = scene().index;
    edit().updateScene(1);
    ASSERT_EQ(scene().index, 1);
    place(3, 90, 105);
    Command::loadObjectAlias(aliasFolder + "/二人組.object", 3, 100);
    EXPECT_EQ(layout(), "3:90..105 3:106..155 4:116..165 ");
    const auto& placed = scene().getLayer(3).objects.back();
    ASSERT_TRUE(placed->getGroup());
    EXPECT_EQ(placed->getGroup(), scene().getLayer(4).objects.front()->getGroup());
    EXPECT_NE(placed->getGroup(), lead->getGroup());
    EXPECT_EQ(::Test::stack(*placed), ::Test::stack(*lead));

    auto target = place(6, 0, 9);
    const std::string beforeEffect = savedText();
    select({target});
    Command::loadEffectAlias(target, aliasFolder + "/数値だけ.effect", nullptr, false);
    EXPECT_STREQ(target->effects.back()->name, ::Test::NumberFilter::kName);
    undo().undo();
    EXPECT_EQ(savedText(), beforeEffect);

    // Saved, closed and read back: every scene reads as it did.
    edit().setCurrentScene(first);
    const Strings texts = sceneTexts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find("主役"), std::string::npos);
    const std::string path = appData() + "/session.tvp2";
    ASSERT_TRUE(edit().saveProject(path, false));
    edit().clearProject();
    ASSERT_TRUE(edit().loadProject(path, true, true, false));
    EXPECT_EQ(sceneTexts(), texts);
}

} // namespace
