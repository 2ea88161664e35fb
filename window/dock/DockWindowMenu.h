#pragma once

// The window items of the Display menu ("表示"): one checked item per tool window, in the order the
// windows first came, the media explorers in the submenu "メディアエクスプローラー" (there even when
// none exists). Choosing an item shows a hidden window in its place or hides a shown one. The items find
// their window by its section each time, so that a window made again (docked or floated) keeps its item;
// the explorers' labels follow their titles at each opening.
//
// Main thread only; the Display menu inserts them when it is built.

#include "window/popup/WindowMenu.h"

namespace Window {

void insertDockWindowItems(WindowMenu& menu);

} // namespace Window
