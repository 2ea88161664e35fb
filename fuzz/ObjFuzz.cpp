// OBJ model text: any bytes load into a model or fail cleanly. The loads with and without adjusted
// coordinates agree: both fail or both give the same objects and colours, the adjusted one's triangles
// reversed with z, the normal's z and v mirrored. Every object holds whole triangles, and the size stays
// within what the file's lines can describe.

#include "media/cache/ModelLoaderObj.h"

#include "FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "OBJ check failed: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = Fuzz::scratchFolder() + "/model.obj";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::shared_ptr<Media::ModelBuffer> plain = Media::ModelLoaderObj::load(path, false);
    std::shared_ptr<Media::ModelBuffer> adjusted = Media::ModelLoaderObj::load(path, true);
    check((plain == nullptr) == (adjusted == nullptr), "both loads fail or neither");
    if (plain == nullptr)
        return 0;
    // Three vertices per face corner at most, each from a line of at least four bytes ("f 1//1").
    check(plain->getSize() <= uint64_t{size} * 32 * 3, "size bound");
    check(plain->objects.size() == adjusted->objects.size(), "same objects");
    for (std::size_t i = 0; i < plain->objects.size(); ++i) {
        const Media::ModelObject& a = plain->objects[i];
        const Media::ModelObject& b = adjusted->objects[i];
        check(a.vertices.size() % 3 == 0, "whole triangles");
        check(a.vertices.size() == b.vertices.size(), "same vertex count");
        check(std::memcmp(a.color, b.color, sizeof a.color) == 0 && a.texture == b.texture, "same material");
        const std::size_t count = a.vertices.size();
        for (std::size_t k = 0; k < count; ++k) {
            const Media::ModelVertex& v = a.vertices[count - 1 - k];
            const Media::ModelVertex mirrored{v.x, v.y, -v.z, v.u, 1.0f - v.v, v.nx, v.ny, -v.nz};
            check(std::memcmp(&mirrored, &b.vertices[k], sizeof mirrored) == 0, "adjusted vertex");
        }
    }
    return 0;
}
