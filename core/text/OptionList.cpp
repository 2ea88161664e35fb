/*
 * Fills and queries a two-way table of option values and names. Names enter through addItem or
 * setItem, which update the value map and the name index together; lookups throw through
 * System::Std when nothing matches, and getName adds translation on top of getOptionName.
 */
#include "core/text/OptionList.h"

#include "core/log/StdError.h"
#include "core/text/TranslateService.h"

namespace Effect {

std::shared_ptr<OptionList> OptionList::create(const char* translationKey) {
    return std::make_shared<OptionList>(translationKey);
}

void OptionList::addItem(int32_t value, std::string_view optionName) {
    // The index and the value map point into this copy, so it must stay in ownedNames_ as long as
    // they do.
    setItem(value, ownedNames_.emplace_back(optionName).c_str());
}

void OptionList::setItem(int32_t value, const char* optionName) {
    if (!values_.emplace(value, optionName).second)
        return;
    // The same as rebuilding the index in value order: a name keeps its smallest value.
    auto [entry, added] = names_.try_emplace(optionName, value);
    // Adding "A" as 5 and then as 2 leaves "A" at 2, while both values keep the name.
    if (!added && value < entry->second)
        entry->second = value;
}

int32_t OptionList::getValue(std::string_view optionName) const {
    auto found = names_.find(optionName);
    if (found == names_.end())
        System::Std::throwInvalidUnorderedMapKey();
    return found->second;
}

const char* OptionList::getOptionName(int32_t value) const {
    auto found = values_.find(value);
    if (found == values_.end())
        System::Std::throwInvalidMapKey();
    return found->second;
}

std::string_view OptionList::getName(int32_t value) const {
    const char* optionName = getOptionName(value);
    if (translationKey_ == nullptr || !Translate::isActive())
        return optionName;
    const Translate::TranslateService* service = Translate::TranslateService::Get();
    return service != nullptr ? service->translateEffect(optionName, translationKey_) : optionName;
}

} // namespace Effect
