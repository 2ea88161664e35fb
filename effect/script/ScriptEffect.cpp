/*
 * Runs effects whose behaviour is script text. A prototype's common resource holds the text, its
 * folder, the script plugin, the item entries and the compiled shaders; setScript or reloadScript
 * fills it, and shareResource points an instance at the same resource while giving it items of its
 * own. To draw, createEffectRun asks the plugin for a run bound to the target, the text is
 * executed and the object image is taken back out; a failure is logged and yields no image.
 * Shaders are compiled on first look-up under a mutex, and items are reached by key for track
 * values, number lists and anchor drags.
 */
#include "effect/script/ScriptEffect.h"

#include "core/log/Exception.h"
#include "core/log/Log.h"
#include "core/log/StdError.h"
#include "core/text/String.h"
#include "edit/model/Object.h"
#include "effect/anchor/AnchorEvent.h"
#include "effect/item/EffectItemFile.h"
#include "effect/item/EffectItemNumber.h"
#include "media/gpu/Shader.h"

#include <algorithm>
#include <cstdio>
#include <exception>

namespace Effect {

// ---- shader list

std::shared_ptr<const ScriptEffect::CommonResource::Shaders>
ScriptEffect::CommonResource::buildShaders() const {
    // The result is non-null even when a compile throws: the catch ends the scan, so shaders built
    // before the failure stay in the list and blocks after it are absent. The scan works on views
    // into scriptText, which must not change meanwhile.
    auto built = std::make_shared<Shaders>();
    const std::string sourceBase = folder + "/" + scriptName;
    std::string_view text = scriptText;
    ScriptFileParser::LineReader lines(text);
    std::string_view line;
    try {
        while (lines.next(line)) {
            bool pixel = line.starts_with("--[[pixelshader");
            if (!pixel && !line.starts_with("--[[computeshader"))
                continue;
            // Views of one buffer are subtracted to turn a line into an offset in the whole text,
            // since a shader block runs on past its header line.
            const std::size_t lineStart = static_cast<std::size_t>(line.data() - text.data());
            // 15 and 17 are the lengths of the two openers. After "--[[pixelshader@" reading
            // starts behind the '@'; without one it starts behind "--[[", so the word pixelshader
            // or computeshader is itself what the name is read from.
            std::string_view afterWord = line.substr(pixel ? 15 : 17);
            std::string_view nameText = afterWord.starts_with('@') ? afterWord.substr(1) : line.substr(4);
            std::string_view rest;
            std::string shaderName(ScriptFileParser::readName(nameText, rest));
            // Relies on readName leaving rest inside the same line; the source then begins
            // directly behind the name.
            const std::size_t sourceStart = lineStart + static_cast<std::size_t>(rest.data() - line.data());
            const std::size_t sourceEnd = ScriptFileParser::findBlockEnd(text, sourceStart);
            if (sourceEnd == sourceStart)
                break; // an empty block or no "]]": nothing more to build
            std::string_view source = text.substr(sourceStart, sourceEnd - sourceStart);
            const std::string sourceName = sourceBase + "." + shaderName;
            if (pixel) {
                // Pixel and compute shaders share one set of names: the first block with a name
                // wins, and a later one of either kind is skipped without being compiled.
                if (!built->pixel.contains(shaderName) && !built->compute.contains(shaderName)) {
                    auto shader = std::make_shared<Media::PixelShader>();
                    shader->compile(sourceName.c_str(), source, shaderName.c_str());
                    // Entered after compile has returned, so a shader whose compile throws is not
                    // in the list.
                    built->pixel.emplace(shaderName, std::move(shader));
                }
            } else if (!built->pixel.contains(shaderName) && !built->compute.contains(shaderName)) {
                auto shader = std::make_shared<Media::ComputeShader>();
                shader->compile(sourceName.c_str(), source, shaderName.c_str());
                built->compute.emplace(shaderName, std::move(shader));
            }
            // Continues behind the block, so a line of shader source that looks like a header is
            // not taken for one.
            lines.skipToLineAfter(sourceEnd);
        }
    } catch (const std::exception& exception) {
        System::Log::warn("Effect::ScriptEffect::CommonResource::createShaderList",
                          "script shader load faild [%s]\n%s", scriptName.c_str(), exception.what());
    }
    return built;
}

// Compiles afresh whether or not a list exists. The work is done before the lock is taken, so
// look-ups can go on using the former list until the swap.
void ScriptEffect::CommonResource::createShaderList() {
    std::shared_ptr<const Shaders> built = buildShaders();
    std::lock_guard lock(shaderMutex_);
    shaderList_ = std::move(built);
}

// The next look-up builds the list again; a caller already holding the old one keeps it alive
// through its shared pointer.
void ScriptEffect::CommonResource::dropShaderList() {
    std::lock_guard lock(shaderMutex_);
    shaderList_.reset();
}

std::shared_ptr<const ScriptEffect::CommonResource::Shaders> ScriptEffect::CommonResource::shaders() {
    // Building under the lock: a second render thread waits for the first one's list.
    std::lock_guard lock(shaderMutex_);
    // Tests the pointer, not the contents: a script without shaders, or one whose compile failed,
    // leaves a list that is kept and not rebuilt at each look-up.
    if (!shaderList_)
        shaderList_ = buildShaders();
    // The pointer is copied under the lock; the list behind it is const, so callers read it
    // without locking.
    return shaderList_;
}

std::shared_ptr<Media::PixelShader>
ScriptEffect::CommonResource::findPixelShader(std::string_view shaderName) {
    // Holding the list through the search matters, as another thread may drop it meanwhile. The
    // shader returned is shared as well and outlives the list.
    std::shared_ptr<const Shaders> list = shaders();
    auto found = list->pixel.find(std::string(shaderName));
    return found != list->pixel.end() ? found->second : nullptr;
}

std::shared_ptr<Media::ComputeShader>
ScriptEffect::CommonResource::findComputeShader(std::string_view shaderName) {
    std::shared_ptr<const Shaders> list = shaders();
    auto found = list->compute.find(std::string(shaderName));
    return found != list->compute.end() ? found->second : nullptr;
}

// ---- construction

ScriptEffect::ScriptEffect(const char* effectName, std::shared_ptr<const std::string> nameText, uint8_t type,
                           uint8_t media)
    : EffectBase(effectName, type, media), nameText_(std::move(nameText)) {}

// Puts the name into a shared string first, so that the character pointer passed to the base and
// the owner of those characters travel together.
ScriptEffect::ScriptEffect(const std::string& scriptName, uint8_t type, uint8_t media)
    : ScriptEffect(std::make_shared<const std::string>(scriptName), type, media) {}

// The one constructor here that makes a common resource. The others leave that to createResource
// or shareResource.
ScriptEffect::ScriptEffect(std::shared_ptr<const std::string> nameText, uint8_t type, uint8_t media)
    : ScriptEffect(nameText->c_str(), nameText, type, media) {
    commonResource = std::make_shared<CommonResource>(*nameText_);
}

// Instances point at the prototype's name: a built-in's static text, a script's shared one.
ScriptEffect::ScriptEffect(const ScriptEffect& prototype, uint8_t type, uint8_t media)
    : ScriptEffect(prototype.name, prototype.nameText_, type, media) {}

// The name text of a built-in is the process-wide copy that item names use, held without ownership:
// every instance would otherwise allocate its own copy.
ScriptEffect::ScriptEffect(StaticName builtinName, uint8_t type, uint8_t media)
    : ScriptEffect(builtinName.text,
                   std::shared_ptr<const std::string>(std::shared_ptr<const void>(),
                                                      &EffectItem::internName(builtinName.text)),
                   type, media) {}

ScriptEffect::~ScriptEffect() {
    // The list holds pointers into ownedItems_.
    itemList.clear();
}

// Replaces the resource with a fresh one; instances that shared the former one keep it.
void ScriptEffect::createResource() {
    commonResource = std::make_shared<CommonResource>(*nameText_);
}

// The owner is emptied last, so neither the list nor the map is left pointing at freed items.
void ScriptEffect::clearItems() {
    itemList.clear();
    itemsByKey.clear();
    ownedItems_.clear();
}

// Adds ownership and the key but not the place in itemList, which shareResource passes to each
// item's constructor. The reference stays valid because moving the unique_ptr does not move the
// item.
EffectItem& ScriptEffect::addKeyedItem(std::unique_ptr<EffectItem> item, const std::string& key) {
    EffectItem& added = *item;
    ownedItems_.push_back(std::move(item));
    // Room for a script's keys comes with its first key: effects without keyed items (the built-in
    // text input) are in a project by the thousand.
    if (itemsByKey.empty()) {
        itemsByKey.max_load_factor(1.0f);
        itemsByKey.reserve(16);
    }
    // With a duplicate key the first item stays the one found; the later one is still owned but
    // cannot be reached by key.
    itemsByKey.try_emplace(key, &added);
    return added;
}

// The argument must be a ScriptEffect, as the cast is unchecked. The resource and the filter
// object are shared, while items are made anew in the order of the entries, so each instance can
// hold its own values. Clearing first keeps a second call from doubling them.
void ScriptEffect::shareResource(EffectBase& base) {
    auto& prototype = static_cast<ScriptEffect&>(base);
    commonResource = prototype.commonResource;
    filterObject = prototype.filterObject;
    clearItems();
    if (commonResource == nullptr) // a prototype that never made its resource has no items to copy
        return;
    for (const Entry& entry : commonResource->entries) {
        const EffectItem& from = *entry.item;
        std::unique_ptr<EffectItem> made;
        switch (from.typeCode) {
        case EffectItem::Number: {
            const auto& number = from.to<EffectItemNumber>();
            // Stored numbers are multiplied by the scale, while the constructor takes plain values
            // and a step. With a scale of 100 a stored default of 50 is passed as 0.5 and the step
            // as 0.01.
            const double scale = number.scale;
            made = std::make_unique<EffectItemNumber>(itemList, number.name, number.defaultValue / scale,
                                                      number.minValue / scale, number.maxValue / scale,
                                                      1.0 / scale);
            break;
        }
        case EffectItem::Check: {
            auto check =
                std::make_unique<EffectItemCheck>(itemList, from.name, from.to<EffectItemCheck>().value);
            check->hasControl = 1;
            made = std::move(check);
            break;
        }
        case EffectItem::CheckInteger: {
            auto check = std::make_unique<EffectItemCheckInteger>(itemList, from.name,
                                                                  from.to<EffectItemCheck>().value);
            check->hasControl = 1;
            made = std::move(check);
            break;
        }
        case EffectItem::Text:
            made = std::make_unique<EffectItemText>(itemList, from.name, from.to<EffectItemText>().text);
            break;
        case EffectItem::String:
        case EffectItem::ScriptValue:
        case EffectItem::ScriptTable:
            // Three type codes share this one class, so the code is handed on; findTableItem later
            // tells a table from a string by it.
            made = std::make_unique<EffectItemString>(itemList, from.name, from.to<EffectItemString>().text,
                                                      from.typeCode);
            break;
        case EffectItem::File:
            made = std::make_unique<EffectItemFile>(itemList, from.name, EffectItemFile::kAllFileFilter,
                                                    from.to<EffectItemFile>().path);
            break;
        case EffectItem::Color:
        case EffectItem::ColorOrNone: {
            const auto& color = from.to<EffectItemColor>();
            // Packed as 0xRRGGBB: red 0x12, green 0x34 and blue 0x56 become 0x123456.
            const uint32_t rgb = (uint32_t{color.red} << 16) | (uint32_t{color.green} << 8) | color.blue;
            // A ColorOrNone item with all three components at 0 is copied as no colour; a plain
            // Color of 0 stays black.
            const bool none = from.typeCode == EffectItem::ColorOrNone && rgb == 0;
            made = std::make_unique<EffectItemColor>(itemList, from.name, rgb, none, from.typeCode);
            break;
        }
        case EffectItem::Select: {
            const auto& select = from.to<EffectItemSelect>();
            made = std::make_unique<EffectItemSelect>(itemList, from.name, select.value, select.list);
            break;
        }
        case EffectItem::FontSelect: {
            const auto& font = from.to<EffectItemSelect>();
            // The font goes over as its option name, not as its index.
            made = std::make_unique<EffectItemFontSelect>(itemList, from.name,
                                                          font.list->getOptionName(font.value));
            break;
        }
        case EffectItem::ScriptFigureSelect: {
            const auto& figure = from.to<EffectItemFigureSelect>();
            // A negative index means that no list entry is chosen and the figure is given by its
            // path, so the path is copied in place of an option name.
            if (figure.index < 0) {
                auto copy =
                    std::make_unique<EffectItemFigureSelect>(itemList, from.name, nullptr, from.typeCode);
                copy->setFilePath(figure.path);
                made = std::move(copy);
            } else {
                made = std::make_unique<EffectItemFigureSelect>(
                    itemList, from.name, figure.list->getOptionName(figure.index), from.typeCode);
            }
            break;
        }
        case EffectItem::Data:
            // The size of the block is handed on, not its bytes.
            made =
                std::make_unique<EffectItemData>(itemList, from.name, from.to<EffectItemData>().bytes.size());
            break;
        case EffectItem::Folder:
            made = std::make_unique<EffectItemFolder>(itemList, from.name, from.to<EffectItemFolder>().path);
            break;
        case EffectItem::GroupLabel: {
            auto label = std::make_unique<EffectItemGroupLabel>(itemList, from.name);
            label->notSaved = 1;
            label->hidden = from.hidden;
            made = std::move(label);
            break;
        }
        default:
            // Entries before the one that throws have been added by then; those after it have not.
            throw System::Exception::fromMessage("Effect::ScriptEffect::shareResource", "not implement.");
        }
        addKeyedItem(std::move(made), entry.key);
    }
}

// Needs the common resource to exist. Text, folder and language flag are in place before
// makeScriptParams runs. The flag is set for exactly "lua"; a null language counts as not legacy.
void ScriptEffect::setScript(ScriptSection section, const std::string& folder, std::string* label,
                             const char* language) {
    CommonResource& resource = *commonResource;
    resource.scriptText = std::move(section.text);
    resource.folder = folder;
    resource.legacyScript = language != nullptr && std::string_view(language) == "lua";
    makeScriptParams(label, language);
}

// Changes the resource in place, so instances sharing it run the new text from then on. Their
// items are not touched here, and the folder and the legacy flag keep their values.
void ScriptEffect::reloadScript(ScriptSection section, const char* language) {
    CommonResource& resource = *commonResource;
    resource.scriptText = std::move(section.text);
    // Dropped after the text is replaced: the other way round, a look-up in between could rebuild
    // the list from the old text.
    resource.dropShaderList();
    // Instances own their items; the prototype's are rebuilt from the new header.
    resource.entries.clear();
    resource.information.clear();
    resource.scriptPlugin.reset();
    resource.scriptPluginName.clear();
    clearItems();
    makeScriptParams(nullptr, language);
}

// ---- item look-ups

EffectItem* ScriptEffect::findItemByKey(std::string_view key) const {
    auto found = itemsByKey.find(std::string(key));
    return found != itemsByKey.end() ? found->second : nullptr;
}

// A key that belongs to an item of another type counts as absent, so callers can use the result as
// a number without checking it.
EffectItemNumber* ScriptEffect::getTrackItem(int n) const {
    static const char* const keys[] = {"track0", "track1", "track2"};
    if (n < 0 || n > 2)
        return nullptr;
    EffectItem* item = findItemByKey(keys[n]);
    if (item == nullptr || item->typeCode != EffectItem::Number)
        return nullptr;
    return &item->to<EffectItemNumber>();
}

std::vector<float> ScriptEffect::getTrackPointValues(const VideoContext& context, int count,
                                                     int points) const {
    // Values are laid out point by point: track j at point i is values[i * count + j]. Point 0 is
    // the start, points 1 to m are the object's inner boundaries, and m + 1 and beyond are the
    // end. With one boundary and three key values, points 0, 1 and 2 take keys 0, 1 and 2. With
    // just two key values, points 0 and 2 take them, and point 1 is evaluated at the boundary's
    // frame.
    std::vector<float> values;
    if (count <= 0 || points <= 0)
        return values;
    values.reserve(static_cast<std::size_t>(count) * static_cast<std::size_t>(points));
    const Edit::Object* object = context.getObject();
    // Without an object m is 0, so each point after the first takes the last key value.
    const int m = object != nullptr ? static_cast<int>(object->boundaries.size()) : 0;
    for (int i = 0; i < points; ++i) {
        for (int j = 0; j < count; ++j) {
            const EffectItemNumber* track = getTrackItem(j);
            if (track == nullptr || track->keyValues.empty()) {
                // A 0 stands in for a missing track, so that the values after it keep their
                // positions.
                values.push_back(0);
                continue;
            }
            const int n = static_cast<int>(track->keyValues.size());
            int a = 0;
            if (n >= 2 && i >= 1) {
                if (i >= m + 1) {
                    a = n - 1;
                } else if (n == m + 2) {
                    a = i;
                } else {
                    const int32_t start = object != nullptr ? object->start : 0;
                    const int32_t frame = i - 1 < m ? start + object->boundaries[i - 1]
                                                    : (object != nullptr ? object->end : 0) + 1;
                    // The track has no key value of its own for this boundary, so it is evaluated
                    // there; boundaries count from the object's start frame.
                    values.push_back(static_cast<float>(track->getValueAtFrame(context, frame)));
                    continue;
                }
            }
            a = std::clamp(a, 0, n - 1);
            // Key values are stored times the scale: 1250 at a scale of 100 gives 12.5.
            values.push_back(static_cast<float>(static_cast<double>(track->keyValues[a]) / track->scale));
        }
    }
    return values;
}

// The plain key goes first, then the same key behind "@local ". If the plain key names an item
// that is not a table, the result is null and the local one is not tried.
EffectItem* ScriptEffect::findTableItem(std::string_view key) const {
    EffectItem* item = findItemByKey(key);
    if (item == nullptr)
        item = findItemByKey("@local " + std::string(key));
    return item != nullptr && item->typeCode == EffectItem::ScriptTable ? item : nullptr;
}

std::vector<float> ScriptEffect::getItemNumberList(std::string_view key) const {
    std::vector<float> numbers;
    EffectItem* item = findTableItem(key);
    if (item == nullptr)
        return numbers;
    for (const std::string& piece : System::String::split(item->to<EffectItemString>().text, ',')) {
        try {
            numbers.push_back(System::Std::stof(piece));
        } catch (const std::exception&) {
            // The first piece that does not parse ends the list: if stof throws on "x", then
            // "1,2,x,4" gives 1 and 2.
            break;
        }
    }
    return numbers;
}

// Numbers are rounded to two decimals on the way into the text, so 1.5 and -20.256 are stored as
// "1.50,-20.26" and read back that way. A key without a table is ignored.
void ScriptEffect::setItemNumberList(std::string_view key, const std::vector<float>& numbers) {
    EffectItem* item = findTableItem(key);
    if (item == nullptr)
        return;
    std::string text;
    // The longest finite float takes 39 digits, a sign, a point and two decimals, 43 characters in
    // all, so it fits.
    char number[64];
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        std::snprintf(number, sizeof number, "%1.2f", static_cast<double>(numbers[i]));
        if (i > 0)
            text += ',';
        text += number;
    }
    item->to<EffectItemString>().text = std::move(text);
}

// ---- anchors

bool ScriptEffect::anchorEvent(Anchor::AnchorEvent& event) {
    // A drag is reported as handled from here on, even where no track or table takes the movement.
    if (event.type != Anchor::AnchorEvent::Drag)
        return false;
    Anchor::Vector4& position = event.vectors[0];
    const Anchor::Vector4 moved = event.moveByScreenDelta(
        position, event.matrix, static_cast<float>(event.dx), static_cast<float>(event.dy));
    // Must be taken before the next statement, since position refers to the event's own vector and
    // is overwritten there.
    const float delta[3] = {moved[0] - position[0], moved[1] - position[1], moved[2] - position[2]};
    position = moved;

    int dimensions = 0;
    // Two dimensions win if both flags are set.
    if ((event.flags & Anchor::AnchorEvent::kTwoDimensional) != 0)
        dimensions = 2;
    else if ((event.flags & Anchor::AnchorEvent::kThreeDimensional) != 0)
        dimensions = 3;
    if (dimensions == 0)
        return true;

    if (event.text == "track") {
        // A track the script does not declare is left alone.
        for (int n = 0; n < dimensions; ++n)
            if (EffectItemNumber* track = getTrackItem(n))
                track->addAnchorValue(event, delta[n]);
        return true;
    }
    if (findTableItem(event.text) == nullptr)
        return true;
    std::vector<float> numbers = getItemNumberList(event.text);
    // event.value is the full length of the list in numbers: missing ones become 0, surplus ones
    // are cut off, and a negative length counts as 0.
    numbers.resize(static_cast<std::size_t>(std::max(0, event.value)), 0.0f);
    // Anchors lie one after another: anchor 3 in two dimensions owns numbers 6 and 7, so the list
    // needs at least 8. An anchor outside the list returns before the write, and the resized list
    // is then not stored either.
    const int64_t first = static_cast<int64_t>(event.id) * dimensions;
    if (event.id < 0 || first + dimensions > static_cast<int64_t>(numbers.size()))
        return true;
    for (int n = 0; n < dimensions; ++n)
        numbers[static_cast<std::size_t>(first + n)] += delta[n];
    setItemNumberList(event.text, numbers);
    return true;
}

// ---- dropped files

EffectItem* ScriptEffectDropFile::findFileItem() const {
    for (EffectItem* item : self_.itemList)
        if (item->typeCode == EffectItem::File)
            return item;
    return nullptr;
}

EffectItem* ScriptEffectDropFile::findFolderItem() const {
    for (EffectItem* item : self_.itemList)
        if (item->typeCode == EffectItem::Folder)
            return item;
    return nullptr;
}

// Handles two events: using a file or folder item's control shows its path as a tooltip, and a
// dropped file goes to the first file item in the list. The payload type is checked each time, so
// an event carrying something else is declined.
bool ScriptEffectDropFile::itemEvent(const EffectEvent& event) {
    if (event.kind == EffectEvent::ItemControl) {
        EffectItem* const* item = std::get_if<EffectItem*>(&event.payload);
        if (item == nullptr || *item == nullptr)
            return false;
        const std::string* path = nullptr;
        if ((*item)->typeCode == EffectItem::File)
            path = (*item)->getFilePath();
        else if ((*item)->typeCode == EffectItem::Folder)
            path = &(*item)->to<EffectItemFolder>().path;
        if (path == nullptr)
            return false;
        // The event counts as handled even when there is no setting window to show the path in.
        if (SettingWindowAccess* window = getSettingWindowAccess())
            window->showToolTipAtCursor(*path);
        return true;
    }
    if (event.kind != EffectEvent::FileDropped)
        return false;
    EffectItem* file = findFileItem();
    const auto* path = std::get_if<const std::string*>(&event.payload);
    if (file == nullptr || path == nullptr || *path == nullptr)
        return false;
    file->setFilePath(**path);
    return true;
}

void ScriptEffectDropFile::initItemControl(Component::EffectSetting& block) {
    SettingWindowAccess* window = getSettingWindowAccess();
    if (window == nullptr)
        return;
    // Either look-up may give null, as an effect can lack a file or a folder item; that one is
    // passed over.
    for (EffectItem* item : {findFileItem(), findFolderItem()})
        if (item != nullptr)
            if (Component::EffectItemBaseControl* control = window->findItemControl(block, *item))
                window->sendItemEvent(*control);
}

std::unique_ptr<Plugin::ScriptPluginInstance>
ScriptEffect::createEffectRun(Render::RenderVideoTarget& target) {
    // A copy of the pointer keeps the plugin alive during the call even if the resource lets go of
    // it. A missing plugin or run is thrown as an exception, which the callers here catch and log.
    std::shared_ptr<Plugin::ScriptPlugin> plugin = commonResource ? commonResource->scriptPlugin : nullptr;
    if (!plugin)
        throw std::runtime_error("not found script plugin.");
    std::unique_ptr<Plugin::ScriptPluginInstance> run = plugin->createEffectInstance(*this, target);
    if (!run)
        throw std::runtime_error("not implement.");
    return run;
}

std::shared_ptr<Media::ResourceBuffer> ScriptEffect::filterByScript(Render::RenderVideoTarget& target,
                                                                    std::shared_ptr<Media::ResourceBuffer> image,
                                                                    std::string_view scriptText, const char* place) {
    // Empty text returns the image as it came, without needing a plugin.
    if (scriptText.empty())
        return image;
    try {
        std::unique_ptr<Plugin::ScriptPluginInstance> instance = createEffectRun(target);
        // The image is handed in before the script runs and fetched afterwards, so what comes back
        // is whatever the run holds by then.
        instance->setObjectImage(std::move(image));
        instance->executeEffect(scriptText);
        return instance->takeObjectImage();
    } catch (const std::exception& exception) {
        System::Log::warn(place, "script exception: %s", exception.what());
        // A failed script gives no image rather than the one passed in.
        return nullptr;
    }
}

void ScriptEffect::createResourceInDefaultLanguage(const char* place) {
    // The qualified name picks the base version: ScriptEdit::createResource calls this function,
    // so ending up there again would recurse without end.
    ScriptEffect::createResource();
    if (Plugin::ScriptService* service = Plugin::ScriptService::Get()) {
        try {
            // If there is no service or the search throws, the plugin stays unset, and the failure
            // shows up when createEffectRun is called.
            commonResource->scriptPlugin = service->findScriptPlugin(nullptr);
        } catch (const std::exception& exception) {
            System::Log::warn(place, "%s", exception.what());
        }
    }
}

std::shared_ptr<Media::ResourceBuffer> ScriptFilter::filterVideo(Render::RenderVideoTarget& target,
                                                                 std::shared_ptr<Media::ResourceBuffer> image) {
    // A missing resource is treated like empty text, so the image passes through.
    const std::string_view body = commonResource ? std::string_view(commonResource->scriptText) : std::string_view();
    return filterByScript(target, std::move(image), body, "Effect::ScriptFilter::filterVideo");
}

void ScriptEdit::createResource() {
    createResourceInDefaultLanguage("Effect::ScriptEdit::createResource");
}

// Takes over the resource alone. The base version would also empty itemList and fill it from the
// entries, while this effect runs the text in its own script member.
void ScriptEdit::shareResource(EffectBase& prototype) {
    commonResource = static_cast<ScriptEffect&>(prototype).commonResource;
}

std::shared_ptr<Media::ResourceBuffer> ScriptEdit::filterVideo(Render::RenderVideoTarget& target,
                                                               std::shared_ptr<Media::ResourceBuffer> image) {
    return filterByScript(target, std::move(image), script.text, "Effect::ScriptEdit::filterVideo");
}

std::shared_ptr<Media::ResourceBuffer> ScriptInput::inputVideo(Render::RenderVideoTarget& target) {
    try {
        std::unique_ptr<Plugin::ScriptPluginInstance> instance = createEffectRun(target);
        // Safe to dereference, as createEffectRun has thrown by now if the resource is null.
        instance->executeEffect(commonResource->scriptText);
        return instance->takeObjectImage();
    } catch (const std::exception& exception) {
        System::Log::warn("Effect::ScriptInput::inputVideo", "script exception: %s", exception.what());
        return nullptr;
    }
}

void CameraScript::preInputVideo(Render::RenderVideoTarget& target) {
    try {
        // Run for its effect on the target: no image is set or taken, and the run is destroyed at
        // the end of the statement.
        createEffectRun(target)->executeEffect(commonResource->scriptText);
    } catch (const std::exception& exception) {
        System::Log::warn("Effect::CameraScript::preInputVideo", "script exception: %s", exception.what());
    }
}

} // namespace Effect
