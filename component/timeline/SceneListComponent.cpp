/*
 * Turns input on scene buttons, header icons, menus and dropped files into EditService calls, and
 * shows the result by building new buttons. Operations started from a button, a key or a header
 * icon go through runFromButton, which counts nesting in buttonDepth_. The scene-change event
 * calls updateSceneList, which may arrive while such an operation is still on the stack; the old
 * buttons then move to retired_. When the outermost operation ends, leaveButton posts dropRetired
 * to the main thread, which frees them unless the router still names one as pressed.
 */
#include "component/timeline/SceneListComponent.h"

#include "component/ComponentWiring.h"
#include "component/Forwarders.h"
#include "core/file/File.h"
#include "core/thread/MainThread.h"
#include "edit/model/Project.h"
#include "edit/model/Scene.h"
#include "effect/EffectService.h"
#include "media/draw/VectorIcons.h"
#include "window/StyleValue.h"
#include "window/ToolTips.h"
#include "window/WindowMouseService.h"
#include "window/popup/Menu.h"
#include "window/popup/Shortcut.h"

#include <algorithm>
#include <cmath>

namespace Component {

namespace {

using Brushes = Resource::ColorBrushList;

Window::WindowMouseService* mouseService() {
    return Window::WindowMouseService::Get();
}

void showCursor(Window::Cursor cursor) {
    if (Window::WindowMouseService* mouse = mouseService()) {
        mouse->setCursor(cursor);
        mouse->updateWindowCursor();
    }
}

} // namespace

// ---- the scene button

SceneButtonControl::SceneButtonControl(SceneListComponent& owner, std::shared_ptr<Edit::Scene> scene)
    : ButtonControl(owner.list.itemContainer, 0, 0, 0, Window::Style::ListItemHeight + 2),
      ListItemBase(owner.list, this), scene(std::move(scene)), owner_(owner) {
    takesContextMenu = true;
}

// A drag is prepared just when the router has this button as its pressed target. The scene with
// index 0 is not movable: it gets the No cursor and dragging stays false.
void SceneButtonControl::procLButtonDown(int32_t x, int32_t y) {
    held = true;
    if (router != nullptr && router->pressedTarget == this) {
        router->beginDrag(x, y, isMovable() ? Window::Cursor::Exchange32652 : Window::Cursor::No);
        router->updateWindowCursor();
        dragging = isMovable();
    }
    procPaint();
}

// The target position is the drag origin plus dy, so an origin of 60 and a dy of 25 ask for 85.
// Without a router the button's own top stands in for the origin.
void SceneButtonControl::procMouseDrag(int32_t, int32_t dy) {
    dragItem(router != nullptr ? router->dragOrigin.y + dy : fullRect.y + dy);
}

void SceneButtonControl::procLButtonUp(int32_t, int32_t) {
    // A release that ends a drag is not a click: without this check, reordering a scene would also
    // make it current.
    const bool moved = router != nullptr && router->dragStarted;
    held = false;
    dragging = false;
    procPaint();
    if (moved)
        return;
    // The index is copied so that the operation does not need this button, which a rebuild during
    // updateScene takes out of the list.
    const std::int32_t index = scene->index;
    owner_.runFromButton([index] {
        if (Edit::EditService* edit = Edit::EditService::Get())
            edit->updateScene(index);
    });
}

void SceneButtonControl::procDragStop() {
    held = false;
    dragging = false;
    procPaint();
}

void SceneButtonControl::procDragCancel() {
    procDragStop();
}

// Ends the press before a key operation runs. dragMode is read before stopDrag so that the call
// cannot change the answer; the flags and the cursor are reset even when the router has another
// target.
void SceneButtonControl::endHold() {
    if (router != nullptr && router->pressedTarget == this) {
        const bool wasDragging = router->dragMode;
        router->stopDrag();
        if (wasDragging)
            procDragStop();
    }
    held = false;
    dragging = false;
    showCursor(Window::Cursor::Arrow);
}

// Returning false leaves the key unhandled: that happens when the button is not held or the code
// matches no scene operation. The code includes the modifiers, so 0x43 without them is not the
// copy case 0x4043.
bool SceneButtonControl::procDragKey(int32_t key) {
    if (!held)
        return false;
    const std::uint16_t modifiers = Window::WindowHandle::currentMessage().modifiers;
    std::int32_t code = 0;
    if (const Window::Shortcut* table = Window::Shortcut::Get())
        code = table->getDefaultCode(key, modifiers);
    // A key no shortcut claims counts as itself.
    if (code == 0)
        code = key | ((modifiers & Platform::ModControl) ? Window::Shortcut::kCtrl : 0) |
               ((modifiers & Platform::ModShift) ? Window::Shortcut::kShift : 0) |
               ((modifiers & Platform::ModAlt) ? Window::Shortcut::kAlt : 0);
    // The switch just picks the member function, so that ending the hold and guarding the call are
    // written once for the five operations.
    bool (Edit::EditService::*operation)(std::int32_t) = nullptr;
    switch (code) {
    case 0x2E:
        operation = &Edit::EditService::deleteScene;
        break;
    case 0x71:
        operation = &Edit::EditService::renameScene;
        break;
    case 0x4043:
        operation = &Edit::EditService::copyScene;
        break;
    case 0x4044:
        operation = &Edit::EditService::duplicateScene;
        break;
    case 0x4056:
        operation = &Edit::EditService::pasteScene;
        break;
    default:
        return false;
    }
    // The hold must end first, since the operation can change the scene and replace the buttons
    // while a drag is still active.
    endHold();
    const std::int32_t index = scene->index;
    owner_.runFromButton([operation, index] {
        if (Edit::EditService* edit = Edit::EditService::Get())
            (edit->*operation)(index);
    });
    return true;
}

void SceneButtonControl::procContextMenu(int32_t, int32_t) {
    Window::PopupMenu menu;
    EditMenuInsert insert(menu);
    scene->insertSceneMenu(insert, scene->index);
    menu.insertSeparator();
    owner_.appendContextMenu(menu);
    menuOpen = true;
    procPaint();
    // The callback writes to this button, so the menu runs inside runFromButton: a rebuild while
    // it is shown retires the button and keeps the callback's pointer valid.
    owner_.runFromButton([&] {
        menu.show([this] {
            menuOpen = false;
            procPaint();
        });
    });
}

void SceneButtonControl::procMouseHover() {
    Window::ToolTips::showAtCursor(scene->getInfoText(), 0);
}

void SceneButtonControl::procPaint() {
    const int32_t w = fullRect.width, h = fullRect.height;
    if (!canPaint() || w <= 0 || h <= 0)
        return;
    const int32_t l = Window::Style::ListItemHeight;
    PaintScope scope(*this);
    const Edit::EditService* edit = Edit::EditService::Get();
    const bool current = edit != nullptr && edit->getCurrentScene() == scene;
    // The first match wins: the current scene keeps the select colour even while held or hovered,
    // and an open menu looks pressed although the mouse button is up.
    const Brushes::Entry body = current    ? Brushes::ButtonBodySelect
                                : menuOpen ? Brushes::ButtonBodyPress
                                : !enabled ? Brushes::ButtonBodyDisable
                                : held     ? Brushes::ButtonBodyPress
                                : hovered  ? Brushes::ButtonBodyHover
                                           : Brushes::ButtonBody;
    fillRectangle(0, 0, w, l, brush(body));
    if (bitmapList != nullptr)
        drawBitmap((*bitmapList)[Resource::BitmapList::FilmStrip], 3, 3, l - 3, l - 3, 1.0f,
                   Media::BitmapInterpolationMode::Linear);
    if (Resource::TextFormat* font = Control::controlFont()) {
        // The icon takes a square of side l at the left and the name gets the rest. The width is
        // clamped: with l = 24 and w = 20 it is 0, not -4.
        name_.layout(*font, scene->name, static_cast<float>(std::max(w - l, 0)));
        drawTextLayout(l, (l - name_.height) / 2, std::max(w - l, 0), l, *name_.layoutObject.get(),
                       brush(enabled ? Brushes::Text : Brushes::TextDisable));
    }
    // The constructor makes the control 2 higher than ListItemHeight; the rows below the body are
    // painted in the grouping colour and part it from the next button.
    if (h > l)
        fillRectangle(0, l, w, h, brush(Brushes::Grouping));
}

// ---- the window

SceneListComponent::SceneListComponent(const Window::DockBuiltin& builtin)
    : HeaderListWindow(builtin, "シーンリスト"), alive_(std::make_shared<SceneListComponent*>(this)) {
    takesContextMenu = true;
    takesDrops = true;
    // A floating window gets neither icon, so createButton and deleteButton stay null there and
    // must be checked before use.
    if (!isFloating()) {
        createButton = &header.addIconButton(&Media::IconPlus);
        createButton->tooltipText = translateWindowText("シーンを新規作成");
        createButton->clickCallback = [this](Control::ButtonControl&) {
            runFromButton([] {
                if (Edit::EditService* edit = Edit::EditService::Get())
                    edit->createSceneFromCurrent(-1);
            });
        };
        deleteButton = &header.addIconButton(&Media::IconMinus);
        deleteButton->tooltipText = translateWindowText("シーンを削除");
        deleteButton->clickCallback = [this](Control::ButtonControl&) {
            runFromButton([this] { deleteCurrentScene(); });
        };
    }
    // The event's argument is not needed, because the list is made again from the project.
    if (Event::EventService* events = eventService())
        addListener(events->changeScene, [this](int) { updateSceneList(); });
    controls.updateLayout();
    updateSceneList();
}

// Posted clean-ups hold a weak reference to alive_, so their lock fails once the window is gone.
// Clearing the pointer also covers a strong copy held elsewhere at that moment.
SceneListComponent::~SceneListComponent() {
    *alive_ = nullptr;
}

void SceneListComponent::deleteCurrentScene() {
    Edit::EditService* edit = editService();
    if (edit == nullptr)
        return;
    const std::int32_t index = edit->getCurrentScene()->index;
    // Index 0 is the root scene, which is not deleted; the No cursor is the sole response.
    if (index == 0) {
        showCursor(Window::Cursor::No);
        return;
    }
    edit->deleteScene(index);
}

void SceneListComponent::leaveButton() {
    // With nested operations the inner one goes from 2 to 1 and returns here; the outer one
    // reaches 0 and posts the clean-up. This runs from a destructor, so the count also drops when
    // an operation throws.
    if (--buttonDepth_ > 0 || retired_.empty())
        return;
    // The router may still hold the pressed button until its message is done.
    const std::weak_ptr<SceneListComponent*> token = alive_;
    // The depth is tested again when the task runs, because another operation may have begun
    // since. In that case the task does nothing, and that operation posts its own clean-up on
    // leaving.
    System::MainThread::post([token] {
        if (const std::shared_ptr<SceneListComponent*> self = token.lock(); self && *self != nullptr)
            if ((*self)->buttonDepth_ == 0)
                (*self)->dropRetired();
    });
}

// A button that is still pressed stays in retired_ until a later call. Without a router nothing
// can hold one, so all are freed.
void SceneListComponent::dropRetired() {
    std::erase_if(retired_, [this](const std::unique_ptr<Control::ListItemBase>& item) {
        return router == nullptr || router->pressedTarget != item->control;
    });
}

void SceneListComponent::updateSceneList() {
    for (std::unique_ptr<Control::ListItemBase>& item : list.items) {
        // A retired button lives on beside its replacement, so it is hidden here.
        item->control->visible = false;
        if (buttonDepth_ > 0 || (router != nullptr && router->pressedTarget == item->control))
            retired_.push_back(std::move(item));
    }
    // Destroys the buttons that were not retired; the moved ones have left null pointers behind.
    list.items.clear();
    // At a greater depth retired_ may contain the button whose handler is calling this, so nothing
    // is freed yet.
    if (buttonDepth_ == 0)
        dropRetired();
    if (Edit::EditService* edit = editService())
        for (const std::shared_ptr<Edit::Scene>& scene : edit->getProject().getSceneList())
            list.addItem(std::make_unique<SceneButtonControl>(*this, scene));
    list.sortItems();
    list.updateItemLayout();
    list.procMove();
    procPaint();
}

std::int32_t SceneListComponent::sceneAt(std::int32_t y) const {
    // Converts y to a distance from the top of the scrolled content, then takes off one height per
    // row. With the list 30 below the client top, a scroll of 10 and rows of 26, y = 50 gives 30,
    // then 4, which is the second row. A negative distance, above the first row, also gives the
    // first scene.
    std::int64_t offset = std::int64_t{y} - (list.fullRect.y - clientRect.y) + list.scrollPosition();
    for (const std::unique_ptr<Control::ListItemBase>& item : list.items) {
        const std::int32_t height = item->control->fullRect.height;
        if (offset < height)
            return static_cast<const SceneButtonControl&>(*item).scene->index;
        offset -= height;
    }
    return -1;
}

void SceneListComponent::procContextMenu(int32_t, int32_t) {
    Window::PopupMenu menu;
    menu.insertItem("シーンを新規作成", [] {
        if (Edit::EditService* edit = Edit::EditService::Get())
            edit->createSceneFromCurrent(-1);
    });
    menu.insertSeparator();
    appendContextMenu(menu);
    menu.show();
}

// The button menu and the window menu both end with these entries, so one added here appears in
// both.
void SceneListComponent::appendContextMenu(Window::BaseMenu& menu) {
    WindowClient::appendContextMenu(menu);
}

bool SceneListComponent::procDragOver(int32_t, int32_t, Window::DropRecord& record) {
    if (record.files.empty())
        return false;
    const std::string& file = record.files.front();
    const std::string extension = System::FileName::getExtension(file);
    // Just the first file is judged. The txt test comes before isSupportedFile, so a text file is
    // refused even if an effect could read it.
    const bool accepted = extension == "scene" || extension == "fdo" ||
                          (extension != "txt" && Effect::EffectService::isSupportedFile(file));
    if (accepted)
        Window::ToolTips::showAtCursor(translateWindowText("シーンを作成"), 0);
    return accepted;
}

bool SceneListComponent::procDrop(int32_t, int32_t y, Window::DropRecord& record) {
    Edit::EditService* edit = editService();
    if (edit == nullptr || record.files.empty())
        return false;
    const std::string& file = record.files.front();
    // Below the last button the target is -1, which is passed on as it is. A fdo file does not use
    // the target.
    const std::int32_t target = sceneAt(y);
    const std::string extension = System::FileName::getExtension(file);
    if (extension == "txt")
        return false;
    if (extension == "scene")
        return edit->loadScene(file, target);
    if (extension == "fdo")
        return edit->createSceneFromFdo(file);
    return edit->createSceneFromMediaFile(file, target);
}

void SceneListComponent::setVisible(bool show) {
    WindowClient::setVisible(show);
    updateSceneList();
}

void SceneListComponent::recreateClient() {
    ComponentWiring::recreateOrThrow(
        *this, "System::Singleton<class Component::SceneListComponent>::recreateInstance");
}

} // namespace Component
