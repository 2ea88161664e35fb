/*
 * Finds the objects of one layer by frame and carries the layer's properties to and from ini
 * sections. Lookups bisect over object ends or starts, so they need objects sorted by start and
 * free of overlap, then check the candidates at that position against the asked range. Saving
 * leaves out values equal to the defaults that loading fills in, so the defaults in both must
 * agree.
 */
#include "edit/model/LayerObjectList.h"

#include "core/log/Log.h"
#include "edit/model/Object.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <limits>

namespace Edit {

namespace {

// The first position in [0, size) for which `past` holds, assuming it holds for a tail of the range.
// On data that breaks the assumption it still ends, with some position in range.
template <class Past> std::size_t bisect(std::size_t size, Past past) {
    // On ordered data, past is false at each position below low and true from high on. Each pass
    // shrinks the range because middle stays below high; the result is size when nothing
    // qualifies, and 0 for an empty range.
    std::size_t low = 0;
    std::size_t high = size;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (past(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low;
}

std::int64_t distance(std::int64_t a, std::int64_t b) {
    return a < b ? b - a : a - b;
}

} // namespace

bool Layer::isDefault() const {
    return !hide && !lock && x == 0 && y == 0 && name.empty() && volume == 100.0f && balance == 0.0f;
}

void Layer::saveSection(System::IniFile::Save& writer, std::int32_t sceneIndex, std::int32_t layerIndex) const {
    // Holds the longest finite float that %f prints: sign, 39 digits, point, 6 decimals and
    // terminator make 48 characters.
    char number[64];
    writer.writeValue("layer", std::to_string(layerIndex));
    if (sceneIndex != 0)
        writer.writeValue("scene", std::to_string(sceneIndex));
    if (!name.empty()) {
        std::string text = name;
        if (System::IniFile::flattenLineBreaks(text))
            System::Log::warn("Edit::Layer::saveSection", "line break in layer name replaced. (layer %d)",
                              static_cast<int>(layerIndex));
        writer.writeValue("name", text);
    }
    if (lock)
        writer.writeValue("lock", "1");
    if (hide)
        writer.writeValue("hide", "1");
    if (x != 0)
        writer.writeValue("x", std::to_string(x));
    if (y != 0)
        writer.writeValue("y", std::to_string(y));
    if (volume != 100.0f) {
        std::snprintf(number, sizeof(number), "%f", static_cast<double>(volume));
        writer.writeValue("volume", number);
    }
    if (balance != 0.0f) {
        std::snprintf(number, sizeof(number), "%f", static_cast<double>(balance));
        writer.writeValue("balance", number);
    }
}

void Layer::loadSection(const System::IniFile::SectionRef& section) {
    name = section.findValue("name").toString("");
    lock = section.findValue("lock").toInt(0) != 0;
    hide = section.findValue("hide").toInt(0) != 0;
    x = section.findValue("x").toInt(0);
    y = section.findValue("y").toInt(0);
    volume = section.findValue("volume").toFloat(100.0f);
    balance = section.findValue("balance").toFloat(0.0f);
}

LayerObjectList::LayerObjectList(std::int32_t layerIndex) : properties(std::make_shared<Layer>()) {
    properties->layerIndex = layerIndex;
}

const LayerObjectList& LayerObjectList::getDefault() {
    static const LayerObjectList record(-1);
    return record;
}

std::size_t LayerObjectList::lowerBound(std::int32_t frame) const {
    // Without overlap the ends ascend along with the starts, which this bisection relies on.
    return bisect(objects.size(), [&](std::size_t i) { return objects[i]->end >= frame; });
}

std::size_t LayerObjectList::upperBound(std::int32_t frame) const {
    return bisect(objects.size(), [&](std::size_t i) { return objects[i]->start > frame; });
}

std::shared_ptr<Object> LayerObjectList::findObjectAt(std::int32_t frame) const {
    const std::size_t after = upperBound(frame);
    if (after == 0)
        return nullptr;
    // The last object starting at or before the frame is the one candidate. With ranges 0..9 and
    // 20..29, frame 15 gives after = 1, and 0..9 ends too early, so the answer is none.
    const std::shared_ptr<Object>& object = objects[after - 1];
    if (object->start <= frame && frame <= object->end)
        return object;
    return nullptr;
}

std::shared_ptr<Object> LayerObjectList::findNearestObject(std::int32_t first, std::int32_t last) const {
    const std::int64_t middle = (static_cast<std::int64_t>(first) + last) / 2;
    const std::shared_ptr<Object>* nearest = nullptr;
    std::int64_t nearestDistance = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = lowerBound(first); i < objects.size() && objects[i]->start <= last; ++i) {
        const Object& object = *objects[i];
        // Distance is measured to the edges, even for an object covering the middle. For 0..20 the
        // middle is 10: an object 0..4 is 6 away and one at 15..30 is 5 away, so the second wins.
        const std::int64_t d = std::min(distance(object.start, middle), distance(object.end, middle));
        if (d < nearestDistance) {
            nearestDistance = d;
            nearest = &objects[i];
        }
    }
    return nearest != nullptr ? *nearest : nullptr;
}

void LayerObjectList::removeObject(const Object* object) {
    // The search compares addresses one by one, so it also works while the vector is unsorted;
    // erasing keeps the order of the rest.
    auto found = std::find_if(objects.begin(), objects.end(),
                              [&](const std::shared_ptr<Object>& entry) { return entry.get() == object; });
    if (found != objects.end())
        objects.erase(found);
}

std::shared_ptr<Layer> LayerObjectList::resetLayer() {
    // A fresh Layer replaces the old one instead of clearing it in place, so holders of the old
    // pointer keep the old values.
    auto layer = std::make_shared<Layer>();
    layer->layerIndex = properties->layerIndex;
    properties = layer;
    return layer;
}

} // namespace Edit
