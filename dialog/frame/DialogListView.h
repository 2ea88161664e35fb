#pragma once

// The list row of the dialogs: a table (Control::ListViewControl) whose cells ask their items for the
// texts, with optional column editors (any row kind, shown over a clicked cell), check boxes, rows
// dragged to new places, a context menu and a sort by a clicked header.
//
// Columns and items are added before the dialog runs. Only the display order changes while it runs;
// when the list goes (OK or Cancel) viewList holds the final display order, which the dialog reads
// after `create` returned. The row owns its items, the column editors and the context menu.
//
// Main thread only.

#include "dialog/frame/DialogTemplate.h"
#include "window/WindowMouse.h"
#include "window/control/ListOrder.h"
#include "window/popup/Menu.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Control {
class ListViewControl;
}
namespace Window {
enum class Cursor : uint8_t;
}

namespace Dialog {

class DialogItemListViewBase : public DialogItem {
public:
    class Item {
    public:
        virtual ~Item() = default;
        // The cell's text; it stays valid while the list shows it.
        virtual std::string_view getText(int32_t column) = 0;
        virtual void toEditor(int32_t column, DialogItem& editor) = 0;
        virtual void fromEditor(int32_t column, DialogItem& editor) = 0;
        virtual void setCheck(bool checked) { (void)checked; }
        virtual bool isChecked() { return false; }
    };

    struct Column {
        std::string title;
        int32_t width = 0;                  // 0: the whole control
        std::unique_ptr<DialogItem> editor; // null: the cells are not edited
        bool ascending = true;              // the direction of the next sort by this column
    };

    DialogItemListViewBase(int32_t height, bool dragMovable, bool headerVisible);
    ~DialogItemListViewBase() override;

    void create(DialogTemplate& dialog, int32_t x, int32_t y, int32_t width, int32_t height) override;
    // Commits the open editor.
    bool submit() override;
    // Redraws every row.
    void update() override;
    bool notify(uint32_t code) override;
    bool procCommand(Window::WindowControl* from, uint32_t code) override;

    // Inserts every item as a line (again after the dialog replaced its items).
    void createListViewItem();
    // Moves the line `from` to `to`, the lines between shifting by one; both are clamped to the last
    // line.
    void moveItem(int32_t from, int32_t to);
    int32_t getItemLine(const Item* item) const;
    Item* getItem(int32_t line) const;
    void updateItemViewList();
    // False when the editor refused its value (it stays open with its hint).
    bool commitEdit();
    void selectRow(int32_t line);
    // Sorts the lines by the column's texts in its next direction, turns the direction and repaints.
    void sortByColumn(int32_t column);
    // The same without the repaint.
    void sortLines(int32_t column);

    // Appends a column or an item.
    Column& addColumn(std::string title, int32_t width, std::unique_ptr<DialogItem> editor = nullptr);
    template <typename T> T* addListItem(std::unique_ptr<T> item) {
        T* raw = item.get();
        items.push_back(std::move(item));
        return raw;
    }

    // The control while the dialog runs, else null.
    Control::ListViewControl* listView() const { return list_; }

    int32_t editRow = -1;
    int32_t editColumn = -1;
    bool hitOnStateIcon = false;
    std::function<void()> contextMenuPrepare;
    Window::PopupMenu contextMenu;
    const bool headerVisible;
    bool checkBoxes = false;
    const bool dragMovable;
    bool dragging = false;
    Item* draggedItem = nullptr;
    Item* contextItem = nullptr;
    std::vector<Column> columns;
    std::vector<std::unique_ptr<Item>> items;
    std::vector<Item*> viewList;

private:
    bool procedure(uint32_t message, int32_t x, int32_t y);
    void listNotify(int32_t code, int32_t index);
    void openEditor(int32_t line, int32_t column);
    void showCursor(Window::Cursor cursor);
    [[noreturn]] static void fail(const char* place, const char* text);

    Control::ListViewControl* list_ = nullptr;
    int32_t notifyIndex_ = -1;
    // Where the open editor may show, in the dialog's client pixels: its cell's part inside the rows.
    Window::Rect editorClip_;
    // Sort keys of the column's texts, kept between sorts.
    std::vector<Control::ListOrderKey> keys_;
    std::vector<std::string> texts_;
    std::vector<uint32_t> order_;
};

[[noreturn]] void throwInvalidItem(const char* place);

template <typename T> class DialogItemListView : public DialogItemListViewBase {
public:
    using DialogItemListViewBase::DialogItemListViewBase;

    // Items in the order they were added. Throws "invalid item class." for an item that is no T.
    std::vector<T*> getItemList() const { return typed(items, "Dialog::DialogItemListView::getItemList"); }
    // Items in the final display order (read after the dialog closed).
    std::vector<T*> getItemViewList() const {
        return typed(viewList, "Dialog::DialogItemListView::getItemViewList");
    }

private:
    template <typename List> static std::vector<T*> typed(const List& list, const char* place) {
        std::vector<T*> out;
        out.reserve(list.size());
        for (const auto& item : list) {
            T* cast = dynamic_cast<T*>(&*item);
            if (cast == nullptr)
                throwInvalidItem(place);
            out.push_back(cast);
        }
        return out;
    }
};

} // namespace Dialog
