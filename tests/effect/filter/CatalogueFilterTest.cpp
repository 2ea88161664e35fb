/*
 * Checks the filter catalogue as the effect registry hands it out, without rendering a frame. The
 * first tests look classes up by display name in EffectService, create instances from the
 * definitions and compare categories, flags, item defaults, option numbers and shared shader
 * resources with fixed expectations. The last test runs on a plainer service stack and creates the
 * registry itself, because the shader hook has to be in place before the filters register and has
 * to be cleared again once the check is over.
 */
#include "effect/filter/blur/BokashiFilter.h"
#include "effect/filter/CatalogueFilters.h"
#include "effect/filter/FilterShaders.h"

#include "tests/core/LogCapture.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace RenderKit;

namespace {

// Each item as "name=text", in display order.
std::string itemsOf(Effect::EffectBase& effect) {
    std::string text;
    // The separator is left out only while text is still empty, so it stands between items and not
    // at the end. The result is compared as one string, which makes the items' order and their
    // number of decimals part of the check.
    for (const Effect::EffectItem* item : effect.itemList)
        text += (text.empty() ? "" : "; ") + item->name + "=" + item->toString();
    return text;
}

// The tests on this fixture call EffectService::Get() without creating the service, so they rely
// on the base fixture to have it running.
class CatalogueFilters : public RenderVideoWorkerTest {};

// Every catalogue class as the registry makes it: menu category, filter-object flag, and its items
// with their defaults (a colour that may be unset starts unset, so its text is empty).
TEST_F(CatalogueFilters, EveryClassCarriesItsItemsAndDefaults) {
    // One expected class. The frame field is compared with the effect's filterObject flag, and
    // items uses the format of itemsOf(), with a single '*' standing for a value of 形状 that is not
    // compared.
    struct Row {
        const char* name;
        const char* category;
        bool frame;
        const char* items;
    };
    // Adding, renaming or reordering an item of a listed class, or changing a default or its
    // decimals, needs the same change in its row.
    const Row rows[] = {
        {"ぼかし", "ぼかし", true, "範囲=5; 縦横比=0.00; 光の強さ=0.0; サイズ固定=0"},
        {"境界ぼかし", "ぼかし", false, "範囲=5; 縦横比=0.00; 透明度の境界をぼかす=0"},
        {"放射ブラー", "ぼかし", true, "範囲=20.00; X=0.0; Y=0.0; サイズ固定=0"},
        {"方向ブラー", "ぼかし", true, "範囲=20; 角度=50.00; サイズ固定=0"},
        {"発光", "光効果", true, "強さ=100.0; 拡散=250; しきい値=80.0; 拡散速度=0; 光色=; サイズ固定=0"},
        {"閃光", "光効果", true, "強さ=100.0; X=0.0; Y=0.0; 合成モード=前方に合成; 光色=; サイズ固定=0"},
        {"拡散光", "光効果", true, "強さ=50.0; 拡散=12; サイズ固定=0"},
        {"ライト", "光効果", false, "強さ=100.0; 拡散=25; 比率=0.0; 逆光=0; 色=ffffff"},
        {"グロー", "光効果", true,
         "強さ=40.00; 拡散=50; 角度=25.00; しきい値=80.0; 比率=100.0; ぼかし=1; 形状=クロス(4本); 光色=; "
         "光成分のみ=0; "
         "サイズ固定=0"},
        {"レンズブラー", "ぼかし", true, "範囲=5; 光の強さ=32.0; 形状=*; サイズ固定=0"},
        {"クリッピング", "クリッピング", true, "上=0; 下=0; 左=0; 右=0; 中心の位置を変更=0"},
        {"斜めクリッピング", "クリッピング", true,
         "中心X=0.0; 中心Y=0.0; Group=1; 角度=0.00; ぼかし=1; 幅=0"},
        {"扇クリッピング", "クリッピング", true,
         "中心X=0.0; 中心Y=0.0; Group=1; 基準角=0.00; 範囲角=90.00; ぼかし=1; 基準角を中央にする=0"},
        {"ノイズ除去", "加工", true, "強さ=100.0; 範囲=2; しきい値=20"},
        {"モザイク", "加工", true, "サイズ=12; タイル風=0"},
        {"クロマキー", "抽出", false,
         "色相範囲=16; 彩度範囲=96; 境界補正=1; 基準色=; 色彩補正=0; 透過補正=0"},
        {"カラーキー", "抽出", false, "輝度範囲=400; 色差範囲=400; 境界補正=1; 基準色="},
        {"色調補正", "色調整", true,
         "明るさ=100.00; コントラスト=100.00; 色相=0.00; 輝度=100.00; 彩度=100.00; 飽和する=1"},
        {"ルミナンスキー", "抽出", false, "基準輝度=2048; 輝度範囲=512; モード=暗い部分を透過"},
        {"ドロップシャドウ", "装飾", false,
         "X=-40; Y=24; 濃さ=40.0; 拡散=10; 影色=000000; 影を別オブジェクトで描画=0"},
        {"縁取り", "装飾", false, "サイズ=5; ぼかし=5; 縁色=ffffff; パターン画像="},
        {"振動", "アニメーション効果", false,
         "X=10; Y=10; Z=0; 周期=1; ランダムに強さを変える=1; 複雑に振動=0"},
        {"ラスター", "変形", true, "横幅=100; 高さ=100; 周期=1.00; 縦ラスター=0; ランダム振幅=0"},
        {"波紋", "変形", true,
         "中心X=0.0; 中心Y=0.0; Group=1; 幅=30.0; 高さ=15.0; 速度=150.0; 波紋数=0; 波紋間隔=0; "
         "増幅減衰回数=0"},
        {"極座標変換", "変形", false, "中心幅=0; 拡大率=100.00; 回転=0.00; 渦巻=0.000"},
        {"エッジ抽出", "抽出", true, "強さ=100.0; しきい値=0.00; 色=ffffff; 輝度エッジを抽出=1; 透明度エッジを抽出=0"},
        {"凸エッジ", "装飾", false, "幅=4; 高さ=1.00; 角度=45.00"},
        {"シャープ", "加工", true, "強さ=50.0; 範囲=5"},
        {"ディスプレイスメントマップ", "変形", true,
         "X=0.0; Y=0.0; Group=0; 回転=0.00; サイズ=200; 縦横比=0.000; ぼかし=5; 変形X=0.00; 変形Y=0.00; "
         "拡大変形=0.00; 拡大縦横=0.000; 回転変形=0.00; 変形方法=移動変形; マップの種類=円; "
         "シーンの長さを合わせる=0; 元のサイズに合わせる=0"},
        {"反転", "基本効果", true, "上下反転=0; 左右反転=0; 輝度反転=0; 色相反転=0; 透明度反転=0"},
        {"ローテーション", "基本効果", true, "90度回転=0"},
        {"枠線", "装飾", false, "X=0; Y=0; サイズ=10; 丸み=0; 枠色=ffffff; パターン画像="},
        {"画像合成", "加工", true,
         "X=0.0; Y=0.0; Group=1; 拡大率=100.00; 合成モード=色情報を上書き; 画像=; ループ画像=1; "
         "ループ再生=1"},
        {"モーションブラー", "ぼかし", true, "間隔=1.00; 分解能=10; 残像=0"},
        {"拡張色設定", "色調整", true, "R=255; G=255; B=255; Group=1"},
    };
    for (const Row& row : rows) {
        Effect::EffectDefine* define = Effect::EffectService::Get()->findEffectIfAny(row.name);
        // A missing class ends the whole test here, as define is used on the next line. The EXPECT
        // checks below let the loop go on to the other rows.
        ASSERT_NE(define, nullptr) << row.name;
        std::shared_ptr<Effect::EffectBase> effect = define->createEffect();
        EXPECT_EQ(effect->effectType, Effect::EffectBase::kFilter) << row.name;
        EXPECT_STREQ(effect->category, row.category) << row.name;
        EXPECT_EQ(effect->filterObject, row.frame) << row.name;
        std::string items = itemsOf(*effect);
        // The figure list belongs to the drawing resources; only its place is checked.
        if (const auto star = std::string(row.items).find('*'); star != std::string::npos) {
            // Positions and sizes here are bytes, not characters, for both find() and size(), so
            // the multibyte label is measured consistently. The text from just after 形状= up to the
            // next ';' becomes '*', which turns the created effect's text into the form the row
            // has.
            const std::size_t at = items.find("形状=");
            ASSERT_NE(at, std::string::npos) << row.name;
            items.replace(at + std::string("形状=").size(),
                          items.find(';', at) - at - std::string("形状=").size(), "*");
        }
        EXPECT_EQ(items, row.items) << row.name;
    }
}

TEST_F(CatalogueFilters, OptionListsGiveTheirValues) {
    auto glow = Effect::EffectService::Get()->findEffect("グロー").createEffect();
    // The cast's temporary pointer dies at the end of this statement; glow still owns the filter,
    // so the reference into it stays valid.
    auto& shape = std::dynamic_pointer_cast<Effect::GlowFilter>(glow)->shape;
    // 1 is the number behind クロス(4本), the default that the table above expects as text.
    // fromString() takes the label and sets the matching number.
    EXPECT_EQ(shape.value, 1);
    shape.fromString("ライン");
    EXPECT_EQ(shape.value, 6);
    auto composite = std::dynamic_pointer_cast<Effect::ImageComposite>(
        Effect::EffectService::Get()->findEffect("画像合成").createEffect());
    EXPECT_EQ(composite->composition.value, 2);
    composite->composition.fromString("輝度をアルファ値として乗算");
    EXPECT_EQ(composite->composition.value, 4);
    auto key = std::dynamic_pointer_cast<Effect::LuminanceKeyFilter>(
        Effect::EffectService::Get()->findEffect("ルミナンスキー").createEffect());
    key->mode.fromString("基準部分を透過(補間無し)");
    // 5 is also the highest mode that the luminance key test in ColorFilterTest.cpp runs through.
    EXPECT_EQ(key->mode.value, 5);
}

// Instances draw with the prototype's shaders; a prototype of another class gives none.
TEST_F(CatalogueFilters, InstancesShareThePrototypesShadersOnlyWithinTheirClass) {
    Effect::EffectDefine& define = Effect::EffectService::Get()->findEffect("ぼかし");
    auto first = std::dynamic_pointer_cast<Effect::BokashiFilter>(define.createEffect());
    auto second = std::dynamic_pointer_cast<Effect::BokashiFilter>(define.createEffect());
    // Both instances come from the same definition and must hold the very same resource object,
    // not equal copies. The check for null stops the test before the pointer is used below.
    ASSERT_NE(first->resource, nullptr);
    EXPECT_EQ(first->resource, second->resource);
    EXPECT_NE(first->resource->pixel[0].serial(), 0u);
    // The weak pointer watches the resource without keeping it alive, so the check after the reset
    // shows that dropping one instance does not take the shaders from the others.
    const std::weak_ptr<Effect::BokashiResource> shared = first->resource;
    first.reset();
    EXPECT_FALSE(shared.expired());

    auto other = Effect::EffectService::Get()->findEffect("方向ブラー").createEffect();
    // Sharing from an instance of another class must clear the resource already held, not leave
    // the old one in place. The polar filter below repeats this in the other direction, with the
    // prototype of ぼかし as the source.
    second->shareResource(*other);
    EXPECT_EQ(second->resource, nullptr);
    auto polar = std::dynamic_pointer_cast<Effect::PolarFilter>(
        Effect::EffectService::Get()->findEffect("極座標変換").createEffect());
    ASSERT_NE(polar->resource, nullptr);
    polar->shareResource(*define.prototype);
    EXPECT_EQ(polar->resource, nullptr);
}

// A shader that fails to build leaves its filter out of the registry with the device's failure; the
// other filters register.
class CatalogueFilterShaders : public Stack::ServiceStack {};

TEST_F(CatalogueFilterShaders, ABrokenShaderLeavesTheFilterOut) {
    Media::ShaderCode broken = Media::requireBuiltInShader("polar");
    broken.glsl = "#version 450\nvoid main() { undefined_call(); }\n";
    // The hook returns a pointer to the local broken and captures it by reference, so it must be
    // cleared before this test returns. For other names it returns null, and 波紋 still registers.
    Effect::setFilterShaderHook([&](std::string_view name) { return name == "polar" ? &broken : nullptr; });
    std::string shown;
    {
        ::Test::LogCapture capture;
        // The registry is created after the hook and the log capture, so the failure happens while
        // both are active. It is also destroyed before the capture, being declared later in the
        // same block.
        System::Singleton<Effect::EffectService>::Holder effects;
        EXPECT_EQ(Effect::EffectService::Get()->findEffectIfAny("極座標変換"), nullptr);
        EXPECT_NE(Effect::EffectService::Get()->findEffectIfAny("波紋"), nullptr);
        // The texts are copied out because the capture ends with this block, while the check on
        // them comes after the hook is cleared.
        for (const std::string& text : capture.errorBoxes())
            shown += text + "\n";
    }
    Effect::setFilterShaderHook({});
    EXPECT_NE(shown.find("Media::PixelShader::loadFromMemory"), std::string::npos) << shown;
}

} // namespace
