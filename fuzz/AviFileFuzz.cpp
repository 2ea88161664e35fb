// The AVI reader: any file either is declined or opens, and then every frame and audio block reads or
// fails with an exception; never a crash, a read outside a buffer, or memory beyond what the declared
// frame size accounts for. The frames are read twice, in order and then shuffled or backwards: a frame
// gives the same picture, and the file the same length, whatever was read before.

#include "fuzz/FuzzCodecErrors.h"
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
#include <numeric>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

// What a read gave: no picture (a failure) or the hash of its pixels.
struct Picture {
    bool read = false;
    std::size_t hash = 0;
};

Picture readPicture(Plugin::InputFile& file, int32_t frame) {
    try {
        auto image = file.readVideo(frame);
        if (!image || image->width != uint32_t(file.width) || image->height != uint32_t(file.height))
            std::abort();
        const std::string_view pixels(reinterpret_cast<const char*>(image->pixels.data()),
                                      image->pixels.size());
        return {true, std::hash<std::string_view>()(pixels)};
    } catch (const std::exception&) {
        return {};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int codecErrors = Fuzz::codecErrorCount();
    const std::string path = Fuzz::scratchFolder() + "/in.avi";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    auto file = Plugin::AviFileReader().openFile(path, 0);
    if (!file)
        return 0;
    // Frames may be 16384 a side at 64 bits a pixel, 2 GiB: the reader honours that, but a run cannot
    // hold it, so such frames are not read here.
    const auto& avi = static_cast<const Plugin::AviFileInput&>(*file);
    const uint64_t frameBytes =
        uint64_t(std::max(file->width, 0)) * uint64_t(std::llabs(int64_t{file->height})) * 8;
    if ((file->flag & Plugin::InputFile::kVideo) != 0 && frameBytes <= (uint64_t{256} << 20)) {
        const int32_t length = file->videoFrameNum;
        // Frames -1 and one past the end too, which read the first and the last.
        std::vector<int32_t> frames(static_cast<std::size_t>(std::min(length, 64) + 2));
        std::iota(frames.begin(), frames.end(), -1);
        std::vector<Picture> first;
        for (int32_t frame : frames)
            first.push_back(readPicture(*file, frame));
        if (size % 2 == 0)
            std::shuffle(frames.begin(), frames.end(), std::minstd_rand(static_cast<uint32_t>(size)));
        else
            std::reverse(frames.begin(), frames.end());
        for (int32_t frame : frames) {
            const Picture again = readPicture(*file, frame);
            const Picture& before = first[static_cast<std::size_t>(frame + 1)];
            // A read that failed once may fail or not again (the decoder restarts at the next key
            // frame), and the pictures of a stream the codec found broken depend on what was decoded
            // before; else pictures both reads gave are the same.
            if (again.read && before.read && again.hash != before.hash && avi.failedDecodeCount() == 0 &&
                Fuzz::codecErrorCount() == codecErrors)
                std::abort();
        }
        if (file->videoFrameNum != length)
            std::abort();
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
