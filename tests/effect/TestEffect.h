/*
 * Supplies an effect whose members cover the item kinds, together with the two pieces of shared
 * data they need. loadColorSpaces fills the colour table from a text in memory, and blendList
 * gives both select items the same option list. Each item is constructed with the effect's
 * itemList, so the members' declaration order is the order of construction, and the constructor
 * body then adjusts two of them.
 */
#pragma once

// An effect with one item of every kind the effect framework has, for the section, fuzz and bench
// code. Build a Media::Direct2DService before the first one (the font select item reads the installed
// fonts once per process) and load the colour-space table for the YUV item's names.

#include "effect/EffectBase.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "media/image/YuvTable.h"

#include <memory>

namespace Test {

// The table is set through a static call and not per effect, so one call before the first effect
// is enough. The entries are parsed from memory, and no settings file is needed.
inline void loadColorSpaces() {
    System::IniFile file;
    file.loadMemory(
        "[YUV2RGB]\n0=BT.601,0,1,0,1.402,1,-0.3441363,-0.7141363,1,1.772,0\n"
        "1=BT.709,720,1,0,1.5748,1,-0.1873243,-0.4681243,1,1.8556,0\n"
        "[RGB2YUV]\n0=BT.601,0,0.299,0.587,0.114,-0.168736,-0.331264,0.5,0.5,-0.418688,-0.081312\n");
    Media::YUVformat::InitializeColorTable(file);
}

// The static local is built once, on the first call, and later calls return the same list. Option
// values are not positions: 3 is the third entry and 2 does not exist, so a default must be one of
// 0, 1 or 3.
inline std::shared_ptr<Effect::EffectItemSelect::SharedList> blendList() {
    static const std::shared_ptr<Effect::EffectItemSelect::SharedList> list = [] {
        auto options = Effect::EffectItemSelect::SharedList::create("全項目テスト");
        options->addItem(0, "通常");
        options->addItem(1, "加算");
        options->addItem(3, "乗算");
        return options;
    }();
    return list;
}

class AllItemsEffect : public Effect::EffectBase {
public:
    static constexpr const char* kName = "全項目テスト";

    // The members are already built when this body runs, so the values set here replace those from
    // their initialisers.
    AllItemsEffect() : EffectBase(kName, kFilter, kVideo) {
        // Files rather than figures and masks of a figure: their texts need no figure list.
        figure.index = -1;
        mask.figure = -1;
    }

    // Gives a fresh effect with default values, not a copy of the current ones. A memberwise copy
    // would also leave the group pointing at the old object's number.
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<AllItemsEffect>(); }

    Effect::EffectItemCheck check{itemList, "チェック", true};
    Effect::EffectItemCheckInteger checkInteger{itemList, "整数チェック"};
    Effect::EffectItemCheckButton checkButton{itemList, "ボタン切替"};
    Effect::EffectItemInteger integer{itemList, "整数", 5, -10, 10};
    Effect::EffectItemInteger hiddenInteger{itemList, "内部値", 7,
                                            0,        100,      Effect::EffectItem::IntegerNoControl};
    Effect::EffectItemScene scene{itemList, "シーン", 2};
    Effect::EffectItemLayerRange layerRange{itemList, "対象レイヤー", 3, 0, 100};
    // Contains a line break and a backslash, the characters that need care when a text is written
    // out and read back.
    Effect::EffectItemText text{itemList, "テキスト", "一行目\n\\二行目"};
    Effect::EffectItemString string{itemList, "文字列", "abc"};
    Effect::EffectItemString scriptValue{itemList, "式", "1+2", Effect::EffectItem::ScriptValue};
    Effect::EffectItemString scriptTable{itemList, "表", "{1,2}", Effect::EffectItem::ScriptTable};
    Effect::EffectItemColor color{itemList, "色", 0x12ab34};
    Effect::EffectItemColor optionalColor{itemList, "影色", 0, true, Effect::EffectItem::ColorOrNone};
    // Default 1 selects 加算; the button below starts at 3, 乗算, from the same list.
    Effect::EffectItemSelect select{itemList, "合成モード", 1, blendList()};
    Effect::EffectItemSelectButton selectButton{itemList, "配置", 3, blendList()};
    Effect::EffectItemFontSelect font{itemList, "フォント"};
    Effect::EffectItemData data{itemList, "データ", 4};
    Effect::EffectItemYUV yuv{itemList, "色空間"};
    Effect::EffectItemNumber number{itemList, "拡大率", 100, 0, 5000, 0.01};
    Effect::EffectItemTimeRangeNumber position{itemList, "再生位置", 1, 1, 100000, 1};
    Effect::EffectItemLayerObject target{itemList, "対象", 1, 0, 100, 1};
    // Holds the address of the number item above, so that item has to stay declared before the
    // group.
    Effect::EffectItemNumberGroup group{itemList, "グループ", {&number}, true};
    Effect::EffectItemButton button{itemList, "実行"};
    Effect::EffectItemGroupLabel label{itemList, "見出し"};
    Effect::EffectItemFile file{itemList, "ファイル", Effect::EffectItemFile::kAllFileFilter};
    Effect::EffectItemFolder folder{itemList, "フォルダ"};
    Effect::EffectItemFigureSelect figure{itemList, "図形", nullptr};
    Effect::EffectItemMaskSelect mask{itemList, "マスク"};
    Effect::EffectItemMediaFile media{itemList, "メディア"};
};

} // namespace Test
