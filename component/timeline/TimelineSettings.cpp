/*
 * Chooses the file the timeline's options are bound to: the settings service's state file while
 * that service exists, otherwise a new IniFile belonging to this object alone.
 */
#include "component/timeline/TimelineSettings.h"

#include "core/app/SettingService.h"

namespace Component {

namespace {

std::shared_ptr<System::IniFile> settingsStateFile() {
    Setting::SettingService* settings = Setting::SettingService::Get();
    return settings != nullptr ? settings->stateFile() : std::make_shared<System::IniFile>();
}

} // namespace

TimelineSettings::TimelineSettings() : TimelineSettings(settingsStateFile()) {}

TimelineSettings::TimelineSettings(std::shared_ptr<System::IniFile> stateFile)
    : binding_(set_, std::move(stateFile)) {}

} // namespace Component
