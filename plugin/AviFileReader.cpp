/*
 * Reads AVI files, both the old form with an idx1 index and the OpenDML form with super indexes,
 * and gives out pictures by frame number and sound in blocks of one second. Opening runs
 * FileParse, which fills the format fields and the video and audio indexes, then sets up the
 * decoders and drops a kind of stream it cannot give. Later reads work from those indexes alone. A
 * video read walks back to a key frame and feeds the decoder forward; an audio read turns the
 * block number into a byte position. The two have separate file handles and locks.
 */
#include "plugin/AviFileReader.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "media/image/ImageBuffer.h"
#include "plugin/AudioOutput.h"
#include "plugin/ImageFileReader.h"
#include "plugin/ReadHelpers.h"
#include "plugin/RiffFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <string_view>

namespace Plugin {

using namespace std::string_literals;
using Media::RiffChunk;
using Media::riffCode;

namespace {

constexpr const char* kParsePlace = "Plugin::AviFileInput::FileParse::open";
// What the decoder says while it holds a frame's picture back.
constexpr std::string_view kNoPicture = "no picture for this frame.";
// Pictures a codec reorders lie this many frames apart at most.
constexpr int32_t kReorderWindow = 32;
// The picture frame of a frame the index calls a key frame that is none.
constexpr int32_t kNoKeyFrame = INT32_MAX;

#pragma pack(push, 1)
// Read straight from the strh chunk, so the fields must keep the file's order and sizes; the
// assertion below holds it at 56 bytes.
struct StreamHeader {
    uint32_t fccType;
    uint32_t fccHandler;
    uint32_t dwFlags;
    uint16_t wPriority;
    uint16_t wLanguage;
    uint32_t dwInitialFrames;
    uint32_t dwScale;
    uint32_t dwRate;
    uint32_t dwStart;
    uint32_t dwLength;
    uint32_t dwSuggestedBufferSize;
    uint32_t dwQuality;
    uint32_t dwSampleSize;
    int16_t rcFrame[4];
};
// Stands at the start of an indx chunk and is followed by nEntriesInUse entries of 16 bytes, each
// giving the file offset of one standard index.
struct SuperIndexHeader {
    uint16_t wLongsPerEntry;
    uint8_t bIndexSubType;
    uint8_t bIndexType;
    uint32_t nEntriesInUse;
    uint32_t dwChunkId;
    uint32_t reserved[3];
};
struct SuperIndexEntry {
    uint64_t qwOffset;
    uint32_t dwSize;
    uint32_t dwDuration;
};
// Without the packing, qwBaseOffset would move from byte 12 to byte 16 and be read wrongly. With
// the 8 bytes of chunk name and size before it, this makes the 32 bytes that readOpenDmlIndexes
// asks for.
struct StandardIndexHeader {
    uint16_t wLongsPerEntry;
    uint8_t bIndexSubType;
    uint8_t bIndexType;
    uint32_t nEntriesInUse;
    uint32_t dwChunkId;
    uint64_t qwBaseOffset;
    uint32_t reserved;
};
struct OldIndexEntry {
    uint32_t ckid;
    uint32_t dwFlags;
    uint32_t dwChunkOffset;
    uint32_t dwChunkLength;
};
#pragma pack(pop)
static_assert(sizeof(StreamHeader) == 56 && sizeof(SuperIndexHeader) == 24 &&
              sizeof(StandardIndexHeader) == 24);

constexpr uint32_t kKeyFrame = 0x10; // AVIIF_KEYFRAME

// Brings a code to the form in which codes are compared: ASCII letters in upper case, and the DIB
// spellings as 0, the value for plain RGB. So "yuy2" gives "YUY2", and "dib " gives 0 by the
// second test, once its letters are raised.
uint32_t normalised(uint32_t code) {
    if (code == riffCode("DIB ") || code == (riffCode("\0DIB")))
        return 0;
    uint32_t result = 0;
    for (int i = 0; i < 4; ++i) {
        auto c = static_cast<uint8_t>(code >> (8 * i));
        if (c >= 'a' && c <= 'z')
            c = static_cast<uint8_t>(c - 'a' + 'A');
        result |= uint32_t{c} << (8 * i);
    }
    if (result == riffCode("DIB ") || result == riffCode("\0DIB"))
        return 0;
    return result;
}

// The two characters that begin the chunk names of stream n: '0' and '0' + n.
uint16_t streamCode(int n) {
    // Stream 1 gives 0x3130, the characters "01" with the first in the low byte, which is how they
    // lie in a chunk name read as a little-endian number.
    return static_cast<uint16_t>('0' | (('0' + n) & 0xff) << 8);
}

uint16_t codeOf(uint32_t chunkId) {
    return static_cast<uint16_t>(chunkId & 0xffff);
}

constexpr uint32_t suffix(const char (&two)[3]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(two[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(two[1])) << 8;
}

bool sameSuffix(uint32_t chunkId, const char (&two)[3]) {
    // compareFourCC on the whole name, with the stream code taken as given.
    return AviFileInput::compareFourCC(chunkId, (chunkId & 0xffff) | suffix(two) << 16);
}

// Turns a length in stream units into samples: length / rate * scale is the time in seconds. 1000
// units at rate 50, scale 1 and 48000 samples a second give 960000. When one unit is one sample
// the length is returned as it is, without rounding. The rate must not be 0; a result too large
// for 64 bits becomes 0, which open takes as no audio.
int64_t samplesOf(uint32_t length, uint32_t rate, uint32_t scale, uint32_t samplesPerSec) {
    if (uint64_t{rate} == uint64_t{scale} * samplesPerSec)
        return length;
    const double samples = static_cast<double>(length) / rate * scale * samplesPerSec;
    return samples < 9.0e18 ? static_cast<int64_t>(samples) : 0;
}

} // namespace

// Codes that differ only in letter case are equal, and so are 0 and the spellings of DIB.
bool AviFileInput::compareFourCC(uint32_t a, uint32_t b) {
    return normalised(a) == normalised(b);
}

// ---- the parse

class AviFileInput::FileParse {
public:
    explicit FileParse(AviFileInput& input) : input_(input) {}

    // The order matters: the stream headers set the flags and stream codes by which the index
    // readers sort entries, and the counts can be trimmed only once the indexes are full. Throws
    // when a chunk that it cannot do without is absent.
    void open(const std::string& path) {
        handle_.open(path, System::File::kRead);
        Media::RiffFile riff(handle_);
        // The helpers reach this local object through riff_, so they may be called only while open
        // runs.
        riff_ = &riff;
        if (!riff.getRiffChunk(riffCode("AVI "), riffChunk_))
            throw System::Exception::fromMessage(kParsePlace, "AVI chunk not found.");
        riffChunk_.rewind();
        if (!riff.getChunk(riffCode("hdrl"), hdrl_, riffChunk_))
            throw System::Exception::fromMessage(kParsePlace, "hdrl chunk not found.");
        RiffChunk odml;
        // Only the presence of odml counts: it lets readStreamHeader look for super indexes.
        hasOdml_ = riff.getChunk(riffCode("odml"), odml, hdrl_);
        // A search moves its parent on, as the loop below relies on; without this rewind the
        // streams that lie before odml would be passed over.
        hdrl_.rewind();
        int n = 0;
        // Each strl takes a number, even one that is not accepted, because chunk names count the
        // streams by their place in the header.
        while (riff.getChunk(riffCode("strl"), strl_, hdrl_)) {
            readStreamHeader(n++);
            // The stream code has one byte for the number, so after 256 streams the codes would
            // repeat.
            if (n > 255)
                break;
        }
        if (superOffsets_.empty()) {
            riffChunk_.rewind();
            if (!riff.getChunk(riffCode("movi"), movi_, riffChunk_))
                throw System::Exception::fromMessage(kParsePlace, "movi chunk not found.");
            riffChunk_.rewind();
            RiffChunk idx1;
            if (riff.getChunk(riffCode("idx1"), idx1, riffChunk_))
                readOldIndex(idx1);
            else
                scanMovi();
        } else {
            readOpenDmlIndexes();
        }
        // Later code looks up any frame below videoFrameNum in videoIndex_ without a check of its
        // own, so the header's count must not exceed the entries found. A header of 500 frames
        // with 480 entries becomes 480.
        if ((input_.flag & kVideo) != 0 &&
            input_.videoFrameNum > static_cast<int64_t>(input_.videoIndex_.size())) {
            System::Log::info(kParsePlace, "invalid video frame num info.");
            input_.videoFrameNum = static_cast<int32_t>(input_.videoIndex_.size());
        }
        if ((input_.flag & kAudio) != 0 && input_.audioLength_ > input_.indexedAudioBlocks_) {
            System::Log::info(kParsePlace, "invalid audio sample num info.");
            input_.audioLength_ = static_cast<uint32_t>(input_.indexedAudioBlocks_);
            // The sample count follows the shortened length, by the same rate and scale as the
            // first count.
            input_.audioSampleNum =
                samplesOf(input_.audioLength_, input_.audioRateField_, input_.audioScaleField_,
                          static_cast<uint32_t>(input_.audioRate));
        }
    }

private:
    // What the file's size allows: every index entry takes at least 8 bytes of it.
    std::size_t entryLimit() const { return static_cast<std::size_t>(riff_->fileSize() / 8); }

    // Finds the current stream's strf and copies it whole, with whatever follows the fixed header.
    // False when it is absent, shorter than `minimum` or 64 KiB and more; the limit is tested
    // before the size is used for a buffer.
    bool readFormat(System::DataBuffer& format, std::size_t minimum, const char* place) {
        RiffChunk strf;
        strl_.rewind();
        if (!riff_->getChunk(riffCode("strf"), strf, strl_))
            return false;
        if (strf.size >= 0x10000) {
            System::Log::info(place, "invalid stream format size.");
            return false;
        }
        if (strf.size < minimum)
            return false;
        format.allocMemory(static_cast<std::size_t>(strf.size));
        handle_.seek(strf.start);
        handle_.readBlock(format.data(), format.size());
        return true;
    }

    // Sorts one stream by its type. When several streams of a kind are accepted, the later one
    // replaces the earlier one's fields and code, so one of each kind remains.
    void readStreamHeader(int n) {
        RiffChunk strh;
        strl_.rewind();
        if (!riff_->getChunk(riffCode("strh"), strh, strl_) || strh.size < sizeof(StreamHeader))
            return;
        StreamHeader header;
        handle_.seek(strh.start);
        handle_.readBlock(&header, sizeof(header));
        // Both values are divisors later: samplesOf divides by the rate, readAudio by the scale.
        const bool usableRate = header.dwScale != 0 && header.dwRate != 0;
        if (compareFourCC(header.fccType, riffCode("vids"))) {
            if (usableRate)
                acceptVideo(header, n);
            // The flag may come from an earlier stream of the kind, so offsets of a stream that
            // was not accepted can be gathered here as well; readOpenDmlIndexes leaves them out by
            // their stream code.
            if (hasOdml_ && (input_.flag & kVideo) != 0)
                videoEstimate_ += readSuperIndex();
        } else if (compareFourCC(header.fccType, riffCode("auds"))) {
            // Audio is found by byte position in units of a fixed size, so a stream that gives no
            // sample size is not taken.
            if (usableRate && header.dwSampleSize != 0)
                acceptAudio(header, n);
            if (hasOdml_ && (input_.flag & kAudio) != 0)
                audioEstimate_ += readSuperIndex();
        }
    }

    // Nothing in input_ changes until the format has passed its checks, so a refused stream leaves
    // an earlier accepted one intact.
    void acceptVideo(const StreamHeader& header, int n) {
        System::DataBuffer format;
        if (!readFormat(format, sizeof(System::BitmapInfoHeader),
                        "Plugin::AviFileInput::FileParse::getVideoStreamHeader"))
            return;
        System::BitmapInfoHeader info;
        std::memcpy(&info, format.data(), sizeof(info));
        // INT_MIN has to be ruled out before std::abs, which cannot represent its positive value.
        if (info.height == INT_MIN || info.width <= 0 || info.width > kMaxFrameSide || info.height == 0 ||
            std::abs(info.height) > kMaxFrameSide)
            return;
        input_.videoDecompressor_.setSourceFormat(format.data(), format.size());
        videoCode_ = streamCode(n);
        input_.width = info.width;
        input_.height = std::abs(info.height);
        input_.rate = header.dwRate;
        input_.scale = header.dwScale;
        input_.videoFrameNum = static_cast<int32_t>(std::min<uint32_t>(header.dwLength, INT32_MAX));
        input_.codec_ = header.fccHandler;
        // A handler of 0 does not settle the codec; the format's own compression code then does,
        // unless that too means plain RGB.
        if (header.fccHandler == 0 && normalised(info.compression) != 0)
            input_.codec_ = info.compression;
        input_.flag |= kVideo;
    }

    // Sixteen bytes are enough: they reach up to bitsPerSample, and the fields after that are not
    // needed here.
    void acceptAudio(const StreamHeader& header, int n) {
        System::DataBuffer format;
        if (!readFormat(format, 16, "Plugin::AviFileInput::FileParse::getAudioStreamHeader"))
            return;
        Media::WaveFormatEx wave;
        std::memcpy(static_cast<void*>(&wave), format.data(), 16);
        // Compressed audio: the stream header's lengths and rates count units of dwSampleSize bytes,
        // while nBlockAlign is the codec's own (AC-3 writers put its largest frame there).
        const uint16_t tag = sampleFormatTag(format.data(), format.size());
        const bool plain = tag == Media::WaveFormatTag::PCM || tag == Media::WaveFormatTag::IEEE_FLOAT;
        // Plain samples with no blockAlign get it worked out: 16 bits and 2 channels give 16 * 2 /
        // 8 = 4 bytes. The result divides byte counts later, so 0 is refused below.
        const uint32_t align = !plain                 ? header.dwSampleSize
                               : wave.blockAlign != 0 ? wave.blockAlign
                                                      : wave.bitsPerSample * wave.channels / 8u;
        if (wave.channels == 0 || wave.samplesPerSec == 0 || wave.samplesPerSec > INT32_MAX || align == 0)
            return;
        input_.audioDecompressor_.setSourceFormat(format.data(), format.size());
        audioCode_ = streamCode(n);
        // These describe the stream as stored. setUpAudioOutput replaces them with the output's
        // form once parsing is over, while the length, rate, scale and alignment stay in the
        // stream's own units for seeking.
        input_.audioBitNum = wave.bitsPerSample;
        input_.audioRate = static_cast<int32_t>(wave.samplesPerSec);
        input_.audioChannelNum = wave.channels;
        input_.audioSampleNum = samplesOf(header.dwLength, header.dwRate, header.dwScale, wave.samplesPerSec);
        input_.audioLength_ = header.dwLength;
        input_.audioRateField_ = header.dwRate;
        input_.audioScaleField_ = header.dwScale;
        input_.audioBlockAlign_ = align;
        input_.flag |= kAudio;
    }

    // Appends the super index's offsets; answers the estimate of its entries.
    uint64_t readSuperIndex() {
        RiffChunk indx;
        strl_.rewind();
        if (!riff_->getChunk(riffCode("indx"), indx, strl_) || indx.size < sizeof(SuperIndexHeader))
            return 0;
        SuperIndexHeader header;
        handle_.seek(indx.start);
        handle_.readBlock(&header, sizeof(header));
        // The header's count is held to what the chunk has room for.
        const uint64_t count =
            std::min<uint64_t>(header.nEntriesInUse, (indx.size - sizeof(header)) / sizeof(SuperIndexEntry));
        uint64_t estimate = 0;
        for (uint64_t i = 0; i < count; ++i) {
            SuperIndexEntry entry;
            handle_.readBlock(&entry, sizeof(entry));
            superOffsets_.push_back(entry.qwOffset);
            // An estimate that only sizes a reserve: an index chunk of 824 bytes counts as (824 -
            // 24) / 8 = 100 entries.
            if (entry.dwSize > 24)
                estimate += (entry.dwSize - 24) / 8;
        }
        return estimate;
    }

    // An entry's position is the sum of the sizes before it, so chunks of 100 and 50 bytes stand
    // at 0 and 100. Positions therefore never fall along the index, and the binary search in
    // readAudio depends on that.
    void addAudio(int64_t offset, uint32_t size) {
        input_.audioIndex_.push_back({audioTotal_, offset, size});
        audioTotal_ += size;
    }

    // Counts whole blocks only; a remainder at the end of the last chunk is left out. Must run
    // after the last addAudio, since open compares the header's length with this figure.
    void finishAudio() {
        if (audioTotal_ != 0 && input_.audioBlockAlign_ != 0)
            input_.indexedAudioBlocks_ = audioTotal_ / input_.audioBlockAlign_;
    }

    // Super index offsets may repeat, and each index chunk passes its own count check, so the
    // total over both indexes needs a bound as well.
    bool full() const { return input_.videoIndex_.size() + input_.audioIndex_.size() >= entryLimit(); }

    // Reads the standard indexes in the order of their offsets in the super indexes, and that
    // order becomes the frame order.
    void readOpenDmlIndexes() {
        // The estimate comes from numbers in the file, so the file's size bounds it before memory
        // is reserved.
        input_.videoIndex_.reserve(
            static_cast<std::size_t>(std::min<uint64_t>(videoEstimate_, entryLimit())));
        input_.audioIndex_.reserve(
            static_cast<std::size_t>(std::min<uint64_t>(audioEstimate_, entryLimit())));
        System::DataBuffer entries;
        for (uint64_t offset : superOffsets_) {
            // Subtracting after the first test avoids an overflow that offset + 32 could have. An
            // index that does not lie in the file is left out, and the others still count.
            if (offset > riff_->fileSize() || riff_->fileSize() - offset < 32)
                continue;
            uint32_t chunk[2];
            StandardIndexHeader header;
            handle_.seek(offset);
            handle_.readBlock(chunk, sizeof(chunk));
            handle_.readBlock(&header, sizeof(header));
            const uint16_t code = codeOf(header.dwChunkId);
            const bool video = (input_.flag & kVideo) != 0 && code == videoCode_;
            const bool audio = (input_.flag & kAudio) != 0 && code == audioCode_;
            if (!video && !audio)
                continue;
            // No more entries than the chunk and the file hold.
            const uint64_t held = chunk[1] > sizeof(header) ? (chunk[1] - sizeof(header)) / 8 : 0;
            const uint64_t left = (riff_->fileSize() - offset - 32) / 8;
            const uint64_t count = std::min({uint64_t{header.nEntriesInUse}, held, left});
            entries.allocMemory(static_cast<std::size_t>(count * 8));
            handle_.readBlock(entries.data(), entries.size());
            for (uint64_t i = 0; i < count && !full(); ++i) {
                uint32_t pair[2];
                std::memcpy(pair, entries.data() + i * 8, 8);
                // Entries hold 32-bit offsets from a 64-bit base, which lets them reach data
                // beyond 4 GB. They point at the chunk's data, so no header is added as in the old
                // index.
                const auto at = static_cast<int64_t>(header.qwBaseOffset + pair[0]);
                // The top bit is a flag, set when the frame is not a key frame: 0x80000400 is a
                // delta frame of 1024 bytes.
                const uint32_t size = pair[1] & 0x7fffffffu;
                if (video)
                    input_.videoIndex_.push_back({at, size, (pair[1] & 0x80000000u) != 0});
                else
                    addAudio(at, size);
            }
        }
        finishAudio();
    }

    // The chunk is read in one piece, then each entry goes to the video or audio index by its
    // stream code; entries of other streams are dropped.
    void readOldIndex(const RiffChunk& idx1) {
        const uint64_t count = idx1.size / sizeof(OldIndexEntry);
        const auto frames = static_cast<uint64_t>(std::max(input_.videoFrameNum, 0));
        input_.videoIndex_.reserve(static_cast<std::size_t>(std::min(frames, count)));
        input_.audioIndex_.reserve(static_cast<std::size_t>(count > frames ? count - frames : 0));
        System::DataBuffer bytes;
        bytes.allocMemory(static_cast<std::size_t>(count * sizeof(OldIndexEntry)));
        handle_.seek(idx1.start);
        handle_.readBlock(bytes.data(), bytes.size());
        int64_t base = 0;
        for (uint64_t i = 0; i < count; ++i) {
            OldIndexEntry entry;
            std::memcpy(&entry, bytes.data() + i * sizeof(entry), sizeof(entry));
            // Offsets may count from the start of the file or from the word "movi", and the first
            // entry decides for the whole index: one below movi_.start cannot be a file offset.
            // "movi" lies 4 bytes before movi_.start and a chunk's header takes 8, hence + 4. With
            // movi_.start 2000 and a first offset of 4, the data is at 2008. File offsets need
            // only the 8.
            if (i == 0)
                base = entry.dwChunkOffset < movi_.start ? static_cast<int64_t>(movi_.start) + 4 : 8;
            const int64_t at = base + entry.dwChunkOffset;
            const uint16_t code = codeOf(entry.ckid);
            if ((input_.flag & kVideo) != 0 && code == videoCode_)
                input_.videoIndex_.push_back({at, entry.dwChunkLength, (entry.dwFlags & kKeyFrame) == 0});
            else if ((input_.flag & kAudio) != 0 && code == audioCode_)
                addAudio(at, entry.dwChunkLength);
        }
        finishAudio();
    }

    // Without an index the chunks themselves are walked. They carry no key frame flag, so the
    // suffix decides: "db" counts as a key frame and "dc" as a delta frame. isKeyFrame still takes
    // frame 0 as a key frame.
    void scanMovi() {
        const auto frames = static_cast<uint64_t>(std::max(input_.videoFrameNum, 0));
        input_.videoIndex_.reserve(static_cast<std::size_t>(std::min<uint64_t>(frames, entryLimit())));
        input_.audioIndex_.reserve(static_cast<std::size_t>(std::min<uint64_t>(frames, entryLimit())));
        movi_.rewind();
        uint32_t id = 0;
        RiffChunk chunk;
        while (riff_->nextChunk(id, chunk, movi_)) {
            const uint16_t code = codeOf(id);
            const auto at = static_cast<int64_t>(chunk.start);
            // Index entries hold 32-bit sizes, so a longer chunk is capped rather than cut to its
            // low bits.
            const auto size = static_cast<uint32_t>(std::min<uint64_t>(chunk.size, UINT32_MAX));
            if ((input_.flag & kVideo) != 0 && code == videoCode_ && sameSuffix(id, "db"))
                input_.videoIndex_.push_back({at, size, false});
            else if ((input_.flag & kVideo) != 0 && code == videoCode_ && sameSuffix(id, "dc"))
                input_.videoIndex_.push_back({at, size, true});
            else if ((input_.flag & kAudio) != 0 && code == audioCode_ && sameSuffix(id, "wb"))
                addAudio(at, size);
        }
        finishAudio();
    }

    AviFileInput& input_;
    System::File handle_;
    Media::RiffFile* riff_ = nullptr;
    RiffChunk riffChunk_, hdrl_, strl_, movi_;
    bool hasOdml_ = false;
    std::vector<uint64_t> superOffsets_;
    // streamCode puts '0' in the low byte, so this starting value equals no stream's code.
    uint16_t videoCode_ = 0xffff;
    uint16_t audioCode_ = 0xffff;
    uint64_t videoEstimate_ = 0;
    uint64_t audioEstimate_ = 0;
    int64_t audioTotal_ = 0;
};

// ---- the reader

AviFileReader::AviFileReader()
    : InputPlugin("AVI/AVI2 File Reader", "AviFile (*.avi)\0*.avi\0\0"s, kVideo | kAudio) {}

// A null result means that this reader does not take the file.
std::shared_ptr<InputFile> AviFileReader::openFile(const std::string& path, int32_t) {
    auto file = std::make_shared<AviFileInput>();
    return file->open(path) ? file : nullptr;
}

// Picture and sound fail separately: a kind that cannot be given loses its flag and the other goes
// on. The parse must come first, since both set-ups work from the formats it stored.
bool AviFileInput::open(const std::string& path) {
    const std::string expanded = System::FileName(path).str();
    try {
        FileParse(*this).open(expanded);
    } catch (const std::exception&) {
        // The failure has logged its line; the next reader may try.
        return false;
    }
    if (videoFrameNum <= 0 || !initVideoFormat())
        flag &= ~kVideo;
    // One place per frame, where -1 means that it is not yet known at which frame a key frame's
    // picture shows. Only decoded video needs it.
    if ((flag & kVideo) != 0 && decodeVideo_)
        keyPictures_.assign(static_cast<std::size_t>(videoFrameNum), -1);
    // Without decodeOtherSizes, PCM of a size that a block does not carry, such as 8 bits, counts
    // as no audio.
    if (audioSampleNum <= 0 || !setUpAudioOutput(*this, audioDecompressor_, decodeAudio_))
        flag &= ~kAudio;
    try {
        if ((flag & kVideo) != 0)
            videoFile_.open(expanded, System::File::kRead);
        if ((flag & kAudio) != 0)
            audioFile_.open(expanded, System::File::kRead);
    } catch (const std::exception&) {
        return false;
    }
    // One stream of each kind is read: a stream present is one track of it.
    videoTrackNum = (flag & kVideo) != 0 ? 1 : 0;
    audioTrackNum = (flag & kAudio) != 0 ? 1 : 0;
    return (flag & (kVideo | kAudio)) != 0;
}

// Chooses between copying stored pictures and decoding, and fixes outputHeader_, which describes
// the bytes that readVideo converts. False leaves the file without video.
bool AviFileInput::initVideoFormat() {
    const System::BitmapInfoHeader* source = videoDecompressor_.sourceHeader();
    if (source == nullptr)
        return false;
    const uint32_t code = normalised(codec_);
    const bool uncompressed =
        code == 0 || code == riffCode("YUY2") || code == riffCode("PA64") || code == riffCode("HF64");
    if (uncompressed) {
        const uint16_t bits = source->bitCount;
        // Plain RGB takes whatever bit count the header gives here; the choice of pixel format at
        // the end admits only 24 and 32.
        const uint16_t needed = code == 0 ? bits : code == riffCode("YUY2") ? 16 : 64;
        if (bits != needed)
            return false;
        outputHeader_ = {};
        outputHeader_.width = width;
        // The sign is kept, as a bitmap header tells the order of rows by it, while the size below
        // uses the positive height.
        outputHeader_.height = source->height;
        outputHeader_.bitCount = bits;
        outputHeader_.compression = code;
        outputHeader_.sizeImage = static_cast<uint32_t>(
            System::BitmapInfoHeader::rowBytes(static_cast<uint32_t>(width), bits) * height);
        decodeVideo_ = false;
    } else {
        if (!videoDecompressor_.open(codec_))
            return false;
        // The first form the decoder accepts wins: YUY2, then 32-bit and 24-bit RGB.
        if (!videoDecompressor_.begin(riffCode("YUY2"), 16) && !videoDecompressor_.begin(0, 32) &&
            !videoDecompressor_.begin(0, 24)) {
            videoDecompressor_.end();
            return false;
        }
        // Later restarts ask for this same compression and bit count, so the pixel format chosen
        // below stays true.
        outputHeader_ = videoDecompressor_.outputFormat;
        decodeVideo_ = true;
        // Frames passed over on the way to the one shown are not converted.
        videoDecompressor_.deferConversion = true;
    }
    const uint32_t compression = outputHeader_.compression;
    if (compression == 0 && outputHeader_.bitCount == 32)
        pixelFormat = Media::PixelFormat::B8G8R8A8_UNORM;
    else if (compression == 0 && outputHeader_.bitCount == 24)
        pixelFormat = Media::PixelFormat::B8G8R8X8_UNORM;
    else if (compression == riffCode("YUY2"))
        pixelFormat = Media::PixelFormat::YUY2;
    else if (compression == riffCode("PA64"))
        pixelFormat = Media::PixelFormat::R16G16B16A16_UNORM;
    else if (compression == riffCode("HF64"))
        pixelFormat = Media::PixelFormat::R16G16B16A16_FLOAT;
    else
        return false;
    return true;
}

// ---- reads

void AviFileInput::readUncompressed(int32_t target) {
    const std::size_t image = outputHeader_.sizeImage;
    int32_t frame = target;
    // An empty frame repeats the one before it. The walk stops at frame 0, which may be empty too
    // and then gives zeros.
    while (frame > 0 && videoIndex_[static_cast<std::size_t>(frame)].size == 0)
        --frame;
    const VideoEntry& entry = videoIndex_[static_cast<std::size_t>(frame)];
    // The index's size is checked against the file before it sizes a buffer.
    if (entry.size != 0)
        requireBytes(videoFile_, static_cast<uint64_t>(entry.offset), entry.size);
    // At least a whole image, because the conversion reads that much even when the stored frame is
    // shorter.
    frameBytes_.allocMemory(std::max<std::size_t>(image, entry.size));
    if (entry.size == 0) {
        std::memset(frameBytes_.data(), 0, frameBytes_.size());
        return;
    }
    videoFile_.seek(static_cast<uint64_t>(entry.offset));
    videoFile_.readBlock(frameBytes_.data(), entry.size);
    if (entry.size < image)
        std::memset(frameBytes_.data() + entry.size, 0, image - entry.size);
    ++decodeCount_;
}

// Answers videoFrameNum when no frame with data is left, so the result has to be compared with it
// before it is used as an index.
int32_t AviFileInput::nextFrameWithData(int32_t frame) const {
    while (frame < videoFrameNum && videoIndex_[static_cast<std::size_t>(frame)].size == 0)
        ++frame;
    return frame;
}

bool AviFileInput::isKeyFrame(int32_t frame) const {
    // A stream's first frame is a key frame whatever an index without flags says.
    return frame == 0 || !videoIndex_[static_cast<std::size_t>(frame)].delta;
}

// Hands one frame with data to the decoder, with its number as the tag that pictureTag gives back.
// True means that a picture came out, which can be that of an earlier frame when the codec
// reorders.
bool AviFileInput::feed(int32_t f) {
    const VideoEntry& entry = videoIndex_[static_cast<std::size_t>(f)];
    readAt(videoFile_, static_cast<uint64_t>(entry.offset), entry.size, frameBytes_);
    ++decodeCount_;
    pictureConverted_ = false;
    const bool delivered =
        videoDecompressor_.decode(frameBytes_.data(), entry.size, entry.delta && f != 0, f);
    // A picture held back is normal for a codec that reorders, so it does not count as a failure.
    if (!delivered && videoDecompressor_.lastError() != kNoPicture)
        ++failedDecodes_;
    return delivered;
}

bool AviFileInput::restartAt(int32_t key) {
    // The decoder starts afresh, without the pictures it held back for another place.
    sequenceValid_ = false;
    // Beginning again with the output form already chosen empties the decoder.
    if (!videoDecompressor_.begin(outputHeader_.compression, outputHeader_.bitCount))
        return false;
    feedFrame_ = key;
    // While this is not negative, decodeTo passes over pictures with another tag.
    keyFrame_ = nextFrameWithData(key);
    // decodeTo has already asked about this key frame, or it is frame 0, so this call only looks
    // the answer up. A trial decode here would use up the decoder begun above.
    nextPicture_ = keyPictureFrame(key);
    pictureFrame_ = -1;
    return true;
}

int32_t AviFileInput::keyPictureFrame(int32_t key) {
    // Answers the frame at which the picture of key frame `key` shows, or kNoKeyFrame. An unknown
    // one is found by a trial decode, which takes over the decoder and so ends the current
    // sequence, and the result is kept in keyPictures_.
    const int32_t first = nextFrameWithData(key);
    int32_t& known = keyPictures_[static_cast<std::size_t>(key)];
    if (known >= 0)
        return known;
    // Nothing comes before the stream's first picture.
    known = first;
    if (first == nextFrameWithData(0) || first >= videoFrameNum)
        return known;
    sequenceValid_ = false;
    pictureConverted_ = false;
    if (!videoDecompressor_.begin(outputHeader_.compression, outputHeader_.bitCount))
        return known;
    // A frame that gives no picture of its own from a fresh decoder, or not one the codec takes for a
    // key frame, is none, whatever the index says: decoding starts before it.
    known = kNoKeyFrame;
    // Pictures that show before the key frame's (B-frames of the group before it, in the file after
    // it) come out before it, broken, or not at all: fed frames that give no picture, once the
    // decoder has given out all it holds, were such pictures.
    int32_t fed = 0, out = 0, before = 0;
    bool seen = false;
    // Frames go in until the key frame's picture comes out, at the stream's end by emptying the
    // decoder.
    for (int32_t f = first; !seen && fed < kReorderWindow; ++f) {
        bool delivered = false;
        if (f < videoFrameNum) {
            if (videoIndex_[static_cast<std::size_t>(f)].size == 0)
                continue;
            ++fed;
            delivered = feed(f);
        } else {
            delivered = videoDecompressor_.decode(nullptr, 0, true);
            // Each emptying call also moves f on, so the loop ends even if the decoder goes on
            // saying that it has no picture.
            if (!delivered && f > videoFrameNum + kReorderWindow)
                return known;
        }
        if (!delivered) {
            if (videoDecompressor_.lastError() != kNoPicture)
                return known;
            continue;
        }
        ++out;
        // A negative tag means that the codec does not say which frame the picture is from; it is
        // then taken as the key frame's.
        seen = videoDecompressor_.pictureTag() == first || videoDecompressor_.pictureTag() < 0;
        before += !seen;
    }
    // kNoKeyFrame stays in place when the picture did not come within kReorderWindow fed frames,
    // or when the codec does not call it a key frame.
    if (!seen || !videoDecompressor_.pictureIsKeyFrame())
        return known;
    known = first;
    if (fed == 1) {
        // The key frame's picture came at once: nothing after it shows before it, and the decoder
        // goes on from here.
        feedFrame_ = first + 1;
        keyFrame_ = -1;
        pictureFrame_ = first;
        nextPicture_ = nextFrameWithData(first + 1);
        sequenceValid_ = true;
        return known;
    }
    // The decoder must be emptied before the count: a picture still inside it would look like a
    // fed frame that gave none.
    for (int i = 0; i < kReorderWindow && videoDecompressor_.decode(nullptr, 0, true); ++i)
        ++out;
    int32_t frame = first;
    // Each picture that shows earlier moves the key frame's one frame with data later. Say key
    // frame 4 is followed by frames 5 and 6 that show before it: if both are dropped, with 4 fed
    // and 2 out, the lead is 2; if both come out first, `before` is 2. Either way the answer is
    // frame 6.
    for (int32_t lead = before + std::max(fed - out, 0); lead > 0 && frame + 1 < videoFrameNum; --lead)
        frame = std::min(nextFrameWithData(frame + 1), videoFrameNum - 1);
    known = frame;
    return known;
}

void AviFileInput::learnKeyPicture() {
    const int64_t tag = videoDecompressor_.pictureTag();
    // Ordinary decoding can settle the place of a key frame's picture too, which saves a later
    // trial. Pictures without a usable tag, or from frames that are not key frames, teach nothing.
    if (tag < 0 || tag >= videoFrameNum || !isKeyFrame(static_cast<int32_t>(tag)) ||
        !videoDecompressor_.pictureIsKeyFrame())
        return;
    int32_t& known = keyPictures_[static_cast<std::size_t>(tag)];
    if (known < 0) {
        known = pictureFrame_;
    } else if (known != kNoKeyFrame && known != pictureFrame_) {
        // A broken stream gave more or fewer pictures than frames before the key frame: pictures from
        // here on count from where a jump puts the key frame's, so that a frame reads the same
        // whatever was read before.
        pictureFrame_ = known;
        ++failedDecodes_;
    }
}

bool AviFileInput::convertPicture() {
    // Conversion is put off until a picture is to be shown. Reading the same frame again finds it
    // done.
    if (pictureConverted_)
        return true;
    if (!videoDecompressor_.convertPicture()) {
        // The next read then decodes again from a key frame rather than returning to this picture.
        sequenceValid_ = false;
        ++failedDecodes_;
        return false;
    }
    pictureConverted_ = true;
    return true;
}

// Brings the decoder to the picture that shows at `target`. Pictures are counted as they come out,
// one for each frame with data, so the place of the first one after a jump decides all that
// follow. False means there is no picture to show.
bool AviFileInput::decodeTo(int32_t target) {
    // An empty frame repeats the picture of the nearest earlier frame with data.
    int32_t shown = target;
    while (shown >= 0 && videoIndex_[static_cast<std::size_t>(shown)].size == 0)
        --shown;
    if (shown < 0)
        return false;
    if (sequenceValid_ && pictureFrame_ == shown)
        return true;
    int32_t key = shown;
    while (key > 0 && !isKeyFrame(key))
        --key;
    // Going on is cheaper than a jump while the key frame has been fed already and the picture is
    // still to come.
    if (!sequenceValid_ || nextPicture_ > shown || key > feedFrame_) {
        // The last key frame whose picture does not show after the frame's.
        while (key > 0 && keyPictureFrame(key) > shown) {
            // kNoKeyFrame is INT32_MAX and so lies after every frame: a frame wrongly marked as a
            // key frame is passed over by the same test as one whose picture shows too late.
            --key;
            while (key > 0 && !isKeyFrame(key))
                --key;
        }
        // A trial decode may have left the decoder on its way to the frame.
        if (sequenceValid_ && pictureFrame_ == shown)
            return true;
        // Asked again because the trials above may have changed the sequence: one that got its
        // picture at once leaves a decoder that can simply go on.
        if (!sequenceValid_ || nextPicture_ > shown || key > feedFrame_) {
            if (!restartAt(key))
                return false;
        }
    }
    // A failure part-way leaves the sequence unknown: the next read starts from a key frame.
    sequenceValid_ = false;
    int32_t passedOver = 0;
    while (pictureFrame_ < shown) {
        bool delivered = false;
        if (feedFrame_ < videoFrameNum) {
            // Moved on before the test for empty frames, so that skipping one cannot repeat it.
            const int32_t f = feedFrame_++;
            // The decoder is never handed an empty frame: that would end its stream.
            if (videoIndex_[static_cast<std::size_t>(f)].size == 0)
                continue;
            delivered = feed(f);
        } else {
            // Past the last frame an empty frame takes out a picture the decoder still holds back.
            delivered = videoDecompressor_.decode(nullptr, 0, true);
            pictureConverted_ = false;
            if (!delivered) {
                // The stream gave fewer pictures than it has frames, or the last failed.
                ++failedDecodes_;
                return false;
            }
        }
        if (!delivered) {
            if (videoDecompressor_.lastError() != kNoPicture)
                return false;
            continue;
        }
        // After a jump, counting starts only with the key frame's own picture, or with one that
        // has no tag.
        if (keyFrame_ >= 0) {
            const int64_t tag = videoDecompressor_.pictureTag();
            if (tag >= 0 && tag != keyFrame_) {
                // A picture of the group before the key frame.
                if (++passedOver > kReorderWindow) {
                    ++failedDecodes_;
                    return false;
                }
                continue;
            }
            keyFrame_ = -1;
        }
        pictureFrame_ = nextPicture_;
        // Must come before nextPicture_ is worked out, since it may correct pictureFrame_.
        learnKeyPicture();
        nextPicture_ = nextFrameWithData(pictureFrame_ + 1);
    }
    if (pictureFrame_ != shown) {
        // A broken stream's count put the picture past the frame: the frame's picture is not known.
        ++failedDecodes_;
        return false;
    }
    sequenceValid_ = true;
    return true;
}

std::shared_ptr<Media::ImageBuffer> AviFileInput::readVideo(int32_t frame) {
    if (!videoFile_.isOpen())
        return nullptr;
    std::lock_guard lock(videoMutex_);
    // A frame number outside the stream gives the first or the last frame.
    const int32_t target = std::clamp(frame, 0, videoFrameNum - 1);
    decodeCount_ = 0;
    bool hasPicture = true;
    if (!decodeVideo_)
        readUncompressed(target);
    else
        hasPicture = decodeTo(target) && convertPicture();
    auto image = Media::reuseImageBuffer(keptImage_, static_cast<uint32_t>(pixelFormat),
                                         static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    if (!hasPicture) {
        // No picture (nothing before the frame but empty frames, or a failed decode): black, never
        // what the decoder's buffer held for another frame.
        std::memset(image->pixels.data(), 0, image->pixels.size());
        return image;
    }
    // Decoded pictures lie in the decoder's buffer, stored ones in frameBytes_; outputHeader_
    // describes either.
    image->convertFrom(outputHeader_,
                       decodeVideo_ ? videoDecompressor_.outputFrame.data() : frameBytes_.data());
    return image;
}

// Gives second number `block` of the sound. The block starts as silence at full size, so whatever
// the stream does not fill, as at its end, stays silent.
std::shared_ptr<Media::AudioBlockBuffer> AviFileInput::readAudio(int32_t block) {
    if (!audioFile_.isOpen())
        return nullptr;
    std::lock_guard lock(audioMutex_);
    const std::size_t wanted = prepareSilentBlock(*this, audioBlock_);
    uint8_t* out = audioBlock_.bytes.data();
    std::size_t filled = 0;
    if (block < 0) {
        // No block from 0 up follows -256, so the next read has to find its place anew.
        lastAudioBlock_ = -256;
        return std::make_shared<Media::AudioBlockBuffer>(audioBlock_);
    }

    int64_t skip = 0;
    // Only decoded sound can go on from the last block, as the decoder still holds what did not
    // fit there. Plain samples are found by position each time.
    if (decodeAudio_ && block == lastAudioBlock_ + 1) {
        filled = audioDecompressor_.takeOutput(out, wanted);
    } else {
        // The block's place in source blocks, in 64 bits so that a compressed stream's fractional block
        // rate does not drift.
        const uint64_t sourceBlocks = static_cast<uint64_t>(block) * audioRateField_ / audioScaleField_;
        const int64_t total = audioIndex_.empty() ? 0 : audioIndex_.back().position + audioIndex_.back().size;
        // A block beyond the end gets a position just past the data, which avoids a multiplication
        // that could overflow.
        const uint64_t position = sourceBlocks <= static_cast<uint64_t>(total) / audioBlockAlign_ + 1
                                      ? sourceBlocks * audioBlockAlign_
                                      : static_cast<uint64_t>(total) + 1;
        auto next = std::lower_bound(audioIndex_.begin(), audioIndex_.end(), static_cast<int64_t>(position),
                                     [](const AudioEntry& e, int64_t p) { return e.position < p; });
        // The entry holding the position is the last one that starts at or before it.
        if (next == audioIndex_.end() || next->position > static_cast<int64_t>(position))
            currentAudioEntry_ =
                next == audioIndex_.begin() ? 0 : static_cast<std::size_t>(next - audioIndex_.begin()) - 1;
        else
            currentAudioEntry_ = static_cast<std::size_t>(next - audioIndex_.begin());
        // With entries at 0 and 100 and a position of 60, the search yields the second entry, the
        // step back yields the first, and 60 bytes of it are skipped.
        skip = audioIndex_.empty()
                   ? 0
                   : static_cast<int64_t>(position) - audioIndex_[currentAudioEntry_].position;
        // What the decoder holds belongs to another place in the stream.
        if (decodeAudio_)
            audioDecompressor_.clearSource();
    }
    lastAudioBlock_ = -256; // set again once the block is read whole
    while (filled < wanted && currentAudioEntry_ < audioIndex_.size()) {
        const AudioEntry& entry = audioIndex_[currentAudioEntry_++];
        // The skip can reach past the entry when the position lies beyond the data; nothing is
        // read from it then.
        const int64_t available = skip < entry.size ? entry.size - skip : 0;
        const uint64_t at = static_cast<uint64_t>(entry.offset + skip);
        // Only the first entry is entered part-way; the ones after it are read from their start.
        skip = 0;
        if (available <= 0)
            continue;
        requireBytes(audioFile_, at, static_cast<uint64_t>(available));
        audioFile_.seek(at);
        if (decodeAudio_) {
            // The rest of the entry goes in whole. What the block has no room for stays in the
            // decoder, and the next block in order takes it first.
            audioDecompressor_.insertSourceData(audioFile_, static_cast<std::size_t>(available));
            audioDecompressor_.decode();
            filled += audioDecompressor_.takeOutput(out + filled, wanted - filled);
        } else {
            const auto n = std::min(static_cast<std::size_t>(available), wanted - filled);
            audioFile_.readBlock(out + filled, n);
            filled += n;
        }
    }
    // Only after the last entry may the decoder be emptied; before that, more source data is still
    // to come.
    if (decodeAudio_ && filled < wanted && currentAudioEntry_ >= audioIndex_.size())
        filled += finishAudioStream(audioDecompressor_, out + filled, wanted - filled);
    // Reached only when no read has thrown; after a failure the mark stays at -256 and the next
    // block seeks.
    lastAudioBlock_ = block;
    return std::make_shared<Media::AudioBlockBuffer>(audioBlock_);
}

} // namespace Plugin
