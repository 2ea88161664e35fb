#include "dialog/ErrorBox.h"

#include "core/Application.h"
#include "core/Log.h"
#include "core/String.h"
#include "platform/MessageBox.h"

#include <cstdarg>
#include <string>

namespace Dialog {

void showErrorBox(const char* text, const char* caption) {
    if (!Platform::showMessageBox(caption, text, Platform::MessageIcon::Error))
        System::Log::error("Dialog::showErrorBox", "%s\n%s", caption, text);
}

void showException(const std::exception& exception) {
    std::string text = std::string(exception.what()) + "\n\nプロジェクトをバックアップしてアプリケーションを終了します";
    System::Log::error("Dialog::showException", "show exception dialog.\n%s", text.c_str());
    showErrorBox(text.c_str(), System::Application::exceptionCaption().c_str());
}

void showError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = System::String::vformat(format, args);
    va_end(args);
    System::Log::error("Dialog::showError", "show error dialog.\n%s", text.c_str());
    showErrorBox(text.c_str(), System::Application::kName);
}

} // namespace Dialog
