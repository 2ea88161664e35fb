/*
 * Turns filter plug-in tables into objects the effect code can list and make effects from.
 * FilterPluginService finds the files, drops those that fail the trust check and builds a
 * FilterPlugin from each of the others; a table can also be handed over directly. Both ways end in
 * initializeFilterPlugin, which copies the table, its texts and, through readItems, its items,
 * reading them under guardedCall. A plug-in whose construction throws is shown in an error box and
 * left out, and the rest go on. The service publishes itself as the effect code's list after
 * loading, and withdraws before it drops its plug-ins.
 */
#include "plugin/filter/FilterPlugin.h"

#include "core/file/File.h"
#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "dialog/ErrorBox.h"
#include "plugin/ModuleTrust.h"
#include "plugin/PluginGuard.h"
#include "plugin/PluginModule.h"
#include "plugin/filter/FilterPluginEffect.h"

#include <cstring>
#include <cwchar>
#include <exception>
#include <utility>

namespace Plugin {

namespace {

constexpr const char* kPlace = "Plugin::FilterPlugin::FilterPlugin";
constexpr const char* kUnloadPlace = "Plugin::FilterPlugin::~FilterPlugin";
constexpr const char* kInitializePlace = "Plugin::FilterPlugin::initializeFilterPlugin";
constexpr const char* kRegisterPlace = "Plugin::FilterPluginService::registerPlugin";
// Bounds for lists a missing terminator would let run on: far above any real table.
constexpr std::size_t kMaxItems = 4096;
constexpr std::size_t kMaxOptions = 4096;

// A function-local static, made on first use, so the setter works whatever the order of static
// construction.
EditSectionCaller& editSectionCaller() {
    static EditSectionCaller caller;
    return caller;
}

template <class T> const T& recordAs(const void* record) {
    return *static_cast<const T*>(record);
}

// The types in the order they are compared; exact, case included.
constexpr const wchar_t* kTypeNames[] = {L"track", L"check",  L"color", L"select", L"text",  L"string",
                                         L"file",  L"folder", L"data",  L"group",  L"button"};

} // namespace

void setEditSectionCaller(EditSectionCaller caller) {
    editSectionCaller() = std::move(caller);
}

bool callEditSection(void (*callback)(EDIT_SECTION*)) {
    if (!editSectionCaller())
        return false;
    editSectionCaller()(callback);
    return true;
}

// ---- FilterPlugin

FilterPlugin::FilterPlugin(const std::string& path)
    : module_(std::make_unique<PluginModule>(path, kPlace, kUnloadPlace)) {
    // module_ is already built here, since the entry point is called through it; if the table is
    // refused, the throw destroys module_ along with the half-made object.
    initializeFilterPlugin(static_cast<const FILTER_PLUGIN_TABLE*>(
        module_->callEntryPoint("GetFilterPluginTable", "(FILTER_PLUGIN_TABLE* (*)())proc")));
}

FilterPlugin::FilterPlugin(const FILTER_PLUGIN_TABLE* table) {
    initializeFilterPlugin(table);
}

FilterPlugin::~FilterPlugin() = default;

void* FilterPlugin::moduleHandle() const {
    return module_ ? module_->handle() : nullptr;
}

void FilterPlugin::initializeFilterPlugin(const FILTER_PLUGIN_TABLE* table) {
    if (table == nullptr) {
        // A handed-over table has no file of its own; the general plug-in's host refuses a null one.
        if (module_)
            throw System::Exception::fromMessageFormat(kInitializePlace, "no filter plugin table.",
                                                       "Plugin: %s", module_->path().c_str());
        throw System::Exception::fromMessage(kInitializePlace, "no filter plugin table.");
    }
    // Read ahead of the copy to name the plug-in should the next guarded call fail; this first
    // read can itself be reported only under the file path, or "unknown".
    const std::string label =
        guardedCall([&] { return readPluginText(table->plugin_name); }, "memcpy", kInitializePlace,
                    module_ ? module_->path() : std::string("unknown"));
    guardedCall(
        [&] {
            // A shallow copy: table_.items and the text pointers still lead into the plug-in's
            // memory, which has to stay mapped while they are used.
            std::memcpy(&table_, table, sizeof(table_));
            name_ = readPluginText(table_.plugin_name);
            label_ = readPluginText(table_.label);
            information_ = readPluginText(table_.plugin_info);
        },
        "memcpy", kInitializePlace, label);
    kind_ = (table_.flag & FILTER_PLUGIN_TABLE::kInput) != 0 ? Effect::FilterPlugin::kObjectSource
                                                             : Effect::FilterPlugin::kFilter;
    // The low two bits: a flag of 6 gives 2, while a flag of 4 gives 0 and is refused below.
    media_ = static_cast<uint8_t>(table_.flag & 3);
    if (media_ == 0)
        throw System::Exception::fromMessage(kInitializePlace, "invalid filter plugin flag");
    if (name_.empty())
        throw System::Exception::fromMessage(kInitializePlace, "invalid filter plugin name");
    guardedCall([&] { readItems(table_); }, "table.items", kInitializePlace, name_);
}

// An unusable item does not throw: itemError_ is set, the list is emptied and the plug-in is still
// made. A null item table means no items and no error.
void FilterPlugin::readItems(const FILTER_PLUGIN_TABLE& table) {
    items_.clear();
    itemError_.clear();
    if (table.items == nullptr)
        return;
    // Ends at the null pointer or after 4096 items; what lies beyond is ignored without an error.
    for (std::size_t index = 0; index < kMaxItems && table.items[index] != nullptr; ++index) {
        void* record = table.items[index];
        // Whatever its type, the record is first read as a text item, so type and name must lie at
        // the same place in all the item structures.
        const auto& head = recordAs<FILTER_ITEM_TEXT>(record);
        // Filled in place: a fault while the plug-in's memory is read (the guard leaves this frame at once)
        // leaves nothing owned by the frame.
        FilterItemRecord& item = items_.emplace_back();
        item.record = record;
        int kind = -1;
        if (head.type != nullptr && head.name != nullptr) {
            // Comparing up to 8 characters takes in the terminator, as the longest name has 6:
            // "tracks" differs from "track" at the sixth character. The index becomes the Kind
            // below, so the enum must keep the order of kTypeNames: "color" is 2.
            for (int k = 0; k < static_cast<int>(std::size(kTypeNames)); ++k)
                if (std::wcsncmp(head.type, kTypeNames[k], 8) == 0) {
                    kind = k;
                    break;
                }
        }
        bool usable = kind >= 0;
        if (usable) {
            item.kind = static_cast<FilterItemRecord::Kind>(kind);
            item.name = readPluginText(head.name);
            switch (item.kind) {
            case FilterItemRecord::Track: {
                const auto& track = recordAs<FILTER_ITEM_TRACK>(record);
                item.number[0] = track.value;
                item.number[1] = track.min;
                item.number[2] = track.max;
                item.number[3] = track.step;
                // Not NaN and above 0: the item divides by it.
                usable = track.step > 0;
                break;
            }
            case FilterItemRecord::Check:
            case FilterItemRecord::Group: {
                // Read as a byte: a plug-in may leave any value there, and only 0 is false.
                const auto& check = recordAs<FILTER_ITEM_CHECK>(record);
                item.integer = *reinterpret_cast<const volatile uint8_t*>(&check.value) != 0 ? 1 : 0;
                break;
            }
            case FilterItemRecord::Color:
                item.integer = recordAs<FILTER_ITEM_COLOR>(record).value;
                break;
            case FilterItemRecord::Select: {
                const auto& select = recordAs<FILTER_ITEM_SELECT>(record);
                item.integer = select.value;
                if (select.list != nullptr)
                    for (std::size_t i = 0; i < kMaxOptions && select.list[i].name != nullptr; ++i)
                        item.options.emplace_back(select.list[i].value, readPluginText(select.list[i].name));
                break;
            }
            case FilterItemRecord::Text:
            case FilterItemRecord::String:
            case FilterItemRecord::Folder:
                item.text = readPluginText(head.value);
                break;
            case FilterItemRecord::File: {
                const auto& file = recordAs<FILTER_ITEM_FILE>(record);
                item.text = readPluginText(file.value);
                usable = file.filter != nullptr;
                if (usable)
                    item.filter = readPluginFilter(file.filter);
                break;
            }
            case FilterItemRecord::Data: {
                const auto& data = recordAs<FILTER_ITEM_DATA>(record);
                // A size of 0 is accepted with no bytes, and a negative one makes the item
                // unusable. For 1025 the size is stored and bytes stays empty, which leaves the
                // refusal to the item.
                usable = data.size >= 0;
                item.integer = data.size;
                // Above the item's limit the item refuses it ("invalid data size"); nothing is read.
                if (usable && data.value != nullptr && data.size > 0 && data.size <= 1024) {
                    // Sized first, then copied: the copy may fault, and the block must be the item's by then.
                    item.bytes.resize(static_cast<std::size_t>(data.size));
                    std::memcpy(item.bytes.data(), data.value, item.bytes.size());
                }
                break;
            }
            case FilterItemRecord::Button:
                item.callback = recordAs<FILTER_ITEM_BUTTON>(record).callback;
                break;
            }
        }
        // One bad item costs the whole list: with the second of three bad, the first is dropped
        // and the third is not read.
        if (!usable) {
            itemError_ = "invalid item type";
            items_.clear();
            return;
        }
    }
}

std::shared_ptr<Effect::EffectBase> FilterPlugin::newEffect() {
    return std::make_shared<FilterPluginEffect>(*this);
}

// ---- FilterPluginService

FilterPluginService::FilterPluginService() : FilterPluginService("%Plugin%") {}

FilterPluginService::FilterPluginService(const std::string& folder) {
    registerFiles(folder);
    Effect::setFilterPluginList(this);
}

FilterPluginService::~FilterPluginService() {
    // Another service may have been published since; its entry must not be cleared.
    if (Effect::getFilterPluginList() == this)
        Effect::setFilterPluginList(nullptr);
    plugins_.clear();
}

void FilterPluginService::registerFiles(const std::string& folder) {
    // Without a trust service nothing is loaded, since no file could be checked.
    ModuleTrust* trust = ModuleTrust::Get();
    if (trust == nullptr)
        return;
    for (const System::File::FileInfo& file :
         System::File::findFiles(System::FileName(folder + "/*.tvf2").str())) {
        // The trust check gets the bare file name: "a/b.tvf2" is checked as "b.tvf2", while the
        // full path is loaded.
        const std::size_t slash = file.path.find_last_of('/');
        if (trust->checkTrust(slash == std::string::npos ? file.path : file.path.substr(slash + 1),
                              ModuleTrust::kPluginFile))
            registerPlugin(file.path);
    }
}

// make runs inside the try, so a constructor's exception reaches the error box and plugins_ keeps
// what it had. The name is logged before the move, which leaves plugin null.
void FilterPluginService::add(const std::function<std::shared_ptr<FilterPlugin>()>& make) {
    try {
        std::shared_ptr<FilterPlugin> plugin = make();
        System::Log::info(kRegisterPlace, "register filter plugin [%s]", plugin->name().c_str());
        plugins_.push_back(std::move(plugin));
    } catch (const std::exception& exception) {
        Dialog::showError("Failed to register filter plugin.\n\n%s", exception.what());
    }
}

void FilterPluginService::registerPlugin(const std::string& path) {
    add([&] { return std::make_shared<FilterPlugin>(path); });
}

void FilterPluginService::registerPlugin(const FILTER_PLUGIN_TABLE* table) {
    add([&] { return std::make_shared<FilterPlugin>(table); });
}

// The copies share ownership, so a plug-in in a returned list lives on after the service drops its
// own.
std::vector<std::shared_ptr<Effect::FilterPlugin>> FilterPluginService::getFilterPlugins() {
    return {plugins_.begin(), plugins_.end()};
}

} // namespace Plugin
