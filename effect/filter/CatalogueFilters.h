#pragma once

// The built-in filters of the catalogue, on the pattern of FilterPattern.h: each class with its items
// and defaults in display order. Those whose processing is not written yet hand their image on as it
// is; the three whose shaders are written load them with their class ("ノイズ除去", "波紋",
// "極座標変換"). "ぼかし" is BokashiFilter.h; "発光" and "拡散光" BloomFilter.h; "グロー"
// GlowFilter.h; "閃光" FlashFilter.h; "放射ブラー" and "方向ブラー" StreakBlurFilters.h; "境界ぼかし"
// BorderBlurFilter.h; "レンズブラー" BokehFilter.h; "枠線" and "画像合成" PictureFilters.h; "ライト"
// LightFilter.h; "モーションブラー" MotionBlurFilter.h; the keys KeyFilters.h; "色調補正", "単色化",
// "色ずれ" and "特定色域変換" ColorFilters.h; "モザイク", "リサイズ" and "インターレース解除"
// ResampleFilters.h; "グラデーション" and "ノイズ" OverlayFilters.h; "振動" QuakeFilter.h.
//
// Threads and ownership: as FilterPattern.h.

#include "effect/anchor/AnchorEffectBase.h"
#include "effect/filter/BloomFilter.h"
#include "effect/filter/ColorFilters.h"
#include "effect/filter/ColorOrNone.h"
#include "effect/filter/FilterPattern.h"
#include "effect/filter/FilterShaders.h"
#include "effect/filter/FlashFilter.h"
#include "effect/filter/GlowFilter.h"
#include "effect/filter/KeyFilters.h"
#include "effect/filter/LightFilter.h"
#include "effect/filter/MotionBlurFilter.h"
#include "effect/filter/OverlayFilters.h"
#include "effect/filter/PictureFilters.h"
#include "effect/filter/QuakeFilter.h"
#include "effect/filter/ResampleFilters.h"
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
