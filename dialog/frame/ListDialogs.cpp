/*
 * Fills three list dialogs with rows, runs each through create, and hands back its answer. The
 * package confirmation and the table return create's result as it is. The file save dialog also
 * copies the chosen entries back into the caller's two names. Rows must be in place before create,
 * because the answer is already there when it returns.
 */
#include "dialog/frame/ListDialogs.h"

#include "dialog/frame/DialogItems.h"
#include "dialog/frame/MessageBoxDialog.h"
#include "window/control/LayoutControl.h"

namespace Dialog {

bool ConfirmTrustModule::confirmPackage(const std::vector<std::string>& paths) {
    ConfirmTrustModule dialog;
    DialogItemStatic* head =
        dialog.addStatic("下記のプラグインまたはスクリプトのファイルをインストールします");
    head->icon = [](Window::WindowControl& square) {
        if (auto* rect = dynamic_cast<Control::RectControl*>(&square))
            drawBoxIcon(*rect, Platform::MessageIcon::Warning);
    };
    dialog.addMargin(4);
    auto* list = dialog.addItem(std::make_unique<DialogItemListViewBase>(128, false, false));
    list->addColumn("", 0);
    // Each row keeps a reference to its path, not a copy, so `paths` must stay unchanged until
    // create returns.
    for (const std::string& path : paths)
        list->addListItem(std::make_unique<PackageFileView>(path));
    dialog.addMargin(8);
    dialog.addStatic("プラグインやスクリプトは有用ですがマルウェア等のプログラムが含まれるリスクがあります");
    dialog.addStatic("信頼できる開発元から提供されていることを確認して使用してください");
    dialog.addMargin(4);
    dialog.addStatic("※インストール後にアプリケーションを再起動します")->bold = true;
    dialog.addMargin(8);
    dialog.addConfirmButton("インストールしない");
    dialog.okMode = 3;
    return dialog.create(0);
}

bool ListViewDialog::show() {
    auto* list = addItem(std::make_unique<DialogItemListViewBase>(listHeight, false, true));
    for (const Column& column : columns)
        list->addColumn(column.title, column.width);
    // The texts are moved out of `rows`, which leaves empty vectors behind; hence the clear below.
    for (std::vector<std::string>& texts : rows)
        list->addListItem(std::make_unique<ListViewItem>(std::move(texts)));
    rows.clear();
    // The sum of the column widths goes in here: columns of 120 and 200 give 320.
    return create(listHeight);
}

bool AviFileSaveDialog::show(Window::WindowHandle* owner, std::string& videoName, std::string& audioName,
                             const std::vector<std::string>& videoNames,
                             const std::vector<std::string>& audioNames) {
    DialogItemListBox* video = addListBox("Video", 0);
    video->choices = videoNames;
    video->selectText(videoName);
    DialogItemListBox* audio = addListBox("Audio", 0);
    audio->choices = audioNames;
    audio->selectText(audioName);
    // Returning before the names are written keeps the caller's values on Cancel.
    if (!create(0, owner))
        return false;
    // Turns a row's index into its text. The range test covers a list with nothing selected, where
    // the index must not reach the vector.
    const auto chosen = [](const DialogItemListBox& row) {
        return row.selectedIndex >= 0 && static_cast<std::size_t>(row.selectedIndex) < row.choices.size()
                   ? row.choices[static_cast<std::size_t>(row.selectedIndex)]
                   : std::string();
    };
    videoName = chosen(*video);
    audioName = chosen(*audio);
    return true;
}

} // namespace Dialog
