#pragma once

// The settings service (scenes take their defaults from it) in a scratch data folder, unless the caller
// chose one through TAVRIN2_APPDATA. Keep one alive while a benchmark uses scenes.

#include "TempFolder.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace Bench {

class Settings {
public:
    Settings() {
        if (std::getenv("TAVRIN2_APPDATA") == nullptr) {
            folder_.emplace();
            setenv("TAVRIN2_APPDATA", folder_->path().c_str(), 1);
        }
#ifdef TAVRIN2_CONF_DIR
        // The shipped files (style.conf and the rest) where the build placed them.
        setenv("TAVRIN2_APPINSTALL", TAVRIN2_CONF_DIR, 0);
#endif
        holder_.emplace();
    }
    ~Settings() {
        holder_.reset();
    }

private:
    std::optional<TempFolder> folder_;
    std::optional<System::Singleton<Setting::SettingService>::Holder> holder_;
};

} // namespace Bench
