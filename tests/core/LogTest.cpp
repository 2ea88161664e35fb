/*
 * Checks the logging front end: its level records, its formatting, the length limit and the
 * handling of the sink. Two tests read lines back through a LogCapture, whose destructor removes
 * its sink, while others install lambdas that write to locals of the test. The sink is one
 * process-wide setting, so a test that installs a lambda has to reset it before those locals go
 * out of scope.
 */
#include "core/log/Log.h"

#include "AllocationCount.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>
#include <utility>

namespace {

using System::LogLevel;

TEST(Log, LevelRecords) {
    struct Row {
        const LogLevel& record;
        const char* name;
        int level;
        uint32_t color;
    };
    // Plugin and Script share level 2 with Info, so the number alone does not identify a record;
    // name and color tell them apart.
    const Row rows[] = {
        {LogLevel::Verbose, "VERBOSE", 1, 0xCCCCCC}, {LogLevel::Info, "INFO", 2, 0xFFFFFF},
        {LogLevel::Warn, "WARN", 3, 0xFFFF7F},       {LogLevel::Error, "ERROR", 4, 0xFF7F7F},
        {LogLevel::Plugin, "PLUGIN", 2, 0x7FFF7F},   {LogLevel::Script, "SCRIPT", 2, 0x7FFF7F},
    };
    for (const auto& row : rows) {
        EXPECT_STREQ(row.record.name, row.name);
        EXPECT_EQ(row.record.level, row.level);
        EXPECT_EQ(row.record.color, row.color);
    }
}

TEST(Log, FrontEndFormatsAndReachesSink) {
    ::Test::LogCapture log;
    System::Log::verbose("A::v", "%d files", 3);
    System::Log::info("A::i", "create object [%s] layer=%d frame=%d", "テキスト", 2, 30);
    System::Log::warn("A::w", "%s", "bad line");
    System::Log::error("A::e", "%.2f", 1.5);
    System::Log::script("wave.anm2", "x=%d", 1);
    // write takes a level record and finished text, with no format arguments.
    System::Log::write(LogLevel::Plugin, "Plugin::blur.tvf2", "hello");
    // Stops the test here on a wrong count, since the loop below indexes entries by position.
    ASSERT_EQ(log.entries.size(), 6u);
    const ::Test::LogEntry expected[] = {
        {"VERBOSE", "A::v", "3 files"},
        {"INFO", "A::i", "create object [テキスト] layer=2 frame=30"},
        {"WARN", "A::w", "bad line"},
        {"ERROR", "A::e", "1.50"},
        {"SCRIPT", "wave.anm2", "x=1"},
        {"PLUGIN", "Plugin::blur.tvf2", "hello"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(log.entries[i].level, expected[i].level);
        EXPECT_EQ(log.entries[i].place, expected[i].place);
        EXPECT_EQ(log.entries[i].text, expected[i].text);
    }
}

TEST(Log, TextsAreCutAt1023Bytes) {
    ::Test::LogCapture log;
    std::string longText(3000, 'x');
    System::Log::info("A::b", "%s", longText.c_str());
    // The limit has to hold on both paths, formatted and ready-made: 3000 bytes go in, 1023 come
    // out.
    System::Log::write(LogLevel::Warn, "A::b", longText);
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].text.size(), 1023u);
    EXPECT_EQ(log.entries[1].text.size(), 1023u);
}

TEST(Log, FormatLine) {
    std::string line = System::Log::formatLine(LogLevel::Warn, "System::IniFile::load", "bad line");
    EXPECT_TRUE(std::regex_match(line, std::regex(R"(\[\d\d/\d\d \d\d:\d\d:\d\d\] \[WARN\] \[System::IniFile::load\] bad line\n)")))
        << line;
    // A line at the limit keeps its line feed and never splits a character.
    std::string japanese;
    // 800 characters of three UTF-8 bytes each, 2400 bytes in all, well past the limit.
    for (int i = 0; i < 400; ++i)
        japanese += "ログ";
    std::string cut = System::Log::formatLine(LogLevel::Info, "A::b", japanese.c_str());
    EXPECT_LE(cut.size(), 1023u);
    // The prefix takes 31 bytes here, which leaves 991 before the line feed: room for 330 whole
    // characters (990 bytes), so 1022 in total. The lower bound leaves some slack for that
    // rounding.
    EXPECT_GE(cut.size(), 1018u);
    EXPECT_EQ(cut.back(), '\n');
    std::string body = cut.substr(0, cut.size() - 1);
    EXPECT_TRUE(body.ends_with("ロ") || body.ends_with("グ"));
}

TEST(Log, SinkStartsAsDiscardAndCanBeReset) {
    // Logging with no sink installed must be harmless.
    System::Log::setSink(nullptr);
    System::Log::error("A::b", "nobody listens");
    int calls = 0;
    System::Log::setSink([&](const LogLevel&, const char*, const char*) { ++calls; });
    System::Log::info("A::b", "one");
    System::Log::setSink(nullptr);
    System::Log::info("A::b", "two");
    EXPECT_EQ(calls, 1);
}

TEST(Log, DroppedLinesAllocateNothingAndASinkThatLogsKeepsItsLine) {
    System::Log::setSink(nullptr);
    // Any one-time allocation on first use happens here, before the count is taken.
    System::Log::verbose("A::b", "rendered video frame %d (%.2f ms)", 1, 2.0); // warm-up
    uint64_t before = ::Test::allocationCount();
    for (int i = 0; i < 100; ++i)
        System::Log::verbose("A::b", "rendered video frame %d (%.2f ms)", i, 2.0);
    EXPECT_EQ(::Test::allocationCount(), before);

    std::vector<std::string> seen;
    bool nested = false;
    System::Log::setSink([&](const LogLevel&, const char*, const char* text) {
        // exchange returns the old flag, so only the first call logs again; without it the sink
        // would recurse endlessly.
        if (!std::exchange(nested, true))
            System::Log::warn("A::b", "inner");
        // Runs after the nested call returns, hence "inner" comes first. A text buffer shared by
        // both calls would give "inner" twice.
        seen.emplace_back(text);
    });
    System::Log::info("A::b", "outer");
    System::Log::setSink(nullptr);
    EXPECT_EQ(seen, (std::vector<std::string>{"inner", "outer"}));
}

// The main thread puts a sink in while other threads write: each line reaches the sink in place then.
TEST(Log, LinesFromOtherThreadsReachTheSinkWhileItIsReplaced) {
    std::atomic<int> first{0}, second{0};
    auto countInto = [](std::atomic<int>& count) {
        return [&count](const LogLevel&, const char*, const char*) { ++count; };
    };
    System::Log::setSink(countInto(first));
    constexpr int kThreads = 3, kLines = 2000;
    std::atomic<int> started{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&] {
            ++started;
            for (int i = 0; i < kLines; ++i)
                System::Log::info("A::b", "line %d", i);
        });
    // Waits until each writer is running, so that the replacements overlap with the logging.
    while (started < kThreads)
        std::this_thread::yield();
    // Starts with second because first is already installed; i = 499 leaves first in place for the
    // remaining lines.
    for (int i = 0; i < 500; ++i)
        System::Log::setSink(countInto(i % 2 == 0 ? second : first));
    for (std::thread& writer : writers)
        writer.join();
    // Only after the joins, or lines still being written would be discarded and the sum would fall
    // short.
    System::Log::setSink(nullptr);
    // How the lines split between the counters depends on timing; only the sum is fixed, 3 * 2000
    // = 6000, so a lost or doubled line shows.
    EXPECT_EQ(first + second, kThreads * kLines);
}

} // namespace
