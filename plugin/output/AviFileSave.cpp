/*
 * Saves the export range as an AVI file. A settings object resolves the chosen type names to
 * formats and creates an output file, whose save fetches picture and sound frame by frame and
 * passes them to a layout writer. That writer puts RIFF chunks through a buffered chunk writer,
 * which tracks the position and goes back to fill in sizes. The calls run in a fixed order: open,
 * headers, video then audio for each frame, a RIFF change when the limit is passed, the closing of
 * the last RIFF, commit. Header fields unknown at the start are written as zeros at remembered
 * positions and filled in whenever a RIFF chunk is closed.
 */
#include "plugin/output/AviFileSave.h"

#include "core/BitmapInfoHeader.h"
#include "core/file/File.h"
#include "core/file/IniFile.h"
#include "core/file/TempFile.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

// Sections: the writer and its settings, the chunk writer, the file layout, save.

namespace Plugin {

// The comparison is exact and case-sensitive: "YUY2" finds its entry, while "yuy2" falls through
// to the first one, B8G8R8X8_UNORM.
uint32_t resolveAviVideoFormat(const std::string& videoType) {
    for (const AviVideoType& type : kAviVideoTypes) {
        if (videoType == type.name)
            return type.format;
    }
    // The first table entry doubles as the fallback, so reordering the table changes what an
    // unknown setting text produces.
    return kAviVideoTypes[0].format;
}

uint32_t resolveAviAudioFormat(const std::string& audioType) {
    for (const AviAudioType& type : kAviAudioTypes) {
        if (audioType == type.name)
            return type.formatTag;
    }
    return kAviAudioTypes[0].formatTag;
}

// ---- the writer ---------------------------------------------------------------------------------

struct AviFileSave::Settings {
    // The parameters get the addresses of the writer's own strings, so the writer has to outlive
    // this object; it owns it through settings_.
    Settings(AviFileSave& writer, const std::string& section, std::shared_ptr<System::IniFile> stateFile)
        : name(section), set(name.c_str()), video(set, "VideoType", &writer.videoType, "RGB24bit"),
          audio(set, "AudioType", &writer.audioType, "PCM16bit"), binding(set, std::move(stateFile)) {}
    // Members are constructed in this order: the set is built from name's characters, both
    // parameters from the set, and the binding comes last, when the parameters exist. Destruction
    // runs the other way, so the binding goes first.
    std::string name;
    System::Config::ParameterSet set;
    System::Config::String video;
    System::Config::String audio;
    System::Config::Binding binding;
};

AviFileSave::AviFileSave()
    : OutputPlugin("AVIファイル出力", {{"AVI File (*.avi)", "*.avi"}},
                   kFlagVideo | kFlagAudio | kFlagSetting) {}

// Defined here, where Settings is a complete type; unique_ptr could not delete it from the header,
// which only declares it.
AviFileSave::~AviFileSave() = default;

std::shared_ptr<OutputFile> AviFileSave::createOutputFile(const OutputScene& scene,
                                                          const OutputSources& sources) {
    // No path means no output file, and the caller gets null. With a path, the type names are
    // resolved right away, so a later change of the settings does not reach a file already
    // created.
    const std::optional<std::string> path = pickSaveFile(scene, {}, true, true);
    if (!path)
        return nullptr;
    return std::make_shared<AviFileSaveFile>(*path, scene, sources, resolveAviVideoFormat(videoType),
                                             resolveAviAudioFormat(audioType));
}

void AviFileSave::showSetting() {
    if (OutputDialogs* dialogs = outputDialogs()) {
        // The dialog works on copies, and both members change together only when it returns true.
        std::string video = videoType, audio = audioType;
        if (dialogs->aviSettings(name, video, audio)) {
            videoType = video;
            audioType = audio;
        }
    }
}

std::string AviFileSave::getSettingText() {
    return "Video: " + videoType + " / Audio: " + audioType;
}

void AviFileSave::setConfigSection(const std::string& section, std::shared_ptr<System::IniFile> stateFile) {
    // Dropped first, so that the old binding is gone before a new one is built over the same two
    // strings. With a null state file nothing is bound afterwards.
    settings_.reset();
    if (stateFile != nullptr)
        settings_ = std::make_unique<Settings>(*this, section, std::move(stateFile));
}

// ---- the chunk writer ---------------------------------------------------------------------------

namespace {

constexpr std::size_t kWriteSize = 64 * 1024;
constexpr const char* kSavePlace = "Plugin::AviFileSaveFile::save";

// The parameter is an array of exactly five characters, four and the terminator, so a literal of
// another length does not compile.
constexpr uint32_t fourCC(const char (&code)[5]) {
    return Media::makeFourCC(code);
}

// These helpers copy in the machine's byte order, which on a little-endian machine is the order
// RIFF uses. memcpy is used because fields can be unaligned, such as the 64-bit base at offset 12
// of a standard index.
void put16(uint8_t* at, uint16_t value) {
    std::memcpy(at, &value, 2);
}
void put32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}
void put64(uint8_t* at, uint64_t value) {
    std::memcpy(at, &value, 8);
}

constexpr std::size_t kAvihSize = 56;
constexpr std::size_t kStrhSize = 64;
// List type (4), chunk id (4), chunk size (4) and 248 bytes of chunk data, see writeHeaders.
constexpr std::size_t kOdmlSize = 260;
// The 24-byte header and 100 slots of 16 bytes: 24 + 1600 = 1624. It has to grow together with
// kMaxRiffChunks, since every RIFF chunk with indexes takes one slot.
constexpr std::size_t kSuperIndexSize = 1624;
constexpr std::size_t kSuperIndexHeader = 24;

} // namespace

// Writes a file through a kept buffer in pieces of kWriteSize, keeping the file position itself, into a
// temporary beside the target that commit renames over it. Every failure names the target.
class ChunkWriter {
public:
    explicit ChunkWriter(std::string target) : target_(std::move(target)) { buffer_.resize(kWriteSize); }

    // The temporary lies in the target's folder, so the rename in commit stays within one
    // directory.
    void open() {
        try {
            temporary_ = System::TempFile(file_.openTemporaryBeside(target_));
        } catch (const std::runtime_error&) {
            // The folder's own answer says why nothing can be created there.
            const std::string folder = System::FileName::getDirectory(target_);
            // An empty folder means the current directory. If the folder itself looks writable,
            // access gives no reason and EACCES is reported instead.
            const int cause = ::access(folder.empty() ? "." : folder.c_str(), W_OK) != 0 ? errno : EACCES;
            throw System::Exception::fromMessageFormat(kSavePlace, "failed to create file.", "%s\n\nopen: %s",
                                                       target_.c_str(), std::strerror(cause));
        }
    }

    // Counts the bytes still waiting in the buffer, so it is the offset at which the next written
    // byte will land, not the size on disk.
    int64_t position() const { return position_; }

    // Tops up a partly filled buffer first, then writes whole pieces directly and keeps the rest.
    // With 100 bytes buffered and 70000 coming in, 65436 fill the buffer, it is flushed, and the
    // remaining 4564 are buffered.
    void write(const void* data, std::size_t n) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        position_ += static_cast<int64_t>(n);
        if (used_ > 0) {
            const std::size_t part = std::min(n, kWriteSize - used_);
            std::memcpy(buffer_.data() + used_, bytes, part);
            used_ += part;
            bytes += part;
            n -= part;
            if (used_ < kWriteSize)
                return;
            flush();
        }
        // Whole pieces straight from the caller's memory.
        while (n >= kWriteSize) {
            put(bytes, kWriteSize);
            bytes += kWriteSize;
            n -= kWriteSize;
        }
        // The buffer is empty at this point, either from the start or through the flush above, so
        // the rest, less than kWriteSize, goes to its beginning.
        std::memcpy(buffer_.data(), bytes, n);
        used_ = n;
    }
    void write32(uint32_t value) { write(&value, 4); }
    // Goes out in blocks of at most 4096: 10000 zeros become 4096, 4096 and 1808.
    void writeZeros(std::size_t n) {
        static const std::array<uint8_t, 4096> zeros{};
        while (n > 0) {
            const std::size_t part = std::min(n, zeros.size());
            write(zeros.data(), part);
            n -= part;
        }
    }

    // Writes `n` bytes at `at`, before the current position, and comes back.
    void rewrite(int64_t at, const void* data, std::size_t n) {
        // The bytes to replace may still be in the buffer, and buffered bytes must not land at the
        // place sought to. After the flush the file's own position equals position_, which the
        // last seek restores.
        flush();
        guarded("seek", [&] { file_.seek(static_cast<uint64_t>(at)); });
        guarded("write", [&] { file_.write(data, n); });
        guarded("seek", [&] { file_.seek(static_cast<uint64_t>(position_)); });
    }

    // LIST or RIFF: id, size 0, list type; the list's data start (the position of its type).
    int64_t beginList(uint32_t type, uint32_t id) {
        write32(id);
        write32(0);
        const int64_t start = position_;
        write32(type);
        return start;
    }
    // Returns the start of the data, the same convention as beginList, so endChunk and renameChunk
    // work on both.
    int64_t beginChunk(uint32_t id) {
        write32(id);
        write32(0);
        return position_;
    }
    // The size lies just before the data: a list whose id is at 100 has its size at 104 and its
    // type at 108; beginList returned 108, and 104 is patched. No pad byte is added here, so what
    // is closed this way must have an even length, as the index entries and padded chunks do.
    void endChunk(int64_t dataStart) {
        const auto size = static_cast<uint32_t>(position_ - dataStart);
        rewrite(dataStart - 4, &size, 4);
    }
    // Changes only the id, 8 bytes before the data, and leaves the size as it is. This turns a
    // reserved JUNK chunk into a live one of the same length.
    void renameChunk(int64_t dataStart, uint32_t id) { rewrite(dataStart - 8, &id, 4); }
    // RIFF chunks start at even offsets. The size leaves out the pad byte: 5 bytes of data are
    // stored with size 5 but take 8 + 5 + 1 = 14 bytes.
    void writeChunk(uint32_t id, const void* data, std::size_t size) {
        write32(id);
        write32(static_cast<uint32_t>(size));
        write(data, size);
        if (size & 1)
            writeZeros(1);
    }

    // Puts the whole file in place of the target.
    void commit() {
        // The buffered rest has to reach the file before it is closed, and the rename must see the
        // finished file.
        flush();
        file_.close();
        if (std::rename(temporary_.path().c_str(), target_.c_str()) != 0) {
            // Kept at once, since later calls may overwrite errno.
            const int cause = errno;
            throw System::Exception::fromMessageFormat(kSavePlace, "failed to write file.",
                                                       "%s\n\nrename: %s", target_.c_str(),
                                                       std::strerror(cause));
        }
        // Reached only after a successful rename; until then the temporary stays with its owner,
        // also when the rename throws.
        temporary_.release();
    }

private:
    void flush() {
        if (used_ > 0)
            put(buffer_.data(), used_);
        used_ = 0;
    }
    void put(const void* data, std::size_t n) {
        guarded("write", [&] { file_.write(data, n); });
    }
    // Only std::runtime_error is turned into the save error, with its text kept below the target's
    // path; other exceptions pass unchanged.
    template <class Call> void guarded(const char*, Call&& call) {
        try {
            call();
        } catch (const std::runtime_error& failure) {
            throw System::Exception::fromMessageFormat(kSavePlace, "failed to write file.", "%s\n\n%s",
                                                       target_.c_str(), failure.what());
        }
    }

    std::string target_;
    System::File file_;
    // Declared after the file, so that the file closes before the temporary goes.
    System::TempFile temporary_;
    std::vector<uint8_t> buffer_;
    // Below kWriteSize between calls, because write flushes a buffer as soon as it is full.
    std::size_t used_ = 0;
    int64_t position_ = 0;
};

// ---- the file layout ----------------------------------------------------------------------------

class AviFileSaveFile::Writer {
public:
    Writer(AviFileSaveFile& file) : file_(file), out_(file.fileName) {
        const OutputScene& scene = file.scene;
        Media::ImageBuffer::getBitmapInfoHeader(bitmap_, file.videoFormat_,
                                                static_cast<uint32_t>(scene.width),
                                                static_cast<uint32_t>(scene.height));
        // In a bitmap header a positive height marks uncompressed RGB rows as bottom-up. The same
        // header goes to convertTo and into "strf", so pixels and description agree.
        bitmap_.height = scene.height;
        frameBytes_.resize(bitmap_.sizeImage);
        // Has to follow the resize, as it fills the buffer that writeVideo writes when the first
        // frame cannot be fetched.
        blackFrame();
        // Two channels: 16 bits give a block of 16 / 8 * 2 = 4 bytes, 32-bit float gives 8.
        audioBits_ = file.audioFormat_ == kAudioFormatPcm ? 16 : 32;
        blockAlign_ = audioBits_ / 8 * 2;
        // Room for two entries per frame, within reason for long scenes.
        entries_.reserve(static_cast<std::size_t>(std::min(file.frameCount, 1 << 16)) * 2);
    }

    void open() { out_.open(); }

    // Reserves everything that is filled in later. Chunks needed only for OpenDML go out as JUNK,
    // which readers skip, and finishRiff renames them if a second RIFF chunk becomes necessary.
    // The open call must have come before.
    void writeHeaders() {
        const OutputScene& scene = file_.scene;
        riffData_ = out_.beginList(fourCC("AVI "), fourCC("RIFF"));
        const int64_t hdrl = out_.beginList(fourCC("hdrl"), fourCC("LIST"));

        // Microseconds per frame, truncated: scale 1001 and rate 30000 give 33366. A rate of 0
        // gives 0 instead of a division by zero.
        put32(&avih_[0], scene.rate > 0 ? static_cast<uint32_t>(static_cast<double>(scene.scale) * 1000000.0 /
                                                                scene.rate)
                                        : 0);
        put32(&avih_[12], 0x810);
        put32(&avih_[24], 2);
        put32(&avih_[32], static_cast<uint32_t>(scene.width));
        put32(&avih_[36], static_cast<uint32_t>(scene.height));
        // The 8 bytes are the id and size that writeChunk is about to write, so this is where the
        // data will start. The position must be taken directly before that call; the same holds
        // for the other positions kept below.
        avihAt_ = out_.position() + 8;
        out_.writeChunk(fourCC("avih"), avih_.data(), kAvihSize);

        // Video stream.
        int64_t strl = out_.beginList(fourCC("strl"), fourCC("LIST"));
        put32(&videoStrh_[0], fourCC("vids"));
        put32(&videoStrh_[4], bitmap_.compression);
        put32(&videoStrh_[20], static_cast<uint32_t>(scene.scale));
        put32(&videoStrh_[24], static_cast<uint32_t>(scene.rate));
        put32(&videoStrh_[56], static_cast<uint32_t>(scene.width));
        put32(&videoStrh_[60], static_cast<uint32_t>(scene.height));
        videoStrhAt_ = out_.position() + 8;
        out_.writeChunk(fourCC("strh"), videoStrh_.data(), kStrhSize);
        out_.writeChunk(fourCC("strf"), &bitmap_, sizeof bitmap_);
        videoIndexAt_ = out_.position() + 8;
        // Written while the array is still all zeros. The header set up by initSuperIndex reaches
        // the file only with the first rewrite in writeStandardIndex.
        out_.writeChunk(fourCC("JUNK"), videoIndex_.data(), kSuperIndexSize);
        initSuperIndex(videoIndex_, fourCC("00db"));
        out_.endChunk(strl);

        // Audio stream.
        strl = out_.beginList(fourCC("strl"), fourCC("LIST"));
        // A negative rate becomes 0 before the cast, which would otherwise make it a huge number.
        const uint32_t audioRate = static_cast<uint32_t>(std::max(scene.audioRate, 0));
        put32(&audioStrh_[0], fourCC("auds"));
        put32(&audioStrh_[4], file_.audioFormat_);
        // Rate divided by scale is the sample rate: for 48000 Hz in 16 bits, 192000 / 4 = 48000.
        // The stream length in finishRiff therefore counts samples, not bytes.
        put32(&audioStrh_[20], blockAlign_);
        put32(&audioStrh_[24], blockAlign_ * audioRate);
        put32(&audioStrh_[44], blockAlign_);
        audioStrhAt_ = out_.position() + 8;
        out_.writeChunk(fourCC("strh"), audioStrh_.data(), kStrhSize);
        // The last two bytes stay 0: no extra format data follows.
        std::array<uint8_t, 18> wave{};
        put16(&wave[0], static_cast<uint16_t>(file_.audioFormat_));
        put16(&wave[2], 2);
        put32(&wave[4], audioRate);
        put32(&wave[8], blockAlign_ * audioRate);
        put16(&wave[12], static_cast<uint16_t>(blockAlign_));
        put16(&wave[14], static_cast<uint16_t>(audioBits_));
        out_.writeChunk(fourCC("strf"), wave.data(), wave.size());
        audioIndexAt_ = out_.position() + 8;
        out_.writeChunk(fourCC("JUNK"), audioIndex_.data(), kSuperIndexSize);
        initSuperIndex(audioIndex_, fourCC("01wb"));
        out_.endChunk(strl);

        odmlAt_ = out_.position() + 8;
        out_.writeChunk(fourCC("JUNK"), odml_.data(), kOdmlSize);
        // Prepared after the zeros were written. The array starts with a list type, so that
        // renaming its JUNK chunk to LIST makes it a valid list holding one "dmlh" chunk.
        put32(&odml_[0], fourCC("odml"));
        put32(&odml_[4], fourCC("dmlh"));
        put32(&odml_[8], 248);

        out_.endChunk(hdrl);
        beginMovi();
    }

    // False when the frame could not be fetched and the one before was written again.
    bool writeVideo(int32_t frame) {
        std::shared_ptr<Media::ImageBuffer> image = file_.getVideoFrame(frame, file_.videoFormat_, true);
        const bool fetched = image != nullptr;
        // A released fetch is a cancel, not a missing frame, so nothing is written or counted.
        if (!fetched && file_.fetchesReleased())
            return false;
        if (fetched)
            image->convertTo(bitmap_, frameBytes_.data());
        // The pixels are in frameBytes_ by now, so this reference need not be held during the disk
        // write.
        image.reset();
        addEntry(bitmap_.sizeImage, 0);
        maxVideoChunk_ = std::max(maxVideoChunk_, bitmap_.sizeImage);
        ++videoFrames_;
        out_.writeChunk(fourCC("00db"), frameBytes_.data(), bitmap_.sizeImage);
        return fetched;
    }

    // False when the sound could not be fetched and silence of its length was written.
    bool writeAudio(int32_t frame) {
        std::shared_ptr<Media::RawAudioBuffer> block = file_.getAudioFrame(frame, file_.audioFormat_);
        // The stream header declares one block size for the whole file, so a block with another
        // layout is treated like one that could not be fetched.
        const bool fetched = block != nullptr && block->blockAlign == blockAlign_;
        if (!fetched && file_.fetchesReleased())
            return false;
        uint32_t samples;
        if (fetched) {
            samples = block->samples;
        } else {
            // The difference of two positions instead of a fixed count per frame: the lengths of
            // consecutive frames then add up exactly to the overall position, without drift.
            samples = static_cast<uint32_t>(file_.samplePosition(frame + 1) - file_.samplePosition(frame));
        }
        // No empty chunk and no index entry for a frame without samples.
        if (samples == 0)
            return fetched;
        const uint32_t bytes = samples * blockAlign_;
        addEntry(bytes, 1);
        maxAudioChunk_ = std::max(maxAudioChunk_, bytes);
        audioSamples_ += samples;
        if (fetched) {
            out_.writeChunk(fourCC("01wb"), block->bytes.data(), bytes);
        } else {
            // The header is written by hand so that no silent block has to be allocated: 1600
            // samples of 4 bytes are 6400 zeros, silence in both sample formats. Blocks of 4 or 8
            // bytes keep the length even, so no padding is needed.
            out_.write32(fourCC("01wb"));
            out_.write32(bytes);
            out_.writeZeros(bytes);
        }
        return fetched;
    }

    // Checked after a whole frame, so a chunk runs over the limit by up to a frame and then by its
    // indexes. The default limit leaves about 32 MiB below 2 GiB for that.
    bool riffFull() const { return out_.position() - riffBegin_ > riffLimit.load(); }

    // Closes the RIFF chunk and begins the next; false when no further chunk is allowed (the file is
    // complete up to here).
    bool changeRiffChunk() {
        // Must be set before finishRiff, which then writes the OpenDML indexes for the chunk being
        // closed. It stays set, so all later chunks get them too.
        openDml_ = true;
        finishRiff();
        // riffCount_ counts from 0, so 99 is the hundredth chunk, whose entry has just taken the
        // last super index slot.
        if (riffCount_ + 1 >= kMaxRiffChunks)
            return false;
        ++riffCount_;
        riffBegin_ = out_.position();
        // The running totals go on across chunks; these starting values give each chunk's own
        // share for its index entry.
        riffVideoStart_ = videoFrames_;
        riffAudioStart_ = audioSamples_;
        entries_.clear();
        riffData_ = out_.beginList(fourCC("AVIX"), fourCC("RIFF"));
        beginMovi();
        return true;
    }

    // Closes the chunk from the inside out: standard indexes belong within "movi", "idx1" follows
    // it within the first RIFF, and then the headers are rewritten with the totals so far. Without
    // a RIFF change the reserved chunks stay JUNK and only "idx1" is written.
    void finishRiff() {
        if (openDml_) {
            if (riffCount_ == 0) {
                out_.renameChunk(videoIndexAt_, fourCC("indx"));
                out_.renameChunk(audioIndexAt_, fourCC("indx"));
            }
            writeStandardIndex(0);
            writeStandardIndex(1);
        }
        out_.endChunk(movi_);
        if (riffCount_ == 0) {
            const int64_t idx1 = out_.beginChunk(fourCC("idx1"));
            for (const IndexEntry& entry : entries_) {
                std::array<uint8_t, 16> bytes{};
                put32(&bytes[0], entry.stream == 0 ? fourCC("00db") : fourCC("01wb"));
                put32(&bytes[4], 0x10);
                // Offsets count from the "movi" type itself and point to chunk headers, so the
                // first chunk is at 4.
                put32(&bytes[8], static_cast<uint32_t>(entry.position - movi_));
                put32(&bytes[12], entry.size);
                out_.write(bytes.data(), bytes.size());
            }
            out_.endChunk(idx1);
        }
        out_.endChunk(riffData_);

        if (riffCount_ == 0) {
            // Only the frames of the first RIFF chunk; the total goes into "dmlh" and the stream
            // header. With 500 frames in the first chunk and 300 in a second, this stays 500 while
            // the others end at 800.
            put32(&avih_[16], videoFrames_);
            out_.rewrite(avihAt_, avih_.data(), kAvihSize);
        }
        if (openDml_) {
            if (riffCount_ == 0)
                out_.renameChunk(odmlAt_, fourCC("LIST"));
            put32(&odml_[12], videoFrames_);
            out_.rewrite(odmlAt_, odml_.data(), kOdmlSize);
        }
        put32(&videoStrh_[32], videoFrames_);
        put32(&videoStrh_[36], maxVideoChunk_);
        out_.rewrite(videoStrhAt_, videoStrh_.data(), kStrhSize);
        put32(&audioStrh_[32], static_cast<uint32_t>(audioSamples_));
        put32(&audioStrh_[36], maxAudioChunk_);
        out_.rewrite(audioStrhAt_, audioStrh_.data(), kStrhSize);
    }

    void commit() { out_.commit(); }

private:
    struct IndexEntry {
        int64_t position; // of the chunk header
        uint32_t size;
        uint16_t stream;
    };

    void blackFrame() {
        std::fill(frameBytes_.begin(), frameBytes_.end(), uint8_t{0});
        // Y 16, U and V 128: black in the packed 4:2:2 layout.
        if (file_.videoFormat_ == Media::PixelFormat::YUY2) {
            for (std::size_t i = 0; i + 1 < frameBytes_.size(); i += 2) {
                frameBytes_[i] = 16;
                frameBytes_[i + 1] = 128;
            }
        }
    }

    // Takes the current position as that of the chunk header, so it must be called directly before
    // the chunk is written.
    void addEntry(uint32_t size, uint16_t stream) { entries_.push_back({out_.position(), size, stream}); }

    static void initSuperIndex(std::array<uint8_t, kSuperIndexSize>& index, uint32_t chunkId) {
        // Also sets the number of used slots, at offset 4, to 0; writeStandardIndex keeps its
        // count there.
        index.fill(0);
        put16(&index[0], 4);
        put32(&index[8], chunkId);
    }

    void beginMovi() {
        // The first chunk of "movi" starts at a multiple of 2048: JUNK header (8), its bytes, LIST header
        // (12).
        const auto junk = static_cast<std::size_t>(2048 - (out_.position() + 20) % 2048);
        // At position 5000, (5000 + 20) % 2048 is 924, so 1124 bytes follow and the first chunk
        // starts at 5000 + 8 + 1124 + 12 = 6144, three times 2048. A position that already fits
        // gets a full 2048, never an empty chunk.
        out_.write32(fourCC("JUNK"));
        out_.write32(static_cast<uint32_t>(junk));
        out_.writeZeros(junk);
        movi_ = out_.beginList(fourCC("movi"), fourCC("LIST"));
    }

    // Adds the current RIFF's index for one stream: first a slot in the super index up in the
    // headers, then the index chunk itself at the current position, still inside the open "movi"
    // list.
    void writeStandardIndex(uint16_t stream) {
        std::array<uint8_t, kSuperIndexSize>& super = stream == 0 ? videoIndex_ : audioIndex_;
        const uint32_t chunkId = stream == 0 ? fourCC("00db") : fourCC("01wb");
        uint32_t count = 0;
        for (const IndexEntry& entry : entries_)
            count += entry.stream == stream ? 1 : 0;
        const uint32_t duration = stream == 0 ? videoFrames_ - riffVideoStart_
                                              : static_cast<uint32_t>(audioSamples_ - riffAudioStart_);
        // The super index holds its own count. It is at most 99 here, because changeRiffChunk
        // begins no RIFF chunk beyond the hundredth.
        uint32_t inUse;
        std::memcpy(&inUse, &super[4], 4);
        uint8_t* slot = &super[kSuperIndexHeader + std::size_t{inUse} * 16];
        // The index chunk will start here: the rewrite below returns to the same position before
        // beginChunk writes its header.
        put64(slot, static_cast<uint64_t>(out_.position()));
        put32(slot + 8, static_cast<uint32_t>(kSuperIndexHeader + 8 * std::size_t{count}));
        put32(slot + 12, duration);
        put32(&super[4], inUse + 1);
        out_.rewrite(stream == 0 ? videoIndexAt_ : audioIndexAt_, super.data(), kSuperIndexSize);

        const int64_t chunk = out_.beginChunk(stream == 0 ? fourCC("ix00") : fourCC("ix01"));
        std::array<uint8_t, 24> header{};
        put16(&header[0], 2);
        header[3] = 1;
        put32(&header[4], count);
        put32(&header[8], chunkId);
        // The first chunk header in "movi". The 64-bit base lets the entries keep 32-bit offsets
        // however large the file gets.
        const int64_t base = movi_ + 4;
        put64(&header[12], static_cast<uint64_t>(base));
        out_.write(header.data(), header.size());
        for (const IndexEntry& entry : entries_) {
            if (entry.stream != stream)
                continue;
            std::array<uint8_t, 8> bytes{};
            // Points to the chunk's data, past its 8-byte header, unlike "idx1": the first entry
            // is 8.
            put32(&bytes[0], static_cast<uint32_t>(entry.position - base + 8));
            put32(&bytes[4], entry.size);
            out_.write(bytes.data(), bytes.size());
        }
        out_.endChunk(chunk);
    }

    AviFileSaveFile& file_;
    ChunkWriter out_;
    System::BitmapInfoHeader bitmap_;
    std::vector<uint8_t> frameBytes_;
    uint32_t audioBits_ = 16;
    uint32_t blockAlign_ = 4;

    std::array<uint8_t, kAvihSize> avih_{};
    std::array<uint8_t, kStrhSize> videoStrh_{};
    std::array<uint8_t, kStrhSize> audioStrh_{};
    std::array<uint8_t, kOdmlSize> odml_{};
    std::array<uint8_t, kSuperIndexSize> videoIndex_{};
    std::array<uint8_t, kSuperIndexSize> audioIndex_{};
    // File offsets of chunk data, just after id and size, as rewrite and renameChunk expect them.
    int64_t avihAt_ = 0, videoStrhAt_ = 0, audioStrhAt_ = 0, odmlAt_ = 0, videoIndexAt_ = 0,
            audioIndexAt_ = 0;

    int64_t riffData_ = 0;
    // Position of the "movi" type in the current RIFF; the offsets of both index kinds are derived
    // from it.
    int64_t movi_ = 0;
    int64_t riffBegin_ = 0;
    int32_t riffCount_ = 0;
    uint32_t riffVideoStart_ = 0;
    uint64_t riffAudioStart_ = 0;
    bool openDml_ = false;

    uint32_t videoFrames_ = 0;
    uint64_t audioSamples_ = 0;
    uint32_t maxVideoChunk_ = 0;
    uint32_t maxAudioChunk_ = 0;
    // Both streams mixed in file order, for the current RIFF only; changeRiffChunk empties it.
    std::vector<IndexEntry> entries_;
};

// ---- save ---------------------------------------------------------------------------------------

AviFileSaveFile::AviFileSaveFile(std::string path, const OutputScene& scene, const OutputSources& sources,
                                 uint32_t videoFormat, uint32_t audioFormat)
    : OutputFile(std::move(path), true, scene, sources), videoFormat_(videoFormat),
      audioFormat_(audioFormat) {}

AviFileSaveFile::~AviFileSaveFile() = default;

bool AviFileSaveFile::save() {
    // Frames and sound are asked for kRenderAhead / 2 ahead of the one written, so that they render
    // while this thread converts and writes. A larger buffer the caller set is kept.
    setVideoBufferSize(std::max(videoBufferSize, kRenderAhead));
    setAudioBufferSize(std::max(audioBufferSize, kRenderAhead));
    Writer writer(*this);
    writer.open();
    writer.writeHeaders();
    bool limitReached = false;
    for (int32_t i = 0; i < frameCount && !abort.load(); ++i) {
        setProgress(i, frameCount);
        const int32_t frame = startFrame + i;
        const bool video = writer.writeVideo(frame);
        // After a release no sound is asked for.
        const bool audio = !fetchesReleased() && writer.writeAudio(frame);
        // Released fetches are a cancel: what was written before makes the file.
        if (fetchesReleased())
            break;
        // A frame lacking picture, sound or both is listed once, by its scene number rather than
        // its offset in the range.
        if (!video || !audio) {
            System::Log::warn("Plugin::AviFileSaveFile::save", "frame %d could not be rendered", frame);
            missingFrames_.push_back(frame);
        }
        // Comes after both streams, so a frame's picture and sound end up in the same RIFF chunk.
        if (writer.riffFull() && !writer.changeRiffChunk()) {
            limitReached = true;
            break;
        }
    }
    // At the limit changeRiffChunk has already closed the chunk; a second close would index it
    // again, past the last slot.
    if (!limitReached)
        writer.finishRiff();
    // Before the errors below, so that the file is in place when they are thrown. An exception
    // from an earlier step skips this, and the target is not replaced.
    writer.commit();
    if (limitReached)
        throw System::Exception::fromMessage("Plugin::AviFileSaveFile::changeRiffChunk",
                                             "exceeded super index entry max.");
    if (!missingFrames_.empty()) {
        // Names at most 100 frames to keep the message short; with 250 missing, the first 100 are
        // followed by ", ...".
        std::string list;
        for (std::size_t i = 0; i < missingFrames_.size() && i < 100; ++i)
            list += (i == 0 ? "" : ", ") + std::to_string(missingFrames_[i]);
        if (missingFrames_.size() > 100)
            list += ", ...";
        throw System::Exception::fromMessageFormat(kSavePlace, "frames could not be rendered.", "%s\n\n%s",
                                                   fileName.c_str(), list.c_str());
    }
    // A cancelled save also ends here when no frame was missing.
    return true;
}

} // namespace Plugin
