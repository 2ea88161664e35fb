#pragma once

// GPU pixel-format conversion. Uploads: an image in any CPU format of the table below goes unchanged
// into a source texture and is drawn through a conversion shader into a ResourceBuffer in the render
// pixel format (premultiplied half floats). Read-backs: a frame in that format is drawn through
// rgbToYuv into a render buffer and read back as 48-bit YUV (YC48) or packed YUY2.
//
//   upload source (DXGI)   shader               b0
//   10, 11                 copyTexel            -
//   13 (YC48)              yuvToRgb             the decoding table's yc48 transform
//   28, 87                 premultiplyAlpha     -
//   107 (YUY2, as 69)      yuvToRgb             its full transform with the range flag, else limited
//   88                     copyOpaque           -
//
// Where the processor has the vector units for it (HalfFloatRows), an upload converts the image's rows
// on the CPU with the same arithmetic and writes them straight into the target: one pass over the
// frame instead of two.
//
// Colour tables: the upload's colour space is a 1-based index into the decoding list, 0 or less
// choosing by image height; the read-back takes the device's "OutputYUVColorSpace" (by name, unknown
// or empty choosing by height) and "OutputYUVColorRange".
//
// Work per frame allocates nothing after the first call: the source textures, read-back targets,
// staging buffers, row memory and the constant buffer are kept in the calling thread's context of
// the device (a few per format and size), and a returned image is reused once its last user lets it
// go. They are dropped when the thread ends or the device goes.
//
// Threads: any thread with the GPU device; a conversion uses that thread's context. An upload hands
// the target over to other threads when it ends (ResourceBuffer::fenceWrites).
// Ownership: the caller owns the target and the returned image.

#include "media/gpu/GpuBuffer.h"
#include "media/gpu/PipelineState.h"

#include <cstdint>
#include <memory>

namespace Media {

class ImageBuffer;

class ResourceConvert : public Resource::ShaderResource, public Resource::ShaderStateResource {
public:
    ResourceConvert();

    // The image into `target`, which ends with the image's size (each side cropped to 16384) and the
    // image's pixels in the render pixel format. Throws "unsupported convert format." (note "DXGI
    // format %d -> %d") for a source format outside the table or a target not in R16G16B16A16_FLOAT;
    // the target is left untouched then. An empty image leaves an empty target.
    void convert(const ImageBuffer& image, ResourceBuffer& target, const ConvertOptions& options);
    // The frame (R16G16B16A16_FLOAT, single-sampled) read back in `format`: R16G16B16A16_SNORM (YC48)
    // or YUY2. Throws "unsupported convert format." for any other pair.
    std::shared_ptr<ImageBuffer> convert(RenderBuffer& source, uint32_t format);

    // Whether uploads may convert on the CPU (on by default; off, every upload draws through its
    // shader). Returns the previous choice.
    static bool setCpuConversion(bool enabled);

private:
    Direct3DService* service_;
};

// The image (each frame of a movie or scene) in a texture of the render pixel format: one of the few
// the calling thread's context keeps, of the image's size and held by nobody else, which takes the
// image; else a new one, kept in place of one nobody holds. GL orders an upload into a kept texture
// after the earlier draws that sampled it only on one thread: use the texture on the calling thread
// and release it there. `options` pick the colour space and range of YUY2 and YC48 frames.
std::shared_ptr<ResourceBuffer> uploadToKeptTexture(const ImageBuffer& image,
                                                    const ConvertOptions& options = {});
// A kept texture of that size (each side cropped to 16384) in the render pixel format, held by nobody
// else, on the same terms; its pixels are what its last user left: fill it before reading it.
std::shared_ptr<ResourceBuffer> takeKeptTexture(uint32_t width, uint32_t height);

} // namespace Media
