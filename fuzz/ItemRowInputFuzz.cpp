// What the setting window's rows store from outside text: a typed hexadecimal colour, a dropped path,
// a string's and a text's contents, each through its row's setter inside an edit scope of the real edit
// service. No input may fail unsafely, and every item must read back from its own text form.
// Input: the kind (1 byte), then the text (UTF-8, any bytes) to the end.

#include "component/setting/ItemRowValues.h"
#include "core/app/EventService.h"
#include "core/app/Singleton.h"
#include "edit/EditService.h"
#include "edit/undo/UndoService.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemFile.h"
#include "fuzz/FuzzEditEffects.h"
#include "fuzz/FuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// Drives the setters behind the setting rows with arbitrary text and aborts when a stored value
// breaks its row's rule or does not survive its own text form. These services are built once
// before the first input and stay alive until the process ends, since every run opens an edit
// scope on the shared edit service. Each run then builds one item, stores the text through the
// matching setter and hands the item to readsBack with a function that makes a second item of that
// kind.
struct Services {
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<Undo::UndoService>::Holder undo{std::make_shared<System::IniFile>()};
    System::Singleton<Edit::EditService>::Holder edit;
};

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "item_row_input_fuzz: %s\n", what);
        std::abort();
    }
}

// The item read from its own text into a fresh item of the same kind equals it.
template <class Make> void readsBack(const Effect::EffectItem& item, Make make) {
    // Declared before the item, so the list outlives the item made with it.
    Effect::EffectItem::OwnerList owner;
    std::unique_ptr<Effect::EffectItem> fresh = make(owner);
    // Nothing here catches exceptions, so a toString whose result fromString rejects by throwing
    // also ends the run as a failure.
    fresh->fromString(item.toString());
    check(fresh->equals(item), "an item reads back from its text form");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::acquireEditRegistry();
    static Services services;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Fuzz::Input input(data, size);
    // Kinds repeat every 8 values: 0 to 6 have their own case and 7 falls to the default, so byte
    // 15 picks the text item and byte 8 the plain colour.
    const uint8_t kind = input.number<uint8_t>();
    const auto rest = input.bytes(input.left());
    // Built with an explicit size, so NUL bytes inside the input stay part of the text.
    const std::string text(reinterpret_cast<const char*>(rest.data()), rest.size());

    Effect::EffectItem::OwnerList owner;
    // Held to the end of the function, so the setters run inside it. The items below are local to
    // their case and are destroyed before the scope closes.
    Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
    switch (kind % 8) {
    case 0:
    case 1: {
        // The two colour kinds differ on empty text: ColorOrNone has to accept it, while Color has
        // to refuse it.
        const uint8_t code = kind % 8 == 0 ? Effect::EffectItem::Color : Effect::EffectItem::ColorOrNone;
        Effect::EffectItemColor colour(owner, "色", 0x123456, false, code);
        const bool stored = Component::storeHexText(colour, text);
        check(stored == (Component::hexColor(text).has_value() ||
                         (text.empty() && code == Effect::EffectItem::ColorOrNone)),
              "only six hexadecimal digits, or an empty optional colour, store");
        // The starting colour 0x123456 has three different channels, 0x12, 0x34 and 0x56, so a
        // partial write or a swap of channels shows up here.
        if (!stored)
            check(colour.red == 0x12 && colour.green == 0x34 && colour.blue == 0x56 && colour.none == 0,
                  "a refused text leaves the colour");
        // The second colour starts as 0xffffff rather than 0x123456, so a fromString that did
        // nothing would be noticed for a refused text.
        readsBack(colour, [code](auto& list) {
            return std::make_unique<Effect::EffectItemColor>(list, "色", 0xffffff, false, code);
        });
        break;
    }
    case 2: {
        Effect::EffectItemFile file(owner, "ファイル", Effect::EffectItemFile::kAllFileFilter);
        Component::storeDroppedPath(file, text);
        // Checked whether or not the drop was taken, so the path the item starts with must pass as
        // well.
        check(Component::storablePath(file.path), "a stored path is valid UTF-8 of a file name's length");
        readsBack(file, [](auto& list) {
            return std::make_unique<Effect::EffectItemFile>(list, "ファイル", Effect::EffectItemFile::kAllFileFilter);
        });
        break;
    }
    case 3: {
        Effect::EffectItemFigureSelect figure(owner, "図形", nullptr);
        // The item read back also starts at -1, so both sides begin from the same index and a drop
        // that leaves it alone still compares equal.
        figure.index = -1;
        Component::storeDroppedPath(figure, text);
        readsBack(figure, [](auto& list) {
            auto made = std::make_unique<Effect::EffectItemFigureSelect>(list, "図形", nullptr);
            made->index = -1;
            return made;
        });
        break;
    }
    case 4: {
        Effect::EffectItemMaskSelect mask(owner, "マスク");
        mask.figure = -1;
        Component::storeDroppedPath(mask, text);
        readsBack(mask, [](auto& list) {
            auto made = std::make_unique<Effect::EffectItemMaskSelect>(list, "マスク");
            made->figure = -1;
            return made;
        });
        break;
    }
    case 5: {
        Effect::EffectItemMediaFile media(owner, "メディア");
        Component::storeDroppedPath(media, text);
        readsBack(media, [](auto& list) { return std::make_unique<Effect::EffectItemMediaFile>(list, "メディア"); });
        break;
    }
    case 6: {
        Effect::EffectItemString line(owner, "文字列", "before");
        Component::storeLineText(line, text);
        // Both characters are looked for separately, so "a\r\nb", a lone "\r" and a lone "\n" must
        // all lose their breaks.
        check(line.text.find_first_of("\r\n") == std::string::npos, "no line break reaches a string");
        readsBack(line, [](auto& list) { return std::make_unique<Effect::EffectItemString>(list, "文字列", "x"); });
        break;
    }
    default: {
        Effect::EffectItemText body(owner, "テキスト", "before");
        // Unlike the string case, line breaks are not checked here; the text only has to read back
        // equal, starting from "x" instead of "before".
        Component::storeText(body, text);
        readsBack(body, [](auto& list) { return std::make_unique<Effect::EffectItemText>(list, "テキスト", "x"); });
        break;
    }
    }
    return 0;
}
