#pragma once

// The "{name}" expansion of user-written format texts (footer formats, names). Thread-safe, no state.

#include <functional>
#include <string>
#include <string_view>

namespace System::String {

// Writes `format` into `out` (cleared first) in one left-to-right pass, each "{name}" (at least one
// character up to the nearest "}", never across a line end) replaced by what `write` appends for the
// name. Values are never scanned again, so a value holding braces comes out as it is.
using VariableWriter = std::function<void(std::string_view name, std::string& out)>;
void replaceVariables(std::string_view format, std::string& out, const VariableWriter& write);
std::string replaceVariables(std::string_view format,
                             const std::function<std::string(std::string_view name)>& value);

} // namespace System::String
