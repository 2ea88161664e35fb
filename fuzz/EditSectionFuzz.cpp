// Sequences of the edit-section functions with hostile arguments (layers, frames, lengths, handles kept
// from an earlier section, effect references, alias texts, tempo values) on an in-memory scene. After
// every section the layer lists must agree with their objects, no two objects of a layer may overlap,
// and undoing every section must give back the scene text saved before the first.

#include "core/app/EventService.h"
#include "core/file/IniFile.h"
#include "core/text/String.h"
#include "core/thread/MainThread.h"
#include "edit/EditService.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "fuzz/FuzzEditEffects.h"
#include "fuzz/FuzzEditServices.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/FuzzScratch.h"
#include "plugin/common/CommonEditSection.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using Plugin::EDIT_SECTION;
using Plugin::OBJECT_HANDLE;

// These names serve both as the effect to create and as the reference to an effect inside an
// object, so the odd forms reach both uses. After the colon stand an index, nothing, a number
// above the 32-bit range, and a letter. An entry is picked by a byte modulo the list length, so
// adding one changes what saved inputs select.
const wchar_t* const kEffects[] = {L"図形", L"テキスト", L"数値", L"ぼかし", L"ぼかし:1", L"ぼかし:",
                                   L"ぼかし:99999999999", L"ぼかし:x", L"", L"存在しない", L"音声ファイル"};
const wchar_t* const kItems[] = {L"範囲", L"サイズ", L"X", L"", L"縦横比"};
// "-1e308" is finite as a double but beyond a float, and the last value exceeds even an unsigned
// 64-bit integer.
const char* const kValues[] = {"5", "-1e308", "nan", "", "1,2,3", "abc", "99999999999999999999"};

// The first byte decides the kind of number: 200 of its 256 values give 0 to 39, so that layers
// and frames often meet, 40 give an edge value and 16 a raw integer. A byte of 45 gives 5; 200
// gives index 8 of the twelve edges, the smallest int32_t.
int32_t hostileNumber(Fuzz::Input& input) {
    static const int32_t kEdges[] = {0, 1, -1, 2, 10, 100, std::numeric_limits<int32_t>::max(),
                                     std::numeric_limits<int32_t>::max() - 1, std::numeric_limits<int32_t>::min(),
                                     9999, 10000, 1000000000};
    const auto pick = input.number<uint8_t>();
    if (pick < 200)
        return static_cast<int32_t>(pick % 40);
    if (pick < 240)
        return kEdges[pick % std::size(kEdges)];
    return input.number<int32_t>();
}

// The length comes from the array type, and one byte is the index, so entries past the 256th would
// never be chosen.
template <class T, std::size_t N> T choose(Fuzz::Input& input, T (&list)[N]) {
    return list[input.number<uint8_t>() % N];
}

// Every object sits on the layer it names, in start order, inside the frame range, apart from the next.
bool layersAgree(const Edit::Scene& scene) {
    for (std::size_t layer = 0; layer < scene.layers.size(); ++layer) {
        const auto& objects = scene.layers[layer]->objects;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const Edit::Object& object = *objects[i];
            if (object.layerIndex != static_cast<int32_t>(layer) || object.start < 0 || object.end < object.start)
                return false;
            // Ends are inclusive: after an object on 0 to 9 the next may start at 10 but not at 9.
            // As each end is at or after its start, comparing neighbours proves both the order and
            // the absence of overlap for the whole layer.
            if (i > 0 && objects[i - 1]->end >= object.start)
                return false;
        }
    }
    return true;
}

std::string sceneText() {
    Edit::EditService& edit = *Edit::EditService::Get();
    const std::string path = Fuzz::scratchFolder() + "/scene.tvs2";
    edit.getProject().saveSceneFile(path, *edit.getCurrentScene());
    std::string text;
    const std::string all = Fuzz::readAll(path);
    // Cursor, focus, tempo and the file's own path are no undo matter.
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find('\n', start);
        // A last line without a line break runs to the end of the text; start then passes the size
        // and the loop stops.
        if (end == std::string::npos)
            end = all.size();
        const std::string_view line(all.data() + start, end - start);
        // rfind with position 0 tests only the beginning of the line, so "focus=3" is dropped
        // while a line that merely contains "focus=" is kept.
        if (line.rfind("file=", 0) != 0 && line.rfind("focus=", 0) != 0 && line.rfind("cursor.", 0) != 0 &&
            line.rfind("display.tempo.", 0) != 0)
            text.append(line).push_back('\n');
        start = end + 1;
    }
    return text;
}

// The handles and the alias belong to the caller and outlive the section, so a later section can
// use handles whose objects were since deleted or moved.
void runSection(Fuzz::Input& input, std::vector<OBJECT_HANDLE>& handles, std::string& alias) {
    Edit::EditService& edit = *Edit::EditService::Get();
    std::unique_ptr<Edit::EditScope> scope = edit.beginEditScope();
    EDIT_SECTION* section = Plugin::CommonEditSection::section();
    Plugin::CommonEditSection::initEditSection(*scope, *section);
    // Returns null without using a byte while no handle is known. The list also holds whatever the
    // create and find calls returned, unchecked, and deleting an object does not take its handle
    // out.
    auto handle = [&]() -> OBJECT_HANDLE {
        if (handles.empty())
            return nullptr;
        return handles[input.number<uint8_t>() % handles.size()];
    };
    for (int step = 0; step < 24 && input.left() > 0; ++step) {
        const auto op = input.number<uint8_t>();
        // Tested before the modulo, since 255 % 14 is 3 and would otherwise move an object.
        if (op == 0xff)
            break; // the section ends here
        switch (op % 14) {
        case 0:
            handles.push_back(section->create_object(choose(input, kEffects), hostileNumber(input),
                                                     hostileNumber(input), hostileNumber(input)));
            break;
        case 1: {
            const auto piece = input.piece();
            // The piece has a length but no terminator, so it is copied to a string first; the
            // call then sees it only up to its first NUL.
            alias.assign(reinterpret_cast<const char*>(piece.data()), piece.size());
            handles.push_back(section->create_object_from_alias(alias.c_str(), hostileNumber(input),
                                                                hostileNumber(input), hostileNumber(input)));
            break;
        }
        case 2:
            handles.push_back(section->find_object(hostileNumber(input), hostileNumber(input)));
            break;
        case 3:
            section->move_object(handle(), hostileNumber(input), hostileNumber(input));
            break;
        case 4:
            section->delete_object(handle());
            break;
        case 5:
            section->set_object_item_value(handle(), choose(input, kEffects), choose(input, kItems),
                                           choose(input, kValues));
            break;
        case 6:
            section->get_object_item_value(handle(), choose(input, kEffects), choose(input, kItems));
            break;
        case 7: {
            OBJECT_HANDLE object = handle();
            // The text is copied before the next section call, for a later step to place; a null
            // result keeps the earlier alias.
            if (const char* text = section->get_object_alias(object))
                alias = text;
            section->get_object_layer_frame(object);
            section->count_object_effect(object, choose(input, kEffects));
            break;
        }
        case 8:
            section->set_object_name(handle(), input.number<uint8_t>() % 2 ? L"名前" : nullptr);
            // Picks a handle anew, so the name read may be that of another object than the one
            // just named.
            section->get_object_name(handle());
            break;
        case 9:
            section->set_cursor_layer_frame(hostileNumber(input), hostileNumber(input));
            break;
        case 10: {
            const float tempos[] = {NAN, INFINITY, -1.0f, 0.0f, 120.0f};
            section->set_grid_bpm(choose(input, tempos), hostileNumber(input), choose(input, tempos));
            break;
        }
        case 11:
            section->set_focus_object(handle());
            section->get_focus_object();
            section->get_selected_object(hostileNumber(input));
            break;
        case 12:
            // An alias another call wrote, placed again.
            handles.push_back(section->create_object_from_alias(alias.c_str(), hostileNumber(input),
                                                                hostileNumber(input), hostileNumber(input)));
            break;
        // Only a remainder of 13 arrives here.
        default:
            section->set_select_range(hostileNumber(input), hostileNumber(input));
            break;
        }
    }
    // The section ends before the scope it was initialised with is destroyed, and the layers are
    // checked once both are finished.
    Plugin::CommonEditSection::endEditSection();
    scope.reset();
    if (!layersAgree(*edit.getCurrentScene()))
        __builtin_trap();
}

} // namespace

// Runs once per process, so the services are shared by every input and each input must reset the
// project itself.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::acquireEditServices();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Edit::EditService& edit = *Edit::EditService::Get();
    Undo::UndoService& undo = *Undo::UndoService::Get();
    edit.clearProject();
    Edit::Scene& scene = *edit.getCurrentScene();
    // Set before the first scene text is taken, so that both texts compared are saved after this
    // change.
    scene.displayZoom = 10000;
    const std::string before = sceneText();
    Fuzz::Input input(data, size);
    std::vector<OBJECT_HANDLE> handles;
    std::string alias;
    int sections = 0;
    // A section reads at least one byte when any is left, so the loop always advances; eight
    // sections of 24 steps bound the work of one input.
    while (input.left() > 0 && sections < 8) {
        runSection(input, handles, alias);
        ++sections;
    }
    // The position counts up towards the number of steps as they are undone; there may be no
    // history at all.
    while (undo.getHistory() != nullptr && undo.getHistory()->position < undo.getHistory()->steps.size())
        undo.undo();
    // The scene is fetched again, and its layers are checked as well as its text, because undoing
    // rebuilds state that the checks after each section have not seen.
    if (!layersAgree(*edit.getCurrentScene()) || sceneText() != before)
        __builtin_trap();
    return 0;
}
