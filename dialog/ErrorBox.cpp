/*
 * Shows errors, failures and confirmations in message boxes, and lets code without dialogs reach
 * them. The post functions turn their input into a self-contained payload and queue it as an event
 * command; receivers registered during static initialisation unpack it and open the box. Error
 * texts and questions are translated when translation is active, while exception texts are shown
 * as they are. The error boxes end in showErrorBox, which falls back to the log.
 */
#include "dialog/ErrorBox.h"

#include "core/app/Application.h"
#include "core/app/EventService.h"
#include "core/app/InterfaceGuard.h"
#include "core/log/Log.h"
#include "core/text/String.h"
#include "core/text/TranslateService.h"
#include "core/thread/MainThread.h"
#include "platform/MessageBox.h"

#include <any>
#include <cstdarg>
#include <optional>
#include <stdexcept>
#include <string>

namespace Dialog {
namespace {

// Rethrowing is the way to read the message out of an exception_ptr. Only types derived from
// std::exception are caught here; postException always supplies a runtime_error.
void showPostedException(std::any& payload) {
    try {
        std::rethrow_exception(std::any_cast<std::exception_ptr>(payload));
    } catch (const std::exception& exception) {
        System::Log::error("Dialog::showException", "show exception dialog.\n%s", exception.what());
        showErrorBox(exception.what(), System::Application::exceptionCaption().c_str());
    }
}

// The text is already formatted, so it goes through "%s": a message such as "50% done" must not be
// read as a format again.
void showPostedError(std::any& payload) {
    showError("%s", std::any_cast<std::string&>(payload).c_str());
}

// The receivers live beside the posting functions: every program that can post these commands links
// this file and so has them, without a start-up step to forget, and core stays free of dialogs. The
// failure box comes the same way.
[[maybe_unused]] const bool receiversRegistered = [] {
    Event::EventService::addDefaultReceiver(Event::EventCommandType::ShowException, &showPostedException);
    Event::EventService::addDefaultReceiver(Event::EventCommandType::ShowError, &showPostedError);
    System::setFailureBox(&showFailure);
    return true;
}();

} // namespace

void showErrorBox(const char* text, const char* caption) {
    // When no box could be shown, caption and text go to the log so that the message is not lost.
    if (!Platform::showMessageBox(caption, text, Platform::MessageIcon::Error))
        System::Log::error("Dialog::showErrorBox", "%s\n%s", caption, text);
}

void showFailure(const char* message) {
    showErrorBox(message, System::Application::exceptionCaption().c_str());
}

// Adds a notice that the project will be backed up and the application closed. Neither happens
// here: the function logs, shows the box and returns.
void showException(const std::exception& exception) {
    std::string text =
        std::string(exception.what()) + "\n\nプロジェクトをバックアップしてアプリケーションを終了します";
    System::Log::error("Dialog::showException", "show exception dialog.\n%s", text.c_str());
    showErrorBox(text.c_str(), System::Application::exceptionCaption().c_str());
}

void showError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = System::String::vformat(format, args);
    va_end(args);
    // Logged before translation, so the log keeps the source wording whatever language the box
    // uses.
    System::Log::error("Dialog::showError", "show error dialog.\n%s", text.c_str());
    const Translate::TranslateService* translate = Translate::TranslateService::Get();
    const char* shown = Translate::isActive() && translate != nullptr
                            ? translate->message().translate(text.c_str())
                            : text.c_str();
    showErrorBox(shown, System::Application::kName);
}

bool showConfirm(const std::string& text, bool okIsDefault) {
    const Translate::TranslateService* translate = Translate::TranslateService::Get();
    const std::string shown = Translate::isActive() && translate != nullptr
                                  ? std::string(translate->message().translate(std::string_view(text)))
                                  : text;
    // The answer is the index of the button: 0 for OK, 1 for Cancel, which is also how the default
    // is passed.
    const std::optional<int> answer =
        Platform::showQuestionBox(System::Application::kName, shown, Platform::MessageIcon::Warning,
                                  {"OK", "Cancel"}, okIsDefault ? 0 : 1);
    // A box that gives no answer counts as a refusal.
    return answer && *answer == 0;
}

void postError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Formatted before posting, since the arguments may point to data that is gone by the time the
    // main thread handles the command.
    std::string text = System::String::vformat(format, args);
    va_end(args);
    System::MainThread::postEventCommand(Event::EventCommandType::ShowError, std::move(text));
}

void postException(const std::exception& exception) {
    // Only the message is kept: the dynamic type cannot be copied from a reference.
    System::MainThread::postEventCommand(Event::EventCommandType::ShowException,
                                         std::make_exception_ptr(std::runtime_error(exception.what())));
}

} // namespace Dialog
