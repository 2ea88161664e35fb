/*
 * Provides what file-based inputs share: a display name taken from the path, and an information
 * button whose text appears as a tooltip.
 */
#include "effect/input/FileInput.h"

#include "effect/EffectBase.h"
#include "effect/item/EffectItemFile.h"
#include "effect/output/VideoContext.h"

#include <string_view>

namespace Effect {

void writeFileInputDisplayName(EffectBase& effect, const std::string& path, std::string& out) {
    if (path.empty()) {
        // The qualified call bypasses virtual dispatch; otherwise an override that calls this
        // function would be entered again without end.
        effect.EffectBase::writeDisplayName(out);
        return;
    }
    out.assign(EffectItemFile::fileName(path));
}

void installInfoAction(Component::EffectSetting& block, const EffectItem& item) {
    SettingWindowAccess* window = getSettingWindowAccess();
    if (window == nullptr)
        return;
    // An item without a control in the window is passed over.
    if (Component::EffectItemBaseControl* control = window->findItemControl(block, item))
        window->sendItemEvent(*control);
}

bool showInfoToolTip(const std::string& text) {
    if (text.empty())
        return false;
    if (SettingWindowAccess* window = getSettingWindowAccess())
        window->showToolTipAtCursor(text);
    // True means that there was text, even if no window could show it.
    return true;
}

} // namespace Effect
