// Build-time shader compiler: compiles one HLSL file through Media::ShaderCompile, the same path script
// shaders take at run time, and writes a C++ source defining builtInShader_<name>() with the GLSL and
// its reflection.
//
// tavrin2_shaderc --name N --target ps_5_0 --entry main [--dual-source-blending] [--define M[=V]]...
//                 --output out.cpp [--depfile out.d] input.hlsl
//
// An output that would not change is left untouched, so a rebuilt compiler does not recompile every
// embedded shader.

#include "media/gpu/ShaderCompile.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace Media;

std::string quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// A raw string literal whose delimiter the text does not contain.
std::string rawString(const std::string& text) {
    std::string delimiter = "glsl";
    for (int i = 0; text.find(")" + delimiter + "\"") != std::string::npos; ++i)
        delimiter = "glsl" + std::to_string(i);
    return "R\"" + delimiter + "(" + text + ")" + delimiter + "\"";
}

const char* baseTypeName(ShaderBaseType type) {
    switch (type) {
    case ShaderBaseType::Float:
        return "ShaderBaseType::Float";
    case ShaderBaseType::Int:
        return "ShaderBaseType::Int";
    case ShaderBaseType::UInt:
        return "ShaderBaseType::UInt";
    case ShaderBaseType::Bool:
        return "ShaderBaseType::Bool";
    case ShaderBaseType::Double:
        return "ShaderBaseType::Double";
    case ShaderBaseType::Other:
        return "ShaderBaseType::Other";
    }
    return "ShaderBaseType::Other";
}

const char* stageName(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Vertex:
        return "ShaderStage::Vertex";
    case ShaderStage::Pixel:
        return "ShaderStage::Pixel";
    case ShaderStage::Compute:
        return "ShaderStage::Compute";
    }
    return "ShaderStage::Pixel";
}

const char* boolText(bool value) {
    return value ? "true" : "false";
}

void writeParameters(std::ostream& out, const char* field, const std::vector<ShaderParameter>& parameters) {
    out << "        ." << field << " = {\n";
    for (const auto& p : parameters) {
        out << "            {.semantic = " << quoted(p.semantic) << ", .semanticIndex = " << p.semanticIndex
            << ", .type = " << baseTypeName(p.type) << ", .components = " << p.components
            << ", .location = " << p.location << "},\n";
    }
    out << "        },\n";
}

void writeReflection(std::ostream& out, const ShaderReflection& r) {
    out << "    ShaderReflection{\n";
    out << "        .stage = " << stageName(r.stage) << ",\n";
    writeParameters(out, "inputs", r.inputs);
    writeParameters(out, "outputs", r.outputs);
    out << "        .constantBuffers = {\n";
    for (const auto& b : r.constantBuffers) {
        out << "            {.name = " << quoted(b.name) << ", .binding = " << b.binding
            << ", .size = " << b.size << ", .glslSize = " << b.glslSize
            << ", .plainUniforms = " << boolText(b.plainUniforms) << ",\n";
        out << "             .members = {\n";
        for (const auto& m : b.members) {
            out << "                 {.name = " << quoted(m.name)
                << ", .uniformName = " << quoted(m.uniformName) << ", .offset = " << m.offset
                << ", .size = " << m.size << ", .type = " << baseTypeName(m.type) << ", .rows = " << m.rows
                << ", .columns = " << m.columns << ", .arrayCount = " << m.arrayCount
                << ", .arrayStride = " << m.arrayStride << ", .matrixStride = " << m.matrixStride
                << ", .rowMajor = " << boolText(m.rowMajor) << ", .glslOffset = " << m.glslOffset
                << ", .glslArrayStride = " << m.glslArrayStride
                << ", .glslMatrixStride = " << m.glslMatrixStride << "},\n";
        }
        out << "             },\n";
        out << "             .copies = {\n";
        for (const auto& c : b.copies)
            out << "                 {.hlslOffset = " << c.hlslOffset << ", .glslOffset = " << c.glslOffset
                << ", .bytes = " << c.bytes << "},\n";
        out << "             }},\n";
    }
    out << "        },\n";
    out << "        .textureUnits = {\n";
    for (const auto& t : r.textureUnits) {
        out << "            {.name = " << quoted(t.name) << ", .unit = " << t.unit
            << ", .texture = " << quoted(t.texture) << ", .textureRegister = " << t.textureRegister
            << ", .sampler = " << quoted(t.sampler) << ", .samplerRegister = " << t.samplerRegister << "},\n";
    }
    out << "        },\n";
    out << "        .images = {\n";
    for (const auto& i : r.images) {
        out << "            {.name = " << quoted(i.name) << ", .binding = " << i.binding
            << ", .format = " << i.format << ", .formatName = " << quoted(i.formatName) << "},\n";
    }
    out << "        },\n";
    out << "        .storageBuffers = {\n";
    for (const auto& s : r.storageBuffers) {
        out << "            {.name = " << quoted(s.name) << ", .reg = " << s.reg
            << ", .binding = " << s.binding << ", .readOnly = " << boolText(s.readOnly) << "},\n";
    }
    out << "        },\n";
    out << "        .threadGroupSize = {" << r.threadGroupSize[0] << ", " << r.threadGroupSize[1] << ", "
        << r.threadGroupSize[2] << "},\n";
    out << "    },\n";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Leaves an unchanged file alone, so what depends on it does not rebuild.
bool writeIfChanged(const std::string& path, const std::string& content) {
    if (readFile(path) == content)
        return true;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    return static_cast<bool>(out.flush());
}

std::string escapeDepfilePath(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (c == ' ' || c == '#' || c == '\\')
            out += '\\';
        else if (c == '$')
            out += '$';
        out += c;
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    std::string name, target, entry = "main", output, depfile, input;
    ShaderCompileOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (arg == "--name")
            name = value();
        else if (arg == "--target")
            target = value();
        else if (arg == "--entry")
            entry = value();
        else if (arg == "--output")
            output = value();
        else if (arg == "--depfile")
            depfile = value();
        else if (arg == "--dual-source-blending")
            options.dualSourceBlending = true;
        else if (arg == "--define")
            options.defines.push_back(value());
        else
            input = std::string(arg);
    }
    if (name.empty() || target.empty() || output.empty() || input.empty()) {
        std::fprintf(stderr,
                     "usage: %s --name N --target T [--entry E] [--dual-source-blending] [--define M[=V]]... --output F "
                     "[--depfile D] input.hlsl\n",
                     argv[0]);
        return 2;
    }

    const std::string source = readFile(input);
    if (source.empty()) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], input.c_str());
        return 1;
    }
    std::vector<std::string> included;
    options.includedFiles = &included;
    ShaderCode code;
    try {
        code =
            ShaderCompile::compileFromMemory(input.c_str(), source, entry.c_str(), target.c_str(), options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", input.c_str(), e.what());
        return 1;
    }

    std::ostringstream out;
    out << "// Generated by tavrin2_shaderc from " << input << "; do not edit.\n\n";
    out << "#include \"media/gpu/ShaderCompile.h\"\n\n";
    out << "namespace Media {\n\n";
    out << "const ShaderCode& builtInShader_" << name << "() {\n";
    out << "    static const ShaderCode code{\n";
    out << "    " << rawString(code.glsl) << ",\n";
    writeReflection(out, code.reflection);
    out << "    };\n";
    out << "    return code;\n";
    out << "}\n\n";
    out << "} // namespace Media\n";
    if (!writeIfChanged(output, out.str())) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], output.c_str());
        return 1;
    }

    if (!depfile.empty()) {
        std::string deps = escapeDepfilePath(output) + ":";
        deps += " " + escapeDepfilePath(input);
        for (const auto& file : included)
            deps += " " + escapeDepfilePath(file);
        deps += "\n";
        if (!writeIfChanged(depfile, deps)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], depfile.c_str());
            return 1;
        }
    }
    return 0;
}
