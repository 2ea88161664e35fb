#pragma once

// What the rows store in their items, apart from the windows: a typed hexadecimal colour, a dropped or
// chosen path, the text of a one-line string and of a text. The rows call these inside their edit
// scopes; each leaves the item readable from its own text form whatever it was given.
//
// Threads: main thread, inside an edit scope (render threads read the items under the shared lock).

#include "core/Color.h"

#include <optional>
#include <string>
#include <string_view>

namespace Effect {
class EffectItem;
class EffectItemColor;
class EffectItemString;
class EffectItemText;
} // namespace Effect

namespace Component {

// A path a row may store: valid UTF-8 without NUL and at most 4096 bytes.
bool storablePath(std::string_view path);
// Exactly six hexadecimal digits as a colour; anything else is none (a pair such as "1g" is no 01).
std::optional<Media::Color::RGBBytes> hexColor(std::string_view text);
// Six digits set the colour (specified); an empty text makes a colour of kind 14 unspecified. False,
// with the item unchanged, for anything else.
bool storeHexText(Effect::EffectItemColor& item, std::string_view text);
// A storable, non-empty path into a file, combo-file, mask or media item (expanded); false otherwise,
// and for the last three also when the file name has no extension.
bool storeDroppedPath(Effect::EffectItem& item, const std::string& path);
// The text without CR and LF, which a one-line string never holds.
void storeLineText(Effect::EffectItemString& item, std::string_view text);
// The text without the variation selectors U+FE00 to U+FE0F, its line breaks as "\n".
void storeText(Effect::EffectItemText& item, std::string_view text);

} // namespace Component
