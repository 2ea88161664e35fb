#pragma once

// Script files: reading one into named script sections, and the small text scanners that the header
// and shader-block parsers share.
//
// A section file holds several scripts, each introduced by a line beginning with "@" whose rest
// (trimmed) names it; text before the first such line and sections with an empty name are dropped.
// A file is read so when the caller forces it (the installation's own files) or when its base name
// begins with "@"; then each name is followed by the base name ("@Blur" in "@tools.anm2" gives
// "Blur@tools"). Any other file is one section named after its base name.
//
// Legacy files are CP932 whatever the locale (bytes it cannot decode become U+FFFD); a leading UTF-8
// byte-order mark is skipped in either case.
//
// Threads: stateless; any thread.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace Effect {

struct ScriptSection {
    std::string name; // UTF-8
    std::string text; // UTF-8
};

class ScriptFileParser {
public:
    // The file's sections. A file that cannot be read logs "script file load faild.\n<reason>" and
    // gives what was complete before the failure (nothing); never throws.
    static std::vector<ScriptSection> loadScriptFile(const std::string& path, bool legacy, bool sectioned);
    // The same over text already in memory (`baseName` as loadScriptFile derives it).
    static std::vector<ScriptSection> splitScriptText(std::string_view text, std::string_view baseName,
                                                      bool sectioned);

    // The position of the first "]]" at or after `position`, or `position` when there is none.
    static std::size_t findBlockEnd(std::string_view text, std::size_t position);

    // Line-by-line reading: lines end at CR, LF, CR LF or the end; the terminator is not part of the line.
    class LineReader {
    public:
        explicit LineReader(std::string_view text) : text_(text) {}
        // The next line, or false at the end of the text.
        bool next(std::string_view& line);
        // Where the next line starts.
        std::size_t position() const { return position_; }
        // Continues on the line after the one that holds `offset`.
        void skipToLineAfter(std::size_t offset);

    private:
        std::string_view text_;
        std::size_t position_ = 0;
    };

    // A name field: leading spaces skipped, up to ":" or a control character, trailing spaces removed;
    // `rest` gets what follows, past one ":" after the name.
    static std::string_view readName(std::string_view text, std::string_view& rest);
};

} // namespace Effect
