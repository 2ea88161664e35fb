/*
 * Exercises the effect registry: what EffectService registers when it is built, under which
 * running index, and how its defines then create effects, handle default files, keep settings and
 * list aliases. Building the service does the registering, so alias files, stored values and the
 * plug-in list are put in place first. The registry and the tests share the fixture's data folder
 * and settings service. Small effects in the Test namespace are registered by hand to reach the
 * failure paths and to carry known values. The edit commands, edit lock and plug-in list are
 * handed over as bare pointers and taken out again before their objects end.
 */
#include "effect/EffectService.h"

#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "edit/model/Object.h"
#include "effect/BuiltinEffects.h"
#include "effect/EditCommandAccess.h"
#include "effect/EffectBase.h"
#include "effect/FilterPluginList.h"
#include "effect/control/GroupControl.h"
#include "effect/control/TimeControl.h"
#include "effect/filter/blur/BokashiFilter.h"
#include "effect/item/EffectItem.h"
#include "effect/movement/MovementBase.h"
#include "effect/output/BufferFilters.h"
#include "tests/core/FreshAppData.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"
#include "tests/effect/TestEditCommands.h"
#include "tests/effect/TestEditLock.h"

#include <gtest/gtest.h>

#include <map>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace Effect;

namespace Test {

// Effects the registry does not know, to show how registration treats them.
class ImageSource : public EffectBase {
public:
    static constexpr const char* kName = "試験入力";
    ImageSource() : EffectBase(kName, kInput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<ImageSource>(); }
    // Adds itself to the base class's itemList, which is built before this member. The starting
    // value 10 differs from the 7 and 42 that the default-file tests read, so the source of a
    // value can be told.
    EffectItemInteger size{itemList, "サイズ", 10, 0, 100};
};

// An output with an item of its own, so that the second section of a default file has a value to
// carry.
class PlainOutput : public EffectBase {
public:
    static constexpr const char* kName = "試験出力";
    PlainOutput() : EffectBase(kName, kOutput, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<PlainOutput>(); }
    EffectItemInteger alpha{itemList, "透明度", 0, 0, 100};
};

// Takes a built-in's name.
class SecondBlur : public EffectBase {
public:
    // The same key under another class serves two checks: registration is refused, and
    // getDefaultEffect for this class throws although the name is registered.
    static constexpr const char* kName = "ぼかし";
    SecondBlur() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<SecondBlur>(); }
};

class FailingConstruction : public EffectBase {
public:
    static constexpr const char* kName = "作れない";
    // Throws before a prototype exists, so the registry has no effect name to report and its
    // message shows the class name.
    FailingConstruction() : EffectBase(kName, kFilter, kVideo) { throw std::runtime_error("no shader."); }
    std::shared_ptr<EffectBase> newInstance() override { return nullptr; }
};

// Construction succeeds and createResource throws, so this failure comes later than the one above,
// after an index has been taken.
class FailingResource : public EffectBase {
public:
    static constexpr const char* kName = "資源なし";
    FailingResource() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<FailingResource>(); }
    void createResource() override { throw std::runtime_error("no texture."); }
};

// Movements have a key space of their own to keep unique; this one repeats the name of the first
// built-in movement.
class SecondNoMove : public MovementBase {
public:
    SecondNoMove() : MovementBase("移動無し") {}
};

} // namespace Test

namespace {

namespace fs = std::filesystem;

// Each test: a data folder of its own with the real settings service.
class Registry : public ::Test::FreshSettings {};

// Checks the table that construction leaves behind. Nine movements take indices 0 to 8 and the
// effects 9 to 93, so the next free index is 94. The log capture stands before the registry
// because the entries are written while it is being built.
TEST_F(Registry, RegistersMovementsThenBuiltinsInTableOrder) {
    ::Test::LogCapture log;
    EffectService registry;

    // The position in this array is the expected order value.
    const char* movements[] = {"移動無し",           "再生範囲", "直線移動",
                               "直線移動(時間制御)", "補間移動", "補間移動(時間制御)",
                               "ランダム移動",       "瞬間移動", "移動量指定"};
    struct Row {
        int index;
        const char* name;
        const char* className;
        int type, media, object;
        const char* category;
        bool filterObject;
    };
    // Rows stand in registration order, and the expected log is built from them in the same order.
    // A built-in added in the middle shifts the index of the rows after it, and the totals 85 and
    // 94 below change as well.
    const Row effects[] = {
        {9, "動画ファイル", "Effect::MovieLoad", 1, 3, 3, "", false},
        {10, "画像ファイル", "Effect::ImageLoad", 1, 1, 1, "", false},
        {11, "音声ファイル", "Effect::AudioLoad", 1, 2, 2, "", false},
        {12, "モデルファイル", "Effect::ModelLoad", 1, 1, 1, "", false},
        {13, "テキスト", "Effect::TextInput", 1, 1, 1, "", false},
        {14, "図形", "Effect::FigureLoad", 1, 1, 1, "", false},
        {15, "シーン", "Effect::SceneLoad", 1, 3, 3, "", false},
        {16, "フレームバッファ", "Effect::FrameLoad", 1, 1, 1, "", false},
        {17, "オーディオバッファ", "Effect::AudioBufferLoad", 1, 2, 2, "", false},
        {18, "直前オブジェクト", "Effect::BeforeObjectLoad", 1, 1, 1, "", false},
        {19, "標準描画", "Effect::VideoOutput", 2, 1, 1, "", false},
        {20, "音声再生", "Effect::AudioOutput", 2, 2, 2, "", false},
        {21, "映像再生", "Effect::MovieOutput", 2, 3, 3, "", false},
        {22, "基本出力", "Effect::SimpleOutput", 2, 1, 1, "", false},
        {23, "パーティクル出力", "Effect::ParticleOutput", 2, 1, 1, "", false},
        {24, "部分フィルタ", "Effect::PartEffect", 4, 1, 1, "画面効果", false},
        {25, "グループ制御", "Effect::GroupControl", 4, 1, 1, "オブジェクト制御", false},
        {26, "グループ制御(音声)", "Effect::GroupAudioControl", 4, 2, 2, "オブジェクト制御", false},
        {27, "カメラ制御", "Effect::CameraControl", 4, 1, 4, "オブジェクト制御", false},
        {28, "時間制御(オブジェクト)", "Effect::TimeControl", 4, 3, 5, "オブジェクト制御", false},
        {29, "音声波形表示", "Effect::WaveImageInput", 1, 1, 1, "カスタムオブジェクト", false},
        {30, "色調補正", "Effect::ColorFilter", 3, 1, 1, "色調整", true},
        {31, "グラデーション", "Effect::GradationFilter", 3, 1, 1, "色調整", true},
        {32, "単色化", "Effect::MonochromeFilter", 3, 1, 1, "色調整", true},
        {33, "特定色域変換", "Effect::ColorChangeFilter", 3, 1, 1, "色調整", true},
        {34, "拡張色設定", "Effect::ExpandedColorFilter", 3, 1, 1, "色調整", true},
        {35, "クリッピング", "Effect::ClipFilter", 3, 1, 1, "クリッピング", true},
        {36, "斜めクリッピング", "Effect::LineClipFilter", 3, 1, 1, "クリッピング", true},
        {37, "扇クリッピング", "Effect::AngleClipFilter", 3, 1, 1, "クリッピング", true},
        {38, "マスク", "Effect::MaskFilter", 3, 1, 1, "クリッピング", true},
        {39, "ぼかし", "Effect::BokashiFilter", 3, 1, 1, "ぼかし", true},
        {40, "レンズブラー", "Effect::BokehFilter", 3, 1, 1, "ぼかし", true},
        {41, "放射ブラー", "Effect::BlurFilter", 3, 1, 1, "ぼかし", true},
        {42, "方向ブラー", "Effect::BlurDirectionFilter", 3, 1, 1, "ぼかし", true},
        {43, "モーションブラー", "Effect::MotionBlurFilter", 3, 1, 1, "ぼかし", true},
        {44, "境界ぼかし", "Effect::BorderBlurFilter", 3, 1, 1, "ぼかし", false},
        {45, "グロー", "Effect::GlowFilter", 3, 1, 1, "光効果", true},
        {46, "発光", "Effect::BloomFilter", 3, 1, 1, "光効果", true},
        {47, "閃光", "Effect::FlashFilter", 3, 1, 1, "光効果", true},
        {48, "拡散光", "Effect::DiffusionFilter", 3, 1, 1, "光効果", true},
        {49, "ライト", "Effect::LightFilter", 3, 1, 1, "光効果", false},
        {50, "色ずれ", "Effect::ColorShiftFilter", 3, 1, 1, "光効果", true},
        {51, "縁取り", "Effect::BorderFilter", 3, 1, 1, "装飾", false},
        {52, "枠線", "Effect::FrameLineFilter", 3, 1, 1, "装飾", false},
        {53, "ドロップシャドウ", "Effect::DropShadowFilter", 3, 1, 1, "装飾", false},
        {54, "凸エッジ", "Effect::BevelFilter", 3, 1, 1, "装飾", false},
        {55, "クロマキー", "Effect::ChromaKeyFilter", 3, 1, 1, "抽出", false},
        {56, "ルミナンスキー", "Effect::LuminanceKeyFilter", 3, 1, 1, "抽出", false},
        {57, "カラーキー", "Effect::ColorKeyFilter", 3, 1, 1, "抽出", false},
        {58, "エッジ抽出", "Effect::EdgeFilter", 3, 1, 1, "抽出", true},
        {59, "波紋", "Effect::RippleFilter", 3, 1, 1, "変形", true},
        {60, "ラスター", "Effect::RasterFilter", 3, 1, 1, "変形", true},
        {61, "極座標変換", "Effect::PolarFilter", 3, 1, 1, "変形", false},
        {62, "ディスプレイスメントマップ", "Effect::DisplacementFilter", 3, 1, 1, "変形", true},
        {63, "リサイズ", "Effect::ResizeFilter", 3, 1, 1, "変形", false},
        {64, "画像合成", "Effect::ImageComposite", 3, 1, 1, "加工", true},
        {65, "シャープ", "Effect::ShapeFilter", 3, 1, 1, "加工", true},
        {66, "ノイズ除去", "Effect::NoiseReductionFilter", 3, 1, 1, "加工", true},
        {67, "インターレース解除", "Effect::DeinterlaceFilter", 3, 1, 1, "加工", true},
        {68, "ノイズ", "Effect::NoiseFilter", 3, 1, 1, "加工", true},
        {69, "モザイク", "Effect::MosaicFilter", 3, 1, 1, "加工", true},
        {70, "オフスクリーン描画", "Effect::TempDraw", 3, 1, 1, "", false},
        {71, "画像ループ", "Effect::ImageLoop", 3, 1, 1, "配置", false},
        {72, "オブジェクト分割", "Effect::ObjectDivide", 3, 1, 1, "配置", false},
        {73, "フェード", "Effect::FadeFilter", 3, 1, 1, "切り替え効果", false},
        {74, "ワイプ", "Effect::WipeFilter", 3, 1, 1, "切り替え効果", false},
        {75, "シーンチェンジ", "Effect::SceneChange", 4, 1, 5, "シーンチェンジ", true},
        {76, "振動", "Effect::QuakeFilter", 3, 1, 1, "アニメーション効果", false},
        {77, "スクリプト制御", "Effect::ScriptEdit", 3, 1, 1, "アニメーション効果", false},
        {78, "並行光源(カメラ制御)", "Effect::CameraLight", 3, 4, 4, "カメラ制御", false},
        {79, "環境光(カメラ制御)", "Effect::CameraLightAmbient", 3, 4, 4, "カメラ制御", false},
        {80, "ライトブルーム(カメラ制御)", "Effect::CameraLightBloom", 3, 4, 4, "カメラ制御", false},
        {81, "材質設定(カメラ制御)", "Effect::MaterialSetting", 3, 1, 1, "カメラ制御", false},
        {82, "カメラ制御オプション", "Effect::CameraOption", 3, 1, 1, "カメラ制御", false},
        {83, "座標", "Effect::BasicMove", 3, 1, 1, "基本効果", false},
        {84, "拡大率", "Effect::BasicScale", 3, 1, 1, "基本効果", false},
        {85, "透明度", "Effect::BasicAlpha", 3, 1, 1, "基本効果", false},
        {86, "回転", "Effect::BasicAngle", 3, 1, 1, "基本効果", false},
        {87, "領域拡張", "Effect::BasicExpand", 3, 1, 1, "基本効果", false},
        {88, "ローテーション", "Effect::BasicRotate", 3, 1, 1, "基本効果", true},
        {89, "反転", "Effect::BasicInvert", 3, 1, 1, "基本効果", true},
        {90, "音量フェード", "Effect::AudioFadeFilter", 3, 2, 2, "音声効果", true},
        {91, "モノラル化", "Effect::AudioMonoFilter", 3, 2, 2, "音声効果", true},
        {92, "音量調整", "Effect::AudioVolume", 3, 2, 2, "音声効果", true},
        {93, "フィルタオブジェクト", "Effect::FilterObject", 4, 3, 3, "", true},
    };
    std::vector<std::string> expectedLog;
    for (int i = 0; i < 9; ++i) {
        const MovementDefine& define = registry.findMovement(movements[i]);
        EXPECT_EQ(define.order, i) << movements[i];
        EXPECT_EQ(define.section, std::string("Movement.") + movements[i]);
        expectedLog.push_back(std::string("register movement [") + movements[i] + "]");
    }
    for (const Row& row : effects) {
        SCOPED_TRACE(row.name);
        EffectDefine& define = registry.findEffect(row.name);
        EXPECT_EQ(define.order, row.index);
        // The prototype is dereferenced so that typeid gives the class of the object itself; on
        // the pointer it would give the pointer's type.
        EXPECT_EQ(EffectService::demangle(typeid(*define.prototype).name()), row.className);
        EXPECT_EQ(define.getType(), row.type);
        EXPECT_EQ(define.getMediaType(), row.media);
        EXPECT_EQ(define.getObjectType(), row.object);
        EXPECT_EQ(define.label, row.category);
        EXPECT_EQ(define.hide, 0);
        EXPECT_EQ(define.isFilterObject(), row.filterObject);
        // Row 93, the filter object, is the one built-in kept out of the menus.
        EXPECT_EQ(define.isHiddenFromMenus(), row.index == 93);
        // Controls over the following layers carry their layer count already; the standard outputs, the
        // sound filters and the built effects have their items; the rest have none yet.
        const std::set<std::string> built = {"基本出力", "座標",           "拡大率", "透明度",        "回転",
                                             "領域拡張", "ローテーション", "反転",   "シーンチェンジ"};
        // Rows covered by this flag skip the last branch of the chain below, which demands an
        // empty item list.
        const bool standardOutput = (row.index >= 19 && row.index <= 21) ||
                                    (row.index >= 90 && row.index <= 92) || built.contains(row.name);
        // The written inputs, controls and camera effects and their item counts.
        static const std::map<std::string, std::size_t> inputs = {
            {"画像ファイル", 3},         {"モデルファイル", 2},      {"音声波形表示", 14},
            {"パーティクル出力", 24},    {"テキスト", 16},           {"図形", 6},
            {"動画ファイル", 7},         {"音声ファイル", 5},        {"シーン", 4},
            {"オーディオバッファ", 1},   {"フレームバッファ", 2},    {"グループ制御", 9},
            {"グループ制御(音声)", 3},   {"部分フィルタ", 10},       {"カメラ制御", 14},
            {"並行光源(カメラ制御)", 7}, {"環境光(カメラ制御)", 2},  {"ライトブルーム(カメラ制御)", 2},
            {"材質設定(カメラ制御)", 1}, {"カメラ制御オプション", 2}};
        // The built-in filters of the catalogue carry their items.
        static const std::set<std::string_view> catalogue = {
            "ぼかし",         "境界ぼかし",   "放射ブラー",     "方向ブラー",
            "発光",           "閃光",         "拡散光",         "ライト",
            "グロー",         "レンズブラー", "クリッピング",   "斜めクリッピング",
            "扇クリッピング", "ノイズ除去",   "モザイク",       "クロマキー",
            "カラーキー",     "色調補正",     "ルミナンスキー", "ドロップシャドウ",
            "縁取り",         "振動",         "ラスター",       "波紋",
            "極座標変換",     "枠線",         "画像合成",       "モーションブラー",
            "拡張色設定"};
        // The filters written outside the catalogue and their item counts.
        static const std::map<std::string, std::size_t> filters = {
            {"マスク", 11},      {"フェード", 2}, {"ワイプ", 7},   {"グラデーション", 10},    {"単色化", 3},
            {"特定色域変換", 6}, {"色ずれ", 4},   {"リサイズ", 5}, {"インターレース解除", 1}, {"ノイズ", 10},
            {"凸エッジ", 3},     {"エッジ抽出", 5}, {"シャープ", 2}, {"ディスプレイスメントマップ", 16},
            {"画像ループ", 5},   {"オブジェクト分割", 2}, {"スクリプト制御", 1}};
        // The first match decides, so the tables with exact counts stand before the general rules.
        // カメラ制御, for example, is a control but is checked here for 14 items and does not reach the
        // rule that expects a single layer count.
        if (auto input = inputs.find(row.name); input != inputs.end())
            EXPECT_EQ(define.prototype->itemList.size(), input->second);
        else if (auto filter = filters.find(row.name); filter != filters.end())
            EXPECT_EQ(define.prototype->itemList.size(), filter->second);
        else if (std::string_view(row.name) == TimeControl::kName)
            EXPECT_EQ(define.prototype->itemList.size(), 4u);
        else if (define.getType() == EffectBase::kControl &&
                 define.prototype->findItem("対象レイヤー数") != nullptr)
            EXPECT_EQ(define.prototype->itemList.size(), 1u);
        else if (catalogue.contains(row.name))
            EXPECT_FALSE(define.prototype->itemList.empty()); // checked one by one with the filters
        else if (!standardOutput)
            EXPECT_TRUE(define.prototype->itemList.empty());
        expectedLog.push_back(std::string("register effect [") + row.name + "]");
    }
    // The 94 indices used so far less the nine movements leave 85 effects. The index runs through
    // both kinds, while this map holds effects alone.
    EXPECT_EQ(registry.effectMap().size(), 85u);
    EXPECT_EQ(registry.registrationIndex(), 94);
    EXPECT_TRUE(registry.isConstructed());

    std::vector<std::string> logged;
    for (const auto& entry : log.entries) {
        // The palette and movement parameter managers also log lines that begin with "register ",
        // so their entries are left out by place.
        if (entry.text.starts_with("register ") && !entry.place.starts_with("Effect::PaletteManager") &&
            !entry.place.starts_with("Effect::MovementParamsManager")) {
            logged.push_back(entry.text);
            EXPECT_EQ(entry.level, "INFO");
            EXPECT_EQ(entry.place, entry.text.starts_with("register movement")
                                       ? "Effect::EffectService::registerMovement"
                                       : "Effect::EffectService::registerEffect");
        }
    }
    // Comparing the whole lists checks order and count together, and also catches a registration
    // that has no row in the table.
    EXPECT_EQ(logged, expectedLog);
    EXPECT_TRUE(log.errorBoxes().empty());

    // The three kept movements, and their table fields.
    EXPECT_EQ(registry.noMove.get(), registry.findMovement("移動無し").movement.get());
    // Compares the characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(registry.linearSpeed->name, "直線移動(時間制御)");
    EXPECT_TRUE(registry.linearSpeed->timeControl);
    EXPECT_FALSE(registry.linearSpeed->anchorEditable);
    EXPECT_FALSE(registry.movieRange->listed);
    EXPECT_EQ(registry.movieRange->fixedValueCount, 2);
    EXPECT_EQ(registry.findMovement("ランダム移動").movement->defaultParams, std::vector<double>{15});
    EXPECT_EQ(registry.findMovement("補間移動").movement->accelerationSetting, 1);
}

TEST_F(Registry, FailedRegistrationsShowBoxesAndLeaveGaps) {
    // Built before the log capture, so the error boxes compared at the end come from the
    // registrations below and not from start-up.
    EffectService registry;
    ::Test::LogCapture log;

    EXPECT_EQ(registry.registerEffect<::Test::SecondBlur>(), nullptr);          // index 94 used up
    EXPECT_EQ(registry.registerEffect<::Test::FailingConstruction>(), nullptr); // fails before its index
    EXPECT_EQ(registry.registerEffect<::Test::FailingResource>(), nullptr);     // index 95 used up
    EXPECT_EQ(registry.registerMovement<::Test::SecondNoMove>(), nullptr);      // index 96 used up
    ASSERT_NE(registry.registerEffect<::Test::ImageSource>(), nullptr);

    // Refused registrations do not give their index back: 94, 95 and 96 are gone, the failed
    // construction took none, and so this effect stands at 97.
    EXPECT_EQ(registry.findEffect(::Test::ImageSource::kName).order, 97);
    // The refused duplicate must leave the first effect under the key untouched.
    EXPECT_EQ(EffectService::demangle(typeid(*registry.findEffect("ぼかし").prototype).name()),
              "Effect::BokashiFilter");
    // A failure in createResource must not leave a half-made define in the map.
    EXPECT_EQ(registry.findEffectIfAny(::Test::FailingResource::kName), nullptr);
    // Duplicates are reported by their key and thrown failures by class name followed by the
    // exception's text.
    const std::vector<std::string> expected = {
        "Failed to register effect. [ぼかし]\n\nDuplicate effects with the same key exist.",
        "Failed to register effect. [Test::FailingConstruction]\n\nno shader.",
        "Failed to register effect. [Test::FailingResource]\n\nno texture.",
        "Failed to register movement. [移動無し]\n\nDuplicate movements with the same key exist.",
    };
    EXPECT_EQ(log.errorBoxes(), expected);
}

TEST_F(Registry, LookUps) {
    EffectService registry;
    EXPECT_EQ(registry.findEffect("動画ファイル").getName(), "動画ファイル");
    try {
        registry.findEffect("無い効果");
        ADD_FAILURE();
    } catch (const std::exception& failure) {
        EXPECT_NE(std::string(failure.what()).find("not found effect."), std::string::npos);
        EXPECT_NE(std::string(failure.what()).find("無い効果"), std::string::npos);
    }
    // An unknown name gives null here where findEffect throws, so a caller of createEffect has to
    // test the result.
    EXPECT_EQ(registry.createEffect("無い効果"), nullptr);
    EXPECT_NO_THROW(registry.findMovement("再生範囲"));
    EXPECT_THROW(registry.findMovement("無い移動"), std::runtime_error);

    // New instances are of the prototype's class, yet objects of their own.
    std::shared_ptr<EffectBase> instance = registry.createEffect("ぼかし");
    ASSERT_NE(instance, nullptr);
    EXPECT_NE(instance, registry.findEffect("ぼかし").prototype);
    // Compares the kind of effect and not the object: the instance matches the define although it
    // is not its prototype.
    EXPECT_TRUE(registry.findEffect("ぼかし").isSameEffect(*instance));
    EXPECT_FALSE(registry.findEffect("グロー").isSameEffect(*instance));

    // A legacy name is renamed through effect.conf's "OldScript" section.
    Setting::SettingService::Get()->effectFile.getValue("OldScript", "旧ぼかし").text = "ぼかし";
    // The addresses are compared, so both look-ups must lead to the very same define and not to an
    // equal copy. The next line shows that a current name passes through without a mapping.
    EXPECT_EQ(&registry.findEffectWithOldName("旧ぼかし"), &registry.findEffect("ぼかし"));
    EXPECT_EQ(&registry.findEffectWithOldName("グロー"), &registry.findEffect("グロー"));
    EXPECT_THROW(registry.findEffectWithOldName("無い効果"), std::runtime_error);

    EXPECT_EQ(registry.getDefaultEffect<BokashiFilter>(), registry.findEffect("ぼかし").prototype);
    try {
        // This class was not registered here, so the look-up fails and the message names the class
        // that was asked for.
        registry.getDefaultEffect<::Test::ImageSource>();
        ADD_FAILURE();
    } catch (const std::exception& failure) {
        EXPECT_NE(std::string(failure.what()).find("default effect not found"), std::string::npos);
        EXPECT_NE(std::string(failure.what()).find("Test::ImageSource"), std::string::npos);
    }
    // Registered under the name, but of another class.
    EXPECT_THROW(registry.getDefaultEffect<::Test::SecondBlur>(), std::runtime_error);
}

// The wipes borrow the clip and blur filters' buffer operations: each is the registered filter itself.
TEST_F(Registry, BorrowedFilterOperationsAreTheirFilters) {
    EffectService registry;
    // Comparing addresses shows that no second filter is made. If the prototype did not implement
    // the operation, the cast would give null and could not equal the address of a reference.
    EXPECT_EQ(&getDefaultOperation<AngleClipOperation>(registry),
              dynamic_cast<AngleClipOperation*>(registry.findEffect("扇クリッピング").prototype.get()));
    EXPECT_EQ(&getDefaultOperation<LineClipOperation>(registry),
              dynamic_cast<LineClipOperation*>(registry.findEffect("斜めクリッピング").prototype.get()));
    // "ぼかし" is the blur filter itself.
    EXPECT_EQ(&getDefaultOperation<BlurOperation>(registry),
              dynamic_cast<BlurOperation*>(registry.findEffect("ぼかし").prototype.get()));
}

TEST_F(Registry, OutputEffectByMediaWithoutDefaultFile) {
    EffectService registry;
    // The output follows the input's media type from the table above: 1 gives 標準描画, 2 gives 音声再生
    // and 3 gives 映像再生. The frame buffer is the exception, with media type 1 but 基本出力. The camera
    // light has media type 4, for which there is no output, so the call throws.
    const struct {
        const char* input;
        const char* output; // null: "invalid input effect type."
    } cases[] = {
        {"画像ファイル", "標準描画"},      {"テキスト", "標準描画"}, {"フレームバッファ", "基本出力"},
        {"動画ファイル", "映像再生"},      {"シーン", "映像再生"},   {"音声ファイル", "音声再生"},
        {"並行光源(カメラ制御)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EffectDefine& input = registry.findEffect(c.input);
        if (c.output == nullptr) {
            EXPECT_THROW(input.getOutputEffect(), std::runtime_error);
            continue;
        }
        EXPECT_EQ(input.getOutputEffect().getName(), c.output);
        // The mark is set even though there was no file to read, so it means that the file has
        // been looked for, not that it was found.
        EXPECT_TRUE(input.defaultLoaded);
    }
}

TEST_F(Registry, DefaultFilesGiveValuesAndTheOutput) {
    EffectService registry;
    registry.registerEffect<::Test::ImageSource>();
    registry.registerEffect<::Test::PlainOutput>();
    EffectDefine& input = registry.findEffect(::Test::ImageSource::kName);
    EffectDefine& output = registry.findEffect(::Test::PlainOutput::kName);
    EXPECT_EQ(input.getDefaultFilePath(), appData() + "/Default/試験入力.effect");

    // The first use reads nothing: there is no file, and the output follows the media.
    EXPECT_EQ(input.getOutputEffect().getName(), "標準描画");

    // Saving with an effect of another class writes nothing.
    std::shared_ptr<EffectBase> other = registry.createEffect("画像ファイル");
    input.saveDefaultEffect(*other, nullptr);
    EXPECT_FALSE(fs::exists(input.getDefaultFilePath()));

    // The static casts rely on newInstance making objects of exactly these classes.
    auto source = std::static_pointer_cast<::Test::ImageSource>(input.createEffect());
    auto drawn = std::static_pointer_cast<::Test::PlainOutput>(output.createEffect());
    source->size.value = 42;
    drawn->alpha.value = 30;
    input.saveDefaultEffect(*source, drawn.get());
    // The input goes to section Effect.0 and its output to Effect.1. The order matters, because
    // the load takes the output's name from the second section.
    EXPECT_EQ(::Test::readBytes(input.getDefaultFilePath()),
              "[Effect.0]\r\neffect.name=試験入力\r\nサイズ=42\r\n["
              "Effect.1]\r\neffect.name=試験出力\r\n透明度=30\r\n");
    // Saving clears the mark that the first getOutputEffect set. Were it to stay set, the new file
    // would not be read on the next use.
    EXPECT_FALSE(input.defaultLoaded);

    // The next use reads the file again.
    EXPECT_EQ(&input.getOutputEffect(), &output);
    // The file's values land in the prototype itself. newInstance builds a fresh object, so an
    // effect created afterwards starts with the 10 of the class and not with this 42.
    EXPECT_EQ(std::static_pointer_cast<::Test::ImageSource>(input.prototype)->size.value, 42);
    ASSERT_NE(input.defaultOutput, nullptr);
    EXPECT_EQ(std::static_pointer_cast<::Test::PlainOutput>(input.defaultOutput)->alpha.value, 30);
    // New instances start from the prototype, not from the file.
    EXPECT_EQ(std::static_pointer_cast<::Test::ImageSource>(input.createEffect())->size.value, 10);

    // An output never reads a default file.
    ::Test::writeBytes(output.getDefaultFilePath(), "[Effect.0]\r\n透明度=80\r\n");
    // Called directly, with a file in place that would set 80. The value stays at 0.
    output.loadDefaultEffect();
    EXPECT_EQ(std::static_pointer_cast<::Test::PlainOutput>(output.prototype)->alpha.value, 0);
}

TEST_F(Registry, DefaultFileSecondSection) {
    EffectService registry;
    registry.registerEffect<::Test::ImageSource>();
    // A second section that is missing, empty, or names an unknown effect or one that is not an
    // output falls back to the output chosen by media type. A section that has keys but no effect
    // name is an error instead.
    const struct {
        const char* second;
        const char* output; // null: the load fails
    } cases[] = {
        {"", "標準描画"},                                       // no second section
        {"[Effect.1]\r\n", "標準描画"},                         // an empty one
        {"[Effect.1]\r\neffect.name=無い効果\r\n", "標準描画"}, // not registered
        {"[Effect.1]\r\neffect.name=ぼかし\r\n", "標準描画"},   // not an output
        {"[Effect.1]\r\neffect.name=基本出力\r\n", "基本出力"},
        {"[Effect.1]\r\nサイズ=3\r\n", nullptr}, // no effect name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        EffectDefine& input = registry.findEffect(::Test::ImageSource::kName);
        ::Test::writeBytes(input.getDefaultFilePath(), std::string("[Effect.0]\r\nサイズ=7\r\n") + c.second);
        // Clears the mark left by the previous pass, so that the file just rewritten is read.
        input.defaultLoaded = false;
        if (c.output == nullptr) {
            EXPECT_THROW(input.getOutputEffect(), std::runtime_error);
            // The mark is set although the load threw, so a broken file makes one call fail and is
            // not tried again until the mark is cleared.
            EXPECT_TRUE(input.defaultLoaded);
            continue;
        }
        EXPECT_EQ(input.getOutputEffect().getName(), c.output);
        // The input's own values are taken even when the second section was of no use.
        EXPECT_EQ(std::static_pointer_cast<::Test::ImageSource>(input.prototype)->size.value, 7);
    }
}

TEST_F(Registry, DefinesKeepTheirSettingsAcrossRuns) {
    // A first run: defaults, then the user's changes.
    {
        // The block ends the first registry before the settings service it uses is closed, in the
        // order of a real shutdown.
        EffectService registry;
        EffectDefine& blur = registry.findEffect("ぼかし");
        EXPECT_EQ(blur.label, "ぼかし");
        EXPECT_EQ(blur.order, 39);
        EXPECT_EQ(blur.hide, 0);
        // One backslash in the label. It goes into the state file as it is, unlike in a text
        // item's value, where it would be doubled.
        blur.label = "よく使う\\ぼかし";
        blur.order = 2;
        blur.hide = 1;
        registry.findMovement("瞬間移動").hide = 1;
    }
    settings.reset(); // writes the state file
    const std::string state = ::Test::readBytes(appData() + "/tavrin2.ini");
    EXPECT_NE(
        state.find("[Effect.ぼかし]\r\nlabel=よく使う\\ぼかし\r\norder=2\r\nhide=1\r\nPresetExclude=\r\n"),
        std::string::npos)
        << state;

    // The next run reads them back.
    settings.emplace();
    // Built on the new settings service, so the values below can have come from the state file and
    // not from memory.
    EffectService registry;
    EffectDefine& blur = registry.findEffect("ぼかし");
    EXPECT_EQ(blur.label, "よく使う\\ぼかし");
    // The stored order wins over the index 39 that registration would have given.
    EXPECT_EQ(blur.order, 2);
    EXPECT_EQ(blur.hide, 1);
    EXPECT_EQ(registry.findMovement("瞬間移動").hide, 1);
    EXPECT_EQ(registry.findMovement("移動量指定").hide, 0);
}

TEST_F(Registry, PresetExcludeDefaultsToSystemConf) {
    // Set before the registry is built, as the define takes its default while being registered. An
    // effect without an entry there gets an empty list, as 図形 shows.
    Setting::SettingService::Get()->system.file.getValue("PresetExclude", "テキスト").text =
        "テキスト,フォント";
    EffectService registry;
    EXPECT_EQ(registry.findEffect("テキスト").presetExclude, "テキスト,フォント");
    EXPECT_EQ(registry.findEffect("図形").presetExclude, "");
}

TEST_F(Registry, AliasesOfBothKinds) {
    ::Test::writeBytes(appData() + "/Alias/A.object", "[Object.0]\r\neffect.name=テキスト\r\n");
    ::Test::writeBytes(appData() + "/Alias/A.effect", "[Effect.0]\r\neffect.name=音量調整\r\n");
    ::Test::writeBytes(appData() + "/Alias/B.effect", "[Effect.0]\r\neffect.name=未登録\r\n");
    // The three files are in place before the registry is built. B.effect names an effect that is
    // not registered and is listed all the same.
    EffectService registry;
    const auto& aliases = registry.aliasList();
    ASSERT_EQ(aliases.size(), 3u);
    // Object files first, then effect files, each in listing order.
    EXPECT_EQ(aliases[0]->section, "Effect.object.A");
    EXPECT_EQ(aliases[0]->getType(), 100);
    // Aliases continue the running index after the built-ins, here 94 to 96.
    EXPECT_EQ(aliases[0]->order, 94);
    EXPECT_EQ(aliases[1]->section, "Effect.effect.A");
    EXPECT_EQ(aliases[1]->getType(), 101);
    EXPECT_EQ(aliases[2]->order, 96);
    EXPECT_EQ(aliases[0]->getName(), "A");
    EXPECT_EQ(aliases[0]->label, "");

    // An alias takes its media type from the effect named in its file: テキスト gives 1 and 音量調整 gives
    // 2.
    EXPECT_EQ(aliases[0]->getMediaType(), 1);
    EXPECT_EQ(aliases[1]->getMediaType(), 2);
    EXPECT_TRUE(aliases[1]->isFilterObject());
    // Unreadable for now: 0, and read again on the next call.
    EXPECT_EQ(aliases[2]->getMediaType(), 0);
    ::Test::writeBytes(appData() + "/Alias/B.effect", "[Effect.0]\r\neffect.name=ぼかし\r\n");
    EXPECT_EQ(aliases[2]->getMediaType(), 1);

    // A name that no alias has is ignored.
    registry.setAliasCategory("該当なし", "X");
    // A.object and A.effect share the name A. The label goes to the first of them in the list, the
    // object alias, and the effect alias stays without one.
    registry.setAliasCategory("A", "保存\\物");
    EXPECT_EQ(aliases[0]->label, "保存\\物");
    EXPECT_EQ(aliases[1]->label, "");

    // A rebuild takes new indices, but stored settings come back.
    aliases[0]->hide = 1;
    registry.rebuildAliasList();
    ASSERT_EQ(registry.aliasList().size(), 3u);
    // Three aliases at start-up and three more at the rebuild: 94 + 3 + 3 = 100.
    EXPECT_EQ(registry.registrationIndex(), 100);
    // The rebuilt alias took index 97 on registration, yet shows 94, because the order stored
    // under its section wins.
    EXPECT_EQ(registry.aliasList()[0]->order, 94);
    EXPECT_EQ(registry.aliasList()[0]->label, "保存\\物");
    EXPECT_EQ(registry.aliasList()[0]->hide, 1);
}

TEST_F(Registry, MenuEntriesRunEditCommands) {
    ::Test::writeBytes(appData() + "/Alias/A.object", "");
    EffectService registry;
    ::Test::RecordingCommands commands;
    setEditCommandAccess(&commands);
    registry.findEffect("ぼかし").createObject(2, 30, true);     // a filter object holding the blur
    registry.findEffect("境界ぼかし").createObject(2, 30, true); // may not stand in a filter object
    registry.findEffect("ぼかし").createObject(1, 0, false);
    // Built on the registry and declared after it, so the object is destroyed first.
    Edit::Object object(&registry);
    registry.findEffect("グロー").addToObject(object, nullptr, 1);
    registry.aliasList()[0]->createObject(3, 4, false);
    // Taken out before the recorder leaves its scope, and at the same time the set-up for the call
    // on the next line.
    setEditCommandAccess(nullptr);
    registry.findEffect("ぼかし").createObject(1, 0, false); // nothing installed: nothing happens
    // Five actions give six calls: the first makes a filter object and then sets it up with the
    // blur. The call made after the recorder was taken out leaves no entry.
    const std::vector<std::string> expected = {
        "create フィルタオブジェクト 2 30",
        "set-up ぼかし",
        "create 境界ぼかし 2 30",
        "create ぼかし 1 0",
        "set グロー 1",
        "object alias " + appData() + "/Alias/A.object 3 4",
    };
    EXPECT_EQ(commands.calls, expected);
}

TEST_F(Registry, ChangesAfterStartUpWaitForSharedHolders) {
    ::Test::writeBytes(appData() + "/Alias/A.object", "");
    EffectService registry;
    ::Test::CountingEditLock lock;
    // Installed after construction, so the registrations at start-up do not count towards
    // exclusiveCount.
    registry.setEditLock(&lock);

    std::atomic<bool> holding{false};
    std::atomic<bool> released{false};
    // A plain variable is enough here: the reader writes it, and this thread reads it after
    // join(), which puts the two in order.
    std::size_t seenByReader = 0;
    std::thread reader([&] {
        lock.lock.lockShared();
        // Raised once the shared lock is held, so the rebuild below cannot get in ahead of the
        // reader.
        holding = true;
        // A render thread walking the aliases while the main thread waits to rebuild them.
        while (lock.lock.getWaitingWriterCount() != 1)
            std::this_thread::yield();
        // A waiting writer means that the rebuild has arrived at the lock. The list must still be
        // the old one, with its single alias.
        seenByReader = registry.aliasList().size();
        // Set before the unlock, so that it is certain to be true by the time the rebuild gets the
        // lock and returns.
        released = true;
        lock.lock.unlockShared();
    });
    while (!holding)
        std::this_thread::yield();
    // Blocks until the reader lets go of its shared lock.
    registry.rebuildAliasList();
    // An EXPECT and not an ASSERT: leaving the test before join() would destroy a running
    // std::thread, which ends the whole program.
    EXPECT_TRUE(released) << "the rebuild ran while a reader held the lock";
    reader.join();
    EXPECT_EQ(seenByReader, 1u);
    EXPECT_EQ(lock.exclusiveCount, 1); // once, though the rebuild registers twice

    // Inside a running edit the thread holds the lock already: no second lock, no deadlock.
    lock.lockExclusive();
    registry.rebuildAliasList();
    registry.registerEffect<::Test::ImageSource>();
    lock.unlockExclusive();
    // The second count is the test's own lockExclusive; the rebuild and the registration inside it
    // added none.
    EXPECT_EQ(lock.exclusiveCount, 1 + 1);
    // The lock is declared after the registry and so is destroyed first; the registry must not
    // keep a pointer to it.
    registry.setEditLock(nullptr);
}

// A loaded filter plug-in as the host would hand it over.
class TablePlugin : public Effect::FilterPlugin {
public:
    // A null name stands for a broken plug-in, whose newEffect throws.
    TablePlugin(const char* name, std::string label, int32_t kind)
        : name_(name), label_(std::move(label)), kind_(kind) {}
    // Building a std::string from a null pointer is undefined, so the broken plug-in reports an
    // empty name.
    std::string getName() const override { return name_ != nullptr ? name_ : ""; }
    std::shared_ptr<EffectBase> newEffect() override {
        if (name_ == nullptr)
            throw std::runtime_error("broken plug-in");
        const char* name = name_;
        struct PluginEffect : EffectBase {
            explicit PluginEffect(const char* effectName) : EffectBase(effectName, kFilter, kVideo) {}
            // A local class cannot use the enclosing function's variables, so the name used here
            // is the base class's member and not the local above.
            std::shared_ptr<EffectBase> newInstance() override {
                return std::make_shared<PluginEffect>(name);
            }
        };
        return std::make_shared<PluginEffect>(name);
    }
    std::string getTableLabel() const override { return label_; }
    int32_t getEffectKind() const override { return kind_; }

private:
    // Not copied: the text has to outlive the plug-in and its effects. The tests pass string
    // literals, which last for the whole run.
    const char* name_;
    std::string label_;
    // Decides the label when the plug-in gives none: 1 leads to カスタムオブジェクト, while 0 and 3 lead to
    // 加工.
    int32_t kind_;
};

// Hands the registry a copy of the vector whose shared pointers refer to the same plug-ins. The
// list object itself is known to the service by its address.
class PluginList : public Effect::FilterPluginList {
public:
    std::vector<std::shared_ptr<Effect::FilterPlugin>> getFilterPlugins() override { return plugins; }
    std::vector<std::shared_ptr<Effect::FilterPlugin>> plugins;
};

TEST_F(Registry, FilterPluginsTakeTheirLabelsUnlessStored) {
    // A label from the plug-in's table wins whatever the kind is; an empty one falls back on the
    // kind.
    const struct {
        const char* tableLabel;
        int32_t kind;
        const char* label;
    } labels[] = {{"", 1, "カスタムオブジェクト"},
                  {"", 3, "加工"},
                  {"", 0, "加工"},
                  {"自作", 1, "自作"},
                  {"色", 3, "色"}};
    for (const auto& entry : labels)
        EXPECT_EQ(EffectService::getFilterPluginLabel(entry.tableLabel, entry.kind), entry.label)
            << entry.tableLabel;

    PluginList list;
    // The third takes a built-in's name and the fourth throws when asked for its effect. The one
    // after them must still be registered, so a bad plug-in does not stop the list.
    list.plugins = {
        std::make_shared<TablePlugin>("外部源", "", 1), std::make_shared<TablePlugin>("外部加工", "", 3),
        std::make_shared<TablePlugin>("ぼかし", "", 3), std::make_shared<TablePlugin>(nullptr, "", 3),
        std::make_shared<TablePlugin>("保存済", "表", 3)};
    // Stored before the registry is built. The label from the state file then wins over the
    // plug-in's own 表.
    Setting::SettingService::Get()->stateFile()->getValue("Effect.保存済", "label").text = "前の";
    // Has to be set before the registry is built, since construction is where the plug-ins are
    // registered.
    setFilterPluginList(&list);
    {
        EffectService registry;
        ::Test::LogCapture log;
        EXPECT_EQ(registry.findEffect("外部源").label, "カスタムオブジェクト");
        EXPECT_EQ(registry.findEffect("外部加工").label, "加工");
        EXPECT_EQ(registry.findEffect("保存済").label, "前の");
        // The refused plug-in of the same name would have had the label 加工; the built-in must not
        // pick it up.
        EXPECT_NE(registry.findEffect("ぼかし").label, "加工");
    }
    // Taken out after the registry has ended and before the list goes out of scope.
    setFilterPluginList(nullptr);
}

TEST_F(Registry, AliasesOfBothKindsAndTheirCategory) {
    ::Test::writeBytes(appData() + "/Alias/A.object", "[Object]\r\n");
    ::Test::writeBytes(appData() + "/Alias/A.effect", "[Effect.0]\r\neffect.name=ぼかし\r\n");
    EffectService registry;
    // The object file names no effect at all and is listed nevertheless.
    ASSERT_EQ(registry.aliasList().size(), 2u);
    std::set<std::string> kinds;
    // Gathered in a set, so this check does not depend on the order of the list.
    for (const auto& alias : registry.aliasList())
        kinds.insert(alias->section + " " + std::to_string(alias->type));
    EXPECT_EQ(kinds, (std::set<std::string>{"Effect.effect.A 101", "Effect.object.A 100"}));

    // Names must match exactly: neither another case nor a trailing blank finds the alias, and
    // both calls leave the labels empty.
    registry.setAliasCategory("a", "小文字");
    registry.setAliasCategory("A ", "空白");
    for (const auto& alias : registry.aliasList())
        EXPECT_EQ(alias->label, "");
    registry.rebuildAliasList();
    // Given after the rebuild, so it has to reach the new entries and not those of the earlier
    // list.
    registry.setAliasCategory("A", "加工");
    ASSERT_EQ(registry.aliasList().size(), 2u);
    EXPECT_EQ(registry.aliasList().front()->label, "加工");
}

} // namespace
