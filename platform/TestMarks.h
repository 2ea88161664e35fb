#pragma once

// Marks for tests that drive the program from another process on x11. With TAVRIN2_TEST_MARKS set, a
// test sends one of the program's windows a client message "_TAVRIN2_TEST_MARK" behind its input; SDL
// queues it in its place among the input as an event of its own type (every other raw X event is
// dropped as it is queued). When a loop takes it (so every input before it has been handled), the
// program posts a closure that writes the message's number to the window's property of the same name
// (so the work that input posted has run too). Without the variable nothing here runs.
//
// Main thread only.

union SDL_Event;

namespace Platform {

// At video start-up: hands raw X events on when the variable is set.
void enableTestMarks();
// True for a mark, which it answers; false for any other event.
bool answerTestMark(const SDL_Event& event);

} // namespace Platform
