#include "window/OutputNotice.h"

#include "core/app/Application.h"
#include "core/app/EventService.h"
#include "core/log/Log.h"
#include "core/text/String.h"
#include "core/thread/Sync.h"
#include "core/text/TranslateService.h"
#include "platform/DesktopNotice.h"

#include <exception>
#include <memory>
#include <utility>

namespace Window {
namespace {

constexpr const char* kText = "ファイル出力が完了しました";
constexpr std::size_t kTitleMax = 63;
constexpr std::size_t kTextMax = 255;

// The first `count` characters.
std::string leading(std::string_view text, std::size_t count) {
    std::size_t position = 0;
    for (std::size_t i = 0; i < count && position < text.size(); ++i) {
        bool valid = true;
        System::String::decodeCodePoint(text, position, valid);
    }
    return std::string(text.substr(0, position));
}

class ExitListener final : public Event::EventInstance {
public:
    ExitListener() {
        if (eventService() != nullptr)
            addListener(eventService()->applicationEnd, [] { removeOutputNotice(); });
    }
};

struct NoticeState {
    bool shown = false;
    uint32_t id = 0;
    std::unique_ptr<ExitListener> exitListener;
    System::Timer timer;
    OutputNoticeDesktop desktop;
};

// Never destroyed: a timer must not outlive the main loop it was set on, and static destruction
// runs after it.
NoticeState& state() {
    static NoticeState* notice = new NoticeState;
    return *notice;
}

std::string noticeText() {
    if (Translate::isActive())
        if (const Translate::TranslateService* translation = Translate::TranslateService::Get())
            return std::string(translation->message().translate(std::string_view(kText)));
    return kText;
}

} // namespace

void showOutputNotice() {
    NoticeState& notice = state();
    // Made again each time: a new event service (a restart of the services) may sit where the old one
    // was, so its address does not tell whether the listener is still there.
    notice.exitListener = std::make_unique<ExitListener>();
    removeOutputNotice();
    const std::string title = leading(System::Application::kName, kTitleMax);
    const std::string text = leading(noticeText(), kTextMax);
    notice.id = notice.desktop.show ? notice.desktop.show(title, text, kOutputNoticeMs)
                                    : Platform::DesktopNotice::show(title, text, kOutputNoticeMs);
    notice.shown = true;
    try {
        notice.timer.set(kOutputNoticeMs, [] { removeOutputNotice(); });
    } catch (const std::exception& error) {
        System::Log::verbose("Window::showOutputNotice", "%s", error.what());
    }
}

void removeOutputNotice() {
    NoticeState& notice = state();
    if (!notice.shown)
        return;
    notice.shown = false;
    const uint32_t id = std::exchange(notice.id, 0);
    notice.timer.clear();
    if (notice.desktop.close)
        notice.desktop.close(id);
    else
        Platform::DesktopNotice::close(id);
}

bool isOutputNoticeShown() {
    return state().shown;
}

void setOutputNoticeDesktop(OutputNoticeDesktop desktop) {
    state().desktop = std::move(desktop);
}

} // namespace Window
