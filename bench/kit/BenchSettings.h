#pragma once

// The settings service (scenes take their defaults from it) in a scratch data folder, unless the caller
// chose one through TAVRIN2_APPDATA. Keep one alive while a benchmark uses scenes.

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
            std::string pattern = (std::filesystem::temp_directory_path() / "tavrin2-bench-XXXXXX").string();
            if (mkdtemp(pattern.data()) == nullptr)
                std::abort();
            folder_ = pattern;
            setenv("TAVRIN2_APPDATA", folder_.c_str(), 1);
        }
        holder_.emplace();
    }
    ~Settings() {
        holder_.reset();
        std::error_code ignored;
        if (!folder_.empty())
            std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::string folder_;
    std::optional<System::Singleton<Setting::SettingService>::Holder> holder_;
};

} // namespace Bench
