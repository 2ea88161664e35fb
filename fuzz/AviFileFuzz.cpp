// The AVI reader: any file either is declined or opens, and then every frame and audio block reads or
// fails with an exception; never a crash, a read outside a buffer, or memory beyond what the declared
// frame size accounts for.

#include "fuzz/FuzzScratch.h"
#include "media/audio/AudioBuffer.h"
#include "media/image/ImageBuffer.h"
#include "plugin/AviFileReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Fuzz::scratchFolder() + "/in.avi";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    auto file = Plugin::AviFileReader().openFile(path, 0);
    if (!file)
        return 0;
    // Frames may be 16384 a side at 64 bits a pixel, 2 GiB: the reader honours that, but a run cannot
    // hold it, so such frames are not read here.
    const uint64_t frameBytes = 
        uint64_t(std::max(file->width, 0)) * uint64_t(std::llabs(int64_t{file->height})) * 8;
    if ((file->flag & Plugin::InputFile::kVideo) != 0 && frameBytes <= (uint64_t{256} << 20)) {
        for (int32_t frame = -1; frame <= std::min(file->videoFrameNum, 64); ++frame) {
            try {
                auto image = file->readVideo(frame);
                if (!image || image->width != uint32_t(file->width) ||
                    image->height != uint32_t(file->height))
                    std::abort();
            } catch (const std::exception&) {
            }
        }
    }
    if ((file->flag & Plugin::InputFile::kAudio) != 0) {
        const int64_t blocks = file->audioRate > 0 ? file->audioSampleNum / file->audioRate + 2 : 0;
        for (int32_t block = -1; block <= std::min<int64_t>(blocks, 4); ++block) {
            try {
                if (!file->readAudio(block))
                    std::abort();
            } catch (const std::exception&) {
            }
        }
    }
    return 0;
}
