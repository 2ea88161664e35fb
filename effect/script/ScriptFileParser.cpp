/*
 * Turns a script file into named sections of text. loadScriptFile reads the whole file, drops a
 * byte order mark, converts legacy text and hands the result to splitScriptText, which walks it
 * with LineReader and cuts it at lines starting with "@". Lines, names and rests are views into
 * the caller's text and must not outlive it, while the sections own copies. readName and
 * findBlockEnd are separate scanning helpers that keep no state.
 */
#include "effect/script/ScriptFileParser.h"

#include "core/file/File.h"
#include "core/log/Log.h"
#include "core/text/String.h"

#include <exception>

namespace Effect {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Without the cast, bytes of multi-byte UTF-8 characters would be negative where char is signed
// and would count as control characters.
bool isControl(char c) {
    return static_cast<unsigned char>(c) < 32;
}

std::string_view trimSpaces(std::string_view text) {
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// The file name after the last separator, up to its last ".".
std::string_view baseNameOf(std::string_view path) {
    std::size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Only the last extension goes: "a.b.txt" gives "a.b".
    std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? name : name.substr(0, dot);
}

} // namespace

// CR, LF and CRLF each end one line, so "a\r\n\r\nb" gives "a", "" and "b". A break at the very
// end adds no empty line after it.
bool ScriptFileParser::LineReader::next(std::string_view& line) {
    if (position_ >= text_.size())
        return false;
    std::size_t end = text_.find_first_of("\r\n", position_);
    if (end == std::string_view::npos)
        end = text_.size();
    line = text_.substr(position_, end - position_);
    position_ = end;
    if (end < text_.size()) {
        position_ = end + 1;
        if (text_[end] == '\r' && position_ < text_.size() && text_[position_] == '\n')
            ++position_;
    }
    return true;
}

void ScriptFileParser::LineReader::skipToLineAfter(std::size_t offset) {
    position_ = offset;
    std::string_view ignored;
    next(ignored);
}

// " blur : x" returns "blur" and leaves " x": the colon is consumed, but a control character that
// ends the name stays in the rest.
std::string_view ScriptFileParser::readName(std::string_view text, std::string_view& rest) {
    std::size_t begin = 0;
    while (begin < text.size() && text[begin] == ' ')
        ++begin;
    std::size_t end = begin;
    while (end < text.size() && text[end] != ':' && !isControl(text[end]))
        ++end;
    std::string_view name = trimSpaces(text.substr(begin, end - begin));
    if (end < text.size() && text[end] == ':')
        ++end;
    rest = text.substr(end);
    return name;
}

// Without a "]]" the result is the start position itself, the same as for an empty block.
std::size_t ScriptFileParser::findBlockEnd(std::string_view text, std::size_t position) {
    if (position > text.size())
        return position;
    std::size_t found = text.find("]]", position);
    return found == std::string_view::npos ? position : found;
}

std::vector<ScriptSection> ScriptFileParser::splitScriptText(std::string_view text, std::string_view baseName,
                                                             bool sectioned) {
    std::vector<ScriptSection> sections;
    if (!sectioned && (baseName.empty() || baseName.front() != '@')) {
        sections.push_back({std::string(baseName), std::string(text)});
        return sections;
    }
    LineReader lines(text);
    std::string_view line;
    bool open = false; // the last "@" line named a section that is being collected
    std::size_t textStart = 0;
    std::size_t lineStart = 0;
    auto close = [&](std::size_t end) {
        if (open)
            sections.back().text.assign(text.substr(textStart, end - textStart));
    };
    // The position is taken before the line is read, so the previous section ends just before its
    // "@" line.
    while (lineStart = lines.position(), lines.next(line)) {
        if (line.empty() || line.front() != '@')
            continue;
        close(lineStart);
        std::string name(trimSpaces(line.substr(1)));
        // A bare "@" closes the section, and the lines up to the next named one are dropped.
        open = !name.empty();
        if (open) {
            // "@Blur" in a file with base name "@Set" becomes "Blur@Set".
            if (!sectioned)
                name.append(baseName);
            sections.push_back({std::move(name), {}});
        }
        textStart = lines.position();
    }
    // The last section has no "@" line after it to close it.
    close(text.size());
    return sections;
}

std::vector<ScriptSection> ScriptFileParser::loadScriptFile(const std::string& path, bool legacy,
                                                            bool sectioned) {
    try {
        System::File file;
        file.open(path, System::File::kRead);
        std::string bytes(static_cast<std::size_t>(file.size()), '\0');
        file.readBlock(bytes.data(), bytes.size());
        file.close();
        std::string_view content = bytes;
        // A mark left in place would hide an "@" at the start of the first line.
        if (content.starts_with(kByteOrderMark))
            content.remove_prefix(kByteOrderMark.size());
        std::string text = legacy ? System::String::ansiToUtf8(content) : std::string(content);
        return splitScriptText(text, sectioned ? std::string_view() : baseNameOf(path), sectioned);
    } catch (const std::exception& exception) {
        System::Log::warn("Effect::ScriptFileParser::loadScriptFile", "script file load faild.\n%s",
                          exception.what());
        return {};
    }
}

} // namespace Effect
