#pragma once

// Points %AppData% at a new empty folder for one test. The path-variable table is built once per
// process, so this works only in a process whose first expansion comes after SetUp: ctest runs every
// test in a process of its own. Run alone in a shared process, such a test skips instead of touching
// another test's files.

#include "core/file/File.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace Test {

class FreshAppData : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavrin2-appdata-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        setenv("TAVRIN2_APPDATA", root_.c_str(), 1);
        if (System::FileName("%AppData%").str() != root_)
            GTEST_SKIP() << "needs a process of its own (run it through ctest)";
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

    const std::string& appData() const { return root_; }

private:
    std::string root_;
};

// The same, with the real settings service on that folder while the test runs.
class FreshSettings : public FreshAppData {
protected:
    void SetUp() override {
        FreshAppData::SetUp();
        if (!IsSkipped())
            settings.emplace();
    }
    void TearDown() override {
        settings.reset();
        FreshAppData::TearDown();
    }

    std::optional<System::Singleton<Setting::SettingService>::Holder> settings;
};

} // namespace Test
