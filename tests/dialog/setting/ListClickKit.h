#pragma once

// Mouse input handed straight to a dialog list's row procedure (list pixels), and the context menu
// answered by a chosen command, for dialogs run on SDL's offscreen driver.

#include "dialog/frame/DialogListView.h"
#include "window/WindowMessage.h"
#include "window/control/ListViewControl.h"
#include "window/popup/Menu.h"

#include <gtest/gtest.h>

namespace Test::ListClick {

inline Window::Rect cell(Dialog::DialogItemListViewBase& list, int32_t line, int32_t column) {
    Window::Rect rect;
    EXPECT_TRUE(list.listView()->getSubItemRect(line, column, rect));
    return rect;
}

inline void press(Dialog::DialogItemListViewBase& list, uint32_t message, int32_t x, int32_t y) {
    list.listView()->procedure(message, x, y);
}

// A right click on the line (-1: below the last one) choosing `command` (0: none).
inline void rightClick(Dialog::DialogItemListViewBase& list, int32_t line, int32_t command) {
    Window::PopupMenu::cursorPosition = [] { return Window::POINT{0, 0}; };
    Window::PopupMenu::track = [command](Window::MenuHandle&, Window::POINT) { return command; };
    Control::ListViewControl& view = *list.listView();
    int32_t y = view.rowsTop() + view.itemCount() * view.rowHeight() + 3;
    if (line >= 0) {
        const Window::Rect rect = cell(list, line, 0);
        y = rect.y + rect.height / 2;
    }
    press(list, Window::WM_RBUTTONDOWN, 30, y);
    press(list, Window::WM_RBUTTONUP, 30, y);
    Window::PopupMenu::track = nullptr;
    Window::PopupMenu::cursorPosition = nullptr;
}

// A left click in a cell: opens its editor when the column has one.
inline void click(Dialog::DialogItemListViewBase& list, int32_t line, int32_t column) {
    const Window::Rect rect = cell(list, line, column);
    press(list, Window::WM_LBUTTONDOWN, rect.x + 5, rect.y + rect.height / 2);
    press(list, Window::WM_LBUTTONUP, rect.x + 5, rect.y + rect.height / 2);
}

} // namespace Test::ListClick
