#pragma once

// Decodes the compressed frames of one video stream into a device-independent bitmap (DIB) that
// ImageBuffer::convertFrom turns into an image. The codec is FFmpeg's decoder for the stream's FourCC.
//
// Use: setSourceFormat (the stream's BITMAPINFOHEADER with any extra bytes), open (the stream's handler
// code), then begin with the output formats in the caller's order of preference until one is accepted;
// then decode each frame, from a key frame on, and convert outputFrame with outputFormat when decode
// answered true. A failed decode leaves no frame: hasFrame() is false and the frame is zeroed, so a
// caller can never show the previous picture as the new one. After a failure, frames that are not key
// frames are refused until the next key frame, where decoding starts again.
//
// Threads: one owner at a time (the reader serialises its use). Ownership: the decompressor owns the
// codec and every buffer; outputFrame's bytes stay valid until the next decode, begin or end.

#include "core/BitmapInfoHeader.h"
#include "core/Buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Media {

class VideoDecompressor {
public:
    VideoDecompressor();
    ~VideoDecompressor();
    VideoDecompressor(const VideoDecompressor&) = delete;
    VideoDecompressor& operator=(const VideoDecompressor&) = delete;

    // Copies the stream's format chunk. Fewer than 40 bytes leave the source format empty.
    void setSourceFormat(const void* data, std::size_t size);
    const System::BitmapInfoHeader* sourceHeader() const;

    // Opens a decoder for `handler` (the stream header's handler code), else for the source format's
    // compression. False, with a WARN line naming the codes, when neither names a known decoder.
    bool open(uint32_t handler);
    bool isOpen() const;

    // Builds the output format (bits 0: the source's bit count) and starts decoding into it. Accepted
    // outputs: BI_RGB (0) with 24 or 32 bits; "YUY2" with 16 bits for an even width when the codec is
    // lossy (lossless codecs may carry RGB or alpha, which 4:2:2 would lose). False otherwise.
    bool begin(uint32_t compression, uint16_t bits);

    // Decodes one frame into outputFrame; true when a new picture is there. False for a corrupt or
    // truncated frame, a frame that is not a key frame while waiting for one, or a frame the decoder
    // holds back; lastError() then says which.
    bool decode(const void* data, std::size_t size, bool notKeyFrame);

    // Ends decompression and closes the codec.
    void end();

    // The pixel format number of the output (87, 88 or 107), or 0 before a successful begin.
    uint32_t outputImageFormat() const;
    bool hasFrame() const { return hasFrame_; }
    const std::string& lastError() const { return lastError_; }

    System::DataBuffer sourceFormat;
    System::BitmapInfoHeader outputFormat;
    System::DataBuffer outputFrame;

private:
    bool succeed();
    bool fail(const char* text);
    bool fail(const char* call, int code);

    struct Codec;
    std::unique_ptr<Codec> codec_;
    bool begun_ = false;
    bool waitKeyFrame_ = true;
    bool hasFrame_ = false;
    std::string lastError_;
};

} // namespace Media
