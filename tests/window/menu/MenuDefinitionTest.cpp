// Definition menus over fake entries (structure, filters, marks, actions) and over the real registry.

#include "window/menu/MenuDefinition.h"

#include "core/app/Singleton.h"
#include "edit/model/Object.h"
#include "effect/EffectBase.h"
#include "effect/EffectDefine.h"
#include "effect/EffectService.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/movement/MovementBase.h"
#include "tests/core/FreshAppData.h"
#include "window/popup/Menu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using Window::MenuHandle;
using Window::MenuItem;
using Window::PopupMenu;

// One recorded call on a fake entry. The defaulted equality lets a test compare a whole list of
// calls with an expected list in one check.
struct Call {
    std::string name;
    int32_t a = 0, b = 0, c = 0;
    bool operator==(const Call&) const = default;
};

// A menu entry with every answer set by its Spec. Its two actions do no work on objects; they
// append a Call, so a test can see which entry a menu command reached and with which arguments.
class FakeEntry : public Effect::EffectMenuDefine {
public:
    // Filled by position in the tables below, so the order of the fields matters: {"frameFilter",
    // "", 4, 0, 3, 1, true} is order 4, not hidden, kind 3, media 1 and a filter object.
    struct Spec {
        const char* name;
        const char* label = "";
        int order = 0;
        // Nonzero hides the entry through the base constructor's last argument, while notListed
        // works through isHiddenFromMenus(). The two are separate ways to keep an entry out of a
        // menu.
        int hide = 0;
        int kind = 3;
        int media = 1;
        bool filterObject = false;
        bool notListed = false;
    };
    FakeEntry(const Spec& spec, std::vector<Call>& calls)
        : EffectMenuDefine("Effect", spec.name, spec.order, spec.label, spec.hide == 0), spec_(spec),
          calls_(calls) {}

    std::string getName() const override { return spec_.name; }
    int32_t getType() const override { return spec_.kind; }
    int32_t getMediaType() const override { return spec_.media; }
    int32_t getObjectType() const override { return spec_.media; }
    bool isFilterObject() const override { return spec_.filterObject; }
    bool isHiddenFromMenus() const override { return spec_.notListed; }
    void createObject(int32_t layer, int32_t frame, bool filterObject) override {
        // The numbers are layer, frame and the filter-object flag as 0 or 1.
        calls_.push_back({spec_.name, layer, frame, filterObject ? 1 : 0});
    }
    void addToObject(Edit::Object&, Effect::EffectBase*, int32_t flag) override {
        // Neither the object nor the effect is touched or recorded; only the flag is kept, in the
        // last number.
        calls_.push_back({spec_.name, 0, 0, flag});
    }

private:
    Spec spec_;
    // A reference to a vector owned elsewhere, which must outlive the entry.
    std::vector<Call>& calls_;
};

// "A[B[X Z] Y]": submenus with their items in brackets; '*' marks a checked radio item.
std::string dump(const MenuHandle& menu) {
    std::string out;
    for (const MenuItem& item : menu.items()) {
        // The blank goes before each item but the first. Every submenu starts its own empty
        // string, so no blank follows an opening bracket.
        if (!out.empty())
            out += ' ';
        if (item.kind == MenuItem::Kind::Separator) {
            out += '-';
            continue;
        }
        out += item.text;
        // Both flags are needed, so an item that is checked without being a radio item shows no
        // star and fails the expected string.
        if (item.checked && item.radio)
            out += '*';
        // An empty submenu still prints its brackets, as in "B[]", which tells a folder from a
        // plain item.
        if (item.subMenu)
            out += '[' + dump(*item.subMenu) + ']';
    }
    return out;
}

// The id of the item with that text anywhere in the menu; 0 when none.
int32_t findItem(const MenuHandle& menu, const std::string& text) {
    // Depth first in menu order, so the first of several items with equal text wins.
    for (const MenuItem& item : menu.items()) {
        if (item.kind == MenuItem::Kind::String && item.text == text)
            return item.id;
        // An id of 0 from a submenu counts as not found and the search goes on with the next item.
        if (item.subMenu)
            if (int32_t id = findItem(*item.subMenu, text))
                return id;
    }
    return 0;
}

// Owns the fakes and the list they record into. The entries refer to the calls member of this very
// object, so moving an Entries would leave them writing to the old one; the tests build each in
// place.
struct Entries {
    Entries(std::initializer_list<FakeEntry::Spec> specs) {
        for (const FakeEntry::Spec& spec : specs)
            owned.push_back(std::make_unique<FakeEntry>(spec, calls));
        // The raw pointers stay valid because each entry has its own heap allocation, whatever the
        // owning vector does.
        for (auto& entry : owned)
            pointers.push_back(entry.get());
    }
    FakeEntry* find(const std::string& name) {
        for (auto& entry : owned)
            if (entry->getName() == name)
                return entry.get();
        return nullptr;
    }
    std::vector<Call> calls;
    // Declared after calls and therefore destroyed before it, so no entry outlives the vector it
    // refers to.
    std::vector<std::unique_ptr<FakeEntry>> owned;
    std::vector<Effect::EffectMenuDefine*> pointers;
};

TEST(MenuDefinition, FoldersOrderHidingAndMarks) {
    struct Case {
        const char* what;
        Entries entries;
        const char* current;
        const char* expected;
    };
    // Paths split at single backslashes once C++ escaping is undone. In the second row X opens A
    // and B inside it, Y joins A after B, and Z reuses that B, giving "A[B[X Z] Y]". An empty
    // title prints as bare brackets.
    Case cases[] = {
        {"an empty label sits in the top menu at its order position",
         {{"X", "A", 1}, {"Y", "", 2}, {"Z", "B", 3}},
         nullptr,
         "A[X] Y B[Z]"},
        {"A\\B, A, A\\B share one A holding one B",
         {{"X", "A\\B", 1}, {"Y", "A", 2}, {"Z", "A\\B", 3}},
         nullptr,
         "A[B[X Z] Y]"},
        {"a folder stays where its first entry put it",
         {{"X", "A", 1}, {"Y", "B", 2}, {"Z", "A", 3}},
         nullptr,
         "A[X Z] B[Y]"},
        {"hidden entries and folders holding only them are left out",
         {{"X", "A", 1, 1}, {"Y", "", 2}, {"Z", "C", 3, 1}},
         nullptr,
         "Y"},
        {"a doubled backslash gives an empty middle title", {{"X", "A\\\\B", 1}}, nullptr, "A[[B[X]]]"},
        {"\\B and B are different folders", {{"X", "\\B", 1}, {"Y", "B", 2}}, nullptr, "[B[X]] B[Y]"},
        {"the current entry and its top folder are marked",
         {{"X", "A", 1}, {"Y", "A", 2}, {"Z", "", 3}},
         "Y",
         "A*[X Y*] Z"},
        {"a current entry two levels down marks no folder",
         {{"X", "A\\B", 1}, {"Y", "", 2}},
         "X",
         "A[B[X*]] Y"},
        {"a current entry in the top menu", {{"X", "A", 1}, {"Y", "", 2}}, "Y", "A[X] Y*"},
    };
    for (Case& c : cases) {
        PopupMenu menu;
        // A vector of derived pointers does not convert to a vector of base pointers, so the list
        // is copied element by element.
        std::vector<Menu::MenuDefineBase*> list(c.entries.pointers.begin(), c.entries.pointers.end());
        const Menu::MenuDefineBase* current = c.current != nullptr ? c.entries.find(c.current) : nullptr;
        Menu::insertDefineList(menu, list, nullptr, current);
        EXPECT_EQ(dump(*menu.menu()), c.expected) << c.what;
    }
}

TEST(MenuDefinition, FolderCacheKeysWholePaths) {
    PopupMenu menu;
    Menu::FolderCache cache;
    // The reference is kept to compare addresses: the same path must give the same menu object,
    // not just one with an equal title.
    Window::BaseMenu& ab = Menu::getFolderMenu("A\\B", menu, cache);
    EXPECT_EQ(&Menu::getFolderMenu("A\\B", menu, cache), &ab);
    // The last title alone is not the key: "B" makes a new folder in the top menu although A
    // already holds a B.
    EXPECT_NE(&Menu::getFolderMenu("B", menu, cache), &ab);
    EXPECT_EQ(&Menu::getFolderMenu("", menu, cache), &menu);
    // Only C is new here; A comes from the earlier path, so the dump shows one A with both
    // folders.
    Menu::getFolderMenu("A\\C", menu, cache);
    EXPECT_EQ(dump(*menu.menu()), "A[B[] C[]] B[]");
}

TEST(MenuDefinition, ObjectAddModes) {
    // Kinds 3, 4, 100 and 101 come in pairs, without and with the filter-object flag, so each mode
    // shows whether it looks at that flag. The last two entries must stay out of every mode, one
    // by notListed and one by hide.
    Entries entries{
        {"input", "", 1, 0, 1},
        {"output", "", 2, 0, 2},
        {"filter", "", 3, 0, 3},
        {"frameFilter", "", 4, 0, 3, 1, true},
        {"control", "", 5, 0, 4},
        {"frameControl", "", 6, 0, 4, 1, true},
        {"objectAlias", "", 7, 0, 100},
        {"frameAlias", "", 8, 0, 100, 1, true},
        {"effectAlias", "", 9, 0, 101},
        {"frameEffectAlias", "", 10, 0, 101, 1, true},
        {"internal", "", 11, 0, 3, 1, false, true},
        {"hidden", "", 0, 1, 1},
    };
    // Modes 3 and 100 pick the kind of that number and ignore the flag. Mode 200 takes kinds 1, 4
    // and 100 without the flag, 201 kinds 3 and 101 with or without it, 202 flagged kinds 3, 4 and
    // 100, and 203 flagged kinds 3 and 101.
    const struct {
        int32_t mode;
        const char* expected;
    } cases[] = {
        {0, "input output filter frameFilter control frameControl objectAlias frameAlias effectAlias "
            "frameEffectAlias"},
        {3, "filter frameFilter"},
        {100, "objectAlias frameAlias"},
        {200, "input control objectAlias"},
        {201, "filter frameFilter effectAlias frameEffectAlias"},
        {202, "frameFilter frameControl frameAlias"},
        {203, "frameFilter frameEffectAlias"},
    };
    for (const auto& c : cases) {
        PopupMenu menu;
        Menu::insertObjectAddMenu(menu, 0, 0, c.mode, entries.pointers);
        EXPECT_EQ(dump(*menu.menu()), c.expected) << "mode " << c.mode;
    }

    // The filter-object request goes with mode 202 only.
    for (int32_t mode : {202, 0}) {
        PopupMenu menu;
        Menu::insertObjectAddMenu(menu, 4, 120, mode, entries.pointers);
        // The entries are shared by both rounds, so the record of the previous one has to go
        // before the command runs.
        entries.calls.clear();
        ASSERT_TRUE(menu.runCommand(findItem(*menu.menu(), "frameFilter")));
        EXPECT_EQ(entries.calls, (std::vector<Call>{{"frameFilter", 4, 120, mode == 202 ? 1 : 0}}));
    }
}

TEST(MenuDefinition, MediaRule) {
    // (object media, entry media, listed)
    const int table[][3] = {
        {1, 1, 1}, {1, 2, 0}, {1, 3, 1}, {1, 4, 0}, {2, 2, 1}, {2, 3, 1}, {3, 1, 1}, {3, 2, 1},
        {3, 3, 1}, {3, 4, 0}, {4, 4, 1}, {4, 3, 0}, {4, 1, 0}, {0, 4, 1}, {5, 5, 0}, {5, 1, 0},
    };
    for (const auto& row : table)
        EXPECT_EQ(Effect::EffectService::isMenuMediaMatch(row[0], row[1]), row[2] == 1) << row[0] << " " << row[1];
}

// The real registry: its movements and built-in filters.
class RegistryMenus : public ::Test::FreshSettings {
protected:
    void SetUp() override {
        FreshSettings::SetUp();
        // The base set-up may skip the test; the registry is then not built.
        if (!IsSkipped())
            registry.emplace();
    }
    void TearDown() override {
        // Undoes SetUp in reverse: the registry goes before the settings it was built on.
        // Resetting is harmless when a skipped test never filled it.
        registry.reset();
        FreshSettings::TearDown();
    }
    // Optional so that construction waits for the base set-up instead of happening with the
    // fixture.
    std::optional<System::Singleton<Effect::EffectService>::Holder> registry;
};

TEST_F(RegistryMenus, MovementMenuListsListedMovementsAndMarksTheCurrentOne) {
    Effect::EffectItem::OwnerList owner;
    Effect::EffectItemNumber item(owner, "X", 0, -100, 100, 1);
    Effect::EffectService& effects = *Effect::EffectService::Get();
    item.movement = &*effects.findMovement("直線移動").movement;
    std::vector<std::string> chosen;
    PopupMenu menu;
    Menu::insertMovementMenu(
        menu, item, [&](const Effect::MovementDefine& define) { chosen.push_back(define.getName()); });
    const std::string shown = dump(*menu.menu());
    EXPECT_NE(shown.find("直線移動*"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("再生範囲"), std::string::npos) << shown;
    // Exactly one star in the whole dump also rules out a marked folder or a second marked
    // movement.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '*'), 1) << shown;
    ASSERT_TRUE(menu.runCommand(findItem(*menu.menu(), "瞬間移動")));
    EXPECT_EQ(chosen, std::vector<std::string>{"瞬間移動"});

    // The item's own filter edits the list.
    item.changeCallback = [](std::vector<const Effect::MovementDefine*>& list) { list.resize(1); };
    PopupMenu filtered;
    // No handler is needed because no command of this menu is run.
    Menu::insertMovementMenu(filtered, item, nullptr);
    EXPECT_EQ(filtered.menu()->size(), 1u);
}

TEST_F(RegistryMenus, ChangeMenusOfferTheSameFolderAndRefuseUnknownEffects) {
    Effect::EffectService& effects = *Effect::EffectService::Get();
    Edit::Object object(&effects);
    // Two filters of one folder, one of another.
    Effect::EffectDefine* first = nullptr;
    // Takes the first listed filter with a folder label in map order; the null test keeps later
    // matches from replacing it.
    for (const auto& [name, define] : effects.effectMap())
        if (define.getType() == 3 && !define.label.empty() && !define.isHiddenFromMenus() && first == nullptr)
            first = const_cast<Effect::EffectDefine*>(&define);
    ASSERT_NE(first, nullptr);
    std::shared_ptr<Effect::EffectBase> filter = first->createEffect();
    PopupMenu menu;
    Menu::insertFilterChangeMenu(menu, object, *filter);
    // Counted over a flat list of radio items, so exactly one must be marked.
    int checked = 0;
    for (const MenuItem& item : menu.menu()->items()) {
        EXPECT_TRUE(item.radio);
        EXPECT_FALSE(item.subMenu);
        checked += item.checked ? 1 : 0;
    }
    EXPECT_EQ(checked, 1);
    for (const auto& [name, define] : effects.effectMap()) {
        if (define.getType() == 3 && define.label != first->label && !define.isHiddenFromMenus()) {
            EXPECT_EQ(findItem(*menu.menu(), define.getLabel()), 0) << name;
        }
    }

    // An effect of filter type whose name is not in the registry, so the change menus have no
    // definition to start from and must throw.
    class Stranger : public Effect::EffectBase {
    public:
        Stranger() : EffectBase("登録されていない", kFilter, kVideo) {}
        std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<Stranger>(); }
    } stranger;
    PopupMenu refused;
    EXPECT_THROW(Menu::insertFilterChangeMenu(refused, object, stranger), std::runtime_error);
    EXPECT_THROW(Menu::insertControlChangeMenu(refused, object, stranger), std::runtime_error);
}

} // namespace
