/*
 * Registers one reader per style value during static initialisation; the settings service later
 * calls them, and each stores its parsed value in its global. The bool results are gathered in an
 * array so that the registrations run, in list order. A bad value leaves its reader as an
 * exception.
 */
#include "window/StyleValue.h"

#include "core/log/Exception.h"
#include "core/file/IniFile.h"
#include "core/app/SettingService.h"
#include "core/text/String.h"

namespace Window::Style {

// Must stay above the registered array: initialisation follows the order in this file, and
// readsFamily clears this string, which has to be constructed by then.
std::string DefaultFamily;
int32_t WindowSeparatorSize = 0;
int32_t FooterHeight = 0;
int32_t ScrollBarSize = 0;
int32_t SettingItemHeight = 0;
int32_t SettingRowHeight = 0;
int32_t TitleHeaderHeight = 0;
int32_t ExplorerHeaderHeight = 0;
int32_t ListItemHeight = 0;

namespace {

using Setting::SettingService;

bool reads(int32_t& target, int32_t defaultValue, const char* key) {
    target = 0;
    // Keeps a reference to target and the bare key pointer until the settings service runs it, so
    // both need static lifetime.
    return Setting::registerStyleReader([&target, defaultValue, key](SettingService& settings) {
        target = settings.layout.getValue(key).toInt(defaultValue);
    });
}

bool readsRequired(int32_t& target, const char* key, int32_t add = 0) {
    target = 0;
    return Setting::registerStyleReader([&target, key, add](SettingService& settings) {
        // The addition follows parsing: 26 under "SettingItemHeight" gives SettingItemHeight 26
        // and SettingRowHeight 28.
        target = settings.layout.getValue(key).toInt() + add;
    });
}

bool readsFamily() {
    DefaultFamily.clear();
    return Setting::registerStyleReader([](SettingService& settings) {
        const System::IniFile::VALUE& value = settings.font.getValue("DefaultFamily");
        // Tested before toString so that bad bytes are reported with their place in the ini file,
        // when there is one.
        if (!System::String::isUtf8(value.text)) {
            std::string note = System::IniFile::getPlaceText(value, 0);
            throw System::Exception::fromMessage("System::IniFile::VALUE::toString",
                                                 "ini file parameter invalid format(UTF8).",
                                                 note.empty() ? nullptr : note.c_str());
        }
        DefaultFamily = value.toString("Yu Gothic UI");
    });
}

// In this order, before main: the readers run in registration order.
const bool registered[] = {
    readsFamily(),
    reads(WindowSeparatorSize, 5, "WindowSeparatorSize"),
    reads(FooterHeight, 24, "FooterHeight"),
    reads(ScrollBarSize, 20, "ScrollBarSize"),
    readsRequired(SettingItemHeight, "SettingItemHeight"),
    readsRequired(SettingRowHeight, "SettingItemHeight", 2),
    reads(TitleHeaderHeight, 22, "TitleHeaderHeight"),
    readsRequired(ExplorerHeaderHeight, "ExplorerHeaderHeight"),
    readsRequired(ListItemHeight, "ListItemHeight"),
};

} // namespace

} // namespace Window::Style
