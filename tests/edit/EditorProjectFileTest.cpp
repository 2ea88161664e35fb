// A project of the built-in effects as the editor builds it: loading keeps every item, so the file
// saved after a load holds the same bytes, and a load that replaces the model leaves no effect behind.

#include "EditEffects.h"
#include "EditorProject.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class EditorProjectFileTest : public ::Test::EditRegistry {
protected:
    ::Test::TempFolder folder;
};

TEST_F(EditorProjectFileTest, LoadedBuiltinEffectsSaveToTheSameBytes) {
    const std::string first = folder / "first.tvp2";
    {
        Edit::Project project;
        ::Test::fillEditorProject(project, 48, 20);
        project.saveProjectFile(first);
        project.clear();
    }
    const std::string text = ::Test::readBytes(first);
    // The moving keys, a grouped object and a text with its own value are in the file as written.
    EXPECT_NE(text.find("X=0.00,100.00,200.00,300.00,直線移動,0\r\n"), std::string::npos);
    EXPECT_NE(text.find("frame=0,30,60,89\r\ngroup=1\r\n"), std::string::npos);
    EXPECT_NE(text.find("=Title 2\r\n"), std::string::npos);

    Edit::Project loaded;
    EXPECT_EQ(loaded.loadProjectFile(first), 0);
    const std::string second = folder / "second.tvp2";
    loaded.saveProjectFile(second);
    EXPECT_EQ(::Test::readBytes(second), text);

    // Loaded effects hold their moving keys and share their item names with the registry's prototypes.
    const std::shared_ptr<Edit::Object> object = loaded.findScene(0)->getLayer(0).objects.at(0);
    Effect::EffectItem* x = object->effects.at(1)->findItem("X");
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->toString(), "0.00,100.00,200.00,300.00,直線移動,0");
    const std::shared_ptr<Effect::EffectBase> fresh = registry().createEffect(object->effects.at(1)->name);
    EXPECT_EQ(&fresh->findItem("X")->name, &x->name);
}

} // namespace
