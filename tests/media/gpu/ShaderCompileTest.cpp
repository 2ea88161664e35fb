// Shader compilation tests. Sections: a model of HLSL constant-buffer packing and the layout cases;
// resources and registers; signatures; failures; built-in shaders; the GLSL in a real driver (an EGL
// surfaceless GL 4.5 context: built-ins link, the host writes constants from reflection and the shader
// reads them back, a compute shader runs).

#include "media/gpu/ShaderCompile.h"

#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace Media;

// ---- a model of HLSL constant-buffer packing ----------------------------------------------------

// A cbuffer field: scalar, vector, matrix (rows > 1), struct (members not empty), or a 1-D array of one.
struct Field {
    // In the top-level list this becomes the constant's name in the cbuffer, and inside a struct
    // it becomes one part of a dotted leaf name such as "lights[1].color".
    std::string name;
    char base = 'f'; // f float, i int, u uint
    // Everything that handles matrices tests rows > 1, so a matrix with a single row cannot be
    // described here and would be treated as a vector.
    uint32_t rows = 1;
    uint32_t columns = 1;
    // Read only when rows > 1. It adds the row_major keyword in hlslType() and swaps which
    // dimension takes whole registers in pack() and expectedElementOffset().
    bool rowMajor = false; // HLSL row_major
    // 0 means not an array. A count of 1 is still an array: it starts on a register and its name
    // gets "[0]". Loops over elements therefore use max(arrayCount, 1), so that a plain field is
    // visited once.
    uint32_t arrayCount = 0;
    // A struct type with an empty member list is a placeholder, which resolved() must fill in
    // before the field is declared or packed.
    std::string structName;
    // A non-empty list is what marks a field as a struct, and base, rows and columns are then
    // ignored.
    std::vector<Field> members;
};

Field scalar(std::string name, char base = 'f') {
    Field f;
    f.name = std::move(name);
    f.base = base;
    return f;
}
Field vec(std::string name, uint32_t n, char base = 'f') {
    Field f = scalar(std::move(name), base);
    f.columns = n;
    return f;
}
// The base type stays 'f', so matrices in the model are always float. uploadPlainMember() relies
// on the same limit.
Field mat(std::string name, uint32_t rows, uint32_t columns, bool rowMajor = false) {
    Field f = vec(std::move(name), columns);
    f.rows = rows;
    f.rowMajor = rowMajor;
    return f;
}
// Takes the field by value and sets one count, so wrapping an array again would replace its count
// instead of adding a dimension.
Field array(Field f, uint32_t count) {
    f.arrayCount = count;
    return f;
}
// Passing an empty member list reuses the members of another field with the same type name in the
// same list; see resolved().
Field structOf(std::string name, std::string type, std::vector<Field> members) {
    Field f = scalar(std::move(name));
    f.structName = std::move(type);
    f.members = std::move(members);
    return f;
}

// "[k]"
std::string indexText(uint32_t k) {
    std::string text = "[";
    text += std::to_string(k);
    text += ']';
    return text;
}

// Spells the type without the array suffix, which declarations() puts after the name as HLSL
// requires. A 2 by 3 row-major matrix gives "row_major float2x3" and a two-component 'i' vector
// gives "int2".
std::string hlslType(const Field& f) {
    if (!f.members.empty())
        return f.structName;
    std::string type = f.base == 'i' ? "int" : f.base == 'u' ? "uint" : "float";
    if (f.rows > 1)
        return (f.rowMajor ? "row_major " : "") + type + std::to_string(f.rows) + "x" +
               std::to_string(f.columns);
    return f.columns > 1 ? type + std::to_string(f.columns) : type;
}

// Returns the field lines and appends each struct definition they need to `structs`. The two texts
// are kept apart because a struct has to be defined before the cbuffer or struct that uses it.
std::string declarations(const std::vector<Field>& fields, std::string& structs) {
    std::string text;
    for (const auto& f : fields) {
        // A type used by several fields is defined only once. The space after the name is part of
        // the search, so "struct Light " is not found inside "struct LightSource {".
        if (!f.members.empty() && structs.find("struct " + f.structName + " ") == std::string::npos) {
            // The recursive call must finish before this struct is appended, because it may add
            // the definitions of nested structs, and those have to come first in the text.
            std::string inner = declarations(f.members, structs);
            structs += "struct " + f.structName + " {\n" + inner + "};\n";
        }
        text += "    " + hlslType(f) + " " + f.name;
        if (f.arrayCount > 0)
            text += indexText(f.arrayCount);
        text += ";\n";
    }
    return text;
}

// One leaf as the packing rules place it.
struct Leaf {
    // The full path from the cbuffer, for example "lights[1].color". The same text serves as the
    // HLSL expression in leafExpression() and as the key for findMember(). The leaf's own array
    // index is not part of it.
    std::string name;
    // Points into the field list given to pack(), or into a member list nested in it, so that list
    // must outlive the leaf and must not be changed.
    const Field* field;
    // Bytes from the start of the constant buffer, including the offsets of any enclosing structs.
    uint32_t offset;
    // Ends at the last component and leaves out the free tail of the last register: a float[3] is
    // 36 bytes, not 48.
    uint32_t size;
    // Bytes from one element to the next, a multiple of 16. It is 0 for a leaf that is not an
    // array, so that adding index * stride changes nothing.
    uint32_t stride; // arrays
};

// Rounds a byte offset up to the next 16-byte register. 20 becomes 32, while 0 and 16 are already
// on a boundary and stay as they are.
uint32_t roundUp(uint32_t value) {
    return (value + 15) / 16 * 16;
}

// Scalars and vectors fill 16-byte registers without crossing one; arrays, matrices and structs start on
// a register, and each array element and each matrix column (row for row_major) takes a whole register
// except the last, whose free tail the next field may take. Returns the end of the last field.
uint32_t pack(const std::vector<Field>& fields, uint32_t base, const std::string& prefix,
              std::vector<Leaf>* out) {
    // The running end of the fields placed so far. It is deliberately not rounded after each
    // field, because the next scalar or small vector may use the rest of the register.
    uint32_t at = base;
    for (const auto& f : fields) {
        // These kinds always start on a register, even when they would fit into the current one.
        const bool aggregate = f.arrayCount > 0 || f.rows > 1 || !f.members.empty();
        if (aggregate)
            at = roundUp(at);
        const uint32_t count = std::max(f.arrayCount, 1u);
        if (!f.members.empty()) {
            // A dry run from offset 0 with no output, made only to learn where one element ends.
            // For a struct of float3, float and float2 that end is 24, so its elements lie 32
            // bytes apart.
            const uint32_t elementSize = pack(f.members, 0, "", nullptr);
            for (uint32_t k = 0; k < count; ++k) {
                std::string name = prefix + f.name + (f.arrayCount > 0 ? indexText(k) : "") + ".";
                // Packing each element again at its real offset emits one leaf per member per
                // element. Since the element starts on a register, its members keep the relative
                // offsets found in the dry run.
                pack(f.members, at + k * roundUp(elementSize), name, out);
            }
            // Only the elements before the last are padded. In the StructArray case the two
            // 24-byte lights start at 32 and the end is 32 + 32 + 24 = 88. The float4 after them
            // does not fit into the 8 bytes left there and moves to 96.
            at += (count - 1) * roundUp(elementSize) + elementSize;
            continue;
        }
        // A column_major matrix uses one register per column and a row_major one uses one per row.
        // `length` below is the number of components stored in each of those registers.
        const uint32_t registers = f.rows > 1 ? (f.rowMajor ? f.rows : f.columns) : 1;
        const uint32_t length = f.rows > 1 ? (f.rowMajor ? f.columns : f.rows) : f.columns;
        // Every register but the last counts in full, and each component takes 4 bytes. A
        // column_major float3x3 needs 2 * 16 + 12 = 44 bytes, so the scalar after it lands at 44.
        const uint32_t elementSize = (registers - 1) * 16 + 4 * length;
        uint32_t size = elementSize;
        uint32_t stride = 0;
        if (f.arrayCount > 0) {
            // Elements are a whole number of registers apart, but the last one ends at its data.
            // For float[3] the stride is 16 and the size 16 * 2 + 4 = 36, so a following scalar is
            // placed at 36.
            stride = roundUp(elementSize);
            size = stride * (f.arrayCount - 1) + elementSize;
        } else if (!aggregate && at % 16 + size > 16) {
            // A vector that would cross a register boundary moves to the next register. A float3
            // at 4 ends exactly at 16 and stays, while a float3 at 12 would end at 24 and moves to
            // 16.
            at = roundUp(at);
        }
        // `out` is null when only the end offset is wanted, in the dry run above and in the size
        // check of the reflection test.
        if (out)
            out->push_back({prefix + f.name, &f, at, size, stride});
        at += size;
    }
    // The end is returned unrounded. A caller that needs the buffer size in whole registers
    // applies roundUp() itself.
    return at;
}

// HLSL element [row][column]: a column_major matrix keeps each column in one register.
uint32_t expectedElementOffset(const Leaf& leaf, uint32_t index, uint32_t row, uint32_t column) {
    // Computes the offset from the model alone, so it can be compared with what the reflection's
    // own elementOffset() answers.
    const Field& f = *leaf.field;
    const uint32_t base = leaf.offset + index * leaf.stride;
    // Vectors and scalars have a single row, so `row` plays no part here.
    if (f.rows <= 1)
        return base + 4 * column;
    // Element [2][1] of a column_major float3x2 is at 16 * 1 + 4 * 2 = 24 from the matrix start.
    // With row_major it would be at 16 * 2 + 4 * 1 = 36.
    return f.rowMajor ? base + 16 * row + 4 * column : base + 16 * column + 4 * row;
}

struct LayoutCase {
    // Also becomes the test's name suffix, so it must be unique in the table and use only
    // characters that GoogleTest accepts in names.
    const char* name;
    // May still contain struct placeholders. makeLayoutShader() resolves them into its own copy.
    std::vector<Field> fields;
    // The expected value of the reflected flag of the same name. When it is true, each member must
    // also carry a uniform name of its own.
    bool plainUniforms; // GLSL cannot hold it as a block at all (none now: std140 takes the rest)
};

// GoogleTest prints a parameter through this operator when a test fails. Without it the message
// would show the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const LayoutCase& c) {
    return out << c.name;
}

// The reflection suite and the driver suite are both instantiated from this table, so a new case
// is checked against the packing model and also read back through a shader. The local static is
// built on the first call. The threading test takes its case by index.
const std::vector<LayoutCase>& layoutCases() {
    static const std::vector<LayoutCase> cases = {
        {"Float3ThenFloat", {vec("tint", 3), scalar("gain"), vec("offset4", 4)}, false},
        {"ScalarsShareRegisters",
         {scalar("a"), scalar("b"), vec("c", 2), vec("d", 4), scalar("e", 'i'), scalar("f", 'u')},
         false},
        {"Int2AtOffset4", {scalar("a"), vec("b", 2, 'i'), vec("c", 3), scalar("d")}, false},
        {"Float3AtOffset4", {scalar("a"), vec("b", 3)}, false},
        {"Float2AtOffset36", {vec("a", 4), scalar("b"), vec("c", 2), scalar("d")}, false},
        {"ArrayThenScalar", {array(scalar("e"), 3), scalar("f"), array(vec("g", 2), 2)}, false},
        {"Matrices",
         {mat("m", 4, 4), mat("n", 3, 3), scalar("after"), mat("r", 2, 3, true), mat("c", 3, 2),
          scalar("last")},
         false},
        {"StructArray",
         {structOf("light", "Light", {vec("color", 3), scalar("power"), vec("direction", 2)}),
          scalar("count", 'i'), array(structOf("lights", "Light", {}), 2), vec("ambient", 4)},
         false},
        {"MixedPlain",
         {scalar("alpha"), vec("offset", 2, 'i'), mat("transform", 4, 4), array(scalar("weights"), 3),
          vec("tail", 3, 'u')},
         false},
        // HLSL puts b at 20 and x at 44, where GLSL's rules say 32 and 48.
        {"ScalarAfterArray", {array(scalar("a"), 2), scalar("b")}, false},
        {"ScalarAfterFloat3x3", {mat("m", 3, 3), scalar("x")}, false},
        // The lighting constants: 48-byte lights, lightNum at 896, ambient at 900, 912 bytes.
        {"LightBlock",
         {array(mat("projection", 4, 4), 8),
          array(structOf("source", "LightSource",
                         {scalar("type", 'i'), vec("pos", 3), vec("col", 4), scalar("range"), scalar("depth"),
                          vec("dummy", 2)}),
                8),
          scalar("lightNum", 'i'), vec("ambient", 3)},
         false},
    };
    return cases;
}

// Struct fields named by type only get their members from the first field of that type.
std::vector<Field> resolved(std::vector<Field> fields) {
    // Works on a copy passed by value and looks only through this one list, so a placeholder
    // nested in another struct is not filled in.
    for (auto& f : fields) {
        // A placeholder for which no match is found keeps its empty member list, and the rest of
        // the model would then handle it as a float scalar.
        if (!f.structName.empty() && f.members.empty()) {
            for (const auto& other : fields) {
                if (other.structName == f.structName && !other.members.empty())
                    f.members = other.members;
            }
        }
    }
    return fields;
}

// A pixel shader that writes every component of every leaf to its own pixel: pixel i holds one HLSL
// row of one array element of one leaf, as float4.
struct Probe {
    // Points into LayoutShader::leaves. The driver test subtracts leaves.data() from it to get the
    // leaf's index back.
    const Leaf* leaf;
    // Index within the leaf's own array, 0 when it is not an array. The index of an enclosing
    // struct array is already in the leaf's name.
    uint32_t element;
    // The HLSL row for a matrix, whichever way it is stored, and 0 for scalars and vectors.
    uint32_t row;
};

// Builds the float4 that one probe returns. The float2 "lights[1].direction" becomes
// "float4(lights[1].direction, 0, 0)", and the driver test expects zeros in the padded components.
std::string leafExpression(const Leaf& leaf, uint32_t element, uint32_t row) {
    std::string e = leaf.name;
    if (leaf.field->arrayCount > 0)
        e += indexText(element);
    // Indexing a matrix once in HLSL selects a row, for column_major storage as well, so the
    // probes read by row whatever the layout is.
    if (leaf.field->rows > 1)
        e += indexText(row);
    // Indexed by the column count from 1 to 4, giving the zeros that complete a float4. Entry 0
    // only shifts the index.
    static const char* kPad[] = {"", ", 0, 0, 0", ", 0, 0", ", 0", ""};
    return "float4(" + e + kPad[leaf.field->columns] + ")";
}

// Probes go in rows of this many pixels: llvmpipe drops the ones past column 78 of a single row.
constexpr int kProbeRow = 16;

struct LayoutShader {
    // Owns the fields that Leaf::field points to, so it must not change once pack() has filled
    // `leaves`.
    std::vector<Field> fields;
    // In declaration order with structs expanded. Probe::leaf points into this vector, and a
    // leaf's position in it determines the values written for it.
    std::vector<Leaf> leaves;
    // Ordered by leaf, then element, then row. The position within a batch of kProbesPerShader is
    // also the pixel that shows the probe.
    std::vector<Probe> probes;
    // Holds only the first batch of probes. That is enough for reflection, because the whole
    // cbuffer is declared in every batch. The driver test generates the source for each batch
    // itself.
    std::string source;
};

// Probes [first, first + kProbesPerShader) as one pixel shader: llvmpipe reads zeros in the probes
// past about 78 of one shader.
constexpr size_t kProbesPerShader = 64;

std::string probeSource(const LayoutShader& s, size_t first) {
    std::string structs;
    // Has to run before the text is put together, because it fills `structs`, which goes in front
    // of the cbuffer.
    std::string body = declarations(s.fields, structs);
    // Pixel centres lie at half coordinates, so int() turns 3.5 into column 3. With rows of 16,
    // the pixel at column 3 of row 2 evaluates probe 2 * 16 + 3 = 35 of the batch.
    std::string source = structs + "cbuffer Params : register(b0) {\n" + body + "};\n" +
                         "float4 main(float4 position : SV_Position) : SV_Target {\n"
                         "    int i = int(position.y) * " +
                         std::to_string(kProbeRow) + " + int(position.x);\n";
    // The last batch may be short: with 82 probes the batch starting at 64 has 18. The comparisons
    // use i - first, so every batch starts again at pixel 0.
    for (size_t i = first; i < std::min(s.probes.size(), first + kProbesPerShader); ++i) {
        const Probe& p = s.probes[i];
        source += "    if (i == " + std::to_string(i - first) + ") return " +
                  leafExpression(*p.leaf, p.element, p.row) + ";\n";
    }
    // Pixels without a probe come out as zero.
    return source + "    return float4(0, 0, 0, 0);\n}\n";
}

// The steps depend on each other: fields are resolved first, then packed into leaves, and only
// when the list of leaves is complete are pointers to them taken for the probes.
LayoutShader makeLayoutShader(const LayoutCase& c) {
    LayoutShader s;
    s.fields = resolved(c.fields);
    // Packs the copy held by `s` and not c.fields, because the leaves keep pointers into the list
    // they were packed from.
    pack(s.fields, 0, "", &s.leaves);
    for (const auto& leaf : s.leaves) {
        // One probe per element and row. An array of eight float4x4 therefore takes 32 probes, and
        // a float3 takes one.
        for (uint32_t k = 0; k < std::max(leaf.field->arrayCount, 1u); ++k) {
            for (uint32_t r = 0; r < leaf.field->rows; ++r)
                s.probes.push_back({&leaf, k, r});
        }
    }
    s.source = probeSource(s, 0);
    // The pointers inside `s` survive being returned, since moving a vector keeps its elements
    // where they are. A copy of a LayoutShader would still point into the original.
    return s;
}

// The value the host stores at HLSL element [row][column] of array element `element` of probe leaf `leaf`.
float probeValue(size_t leafIndex, uint32_t element, uint32_t row, uint32_t column) {
    // Leaf 2, element 1, row 2, column 3 gives 1 + 128 + 16 + 8 + 3 = 156. Starting at 1 keeps
    // every value different from the zeros of padding and cleared memory. The results are small
    // whole numbers, exact as float and as int, so tests can compare them with ==.
    return static_cast<float>(1 + leafIndex * 64 + element * 16 + row * 4 + column);
}

// Needs no GL context, so these cases still run on machines where the driver tests are skipped.
class ShaderCompileLayout : public ::testing::TestWithParam<LayoutCase> {};

// Compares the reflection with the independent model above: the size of the buffer, the set of
// leaves, and the offset of every single component.
TEST_P(ShaderCompileLayout, ReflectsHlslPacking) {
    const LayoutShader s = makeLayoutShader(GetParam());
    const ShaderCode code = ShaderCompile::compileFromMemory("layout.hlsl", s.source, "main", "ps_5_0");
    const ShaderConstantBuffer* buffer = code.reflection.findConstantBuffer("Params");
    ASSERT_NE(buffer, nullptr) << code.glsl;
    EXPECT_EQ(buffer->binding, 0u);
    EXPECT_EQ(buffer->plainUniforms, GetParam().plainUniforms);
    // The reflected size covers whole registers while pack() returns the end of the data. In the
    // ArrayThenScalar case the data ends at 72 and the buffer is 80 bytes.
    EXPECT_EQ(buffer->size, roundUp(pack(s.fields, 0, "", nullptr)));
    // Struct arrays count once per element and member, but an array of scalars, vectors or
    // matrices is a single member with an arrayCount.
    ASSERT_EQ(buffer->members.size(), s.leaves.size());
    for (const Leaf& leaf : s.leaves) {
        SCOPED_TRACE(leaf.name);
        // Looked up by name, so this test says nothing about the order in which the members are
        // listed.
        const ShaderConstantMember* member = buffer->findMember(leaf.name);
        ASSERT_NE(member, nullptr);
        EXPECT_EQ(member->offset, leaf.offset);
        EXPECT_EQ(member->size, leaf.size);
        EXPECT_EQ(member->rows, leaf.field->rows);
        EXPECT_EQ(member->columns, leaf.field->columns);
        EXPECT_EQ(member->arrayCount, leaf.field->arrayCount);
        EXPECT_EQ(member->type, leaf.field->base == 'i'   ? ShaderBaseType::Int
                                : leaf.field->base == 'u' ? ShaderBaseType::UInt
                                                          : ShaderBaseType::Float);
        EXPECT_EQ(member->uniformName.empty(), !GetParam().plainUniforms);
        // Checks elementOffset() for every element, row and column, because the host code writes
        // constants through that function and not through offset and size.
        for (uint32_t k = 0; k < std::max(leaf.field->arrayCount, 1u); ++k) {
            for (uint32_t r = 0; r < leaf.field->rows; ++r) {
                for (uint32_t c = 0; c < leaf.field->columns; ++c)
                    EXPECT_EQ(member->elementOffset(k, r, c), expectedElementOffset(leaf, k, r, c))
                        << "[" << k << "][" << r << "][" << c << "]";
            }
        }
    }
}

// The generator names each test after its case, such as
// Cases/ShaderCompileLayout.ReflectsHlslPacking/Matrices. By default the suffix would be a running
// number.
INSTANTIATE_TEST_SUITE_P(Cases, ShaderCompileLayout, ::testing::ValuesIn(layoutCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- resources ----------------------------------------------------------------------------------

struct UnitExpectation {
    // The HLSL name of the texture. It can appear in several entries, one for each sampler the
    // texture is used with.
    const char* texture;
    // A combined sampler2D pairs one texture with one sampler, so each pair needs its own unit. In
    // OneTextureTwoSamplers, t1 keeps unit 1 with s0 and takes unit 2 with s1.
    uint32_t unit;
    uint32_t textureRegister;
    // -1 when the shader only calls Load, which uses no sampler.
    int32_t samplerRegister;
};

struct ResourceCase {
    const char* name;
    const char* source;
    const char* target;
    std::vector<UnitExpectation> units;
    std::vector<std::pair<uint32_t, const char*>> images; // binding, format
    // Read-only and writable buffers share one range of bindings although HLSL numbers them
    // separately as t and u. In the last case u1 keeps binding 1, and t1, which has the same
    // number, moves to 2.
    std::vector<std::tuple<const char*, uint32_t, uint32_t, bool>>
        buffers; // name, register, binding, read-only
};

std::ostream& operator<<(std::ostream& out, const ResourceCase& c) {
    return out << c.name;
}

const ResourceCase kResourceCases[] = {
    {"TextureWithSampler",
     "Texture2D texture0 : register(t0);\nSamplerState sampler0 : register(s0);\n"
     "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD) : SV_Target { return "
     "texture0.Sample(sampler0, uv); }",
     "ps_5_0",
     {{"texture0", 0, 0, 0}},
     {},
     {}},
    {"TwoTexturesOneSampler",
     "Texture2D a : register(t0);\nTexture2D b : register(t1);\nSamplerState s : register(s0);\n"
     "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD) : SV_Target {\n"
     "    return a.Sample(s, uv) + b.Sample(s, uv); }",
     "ps_5_0",
     {{"a", 0, 0, 0}, {"b", 1, 1, 0}},
     {},
     {}},
    {"OneTextureTwoSamplers",
     "Texture2D tex : register(t1);\nSamplerState linear0 : register(s0);\nSamplerState point1 : "
     "register(s1);\n"
     "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD) : SV_Target {\n"
     "    return tex.Sample(linear0, uv) + tex.Sample(point1, uv); }",
     "ps_5_0",
     {{"tex", 1, 1, 0}, {"tex", 2, 1, 1}},
     {},
     {}},
    {"LoadOnly",
     "Texture2D texture0 : register(t0);\nTexture2D frameBuffer : register(t1);\n"
     "float4 main(float4 p : SV_Position) : SV_Target {\n"
     "    int3 at = int3(p.xy, 0); return texture0.Load(at) + frameBuffer.Load(at); }",
     "ps_5_0",
     {{"texture0", 0, 0, -1}, {"frameBuffer", 1, 1, -1}},
     {},
     {}},
    {"ImplicitRegistersTakeLowestFree",
     "Texture2D bound : register(t0);\nTexture2D loose;\nSamplerState s;\n"
     "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD) : SV_Target {\n"
     "    return bound.Sample(s, uv) + loose.Sample(s, uv); }",
     "ps_5_0",
     {{"bound", 0, 0, 0}, {"loose", 1, 1, 0}},
     {},
     {}},
    {"ComputeImagesAndBuffers",
     "Texture2D<float4> src : register(t1);\nRWTexture2D<float4> color : register(u0);\n"
     "RWTexture2D<float> depth : register(u2);\nRWTexture2D<uint> ids : register(u3);\n"
     "StructuredBuffer<float4> table : register(t0);\nRWStructuredBuffer<uint> counters : register(u1);\n"
     "[numthreads(8, 8, 1)] void main(uint3 id : SV_DispatchThreadID) {\n"
     "    color[id.xy] = src.Load(int3(id.xy, 0)) + table[id.x]; depth[id.xy] = 1; ids[id.xy] = id.x;\n"
     "    InterlockedAdd(counters[0], 1); }",
     "cs_5_0",
     {{"src", 1, 1, -1}},
     {{0, "rgba16f"}, {2, "r32f"}, {3, "r32ui"}},
     {{"table", 0, 0, true}, {"counters", 1, 1, false}}},
    {"ReadAndWriteBuffersShareANumber",
     "StructuredBuffer<float> input : register(t1);\nRWStructuredBuffer<float> output : register(u1);\n"
     "[numthreads(64, 1, 1)] void main(uint3 id : SV_DispatchThreadID) { output[id.x] = input[id.x] * 2; }",
     "cs_5_0",
     {},
     {},
     {{"output", 1, 1, false}, {"input", 1, 2, true}}},
};

class ShaderCompileResources : public ::testing::TestWithParam<ResourceCase> {};

TEST_P(ShaderCompileResources, MapsRegistersToBindings) {
    const ResourceCase& c = GetParam();
    const ShaderCode code = ShaderCompile::compileFromMemory("resources.hlsl", c.source, "main", c.target);
    const ShaderReflection& r = code.reflection;

    // The counts are asserted and not just expected, because the loops below index the reflected
    // lists by the position in the case.
    ASSERT_EQ(r.textureUnits.size(), c.units.size()) << code.glsl;
    // Entries are compared by position, so the order in which the reflection lists units, images
    // and buffers is part of the expectation.
    for (size_t i = 0; i < c.units.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(r.textureUnits[i].texture, c.units[i].texture);
        EXPECT_EQ(r.textureUnits[i].unit, c.units[i].unit);
        EXPECT_EQ(r.textureUnits[i].textureRegister, c.units[i].textureRegister);
        EXPECT_EQ(r.textureUnits[i].samplerRegister, c.units[i].samplerRegister);
        // The host binds by unit; the GLSL must agree.
        EXPECT_NE(code.glsl.find("layout(binding = " + std::to_string(c.units[i].unit) +
                                 ") uniform sampler2D " + r.textureUnits[i].name + ";"),
                  std::string::npos)
            << code.glsl;
    }
    ASSERT_EQ(r.images.size(), c.images.size());
    for (size_t i = 0; i < c.images.size(); ++i) {
        EXPECT_EQ(r.images[i].binding, c.images[i].first);
        EXPECT_EQ(r.images[i].formatName, c.images[i].second);
    }
    ASSERT_EQ(r.storageBuffers.size(), c.buffers.size());
    for (size_t i = 0; i < c.buffers.size(); ++i) {
        const auto& [name, reg, binding, readOnly] = c.buffers[i];
        EXPECT_EQ(r.storageBuffers[i].name, name);
        EXPECT_EQ(r.storageBuffers[i].reg, reg);
        EXPECT_EQ(r.storageBuffers[i].binding, binding);
        EXPECT_EQ(r.storageBuffers[i].readOnly, readOnly);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShaderCompileResources, ::testing::ValuesIn(kResourceCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the two ways to have no register: a global outside any cbuffer and a cbuffer without a
// register clause. The one with an explicit b0 has to keep it.
TEST(ShaderCompileTest, ConstantBuffersWithoutRegistersTakeFreeBindings) {
    const char* source =
        "float gain;\ncbuffer Fixed : register(b0) { float4 tint; };\ncbuffer Loose { float4 bias; };\n"
        "float4 main(float4 p : SV_Position) : SV_Target { return tint * gain + bias; }";
    const ShaderCode code = ShaderCompile::compileFromMemory("globals.hlsl", source, "main", "ps_5_0");
    std::vector<uint32_t> bindings;
    // The loose global `gain` is found in a buffer reflected as "$Global". "Fixed" must stay first
    // in this list, because its binding is checked as bindings[0].
    for (const char* name : {"Fixed", "$Global", "Loose"}) {
        const ShaderConstantBuffer* buffer = code.reflection.findConstantBuffer(name);
        ASSERT_NE(buffer, nullptr) << name;
        bindings.push_back(buffer->binding);
    }
    // Must come before the sort, which loses track of which binding belongs to which buffer.
    EXPECT_EQ(bindings[0], 0u);
    std::sort(bindings.begin(), bindings.end());
    // std::unique only sees neighbouring duplicates, hence the sort. It returns the end of the
    // range exactly when all three bindings differ.
    EXPECT_EQ(std::unique(bindings.begin(), bindings.end()), bindings.end());
}

// Macros from the options select code as if the source defined them first; without them the source
// sees none.
TEST(ShaderCompileTest, DefinesSelectVariants) {
    const char* source = "#ifdef WITH_TINT\ncbuffer Tint : register(b1) { float4 tint; };\n"
                         "float4 main(float4 p : SV_Position) : SV_Target { return tint * SCALE; }\n"
                         "#else\nfloat4 main(float4 p : SV_Position) : SV_Target { return 1; }\n#endif\n";
    ShaderCompileOptions options;
    // Shows both forms, a bare name and NAME=value. The value 0.375 is exact in binary, so it can
    // be searched for as text in the GLSL.
    options.defines = {"WITH_TINT", "SCALE=0.375"};
    const ShaderCode tinted = ShaderCompile::compileFromMemory("variant.hlsl", source, "main", "ps_5_0", options);
    EXPECT_NE(tinted.reflection.findConstantBuffer("Tint"), nullptr);
    EXPECT_NE(tinted.glsl.find("0.375"), std::string::npos);
    // Compiles the same name and source again without options, which also shows that the macros of
    // the previous call do not carry over.
    const ShaderCode plain = ShaderCompile::compileFromMemory("variant.hlsl", source, "main", "ps_5_0");
    EXPECT_TRUE(plain.reflection.constantBuffers.empty());
}

// The three sizes differ, so swapped dimensions would be noticed.
TEST(ShaderCompileTest, ComputeThreadGroupSize) {
    const char* source =
        "RWTexture2D<float4> output : register(u0);\n"
        "[numthreads(16, 4, 2)] void main(uint3 id : SV_DispatchThreadID) { output[id.xy] = 1; }";
    const ShaderCode code = ShaderCompile::compileFromMemory("group.hlsl", source, "main", "cs_5_0");
    EXPECT_EQ(code.reflection.stage, ShaderStage::Compute);
    EXPECT_EQ(code.reflection.threadGroupSize[0], 16u);
    EXPECT_EQ(code.reflection.threadGroupSize[1], 4u);
    EXPECT_EQ(code.reflection.threadGroupSize[2], 2u);
}

// ---- signatures ---------------------------------------------------------------------------------

struct SignatureCase {
    const char* name;
    const char* source;
    const char* target;
    std::vector<std::tuple<const char*, uint32_t, ShaderBaseType, uint32_t>>
        inputs; // semantic, index, type, size
    std::vector<std::tuple<const char*, uint32_t, ShaderBaseType, uint32_t>> outputs;
};

std::ostream& operator<<(std::ostream& out, const SignatureCase& c) {
    return out << c.name;
}

// The cases pin down how semantics are normalised: SV_POSITION is reported as "SV_Position",
// TexCoord0 as "TEXCOORD" with index 0, and COLOR1 as "COLOR" with index 1. Parameters the shader
// never reads are listed too.
const SignatureCase kSignatureCases[] = {
    {"PositionOnlyUnused",
     "float4 main(float4 position : SV_Position) : SV_Target { return 1; }",
     "ps_5_0",
     {{"SV_Position", 0, ShaderBaseType::Float, 4}},
     {{"SV_Target", 0, ShaderBaseType::Float, 4}}},
    {"PositionAndTexcoord",
     "float4 main(float4 p : SV_Position, float2 uv : TEXCOORD) : SV_Target { return uv.xyxy; }",
     "ps_5_0",
     {{"SV_Position", 0, ShaderBaseType::Float, 4}, {"TEXCOORD", 0, ShaderBaseType::Float, 2}},
     {{"SV_Target", 0, ShaderBaseType::Float, 4}}},
    {"StructInputWithColor",
     "struct In { float4 p : SV_POSITION; float2 uv : TexCoord0; float4 c : COLOR1; };\n"
     "float4 main(In i) : SV_Target { return i.c; }",
     "ps_5_0",
     {{"SV_Position", 0, ShaderBaseType::Float, 4},
      {"TEXCOORD", 0, ShaderBaseType::Float, 2},
      {"COLOR", 1, ShaderBaseType::Float, 4}},
     {{"SV_Target", 0, ShaderBaseType::Float, 4}}},
    {"FrontFaceAndTwoTargets",
     "struct Out { float4 a : SV_Target0; float4 b : SV_Target1; };\n"
     "Out main(float4 p : SV_Position, float3 n : NORMAL, bool front : SV_IsFrontFace) {\n"
     "    Out o; o.a = front ? 1 : 0; o.b = n.xyzx; return o; }",
     "ps_5_0",
     {{"SV_Position", 0, ShaderBaseType::Float, 4},
      {"NORMAL", 0, ShaderBaseType::Float, 3},
      {"SV_IsFrontFace", 0, ShaderBaseType::Bool, 1}},
     {{"SV_Target", 0, ShaderBaseType::Float, 4}, {"SV_Target", 1, ShaderBaseType::Float, 4}}},
    {"VertexShader",
     "struct Out { float4 p : SV_Position; float2 uv : TEXCOORD; };\n"
     "Out main(float3 p : POSITION, float2 uv : TEXUV, uint id : SV_VertexID) {\n"
     "    Out o; o.p = float4(p, id); o.uv = uv; return o; }",
     "vs_5_0",
     {{"POSITION", 0, ShaderBaseType::Float, 3},
      {"TEXUV", 0, ShaderBaseType::Float, 2},
      {"SV_VertexID", 0, ShaderBaseType::UInt, 1}},
     {{"SV_Position", 0, ShaderBaseType::Float, 4}, {"TEXCOORD", 0, ShaderBaseType::Float, 2}}},
};

class ShaderCompileSignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(ShaderCompileSignature, ListsParametersInDeclarationOrder) {
    const SignatureCase& c = GetParam();
    const ShaderCode code = ShaderCompile::compileFromMemory("signature.hlsl", c.source, "main", c.target);
    // A failed ASSERT returns only from the lambda, so the outputs are still checked when the
    // inputs have the wrong count.
    auto check = [](const std::vector<ShaderParameter>& actual, const auto& expected) {
        ASSERT_EQ(actual.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            const auto& [semantic, index, type, components] = expected[i];
            EXPECT_EQ(actual[i].semantic, semantic) << i;
            EXPECT_EQ(actual[i].semanticIndex, index) << i;
            EXPECT_EQ(actual[i].type, type) << i;
            EXPECT_EQ(actual[i].components, components) << i;
        }
    };
    check(code.reflection.inputs, c.inputs);
    check(code.reflection.outputs, c.outputs);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShaderCompileSignature, ::testing::ValuesIn(kSignatureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The same source is compiled in both modes. With dual-source blending SV_Target1 becomes the
// second blend input of target 0, and without it a second render target at location 1.
TEST(ShaderCompileTest, DualSourceBlendingPutsTheSecondOutputAtIndexOne) {
    const char* source = "struct Out { float4 color : SV_Target0; float4 blend : SV_Target1; };\n"
                         "Out main(float4 p : SV_Position) { Out o; o.color = 1; o.blend = 0.5; return o; }";
    ShaderCompileOptions options;
    options.dualSourceBlending = true;
    const ShaderCode dual = ShaderCompile::compileFromMemory("dual.hlsl", source, "main", "ps_5_0", options);
    EXPECT_NE(dual.glsl.find("layout(location = 0, index = 1) out vec4"), std::string::npos) << dual.glsl;
    const ShaderCode twoTargets = ShaderCompile::compileFromMemory("dual.hlsl", source, "main", "ps_5_0");
    EXPECT_NE(twoTargets.glsl.find("layout(location = 1) out vec4"), std::string::npos) << twoTargets.glsl;
}

// ---- failures -----------------------------------------------------------------------------------

struct FailureCase {
    const char* name;
    const char* source;
    const char* entryPoint;
    const char* target;
    const char* message;  // first line of the failure text
    const char* compiler; // part of the compiler's message in the note
};

std::ostream& operator<<(std::ostream& out, const FailureCase& c) {
    return out << c.name;
}

// The first six cases fail in glslang, while the last four are valid HLSL refused for their
// register numbers. In SecondSamplerOfT15 the texture already has unit 15 with its first sampler,
// so the second pair would need unit 16.
const FailureCase kFailureCases[] = {
    {"SyntaxError", "float4 main() : SV_Target { return 1 }", "main", "ps_5_0",
     "glslang::TShader::parse() failed", "';' : Expected"},
    {"UndeclaredName", "float4 main() : SV_Target { return missing; }", "main", "ps_5_0",
     "glslang::TShader::parse() failed", "'missing' : unknown variable"},
    {"WarningIsAnError", "[unknownattribute] float4 main() : SV_Target { return 1; }", "main", "ps_5_0",
     "glslang::TShader::parse() failed", "unrecognized attribute"},
    {"MissingEntryPoint", "float4 other() : SV_Target { return 1; }", "main", "ps_5_0",
     "glslang::TProgram::link() failed", "Entry point not found"},
    {"MissingInclude", "#include \"absent.hlsli\"\nfloat4 main() : SV_Target { return 1; }", "main", "ps_5_0",
     "glslang::TShader::parse() failed", "absent.hlsli"},
    {"UnknownTarget", "float4 main() : SV_Target { return 1; }", "main", "gs_5_0",
     "glslang::TShader::parse() failed", "unknown target 'gs_5_0'"},
    // Registers a stage cannot bind, refused rather than dropped or moved into another stage's units.
    {"Texture16",
     "Texture2D t : register(t16);\nfloat4 main(float4 p : SV_Position) : SV_Target {\n"
     "    return t.Load(int3(p.xy, 0));\n}",
     "main", "ps_5_0", "register out of range.", "(t16, s-1)"},
    {"SecondSamplerOfT15",
     "Texture2D t : register(t15);\nSamplerState a : register(s0);\nSamplerState b : register(s1);\n"
     "float4 main(float4 p : SV_Position) : SV_Target {\n"
     "    return t.Sample(a, p.xy) + t.Sample(b, p.xy);\n}",
     "main", "ps_5_0", "register out of range.", "needs texture unit 16"},
    {"ConstantBuffer14", "cbuffer C : register(b14) { float4 c; };\nfloat4 main() : SV_Target { return c; }",
     "main", "ps_5_0", "register out of range.", "C at b14"},
    {"Image8",
     "RWTexture2D<float4> o : register(u8);\n[numthreads(1, 1, 1)] void main(uint3 id : SV_DispatchThreadID) "
     "{\n"
     "    o[id.xy] = 1;\n}",
     "main", "cs_5_0", "register out of range.", "at u8"},
};

class ShaderCompileFailure : public ::testing::TestWithParam<FailureCase> {};

// Checks the three parts of the failure text: the failing step on the first line, then the
// compiler's message in the [Note] section, then the function that reported it in the [Place]
// section.
TEST_P(ShaderCompileFailure, ReportsTheCompilerMessage) {
    const FailureCase& c = GetParam();
    try {
        ShaderCompile::compileFromMemory("script.hlsl", c.source, c.entryPoint, c.target);
        // Reached only if the compilation succeeded. It records the failure and returns from the
        // test.
        FAIL() << "compiled";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        // rfind with position 0 can match only at the start of the text, so this is a "starts
        // with" test.
        EXPECT_EQ(text.rfind(std::string(c.message) + "\n\n[Note]\n", 0), 0u) << text;
        EXPECT_NE(text.find(c.compiler), std::string::npos) << text;
        EXPECT_NE(text.find("\n\n[Place]\nMedia::ShaderCompile::compileFromMemory()"), std::string::npos)
            << text;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShaderCompileFailure, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Colour images are declared in the storage of the default render pixel format; a device with another
// retargets them, and leaves images of other shapes alone.
TEST(ShaderCompileTest, ColourImagesTakeTheRenderFormat) {
    const char* source = "RWTexture2D<float4> colour : register(u2);\n"
                         "RWTexture2D<float> depth : register(u3);\n"
                         "[numthreads(1, 1, 1)] void main(uint3 id : SV_DispatchThreadID) {\n"
                         "    colour[id.xy] = depth[id.xy];\n}";
    // Not const, because retargetColorImages() changes the code in place.
    ShaderCode code = ShaderCompile::compileFromMemory("images.hlsl", source, "main", "cs_5_0");
    ASSERT_EQ(code.reflection.images.size(), 2u);
    EXPECT_EQ(code.reflection.images[0].formatName, "rgba16f");
    EXPECT_EQ(code.reflection.images[1].formatName, "r32f");
    // Returns false when there is nothing to change, so a caller can tell whether the code was
    // modified.
    EXPECT_FALSE(retargetColorImages(code, 0x881A)); // already rgba16f
    ASSERT_TRUE(retargetColorImages(code, 0x8814));  // rgba32f
    // The reflected format and the layout qualifier in the GLSL have to change together, because
    // the host binds the image with the reflected format while the shader uses the declared one.
    EXPECT_EQ(code.reflection.images[0].format, 0x8814u);
    EXPECT_NE(code.glsl.find("binding = 2, rgba32f)"), std::string::npos) << code.glsl;
    // The single-channel image must keep its own format.
    EXPECT_NE(code.glsl.find("binding = 3, r32f)"), std::string::npos) << code.glsl;
}

// Passes words straight to the reflection step, so the failure comes from SPIRV-Cross's parser and
// not from the HLSL front end, and [Place] must name the reflection function.
TEST(ShaderCompileTest, InvalidSpirvFailsReflection) {
    const uint32_t words[] = {0x07230203, 0x00010000, 0, 1, 0, 0xFFFFFFFF};
    try {
        ShaderCompile::getShaderReflection(words);
        FAIL() << "reflected";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        EXPECT_EQ(text.rfind("spvc_context_parse_spirv() failed", 0), 0u) << text;
        EXPECT_NE(text.find("[Place]\nMedia::ShaderCompile::getShaderReflection()"), std::string::npos)
            << text;
    }
}

TEST(ShaderCompileTest, IncludesResolveBesideTheSource) {
    // The process id keeps test processes that run at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("tavrin2-shader-" + std::to_string(::getpid()));
    fs::create_directories(dir / "lib");
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the compiler opens it.
    std::ofstream(dir / "lib" / "common.hlsli") << "float4 tinted(float4 c) { return c * 0.5; }\n";
    const std::string source =
        "#include \"lib/common.hlsli\"\nfloat4 main() : SV_Target { return tinted(1); }\n";
    std::vector<std::string> included;
    ShaderCompileOptions options;
    options.includedFiles = &included;
    // The include is resolved against the directory of this name, so it has to be a real path.
    // main.hlsl itself is never written, because the source comes from memory.
    const std::string name = (dir / "main.hlsl").string();
    const ShaderCode code = ShaderCompile::compileFromMemory(name.c_str(), source, "main", "ps_5_0", options);
    EXPECT_NE(code.glsl.find("0.5"), std::string::npos) << code.glsl;
    ASSERT_EQ(included.size(), 1u);
    // Compares the files and not the spelling of their paths, which may differ when the temporary
    // directory is reached through a link.
    EXPECT_TRUE(fs::equivalent(included[0], dir / "lib" / "common.hlsli"));
    fs::remove_all(dir);
}

// ---- built-in shaders ---------------------------------------------------------------------------

TEST(BuiltInShaderTest, FoundByName) {
    const ShaderCode* fill = findBuiltInShader("fillColor");
    ASSERT_NE(fill, nullptr);
    const ShaderConstantBuffer* constants = fill->reflection.findConstantBuffer("Constant");
    ASSERT_NE(constants, nullptr);
    EXPECT_EQ(constants->binding, 0u);
    ASSERT_NE(constants->findMember("color"), nullptr);
    EXPECT_EQ(constants->findMember("color")->offset, 0u);
    // One float4 fills exactly one register.
    EXPECT_EQ(constants->size, 16u);

    const ShaderCode* sample = findBuiltInShader("sampleTexture");
    ASSERT_NE(sample, nullptr);
    ASSERT_EQ(sample->reflection.inputs.size(), 2u);
    EXPECT_EQ(sample->reflection.inputs[0].semantic, "SV_Position");
    EXPECT_EQ(sample->reflection.inputs[1].semantic, "TEXCOORD");
    ASSERT_EQ(sample->reflection.textureUnits.size(), 1u);
    // This shader samples through s0, whereas copyTexel below expects -1 because it uses its
    // texture without a sampler.
    EXPECT_EQ(sample->reflection.textureUnits[0].samplerRegister, 0);

    const ShaderCode* copy = findBuiltInShader("copyTexel");
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->reflection.textureUnits.size(), 1u);
    EXPECT_EQ(copy->reflection.textureUnits[0].samplerRegister, -1);

    // An unknown name gives null and does not throw, and an empty one is treated the same way.
    EXPECT_EQ(findBuiltInShader("noSuchShader"), nullptr);
    EXPECT_EQ(findBuiltInShader(""), nullptr);
}

TEST(BuiltInShaderTest, TableIsSortedAndEveryEntryFindable) {
    const auto shaders = builtInShaders();
    ASSERT_FALSE(shaders.empty());
    for (size_t i = 0; i < shaders.size(); ++i) {
        if (i > 0) {
            // Strictly less, so this rejects duplicate names as well as wrong order.
            EXPECT_LT(shaders[i - 1].name, shaders[i].name);
        }
        // Compares addresses: code() and the lookup must return the same object on every call,
        // which lets callers keep the pointer.
        EXPECT_EQ(findBuiltInShader(shaders[i].name), &shaders[i].code());
    }
}

// Built-in shaders must come out as script shaders do: compile the same file at run time.
TEST(BuiltInShaderTest, MatchesRunTimeCompilation) {
    // Has to list every stage that a built-in shader can have. Otherwise `kind` stays null below,
    // and it is used to build strings.
    static const std::pair<ShaderStage, const char*> kStages[] = {
        {ShaderStage::Vertex, "vs"}, {ShaderStage::Pixel, "ps"}, {ShaderStage::Compute, "cs"}};
    for (const BuiltInShader& shader : builtInShaders()) {
        SCOPED_TRACE(std::string(shader.name));
        const ShaderCode& embedded = shader.code();
        const char* kind = nullptr;
        for (const auto& [stage, name] : kStages) {
            if (stage == embedded.reflection.stage)
                kind = name;
        }
        // A variant compiles another shader's file with its macro.
        if (shader.define.empty()) {
            // A shader without a macro must come from the file that carries its own name, so a
            // pixel shader X is expected in X.ps.hlsl.
            EXPECT_EQ(fs::path(shader.file).filename(), std::string(shader.name) + "." + kind + ".hlsl");
        }
        const fs::path path = fs::path(TAVRIN2_SHADER_DIR) / std::string(shader.file);
        std::ifstream in(path);
        ASSERT_TRUE(in) << path;
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string target = std::string(kind) + "_5_0";
        // The options must repeat the macro and the blending mode of the table entry, or the
        // run-time GLSL would legitimately differ from the embedded one.
        ShaderCompileOptions options;
        if (!shader.define.empty())
            options.defines.emplace_back(shader.define);
        options.dualSourceBlending = shader.dualSourceBlending;
        const ShaderCode code =
            ShaderCompile::compileFromMemory(path.c_str(), source, "main", target.c_str(), options);
        // An exact text comparison, so an embedded shader that no longer matches its source file
        // or the current compiler fails here. The reflections are compared by counts only.
        EXPECT_EQ(code.glsl, embedded.glsl);
        EXPECT_EQ(code.reflection.inputs.size(), embedded.reflection.inputs.size());
        EXPECT_EQ(code.reflection.constantBuffers.size(), embedded.reflection.constantBuffers.size());
        EXPECT_EQ(code.reflection.textureUnits.size(), embedded.reflection.textureUnits.size());
    }
}

// Script shaders compile on worker threads.
TEST(ShaderCompileTest, CompilesOnSeveralThreadsAtOnce) {
    const LayoutShader s = makeLayoutShader(layoutCases()[2]);
    const ShaderCode expected = ShaderCompile::compileFromMemory("layout.hlsl", s.source, "main", "ps_5_0");
    // Sized before the threads start, so that the references they hold to its elements stay valid.
    std::vector<std::string> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        // Each thread writes only its own element and merely reads the shared shader, so no lock
        // is needed around the strings.
        threads.emplace_back([&] {
            // Five rounds make it more likely that the compilations really overlap. Only the
            // result of the last one is kept.
            for (int i = 0; i < 5; ++i)
                result = ShaderCompile::compileFromMemory("layout.hlsl", s.source, "main", "ps_5_0").glsl;
        });
    }
    // All threads must have finished before the results are read.
    for (auto& thread : threads)
        thread.join();
    for (const auto& result : results)
        EXPECT_EQ(result, expected.glsl);
}

// ---- the GLSL in a real driver --------------------------------------------------------------------

// A throwaway GL 4.5 core context on EGL's surfaceless platform, made current on the test thread.
class GlContext {
public:
    // The context is created on the first call and then shared by all GL tests. A failed attempt
    // is remembered as null, so later tests skip at once. It is current only on the thread that
    // made that first call.
    static GlContext* get() {
        static std::unique_ptr<GlContext> context = create();
        return context.get();
    }

    ~GlContext() {
        // The context is released first, because EGL puts off destroying one that is still
        // current.
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(display_, context_);
        eglTerminate(display_);
    }

private:
    static std::unique_ptr<GlContext> create() {
        // The surfaceless platform needs neither a window system nor a window, so these tests can
        // run on a headless machine.
        EGLDisplay display =
            eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
            return nullptr;
        // EGL starts out with OpenGL ES as the current API, so without this call the context
        // created below would not be a desktop GL one.
        eglBindAPI(EGL_OPENGL_API);
        const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     4,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     5,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                     EGL_NONE};
        // No config is chosen because there is no surface to match. The tests draw into
        // framebuffer objects or write images.
        EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
        if (context == EGL_NO_CONTEXT || !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
            return nullptr;
        // The constructor is private, so std::make_unique cannot reach it. The object is made only
        // after everything has succeeded, which means the destructor always has a valid display
        // and context.
        auto gl = std::unique_ptr<GlContext>(new GlContext);
        gl->display_ = display;
        gl->context_ = context;
        return gl;
    }

    GlContext() = default;
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLContext context_ = EGL_NO_CONTEXT;
};

#define REQUIRE_GL()                                                                                         \
    do {                                                                                                     \
        if (GlContext::get() == nullptr)                                                                     \
            GTEST_SKIP() << "no OpenGL 4.5 context on EGL's surfaceless platform";                           \
    } while (false)

// Empty when it compiled, else the driver's log.
std::string compileLog(GLuint shader) {
    // Callers join or test the returned string, so "empty" has to mean success and nothing else.
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return {};
    char log[4096] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    // A driver may fail without writing a log. The fallback text keeps the result non-empty in
    // that case.
    return log[0] ? log : "compile failed";
}

struct Program {
    // Owned by this struct and deleted with it, so a Program is passed by reference and must not
    // be copied. It has to go out of scope while the GL context is current.
    GLuint id = 0;
    // Stays empty when the program compiled and linked; build() fills it otherwise.
    std::string log;
    ~Program() { glDeleteProgram(id); }
};

// Pixel shaders get a vertex shader drawing a full-screen triangle and writing zero to each of their
// located inputs; compute shaders stand alone.
void build(Program& program, GLenum stage, const std::string& glsl,
           const std::vector<ShaderParameter>& inputs = {}) {
    // Collects the declarations and the assignments of the generated vertex shader side by side,
    // one of each for every input that has a location.
    std::ostringstream outputs, body;
    for (const auto& input : inputs) {
        // Inputs without a location are not passed from the vertex shader, so there is nothing to
        // declare for them.
        if (input.location < 0)
            continue;
        const char* scalarType = input.type == ShaderBaseType::Int    ? "int"
                                 : input.type == ShaderBaseType::UInt ? "uint"
                                                                      : "float";
        const char* vectorType = input.type == ShaderBaseType::Int    ? "ivec"
                                 : input.type == ShaderBaseType::UInt ? "uvec"
                                                                      : "vec";
        std::ostringstream type;
        // GLSL has no one-component vector type, so a single component needs the scalar name.
        if (input.components == 1)
            type << scalarType;
        else
            type << vectorType << input.components;
        // Stages are matched by location, so the generated names do not have to agree with those
        // in the pixel shader.
        outputs << "layout(location = " << input.location << ") out " << type.str() << " v" << input.location
                << ";\n";
        body << "    v" << input.location << " = " << type.str() << "(0);\n";
    }
    // Vertex ids 0, 1 and 2 give p = (0,0), (2,0) and (0,2), hence clip positions (-1,-1), (3,-1)
    // and (-1,3). This one triangle covers the whole viewport and needs no vertex buffer.
    const std::string vertex = "#version 450\n" + outputs.str() +
                               "void main() {\n"
                               "    vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);\n"
                               "    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);\n" +
                               body.str() + "}\n";
    program.id = glCreateProgram();
    std::vector<GLuint> shaders;
    auto add = [&](GLenum type, const char* text) {
        GLuint shader = glCreateShader(type);
        glShaderSource(shader, 1, &text, nullptr);
        glCompileShader(shader);
        // Appends, so a failure in either shader is kept and prevents the link below.
        program.log += compileLog(shader);
        glAttachShader(program.id, shader);
        shaders.push_back(shader);
    };
    add(stage, glsl.c_str());
    // The text is generated in any case but compiled only for pixel shaders. Vertex and compute
    // shaders are linked alone.
    if (stage == GL_FRAGMENT_SHADER)
        add(GL_VERTEX_SHADER, vertex.c_str());
    if (program.log.empty()) {
        glLinkProgram(program.id);
        GLint ok = 0;
        glGetProgramiv(program.id, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[4096] = {};
            glGetProgramInfoLog(program.id, sizeof log, nullptr, log);
            // The prefix makes the log non-empty even if the driver gives no reason.
            program.log = std::string("link: ") + log;
        }
    }
    // Attached shaders are only marked for deletion here and go away together with the program.
    for (GLuint shader : shaders)
        glDeleteShader(shader);
}

GLenum glStage(ShaderStage stage) {
    switch (stage) {
    case ShaderStage::Vertex:
        return GL_VERTEX_SHADER;
    case ShaderStage::Compute:
        return GL_COMPUTE_SHADER;
    case ShaderStage::Pixel:
        // Leaves the switch so that the function ends in a return on every path.
        break;
    }
    return GL_FRAGMENT_SHADER;
}

TEST(BuiltInShaderTest, EveryShaderCompilesInTheDriver) {
    // GTEST_SKIP returns from the function it is written in, so the macro belongs in the test body
    // itself, ahead of the first GL call.
    REQUIRE_GL();
    for (const BuiltInShader& shader : builtInShaders()) {
        const ShaderCode& code = shader.code();
        Program program;
        // The reflected inputs are passed on so that a pixel shader finds a matching output for
        // each of its varyings when it is linked.
        build(program, glStage(code.reflection.stage), code.glsl, code.reflection.inputs);
        EXPECT_EQ(program.log, "") << shader.name << "\n" << code.glsl;
    }
}

TEST(ShaderCompileTest, DualSourceOutputLinks) {
    REQUIRE_GL();
    const char* source = "struct Out { float4 color : SV_Target0; float4 blend : SV_Target1; };\n"
                         "Out main(float4 p : SV_Position) { Out o; o.color = 1; o.blend = 0.5; return o; }";
    ShaderCompileOptions options;
    options.dualSourceBlending = true;
    const ShaderCode code = ShaderCompile::compileFromMemory("dual.hlsl", source, "main", "ps_5_0", options);
    Program program;
    build(program, GL_FRAGMENT_SHADER, code.glsl);
    ASSERT_EQ(program.log, "") << code.glsl;
    // Asks the linked program and not the GLSL text: location 0 with index 1 is the second blend
    // source of the first target.
    EXPECT_EQ(glGetProgramResourceLocation(program.id, GL_PROGRAM_OUTPUT, "_entryPointOutput_blend"), 0);
    EXPECT_EQ(glGetProgramResourceLocationIndex(program.id, GL_PROGRAM_OUTPUT, "_entryPointOutput_blend"), 1);
}

// The host's side of a constant buffer, written from reflection only: the HLSL-packed bytes, then a
// uniform buffer, or for plain uniforms one glProgramUniform call per member.
void writeConstants(const ShaderConstantBuffer& buffer, const LayoutShader& s,
                    std::vector<std::byte>& bytes) {
    // Zeroing the whole buffer gives the padding a known value, so a shader that reads a wrong
    // offset tends to show 0, which no probe value uses.
    bytes.assign(buffer.size, std::byte{0});
    for (size_t leafIndex = 0; leafIndex < s.leaves.size(); ++leafIndex) {
        // Dereferenced unchecked: every leaf of the model must exist in the reflection, which is
        // what ReflectsHlslPacking asserts for the same cases.
        const ShaderConstantMember& m = *buffer.findMember(s.leaves[leafIndex].name);
        for (uint32_t k = 0; k < std::max(m.arrayCount, 1u); ++k) {
            for (uint32_t r = 0; r < m.rows; ++r) {
                for (uint32_t c = 0; c < m.columns; ++c) {
                    const float value = probeValue(leafIndex, k, r, c);
                    // The offset comes from the reflection and not from the model, because this
                    // function stands in for real host code.
                    const uint32_t at = m.elementOffset(k, r, c);
                    if (m.type == ShaderBaseType::Float) {
                        std::memcpy(&bytes[at], &value, 4);
                    } else {
                        // Also serves unsigned members, since these small positive values have the
                        // same bits as int32_t and uint32_t.
                        const int32_t i = static_cast<int32_t>(value);
                        std::memcpy(&bytes[at], &i, 4);
                    }
                }
            }
        }
    }
}

void uploadPlainMember(GLuint program, const ShaderConstantMember& m, const std::vector<std::byte>& bytes) {
    // The location is -1 when the linked program has no active uniform with this name, for example
    // because the driver removed an unused one.
    const GLint location = glGetUniformLocation(program, m.uniformName.c_str());
    ASSERT_NE(location, -1) << m.uniformName;
    // HLSL rows in order: a GLSL matrix is the HLSL one transposed, so this is its column-major form.
    std::vector<uint32_t> words;
    const uint32_t count = std::max(m.arrayCount, 1u);
    for (uint32_t k = 0; k < count; ++k) {
        for (uint32_t r = 0; r < m.rows; ++r) {
            for (uint32_t c = 0; c < m.columns; ++c) {
                uint32_t word = 0;
                // Copies raw 32-bit words and leaves out the register padding, because the
                // glProgramUniform calls expect array elements and matrix columns packed tightly.
                std::memcpy(&word, &bytes[m.elementOffset(k, r, c)], 4);
                words.push_back(word);
            }
        }
    }
    // Three views of the same words. The member's type decides below which one is used.
    const auto* f = reinterpret_cast<const GLfloat*>(words.data());
    const auto* i = reinterpret_cast<const GLint*>(words.data());
    const auto* u = reinterpret_cast<const GLuint*>(words.data());
    const GLsizei n = static_cast<GLsizei>(count);
    if (m.rows > 1) {
        // Only floating-point matrix uploads are provided in the switch below.
        ASSERT_EQ(m.type, ShaderBaseType::Float);
        // The key is rows followed by columns, so 2 rows of 3 give 23. GL names matrices by
        // columns first, and the HLSL rows are the GLSL columns, so 23 goes to Matrix2x3. GL_FALSE
        // is right because the words are already in column order.
        switch (m.rows * 10 + m.columns) {
        case 22:
            glProgramUniformMatrix2fv(program, location, n, GL_FALSE, f);
            break;
        case 23:
            glProgramUniformMatrix2x3fv(program, location, n, GL_FALSE, f);
            break;
        case 24:
            glProgramUniformMatrix2x4fv(program, location, n, GL_FALSE, f);
            break;
        case 32:
            glProgramUniformMatrix3x2fv(program, location, n, GL_FALSE, f);
            break;
        case 33:
            glProgramUniformMatrix3fv(program, location, n, GL_FALSE, f);
            break;
        case 34:
            glProgramUniformMatrix3x4fv(program, location, n, GL_FALSE, f);
            break;
        case 42:
            glProgramUniformMatrix4x2fv(program, location, n, GL_FALSE, f);
            break;
        case 43:
            glProgramUniformMatrix4x3fv(program, location, n, GL_FALSE, f);
            break;
        case 44:
            glProgramUniformMatrix4fv(program, location, n, GL_FALSE, f);
            break;
        default:
            FAIL() << m.name;
        }
        return;
    }
    // The number of components selects the function and n is the number of array elements, 1 for a
    // plain member.
    switch (m.type) {
    case ShaderBaseType::Float:
        (m.columns == 1   ? glProgramUniform1fv
         : m.columns == 2 ? glProgramUniform2fv
         : m.columns == 3 ? glProgramUniform3fv
                          : glProgramUniform4fv)(program, location, n, f);
        break;
    case ShaderBaseType::Int:
        (m.columns == 1   ? glProgramUniform1iv
         : m.columns == 2 ? glProgramUniform2iv
         : m.columns == 3 ? glProgramUniform3iv
                          : glProgramUniform4iv)(program, location, n, i);
        break;
    default:
        (m.columns == 1   ? glProgramUniform1uiv
         : m.columns == 2 ? glProgramUniform2uiv
         : m.columns == 3 ? glProgramUniform3uiv
                          : glProgramUniform4uiv)(program, location, n, u);
        break;
    }
}

// A suite of its own, so that skipping for lack of a driver leaves the reflection checks
// untouched.
class ShaderCompileLayoutInDriver : public ::testing::TestWithParam<LayoutCase> {};

// The full round trip: constants are written through reflection, the shader returns them one probe
// per pixel, and the pixels are compared with the values written. An error in reflection, upload
// or the generated GLSL shows up as a wrong pixel.
TEST_P(ShaderCompileLayoutInDriver, ShaderReadsWhatTheHostWrote) {
    REQUIRE_GL();
    const LayoutShader s = makeLayoutShader(GetParam());
    // Each batch gets its own shader and program over the same constants. The 82 probes of the
    // LightBlock case are drawn in two rounds, starting at 0 and 64.
    for (size_t first = 0; first < s.probes.size(); first += kProbesPerShader) {
        SCOPED_TRACE(first);
        const ShaderCode code =
            ShaderCompile::compileFromMemory("layout.hlsl", probeSource(s, first), "main", "ps_5_0");
        const ShaderConstantBuffer& buffer = *code.reflection.findConstantBuffer("Params");
        Program program;
        build(program, GL_FRAGMENT_SHADER, code.glsl);
        ASSERT_EQ(program.log, "") << code.glsl;

        std::vector<std::byte> bytes;
        writeConstants(buffer, s, bytes);
        GLuint ubo = 0;
        if (buffer.plainUniforms) {
            for (const auto& member : buffer.members)
                uploadPlainMember(program.id, member, bytes);
        } else {
            GLint blockSize = 0;
            // Index 0 is enough because Params is the only uniform block in the shader.
            glGetActiveUniformBlockiv(program.id, 0, GL_UNIFORM_BLOCK_DATA_SIZE, &blockSize);
            // The driver may pad the block beyond the size given by reflection, but it must not be
            // smaller.
            EXPECT_GE(blockSize, static_cast<GLint>(buffer.glslSize));
            // The compiled block keeps its own offsets: the HLSL bytes go through the copy plan.
            std::vector<std::byte> block(std::max<size_t>(buffer.glslSize, static_cast<size_t>(blockSize)));
            // The destination is as large as the bigger of the two sizes, so the buffer covers the
            // whole block that the driver expects, with zeros in whatever the copy does not fill.
            buffer.toGlsl(bytes, block);
            glCreateBuffers(1, &ubo);
            glNamedBufferData(ubo, static_cast<GLsizeiptr>(block.size()), block.data(), GL_STATIC_DRAW);
            glBindBufferBase(GL_UNIFORM_BUFFER, buffer.binding, ubo);
        }

        const GLsizei width = kProbeRow;
        // Rounded up to whole rows: (64 + 15) / 16 = 4, so the target is 16 by 4 pixels for every
        // batch, including a short one.
        const GLsizei height = static_cast<GLsizei>((kProbesPerShader + kProbeRow - 1) / kProbeRow);
        GLuint texture = 0, framebuffer = 0, vertexArray = 0;
        glCreateTextures(GL_TEXTURE_2D, 1, &texture);
        // A 32-bit float format returns the probe values exactly. A normalised format would clamp
        // them to 1.
        glTextureStorage2D(texture, 1, GL_RGBA32F, width, height);
        glCreateFramebuffers(1, &framebuffer);
        glNamedFramebufferTexture(framebuffer, GL_COLOR_ATTACHMENT0, texture, 0);
        // The core profile refuses to draw without a vertex array bound, even though the vertex
        // shader reads no attributes.
        glCreateVertexArrays(1, &vertexArray);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glViewport(0, 0, width, height);
        glUseProgram(program.id);
        glBindVertexArray(vertexArray);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        std::vector<float> pixels(4 * static_cast<size_t>(width * height));
        // The read-back waits for the draw to finish. The first row returned is the one at y = 0,
        // so the order of pixels is the order of probes.
        glGetTextureImage(texture, 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(pixels.size() * sizeof(float)),
                          pixels.data());
        // GL keeps an error until it is asked for, so this single check covers the calls before
        // it.
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

        for (size_t i = first; i < std::min(s.probes.size(), first + kProbesPerShader); ++i) {
            const Probe& p = s.probes[i];
            // p.leaf points into s.leaves, so the difference is the same index that
            // writeConstants() used for the value.
            const size_t leafIndex = static_cast<size_t>(p.leaf - s.leaves.data());
            for (uint32_t c = 0; c < 4; ++c) {
                // Components past the leaf's width were filled with zero by leafExpression().
                const float expected =
                    c < p.leaf->field->columns ? probeValue(leafIndex, p.element, p.row, c) : 0.0f;
                EXPECT_EQ(pixels[4 * (i - first) + c], expected)
                    << p.leaf->name << "[" << p.element << "] row " << p.row << " component " << c;
            }
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &texture);
        // Still 0 when the constants went up as plain uniforms. GL ignores that name on deletion.
        glDeleteBuffers(1, &ubo);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShaderCompileLayoutInDriver, ::testing::ValuesIn(layoutCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A compute shader reading a texture by Load and a constant buffer, writing an image.
TEST(ShaderCompileTest, ComputeShaderRunsWithReflectedBindings) {
    REQUIRE_GL();
    const char* source = "cbuffer Params : register(b1) { float4 scale; uint2 size; };\n"
                         "Texture2D<float4> source : register(t2);\n"
                         "RWTexture2D<float4> target : register(u1);\n"
                         "[numthreads(4, 4, 1)] void main(uint3 id : SV_DispatchThreadID) {\n"
                         "    if (any(id.xy >= size)) return;\n"
                         "    target[id.xy] = source.Load(int3(id.xy, 0)) * scale;\n"
                         "}\n";
    const ShaderCode code = ShaderCompile::compileFromMemory("compute.hlsl", source, "main", "cs_5_0");
    const ShaderReflection& r = code.reflection;
    Program program;
    build(program, GL_COMPUTE_SHADER, code.glsl);
    ASSERT_EQ(program.log, "") << code.glsl;
    ASSERT_EQ(r.textureUnits.size(), 1u);
    ASSERT_EQ(r.images.size(), 1u);
    const ShaderConstantBuffer* params = r.findConstantBuffer("Params");
    ASSERT_NE(params, nullptr);
    // The upload below is a uniform buffer, so a block has to be present.
    ASSERT_FALSE(params->plainUniforms);

    constexpr int kSize = 8;
    std::vector<float> input(4 * kSize * kSize);
    // The values run from 0 to 6, and a period of 7 against 4 channels makes neighbouring texels
    // differ. Multiplied by at most 5 they reach 30, which a 16-bit float still holds exactly.
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<float>(i % 7);
    GLuint textures[2] = {};
    glCreateTextures(GL_TEXTURE_2D, 2, textures);
    glTextureStorage2D(textures[0], 1, GL_RGBA32F, kSize, kSize);
    glTextureSubImage2D(textures[0], 0, 0, 0, kSize, kSize, GL_RGBA, GL_FLOAT, input.data());
    // The storage uses the reflected format, so it matches the format declared in the shader and
    // the one passed to glBindImageTexture.
    glTextureStorage2D(textures[1], 1, r.images[0].format, kSize, kSize);

    std::vector<std::byte> bytes(params->size);
    const float scale[4] = {2, 3, 4, 5};
    const uint32_t size[2] = {kSize, kSize - 2}; // the last two rows stay untouched
    const ShaderConstantMember& scaleMember = *params->findMember("scale");
    const ShaderConstantMember& sizeMember = *params->findMember("size");
    // The constants are placed by reflected offsets, one component at a time, as a host without a
    // matching C++ struct would do it.
    for (uint32_t c = 0; c < 4; ++c)
        std::memcpy(&bytes[scaleMember.elementOffset(0, 0, c)], &scale[c], 4);
    for (uint32_t c = 0; c < 2; ++c)
        std::memcpy(&bytes[sizeMember.elementOffset(0, 0, c)], &size[c], 4);
    GLuint ubo = 0;
    glCreateBuffers(1, &ubo);
    // The HLSL bytes are uploaded as they are, without toGlsl(). That works because both packing
    // rules put a float4 at 0 and the uint2 after it at 16.
    glNamedBufferData(ubo, static_cast<GLsizeiptr>(bytes.size()), bytes.data(), GL_STATIC_DRAW);

    glUseProgram(program.id);
    glBindBufferBase(GL_UNIFORM_BUFFER, params->binding, ubo);
    glBindTextureUnit(r.textureUnits[0].unit, textures[0]);
    glBindImageTexture(r.images[0].binding, textures[1], 0, GL_FALSE, 0, GL_WRITE_ONLY, r.images[0].format);
    // Two groups of 4 in each direction cover the 8 by 8 texels. kSize must stay a multiple of the
    // group size, since the division would otherwise drop the remainder.
    glDispatchCompute(kSize / r.threadGroupSize[0], kSize / r.threadGroupSize[1], 1);
    // Image writes from a shader are not ordered against later reads by themselves. This bit makes
    // them visible to the texture read-back below.
    glMemoryBarrier(GL_TEXTURE_UPDATE_BARRIER_BIT);
    // Prefilled with -1, which the shader cannot produce here, so a read-back that delivers
    // nothing is noticed.
    std::vector<float> output(input.size(), -1.0f);
    glGetTextureImage(textures[1], 0, GL_RGBA, GL_FLOAT, static_cast<GLsizei>(output.size() * sizeof(float)),
                      output.data());
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // Stops before the last two rows. The shader returns early there and the texture was never
    // initialised, so their contents are undefined.
    for (int y = 0; y < kSize - 2; ++y) {
        for (int x = 0; x < kSize; ++x) {
            for (int c = 0; c < 4; ++c) {
                const size_t at = 4 * (y * kSize + x) + c;
                // Stops at the first wrong value, where 192 separate failures could otherwise be
                // reported.
                ASSERT_EQ(output[at], input[at] * scale[c]) << x << "," << y << " component " << c;
            }
        }
    }
    glDeleteBuffers(1, &ubo);
    glDeleteTextures(2, textures);
}

} // namespace
