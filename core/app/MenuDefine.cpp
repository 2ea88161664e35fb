/*
 * Sets up a menu entry so that its public fields start from the arguments and then take the values
 * kept in the state file.
 */
#include "core/app/MenuDefine.h"

#include "core/app/SettingService.h"

namespace Menu {

// Members initialise in the header's order: `section` must exist before `settings_` uses it.
MenuDefineBase::MenuDefineBase(const char* kind, std::string_view name, int32_t index,
                               std::string_view category, bool visible)
    : section(std::string(kind) + "." + std::string(name)), label(category), order(index),
      hide(visible ? 0 : 1), settings_(section.c_str()),
      labelParameter_(settings_, "label", &label, std::string(category)),
      orderParameter_(settings_, "order", &order, index),
      hideParameter_(settings_, "hide", &hide, visible ? 0 : 1) {
    if (const Setting::SettingService* settings = Setting::SettingService::Get())
        binding_.emplace(settings_, settings->stateFile());
}

MenuDefineBase::~MenuDefineBase() = default;

} // namespace Menu
