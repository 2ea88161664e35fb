/*
 * Runs seven settings dialogs that share one shape: fetch the owning services through Get(), fill
 * rows from their current values, wait for create(), and copy the rows back only when it returns
 * true. Most return false before making a row when a service they need is absent; the cache dialog
 * runs anyway and goes to keys of the state file through StateKey. Row pointers taken before
 * create() are read after it, so the rows must live until show returns. Most list box settings are
 * stored as the position of the chosen text, which makes the order of those choices part of the
 * stored value.
 */
#include "dialog/setting/SettingDialogs.h"

#include "core/app/SettingService.h"
#include "core/log/Logger.h"
#include "core/text/TranslateService.h"
#include "dialog/frame/DialogItems.h"
#include "dialog/frame/FilePicker.h"
#include "edit/EditService.h"
#include "media/cache/CacheService.h"
#include "media/gpu/Direct3DService.h"
#include "media/image/YuvTable.h"
#include "plugin/InputService.h"
#include "render/RenderService.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace Dialog {
namespace {

// A setting kept by a service that may not run: the service's value, else the state file's key.
struct StateKey {
    const char* section;
    const char* key;
    // Returned when there is no state file, and handed to toInt as the default for the key's text.
    int32_t fallback;

    int32_t read() const {
        const Setting::SettingService* settings = Setting::SettingService::Get();
        // The settings service can exist without a state file, so both are tested before the file
        // is used.
        if (settings == nullptr || !settings->stateFile())
            return fallback;
        return settings->stateFile()->getValue(section, key).toInt(fallback);
    }
    // Changes only the key's text in the state file object the service holds, which is why the
    // method can be const. Without a service or a state file the value is dropped silently.
    void write(int32_t value) const {
        if (const Setting::SettingService* settings = Setting::SettingService::Get();
            settings != nullptr && settings->stateFile())
            settings->stateFile()->getValue(section, key).text = std::to_string(value);
    }
};

// The choices are filled in after the row is made, so `selected` is not checked against them here.
// Callers keep the returned pointer to read selectedIndex once create() has succeeded.
DialogItemListBox* addChoices(DialogTemplate& dialog, std::string label, int32_t selected,
                              std::vector<std::string> choices) {
    DialogItemListBox* row = dialog.addListBox(std::move(label), selected);
    row->choices = std::move(choices);
    return row;
}

} // namespace

// The result indexes a list whose entry 0 is the automatic choice, so a list built from the colour
// table needs one extra entry in front of the table's names.
int32_t colorSpaceChoice(const std::string& name) {
    return Media::YUVformat::getRGB2YUVIndex(name);
}

int32_t languageChoice(const std::vector<std::string>& entries, const std::string& language) {
    // A language file named like the "Default" entry is its own entry, never the no-language one.
    if (language.empty() || entries.size() < 2)
        return 0;
    // The search starts at the second entry but the index is counted from the first: with
    // {"Default", "English", "Japanese"}, "Japanese" gives 2. The size test above also keeps
    // begin() + 1 valid when the list is empty.
    const auto found = std::find(entries.begin() + 1, entries.end(), language);
    return found == entries.end() ? 0 : static_cast<int32_t>(found - entries.begin());
}

bool BackupDialog::show() {
    Edit::EditService* edit = Edit::EditService::Get();
    if (edit == nullptr)
        return false;
    // A reference into the live settings, so nothing may be assigned through it before create()
    // succeeds, or Cancel would leave the change behind.
    Edit::EditSettings& values = edit->settings;
    DialogItemListBox* resume = addChoices(*this, "編集レジューム", values.editResume, {"無効", "有効"});
    DialogItemListBox* backup = addChoices(*this, "自動バックアップ", values.autoBackup, {"無効", "有効"});
    DialogItemInteger* interval = addInteger("バックアップの間隔(分)", values.autoBackupInterval, 1, 1000);
    DialogItemInteger* backupMax = addInteger("バックアップファイルの最大数", values.autoBackupFileMax, 1, 100);
    DialogItemInteger* historyMax = addInteger("ファイル履歴の最大数", values.historyFileMax, 1, 100);
    if (!create())
        return false;
    values.editResume = resume->selectedIndex;
    values.autoBackup = backup->selectedIndex;
    values.autoBackupInterval = interval->value;
    values.autoBackupFileMax = backupMax->value;
    values.historyFileMax = historyMax->value;

    Edit::ProjectHistory& history = edit->getProjectHistory();
    // The maximum is set before the trim, since trimToMax takes no argument and works to the limit
    // the history already holds. The backup list below follows the same order.
    history.setMax(Edit::EditSettings::clampFileMax(values.historyFileMax));
    history.trimToMax();
    Edit::BackupHistory& backups = edit->getBackupHistory();
    backups.setMax(Edit::EditSettings::clampFileMax(values.autoBackupFileMax));
    backups.trimToMax();
    // Comes after autoBackup and autoBackupInterval have been stored above, so the timer is set up
    // from the new values.
    backups.updateTimer();
    return true;
}

bool CacheSizeDialog::show() {
    const Setting::SettingService* settings = Setting::SettingService::Get();
    // Upper bound of the four caches kept in main memory. A service that reports 32768 lets the
    // image row take 100 to 32768; a missing service or a size of 0 gives 100 to 16384.
    int32_t memory = settings != nullptr ? settings->system.installedMemory : 0;
    if (memory <= 0)
        memory = 16384;
    const int32_t videoMemory = settings != nullptr ? settings->system.videoMemoryLimit : 65536;

    // Each of these may be null independently of the others. The pointer decides both where a
    // row's starting value comes from and where its result goes.
    Cache::CacheService* caches = Cache::CacheService::Get();
    Plugin::InputService* input = Plugin::InputService::Get();
    Render::RenderService* render = Render::RenderService::Get();
    // Each fallback is in the unit of its row, MB for the caches, a count for the file handles and
    // ms for the buffer, because read() passes it on without conversion.
    const StateKey imageKey{"Cache", "ImageCacheSize", 768}, audioKey{"Cache", "AudioCacheSize", 64},
        waveformKey{"Cache", "WaveformCacheSize", 64}, modelKey{"Cache", "ModelCacheSize", 64},
        vramKey{"Cache", "VramCacheSize", 384},
        handleKey{"Input", "FileHandleMax", Plugin::InputService::kDefaultFileHandleMax},
        bufferKey{"Player", "BufferTime", 500};

    DialogItemInteger* image = addInteger(
        "画像キャッシュサイズ [MB]", caches ? caches->getImageCache().getCacheSize() : imageKey.read(), 100, memory);
    DialogItemInteger* audio = addInteger(
        "音声キャッシュサイズ [MB]", caches ? caches->getAudioCache().getCacheSize() : audioKey.read(), 10, memory);
    DialogItemInteger* waveform =
        addInteger("音声波形キャッシュサイズ [MB]",
                   caches ? caches->getWaveformCache().getCacheSize() : waveformKey.read(), 10, memory);
    DialogItemInteger* model =
        addInteger("モデルデータキャッシュサイズ [MB]",
                   caches ? caches->getModelCache().getCacheSize() : modelKey.read(), 10, memory);
    // Bounded by video memory rather than installed memory, and the only cache row that accepts 0.
    DialogItemInteger* vram = addInteger("VRAMデータキャッシュサイズ [MB]",
                                         caches ? caches->getVramCache().getCacheSize() : vramKey.read(), 0,
                                         videoMemory);
    DialogItemInteger* handles = addInteger("ファイルハンドルキャッシュ数",
                                            input ? input->getFileHandleMax() : handleKey.read(), 5, 200);
    DialogItemInteger* buffer =
        addInteger("プレビュー再生のバッファリング時間 [ms]",
                   render ? render->player().getBufferTime() : bufferKey.read(), 100, 30000);
    if (!create())
        return false;

    // The pointers fetched before the dialog opened are tested again, so a value goes back to the
    // place it was read from: the running service, or else the state file.
    if (caches != nullptr) {
        caches->getImageCache().setCacheSize(image->value);
        caches->getAudioCache().setCacheSize(audio->value);
        caches->getWaveformCache().setCacheSize(waveform->value);
        caches->getModelCache().setCacheSize(model->value);
        caches->getVramCache().setCacheSize(vram->value);
    } else {
        imageKey.write(image->value);
        audioKey.write(audio->value);
        waveformKey.write(waveform->value);
        modelKey.write(model->value);
        vramKey.write(vram->value);
    }
    if (input != nullptr)
        input->setFileHandleMax(handles->value);
    else
        handleKey.write(handles->value);
    if (render != nullptr)
        render->player().setBufferTime(buffer->value);
    else
        bufferKey.write(buffer->value);
    return true;
}

bool OutputFileSettingDialog::show() {
    Edit::EditService* edit = Edit::EditService::Get();
    Media::Direct3DService* device = Media::Direct3DService::Get();
    if (edit == nullptr || device == nullptr)
        return false;
    auto made = std::make_unique<DialogItemFile>();
    made->label = "ファイル出力完了時のサウンド";
    made->buttonLabel = "ファイル";
    made->value = edit->settings.outputCompleteSoundFile;
    // Taken before the row is moved into addItem. The move hands over ownership but leaves the
    // object at its address, so the pointer held by the button's command and read after create()
    // stays valid.
    DialogItemFile* sound = made.get();
    sound->buttonCommand = addButton({}, 0, [this, sound] {
        // Starts from the text in the field, which can be newer than the stored value; the value
        // itself serves while there is no control. Cancelling the picker leaves the row as it was.
        std::string path = sound->control != nullptr ? controlText(sound->control) : sound->value;
        if (!selectOpenFile(path, System::FileFilter{{"WavFile (*.wav)", "*.wav"}}))
            return;
        sound->value = path;
        sound->update();
    });
    addItem(std::move(made));
    addMargin(2);
    // The automatic choice goes in front so that positions agree with colorSpaceChoice: the
    // table's third colour space is spaces[3] and choice 3.
    std::vector<std::string> spaces{"自動"};
    for (const Media::YUVformat::ColorTable& table : Media::YUVformat::getRGB2YUVTable())
        spaces.push_back(table.name);
    DialogItemListBox* space =
        addChoices(*this, "YUV色空間", colorSpaceChoice(device->outputYUVColorSpace), spaces);
    DialogItemListBox* range = addChoices(*this, "YUVレンジ", device->outputYUVColorRange, {"Limited", "Full"});
    addStatic("ファイル出力時にYUVが利用される場合の設定です");
    if (!create())
        return false;
    edit->settings.outputCompleteSoundFile = sound->value;
    // The name is stored, not the position, so the setting does not depend on the table's order.
    // Choice 2 stores spaces[2]; choice 0, a missing selection or an index past the end stores the
    // empty name, which colorSpaceChoice turns back into 0.
    const int32_t chosen = space->selectedIndex;
    device->outputYUVColorSpace =
        chosen > 0 && chosen < static_cast<int32_t>(spaces.size()) ? spaces[static_cast<std::size_t>(chosen)] : "";
    device->outputYUVColorRange = range->selectedIndex;
    return true;
}

bool GeneralSettingDialog::show() {
    Edit::EditService* edit = Edit::EditService::Get();
    Setting::SettingService* settings = Setting::SettingService::Get();
    // Both services are needed because the rows mix two owners: Enter handling and the scroll
    // speed belong to the settings service, the rest to the edit settings.
    if (edit == nullptr || settings == nullptr)
        return false;
    Edit::EditSettings& values = edit->settings;
    DialogItemListBox* selectRange =
        addChoices(*this, "フレーム移動時の範囲選択", values.moveFrameSelectRangeMode,
                   {"しない", "Shiftキーを押しながらフレーム移動した時"});
    DialogItemListBox* enterSubmit = addChoices(*this, "ダイアログをEnterキーで決定", settings->enableEnterSubmit,
                                                {"決定ボタンが無い時のみ", "する"});
    DialogItemListBox* altClick = addChoices(*this, "Alt+左クリックドラックで右クリックドラック操作",
                                             values.altLeftClickToRightClick, {"しない", "する"});
    DialogItemInteger* scroll = addInteger("ドラッグ時の自動スクロール速度", settings->dragAutoScrollRatio, 5, 500);
    addSeparator();
    DialogItemInteger* move = addInteger("メディア移動量(ショートカットキー)", values.mediaMoveDelta, 1, 1000);
    DialogItemInteger* zoom = addInteger("メディア拡大量(ショートカットキー)", values.mediaZoomDelta, 1, 1000);
    DialogItemInteger* rotate = addInteger("メディア回転量(ショートカットキー)", values.mediaRotateDelta, 1, 1000);
    addSeparator();
    DialogItemMoveFrameText* frameA = addMoveFrameText("カスタムフレーム移動A", values.customMoveFrameA);
    DialogItemMoveFrameText* frameB = addMoveFrameText("カスタムフレーム移動B", values.customMoveFrameB);
    DialogItemMoveFrameText* frameC = addMoveFrameText("カスタムフレーム移動C", values.customMoveFrameC);
    DialogItemMoveFrameText* frameD = addMoveFrameText("カスタムフレーム移動D", values.customMoveFrameD);
    addStatic("移動量は秒数もしくはフレーム数(\"5f\")で指定出来ます");
    if (!create())
        return false;
    // Each row writes back to the owner it was read from, so a new row needs its pair of read and
    // write kept on the same object.
    values.moveFrameSelectRangeMode = selectRange->selectedIndex;
    settings->enableEnterSubmit = enterSubmit->selectedIndex;
    values.altLeftClickToRightClick = altClick->selectedIndex;
    settings->dragAutoScrollRatio = scroll->value;
    values.mediaMoveDelta = move->value;
    values.mediaZoomDelta = zoom->value;
    values.mediaRotateDelta = rotate->value;
    values.customMoveFrameA = frameA->value;
    values.customMoveFrameB = frameB->value;
    values.customMoveFrameC = frameC->value;
    values.customMoveFrameD = frameD->value;
    return true;
}

bool DislpaySettingDialog::show() {
    Media::Direct3DService* device = Media::Direct3DService::Get();
    if (device == nullptr)
        return false;
    DialogItemListBox* mode = addChoices(*this, "高DPI表示", device->highDpiMode, {"固定サイズ表示", "拡大サイズ表示"});
    addStatic("アプリケーションの再起動後に反映されます");
    if (!create())
        return false;
    device->highDpiMode = mode->selectedIndex;
    // Sets the cursor to the frame it already has, which moves nothing but lets the windows that
    // follow it refresh. Without an edit service or a current scene this step is skipped and the
    // mode is still stored.
    if (Edit::EditService* edit = Edit::EditService::Get())
        if (const std::shared_ptr<Edit::Scene> scene = edit->getCurrentScene())
            edit->setCursorFrame(scene->cursorFrame);
    return true;
}

bool LanguageDialog::show() {
    Translate::TranslateService* translate = Translate::TranslateService::Get();
    if (translate == nullptr)
        return false;
    // The row's choices and the later selectLanguage call use this same vector, because the chosen
    // index has a meaning only within it.
    const std::vector<std::string> entries = translate->listLanguages();
    DialogItemListBox* language = addChoices(*this, "言語", languageChoice(entries, translate->language()), entries);
    okMode = 1;
    if (!create())
        return false;
    // A negative index, meaning no selection, becomes 0 and so picks the first entry; unclamped,
    // the cast to size_t would turn it into a huge index.
    translate->selectLanguage(entries, static_cast<std::size_t>(std::max(language->selectedIndex, 0)));
    return true;
}

bool LogSettingDialog::show() {
    System::Logger* logger = System::Logger::Get();
    if (logger == nullptr)
        return false;
    // A level is stored as its position here, so "WARN" is 3. Reordering or inserting names would
    // change what stored levels mean.
    const std::vector<std::string> levels{"NONE", "VERBOSE", "INFO", "WARN", "ERROR"};
    int32_t view = 0, file = 0, debugger = 0, lines = 0, files = 0;
    {
        // The values are copied out in a short block so that the mutex is free while the dialog is
        // open; held across create(), it would block every thread that needs it until the user
        // closes the dialog.
        std::lock_guard lock(logger->mutex());
        view = logger->viewLogLevel;
        file = logger->fileLogLevel;
        debugger = logger->debuggerLogLevel;
        lines = logger->maxViewLine;
        files = logger->maxFileNum;
    }
    DialogItemListBox* viewRow = addChoices(*this, "ログウィンドウの表示対象レベル", view, levels);
    DialogItemListBox* fileRow = addChoices(*this, "ログファイルの記録対象レベル", file, levels);
    DialogItemListBox* debuggerRow = addChoices(*this, "OutputDebugStringの出力対象レベル", debugger, levels);
    DialogItemInteger* linesRow = addInteger("ログウィンドウの最大行数", lines, 1, 10000);
    DialogItemInteger* filesRow = addInteger("ログファイルの最大ファイル数", files, 1, 100);
    if (!create())
        return false;
    // Taken again only after OK and held to the end of the function, so other users of the mutex
    // see the five values change together.
    std::lock_guard lock(logger->mutex());
    logger->viewLogLevel = viewRow->selectedIndex;
    logger->fileLogLevel = fileRow->selectedIndex;
    logger->debuggerLogLevel = debuggerRow->selectedIndex;
    logger->maxViewLine = linesRow->value;
    logger->maxFileNum = filesRow->value;
    return true;
}

} // namespace Dialog
