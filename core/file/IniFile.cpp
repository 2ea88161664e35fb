#include "core/file/IniFile.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/log/StdError.h"
#include "core/text/String.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace System {
namespace {

const IniFile::VALUE& emptyValue() {
    static const IniFile::VALUE value;
    return value;
}

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t kSaveBufferSize = 64 * 1024;
// Entries are allocated in chunks that double from the first size to the last, so that a file of a
// few keys does not pay for a project file's hundreds of thousands.
constexpr std::size_t kFirstChunkSize = 16;
constexpr std::size_t kChunkSize = 512;
// Up to this many keys a section is searched in order, which beats hashing for the few keys of a
// typical section.
constexpr std::size_t kLinearSearchLimit = 16;
constexpr std::size_t kLineWarningLimit = 20;
// Documents are read this much at a time.
constexpr std::uint64_t kReadBlockSize = 256 * 1024;

// The place text once section and key are known; they are empty when the value was not found.
std::string buildPlaceText(const IniFile::VALUE& value, int line, std::string_view section,
                           std::string_view key, bool found) {
    std::string text;
    const std::string& path = value.owner->path();
    if (!path.empty()) {
        text += "file=";
        text += path;
        if (int shown = line != 0 ? line : value.line; shown != 0)
            text += String::format("(line %d)", shown);
    }
    if (found) {
        text += " section=";
        text += section;
        text += " key=";
        text += key;
    }
    return text;
}

// The failure of a document reader whose file cannot be read.
std::runtime_error unreadable(const std::string& path) {
    return Exception::fromMessage("System::IniFile::readFile", "failed to read file.", path.c_str());
}

// First line of an exception's message, for a log line.
std::string firstLine(const char* message) {
    return std::string(message, std::strcspn(message, "\n"));
}

} // namespace

// ---- VALUE --------------------------------------------------------------------------------------

namespace {

[[noreturn]] void fail(const IniFile::VALUE& value, const char* place, const char* message) {
    std::string note = IniFile::getPlaceText(value, 0);
    // The shared empty value has nothing to name; an empty note block would only puzzle the reader.
    throw Exception::fromMessage(place, message, note.empty() ? nullptr : note.c_str());
}

// Runs `convert`; any failure it raises becomes `message`.
template <class Convert>
auto convertOrFail(const IniFile::VALUE& value, const char* place, const char* message, Convert&& convert) {
    try {
        return convert();
    } catch (const std::exception&) {
        fail(value, place, message);
    }
}

} // namespace

int IniFile::VALUE::toInt() const {
    constexpr const char* kMessage = "ini file parameter invalid format(int) or undefined.";
    return convertOrFail(*this, "System::IniFile::VALUE::toInt", kMessage, [&] { return Std::stoi(text); });
}

int IniFile::VALUE::toInt(int defaultValue) const {
    if (text.empty())
        return defaultValue;
    return convertOrFail(*this, "System::IniFile::VALUE::toInt", "ini file parameter invalid format(int).",
                         [&] { return Std::stoi(text); });
}

float IniFile::VALUE::toFloat() const {
    constexpr const char* kMessage = "ini file parameter invalid format(float) or undefined.";
    return convertOrFail(*this, "System::IniFile::VALUE::toFloat", kMessage, [&] { return Std::stof(text); });
}

float IniFile::VALUE::toFloat(float defaultValue) const {
    if (text.empty())
        return defaultValue;
    return convertOrFail(*this, "System::IniFile::VALUE::toFloat",
                         "ini file parameter invalid format(float).", [&] { return Std::stof(text); });
}

double IniFile::VALUE::toDouble() const {
    constexpr const char* kMessage = "ini file parameter invalid format(double) or undefined.";
    return convertOrFail(*this, "System::IniFile::VALUE::toDouble", kMessage,
                         [&] { return Std::stod(text); });
}

const std::string& IniFile::VALUE::toString() const {
    if (text.empty())
        fail(*this, "System::IniFile::VALUE::toString",
             "ini file parameter invalid format(UTF8) or undefined.");
    return text;
}

std::string IniFile::VALUE::toString(std::string_view defaultValue) const {
    // Text is UTF-8 inside the program as well, so there is no conversion that could fail.
    return text.empty() ? std::string(defaultValue) : text;
}

Media::Color::RGBA IniFile::VALUE::toRGBA() const {
    constexpr const char* kMessage = "ini file parameter invalid format(RGB) or undefined.";
    return convertOrFail(*this, "System::IniFile::VALUE::toRGBA", kMessage,
                         [&] { return Media::Color::parseHex(text); });
}

Media::Color::RGBA IniFile::VALUE::toRGBA(const Media::Color::RGBA& defaultValue) const {
    if (text.empty())
        return defaultValue;
    return convertOrFail(*this, "System::IniFile::VALUE::toRGBA", "ini file parameter invalid format(RGB).",
                         [&] { return Media::Color::parseHex(text); });
}

std::vector<IniFile::VALUE> IniFile::VALUE::split(const char* separators) const {
    std::vector<VALUE> pieces;
    std::size_t begin = 0;
    for (;;) {
        std::size_t end = text.find_first_of(separators, begin);
        std::size_t length = end == std::string::npos ? std::string::npos : end - begin;
        pieces.push_back({text.substr(begin, length), owner, this, line});
        if (end == std::string::npos)
            return pieces;
        begin = end + 1;
    }
}

std::string IniFile::getPlaceText(const VALUE& value, int line) {
    try {
        if (value.owner == nullptr)
            return {};
        // A split piece is named after the value it was cut from.
        const VALUE* root = &value;
        while (root->parent != nullptr)
            root = root->parent;
        for (const Section& section : value.owner->sections_) {
            for (const Entry* entry = section.first; entry != nullptr; entry = entry->next) {
                if (&entry->value == root)
                    return buildPlaceText(value, line, section.name, *entry->key, true);
            }
        }
        return buildPlaceText(value, line, {}, {}, false);
    } catch (...) {
        return {};
    }
}

// ---- SectionRef ---------------------------------------------------------------------------------

const std::string& IniFile::SectionRef::name() const {
    return section_->name;
}

bool IniFile::SectionRef::empty() const {
    return section_->size == 0;
}

std::size_t IniFile::SectionRef::size() const {
    return section_->size;
}

bool IniFile::SectionRef::damaged() const {
    return section_->damaged;
}

bool IniFile::SectionRef::contains(std::string_view key) const {
    return section_->find(key) != nullptr;
}

const IniFile::VALUE& IniFile::SectionRef::findValue(std::string_view key) const {
    const Entry* entry = section_->find(key);
    return entry != nullptr ? entry->value : emptyValue();
}

const IniFile::VALUE& IniFile::SectionRef::getValue(std::string_view key) const {
    const Entry* entry = section_->find(key);
    if (entry == nullptr) {
        std::string note = getKeyText(key);
        throw Exception::fromMessage("System::IniFile::SectionRef::getValue", "ini file parameter undefined.",
                                     note.c_str());
    }
    return entry->value;
}

std::string IniFile::SectionRef::getKeyText(std::string_view key) const {
    std::string text = " section=";
    text += section_->name;
    text += " key=";
    text += key;
    return text;
}

// ---- Save ---------------------------------------------------------------------------------------

IniFile::Save::Save(const std::string& path) : path_(path), uncaughtAtStart_(std::uncaught_exceptions()) {
    Log::verbose("System::IniFile::Save::Save", "saveFile : %s", path.c_str());
    // Never in place: a failure part-way would tear the old file.
    tempPath_ = file_.openTemporaryBeside(path_);
    buffer_.reserve(kSaveBufferSize);
}

IniFile::Save::~Save() {
    if (!file_.isOpen())
        return;
    if (std::uncaught_exceptions() > uncaughtAtStart_) {
        discard();
        return;
    }
    try {
        close();
    } catch (const std::exception& e) {
        Log::error("System::IniFile::Save::~Save", "failed to save file. %s (%s)", path_.c_str(),
                   firstLine(e.what()).c_str());
    }
}

void IniFile::Save::write(std::string_view bytes) {
    buffer_ += bytes;
    if (buffer_.size() >= kSaveBufferSize)
        flush();
}

void IniFile::Save::writeSection(std::string_view name) {
    buffer_ += '[';
    buffer_ += name;
    write("]\r\n");
}

void IniFile::Save::writeValue(std::string_view key, std::string_view value) {
    buffer_ += key;
    buffer_ += '=';
    buffer_ += value;
    write("\r\n");
}

void IniFile::Save::flush() {
    file_.write(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void IniFile::Save::close() {
    if (!file_.isOpen())
        return;
    try {
        flush();
    } catch (...) {
        discard();
        throw;
    }
    try {
        file_.sync();
    } catch (...) {
        discard();
        throw;
    }
    file_.close();
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        auto error = Exception::fromLastError("rename", "System::IniFile::Save::close");
        ::unlink(tempPath_.c_str());
        throw error;
    }
}

void IniFile::Save::discard() noexcept {
    file_.close();
    buffer_.clear();
    ::unlink(tempPath_.c_str());
}

// ---- IniFile ------------------------------------------------------------------------------------

IniFile::IniFile() = default;

IniFile::~IniFile() {
    if (!saveOnDestroy_)
        return;
    try {
        saveFile(path_);
    } catch (const std::exception& e) {
        Log::error("System::IniFile::~IniFile", "failed to save ini file. %s (%s)", path_.c_str(),
                   firstLine(e.what()).c_str());
    }
}

const IniFile::Section& IniFile::emptySection() {
    static const Section section;
    return section;
}

IniFile::Entry* IniFile::Section::find(std::string_view key) const {
    if (index) {
        for (std::size_t slot = StringHash{}(key)&indexMask; index[slot] != nullptr;
             slot = (slot + 1) & indexMask) {
            if (*index[slot]->key == key)
                return index[slot];
        }
        return nullptr;
    }
    for (Entry* entry = first; entry != nullptr; entry = entry->next) {
        if (*entry->key == key)
            return entry;
    }
    return nullptr;
}

void IniFile::Section::insertIndex(Entry& entry) {
    std::size_t slot = StringHash{}(*entry.key) & indexMask;
    while (index[slot] != nullptr)
        slot = (slot + 1) & indexMask;
    index[slot] = &entry;
}

void IniFile::Section::rebuildIndex(std::size_t capacity) {
    index = std::make_unique<Entry*[]>(capacity); // value-initialised: every slot empty
    indexMask = capacity - 1;
    for (Entry* e = first; e != nullptr; e = e->next)
        insertIndex(*e);
}

void IniFile::Section::append(Entry& entry) {
    (last != nullptr ? last->next : first) = &entry;
    last = &entry;
    ++size;
    if (index && size * 2 <= indexMask + 1) {
        insertIndex(entry);
    } else if (index) {
        rebuildIndex((indexMask + 1) * 2);
    } else if (size > kLinearSearchLimit) {
        std::size_t capacity = 32;
        while (capacity < size * 2)
            capacity *= 2;
        rebuildIndex(capacity);
    }
}

IniFile::Entry& IniFile::newEntry(std::string_view key, std::string_view text, int line) {
    Entry* entry = nullptr;
    while (entry == nullptr && !openChunks_.empty()) {
        Chunk& chunk = chunks_[openChunks_.back()];
        if (chunk.free == nullptr) {
            openChunks_.pop_back();
            continue;
        }
        entry = chunk.free;
        chunk.free = entry->next;
        ++chunk.live;
    }
    if (entry == nullptr) {
        // Chunks stay in the list when freed, so a chunk's place gives its size.
        auto chunkSize = [](std::size_t index) {
            return index >= 5 ? kChunkSize : std::min(kFirstChunkSize << index, kChunkSize);
        };
        if (chunks_.empty() || chunks_.back().entries == nullptr ||
            chunks_.back().used == chunkSize(chunks_.size() - 1)) {
            Chunk& chunk = chunks_.emplace_back();
            chunk.entries = std::make_unique<Entry[]>(chunkSize(chunks_.size() - 1));
            const std::pair<const Entry*, std::size_t> place(chunk.entries.get(), chunks_.size() - 1);
            chunkOrder_.insert(std::upper_bound(chunkOrder_.begin(), chunkOrder_.end(), place), place);
        }
        Chunk& chunk = chunks_.back();
        entry = &chunk.entries[chunk.used++];
        ++chunk.live;
    }
    auto known = keys_.find(key);
    if (known == keys_.end())
        known = keys_.emplace(key).first;
    entry->key = &*known;
    entry->value.text.assign(text);
    entry->value.owner = this;
    entry->value.parent = nullptr;
    entry->value.line = line;
    entry->next = nullptr;
    return *entry;
}

void IniFile::releaseEntry(Entry* entry) {
    auto place = std::upper_bound(chunkOrder_.begin(), chunkOrder_.end(), entry,
                                  [](const Entry* e, const auto& p) { return std::less<>{}(e, p.first); });
    const std::size_t index = std::prev(place)->second;
    Chunk& chunk = chunks_[index];
    if (--chunk.live == 0) {
        chunk.entries.reset();
        chunk.free = nullptr;
        chunkOrder_.erase(std::prev(place));
        return;
    }
    // Released texts, so that an erased section's memory does not wait for its entries' reuse.
    entry->key = nullptr;
    entry->value = VALUE{};
    entry->value.text.shrink_to_fit();
    if (chunk.free == nullptr)
        openChunks_.push_back(index);
    entry->next = chunk.free;
    chunk.free = entry;
}

void IniFile::clear() {
    index_.clear();
    sections_.clear();
    chunks_.clear();
    keys_.clear();
    chunkOrder_.clear();
    openChunks_.clear();
    damagedLines_ = 0;
    lostHeaders_.clear();
}

IniFile::Section& IniFile::getSection(std::string_view name) {
    if (auto it = index_.find(name); it != index_.end())
        return *it->second;
    Section& section = sections_.emplace_back();
    section.name = name;
    index_.emplace(section.name, std::prev(sections_.end()));
    return section;
}

const IniFile::Section* IniFile::lookupSection(std::string_view name) const {
    auto it = index_.find(name);
    return it != index_.end() ? &*it->second : nullptr;
}

bool IniFile::hasSection(std::string_view name) const {
    return lookupSection(name) != nullptr;
}

IniFile::SectionRef IniFile::findSection(std::string_view name) const {
    const Section* section = lookupSection(name);
    return SectionRef(section != nullptr ? section : &emptySection());
}

IniFile::SectionRef IniFile::findSection(std::string_view name, int index) const {
    // snprintf's "%.*s.%d" into 64 bytes, without its cost: a project load asks for every effect section.
    char buffer[64];
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, index).ptr;
    const std::size_t length =
        std::min(std::size_t{63}, name.size() + 1 + static_cast<std::size_t>(end - digits));
    const std::size_t kept = std::min(name.size(), length);
    std::memcpy(buffer, name.data(), kept);
    if (kept < length) {
        buffer[kept] = '.';
        std::memcpy(buffer + kept + 1, digits, length - kept - 1);
    }
    return findSection(std::string_view(buffer, length));
}

std::vector<IniFile::SectionRef> IniFile::findSections(std::string_view name) const {
    std::vector<SectionRef> list;
    for (int k = 0;; ++k) {
        const SectionRef section = findSection(name, k);
        if (section.empty())
            return list;
        list.push_back(section);
    }
}

std::vector<IniFile::SectionRef> IniFile::sections() const {
    std::vector<SectionRef> list;
    list.reserve(sections_.size());
    for (const Section& section : sections_)
        list.push_back(SectionRef(&section));
    return list;
}

IniFile::VALUE& IniFile::getValue(std::string_view sectionName, std::string_view key) {
    Section& section = getSection(sectionName);
    if (Entry* entry = section.find(key))
        return entry->value;
    Entry& entry = newEntry(key, {}, 0);
    section.append(entry);
    return entry.value;
}

void IniFile::eraseSection(std::string_view name) {
    auto it = index_.find(name);
    if (it == index_.end())
        return;
    auto section = it->second;
    index_.erase(it);
    for (Entry* entry = section->first; entry != nullptr;) {
        Entry* next = entry->next;
        releaseEntry(entry);
        entry = next;
    }
    sections_.erase(section);
}

void IniFile::eraseSection(const SectionRef& ref) {
    if (ref.section_ != &emptySection())
        eraseSection(std::string_view(ref.section_->name));
}

bool IniFile::flattenLineBreaks(std::string& value) {
    bool changed = false;
    for (char& c : value) {
        if (c == '\r' || c == '\n') {
            c = ' ';
            changed = true;
        }
    }
    return changed;
}

void IniFile::readFile(const std::string& path) {
    if (!loadFile(path)) {
        throw unreadable(path_);
    }
}

bool IniFile::openReadable(const std::string& expanded, File& file) {
    // A missing file is an ordinary case (first start, optional supplements): look before opening,
    // so that it leaves no failure in the log.
    struct stat info {};
    if (::stat(expanded.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        ::access(expanded.c_str(), R_OK) != 0)
        return false;
    try {
        file.open(expanded, File::kRead);
    } catch (const std::exception&) {
        return false; // the file layer has logged why
    }
    return true;
}

bool IniFile::readBytes(const std::string& expanded, std::string& text) {
    File file;
    if (!openReadable(expanded, file))
        return false;
    try {
        text.resize(file.size());
        file.readBlock(text.data(), text.size());
    } catch (const std::exception&) {
        return false; // the file layer has logged why
    }
    return true;
}

bool IniFile::loadFile(const std::string& path, bool merge, bool ansi) {
    std::string expanded = path;
    FileName::expandVariable(expanded);
    if (!merge) {
        path_ = expanded;
        clear();
    }
    std::string text;
    if (!readBytes(expanded, text))
        return false;
    parse(text, merge ? Source::Merge : Source::File, ansi, path);
    Log::verbose("System::IniFile::loadFile", "load ini file : %s (section=%d)", expanded.c_str(),
                 static_cast<int>(sections_.size()));
    return true;
}

namespace {

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// UTF-16 or UTF-32 by their byte-order marks, or UTF-16 without one: a NUL beside nearly every byte of
// the first characters, on the same side.
bool isWideText(std::string_view text) {
    for (std::string_view mark : {std::string_view("\xFF\xFE", 2), std::string_view("\xFE\xFF", 2),
                                  std::string_view("\x00\x00\xFE\xFF", 4)}) {
        if (text.starts_with(mark))
            return true;
    }
    const std::size_t pairs = std::min<std::size_t>(text.size(), 256) / 2;
    std::size_t low = 0;
    std::size_t high = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const bool first = text[2 * i] == '\0';
        const bool second = text[2 * i + 1] == '\0';
        low += second && !first;
        high += first && !second;
    }
    return pairs >= 2 && std::max(low, high) * 4 >= pairs * 3;
}

} // namespace

namespace {

// What a document's bytes are, found in one pass before parsing: how much of the text is valid UTF-8
// and how much valid in the legacy code page (CP932), and where a tail of NUL bytes begins (a torn
// write leaves the end of a file zeroed). Counts multi-byte characters only: ASCII reads the same
// either way.
class TextSurvey {
public:
    void add(std::string_view block, std::uint64_t offset) {
        for (std::size_t i = 0; i < block.size(); ++i) {
            const auto byte = static_cast<unsigned char>(block[i]);
            if (byte != 0) {
                textEnd = offset + i + 1;
                last = byte;
            }
            utf8(byte);
            cp932(byte);
        }
    }
    // A character cut off by the end of the text is part of the cut, not a wrong encoding.
    bool isUtf8() const { return utf8Bad == 0 || utf8Bad * 4 <= utf8Good; }
    bool isCp932() const { return cp932Bad * 4 <= cp932Good; }

    std::uint64_t textEnd = 0; // just after the last byte that is not NUL
    unsigned char last = 0;    // that byte

private:
    void utf8(unsigned char byte) {
        if (utf8Left > 0) {
            if ((byte & 0xC0) == 0x80) {
                if (--utf8Left == 0)
                    ++utf8Good;
                return;
            }
            utf8Left = 0;
            ++utf8Bad;
        }
        if (byte < 0x80)
            return;
        if (byte >= 0xC2 && byte <= 0xDF)
            utf8Left = 1;
        else if (byte >= 0xE0 && byte <= 0xEF)
            utf8Left = 2;
        else if (byte >= 0xF0 && byte <= 0xF4)
            utf8Left = 3;
        else
            ++utf8Bad;
    }
    void cp932(unsigned char byte) {
        if (cp932Lead) {
            cp932Lead = false;
            if ((byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC)) {
                ++cp932Good;
                return;
            }
            ++cp932Bad;
        }
        if ((byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC))
            cp932Lead = true;
        else if (byte == 0x80 || byte == 0xA0 || byte >= 0xFD)
            ++cp932Bad;
    }

    std::uint64_t utf8Good = 0;
    std::uint64_t utf8Bad = 0;
    std::uint64_t cp932Good = 0;
    std::uint64_t cp932Bad = 0;
    int utf8Left = 0;
    bool cp932Lead = false;
};

} // namespace

void IniFile::readDocument(const std::string& path, std::string_view section, const char* place,
                           const char* missing) {
    std::string expanded = path;
    FileName::expandVariable(expanded);
    path_ = expanded;
    clear();
    File file;
    if (!openReadable(expanded, file))
        throw unreadable(path_);
    auto fail = [&](const char* message, DocumentError::Fault fault) {
        throw DocumentError(Exception::fromMessage(place, message, path_.c_str()), fault);
    };
    // Read in blocks, so that a large document never has its whole text in memory beside its keys.
    // A first pass finds what the bytes are; what is no text stops there, before anything is parsed.
    std::string buffer;
    TextSurvey survey;
    std::uint64_t size = 0;
    try {
        size = file.size();
        bool first = true;
        for (std::uint64_t offset = 0; offset < size;) {
            buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, kReadBlockSize)));
            file.readBlock(buffer.data(), buffer.size());
            std::string_view text = buffer;
            if (std::exchange(first, false)) {
                if (text.starts_with(kByteOrderMark))
                    text.remove_prefix(kByteOrderMark.size());
                if (isWideText(text))
                    fail("unsupported text encoding.", DocumentError::Fault::Encoding);
                // NULs in a text of ours are damaged bytes; NULs in what does not even begin like one
                // are binary bytes, whose parsing would only fill the log.
                const std::size_t start = text.find_first_not_of(" \t\r\n");
                if (start != std::string_view::npos && text[start] != '[' &&
                    text.substr(0, text.find_last_not_of('\0') + 1).find('\0') != std::string_view::npos)
                    fail(missing, DocumentError::Fault::NotDocument);
            }
            survey.add(buffer, offset);
            offset += buffer.size();
        }
        file.seek(0);
    } catch (const DocumentError&) {
        throw;
    } catch (const std::exception&) {
        throw unreadable(path_); // the file layer has logged why
    }
    const bool legacy = !survey.isUtf8();
    if (legacy && !survey.isCp932())
        fail("unsupported text encoding.", DocumentError::Fault::Encoding);
    // A zeroed tail is where the write stopped: the text ends before it, cut.
    const bool zeroedTail = survey.textEnd < size;
    std::uint64_t left = survey.textEnd;
    // Leading blocks of blanks only wait until something else follows, so that an empty file leaves no
    // trace but its failure.
    std::string blanks;
    std::string_view queued;
    bool blank = true;
    bool firstBlock = true;
    auto next = [&](std::string_view& block) {
        if (!queued.empty()) {
            block = std::exchange(queued, {});
            return true;
        }
        while (left > 0) {
            buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, kReadBlockSize)));
            file.readBlock(buffer.data(), buffer.size());
            left -= buffer.size();
            std::string_view text = buffer;
            if (std::exchange(firstBlock, false) && text.starts_with(kByteOrderMark))
                text.remove_prefix(kByteOrderMark.size());
            if (blank && isBlank(text)) {
                blanks += text;
                continue;
            }
            blank = false;
            block = text;
            if (!blanks.empty()) {
                queued = block;
                block = blanks;
            }
            return true;
        }
        return false;
    };
    try {
        parseBlocks(next, Source::File, legacy, path);
    } catch (const std::exception&) {
        clear();
        throw unreadable(path_); // the file layer has logged why
    }
    if (blank) {
        clear();
        fail("empty file.", DocumentError::Fault::Empty);
    }
    Log::verbose("System::IniFile::loadFile", "load ini file : %s (section=%d)", expanded.c_str(),
                 static_cast<int>(sections_.size()));
    if (legacy)
        Log::info("System::IniFile::readDocument", "text read in the legacy code page (CP932). %s",
                  expanded.c_str());
    if (zeroedTail) {
        // Cut at a line end, the text looks whole: the section it ends in may have lost lines all the
        // same. (Cut inside a line, the parser has marked it.)
        if ((survey.last == '\n' || survey.last == '\r') && !sections_.empty()) {
            ++damagedLines_;
            sections_.back().damaged = true;
        }
        Log::warn("System::IniFile::readDocument", "file cut: its last %llu bytes are zero. %s",
                  static_cast<unsigned long long>(size - survey.textEnd), expanded.c_str());
    }
    // The section may hold no key: its keys then take their defaults.
    if (!hasSection(section)) {
        clear();
        fail(missing, DocumentError::Fault::NotDocument);
    }
}

void IniFile::loadMemory(std::string_view text) {
    parse(text, Source::Memory, false, {});
}

template <class NextBlock>
void IniFile::parseBlocks(NextBlock&& next, Source source, bool ansi, const std::string& callerPath) {
    constexpr const char* kFilePlace = "System::IniFile::loadFile";
    constexpr const char* kMemoryPlace = "System::IniFile::loadMemory";

    // A damaged file can hold thousands of bad lines; the first few tell the story.
    std::size_t warnings = 0;
    auto warnLine = [&](int lineNumber) {
        if (++warnings > kLineWarningLimit)
            return;
        if (source == Source::Memory)
            Log::warn(kMemoryPlace, "illegal format. line=%d", lineNumber);
        else
            Log::warn(kFilePlace, "ini file line illegal format. file=%s(line %d)", callerPath.c_str(),
                      lineNumber);
    };
    auto damage = [&](Section* section) {
        ++damagedLines_;
        if (section != nullptr)
            section->damaged = true;
    };

    // Null after a header that could not be read: its keys belong to no section we know.
    Section* current = nullptr;
    std::string lastHeader;
    std::size_t firstPending = lostHeaders_.size();
    auto readLine = [&](std::string_view line, int lineNumber) {
        if (line.empty() || line.front() == ';')
            return;
        const std::size_t equal = line.find('=');
        const bool nul = line.find('\0') != std::string_view::npos;
        if (!nul && line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            const std::string_view name = line.substr(1, line.size() - 2);
            const bool again = lookupSection(name) != nullptr;
            current = &getSection(name);
            lastHeader = name;
            for (; firstPending < lostHeaders_.size(); ++firstPending)
                lostHeaders_[firstPending].after = lastHeader;
            if (again && source == Source::File)
                damage(current);
            return;
        }
        if (line.front() == '[' || (equal == std::string_view::npos && line.back() == ']')) {
            // A header with a byte gone: its keys are skipped, so they cannot land in the section above.
            warnLine(lineNumber);
            damage(nullptr);
            current = nullptr;
            lostHeaders_.push_back({std::string(line), lastHeader, {}, false});
            return;
        }
        if (nul || equal == std::string_view::npos || current == nullptr || current->name.empty()) {
            // A NUL is a damaged byte of its line: the line is left out like any other it cannot read.
            damage(current);
            warnLine(lineNumber);
            return;
        }
        const std::string_view key = line.substr(0, equal);
        if (const Entry* existing = current->find(key)) {
            if (source == Source::File) {
                damage(current);
                std::string place = buildPlaceText(existing->value, lineNumber, current->name, key, true);
                Log::warn(kFilePlace, "ini file parameter duplicate key? %s", place.c_str());
            } else if (source == Source::Memory) {
                damage(current);
                Log::warn(kMemoryPlace, "parameter duplicate key? line=%d", lineNumber);
            }
            return;
        }
        current->append(newEntry(key, line.substr(equal + 1), lineNumber));
    };

    std::string converted;
    int lineNumber = 0;
    // Reads whole lines; a last piece without a line end counts as cut.
    auto readText = [&](std::string_view text) {
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
            ++lineNumber;
            // Our writers end every line; a last line without its end is where a copy was cut off.
            const bool cut = end == std::string_view::npos && line.back() != '\r';
            while (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (ansi) {
                converted = String::ansiToUtf8(line);
                line = converted;
            }
            const std::size_t damagedBefore = damagedLines_;
            readLine(line, lineNumber);
            if (cut && firstPending < lostHeaders_.size() && lostHeaders_.back().line == line)
                lostHeaders_.back().cut = true;
            else if (cut && damagedLines_ == damagedBefore)
                damage(current);
        }
    };

    // A line that runs over the end of a block waits here for its end.
    std::string carry;
    std::string_view block;
    bool first = true;
    while (next(block)) {
        // Editors that add a byte-order mark would otherwise cost the first section header.
        if (std::exchange(first, false) && block.starts_with(kByteOrderMark))
            block.remove_prefix(kByteOrderMark.size());
        const std::size_t lastEnd = block.rfind('\n');
        if (lastEnd == std::string_view::npos) {
            carry += block;
            continue;
        }
        std::string_view whole = block.substr(0, lastEnd + 1);
        if (!carry.empty()) {
            const std::size_t end = whole.find('\n');
            carry += whole.substr(0, end + 1);
            readText(carry);
            whole.remove_prefix(end + 1);
        }
        readText(whole);
        carry.assign(block.substr(lastEnd + 1));
    }
    readText(carry);
    if (warnings > kLineWarningLimit) {
        Log::warn(source == Source::Memory ? kMemoryPlace : kFilePlace, "%d more illegal lines not shown.",
                  static_cast<int>(warnings - kLineWarningLimit));
    }
}

void IniFile::parse(std::string_view text, Source source, bool ansi, const std::string& callerPath) {
    parseBlocks(
        [&text](std::string_view& block) {
            block = std::exchange(text, {});
            return !block.empty();
        },
        source, ansi, callerPath);
}

void IniFile::saveFile(const std::string& path) const {
    Save writer(path);
    for (const Section& section : sections_) {
        writer.writeSection(section.name);
        for (const Entry* entry = section.first; entry != nullptr; entry = entry->next)
            writer.writeValue(*entry->key, entry->value.text);
    }
    writer.close();
}

} // namespace System
