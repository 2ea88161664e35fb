#pragma once

// The baseline of the drawing benchmarks: one bare textured program, a vertex buffer of quads (or of a
// triangle list) made once, premultiplied "over" blending into a kept frame of the render format, all
// with raw GL calls.

#include "media/gpu/Direct3DService.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

namespace Bench {

// A program of one vertex and one pixel stage from GLSL sources.
inline GLuint linkProgram(const char* vertexSource, const char* pixelSource) {
    GLuint program = glCreateProgram();
    for (auto [type, source] :
         {std::pair{GL_VERTEX_SHADER, vertexSource}, {GL_FRAGMENT_SHADER, pixelSource}}) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &source, nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);
    }
    glLinkProgram(program);
    return program;
}

class PlainQuadLoop {
public:
    // Clip-space rectangles; the texture covers each whole.
    struct Quad {
        float left, top, right, bottom;
    };
    // A triangle list: clip-space x, y and texture u, v per vertex.
    struct Triangles {
        std::vector<float> vertices;
    };

    // Without `sampler`, a plain linear one of its own. The timed paths read object images through a
    // border-addressing sampler, which alone costs llvmpipe a good share: pass theirs for a fair baseline.
    PlainQuadLoop(GLuint texture, uint32_t width, uint32_t height, const std::vector<Quad>& quads,
                  GLuint sampler = 0, GLenum targetFormat = GL_RGBA16F)
        : PlainQuadLoop(Triangles{quadVertices(quads)}, texture, width, height, sampler, targetFormat) {
        quadCount_ = static_cast<GLint>(quads.size());
    }
    // The triangles drawn whole by drawTriangles.
    PlainQuadLoop(const Triangles& triangles, GLuint texture, uint32_t width, uint32_t height,
                  GLuint sampler = 0, GLenum targetFormat = GL_RGBA16F)
        : texture_(texture), width_(width), height_(height),
          vertexCount_(GLsizei(triangles.vertices.size() / 4)), sampler_(sampler) {
        static const char* vertexSource = R"(#version 450
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 uv;
out vec2 texcoord;
out gl_PerVertex { vec4 gl_Position; };
void main() { texcoord = uv; gl_Position = vec4(position, 0.5, 1.0); })";
        static const char* pixelSource = R"(#version 450
layout(binding = 0) uniform sampler2D image;
layout(location = 0) uniform float alpha;
in vec2 texcoord;
layout(location = 0) out vec4 color;
void main() { color = texture(image, texcoord) * alpha; })";
        Media::Direct3DService::Get()->makeCurrent();
        program_ = linkProgram(vertexSource, pixelSource);
        glCreateBuffers(1, &buffer_);
        const std::vector<float>& vertices = triangles.vertices;
        glNamedBufferStorage(buffer_, GLsizeiptr(vertices.size() * sizeof(float)), vertices.data(), 0);
        glCreateVertexArrays(1, &vertexArray_);
        glVertexArrayVertexBuffer(vertexArray_, 0, buffer_, 0, 16);
        for (GLuint i = 0; i < 2; ++i) {
            glEnableVertexArrayAttrib(vertexArray_, i);
            glVertexArrayAttribFormat(vertexArray_, i, 2, GL_FLOAT, GL_FALSE, i * 8);
            glVertexArrayAttribBinding(vertexArray_, i, 0);
        }
        if (sampler_ == 0) {
            glCreateSamplers(1, &ownSampler_);
            glSamplerParameteri(ownSampler_, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glSamplerParameteri(ownSampler_, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            sampler_ = ownSampler_;
        }
        glCreateTextures(GL_TEXTURE_2D, 1, &target_);
        glTextureStorage2D(target_, 1, targetFormat, GLsizei(width), GLsizei(height));
        glCreateFramebuffers(1, &framebuffer_);
        glNamedFramebufferTexture(framebuffer_, GL_COLOR_ATTACHMENT0, target_, 0);
    }
    ~PlainQuadLoop() {
        Media::Direct3DService::Get()->makeCurrent();
        glDeleteFramebuffers(1, &framebuffer_);
        glDeleteTextures(1, &target_);
        if (ownSampler_ != 0)
            glDeleteSamplers(1, &ownSampler_);
        glDeleteVertexArrays(1, &vertexArray_);
        glDeleteBuffers(1, &buffer_);
        glDeleteProgram(program_);
    }
    PlainQuadLoop(const PlainQuadLoop&) = delete;
    PlainQuadLoop& operator=(const PlainQuadLoop&) = delete;

    void clear(const float color[4]) {
        Media::Direct3DService::Get()->makeCurrent();
        glClearNamedFramebufferfv(framebuffer_, GL_COLOR, 0, color);
    }
    // `count` draws, the i-th of quad i modulo the quads at alphas[i] (1 without alphas), sampling
    // textures[i] when given, else the loop's texture.
    void draw(int count, const float* alphas = nullptr, const GLuint* textures = nullptr) {
        Media::Direct3DService& device = bind();
        for (int i = 0; i < count; ++i) {
            glUniform1f(0, alphas != nullptr ? alphas[i] : 1.0f);
            if (textures != nullptr)
                glBindTextureUnit(0, textures[i]);
            glDrawArrays(GL_TRIANGLE_STRIP, (i % quadCount_) * 4, 4);
        }
        glUseProgram(0);
        // The device's record of what is bound no longer holds.
        device.resetStateCache();
    }
    // The triangle list in one draw, at alpha 1.
    void drawTriangles() {
        Media::Direct3DService& device = bind();
        glUniform1f(0, 1.0f);
        glDrawArrays(GL_TRIANGLES, 0, vertexCount_);
        glUseProgram(0);
        device.resetStateCache();
    }
    // The frame as half floats, RGBA.
    void readBack(std::vector<uint8_t>& pixels) {
        Media::Direct3DService::Get()->makeCurrent();
        glGetTextureImage(target_, 0, GL_RGBA, GL_HALF_FLOAT, GLsizei(pixels.size()), pixels.data());
    }

    GLuint target() const { return target_; }
    GLuint framebuffer() const { return framebuffer_; }

private:
    static std::vector<float> quadVertices(const std::vector<Quad>& quads) {
        std::vector<float> vertices;
        for (const Quad& q : quads) {
            const float corners[] = {q.left, q.top,    0, 0, q.right, q.top,    1, 0,
                                     q.left, q.bottom, 0, 1, q.right, q.bottom, 1, 1};
            vertices.insert(vertices.end(), std::begin(corners), std::end(corners));
        }
        return vertices;
    }
    // The target, program, vertices, texture, sampler and premultiplied "over" blending.
    Media::Direct3DService& bind() {
        Media::Direct3DService& device = *Media::Direct3DService::Get();
        device.makeCurrent();
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        glViewport(0, 0, GLsizei(width_), GLsizei(height_));
        glUseProgram(program_);
        glBindVertexArray(vertexArray_);
        glBindTextureUnit(0, texture_);
        glBindSampler(0, sampler_);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDisable(GL_CULL_FACE);
        return device;
    }

    GLuint texture_;
    uint32_t width_, height_;
    GLint quadCount_ = 1;
    GLsizei vertexCount_;
    GLuint sampler_;
    GLuint program_ = 0, buffer_ = 0, vertexArray_ = 0, ownSampler_ = 0, target_ = 0, framebuffer_ = 0;
};

} // namespace Bench
