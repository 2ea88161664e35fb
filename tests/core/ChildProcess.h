#pragma once

// Runs part of a test in a process started afresh, so that process-wide state (the path variables
// above all, fixed at their first use) starts empty, and so that tests running in parallel on one
// data folder never meet. gtest's thread-safe death-test mode starts the test binary again for it.
// The child's own test output is silenced; its failures go to stderr, which the parent shows.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>

namespace Test {
namespace detail {

[[noreturn]] inline void runChild(const std::function<void()>& body) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(
            ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &results);
        try {
            body();
        } catch (const std::exception& failure) {
            ADD_FAILURE() << "unexpected exception: " << failure.what();
        }
    }
    bool failed = false;
    for (int i = 0; i < results.size(); ++i) {
        const ::testing::TestPartResult& result = results.GetTestPartResult(i);
        if (result.failed()) {
            std::fprintf(stderr, "%s:%d: %s\n", result.file_name() ? result.file_name() : "?",
                         result.line_number(), result.message());
            failed = true;
        }
    }
    std::exit(failed ? 1 : 0);
}

} // namespace detail

inline void inChildProcess(const std::function<void()>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(detail::runChild(body), ::testing::ExitedWithCode(0), "");
}

} // namespace Test
