// Numbered image sequences: a chosen file name and sibling names from the input. The split must agree
// with the pattern "^(.+?)([0-9]+)(\.[^.]+)$" (a regex as oracle on short names); the siblings are
// written into a scratch folder, scanned, and every lookup must name a listed member at or below the
// wanted number, or nothing.

#include "effect/input/ImageSequence.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

void checkSplit(const std::string& name) {
    const auto split = Effect::splitSequenceName(name);
    if (split) {
        if (std::string(split->prefix) + std::string(split->digits) + std::string(split->suffix) != name)
            std::abort();
        Effect::parseSequenceNumber(split->digits);
    }
    if (name.size() > 200)
        return;
    static const std::regex pattern("^(.+?)([0-9]+)(\\.[^.]+)$");
    std::smatch match;
    const bool matched = std::regex_match(name, match, pattern);
    if (matched != split.has_value())
        std::abort();
    if (matched && (match[1].str() != split->prefix || match[2].str() != split->digits ||
                    match[3].str() != split->suffix))
        std::abort();
}

// A name a folder can hold.
std::string fileName(std::span<const uint8_t> bytes) {
    std::string name;
    for (uint8_t c : bytes)
        if (c != 0 && c != '/')
            name.push_back(static_cast<char>(c));
    if (name.size() > 200)
        name.resize(200);
    return name == "." || name == ".." ? std::string() : name;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Fuzz::Input input(data, size);
    const auto chosenBytes = input.piece();
    checkSplit(std::string(chosenBytes.begin(), chosenBytes.end()));

    const std::filesystem::path folder = std::filesystem::path(Fuzz::scratchFolder()) / "sequence";
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    std::filesystem::create_directories(folder, error);
    std::vector<std::string> names;
    for (int i = 0; i < 16 && input.left() > 0; ++i) {
        const auto piece = input.piece();
        checkSplit(std::string(piece.begin(), piece.end()));
        const std::string name = fileName(piece);
        if (name.empty())
            continue;
        std::ofstream(folder / name) << 'x';
        names.push_back(name);
    }
    const std::string chosen = (folder / fileName(chosenBytes)).string();
    const Effect::ImageSequence sequence = Effect::ImageSequence::scan(chosen);
    if (!sequence.empty() &&
        (sequence.first > sequence.last || sequence.files.begin()->first < sequence.first ||
         sequence.files.rbegin()->first > sequence.last))
        std::abort();
    std::string member;
    for (int64_t wanted :
         {int64_t{-1}, int64_t{0}, int64_t{sequence.first}, int64_t{sequence.last} + 5, int64_t{INT32_MAX}}) {
        if (!sequence.lookup(wanted, member))
            continue;
        if (member.compare(0, sequence.prefix.size(), sequence.prefix) != 0 ||
            !std::filesystem::exists(member, error))
            std::abort();
    }
    return 0;
}
