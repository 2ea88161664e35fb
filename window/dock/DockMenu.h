#pragma once

// The arrangement menu of a tool window ("ウィンドウ配置") and the pieces the group tab strip's menu
// takes from it: the five area items, the order moves ("ウィンドウの移動"), detaching and grouping.
// Every item acts on the window it was built for and lays the main area out again.
//
// Main thread only.

namespace Window {

class BaseMenu;
class WindowClient;

// "ウィンドウ配置" with every item for the window, then a separator and "ウィンドウを閉じる".
void appendDockArrangementMenu(BaseMenu& menu, WindowClient& client);
// The radio items "左側エリア" … "中央エリア" (the current area checked) and a separator.
void appendDockAreaItems(BaseMenu& menu, WindowClient& client);
// The submenu "ウィンドウの移動"; empty while the window is not shown in its area.
void appendDockMoveMenu(BaseMenu& menu, WindowClient& client);
// "ウィンドウを分離" (only for windows that may float) and "ウィンドウのグループ化".
void appendDockFloatGroupItems(BaseMenu& menu, WindowClient& client);

} // namespace Window
