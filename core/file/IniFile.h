#pragma once

// Ini texts: named sections of keys with text values. Every settings, state, language, project and
// scene file goes through this class.
//
// Sections and keys keep the order in which they were first read or added, so the same content
// always saves to the same bytes; lookups are by name, byte for byte.
//
// Threads: an IniFile belongs to one thread at a time, except that const look-ups and conversions
// change nothing and may run on several threads at once while no thread changes the file. The shared
// empty section and empty value are immutable.
// Ownership: references and SectionRefs point into the file and stay valid until the section is
// erased, the file is reloaded without merge, or the file is destroyed. An IniFile neither copies
// nor moves, because every value points back at its owner.

#include "core/Color.h"
#include "core/file/File.h"

#include <cstdint>
#include <list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace System {

class IniFile {
    struct Entry;
    struct Section;

public:
    // One value. owner, parent and line only serve the failure texts.
    struct VALUE {
        std::string text;               // UTF-8, what followed the first "=" of the line
        const IniFile* owner = nullptr; // null for the shared empty value
        const VALUE* parent = nullptr;  // the value a split piece was cut from
        int line = 0;                   // 1-based source line; 0 for values made by code

        // Conversions without a default fail on an empty text; those with a default return it for an
        // empty text and fail only on a text that is present and bad. Failures are std::runtime_error
        // whose note names the file, line, section and key (getPlaceText).
        int toInt() const;
        int toInt(int defaultValue) const;
        float toFloat() const;
        float toFloat(float defaultValue) const;
        double toDouble() const;
        const std::string& toString() const;
        std::string toString(std::string_view defaultValue) const;
        Media::Color::RGBA toRGBA() const;
        Media::Color::RGBA toRGBA(const Media::Color::RGBA& defaultValue) const;

        // Cuts the text at every byte of `separators`: n separators give n + 1 pieces, empty ones kept.
        // Each piece keeps owner and line and has this value as parent, so it must not outlive it.
        std::vector<VALUE> split(const char* separators) const;
    };

    // A section found by name; a miss gives the shared empty section (empty name, no keys).
    class SectionRef {
    public:
        const std::string& name() const;
        bool empty() const;
        std::size_t size() const;
        bool contains(std::string_view key) const;
        // The value, or the shared empty value (empty text, no owner, line 0).
        const VALUE& findValue(std::string_view key) const;
        // Throws "ini file parameter undefined." for a missing key.
        const VALUE& getValue(std::string_view key) const;
        // " section=<name> key=<key>"
        std::string getKeyText(std::string_view key) const;
        // Calls f(key, value) for every key, in order.
        template <class F> void forEachValue(F&& f) const;
        // The file had a line here that was not read as written: a line without "=", a repeated key,
        // a repeated header, or the last line of a file that stops without a line end (a cut file).
        bool damaged() const;

    private:
        friend class IniFile;
        explicit SectionRef(const Section* section) : section_(section) {}
        const Section* section_;
    };

    // Streams an ini text to a file without building an IniFile (project and scene writers).
    // The text goes to a temporary file of this save's own in the same folder and is renamed over
    // `path` by close(), so a failed save leaves the old file whole and two saves of one file at once
    // leave one of their texts, never a mix. The temporary file reaches the disk before the rename, so
    // a power loss leaves the old text or the new one. A folder that takes no temporary file takes no
    // save: the constructor fails naming the temporary file, and the old file stays. Destruction closes as
    // close() does, logging instead of throwing, except while an exception unwinds: then the unfinished text
    // is dropped and the old file stays.
    class Save {
    public:
        // Logs VERBOSE "saveFile : <path>"; an open failure propagates.
        explicit Save(const std::string& path);
        ~Save();
        Save(const Save&) = delete;
        Save& operator=(const Save&) = delete;

        void write(std::string_view bytes);
        // "[" name "]" CR LF
        void writeSection(std::string_view name);
        // key "=" value CR LF
        void writeValue(std::string_view key, std::string_view value);
        // Writes what is buffered, closes and replaces the target; failures propagate.
        void close();

    private:
        void flush();
        void discard() noexcept;

        std::string path_;
        std::string tempPath_;
        File file_;
        std::string buffer_;
        int uncaughtAtStart_;
    };

    // A file that holds no document of the kind asked for (readDocument); what() is the failure text.
    class DocumentError : public std::runtime_error {
    public:
        enum class Fault {
            Empty,       // no bytes, or only blanks and line ends
            Encoding,    // UTF-16 or UTF-32 text, or text neither UTF-8 nor CP932
            NotDocument, // binary bytes, or no section of the kind
        };
        DocumentError(const std::runtime_error& error, Fault fault)
            : std::runtime_error(error), fault_(fault) {}
        Fault fault() const { return fault_; }

    private:
        Fault fault_;
    };

    IniFile();
    ~IniFile();
    IniFile(const IniFile&) = delete;
    IniFile& operator=(const IniFile&) = delete;

    // Reads a file (path variables are expanded). Without merge the expanded path is remembered and
    // the content cleared first; with merge, keys already present win. A file that cannot be read
    // adds nothing, silently (right for settings); the answer is false then. Document readers, for
    // which an unreadable file is a failure and not an empty document, use the answer or readFile.
    // `ansi` reads each line from the legacy code page.
    bool loadFile(const std::string& path, bool merge = false, bool ansi = false);
    // loadFile without merge that throws "failed to read file." (note: the expanded path) when the
    // file cannot be read.
    void readFile(const std::string& path);
    // readFile for a document (project, scene): also fails with DocumentError when the text is empty,
    // UTF-16 or UTF-32, binary, neither UTF-8 nor CP932 (read as such), or has no section `section`;
    // `missing` is the failure text of binary bytes and of no section, `place` that of all of them.
    void readDocument(const std::string& path, std::string_view section, const char* place,
                      const char* missing);
    // Parses UTF-8 text into the current content; the path stays as it is.
    void loadMemory(std::string_view text);
    // Writes every section and key, in order, with CR LF line ends, through Save (so an old file
    // survives a failed save). `path` is already expanded.
    void saveFile(const std::string& path) const;

    bool hasSection(std::string_view name) const;
    SectionRef findSection(std::string_view name) const;
    // The section "<name>.<index>", the name cut so that the whole fits 63 bytes.
    SectionRef findSection(std::string_view name, int index) const;
    // The sections "<name>.0", "<name>.1", ... up to the first one missing.
    std::vector<SectionRef> findSections(std::string_view name) const;
    // Sections in order.
    std::vector<SectionRef> sections() const;
    // Calls f(section) for every section, in order, without building a list (a document's many).
    template <class F> void forEachSection(F&& f) const;
    // The value, creating the section and an empty value (line 0) when missing; used to write.
    VALUE& getValue(std::string_view section, std::string_view key);
    void eraseSection(std::string_view name);
    // Erases the section found before (the shared empty section erases nothing); `section` and every
    // other SectionRef to it are invalid afterwards.
    void eraseSection(const SectionRef& section);

    // Lines of the last load that were not read as written (see SectionRef::damaged), including the
    // keys under a header that could not be read: those are skipped up to the next good header.
    std::size_t damagedLines() const { return damagedLines_; }
    // A header line that could not be read, between the good headers around it ("" at either end of
    // the file), so that a reader knowing its own section order can tell whose section was lost.
    struct LostHeader {
        std::string line;
        std::string before;
        std::string after;
        bool cut = false; // the file stops inside this line
    };
    const std::vector<LostHeader>& lostHeaders() const { return lostHeaders_; }

    // When set, destruction saves to path(); a failure then is logged, not thrown.
    void setSaveOnDestroy(bool save) { saveOnDestroy_ = save; }
    const std::string& path() const { return path_; }

    // Replaces each CR and LF of a value to be written with a space, so that no value can start a key
    // or a section of its own; true when it replaced any (writers warn).
    static bool flattenLineBreaks(std::string& value);

    // "file=<path>(line <n>) section=<s> key=<k>", each part present only when known. `line` 0 takes
    // the value's own line. Never throws: a failure gives "".
    static std::string getPlaceText(const VALUE& value, int line);

private:
    struct StringHash {
        using is_transparent = void;
        // Not noexcept: the standard tables then keep each key's hash beside it, instead of hashing
        // the keys of a bucket again on every walk through it.
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    // One key. Entries live in chunks owned by the file, so their addresses never change. The key
    // text is shared by every entry of that key (keys_): a document repeats a few keys many times.
    struct Entry {
        const std::string* key = nullptr;
        VALUE value;
        Entry* next = nullptr; // the section's next key; the next free entry while unused
    };

    struct Section {
        std::string name;
        Entry* first = nullptr; // keys in first-added order; keys are never removed one by one
        Entry* last = nullptr;
        std::size_t size = 0;
        bool damaged = false;
        // Built once the section holds more than a few keys; short sections are searched in order.
        // Open addressing over the entries, at most half full: a pointer or two a key, one allocation.
        std::unique_ptr<Entry*[]> index;
        std::size_t indexMask = 0;

        Entry* find(std::string_view key) const;
        void append(Entry& entry);
        void insertIndex(Entry& entry);
        void rebuildIndex(std::size_t capacity);
    };

    enum class Source { File, Merge, Memory };

    static const Section& emptySection();
    void parse(std::string_view text, Source source, bool ansi, const std::string& callerPath);
    // parse over a text given in blocks: next(block) sets the next block and is false at the end.
    template <class NextBlock>
    void parseBlocks(NextBlock&& next, Source source, bool ansi, const std::string& callerPath);
    // The whole file, or false when it cannot be read (the file layer logs why).
    static bool readBytes(const std::string& expanded, std::string& text);
    // Opens a regular readable file, or false (the file layer logs why).
    static bool openReadable(const std::string& expanded, File& file);
    Section& getSection(std::string_view name);
    const Section* lookupSection(std::string_view name) const;
    Entry& newEntry(std::string_view key, std::string_view text, int line);
    void clear();

    // The list owns the sections in order and keeps their addresses; the index looks them up by a
    // view of the name each section holds.
    std::list<Section> sections_;
    std::unordered_map<std::string_view, std::list<Section>::iterator, StringHash, std::equal_to<>> index_;
    // Entry storage in chunks, so that a file of many keys costs few allocations. A chunk whose
    // entries were all erased is freed: a reader that erases the sections it has read (a project
    // load) gives the memory back as it goes, instead of holding the whole file to the end.
    struct Chunk {
        std::unique_ptr<Entry[]> entries; // null once freed
        std::uint32_t used = 0;           // entries handed out from the start
        std::uint32_t live = 0;           // entries in use
        Entry* free = nullptr;            // erased entries, for reuse
    };
    void releaseEntry(Entry* entry);
    std::vector<Chunk> chunks_;
    // Chunks by address, to find an entry's chunk; and the chunks that hold erased entries (a chunk
    // freed or used up since is skipped when met).
    std::vector<std::pair<const Entry*, std::size_t>> chunkOrder_;
    std::vector<std::size_t> openChunks_;
    // Every key text the entries use, once each; kept until the file is cleared.
    std::unordered_set<std::string, StringHash, std::equal_to<>> keys_;
    std::string path_;
    std::size_t damagedLines_ = 0;
    std::vector<LostHeader> lostHeaders_;
    bool saveOnDestroy_ = false;
};

template <class F> void IniFile::SectionRef::forEachValue(F&& f) const {
    for (const Entry* entry = section_->first; entry != nullptr; entry = entry->next)
        f(*entry->key, entry->value);
}

template <class F> void IniFile::forEachSection(F&& f) const {
    for (const Section& section : sections_)
        f(SectionRef(&section));
}

} // namespace System
