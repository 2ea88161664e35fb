// Legacy object files imported as new scenes through the edit service: a sample file against its
// expected scene text, layers and frames, chains, skipped objects, failed imports, script effect names
// and the movement-mode conversion the service installs in number items.

#include "edit/ProjectConvert.h"

#include "CommandKit.h"
#include "core/text/String.h"
#include "tests/core/FailureText.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using Edit::ProjectConvert;

// A complete header. Rows that test a faulty one write their own.
constexpr const char* kHeader = "[fendra]\nwidth=640\nheight=360\nrate=24\nscale=1\n";
// Shown when the scene was imported but objects were left out.
constexpr const char* kPartialFailure = "一部のオブジェクトの読み込みに失敗しました";
// Shown when the import as a whole failed and no scene was added.
constexpr const char* kSceneFailure = "シーンの読み込みに失敗しました";

// Imports run through the real edit service, and their outcome is read from the current scene, the
// posted error boxes and the log. The conversion tables are filled here, so the expected names
// below depend on these entries.
class ProjectConvertTest : public ::Test::CommandTest {
protected:
    void SetUp() override {
        CommandTest::SetUp();
        if (IsSkipped())
            return;
        System::IniFile& conf = Setting::SettingService::Get()->effectFile;
        conf.getValue("OldScript.trackmode", "1").text = "直線移動";
        conf.getValue("OldScript.trackmode", "2").text = "補間移動";
        conf.getValue("OldScript.trackmode", "3").text = "瞬間移動";
        // Names the mode number that counts as single-section, here 3. A movement with that mode
        // gets flag 4 in the converted text.
        conf.getValue("OldScript.trackmode", "SingleSection").text = "3";
        // The full-width tilde of this key reaches the import only through CP932, not plain Shift_JIS.
        conf.getValue("OldScript.アニメーション効果", "揺れ～").text = "座標";
        // Script effects are looked up by the legacy kind as the section and the script's name or
        // type number as the key. This entry serves type=2.
        conf.getValue("OldScript.カスタムオブジェクト", "2").text = ::Test::NumberFilter::kName;
        conf.getValue("OldScript.図形", "color").text = "色";
        conf.getValue("OldScript.テキスト", "text").text = "テキスト";
        // Plain legacy effect names are translated through the section without a suffix.
        conf.getValue("OldScript", "旧フィルタ").text = ::Test::NumberFilter::kName;
    }

    // A legacy file in the test's folder: the UTF-8 text in CP932 with CR LF line ends.
    std::string legacyFile(const std::string& name, const std::string& text) {
        std::string crlf;
        // The carriage returns are added while the text is still UTF-8, where a line feed byte is
        // never part of a longer character.
        for (char c : text) {
            if (c == '\n')
                crlf += '\r';
            crlf += c;
        }
        const std::string path = folder / name;
        ::Test::writeBytes(path, System::String::utf8ToAnsi(crlf));
        return path;
    }

    // The error boxes posted so far, shown now.
    std::vector<std::string> boxes() {
        // Error boxes are posted to the loop, so it has to run before the log can show them.
        loop->processPending();
        return log->errorBoxes();
    }

    // The WARN texts of skipped object sections.
    std::vector<std::string> skipped() {
        std::vector<std::string> texts;
        for (const ::Test::LogEntry& entry : log->entries)
            if (entry.level == "WARN" && entry.place == "Edit::ProjectConvert::loadSceneFromFdo")
                texts.push_back(entry.text.substr(0, entry.text.find('\n')));
        return texts;
    }

    static std::string keys(const Edit::Object& object, std::size_t effect, const char* item) {
        // A missing item becomes a text that no expectation matches, so the test fails with a
        // readable message instead of following a null pointer.
        Effect::EffectItem* found = object.effects.at(effect)->findItem(item);
        return found != nullptr ? found->toString() : "(none)";
    }

    ::Test::TempFolder folder;
};

// A filter-effect object of the test's number filter over the 1-based frames, its "量" given.
std::string filterObject(int n, int layer, int start, int end, const std::string& extra,
                         const std::string& amount = "10") {
    // Section [n] holds the placement and [n.0] the first effect. The extra keys go in between and
    // so belong to the object. overlay=1 is written each time, because a filter without it is
    // refused.
    const std::string name = std::to_string(n);
    return "[" + name + "]\nlayer=" + std::to_string(layer) + "\nstart=" + std::to_string(start) +
           "\nend=" + std::to_string(end) + "\noverlay=1\n" + extra + "[" + name +
           ".0]\n_name=" + ::Test::NumberFilter::kName + "\n量=" + amount + "\n";
}

TEST_F(ProjectConvertTest, SampleFileImportsIntoTheExpectedScene) {
    ::Test::Listener listener;
    std::vector<int> sceneEvents;
    listener.listen(Event::EventService::Get()->changeScene,
                    [&](int index) { sceneEvents.push_back(index); });

    // The project already has scene 0, so the import takes index 1, becomes the displayed scene
    // and announces the change once.
    ASSERT_TRUE(edit().createSceneFromFdo(std::string(TAVRIN2_TEST_LEGACY_DIR) + "/legacy-sample.fdo"));
    EXPECT_EQ(edit().getCurrentScene()->index, 1);
    EXPECT_EQ(edit().getProject().displayScene, 1);
    EXPECT_EQ(sceneEvents, std::vector<int>{1});
    const std::string expected =
        ::Test::readBytes(std::string(TAVRIN2_TEST_LEGACY_DIR) + "/legacy-sample.expected");
    // Comparing the whole saved text covers what the single checks below do not name.
    EXPECT_EQ(savedText(), expected);
    EXPECT_EQ(boxes(), std::vector<std::string>{kPartialFailure}); // the filter object, once
    EXPECT_EQ(skipped(), std::vector<std::string>{"object section 2 skipped. (filter object not support"});
    bool logged = false;
    for (const ::Test::LogEntry& entry : log->entries)
        logged |= entry.level == "INFO" && entry.place == "Edit::EditService::updateScene" &&
                  entry.text == "set current scnene [legacy-sample](1)";
    EXPECT_TRUE(logged);

    // The chained pieces are one object, with the group of its first piece kept for the text.
    const Edit::Scene& scene = *edit().getCurrentScene();
    // The size is asserted first because the next lines take the object by index.
    ASSERT_EQ(scene.getLayer(0).objects.size(), 1u);
    const Edit::Object& joined = *scene.getLayer(0).objects[0];
    EXPECT_EQ(joined.boundaries, std::vector<std::int32_t>{30});
    EXPECT_FALSE(joined.camera);
    EXPECT_EQ(joined.getGroup(), scene.getLayer(2).objects.at(0)->getGroup());

    // A second import takes the next index and goes after it in the display order.
    ASSERT_TRUE(edit().createSceneFromFdo(std::string(TAVRIN2_TEST_LEGACY_DIR) + "/legacy-sample.fdo"));
    EXPECT_EQ(edit().getCurrentScene()->index, 2);
    EXPECT_GT(edit().getCurrentScene()->displayOrder, edit().getProject().findScene(1)->displayOrder);
}

TEST_F(ProjectConvertTest, ObjectsLandZeroBasedAndChainsJoinOnlyRightAfterThePieceBefore) {
    // Piece 3 leaves frame 51 free, piece 4 starts right after piece 3 but on another layer, and
    // piece 5 follows piece 4 directly but has no chain key. Each of them breaks one condition for
    // joining.
    const std::string path =
        legacyFile("chains.fdo",
                   std::string(kHeader) +
                       filterObject(0, 1, 1, 30, "chain=1\ngroup=5\n", "10,20,65") + // a first piece: alone
                       filterObject(1, 1, 31, 40, "chain=1\n", "30,40,65") +         // joins 0: one boundary
                       filterObject(2, 1, 41, 50, "chain=1\n", "50,60,1") +          // joins again: two
                       filterObject(3, 1, 52, 60, "chain=1\n") +                     // a gap: alone
                       filterObject(4, 2, 61, 70, "chain=1\ngroup=5\ncamera=0\n") +  // another layer: alone
                       filterObject(5, 2, 71, 80, "group=7\n"));
    ASSERT_TRUE(edit().createSceneFromFdo(path));
    // Legacy layers and frames count from 1, so layer 1 with 1..50 becomes layer 0 with 0..49.
    EXPECT_EQ(layout(), "0:0..49 0:51..59 1:60..69 1:70..79 ");
    EXPECT_TRUE(boxes().empty());
    const Edit::Scene& scene = *edit().getCurrentScene();
    const Edit::Object& chain = *scene.getLayer(0).objects[0];
    // Boundaries count from the object's start: the second piece begins 30 frames in, the third
    // 40.
    EXPECT_EQ(chain.boundaries, (std::vector<std::int32_t>{30, 40}));
    // Each join keeps the value the object had at its end and takes the piece's end value.
    EXPECT_EQ(keys(chain, 0, "量"), "10,20,40,60,直線移動,1"); // the first piece's movement
    EXPECT_EQ(keys(*scene.getLayer(0).objects[1], 0, "量"), "10");
    const Edit::Object& other = *scene.getLayer(1).objects[0];
    EXPECT_FALSE(other.camera);
    EXPECT_TRUE(chain.camera);
    EXPECT_EQ(other.getGroup(), chain.getGroup());
    // The comparison above would also hold for two missing groups, so the group must exist. Equal
    // numbers in a file mean one group, 5 differs from 7, and no number means none.
    ASSERT_TRUE(chain.getGroup());
    EXPECT_NE(scene.getLayer(1).objects[1]->getGroup(), chain.getGroup());
    EXPECT_EQ(scene.getLayer(0).objects[1]->getGroup(), nullptr);
}

TEST_F(ProjectConvertTest, ObjectsThatCannotBeReadAreSkippedAndReportedOnce) {
    struct Row {
        const char* what;
        std::string section; // object section 1, after a good object 0 on layer 1 over 1 .. 10
        const char* reason;  // empty: imported
    };
    // Imported in each row, so the scene holds one object when the tested section is refused and
    // two when it is taken.
    const std::string good = filterObject(0, 1, 1, 10, "");
    // The keys go to the object section, while text appended to the result lands in the effect
    // section, as the script rows do with name= and type=.
    auto effect = [](const std::string& name, const std::string& keys = "") {
        return "[1]\nlayer=3\nstart=1\nend=5\n" + keys + "[1.0]\n_name=" + name + "\n";
    };
    // Refused and accepted neighbours stand together to pin the limits: layer 10001 against 10000,
    // and start 10 against 11 after an object that ends at 10. A chain piece starting at 5 does
    // not follow directly, so it is treated as an ordinary object and overlaps.
    const Row rows[] = {
        {"layer 0", filterObject(1, 0, 1, 5, ""), "invalid layer index."},
        {"layer below 0", filterObject(1, -4, 1, 5, ""), "invalid layer index."},
        {"past the layer limit", filterObject(1, 10001, 1, 5, ""), "invalid layer index."},
        {"the last layer", filterObject(1, 10000, 1, 5, ""), ""},
        {"start 0", filterObject(1, 2, 0, 5, ""), "invalid frame number list."},
        {"end before start", filterObject(1, 2, 6, 5, ""), "invalid frame number list."},
        {"one frame", filterObject(1, 2, 5, 5, ""), ""},
        {"no end", "[1]\nlayer=2\nstart=1\n[1.0]\n_name=試験数値フィルタ\n", "ini file parameter undefined."},
        {"overlap", filterObject(1, 1, 10, 20, ""), "object overlap"},
        {"right after", filterObject(1, 1, 11, 20, ""), ""},
        {"a chain piece over the object before", filterObject(1, 1, 5, 20, "chain=1\n"), "object overlap"},
        {"no effect", "[1]\nlayer=2\nstart=1\nend=5\n", "no effect defined."},
        {"unknown effect", effect("無い効果"), "not found effect."},
        {"legacy name of effect.conf", effect("旧フィルタ", "overlay=1\n"), ""},
        {"filter without overlay", effect("ぼかし"), "filter object not support"},
        {"filter with overlay", effect("ぼかし", "overlay=1\n"), ""},
        {"camera filter without overlay", effect("並行光源(カメラ制御)"), ""},
        {"input", effect("図形"), ""},
        {"script name", effect("アニメーション効果", "overlay=1\n") + "name=ぼかし\n", ""},
        {"script type", effect("カスタムオブジェクト", "overlay=1\n") + "type=2\n", ""},
        {"script type not mapped", effect("カメラ効果", "overlay=1\n") + "type=2\n",
         "ini file parameter undefined."},
        {"chain not a number", filterObject(1, 2, 1, 5, "chain=x\n"),
         "ini file parameter invalid format(int)."},
    };
    int n = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Boxes and skip messages are read from the log, so those of the previous row have to go.
        log->entries.clear();
        const std::string path =
            legacyFile("row" + std::to_string(n++) + ".fdo", kHeader + good + row.section);
        // A refused object does not fail the import: the call still returns true and the box
        // reports the loss.
        ASSERT_TRUE(edit().createSceneFromFdo(path));
        // Scenes of earlier rows stay in the project. The import makes its own scene current, so
        // the count covers this row alone.
        const Edit::Scene& scene = *edit().getCurrentScene();
        std::size_t objects = 0;
        for (const auto& layer : scene.layers)
            objects += layer->objects.size();
        const bool imported = std::string(row.reason).empty();
        EXPECT_EQ(objects, imported ? 2u : 1u);
        if (imported) {
            EXPECT_TRUE(boxes().empty());
            continue;
        }
        EXPECT_EQ(boxes(), std::vector<std::string>{kPartialFailure});
        const std::vector<std::string> reasons = skipped();
        ASSERT_EQ(reasons.size(), 1u);
        // Only the beginning is compared, because the reasons in the table leave out what follows
        // them, such as the closing parenthesis.
        EXPECT_TRUE(reasons[0].starts_with(std::string("object section 1 skipped. (") + row.reason))
            << reasons[0];
    }
    // A piece refused by the chain check still overlaps; one after the joined range does not.
    const std::string path =
        legacyFile("after-join.fdo", kHeader + good + filterObject(1, 1, 11, 20, "chain=1\n") +
                                         filterObject(2, 1, 15, 25, "") + filterObject(3, 1, 21, 25, ""));
    log->entries.clear();
    ASSERT_TRUE(edit().createSceneFromFdo(path));
    // The join turns 1..10 and 11..20 into 0..19. Section 2 starts at 14 and overlaps the joined
    // part, section 3 starts at 20 and fits.
    EXPECT_EQ(layout(), "0:0..19 0:20..24 ");
    EXPECT_EQ(skipped(), std::vector<std::string>{"object section 2 skipped. (object overlap)"});
}

TEST_F(ProjectConvertTest, ScenesAreNamedAfterTheFileAndFailedImportsLeaveNoScene) {
    // The name is the part after the last backslash without its last extension, so earlier dots
    // stay in it.
    const struct {
        const char* file;
        const char* name;
    } names[] = {
        {"夜.part.2.fdo", "夜.part.2"},
        {"plain", "plain"},
        {".fdo", "Scene1"}, // no base name: the index's default name
        {"a\\b.fdo", "b"},
    };
    for (const auto& row : names) {
        SCOPED_TRACE(row.file);
        const std::string path = legacyFile(row.file, std::string(kHeader) + filterObject(0, 1, 1, 5, ""));
        ASSERT_TRUE(edit().createSceneFromFdo(path));
        const std::shared_ptr<Edit::Scene> scene = edit().getCurrentScene();
        EXPECT_EQ(scene->name, row.name);
        EXPECT_EQ(scene->videoWidth, 640);
        EXPECT_EQ(scene->videoRate, 24);
        // The header gives no audio rate, so this is the value a scene gets without one.
        EXPECT_EQ(scene->audioRate, 48000);
        // Drop it again so that the next one takes index 1 too.
        Edit::EditScope scope = edit().beginEdit();
        scope.notifyScene = true;
        // Scene 0 becomes current before scene 1 is deleted, so the project does not point at a
        // scene that is gone.
        edit().setCurrentScene(0);
        edit().getProject().deleteScene(1);
    }

    // A fault in the header fails the whole import, unlike a fault in an object, which costs that
    // object alone.
    const struct {
        const char* what;
        std::string text; // empty: no file
    } failures[] = {
        {"no header", filterObject(0, 1, 1, 5, "")},
        {"an empty header", "[fendra]\n" + filterObject(0, 1, 1, 5, "")},
        {"no height", "[fendra]\nwidth=640\nrate=24\nscale=1\n"},
        {"a width that is no number", "[fendra]\nwidth=x\nheight=360\nrate=24\nscale=1\n"},
        {"missing file", ""},
    };
    int n = 0;
    for (const auto& row : failures) {
        SCOPED_TRACE(row.what);
        log->entries.clear();
        const std::string path = row.text.empty()
                                     ? folder / "missing.fdo"
                                     : legacyFile("bad" + std::to_string(n++) + ".fdo", row.text);
        // After a failure the project is as before: one scene, still current, and a single box
        // with the scene message and not the partial one.
        EXPECT_FALSE(edit().createSceneFromFdo(path));
        EXPECT_EQ(edit().getProject().scenes.size(), 1u);
        EXPECT_EQ(edit().getCurrentScene()->index, 0);
        EXPECT_EQ(boxes(), std::vector<std::string>{kSceneFailure});
    }
    // A path that exists but is a directory has to fail like a missing file.
    std::filesystem::create_directory(folder / "dir.fdo");
    log->entries.clear();
    EXPECT_FALSE(edit().createSceneFromFdo(folder / "dir.fdo"));
    EXPECT_EQ(boxes(), std::vector<std::string>{kSceneFailure});
}

TEST_F(ProjectConvertTest, LegacyEffectNames) {
    // For script effects a non-empty name wins and stands for itself when no table maps it.
    // Otherwise the type is used, and that must be in the table. Other effects keep their own name
    // and ignore both keys, as the first row shows.
    const struct {
        const char* section;
        const char* name; // null: fails
    } rows[] = {
        {"_name=ぼかし\nname=x\ntype=1\n", "ぼかし"},
        {"_name=アニメーション効果\nname=震える\ntype=9\n", "震える"},
        {"_name=アニメーション効果\nname=\ntype=揺れ～\n", "座標"},
        {"_name=カスタムオブジェクト\ntype=2\n", ::Test::NumberFilter::kName},
        {"_name=カメラ効果\ntype=2\n", nullptr},
        {"_name=カスタムオブジェクト\n", nullptr}, // no type
        {"name=ぼかし\n", nullptr},                // no _name
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.section);
        System::IniFile ini;
        // Loaded straight from memory as UTF-8, so this test does not depend on the CP932
        // conversion of the files.
        ini.loadMemory(std::string("[0.0]\n") + row.section);
        std::string name;
        const std::string error =
            ::Test::failureOf([&] { name = ProjectConvert::getLegacyEffectName(ini.findSection("0.0")); });
        if (row.name == nullptr) {
            // A missing key and a type without a table entry fail with the same message.
            EXPECT_TRUE(error.starts_with("ini file parameter undefined.")) << error;
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(name, row.name);
        }
    }
}

TEST_F(ProjectConvertTest, TrackModesBecomeMovementNamesAndFlags) {
    // The third field is the mode. Its low four bits select the movement name, 0x40 adds flag 1,
    // 0x20 adds flag 2 and the single-section mode adds 4, so 98 gives 2 with flags 1 + 2 = 3.
    // Texts without a third field pass unchanged. One parameter after the mode is kept behind a
    // bar and further ones are dropped. A mode that is no number or does not fit an integer fails.
    const struct {
        const char* legacy;
        const char* converted; // null: fails
    } rows[] = {
        {"9", "9"},
        {"0,100", "0,100"},
        {"0,100,65", "0,100,直線移動,1"},       // 64 + 1
        {"0,100,33", "0,100,直線移動,2"},       // 32 + 1
        {"0,100,98", "0,100,補間移動,3"},       // 64 + 32 + 2
        {"0,100,3", "0,100,瞬間移動,4"},        // the single-section mode
        {"0,100,19", "0,100,瞬間移動,4"},       // 16 + 3: only the low four bits name the movement
        {"0,100,7@揺らぎ", "0,100,揺らぎ,0"},   // no table entry: the script's name
        {"0,100,1@揺らぎ", "0,100,直線移動,0"}, // the table wins
        {"0,100,7", "0,100,,0"},
        {"  0,100, 6 5", "  0,100,直線移動,1"}, // blanks inside the mode are left out
        {"0,100,65\t12", "0,100,直線移動,1"},   // a control character ends it
        {"0,100,-1", "0,100,,3"},               // -1 & 15 = 15; bits 0x40 and 0x20 set
        {"0,100,65,0.5", "0,100,直線移動,1|0.5"},
        {"0,100,65,0.5,7", "0,100,直線移動,1|0.5"},
        {"0,100,x", nullptr},
        {"0,100,@揺らぎ", nullptr},
        {"0,100,99999999999", nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.legacy);
        std::string converted;
        const std::string error =
            ::Test::failureOf([&] { converted = ProjectConvert::convertTrackMode(row.legacy); });
        if (row.converted == nullptr) {
            EXPECT_NE(error, "");
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(converted, row.converted);
        }
    }

    // Number items convert legacy texts while the edit service lives.
    Effect::EffectItem::OwnerList owner;
    // The item registers itself in the owner list, so the list is declared first and outlives it.
    Effect::EffectItemNumber item(owner, "X", 0, -1000, 1000, 1);
    item.fromFdoString("0,100,65", "X", "座標", false);
    EXPECT_EQ(item.toString(), "0,100,直線移動,1");
    // Destroying the edit service takes its conversion away, so the text that worked above must
    // now fail and not be read with a raw mode number. This comes last because the test needs the
    // service until here.
    editHolder.reset();
    EXPECT_NE(::Test::failureOf([&] { item.fromFdoString("0,100,65", "X", "座標", false); }), "");
}

} // namespace
