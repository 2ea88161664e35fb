#pragma once

// The mouse cursors: the desktop's own (arrow, sizing, hand, text, forbidden, wait, working) and the
// program's five (32 x 32 pictures carried under ids 129, 130, 143, 32652 and 32653, each with its hot
// spot). A cursor is made on first use and kept until video ends; one cursor shows in every window.
//
// Drivers without cursors (offscreen, dummy) keep only the record of what would show, which
// shownCursor reports on every driver.
//
// Main thread only, while Platform::Video runs.

#include <cstdint>

namespace Platform {

enum class SystemCursor : uint8_t { Arrow, SizeWE, SizeNS, SizeAll, Hand, IBeam, No, Wait, AppStarting };

// What CursorSet hands out: a cursor to show, or null when it could not be made.
using CursorHandle = const void*;

struct CursorSet {
    // A system cursor, or a program cursor by its picture id; null when it cannot be made (an unknown
    // id, a picture that does not decode, SDL's refusal).
    static CursorHandle loadSystem(SystemCursor cursor);
    static CursorHandle loadProgram(int32_t id);
    // Shows the cursor in every window; null hides the pointer.
    static void show(CursorHandle cursor);
    // The cursor last shown (null: hidden, or nothing shown yet).
    static CursorHandle shownCursor();
    // Forgets (and while video runs, frees) every cursor made; done when video ends.
    static void clear();
};

} // namespace Platform
