#pragma once

// The built-in effects. Each is a class of its own, registered under its display name with its kind,
// media, object type, menu category and filter-object flag. An effect whose rendering has not been
// written yet carries no items and its processing slots keep the base's behaviour ("not implement."
// where the base throws); it is replaced by its own class, in its own file, when its rendering comes.

#include "effect/EffectBase.h"
#include "effect/item/EffectItem.h"

#include <memory>

namespace Effect {

// The part a built-in effect shares: its fixed identity, and new instances of its own class.
template <class T> class BuiltinEffect : public EffectBase {
public:
    BuiltinEffect(uint8_t type, uint8_t media, uint8_t object, const char* menuCategory, bool inFilterObject)
        : EffectBase(T::kName, type, media) {
        objectType = object;
        category = menuCategory;
        filterObject = inFilterObject;
    }

    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<T>(); }
};

#define TAVRIN2_PENDING_EFFECT(Class, Name, Type, Media, Object, Category, FilterObject)                     \
    class Class final : public BuiltinEffect<Class> {                                                        \
    public:                                                                                                  \
        static constexpr const char* kName = Name;                                                           \
        Class() : BuiltinEffect(Type, Media, Object, Category, FilterObject) {}                              \
    };

TAVRIN2_PENDING_EFFECT(ParticleOutput, "パーティクル出力", kOutput, kVideo, kVideo, "", false)
TAVRIN2_PENDING_EFFECT(WaveImageInput, "音声波形表示", kInput, kVideo, kVideo, "カスタムオブジェクト", false)
TAVRIN2_PENDING_EFFECT(ColorFilter, "色調補正", kFilter, kVideo, kVideo, "色調整", true)
TAVRIN2_PENDING_EFFECT(GradationFilter, "グラデーション", kFilter, kVideo, kVideo, "色調整", true)
TAVRIN2_PENDING_EFFECT(MonochromeFilter, "単色化", kFilter, kVideo, kVideo, "色調整", true)
TAVRIN2_PENDING_EFFECT(ColorChangeFilter, "特定色域変換", kFilter, kVideo, kVideo, "色調整", true)
TAVRIN2_PENDING_EFFECT(ExpandedColorFilter, "拡張色設定", kFilter, kVideo, kVideo, "色調整", true)
TAVRIN2_PENDING_EFFECT(ClipFilter, "クリッピング", kFilter, kVideo, kVideo, "クリッピング", true)
TAVRIN2_PENDING_EFFECT(LineClipFilter, "斜めクリッピング", kFilter, kVideo, kVideo, "クリッピング", true)
TAVRIN2_PENDING_EFFECT(AngleClipFilter, "扇クリッピング", kFilter, kVideo, kVideo, "クリッピング", true)
TAVRIN2_PENDING_EFFECT(MaskFilter, "マスク", kFilter, kVideo, kVideo, "クリッピング", true)
TAVRIN2_PENDING_EFFECT(BokashiFilter, "ぼかし", kFilter, kVideo, kVideo, "ぼかし", true)
TAVRIN2_PENDING_EFFECT(BokehFilter, "レンズブラー", kFilter, kVideo, kVideo, "ぼかし", true)
TAVRIN2_PENDING_EFFECT(BlurFilter, "放射ブラー", kFilter, kVideo, kVideo, "ぼかし", true)
TAVRIN2_PENDING_EFFECT(BlurDirectionFilter, "方向ブラー", kFilter, kVideo, kVideo, "ぼかし", true)
TAVRIN2_PENDING_EFFECT(MotionBlurFilter, "モーションブラー", kFilter, kVideo, kVideo, "ぼかし", true)
TAVRIN2_PENDING_EFFECT(BorderBlurFilter, "境界ぼかし", kFilter, kVideo, kVideo, "ぼかし", false)
TAVRIN2_PENDING_EFFECT(GlowFilter, "グロー", kFilter, kVideo, kVideo, "光効果", true)
TAVRIN2_PENDING_EFFECT(BloomFilter, "発光", kFilter, kVideo, kVideo, "光効果", true)
TAVRIN2_PENDING_EFFECT(FlashFilter, "閃光", kFilter, kVideo, kVideo, "光効果", true)
TAVRIN2_PENDING_EFFECT(DiffusionFilter, "拡散光", kFilter, kVideo, kVideo, "光効果", true)
TAVRIN2_PENDING_EFFECT(LightFilter, "ライト", kFilter, kVideo, kVideo, "光効果", false)
TAVRIN2_PENDING_EFFECT(ColorShiftFilter, "色ずれ", kFilter, kVideo, kVideo, "光効果", true)
TAVRIN2_PENDING_EFFECT(BorderFilter, "縁取り", kFilter, kVideo, kVideo, "装飾", false)
TAVRIN2_PENDING_EFFECT(FrameLineFilter, "枠線", kFilter, kVideo, kVideo, "装飾", false)
TAVRIN2_PENDING_EFFECT(DropShadowFilter, "ドロップシャドウ", kFilter, kVideo, kVideo, "装飾", false)
TAVRIN2_PENDING_EFFECT(BevelFilter, "凸エッジ", kFilter, kVideo, kVideo, "装飾", false)
TAVRIN2_PENDING_EFFECT(ChromaKeyFilter, "クロマキー", kFilter, kVideo, kVideo, "抽出", false)
TAVRIN2_PENDING_EFFECT(LuminanceKeyFilter, "ルミナンスキー", kFilter, kVideo, kVideo, "抽出", false)
TAVRIN2_PENDING_EFFECT(ColorKeyFilter, "カラーキー", kFilter, kVideo, kVideo, "抽出", false)
TAVRIN2_PENDING_EFFECT(EdgeFilter, "エッジ抽出", kFilter, kVideo, kVideo, "抽出", true)
TAVRIN2_PENDING_EFFECT(RippleFilter, "波紋", kFilter, kVideo, kVideo, "変形", true)
TAVRIN2_PENDING_EFFECT(RasterFilter, "ラスター", kFilter, kVideo, kVideo, "変形", true)
TAVRIN2_PENDING_EFFECT(PolarFilter, "極座標変換", kFilter, kVideo, kVideo, "変形", false)
TAVRIN2_PENDING_EFFECT(DisplacementFilter, "ディスプレイスメントマップ", kFilter, kVideo, kVideo, "変形",
                       true)
TAVRIN2_PENDING_EFFECT(ResizeFilter, "リサイズ", kFilter, kVideo, kVideo, "変形", false)
TAVRIN2_PENDING_EFFECT(ImageComposite, "画像合成", kFilter, kVideo, kVideo, "加工", true)
TAVRIN2_PENDING_EFFECT(ShapeFilter, "シャープ", kFilter, kVideo, kVideo, "加工", true)
TAVRIN2_PENDING_EFFECT(NoiseReductionFilter, "ノイズ除去", kFilter, kVideo, kVideo, "加工", true)
TAVRIN2_PENDING_EFFECT(DeinterlaceFilter, "インターレース解除", kFilter, kVideo, kVideo, "加工", true)
TAVRIN2_PENDING_EFFECT(NoiseFilter, "ノイズ", kFilter, kVideo, kVideo, "加工", true)
TAVRIN2_PENDING_EFFECT(MosaicFilter, "モザイク", kFilter, kVideo, kVideo, "加工", true)
TAVRIN2_PENDING_EFFECT(TempDraw, "オフスクリーン描画", kFilter, kVideo, kVideo, "", false)
TAVRIN2_PENDING_EFFECT(ImageLoop, "画像ループ", kFilter, kVideo, kVideo, "配置", false)
TAVRIN2_PENDING_EFFECT(ObjectDivide, "オブジェクト分割", kFilter, kVideo, kVideo, "配置", false)
TAVRIN2_PENDING_EFFECT(FadeFilter, "フェード", kFilter, kVideo, kVideo, "切り替え効果", false)
TAVRIN2_PENDING_EFFECT(WipeFilter, "ワイプ", kFilter, kVideo, kVideo, "切り替え効果", false)
TAVRIN2_PENDING_EFFECT(QuakeFilter, "振動", kFilter, kVideo, kVideo, "アニメーション効果", false)

#undef TAVRIN2_PENDING_EFFECT

} // namespace Effect
