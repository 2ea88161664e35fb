/*
 * Builds the option list of blend modes once and returns that same list to every caller.
 */
#include "effect/output/BlendModeList.h"

namespace Effect {

namespace {
// A name's position is its mode number, so 減算 is 2 and an insertion would renumber all that
// follow.
constexpr const char* kBlendModeNames[] = {
    "通常",     "加算", "減算", "乗算", "スクリーン", "オーバーレイ", "比較(明)",
    "比較(暗)", "輝度", "色差", "陰影", "明暗",       "差分",
};
} // namespace

const std::shared_ptr<EffectItemSelect::SharedList>& getBlendModeList() {
    static const std::shared_ptr<EffectItemSelect::SharedList> list = [] {
        auto options = EffectItemSelect::SharedList::create(nullptr);
        int32_t value = 0;
        for (const char* name : kBlendModeNames)
            options->setItem(value++, name);
        return options;
    }();
    return list;
}

} // namespace Effect
