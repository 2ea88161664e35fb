/*
 * Turns one numbered file into an ordered map of its sequence and finds the member for a wanted
 * number. scan splits the chosen path, lists the files of the same pattern and splits each result
 * again to filter it; lookup then rebuilds a path from prefix, stored digits and suffix. Keeping
 * the digit text lets members with different zero padding be opened by their real names.
 */
#include "effect/input/ImageSequence.h"

#include "core/file/File.h"

#include <algorithm>
#include <exception>
#include <iterator>

namespace Effect {

std::optional<SequenceName> splitSequenceName(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    // The extension needs a character after its dot.
    if (dot == std::string_view::npos || dot + 1 >= path.size())
        return std::nullopt;
    // "shot0007.png" has its dot at 8 and begin walks back to 4, giving "shot", "0007" and ".png";
    // "123.png" gives "1", "23" and ".png".
    std::size_t begin = dot;
    while (begin > 0 && path[begin - 1] >= '0' && path[begin - 1] <= '9')
        --begin;
    // The prefix takes at least one character, a digit if need be.
    if (begin == 0)
        begin = 1;
    if (begin >= dot)
        return std::nullopt;
    const std::string_view prefix = path.substr(0, begin);
    // A regex "." stops at line ends.
    if (prefix.find_first_of("\r\n") != std::string_view::npos)
        return std::nullopt;
    // The parts are views into path and last no longer than its text.
    return SequenceName{prefix, path.substr(begin, dot - begin), path.substr(dot)};
}

std::optional<int32_t> parseSequenceNumber(std::string_view digits) {
    if (digits.empty())
        return std::nullopt;
    int64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
        // Checking after each digit keeps value small enough that the next multiplication cannot
        // overflow, however long the digits.
        if (value > INT32_MAX)
            return std::nullopt;
    }
    return static_cast<int32_t>(value);
}

ImageSequence ImageSequence::scan(const std::string& path) {
    ImageSequence sequence;
    const std::optional<SequenceName> chosen = splitSequenceName(path);
    if (!chosen)
        return sequence;
    const std::optional<int32_t> first = parseSequenceNumber(chosen->digits);
    if (!first)
        return sequence;
    sequence.prefix = chosen->prefix;
    sequence.suffix = chosen->suffix;
    sequence.first = sequence.last = *first;
    try {
        const std::string pattern = sequence.prefix + "*" + sequence.suffix;
        for (const System::File::FileInfo& info : System::File::findFiles(pattern)) {
            const std::optional<SequenceName> name = splitSequenceName(info.path);
            // The listing ignores case; the files are opened by exact name.
            if (!name || name->prefix != sequence.prefix || name->suffix != sequence.suffix)
                continue;
            const std::optional<int32_t> number = parseSequenceNumber(name->digits);
            if (!number || *number < sequence.first)
                continue;
            sequence.last = std::max(sequence.last, *number);
            sequence.files.try_emplace(*number, name->digits);
        }
    } catch (const std::exception&) {
        sequence.first = sequence.last = 0;
        sequence.files.clear();
    }
    return sequence;
}

bool ImageSequence::lookup(int64_t wanted, std::string& out) const {
    if (files.empty())
        return false;
    // With members 7, 9 and 12, wanted 10 finds 9 and wanted 3 is raised to 7. The clamp also
    // makes the narrowing below lossless.
    const int64_t clamped = std::clamp<int64_t>(wanted, first, last);
    // The nearest member at or below: an ordered probe, however far apart the numbers lie.
    auto above = files.upper_bound(static_cast<int32_t>(clamped));
    if (above == files.begin())
        return false;
    const auto& [number, digits] = *std::prev(above);
    out.assign(prefix);
    out.append(digits);
    out.append(suffix);
    return true;
}

} // namespace Effect
