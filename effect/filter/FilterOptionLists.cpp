/*
 * Each accessor builds its option list on the first call and returns that same list afterwards.
 * makeList numbers the names by position, so the order of the strings below fixes the values that
 * filters receive from their select items.
 */
#include "effect/filter/FilterOptionLists.h"

#include <initializer_list>

namespace Effect {

namespace {

// Options in the order of their values, from 0; `key` is the effect whose table translates them.
std::shared_ptr<OptionList> makeList(const char* key, std::initializer_list<const char*> names) {
    // The first name gets 0 and the next 1: of the five image compositions the last gets 4, the
    // highest mode compositeBlendState accepts. Inserting or moving a name renumbers those after
    // it, so new options belong at the end.
    std::shared_ptr<OptionList> list = OptionList::create(key);
    int32_t value = 0;
    for (const char* name : names)
        list->setItem(value++, name);
    return list;
}

} // namespace

// The names are wrapped in braces to form makeList's initializer list. The function's static keeps
// the list alive, so the returned reference stays valid for callers.
#define TAVRIN2_OPTION_LIST(function, key, ...)                                                              \
    const std::shared_ptr<OptionList>& function() {                                                          \
        static const std::shared_ptr<OptionList> list = makeList(key, {__VA_ARGS__});                        \
        return list;                                                                                         \
    }

TAVRIN2_OPTION_LIST(imageCompositionList, "画像合成", "前方から合成", "後方から合成", "色情報を上書き",
                    "輝度をアルファ値として上書き", "輝度をアルファ値として乗算")
TAVRIN2_OPTION_LIST(lightCompositionList, "閃光", "前方に合成", "後方に合成", "光成分のみ")
TAVRIN2_OPTION_LIST(glowShapeList, "グロー", "通常", "クロス(4本)", "クロス(6本)", "クロス(8本)",
                    "クロス(10本)", "クロス(12本)", "ライン")
TAVRIN2_OPTION_LIST(luminanceKeyList, "ルミナンスキー", "暗い部分を透過", "明るい部分を透過",
                    "明暗部分を透過", "明暗部分を透過(補間無し)", "基準部分を透過",
                    "基準部分を透過(補間無し)")
TAVRIN2_OPTION_LIST(displacementList, "ディスプレイスメントマップ", "移動変形", "拡大変形", "回転変形")
TAVRIN2_OPTION_LIST(noiseCompositionList, "ノイズ", "アルファ値と乗算", "明るさと乗算")
TAVRIN2_OPTION_LIST(noiseTypeList, "ノイズ", "Type1", "Type2", "Type3", "Type4", "Type5", "Type6")
TAVRIN2_OPTION_LIST(colorShiftList, "色ずれ", "赤緑A", "赤青A", "緑青A", "赤緑B", "赤青B", "緑青B")
TAVRIN2_OPTION_LIST(gradationShapeList, "グラデーション", "線形", "円形", "矩形", "凸形")
TAVRIN2_OPTION_LIST(deinterlaceList, "インターレース解除", "奇数", "偶数", "二重化")

#undef TAVRIN2_OPTION_LIST

} // namespace Effect
