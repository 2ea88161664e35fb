// MTL material text, read through a fixed OBJ file that names it and uses one of its materials: any
// bytes give a model or fail cleanly.

#include "media/cache/ModelLoaderObj.h"

#include "FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        const std::string name = Fuzz::scratchFolder();
        std::ofstream(name + "/model.obj", std::ios::binary)
            << "mtllib model.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
               "vn 0 0 1\nusemtl m\nf 1//1 2//1 3//1\n";
        return name;
    }();
    std::ofstream(folder + "/model.mtl", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    Media::ModelLoaderObj::load(folder + "/model.obj", false);
    return 0;
}
