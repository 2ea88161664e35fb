#pragma once

// Converts one compressed audio stream (a WAVE format tag other than PCM and float) to interleaved
// 16-bit PCM with the source's channels and rate. The codec is FFmpeg's decoder for the tag.
//
// Use: setSourceFormat (the stream's WAVEFORMATEX with its extra bytes), begin; then, per block, append
// compressed bytes with insertSourceData, decode, and take the PCM out with takeOutput. decode converts
// whole packets (block-aligned codecs) or whole frames (framed codecs such as MP3); what is left over
// stays waiting for the next decode. clearSource forgets everything waiting, for a jump in the stream.
// A decode with no new bytes, after one whose output had room for everything, ends the stream: the
// codec gives out what it still holds back (the last frame a parser keeps, a decoder's delay), a
// partial block left over is dropped, and bytes inserted afterwards begin a new stream.
//
// Random access (a WAV file's data, whole in one file): indexStream cuts the stored stream into the
// codec's packets once and counts each packet's sample frames; readFrames then gives any run of sample
// frames, padding or cutting every packet's output to its indexed count, so the positions are those of
// a decode from the start. A read that begins where the last one ended goes on with the codec as it is:
// runs read in order are the codec's continuous decode. Any other read is a jump: the codec restarts
// (flushed when its packets decode alone, else opened anew) at a packet boundary before the run, earlier
// by the codec's pre-roll (packets decoded and dropped: three and 1 KB for overlapped transforms and bit
// reservoirs, a second for ADPCM that adapts across packets), by whose end it has settled to the state
// of the continuous decode. AC-3's noise for zero-bit mantissas is seeded by each frame, so it does not
// depend on where the decode began either.
// The length is the codec's own count of the stored packets, never a header's byte rate or fact count.
//
// A corrupt packet makes decode throw after it has converted the rest; the packet's audio is missing,
// the decoder restarts at the next packet, and the PCM of the good packets can still be taken.
//
// Threads: one owner at a time (the reader serialises its use). Ownership: the decompressor owns the
// codec and both byte buffers.

#include "core/Buffer.h"

#include <cstddef>
#include <cstdint>
#include <memory>

struct AVFrame;

namespace System {
class File;
}

namespace Media {

// The 18-byte WAVEFORMATEX of RIFF files, as stored: little-endian, no padding. Extra codec bytes
// (cbSize of them) follow it in the format chunk.
#pragma pack(push, 1)
struct WaveFormatEx {
    uint16_t formatTag = 0;
    uint16_t channels = 0;
    uint32_t samplesPerSec = 0;
    uint32_t avgBytesPerSec = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t cbSize = 0;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormatEx) == 18);

namespace WaveFormatTag {
inline constexpr uint16_t PCM = 1;
inline constexpr uint16_t IEEE_FLOAT = 3;
inline constexpr uint16_t EXTENSIBLE = 0xFFFE;
} // namespace WaveFormatTag

class AudioDecompressor {
public:
    AudioDecompressor();
    ~AudioDecompressor();
    AudioDecompressor(const AudioDecompressor&) = delete;
    AudioDecompressor& operator=(const AudioDecompressor&) = delete;

    // Copies the stream's format chunk (at least 16 bytes; a shorter one leaves it empty).
    void setSourceFormat(const void* data, std::size_t size);

    // False when the source format is empty or unusable or no decoder of its tag opens; otherwise sets
    // the output format, sizes both byte buffers to two seconds of output and opens the codec. The
    // decoders of a tag are tried in FFmpeg's order of preference.
    bool begin();
    bool isOpen() const { return prepared_; }

    // Appends n bytes (from memory, or read from the file's current position) to the waiting source
    // bytes. Throws "not enough source buffer." when they do not fit.
    void insertSourceData(const void* bytes, std::size_t n);
    void insertSourceData(System::File& file, std::size_t n);

    // Converts the waiting source bytes, or ends the stream (see above). Afterwards outputUsed() bytes
    // of PCM are in outputBytes and remaining() equals outputUsed(). Throws the codec's failure for
    // corrupt data (see above).
    void decode();

    // Copies up to n bytes of PCM not yet taken; answers the count copied.
    std::size_t takeOutput(void* destination, std::size_t n);
    // Forgets the waiting source bytes, the PCM not yet taken and the codec's state.
    void clearSource();

    // Indexes the `size` bytes at `offset` of `file` (after begin); answers the stream's sample frames,
    // 0 when no packet is found. Read failures throw.
    int64_t indexStream(System::File& file, int64_t offset, int64_t size);
    int64_t streamFrames() const;
    // Writes sample frames [first, first + frames) of 16-bit output to `out` (frames x the output's block
    // align bytes), zeros outside the stream. Throws the codec's failure after filling `out` when a packet
    // with wanted frames did not decode; its frames are zeros.
    void readFrames(System::File& file, int64_t first, std::size_t frames, uint8_t* out);

    const WaveFormatEx& outputFormat() const { return outputFormat_; }
    std::size_t sourceLength() const { return sourceLength_; }
    std::size_t outputUsed() const { return outputUsed_; }
    std::size_t remaining() const { return remaining_; }

    System::DataBuffer sourceFormat;
    System::DataBuffer sourceBytes;
    System::DataBuffer outputBytes;

private:
    void close();
    // Sends the waiting source bytes through the codec; answers the bytes consumed.
    std::size_t convertWaiting();
    // Takes out what the codec still holds at the stream's end; false when the output is full first.
    bool finishStream();
    // Moves as many decoded samples as fit into outputBytes; false when the output is full.
    bool drainResampler();
    bool receiveFrames();
    // Sets the resampler up for the frame's format when it changed; false when it cannot convert.
    bool prepareResampler(AVFrame* frame);
    // Sample frames of the packet the codec decodes from `data` at index time, -1 when it fails.
    int64_t countPacket(const uint8_t* data, int size);
    // Takes out the frames the decoder holds at the stream's end, up to `capacity` into `pcm` from frame
    // `at` (or only counted when pcm is null), and makes the decoder ready for new packets.
    int64_t drainFrames(uint8_t* pcm, int capacity, int at = 0);
    // Decodes one indexed packet into the packet buffer; answers the frames it gave, -1 when it failed.
    int decodePacket(const uint8_t* data, int size, int capacity);
    bool sendPacket(const uint8_t* data, int size);

    struct Codec;
    struct Index;
    // Opens the codec's context anew; answers avcodec_open2's result.
    int openContext(Codec& codec);
    std::unique_ptr<Codec> codec_;
    std::unique_ptr<Index> index_;
    WaveFormatEx outputFormat_;
    bool prepared_ = false;
    std::size_t sourceLength_ = 0;
    std::size_t outputUsed_ = 0;
    std::size_t remaining_ = 0;
};

} // namespace Media
