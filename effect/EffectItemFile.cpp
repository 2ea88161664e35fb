#include "effect/EffectItemFile.h"

#include "core/File.h"
#include "core/StdError.h"

namespace Effect {
namespace {

std::string expanded(std::string_view path) {
    std::string text(path);
    System::FileName::expandVariable(text);
    return text;
}

std::size_t countCodePoints(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

std::shared_ptr<EffectItemSelect::SharedList>& figureOptionList() {
    static std::shared_ptr<EffectItemSelect::SharedList> list;
    return list;
}

} // namespace

// ---- file

EffectItemFile::EffectItemFile(OwnerList& owner, std::string itemName, const char* fileFilter,
                               std::string defaultPath)
    : EffectItem(owner, File, std::move(itemName)), filter(fileFilter), path(expanded(defaultPath)) {}

void EffectItemFile::assign(const EffectItem& other) {
    path = other.to<EffectItemFile>().path;
}

bool EffectItemFile::equals(const EffectItem& other) const {
    return path == other.to<EffectItemFile>().path;
}

std::unique_ptr<EffectItem> EffectItemFile::clone() const {
    return std::unique_ptr<EffectItem>(new EffectItemFile(*this));
}

void EffectItemFile::fromString(std::string_view text) {
    path = expanded(text);
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemFile::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::File, block, parent);
}

void EffectItemFile::setFilePath(std::string_view newPath) {
    path = expanded(newPath);
}

// ---- folder

EffectItemFolder::EffectItemFolder(OwnerList& owner, std::string itemName, std::string defaultPath)
    : EffectItem(owner, Folder, std::move(itemName)), path(expanded(defaultPath)) {}

void EffectItemFolder::assign(const EffectItem& other) {
    path = other.to<EffectItemFolder>().path;
}

bool EffectItemFolder::equals(const EffectItem& other) const {
    return path == other.to<EffectItemFolder>().path;
}

std::unique_ptr<EffectItem> EffectItemFolder::clone() const {
    return std::unique_ptr<EffectItem>(new EffectItemFolder(*this));
}

void EffectItemFolder::fromString(std::string_view text) {
    path = expanded(text);
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemFolder::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::Folder, block, parent);
}

// ---- combo file

EffectItemComboFile::EffectItemComboFile(OwnerList& owner, uint8_t code, std::string itemName,
                                         std::shared_ptr<EffectItemSelect::SharedList> options)
    : EffectItem(owner, code, std::move(itemName)), list(std::move(options)) {}

void EffectItemComboFile::assign(const EffectItem& other) {
    const auto& source = other.to<EffectItemComboFile>();
    index = source.index;
    path = source.path;
}

bool EffectItemComboFile::equals(const EffectItem& other) const {
    const auto& source = other.to<EffectItemComboFile>();
    return index == source.index && path == source.path;
}

std::string EffectItemComboFile::toString() const {
    if (index < 0)
        return path;
    return list->getOptionName(index);
}

void EffectItemComboFile::fromString(std::string_view text) {
    if (list) {
        try {
            index = list->getValue(text);
            path.clear();
            return;
        } catch (const std::exception&) {
            // Not an option name: perhaps a file.
        }
    }
    if (text.find('.') != std::string_view::npos) {
        path = expanded(text);
        index = -1;
    }
}

void EffectItemComboFile::fromFdoString(std::string_view text, std::string_view, std::string_view, bool) {
    if (list && countCodePoints(text) <= 2) {
        int32_t value = System::Std::stoi(text);
        index = list->contains(value) ? value : list->firstValue();
        path.clear();
        return;
    }
    fromString(text);
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemComboFile::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::ComboFile, block, parent);
}

void EffectItemComboFile::setFilePath(std::string_view newPath) {
    if (newPath.empty())
        return;
    path = expanded(newPath);
    index = -1;
}

std::string EffectItemComboFile::getText() const {
    if (index < 0)
        return path;
    return std::string(list->getName(index));
}

// ---- figure select

EffectItemFigureSelect::EffectItemFigureSelect(OwnerList& owner, std::string itemName, const char* figureName,
                                               uint8_t code)
    : EffectItemComboFile(owner, code, std::move(itemName), getFigureOptionList()) {
    index = figureName != nullptr ? list->getValue(figureName) : 1;
}

std::unique_ptr<EffectItem> EffectItemFigureSelect::clone() const {
    return std::unique_ptr<EffectItem>(new EffectItemFigureSelect(*this));
}

void EffectItemFigureSelect::setFigureOptionList(std::shared_ptr<EffectItemSelect::SharedList> options) {
    figureOptionList() = std::move(options);
}

std::shared_ptr<EffectItemSelect::SharedList> EffectItemFigureSelect::getFigureOptionList() {
    static const std::shared_ptr<EffectItemSelect::SharedList> empty =
        EffectItemSelect::SharedList::create(nullptr);
    const std::shared_ptr<EffectItemSelect::SharedList>& published = figureOptionList();
    return published ? published : empty;
}

} // namespace Effect
