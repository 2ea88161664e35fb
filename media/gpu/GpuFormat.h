#pragma once

// The pixel formats of GPU textures: DXGI format numbers, as the rest of the program names formats,
// mapped once to what GL allocates and how pixels go in and out.
//
// Every texture of a format is allocated with `internalFormat` (also its image-unit format when bound
// as an unordered-access view) and sampled through `swizzle`. Pixels go in and come out in the DXGI
// layout: `uploadFormat`/`uploadType` describe the bytes GL takes (after the upload conversion), and
// `readFormat`/`readType` the bytes GL gives back, which the read-back conversion turns into the DXGI
// layout. Where GL has the format itself both conversions are Direct.
//
// Formats GL does not have or cannot render everywhere:
// - R16G16B16A16_SNORM (13, YC48): signed-normalised targets are optional in GL, so the texture is
//   RGBA32F, which holds every value v / 32767 exactly. Uploads hand GL signed shorts (GL normalises
//   them as max(v / 32767, -1)); read-back takes floats and converts each as
//   round(clamp(f, -1, 1) * 32767), ties away from zero, NaN as 0. Values outside [-1, 1] survive
//   in the texture until read back (a signed-normalised target would clamp them when written).
// - A8_UNORM (65): core GL has no alpha-only format, and a shader's alpha must land in the target's
//   alpha (which a one-channel red texture would not give), so the texture is RGBA8 sampled as
//   (0, 0, 0, a); uploads expand each byte a to (0, 0, 0, a), read-back keeps byte 3 of each texel.
// - B8G8R8X8_UNORM (88): RGBA8 sampled with alpha 1; read-back writes 255 into every X byte.
// - G8R8_G8B8_UNORM (69) and YUY2 (107): GL has no packed 4:2:2 format. Each pair of pixels
//   (bytes G0 R G1 B, i.e. Y0 Cb Y1 Cr) is expanded on upload to two RGBA8 texels (R, G0, B, 255) and
//   (R, G1, B, 255), so a shader samples (Cb, Y, Cr, 1) per pixel; read-back packs each pair again from
//   its two texels, taking R and B from the first. Columns and widths are even, except that an odd
//   width may end at the right edge (its last pair holds one pixel, Y1 repeating Y0). Not renderable.
//
// Threads: the table and the row conversions are constant and run anywhere. The texture functions
// use the calling thread's context of the GPU device, which they make current.
// Ownership: createTexture2D hands the caller the texture it made.

#include "media/gpu/GlObject.h"

#include <epoxy/gl.h>

#include <cstdint>
#include <vector>

namespace Media {

enum class UploadConversion : uint8_t {
    Direct,
    AlphaToRgba8,   // a -> (0, 0, 0, a)
    ExpandG8R8G8B8, // G0 R G1 B -> (R, G0, B, 255), (R, G1, B, 255)
};

enum class ReadBackConversion : uint8_t {
    Direct,
    FloatToSnorm16, // RGBA floats -> round(clamp(f, -1, 1) * 32767)
    AlphaFromRgba8, // (r, g, b, a) -> a
    OpaqueAlpha,    // B G R X with X = 255
    PackG8R8G8B8,   // (R, G0, B, _), (_, G1, _, _) -> G0 R G1 B
};

struct GpuFormat {
    uint32_t dxgi;
    const char* name; // "DXGI_FORMAT_..."
    GLenum internalFormat;
    GLenum uploadFormat;
    GLenum uploadType;
    uint32_t bytesPerPixel; // of the DXGI layout
    // The texture can be a render target and an unordered-access view.
    bool renderable;
    UploadConversion upload;
    GLenum readFormat;
    GLenum readType;
    uint32_t readBytesPerPixel; // of what GL gives back
    ReadBackConversion readBack;
    GLenum swizzle[4];
};

// clang-format off
inline constexpr GpuFormat kGpuFormats[] = {
    //  DXGI  name                                    storage        upload format / type                     bytes renderable upload conversion                read format / type                     bytes read-back conversion               swizzle
    {   2, "DXGI_FORMAT_R32G32B32A32_FLOAT",  GL_RGBA32F,    GL_RGBA, GL_FLOAT,                           16, true,  UploadConversion::Direct,         GL_RGBA, GL_FLOAT,                           16, ReadBackConversion::Direct,         {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {  10, "DXGI_FORMAT_R16G16B16A16_FLOAT",  GL_RGBA16F,    GL_RGBA, GL_HALF_FLOAT,                       8, true,  UploadConversion::Direct,         GL_RGBA, GL_HALF_FLOAT,                       8, ReadBackConversion::Direct,         {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {  11, "DXGI_FORMAT_R16G16B16A16_UNORM",  GL_RGBA16,     GL_RGBA, GL_UNSIGNED_SHORT,                   8, true,  UploadConversion::Direct,         GL_RGBA, GL_UNSIGNED_SHORT,                   8, ReadBackConversion::Direct,         {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {  13, "DXGI_FORMAT_R16G16B16A16_SNORM",  GL_RGBA32F,    GL_RGBA, GL_SHORT,                            8, true,  UploadConversion::Direct,         GL_RGBA, GL_FLOAT,                           16, ReadBackConversion::FloatToSnorm16, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {  16, "DXGI_FORMAT_R32G32_FLOAT",        GL_RG32F,      GL_RG,   GL_FLOAT,                            8, true,  UploadConversion::Direct,         GL_RG,   GL_FLOAT,                            8, ReadBackConversion::Direct,         {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {  24, "DXGI_FORMAT_R10G10B10A2_UNORM",   GL_RGB10_A2,   GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV,      4, true,  UploadConversion::Direct,         GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV,      4, ReadBackConversion::Direct,         {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {  28, "DXGI_FORMAT_R8G8B8A8_UNORM",      GL_RGBA8,      GL_RGBA, GL_UNSIGNED_BYTE,                    4, true,  UploadConversion::Direct,         GL_RGBA, GL_UNSIGNED_BYTE,                    4, ReadBackConversion::Direct,         {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {  41, "DXGI_FORMAT_R32_FLOAT",           GL_R32F,       GL_RED,  GL_FLOAT,                            4, true,  UploadConversion::Direct,         GL_RED,  GL_FLOAT,                            4, ReadBackConversion::Direct,         {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {  49, "DXGI_FORMAT_R8G8_UNORM",          GL_RG8,        GL_RG,   GL_UNSIGNED_BYTE,                    2, true,  UploadConversion::Direct,         GL_RG,   GL_UNSIGNED_BYTE,                    2, ReadBackConversion::Direct,         {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {  54, "DXGI_FORMAT_R16_FLOAT",           GL_R16F,       GL_RED,  GL_HALF_FLOAT,                       2, true,  UploadConversion::Direct,         GL_RED,  GL_HALF_FLOAT,                       2, ReadBackConversion::Direct,         {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {  61, "DXGI_FORMAT_R8_UNORM",            GL_R8,         GL_RED,  GL_UNSIGNED_BYTE,                    1, true,  UploadConversion::Direct,         GL_RED,  GL_UNSIGNED_BYTE,                    1, ReadBackConversion::Direct,         {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {  65, "DXGI_FORMAT_A8_UNORM",            GL_RGBA8,      GL_RGBA, GL_UNSIGNED_BYTE,                    1, true,  UploadConversion::AlphaToRgba8,   GL_RGBA, GL_UNSIGNED_BYTE,                    4, ReadBackConversion::AlphaFromRgba8, {GL_ZERO, GL_ZERO, GL_ZERO, GL_ALPHA}},
    {  69, "DXGI_FORMAT_G8R8_G8B8_UNORM",     GL_RGBA8,      GL_RGBA, GL_UNSIGNED_BYTE,                    2, false, UploadConversion::ExpandG8R8G8B8, GL_RGBA, GL_UNSIGNED_BYTE,                    4, ReadBackConversion::PackG8R8G8B8,   {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {  87, "DXGI_FORMAT_B8G8R8A8_UNORM",      GL_RGBA8,      GL_BGRA, GL_UNSIGNED_BYTE,                    4, true,  UploadConversion::Direct,         GL_BGRA, GL_UNSIGNED_BYTE,                    4, ReadBackConversion::Direct,         {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
    {  88, "DXGI_FORMAT_B8G8R8X8_UNORM",      GL_RGBA8,      GL_BGRA, GL_UNSIGNED_BYTE,                    4, true,  UploadConversion::Direct,         GL_BGRA, GL_UNSIGNED_BYTE,                    4, ReadBackConversion::OpaqueAlpha,    {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}},
    { 107, "DXGI_FORMAT_YUY2",                GL_RGBA8,      GL_RGBA, GL_UNSIGNED_BYTE,                    2, false, UploadConversion::ExpandG8R8G8B8, GL_RGBA, GL_UNSIGNED_BYTE,                    4, ReadBackConversion::PackG8R8G8B8,   {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}},
};
// clang-format on

// The table row of a DXGI format, or null.
constexpr const GpuFormat* findGpuFormat(uint32_t dxgi) {
    for (const GpuFormat& format : kGpuFormats) {
        if (format.dxgi == dxgi)
            return &format;
    }
    return nullptr;
}

// Bytes of `width` pixels in the DXGI layout.
constexpr uint32_t dxgiRowBytes(const GpuFormat& format, uint32_t width) {
    if (format.upload == UploadConversion::ExpandG8R8G8B8)
        return (width + 1) / 2 * 4;
    return width * format.bytesPerPixel;
}

// One row of `width` pixels: DXGI layout -> what GL takes (uploadFormat/uploadType), and what GL gives
// (readFormat/readType) -> DXGI layout. For Direct rows both are plain copies.
void convertUploadRow(const GpuFormat& format, const void* source, void* destination, uint32_t width);
void convertReadBackRow(const GpuFormat& format, const void* source, void* destination, uint32_t width);

// Allocates a texture of one mip level (a multisampled one when sampleCount > 1) with the format's
// storage and swizzle. Returns 0, or the GL error code with `texture` left empty.
uint32_t createTexture2D(const GpuFormat& format, uint32_t width, uint32_t height, uint32_t sampleCount,
                         GlTexture& texture);
// Writes a rectangle of level 0 from rows in the DXGI layout, `rowPitch` bytes apart. Rows that need
// converting go through `scratch` when given (kept by callers that upload every frame), else through
// memory made for the call. Returns 0 or the GL error code.
uint32_t uploadPixels(GLuint texture, const GpuFormat& format, uint32_t x, uint32_t y, uint32_t width,
                      uint32_t height, const void* pixels, uint32_t rowPitch,
                      std::vector<uint8_t>* scratch = nullptr);
// Reads a rectangle of level 0 into rows in the DXGI layout, `rowPitch` bytes apart. A texture written
// on another thread needs that thread's fence first. Returns 0 or the GL error code.
uint32_t readPixels(GLuint texture, const GpuFormat& format, uint32_t x, uint32_t y, uint32_t width,
                    uint32_t height, void* pixels, uint32_t rowPitch);

} // namespace Media
