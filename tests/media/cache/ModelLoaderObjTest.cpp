// The OBJ loader on real files in a temp folder: faces and fans, adjusted coordinates, groups and
// materials, textures, every failure the loader reports, and the model cache's loader.

#include "media/cache/ModelLoaderObj.h"

#include "core/file/File.h"
#include "media/cache/CacheService.h"
#include "media/cache/InputFile.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

namespace {

using Media::ModelBuffer;
using Media::ModelLoaderObj;
using Media::ModelVertex;

// Opens PNG files as video, as the image readers will.
class PngInput : public Cache::FileSource {
public:
    // Texture names are still accepted in the tests below although this returns null, so the
    // loader decides by isVideoFile and the file's existence, not by opening the image.
    std::shared_ptr<Plugin::InputFile> getFile(const std::string&, int32_t) override { return nullptr; }
    void clearFileCache() override {}
    bool isVideoFile(const std::string& name) const override {
        return System::FileName::getExtension(name) == "png";
    }
};

// gtest builds a new fixture for each test, so each gets its own folder. Within one test the
// folder is shared: the loops over cases overwrite model.obj and model.mtl in place, and what one
// case writes stays there for the next.
class ModelLoaderObjTest : public ::testing::Test {
protected:
    // Writes model.obj (and model.mtl when given) and loads it.
    std::shared_ptr<ModelBuffer> load(const std::string& obj, const std::string& mtl = {},
                                      bool adjust = false) {
        write(obj, mtl);
        return ModelLoaderObj::load(folder_ / "model.obj", adjust, &input_);
    }
    // The failure text of loading them, "" when they load.
    std::string failure(const std::string& obj, const std::string& mtl = {}) {
        write(obj, mtl);
        try {
            // The member loadFromFile lets the exception out, so its text can be checked; the
            // static load used above gives a null model for the same failure.
            ModelLoaderObj loader(&input_);
            loader.loadFromFile(folder_ / "model.obj", false);
        } catch (const std::exception& error) {
            return error.what();
        }
        return {};
    }
    void write(const std::string& obj, const std::string& mtl) {
        ::Test::writeBytes(folder_ / "model.obj", obj);
        // Empty text writes nothing, so a model.mtl from an earlier call in the same test stays in
        // the folder. A case that must not see the old one has to pass some text.
        if (!mtl.empty())
            ::Test::writeBytes(folder_ / "model.mtl", mtl);
    }

    ::Test::TempFolder folder_;
    PngInput input_;
};

// Order is position, texture coordinate, normal: eight floats, which are the 32 bytes per vertex
// in the size checks. The comparison is exact, and -0.0f equals 0.0f in it.
void expectVertex(const ModelVertex& v, std::array<float, 8> expected) {
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ((std::array<float, 8>{v.x, v.y, v.z, v.u, v.v, v.nx, v.ny, v.nz}), expected);
}

// Four positions but a single texture coordinate and a single normal, so index 1 is the last valid
// one for both. It has no face and ends in a newline, so each test appends its own lines directly.
constexpr const char* kQuad = "v 1 2 3\nv 4 5 6\nv 7 8 9\nv 1 1 1\nvt 0.25 0.75\nvn 0 1 0\n";

TEST_F(ModelLoaderObjTest, FacesBecomeTriangleFans) {
    // The line ends in CR LF to show that the carriage return does not spoil the last corner's
    // normal index.
    auto model = load(std::string(kQuad) + "f 1//1 2//1 3//1 4//1\r\n");
    ASSERT_NE(model, nullptr);
    ASSERT_EQ(model->objects.size(), 1u);
    const auto& object = model->objects[0];
    ASSERT_EQ(object.vertices.size(), 6u); // (a, b, c) and (a, c, d)
    // Y is negated even without adjustment. The corners have y 2, 5, 8 and 1, so the fan (1, 2,
    // 3), (1, 3, 4) gives -2, -5, -8, -2, -8, -1.
    const float y[] = {-2, -5, -8, -2, -8, -1};
    for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(object.vertices[i].y, y[i]) << i;
    expectVertex(object.vertices[0], {1, -2, 3, 0, 0, 0, -1, 0}); // no texture coordinate: (0, 0)
    EXPECT_EQ(object.texture, "");
    // No material is in use, so the object keeps the default opaque grey.
    EXPECT_EQ((std::array<float, 4>{object.color[0], object.color[1], object.color[2], object.color[3]}),
              (std::array<float, 4>{0.5f, 0.5f, 0.5f, 1.0f}));
    EXPECT_EQ(object.scale[0], 100.0f);
    EXPECT_EQ(object.sampler, 2u);
    EXPECT_EQ(model->getSize(), 6u * 32);
}

TEST_F(ModelLoaderObjTest, AdjustFlipsZAndVAndReversesTheOrder) {
    auto model = load(std::string(kQuad) + "f 1/1/1 2/1/1 3/1/1\n", {}, true);
    ASSERT_NE(model, nullptr);
    const auto& vertices = model->objects[0].vertices;
    ASSERT_EQ(vertices.size(), 3u);
    // The reversed order puts corner 3 (7, 8, 9) first. Y and z are negated, v becomes 1 - 0.75 =
    // 0.25 and u stays. Compared with a plain load, one more mirrored axis turns the winding
    // round, and the reversal turns it back.
    expectVertex(vertices[0], {7, -8, -9, 0.25f, 0.25f, 0, -1, -0.0f});
    expectVertex(vertices[2], {1, -2, -3, 0.25f, 0.25f, 0, -1, -0.0f});
}

TEST_F(ModelLoaderObjTest, GroupsAndMaterials) {
    // A second "newmtl red" keeps red's values and makes it current again: its Kd then changes red.
    const std::string mtl = "newmtl red\nKd 1 0 0\nd 0.5\nnewmtl blue\nKd 0 0 1\nTr 0.25\nTf 1 1 1\n"
                            "newmtl red\nKd 0 1 0\nillum 2\n";
    const struct {
        const char* name;
        const char* body;
        // Red, green and blue come from Kd; alpha is d, or 1 - Tr, so blue's Tr 0.25 gives 0.75.
        // Red ends as 0 1 0 with its earlier d 0.5.
        std::vector<std::array<float, 4>> colors; // per model object
        // Vertices per object, parallel to colors: 3 for a triangle, 6 for a quad, 0 for a named
        // group that got no face but still makes an object.
        std::vector<std::size_t> counts;
    } cases[] = {
        {"usemtl then g", "usemtl red\ng part\nf 1//1 2//1 3//1\n", {{0, 1, 0, 0.5f}}, {3}},
        {"g then usemtl", "g part\nusemtl blue\nf 1//1 2//1 3//1\n", {{0, 0, 1, 0.75f}}, {3}},
        {"second usemtl wins", "usemtl red\nusemtl blue\nf 1//1 2//1 3//1\n", {{0, 0, 1, 0.75f}}, {3}},
        {"two groups",
         "f 1//1 2//1 3//1\ng b\nusemtl red\nf 1//1 2//1 3//1 4//1\n",
         {{0.5f, 0.5f, 0.5f, 1}, {0, 1, 0, 0.5f}},
         {3, 6}},
        {"named group without faces", "g empty\n", {{0.5f, 0.5f, 0.5f, 1}}, {0}},
        {"g without a name is ignored",
         "g\nf 1//1 2//1 3//1\ng\nf 1//1 2//1 3//1\n",
         {{0.5f, 0.5f, 0.5f, 1}},
         {6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = load(std::string("mtllib model.mtl\n") + kQuad + c.body, mtl);
        ASSERT_NE(model, nullptr);
        // Stops the test before the loop below could index past the end of the objects.
        ASSERT_EQ(model->objects.size(), c.colors.size());
        for (std::size_t i = 0; i < c.colors.size(); ++i) {
            const auto& object = model->objects[i];
            EXPECT_EQ(
                (std::array<float, 4>{object.color[0], object.color[1], object.color[2], object.color[3]}),
                c.colors[i]);
            EXPECT_EQ(object.vertices.size(), c.counts[i]);
        }
    }
}

TEST_F(ModelLoaderObjTest, TexturesJoinTheModelFolder) {
    ::Test::writeBytes(folder_ / "my tex.png", "png");
    ::Test::writeBytes(folder_ / "tex.bmp", "bmp");
    std::filesystem::create_directory(folder_ / "sub");
    ::Test::writeBytes(folder_ / "sub/in.png", "png");
    // An option takes a varying count of numbers (three after -s, one after -o here), and the rest
    // of the line is the name, spaces included. A backslash in it counts as a folder separator.
    const struct {
        const char* mapLine;
        std::string texture; // "" with the warning
    } cases[] = {
        {"map_Kd -s 1 1 1 my tex.png", folder_ / "my tex.png"},
        {"map_Kd -o 0.5 -t 1 my tex.png", folder_ / "my tex.png"},
        {"map_Kd sub\\in.png", folder_ / "sub/in.png"},
        {"map_Kd tex.bmp", ""},     // not opened as video
        {"map_Kd missing.png", ""}, // no such file
        {"map_Kd /etc/passwd", ""}, // an absolute name stays below the folder
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mapLine);
        ::Test::LogCapture log;
        auto model = load(std::string("mtllib model.mtl\n") + kQuad + "usemtl t\nf 1//1 2//1 3//1\n",
                          std::string("newmtl t\n") + c.mapLine + "\n");
        // An unusable texture costs the object its texture, not the model its load.
        ASSERT_NE(model, nullptr);
        EXPECT_EQ(model->objects[0].texture, c.texture);
        // The prefix looked for ends in the model folder and a slash, so it also proves that the
        // absolute name was joined to the folder before the check.
        bool warned = false;
        for (const auto& entry : log.entries)
            warned |= entry.text.starts_with("map file not available : " + folder_.path() + "/");
        EXPECT_EQ(warned, c.texture.empty());
    }
    // Without an input service no texture is usable.
    ::Test::LogCapture log;
    ::Test::writeBytes(folder_ / "model.mtl", "newmtl t\nmap_Kd my tex.png\n");
    // model.obj is still the one from the last case and my tex.png was accepted above, so the
    // missing input service is the one thing that can empty the texture.
    auto model = ModelLoaderObj::load(folder_ / "model.obj", false);
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->objects[0].texture, "");
}

TEST_F(ModelLoaderObjTest, MalformedInputFailsTheWholeLoad) {
    // A valid model on its own, so a case built on it can fail through its material file alone.
    const std::string mtlHead = std::string("mtllib model.mtl\n") + kQuad + "usemtl m\nf 1//1 2//1 3//1\n";
    // A corner may leave out its texture index but not its normal. Negative indices are refused
    // rather than counted from the end. The tab separated line adds no position, so index 1 is
    // already out of range. The absolute material name fails although model.mtl exists at that
    // path, because it is joined to the model's folder.
    const struct {
        const char* name;
        std::string obj;
        std::string mtl;
        // Part of the exception's text; the match is a substring search.
        const char* message;
    } cases[] = {
        {"face without normal", std::string(kQuad) + "f 1/1 2/1 3/1\n", "", "invalid stoi argument"},
        {"face of positions only", std::string(kQuad) + "f 1 2 3\n", "", "invalid stoi argument"},
        {"no face, group or material", "v 1 2 3\n", "", "no model object"},
        {"undefined material", std::string(kQuad) + "usemtl none\nf 1//1 2//1 3//1\n", "",
         "invalid unordered_map<K, T> key"},
        {"tab separated position", "v\t1\t2\t3\nvn 0 1 0\nf 1//1 1//1 1//1\n", "", "invalid vertex index"},
        {"index 0", std::string(kQuad) + "f 0//1 1//1 2//1\n", "", "invalid vertex index"},
        {"smallest index", std::string(kQuad) + "f -2147483648//1 1//1 2//1\n", "", "-2147483648"},
        {"relative index", std::string(kQuad) + "f -1//1 1//1 2//1\n", "", "invalid vertex index"},
        {"texture index", std::string(kQuad) + "f 1/2/1 2/1/1 3/1/1\n", "", "invalid texture index"},
        {"normal index", std::string(kQuad) + "f 1//2 2//1 3//1\n", "", "invalid normal index"},
        {"index out of 32 bits", std::string(kQuad) + "f 99999999999//1 1//1 2//1\n", "",
         "stoi argument out of range"},
        {"bad number", "v 1 x 3\n", "", "invalid stof argument"},
        {"missing material file", std::string("mtllib none.mtl\n") + kQuad, "", "mtllib file read failed"},
        {"absolute material file", std::string("mtllib ") + folder_.path() + "/model.mtl\n", "newmtl m\n",
         "mtllib file read failed"},
        {"map option", mtlHead, "newmtl m\nmap_Kd -clamp on t.png\n", "invalid map option"},
        {"disp", mtlHead, "newmtl m\ndisp d.png\n", "invalid stof argument"},
        {"decal", mtlHead, "newmtl m\ndecal d.png\n", "invalid stof argument"},
        {"d with -halo", mtlHead, "newmtl m\nd -halo 0.5\n", "invalid stof argument"},
        {"Tf spectral", mtlHead, "newmtl m\nTf spectral t.rfl\n", "invalid stof argument"},
        {"newmtl without name", mtlHead, "newmtl\n", "invalid newmtl params"},
        {"short Kd", mtlHead, "newmtl m\nKd 1 1\n", "invalid Kd params"},
        {"Kd before newmtl", mtlHead, "Kd 1 1 1\n", "invalid material"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty text would leave the previous case's model.mtl in place, so a harmless
        // definition overwrites it.
        EXPECT_NE(failure(c.obj, c.mtl.empty() ? "newmtl unused\n" : c.mtl).find(c.message),
                  std::string::npos)
            << failure(c.obj, c.mtl);
        // Loads the files that the call above left in the folder, to show the same failure as a
        // null model instead of an exception.
        EXPECT_EQ(ModelLoaderObj::load(folder_ / "model.obj", false, &input_), nullptr);
    }
    // An empty file is read without trouble but yields no object, which counts as a failure; a
    // file that is absent, below, throws as well.
    EXPECT_NE(failure("").find("no model object"), std::string::npos);
    std::filesystem::remove(folder_ / "model.obj");
    ModelLoaderObj loader;
    EXPECT_THROW(loader.loadFromFile(folder_ / "model.obj", false), std::runtime_error);
}

TEST_F(ModelLoaderObjTest, OnlyObjFilesAreRead) {
    write(std::string(kQuad) + "f 1//1 2//1 3//1\n", {});
    std::filesystem::copy_file(folder_ / "model.obj", folder_ / "upper.OBJ");
    std::filesystem::copy_file(folder_ / "model.obj", folder_ / "model.obj.txt");
    EXPECT_TRUE(ModelLoaderObj::isObjExtension("a/b.Obj"));
    // A dot in a folder name does not count as an extension.
    EXPECT_FALSE(ModelLoaderObj::isObjExtension("a.obj/b"));
    EXPECT_NE(ModelLoaderObj::load(folder_ / "upper.OBJ", false), nullptr);
    // The content is the same valid model, so the refusal comes from the last extension alone.
    EXPECT_EQ(ModelLoaderObj::load(folder_ / "model.obj.txt", false), nullptr);
}

TEST_F(ModelLoaderObjTest, ModelCacheLoadsPlainAndAdjustedModels) {
    write(std::string(kQuad) + "f 1//1 2//1 3//1\n", {});
    auto state = std::make_shared<System::IniFile>();
    Cache::CacheService service(&input_, state);
    Cache::ModelCache& cache = service.getModelCache();
    const std::string path = folder_ / "model.obj";
    // Asks the cache for the key and hands it a callback that loads the model under that same key.
    // The callback returns nothing, so the model reaches the caller through the cache. It captures
    // the key by value and does not depend on the argument's lifetime.
    auto load = [&](const std::string& key) {
        return cache.cache().get({key, 0}, [&cache, key] { cache.loadModel({key, 0}); });
    };
    auto plain = load(path);
    // The leading "*" asks for the adjusted form and is part of the key, so both forms of one file
    // are held side by side.
    auto adjusted = load("*" + path);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(adjusted, nullptr);
    EXPECT_EQ(plain->objects[0].vertices[0].z, 3.0f);
    // Adjustment reverses the corners, so the first corner (z 3) is now at index 2 with z -3.
    EXPECT_EQ(adjusted->objects[0].vertices[2].z, -3.0f);
    EXPECT_EQ(load(path), plain); // kept
    // Two models of 3 vertices at 32 bytes make 192; the repeated request added nothing.
    EXPECT_EQ(cache.cache().used(), 2u * 3 * 32);
    // A file that cannot be loaded comes back from the cache as null, with no exception reaching
    // the caller.
    EXPECT_EQ(load(folder_ / "none.obj"), nullptr);
}

} // namespace
