/*
 * Exercises the editing rules for an object's effect list: placing, replacing, moving, removing
 * and copying effects, typing the object, and reading item values at a frame or a point. Stacks
 * are mostly built straight from the registry's defines, so an EffectManager can be handed legal
 * and illegal starting points alike. The manager works on the object it was built over, so results
 * are read back from that object, usually as names joined with "|". In a full media stack the
 * input sits at index 0, the output at index 1, and the filters follow. Refused operations are
 * compared as failure text, and several tests then check that the object is unchanged.
 */
#include "edit/EffectManager.h"

#include "EditEffects.h"
#include "core/file/File.h"
#include "edit/SceneVideoContext.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "effect/item/EffectItem.h"
#include "effect/movement/MovementBase.h"
#include "tests/core/FailureText.h"
#include "tests/edit/TestEffect.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Edit::EffectManager;
using Edit::Object;

// Builds stacks from the registry inherited from EditRegistry. Because effects are pushed
// directly, a test can start from a stack the manager refuses, such as a lone output or a filter
// where an input is expected.
class EffectManagerTest : public ::Test::EditRegistry {
protected:
    // An object holding the named effects exactly as given (no rules applied).
    std::unique_ptr<Object> make(const std::vector<std::string>& names) {
        auto object = std::make_unique<Object>(&registry());
        for (const std::string& name : names)
            object->effects.push_back(registry().findEffect(name).createEffect());
        // The caller owns the object. Tests keep this pointer in an "Owner" variable next to the
        // reference they work with, since the reference would dangle if the pointer were a
        // temporary.
        return object;
    }
    // Uses the same lookup as make(), so an unknown name fails in the registry before the manager
    // is reached.
    Effect::EffectDefine& define(const char* name) { return registry().findEffect(name); }
};

// The message and the place of a failure, without the note.
std::string failure(const std::function<void()>& body) {
    // A body that does not fail yields empty text, which is what the rows with an empty error
    // field are compared with.
    std::string text = ::Test::failureOf(body);
    const std::size_t note = text.find("\n\n[Note]");
    if (note != std::string::npos)
        text.erase(note, text.find("\n\n[Place]") - note);
    // The cut runs from the note heading up to the place heading, which leaves message and place
    // in the form at() builds. If there were no place heading, the count would be huge and erase()
    // would stop at the end of the string.
    return text;
}

// Covers failures raised by EffectManager itself. Those raised in EffectService have a different
// place line, so the tests spell them out in full.
std::string at(const char* message, const char* operation) {
    return std::string(message) + "\n\n[Place]\nEdit::EffectManager::" + operation + "()";
}

// Each row applies one operation to one starting stack. Replacing keeps the effects behind the
// replaced one: video file, its output and a volume filter, given an image file, become image
// file, same output, same filter. The Update rows show the cleaning: an output that does not suit
// the input is exchanged, a missing one is added, and filters that do not fit the result are
// dropped, so an audio file with a drawing output and a blur ends as audio file plus audio
// playback.
TEST_F(EffectManagerTest, PlacementTable) {
    enum Operation { ByDefine, Update };
    // Stacks are written as name lists on the way in and as "|"-joined text on the way out, so
    // order is part of every comparison.
    const struct Row {
        std::vector<std::string> stack;
        Operation operation;
        // Read only for ByDefine; the Update rows leave it empty.
        const char* name;
        std::string expected; // the stack afterwards
        std::string error;    // the failure, the stack then unchanged
    } rows[] = {
        // Inputs: an empty object gets the output the registry names.
        {{}, ByDefine, "動画ファイル", "動画ファイル|映像再生", ""},
        {{}, ByDefine, "フレームバッファ", "フレームバッファ|基本出力", ""},
        {{}, ByDefine, "音声ファイル", "音声ファイル|音声再生", ""},
        {{"動画ファイル", "映像再生"}, ByDefine, "動画ファイル", "動画ファイル|映像再生", ""},
        // The effects after the input are checked against the input being replaced, not the new one.
        {{"動画ファイル", "映像再生", "音量調整"},
         ByDefine,
         "画像ファイル",
         "画像ファイル|映像再生|音量調整",
         ""},
        {{"音声ファイル", "標準描画", "ぼかし"},
         ByDefine,
         "動画ファイル",
         "",
         at("different filter effect type.", "setInputEffect")},
        {{"ぼかし"}, ByDefine, "動画ファイル", "", at("different effect type.", "setInputEffect")},
        // Outputs.
        {{"動画ファイル", "映像再生", "音量調整"},
         ByDefine,
         "標準描画",
         "動画ファイル|標準描画|音量調整",
         ""},
        {{"動画ファイル"}, ByDefine, "音声再生", "動画ファイル|音声再生", ""},
        {{"動画ファイル", "ぼかし"}, ByDefine, "標準描画", "動画ファイル|標準描画|ぼかし", ""},
        {{"画像ファイル", "標準描画"},
         ByDefine,
         "音声再生",
         "",
         at("different effect type.", "setOutputEffect")},
        {{"ぼかし"}, ByDefine, "標準描画", "", at("different effect type.", "setOutputEffect")},
        {{}, ByDefine, "標準描画", "", at("not exist input effect.", "setOutputEffect")},
        {{}, ByDefine, "音声再生", "", at("not exist input effect.", "setOutputEffect")},
        {{}, ByDefine, "試験図形出力", "図形|試験図形出力", ""},
        // The named input does not fit its output: the input goes again.
        {{}, ByDefine, "試験不整合出力", "", at("different effect type.", "setOutputEffect")},
        // Filters.
        {{"音声ファイル", "音声再生"},
         ByDefine,
         "ぼかし",
         "",
         at("different effect type.", "setFilterEffect")},
        {{"動画ファイル", "映像再生"}, ByDefine, "音量調整", "動画ファイル|映像再生|音量調整", ""},
        {{}, ByDefine, "ぼかし", "ぼかし", ""},
        {{"時間制御(オブジェクト)"}, ByDefine, "ぼかし", "", at("different effect type.", "setFilterEffect")},
        {{"時間制御(オブジェクト)"},
         ByDefine,
         "環境光(カメラ制御)",
         "",
         at("different effect type.", "setFilterEffect")},
        {{"カメラ制御"}, ByDefine, "環境光(カメラ制御)", "カメラ制御|環境光(カメラ制御)", ""},
        {{"グループ制御"}, ByDefine, "音量調整", "", at("different effect type.", "setFilterEffect")},
        // Controls.
        {{"時間制御(オブジェクト)"}, ByDefine, "カメラ制御", "カメラ制御", ""},
        {{"グループ制御", "ぼかし"},
         ByDefine,
         "カメラ制御",
         "",
         at("can not change control effect.", "setControlEffect")},
        {{"動画ファイル", "映像再生"},
         ByDefine,
         "グループ制御",
         "",
         at("can not change control effect.", "setControlEffect")},
        {{}, ByDefine, "試験種別外", "", at("invalid effect type.", "setEffectByDefine")},
        // Cleaning.
        {{"動画ファイル", "標準描画", "音量調整", "ぼかし"}, Update, "", "動画ファイル|標準描画|ぼかし", ""},
        {{"画像ファイル", "映像再生", "音量調整"}, Update, "", "画像ファイル|映像再生", ""},
        {{"時間制御(オブジェクト)", "ぼかし", "音量調整"}, Update, "", "時間制御(オブジェクト)", ""},
        {{"動画ファイル"}, Update, "", "動画ファイル|映像再生", ""},
        {{"画像ファイル", "ぼかし"}, Update, "", "画像ファイル|標準描画|ぼかし", ""},
        {{"音声ファイル", "標準描画", "ぼかし"}, Update, "", "音声ファイル|音声再生", ""},
        {{"カメラ制御", "環境光(カメラ制御)", "ぼかし"}, Update, "", "カメラ制御|環境光(カメラ制御)", ""},
        {{"フィルタオブジェクト", "ぼかし", "音量調整"},
         Update,
         "",
         "フィルタオブジェクト|ぼかし|音量調整",
         ""},
        // No output for the input: the cleaning is undone as well.
        {{"試験カメラ入力", "ぼかし"},
         Update,
         "",
         "",
         "invalid input effect type.\n\n[Place]\nEffect::EffectService::getOutputEffect()"},
    };
    // Every row gets a fresh object, so one row's outcome cannot affect the next.
    for (const Row& row : rows) {
        // The label is taken from a throwaway copy of the stack, so a mismatch reports the
        // starting stack and the effect applied to it.
        SCOPED_TRACE(::Test::stack(*make(row.stack)) + " + " + row.name);
        auto objectOwner = make(row.stack);
        Object& object = *objectOwner;
        // Must be read before the manager runs, as it is the reference for rows that are expected
        // to fail.
        const std::string before = ::Test::stack(object);
        EffectManager manager(object);
        // The lookup of the define happens inside the guarded body as well, so a misspelt name in
        // a row shows up as a text mismatch instead of ending the test.
        const std::string error = failure([&] {
            if (row.operation == ByDefine)
                manager.setEffectByDefine(define(row.name));
            else
                manager.updateEffectList();
        });
        EXPECT_EQ(error, row.error);
        // When a row names an error, its expected field is ignored and the stack must equal the
        // one before the call. This catches an operation that changes the list and then fails
        // without undoing it.
        EXPECT_EQ(::Test::stack(object), row.error.empty() ? row.expected : before);
    }
}

// The flag follows the control being placed, not the one it replaces: every row starts from the
// same time control, yet the last two rows must end with the flag off.
TEST_F(EffectManagerTest, ControlsSetTheLayerRangeFlagByTheirDefine) {
    const struct {
        const char* name;
        bool layerRange;
    } rows[] = {{"グループ制御", true},           {"カメラ制御", true},      {"グループ制御(音声)", true},
                {"時間制御(オブジェクト)", true}, {"シーンチェンジ", false}, {"部分フィルタ", false}};
    for (const auto& row : rows) {
        // A lone control is a valid start because another control may replace it. With a filter
        // behind it the change would be refused, as the placement rows show.
        auto objectOwner = make({"時間制御(オブジェクト)"});
        Object& object = *objectOwner;
        // Starting from the opposite value means the row passes only if the call really writes the
        // flag.
        object.layerRange = !row.layerRange;
        EffectManager(object).setEffectByDefine(define(row.name));
        EXPECT_EQ(object.layerRange, row.layerRange) << row.name;
    }
}

// The type comes from the head of the stack, refined by what follows. An output narrows the
// input's type: the video file alone gives 3, with audio playback 2, with standard drawing 1. A
// filter object takes its type from the filter behind it, giving 4 or 5, and 6 when there is none.
// Filters that head the object themselves give 7 or 8.
TEST_F(EffectManagerTest, ObjectTypes) {
    const struct {
        std::vector<std::string> stack;
        int type;
    } rows[] = {
        {{"動画ファイル", "音声再生"}, 2},
        {{"動画ファイル", "標準描画"}, 1},
        {{"動画ファイル", "映像再生"}, 3},
        {{"音声ファイル"}, 2},
        {{"動画ファイル"}, 3},
        {{"フィルタオブジェクト", "ぼかし"}, 4},
        {{"フィルタオブジェクト", "音量調整"}, 5},
        {{"フィルタオブジェクト"}, 6},
        {{"ぼかし", "グロー"}, 7},
        {{"音量調整"}, 8},
        {{"グループ制御"}, 10},
        {{"時間制御(オブジェクト)"}, 10},
    };
    for (const auto& row : rows) {
        auto objectOwner = make(row.stack);
        Object& object = *objectOwner;
        EXPECT_EQ(EffectManager(object).getObjectType(), row.type) << ::Test::stack(object);
    }
    // An empty stack has no head to derive a type from, so the call fails instead of returning a
    // default.
    auto emptyOwner = make({});
    Object& empty = *emptyOwner;
    EXPECT_EQ(failure([&] { EffectManager(empty).getObjectType(); }),
              at("not exist effect.", "getObjectType"));
    // An output is never a valid head, so it is refused even though it is a known effect.
    auto outputOwner = make({"標準描画"});
    Object& output = *outputOwner;
    EXPECT_EQ(failure([&] { EffectManager(output).getObjectType(); }),
              at("illegal top effect.", "getObjectType"));
}

// The result is the output, found behind the input. A stack headed by a filter and an input
// without an output both give null, so callers must be ready for that.
TEST_F(EffectManagerTest, MoveEffectIsTheOutputOrTheFirstEffect) {
    auto mediaOwner = make({"画像ファイル", "試験数値出力", "ぼかし"});
    Object& media = *mediaOwner;
    EXPECT_EQ(EffectManager(media).getMoveEffect(), media.effects[1]);
    auto plainOwner = make({"画像ファイル", "標準描画"});
    Object& plain = *plainOwner;
    EXPECT_EQ(EffectManager(plain).getMoveEffect(), plain.effects[1]);
    auto filterOwner = make({"ぼかし"});
    Object& filter = *filterOwner;
    EXPECT_EQ(EffectManager(filter).getMoveEffect(), nullptr);
    auto inputOnlyOwner = make({"画像ファイル"});
    Object& inputOnly = *inputOnlyOwner;
    EXPECT_EQ(EffectManager(inputOnly).getMoveEffect(), nullptr);
}

TEST_F(EffectManagerTest, MovesAndRemovals) {
    auto objectOwner = make({"画像ファイル", "標準描画", "ぼかし", "グロー", "発光"});
    Object& object = *objectOwner;
    EffectManager manager(object);
    // These are shared pointers, not positions. They keep naming the same effects while the list
    // is reordered, and blur stays alive after it has been removed from the object.
    auto blur = object.effects[2];
    auto glow = object.effects[3];
    auto bloom = object.effects[4];
    manager.moveEffectUp(*blur); // the output above stays where it is
    EXPECT_EQ(::Test::stack(object), "画像ファイル|標準描画|ぼかし|グロー|発光");
    manager.moveEffectUp(*glow);
    EXPECT_EQ(::Test::stack(object), "画像ファイル|標準描画|グロー|ぼかし|発光");
    manager.moveEffectDown(*bloom); // last: nothing below
    // The output keeps its place directly behind the input, so moving it down is a silent no-op,
    // just as moving the first filter up is.
    manager.moveEffectDown(*object.effects[1]);
    EXPECT_EQ(::Test::stack(object), "画像ファイル|標準描画|グロー|ぼかし|発光");
    manager.moveEffectDown(*glow);
    EXPECT_EQ(::Test::stack(object), "画像ファイル|標準描画|ぼかし|グロー|発光");

    // The last filter moves up until it has passed `before`; a `before` that is no trailing filter sends
    // it to the first filter place; an effect that is not last stays.
    manager.moveEffectBefore(*bloom, glow.get());
    EXPECT_EQ(::Test::stack(object), "画像ファイル|標準描画|ぼかし|発光|グロー");
    // Bloom is no longer last after the previous call, so repeating the call changes nothing.
    manager.moveEffectBefore(*bloom, glow.get());
    EXPECT_EQ(::Test::stack(object), "画像ファイル|標準描画|ぼかし|発光|グロー");
    // The output is not a trailing filter, so glow travels from the last place up to index 2,
    // right behind the output.
    manager.moveEffectBefore(*glow, object.effects[1].get());
    EXPECT_EQ(::Test::stack(object), "画像ファイル|標準描画|グロー|ぼかし|発光");

    manager.removeEffect(*object.effects[0]); // an input never goes
    EXPECT_EQ(::Test::stack(object), "画像ファイル|標準描画|グロー|ぼかし|発光");
    manager.removeEffect(*blur);
    EXPECT_EQ(::Test::stack(object), "画像ファイル|標準描画|グロー|発光");

    // With only filters in the object, the head may be removed as long as another filter can take
    // over as head.
    auto filtersOwner = make({"ぼかし", "グロー"});
    Object& filters = *filtersOwner;
    EffectManager(filters).removeEffect(*filters.effects[0]);
    EXPECT_EQ(::Test::stack(filters), "グロー");
    EffectManager(filters).removeEffect(*filters.effects[0]); // the last filter heads the object
    EXPECT_EQ(::Test::stack(filters), "グロー");
    // A control at the head stays even though a filter follows it, unlike a filter at the head.
    auto controlOwner = make({"グループ制御", "ぼかし"});
    Object& control = *controlOwner;
    EffectManager(control).removeEffect(*control.effects[0]);
    EXPECT_EQ(::Test::stack(control), "グループ制御|ぼかし");
}

TEST_F(EffectManagerTest, SetEffectByNameTakesDefaultValuesAndOneKeyPerPoint) {
    // The input's default file: its values, and an output of the registry's choice with values.
    const std::string folder = System::FileName("%Default%").str();
    // The folder has to exist first, because an ofstream does not create directories and would
    // fail without a message.
    std::filesystem::create_directories(folder);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before setEffectByName() needs it.
    std::ofstream(folder + "/試験数値入力.effect")
        << "[Effect.0]\neffect.name=試験数値入力\nX=1.5,2.5,直線移動,0\nY=7\n"
        << "[Effect.1]\neffect.name=試験数値出力\n拡大率=250\n";
    Object object(&registry());
    object.start = 0;
    object.end = 29;
    // Two mid-points plus start and end make four points, so a moving item needs four keys.
    object.boundaries = {10, 20};
    EffectManager manager(object);
    auto input = manager.setEffectByName("試験数値入力");
    EXPECT_EQ(::Test::stack(object), "試験数値入力|試験数値出力");
    auto& source = static_cast<::Test::NumberSource&>(*input);
    // Keys are stored in tenths here: 1.5 and 2.5 become 15 and 25, and the last key is repeated
    // until there is one for each of the four points.
    EXPECT_EQ(source.x.keyValues, (std::vector<int32_t>{15, 25, 25, 25}));
    // Y has no movement in the file, so it keeps a single key however many points the object has.
    EXPECT_EQ(source.y.keyValues, (std::vector<int32_t>{7}));
    auto& output = static_cast<::Test::NumberOutput&>(*object.effects[1]);
    // This item stores hundredths, so 250 becomes 25000.
    EXPECT_EQ(output.zoom.keyValues, (std::vector<int32_t>{25000}));

    auto first = manager.setEffectByName("試験数値フィルタ");
    auto second = manager.setEffectByName("ぼかし");
    // The second argument names the filter to insert in front of; without it a new filter goes to
    // the end.
    auto inserted = manager.setEffectByName("試験数値フィルタ", first.get());
    EXPECT_EQ(::Test::stack(object), "試験数値入力|試験数値出力|試験数値フィルタ|試験数値フィルタ|ぼかし");
    EXPECT_EQ(object.effects[2], inserted);
    EXPECT_EQ(static_cast<::Test::NumberFilter&>(*inserted).amount.keyValues, (std::vector<int32_t>{50}));

    EXPECT_EQ(failure([&] { manager.setEffectByName("無い効果"); }),
              "not found effect.\n\n[Place]\nEffect::EffectService::findEffect()");
    EXPECT_EQ(failure([&] { manager.setEffectByName("音量調整"); }),
              at("different effect type.", "setFilterEffect"));
    // Neither the unknown name nor the refused filter may leave a partly added effect behind.
    EXPECT_EQ(object.effects.size(), 5u);
}

// The copy creates new effects through the target's side and transfers item values, the disable
// and hide switches and the object's layer range flag. The lock switch is not carried over.
TEST_F(EffectManagerTest, CopyEffectsToMakesFreshInstancesWithValuesAndSwitches) {
    auto sourceOwner = make({"試験数値入力", "試験数値出力", "試験数値フィルタ"});
    Object& source = *sourceOwner;
    source.layerRange = true;
    auto& input = static_cast<::Test::NumberSource&>(*source.effects[0]);
    input.x.fromString("1,2,3,直線移動,0");
    source.effects[2]->disable = true;
    source.effects[2]->hide = true;
    source.effects[2]->lock = true;
    Object target(&registry());
    EffectManager(source).copyEffectsTo(target);
    ASSERT_EQ(::Test::stack(target), ::Test::stack(source));
    // Compares the pointers: a shared instance would make later edits to one object show up in the
    // other.
    for (std::size_t i = 0; i < source.effects.size(); ++i)
        EXPECT_NE(target.effects[i], source.effects[i]);
    EXPECT_EQ(static_cast<::Test::NumberSource&>(*target.effects[0]).x.toString(), input.x.toString());
    EXPECT_TRUE(target.effects[2]->disable);
    EXPECT_TRUE(target.effects[2]->hide);
    EXPECT_FALSE(target.effects[2]->lock);
    EXPECT_TRUE(target.layerRange);

    // An effect the registry does not know: the target keeps what it had.
    source.effects.push_back(::Test::makeEffect({3, 1}));
    const std::string before = ::Test::stack(target);
    // The source's flag is still true, so a failed copy that had already written the flag would be
    // noticed below.
    target.layerRange = false;
    EXPECT_EQ(failure([&] { EffectManager(source).copyEffectsTo(target); }),
              "not found effect.\n\n[Place]\nEffect::EffectService::findEffect()");
    EXPECT_EQ(::Test::stack(target), before);
    EXPECT_FALSE(target.layerRange);
}

TEST_F(EffectManagerTest, ValuesAtFrameAndAtPoint) {
    Edit::Scene scene(0, 0);
    auto object = scene.createEmptyObject(0, 100, 130);
    object->boundaries = {10, 20}; // points at 100, 110, 120, 130
    // The list is copied out of a temporary object. The effects outlive it because the list holds
    // shared pointers.
    object->effects = make({"試験数値入力", "試験数値出力"})->effects;
    auto& input = static_cast<::Test::NumberSource&>(*object->effects[0]);
    input.x.fromString("0,10,30,60,直線移動,0");
    input.y.fromString("0,40,直線移動(時間制御),0");
    auto& output = static_cast<::Test::NumberOutput&>(*object->effects[1]);
    output.zoom.fromString("0,100,直線移動,4"); // two points: the whole object is one section
    EffectManager manager(*object);

    // Frame 115 lies halfway between the points at 110 and 120. X has one key per point, so it
    // gives the middle of 10 and 30, which is 20. Zoom spans the whole object, and 15 of 30 frames
    // gives 50.
    Effect::PointValueMap values = manager.getValuesAtFrame(scene, *object, 115, true);
    EXPECT_DOUBLE_EQ(values.at(&input.x).value, 20);
    EXPECT_EQ(values.at(&input.x).index, -1);
    // Straight line between keys 1 and 2 of the time-control item, clamped to its two keys.
    EXPECT_DOUBLE_EQ(values.at(&input.y).value, 40);
    EXPECT_DOUBLE_EQ(values.at(&output.zoom).value, 50);
    values = manager.getValuesAtFrame(scene, *object, 105, true);
    // Frame 105 is halfway through the first section, so the item's two keys 0 and 40 give 20.
    EXPECT_DOUBLE_EQ(values.at(&input.y).value, 20);

    // Without the straight-line flag the movement's value comes with its curve section.
    values = manager.getValuesAtFrame(scene, *object, 105, false);
    // Describes frame 105 by hand: section 0 of 3, 5 frames into a section of 10, and 5 of 30
    // frames through the object.
    const Render::SectionTime time{0, 3, 5, 10, 5.0 / 30};
    Edit::SceneVideoContext context(scene, 0, 105, object.get());
    EXPECT_DOUBLE_EQ(values.at(&input.y).value, input.y.getMovement().getValue(input.y, time, context));
    EXPECT_EQ(values.at(&input.y).index, input.y.getMovement().getCurveSection(input.y, time));

    // An item without keys has nothing to read, and the call must fail rather than return a value.
    input.y.keyValues.clear();
    EXPECT_NE(failure([&] {
                  manager.getValuesAtFrame(scene, *object, 105, true);
              }).find("item value index out of range."),
              std::string::npos);
    // Puts the keys back, as the point checks below read them again.
    input.y.keyValues = {0, 40};

    // At a point: the key of that point, the last key past the mid-points, key 0 for other counts.
    const struct {
        int point;
        double x, y;
    } points[] = {{0, 0, 0}, {1, 10, 0}, {2, 30, 0}, {3, 60, 40}, {9, 60, 40}};
    // X has as many keys as there are points, so point 2 gives key 2, which is 30. Y has only two
    // keys for four points, so points 0 to 2 give its first key and point 3 its last.
    for (const auto& row : points) {
        values = manager.getValuesAtPoint(*object, row.point, nullptr);
        EXPECT_DOUBLE_EQ(values.at(&input.x).value, row.x) << row.point;
        EXPECT_DOUBLE_EQ(values.at(&input.y).value, row.y) << row.point;
    }
    // Filed under the key object's items at the same places; items without a counterpart are skipped.
    auto keyOwner = make({"試験数値入力"});
    Object& key = *keyOwner;
    values = manager.getValuesAtPoint(*object, 3, &key);
    auto& keyInput = static_cast<::Test::NumberSource&>(*key.effects[0]);
    // The key object has no output, so zoom drops out and only X and Y remain. The values still
    // come from the original object.
    EXPECT_EQ(values.size(), 2u);
    EXPECT_DOUBLE_EQ(values.at(&keyInput.x).value, 60);
    EXPECT_DOUBLE_EQ(values.at(&keyInput.y).value, 40);
}

TEST_F(EffectManagerTest, UpdateItemValueCountGivesOneKeyPerPoint) {
    auto objectOwner = make({"試験数値入力"});
    Object& object = *objectOwner;
    auto& input = static_cast<::Test::NumberSource&>(*object.effects[0]);
    input.x.fromString("1,2,直線移動,0");
    // The count is the number of sections, so 3 asks for four keys; the missing ones repeat the
    // last key.
    EffectManager::updateItemValueCount(*object.effects[0], 3);
    EXPECT_EQ(input.x.keyValues, (std::vector<int32_t>{10, 20, 20, 20}));
    EXPECT_EQ(input.y.keyValues.size(), 1u) << "the default movement keeps one key";
    // Shrinking to one section cuts keys from the end and leaves the first two untouched.
    EffectManager::updateItemValueCount(*object.effects[0], 1);
    EXPECT_EQ(input.x.keyValues, (std::vector<int32_t>{10, 20}));
}

} // namespace
