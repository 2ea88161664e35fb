#pragma once

// The menu arrangement dialogs: one user-arrangeable list of menu entries (effects and aliases,
// movements, movement presets, preset colours, fonts) in a table whose lines are dragged or moved
// from the context menu, labelled with a submenu path ("A\B") and switched on and off by their check
// boxes. OK gives every listed entry its displayed position as its order, its label and its hide flag;
// the popup menus read them the next time they are built. Cancel changes nothing.
//
// Made on the stack by the Setting menu: EffectMenuDialog(effects).show(owner) and likewise the other
// effect-registry lists, FontMenuDialog().show(owner) for the attached font table. The entries must outlive
// the dialog (no registry reload while it runs). Main thread only.

#include "core/app/MenuDefine.h"
#include "dialog/frame/DialogListView.h"
#include "dialog/frame/DialogTemplate.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Effect {
class EffectMenuDefine;
class EffectService;
class MovementDefine;
class MovementParamsDefine;
class PresetColorDefine;
} // namespace Effect
namespace Media {
class FontDefine;
using FontTable = std::unordered_map<std::string, FontDefine>;
} // namespace Media

namespace Dialog {

class MenuDefineDialogBase : public DialogTemplate {
public:
    // One line: the entry's menu text when the dialog opened, its label and check state as edited.
    class Line : public DialogItemListViewBase::Item {
    public:
        explicit Line(Menu::MenuDefineBase& entry)
            : name(entry.getLabel()), label(entry.label), visible(entry.hide == 0), base(&entry) {}

        std::string_view getText(int32_t column) override;
        void toEditor(int32_t column, DialogItem& editor) override;
        void fromEditor(int32_t column, DialogItem& editor) override;
        void setCheck(bool checked) override { visible = checked; }
        bool isChecked() override { return visible; }

        std::string name;
        std::string label;
        bool visible;
        Menu::MenuDefineBase* base;
    };
    using ListView = DialogItemListView<Line>;

    explicit MenuDefineDialogBase(std::string caption) : DialogTemplate(std::move(caption)) {}

    // Runs the dialog; on OK writes order, label and hide of every listed entry. True for OK.
    bool show(Window::WindowHandle* owner = nullptr);

    // The context menu's actions on the line right-clicked last (none: 1 to 4 do nothing).
    void moveToTop();
    void moveToLast();
    void moveSameLabelToTop();
    void moveSameLabelToLast();
    // Groups the lines by label, the groups in order of their label's first line, each keeping its
    // lines' order; then repaints unless told not to.
    void groupByLabel(bool repaint = true);
    void setAllVisible(bool visible);

    // The list row (null before show builds it).
    ListView* list() const { return list_; }
    // The label editor's choices: every distinct non-empty label, in the lines' insertion order.
    std::vector<std::string> labelChoices() const;

    // The context menu's command ids, in menu order.
    std::vector<int32_t> commands;

protected:
    // Appends one line per entry, in the list's order.
    virtual void createItemList(ListView& list) = 0;

private:
    // The displayed lines put in the order of `order_` (old line indices), then repainted.
    void applyOrder(bool repaint = true);
    // Moves every line whose label equals the context line's to the top or the bottom.
    void moveSameLabel(bool top);
    int32_t contextLine() const;

    ListView* list_ = nullptr;
    std::vector<uint32_t> order_;
    std::vector<uint32_t> groupOf_;
    std::vector<uint32_t> groupStart_;
};

// The typed front: a line holds a pointer to the registry's T entry.
template <class T> class MenuDefineDialog : public MenuDefineDialogBase {
public:
    class MenuDefineItem final : public Line {
    public:
        explicit MenuDefineItem(T& entry) : Line(entry), entry(&entry) {}
        T* entry;
    };
    using MenuDefineDialogBase::MenuDefineDialogBase;

protected:
    template <class List> static void addEntries(ListView& list, const List& entries) {
        list.items.reserve(list.items.size() + entries.size());
        for (T* entry : entries)
            list.addListItem(std::make_unique<MenuDefineItem>(*entry));
    }
};

class EffectMenuDialog final : public MenuDefineDialog<Effect::EffectMenuDefine> {
public:
    explicit EffectMenuDialog(Effect::EffectService& effects)
        : MenuDefineDialog("オブジェクト追加メニューの設定"), effects_(effects) {}

protected:
    void createItemList(ListView& list) override;

private:
    Effect::EffectService& effects_;
};

class MovementMenuDialog final : public MenuDefineDialog<Effect::MovementDefine> {
public:
    explicit MovementMenuDialog(Effect::EffectService& effects)
        : MenuDefineDialog("トラックバー移動メニューの設定"), effects_(effects) {}

protected:
    void createItemList(ListView& list) override;

private:
    Effect::EffectService& effects_;
};

class MovementParamsMenuDialog final : public MenuDefineDialog<Effect::MovementParamsDefine> {
public:
    explicit MovementParamsMenuDialog(Effect::EffectService& effects)
        : MenuDefineDialog("時間制御メニューの設定"), effects_(effects) {}

protected:
    void createItemList(ListView& list) override;

private:
    Effect::EffectService& effects_;
};

class PresetColorMenuDialog final : public MenuDefineDialog<Effect::PresetColorDefine> {
public:
    explicit PresetColorMenuDialog(Effect::EffectService& effects)
        : MenuDefineDialog("プリセット色メニューの設定"), effects_(effects) {}

protected:
    void createItemList(ListView& list) override;

private:
    Effect::EffectService& effects_;
};

class FontMenuDialog final : public MenuDefineDialog<Media::FontDefine> {
public:
    // The fonts of `table`; without one, of the table the drawing service attached.
    explicit FontMenuDialog(Media::FontTable* table = nullptr)
        : MenuDefineDialog("フォントメニューの設定"), table_(table) {}

protected:
    void createItemList(ListView& list) override;

private:
    Media::FontTable* table_;
};

} // namespace Dialog
