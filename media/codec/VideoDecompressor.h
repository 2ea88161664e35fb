#pragma once

// Decodes the compressed frames of one video stream into a device-independent bitmap (DIB) that
// ImageBuffer::convertFrom turns into an image. The codec is FFmpeg's decoder for the stream's FourCC.
//
// Use: setSourceFormat (the stream's BITMAPINFOHEADER with any extra bytes), open (the stream's handler
// code), then begin with the output formats in the caller's order of preference until one is accepted;
// then decode each frame, from a key frame on, and convert outputFrame with outputFormat when decode
// answered true.
//
// Pictures come out in presentation order: counted from the key frame decoding started at, the n-th
// picture delivered is the picture of the n-th frame. Codecs that reorder frames (B-frames, MPEG-2) hold
// pictures back, so a frame's picture may come only with a later frame: decode then answers false with
// "no picture for this frame." and no failure, and the caller feeds the following frames until the
// picture it wants comes out. An empty frame (no bytes) ends the stream: each one gives out the next
// picture still held back; frames after that start again from a key frame. To jump, begin again and
// decode from the key frame before the wanted frame. An MPEG-4 frame that is not coded (written for a
// repeated frame, or after packed B-frames) gives the picture before it again.
//
// A failed decode leaves no frame: hasFrame() is false and the frame is zeroed, so a caller can never
// show the previous picture as the new one. After a failure, frames that are not key frames are
// refused until the next key frame, where decoding starts again.
//
// Threads: one owner at a time (the reader serialises its use). Ownership: the decompressor owns the
// codec and every buffer; outputFrame's bytes stay valid until the next decode, begin or end.

#include "core/BitmapInfoHeader.h"
#include "core/Buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct AVFrame;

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

    // Decodes one frame and puts the next picture in presentation order into outputFrame; true when a
    // picture is there. False for a corrupt or truncated frame, a frame that is not a key frame while
    // waiting for one, or no picture out yet (see above); lastError() then says which. An empty frame
    // takes out a picture held back at the stream's end. `tag` goes with the frame and comes back as
    // pictureTag() with the picture the codec made while decoding it (for a packed pair of planes, the
    // first), so that a caller that jumped can tell the key frame's picture from pictures the codec
    // could not make whole without the frames before the key frame.
    bool decode(const void* data, std::size_t size, bool notKeyFrame, int64_t tag = -1);
    // The tag of the frame whose decoding made the picture in outputFrame; -1 when unknown.
    int64_t pictureTag() const { return pictureTag_; }
    // Whether the codec made that picture without any earlier one (an index may call a frame a key
    // frame that is none).
    bool pictureIsKeyFrame() const { return pictureIsKey_; }

    // While true, decode delivers pictures without converting them (a reader passing over frames on
    // its way to the one it shows): outputFrame is filled by convertPicture, from the last picture
    // delivered, and stays valid until the next decode, begin or end.
    bool deferConversion = false;
    bool convertPicture();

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
    int receivePictures();
    bool deliverOwed();
    bool deliverPicture();
    bool present(AVFrame* frame);
    bool usable(const AVFrame* frame);
    bool convert(AVFrame* frame);
    bool succeed();
    bool fail(const char* text);
    bool fail(const char* call, int code);

    struct Codec;
    std::unique_ptr<Codec> codec_;
    bool begun_ = false;
    bool waitKeyFrame_ = true;
    bool hasFrame_ = false;
    int64_t pictureTag_ = -1;
    bool pictureIsKey_ = false;
    std::string lastError_;
};

} // namespace Media
