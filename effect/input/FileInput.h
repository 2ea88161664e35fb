#pragma once

// What the inputs that show one file share: the name they give themselves and the information tooltip
// of their file field.
//
// Threads: main thread (the timeline, the setting window and their item events ask for these).

#include <string>

namespace Component {
class EffectSetting;
} // namespace Component

namespace Effect {

class EffectBase;
class EffectItem;

// The name of an input that shows the file `path`: the text after the path's last "/" or "\"; with an
// empty path the effect's own name, translated while a language is active. Keeps `out`'s room.
void writeFileInputDisplayName(EffectBase& effect, const std::string& path, std::string& out);
// Hovering the block's control of `item` then sends the effect the item event of kind 100 for it.
// Nothing without a setting window or such a control.
void installInfoAction(Component::EffectSetting& block, const EffectItem& item);
// Shows `text` in the shared tooltip one cursor height below the mouse cursor, until something hides
// it. False for an empty text (nothing to show); true otherwise, with or without a window.
bool showInfoToolTip(const std::string& text);

} // namespace Effect
