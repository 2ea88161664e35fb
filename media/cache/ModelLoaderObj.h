#pragma once

// Wavefront OBJ models with their MTL materials: the loader and the model it builds.
//
// The loader reads a practical subset: positions, texture coordinates, normals, polygon faces whose
// vertices all name a normal ("v/vt/vn" or "v//vn"), groups, and materials with a diffuse colour,
// opacity and a diffuse texture. Everything else is ignored; anything malformed fails the whole load,
// which answers an empty model. Names of material files and textures are joined to the OBJ file's
// folder as text ("\" read as "/"), and the files are only read.
//
// Threads: a load runs on one thread (the model cache's worker) with a loader of its own. A finished
// ModelBuffer is only read and may be shared by any number of threads.
// Ownership: load returns a shared model the caller (the model cache) keeps.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Cache {
class FileSource;
}

namespace Media {

class ResourceBuffer;
class SamplerState;
class VertexList;

// What drawing a model needs of the object it is drawn for: the drawing's scale and alpha, the vertex
// list and sampler the output draws with, and the output itself. The render workers' per-object video
// context provides it.
class ModelRenderContext {
public:
    virtual ~ModelRenderContext() = default;

    // Draws `vertexList` through the object's output with `image` as its texture, or none.
    virtual void drawOutput(const std::shared_ptr<ResourceBuffer>& image) = 0;

    float scale[3] = {1.0f, 1.0f, 1.0f}; // x, y, z
    float alpha = 1.0f;
    std::shared_ptr<VertexList> vertexList;
    const SamplerState* sampler = nullptr;
};

// One vertex of a model: position, texture coordinate, normal.
struct ModelVertex {
    float x, y, z;
    float u, v;
    float nx, ny, nz;
};
static_assert(sizeof(ModelVertex) == 32);

// One part of a model drawn in one colour or with one texture: a triangle list.
struct ModelObject {
    std::vector<ModelVertex> vertices; // three per triangle
    std::string texture;               // full path of the diffuse texture, or empty
    float color[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    float scale[3] = {100.0f, 100.0f, 100.0f}; // factors of the drawing's x, y and z scale
    // The sampler of the texture, an index into the shared sampler states (2: linear, wrap), resolved
    // when the model is drawn: loading runs on a thread without the GPU.
    uint32_t sampler = 2;
};

class ModelBuffer {
public:
    std::vector<ModelObject> objects;

    // 32 bytes per vertex over all objects: the size the model cache counts.
    uint64_t getSize() const;

    // Draws every object with vertices through the context's output: textured where the VRAM cache
    // gives the object's texture, else in its colour; scale and alpha times the object's. Leaves the
    // context's scale and alpha as they were and its vertex list and sampler empty. Rendering thread.
    void render(ModelRenderContext& context) const;

private:
    // Each object's vertex lists, made on first use and then only read, so a model shared by several
    // render threads draws without allocating after its first frame.
    struct Lists {
        std::shared_ptr<VertexList> textured;
        std::shared_ptr<VertexList> colored;
    };
    std::shared_ptr<VertexList> vertexList(std::size_t index, bool textured) const;

    mutable std::mutex listsMutex_;
    mutable std::vector<Lists> lists_;
};

class ModelLoaderObj {
public:
    struct FaceIndex {
        int32_t position;
        int32_t texture; // -1: none
        int32_t normal;
    };
    struct Group {
        std::string material; // empty: none
        std::vector<FaceIndex> faces;
    };
    struct Material {
        std::string texture; // the text after "map_Kd"
        float color[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    };

    // `input` says which texture files can be opened (their extension opens as video); null: none.
    explicit ModelLoaderObj(const Cache::FileSource* input = nullptr) : input_(input) {}

    // True when the lower-cased extension of the path is "obj".
    static bool isObjExtension(std::string_view path);
    // The model of an OBJ file, or empty when the extension is not "obj" or the load fails (the
    // loader's own failures are logged as they are thrown). `adjust` flips z and v for models made
    // for the other handedness, and reverses the triangles' winding.
    static std::shared_ptr<ModelBuffer> load(const std::string& path, bool adjust,
                                             const Cache::FileSource* input = nullptr);
    // The parse itself; throws on every failure.
    std::shared_ptr<ModelBuffer> loadFromFile(const std::string& path, bool adjust);

private:
    void parseLine(std::string_view keyword, std::string_view rest);
    void parseFace(std::string_view rest);
    void parseMaterial(std::string_view fileName);
    void parseMaterialLine(std::string_view keyword, std::string_view rest);
    void parseMaterialNew(std::string_view rest);
    void parseMaterialK(std::string_view rest);
    std::string_view parseMaterialMapOption(std::string_view rest);
    Material& getCurrentMaterial();
    Group& newGroup();
    std::string textureFile(const Material& material) const;

    const Cache::FileSource* input_;
    std::string baseDirectory_; // the OBJ file's folder and "/"
    std::vector<float> positions_;
    std::vector<float> textureCoordinates_;
    std::vector<float> normals_;
    std::vector<Group> groups_;
    std::unordered_map<std::string, Material> materials_;
    std::vector<FaceIndex> corners_; // of the face being read, kept between lines
    std::size_t currentGroup_ = 0;   // index + 1; 0: none
    Material* currentMaterial_ = nullptr;
    bool adjust_ = false;
};

} // namespace Media
