// The failure log of the render workers: how many lines a pattern of failures and successes gives.

#include "render/FailureLog.h"

#include "core/log/Exception.h"

#include "tests/core/ThreadLogCapture.h"

#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Render::FailureLog;

// Two places for the same object and scene, so a case can tell runs apart by place alone. The log
// writes its lines under the place it was given, and the tests below compare against these
// strings.
constexpr const char* kPlace = "Render::RenderVideoWorker::objectTask";
constexpr const char* kOtherPlace = "Render::RenderWorkerBase::RenderSection::RenderSection";

// Distinct object identities; only their addresses matter.
const int kObjects[300] = {};

// The layer is fixed at 3, which is why the expected texts say layer=3. `object` is an index into
// kObjects and must stay below 300; the highest one used is 299.
FailureLog::Where at(int32_t frame, int object = 0, const char* place = kPlace, int32_t scene = 0) {
    return {place, &kObjects[object], scene, 3, frame};
}

// Each case drives a new log through a pattern and then counts lines by level. An ERROR line
// stands for the start of a run of failures, an INFO line for a recovery from one.
TEST(FailureLog, LinesComeAtTheEdgesOfRunsAndStayBounded) {
    const std::runtime_error fault("item value index out of range.");
    struct Case {
        const char* name;
        std::function<void(FailureLog&)> run;
        std::size_t errors;
        std::size_t infos;
    };
    const Case cases[] = {
        {"300 frames in a row",
         [&](FailureLog& log) {
             for (int32_t f = 0; f < 300; ++f)
                 log.failed(at(f), fault);
         },
         1, 0},
        {"the same frame again and again",
         [&](FailureLog& log) {
             for (int i = 0; i < 50; ++i)
                 log.failed(at(12), fault);
         },
         1, 0},
        {"playback that skips frames, then backwards",
         [&](FailureLog& log) {
             // The first loop climbs to frame 294, the second goes from 299 down to 2. Gaps of 7
             // and 11 frames and the change of direction all stay within one run, so there is one
             // line.
             for (int32_t f = 0; f < 300; f += 7)
                 log.failed(at(f), fault);
             for (int32_t f = 299; f >= 0; f -= 11)
                 log.failed(at(f), fault);
         },
         1, 0},
        {"fixed at the next frame",
         [&](FailureLog& log) {
             for (int32_t f = 0; f < 300; ++f)
                 log.failed(at(f), fault);
             log.succeeded(at(300));
             // The run was closed at frame 300, so this second success has nothing to report and
             // the count stays at one INFO line.
             log.succeeded(at(301));
         },
         1, 1},
        {"fixed, then broken again",
         [&](FailureLog& log) {
             for (int32_t f = 0; f < 10; ++f)
                 log.failed(at(f), fault);
             // Frame 4 lies inside the failed range 0 to 9, not after it, and still ends the run.
             // The failure at frame 5 therefore counts as a new run with its own ERROR line.
             log.succeeded(at(4));
             log.failed(at(5), fault);
         },
         2, 1},
        {"on and off at every other frame",
         [&](FailureLog& log) {
             // A line at each edge would give 150 errors and 150 infos here. The log has to stay
             // bounded when an object flickers, so two of each are all that is allowed.
             for (int32_t f = 0; f < 300; ++f) {
                 if (f % 2 == 0)
                     log.failed(at(f), fault);
                 else
                     log.succeeded(at(f));
             }
         },
         2, 2},
        {"a jump past the gap starts a new run",
         [&](FailureLog& log) {
             for (int32_t f = 0; f < 10; ++f)
                 log.failed(at(f), fault);
             // The last failure was at frame 9, so this is a gap of 91 frames. The old run gets no
             // INFO line, because no frame of it was seen to succeed.
             for (int32_t f = 100; f < 110; ++f)
                 log.failed(at(f), fault);
         },
         2, 0},
        {"two distant times of one scene at once",
         [&](FailureLog& log) {
             // The calls alternate between two stretches 1000 frames apart with the same place,
             // object and scene. Comparing with the latest failure alone would start a run at each
             // of the 200 calls; both runs have to be held side by side.
             for (int32_t f = 0; f < 100; ++f) {
                 log.failed(at(f), fault);
                 log.failed(at(f + 1000), fault);
             }
         },
         2, 0},
        {"a success far from the run leaves it failing",
         [&](FailureLog& log) {
             log.failed(at(10), fault);
             // Frame 500 is 490 frames from the run at frame 10, so its success proves nothing
             // about that run: no INFO line comes, and the failure at 11 continues the run without
             // a second ERROR.
             log.succeeded(at(500));
             log.failed(at(11), fault);
         },
         1, 0},
        {"places, objects and scenes keep runs apart",
         [&](FailureLog& log) {
             // Four keys fail in turn: object 0, object 1, object 0 at the other place, and object
             // 0 in scene 2. That makes four ERROR lines.
             for (int32_t f = 0; f < 30; ++f) {
                 log.failed(at(f, 0), fault);
                 log.failed(at(f, 1), fault);
                 log.failed(at(f, 0, kOtherPlace), fault);
                 log.failed(at(f, 0, kPlace, 2), fault);
             }
             // Closes the run of object 1 alone; the other three stay open and silent.
             log.succeeded(at(30, 1));
         },
         4, 1},
        // More failing objects than the log has room for, every frame: one line each for those it
        // holds, one for the crowd, and nothing more however long it goes on.
        {"more failing objects than room",
         [&](FailureLog& log) {
             // The case works only while kRuns is below 200. It makes 4000 failures in all.
             for (int32_t f = 0; f < 20; ++f)
                 for (int object = 0; object < 200; ++object)
                     log.failed(at(f, object), fault);
         },
         FailureLog::kRuns + 1, 0},
        // Objects deleted while failing free their room once enough other failures went by.
        {"stale runs make way",
         [&](FailureLog& log) {
             // Fills the log with one run per object, all at frame 0, which accounts for kRuns of
             // the expected lines.
             for (int object = 0; object < static_cast<int>(FailureLog::kRuns); ++object)
                 log.failed(at(0, object), fault);
             // These failures continue the run object 0 already has, so they add no line. They
             // serve to age the runs of the other objects past kStale.
             for (int32_t f = 0; f <= static_cast<int32_t>(FailureLog::kStale); ++f)
                 log.failed(at(f, 0), fault);
             // Object 299 has not failed before in this case, so it gives the one line beyond
             // kRuns.
             log.failed(at(0, 299), fault);
         },
         FailureLog::kRuns + 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::Test::ThreadLogCapture capture;
        FailureLog log;
        c.run(log);
        std::size_t errors = 0, infos = 0;
        for (const auto& entry : capture.entries()) {
            // The comparison adds 0 or 1; entries of other levels are left out of both sums.
            errors += entry.level == "ERROR";
            infos += entry.level == "INFO";
        }
        EXPECT_EQ(errors, c.errors);
        EXPECT_EQ(infos, c.infos);
    }
}

// Pins the exact wording: the ERROR line carries the first failed frame and the exception's text,
// the INFO line the frame that worked, the number of failures and their range. A change to either
// text in the log has to be made here too.
TEST(FailureLog, LinesNameThePlaceTheObjectAndTheFrames) {
    ::Test::ThreadLogCapture capture;
    FailureLog log;
    const std::runtime_error fault("item value index out of range.");
    for (int32_t f = 40; f < 70; ++f)
        log.failed(at(f), fault);
    log.succeeded(at(70));
    // failures() counts calls, not lines: 30 here, though a single ERROR line was written.
    EXPECT_EQ(log.failures(), 30u);
    const auto entries = capture.entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (::Test::ThreadLogCapture::Entry{
                              "ERROR", kPlace,
                              "object failed. scene=0 layer=3 frame=40\nitem value index out of range."}));
    EXPECT_EQ(entries[1],
              (::Test::ThreadLogCapture::Entry{
                  "INFO", kPlace,
                  "object works again. scene=0 layer=3 frame=70 after 30 failures at frames 40 to 69"}));
}

// The factories' records of a step go with its failure: logged ahead of a run's first line, dropped
// with the failures the log does not tell about, and logged when the step copes and returns.
TEST(FailureLog, FactoryRecordsFollowTheirFailure) {
    using Entry = ::Test::ThreadLogCapture::Entry;
    ::Test::ThreadLogCapture capture;
    FailureLog log;
    // An exception made by fromMessage leaves a record of its own under the place "Exception",
    // besides the log's line. That record is what this test follows.
    const auto fail = [] {
        throw System::Exception::fromMessage("Effect::EffectItemNumber::clampValueIndex",
                                             "item value index out of range.");
    };
    // run() catches what the step throws and returns false. Of these 300 failures only the one at
    // frame 0 leaves entries: the exception's record, then the ERROR line.
    for (int32_t f = 0; f < 300; ++f)
        EXPECT_FALSE(log.run(at(f), fail));
    // An inner step failing in a run already told, inside an outer step that returns.
    EXPECT_TRUE(log.run(at(300, 1, kOtherPlace), [&] { log.run(at(300), fail); }));
    // A step that copes with a failure of its own and returns.
    EXPECT_TRUE(log.run(at(301), [] {
        try {
            throw System::Exception::fromMessage("Media::Decoder::seek", "seek failed.");
        } catch (const std::runtime_error&) {
        }
    }));
    // 300 failures from the loop and the inner one at frame 300. The seek exception is not
    // counted, because its step caught it and returned.
    EXPECT_EQ(log.failures(), 301u);
    // Nothing is expected for frame 300: the inner failure belongs to a run already told, and the
    // outer step had no run to recover from. At frame 301 the seek record comes before the INFO
    // line that closes the run.
    const Entry expected[] = {
        {"ERROR", "Exception",
         "item value index out of range. in Effect::EffectItemNumber::clampValueIndex()"},
        {"ERROR", kPlace,
         "object failed. scene=0 layer=3 frame=0\nitem value index out of range.\n\n[Place]\n"
         "Effect::EffectItemNumber::clampValueIndex()"},
        {"ERROR", "Exception", "seek failed. in Media::Decoder::seek()"},
        {"INFO", kPlace,
         "object works again. scene=0 layer=3 frame=301 after 301 failures at frames 0 to 300"},
    };
    EXPECT_EQ(capture.entries(), std::vector<Entry>(std::begin(expected), std::end(expected)));
}

} // namespace
