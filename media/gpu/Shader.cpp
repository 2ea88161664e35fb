/*
 * Compiles GLSL into separable one-stage GL programs, fills their constant buffers, and runs them
 * as full-target quad draws or compute dispatches. Loading a shader links the program and records
 * uniform locations, block sizes, samplers and a serial; constant uploads then rely on those
 * records instead of asking the driver again. A pixel shader's draw goes through a function chosen
 * from its inputs to one of two shared quads, which must be published before the shader is
 * constructed. The serials let draws and dispatches skip binds the device already has. A failed
 * load leaves the shader empty, with serial 0.
 */
#include "media/gpu/Shader.h"

#include "core/log/Exception.h"
#include "media/gpu/GpuBuffer.h"
#include "media/gpu/PipelineState.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <string>

namespace Media {

namespace {

// Indexes into the lists from rasterizerStates() and blendStates(); drawQuad falls back on them
// when the caller gives no state of its own.
constexpr std::size_t kDefaultRasterizerState = 0; // solid, no culling
constexpr std::size_t kDefaultBlendState = 4;      // blending off

// Not owned here. A PixelShader copies this pointer once in its constructor, so one constructed
// before publication holds null and its quad draws do nothing.
std::atomic<const FullScreenQuads*> publishedQuads{nullptr};

// Compute leaves the switch for the final return, so the function returns a value on every path
// while the switch still names each stage it handles.
GLenum glStage(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Vertex:
        return GL_VERTEX_SHADER;
    case ShaderStage::Pixel:
        return GL_FRAGMENT_SHADER;
    case ShaderStage::Compute:
        break;
    }
    return GL_COMPUTE_SHADER;
}

// The reported length counts the terminating null and is 0 when there is no log. The buffer
// therefore has at least one byte, and cutting at the first null removes the terminator: length 0
// gives one zero byte and then an empty string.
std::string shaderLog(GLuint shader) {
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

std::string programLog(GLuint program) {
    GLint length = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
    std::string log(static_cast<std::size_t>(std::max(length, 1)), '\0');
    glGetProgramInfoLog(program, length, nullptr, log.data());
    log.resize(std::strlen(log.c_str()));
    return log;
}

// One leaf of a plain-uniform constant buffer, from the packed bytes: HLSL rows in order, which is
// the column-major form of the transposed GLSL matrix, so transpose stays off.
void uploadPlainMember(GLuint program, GLint location, const ShaderConstantMember& member,
                       std::span<const std::byte> bytes) {
    if (location < 0)
        return; // optimised away
    // A count of 0 marks a member that is not an array; it is uploaded as one element.
    const uint32_t count = std::max(member.arrayCount, 1u);
    const uint32_t perElement = member.rows * member.columns;
    if (perElement == 0 || perElement > 16)
        return;
    // At most 16 words an element; arrays go element by element so nothing is allocated.
    for (uint32_t element = 0; element < count; ++element) {
        // The words are packed without gaps, row after row, whatever padding the source bytes
        // have: in a member of 3 rows and 4 columns, row 1 column 2 lands in word 1 * 4 + 2 = 6.
        std::array<uint32_t, 16> words{};
        bool inside = true;
        for (uint32_t r = 0; r < member.rows; ++r) {
            for (uint32_t c = 0; c < member.columns; ++c) {
                const uint32_t at = member.elementOffset(element, r, c);
                // A word past the end of the bytes disqualifies the whole element. Elements
                // uploaded before it keep their new values, while this one and those after it keep
                // what the program already had.
                if (at + 4 > bytes.size()) {
                    inside = false;
                    continue;
                }
                std::memcpy(&words[r * member.columns + c], &bytes[at], 4);
            }
        }
        if (!inside)
            return;
        // GL gives the elements of a uniform array consecutive locations, and a matrix uniform
        // takes one location per element, so element 2 of an array at location 5 is at 7.
        const GLint at = location + static_cast<GLint>(element);
        const auto* f = reinterpret_cast<const GLfloat*>(words.data());
        const auto* i = reinterpret_cast<const GLint*>(words.data());
        const auto* u = reinterpret_cast<const GLuint*>(words.data());
        if (member.rows > 1) {
            // GL has matrix uniforms of integers neither signed nor unsigned, so a member with
            // several rows is uploaded if it holds floats and otherwise left alone.
            if (member.type != ShaderBaseType::Float)
                return;
            // The key is rows then columns as decimal digits. GL names a matrix by columns then
            // rows, so 34 (3 HLSL rows of 4) goes to Matrix3x4fv, 3 GLSL columns of 4: each HLSL
            // row becomes one GLSL column.
            switch (member.rows * 10 + member.columns) {
            case 22:
                glProgramUniformMatrix2fv(program, at, 1, GL_FALSE, f);
                break;
            case 23:
                glProgramUniformMatrix2x3fv(program, at, 1, GL_FALSE, f);
                break;
            case 24:
                glProgramUniformMatrix2x4fv(program, at, 1, GL_FALSE, f);
                break;
            case 32:
                glProgramUniformMatrix3x2fv(program, at, 1, GL_FALSE, f);
                break;
            case 33:
                glProgramUniformMatrix3fv(program, at, 1, GL_FALSE, f);
                break;
            case 34:
                glProgramUniformMatrix3x4fv(program, at, 1, GL_FALSE, f);
                break;
            case 42:
                glProgramUniformMatrix4x2fv(program, at, 1, GL_FALSE, f);
                break;
            case 43:
                glProgramUniformMatrix4x3fv(program, at, 1, GL_FALSE, f);
                break;
            case 44:
                glProgramUniformMatrix4fv(program, at, 1, GL_FALSE, f);
                break;
            default:
                break;
            }
            continue;
        }
        switch (member.type) {
        case ShaderBaseType::Float:
            (member.columns == 1   ? glProgramUniform1fv
             : member.columns == 2 ? glProgramUniform2fv
             : member.columns == 3 ? glProgramUniform3fv
                                   : glProgramUniform4fv)(program, at, 1, f);
            break;
        case ShaderBaseType::Int:
        // Booleans go up as integers; GL takes any non-zero value as true.
        case ShaderBaseType::Bool:
            (member.columns == 1   ? glProgramUniform1iv
             : member.columns == 2 ? glProgramUniform2iv
             : member.columns == 3 ? glProgramUniform3iv
                                   : glProgramUniform4iv)(program, at, 1, i);
            break;
        case ShaderBaseType::UInt:
            (member.columns == 1   ? glProgramUniform1uiv
             : member.columns == 2 ? glProgramUniform2uiv
             : member.columns == 3 ? glProgramUniform3uiv
                                   : glProgramUniform4uiv)(program, at, 1, u);
            break;
        default:
            break;
        }
    }
}

// The driver's size of the block bound at register `binding` (any stage's range), 0 when unknown.
GLint blockDataSize(GLuint program, uint32_t binding) {
    GLint blocks = 0;
    glGetProgramInterfaceiv(program, GL_UNIFORM_BLOCK, GL_ACTIVE_RESOURCES, &blocks);
    for (GLint i = 0; i < blocks; ++i) {
        const GLenum properties[] = {GL_BUFFER_BINDING, GL_BUFFER_DATA_SIZE};
        GLint values[2] = {};
        glGetProgramResourceiv(program, GL_UNIFORM_BLOCK, static_cast<GLuint>(i), 2, properties, 2, nullptr,
                               values);
        // Linked programs have their bindings moved into a range for their stage, so the remainder
        // brings back the register: a binding of kShaderSlotCount + 2 answers for register 2.
        if (static_cast<uint32_t>(values[0]) % kShaderSlotCount == binding)
            return values[1];
    }
    return 0;
}

} // namespace

// ---- ShaderBase ------------------------------------------------------------------------------------

GlProgram ShaderBase::linkProgram(ShaderStage stage, const ShaderCode& code, const char* place) const {
    // With no service, nothing is made current and the GL calls go to whichever context the caller
    // has current. Both failures throw with the driver's log as the note, under the name of the
    // calling method in `place`.
    if (service_ != nullptr)
        service_->makeCurrent();
    const GLuint shader = glCreateShader(glStage(stage));
    const char* text = code.glsl.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint compiled = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        // The log has to be read before the shader object is deleted, since it goes with it.
        const std::string log = shaderLog(shader);
        glDeleteShader(shader);
        throw System::Exception::fromMessage(place, "glCompileShader() failed", log.c_str());
    }
    GlProgram program(glCreateProgram());
    // Takes effect at the next link, so it must come before glLinkProgram. Without it the program
    // could not be used as a single stage of a program pipeline.
    glProgramParameteri(program.get(), GL_PROGRAM_SEPARABLE, GL_TRUE);
    glAttachShader(program.get(), shader);
    glLinkProgram(program.get());
    // Detaching first lets the deletion free the shader at once; an attached shader would only be
    // marked for deletion. Doing both before the link status is checked means a failed link leaves
    // no shader object behind.
    glDetachShader(program.get(), shader);
    glDeleteShader(shader);
    GLint linked = GL_FALSE;
    glGetProgramiv(program.get(), GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE)
        throw System::Exception::fromMessage(place, "glLinkProgram() failed",
                                             programLog(program.get()).c_str());
    // Bindings changed through the API are reset by a link to those in the source, so this has to
    // follow the link, and a program linked again would need it again.
    if (service_ != nullptr)
        service_->rebaseProgramBindings(program.get(), stage);
    return program;
}

// The old program is dropped before the new one is built, so when linking throws the shader stays
// empty instead of keeping its former program. Everything recorded below describes the code that
// was linked, which may be the retargeted copy and not `code`.
void ShaderBase::load(ShaderStage stage, const ShaderCode& code, const char* place) {
    unload();
    const ShaderCode* linked = &code;
    ShaderCode retargeted;
    // A GLSL image declares its texel format in the source, so images holding colour must match
    // the render pixel format in use. The edit is made on a copy because `code` belongs to the
    // caller; if nothing was changed, the original is linked.
    if (service_ != nullptr && !code.reflection.images.empty()) {
        const GpuFormat* format = findGpuFormat(service_->pixelFormat());
        if (format != nullptr) {
            retargeted = code;
            if (retargetColorImages(retargeted, format->internalFormat))
                linked = &retargeted;
        }
    }
    program_ = linkProgram(stage, *linked, place);
    reflection_ = linked->reflection;
    samplers_ = combinedSamplers(reflection_);
    constants_.clear();
    for (const ShaderConstantBuffer& buffer : reflection_.constantBuffers) {
        LinkedConstants entry;
        if (buffer.plainUniforms) {
            // A location of -1 is kept too: locations[i] must stay in step with members[i], and
            // uploadPlainMember skips the negative ones.
            for (const ShaderConstantMember& member : buffer.members)
                entry.locations.push_back(glGetUniformLocation(program_.get(), member.uniformName.c_str()));
        } else {
            // GL requires the bound buffer range to cover the block size the driver reports, which
            // may exceed the size worked out from the members. Taking the larger satisfies both.
            entry.blockSize = std::max<uint32_t>(
                buffer.glslSize, static_cast<uint32_t>(blockDataSize(program_.get(), buffer.binding)));
        }
        constants_.push_back(std::move(entry));
    }
    // drawQuad and dispatch compare this serial, not the GL name, with the bound state, because GL
    // may give the name of a deleted program to a new one.
    serial_ = nextGpuSerial();
    // The program and its rebased bindings reach other contexts only after this fence.
    ready_ = service_ != nullptr ? service_->signalFence() : GpuFence();
}

// Serial 0 stands for no program and makes the next draw or dispatch bind again. The in-order flag
// is cleared as well, so it has to be set after a load, not before.
void ShaderBase::unload() {
    serial_ = 0;
    drawPrimitivesInOrder_ = false;
    ready_.reset();
    program_.reset();
    reflection_ = {};
    samplers_.clear();
    constants_.clear();
}

// The binding carries the address of ready_, so the shader must stay alive and in place for as
// long as the binding is used.
ProgramBinding ShaderBase::programBinding() const {
    ProgramBinding binding{serial_, program_.get(), samplers_, reflection_.images, &ready_};
    binding.drawPrimitivesInOrder = drawPrimitivesInOrder_;
    return binding;
}

// Returns null when the shader has no buffer at that register; constantIndex is the variant that
// throws.
const ShaderConstantBuffer* ShaderBase::constantBuffer(uint32_t slot) const {
    for (const ShaderConstantBuffer& buffer : reflection_.constantBuffers) {
        if (buffer.binding == slot)
            return &buffer;
    }
    return nullptr;
}

// The index serves both reflection_.constantBuffers and constants_, which load() fills in the same
// order.
std::size_t ShaderBase::constantIndex(uint32_t slot, const char* place) const {
    std::size_t index = 0;
    while (index < reflection_.constantBuffers.size() && reflection_.constantBuffers[index].binding != slot)
        ++index;
    if (index == reflection_.constantBuffers.size())
        throw System::Exception::fromMessageFormat(place, "constant buffer not found.", "b%u", slot);
    return index;
}

namespace {

// A block in the compiled layout, built on the calling thread: shader objects are shared by threads.
std::vector<std::byte>& blockStaging(uint32_t size) {
    // The memory is reused by later calls on the same thread, so the reference is good only until
    // the next call there. Zeroing it each time keeps padding and members beyond the given bytes
    // from carrying values of an earlier block.
    thread_local std::vector<std::byte> staging;
    staging.assign(size, std::byte{0});
    return staging;
}

} // namespace

// `bytes` are in the HLSL layout and may be shorter than the buffer. On an existing buffer,
// whatever they don't reach keeps its value; a register the shader doesn't have throws.
void ShaderBase::uploadConstants(uint32_t slot, GlBuffer& buffer, std::span<const std::byte> bytes) {
    const std::size_t index = constantIndex(slot, "Media::ShaderBase::uploadConstants");
    const ShaderConstantBuffer& layout = reflection_.constantBuffers[index];
    const LinkedConstants& linked = constants_[index];
    if (service_ != nullptr)
        service_->makeCurrent();
    // Plain uniforms are state of the program itself, so `buffer` is left as it is, and the values
    // hold for every user of this program until they are set again.
    if (layout.plainUniforms) {
        for (std::size_t i = 0; i < layout.members.size(); ++i)
            uploadPlainMember(program_.get(), linked.locations[i], layout.members[i], bytes);
        return;
    }
    // The first upload creates the buffer at the full block size, with zeros where `bytes` gives
    // nothing, so later partial updates always have a complete block under them.
    if (!buffer) {
        std::vector<std::byte>& staging = blockStaging(linked.blockSize);
        layout.toGlsl(bytes, staging);
        ConstantBufferCommon::create(buffer, staging.data(), linked.blockSize);
        return;
    }
    // With identical layouts one copy is enough. It is clipped to the members' size: 80 bytes
    // given for a glslSize of 64 write 64.
    if (layout.sameLayout()) {
        ConstantBufferCommon::update(
            buffer.get(), bytes.data(),
            static_cast<uint32_t>(std::min<std::size_t>(bytes.size(), layout.glslSize)));
        return;
    }
    // Only the runs the bytes reach are written; the rest of the block keeps its values.
    for (const ShaderConstantCopy& copy : layout.copies) {
        // Ending the loop here, not just skipping the run, depends on the copies being sorted by
        // rising hlslOffset.
        if (copy.hlslOffset >= bytes.size())
            break;
        // A run may be reached in part: 16 bytes at offset 16 with 24 bytes given write the first
        // 8.
        const auto length = std::min<std::size_t>(copy.bytes, bytes.size() - copy.hlslOffset);
        glNamedBufferSubData(buffer.get(), copy.glslOffset, static_cast<GLsizeiptr>(length),
                             bytes.data() + copy.hlslOffset);
    }
}

// Unlike uploadConstants, this builds a whole new block on each call, so members beyond `bytes`
// become zero instead of keeping earlier values. Callers must pass everything the shader reads.
ConstantRange ShaderBase::streamConstants(uint32_t slot, std::span<const std::byte> bytes) {
    constexpr const char* kPlace = "Media::ShaderBase::streamConstants";
    const std::size_t index = constantIndex(slot, kPlace);
    const ShaderConstantBuffer& layout = reflection_.constantBuffers[index];
    const LinkedConstants& linked = constants_[index];
    if (service_ == nullptr)
        throw System::Exception::fromMessage(kPlace, "GPU device not available.");
    service_->makeCurrent();
    if (layout.plainUniforms) {
        for (std::size_t i = 0; i < layout.members.size(); ++i)
            uploadPlainMember(program_.get(), linked.locations[i], layout.members[i], bytes);
        // The values are already in the program, so the empty range tells the caller there is
        // nothing to bind.
        return {};
    }
    std::vector<std::byte>& staging = blockStaging(linked.blockSize);
    layout.toGlsl(bytes, staging);
    return service_->streamConstants(staging);
}

// A negative sampler register means the texture is read without a sampler, as by texelFetch; it
// becomes kNoSampler because the register field of the pair is unsigned.
std::vector<CombinedSampler> ShaderBase::combinedSamplers(const ShaderReflection& reflection) {
    std::vector<CombinedSampler> pairs;
    pairs.reserve(reflection.textureUnits.size());
    for (const ShaderTextureUnit& unit : reflection.textureUnits)
        pairs.push_back(
            {unit.unit, unit.textureRegister,
             unit.samplerRegister < 0 ? kNoSampler : static_cast<uint32_t>(unit.samplerRegister)});
    return pairs;
}

// ---- FullScreenQuads -------------------------------------------------------------------------------

namespace {

// Only for linking: the quads belong to no shader object.
class QuadLinker : public ShaderBase {
public:
    using ShaderBase::linkProgram;
};

// `vertices` must hold four vertices of `stride` bytes. The quad owns its program and its buffer,
// while its view carries just the buffer's name and is good only as long as the quad lives.
FullScreenQuads::Quad makeQuad(const char* shaderName, const float* vertices, uint32_t stride) {
    constexpr const char* kPlace = "Media::FullScreenQuads::FullScreenQuads";
    const ShaderCode* code = findBuiltInShader(shaderName);
    if (code == nullptr)
        throw System::Exception::fromMessage(kPlace, "Built-in shader missing", shaderName);
    FullScreenQuads::Quad quad;
    quad.vertexShader = QuadLinker().linkProgram(ShaderStage::Vertex, *code, kPlace);
    quad.serial = nextGpuSerial();
    // POSITION at 0, TEXCOORD at 12, at the locations the vertex shader was given.
    for (const ShaderParameter& input : code->reflection.inputs) {
        // An input without a location has no attribute in the linked shader to feed.
        if (input.location < 0)
            continue;
        const uint32_t offset = input.semantic == "TEXCOORD" ? 12 : 0;
        quad.layout.elements.push_back({static_cast<uint32_t>(input.location),
                                        static_cast<int32_t>(input.components), GL_FLOAT, offset});
    }
    GLuint buffer = 0;
    glCreateBuffers(1, &buffer);
    // No flags are given, so the storage is immutable and later glNamedBufferSubData calls on it
    // would fail. The size is 48 bytes for the position quad and 4 * 28 = 112 for the one with
    // texture coordinates.
    glNamedBufferStorage(buffer, static_cast<GLsizeiptr>(4 * stride), vertices, 0);
    quad.vertices.reset(buffer);
    quad.view = {buffer, stride, 4, PrimitiveTopology::TriangleStrip};
    return quad;
}

} // namespace

FullScreenQuads::FullScreenQuads() {
    // Corners in triangle-strip order: (-1,-1), (1,-1), (-1,1), (1,1), each with z 0, so a stride
    // of three floats is 12 bytes.
    static constexpr float kPosition[] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    // Each vertex is a position of three floats and a texture coordinate of four, 28 bytes. The
    // second coordinate runs against clip-space y: it is 1 at y = -1 and 0 at y = 1.
    static constexpr float kTexcoord[] = {-1, -1, 0, 0, 1, 1, 0, 1, -1, 0, 1, 1, 1, 0,
                                          -1, 1,  0, 0, 0, 1, 0, 1, 1,  0, 1, 0, 1, 0};
    position_ = makeQuad("quadPosition", kPosition, 12);
    texcoord_ = makeQuad("quadTexcoord", kTexcoord, 28);
    // Made once at start-up and drawn from every thread: one wait here instead of a fence per use.
    glFinish();
}

// Ownership stays with the caller, and the quads must outlive the pixel shaders constructed while
// they are published. Publishing null affects shaders constructed later, not those that already
// copied the pointer.
void publishFullScreenQuads(const FullScreenQuads* quads) {
    publishedQuads = quads;
}

// ---- PixelShader -----------------------------------------------------------------------------------

PixelShader::PixelShader() : quads_(publishedQuads.load()) {}

PixelShader::~PixelShader() {
    drawFunction_ = &PixelShader::drawNothing;
    unload();
}

// By the time load() throws, the old program is gone, so the draw function is switched off too and
// later draws quietly do nothing.
void PixelShader::loadFromMemory(const ShaderCode& code) {
    try {
        load(ShaderStage::Pixel, code, "Media::PixelShader::loadFromMemory");
    } catch (...) {
        drawFunction_ = &PixelShader::drawNothing; // nothing left to draw with
        throw;
    }
    selectDrawFunction(reflection_);
}

// Makes overlapping fragments run main() one at a time, in primitive order, by wrapping its whole
// body in an interlock. Returns false with the text untouched when it can't be sure of the body's
// bounds.
bool addFragmentShaderInterlock(std::string& glsl, bool nv) {
    const std::string_view kMain = "void main()\n{\n";
    const std::size_t version = glsl.find('\n');
    const std::size_t main = glsl.rfind(kMain);
    // The last brace of the text is taken as the end of main(), so main() has to be the last
    // function. A "return" after its start is refused, because it could skip the end call, which
    // must run exactly once.
    const std::size_t end = glsl.rfind('}');
    if (version == std::string::npos || main == std::string::npos || end == std::string::npos || end < main ||
        glsl.find("return", main) != std::string::npos)
        return false;
    const char* suffix = nv ? "NV" : "ARB";
    // The insertions go from the back of the text to the front, so the positions found above stay
    // valid for the ones still to come.
    glsl.insert(end, std::string("    endInvocationInterlock") + suffix + "();\n");
    glsl.insert(main + kMain.size(), std::string("    beginInvocationInterlock") + suffix + "();\n");
    // The #version line has to stay first, and extension directives have to precede other code, so
    // both lines go right after it.
    glsl.insert(version + 1,
                std::string("#extension GL_") + suffix +
                    "_fragment_shader_interlock : require\nlayout(pixel_interlock_ordered) in;\n");
    return true;
}

// Turns reads of `texture` at the fragment's own pixel into reads of the render target's current
// value, so a shader can blend with its target without a copy of it. Every edit is made on a copy
// of the text; on false, `code` is unchanged.
bool addFramebufferFetch(ShaderCode& code, std::string_view texture) {
    const std::string_view kMain = "void main()\n{\n";
    const std::string_view kOutput = "layout(location = 0) out vec4 ";
    const std::string_view kFetched = "_targetFetch";
    std::vector<ShaderTextureUnit>& units = code.reflection.textureUnits;
    const auto unit = std::find_if(units.begin(), units.end(), [&](const ShaderTextureUnit& u) {
        return u.texture == texture && u.samplerRegister < 0;
    });
    if (unit == units.end())
        return false;
    std::string glsl = code.glsl;
    // The match is on the exact text of a level 0 fetch at gl_FragCoord. A fetch written in
    // another way is not replaced and makes the function give up further down.
    const std::string load = "texelFetch(" + unit->name + ", ivec3(ivec2(gl_FragCoord.xy), 0).xy, 0)";
    std::size_t loads = 0;
    for (std::size_t at = glsl.find(load); at != std::string::npos; at = glsl.find(load, at)) {
        glsl.replace(at, load.size(), kFetched);
        ++loads;
    }
    // The declaration goes with its line; any use left reads elsewhere than the own pixel.
    const std::string declaration = " sampler2D " + unit->name + ";\n";
    const std::size_t declared = glsl.find(declaration);
    if (loads == 0 || declared == std::string::npos)
        return false;
    // Erasing from the line's start takes any layout qualifier before the sampler with it; leaving
    // that would break the source.
    const std::size_t line = glsl.rfind('\n', declared) + 1;
    glsl.erase(line, declared + declaration.size() - line);
    // A name still followed by a comma or a bracket is an argument of some other read, which the
    // value of one pixel can't replace.
    if (glsl.find(unit->name + ",") != std::string::npos || glsl.find(unit->name + ")") != std::string::npos)
        return false;
    const std::size_t output = glsl.find(kOutput);
    const std::size_t nameEnd = output != std::string::npos ? glsl.find(';', output) : std::string::npos;
    const std::size_t version = glsl.find('\n');
    if (nameEnd == std::string::npos || version == std::string::npos || glsl.find(kMain) == std::string::npos)
        return false;
    const std::string name = glsl.substr(output + kOutput.size(), nameEnd - output - kOutput.size());
    // The search text ends in "out vec4 ", 9 characters, so stepping back 9 from its end points at
    // "out", whose 3 characters become "inout". Only an inout output can be read before it is
    // written.
    glsl.replace(output + kOutput.size() - std::string_view("out vec4 ").size(), 3, "inout");
    // Searched for after the edit above, which lengthened the text by two characters and so may
    // have moved main().
    const std::size_t main = glsl.find(kMain);
    // The value is saved as the first statement of main(), because any later assignment to the
    // output would change what a read of it returns.
    glsl.insert(main + kMain.size(), "    vec4 " + std::string(kFetched) + " = " + name + ";\n");
    glsl.insert(version + 1, "#extension GL_EXT_shader_framebuffer_fetch : require\n");
    code.glsl = std::move(glsl);
    // With its sampler gone from the GLSL, the texture must leave the reflection as well, or
    // load() would still list a texture unit for it.
    units.erase(unit);
    return true;
}

// Prefers an interlock inside the shader, with ARB before NV. If neither extension is there, or
// the source can't be edited, the device is told to draw the primitives in order instead.
void PixelShader::loadOrderedFromMemory(const ShaderCode& code) {
    Direct3DService* device = direct3DService();
    bool arb = false, nv = false;
    if (device != nullptr && device->capabilities().fragmentShaderInterlock) {
        // The extension query asks the current context, so one must be current first.
        device->makeCurrent();
        arb = epoxy_has_gl_extension("GL_ARB_fragment_shader_interlock");
        nv = !arb && epoxy_has_gl_extension("GL_NV_fragment_shader_interlock");
    }
    if (arb || nv) {
        ShaderCode interlocked = code;
        if (addFragmentShaderInterlock(interlocked.glsl, nv)) {
            loadFromMemory(interlocked);
            return;
        }
    }
    loadFromMemory(code);
    // Must follow the load, whose unload() clears the flag.
    drawPrimitivesInOrder_ = true;
}

void PixelShader::compile(const char* sourceName, std::string_view source, const char* entryPoint) {
    loadFromMemory(compileFromMemory(sourceName, source, entryPoint, "ps_5_0"));
}

// The order of the inputs counts: SV_Position has to come first, and TEXCOORD second for the quad
// that supplies texture coordinates. Both must be floats.
void PixelShader::selectDrawFunction(const ShaderReflection& reflection) {
    const std::vector<ShaderParameter>& inputs = reflection.inputs;
    auto is = [](const ShaderParameter& input, std::string_view semantic) {
        return input.semantic == semantic && input.type == ShaderBaseType::Float;
    };
    if (inputs.size() == 1 && is(inputs[0], "SV_Position"))
        drawFunction_ = &PixelShader::drawPositionQuad;
    else if (inputs.size() == 2 && is(inputs[0], "SV_Position") && is(inputs[1], "TEXCOORD"))
        drawFunction_ = &PixelShader::drawTexcoordQuad;
}

void PixelShader::bind() {
    direct3DService()->setPixelShader(programBinding());
}

void PixelShader::drawPositionQuad(PixelShader& shader, const BlendState* blendState,
                                   const float* blendFactor) {
    if (shader.quads_ != nullptr)
        shader.drawQuad(shader.quads_->position(), blendState, blendFactor);
}

void PixelShader::drawTexcoordQuad(PixelShader& shader, const BlendState* blendState,
                                   const float* blendFactor) {
    if (shader.quads_ != nullptr)
        shader.drawQuad(shader.quads_->texcoord(), blendState, blendFactor);
}

void PixelShader::drawNothing(PixelShader&, const BlendState*, const float*) {}

// Brings the device to the state the quad needs, setting what differs from the bound state. The
// target, inputs and constants must already be set by the caller.
void PixelShader::drawQuad(const FullScreenQuads::Quad& quad, const BlendState* blendState,
                           const float* blendFactor) {
    Direct3DService& device = *direct3DService();
    const BoundState& bound = device.boundState();
    Shader::RasterizerStateList* rasterizers = rasterizerStates();
    const RasterizerState* rasterizer =
        rasterizers != nullptr ? (*rasterizers)[kDefaultRasterizerState].createResource() : nullptr;
    // A missing rasterizer state has no serial to compare, so it is always passed on.
    if (rasterizer == nullptr || rasterizer->serial() != bound.currentRasterizerState)
        device.setRasterizerState(rasterizer);
    if (blendState == nullptr && blendStates() != nullptr)
        blendState = (*blendStates())[kDefaultBlendState].createResource();
    // A blend factor is not covered by the state's serial, so giving one forces the call even when
    // the same blend state is bound.
    if (blendState == nullptr || blendState->serial() != bound.currentBlendState || blendFactor != nullptr)
        device.setBlendState(blendState, blendFactor);
    // The null stands for the ready fence: the FullScreenQuads constructor already waited for the
    // quad programs with glFinish.
    if (quad.serial != bound.currentVertexShader)
        device.setVertexShader({quad.serial, quad.vertexShader.get(), {}, {}, nullptr}, &quad.layout);
    if (serial() == 0 || serial() != bound.currentPixelShader)
        bind();
    device.drawVertexBuffer(quad.view);
}

// ---- draw operations -------------------------------------------------------------------------------
// Order: constants, target, inputs, draw, then the write is recorded on the target. Nothing is unbound
// afterwards: the device keeps a texture from being read and written at once when the next binds come.

void PixelShader::drawConstant(ResourceBuffer& target, GLuint constantBuffer, const BlendState* blendState) {
    Direct3DService& device = *direct3DService();
    device.setConstantBuffer(ShaderStage::Pixel, 0, constantBuffer);
    setResourceTarget(device, target);
    draw(blendState);
    target.noteWrite();
}

void PixelShader::drawResourceConstant(ResourceBuffer& target, ResourceBuffer& input, GLuint constantBuffer,
                                       const BlendState* blendState) {
    Direct3DService& device = *direct3DService();
    device.setConstantBuffer(ShaderStage::Pixel, 0, constantBuffer);
    setResourceTarget(device, target);
    drawInputs(input.shaderResourceView(), 0, blendState, nullptr);
    target.noteWrite();
}

void PixelShader::renderResourceConstant(RenderBuffer& target, ResourceBuffer& input, GLuint constantBuffer,
                                         const BlendState* blendState) {
    Direct3DService& device = *direct3DService();
    device.setConstantBuffer(ShaderStage::Pixel, 0, constantBuffer);
    setRenderTarget(device, target);
    drawInputs(input.shaderResourceView(), 0, blendState, nullptr);
    target.noteWrite();
}

void PixelShader::renderResourceBlendFactor(RenderBuffer& target, ResourceBuffer& input,
                                            const BlendState* blendState, const float* blendFactor) {
    setRenderTarget(*direct3DService(), target);
    drawInputs(input.shaderResourceView(), 0, blendState, blendFactor);
    target.noteWrite();
}

void PixelShader::drawResource(ResourceBuffer& target, ResourceBuffer& input, const BlendState* blendState) {
    setResourceTarget(*direct3DService(), target);
    drawInputs(input.shaderResourceView(), 0, blendState, nullptr);
    target.noteWrite();
}

void PixelShader::renderResource(RenderBuffer& target, ResourceBuffer& input) {
    setRenderTarget(*direct3DService(), target);
    drawInputs(input.shaderResourceView(), 0, nullptr, nullptr);
    target.noteWrite();
}

void PixelShader::drawResource2(ResourceBuffer& target, ResourceBuffer& input0, ResourceBuffer& input1,
                                const BlendState* blendState) {
    setResourceTarget(*direct3DService(), target);
    drawInputs(input0.shaderResourceView(), input1.shaderResourceView(), blendState, nullptr);
    target.noteWrite();
}

void PixelShader::renderResource2(RenderBuffer& target, ResourceBuffer& input0, ResourceBuffer& input1,
                                  const BlendState* blendState) {
    setRenderTarget(*direct3DService(), target);
    drawInputs(input0.shaderResourceView(), input1.shaderResourceView(), blendState, nullptr);
    target.noteWrite();
}

void PixelShader::renderView(RenderBuffer& target, GLuint view, const BlendState* blendState) {
    setRenderTarget(*direct3DService(), target);
    drawInputs(view, 0, blendState, nullptr);
    target.noteWrite();
}

void PixelShader::renderView2(RenderBuffer& target, GLuint view0, GLuint view1,
                              const BlendState* blendState) {
    setRenderTarget(*direct3DService(), target);
    drawInputs(view0, view1, blendState, nullptr);
    target.noteWrite();
}

void PixelShader::drawRenderBuffer(ResourceBuffer& target, RenderBuffer& input) {
    setResourceTarget(*direct3DService(), target);
    drawInputs(input.shaderResourceView(), 0, nullptr, nullptr);
    target.noteWrite();
}

// An input1 of 0 means the shader takes one texture; slot 1 is then not touched and keeps whatever
// was bound there. The target must be set before this call.
void PixelShader::drawInputs(GLuint input0, GLuint input1, const BlendState* blendState,
                             const float* blendFactor) {
    Direct3DService& device = *direct3DService();
    device.setShaderResource(ShaderStage::Pixel, 0, input0);
    if (input1 != 0)
        device.setShaderResource(ShaderStage::Pixel, 1, input1);
    draw(blendState, blendFactor);
}

// ---- ComputeShader ---------------------------------------------------------------------------------

ComputeShader::~ComputeShader() {
    unload();
}

void ComputeShader::loadFromMemory(const ShaderCode& code) {
    load(ShaderStage::Compute, code, "Media::ComputeShader::loadFromMemory");
}

void ComputeShader::compile(const char* sourceName, std::string_view source, const char* entryPoint) {
    loadFromMemory(compileFromMemory(sourceName, source, entryPoint, "cs_5_0"));
}

void ComputeShader::dispatch(uint32_t x, uint32_t y, uint32_t z) {
    Direct3DService& device = *direct3DService();
    // An unloaded shader has serial 0 and is always bound, so it can't pass for a bound state that
    // is itself 0.
    if (serial() == 0 || device.boundState().currentComputeShader != serial())
        device.setComputeShader(programBinding());
    device.dispatch(x, y, z);
}

// ---- ConstantBufferCommon --------------------------------------------------------------------------

GLuint createDynamicBuffer(const void* data, std::size_t size, const char* place) {
    ensureGpuContext();
    // GL keeps errors until they are read. Draining old ones first ensures that the error checked
    // below comes from this allocation.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint name = 0;
    glCreateBuffers(1, &name);
    // The size is fixed for good, and the dynamic flag is what permits the later
    // glNamedBufferSubData updates. The caller owns the returned name.
    glNamedBufferStorage(name, static_cast<GLsizeiptr>(size), data, GL_DYNAMIC_STORAGE_BIT);
    const GLenum error = glGetError();
    if (error != GL_NO_ERROR) {
        glDeleteBuffers(1, &name);
        throw System::Exception::fromLibraryError("glNamedBufferStorage", place, error,
                                                  error == GL_OUT_OF_MEMORY ? "out of memory"
                                                                            : "invalid value");
    }
    return name;
}

void ConstantBufferCommon::create(GlBuffer& buffer, const void* data, uint32_t size) {
    buffer.reset(); // the slot is empty if the new buffer fails
    buffer.reset(createDynamicBuffer(data, size, "Media::ConstantBufferCommon::create"));
}

// Writes from offset 0 and allocates nothing; `size` must not exceed the size the buffer was
// created with, or GL rejects the write.
void ConstantBufferCommon::update(GLuint buffer, const void* data, uint32_t size) {
    glNamedBufferSubData(buffer, 0, static_cast<GLsizeiptr>(size), data);
}

// Does the work of uploadConstants for a program given by name, without the records load() keeps:
// uniform locations and the block size are asked from the driver at the time of the call. The
// program's context must be current.
void ConstantBufferCommon::upload(const ShaderConstantBuffer& layout, GLuint program, GlBuffer& buffer,
                                  std::span<const std::byte> bytes) {
    if (layout.plainUniforms) {
        for (const ShaderConstantMember& member : layout.members)
            uploadPlainMember(program, glGetUniformLocation(program, member.uniformName.c_str()), member,
                              bytes);
        return;
    }
    if (!buffer) {
        const uint32_t size =
            std::max(layout.glslSize, static_cast<uint32_t>(blockDataSize(program, layout.binding)));
        std::vector<std::byte> block(size);
        layout.toGlsl(bytes, block);
        create(buffer, block.data(), size);
        return;
    }
    // The buffer comes from the caller and may be smaller than this layout, so its real size is
    // queried and each copy is clipped to it as well as to the bytes given.
    GLint bufferSize = 0;
    glGetNamedBufferParameteriv(buffer.get(), GL_BUFFER_SIZE, &bufferSize);
    for (const ShaderConstantCopy& copy : layout.copies) {
        if (copy.hlslOffset >= bytes.size() || copy.glslOffset >= static_cast<uint32_t>(bufferSize))
            continue;
        // With 40 bytes given and a 64-byte buffer, a run of 16 from offset 32 to offset 48 is cut
        // to min(16, 8, 16) = 8.
        const auto length = std::min<std::size_t>({copy.bytes, bytes.size() - copy.hlslOffset,
                                                   static_cast<std::size_t>(bufferSize) - copy.glslOffset});
        glNamedBufferSubData(buffer.get(), copy.glslOffset, static_cast<GLsizeiptr>(length),
                             bytes.data() + copy.hlslOffset);
    }
}

} // namespace Media
