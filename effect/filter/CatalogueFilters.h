#pragma once

// The built-in filters of the catalogue, on the pattern of FilterPattern.h: each class with its items
// and defaults in display order. Those whose processing is not written yet hand their image on as it
// is; the four whose shaders are written load them with their class ("ノイズ除去", "ルミナンスキー",
// "波紋", "極座標変換"). "ぼかし" is BokashiFilter.h; "発光" and "拡散光" BloomFilter.h; "グロー"
// GlowFilter.h; "閃光" FlashFilter.h; "放射ブラー" and "方向ブラー" StreakBlurFilters.h; "境界ぼかし"
// BorderBlurFilter.h; "レンズブラー" BokehFilter.h; "枠線" and "画像合成" PictureFilters.h; "ライト"
// LightFilter.h; "モーションブラー" MotionBlurFilter.h.
//
// Threads and ownership: as FilterPattern.h.

#include "effect/anchor/AnchorEffectBase.h"
#include "effect/filter/BloomFilter.h"
#include "effect/filter/ColorOrNone.h"
#include "effect/filter/FilterPattern.h"
#include "effect/filter/FilterShaders.h"
#include "effect/filter/FlashFilter.h"
#include "effect/filter/GlowFilter.h"
#include "effect/filter/LightFilter.h"
#include "effect/filter/MotionBlurFilter.h"
#include "effect/filter/PictureFilters.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"

namespace Effect {

class ClipFilter final : public CatalogueFilter<ClipFilter> {
public:
    static constexpr const char* kName = "クリッピング";
    ClipFilter() : CatalogueFilter("クリッピング", true) {}
    EffectItemNumber top{itemList, "上", 0, 0, 4000, 1};
    EffectItemNumber bottom{itemList, "下", 0, 0, 4000, 1};
    EffectItemNumber left{itemList, "左", 0, 0, 4000, 1};
    EffectItemNumber right{itemList, "右", 0, 0, 4000, 1};
    EffectItemCheck moveCentre{itemList, "中心の位置を変更"};
};

class LineClipFilter final : public CatalogueFilter<LineClipFilter, MoveXYAnchorEffect> {
public:
    static constexpr const char* kName = "斜めクリッピング";
    LineClipFilter() : CatalogueFilter("クリッピング", true) { positionGroup = &group; }
    EffectItemNumber x{itemList, "中心X", 0, -5000, 5000, 0.1};
    EffectItemNumber y{itemList, "中心Y", 0, -5000, 5000, 0.1};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y}, true};
    EffectItemNumber angle{itemList, "角度", 0, -3600, 3600, 0.01};
    EffectItemNumber blur{itemList, "ぼかし", 1, 0, 2000, 1};
    EffectItemNumber width{itemList, "幅", 0, -2000, 2000, 1};
};

class AngleClipFilter final : public CatalogueFilter<AngleClipFilter, MoveXYAnchorEffect> {
public:
    static constexpr const char* kName = "扇クリッピング";
    AngleClipFilter() : CatalogueFilter("クリッピング", true) { positionGroup = &group; }
    EffectItemNumber x{itemList, "中心X", 0, -5000, 5000, 0.1};
    EffectItemNumber y{itemList, "中心Y", 0, -5000, 5000, 0.1};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y}, true};
    EffectItemNumber startAngle{itemList, "基準角", 0, -3600, 3600, 0.01};
    EffectItemNumber sweepAngle{itemList, "範囲角", 90, -360, 360, 0.01};
    EffectItemNumber blur{itemList, "ぼかし", 1, 0, 2000, 1};
    EffectItemCheck centering{itemList, "基準角を中央にする"};
};

class NoiseReductionFilter final
    : public ResourceFilter<NoiseReductionFilter, FilterShader<NoiseReductionFilter>> {
public:
    static constexpr const char* kName = "ノイズ除去";
    static constexpr const char* kShader = "noiseReduction";
    NoiseReductionFilter() : ResourceFilter("加工", true) {}
    EffectItemNumber strength{itemList, "強さ", 100, 0, 100, 0.1};
    EffectItemNumber range{itemList, "範囲", 2, 1, 8, 1};
    EffectItemNumber threshold{itemList, "しきい値", 20, 0, 200, 1};
};

class MosaicFilter final : public CatalogueFilter<MosaicFilter> {
public:
    static constexpr const char* kName = "モザイク";
    MosaicFilter() : CatalogueFilter("加工", true) {}
    EffectItemNumber size{itemList, "サイズ", 12, 1, 2000, 1};
    EffectItemCheck tiled{itemList, "タイル風"};
};

class ChromaKeyFilter final : public CatalogueFilter<ChromaKeyFilter> {
public:
    static constexpr const char* kName = "クロマキー";
    ChromaKeyFilter() : CatalogueFilter("抽出", false) {}
    EffectItemNumber hueRange{itemList, "色相範囲", 16, 0, 256, 1};
    EffectItemNumber saturationRange{itemList, "彩度範囲", 96, 0, 256, 1};
    EffectItemNumber border{itemList, "境界補正", 1, 0, 8, 1};
    EffectItemColorOrNone color{itemList, "基準色"};
    EffectItemCheck colorCorrection{itemList, "色彩補正"};
    EffectItemCheck alphaCorrection{itemList, "透過補正"};
};

class ColorKeyFilter final : public CatalogueFilter<ColorKeyFilter> {
public:
    static constexpr const char* kName = "カラーキー";
    ColorKeyFilter() : CatalogueFilter("抽出", false) {}
    EffectItemNumber luminanceRange{itemList, "輝度範囲", 400, 0, 4096, 1};
    EffectItemNumber colorRange{itemList, "色差範囲", 400, 0, 4096, 1};
    EffectItemNumber border{itemList, "境界補正", 1, 0, 80, 1};
    EffectItemColorOrNone color{itemList, "基準色"};
};

class ColorFilter final : public CatalogueFilter<ColorFilter> {
public:
    static constexpr const char* kName = "色調補正";
    ColorFilter() : CatalogueFilter("色調整", true) {}
    EffectItemNumber brightness{itemList, "明るさ", 100, 0, 200, 0.01};
    EffectItemNumber contrast{itemList, "コントラスト", 100, 0, 200, 0.01};
    EffectItemNumber hue{itemList, "色相", 0, -3600, 3600, 0.01};
    EffectItemNumber luminance{itemList, "輝度", 100, 0, 200, 0.01};
    EffectItemNumber saturation{itemList, "彩度", 100, 0, 200, 0.01};
    EffectItemCheck saturate{itemList, "飽和する", true};
};

class LuminanceKeyFilter final : public ResourceFilter<LuminanceKeyFilter, FilterShader<LuminanceKeyFilter>> {
public:
    static constexpr const char* kName = "ルミナンスキー";
    static constexpr const char* kShader = "luminanceKey";
    LuminanceKeyFilter();
    EffectItemNumber luminance{itemList, "基準輝度", 2048, -4096, 8192, 1};
    EffectItemNumber luminanceRange{itemList, "輝度範囲", 512, 0, 4096, 1};
    EffectItemSelect mode;
};

class DropShadowFilter final : public CatalogueFilter<DropShadowFilter> {
public:
    static constexpr const char* kName = "ドロップシャドウ";
    DropShadowFilter() : CatalogueFilter("装飾", false) {}
    EffectItemNumber x{itemList, "X", -40, -1000, 1000, 1};
    EffectItemNumber y{itemList, "Y", 24, -1000, 1000, 1};
    EffectItemNumber density{itemList, "濃さ", 40, 0, 100, 0.1};
    EffectItemNumber spread{itemList, "拡散", 10, 0, 500, 1};
    EffectItemColor color{itemList, "影色", 0x000000};
    EffectItemCheck separate{itemList, "影を別オブジェクトで描画"};
};

class BorderFilter final : public CatalogueFilter<BorderFilter> {
public:
    static constexpr const char* kName = "縁取り";
    BorderFilter() : CatalogueFilter("装飾", false) {}
    bool isReferenceScene(int32_t scene) override { return pattern.scene >= 0 && pattern.scene == scene; }
    bool getReferenceSceneTime(int32_t reference, int32_t frame, double& time) override {
        return sceneFrameTime(reference, frame, time);
    }
    EffectItemNumber size{itemList, "サイズ", 5, 0, 500, 1};
    EffectItemNumber blur{itemList, "ぼかし", 5, 0, 100, 1};
    EffectItemColor color{itemList, "縁色", 0xFFFFFF};
    EffectItemMediaFile pattern{itemList, "パターン画像"};
};

class QuakeFilter final : public CatalogueFilter<QuakeFilter> {
public:
    static constexpr const char* kName = "振動";
    QuakeFilter() : CatalogueFilter("アニメーション効果", false) {}
    EffectItemNumber x{itemList, "X", 10, -500, 500, 1};
    EffectItemNumber y{itemList, "Y", 10, -500, 500, 1};
    EffectItemNumber z{itemList, "Z", 0, -500, 500, 1};
    EffectItemNumber period{itemList, "周期", 1, 1, 100, 1};
    EffectItemCheck randomStrength{itemList, "ランダムに強さを変える", true};
    EffectItemCheck complex{itemList, "複雑に振動"};
};

class RasterFilter final : public CatalogueFilter<RasterFilter> {
public:
    static constexpr const char* kName = "ラスター";
    RasterFilter() : CatalogueFilter("変形", true) {}
    EffectItemNumber width{itemList, "横幅", 100, 0, 2000, 1};
    EffectItemNumber height{itemList, "高さ", 100, 0, 2000, 1};
    EffectItemNumber period{itemList, "周期", 1, -40, 40, 0.01};
    EffectItemCheck vertical{itemList, "縦ラスター"};
    EffectItemCheck randomAmplitude{itemList, "ランダム振幅"};
};

class RippleFilter final
    : public ResourceFilter<RippleFilter, FilterShader<RippleFilter>, MoveXYAnchorEffect> {
public:
    static constexpr const char* kName = "波紋";
    static constexpr const char* kShader = "ripple";
    RippleFilter() : ResourceFilter("変形", true) { positionGroup = &group; }
    EffectItemNumber x{itemList, "中心X", 0, -5000, 5000, 0.1};
    EffectItemNumber y{itemList, "中心Y", 0, -5000, 5000, 0.1};
    EffectItemNumberGroup group{itemList, "Group", {&x, &y}, true};
    EffectItemNumber width{itemList, "幅", 30, 1, 400, 0.1};
    EffectItemNumber height{itemList, "高さ", 15, -400, 400, 0.1};
    EffectItemNumber speed{itemList, "速度", 150, -2000, 2000, 0.1};
    EffectItemInteger count{itemList, "波紋数", 0, 0, 100};
    EffectItemInteger interval{itemList, "波紋間隔", 0, 0, 100};
    EffectItemInteger amplifier{itemList, "増幅減衰回数", 0, -100, 100};
};

class PolarFilter final : public ResourceFilter<PolarFilter, FilterShader<PolarFilter>> {
public:
    static constexpr const char* kName = "極座標変換";
    static constexpr const char* kShader = "polar";
    PolarFilter() : ResourceFilter("変形", false) {}
    EffectItemNumber centreWidth{itemList, "中心幅", 0, 0, 2000, 1};
    EffectItemNumber zoom{itemList, "拡大率", 100, 100, 800, 0.01};
    EffectItemNumber rotation{itemList, "回転", 0, -3600, 3600, 0.01};
    EffectItemNumber swirl{itemList, "渦巻", 0, -8, 8, 0.001};
};

// Animatable colours for the effect just before it: that effect's k-th colour item takes the k-th of
// the unbroken run of "拡張色設定" that follows it (after the output effect, for an input). The image
// passes through.
class ExpandedColorFilter final : public CatalogueFilter<ExpandedColorFilter> {
public:
    static constexpr const char* kName = "拡張色設定";
    ExpandedColorFilter() : CatalogueFilter("色調整", true) {}
    // Installs the colour items' hook (main thread, while the registry is built).
    void createResource() override;
    // "R", "G", "B" at the context's time, rounded halves away from zero and limited to 0..255.
    std::array<uint8_t, 3> getColor(const VideoContext& context) const;
    // The bytes `item` shows in the render of the context's object: the matching setting's colour, or
    // the item's own bytes when none matches (or the matching one is switched off).
    static std::array<uint8_t, 3> resolveColor(const VideoContext& context, const EffectItemColor& item);
    EffectItemNumber red{itemList, "R", 255, 0, 255, 1};
    EffectItemNumber green{itemList, "G", 255, 0, 255, 1};
    EffectItemNumber blue{itemList, "B", 255, 0, 255, 1};
    EffectItemNumberGroup group{itemList, "Group", {&red, &green, &blue}, true};
};

} // namespace Effect
