#pragma once

// What the test filter plug-in records of its calls, read and set by the tests through
// "TestFilterState"; "TestFilterTable" gives its tables by name.

#include <atomic>
#include <cstdint>

struct TestFilterState {
    // Set by the test: the next video call of "crash" writes through null.
    std::atomic<bool> crashNext{false};
    // Calls inside a call of the same plug-in: its item records were shared at the time.
    std::atomic<int> overlaps{0};
    std::atomic<int> videoCalls{0};
    std::atomic<int> audioCalls{0};
    // A record read during a call that did not hold what the host had to write.
    std::atomic<int> wrongRecords{0};
    // "input": the object size the record reported after set_image_data, and its "frame" and "time".
    // "invert": pixels (0, 0) and (4, 0) as get_image_data gave them.
    uint8_t pixel0[4] = {};
    uint8_t pixel4[4] = {};
    int32_t inputWidth = 0;
    int32_t inputHeight = 0;
    // "probe": the values of its item records during the last call.
    double track = 0;
    bool check = false;
    int32_t color = 0;
    int32_t select = 0;
    wchar_t text[64] = {};
    uint8_t data[4] = {};
    int32_t frame = 0;
    int32_t frameTotal = 0;
    int64_t sampleTotal = 0;
    int32_t sampleNum = 0;
    int32_t channelNum = 0;
    int32_t objectFlag = 0;
    int64_t effectId = 0;
};

using TestFilterTableFunction = void* (*)(const char* name);
using TestFilterStateFunction = TestFilterState* (*)();
