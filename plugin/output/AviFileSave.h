#pragma once

// The built-in writer "AVIファイル出力": the export range as an uncompressed AVI file with one video
// stream and one PCM stream. Up to the RIFF limit a plain AVI with "idx1"; past it, further "AVIX"
// RIFF chunks with OpenDML indexes ("indx" super indexes, "ix00"/"ix01" per "movi" list, "odml").
//
// The file is written to a temporary beside the chosen path and renamed over it once complete (at the
// end, a cancel or the RIFF-chunk limit): a failure leaves no partial file and an existing file as it
// was. A frame that cannot be fetched is written as the previous one (black for the first) so that
// picture and sound keep their length; the export then ends as a failure naming those frames, with
// the file kept.
//
// Threads: the writer on the main thread; AviFileSaveFile::save on the output worker.

#include "plugin/output/OutputFile.h"
#include "plugin/output/OutputPlugin.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Plugin {

// The video and audio types of the settings, and what they resolve to (any other text: the first).
struct AviVideoType {
    const char* name;
    uint32_t format; // the fetch's pixel format
};
inline constexpr AviVideoType kAviVideoTypes[] = {
    {"RGB24bit", Media::PixelFormat::B8G8R8X8_UNORM},
    {"RGBA32bit", Media::PixelFormat::B8G8R8A8_UNORM},
    {"YUY2", Media::PixelFormat::YUY2},
    {"RGBA64bit(PA64)", Media::PixelFormat::R16G16B16A16_UNORM},
    {"RGBA64bit(HF64)", Media::PixelFormat::R16G16B16A16_FLOAT},
};
struct AviAudioType {
    const char* name;
    uint32_t formatTag;
};
inline constexpr AviAudioType kAviAudioTypes[] = {
    {"PCM16bit", kAudioFormatPcm},
    {"PCM(float)32bit", kAudioFormatFloat},
};
uint32_t resolveAviVideoFormat(const std::string& videoType);
uint32_t resolveAviAudioFormat(const std::string& audioType);

class AviFileSave : public OutputPlugin {
public:
    static constexpr const char* kClassName = "Plugin::AviFileSave";

    AviFileSave();
    ~AviFileSave() override;

    std::shared_ptr<OutputFile> createOutputFile(const OutputScene& scene,
                                                 const OutputSources& sources) override;
    void showSetting() override;
    std::string getSettingText() override;
    void setConfigSection(const std::string& section, std::shared_ptr<System::IniFile> stateFile) override;

    std::string videoType = "RGB24bit";
    std::string audioType = "PCM16bit";

private:
    struct Settings;
    std::unique_ptr<Settings> settings_;
};

class AviFileSaveFile : public OutputFile {
public:
    // A RIFF chunk is closed once the file has grown past this many bytes since it began.
    static constexpr int64_t kRiffLimit = 0x7DFFFFFF;
    // At most this many RIFF chunks: the super indexes have as many entries.
    static constexpr int32_t kMaxRiffChunks = 100;
    // The fetch caches' size while saving: half of it is how many frames are asked for ahead.
    static constexpr int32_t kRenderAhead = 8;
    // The limit the writer uses; tests lower it to see RIFF changes in small files.
    static inline std::atomic<int64_t> riffLimit{kRiffLimit};

    AviFileSaveFile(std::string path, const OutputScene& scene, const OutputSources& sources,
                    uint32_t videoFormat, uint32_t audioFormat);
    ~AviFileSaveFile() override;

    bool save() override;

    // The scene frames written again from the one before because they could not be fetched.
    const std::vector<int32_t>& missingFrames() const { return missingFrames_; }

private:
    class Writer;
    const uint32_t videoFormat_;
    const uint32_t audioFormat_;
    std::vector<int32_t> missingFrames_;
};

} // namespace Plugin
