// MTL material text, read through a fixed OBJ file that names it and uses its material "m": any bytes
// give a model or fail cleanly. A model holds the OBJ's one triangle as it is, and its colour survives a
// round trip: written as a material of its own ("Kd", "d", nine significant digits) and read through
// the same OBJ, it gives the same colour.

#include "media/cache/ModelLoaderObj.h"

#include "FuzzScratch.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "MTL check failed: %s\n", what);
        std::abort();
    }
}

bool sameFloat(float a, float b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string folder = [] {
        const std::string name = Fuzz::scratchFolder();
        for (const char* model : {"model", "again"})
            std::ofstream(name + "/" + model + ".obj", std::ios::binary)
                << "mtllib " << model << ".mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                << "vn 0 0 1\nusemtl m\nf 1//1 2//1 3//1\n";
        return name;
    }();
    std::ofstream(folder + "/model.mtl", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    std::shared_ptr<Media::ModelBuffer> model = Media::ModelLoaderObj::load(folder + "/model.obj", false);
    if (model == nullptr)
        return 0;
    check(model->objects.size() == 1 && model->objects[0].vertices.size() == 3, "one triangle");
    const Media::ModelObject& object = model->objects[0];
    const float expected[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, -1, 0}};
    for (int k = 0; k < 3; ++k) {
        const Media::ModelVertex& v = object.vertices[static_cast<std::size_t>(k)];
        check(v.x == expected[k][0] && v.y == expected[k][1] && v.z == expected[k][2], "position");
        check(v.nx == 0 && v.ny == 0 && v.nz == 1 && v.u == 0 && v.v == 0, "normal and coordinate");
    }

    char text[160];
    std::snprintf(text, sizeof text, "newmtl m\nKd %.9g %.9g %.9g\nd %.9g\n", object.color[0],
                  object.color[1], object.color[2], object.color[3]);
    std::ofstream(folder + "/again.mtl", std::ios::binary | std::ios::trunc) << text;
    std::shared_ptr<Media::ModelBuffer> again = Media::ModelLoaderObj::load(folder + "/again.obj", false);
    check(again != nullptr && again->objects.size() == 1, "the written material loads");
    for (int c = 0; c < 4; ++c)
        check(sameFloat(again->objects[0].color[c], object.color[c]), "the same colour");
    return 0;
}
