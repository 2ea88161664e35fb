#pragma once

// Another program on the test's X display asking for the CLIPBOARD selection as a desktop program
// would, with INCR. Xlib stays inside the kit's source: its names clash with the program's.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ClipboardRequestor {
public:
    ClipboardRequestor();
    ~ClipboardRequestor();
    bool connected() const;

    // The bytes of `target`; false when refused or nothing came within two seconds.
    // `stopAfterFirstPart` leaves an INCR transfer hanging after its first part.
    bool read(const char* target, std::vector<uint8_t>& out, bool& incremental, bool stopAfterFirstPart = false);
    // The names of the "TARGETS" answer; empty when refused.
    std::vector<std::string> readTargets();
    // Takes the selection, as a program copying text would.
    void takeSelection();

private:
    struct State;
    std::unique_ptr<State> state_;
};
