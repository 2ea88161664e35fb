/*
 * Turns rows between the DXGI byte layout and the layout GL takes or returns, and creates, fills
 * and reads textures through GL's direct state access calls. The conversion chosen in a format's
 * table row decides the path: a Direct format with a fitting row pitch goes straight between GL
 * and the caller's memory, the others pass through a temporary block, converted row by row. The
 * three texture functions make the context current first, then drop stale GL errors, do their work
 * and return the first new error, 0 meaning success.
 */
#include "media/gpu/GpuFormat.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace Media {
namespace {

// NaN is tested first because clamp would pass it on and lround has no defined result for it. The
// product is formed in double, where it is exact, so 0.5 gives 16383.5 and rounds to 16384. The
// lowest result is -32767; -32768 never comes out.
int16_t floatToSnorm16(float value) {
    if (std::isnan(value))
        return 0;
    value = std::clamp(value, -1.0f, 1.0f);
    return static_cast<int16_t>(std::lround(static_cast<double>(value) * 32767.0));
}

bool isIdentity(const GLenum (&swizzle)[4]) {
    return swizzle[0] == GL_RED && swizzle[1] == GL_GREEN && swizzle[2] == GL_BLUE && swizzle[3] == GL_ALPHA;
}

// Errors left by earlier calls must not be charged to the next one.
void drainErrors() {
    while (glGetError() != GL_NO_ERROR) {
    }
}

// The first error raised since drainErrors, as the code a failure reports.
uint32_t takeError() {
    GLenum error = glGetError();
    if (error != GL_NO_ERROR)
        drainErrors();
    return error;
}

// What GL takes or gives for `width` pixels after conversion.
uint32_t convertedRowBytes(GLenum type, GLenum glFormat, uint32_t width) {
    // GL_BGRA counts as four channels along with GL_RGBA.
    uint32_t channels = glFormat == GL_RED ? 1 : glFormat == GL_RG ? 2 : 4;
    uint32_t size = 1;
    switch (type) {
    case GL_FLOAT:
        size = 4;
        break;
    case GL_HALF_FLOAT:
    case GL_SHORT:
    case GL_UNSIGNED_SHORT:
        size = 2;
        break;
    case GL_UNSIGNED_INT_2_10_10_10_REV:
        // All four channels share one 32-bit word here, so the channel count must not multiply the
        // size.
        return width * 4;
    default:
        break;
    }
    return width * channels * size;
}

} // namespace

void convertUploadRow(const GpuFormat& format, const void* source, void* destination, uint32_t width) {
    auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    switch (format.upload) {
    case UploadConversion::Direct:
        std::memcpy(out, in, dxgiRowBytes(format, width));
        break;
    case UploadConversion::AlphaToRgba8:
        for (uint32_t i = 0; i < width; ++i) {
            out[4 * i + 0] = 0;
            out[4 * i + 1] = 0;
            out[4 * i + 2] = 0;
            out[4 * i + 3] = in[i];
        }
        break;
    case UploadConversion::ExpandG8R8G8B8:
        for (uint32_t i = 0; i < width; ++i) {
            // Integer division picks the pair: pixels 2 and 3 both read bytes 4 to 7. An odd width
            // therefore still needs its last pair complete in the source. Bytes 10 20 30 40 become
            // texels (20, 10, 40, 255) and (20, 30, 40, 255).
            const uint8_t* pair = in + i / 2 * 4;
            uint8_t* texel = out + 4 * i;
            texel[0] = pair[1];
            texel[1] = pair[i % 2 == 0 ? 0 : 2];
            texel[2] = pair[3];
            texel[3] = 255;
        }
        break;
    }
}

void convertReadBackRow(const GpuFormat& format, const void* source, void* destination, uint32_t width) {
    auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    switch (format.readBack) {
    case ReadBackConversion::Direct:
        std::memcpy(out, in, dxgiRowBytes(format, width));
        break;
    case ReadBackConversion::FloatToSnorm16:
        // Counts channels, not pixels: four bytes in, two bytes out. memcpy is used because the
        // byte pointers promise no alignment.
        for (uint32_t i = 0; i < width * 4; ++i) {
            float value;
            std::memcpy(&value, in + 4 * i, 4);
            int16_t snorm = floatToSnorm16(value);
            std::memcpy(out + 2 * i, &snorm, 2);
        }
        break;
    case ReadBackConversion::AlphaFromRgba8:
        for (uint32_t i = 0; i < width; ++i)
            out[i] = in[4 * i + 3];
        break;
    case ReadBackConversion::OpaqueAlpha:
        // Whole pixels with the fourth byte set: the loop vectorises.
        for (uint32_t i = 0; i < width; ++i) {
            uint32_t pixel;
            std::memcpy(&pixel, in + 4 * i, 4);
            // The mask's top byte is the fourth byte in memory on a little-endian machine: bytes
            // 01 02 03 00 load as 0x00030201 and are stored as 01 02 03 FF.
            pixel |= 0xFF000000u;
            std::memcpy(out + 4 * i, &pixel, 4);
        }
        break;
    case ReadBackConversion::PackG8R8G8B8:
        for (uint32_t pair = 0; pair < (width + 1) / 2; ++pair) {
            const uint8_t* first = in + 8 * pair;
            // With an odd width the last pair has no second texel, so the first stands in for it.
            // For width 3, pair 1 would need texel 3, which lies past the row.
            const uint8_t* second = 2 * pair + 1 < width ? first + 4 : first;
            uint8_t* packed = out + 4 * pair;
            packed[0] = first[1];
            packed[1] = first[0];
            packed[2] = second[1];
            packed[3] = first[2];
        }
        break;
    }
}

uint32_t createTexture2D(const GpuFormat& format, uint32_t width, uint32_t height, uint32_t sampleCount,
                         GlTexture& texture) {
    // Emptied before anything can fail, so every error return leaves the caller without a texture.
    texture.reset();
    if (!ensureGpuContext())
        return GL_INVALID_OPERATION;
    // Must follow ensureGpuContext: without a current context glGetError need not ever report
    // GL_NO_ERROR, and the draining loop might not end.
    drainErrors();
    GLenum target = sampleCount > 1 ? GL_TEXTURE_2D_MULTISAMPLE : GL_TEXTURE_2D;
    GLuint name = 0;
    glCreateTextures(target, 1, &name);
    // Owns the name from here on, so the error return below deletes the texture.
    GlTexture made(name);
    if (sampleCount > 1)
        glTextureStorage2DMultisample(name, static_cast<GLsizei>(sampleCount), format.internalFormat,
                                      static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_TRUE);
    else
        glTextureStorage2D(name, 1, format.internalFormat, static_cast<GLsizei>(width),
                           static_cast<GLsizei>(height));
    // Identity is GL's default, so only other swizzles are set. A swizzle affects sampling only;
    // read-back sees the stored channels, which is why format 88 also needs its OpaqueAlpha
    // conversion.
    if (!isIdentity(format.swizzle)) {
        GLint swizzle[4] = {static_cast<GLint>(format.swizzle[0]), static_cast<GLint>(format.swizzle[1]),
                            static_cast<GLint>(format.swizzle[2]), static_cast<GLint>(format.swizzle[3])};
        glTextureParameteriv(name, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
    }
    if (uint32_t error = takeError())
        return error;
    texture = std::move(made);
    return 0;
}

uint32_t uploadPixels(GLuint texture, const GpuFormat& format, uint32_t x, uint32_t y, uint32_t width,
                      uint32_t height, const void* pixels, uint32_t rowPitch, std::vector<uint8_t>* scratch) {
    if (!ensureGpuContext())
        return GL_INVALID_OPERATION;
    if (width == 0 || height == 0)
        return 0;
    drainErrors();
    // GL's default alignment of 4 would misplace rows whose byte count is not a multiple of 4,
    // such as five one-byte pixels.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    auto upload = [&](const void* data, GLint rowLength) {
        glPixelStorei(GL_UNPACK_ROW_LENGTH, rowLength);
        glTextureSubImage2D(texture, 0, static_cast<GLint>(x), static_cast<GLint>(y),
                            static_cast<GLsizei>(width), static_cast<GLsizei>(height), format.uploadFormat,
                            format.uploadType, data);
        // Row length is context state, so it is put back to 0 for later uploads that expect tight
        // rows.
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    };
    // GL counts row length in pixels, so the pitch must be a whole number of them: 512 bytes at 4
    // bytes per pixel gives 128, even for a rectangle 100 wide. Any other pitch takes the copying
    // path, also for Direct formats.
    if (format.upload == UploadConversion::Direct && rowPitch % format.bytesPerPixel == 0) {
        upload(pixels, static_cast<GLint>(rowPitch / format.bytesPerPixel));
    } else {
        uint32_t converted = convertedRowBytes(format.uploadType, format.uploadFormat, width);
        std::vector<uint8_t> local;
        // Resizing keeps the vector's capacity, so a scratch kept between calls allocates only
        // when it must grow. GL has copied client memory when the upload call returns, so the
        // local vector may go away afterwards.
        std::vector<uint8_t>& rows = scratch != nullptr ? *scratch : local;
        rows.resize(static_cast<size_t>(converted) * height);
        for (uint32_t row = 0; row < height; ++row)
            convertUploadRow(format,
                             static_cast<const uint8_t*>(pixels) + static_cast<size_t>(rowPitch) * row,
                             rows.data() + static_cast<size_t>(converted) * row, width);
        upload(rows.data(), 0);
    }
    return takeError();
}

uint32_t readPixels(GLuint texture, const GpuFormat& format, uint32_t x, uint32_t y, uint32_t width,
                    uint32_t height, void* pixels, uint32_t rowPitch) {
    if (!ensureGpuContext())
        return GL_INVALID_OPERATION;
    if (width == 0 || height == 0)
        return 0;
    drainErrors();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // GL is told the size of the destination and raises an error instead of writing beyond it.
    auto read = [&](void* data, GLint rowLength, size_t size) {
        glPixelStorei(GL_PACK_ROW_LENGTH, rowLength);
        glGetTextureSubImage(texture, 0, static_cast<GLint>(x), static_cast<GLint>(y), 0,
                             static_cast<GLsizei>(width), static_cast<GLsizei>(height), 1, format.readFormat,
                             format.readType, static_cast<GLsizei>(size), data);
        glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    };
    if (format.readBack == ReadBackConversion::Direct && rowPitch % format.bytesPerPixel == 0) {
        // The last row counts only its pixels, so the destination needs no padding after it: width
        // 100, height 3, 4 bytes per pixel and pitch 512 give 2 * 512 + 400 = 1424 bytes.
        size_t size = static_cast<size_t>(rowPitch) * (height - 1) + dxgiRowBytes(format, width);
        read(pixels, static_cast<GLint>(rowPitch / format.bytesPerPixel), size);
        return takeError();
    }
    // Row size as GL returns it, which can differ from the DXGI one: 100 pixels of format 13
    // arrive as 1600 bytes of floats and leave as 800.
    uint32_t stored = width * format.readBytesPerPixel;
    std::vector<uint8_t> rows(static_cast<size_t>(stored) * height);
    read(rows.data(), 0, rows.size());
    // Checked before converting, so on this path a failed read leaves the caller's pixels
    // untouched.
    if (uint32_t error = takeError())
        return error;
    for (uint32_t row = 0; row < height; ++row)
        convertReadBackRow(format, rows.data() + static_cast<size_t>(stored) * row,
                           static_cast<uint8_t*>(pixels) + static_cast<size_t>(rowPitch) * row, width);
    return 0;
}

} // namespace Media
