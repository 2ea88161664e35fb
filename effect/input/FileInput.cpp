#include "effect/input/FileInput.h"

#include "effect/EffectBase.h"
#include "effect/output/VideoContext.h"

#include <string_view>

namespace Effect {

std::string fileInputDisplayName(EffectBase& effect, const std::string& path) {
    std::string name;
    writeFileInputDisplayName(effect, path, name);
    return name;
}

void writeFileInputDisplayName(EffectBase& effect, const std::string& path, std::string& out) {
    if (path.empty()) {
        out = effect.EffectBase::getDisplayName();
        return;
    }
    const std::size_t cut = path.find_last_of("/\\");
    out.assign(cut == std::string::npos ? std::string_view(path) : std::string_view(path).substr(cut + 1));
}

void installInfoAction(Component::EffectSetting& block, const EffectItem& item) {
    SettingWindowAccess* window = getSettingWindowAccess();
    if (window == nullptr)
        return;
    if (Component::EffectItemBaseControl* control = window->findItemControl(block, item))
        window->sendItemEvent(*control);
}

bool showInfoToolTip(const std::string& text) {
    if (text.empty())
        return false;
    if (SettingWindowAccess* window = getSettingWindowAccess())
        window->showToolTipAtCursor(text);
    return true;
}

} // namespace Effect
