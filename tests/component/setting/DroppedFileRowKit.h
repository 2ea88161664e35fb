#pragma once

// File rows that keep what was dropped on them, standing in the setting blocks for the rows the file
// items will have.

#include "component/setting/EffectItemControl.h"
#include "component/setting/EffectSetting.h"
#include "effect/item/EffectItem.h"
#include "effect/output/VideoContext.h"

#include <memory>
#include <string>

namespace SettingKit {

class DroppedFileRow final : public Component::EffectItemControl<Effect::EffectItem> {
public:
    using EffectItemControl::EffectItemControl;
    void updateFile(const std::string& path) override { dropped = path; }
    std::string dropped;
};

// Blocks built from now on make their file rows DroppedFileRows (the fixture puts the program's
// factory back).
inline void installDroppedFileRows() {
    Effect::setControlFactory(
        [](Effect::ControlKind kind, Component::EffectSetting& owner, Window::WindowControl*,
           Effect::EffectItem& item) -> std::shared_ptr<Component::EffectItemBaseControl> {
            if (kind != Effect::ControlKind::File)
                return nullptr;
            return std::make_shared<DroppedFileRow>(owner, &owner.buildingEffect(), item);
        });
}

} // namespace SettingKit
