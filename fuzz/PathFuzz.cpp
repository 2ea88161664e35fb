// Path helpers: folder, base name and extension of any text; file-dialog filters in their NUL-separated
// form; path variables; and the natural name order, which sorting relies on being a consistent order.
// The input is cut at its first two NUL bytes into up to three texts.

#include "core/file/File.h"
#include "fuzz/FuzzScratch.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

using System::FileName;

// The broken rule is printed before the abort, so it stands above libFuzzer's crash report.
void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "path check failed: %s\n", what);
        std::abort();
    }
}

// The expected parts are worked out here from the last separator and the last dot. "a/b.Tar.GZ"
// must give folder "a", base name "b.Tar" and extension "gz".
void checkNameParts(std::string_view path) {
    std::string folder = FileName::getDirectory(path);
    std::string base = FileName::getBaseName(path);
    std::string extension = FileName::getExtension(path);
    // A backslash separates folders just as a slash does.
    std::size_t last = path.find_last_of("/\\");
    std::string_view name = last == std::string_view::npos ? path : path.substr(last + 1);

    // The three cases are "a.txt" with no folder, "/a.txt" with "/", and "x/a.txt" with "x". A
    // single leading backslash also has to give "/".
    if (last == std::string_view::npos)
        check(folder.empty(), "a bare name has no folder");
    else if (last == 0)
        check(folder == "/", "a name in the root has the root as folder");
    else
        check(folder == path.substr(0, last), "the folder is the text before the last separator");
    // This proves only a prefix. The length checks below complete it.
    check(name.starts_with(base), "the base name starts the file name");
    check(base.find_first_of("/\\") == std::string::npos, "a base name holds no separator");
    check(extension.find_first_of("/\\.") == std::string::npos, "an extension holds no separator or dot");
    // Only ASCII capitals are refused, so the bytes of other letters may pass unchanged.
    for (char c : extension)
        check(!(c >= 'A' && c <= 'Z'), "an extension is lower case");
    // The dot is searched in the name alone, so "a.b/c" has no extension. A leading dot counts:
    // ".txt" has an empty base name and extension "txt".
    if (std::size_t dot = name.rfind('.'); dot != std::string_view::npos) {
        check(base.size() == dot, "the base name ends before the last dot");
        check(extension.size() == name.size() - dot - 1, "the extension follows the last dot");
    } else {
        check(base == name && extension.empty(), "a name without a dot is all base name");
    }
}

// One entry "Text" with "*.txt" becomes "Text\0*.txt\0\0". The NULs are added as characters, since
// appending the literal "\0" would add nothing.
std::string joinFilter(const System::FileFilter& filter) {
    std::string text;
    for (const System::FileFilterEntry& entry : filter) {
        text += entry.description;
        text += '\0';
        text += entry.patterns;
        text += '\0';
    }
    text += '\0';
    return text;
}

void checkFilter(std::string_view text) {
    System::FileFilter filter = FileName::parseFilter(text);
    // In the joined form an empty description would look like the closing NUL, so an entry without
    // one could not survive the round trip.
    for (const System::FileFilterEntry& entry : filter)
        check(!entry.description.empty(), "every entry has a description");
    // The comparison starts from the parsed filter, not the raw text, because odd input need not
    // come back byte for byte.
    check(FileName::parseFilter(joinFilter(filter)) == filter, "a filter written again reads the same");

    std::vector<std::string> extensions = FileName::getFilterExtensionList(filter);
    for (const std::string& extension : extensions) {
        // The index counts from 1, so the filter's size is itself a valid result. An extension
        // such as "tar.gz" is left out of the check, as the file name built from it ends in "gz"
        // only.
        int index = FileName::findFilterIndex(filter, "folder/name." + extension);
        if (extension.find_first_of("/\\.") == std::string::npos)
            check(index >= 1 && static_cast<std::size_t>(index) <= filter.size(),
                  "a listed extension finds its entry");
    }
    // The loop goes one step beyond the list at both ends: -1, 0, 1 and 2 for two entries. Without
    // the cast, -1 would be compared as a huge unsigned number and the loop would not run.
    for (int index = -1; index <= static_cast<int>(filter.size()); ++index) {
        std::string extension = FileName::getFilterExtension(filter, index);
        for (char c : extension)
            check(!(c >= 'A' && c <= 'Z'), "a filter extension is lower case");
    }
}

// Comparison results may have any size, so 7 becomes 1 and -3 becomes -1 before they are compared
// or negated.
int sign(int value) {
    return (value > 0) - (value < 0);
}

// std::sort needs a strict weak order, and its behaviour is undefined without one. These checks
// test that order on three names at a time.
void checkOrder(std::string_view a, std::string_view b, std::string_view c) {
    using System::compareNatural;
    check(compareNatural(a, a) == 0, "a name equals itself");
    int ab = sign(compareNatural(a, b));
    int bc = sign(compareNatural(b, c));
    int ac = sign(compareNatural(a, c));
    check(ab == -sign(compareNatural(b, a)), "the order is antisymmetric");
    if (ab <= 0 && bc <= 0)
        check(ac <= 0, "the order is transitive");
    // Names that tie with b must also tie with each other, or equal names would not form groups.
    if (ab == 0 && bc == 0)
        check(ac == 0, "equal names form classes");
    // This covers triples that arrive in descending order. Mixed signs, such as a before b but b
    // after c, say nothing about a and c.
    if (ab >= 0 && bc >= 0)
        check(ac >= 0, "the order is transitive");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t first = input.find('\0');
    std::string_view a = input.substr(0, first);
    // Without the npos test, npos + 1 would wrap to 0 and the whole input would be used again.
    // "x\0y\0z\0w" gives "x", "y" and "z\0w"; an input with no NUL leaves b and c empty.
    std::string_view rest = first == std::string_view::npos ? std::string_view() : input.substr(first + 1);
    std::size_t second = rest.find('\0');
    std::string_view b = rest.substr(0, second);
    std::string_view c = second == std::string_view::npos ? std::string_view() : rest.substr(second + 1);

    // The whole input may hold NUL bytes inside a name, while a never does.
    checkNameParts(input);
    checkNameParts(a);
    checkFilter(input);
    checkOrder(a, b, c);

    // Path variables: expansion happens once, at the start only, onto the data folder for %AppData%.
    static const std::string dataFolder = [] {
        ::setenv("TAVRIN2_APPDATA", Fuzz::scratchFolder().c_str(), 1);
        return Fuzz::scratchFolder();
    }();
    // expandVariable changes its argument in place, so a copy is passed and a stays available for
    // comparison.
    std::string expanded(a);
    FileName::expandVariable(expanded);
    std::string again = expanded;
    FileName::expandVariable(again);
    check(again == expanded, "an expanded path expands no further");
    // Text that starts with "%" but not with "%AppData%" is held only to the rule that a second
    // expansion changes nothing.
    if (a.starts_with("%AppData%"))
        check(expanded.starts_with(dataFolder), "%AppData% expands to the data folder");
    else if (!a.starts_with("%"))
        check(expanded == a, "a path without a leading variable stays as it is");
    return 0;
}
