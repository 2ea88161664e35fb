/*
 * Turns export texts into the loaded language: three small wrappers each name one table of the
 * translate service, and one shared function does the lookup.
 */
#pragma once

// The export's texts through the language tables: unchanged while no language is loaded.

#include "core/text/TranslateService.h"

#include <string>
#include <string_view>

namespace Plugin {

// `table` is a member pointer, so the service is fetched once here rather than by each wrapper.
inline std::string translateText(const Translate::TranslateTable& (Translate::TranslateService::*table)()
                                     const,
                                 std::string_view text) {
    const Translate::TranslateService* service = Translate::TranslateService::Get();
    // Tested before the table is reached, so a missing service is never dereferenced.
    if (service == nullptr || !Translate::isActive())
        return std::string(text);
    return std::string(((*service).*table)().translate(text));
}
inline std::string translateDialog(std::string_view text) {
    return translateText(&Translate::TranslateService::dialog, text);
}
inline std::string translateMessage(std::string_view text) {
    return translateText(&Translate::TranslateService::message, text);
}
inline std::string translateMenu(std::string_view text) {
    return translateText(&Translate::TranslateService::menu, text);
}

} // namespace Plugin
