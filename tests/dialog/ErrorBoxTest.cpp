/*
 * Checks that an error shown without a display reaches standard error in full and the log with a
 * leading line of its own, by catching both outputs around each call and comparing the exact text.
 */
#include "dialog/ErrorBox.h"

#include "core/app/Application.h"
#include "core/log/Log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Points the program-wide log sink at this object, so it must stay in place while installed; the
// destructor takes the sink off before `lines` is destroyed.
struct Captured {
    std::vector<std::pair<std::string, std::string>> lines; // place, text
    Captured() {
        System::Log::setSink([this](const System::LogLevel&, const char* place, const char* text) {
            lines.emplace_back(place, text);
        });
    }
    ~Captured() { System::Log::setSink(nullptr); }
};

TEST(ErrorBox, WithoutDisplayTextGoesToStandardErrorAndLog) {
    Captured log;
    testing::internal::CaptureStderr();
    Dialog::showException(std::runtime_error("failed to open file.\n\n[Place]\nSystem::File::open()"));
    std::string err = testing::internal::GetCapturedStderr();
    const std::string text = "failed to open "
                             "file.\n\n[Place]\nSystem::File::open()"
                             "\n\nプロジェクトをバックアップしてアプリケーションを終了します";
    EXPECT_EQ(err, System::Application::exceptionCaption() + "\n" + text + "\n");
    // Guards the index below: only the first logged line is compared, so later lines may follow.
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0].first, "Dialog::showException");
    EXPECT_EQ(log.lines[0].second, "show exception dialog.\n" + text);
}

TEST(ErrorBox, ShowErrorFormats) {
    Captured log;
    testing::internal::CaptureStderr();
    Dialog::showError("%s を開けません (%d)", "a.png", 3);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Tavrin Fendra2\na.png を開けません (3)\n");
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0].first, "Dialog::showError");
    EXPECT_EQ(log.lines[0].second, "show error dialog.\na.png を開けません (3)");
}

} // namespace
