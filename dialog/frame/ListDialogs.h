#pragma once

// Dialogs that show lists: the confirmation before the files of a package are installed, a read-only
// table of texts (sortable by a header click) and the choice of the AVI writer's video and audio
// types.
//
// Main thread only; each dialog lives on the stack of the function that shows it.

#include "dialog/frame/DialogListView.h"
#include "dialog/frame/DialogTemplate.h"

#include <string>
#include <vector>

namespace Dialog {

class ConfirmTrustModule : public DialogTemplate {
public:
    ConfirmTrustModule() : DialogTemplate("プラグイン・スクリプトのインストール") {}

    // The files in a list with the risk and the restart note; true only for the trusting button.
    // Enter does nothing; Escape and the close box answer false.
    static bool confirmPackage(const std::vector<std::string>& paths);

    class PackageFileView final : public DialogItemListViewBase::Item {
    public:
        explicit PackageFileView(const std::string& path) : path_(path) {}
        std::string_view getText(int32_t) override { return path_; }
        void toEditor(int32_t, DialogItem&) override {}
        void fromEditor(int32_t, DialogItem&) override {}

    private:
        const std::string& path_; // the caller's list outlives the dialog
    };
};

class ListViewDialog : public DialogTemplate {
public:
    using DialogTemplate::DialogTemplate;

    struct Column {
        std::string title;
        int32_t width = 0;
    };
    class ListViewItem final : public DialogItemListViewBase::Item {
    public:
        explicit ListViewItem(std::vector<std::string> texts) : texts(std::move(texts)) {}
        std::string_view getText(int32_t column) override {
            return column >= 0 && static_cast<std::size_t>(column) < texts.size()
                       ? std::string_view(texts[static_cast<std::size_t>(column)])
                       : std::string_view();
        }
        void toEditor(int32_t, DialogItem&) override {}
        void fromEditor(int32_t, DialogItem&) override {}

        std::vector<std::string> texts;
    };

    // Adds a column; its width also widens the list's height, which is the dialog's minimum width.
    void addColumn(std::string title, int32_t width) {
        columns.push_back({std::move(title), width});
        listHeight += width;
    }
    // The rows go into the list (the row list is emptied); true for OK.
    bool show();

    std::vector<Column> columns;
    std::vector<std::vector<std::string>> rows;
    int32_t listHeight = 0;
};

class AviFileSaveDialog : public DialogTemplate {
public:
    using DialogTemplate::DialogTemplate;

    // The two lists, each starting at the entry equal to the current name (else the first); on OK the
    // names become the chosen entries (empty for an empty list). Cancel changes nothing.
    bool show(Window::WindowHandle* owner, std::string& videoName, std::string& audioName,
              const std::vector<std::string>& videoNames, const std::vector<std::string>& audioNames);
};

} // namespace Dialog
