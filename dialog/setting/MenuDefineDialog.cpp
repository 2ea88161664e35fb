/*
 * Lets the user reorder, relabel and show or hide the entries of a menu in a list with check
 * boxes. The base class runs the dialog, and the derived classes differ in the entries their
 * createItemList supplies. Edits stay in the lines and the list control until show writes order,
 * label and hidden state back to the entries after acceptance. The bulk moves compute a
 * permutation in order_, which applyOrder hands to the control.
 */
#include "dialog/setting/MenuDefineDialog.h"

#include "dialog/frame/DialogItems.h"
#include "effect/EffectDefine.h"
#include "effect/EffectService.h"
#include "media/text/FontManager.h"
#include "window/control/ListViewControl.h"

#include <algorithm>
#include <unordered_map>

namespace Dialog {

// ---- a line

std::string_view MenuDefineDialogBase::Line::getText(int32_t column) {
    if (column == 0)
        return name;
    if (column == 1)
        return label;
    return {};
}

// The cast relies on show giving column 1 a combo box editor; fromEditor depends on the same.
void MenuDefineDialogBase::Line::toEditor(int32_t column, DialogItem& editor) {
    if (column == 1)
        static_cast<DialogItemComboBox&>(editor).value = label;
}

void MenuDefineDialogBase::Line::fromEditor(int32_t column, DialogItem& editor) {
    if (column == 1)
        label = static_cast<DialogItemComboBox&>(editor).value;
}

// ---- the dialog

std::vector<std::string> MenuDefineDialogBase::labelChoices() const {
    // Collects the labels in use, once each and without empty ones: "A", "", "B", "A" gives "A",
    // "B". They are read from the lines at the time of the call, so a label just entered on
    // another line is offered too.
    std::vector<std::string> choices;
    if (list_ == nullptr)
        return choices;
    for (const auto& item : list_->items) {
        const std::string& label = static_cast<const Line&>(*item).label;
        if (!label.empty() && std::find(choices.begin(), choices.end(), label) == choices.end())
            choices.push_back(label);
    }
    return choices;
}

// Also -1 while the list control does not exist, so a caller that gets a valid line may use
// listView() without its own check.
int32_t MenuDefineDialogBase::contextLine() const {
    return list_ != nullptr && list_->contextItem != nullptr && list_->listView() != nullptr
               ? list_->getItemLine(list_->contextItem)
               : -1;
}

void MenuDefineDialogBase::moveToTop() {
    if (const int32_t line = contextLine(); line >= 0)
        list_->moveItem(line, 0);
}

void MenuDefineDialogBase::moveToLast() {
    if (const int32_t line = contextLine(); line >= 0)
        list_->moveItem(line, list_->listView()->itemCount() - 1);
}

// order_[i] is the current line that goes to position i, so order_ must name each line exactly
// once. The list and its control must exist; callers check that beforehand.
void MenuDefineDialogBase::applyOrder(bool repaint) {
    Control::ListViewControl& view = *list_->listView();
    view.reorder(order_);
    if (repaint)
        view.procPaint();
}

void MenuDefineDialogBase::moveSameLabel(bool top) {
    const int32_t context = contextLine();
    if (context < 0)
        return;
    // The same result as moving each matching line in turn, in one pass: the matching lines keep their
    // order and go before (or after) the others, which keep theirs.
    const std::string label = static_cast<Line*>(list_->getItem(context))->label;
    const auto count = static_cast<uint32_t>(list_->listView()->itemCount());
    order_.clear();
    for (int pass = 0; pass < 2; ++pass) {
        // True in the first pass when moving to the top and in the second when moving to the end,
        // so each line is taken in exactly one pass.
        const bool takeMatching = (pass == 0) == top;
        for (uint32_t line = 0; line < count; ++line)
            if ((static_cast<Line*>(list_->getItem(static_cast<int32_t>(line)))->label == label) ==
                takeMatching)
                order_.push_back(line);
    }
    applyOrder();
}

void MenuDefineDialogBase::moveSameLabelToTop() {
    moveSameLabel(true);
}

void MenuDefineDialogBase::moveSameLabelToLast() {
    moveSameLabel(false);
}

// With labels A, B, A, C, B the lines fall into groups 0, 1, 0, 2, 1 and the new order is 0, 2, 1,
// 4, 3. Lines without a label form a group like the others.
void MenuDefineDialogBase::groupByLabel(bool repaint) {
    if (list_ == nullptr || list_->listView() == nullptr)
        return;
    const auto count = static_cast<uint32_t>(list_->listView()->itemCount());
    // Each line's group is its label's index in order of first appearance; a counting sort by group
    // keeps the lines of a group in their order.
    std::unordered_map<std::string_view, uint32_t> groups;
    // The keys are views of the labels held by the lines, so no label may change while this map is
    // in use.
    groups.reserve(count);
    groupOf_.resize(count);
    groupStart_.clear();
    for (uint32_t line = 0; line < count; ++line) {
        const std::string& label = static_cast<Line*>(list_->getItem(static_cast<int32_t>(line)))->label;
        // The size of groupStart_ is the next free group number; it is used only if the label is
        // new, and the push below then keeps the two in step.
        const auto [found, added] = groups.try_emplace(label, static_cast<uint32_t>(groupStart_.size()));
        if (added)
            groupStart_.push_back(0);
        groupOf_[line] = found->second;
        ++groupStart_[found->second];
    }
    // Turns the group sizes into start positions in place: each slot receives the running sum and
    // its old size is added to it. Sizes 2, 2, 1 become 0, 2, 4.
    uint32_t start = 0;
    for (uint32_t& size : groupStart_)
        start += std::exchange(size, start);
    order_.resize(count);
    // Each group's start serves as its next free slot and moves on after use; going through the
    // lines in ascending order is what keeps a group's lines in sequence.
    for (uint32_t line = 0; line < count; ++line)
        order_[groupStart_[groupOf_[line]]++] = line;
    applyOrder(repaint);
}

void MenuDefineDialogBase::setAllVisible(bool visible) {
    if (list_ == nullptr || list_->listView() == nullptr)
        return;
    // The items and the control's state images are set separately, and both are needed: the items
    // feed the result, the images what is seen. Image 2 stands for checked and 1 for unchecked.
    for (const auto& item : list_->items)
        item->setCheck(visible);
    Control::ListViewControl& view = *list_->listView();
    view.setStateImages([visible](void*) { return visible ? 2 : 1; });
    view.procPaint();
}

bool MenuDefineDialogBase::show(Window::WindowHandle* owner) {
    list_ = addItem(std::make_unique<ListView>(640, true, true));
    list_->checkBoxes = true;
    list_->addColumn("項目(表示順)", 400);
    auto editor = std::make_unique<DialogItemNameFolderComboBox>();
    // Taken before the unique_ptr is moved into the column; the move hands over ownership but
    // leaves the editor at the same address.
    DialogItemNameFolderComboBox* labelEditor = editor.get();
    list_->addColumn("ラベル", 240, std::move(editor));
    createItemList(*list_);
    labelEditor->choiceProvider = [this](std::vector<std::string>& choices) { choices = labelChoices(); };

    Window::PopupMenu& menu = list_->contextMenu;
    // Cleared so that the ids of an earlier show do not remain in front of the new ones; the ids
    // then follow menu order.
    commands.clear();
    const auto add = [&](const char* label, void (MenuDefineDialogBase::*action)()) {
        commands.push_back(menu.insertItem(label, [this, action] { (this->*action)(); }).id);
    };
    add("先頭に移動", &MenuDefineDialogBase::moveToTop);
    add("最後に移動", &MenuDefineDialogBase::moveToLast);
    menu.insertSeparator();
    add("同じラベルの項目を全て先頭に移動", &MenuDefineDialogBase::moveSameLabelToTop);
    add("同じラベルの項目を全て最後に移動", &MenuDefineDialogBase::moveSameLabelToLast);
    menu.insertSeparator();
    // groupByLabel and setAllVisible take parameters, so they do not fit the member pointer type
    // that add accepts and are inserted directly.
    commands.push_back(
        menu.insertItem("全ての項目をラベルのグループで纏める", [this] { groupByLabel(); }).id);
    menu.insertSeparator();
    commands.push_back(menu.insertItem("全ての項目の表示を有効にする", [this] { setAllVisible(true); }).id);
    commands.push_back(menu.insertItem("全ての項目の表示を無効にする", [this] { setAllVisible(false); }).id);

    // Without acceptance the entries keep their old order, label and visibility.
    if (!create(600, owner))
        return false;
    int32_t order = 0;
    // Numbers the entries from 0 in the order shown, so former gaps or duplicates in the order
    // values disappear.
    for (Line* line : list_->getItemViewList()) {
        line->base->order = order++;
        line->base->label = line->label;
        line->base->hide = line->visible ? 0 : 1;
    }
    return true;
}

// ---- the five lists

void EffectMenuDialog::createItemList(ListView& list) {
    // Effects and aliases in one list, so they share one order.
    addEntries(list, effects_.getEffectMenuList(0, 0));
}

void MovementMenuDialog::createItemList(ListView& list) {
    addEntries(list, effects_.getMovementDefineList());
}

void MovementParamsMenuDialog::createItemList(ListView& list) {
    addEntries(list, effects_.movementParamsManager.getMovementParamsList());
}

void PresetColorMenuDialog::createItemList(ListView& list) {
    std::vector<Effect::PresetColorDefine*> entries = effects_.paletteManager.getPresetColorList();
    // Sorts a local copy of the pointer list, leaving the manager's own order alone. Being stable,
    // it keeps entries with equal order values in the sequence the manager gave.
    std::stable_sort(entries.begin(), entries.end(), Menu::MenuDefineBase::lessOrder);
    addEntries(list, entries);
}

// A table set in table_ replaces the font manager's default list as the source of the entries.
void FontMenuDialog::createItemList(ListView& list) {
    addEntries(list, table_ != nullptr ? Media::FontManager::getFontList(*table_)
                                       : Media::FontManager::getFontList());
}

} // namespace Dialog
