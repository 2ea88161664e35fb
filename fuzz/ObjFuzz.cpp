// OBJ model text: any bytes load into a model or fail cleanly, and every vertex of a loaded model came
// from the file's lines.

#include "media/cache/ModelLoaderObj.h"

#include "FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = Fuzz::scratchFolder() + "/model.obj";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    for (bool adjust : {false, true}) {
        std::shared_ptr<Media::ModelBuffer> model = Media::ModelLoaderObj::load(path, adjust);
        // Three vertices per face corner at most, each from a line of at least four bytes ("f 1//1").
        if (model && model->getSize() > uint64_t{size} * 32 * 3)
            std::abort();
    }
    return 0;
}
