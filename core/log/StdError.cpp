/*
 * Parses numbers from text in the C locale and raises standard exceptions with fixed texts. The
 * sto* functions pass a lambda around a strto*_l call to parseNumber, which does the copying, the
 * errno handling and the failure checks, so they differ in little more than the result type. The
 * throw functions at the end give other code the same kind of fixed text; OptionList reports
 * unknown names and values through the two map ones. The one shared state is a locale object made
 * at first use.
 */
#include "core/log/StdError.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>
#include <string>
#include <system_error>

namespace System::Std {
namespace {

// strto* read white space, signs and the decimal point of the locale they are given: always "C".
locale_t cLocale() {
    // Made once, under the thread-safe initialisation of a local static, and kept for the life of
    // the process.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

[[noreturn]] void throwInvalid(const char* name) {
    throw std::invalid_argument(std::string("invalid ") + name + " argument");
}

[[noreturn]] void throwOutOfRange(const char* name) {
    throw std::out_of_range(std::string(name) + " argument out of range");
}

// Runs `parse` (a strto*_l) over a NUL-terminated copy, as std::stoX does over a std::string.
template <class Result, class Parse>
Result parseNumber(const char* name, std::string_view text, std::size_t* index, Parse&& parse) {
    // A string_view need not end in NUL, which strto* relies on to stop.
    const std::string copy(text);
    // glibc leaves `end` alone when it refuses the base.
    char* end = const_cast<char*>(copy.c_str());
    // strto* sets errno on failure but does not clear it on success, so a stale ERANGE would look
    // like a failure here. The caller's value is put back afterwards.
    const int savedErrno = errno;
    errno = 0;
    Result value = parse(copy.c_str(), &end);
    const int error = errno;
    errno = savedErrno;
    // Nothing was used: "abc" and "" both end here.
    if (end == copy.c_str())
        throwInvalid(name);
    // Also covers floating-point results: "1e400" is too large for a double and throws.
    if (error == ERANGE)
        throwOutOfRange(name);
    // Skipped white space counts too: " 42px" gives 3.
    if (index)
        *index = static_cast<std::size_t>(end - copy.c_str());
    return value;
}

class DeadlockError : public std::system_error {
public:
    DeadlockError() : std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur)) {}
    // The text system_error builds comes from the library's message for the code; this override
    // fixes it, while code() still carries the error.
    const char* what() const noexcept override { return "resource deadlock would occur"; }
};

} // namespace

int stoi(std::string_view text, std::size_t* index, int base) {
    long value = parseNumber<long>(
        "stoi", text, index, [base](const char* s, char** end) { return strtol_l(s, end, base, cLocale()); });
    // Where long is 64 bits wide, "3000000000" passes parseNumber and is refused only here.
    if (value < INT_MIN || value > INT_MAX)
        throwOutOfRange("stoi");
    return static_cast<int>(value);
}

long stol(std::string_view text, std::size_t* index, int base) {
    return parseNumber<long>("stol", text, index,
                             [base](const char* s, char** end) { return strtol_l(s, end, base, cLocale()); });
}

long long stoll(std::string_view text, std::size_t* index, int base) {
    return parseNumber<long long>("stoll", text, index, [base](const char* s, char** end) {
        return strtoll_l(s, end, base, cLocale());
    });
}

// strtoul accepts a minus sign and wraps the result: "-1" gives ULONG_MAX, not an error.
unsigned long stoul(std::string_view text, std::size_t* index, int base) {
    return parseNumber<unsigned long>("stoul", text, index, [base](const char* s, char** end) {
        return strtoul_l(s, end, base, cLocale());
    });
}

unsigned long long stoull(std::string_view text, std::size_t* index, int base) {
    return parseNumber<unsigned long long>("stoull", text, index, [base](const char* s, char** end) {
        return strtoull_l(s, end, base, cLocale());
    });
}

float stof(std::string_view text, std::size_t* index) {
    return parseNumber<float>("stof", text, index,
                              [](const char* s, char** end) { return strtof_l(s, end, cLocale()); });
}

double stod(std::string_view text, std::size_t* index) {
    return parseNumber<double>("stod", text, index,
                               [](const char* s, char** end) { return strtod_l(s, end, cLocale()); });
}

void throwInvalidMapKey() {
    throw std::out_of_range("invalid map<K, T> key");
}

void throwInvalidUnorderedMapKey() {
    throw std::out_of_range("invalid unordered_map<K, T> key");
}

void throwDeadlock() {
    // Keeps the generic code a std::mutex would report, with the text users know.
    throw DeadlockError();
}

} // namespace System::Std
