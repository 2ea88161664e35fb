/*
 * Turns HLSL text into GLSL plus a reflection of its registers, signature and constant layout.
 * glslang parses and links the source to SPIR-V, SPIRV-Tools legalises that module, and
 * SPIRV-Cross writes the GLSL from the result, while the signature is read from the module as it
 * was before legalisation. Registers travel through the SPIR-V as shifted binding numbers and are
 * brought back to plain ones before the GLSL is written. Constant blocks carry two sets of
 * offsets, HLSL's and the compiled block's, joined by a list of byte copies. Failures leave as
 * exceptions naming the public call that was running.
 */
#include "media/gpu/ShaderCompile.h"

#include "core/log/Exception.h"

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv-tools/optimizer.hpp>
#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Media {
namespace {

constexpr const char* kCompilePlace = "Media::ShaderCompile::compileFromMemory";
constexpr const char* kReflectPlace = "Media::ShaderCompile::getShaderReflection";
constexpr uint32_t kEFail = 0x80004005;
constexpr uint32_t kEOutOfMemory = 0x8007000E;
constexpr uint32_t kEInvalidArg = 0x80070057;

// The front end numbers each register class from its own base, so that a resource without a register
// gets the lowest free one of its class, as HLSL does; GLSL wants the register itself.
constexpr uint32_t kRegisterMask = 0x0FFF;
// The bases lie above the mask, so a binding splits into class and register: t3 travels as 0x1003,
// which gives 3 under kRegisterMask and kTextureBase under its inverse. Constant buffers have no
// base here and keep their b number.
constexpr uint32_t kTextureBase = 0x1000; // t
constexpr uint32_t kSamplerBase = 0x2000; // s
constexpr uint32_t kUavBase = 0x3000;     // u

// What a stage may bind: tN and sN, bN, uN (the device's ranges).
constexpr uint32_t kTextureRegisters = 16;
constexpr uint32_t kConstantRegisters = 14;
constexpr uint32_t kImageRegisters = 8;

// ---- failures -----------------------------------------------------------------------------------

std::string trimmedLog(std::string log) {
    // The cast is needed because isspace is undefined for negative values, which bytes above 127
    // are where char is signed.
    while (!log.empty() && std::isspace(static_cast<unsigned char>(log.back())))
        log.pop_back();
    return log;
}

// With the compiler's messages: the plain form with the messages as note; without: the HRESULT form.
[[noreturn]] void fail(const char* call, const char* place, const std::string& log,
                       uint32_t hresult = kEFail) {
    // A log of nothing but white space counts as no messages, and only then does hresult reach the
    // exception. With messages, the call name becomes the text, as in "glslang::TShader::parse()
    // failed", and the trimmed log its note.
    std::string note = trimmedLog(log);
    if (note.empty())
        throw System::Exception::fromHResult(call, place, hresult);
    std::string message = std::string(call) + "() failed";
    throw System::Exception::fromMessage(place, message.c_str(), note.c_str());
}

// ---- HLSL front end -----------------------------------------------------------------------------

std::optional<std::pair<EShLanguage, ShaderStage>> stageOfTarget(std::string_view target) {
    // A target such as "ps_5_0" splits into the kind "ps" and the model "5_0". A model outside
    // this list or a kind other than the three below gives nullopt, so "gs_5_0" and "ps_6_0" are
    // both refused. The length is tested first, since target[2] is read without a check of its
    // own.
    static constexpr std::string_view kModels[] = {"4_0", "4_1", "5_0", "5_1"};
    if (target.size() < 3 || target[2] != '_' ||
        std::find(std::begin(kModels), std::end(kModels), target.substr(3)) == std::end(kModels))
        return std::nullopt;
    std::string_view kind = target.substr(0, 2);
    if (kind == "vs")
        return std::pair{EShLangVertex, ShaderStage::Vertex};
    if (kind == "ps")
        return std::pair{EShLangFragment, ShaderStage::Pixel};
    if (kind == "cs")
        return std::pair{EShLangCompute, ShaderStage::Compute};
    return std::nullopt;
}

// #include "x" looks beside the including file, then (like #include <x>) in the current folder.
class FileIncluder : public glslang::TShader::Includer {
public:
    // The list may be null; otherwise it receives the path of each file as it is opened, so a
    // header included twice appears twice.
    explicit FileIncluder(std::vector<std::string>* opened) : opened_(opened) {}

    IncludeResult* includeLocal(const char* headerName, const char* includerName, size_t) override {
        // A source name without a folder gives an empty base, and the header is then looked up
        // from the current folder.
        std::filesystem::path base = std::filesystem::path(includerName ? includerName : "").parent_path();
        return open(base / headerName);
    }
    IncludeResult* includeSystem(const char* headerName, const char*, size_t) override {
        return open(headerName);
    }
    // IncludeResult merely points at the characters, so the string that owns them travels in
    // userData and is freed here, after glslang has finished with the header.
    void releaseInclude(IncludeResult* result) override {
        if (result != nullptr) {
            delete static_cast<std::string*>(result->userData);
            delete result;
        }
    }

private:
    IncludeResult* open(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        // Null tells glslang that nothing was found: a quoted include then falls through to
        // includeSystem, and a header missing there too becomes a parse error.
        if (!in)
            return nullptr;
        auto* text = new std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::string name = path.lexically_normal().string();
        if (opened_ != nullptr)
            opened_->push_back(name);
        return new IncludeResult(name, text->data(), text->size(), text);
    }

    std::vector<std::string>* opened_;
};

void initializeGlslang() {
    // glslang's process-wide setup must come before the first TShader. With call_once several
    // threads may start compiling together: one runs the setup and the others wait until it is
    // done.
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

// glslang writes warnings to the same log as errors and still reports success, so the text itself
// is searched. compileHlsl treats a hit as a failure, both after parsing and after linking.
bool hasWarning(const char* log) {
    return log != nullptr && std::string_view(log).find("WARNING:") != std::string_view::npos;
}

// The unoptimised module: its interface keeps every input and its semantic names.
std::vector<uint32_t> compileHlsl(const char* sourceName, std::string_view source, const char* entryPoint,
                                  EShLanguage stage, const ShaderCompileOptions& options) {
    initializeGlslang();
    glslang::TShader shader(stage);
    // The shader keeps pointers to the text, length, name and preamble instead of copies, so these
    // locals must live until parse has run. The length is passed along because a string_view need
    // not end in a null.
    const char* text = source.data();
    const int length = static_cast<int>(source.size());
    shader.setStringsWithLengthsAndNames(&text, &length, &sourceName, 1);
    std::string preamble;
    for (const std::string& define : options.defines) {
        // "NAME=VALUE" becomes "#define NAME VALUE", split at the first equals sign, so "A=B=1"
        // defines A as B=1. Without an equals sign the position is npos, append takes the whole
        // string, and the name is defined as empty.
        const std::size_t equals = define.find('=');
        preamble += "#define ";
        preamble.append(define, 0, equals);
        if (equals != std::string::npos) {
            preamble += ' ';
            preamble.append(define, equals + 1);
        }
        preamble += '\n';
    }
    if (!preamble.empty())
        shader.setPreamble(preamble.c_str());
    // The first call names the entry point in the SPIR-V, the second the function to look for in
    // the source; both use the caller's name.
    shader.setEntryPoint(entryPoint);
    shader.setSourceEntryPoint(entryPoint);
    shader.setEnvInput(glslang::EShSourceHlsl, stage, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_0);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_0);
    // Makes the front end write the semantic names into the module as decorations, which the
    // signature code reads back. Without them a user semantic such as TEXCOORD would have no name
    // in the reflection.
    shader.setEnvTargetHlslFunctionality1();
    shader.setHlslIoMapping(true);
    shader.setAutoMapLocations(true);
    shader.setAutoMapBindings(true);
    // The shifts are applied when mapIO runs below; registerOf and assignStorageBuffers take them
    // off again before GLSL is written.
    shader.setShiftBinding(glslang::EResTexture, kTextureBase);
    shader.setShiftBinding(glslang::EResSampler, kSamplerBase);
    shader.setShiftBinding(glslang::EResUav, kUavBase);
    const auto messages = static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl);
    FileIncluder includer(options.includedFiles);
    if (!shader.parse(GetDefaultResources(), 100, false, messages, includer) ||
        hasWarning(shader.getInfoLog()))
        fail("glslang::TShader::parse", kCompilePlace, shader.getInfoLog());

    // Declared after the shader so that it is destroyed first: the program refers to the shader
    // without owning it.
    glslang::TProgram program;
    program.addShader(&shader);
    // The order of the tests matters: mapIO hands out the final bindings and locations and needs a
    // program that has linked.
    if (!program.link(messages) || !program.mapIO() || hasWarning(program.getInfoLog()))
        fail("glslang::TProgram::link", kCompilePlace, program.getInfoLog());

    std::vector<uint32_t> spirv;
    spv::SpvBuildLogger logger;
    glslang::SpvOptions spvOptions;
    // Optimising here could remove unused inputs, and with them part of the signature. The passes
    // that GLSL output needs run in legalize, which returns a new module and leaves this one
    // alone.
    spvOptions.disableOptimizer = true;
    glslang::GlslangToSpv(*program.getIntermediate(stage), spirv, &logger, &spvOptions);
    if (spirv.empty())
        fail("glslang::GlslangToSpv", kCompilePlace, logger.getAllMessages());
    return spirv;
}

// HLSL needs this before it is valid SPIR-V: texture and sampler locals, calls to inline.
std::vector<uint32_t> legalize(const std::vector<uint32_t>& spirv) {
    spvtools::Optimizer optimizer(SPV_ENV_VULKAN_1_0);
    std::string log;
    // Messages are collected so that a failed run can carry them as the exception's note. The
    // callback writes to the local log, which outlives the Run call.
    optimizer.SetMessageConsumer(
        [&log](spv_message_level_t, const char*, const spv_position_t&, const char* text) {
            log += text;
            log += '\n';
        });
    optimizer.RegisterLegalizationPasses();
    // HLSL packing breaks Vulkan's block layout rules, which the validator would hold against it.
    spvtools::OptimizerOptions optimizerOptions;
    optimizerOptions.set_run_validator(false);
    std::vector<uint32_t> result;
    if (!optimizer.Run(spirv.data(), spirv.size(), &result, optimizerOptions))
        fail("spvtools::Optimizer::Run", kCompilePlace, log);
    return result;
}

// ---- SPIRV-Cross --------------------------------------------------------------------------------

class CrossContext {
public:
    // The context owns what is made from it (parsed modules, compilers, resource lists, the GLSL
    // text), so such handles and spans are good only while this object lives. The error callback
    // holds the address of error_; a copied object would leave it pointing into the other one.
    explicit CrossContext(const char* place) : place_(place) {
        if (spvc_context_create(&context_) != SPVC_SUCCESS)
            throw System::Exception::fromHResult("spvc_context_create", place_, kEOutOfMemory);
        // Each message replaces the one before, so error() gives the latest.
        spvc_context_set_error_callback(
            context_, [](void* user, const char* text) { *static_cast<std::string*>(user) = text; }, &error_);
    }
    ~CrossContext() { spvc_context_destroy(context_); }
    CrossContext(const CrossContext&) = delete;
    CrossContext& operator=(const CrossContext&) = delete;

    const std::string& error() const { return error_; }

    // Throws for anything but success. The HRESULT chosen here shows only when the library left no
    // message; otherwise fail uses the text.
    void check(spvc_result result, const char* call) {
        if (result == SPVC_SUCCESS)
            return;
        uint32_t hresult = result == SPVC_ERROR_OUT_OF_MEMORY ? kEOutOfMemory
                           : result == SPVC_ERROR_INVALID_SPIRV || result == SPVC_ERROR_INVALID_ARGUMENT
                               ? kEInvalidArg
                               : kEFail;
        fail(call, place_, error_, hresult);
    }

    spvc_parsed_ir parse(std::span<const uint32_t> spirv) {
        spvc_parsed_ir ir = nullptr;
        check(spvc_context_parse_spirv(context_, spirv.data(), spirv.size(), &ir),
              "spvc_context_parse_spirv");
        return ir;
    }

    spvc_compiler compiler(spvc_parsed_ir ir) {
        spvc_compiler compiler = nullptr;
        // The compiler gets its own copy of the module, so names and decorations changed during
        // one GLSL attempt do not reach the next attempt made from the same ir.
        check(
            spvc_context_create_compiler(context_, SPVC_BACKEND_GLSL, ir, SPVC_CAPTURE_MODE_COPY, &compiler),
            "spvc_context_create_compiler");
        return compiler;
    }

private:
    const char* place_;
    spvc_context context_ = nullptr;
    std::string error_;
};

using ResourceList = std::span<const spvc_reflected_resource>;

ResourceList resourceList(CrossContext& context, spvc_resources resources, spvc_resource_type type) {
    const spvc_reflected_resource* list = nullptr;
    size_t count = 0;
    context.check(spvc_resources_get_resource_list_for_type(resources, type, &list, &count),
                  "spvc_resources_get_resource_list_for_type");
    return {list, count};
}

std::span<const spvc_reflected_builtin_resource> builtinList(CrossContext& context, spvc_resources resources,
                                                             spvc_builtin_resource_type type) {
    const spvc_reflected_builtin_resource* list = nullptr;
    size_t count = 0;
    context.check(spvc_resources_get_builtin_resource_list_for_type(resources, type, &list, &count),
                  "spvc_resources_get_builtin_resource_list_for_type");
    return {list, count};
}

spvc_resources shaderResources(CrossContext& context, spvc_compiler compiler) {
    spvc_resources resources = nullptr;
    context.check(spvc_compiler_create_shader_resources(compiler, &resources),
                  "spvc_compiler_create_shader_resources");
    return resources;
}

ShaderBaseType baseType(spvc_type type) {
    switch (spvc_type_get_basetype(type)) {
    case SPVC_BASETYPE_FP32:
        return ShaderBaseType::Float;
    case SPVC_BASETYPE_INT32:
        return ShaderBaseType::Int;
    case SPVC_BASETYPE_UINT32:
        return ShaderBaseType::UInt;
    case SPVC_BASETYPE_BOOLEAN:
        return ShaderBaseType::Bool;
    case SPVC_BASETYPE_FP64:
        return ShaderBaseType::Double;
    default:
        return ShaderBaseType::Other;
    }
}

std::string nameOf(spvc_compiler compiler, SpvId id) {
    const char* name = spvc_compiler_get_name(compiler, id);
    return name ? name : "";
}

// ---- signature ----------------------------------------------------------------------------------

// The usual spelling of the system values; glslang hands semantics over in upper case.
constexpr std::pair<std::string_view, std::string_view> kSystemValues[] = {
    {"SV_POSITION", "SV_Position"},
    {"SV_TARGET", "SV_Target"},
    {"SV_DEPTH", "SV_Depth"},
    {"SV_ISFRONTFACE", "SV_IsFrontFace"},
    {"SV_VERTEXID", "SV_VertexID"},
    {"SV_INSTANCEID", "SV_InstanceID"},
    {"SV_PRIMITIVEID", "SV_PrimitiveID"},
    {"SV_SAMPLEINDEX", "SV_SampleIndex"},
    {"SV_COVERAGE", "SV_Coverage"},
    {"SV_CLIPDISTANCE", "SV_ClipDistance"},
    {"SV_CULLDISTANCE", "SV_CullDistance"},
    {"SV_RENDERTARGETARRAYINDEX", "SV_RenderTargetArrayIndex"},
    {"SV_VIEWPORTARRAYINDEX", "SV_ViewportArrayIndex"},
    {"SV_DISPATCHTHREADID", "SV_DispatchThreadID"},
    {"SV_GROUPID", "SV_GroupID"},
    {"SV_GROUPTHREADID", "SV_GroupThreadID"},
    {"SV_GROUPINDEX", "SV_GroupIndex"},
};

// For code without semantic names.
constexpr std::pair<SpvBuiltIn, std::string_view> kBuiltIns[] = {
    {SpvBuiltInFragCoord, "SV_Position"},
    {SpvBuiltInPosition, "SV_Position"},
    {SpvBuiltInFragDepth, "SV_Depth"},
    {SpvBuiltInFrontFacing, "SV_IsFrontFace"},
    {SpvBuiltInVertexIndex, "SV_VertexID"},
    {SpvBuiltInInstanceIndex, "SV_InstanceID"},
    {SpvBuiltInPrimitiveId, "SV_PrimitiveID"},
    {SpvBuiltInSampleId, "SV_SampleIndex"},
    {SpvBuiltInSampleMask, "SV_Coverage"},
    {SpvBuiltInClipDistance, "SV_ClipDistance"},
    {SpvBuiltInCullDistance, "SV_CullDistance"},
    {SpvBuiltInLayer, "SV_RenderTargetArrayIndex"},
    {SpvBuiltInViewportIndex, "SV_ViewportArrayIndex"},
    {SpvBuiltInGlobalInvocationId, "SV_DispatchThreadID"},
    {SpvBuiltInWorkgroupId, "SV_GroupID"},
    {SpvBuiltInLocalInvocationId, "SV_GroupThreadID"},
    {SpvBuiltInLocalInvocationIndex, "SV_GroupIndex"},
};

// Splits trailing digits off as the index: "TEXCOORD12" gives TEXCOORD and 12. Without digits, as
// in "SV_TARGET", from_chars gets an empty range and leaves semanticIndex at the value it had.
void setSemantic(ShaderParameter& parameter, std::string_view semantic) {
    size_t digits = semantic.size();
    while (digits > 0 && std::isdigit(static_cast<unsigned char>(semantic[digits - 1])))
        --digits;
    std::from_chars(semantic.data() + digits, semantic.data() + semantic.size(), parameter.semanticIndex);
    std::string name(semantic.substr(0, digits));
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    parameter.semantic = name;
    // A name missing from the table stays in upper case, so code that compares user semantics has
    // to spell them that way.
    for (const auto& [upper, spelling] : kSystemValues) {
        if (name == upper)
            parameter.semantic = spelling;
    }
}

// Interface variables of the entry point in declaration order: the operands of OpEntryPoint.
std::vector<SpvId> interfaceOrder(std::span<const uint32_t> spirv) {
    // A SPIR-V module starts with a five-word header. After it, the first word of each instruction
    // holds its length in words in the upper half and its opcode in the lower half. A length of
    // zero or one past the end stops the scan, which would otherwise loop forever or read outside
    // the module.
    for (size_t i = 5; i < spirv.size();) {
        const uint32_t count = spirv[i] >> 16;
        if (count == 0 || i + count > spirv.size())
            break;
        if ((spirv[i] & 0xFFFF) == SpvOpEntryPoint) {
            size_t operand = i + 3; // past the execution model and the function
            // The last word of the name is the first one whose top byte is zero. "main" fills one
            // word and needs a second, all-zero one, so with i at the instruction the name takes i
            // + 3 and i + 4 and the interface ids begin at i + 5.
            while (operand < i + count && (spirv[operand] >> 24) != 0)
                ++operand; // the name: a null-terminated string packed four bytes per word
            return {spirv.begin() + operand + 1, spirv.begin() + i + count};
        }
        i += count;
    }
    return {};
}

// Keeps the SPIR-V id beside the parameter until ordered() has sorted by it; the id is then
// dropped.
struct SignatureEntry {
    SpvId id;
    ShaderParameter parameter;
};

void addBuiltins(spvc_compiler compiler, std::span<const spvc_reflected_builtin_resource> list,
                 std::vector<SignatureEntry>& entries) {
    for (const auto& builtin : list) {
        SignatureEntry entry{builtin.resource.id, {}};
        spvc_type type = spvc_compiler_get_type_handle(compiler, builtin.value_type_id);
        entry.parameter.type = baseType(type);
        entry.parameter.components = spvc_type_get_vector_size(type);
        const char* semantic =
            spvc_compiler_get_decoration_string(compiler, builtin.resource.id, SpvDecorationUserSemantic);
        // A semantic from the source wins. The table, keyed by the kind of built-in, covers
        // modules without such decorations, which getShaderReflection may be given.
        if (semantic != nullptr && *semantic != '\0') {
            setSemantic(entry.parameter, semantic);
        } else {
            for (const auto& [id, name] : kBuiltIns) {
                if (id == builtin.builtin)
                    entry.parameter.semantic = name;
            }
        }
        entries.push_back(std::move(entry));
    }
}

// Ordinary inputs and outputs have a location, which is recorded; for built-ins addBuiltins leaves
// that field at its default.
void addStageVariables(spvc_compiler compiler, ResourceList list, std::vector<SignatureEntry>& entries) {
    for (const auto& resource : list) {
        SignatureEntry entry{resource.id, {}};
        spvc_type type = spvc_compiler_get_type_handle(compiler, resource.type_id);
        entry.parameter.type = baseType(type);
        entry.parameter.components = spvc_type_get_vector_size(type);
        entry.parameter.location =
            static_cast<int32_t>(spvc_compiler_get_decoration(compiler, resource.id, SpvDecorationLocation));
        const char* semantic =
            spvc_compiler_get_decoration_string(compiler, resource.id, SpvDecorationUserSemantic);
        if (semantic != nullptr)
            setSemantic(entry.parameter, semantic);
        entries.push_back(std::move(entry));
    }
}

std::vector<ShaderParameter> ordered(std::vector<SignatureEntry> entries, const std::vector<SpvId>& order) {
    // An id that is not in the order gets the position one past the end, so such entries go last,
    // and the stable sort keeps them in the order they were collected.
    auto position = [&order](SpvId id) { return std::find(order.begin(), order.end(), id) - order.begin(); };
    std::stable_sort(entries.begin(), entries.end(), [&](const SignatureEntry& a, const SignatureEntry& b) {
        return position(a.id) < position(b.id);
    });
    std::vector<ShaderParameter> parameters;
    for (auto& entry : entries)
        parameters.push_back(std::move(entry.parameter));
    return parameters;
}

void reflectSignature(CrossContext& context, std::span<const uint32_t> spirv, ShaderReflection& reflection) {
    spvc_compiler compiler = context.compiler(context.parse(spirv));
    spvc_resources resources = shaderResources(context, compiler);
    const std::vector<SpvId> order = interfaceOrder(spirv);

    // SPIRV-Cross lists built-ins and ordinary variables separately, so the two are joined and
    // then sorted back into declaration order. Callers depend on that order: a pixel shader picks
    // its quad by SV_Position coming before TEXCOORD.
    std::vector<SignatureEntry> inputs;
    addBuiltins(compiler, builtinList(context, resources, SPVC_BUILTIN_RESOURCE_TYPE_STAGE_INPUT), inputs);
    addStageVariables(compiler, resourceList(context, resources, SPVC_RESOURCE_TYPE_STAGE_INPUT), inputs);
    reflection.inputs = ordered(std::move(inputs), order);

    std::vector<SignatureEntry> outputs;
    addBuiltins(compiler, builtinList(context, resources, SPVC_BUILTIN_RESOURCE_TYPE_STAGE_OUTPUT), outputs);
    addStageVariables(compiler, resourceList(context, resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT), outputs);
    reflection.outputs = ordered(std::move(outputs), order);
}

// ---- constant buffers ---------------------------------------------------------------------------

struct MemberWalk {
    // What stays the same during the descent through nested structs: members collects the leaves,
    // and plain asks for GLSL uniform names as well.
    spvc_compiler compiler;
    std::vector<ShaderConstantMember>& members;
    bool plain;
};

// HLSL gives a constant 4 bytes per component, bool included; a double takes 8.
uint32_t componentSize(ShaderBaseType type) {
    return type == ShaderBaseType::Double ? 8 : 4;
}

// Rounds up to whole 16-byte registers: 0 stays 0, 4 becomes 16 and 36 becomes 48.
uint32_t toRegister(uint32_t offset) {
    return (offset + 15) / 16 * 16;
}

// ---- HLSL packing, computed from the type tree. The compiled block keeps its own offsets (GLSL rules
// differ wherever a member follows an array, a matrix or a struct), so both are kept and upload() maps
// one to the other.

uint32_t hlslStructSize(spvc_compiler compiler, spvc_type_id structId);

// Bytes of one element of the type (its array dimensions left out).
uint32_t hlslElementSize(spvc_compiler compiler, spvc_type type, bool rowMajor) {
    if (spvc_type_get_basetype(type) == SPVC_BASETYPE_STRUCT)
        return hlslStructSize(compiler, spvc_type_get_base_type_id(type));
    const uint32_t component = componentSize(baseType(type));
    const uint32_t vectorSize = spvc_type_get_vector_size(type);
    const uint32_t columns = spvc_type_get_columns(type);
    if (columns <= 1)
        return vectorSize * component;
    // Each stored vector takes a register; the last one only what it holds.
    const uint32_t vectors = rowMajor ? vectorSize : columns;
    const uint32_t length = rowMajor ? columns : vectorSize;
    // A float3x4 in HLSL's default column order arrives with 3 columns, vector size 4 and rowMajor
    // set. That is four stored vectors of three floats: 3 * 16 + 12 = 60 bytes, leaving the last 4
    // bytes of the final register free for the next member.
    return (vectors - 1) * 16 + length * component;
}

struct HlslPlacement {
    uint32_t offset;
    uint32_t size;
    std::vector<uint32_t> strides; // per array dimension, innermost first
};

// Places a member at `cursor`: arrays, matrices and structs start on a register and give every element
// whole registers except the last, scalars and vectors never cross a register.
HlslPlacement placeHlsl(spvc_compiler compiler, spvc_type structType, spvc_type_id structId, unsigned index,
                        uint32_t cursor) {
    spvc_type type = spvc_compiler_get_type_handle(compiler, spvc_type_get_member_type(structType, index));
    const bool rowMajor =
        spvc_compiler_has_member_decoration(compiler, structId, index, SpvDecorationRowMajor);
    HlslPlacement placement{0, hlslElementSize(compiler, type, rowMajor), {}};
    const unsigned dimensions = spvc_type_get_num_array_dimensions(type);
    for (unsigned d = 0; d < dimensions; ++d) {
        // A dimension reported as 0, as for an array of unknown length, counts as one element;
        // otherwise count - 1 would wrap around.
        const uint32_t count = std::max<uint32_t>(spvc_type_get_array_dimension(type, d), 1);
        // Goes from the innermost dimension outwards. A float a[3] has element size 4 and stride
        // 16, so it takes 2 * 16 + 4 = 36 bytes and a float after it sits at 36. A float4 a[2][3]
        // gets strides 16 and 48 and 96 bytes.
        placement.strides.push_back(toRegister(placement.size));
        placement.size = (count - 1) * placement.strides.back() + placement.size;
    }
    const bool aggregate = dimensions > 0 || spvc_type_get_columns(type) > 1 ||
                           spvc_type_get_basetype(type) == SPVC_BASETYPE_STRUCT;
    if (aggregate) {
        cursor = toRegister(cursor);
    } else {
        const uint32_t component = componentSize(baseType(type));
        // Aligns to the component first, then moves on only if the value would cross a register: a
        // float3 at 4 ends at 16 and stays, while at 8 it would end at 20 and moves to 16.
        cursor = (cursor + component - 1) / component * component;
        if (cursor % 16 + placement.size > 16)
            cursor = toRegister(cursor);
    }
    placement.offset = cursor;
    return placement;
}

uint32_t hlslStructSize(spvc_compiler compiler, spvc_type_id structId) {
    // The result is where the last member ends, not rounded up, because HLSL lets the next member
    // of the outer struct use the rest of the register: a float4 and a float2 give 24. It uses the
    // same placeHlsl as addMembers, so sizes and reported offsets agree.
    spvc_type structType = spvc_compiler_get_type_handle(compiler, structId);
    uint32_t cursor = 0;
    for (unsigned i = 0; i < spvc_type_get_num_member_types(structType); ++i) {
        const HlslPlacement placement = placeHlsl(compiler, structType, structId, i, cursor);
        cursor = placement.offset + placement.size;
    }
    return cursor;
}

void addMembers(MemberWalk& walk, spvc_type_id structId, uint32_t glslBase, uint32_t hlslBase,
                const std::string& prefix, const std::string& uniformPrefix);

// One member of a struct, expanded into leaves.
void addMember(MemberWalk& walk, spvc_type structType, spvc_type_id structId, unsigned index,
               uint32_t glslBase, const HlslPlacement& hlsl, uint32_t hlslBase, const std::string& prefix,
               const std::string& uniformPrefix) {
    // Both bases are where this instance of the struct starts within the block, and the offsets
    // from the placement and the module are relative to the struct. Their sums are therefore
    // offsets from the start of the whole buffer.
    spvc_compiler compiler = walk.compiler;
    const spvc_type_id typeId = spvc_type_get_member_type(structType, index);
    spvc_type type = spvc_compiler_get_type_handle(compiler, typeId);
    unsigned offset = 0;
    spvc_compiler_type_struct_member_offset(compiler, structType, index, &offset);
    size_t declaredSize = 0;
    spvc_compiler_get_declared_struct_member_size(compiler, structType, index, &declaredSize);
    const std::string hlslName = prefix + spvc_compiler_get_member_name(compiler, structId, index);
    const char* glslMember = spvc_compiler_get_member_name(compiler, structId, index);
    const std::string glslName = walk.plain ? uniformPrefix + glslMember : std::string();

    // Array dimensions: 0 is the innermost. The reflected stride is the outermost one; the compiled
    // block puts the elements of every dimension one innermost stride apart.
    const unsigned dimensions = spvc_type_get_num_array_dimensions(type);
    std::vector<uint32_t> sizes;
    for (unsigned d = 0; d < dimensions; ++d)
        sizes.push_back(static_cast<uint32_t>(spvc_type_get_array_dimension(type, d)));
    uint32_t stride = 0;
    if (dimensions > 0) {
        unsigned outerStride = 0;
        spvc_compiler_type_struct_member_array_stride(compiler, structType, index, &outerStride);
        uint32_t innerCount = 1;
        for (unsigned d = 0; d + 1 < dimensions; ++d)
            innerCount *= sizes[d];
        // The module gives the stride of the outermost dimension, so it is divided by the number
        // of elements inside one step of it. For float4 a[2][3] the outer stride is 48 and the
        // inner count 3, which gives 16.
        stride = outerStride / std::max<uint32_t>(innerCount, 1);
    }

    const bool isStruct = spvc_type_get_basetype(type) == SPVC_BASETYPE_STRUCT;
    // Expanded dimensions: all of them for a struct, all but the innermost otherwise.
    const unsigned firstExpanded = isStruct ? 0 : std::min(dimensions, 1u);
    uint32_t elements = 1;
    for (unsigned d = firstExpanded; d < dimensions; ++d)
        elements *= sizes[d];
    // The distance between two expanded elements in the compiled block. Structs are expanded down
    // to single elements, so it is the innermost stride. Other arrays are expanded in rows of
    // sizes[0]: for float4 a[2][3] that is 16 * 3 = 48. A member that is no array has stride 0 and
    // one element.
    const uint32_t elementStride = isStruct || dimensions == 0 ? stride : stride * sizes[0];

    for (uint32_t element = 0; element < elements; ++element) {
        std::string suffix;
        uint32_t rest = element;
        uint32_t hlslOffset = hlslBase + hlsl.offset;
        // Splits the running number into one index per dimension, outermost first, as HLSL writes
        // them. For a struct s[2][3], element 4 gives 4 / 3 = 1 with 1 left, then 1 / 1 = 1, so
        // the suffix is "[1][1]" and the HLSL offset grows by one stride of each dimension.
        for (unsigned d = dimensions; d-- > firstExpanded;) {
            uint32_t count = 1;
            for (unsigned inner = firstExpanded; inner < d; ++inner)
                count *= sizes[inner];
            suffix += '[';
            suffix += std::to_string(rest / count);
            suffix += ']';
            hlslOffset += rest / count * hlsl.strides[d];
            rest %= count;
        }
        const uint32_t glslOffset = glslBase + offset + element * elementStride;
        if (isStruct) {
            // A struct yields no member of its own, just its leaves, under names such as
            // "lights[1].color".
            addMembers(walk, spvc_type_get_base_type_id(type), glslOffset, hlslOffset,
                       hlslName + suffix + ".", walk.plain ? glslName + suffix + "." : std::string());
            continue;
        }
        ShaderConstantMember member;
        member.name = hlslName + suffix;
        member.uniformName = walk.plain ? glslName + suffix : std::string();
        member.offset = hlslOffset;
        member.glslOffset = glslOffset;
        member.type = baseType(type);
        const unsigned vectorSize = spvc_type_get_vector_size(type);
        const unsigned columns = spvc_type_get_columns(type);
        const bool rowMajor =
            spvc_compiler_has_member_decoration(compiler, structId, index, SpvDecorationRowMajor);
        // HLSL rows arrive as SPIR-V columns.
        member.rows = columns;
        // A vector has one SPIR-V column and so ends up with rows 1. copyPlan and elementOffset
        // take rows above 1 as the sign of a matrix.
        member.columns = vectorSize;
        if (columns > 1) {
            unsigned matrixStride = 0;
            spvc_compiler_type_struct_member_matrix_stride(compiler, structType, index, &matrixStride);
            // HLSL starts every stored vector of a matrix on a new register, hence 16; the
            // compiled block's stride is whatever the module says, and it may have been set by
            // relayoutStd140.
            member.matrixStride = 16;
            member.glslMatrixStride = matrixStride;
            member.rowMajor = rowMajor;
        }
        const uint32_t elementSize = hlslElementSize(compiler, type, rowMajor);
        if (dimensions > 0) {
            // The array fields describe the innermost dimension alone, since the outer ones are
            // already part of the name: float4 a[2][3] gives the members a[0] and a[1], each with
            // arrayCount 3.
            member.arrayCount = sizes[0];
            member.arrayStride = hlsl.strides[0];
            member.glslArrayStride = stride;
            member.size = (sizes[0] - 1) * hlsl.strides[0] + elementSize;
        } else {
            member.size = elementSize;
        }
        (void)declaredSize;
        walk.members.push_back(std::move(member));
    }
}

void addMembers(MemberWalk& walk, spvc_type_id structId, uint32_t glslBase, uint32_t hlslBase,
                const std::string& prefix, const std::string& uniformPrefix) {
    spvc_type structType = spvc_compiler_get_type_handle(walk.compiler, structId);
    const unsigned count = spvc_type_get_num_member_types(structType);
    // Placement restarts at 0 in each struct. This is right because placeHlsl puts structs on a
    // register boundary: hlslBase is a multiple of 16, so testing the relative cursor for a
    // register crossing gives the same answer as testing the absolute one.
    uint32_t cursor = 0;
    for (unsigned i = 0; i < count; ++i) {
        const HlslPlacement placement = placeHlsl(walk.compiler, structType, structId, i, cursor);
        cursor = placement.offset + placement.size;
        addMember(walk, structType, structId, i, glslBase, placement, hlslBase, prefix, uniformPrefix);
    }
}

// Every stored vector of every leaf, from its HLSL place to its GLSL one, merged where both run on.
std::vector<ShaderConstantCopy> copyPlan(const std::vector<ShaderConstantMember>& members) {
    std::vector<ShaderConstantCopy> copies;
    for (const ShaderConstantMember& m : members) {
        const bool matrix = m.rows > 1;
        // The number of vectors as stored, not as written in HLSL: a float3x4 with rowMajor set
        // has 4 vectors of 3 floats and makes four copies of 12 bytes.
        const uint32_t vectors = !matrix ? 1 : m.rowMajor ? m.columns : m.rows;
        const uint32_t length = (!matrix      ? m.columns
                                 : m.rowMajor ? m.rows
                                              : m.columns) *
                                componentSize(m.type);
        // A member that is no array still takes one pass, in which e is 0 and the array strides
        // have no effect.
        for (uint32_t e = 0; e < std::max(m.arrayCount, 1u); ++e) {
            for (uint32_t v = 0; v < vectors; ++v)
                copies.push_back({m.offset + e * m.arrayStride + v * m.matrixStride,
                                  m.glslOffset + e * m.glslArrayStride + v * m.glslMatrixStride, length});
        }
    }
    // Merging compares neighbours only, so the copies must be in HLSL order first.
    std::sort(copies.begin(), copies.end(),
              [](const auto& a, const auto& b) { return a.hlslOffset < b.hlslOffset; });
    std::vector<ShaderConstantCopy> merged;
    for (const ShaderConstantCopy& copy : copies) {
        // Both sides have to continue. A float3 at 0 and a float at 12 in both layouts become one
        // copy of 16 bytes. A float at 0 and a float3 at HLSL 4 but GLSL 16 stay two, because the
        // GLSL side has a gap from 4 to 16.
        if (!merged.empty() && merged.back().hlslOffset + merged.back().bytes == copy.hlslOffset &&
            merged.back().glslOffset + merged.back().bytes == copy.glslOffset)
            merged.back().bytes += copy.bytes;
        else
            merged.push_back(copy);
    }
    return merged;
}

// ---- GLSL's own layout for blocks it cannot hold at HLSL's offsets (a float3 or int2 at offset 4):
// std140 places every member where GLSL allows, and the copy plan moves the HLSL bytes there.

struct Std140 {
    // The size is how far the cursor moves, not a padded size: a float3 has size 12 and alignment
    // 16, so a float may follow it at 12 within the same 16 bytes.
    uint32_t size;
    uint32_t align;
};

Std140 relayoutStd140(spvc_compiler compiler, spvc_type_id structId);

Std140 std140Element(spvc_compiler compiler, spvc_type type, bool rowMajor) {
    if (spvc_type_get_basetype(type) == SPVC_BASETYPE_STRUCT)
        return relayoutStd140(compiler, spvc_type_get_base_type_id(type));
    const uint32_t component = componentSize(baseType(type));
    const uint32_t vectorSize = spvc_type_get_vector_size(type);
    const uint32_t columns = spvc_type_get_columns(type);
    // Each stored vector is padded to 16 bytes, the last one included: a float3x4 with rowMajor
    // set takes 4 * 16 = 64 bytes here, against 60 in hlslElementSize.
    if (columns > 1)
        return {16 * (rowMajor ? vectorSize : columns), 16};
    return {vectorSize * component, (vectorSize == 1 ? 1 : vectorSize == 2 ? 2 : 4) * component};
}

Std140 relayoutStd140(spvc_compiler compiler, spvc_type_id structId) {
    // Rewrites offsets and strides in this compiler's copy of the module. Nested structs are done
    // on the way, through std140Element. Their offsets are relative to the struct itself, so a
    // type used by two members is written twice with the same numbers.
    spvc_type structType = spvc_compiler_get_type_handle(compiler, structId);
    uint32_t cursor = 0;
    for (unsigned i = 0; i < spvc_type_get_num_member_types(structType); ++i) {
        const spvc_type_id typeId = spvc_type_get_member_type(structType, i);
        spvc_type type = spvc_compiler_get_type_handle(compiler, typeId);
        const bool rowMajor =
            spvc_compiler_has_member_decoration(compiler, structId, i, SpvDecorationRowMajor);
        Std140 member = std140Element(compiler, type, rowMajor);
        if (spvc_type_get_columns(type) > 1)
            spvc_compiler_set_member_decoration(compiler, structId, i, SpvDecorationMatrixStride, 16);
        const unsigned dimensions = spvc_type_get_num_array_dimensions(type);
        if (dimensions > 0) {
            // Unlike HLSL, std140 pads the last element as well, so the array takes whole strides:
            // a float a[3] has stride 16 and size 48, where placeHlsl gives 36.
            const uint32_t stride = toRegister(member.size);
            uint32_t inner = 1, total = 1;
            for (unsigned d = 0; d < dimensions; ++d) {
                const uint32_t count = std::max<uint32_t>(spvc_type_get_array_dimension(type, d), 1);
                if (d + 1 < dimensions)
                    inner *= count;
                total *= count;
            }
            // The stride goes on the outermost array type and covers everything inside one step:
            // for float a[2][3] it is 16 * 3 = 48, and the member takes 16 * 6 = 96 bytes.
            // addMember divides by the inner count to get 16 back.
            spvc_compiler_set_decoration(compiler, typeId, SpvDecorationArrayStride, stride * inner);
            member = {stride * total, 16};
        }
        // Rounds up to the member's alignment: after a float the cursor is 4, so a float3 goes to
        // (4 + 15) / 16 * 16 = 16, and a float after that to 28.
        cursor = (cursor + member.align - 1) / member.align * member.align;
        spvc_compiler_set_member_decoration(compiler, structId, i, SpvDecorationOffset, cursor);
        cursor += member.size;
    }
    return {toRegister(cursor), 16};
}

// An HLSL cbuffer has an anonymous variable and the buffer's name on its type; ConstantBuffer<T> x
// names the variable.
std::string bufferName(spvc_compiler compiler, const spvc_reflected_resource& resource) {
    std::string name = nameOf(compiler, resource.id);
    return name.empty() ? nameOf(compiler, resource.base_type_id) : name;
}

ShaderConstantBuffer reflectConstantBuffer(spvc_compiler compiler, const spvc_reflected_resource& resource,
                                           const std::string& hlslName, bool plain) {
    ShaderConstantBuffer buffer;
    buffer.name = hlslName;
    buffer.binding = spvc_compiler_get_decoration(compiler, resource.id, SpvDecorationBinding);
    size_t size = 0;
    // Two sizes are kept: glslSize is that of the block as compiled, size that of the HLSL layout
    // rounded up to whole registers, so 36 bytes of members report 48.
    spvc_compiler_get_declared_struct_size(
        compiler, spvc_compiler_get_type_handle(compiler, resource.base_type_id), &size);
    buffer.glslSize = static_cast<uint32_t>(size);
    buffer.size = toRegister(hlslStructSize(compiler, resource.base_type_id));
    buffer.plainUniforms = plain;
    MemberWalk walk{compiler, buffer.members, plain};
    addMembers(walk, resource.base_type_id, 0, 0, "",
               plain ? nameOf(compiler, resource.id) + "." : std::string());
    std::stable_sort(buffer.members.begin(), buffer.members.end(),
                     [](const auto& a, const auto& b) { return a.offset < b.offset; });
    // Plain uniforms are set one by one through their names, so there is no block for a copy plan
    // to fill.
    if (!plain)
        buffer.copies = copyPlan(buffer.members);
    return buffer;
}

// ---- images -------------------------------------------------------------------------------------

struct ImageFormat {
    // One storage format in three forms: the SPIR-V value, the GLSL layout qualifier and the GL
    // internal format. Lookups go both ways, by the SPIR-V value in assignImages and by the GL one
    // in glslImageFormatName.
    SpvImageFormat spirv;
    std::string_view name;
    uint32_t gl;
};

constexpr ImageFormat kImageFormats[] = {
    {SpvImageFormatRgba32f, "rgba32f", 0x8814},
    {SpvImageFormatRgba16f, "rgba16f", 0x881A},
    {SpvImageFormatR32f, "r32f", 0x822E},
    {SpvImageFormatRgba8, "rgba8", 0x8058},
    {SpvImageFormatRgba8Snorm, "rgba8_snorm", 0x8F97},
    {SpvImageFormatRg32f, "rg32f", 0x8230},
    {SpvImageFormatRg16f, "rg16f", 0x822F},
    {SpvImageFormatR11fG11fB10f, "r11f_g11f_b10f", 0x8C3A},
    {SpvImageFormatR16f, "r16f", 0x822D},
    {SpvImageFormatRgba16, "rgba16", 0x805B},
    {SpvImageFormatRgb10A2, "rgb10_a2", 0x8059},
    {SpvImageFormatRg16, "rg16", 0x822C},
    {SpvImageFormatRg8, "rg8", 0x822B},
    {SpvImageFormatR16, "r16", 0x822A},
    {SpvImageFormatR8, "r8", 0x8229},
    {SpvImageFormatRgba16Snorm, "rgba16_snorm", 0x8F9B},
    {SpvImageFormatRg16Snorm, "rg16_snorm", 0x8F99},
    {SpvImageFormatRg8Snorm, "rg8_snorm", 0x8F95},
    {SpvImageFormatR16Snorm, "r16_snorm", 0x8F98},
    {SpvImageFormatR8Snorm, "r8_snorm", 0x8F94},
    {SpvImageFormatRgba32i, "rgba32i", 0x8D82},
    {SpvImageFormatRgba16i, "rgba16i", 0x8D88},
    {SpvImageFormatRgba8i, "rgba8i", 0x8D8E},
    {SpvImageFormatR32i, "r32i", 0x8235},
    {SpvImageFormatRg32i, "rg32i", 0x823B},
    {SpvImageFormatRg16i, "rg16i", 0x8239},
    {SpvImageFormatRg8i, "rg8i", 0x8237},
    {SpvImageFormatR16i, "r16i", 0x8233},
    {SpvImageFormatR8i, "r8i", 0x8231},
    {SpvImageFormatRgba32ui, "rgba32ui", 0x8D70},
    {SpvImageFormatRgba16ui, "rgba16ui", 0x8D76},
    {SpvImageFormatRgba8ui, "rgba8ui", 0x8D7C},
    {SpvImageFormatR32ui, "r32ui", 0x8236},
    {SpvImageFormatRgb10a2ui, "rgb10_a2ui", 0x906F},
    {SpvImageFormatRg32ui, "rg32ui", 0x823C},
    {SpvImageFormatRg16ui, "rg16ui", 0x823A},
    {SpvImageFormatRg8ui, "rg8ui", 0x8238},
    {SpvImageFormatR16ui, "r16ui", 0x8234},
    {SpvImageFormatR8ui, "r8ui", 0x8232},
};

// ---- GLSL ---------------------------------------------------------------------------------------

uint32_t registerOf(spvc_compiler compiler, SpvId id) {
    // Also right for a binding that has already been stripped: 0x3002 and 2 both give 2.
    return spvc_compiler_get_decoration(compiler, id, SpvDecorationBinding) & kRegisterMask;
}

struct CombinedSampler {
    spvc_variable_id id;
    ShaderTextureUnit unit;
};

// Each texture-sampler pair gets its own unit: the t register when the texture has one pair (the common
// case, so t<n> is unit n), else the next unit past every t register.
std::vector<CombinedSampler> assignUnits(spvc_compiler compiler, spvc_variable_id dummySampler) {
    const spvc_combined_image_sampler* list = nullptr;
    size_t count = 0;
    spvc_compiler_get_combined_image_samplers(compiler, &list, &count);
    std::vector<CombinedSampler> samplers;
    uint32_t nextFree = 0;
    for (size_t i = 0; i < count; ++i) {
        CombinedSampler sampler{list[i].combined_id, {}};
        sampler.unit.texture = nameOf(compiler, list[i].image_id);
        sampler.unit.textureRegister = registerOf(compiler, list[i].image_id);
        // The dummy stands for "no sampler" when a texture is only loaded by pixel. Such a pair
        // keeps an empty sampler name and the default register, and its GLSL name is the texture's
        // alone.
        if (list[i].sampler_id != dummySampler) {
            sampler.unit.sampler = nameOf(compiler, list[i].sampler_id);
            sampler.unit.samplerRegister = static_cast<int32_t>(registerOf(compiler, list[i].sampler_id));
        }
        // Readable GLSL names; the compiler still resolves clashes.
        const std::string name = sampler.unit.sampler.empty()
                                     ? sampler.unit.texture
                                     : sampler.unit.texture + "_" + sampler.unit.sampler;
        spvc_compiler_set_name(compiler, sampler.id, name.c_str());
        // This pass has to finish before units are handed out, because extra units must begin past
        // the highest t register of all pairs.
        nextFree = std::max(nextFree, sampler.unit.textureRegister + 1);
        samplers.push_back(std::move(sampler));
    }
    // Sorted so that units do not depend on the order in which the compiler found the pairs: of
    // several samplers on one texture, the one with the lowest register gets the unit of the t
    // register.
    std::stable_sort(samplers.begin(), samplers.end(), [](const auto& a, const auto& b) {
        return std::pair(a.unit.textureRegister, a.unit.samplerRegister) <
               std::pair(b.unit.textureRegister, b.unit.samplerRegister);
    });
    // With t0 read through s0 and s1, and t2 through s0, nextFree is 3. The pair t0 and s0 takes
    // unit 0, t0 and s1 finds it taken and gets 3, and t2 takes 2.
    std::vector<bool> taken(nextFree, false);
    for (auto& sampler : samplers) {
        const uint32_t reg = sampler.unit.textureRegister;
        if (!taken[reg]) {
            taken[reg] = true;
            sampler.unit.unit = reg;
        } else {
            sampler.unit.unit = nextFree++;
        }
        // Set before the compile, so the number appears as the sampler's layout binding in the
        // GLSL.
        spvc_compiler_set_decoration(compiler, sampler.id, SpvDecorationBinding, sampler.unit.unit);
    }
    return samplers;
}

std::vector<ShaderImage> assignImages(spvc_compiler compiler, ResourceList list) {
    std::vector<ShaderImage> images;
    for (const auto& resource : list) {
        ShaderImage image;
        image.name = nameOf(compiler, resource.id);
        image.binding = registerOf(compiler, resource.id);
        spvc_compiler_set_decoration(compiler, resource.id, SpvDecorationBinding, image.binding);
        const SpvImageFormat format =
            spvc_type_get_image_storage_format(spvc_compiler_get_type_handle(compiler, resource.type_id));
        // An image whose format is not in the table keeps the default format and name. The rgba16f
        // written by patchImageFormats is found here, and retargetColorImages later looks for that
        // value.
        for (const auto& known : kImageFormats) {
            if (known.spirv == format) {
                image.format = known.gl;
                image.formatName = known.name;
            }
        }
        images.push_back(std::move(image));
    }
    std::stable_sort(images.begin(), images.end(),
                     [](const auto& a, const auto& b) { return a.binding < b.binding; });
    return images;
}

// Read-only buffers come from t registers, writable ones from u registers, but GLSL has one binding
// space for both: a t buffer whose number a u buffer holds moves to the next free binding.
std::vector<ShaderStorageBuffer> assignStorageBuffers(spvc_compiler compiler, ResourceList list) {
    struct Entry {
        SpvId id;
        ShaderStorageBuffer buffer;
    };
    std::vector<Entry> entries;
    for (const auto& resource : list) {
        Entry entry{resource.id, {}};
        entry.buffer.name = bufferName(compiler, resource);
        const uint32_t binding = spvc_compiler_get_decoration(compiler, resource.id, SpvDecorationBinding);
        // reg keeps the HLSL register number while binding, chosen below, is the GLSL one; the two
        // differ for a buffer that had to move.
        entry.buffer.reg = binding & kRegisterMask;
        // A buffer is read-only if its number comes from the t range or if its first member is
        // marked as not writable.
        entry.buffer.readOnly =
            (binding & ~kRegisterMask) == kTextureBase ||
            spvc_compiler_has_member_decoration(compiler, resource.base_type_id, 0, SpvDecorationNonWritable);
        entries.push_back(std::move(entry));
    }
    // Writable buffers first: they keep their numbers.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return std::pair(a.buffer.readOnly, a.buffer.reg) < std::pair(b.buffer.readOnly, b.buffer.reg);
    });
    std::vector<uint32_t> taken;
    auto isTaken = [&taken](uint32_t b) { return std::find(taken.begin(), taken.end(), b) != taken.end(); };
    std::vector<ShaderStorageBuffer> buffers;
    for (auto& entry : entries) {
        // With u0, t0 and t1, the writable buffer takes binding 0, t0 finds 0 taken and gets 1,
        // and t1 then finds 1 taken and gets 2.
        uint32_t binding = entry.buffer.reg;
        while (isTaken(binding))
            ++binding;
        taken.push_back(binding);
        entry.buffer.binding = binding;
        spvc_compiler_set_decoration(compiler, entry.id, SpvDecorationBinding, binding);
        buffers.push_back(std::move(entry.buffer));
    }
    std::stable_sort(buffers.begin(), buffers.end(),
                     [](const auto& a, const auto& b) { return a.binding < b.binding; });
    return buffers;
}

// A refusal by the GLSL compile is returned instead of thrown, so that translate can read the
// message and try another layout. The setup calls in emitGlsl still throw.
struct GlslResult {
    bool done = false;
    std::string error;
};

// One attempt at GLSL: the blocks at the front end's offsets, at std140 offsets (`relayout`), or as
// plain uniforms (`plain`).
GlslResult emitGlsl(CrossContext& context, spvc_parsed_ir ir, bool plain, bool relayout,
                    const ShaderCompileOptions& options, ShaderCode& code) {
    // The code must arrive with an empty reflection, because constant buffers and texture units
    // are appended to it.
    spvc_compiler compiler = context.compiler(ir);
    ShaderReflection& reflection = code.reflection;

    spvc_variable_id dummySampler = 0;
    // The dummy sampler has to exist before the pairs are built: a texture read without a sampler
    // is paired with it, since GLSL for OpenGL has combined texture-samplers only.
    context.check(spvc_compiler_build_dummy_sampler_for_combined_images(compiler, &dummySampler),
                  "spvc_compiler_build_dummy_sampler_for_combined_images");
    context.check(spvc_compiler_build_combined_image_samplers(compiler),
                  "spvc_compiler_build_combined_image_samplers");
    std::vector<CombinedSampler> samplers = assignUnits(compiler, dummySampler);

    spvc_resources resources = shaderResources(context, compiler);
    reflection.images =
        assignImages(compiler, resourceList(context, resources, SPVC_RESOURCE_TYPE_STORAGE_IMAGE));
    reflection.storageBuffers =
        assignStorageBuffers(compiler, resourceList(context, resources, SPVC_RESOURCE_TYPE_STORAGE_BUFFER));

    ResourceList uniformBuffers = resourceList(context, resources, SPVC_RESOURCE_TYPE_UNIFORM_BUFFER);
    std::vector<std::string> bufferNames;
    for (const auto& resource : uniformBuffers) {
        bufferNames.push_back(bufferName(compiler, resource));
        // Done before the compile, so that the GLSL text and the offsets reflected after it both
        // follow the new layout.
        if (relayout)
            relayoutStd140(compiler, resource.base_type_id);
        spvc_compiler_set_decoration(compiler, resource.id, SpvDecorationBinding,
                                     registerOf(compiler, resource.id));
        // A plain uniform is addressed by name: give it the buffer's, not a generated one.
        if (plain)
            spvc_compiler_set_name(compiler, resource.id, ("cb_" + bufferNames.back()).c_str());
    }

    // In Direct3D the second blend source is the output SV_Target1. GL expects both sources at
    // location 0, told apart by index, so the output at location 1 becomes location 0, index 1.
    if (options.dualSourceBlending &&
        spvc_compiler_get_execution_model(compiler) == SpvExecutionModelFragment) {
        for (const auto& output : resourceList(context, resources, SPVC_RESOURCE_TYPE_STAGE_OUTPUT)) {
            if (spvc_compiler_get_decoration(compiler, output.id, SpvDecorationLocation) == 1) {
                spvc_compiler_set_decoration(compiler, output.id, SpvDecorationLocation, 0);
                spvc_compiler_set_decoration(compiler, output.id, SpvDecorationIndex, 1);
            }
        }
    }

    spvc_compiler_options glslOptions = nullptr;
    context.check(spvc_compiler_create_compiler_options(compiler, &glslOptions),
                  "spvc_compiler_create_compiler_options");
    // Desktop GLSL 4.50 for OpenGL: without Vulkan semantics the text has combined samplers and no
    // descriptor sets.
    spvc_compiler_options_set_uint(glslOptions, SPVC_COMPILER_OPTION_GLSL_VERSION, 450);
    spvc_compiler_options_set_bool(glslOptions, SPVC_COMPILER_OPTION_GLSL_ES, SPVC_FALSE);
    spvc_compiler_options_set_bool(glslOptions, SPVC_COMPILER_OPTION_GLSL_VULKAN_SEMANTICS, SPVC_FALSE);
    spvc_compiler_options_set_bool(glslOptions,
                                   SPVC_COMPILER_OPTION_GLSL_EMIT_UNIFORM_BUFFER_AS_PLAIN_UNIFORMS,
                                   plain ? SPVC_TRUE : SPVC_FALSE);
    context.check(spvc_compiler_install_compiler_options(compiler, glslOptions),
                  "spvc_compiler_install_compiler_options");

    const char* source = nullptr;
    // Not passed through check, which would throw and leave translate no chance to try again.
    if (spvc_compiler_compile(compiler, &source) != SPVC_SUCCESS)
        return {false, context.error()};
    // Copied into the string, because the text belongs to the SPIRV-Cross context and goes away
    // with it.
    code.glsl = source;

    // GLSL names are final only now: the compiler renames what GLSL reserves.
    for (size_t i = 0; i < uniformBuffers.size(); ++i)
        reflection.constantBuffers.push_back(
            reflectConstantBuffer(compiler, uniformBuffers[i], bufferNames[i], plain));
    std::stable_sort(reflection.constantBuffers.begin(), reflection.constantBuffers.end(),
                     [](const auto& a, const auto& b) { return a.binding < b.binding; });
    // The names set in assignUnits were requests; what is read here is what the GLSL really uses.
    // The units are moved out, which leaves the local list spent.
    for (auto& sampler : samplers) {
        sampler.unit.name = nameOf(compiler, sampler.id);
        reflection.textureUnits.push_back(std::move(sampler.unit));
    }
    std::stable_sort(reflection.textureUnits.begin(), reflection.textureUnits.end(),
                     [](const auto& a, const auto& b) { return a.unit < b.unit; });

    switch (spvc_compiler_get_execution_model(compiler)) {
    case SpvExecutionModelVertex:
        reflection.stage = ShaderStage::Vertex;
        break;
    case SpvExecutionModelGLCompute:
        reflection.stage = ShaderStage::Compute;
        break;
    default:
        reflection.stage = ShaderStage::Pixel;
        break;
    }
    if (reflection.stage == ShaderStage::Compute) {
        // The three arguments are the x, y and z of HLSL's numthreads.
        for (unsigned i = 0; i < 3; ++i)
            reflection.threadGroupSize[i] =
                spvc_compiler_get_execution_mode_argument_by_index(compiler, SpvExecutionModeLocalSize, i);
    }
    return {true, {}};
}

// `code` is what becomes GLSL, `signature` the module whose interface is reported (the same code, or its
// unoptimised form).
// Storage images of four float channels get the format the device binds to every colour image (the
// render pixel format's storage, rgba16f unless retargeted at link time); the front end names them
// rgba32f, and GL requires the shader's format and the bound one to agree.
std::vector<uint32_t> patchImageFormats(std::span<const uint32_t> spirv) {
    std::vector<uint32_t> patched(spirv.begin(), spirv.end());
    // Walks the instructions as interfaceOrder does, from word 5 by each one's length. In an image
    // type, word 7 is 2 for a storage image and word 8 is the format. The format is an optional
    // part of no fixed meaning in a shorter instruction, hence the test for at least 9 words.
    for (size_t i = 5; i < patched.size();) {
        const uint32_t count = patched[i] >> 16;
        if (count == 0 || i + count > patched.size())
            break;
        // OpTypeImage: result, sampled type, dim, depth, arrayed, multisampled, sampled, format.
        if ((patched[i] & 0xFFFF) == SpvOpTypeImage && count >= 9 && patched[i + 7] == 2 &&
            patched[i + 8] == SpvImageFormatRgba32f)
            patched[i + 8] = SpvImageFormatRgba16f;
        i += count;
    }
    return patched;
}

// Registers past a stage's range would land in another stage's units or nowhere at all.
void checkRegisters(const ShaderReflection& reflection, const char* place) {
    // The unit is tested as well as the registers, because a second sampler on a texture moves its
    // pair to another unit: t15 read through two samplers is in range as a register, but its
    // second pair needs unit 16 and is refused.
    for (const ShaderTextureUnit& unit : reflection.textureUnits) {
        if (unit.unit >= kTextureRegisters || unit.textureRegister >= kTextureRegisters ||
            unit.samplerRegister >= static_cast<int32_t>(kTextureRegisters))
            throw System::Exception::fromMessageFormat(
                place, "register out of range.", "%s (t%u, s%d) needs texture unit %u; a stage has 0 to %u",
                unit.name.c_str(), unit.textureRegister, unit.samplerRegister, unit.unit,
                kTextureRegisters - 1);
    }
    for (const ShaderConstantBuffer& buffer : reflection.constantBuffers) {
        if (buffer.binding >= kConstantRegisters)
            throw System::Exception::fromMessageFormat(
                place, "register out of range.", "%s at b%u; a stage has b0 to b%u", buffer.name.c_str(),
                buffer.binding, kConstantRegisters - 1);
    }
    for (const ShaderImage& image : reflection.images) {
        if (image.binding >= kImageRegisters)
            throw System::Exception::fromMessageFormat(place, "register out of range.",
                                                       "%s at u%u; a stage has u0 to u%u", image.name.c_str(),
                                                       image.binding, kImageRegisters - 1);
    }
}

ShaderCode translate(std::span<const uint32_t> original, std::span<const uint32_t> signature,
                     const ShaderCompileOptions& options, const char* place) {
    // Only the module that becomes GLSL is patched; the signature code does not look at image
    // formats.
    const std::vector<uint32_t> code = patchImageFormats(original);
    CrossContext context(place);
    spvc_parsed_ir ir = context.parse(code);
    ShaderCode result;
    GlslResult attempt = emitGlsl(context, ir, false, false, options, result);
    // A block GLSL cannot hold at HLSL's offsets takes std140's; uploads map the bytes. Plain uniforms
    // are the last resort.
    for (bool plain : {false, true}) {
        if (attempt.done || attempt.error.find("cannot be expressed") == std::string::npos)
            break;
        // A failed attempt has already filled part of the reflection; without the reset its
        // entries would stay beside those of the next one.
        result = {};
        attempt = emitGlsl(context, ir, plain, !plain, options, result);
    }
    if (!attempt.done)
        fail("spvc_compiler_compile", place, attempt.error);
    checkRegisters(result.reflection, place);
    // Runs after the GLSL is done, with a parsed module and compiler of its own, so the names and
    // bindings changed for GLSL do not affect the signature.
    reflectSignature(context, signature, result.reflection);
    return result;
}

} // namespace

// ---- reflection helpers -------------------------------------------------------------------------

uint32_t ShaderConstantMember::elementOffset(uint32_t index, uint32_t row, uint32_t column) const {
    // Takes row and column as HLSL writes them, without checking their range. For row 1, column 2
    // of a float matrix at offset 0, rowMajor gives 2 * 16 + 1 * 4 = 36, otherwise 1 * 16 + 2 * 4
    // = 24. Vectors ignore the row.
    const uint32_t base = offset + index * arrayStride;
    const uint32_t component = componentSize(type);
    if (rows <= 1)
        return base + column * component;
    // A row-major GLSL matrix is the HLSL matrix transposed: each HLSL column is one stride.
    return rowMajor ? base + column * matrixStride + row * component
                    : base + row * matrixStride + column * component;
}

uint32_t ShaderConstantMember::glslElementOffset(uint32_t index, uint32_t row, uint32_t column) const {
    // Follows elementOffset step by step but with the compiled block's base and strides, so the
    // same index, row and column name the same value in both layouts.
    const uint32_t base = glslOffset + index * glslArrayStride;
    const uint32_t component = componentSize(type);
    if (rows <= 1)
        return base + column * component;
    return rowMajor ? base + column * glslMatrixStride + row * component
                    : base + row * glslMatrixStride + column * component;
}

bool ShaderConstantBuffer::sameLayout() const {
    // True when a single run starting at 0 on both sides covers all members, so the bytes can be
    // taken over as they are. The test is strict: a float3 followed by a float4 leaves a gap at
    // 12, which makes two copies and gives false even if all offsets agree.
    return copies.size() == 1 && copies[0].hlslOffset == 0 && copies[0].glslOffset == 0;
}

void ShaderConstantBuffer::toGlsl(std::span<const std::byte> hlsl, std::span<std::byte> glsl) const {
    for (const ShaderConstantCopy& copy : copies) {
        // Tested before the subtractions below, which are unsigned and would wrap for a copy that
        // starts past the end.
        if (copy.hlslOffset >= hlsl.size() || copy.glslOffset >= glsl.size())
            continue;
        // Input may be shorter than the layout: with 24 bytes given, a 16-byte copy from offset 16
        // moves 8. Bytes of the output that no copy reaches keep their value, so the caller
        // decides what they hold.
        const std::size_t bytes =
            std::min<std::size_t>({copy.bytes, hlsl.size() - copy.hlslOffset, glsl.size() - copy.glslOffset});
        std::memcpy(glsl.data() + copy.glslOffset, hlsl.data() + copy.hlslOffset, bytes);
    }
}

const ShaderConstantMember* ShaderConstantBuffer::findMember(std::string_view memberName) const {
    // Compares the full expanded name, such as "lights[1].color"; for an array of plain values the
    // innermost index is not part of it. The pointer refers into members and is good until that
    // vector changes.
    for (const auto& member : members) {
        if (member.name == memberName)
            return &member;
    }
    return nullptr;
}

const ShaderConstantBuffer* ShaderReflection::findConstantBuffer(std::string_view bufferName) const {
    for (const auto& buffer : constantBuffers) {
        if (buffer.name == bufferName)
            return &buffer;
    }
    return nullptr;
}

// ---- compilation --------------------------------------------------------------------------------

ShaderCode ShaderCompile::compileFromMemory(const char* sourceName, std::string_view source,
                                            const char* entryPoint, const char* target,
                                            const ShaderCompileOptions& options) {
    // A null target is handled like an empty one: it matches no stage and is reported as unknown.
    const auto stage = stageOfTarget(target ? target : "");
    if (!stage) {
        std::string note = std::string("unknown target '") + (target ? target : "") + "'";
        throw System::Exception::fromMessage(kCompilePlace, "glslang::TShader::parse() failed", note.c_str());
    }
    // The text ends at its first null, as a C string would.
    source = source.substr(0, source.find('\0'));
    // Kept beside the legalised module because translate needs both: the GLSL comes from the legal
    // code, the signature from this one, where unused inputs are still present.
    const std::vector<uint32_t> unoptimised =
        compileHlsl(sourceName ? sourceName : "", source, entryPoint, stage->first, options);
    const std::vector<uint32_t> legal = legalize(unoptimised);
    return translate(legal, unoptimised, options, kCompilePlace);
}

const char* glslImageFormatName(uint32_t glFormat) {
    for (const auto& known : kImageFormats) {
        // The names in the table are string literals, so data() ends in a null and the pointer
        // stays valid for the life of the program.
        if (known.gl == glFormat)
            return known.name.data();
    }
    return nullptr;
}

bool retargetColorImages(ShaderCode& code, uint32_t glFormat) {
    constexpr uint32_t kCompiled = 0x881A; // rgba16f
    const char* wanted = glslImageFormatName(glFormat);
    // Nothing to do when the target is already the compiled format. A format without a GLSL name
    // also returns false and leaves the code as it was.
    if (glFormat == kCompiled || wanted == nullptr)
        return false;
    bool changed = false;
    for (ShaderImage& image : code.reflection.images) {
        // Images with other formats were declared so by the shader and are left alone.
        if (image.format != kCompiled)
            continue;
        // "layout(binding = N, rgba16f) uniform ... image2D name;"
        const std::string qualifier = "binding = " + std::to_string(image.binding) + ", rgba16f)";
        // Searches the text for the layout qualifier with this image's binding. The comma after
        // the number keeps binding 1 from matching binding 11.
        for (size_t at = code.glsl.find(qualifier); at != std::string::npos;
             at = code.glsl.find(qualifier, at)) {
            // The image's name must come right before the semicolon that ends this declaration. If
            // it is found only later, the match belongs to another image, and the search goes on
            // behind it.
            const size_t end = code.glsl.find(';', at);
            const size_t name = code.glsl.find(" " + image.name + ";", at);
            if (name == std::string::npos || name > end) {
                at += qualifier.size();
                continue;
            }
            const std::string replacement =
                "binding = " + std::to_string(image.binding) + ", " + wanted + ")";
            // For binding 0 and GL format 0x8058, "binding = 0, rgba16f)" becomes "binding = 0,
            // rgba8)". The reflection is updated along with the text, so the device binds the
            // image with the format the shader declares.
            code.glsl.replace(at, qualifier.size(), replacement);
            image.format = glFormat;
            image.formatName = wanted;
            changed = true;
            break;
        }
    }
    return changed;
}

ShaderReflection ShaderCompile::getShaderReflection(std::span<const uint32_t> spirv) {
    // The same module serves as code and as signature. The GLSL is produced and dropped, because
    // the reflected offsets, units and names come out of that translation; a module that cannot be
    // translated therefore throws here too.
    return translate(spirv, spirv, {}, kReflectPlace).reflection;
}

} // namespace Media
