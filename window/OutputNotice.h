#pragma once

// The notice that an export has finished: a desktop notice titled "Tavrin Fendra2" saying
// "ファイル出力が完了しました" (translated when translation is on). It goes away after five seconds,
// before the next notice, and at the latest when the program ends (an application-end listener,
// registered with the first notice).
//
// Main thread only. Failures of the desktop side are ignored (Platform::DesktopNotice logs them).

#include <cstdint>
#include <functional>
#include <string>

namespace Window {

// The desktop side; tests put a recorder here.
struct OutputNoticeDesktop {
    // The notice's id; 0 when none was shown.
    std::function<uint32_t(const std::string& title, const std::string& text, int32_t timeoutMs)> show;
    std::function<void(uint32_t id)> close;
};

inline constexpr uint32_t kOutputNoticeMs = 5000;

// Removes a notice still shown, shows a new one and starts the five seconds again.
void showOutputNotice();
// Removes the notice when it is shown, and stops the timer.
void removeOutputNotice();
bool isOutputNoticeShown();
// Empty functions put back Platform::DesktopNotice.
void setOutputNoticeDesktop(OutputNoticeDesktop desktop);

} // namespace Window
