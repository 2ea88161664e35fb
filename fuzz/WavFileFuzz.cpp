// The WAV reader: any file either is declined or opens, and then its audio blocks read or fail with an
// exception; never a crash, a read outside a buffer, or memory beyond what the file's size accounts for.

#include "fuzz/FuzzScratch.h"
#include "media/audio/AudioBuffer.h"
#include "plugin/WaveFileReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = Fuzz::scratchFolder() + "/in.wav";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    auto file = Plugin::WaveFileReader().openFile(path, 0);
    if (!file)
        return 0;
    if (file->audioRate <= 0 || file->audioChannelNum <= 0)
        std::abort();
    // One second of a high rate is large: a few blocks, in and out of order, are enough.
    for (int32_t block : {0, 1, 2, 0, 5, -1}) {
        try {
            if (!file->readAudio(block))
                std::abort();
        } catch (const std::exception&) {
        }
    }
    return 0;
}
