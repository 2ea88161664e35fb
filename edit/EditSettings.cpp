/*
 * Picks the state file the edit settings are bound to: the settings service's own, or a fresh,
 * unshared one when there is no such service.
 */
#include "edit/EditSettings.h"

#include "core/app/SettingService.h"

namespace Edit {

namespace {

std::shared_ptr<System::IniFile> settingsStateFile() {
    Setting::SettingService* settings = Setting::SettingService::Get();
    return settings != nullptr ? settings->stateFile() : std::make_shared<System::IniFile>();
}

} // namespace

EditSettings::EditSettings() : EditSettings(settingsStateFile()) {}

EditSettings::EditSettings(std::shared_ptr<System::IniFile> stateFile) : binding_(set_, std::move(stateFile)) {}

} // namespace Edit
