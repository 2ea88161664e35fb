// Mouse editing of the timeline from the bytes: a scene of objects (mid-points, groups, locked layers,
// frames up to the 32-bit end), the editing options, then presses, drags with large steps, arrow keys,
// wheel turns and releases with modifiers, all through the real input router, object area, edit and undo
// services offscreen. After each gesture the model must hold: no overlap on a layer, layers sorted,
// frames in 0 .. 2147483647, mid-points inside their object, at most one new undo step. Undoing every
// step must give back the scene as saved at the start.

#include "FuzzInput.h"
#include "bench/kit/MainWindowServices.h"
#include "component/ComponentWiring.h"
#include "component/timeline/EditComponent.h"
#include "component/timeline/EditLayerObjectControl.h"
#include "core/app/EventService.h"
#include "edit/EditService.h"
#include "edit/model/Object.h"
#include "edit/model/Scene.h"
#include "edit/undo/UndoService.h"
#include "platform/InputEvent.h"
#include "platform/KeyMap.h"
#include "window/WindowHandle.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

namespace {

// Members are built in the order they stand here, so the window and the services exist before the
// wiring and the timeline. The clock only moves forward, across inputs too, so no event is older
// than the one before it.
struct Stack {
    Bench::MainWindowServices window{"offscreen", 1280, 720, true};
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<Undo::UndoService>::Holder undo{std::make_shared<System::IniFile>()};
    System::Singleton<Edit::EditService>::Holder edit;
    Component::ComponentWiring wiring;
    std::unique_ptr<Component::EditComponent> timeline = std::make_unique<Component::EditComponent>();
    std::uint32_t time = 1000;
    int saves = 0;
};

Stack& stack() {
    // Kept for the process: the services are made once.
    static Stack* made = new Stack();
    return *made;
}

void fail(const char* what) {
    std::fprintf(stderr, "timeline_drag_fuzz: %s\n", what);
    std::abort();
}

// The scene as saved, without the view and cursor state that undo leaves alone.
std::string savedText(Stack& s) {
    // Processes that run side by side need a folder each, because the file names below are the
    // same in all of them.
    const char* scratch = std::getenv("TAVRIN2_FUZZ_SCRATCH");
    const std::string folder = scratch != nullptr ? scratch : "/tmp";
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    // Two names take turns: the first save goes to drag-1, the second to drag-0. An input that
    // runs to its end saves twice, so its last save does not overwrite its first.
    const std::string path = folder + "/drag-" + std::to_string(++s.saves % 2) + ".tvs2";
    Edit::EditService& edit = *Edit::EditService::Get();
    edit.getProject().saveSceneFile(path, *edit.getCurrentScene());
    std::ifstream file(path, std::ios::binary);
    std::string text;
    // A search with rfind at position 0 matches only at the start of the line, so a line that
    // merely contains one of these words is kept.
    for (std::string line; std::getline(file, line);)
        if (line.rfind("file=", 0) != 0 && line.rfind("focus=", 0) != 0 && line.rfind("cursor.", 0) != 0 &&
            line.rfind("display.", 0) != 0)
            text += line + "\n";
    return text;
}

// Comparing each object with the one before it is enough for the whole list, because every
// object's own end is first shown to be no less than its start.
void checkModel(const Edit::Scene& scene) {
    for (std::size_t layer = 0; layer < scene.layers.size(); ++layer) {
        const auto& objects = scene.layers[layer]->objects;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            const Edit::Object& object = *objects[i];
            if (object.layerIndex != static_cast<std::int32_t>(layer))
                fail("an object lies on another layer than its list");
            if (object.start < 0 || object.end < object.start)
                fail("frames out of order or below 0");
            // Mid-points count from the object's start and must rise strictly, from 1 to one below
            // end - start. An object from 100 to 110 may hold 1 to 9; 0, 10 or the same value
            // twice fails.
            std::int64_t previous = 0;
            for (const std::int32_t boundary : object.boundaries) {
                if (boundary <= previous || std::int64_t{boundary} >= std::int64_t{object.end} - object.start)
                    fail("a mid-point outside its object");
                previous = boundary;
            }
            // The end frame belongs to the object: after one that ends at 9 the next may start at
            // 10, but not at 9.
            if (i > 0 && objects[i - 1]->end >= object.start)
                fail("objects overlap or are out of order");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    Fuzz::Input input(data, size);
    // This comes before the Get() calls, since the first call creates the services they return.
    Stack& s = stack();
    Component::EditComponent& timeline = *s.timeline;
    Edit::EditService& edit = *Edit::EditService::Get();
    Undo::UndoService& undo = *Undo::UndoService::Get();
    Window::WindowHandle& hwnd = *Window::WindowService::Get()->getWindowHandle();
    // The services outlive the input, so the project of the input before has to go first.
    edit.clearProject();

    // Options.
    const std::uint8_t options = input.number<std::uint8_t>();
    edit.settings.layerObjectMoveSnap = options & 1;
    edit.settings.cursorFrameMoveSnap = (options >> 1) & 1;
    edit.settings.moveStartEndWithRelatedObject = (options >> 2) & 1;
    edit.settings.singleClickFocusLayerObject = (options >> 3) & 1;
    edit.settings.clickLayerObjectSelectGroup = (options >> 4) & 1;
    timeline.settings.tempoGrid = (options >> 5) & 1;
    timeline.settings.layerWheelMode = (options >> 6) & 1;

    // The scene: objects laid out left to right on each layer, some near the 32-bit end.
    {
        Edit::EditScope scope = edit.beginEdit();
        Edit::Scene& scene = *scope.scene;
        scene.videoRate = 30;
        scene.videoScale = 1;
        scene.tempoBeatPerMinute = 120.0f;
        scene.tempoBeatTime = 4;
        // The first free frame of each layer. It is 64 bits wide because an object that ends at
        // 2147483647 leaves 2147483648 here.
        std::array<std::int64_t, 12> next{};
        std::array<std::shared_ptr<Edit::Group>, 2> groups{std::make_shared<Edit::Group>(),
                                                           std::make_shared<Edit::Group>()};
        const int objects = input.number<std::uint8_t>() % 48;
        for (int i = 0; i < objects && input.left() > 0; ++i) {
            // One byte steers the whole object, and its bits overlap with the layer number. 0x5C
            // is 92: layer 92 % 12 = 8, one mid-point from bits 4 and 5, a group from 0x40, and a
            // locked layer because both bits of 0x0C are set.
            const std::uint8_t flags = input.number<std::uint8_t>();
            const std::size_t layer = flags % next.size();
            std::int64_t start = next[layer] + input.number<std::uint16_t>() % 400;
            // The larger value wins, so a jump towards the 32-bit end never lands on an object
            // already placed on this layer.
            if ((flags & 0x80) != 0)
                start = std::max<std::int64_t>(start, INT32_MAX - 5000 + input.number<std::uint16_t>() % 4000);
            const std::int64_t end = std::min<std::int64_t>(start + input.number<std::uint16_t>() % 300, INT32_MAX);
            // A layer filled up to the last frame gives a start of at least 2147483648 while the
            // end is cut to 2147483647. Such an object is left out, which keeps the scene free of
            // overlaps.
            if (start > end || start > INT32_MAX)
                continue;
            next[layer] = end + 1;
            std::shared_ptr<Edit::Object> object = scene.createEmptyObject(
                static_cast<std::int32_t>(layer), static_cast<std::int32_t>(start), static_cast<std::int32_t>(end));
            const std::int64_t span = end - start;
            const int mids = (flags >> 4) & 3;
            for (int k = 0; k < mids && span > 2; ++k) {
                const std::int64_t from = object->boundaries.empty() ? 0 : object->boundaries.back();
                // Without room for another mid-point the remainder below would divide by zero.
                // With a span of 10 and the last one at 4, the next is 5 plus a remainder by 5, so
                // 5 to 9.
                if (from + 1 >= span)
                    break;
                object->boundaries.push_back(
                    static_cast<std::int32_t>(from + 1 + input.number<std::uint8_t>() % (span - from - 1)));
            }
            // Twelve is even, so the lowest bit of the flags is also that of the layer: the first
            // group holds objects of even layers, the second those of odd ones.
            if ((flags & 0x40) != 0)
                object->setGroup(groups[flags & 1]);
            // The lock belongs to the layer, so it also covers objects placed there before and
            // after this one.
            if ((flags & 0x0C) == 0x0C)
                scene.layers[layer]->properties->lock = true;
        }
        scope.updateLayerObject = true;
    }
    Edit::Scene& scene = *edit.getCurrentScene();
    scene.displayZoom = 20 + input.number<std::uint16_t>() % 100000;
    // The size is set before the layout that uses it, and the position comes last. The far
    // position starts 6000 frames before the 32-bit end, ahead of the objects placed from 5000
    // before it.
    timeline.clientRect = {0, 0, 1000, 600};
    timeline.procMove();
    timeline.refreshAll();
    timeline.setDisplayPosition(0, (input.number<std::uint8_t>() & 1) != 0 ? INT32_MAX - 6000 : 0);
    // A failure here comes from the scene built above and not from a gesture.
    checkModel(scene);
    const std::string saved = savedText(s);
    // A reference, so each event uses the area's place at the time it is sent.
    const Window::Rect& area = timeline.objectArea->fullRect;

    // Positions are relative to the object area. The wait is added to the shared clock before the
    // event goes out.
    const auto send = [&](Platform::InputEventType type, std::int32_t x, std::int32_t y, std::uint16_t keys,
                          Platform::MouseButton button, std::int32_t delta, std::uint32_t wait) {
        Platform::InputEvent event;
        event.type = type;
        event.windowId = hwnd.native().id();
        // Seven far steps can add up to 7 * 127 * 97 = 86233 pixels, so the position is limited
        // here while the caller's x and y run on.
        event.x = std::clamp(area.x + x, -30000, 30000);
        event.y = std::clamp(area.y + y, -30000, 30000);
        event.screenX = event.x;
        event.screenY = event.y;
        event.button = button;
        event.modifiers = keys;
        event.delta = delta;
        event.time = s.time += wait;
        Window::WindowHandle::dispatchInput(event);
    };
    // Press and release go out as a pair, so no key stays down for the next event.
    const auto key = [&](std::int32_t virtualKey, std::uint16_t keys) {
        Platform::InputEvent event;
        event.type = Platform::InputEventType::KeyDown;
        event.windowId = hwnd.native().id();
        event.virtualKey = virtualKey;
        event.modifiers = keys;
        Window::WindowHandle::dispatchInput(event);
        event.type = Platform::InputEventType::KeyUp;
        Window::WindowHandle::dispatchInput(event);
    };

    const int gestures = input.number<std::uint8_t>() % 12;
    for (int g = 0; g < gestures && input.left() > 0; ++g) {
        const std::size_t before = scene.undoHistory.steps.size();
        // The low two bits choose the gesture: 3 turns the wheel, 2 drags with the right button, 0
        // and 1 with the left. 0x1A is a right drag with Ctrl, pressed 10 after the move instead
        // of 700.
        const std::uint8_t kind = input.number<std::uint8_t>();
        std::uint16_t keys = 0;
        if ((kind & 0x10) != 0)
            keys |= Platform::ModControl;
        if ((kind & 0x20) != 0)
            keys |= Platform::ModShift;
        if ((kind & 0x40) != 0)
            keys |= Platform::ModAlt;
        std::int32_t x = input.number<std::uint16_t>() % static_cast<std::uint32_t>(std::max(area.width, 1));
        std::int32_t y = input.number<std::uint16_t>() % static_cast<std::uint32_t>(std::max(area.height, 1));
        if ((kind & 3) == 3) {
            send(Platform::InputEventType::MouseWheel, x, y, keys, Platform::MouseButton::None,
                 (kind & 4) != 0 ? 120 : -120, 2000);
        } else {
            const auto button = (kind & 3) == 2 ? Platform::MouseButton::Right : Platform::MouseButton::Left;
            send(Platform::InputEventType::MouseMove, x, y, keys, Platform::MouseButton::None, 0, 700);
            send(Platform::InputEventType::MouseDown, x, y, keys, button, 0, (kind & 8) != 0 ? 10 : 700);
            if (button == Platform::MouseButton::Right) {
                // A right click that never drags opens the context menu, which waits for a person.
                x += 6;
                send(Platform::InputEventType::MouseMove, x, y, keys, button, 0, 16);
            }
            const int steps = input.number<std::uint8_t>() % 8;
            for (int k = 0; k < steps && input.left() > 0; ++k) {
                const std::uint8_t step = input.number<std::uint8_t>();
                // Both top bits make an arrow key in the middle of the drag, which reads no
                // offsets. 0xC1 is Right, 0xC0 is Left, 0x80 a far step and 0x05 a near one.
                if ((step & 0xC0) == 0xC0) {
                    key((step & 1) != 0 ? Platform::VK_RIGHT : Platform::VK_LEFT, keys);
                    continue;
                }
                // Far steps go well outside the window.
                const std::int32_t scale = (step & 0x80) != 0 ? 97 : 1;
                x += input.number<std::int8_t>() * scale;
                y += input.number<std::int8_t>() * scale;
                send(Platform::InputEventType::MouseMove, x, y, keys, button, 0, 16);
            }
            // Sent even when the bytes ran out during the steps, so no button stays down for the
            // next gesture or input.
            send(Platform::InputEventType::MouseUp, x, y, keys, button, 0, 16);
        }
        // The Ctrl watcher's release.
        if ((keys & Platform::ModControl) != 0)
            key(Platform::VK_CONTROL, 0);
        checkModel(scene);
        if (undo.isStepOpen())
            fail("an undo step is left open after the gesture");
        // A gesture that changes nothing may add no step at all.
        if (scene.undoHistory.steps.size() > before + 1)
            fail("one gesture made more than one undo step");
    }
    // The position counts the steps undone so far: with three steps it climbs from 0 to 3, and the
    // loop ends once all are taken back.
    while (scene.undoHistory.position < scene.undoHistory.steps.size())
        undo.undo();
    checkModel(scene);
    if (savedText(s) != saved)
        fail("undoing every step did not give back the saved scene");
    return 0;
}
