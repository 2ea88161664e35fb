/*
 * Runs a list of items as one dialog row, with in-place cell editors, check marks, sorting,
 * dragging and a context menu. create builds the control and wires its callbacks: mouse messages
 * go to procedure, notifications through listNotify to the dialog, or straight to notify without
 * one. The control's lines hold plain pointers into items, so sorting and dragging change the
 * lines and leave items in its own order. At most one editor is open, named by editRow and
 * editColumn, and commitEdit is what closes it. When the control is destroyed, the order then
 * shown is kept in viewList.
 */
#include "dialog/frame/DialogListView.h"

#include "core/log/Exception.h"
#include "window/WindowMouseService.h"
#include "window/control/ListViewControl.h"

#include <algorithm>
#include <numeric>

namespace Dialog {
namespace {

// An empty inner rectangle counts as contained, so a part with nothing visible never asks for a
// repaint outside the list.
bool contains(const Window::Rect& outer, const Window::Rect& inner) {
    return inner.width <= 0 || inner.height <= 0 ||
           (inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
            inner.y + inner.height <= outer.y + outer.height);
}

// Rectangles that don't meet give a size of 0, not a negative one: spans 0 to 10 and 20 to 30 have
// left 20 and right 10, so width 0.
Window::Rect intersect(const Window::Rect& a, const Window::Rect& b) {
    const int32_t left = std::max(a.x, b.x), top = std::max(a.y, b.y);
    const int32_t right = std::min(a.x + a.width, b.x + b.width),
                  bottom = std::min(a.y + a.height, b.y + b.height);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

} // namespace

void throwInvalidItem(const char* place) {
    throw System::Exception::fromMessage(place, "invalid item class.");
}

// Always throws, so callers use the result of a checked call right after it without another test.
void DialogItemListViewBase::fail(const char* place, const char* text) {
    throw System::Exception::fromMessage(place, text);
}

DialogItemListViewBase::DialogItemListViewBase(int32_t rowHeight, bool dragMovable, bool headerVisible)
    : headerVisible(headerVisible), dragMovable(dragMovable) {
    height = rowHeight;
}

DialogItemListViewBase::~DialogItemListViewBase() = default;

// Only records the column. create inserts it in the control and makes its editor, so columns have
// to be added before that runs.
DialogItemListViewBase::Column& DialogItemListViewBase::addColumn(std::string title, int32_t width,
                                                                  std::unique_ptr<DialogItem> editor) {
    Column& column = columns.emplace_back();
    column.title = std::move(title);
    column.width = width;
    column.editor = std::move(editor);
    return column;
}

void DialogItemListViewBase::create(DialogTemplate& parent, int32_t x, int32_t y, int32_t w, int32_t h) {
    Window::ControlContainer* container = parent.controlContainer();
    if (container == nullptr)
        fail("Dialog::DialogItemListViewBase::create", "CreateWindowExW() failed.");
    auto made = std::make_unique<Control::ListViewControl>(*container, x, y, w, h, headerVisible, checkBoxes);
    // The plain pointer is taken before ownership moves to the dialog; list_ stays set until the
    // destroyed callback clears it.
    Control::ListViewControl* list = made.get();
    control = parent.adoptControl(std::move(made), 0);
    list_ = list;
    editRow = editColumn = -1;
    list->getText = [](void* item, int32_t column) { return static_cast<Item*>(item)->getText(column); };
    list->procedure = [this](uint32_t message, int32_t px, int32_t py) { return procedure(message, px, py); };
    list->notify = [this](int32_t code, int32_t index) { listNotify(code, index); };
    // The line order is saved first, since updateItemViewList does nothing once list_ is null. The
    // editors' control and dialog pointers are dropped as well, so a later call can't reach them
    // through the columns.
    list->destroyed = [this] {
        updateItemViewList();
        list_ = nullptr;
        dragging = false;
        for (Column& column : columns)
            if (column.editor) {
                column.editor->control = nullptr;
                column.editor->dialog = nullptr;
            }
    };
    // A column of width 0 takes the whole width of the list.
    for (std::size_t i = 0; i < columns.size(); ++i) {
        Column& column = columns[i];
        if (list->insertColumn(static_cast<int32_t>(i), std::string(translateDialog(column.title)),
                               column.width != 0 ? column.width : w) < 0)
            fail("Dialog::DialogItemListViewBase::create", "ListView_InsertColumn failed.");
        if (column.editor) {
            column.editor->dialog = &parent;
            // Editors are made once with no size and hidden; openEditor later moves them over the
            // cell being edited.
            column.editor->create(parent, 0, 0, 0, 0);
            if (Window::WindowControl* editor = column.editor->control) {
                parent.showControl(editor, false);
                // Over the list, where the pointer finds it first.
                editor->depth = list->depth + 2;
                if (Window::WindowControl* drop = parent.dropButtonOf(editor))
                    drop->depth = list->depth + 2;
            }
        }
    }
    // Lines come after the columns, because createListViewItem returns at once while there are
    // none.
    createListViewItem();
}

void DialogItemListViewBase::createListViewItem() {
    if (list_ == nullptr || columns.empty())
        return;
    for (std::size_t n = 0; n < items.size(); ++n) {
        const int32_t line = list_->insertItem(static_cast<int32_t>(n), items[n].get());
        if (line < 0)
            fail("Dialog::DialogItemListViewBase::createListViewItem", "ListView_InsertItem failed.");
    }
    // All marks at once: one by one, each would notify and repaint the whole list.
    if (checkBoxes)
        list_->setStateImages([](void* item) { return static_cast<Item*>(item)->isChecked() ? 2 : 1; });
    list_->procPaint();
}

// A refused cell value makes this return false with its editor still open.
bool DialogItemListViewBase::submit() {
    return commitEdit();
}

void DialogItemListViewBase::update() {
    if (list_ != nullptr)
        list_->procPaint();
}

void DialogItemListViewBase::listNotify(int32_t code, int32_t index) {
    // The message below carries just the control and the code, so the line or column index waits
    // in this field for notify to read.
    notifyIndex_ = index;
    if (dialog != nullptr && control != nullptr)
        dialog->sendMessage(WM_NOTIFY, reinterpret_cast<Window::WPARAM>(control),
                            static_cast<Window::LPARAM>(static_cast<uint32_t>(code)));
    else
        notify(static_cast<uint32_t>(code));
}

bool DialogItemListViewBase::notify(uint32_t code) {
    if (list_ == nullptr)
        return false;
    switch (static_cast<int32_t>(code)) {
    // The editor is placed where its cell was when it opened, so an open edit is committed before
    // the lines move.
    case Control::ListViewControl::LVN_BEGINSCROLL:
        commitEdit();
        break;
    case Control::ListViewControl::LVN_COLUMNCLICK:
        commitEdit();
        if (notifyIndex_ >= 0 && notifyIndex_ < static_cast<int32_t>(columns.size()))
            sortByColumn(notifyIndex_);
        break;
    case Control::ListViewControl::LVN_ITEMCHANGED:
        // The item's own state decides, and the mark follows it: image 1 is unchecked, 2 checked.
        // Setting it only on a difference keeps the notification from that change from setting it
        // again.
        if (Item* item =
                notifyIndex_ >= 0 && notifyIndex_ < list_->itemCount() ? getItem(notifyIndex_) : nullptr)
            if ((list_->stateImage(notifyIndex_) != 1) != item->isChecked())
                list_->setStateImage(notifyIndex_, item->isChecked() ? 2 : 1);
        break;
    default:
        break;
    }
    return false;
}

// Sorts the control's lines by one column without repainting, then flips the column's direction
// for the next time. keys_, texts_ and order_ are scratch fields, filled anew for each sort.
void DialogItemListViewBase::sortLines(int32_t column) {
    if (list_ == nullptr || column < 0 || column >= static_cast<int32_t>(columns.size()))
        return;
    const bool ascending = columns[static_cast<std::size_t>(column)].ascending;
    // Each item's key once, instead of two per comparison.
    const int32_t count = list_->itemCount();
    keys_.resize(static_cast<std::size_t>(count));
    texts_.resize(static_cast<std::size_t>(count));
    order_.resize(static_cast<std::size_t>(count));
    for (int32_t line = 0; line < count; ++line) {
        const auto i = static_cast<std::size_t>(line);
        texts_[i].assign(getItem(line)->getText(column));
        Control::makeListOrderKey(texts_[i], keys_[i]);
        order_[i] = static_cast<uint32_t>(line);
    }
    // After the sort, order_ holds old line numbers in their new sequence. For the texts b, a, b
    // it is 1, 0, 2 ascending and 0, 2, 1 descending: equal texts keep their sequence both ways,
    // because the comparison is negated and not the result reversed.
    std::stable_sort(order_.begin(), order_.end(), [this, ascending](uint32_t i, uint32_t j) {
        const int order = Control::compareListOrder(keys_[i], texts_[i], keys_[j], texts_[j]);
        return (ascending ? order : -order) < 0;
    });
    list_->reorder(order_);
    columns[static_cast<std::size_t>(column)].ascending = !ascending;
}

void DialogItemListViewBase::sortByColumn(int32_t column) {
    sortLines(column);
    if (list_ != nullptr)
        list_->procPaint();
}

// True means no edit is open any more, also when none was. False means the editor refused its
// text; editRow and editColumn then stay as they are, and the editor remains on screen.
bool DialogItemListViewBase::commitEdit() {
    if (editRow < 0 || editColumn < 0)
        return true;
    Column& column = columns[static_cast<std::size_t>(editColumn)];
    if (!column.editor) {
        editRow = editColumn = -1;
        return true;
    }
    if (!column.editor->submit())
        return false;
    // The value goes back to the item only while the list still has that line.
    if (list_ != nullptr && editRow < list_->itemCount())
        getItem(editRow)->fromEditor(editColumn, *column.editor);
    // Cleared before the editor is hidden and loses the focus: a focus loss arriving through
    // procCommand in between calls commitEdit again and finds nothing open.
    editRow = editColumn = -1;
    // What the editor covered outside the list (none while it keeps to its cell) is the dialog's.
    bool outside = false;
    // The parts are compared with the list while they are still shown, as the editor's visible
    // flag is off after hiding.
    if (Window::WindowControl* editor = column.editor->control) {
        if (list_ != nullptr && editor->visible)
            for (const Window::WindowControl* part :
                 {editor, dialog != nullptr ? dialog->dropButtonOf(editor) : nullptr})
                outside |= part != nullptr && !contains(list_->fullRect, part->visibleRect);
        if (dialog != nullptr) {
            if (list_ != nullptr)
                std::erase(list_->overlays, dialog->dropButtonOf(editor));
            dialog->showControl(editor, false);
        } else {
            editor->visible = false;
        }
        if (list_ != nullptr)
            std::erase(list_->overlays, editor);
    }
    // A hidden editor that kept the focus would go on receiving the keys.
    if (Window::WindowMouseService* router = Window::WindowMouseService::Get();
        router != nullptr && column.editor->control != nullptr &&
        router->focusTarget == column.editor->control)
        router->setFocus(nullptr);
    // Repainting the list is enough while the editor stayed within it; anything it covered beyond
    // needs the whole dialog.
    if (outside && dialog != nullptr)
        dialog->invalidate();
    else if (list_ != nullptr)
        list_->procPaint();
    return true;
}

// Needs a live list, a column with an editor and no other edit open; the mouse handler commits
// first. The item's value goes into the editor object, update passes it to the control, and only
// then is the control placed and shown.
void DialogItemListViewBase::openEditor(int32_t line, int32_t columnIndex) {
    Column& column = columns[static_cast<std::size_t>(columnIndex)];
    editRow = line;
    editColumn = columnIndex;
    getItem(line)->toEditor(columnIndex, *column.editor);
    // A row kind whose update is not available, such as DialogItemNumber, throws here and so can't
    // serve as a cell editor.
    column.editor->update();
    Window::Rect cell;
    if (!list_->getSubItemRect(line, columnIndex, cell))
        fail("Dialog::DialogItemListViewBase::setFocus", "ListView_GetItemIndexRect failed.");
    Window::WindowControl* editor = column.editor->control;
    if (editor == nullptr || dialog == nullptr)
        return;
    // A column wider than the list shows its visible part: the editor (its drop button too) stays there.
    cell.width = std::max(0, std::min(cell.x + cell.width, list_->rowsWidth()) - cell.x);
    // A line cut by the list's bottom edge keeps its editor inside the rows, clear of the border and of
    // what lies under the list: the editor is placed whole and shows only where its cell shows.
    const Window::Rect& area = list_->fullRect;
    // A cell at y 180, 20 high, in a list 190 high shows from 180 to 189, so 9 pixels of it, less
    // whatever the list's own visible part cuts away.
    const int32_t top = std::max(cell.y, list_->rowsTop());
    const int32_t bottom = std::min(cell.y + cell.height, area.height - 1);
    editorClip_ =
        intersect({area.x + cell.x, area.y + top, cell.width, std::max(0, bottom - top)}, list_->visibleRect);
    Window::WindowControl* drop = dialog->dropButtonOf(editor);
    // Both parts point at the one editorClip_ field, so it has to outlive them, and opening
    // another cell changes the clip for both.
    for (Window::WindowControl* part : {editor, drop})
        if (part != nullptr)
            part->clipRect = &editorClip_;
    // The dialog's controls are placed in its client pixels.
    dialog->moveControl(editor, list_->x + cell.x, list_->y + cell.y, cell.width, cell.height);
    // The list keeps the open parts in its overlays until commitEdit removes them; the search
    // stops a part from being entered twice.
    for (Window::WindowControl* part : {editor, drop})
        if (part != nullptr &&
            std::find(list_->overlays.begin(), list_->overlays.end(), part) == list_->overlays.end())
            list_->overlays.push_back(part);
    dialog->showControl(editor, true);
    dialog->focusControl(editor);
}

void DialogItemListViewBase::showCursor(Window::Cursor cursor) {
    if (Window::WindowMouseService* router = Window::WindowMouseService::Get()) {
        router->setCursor(cursor);
        router->updateWindowCursor();
    }
}

// Commits the open edit when the code comes from one of the column editors. The result is false in
// every case, also after a commit.
bool DialogItemListViewBase::procCommand(Window::WindowControl* from, uint32_t code) {
    if (code != EN_KILLFOCUS && code != 4)
        return false;
    for (const Column& column : columns)
        if (column.editor && column.editor->control == from) {
            commitEdit();
            break;
        }
    return false;
}

// Takes x and y in the list's own pixels. Each message it takes up returns true, even when a
// refused edit or an empty spot leaves nothing to do.
bool DialogItemListViewBase::procedure(uint32_t message, int32_t x, int32_t y) {
    using Control::ListViewControl;
    switch (message) {
    // Without a drag, the line under the pointer becomes the selection, and the hand marks cells
    // that can be edited or rows that can be dragged.
    case Window::WM_MOUSEMOVE: {
        if (!dragging) {
            const ListViewControl::Hit hit = list_->subItemHitTest(x, y);
            if (hit.line >= 0) {
                if (dragMovable || columns[static_cast<std::size_t>(hit.column)].editor)
                    showCursor(Window::Cursor::Hand);
                selectRow(hit.line);
            }
            return true;
        }
        // The scroll grows with the distance past the rows: 5 pixels above the top gives -5, 2
        // below the bottom edge value gives 3.
        const int32_t top = list_->rowsTop(), bottom = top + list_->rowsHeight();
        if (y < top)
            list_->scroll(y - top);
        else if (y >= bottom)
            list_->scroll(y - bottom + 1);
        // Outside the rows the nearest visible line is the target.
        const int32_t rows = std::max(1, list_->visibleRows());
        // With the rows starting at 20 and five visible lines of 18, y is held between 20 and 109,
        // so it stays on a line.
        const int32_t clampedY = std::clamp(y, top, top + rows * list_->rowHeight() - 1);
        const ListViewControl::Hit hit =
            list_->subItemHitTest(std::clamp(x, 0, std::max(0, list_->rowsWidth() - 1)), clampedY);
        // The list is rearranged during the drag, not at its end. The dragged item is held by
        // pointer and its line looked up afresh, because each move changes that line.
        if (hit.line >= 0 && hit.line != getItemLine(draggedItem)) {
            moveItem(getItemLine(draggedItem), hit.line);
            selectRow(hit.line);
        }
        showCursor(Window::Cursor::Exchange32652);
        return true;
    }
    case Window::WM_LBUTTONDOWN: {
        const ListViewControl::Hit hit = list_->subItemHitTest(x, y);
        // A refused edit swallows the click and gives the focus back to its editor.
        if (!commitEdit()) {
            if (dialog != nullptr && editColumn >= 0)
                dialog->focusControl(columns[static_cast<std::size_t>(editColumn)].editor->control);
            return true;
        }
        // A press on a check mark does nothing yet; the mark is toggled when the button goes up.
        if (hit.line < 0 || (checkBoxes && hit.onStateIcon))
            return true;
        const Column& column = columns[static_cast<std::size_t>(hit.column)];
        // An editor takes precedence over dragging, so rows can only be dragged by columns without
        // one.
        if (column.editor) {
            if (hit.line != editRow || hit.column != editColumn) {
                hitOnStateIcon = hit.onStateIcon;
                openEditor(hit.line, hit.column);
            }
        } else if (dragMovable) {
            draggedItem = getItem(hit.line);
            if (draggedItem != nullptr) {
                dragging = true;
                showCursor(Window::Cursor::Exchange32652);
            }
        }
        return true;
    }
    case Window::WM_LBUTTONUP: {
        const ListViewControl::Hit hit = list_->subItemHitTest(x, y);
        // The mark itself always toggles. Elsewhere in the line a click toggles only if it could
        // mean neither a drag nor an edit.
        if (checkBoxes && hit.line >= 0 &&
            (hit.onStateIcon || (!dragMovable && !columns[static_cast<std::size_t>(hit.column)].editor))) {
            Item* item = getItem(hit.line);
            // The item changes before its mark. In the other order, the LVN_ITEMCHANGED handler
            // would find the two different and put the old mark back.
            item->setCheck(!item->isChecked());
            list_->setStateImage(hit.line, item->isChecked() ? 2 : 1);
        }
        return true;
    }
    // A drag ends here and not on the button's release; the lines stay where they were moved.
    case Window::WM_CAPTURECHANGED:
        dragging = false;
        return true;
    case Window::WM_RBUTTONDOWN:
        commitEdit();
        return true;
    case Window::WM_RBUTTONUP: {
        if (!commitEdit())
            return true;
        // Tested before contextMenuPrepare, so the callback can adapt a menu that has commands but
        // never gets to fill an empty one.
        if (contextMenu.commandCount() == 0)
            return true;
        const ListViewControl::Hit hit = list_->subItemHitTest(x, y);
        // Set before the callback runs, so it can suit the menu to the item; null means the click
        // was below or beside the lines.
        contextItem = hit.line >= 0 ? getItem(hit.line) : nullptr;
        if (contextMenuPrepare)
            contextMenuPrepare();
        contextMenu.show();
        return true;
    }
    default:
        return false;
    }
}

void DialogItemListViewBase::moveItem(int32_t from, int32_t to) {
    if (list_ == nullptr || from < 0 || to < 0)
        return;
    const int32_t last = list_->itemCount() - 1;
    from = std::min(from, last);
    to = std::min(to, last);
    if (from == to || last < 0)
        return;
    // One rotation: the lines between shift by one toward `from`, as swaps with each neighbour would.
    const int32_t step = from < to ? 1 : -1;
    // The moved item is read first, since the first step of the loop overwrites its line.
    void* moved = nullptr;
    if (!list_->getItem(from, moved))
        fail("Dialog::DialogItemListViewBase::moveItem", "ListView_GetItem failed.");
    for (int32_t d = from; d != to; d += step) {
        void* next = nullptr;
        if (!list_->getItem(d + step, next))
            fail("Dialog::DialogItemListViewBase::moveItem", "ListView_GetItem failed.");
        if (!list_->setItem(d, next))
            fail("Dialog::DialogItemListViewBase::moveItem", "ListView_SetItem failed.");
    }
    if (!list_->setItem(to, moved))
        fail("Dialog::DialogItemListViewBase::moveItem", "ListView_SetItem failed.");
    // The check marks stay with the lines' places: show each moved item's own again.
    if (checkBoxes)
        list_->setStateImages([](void* item) { return static_cast<Item*>(item)->isChecked() ? 2 : 1; });
    list_->procPaint();
}

// Throws for an item that is not in the list instead of returning -1, so the drag code can use the
// line directly.
int32_t DialogItemListViewBase::getItemLine(const Item* item) const {
    const int32_t line = list_ != nullptr ? list_->findItem(item) : -1;
    if (line < 0)
        fail("Dialog::DialogItemListViewBase::getItemLine", "ListView_FindItem not found.");
    return line;
}

// Throws for a line the list doesn't have. Callers with an uncertain line test it first, as notify
// does with its index.
DialogItemListViewBase::Item* DialogItemListViewBase::getItem(int32_t line) const {
    void* item = nullptr;
    if (list_ == nullptr || !list_->getItem(line, item))
        fail("Dialog::DialogItemListViewBase::getItem", "ListView_GetItem failed.");
    return static_cast<Item*>(item);
}

// Rebuilds viewList in the order shown, after any sorts and drags. With the control gone it leaves
// the last copy in place, so the order can still be read after the dialog closes. The pointers are
// owned by items.
void DialogItemListViewBase::updateItemViewList() {
    if (list_ == nullptr)
        return;
    viewList.clear();
    for (int32_t line = 0; line < list_->itemCount(); ++line) {
        void* item = nullptr;
        if (!list_->getItem(line, item))
            fail("Dialog::DialogItemListViewBase::updateItemViewList", "ListView_GetItem failed.");
        viewList.push_back(static_cast<Item*>(item));
    }
}

// Called on every mouse move, so a line already selected is not selected again.
void DialogItemListViewBase::selectRow(int32_t line) {
    if (list_ != nullptr && !list_->isSelected(line))
        list_->selectLine(line);
}

} // namespace Dialog
