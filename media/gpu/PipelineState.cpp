/*
 * Translates Direct3D-style blend, rasterizer and sampler descriptors into OpenGL state and holds
 * the tables behind the shader lists' stock states. Each create returns 0 or a GL error code and
 * replaces the caller's `state` only on success. Blend and rasterizer states are plain values
 * until apply sends them to the current context; a sampler is a GL object and carries a fence. The
 * list constructors install one generator per table row, which asks Direct3DService for the state
 * and throws on a failure code. Published pointers hand the lists and shader set to resource
 * objects at construction.
 */
#include "media/gpu/PipelineState.h"

#include "core/log/Exception.h"
#include "media/gpu/Direct3DService.h"

#include <algorithm>
#include <atomic>
#include <string>

namespace Media {
namespace {

// False means a number outside the enumeration, cast in by a caller; `factor` is then left as it
// was. With no default label the compiler can warn when a new enumerator lacks a case.
bool blendFactor(Blend blend, GLenum& factor) {
    switch (blend) {
    case Blend::Zero:
        factor = GL_ZERO;
        return true;
    case Blend::One:
        factor = GL_ONE;
        return true;
    case Blend::SrcColor:
        factor = GL_SRC_COLOR;
        return true;
    case Blend::InvSrcColor:
        factor = GL_ONE_MINUS_SRC_COLOR;
        return true;
    case Blend::SrcAlpha:
        factor = GL_SRC_ALPHA;
        return true;
    case Blend::InvSrcAlpha:
        factor = GL_ONE_MINUS_SRC_ALPHA;
        return true;
    case Blend::DestAlpha:
        factor = GL_DST_ALPHA;
        return true;
    case Blend::InvDestAlpha:
        factor = GL_ONE_MINUS_DST_ALPHA;
        return true;
    case Blend::DestColor:
        factor = GL_DST_COLOR;
        return true;
    case Blend::InvDestColor:
        factor = GL_ONE_MINUS_DST_COLOR;
        return true;
    case Blend::SrcAlphaSat:
        factor = GL_SRC_ALPHA_SATURATE;
        return true;
    // The constant colour's alpha weighs the alpha channel, as the blend factor's alpha does.
    case Blend::BlendFactor:
        factor = GL_CONSTANT_COLOR;
        return true;
    case Blend::InvBlendFactor:
        factor = GL_ONE_MINUS_CONSTANT_COLOR;
        return true;
    case Blend::Src1Color:
        // The Src1 factors read the fragment shader's second colour output, so a shader without
        // one gives undefined results here.
        factor = GL_SRC1_COLOR;
        return true;
    case Blend::InvSrc1Color:
        factor = GL_ONE_MINUS_SRC1_COLOR;
        return true;
    case Blend::Src1Alpha:
        factor = GL_SRC1_ALPHA;
        return true;
    case Blend::InvSrc1Alpha:
        factor = GL_ONE_MINUS_SRC1_ALPHA;
        return true;
    }
    return false;
}

bool blendEquation(BlendOp op, GLenum& equation) {
    switch (op) {
    case BlendOp::Add:
        equation = GL_FUNC_ADD;
        return true;
    case BlendOp::Subtract:
        equation = GL_FUNC_SUBTRACT;
        return true;
    case BlendOp::RevSubtract:
        equation = GL_FUNC_REVERSE_SUBTRACT;
        return true;
    case BlendOp::Min:
        // Min and Max compare the unscaled colours: GL ignores both blend factors for them.
        equation = GL_MIN;
        return true;
    case BlendOp::Max:
        equation = GL_MAX;
        return true;
    }
    return false;
}

bool addressMode(TextureAddressMode mode, GLint& wrap) {
    switch (mode) {
    case TextureAddressMode::Wrap:
        wrap = GL_REPEAT;
        return true;
    case TextureAddressMode::Mirror:
        wrap = GL_MIRRORED_REPEAT;
        return true;
    case TextureAddressMode::Clamp:
        wrap = GL_CLAMP_TO_EDGE;
        return true;
    case TextureAddressMode::Border:
        wrap = GL_CLAMP_TO_BORDER;
        return true;
    case TextureAddressMode::MirrorOnce:
        // Mirrors about 0 once and then clamps: a coordinate of -0.25 reads 0.25, and -3 reads the
        // edge texel at 1.
        wrap = GL_MIRROR_CLAMP_TO_EDGE;
        return true;
    }
    return false;
}

bool compareFunction(ComparisonFunc function, GLint& compare) {
    switch (function) {
    case ComparisonFunc::Never:
        compare = GL_NEVER;
        return true;
    case ComparisonFunc::Less:
        compare = GL_LESS;
        return true;
    case ComparisonFunc::Equal:
        compare = GL_EQUAL;
        return true;
    case ComparisonFunc::LessEqual:
        compare = GL_LEQUAL;
        return true;
    case ComparisonFunc::Greater:
        compare = GL_GREATER;
        return true;
    case ComparisonFunc::NotEqual:
        compare = GL_NOTEQUAL;
        return true;
    case ComparisonFunc::GreaterEqual:
        compare = GL_GEQUAL;
        return true;
    case ComparisonFunc::Always:
        compare = GL_ALWAYS;
        return true;
    }
    return false;
}

void setEnabled(GLenum capability, bool enabled) {
    if (enabled)
        glEnable(capability);
    else
        glDisable(capability);
}

} // namespace

// ---- BlendState

uint32_t BlendState::create(const BlendDesc& desc, std::unique_ptr<BlendState>& state) {
    // Just the first render target's description is read, and glBlendFuncSeparate in apply sets it
    // for all draw buffers.
    const RenderTargetBlendDesc& target = desc.renderTarget[0];
    std::unique_ptr<BlendState> made(new BlendState());
    made->alphaToCoverage_ = desc.alphaToCoverageEnable;
    made->enable_ = target.blendEnable;
    made->writeMask_ = target.renderTargetWriteMask & kColorWriteEnableAll;
    // Factors are checked only when blending is on. A disabled description with unknown factors is
    // accepted, and the members keep their initial values, which apply then does not send.
    if (target.blendEnable) {
        if (!blendFactor(target.srcBlend, made->sourceColor_) ||
            !blendFactor(target.destBlend, made->destinationColor_) ||
            !blendEquation(target.blendOp, made->operationColor_) ||
            !blendFactor(target.srcBlendAlpha, made->sourceAlpha_) ||
            !blendFactor(target.destBlendAlpha, made->destinationAlpha_) ||
            !blendEquation(target.blendOpAlpha, made->operationAlpha_))
            return GL_INVALID_ENUM;
    }
    state = std::move(made);
    return 0;
}

const BlendState& BlendState::defaultState() {
    // Holds the class's own initial values, without passing through create. It is built on first
    // use and shared by all callers, hence const.
    static const BlendState state;
    return state;
}

// `blendFactor` here is the constant colour, four floats or null, and hides the function of that
// name. It is sent on each call even with blending off, so no constant from an earlier draw
// lingers.
void BlendState::apply(const float* blendFactor) const {
    setEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE, alphaToCoverage_);
    setEnabled(GL_BLEND, enable_);
    if (enable_) {
        glBlendFuncSeparate(sourceColor_, destinationColor_, sourceAlpha_, destinationAlpha_);
        glBlendEquationSeparate(operationColor_, operationAlpha_);
    }
    // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha; a mask of 7 leaves the target's
    // alpha alone. It is sent outside the test above because it applies with blending off as well,
    // and to glClear too.
    glColorMask((writeMask_ & 1) != 0, (writeMask_ & 2) != 0, (writeMask_ & 4) != 0, (writeMask_ & 8) != 0);
    if (blendFactor != nullptr)
        glBlendColor(blendFactor[0], blendFactor[1], blendFactor[2], blendFactor[3]);
    else
        glBlendColor(1.0f, 1.0f, 1.0f, 1.0f);
}

// ---- RasterizerState

uint32_t RasterizerState::create(const RasterizerDesc& desc, std::unique_ptr<RasterizerState>& state) {
    std::unique_ptr<RasterizerState> made(new RasterizerState());
    switch (desc.fillMode) {
    case FillMode::Solid:
        made->polygonMode_ = GL_FILL;
        break;
    case FillMode::Wireframe:
        made->polygonMode_ = GL_LINE;
        break;
    default:
        return GL_INVALID_ENUM;
    }
    switch (desc.cullMode) {
    case CullMode::None:
        made->cull_ = false;
        break;
    case CullMode::Front:
        made->cullFace_ = GL_FRONT;
        break;
    case CullMode::Back:
        made->cullFace_ = GL_BACK;
        break;
    default:
        return GL_INVALID_ENUM;
    }
    // With the upper-left origin of every context GL judges facing by the winding on screen.
    made->frontFace_ = desc.frontCounterClockwise ? GL_CCW : GL_CW;
    // The two are opposites: with clipping off, GL must keep geometry beyond the near and far
    // planes and clamp its depth instead.
    made->depthClamp_ = !desc.depthClipEnable;
    made->scissor_ = desc.scissorEnable;
    made->lineSmooth_ = desc.antialiasedLineEnable;
    made->offsetFactor_ = desc.slopeScaledDepthBias;
    // Units are multiples of the depth format's smallest step: a bias of 3 with a slope factor of
    // 1.5 shifts depth by 1.5 * slope + 3 * step.
    made->offsetUnits_ = static_cast<float>(desc.depthBias);
    state = std::move(made);
    return 0;
}

const RasterizerState& RasterizerState::defaultState() {
    static const RasterizerState state;
    return state;
}

// Sets each capability on or off explicitly, so the result does not depend on the state applied
// before. It needs a current context, which create did not, as that makes no GL call.
void RasterizerState::apply() const {
    glPolygonMode(GL_FRONT_AND_BACK, polygonMode_);
    setEnabled(GL_CULL_FACE, cull_);
    glCullFace(cullFace_);
    glFrontFace(frontFace_);
    setEnabled(GL_DEPTH_CLAMP, depthClamp_);
    setEnabled(GL_SCISSOR_TEST, scissor_);
    setEnabled(GL_LINE_SMOOTH, lineSmooth_);
    bool offset = offsetFactor_ != 0.0f || offsetUnits_ != 0.0f;
    // GL has a separate switch per polygon mode. Both are set, so the bias works for solid and
    // wireframe alike.
    setEnabled(GL_POLYGON_OFFSET_FILL, offset);
    setEnabled(GL_POLYGON_OFFSET_LINE, offset);
    if (offset)
        glPolygonOffset(offsetFactor_, offsetUnits_);
}

// ---- SamplerState

uint32_t SamplerState::create(const SamplerDesc& desc, std::unique_ptr<SamplerState>& state) {
    GLint wrapS = 0, wrapT = 0, wrapR = 0, compare = GL_ALWAYS;
    // The descriptor is checked before a context is asked for, so a bad one fails without touching
    // GL.
    if (!addressMode(desc.addressU, wrapS) || !addressMode(desc.addressV, wrapT) ||
        !addressMode(desc.addressW, wrapR))
        return GL_INVALID_ENUM;
    // Two bits are compared, not one: 0x95 gives 0x80 and compares, while 0x195 gives 0x180 and
    // does not.
    bool comparison = (desc.filter & 0x180) == 0x80;
    if (comparison && !compareFunction(desc.comparisonFunc, compare))
        return GL_INVALID_ENUM;
    if (!ensureGpuContext())
        return GL_INVALID_OPERATION;
    // Empties errors left by earlier calls, which the check at the end would otherwise blame on
    // this sampler. It relies on the context ensured above.
    while (glGetError() != GL_NO_ERROR) {
    }

    bool anisotropic = (desc.filter & 0x40) != 0;
    // Anisotropic filtering implies linear in all three places. Otherwise a filter of 0x14 gives
    // linear min and mag with the nearest mip level, GL_LINEAR_MIPMAP_NEAREST.
    bool mipLinear = anisotropic || (desc.filter & 0x01) != 0;
    bool magLinear = anisotropic || (desc.filter & 0x04) != 0;
    bool minLinear = anisotropic || (desc.filter & 0x10) != 0;
    GLint minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);

    GLuint name = 0;
    glCreateSamplers(1, &name);
    std::unique_ptr<SamplerState> made(new SamplerState());
    made->sampler_.reset(name);
    glSamplerParameteri(name, GL_TEXTURE_MIN_FILTER, minFilter);
    glSamplerParameteri(name, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_S, wrapS);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_T, wrapT);
    glSamplerParameteri(name, GL_TEXTURE_WRAP_R, wrapR);
    glSamplerParameterf(name, GL_TEXTURE_LOD_BIAS, desc.mipLODBias);
    glSamplerParameterf(name, GL_TEXTURE_MIN_LOD, desc.minLOD);
    glSamplerParameterf(name, GL_TEXTURE_MAX_LOD, desc.maxLOD);
    glSamplerParameterfv(name, GL_TEXTURE_BORDER_COLOR, desc.borderColor);
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_MODE, comparison ? GL_COMPARE_REF_TO_TEXTURE : GL_NONE);
    glSamplerParameteri(name, GL_TEXTURE_COMPARE_FUNC, compare);
    // Without the extension the sampler stays trilinear. The clamp turns 0 into 1, as GL rejects
    // values below 1, and 64 into 16.
    if (anisotropic && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic")) {
        uint32_t anisotropy = std::clamp(desc.maxAnisotropy, 1u, 16u);
        glSamplerParameterf(name, GL_TEXTURE_MAX_ANISOTROPY_EXT, static_cast<float>(anisotropy));
    }
    if (GLenum error = glGetError(); error != GL_NO_ERROR)
        return error;
    // Lists make samplers on whichever thread asks first; the others bind them after this fence.
    made->ready_ = GpuFence(glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0));
    // A fence still sitting in this context's command queue may never signal for another context
    // that waits on it; the flush sends it off, so it must follow the fence.
    glFlush();
    state = std::move(made);
    return 0;
}

} // namespace Media

// ---- the lists

namespace Shader {
namespace {

using Media::Blend;
using Media::BlendOp;

// Fields follow the descriptor's order. A row's place in the table is the index of its entry in
// the list, so rows must not be reordered on their own. Were the table shorter than kCount, the
// remaining rows would be zeroed without an error.
struct BlendRow {
    bool enable;
    // One with InvSrcAlpha, the first row, lays a premultiplied source over the target: source 0.3
    // at alpha 0.5 over 0.8 gives 0.3 + 0.8 * 0.5 = 0.7.
    Blend source, destination;
    BlendOp operation;
    // Kept apart since several rows treat alpha differently: Zero with One leaves the target's
    // alpha as it was while the colour changes.
    Blend sourceAlpha, destinationAlpha;
    BlendOp operationAlpha;
};

// clang-format off
constexpr BlendRow kBlendRows[BlendStateList::kCount] = {
    {true,  Blend::One,            Blend::InvSrcAlpha,    BlendOp::Add, Blend::One,            Blend::InvSrcAlpha,    BlendOp::Add},
    {true,  Blend::InvDestAlpha,   Blend::One,            BlendOp::Add, Blend::InvDestAlpha,   Blend::One,            BlendOp::Add},
    {true,  Blend::SrcAlpha,       Blend::InvSrcAlpha,    BlendOp::Add, Blend::One,            Blend::InvSrcAlpha,    BlendOp::Add},
    {true,  Blend::DestAlpha,      Blend::InvSrcAlpha,    BlendOp::Add, Blend::Zero,           Blend::One,            BlendOp::Add},
    {false, Blend::One,            Blend::Zero,           BlendOp::Add, Blend::One,            Blend::Zero,           BlendOp::Add},
    {true,  Blend::InvSrc1Alpha,   Blend::Src1Alpha,      BlendOp::Add, Blend::InvSrc1Alpha,   Blend::Src1Alpha,      BlendOp::Add},
    {true,  Blend::Src1Alpha,      Blend::InvSrc1Alpha,   BlendOp::Add, Blend::Src1Alpha,      Blend::InvSrc1Alpha,   BlendOp::Add},
    {true,  Blend::InvSrc1Alpha,   Blend::Zero,           BlendOp::Add, Blend::InvSrc1Alpha,   Blend::Zero,           BlendOp::Add},
    {true,  Blend::Zero,           Blend::SrcAlpha,       BlendOp::Add, Blend::Zero,           Blend::SrcAlpha,       BlendOp::Add},
    {true,  Blend::Zero,           Blend::InvSrcAlpha,    BlendOp::Add, Blend::Zero,           Blend::InvSrcAlpha,    BlendOp::Add},
    {true,  Blend::Zero,           Blend::SrcAlpha,       BlendOp::Add, Blend::One,            Blend::Zero,           BlendOp::Add},
    {true,  Blend::Zero,           Blend::SrcColor,       BlendOp::Add, Blend::Zero,           Blend::One,            BlendOp::Add},
    {true,  Blend::One,            Blend::One,            BlendOp::Add, Blend::One,            Blend::InvSrcAlpha,    BlendOp::Add},
    {true,  Blend::One,            Blend::One,            BlendOp::Add, Blend::InvDestAlpha,   Blend::One,            BlendOp::Add},
    {true,  Blend::BlendFactor,    Blend::One,            BlendOp::Add, Blend::BlendFactor,    Blend::InvSrcAlpha,    BlendOp::Add},
    {true,  Blend::DestAlpha,      Blend::Zero,           BlendOp::Add, Blend::DestAlpha,      Blend::Zero,           BlendOp::Add},
    {true,  Blend::One,            Blend::One,            BlendOp::Max, Blend::One,            Blend::One,            BlendOp::Max},
    {true,  Blend::Zero,           Blend::SrcAlpha,       BlendOp::Add, Blend::Zero,           Blend::One,            BlendOp::Add},
    {true,  Blend::One,            Blend::One,            BlendOp::Add, Blend::One,            Blend::One,            BlendOp::Add},
    {true,  Blend::DestAlpha,      Blend::One,            BlendOp::Add, Blend::Zero,           Blend::One,            BlendOp::Add},
    {true,  Blend::BlendFactor,    Blend::InvBlendFactor, BlendOp::Add, Blend::BlendFactor,    Blend::InvBlendFactor, BlendOp::Add},
    {true,  Blend::InvBlendFactor, Blend::BlendFactor,    BlendOp::Add, Blend::InvBlendFactor, Blend::BlendFactor,    BlendOp::Add},
};
// clang-format on

struct RasterizerRow {
    Media::FillMode fill;
    Media::CullMode cull;
};

constexpr RasterizerRow kRasterizerRows[RasterizerStateList::kCount] = {
    {Media::FillMode::Solid, Media::CullMode::None},
    {Media::FillMode::Solid, Media::CullMode::Back},
    {Media::FillMode::Wireframe, Media::CullMode::None},
};

using Address = Media::TextureAddressMode;

struct SamplerRow {
    uint32_t filter;
    // `vw` serves both remaining axes, which lets one row mirror along u and use the border along
    // v.
    Address u, vw;
    // Written to all four channels: 0 is transparent black, 1 opaque white. It shows just where an
    // axis uses Border.
    float border;
};

constexpr SamplerRow kSamplerRows[SamplerStateList::kCount] = {
    {Media::Filter::MinMagMipLinear, Address::Border, Address::Border, 0.0f},
    {Media::Filter::MinMagMipLinear, Address::Clamp, Address::Clamp, 0.0f},
    {Media::Filter::MinMagMipLinear, Address::Wrap, Address::Wrap, 0.0f},
    {Media::Filter::MinMagMipLinear, Address::Mirror, Address::Mirror, 0.0f},
    {Media::Filter::MinMagMipLinear, Address::Mirror, Address::Border, 0.0f},
    {Media::Filter::MinMagMipPoint, Address::Border, Address::Border, 0.0f},
    {Media::Filter::MinMagMipPoint, Address::Clamp, Address::Clamp, 0.0f},
    {Media::Filter::MinMagMipLinear, Address::Border, Address::Border, 1.0f},
};

// Builds the name an exception reports as its place. The lambda numbers start at 1, so index 0
// becomes lambda_1.
std::string generatorPlace(const char* list, std::size_t index) {
    return std::string("Shader::") + list + "::{ctor}::<lambda_" + std::to_string(index + 1) +
           ">::operator ()";
}

// Looked up on each call, inside the running generator, so a list can be constructed before the
// service exists. A missing service becomes an exception that names the generator.
Media::Direct3DService& service(const std::string& place) {
    Media::Direct3DService* service = Media::Direct3DService::Get();
    if (service == nullptr)
        throw System::Exception::fromMessage(place.c_str(), "Direct3D service not created.");
    return *service;
}

} // namespace

BlendStateList::BlendStateList() {
    for (std::size_t i = 0; i < kCount; ++i) {
        // `i` is captured by value because the generator can run after the loop has ended.
        entries_[i].setGenerator([i](std::unique_ptr<Media::BlendState>& state) {
            const BlendRow& row = kBlendRows[i];
            Media::BlendDesc desc;
            // Positional, so the values must keep the order of RenderTargetBlendDesc's fields. The
            // other targets and alpha to coverage stay at the descriptor's defaults.
            desc.renderTarget[0] = {
                row.enable,      row.source,           row.destination,    row.operation,
                row.sourceAlpha, row.destinationAlpha, row.operationAlpha, Media::kColorWriteEnableAll};
            std::string place = generatorPlace("BlendStateList", i);
            if (uint32_t code = service(place).createBlendState(desc, state))
                throw System::Exception::fromHResult("Direct3DService::Get().device->CreateBlendState",
                                                     place.c_str(), code);
        });
    }
}

RasterizerStateList::RasterizerStateList() {
    for (std::size_t i = 0; i < kCount; ++i) {
        entries_[i].setGenerator([i](std::unique_ptr<Media::RasterizerState>& state) {
            Media::RasterizerDesc desc;
            desc.fillMode = kRasterizerRows[i].fill;
            desc.cullMode = kRasterizerRows[i].cull;
            // Makes RasterizerState::create turn depth clamping off; fields not set here keep the
            // descriptor's defaults.
            desc.depthClipEnable = true;
            std::string place = generatorPlace("RasterizerStateList", i);
            if (uint32_t code = service(place).createRasterizerState(desc, state))
                throw System::Exception::fromHResult("Direct3DService::Get().device->CreateRasterizerState",
                                                     place.c_str(), code);
        });
    }
}

SamplerStateList::SamplerStateList() {
    for (std::size_t i = 0; i < kCount; ++i) {
        entries_[i].setGenerator([i](std::unique_ptr<Media::SamplerState>& state) {
            const SamplerRow& row = kSamplerRows[i];
            Media::SamplerDesc desc;
            desc.filter = row.filter;
            desc.addressU = row.u;
            desc.addressV = row.vw;
            desc.addressW = row.vw;
            desc.comparisonFunc = Media::ComparisonFunc::Always;
            for (float& channel : desc.borderColor)
                channel = row.border;
            std::string place = generatorPlace("SamplerStateList", i);
            if (uint32_t code = service(place).createSamplerState(desc, state))
                throw System::Exception::fromHResult("Direct3DService::Get().device->CreateSamplerState",
                                                     place.c_str(), code);
        });
    }
}

} // namespace Shader

// ---- mixins

namespace Resource {
namespace {

// Raw pointers without ownership: whoever publishes must keep the objects alive while resources
// use them. Being atomic, each can be published and read from different threads.
std::atomic<Shader::ShaderSet*> publishedShaderSet_{nullptr};
std::atomic<Shader::SamplerStateList*> publishedSamplerStates{nullptr};
std::atomic<Shader::BlendStateList*> publishedBlendStates{nullptr};
std::atomic<Shader::RasterizerStateList*> publishedRasterizerStates{nullptr};

} // namespace

void publishShaderSet(Shader::ShaderSet* shaderSet) {
    publishedShaderSet_ = shaderSet;
}

Shader::ShaderSet* publishedShaderSet() {
    return publishedShaderSet_.load();
}

// Three separate stores, not one step: publish before constructing any ShaderStateResource that
// needs the lists.
void publishShaderStateLists(Shader::SamplerStateList* samplerStates, Shader::BlendStateList* blendStates,
                             Shader::RasterizerStateList* rasterizerStates) {
    publishedSamplerStates = samplerStates;
    publishedBlendStates = blendStates;
    publishedRasterizerStates = rasterizerStates;
}

// Takes the pointer as it is now; publishing another set later does not reach objects already
// built, and null is kept if nothing was published.
ShaderResource::ShaderResource() : shaderSet_(publishedShaderSet_.load()) {}

ShaderStateResource::ShaderStateResource()
    : samplerStates_(publishedSamplerStates.load()), blendStates_(publishedBlendStates.load()),
      rasterizerStates_(publishedRasterizerStates.load()) {}

} // namespace Resource
