/*
 * Builds a plug-in effect's items from the records read at registration, and before each call
 * writes the items' current values back into those same records. Construction makes one item per
 * record, in record order, and updateTableItems relies on that order to pair item i with record i.
 * The records belong to the plug-in and are shared by its effects, so an update and the call that
 * reads it must happen under one hold of the plug-in's call lock. File items also take dropped
 * files, chosen by matching the path against each item's filter.
 */
#include "plugin/filter/FilterPluginEffect.h"

#include "core/file/File.h"
#include "core/log/Exception.h"
#include "core/text/String.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/output/RenderTarget.h"
#include "plugin/PluginGuard.h"

#include <cstring>
#include <utility>

namespace Plugin {

namespace {

constexpr const char* kConstructPlace = "Plugin::FilterPluginEffect::FilterPluginEffect";
constexpr const char* kUpdatePlace = "Plugin::FilterPluginEffect::updateTableItems";

using Effect::EffectItem;

// The record's `value` slot.
template <class T> T& valueSlot(void* record) {
    // Nothing here checks the type: the caller must choose T by the item's type code, because T
    // decides how many bytes of the record are overwritten.
    return *reinterpret_cast<T*>(static_cast<char*>(record) + 16);
}

void copyWide(std::string_view text, std::wstring& out, std::string& source) {
    // Unchanged text keeps its wide copy, and so the pointer given out earlier. An empty result
    // for a non-empty text doesn't count as converted and is tried again; two empty texts need no
    // work.
    if (text == source && (!out.empty() || text.empty()))
        return;
    source.assign(text);
    out = System::String::utf8ToWide(text);
}

} // namespace

FilterPluginEffect::FilterPluginEffect(FilterPlugin& plugin)
    : EffectBase(plugin.name().c_str(), plugin.kind(), plugin.media()),
      ScriptEffectDropFile(static_cast<EffectBase&>(*this)), plugin_(plugin), table_(plugin.table()) {
    // An unusable record stops construction before any item is made, so a half-built item list is
    // never seen.
    if (!plugin.itemError().empty())
        throw System::Exception::fromMessage(kConstructPlace, plugin.itemError().c_str());
    if ((table_.flag & FILTER_PLUGIN_TABLE::kFilter) != 0 && effectType == kFilter)
        filterObject = true;
    const std::vector<FilterItemRecord>& records = plugin.items();
    // The order of this loop is a contract: updateTableItems matches items to records by index
    // alone, so a record must not be skipped or an item added in between.
    ownedItems_.reserve(records.size());
    for (const FilterItemRecord& record : records) {
        std::unique_ptr<EffectItem> item;
        switch (record.kind) {
        case FilterItemRecord::Track:
            item = std::make_unique<Effect::EffectItemNumber>(itemList, record.name, record.number[0],
                                                              record.number[1], record.number[2],
                                                              record.number[3]);
            break;
        case FilterItemRecord::Check:
            item = std::make_unique<Effect::EffectItemCheck>(itemList, record.name, record.integer != 0);
            break;
        case FilterItemRecord::Color:
            // Only the low 24 bits are kept: a default of 0xFF336699 becomes 0x336699.
            item = std::make_unique<Effect::EffectItemColor>(
                itemList, record.name, static_cast<uint32_t>(record.integer) & 0xFFFFFF);
            break;
        case FilterItemRecord::Select: {
            // Lists are kept by item name. The first select of a name fills the list from its
            // options; a later one of the same name shares that list, and its own options are not
            // read.
            std::shared_ptr<Effect::EffectItemSelect::SharedList>& list = selectLists_[record.name];
            if (!list) {
                list = Effect::EffectItemSelect::SharedList::create(name);
                for (const auto& [value, option] : record.options)
                    list->addItem(value, option);
            }
            item = std::make_unique<Effect::EffectItemSelect>(itemList, record.name, record.integer, list);
            break;
        }
        case FilterItemRecord::Text:
            item = std::make_unique<Effect::EffectItemText>(itemList, record.name, record.text);
            break;
        case FilterItemRecord::String:
            item = std::make_unique<Effect::EffectItemString>(itemList, record.name, record.text);
            break;
        case FilterItemRecord::File: {
            // The plug-in keeps the text: it outlives every item and copy of one.
            const std::string*& filter = fileFilters_[record.name];
            // The first file record of a name sets the filter for that name, which is also how
            // findFileItemFor looks it up. The map holds a pointer into the plug-in's records, so
            // those must not be changed or moved while effects exist.
            if (filter == nullptr)
                filter = &record.filter;
            item = std::make_unique<Effect::EffectItemFile>(itemList, record.name, filter->c_str(),
                                                            System::FileName(record.text).str());
            break;
        }
        case FilterItemRecord::Folder:
            item = std::make_unique<Effect::EffectItemFolder>(itemList, record.name,
                                                              System::FileName(record.text).str());
            break;
        case FilterItemRecord::Data:
            // The size comes from the record's integer; without default bytes the item gets null
            // in their place.
            item = std::make_unique<Effect::EffectItemData>(
                itemList, record.name, static_cast<std::size_t>(record.integer),
                record.bytes.empty() ? nullptr : record.bytes.data());
            break;
        case FilterItemRecord::Group:
            item = std::make_unique<Effect::EffectItemGroupLabel>(itemList, record.name);
            // A default of 0 hides the group label, any other value shows it.
            item->hidden = record.integer == 0 ? 1 : 0;
            break;
        case FilterItemRecord::Button: {
            // Copied out so that the lambda holds the function pointer itself and not a reference
            // to the record. A null callback makes the button do nothing.
            void (*callback)(EDIT_SECTION*) = record.callback;
            item = std::make_unique<Effect::EffectItemButton>(itemList, record.name, [callback] {
                if (callback != nullptr)
                    callEditSection(callback);
            });
            break;
        }
        }
        // itemList holds plain pointers, while ownership lies here. Moving the unique_ptr leaves
        // the item at its address, so those pointers stay valid.
        ownedItems_.push_back(std::move(item));
    }
    // One slot per item, text or not, so that the same index serves itemList, the records and the
    // wide texts.
    wideTexts_.resize(itemList.size());
}

FilterPluginEffect::~FilterPluginEffect() = default;

// Built anew from the plug-in's records, so the new effect starts with the default values and not
// with this one's current ones.
std::shared_ptr<Effect::EffectBase> FilterPluginEffect::newInstance() {
    return std::make_shared<FilterPluginEffect>(plugin_);
}

void FilterPluginEffect::updateTableItems(Render::RenderTargetBase& target) {
    const std::vector<FilterItemRecord>& records = plugin_.items();
    // The shorter length bounds all three loops, so neither list is read past its end.
    const std::size_t count = std::min(records.size(), itemList.size());
    // Checked before anything is written: a failure ends the call before the plug-in runs.
    for (std::size_t i = 0; i < count; ++i) {
        switch (itemList[i]->typeCode) {
        case EffectItem::Number:
        case EffectItem::Check:
        case EffectItem::Text:
        case EffectItem::String:
        case EffectItem::File:
        case EffectItem::Color:
        case EffectItem::Select:
        case EffectItem::Data:
        case EffectItem::Folder:
        case EffectItem::CheckInteger:
        case EffectItem::Button:
        case EffectItem::GroupLabel:
            break;
        default:
            throw System::Exception::fromMessage(kUpdatePlace, "invalid item type");
        }
    }
    // The host's own values first, then one guarded pass writes them into the plug-in's records.
    for (std::size_t i = 0; i < count; ++i) {
        // Conversion allocates and works on host data only, so it is done ahead of the guarded
        // pass, which then just stores pointers.
        EffectItem& item = *itemList[i];
        WideText& wide = wideTexts_[i];
        switch (item.typeCode) {
        case EffectItem::Text:
            copyWide(item.to<Effect::EffectItemText>().text, wide.wide, wide.source);
            break;
        case EffectItem::String:
            copyWide(item.to<Effect::EffectItemString>().text, wide.wide, wide.source);
            break;
        case EffectItem::File:
            copyWide(item.to<Effect::EffectItemFile>().path, wide.wide, wide.source);
            break;
        case EffectItem::Folder:
            copyWide(item.to<Effect::EffectItemFolder>().path, wide.wide, wide.source);
            break;
        default:
            break;
        }
    }
    auto write = [&] {
        for (std::size_t i = 0; i < count; ++i) {
            EffectItem& item = *itemList[i];
            void* record = records[i].record;
            switch (item.typeCode) {
            case EffectItem::Number:
                // The value passes through float, so the plug-in sees single precision: 0.1
                // arrives as about 0.1000000015.
                valueSlot<double>(record) = static_cast<double>(
                    static_cast<float>(item.to<Effect::EffectItemNumber>().getValue(target)));
                break;
            case EffectItem::Check:
            case EffectItem::CheckInteger:
                valueSlot<bool>(record) = item.to<Effect::EffectItemCheck>().value;
                break;
            case EffectItem::Color: {
                const auto& color = item.to<Effect::EffectItemColor>();
                // Packed as 0xRRGGBB: red 0x33, green 0x66 and blue 0x99 give 0x336699.
                valueSlot<int32_t>(record) =
                    (int32_t{color.red} << 16) | (int32_t{color.green} << 8) | color.blue;
                break;
            }
            case EffectItem::Select:
                valueSlot<int32_t>(record) = item.to<Effect::EffectItemSelect>().value;
                break;
            case EffectItem::Text:
            case EffectItem::String:
            case EffectItem::File:
            case EffectItem::Folder:
                // The pointer leads into this effect's own copy and is not null even for empty
                // text. It holds until this item's text is next converted, which the call lock
                // keeps from happening during the plug-in's call.
                valueSlot<const wchar_t*>(record) = wideTexts_[i].wide.c_str();
                break;
            case EffectItem::Data:
                // No copy is made: whatever the plug-in writes through this pointer changes the
                // item's own bytes.
                valueSlot<void*>(record) = item.to<Effect::EffectItemData>().bytes.data();
                break;
            // Buttons and group labels carry no value, so their records are left as they are.
            default:
                break;
            }
        }
    };
    // The records are the plug-in's memory, so writing them goes through the guard just as its
    // functions do. processVideo and processAudio run this just before the plug-in's function,
    // inside the same lock.
    guardedCall(write, "table.items", kUpdatePlace, plugin_.information(), Watch::No);
}

// Every other query gives 0, as do filters and inputs of a single medium.
int32_t FilterPluginEffect::getAudioTrackInfo(int32_t query) {
    return query == 0 && effectType == kInput && plugin_.media() == kVideoAudio ? 1 : 0;
}

// Items are tried in list order and the first match wins. An index of 0 from findFilterIndex means
// that no pattern fits; a file item without a stored filter is passed over.
EffectItem* FilterPluginEffect::findFileItemFor(const std::string& path) const {
    for (EffectItem* item : itemList) {
        if (item->typeCode != EffectItem::File)
            continue;
        const auto found = fileFilters_.find(item->name);
        if (found != fileFilters_.end() &&
            System::FileName::findFilterIndex(System::FileName::parseFilter(*found->second), path) != 0)
            return item;
    }
    return nullptr;
}

// The payload is checked both for holding a string pointer and for that pointer being non-null. A
// drop that no file item accepts, like every other event, goes on to the base class.
bool FilterPluginEffect::itemEvent(const Effect::EffectEvent& event) {
    if (event.kind == Effect::EffectEvent::FileDropped) {
        const auto* path = std::get_if<const std::string*>(&event.payload);
        if (path != nullptr && *path != nullptr)
            if (EffectItem* item = findFileItemFor(**path)) {
                item->setFilePath(**path);
                return true;
            }
    }
    return ScriptEffectDropFile::itemEvent(event);
}

// Uses the same search as itemEvent, so a path accepted here is one that a drop can place.
bool FilterPluginEffect::canDropFile(const void*, const std::string& path) {
    return findFileItemFor(path) != nullptr;
}

void FilterPluginEffect::initItemControl(Component::EffectSetting& block) {
    ScriptEffectDropFile::initItemControl(block);
}

} // namespace Plugin
