// Values of legacy object files: any key and text read safely into colour, text, select, figure and
// number items, and a rejected text leaves the item as it was. Input: a byte picking the item, a byte
// whose low bit allows the number form, a key prefixed by its 16-bit size, then the text.

#include "core/text/OptionList.h"
#include "core/app/Singleton.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/EffectService.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string_view>

namespace {

std::shared_ptr<Effect::OptionList> options() {
    auto list = std::make_shared<Effect::OptionList>(nullptr);
    list->setItem(0, "なし");
    list->setItem(2, "円");
    list->setItem(7, "四角形");
    list->setItem(9, "円");
    return list;
}

std::unique_ptr<Effect::EffectItem> makeItem(Effect::EffectItem::OwnerList& owner, uint8_t kind) {
    switch (kind % 5) {
    case 0:
        return std::make_unique<Effect::EffectItemColor>(owner, "color", 0x123456);
    case 1:
        return std::make_unique<Effect::EffectItemText>(owner, "text", "前の\\テキスト");
    case 2:
        return std::make_unique<Effect::EffectItemSelect>(owner, "type", 2, options());
    case 3: {
        auto figure = std::make_unique<Effect::EffectItemFigureSelect>(owner, "figure", nullptr);
        figure->list = options();
        figure->index = 7;
        return figure;
    }
    default: {
        auto number = std::make_unique<Effect::EffectItemNumber>(owner, "track0", 0, -10000, 10000, 0.01);
        number->fromString("1,2,3,直線移動,0");
        return number;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Number items read movement names through the registry, which reads an empty data folder.
    setenv("TAVRIN2_APPDATA", Fuzz::scratchFolder().c_str(), 1);
    System::Singleton<Effect::EffectService>::acquire();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    const auto kind = input.number<uint8_t>();
    const bool flag = (input.number<uint8_t>() & 1) != 0;
    const auto keyBytes = input.piece();
    const std::string_view key(reinterpret_cast<const char*>(keyBytes.data()), keyBytes.size());
    const auto rest = input.bytes(input.left());
    const std::string_view text(reinterpret_cast<const char*>(rest.data()), rest.size());

    Effect::EffectItem::OwnerList owner;
    std::unique_ptr<Effect::EffectItem> item = makeItem(owner, kind);
    const std::unique_ptr<Effect::EffectItem> before = item->clone();
    try {
        item->fromFdoString(text, key, "効果", flag);
    } catch (const std::exception&) {
        if (!item->equals(*before))
            __builtin_trap();
        return 0;
    }
    // What was read writes a text: a select keeps a listed value.
    try {
        (void)item->toString();
    } catch (const std::exception&) {
        __builtin_trap();
    }
    return 0;
}
