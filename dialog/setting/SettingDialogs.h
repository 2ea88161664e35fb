#pragma once

// The settings dialogs of the Setting menu: backups and history, cache sizes, file output, common
// operation, display, language and logging. Each reads the current values from the service that owns
// them, shows them in rows and, on OK, stores them and applies them at once; Cancel changes nothing.
// A value outside its row's range keeps the dialog open with the range hint.
//
// Values whose service is not running (no cache service, input service or movie player) are read from
// and written to the state file's own key, so the service finds them when it starts.
//
// Main thread only; each dialog lives on the stack of the function that shows it.

#include "dialog/frame/DialogTemplate.h"

#include <string>
#include <vector>

namespace Dialog {

class BackupDialog : public DialogTemplate {
public:
    BackupDialog() : DialogTemplate("バックアップ履歴の設定") {}
    // Also trims the recent-project and backup lists to their new maxima (deleting the dropped backup
    // files) and restarts or stops the backup timer.
    bool show();
};

class CacheSizeDialog : public DialogTemplate {
public:
    CacheSizeDialog() : DialogTemplate("キャッシュサイズの設定") {}
    // The caches take their new limits (trimming themselves); the input service closes the open files
    // beyond its new count; the buffering time is read by the next playback.
    bool show();
};

class OutputFileSettingDialog : public DialogTemplate {
public:
    OutputFileSettingDialog() : DialogTemplate("ファイル出力の設定") {}
    bool show();
};

class GeneralSettingDialog : public DialogTemplate {
public:
    GeneralSettingDialog() : DialogTemplate("共通操作の設定") {}
    bool show();
};

class DislpaySettingDialog : public DialogTemplate {
public:
    DislpaySettingDialog() : DialogTemplate("画面の設定") {}
    // The mode takes effect after a restart; the windows that follow the cursor are refreshed now.
    bool show();
};

class LanguageDialog : public DialogTemplate {
public:
    LanguageDialog() : DialogTemplate("言語の設定") {}
    // On OK the chosen language is loaded and everything showing translated texts is rebuilt.
    bool show();
};

class LogSettingDialog : public DialogTemplate {
public:
    explicit LogSettingDialog(std::string caption) : DialogTemplate(std::move(caption)) {}
    // The logger's levels and counts; they take effect with the next message.
    bool show();
};

// The colour-space row's starting choice: 0 ("自動") for an empty or unknown name, else 1 + its place
// in the output colour-space list.
int32_t colorSpaceChoice(const std::string& name);
// The language row's starting choice among `entries` ("Default" first): the entry equal to the
// language; "Default" for the empty language and for a name not listed.
int32_t languageChoice(const std::vector<std::string>& entries, const std::string& language);

} // namespace Dialog
