/*
 * Drives the logger from start to release: a test puts settings into the "Logger" section of an
 * ini state, starts the singleton through start(), logs through System::Log and checks the view
 * list, the files in the Log folder or stderr. The fixture shares the state object with the
 * logger's holder, so values set before start() steer the logger and values saved at release can
 * be read back afterwards. The application data is set up before the logger starts and torn down
 * after it has gone.
 */
#include "core/log/Logger.h"

#include "FreshAppData.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

namespace {

namespace fs = std::filesystem;
using System::LogLevel;
using System::Logger;

class LoggerTest : public ::Test::FreshAppData {
protected:
    void SetUp() override {
        FreshAppData::SetUp();
        state = std::make_shared<System::IniFile>();
    }
    void TearDown() override {
        // Releasing the logger comes first, so that it is gone before the base fixture tears down
        // the data it writes to.
        logger.reset();
        FreshAppData::TearDown();
    }

    // Starts the logger with these "Logger" settings in the state file.
    void start(std::initializer_list<std::pair<const char*, const char*>> settings = {}) {
        // The settings must be in the state before the holder is built; with an empty list the
        // logger runs on its defaults.
        for (const auto& [key, value] : settings)
            state->getValue("Logger", key).text = value;
        logger = std::make_unique<System::Singleton<Logger>::Holder>(state);
    }

    std::vector<fs::path> logFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(appData() + "/Log"))
            files.push_back(entry.path());
        // A directory iterator promises no order. The names carry a time stamp, so sorting puts
        // the oldest file first.
        std::sort(files.begin(), files.end());
        return files;
    }

    static std::string readAll(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    std::shared_ptr<System::IniFile> state;
    std::unique_ptr<System::Singleton<Logger>::Holder> logger;
};

TEST_F(LoggerTest, DefaultChannels) {
    start();
    testing::internal::CaptureStderr();
    System::Log::info("A::info", "shown only");
    System::Log::error("A::error", "shown and filed");
    System::Log::verbose("A::verbose", "dropped");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    Logger* log = Logger::Get();
    ASSERT_EQ(log->viewLines().size(), 2u);
    // The view list is newest first: the error was logged after the info line but stands at index
    // 0.
    EXPECT_NE(log->viewLines()[0].text.find("[ERROR] [A::error] shown and filed"), std::string::npos);
    EXPECT_NE(log->viewLines()[1].text.find("[INFO] [A::info] shown only"), std::string::npos);
    EXPECT_EQ(log->viewCounter(), 3);

    auto files = logFiles();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0].filename().string(),
                                 std::regex(R"(tavrin2_\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d-\d{3}\.log)")));
    // regex_match has to cover the whole content, so this also proves that the info line did not
    // reach the file.
    EXPECT_TRUE(std::regex_match(readAll(files[0]),
                                 std::regex(R"(\[\d\d/\d\d \d\d:\d\d:\d\d\] \[ERROR\] \[A::error\] shown and filed\n)")));
}

TEST_F(LoggerTest, LevelsAndChannelsFollowSettings) {
    // File level 1 lets the verbose and plugin lines through, view level 0 shows nothing, and
    // debugger level 3 passes the warning to stderr but not the verbose line.
    start({{"FileLogLevel", "1"}, {"ViewLogLevel", "0"}, {"DebuggerLogLevel", "3"}});
    testing::internal::CaptureStderr();
    System::Log::verbose("A::b", "verbose line");
    System::Log::write(LogLevel::Plugin, "Plugin::x.tvx2", "plugin line");
    System::Log::warn("A::b", "warn line");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("verbose line"), std::string::npos);
    EXPECT_NE(err.find("[WARN] [A::b] warn line\n"), std::string::npos);
    EXPECT_TRUE(Logger::Get()->viewLines().empty());
    std::string file = readAll(logFiles().at(0));
    EXPECT_NE(file.find("[VERBOSE] [A::b] verbose line\n"), std::string::npos);
    EXPECT_NE(file.find("[PLUGIN] [Plugin::x.tvx2] plugin line\n"), std::string::npos);
}

TEST_F(LoggerTest, FileLevelZeroNeverCreatesAFile) {
    start({{"FileLogLevel", "0"}});
    System::Log::error("A::b", "x");
    EXPECT_TRUE(logFiles().empty());
}

TEST_F(LoggerTest, ViewListSplitsLinesAndKeepsItsBound) {
    start({{"MaxViewLine", "200"}});
    Logger* log = Logger::Get();
    System::Log::write(LogLevel::Plugin, "P", "first\r\nsecond");
    ASSERT_EQ(log->viewLines().size(), 2u);
    // The text is split at "\r\n". The first part gets the level and channel prefix, the second
    // stays bare, and as the newer line it comes first.
    EXPECT_EQ(log->viewLines()[0].text, "second");
    EXPECT_NE(log->viewLines()[1].text.find("[PLUGIN] [P] first"), std::string::npos);
    EXPECT_EQ(log->viewLines()[0].level, &LogLevel::Plugin);
    EXPECT_EQ(log->viewCounter(), 3);
    // 2 + 198 lines reach the bound of 200 exactly, so nothing is dropped yet. One more line
    // pushes out "first" and leaves "second" as the oldest.
    for (int i = 0; i < 198; ++i)
        System::Log::info("A::b", "line %d", i);
    ASSERT_EQ(log->viewLines().size(), 200u);
    EXPECT_NE(log->viewLines().back().text.find("first"), std::string::npos) << "oldest stays at 200";
    System::Log::info("A::b", "one more");
    ASSERT_EQ(log->viewLines().size(), 200u);
    EXPECT_EQ(log->viewLines().back().text, "second");
}

TEST_F(LoggerTest, OpeningANewFileKeepsTheNewestFiles) {
    // Eight older files whose names sort by their time stamps.
    for (int day = 1; day <= 8; ++day) {
        std::ofstream(appData() + "/Log/tavrin2_2020-01-0" + std::to_string(day) + "_00-00-00-000.log") << "old";
    }
    // The limit counts the new file too: of 8 old files and 1 new one, days 1 to 4 go, and days 5
    // to 8 stay beside the new file.
    start({{"MaxFileNum", "5"}});
    System::Log::error("A::b", "new run");
    auto files = logFiles();
    ASSERT_EQ(files.size(), 5u);
    EXPECT_EQ(files[0].filename(), "tavrin2_2020-01-05_00-00-00-000.log");
    EXPECT_EQ(files[3].filename(), "tavrin2_2020-01-08_00-00-00-000.log");
    EXPECT_EQ(files[4], fs::path(Logger::Get()->filePath()));
}

TEST_F(LoggerTest, FailedOpenIsDroppedAndRetried) {
    start();
    // A file where the log folder should be makes the open fail; its own error lines must not
    // re-enter the logger.
    fs::remove_all(appData() + "/Log");
    std::ofstream(appData() + "/Log") << "in the way";
    System::Log::error("A::b", "lost");
    EXPECT_EQ(Logger::Get()->filePath(), "");
    fs::remove(appData() + "/Log");
    fs::create_directory(appData() + "/Log");
    System::Log::error("A::b", "kept");
    auto files = logFiles();
    ASSERT_EQ(files.size(), 1u);
    std::string text = readAll(files[0]);
    EXPECT_NE(text.find("kept"), std::string::npos);
    EXPECT_EQ(text.find("lost"), std::string::npos);
}

TEST_F(LoggerTest, SettingsAreSavedAtReleaseAndLoggingAfterwardsIsHarmless) {
    // "abc" is no number, so the default of 200 applies, and that value replaces the bad text when
    // the settings are saved.
    start({{"MaxViewLine", "abc"}});
    EXPECT_EQ(Logger::Get()->maxViewLine, 200);
    Logger::Get()->maxFileNum = 9;
    logger.reset();
    EXPECT_EQ(Logger::Get(), nullptr);
    System::Log::error("A::b", "after release");
    EXPECT_EQ(state->findSection("Logger").findValue("MaxFileNum").text, "9");
    EXPECT_EQ(state->findSection("Logger").findValue("MaxViewLine").text, "200");
    EXPECT_EQ(state->findSection("Logger").findValue("DebuggerLogLevel").text, "0");
}

} // namespace
