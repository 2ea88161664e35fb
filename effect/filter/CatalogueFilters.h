#pragma once

// The built-in filters of the catalogue, on the pattern of FilterPattern.h: each class with its items
// and defaults in display order. Those whose processing is not written yet hand their image on as it
// is. "ぼかし" is BokashiFilter.h; "発光" and "拡散光" BloomFilter.h; "グロー"
// GlowFilter.h; "閃光" FlashFilter.h; "放射ブラー" and "方向ブラー" StreakBlurFilters.h; "境界ぼかし"
// BorderBlurFilter.h; "レンズブラー" BokehFilter.h; "枠線" and "画像合成" PictureFilters.h; "ライト"
// LightFilter.h; "モーションブラー" MotionBlurFilter.h; the keys KeyFilters.h; "色調補正", "単色化",
// "色ずれ" and "特定色域変換" ColorFilters.h; "モザイク", "リサイズ" and "インターレース解除"
// ResampleFilters.h; "グラデーション" and "ノイズ" OverlayFilters.h; "振動" QuakeFilter.h; "縁取り",
// "ドロップシャドウ" and "凸エッジ" DecorationFilters.h; "エッジ抽出", "シャープ" and "ノイズ除去"
// DetailFilters.h; "ディスプレイスメントマップ", "ラスター", "波紋" and "極座標変換" DistortionFilters.h;
// "クリッピング", "斜めクリッピング" and "扇クリッピング" ClipFilters.h.
//
// Threads and ownership: as FilterPattern.h.

#include "effect/anchor/AnchorEffectBase.h"
#include "effect/filter/light/BloomFilter.h"
#include "effect/filter/picture/ClipFilters.h"
#include "effect/filter/color/ColorFilters.h"
#include "effect/filter/ColorOrNone.h"
#include "effect/filter/decoration/DecorationFilters.h"
#include "effect/filter/decoration/DetailFilters.h"
#include "effect/filter/distortion/DistortionFilters.h"
#include "effect/filter/FilterPattern.h"
#include "effect/filter/FilterShaders.h"
#include "effect/filter/light/FlashFilter.h"
#include "effect/filter/light/GlowFilter.h"
#include "effect/filter/color/KeyFilters.h"
#include "effect/filter/light/LightFilter.h"
#include "effect/filter/blur/MotionBlurFilter.h"
#include "effect/filter/color/OverlayFilters.h"
#include "effect/filter/picture/PictureFilters.h"
#include "effect/filter/distortion/QuakeFilter.h"
#include "effect/filter/distortion/ResampleFilters.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"

namespace Effect {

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
