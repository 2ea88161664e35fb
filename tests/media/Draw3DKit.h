#pragma once

// What the 3D drawing tests share: the services, object constants written field by field, the states
// a vertex-list draw needs, and small targets read back as floats.

#include "media/gpu/GpuBuffer.h"
#include "media/gpu/ShaderSet.h"
#include "media/gpu/VertexList.h"
#include "tests/media/GpuTestKit.h"
#include "tests/media/ServiceStack.h"

#include <array>
#include <cstring>
#include <vector>

namespace Draw3DKit {

using GpuKit::Pixel;

// The 160 bytes of the object constants: projection (transposed, so identity stays identity), alpha,
// blend, normalWorld, shine.
struct ObjectConstants {
    std::array<float, 40> words{};
    ObjectConstants(float alpha = 1.0f, int32_t blend = 0) {
        for (int i = 0; i < 4; ++i) {
            words[i * 5] = 1.0f;      // projection
            words[20 + i * 5] = 1.0f; // normalWorld
        }
        words[16] = alpha;
        std::memcpy(&words[17], &blend, 4);
        words[36] = 0.5f; // shine
    }
    std::span<const std::byte> bytes() const { return std::as_bytes(std::span(words)); }
};

class Draw3DFixture : public Stack::ServiceStack {
protected:
    Shader::ShaderSet& set() { return *resources().shaderSet; }
    Media::Direct3DService& device() { return *Media::Direct3DService::Get(); }

    // Object constants into both stages' b0, point sampling, no culling, no blending.
    void prepare(const ObjectConstants& constants = {}) {
        const Media::ConstantRange range = set().vertexTextured.streamConstants(0, constants.bytes());
        device().setConstantBuffer(Media::ShaderStage::Vertex, 0, range);
        device().setConstantBuffer(Media::ShaderStage::Pixel, 0, range);
        device().setSampler(Media::ShaderStage::Pixel, 0, (*resources().samplerStates)[6].createResource());
        device().setRasterizerState((*resources().rasterizerStates)[0].createResource());
        device().setBlendState((*resources().blendStates)[4].createResource());
    }

    // A w x h image of one colour in the render pixel format.
    std::unique_ptr<Media::ResourceBuffer> solid(uint32_t w, uint32_t h, Pixel color) {
        auto buffer = std::make_unique<Media::ResourceBuffer>(w, h);
        buffer->clear(color.data());
        return buffer;
    }

    std::vector<Pixel> read(Media::ResourceBuffer& buffer) {
        return Stack::readTexture(buffer.texture(), buffer.getWidth(), buffer.getHeight());
    }
};

// A quad's corners around it, in clip space, with a z and texture coordinates 0 to 1.
inline std::array<Media::XYZ_UV, 4> clipQuad(float left, float top, float right, float bottom, float z = 0.5f,
                                             float alpha = 1.0f) {
    return {{{left, top, z, 0, 0, alpha, 0},
             {right, top, z, 1, 0, alpha, 0},
             {right, bottom, z, 1, 1, alpha, 0},
             {left, bottom, z, 0, 1, alpha, 0}}};
}

} // namespace Draw3DKit
