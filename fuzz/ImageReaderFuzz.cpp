// The uncompressed BMP and TGA reader: any file either is declined or opens with a usable size, and its
// read gives an image of that size or a failure; never a crash, a read outside a buffer, or a buffer
// larger than the file. The first byte picks the extension, the rest is the file.

#include "fuzz/FuzzScratch.h"
#include "media/image/ImageBuffer.h"
#include "plugin/ImageFileReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const std::string path = Fuzz::scratchFolder() + ((data[0] & 1) != 0 ? "/in.tga" : "/in.bmp");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    Plugin::ImageFileReader reader;
    auto file = reader.openFile(path, 0);
    if (!file)
        return 0;
    if (file->width <= 0 || file->width > Plugin::kMaxFrameSide || file->height <= 0 ||
        file->height > Plugin::kMaxFrameSide)
        std::abort();
    try {
        auto image = file->readVideo(0);
        if (!image || image->width != uint32_t(file->width) || image->height != uint32_t(file->height))
            std::abort();
    } catch (const std::exception&) {
    }
    return 0;
}
