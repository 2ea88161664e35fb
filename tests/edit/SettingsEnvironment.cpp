// Every model test runs with the real settings service (scenes take their defaults from it), in a data
// folder of the process's own.

#include "core/app/SettingService.h"
#include "core/app/Singleton.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace {

class SettingsEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavrin2-edit-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        setenv("TAVRIN2_APPDATA", folder_.c_str(), 1);
        setenv("TAVRIN2_APPINSTALL", TAVRIN2_CONF_DIR, 1);
        settings_.emplace();
    }
    void TearDown() override {
        settings_.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

private:
    std::string folder_;
    std::optional<System::Singleton<Setting::SettingService>::Holder> settings_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new SettingsEnvironment);

} // namespace
