// The extension cell of the input reader dialog: any typed text goes through the cell's reduction into
// the reader's override, and the reader's extension list read back holds only lower-case letters,
// digits, '_' and '-'. The input is cut at its first NUL: the cell text, then the reader's declared
// patterns (";"-separated, default "*.MOV;*.mp4;*.*").

#include "dialog/frame/DialogItems.h"
#include "dialog/setting/InputPluginDialog.h"
#include "fuzz/FuzzRequire.h"
#include "plugin/InputPlugin.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

class Reader final : public Plugin::InputPlugin {
public:
    explicit Reader(std::string filter) : InputPlugin("Reader", std::move(filter), kVideo) {}
    std::shared_ptr<Plugin::InputFile> openFile(const std::string&, int32_t) override { return nullptr; }
};

bool allowed(char c, bool comma) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c == '_' || c == '-' || (comma && c == ',');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    const std::string_view cell = input.substr(0, cut);
    std::string patterns =
        cut == std::string_view::npos ? "*.MOV;*.mp4;*.*" : std::string(input.substr(cut + 1));
    for (char& c : patterns)
        if (c == '\0')
            c = ';';
    Reader reader("Files (" + patterns + ")" + '\0' + patterns + '\0' + '\0');

    Dialog::InputPluginDialog::InputPluginItem item(reader);
    Dialog::DialogItemText editor;
    editor.value.assign(cell);
    item.fromEditor(1, editor);
    for (char c : item.extensions)
        Fuzz::require(allowed(c, true));

    reader.setExtension(item.extensions);
    if (!reader.ext.empty())
        for (const std::string& extension : reader.getExtensionList())
            for (char c : extension)
                Fuzz::require(allowed(c, false));
    // A second pass of the stored text changes nothing.
    Dialog::InputPluginDialog::InputPluginItem again(reader);
    if (!reader.ext.empty())
        Fuzz::require(again.extensions == item.extensions);
    return 0;
}
