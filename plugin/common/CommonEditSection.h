#pragma once

// The edit section handed to a general plug-in's callback: a snapshot of the current scene (EDIT_INFO)
// and the 26 functions that read and change it inside the callback's edit scope. Each function checks
// that a section is open and that it runs on the main thread, refusing (null, false, -1, with a WARN
// line) otherwise. An object handle counts only while it names an object on a layer of the section's
// scene, so a handle kept from an earlier section cannot reach freed memory. Every change records its
// undo state once per object or effect and section, keeps the layer lists settled, and asks the scope
// for the refreshes and events it needs when the section ends.
//
// The edit handle's own functions (call_edit_section and the rest) are here too, as they run from any
// thread: see CommonPluginService.
//
// Threads: main thread, except the edit handle's functions and fillEditInfo.

#include "plugin/PluginAbi.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Edit {
class EditScope;
class Scene;
} // namespace Edit

namespace Plugin {

class CommonEditSection {
public:
    // The one record every section is handed.
    static EDIT_SECTION* section();
    static EDIT_INFO* info();
    // Binds the functions to `scope` (opening its undo step once), forgets what the last callback
    // recorded and fills the section's EDIT_INFO.
    static void initEditSection(Edit::EditScope& scope, EDIT_SECTION& section);
    // Unbinds: the functions refuse until the next initEditSection.
    static void endEditSection();
    static bool isOpen();

    // The snapshot of `scene`: any thread, under the edit lock.
    static void fillEditInfo(const Edit::Scene& scene, EDIT_INFO& info);
    // The EDIT_HANDLE functions.
    static void fillEditHandle(EDIT_HANDLE& handle);

    // An effect reference "name" or "name:occurrence"; a text after the last ':' that holds no number
    // (or one past 32 bits) leaves the whole text as the name and occurrence 0.
    static void parseEffectReference(std::string_view text, std::string& name, int32_t& occurrence);
    // Hexadecimal text of `size` bytes, "%02x" each; and back, false for a wrong length or a pair that
    // does not start with a digit (the bytes before it are written). A pair whose second character is
    // no digit gives the first digit's value.
    static std::string toHex(const void* data, int32_t size);
    static bool fromHex(std::string_view text, void* data, int32_t size, const char* place);
};

} // namespace Plugin
