// Filter plug-ins for the tests, as one library: "GetFilterPluginTable" gives the colour inverter, and
// "TestFilterTable" every table by name, handed over the way a general plug-in hands tables over.
//   invert     8-bit: get_image_data, colour inverted (straight alpha kept), set_image_data
//   passcpu    8-bit pass-through: get then set, unchanged
//   pass       returns true without touching anything
//   texture    takes the image's texture and returns at once
//   gl         clears the image's texture to half-transparent green itself (premultiplied)
//   input      an input effect: set_image_data(null, 320, 240), then a yellow 320 x 240 image
//   false      returns false
//   afterfalse makes a 32 x 32 image, then returns false
//   badsize    set_image_data with -5 x 20000, then true
//   wide       an input making 20000 x 2 (cut to 16384): row 0 yellow, row 1 green, red past 16384
//   crash      writes through null when TestFilterState.crashNext is set
//   gain       audio: both channels times its "gain" track
//   channel7   audio: channel 7 read and written into channel 0
//   silent     audio input that returns true without touching samples
//   probe      video and audio; copies its item records into the state; counts overlapping calls

#include "plugin/PluginAbi.h"
#include "tests/plugin/filter_plugin/TestFilterState.h"

#include <epoxy/gl.h>

#include <cstring>
#include <cwchar>
#include <string_view>
#include <thread>
#include <vector>

using namespace Plugin;

namespace {

TestFilterState state;
std::atomic<int> inside{0};

// Per thread: the video and audio calls of one plug-in may come from two threads.
thread_local std::vector<uint8_t> pixels;
thread_local std::vector<float> samples;

bool invert(FILTER_PROC_VIDEO* video) {
    const OBJECT_INFO& object = *video->object;
    pixels.resize(static_cast<std::size_t>(object.width) * object.height * 4);
    video->get_image_data(pixels.data());
    if (object.width > 4) {
        std::memcpy(state.pixel0, pixels.data(), 4);
        std::memcpy(state.pixel4, pixels.data() + 16, 4);
    }
    for (std::size_t i = 0; i < pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c)
            pixels[i + c] = static_cast<uint8_t>(255 - pixels[i + c]);
    video->set_image_data(pixels.data(), object.width, object.height);
    return true;
}

bool passCpu(FILTER_PROC_VIDEO* video) {
    const OBJECT_INFO& object = *video->object;
    pixels.resize(static_cast<std::size_t>(object.width) * object.height * 4);
    video->get_image_data(pixels.data());
    video->set_image_data(pixels.data(), object.width, object.height);
    return true;
}

bool pass(FILTER_PROC_VIDEO*) {
    return true;
}

bool texture(FILTER_PROC_VIDEO* video) {
    return video->get_image_texture2d() != nullptr;
}

bool gl(FILTER_PROC_VIDEO* video) {
    const auto name = static_cast<GLuint>(reinterpret_cast<uintptr_t>(video->get_image_texture2d()));
    if (name == 0)
        return false;
    const float color[4] = {0, 0.5f, 0, 0.5f};
    glClearTexImage(name, 0, GL_RGBA, GL_FLOAT, color);
    return true;
}

bool input(FILTER_PROC_VIDEO* video) {
    video->set_image_data(nullptr, 320, 240);
    state.inputWidth = video->object->width;
    state.inputHeight = video->object->height;
    pixels.assign(320 * 240 * 4, 0);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = 255;
        pixels[i + 1] = 255;
        pixels[i + 3] = 255;
    }
    video->set_image_data(pixels.data(), 320, 240);
    return true;
}

bool returnFalse(FILTER_PROC_VIDEO*) {
    return false;
}

bool afterFalse(FILTER_PROC_VIDEO* video) {
    video->set_image_data(nullptr, 32, 32);
    return false;
}

bool badSize(FILTER_PROC_VIDEO* video) {
    pixels.assign(64, 255);
    video->set_image_data(pixels.data(), -5, 20000);
    video->set_image_data(nullptr, 0, 0);
    return true;
}

bool wide(FILTER_PROC_VIDEO* video) {
    constexpr int32_t kWide = 20000;
    pixels.assign(static_cast<std::size_t>(kWide) * 2 * 4, 255);
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < kWide; ++x) {
            uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * kWide + x) * 4;
            p[0] = x < 16384 && y == 1 ? 0 : 255;
            p[1] = x < 16384 ? 255 : 0;
            p[2] = 0;
        }
    video->set_image_data(pixels.data(), kWide, 2);
    state.inputWidth = video->object->width;
    state.inputHeight = video->object->height;
    return true;
}

// Faults on purpose: the undefined-behaviour sanitizer would stop the test before the signal that the
// host's guard is there to catch.
__attribute__((no_sanitize("undefined"))) void writeThrough(volatile int* pointer) {
    *pointer = 1;
}

bool crash(FILTER_PROC_VIDEO* video) {
    if (state.crashNext.exchange(false))
        writeThrough(nullptr);
    return video != nullptr;
}

FILTER_ITEM_TRACK gainItem = {L"track", L"gain", 0.5, 0, 2, 0.01};
void* gainItems[] = {&gainItem, nullptr};

bool gain(FILTER_PROC_AUDIO* audio) {
    samples.resize(static_cast<std::size_t>(audio->object->sample_num));
    for (int channel = 0; channel < 2; ++channel) {
        audio->get_sample_data(samples.data(), channel);
        for (float& sample : samples)
            sample = static_cast<float>(sample * gainItem.value);
        audio->set_sample_data(samples.data(), channel);
    }
    return true;
}

bool channel7(FILTER_PROC_AUDIO* audio) {
    samples.resize(static_cast<std::size_t>(audio->object->sample_num));
    audio->get_sample_data(samples.data(), 7);
    audio->set_sample_data(samples.data(), 0);
    return true;
}

bool silent(FILTER_PROC_AUDIO*) {
    return true;
}

// "probe": every kind of record; the host rewrites them before each call.
FILTER_ITEM_TRACK probeTrack = {L"track", L"量", 0.5, 0, 1, 0.01};
FILTER_ITEM_CHECK probeCheck = {L"check", L"有効", true};
FILTER_ITEM_COLOR probeColor = {L"color", L"色", 0x123456};
FILTER_ITEM_SELECT_ITEM probeOptions[] = {{L"一", 1}, {L"二", 2}, {L"五", 5}, {nullptr, 0}};
FILTER_ITEM_SELECT probeSelect = {L"select", L"種類", 2, probeOptions};
FILTER_ITEM_TEXT probeText = {L"text", L"文字", L"abc"};
uint8_t probeBytes[4] = {1, 2, 3, 4};
FILTER_ITEM_DATA probeData = {L"data", L"データ", probeBytes, 4};
void* probeItems[] = {&probeTrack, &probeCheck, &probeColor, &probeSelect, &probeText, &probeData, nullptr};

// Reads the records as the host left them; a second call inside this one means they were shared.
void probeRecords(const OBJECT_INFO& object) {
    if (inside.fetch_add(1) != 0)
        ++state.overlaps;
    state.track = probeTrack.value;
    state.check = probeCheck.value;
    state.color = probeColor.value;
    state.select = probeSelect.value;
    std::wcsncpy(state.text, probeText.value != nullptr ? probeText.value : L"", 63);
    if (probeData.value != nullptr)
        std::memcpy(state.data, probeData.value, 4);
    state.frame = object.frame;
    state.frameTotal = object.frame_total;
    state.objectFlag = object.flag;
    state.effectId = object.effect_id;
    // The host writes these before every call; mid-call they must not change.
    const double track = probeTrack.value;
    const wchar_t* text = probeText.value;
    for (int i = 0; i < 200; ++i) {
        if (probeTrack.value != track || probeText.value != text)
            ++state.wrongRecords;
        std::this_thread::yield();
    }
    inside.fetch_sub(1);
}

bool probeVideo(FILTER_PROC_VIDEO* video) {
    ++state.videoCalls;
    probeRecords(*video->object);
    return true;
}

bool probeAudio(FILTER_PROC_AUDIO* audio) {
    ++state.audioCalls;
    probeRecords(*audio->object);
    state.sampleTotal = audio->object->sample_total;
    state.sampleNum = audio->object->sample_num;
    state.channelNum = audio->object->channel_num;
    return true;
}

void* noItems[] = {nullptr};

FILTER_PLUGIN_TABLE makeVideo(const wchar_t* name, bool (*proc)(FILTER_PROC_VIDEO*), int32_t flag = 1) {
    return {flag, name, nullptr, L"試験フィルタ", noItems, proc, nullptr};
}
FILTER_PLUGIN_TABLE makeAudio(const wchar_t* name, bool (*proc)(FILTER_PROC_AUDIO*), int32_t flag = 2,
                              void** items = noItems) {
    return {flag, name, nullptr, L"試験音声フィルタ", items, nullptr, proc};
}

struct Named {
    const char* name;
    FILTER_PLUGIN_TABLE table;
};

Named tables[] = {
    {"invert", makeVideo(L"試験反転", invert)},
    {"passcpu", makeVideo(L"試験素通しCPU", passCpu)},
    {"pass", makeVideo(L"試験素通し", pass)},
    {"texture", makeVideo(L"試験テクスチャ", texture)},
    {"gl", makeVideo(L"試験GL", gl)},
    {"input", makeVideo(L"試験入力", input, 1 | 4)},
    {"false", makeVideo(L"試験偽", returnFalse)},
    {"afterfalse", makeVideo(L"試験偽後", afterFalse)},
    {"badsize", makeVideo(L"試験寸法", badSize)},
    {"wide", makeVideo(L"試験横長", wide, 1 | 4)},
    {"crash", {1, L"試験クラッシュ", nullptr, L"crash test filter", noItems, crash, nullptr}},
    {"gain", makeAudio(L"試験音量", gain, 2, gainItems)},
    {"channel7", makeAudio(L"試験チャンネル", channel7)},
    {"silent", makeAudio(L"試験無音入力", silent, 2 | 4)},
    {"probe", {3, L"試験記録", nullptr, L"probe", probeItems, probeVideo, probeAudio}},
};

} // namespace

extern "C" __attribute__((visibility("default"))) FILTER_PLUGIN_TABLE* GetFilterPluginTable() {
    return &tables[0].table;
}

extern "C" __attribute__((visibility("default"))) void* TestFilterTable(const char* name) {
    for (Named& entry : tables)
        if (std::string_view(entry.name) == name)
            return &entry.table;
    return nullptr;
}

extern "C" __attribute__((visibility("default"))) TestFilterState* GetTestFilterState() {
    return &state;
}
