#pragma once

// What the GPU tests share: a device started from in-memory settings, tiny GLSL programs of their
// own, float render targets and pixel read-back.

#include "core/file/IniFile.h"
#include "core/app/SettingService.h"
#include "core/app/Singleton.h"
#include "media/gpu/Direct3DService.h"
#include "media/gpu/GlObject.h"
#include "media/gpu/GpuFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace GpuKit {

using Pixel = std::array<float, 4>;

// system.conf's [Config] as given, plus the YUV sections of the shipped file, which the device loads.
inline std::unique_ptr<System::IniFile> makeSystemFile(const std::string& configText) {
    System::IniFile shipped;
    shipped.loadFile(std::string(TAVRIN2_CONF_DIR) + "/system.conf");
    auto file = std::make_unique<System::IniFile>();
    file->loadMemory(configText);
    for (const char* section : {"YUV2RGB", "RGB2YUV"}) {
        shipped.findSection(section).forEachValue(
            [&](const std::string& key, const System::IniFile::VALUE& value) {
                file->getValue(section, key).text = value.text;
            });
    }
    return file;
}

// The device as the singleton, started headless from in-memory files.
class GpuTest : public ::testing::Test {
protected:
    using Service = System::Singleton<Media::Direct3DService>;

    void SetUp() override {
        systemFile_ = makeSystemFile("[Config]\nShadowBufferSize=256\n");
        stateFile_ = std::make_shared<System::IniFile>();
        Service::acquire(stateFile_, Setting::SectionBinding(*systemFile_, "Config"));
        device = Service::instance;
    }
    void TearDown() override {
        if (Service::instance != nullptr)
            Service::release();
    }

    Media::Direct3DService* device = nullptr;
    std::unique_ptr<System::IniFile> systemFile_;
    std::shared_ptr<System::IniFile> stateFile_;
};

// A separable program of one stage; fails the test with the compiler's log.
inline Media::GlProgram compile(GLenum stage, const std::string& source) {
    const char* text = source.c_str();
    Media::GlProgram program(glCreateShaderProgramv(stage, 1, &text));
    GLint linked = GL_FALSE;
    glGetProgramiv(program.get(), GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        char log[2048] = {};
        glGetProgramInfoLog(program.get(), sizeof log, nullptr, log);
        ADD_FAILURE() << "GLSL: " << log;
    }
    return program;
}

// Position and texture coordinate from 28-byte vertices (x, y, z, u, v, alpha, unused).
inline const char* kVertexSource = R"(#version 450
layout(location = 0) in vec3 position;
layout(location = 1) in vec2 uv;
layout(location = 0) out vec2 texcoord;
out gl_PerVertex { vec4 gl_Position; };
void main() {
    gl_Position = vec4(position, 1.0);
    texcoord = uv;
}
)";

// Samples unit 0 at the vertex shader's texture coordinate.
inline const char* kSampleFragment = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) in vec2 texcoord;
layout(location = 0) out vec4 color;
void main() { color = texture(image, texcoord); }
)";

inline const Media::InputLayout& vertexLayout() {
    static const Media::InputLayout layout{{{0, 3, GL_FLOAT, 0}, {1, 2, GL_FLOAT, 12}}};
    return layout;
}

struct Vertex {
    float x, y, z, u, v, alpha, unused;
};
static_assert(sizeof(Vertex) == 28);

// A vertex buffer the device draws; kept with its view.
struct Mesh {
    Media::GlBuffer buffer;
    Media::VertexBufferView view;
};

inline Mesh makeMesh(const std::vector<Vertex>& vertices, Media::PrimitiveTopology topology) {
    GLuint name = 0;
    glCreateBuffers(1, &name);
    glNamedBufferStorage(name, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)), vertices.data(), 0);
    Mesh mesh{Media::GlBuffer(name), {}};
    mesh.view = {name, sizeof(Vertex), static_cast<uint32_t>(vertices.size()), topology};
    return mesh;
}

// The full-target quad as a strip: clip-space corners with (u, v) = (0, 1), (1, 1), (0, 0), (1, 0),
// or the given range of texture coordinates.
inline Mesh makeQuad(float uMin = 0.0f, float vMin = 0.0f, float uMax = 1.0f, float vMax = 1.0f,
                     float z = 0.5f) {
    return makeMesh({{-1, -1, z, uMin, vMax, 1, 0},
                     {1, -1, z, uMax, vMax, 1, 0},
                     {-1, 1, z, uMin, vMin, 1, 0},
                     {1, 1, z, uMax, vMin, 1, 0}},
                    Media::PrimitiveTopology::TriangleStrip);
}

inline Media::GlTexture makeTexture(uint32_t dxgi, uint32_t width, uint32_t height, uint32_t samples = 1) {
    Media::GlTexture texture;
    EXPECT_EQ(Media::createTexture2D(*Media::findGpuFormat(dxgi), width, height, samples, texture), 0u);
    return texture;
}

// An RGBA32F target cleared to `color`.
inline Media::GlTexture makeTarget(uint32_t width, uint32_t height, Pixel color = {0, 0, 0, 0}) {
    Media::GlTexture texture = makeTexture(2, width, height);
    glClearTexImage(texture.get(), 0, GL_RGBA, GL_FLOAT, color.data());
    return texture;
}

inline void uploadFloats(GLuint texture, uint32_t width, uint32_t height, const std::vector<Pixel>& pixels) {
    EXPECT_EQ(Media::uploadPixels(texture, *Media::findGpuFormat(2), 0, 0, width, height, pixels.data(),
                                  width * sizeof(Pixel)),
              0u);
}

inline std::vector<Pixel> readFloats(GLuint texture, uint32_t width, uint32_t height) {
    std::vector<Pixel> pixels(static_cast<size_t>(width) * height);
    EXPECT_EQ(Media::readPixels(texture, *Media::findGpuFormat(2), 0, 0, width, height, pixels.data(),
                                width * sizeof(Pixel)),
              0u);
    return pixels;
}

inline Media::GlBuffer makeUniformBuffer(const void* data, size_t size) {
    GLuint name = 0;
    glCreateBuffers(1, &name);
    glNamedBufferStorage(name, static_cast<GLsizeiptr>(size), data, GL_DYNAMIC_STORAGE_BIT);
    return Media::GlBuffer(name);
}

// A thread of its own (so a GL context of its own) that runs one task at a time, each to its end.
class Worker {
public:
    Worker() : thread_([this] { loop(); }) {}
    ~Worker() {
        run(nullptr);
        thread_.join();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    // Runs the task on the worker and waits for it; a null task ends the worker.
    void run(std::function<void()> task) {
        std::unique_lock lock(mutex_);
        task_ = std::move(task);
        pending_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !pending_; });
    }

private:
    void loop() {
        for (;;) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return pending_; });
            std::function<void()> task = std::move(task_);
            lock.unlock();
            if (task)
                task();
            lock.lock();
            pending_ = false;
            changed_.notify_all();
            if (!task)
                return;
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> task_;
    bool pending_ = false;
    std::thread thread_;
};

inline ::testing::AssertionResult near(const Pixel& actual, const Pixel& expected, float tolerance) {
    for (int i = 0; i < 4; ++i) {
        if (!(std::abs(actual[i] - expected[i]) <= tolerance))
            return ::testing::AssertionFailure()
                   << "(" << actual[0] << ", " << actual[1] << ", " << actual[2] << ", " << actual[3]
                   << ") is not within " << tolerance << " of (" << expected[0] << ", " << expected[1] << ", "
                   << expected[2] << ", " << expected[3] << ")";
    }
    return ::testing::AssertionSuccess();
}

} // namespace GpuKit
