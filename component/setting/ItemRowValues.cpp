/*
 * Checks and converts what the user typed or dropped before it reaches an effect item. Colours and
 * paths are tested first and assigned only when the whole input passes, so a refusal leaves the
 * item as it was. The two text functions accept any input and strip what the item is not to hold.
 * The functions share no state and need no order of calls.
 */
#include "component/setting/ItemRowValues.h"

#include "core/file/File.h"
#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemFile.h"

#include <algorithm>
#include <cctype>

namespace Component {

bool storablePath(std::string_view path) {
    if (path.size() > 4096)
        return false;
    std::size_t i = 0;
    while (i < path.size()) {
        const auto c = static_cast<unsigned char>(path[i]);
        std::size_t extra = 0;
        if (c == 0)
            return false;
        // The lead byte gives the number of continuation bytes. C0 and C1 could only encode ASCII
        // in two bytes and F5 upwards would pass U+10FFFF, so they are refused, as is a
        // continuation byte without a lead.
        if (c >= 0x80) {
            if (c >= 0xc2 && c <= 0xdf)
                extra = 1;
            else if ((c >> 4) == 0xe)
                extra = 2;
            else if (c >= 0xf0 && c <= 0xf4)
                extra = 3;
            else
                return false;
        }
        // Keeps the loop below inside the string: in a 3-byte path with E3 at index 1, 1 + 2 >= 3
        // finds the character cut off.
        if (i + extra >= path.size() && extra > 0)
            return false;
        for (std::size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(path[i + k]) & 0xc0) != 0x80)
                return false;
        i += extra + 1;
    }
    return true;
}

std::optional<Media::Color::RGBBytes> hexColor(std::string_view text) {
    if (text.size() != 6 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }))
        return std::nullopt;
    Media::Color::RGBBytes colour;
    Media::Color::parseHexValue(text, colour);
    return colour;
}

bool storeHexText(Effect::EffectItemColor& item, std::string_view text) {
    // Empty text counts only for this kind; for the others it goes on to hexColor, which refuses
    // it.
    if (text.empty() && item.typeCode == Effect::EffectItem::ColorOrNone) {
        item.red = item.green = item.blue = 0;
        item.none = 1;
        return true;
    }
    const std::optional<Media::Color::RGBBytes> colour = hexColor(text);
    if (!colour)
        return false;
    item.red = colour->r;
    item.green = colour->g;
    item.blue = colour->b;
    item.none = 0;
    return true;
}

bool storeDroppedPath(Effect::EffectItem& item, const std::string& dropped) {
    // Checked as it will be stored: a leading folder variable may make it much longer.
    std::string path = dropped;
    System::FileName::expandVariable(path);
    if (path.empty() || !storablePath(path))
        return false;
    // Figures, masks and media are files of a type: a name without an extension (a folder) is none.
    const bool typed = Effect::EffectItemFile::fileName(path).find('.') != std::string_view::npos;
    switch (item.typeCode) {
    case Effect::EffectItem::File:
        item.setFilePath(path);
        return true;
    case Effect::EffectItem::FigureSelect:
    case Effect::EffectItem::ScriptFigureSelect:
    case Effect::EffectItem::MaskSelect:
    case Effect::EffectItem::MediaFile:
        if (!typed)
            return false;
        item.setFilePath(path);
        return true;
    default:
        return false;
    }
}

void storeLineText(Effect::EffectItemString& item, std::string_view text) {
    item.text.assign(text);
    std::erase_if(item.text, [](char c) { return c == '\r' || c == '\n'; });
}

void storeText(Effect::EffectItemText& item, std::string_view text) {
    item.text.clear();
    item.text.reserve(text.size());
    // U+FE00..U+FE0F are EF B8 80..EF B8 8F in UTF-8.
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The mask takes the sixteen third bytes 80 to 8F at once; with the loop's own step, i
        // moves on by three.
        if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xef &&
            static_cast<unsigned char>(text[i + 1]) == 0xb8 && (static_cast<unsigned char>(text[i + 2]) & 0xf0) == 0x80) {
            i += 2;
            continue;
        }
        // Line breaks are kept as the project file gives them back: "\r\n" and a lone "\r" become "\n".
        if (text[i] == '\r') {
            // Skips the "\n" of the pair, so "a\r\nb" gives one break, not two.
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
            item.text.push_back('\n');
            continue;
        }
        item.text.push_back(text[i]);
    }
}

} // namespace Component
