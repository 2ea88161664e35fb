/*
 * Implements the effect items whose value is a path, or a choice between a path and a list option,
 * a figure or a scene. In the mixed items, parsing and the setters keep the alternatives
 * exclusive: the unused ones get a negative index or an empty path, and toString reads those
 * markers to decide what to print. Incoming paths go through expanded before they are stored.
 * Scene look-ups share one installed SceneAccess pointer, and figure names come from one published
 * list that items pick up at construction, so it has to be published before they are built.
 */
#include "effect/EffectItemFile.h"

#include "core/File.h"
#include "core/StdError.h"

#include <exception>

namespace Effect {
namespace {

std::string expanded(std::string_view path) {
    std::string text(path);
    // Expansion works in place, hence the copy of the caller's view.
    System::FileName::expandVariable(text);
    return text;
}

// Counts the bytes that do not have the UTF-8 continuation form 10xxxxxx. The two bytes C3 A9
// count as one, because A9 & C0 is 80.
std::size_t countCodePoints(std::string_view text) {
    std::size_t count = 0;
    for (char c : text)
        count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

// Not owned. It stays null until setSceneAccess is called, and the scene helpers below handle that
// case.
SceneAccess* installedScenes = nullptr;

// Returns a reference so that setFigureOptionList can replace the pointer. As a function-local
// static it exists from the first call, whatever the order in which other globals are initialised.
std::shared_ptr<EffectItemSelect::SharedList>& figureOptionList() {
    static std::shared_ptr<EffectItemSelect::SharedList> list;
    return list;
}

} // namespace

// ---- file

EffectItemFile::EffectItemFile(OwnerList& owner, std::string itemName, const char* fileFilter,
                               std::string defaultPath)
    : EffectItem(owner, File, std::move(itemName)), filter(fileFilter), path(expanded(defaultPath)) {}

// Takes the path alone; the filter stays that of the target item.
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
                                         std::shared_ptr<EffectItemSelect::SharedList> options,
                                         int32_t initialIndex)
    : EffectItem(owner, code, std::move(itemName)), list(std::move(options)), index(initialIndex) {}

// Index and path together say what is selected, so both are copied. The list is not, so the copied
// index is then looked up in this item's own list.
void EffectItemComboFile::assign(const EffectItem& other) {
    const auto& source = other.to<EffectItemComboFile>();
    index = source.index;
    path = source.path;
}

bool EffectItemComboFile::equals(const EffectItem& other) const {
    const auto& source = other.to<EffectItemComboFile>();
    return index == source.index && path == source.path;
}

// A negative index means that the path is the value; otherwise the index must be one the list
// knows.
std::string EffectItemComboFile::toString() const {
    if (index < 0)
        return path;
    return list->getOptionName(index);
}

// Option names are tried before paths, so an option whose name contains a dot still wins. Text
// that is neither an option nor contains a dot, such as "abc", leaves the item unchanged.
void EffectItemComboFile::fromString(std::string_view text) {
    if (list) {
        try {
            // The index is assigned only once getValue has returned, and the path is cleared after
            // that, so an unknown name that throws has changed nothing when the file test runs.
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

// Very short text is read as an option number and longer text as in fromString. With a list, "12"
// is a number, while "a.png" has five code points and goes on to the path test.
void EffectItemComboFile::fromFdoString(std::string_view text, std::string_view, std::string_view, bool) {
    if (list && countCodePoints(text) <= 2) {
        int32_t value = System::Std::stoi(text);
        // A number missing from the list falls back to the first option, so the index stays one
        // the list can name.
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

// An empty path is ignored, so the selected option or file survives; any other path replaces the
// option.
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
    // The name is looked up before the item lists itself, so an unknown one leaves the owner as it was.
    : EffectItemComboFile(owner, code, std::move(itemName), getFigureOptionList(),
                          figureName != nullptr ? getFigureOptionList()->getValue(figureName) : 1) {}

// Overridden so that a copy keeps this class instead of becoming a plain EffectItemComboFile.
std::unique_ptr<EffectItem> EffectItemFigureSelect::clone() const {
    return std::unique_ptr<EffectItem>(new EffectItemFigureSelect(*this));
}

// Affects items built from now on; existing ones go on using the list they took at construction.
// Passing null brings back the fallback list.
void EffectItemFigureSelect::setFigureOptionList(std::shared_ptr<EffectItemSelect::SharedList> options) {
    figureOptionList() = std::move(options);
}

// Gives the published list, or a fallback built once from a null argument, so constructors can
// call methods on the result without a null test. Returning by value gives the caller its own
// share, which outlives a later replacement of the published list.
std::shared_ptr<EffectItemSelect::SharedList> EffectItemFigureSelect::getFigureOptionList() {
    static const std::shared_ptr<EffectItemSelect::SharedList> empty =
        EffectItemSelect::SharedList::create(nullptr);
    const std::shared_ptr<EffectItemSelect::SharedList>& published = figureOptionList();
    return published ? published : empty;
}

// ---- scenes

void setSceneAccess(SceneAccess* scenes) {
    // Only the pointer is stored, so the object must stay alive until another one, or null, is
    // installed.
    installedScenes = scenes;
}

SceneAccess* getSceneAccess() {
    return installedScenes;
}

namespace {

bool sceneExists(int32_t id) {
    return installedScenes != nullptr && installedScenes->sceneExists(id);
}

// Without scene access the result is -1, which the callers' id >= 0 test treats as no match.
int32_t findSceneByName(std::string_view text) {
    return installedScenes != nullptr ? installedScenes->findSceneByName(text) : -1;
}

std::string sceneName(int32_t id) {
    return installedScenes != nullptr ? installedScenes->getSceneName(id) : std::string();
}

} // namespace

// ---- mask select

EffectItemMaskSelect::EffectItemMaskSelect(OwnerList& owner, std::string itemName, EffectItemCheck* fitScene)
    : EffectItem(owner, MaskSelect, std::move(itemName)), list(EffectItemFigureSelect::getFigureOptionList()),
      fitSceneItem(fitScene) {}

void EffectItemMaskSelect::assign(const EffectItem& other) {
    const auto& source = other.to<EffectItemMaskSelect>();
    figure = source.figure;
    scene = source.scene;
    path = source.path;
}

bool EffectItemMaskSelect::equals(const EffectItem& other) const {
    const auto& source = other.to<EffectItemMaskSelect>();
    return figure == source.figure && scene == source.scene && path == source.path;
}

std::unique_ptr<EffectItem> EffectItemMaskSelect::clone() const {
    return std::unique_ptr<EffectItem>(new EffectItemMaskSelect(*this));
}

// A scene takes precedence over a figure, and the path is used when both indices are negative.
std::string EffectItemMaskSelect::toString() const {
    if (figure < 0 && scene < 0)
        return path;
    if (scene < 0)
        return list->getOptionName(figure);
    return sceneName(scene);
}

// Tries a figure, then a scene, then a file, so a figure hides a scene of the same name. A path
// needs a dot somewhere or a leading asterisk; other unmatched text changes nothing.
void EffectItemMaskSelect::fromString(std::string_view text) {
    try {
        figure = list->getValue(text);
        path.clear();
        scene = -1;
        return;
    } catch (const std::exception&) {
        // Not a figure: perhaps a scene or a file.
    }
    if (int32_t id = findSceneByName(text); id >= 0) {
        setScene(id);
    } else if (text.find('.') != std::string_view::npos || text.starts_with('*')) {
        path = expanded(text);
        figure = -1;
        scene = -1;
    }
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemMaskSelect::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::MaskSelect, block, parent);
}

void EffectItemMaskSelect::setFilePath(std::string_view newPath) {
    if (newPath.empty())
        return;
    path = expanded(newPath);
    figure = -1;
    scene = -1;
}

// An id that does not exist selects the first figure, so the item is not left without a selection.
// The path goes in both cases, because toString would otherwise have a stale one beside the new
// choice.
void EffectItemMaskSelect::setScene(int32_t id) {
    path.clear();
    if (sceneExists(id)) {
        scene = id;
        figure = -1;
    } else {
        scene = -1;
        figure = list->firstValue();
    }
}

// ---- media file

EffectItemMediaFile::EffectItemMediaFile(OwnerList& owner, std::string itemName, std::string fileFilter)
    : EffectItem(owner, MediaFile, std::move(itemName)), filter(std::move(fileFilter)) {}

void EffectItemMediaFile::assign(const EffectItem& other) {
    const auto& source = other.to<EffectItemMediaFile>();
    path = source.path;
    scene = source.scene;
    mediaLength = source.mediaLength;
}

// mediaLength is copied by assign but not compared here, so items that differ only in it are
// equal.
bool EffectItemMediaFile::equals(const EffectItem& other) const {
    const auto& source = other.to<EffectItemMediaFile>();
    return scene == source.scene && path == source.path;
}

std::unique_ptr<EffectItem> EffectItemMediaFile::clone() const {
    return std::unique_ptr<EffectItem>(new EffectItemMediaFile(*this));
}

// The path is tested first, so a scene name appears only while the path is empty. With neither,
// the text is empty.
std::string EffectItemMediaFile::toString() const {
    if (!path.empty())
        return path;
    return scene < 0 ? std::string() : sceneName(scene);
}

// A scene name wins over a path. Text that names no scene and has no dot keeps the current source
// and its length.
void EffectItemMediaFile::fromString(std::string_view text) {
    if (int32_t id = findSceneByName(text); id >= 0) {
        setScene(id);
    } else if (text.find('.') != std::string_view::npos) {
        path = expanded(text);
        scene = -1;
        // The stored length belonged to the previous source, so each change of source resets it.
        mediaLength = 0;
    }
}

std::shared_ptr<Component::EffectItemBaseControl>
EffectItemMediaFile::createControl(Component::EffectSetting& block, Window::WindowControl* parent) {
    return makeControl(ControlKind::MediaFile, block, parent);
}

// Unlike the combo and mask items, this one does not skip an empty path: the scene and the length
// are reset in that case too.
void EffectItemMediaFile::setFilePath(std::string_view newPath) {
    path = expanded(newPath);
    scene = -1;
    mediaLength = 0;
}

void EffectItemMediaFile::setScene(int32_t id) {
    path.clear();
    // An unknown id leaves the item with neither scene nor path, since there is no figure list to
    // fall back on.
    scene = sceneExists(id) ? id : -1;
    mediaLength = 0;
}

} // namespace Effect
