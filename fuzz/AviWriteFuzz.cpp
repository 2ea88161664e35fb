// The AVI writer's layout with random sizes, types, rates, frame counts, RIFF limits and frames that
// cannot be had: every file it finishes opens in the AVI reader with all its frames and samples, each
// frame reads, and the export fails exactly when a frame was missing. The frames come from the export's
// own caches, filled here, so no render runs.

#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzScratch.h"
#include "plugin/AviFileReader.h"
#include "plugin/output/AviFileSave.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    Plugin::OutputScene scene;
    scene.width = 1 + input.number<uint8_t>() % 48;
    scene.height = 1 + input.number<uint8_t>() % 48;
    const auto& videoType =
        Plugin::kAviVideoTypes[input.number<uint8_t>() % std::size(Plugin::kAviVideoTypes)];
    const auto& audioType =
        Plugin::kAviAudioTypes[input.number<uint8_t>() % std::size(Plugin::kAviAudioTypes)];
    scene.rate = 1 + input.number<uint16_t>() % 60000;
    // At least one frame a second: longer frames only make the sound blocks slow to fill.
    scene.scale = 1 + input.number<uint16_t>() % std::min(1001, scene.rate);
    const uint16_t audio = input.number<uint16_t>();
    scene.audioRate = audio % 4 == 0 ? 0 : 8000 + audio % 88001;
    const int32_t frames = 1 + input.number<uint8_t>() % 40;
    scene.lastFrame = frames - 1;
    const int64_t riffLimit = 4096 + input.number<uint32_t>() % 200000;
    const uint64_t missing = input.number<uint64_t>();
    const uint8_t shade = input.number<uint8_t>();

    Plugin::VideoFrameCache videoCache(0);
    Plugin::AudioFrameCache audioCache(0);
    const std::string path = Fuzz::scratchFolder() + "/out.avi";
    std::filesystem::remove(path);
    Plugin::AviFileSaveFile file(path, scene, {nullptr, nullptr, &videoCache, &audioCache}, videoType.format,
                                 audioType.formatTag);
    file.setVideoBufferSize(Plugin::OutputFile::kMaxBufferSize);
    file.setAudioBufferSize(Plugin::OutputFile::kMaxBufferSize);
    bool anyMissing = false;
    for (int32_t frame = 0; frame < frames; ++frame) {
        if ((missing >> frame) & 1) {
            anyMissing = true;
            continue;
        }
        auto image = std::make_shared<Media::ImageBuffer>(videoType.format, uint32_t(scene.width),
                                                          uint32_t(scene.height));
        std::memset(image->pixels.data(), shade + frame, image->pixels.size());
        videoCache.put(frame, image, 1);
        auto block = std::make_shared<Media::RawAudioBuffer>();
        block->format = audioType.formatTag;
        block->bits = audioType.formatTag == Plugin::kAudioFormatPcm ? 16 : 32;
        block->channels = 2;
        block->blockAlign = block->bits / 8 * 2;
        block->samples = uint32_t(file.samplePosition(frame + 1) - file.samplePosition(frame));
        block->bytes.allocMemory(std::size_t{block->samples} * block->blockAlign);
        if (block->bytes.size() > 0)
            std::memset(block->bytes.data(), 0, block->bytes.size());
        audioCache.put(frame, block, 1);
    }

    Plugin::AviFileSaveFile::riffLimit.store(riffLimit);
    bool failed = false;
    try {
        file.save();
    } catch (const std::exception&) {
        failed = true;
    }
    Plugin::AviFileSaveFile::riffLimit.store(Plugin::AviFileSaveFile::kRiffLimit);
    if (failed != anyMissing)
        std::abort();

    auto read = Plugin::AviFileReader().openFile(path, 0);
    if (!read || read->videoFrameNum != frames || read->width != scene.width || read->height != scene.height)
        std::abort();
    if (scene.audioRate > 0 && read->audioSampleNum != file.samplePosition(frames))
        std::abort();
    for (int32_t frame = 0; frame < frames; ++frame) {
        auto image = read->readVideo(frame);
        if (!image)
            std::abort();
    }
    return 0;
}
