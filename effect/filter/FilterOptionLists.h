#pragma once

// The option lists of the built-in filters' select items, built from one table each on first use.
// The blend mode list (output/BlendModeList.h), the orientation list ("オブジェクトの向き") and the
// numbered-file pattern (input/ImageSequence.h) live with their effects.
//
// Threads: each list is built under its static's guard and only read afterwards.

#include "effect/item/EffectItem.h"

#include <memory>

namespace Effect {

// "合成モード" of "画像合成": 0 "前方から合成" to 4 "輝度をアルファ値として乗算".
const std::shared_ptr<OptionList>& imageCompositionList();
// "合成モード" of "閃光": 0 "前方に合成", 1 "後方に合成", 2 "光成分のみ".
const std::shared_ptr<OptionList>& lightCompositionList();
// "形状" of "グロー": 0 "通常", 1 "クロス(4本)" to 5 "クロス(12本)", 6 "ライン".
const std::shared_ptr<OptionList>& glowShapeList();
// "モード" of "ルミナンスキー": 0 "暗い部分を透過" to 5 "基準部分を透過(補間無し)".
const std::shared_ptr<OptionList>& luminanceKeyList();
// "変形方法" of "ディスプレイスメントマップ".
const std::shared_ptr<OptionList>& displacementList();
// "合成モード" of "ノイズ".
const std::shared_ptr<OptionList>& noiseCompositionList();
// "ノイズの種類" of "ノイズ": "Type1" to "Type6".
const std::shared_ptr<OptionList>& noiseTypeList();
// "色ずれの種類" of "色ずれ".
const std::shared_ptr<OptionList>& colorShiftList();
// "形状" of "グラデーション".
const std::shared_ptr<OptionList>& gradationShapeList();
// "解除方法" of "インターレース解除".
const std::shared_ptr<OptionList>& deinterlaceList();

} // namespace Effect
