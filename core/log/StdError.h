#pragma once

// Number parsing in the C locale with the failure texts users know from the original platform
// ("invalid stoi argument", "stoi argument out of range", ...), and the other standard-library texts
// the program shows. Parsing follows std::stoi and friends: leading white space is skipped, the number
// may be followed by other text, `index` receives the count of characters used.

#include <cstddef>
#include <string_view>

namespace System::Std {

int stoi(std::string_view text, std::size_t* index = nullptr, int base = 10);
long stol(std::string_view text, std::size_t* index = nullptr, int base = 10);
long long stoll(std::string_view text, std::size_t* index = nullptr, int base = 10);
unsigned long stoul(std::string_view text, std::size_t* index = nullptr, int base = 10);
unsigned long long stoull(std::string_view text, std::size_t* index = nullptr, int base = 10);
float stof(std::string_view text, std::size_t* index = nullptr);
double stod(std::string_view text, std::size_t* index = nullptr);

// std::out_of_range("invalid map<K, T> key")
[[noreturn]] void throwInvalidMapKey();
// std::out_of_range("invalid unordered_map<K, T> key")
[[noreturn]] void throwInvalidUnorderedMapKey();
// std::system_error whose what() is "resource deadlock would occur"
[[noreturn]] void throwDeadlock();

} // namespace System::Std
