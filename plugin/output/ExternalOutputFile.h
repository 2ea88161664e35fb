#pragma once

// An output plug-in's export: save hands the whole export to the plug-in's func_output, which pulls
// frames and sound through the five host functions of OUTPUT_INFO. Those receive no context: they
// answer for the export whose save runs on the calling thread, and answer "aborted" and empty on any
// other thread, after func_output has returned, and once the user has confirmed a cancel.
//
// Threads: constructed on the main thread; save and the host functions on "OutputFileWorker".
// Ownership: the file shares the plug-in's library, so its code stays mapped while the export lives.

#include "media/audio/AudioBuffer.h"
#include "plugin/output/OutputFile.h"

#include "core/BitmapInfoHeader.h"
#include "core/Buffer.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Plugin {

struct OutputPluginLibrary;
struct OUTPUT_INFO;

class ExternalOutputFile : public OutputFile {
public:
    ExternalOutputFile(std::string fileName, const OutputScene& scene, const OutputSources& sources,
                       std::shared_ptr<const OutputPluginLibrary> library);
    ~ExternalOutputFile() override;

    // The result of func_output; a crash inside it throws the plug-in failure.
    bool save() override;

    // func_get_video: frame `frame` of the export (clamped to the scene) in the format of `code`, in the
    // file's buffer, valid until the next call. A frame that cannot be had, and an unknown code, answer
    // zeros (the latter 8 bytes a pixel).
    const void* getVideo(int32_t frame, uint32_t code);
    // func_get_audio: `length` sample frames from the export's sample `start` in `format` (1 or 3), cut
    // at the export's end; `read` gets how many. A length of 0 or below, or another format: none.
    const void* getAudio(int32_t start, int32_t length, int32_t* read, uint32_t format);
    // func_set_buffer_size: both cache sizes, each held within 1 ... kMaxBufferSize.
    void setBufferSize(int32_t video, int32_t audio);

    // The image format of a func_get_video code, 0 for an unknown one.
    static uint32_t imageFormatOf(uint32_t code);
    // The file whose save runs on this thread, or null.
    static ExternalOutputFile* current();

    // The OUTPUT_INFO save hands over, filled for this export.
    void fillInfo(OUTPUT_INFO& info) const;

private:
    std::shared_ptr<const OutputPluginLibrary> library_;
    std::wstring path_;
    System::BitmapInfoHeader header_;
    System::AlignedBuffer frame_;
    Media::RawAudioBuffer sound_;
};

} // namespace Plugin
