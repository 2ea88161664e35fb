#pragma once

// The reader of AVI files ("AVI/AVI2 File Reader"): classic files with "idx1", OpenDML files with super
// and standard indexes (data past 4 GiB), and files with no index at all. Video is read uncompressed
// (RGB, YUY2, PA64, HF64) or decoded by Media::VideoDecompressor; audio is read as 16- or 24-bit PCM or
// float, or decoded to 16-bit PCM by Media::AudioDecompressor.
//
// Threads: video reads of one file are serialised by its video mutex (so that the decoder sees its
// frames in order) and audio reads by its audio mutex; video and audio of one file, and different
// files, read at once. Ownership: a file owns its two read handles, indexes, decoders and buffers; the
// image readVideo gives is refilled by the next read once its users let it go.

#include "core/BitmapInfoHeader.h"
#include "core/Buffer.h"
#include "core/file/File.h"
#include "media/audio/AudioBuffer.h"
#include "media/codec/AudioDecompressor.h"
#include "media/codec/VideoDecompressor.h"
#include "plugin/InputPlugin.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Media {
class ImageBuffer;
class RiffFile;
struct RiffChunk;
} // namespace Media

namespace Plugin {

class AviFileReader : public InputPlugin {
public:
    static constexpr const char* kClassName = "class Plugin::AviFileReader";

    AviFileReader();
    // The track is ignored. Empty when the file is no AVI or has neither usable stream.
    std::shared_ptr<InputFile> openFile(const std::string& path, int32_t track) override;
};

class AviFileInput : public InputFile {
public:
    // Runs the parse and sets up the streams; false (with the reason logged) when nothing is readable.
    bool open(const std::string& path);

    // Negative frames read frame 0, frames past the end the last frame. Read and decoder failures throw.
    std::shared_ptr<Media::ImageBuffer> readVideo(int32_t frame) override;
    std::shared_ptr<Media::AudioBlockBuffer> readAudio(int32_t block) override;

    // Equal after lower-case ASCII letters are raised and "DIB " and "\0DIB" count as 0 (BI_RGB).
    static bool compareFourCC(uint32_t a, uint32_t b);

    struct VideoEntry {
        int64_t offset = 0;
        uint32_t size = 0;
        bool delta = false; // not a key frame
    };
    struct AudioEntry {
        int64_t position = 0; // audio bytes in all earlier entries
        int64_t offset = 0;
        uint32_t size = 0;
    };
    const std::vector<VideoEntry>& videoIndex() const { return videoIndex_; }
    const std::vector<AudioEntry>& audioIndex() const { return audioIndex_; }
    // Frames decoded by the last readVideo.
    int32_t lastDecodeCount() const { return decodeCount_; }
    // Frames whose decoding failed, over all reads: a broken stream's pictures may depend on what was
    // read before.
    int32_t failedDecodeCount() const { return failedDecodes_; }

private:
    class FileParse;

    bool initVideoFormat();
    // The picture of an uncompressed frame: the nearest earlier frame with data when it has none.
    void readUncompressed(int32_t target);
    // Decodes until the decoder's output holds the picture of `target`; false when none came (the
    // file has no data up to it, or decoding failed).
    bool decodeTo(int32_t target);
    // The first frame at or after `frame` that has data, or videoFrameNum.
    int32_t nextFrameWithData(int32_t frame) const;
    // Whether decoding may start at the frame.
    bool isKeyFrame(int32_t frame) const;
    // The frame whose picture the key frame's data holds (later than the key frame itself when
    // pictures of the group before follow it in the file); found once by a trial decode.
    int32_t keyPictureFrame(int32_t key);
    // When the decoder's picture is a key frame's, keeps the frame it showed at, or counts on from
    // the frame known already.
    void learnKeyPicture();
    // Starts the decoder afresh at the key frame.
    bool restartAt(int32_t key);
    // Converts the decoder's last picture into its output unless done already; a failure counts.
    bool convertPicture();
    // Reads and decodes frame f (which has data); true when a picture came out. A failure counts.
    bool feed(int32_t f);

    System::File videoFile_;
    System::File audioFile_;
    std::vector<VideoEntry> videoIndex_;
    std::vector<AudioEntry> audioIndex_;
    Media::VideoDecompressor videoDecompressor_;
    Media::AudioDecompressor audioDecompressor_;
    bool decodeVideo_ = false;
    bool decodeAudio_ = false;
    System::BitmapInfoHeader outputHeader_;
    uint32_t codec_ = 0;
    uint32_t audioBlockAlign_ = 0;
    int64_t indexedAudioBlocks_ = 0;
    uint32_t audioRateField_ = 0; // dwRate of the audio stream
    uint32_t audioScaleField_ = 0;
    uint32_t audioLength_ = 0;

    std::mutex videoMutex_;
    // The decoder's sequence. Pictures come out in presentation order, some only after later frames
    // went in: frames are fed from feedFrame_ on, the next picture out belongs to nextPicture_ (the
    // next frame with data) and the decoder's output holds the picture of pictureFrame_. After a jump
    // to a key frame, pictures before the key frame's own (tagged keyFrame_) belong to the group
    // before it and are passed over.
    bool sequenceValid_ = false;
    int32_t feedFrame_ = 0;
    int32_t nextPicture_ = 0;
    int32_t pictureFrame_ = -1;
    int32_t keyFrame_ = -1; // while its picture is still to come
    // Per key frame, the frame its picture belongs to, or -1 while unknown.
    std::vector<int32_t> keyPictures_;
    int32_t decodeCount_ = 0;
    int32_t failedDecodes_ = 0;
    bool pictureConverted_ = false; // the decoder's output holds its last picture
    System::DataBuffer frameBytes_;
    std::shared_ptr<Media::ImageBuffer> keptImage_;

    std::mutex audioMutex_;
    std::size_t currentAudioEntry_ = 0;
    int32_t lastAudioBlock_ = -256;
    Media::DecodedAudioBlock audioBlock_;
};

} // namespace Plugin
