/*
 * Turns the text item into one picture, or into a separate picture for each character. For a
 * frame, embedded scripts are expanded, the items are gathered into a layout input, and the layout
 * is computed before sizes are read or glyphs drawn. A whole picture is kept with a key of what
 * shaped it and handed out again while the key matches. In per-character mode the glyphs are cut
 * from one sheet, then filtered and output one by one, and no image is returned. Edit events run
 * the same layout without a target to learn the typing time and fit the object's length to it.
 */
#include "effect/input/TextInput.h"

#include "core/file/File.h"
#include "core/log/Log.h"
#include "dialog/ErrorBox.h"
#include "edit/model/Object.h"
#include "effect/EditCommandAccess.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace Effect {

namespace {

// Sides of text images beyond this are cropped.
constexpr float kMaxSide = 16384;

// Created on first use, so a setter can be installed at any point of program start. It is empty
// until then, which runLengthFitting tests before calling.
TextInput::ObjectLengthSetter& lengthSetter() {
    static TextInput::ObjectLengthSetter setter;
    return setter;
}

// The row index becomes the option value and is later used to index the same table, so moving a
// row changes what a stored value selects.
std::shared_ptr<OptionList> makeOptions(const char* key, auto& rows) {
    auto list = OptionList::create(key);
    for (std::size_t i = 0; i < rows.size(); ++i)
        list->setItem(static_cast<int32_t>(i), rows[i].name);
    return list;
}

// The clamp comes before the cast because converting a double outside the integer range is
// undefined. Halves move away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t roundHalfAway(double value) {
    return static_cast<int32_t>(std::clamp(std::round(value), -2147483648.0, 2147483647.0));
}

// Rounds up so that a partly covered last pixel is kept: 10.2 gives 11. Negative extents give 0,
// which callers treat as nothing to draw.
uint32_t side(float extent) {
    return static_cast<uint32_t>(std::ceil(std::clamp(extent, 0.0f, kMaxSide)));
}

// A UTF-8 lead byte starts a character.
bool startsCharacter(unsigned char c) {
    // Continuation bytes have the top bits 10. In E3 81 82 only E3 passes, so the three bytes
    // count as one character.
    return (c & 0xC0) != 0x80;
}

Media::Color::RGBA rgba(const std::array<float, 4>& value) {
    return {value[0], value[1], value[2], value[3]};
}

} // namespace

// After the name come the outline ratio, the shadow factor and whether joins are round. Row 0 is
// also tested by number in fillInput, so it has to stay the plain style.
const std::array<TextInput::Decoration, 7> TextInput::kDecorations = {{
    {"標準文字", 0, 0, true},
    {"影付き文字", 0, 1.0f, true},
    {"影付き文字(薄)", 0, 0.5f, true},
    {"縁取り文字", 0.15f, 0, true},
    {"縁取り文字(細)", 0.075f, 0, true},
    {"縁取り文字(太)", 0.225f, 0, true},
    {"縁取り文字(角)", 0.075f, 0, false},
}};

// After the name come the horizontal and vertical anchor as shares of the image size, the
// alignment within a line (0, 0.5 or 1) and the vertical flag. An anchor of -0.5 on a 200 pixel
// wide image gives -100.
const std::array<TextInput::Alignment, 18> TextInput::kAlignments = {{
    {"左寄せ[上]", -0.5f, -0.5f, 0, false},
    {"中央揃え[上]", 0, -0.5f, 0.5f, false},
    {"右寄せ[上]", 0.5f, -0.5f, 1, false},
    {"左寄せ[中]", -0.5f, 0, 0, false},
    {"中央揃え[中]", 0, 0, 0.5f, false},
    {"右寄せ[中]", 0.5f, 0, 1, false},
    {"左寄せ[下]", -0.5f, 0.5f, 0, false},
    {"中央揃え[下]", 0, 0.5f, 0.5f, false},
    {"右寄せ[下]", 0.5f, 0.5f, 1, false},
    {"縦書 上寄[右]", 0.5f, -0.5f, 0, true},
    {"縦書 中央[右]", 0.5f, 0, 0.5f, true},
    {"縦書 下寄[右]", 0.5f, 0.5f, 1, true},
    {"縦書 上寄[中]", 0, -0.5f, 0, true},
    {"縦書 中央[中]", 0, 0, 0.5f, true},
    {"縦書 下寄[中]", 0, 0.5f, 1, true},
    {"縦書 上寄[左]", -0.5f, -0.5f, 0, true},
    {"縦書 中央[左]", -0.5f, 0, 0.5f, true},
    {"縦書 下寄[左]", -0.5f, 0.5f, 1, true},
}};

void TextInput::setObjectLengthSetter(ObjectLengthSetter setter) {
    lengthSetter() = std::move(setter);
}

TextInput::TextInput()
    : BuiltinScriptEffect(kInput, kVideo, kVideo, ""), size(itemList, "サイズ", 40, 1, 1000, 0.01),
      characterSpacing(itemList, "字間", 0, -500, 500, 0.01),
      lineSpacing(itemList, "行間", 0, -500, 500, 0.01), speed(itemList, "表示速度", 0, 0, 100, 0.01),
      font(itemList, "フォント"), textColor(itemList, "文字色", 0xFFFFFF),
      shadowColor(itemList, "影・縁色", 0x000000),
      decoration(
          itemList, "文字装飾", 0,
          [] {
              // Static, so all instances share one list, built when the first is constructed.
              static const std::shared_ptr<OptionList> list = makeOptions(kName, kDecorations);
              return list;
          }(),
          0.0f, 0.4f),
      alignment(
          itemList, "文字揃え", 0,
          [] {
              static const std::shared_ptr<OptionList> list = makeOptions(kName, kAlignments);
              return list;
          }(),
          0.4f, 0.8f),
      bold(itemList, "B", false, 0.8f, 0.9f), italic(itemList, "I", false, 0.9f, 1.0f),
      text(itemList, "テキスト"), perCharacter(itemList, "文字毎に個別オブジェクト"),
      autoScroll(itemList, "自動スクロール"), onPath(itemList, "移動座標上に表示"),
      fitLength(itemList, "オブジェクトの長さを自動調節") {
    // These four must report their changes: itemEvent refits the length or rebuilds the setting
    // windows in answer.
    speed.notifyChange = 1;
    text.notifyChange = 1;
    perCharacter.notifyChange = 1;
    fitLength.notifyChange = 1;
    // Matches the per-character check being off at first; updateItemState switches it later.
    onPath.hidden = 1;
}

void TextInput::createResource() {
    createResourceInDefaultLanguage("Effect::TextInput::createResource");
}

void TextInput::shareResource(EffectBase& prototype) {
    // The items are this class's own: only the resource is shared.
    commonResource = static_cast<ScriptEffect&>(prototype).commonResource;
}

// The clamp keeps a stored value outside the table from reading past it: 9 selects the last row,
// 6.
const TextInput::Decoration& TextInput::decorationRow() const {
    return kDecorations[static_cast<std::size_t>(
        std::clamp(decoration.value, 0, int32_t(kDecorations.size()) - 1))];
}

const TextInput::Alignment& TextInput::alignmentRow() const {
    return kAlignments[static_cast<std::size_t>(
        std::clamp(alignment.value, 0, int32_t(kAlignments.size()) - 1))];
}

// Returns byte offsets into the given text, in order and without overlap. In "a<?=1?>b" the whole
// snippet spans 1 to 7 and its script 3 to 5. An opening mark without a closing one ends the
// search, so the rest stays plain text.
std::vector<TextInput::Snippet> TextInput::findSnippets(std::string_view text) {
    std::vector<Snippet> found;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t open = text.find("<?", from);
        if (open == std::string_view::npos)
            break;
        // Starts behind the opening mark so that "<?>" cannot use its own question mark as part of
        // the closing one.
        const std::size_t close = text.find("?>", open + 2);
        if (close == std::string_view::npos)
            break;
        // The script may hold anything but NUL; a NUL fails this start, the next "<?" may match.
        if (text.substr(open + 2, close - open - 2).find('\0') != std::string_view::npos) {
            from = open + 1;
            continue;
        }
        found.push_back({open, close + 2, open + 2, close});
        from = close + 2;
    }
    return found;
}

// Runs one snippet and returns the message it produced. A failure is logged and gives an empty
// string, so the snippet disappears from the text while the frame goes on.
std::string TextInput::expandScript(Render::RenderVideoTarget* target, std::string_view script) {
    try {
        std::string run;
        // A leading "=" is short for printing a value: "=1+2" runs as "mes(1+2)".
        if (!script.empty() && script.front() == '=') {
            run = "mes(";
            run.append(script.substr(1));
            run += ")";
        } else {
            run = script;
        }
        std::shared_ptr<Plugin::ScriptPlugin> plugin =
            commonResource ? commonResource->scriptPlugin : nullptr;
        // Thrown inside the try block, so a missing plugin ends like a script error, with a
        // warning and an empty result.
        if (!plugin)
            throw std::runtime_error("not found script plugin.");
        // Declared before the instance so that it is destroyed after it, as the instance may refer
        // to it.
        Render::RenderVideoTarget none;
        std::unique_ptr<Plugin::ScriptPluginInstance> instance =
            plugin->createEffectInstance(*this, target != nullptr ? *target : none);
        instance->executeEffect(run);
        return instance->getMessage();
    } catch (const std::exception& exception) {
        System::Log::warn("Effect::TextInput::expandScript", "script exception: %s", exception.what());
        return {};
    }
}

std::string TextInput::expandText(Render::RenderVideoTarget* target) {
    std::string expanded;
    expandTextInto(target, expanded);
    return expanded;
}

void TextInput::expandTextInto(Render::RenderVideoTarget* target, std::string& expanded) {
    expanded.assign(text.text);
    // Searches the original text, not the growing result, so marks that a script prints are not
    // run as scripts themselves.
    const std::vector<Snippet> snippets = findSnippets(text.text);
    // If the same snippet appears twice, the first round fills both places; the second still runs
    // its script but normally finds nothing left to replace. The search resumes behind each
    // inserted result, so a result containing its own snippet cannot loop forever.
    for (const Snippet& snippet : snippets) {
        const std::string whole = text.text.substr(snippet.begin, snippet.end - snippet.begin);
        const std::string result =
            expandScript(target, std::string_view(text.text).substr(snippet.scriptBegin,
                                                                    snippet.scriptEnd - snippet.scriptBegin));
        // Every occurrence of the whole match, results included, as a replace-all does.
        for (std::size_t at = expanded.find(whole); at != std::string::npos;
             at = expanded.find(whole, at + result.size()))
            expanded.replace(at, whole.size(), result);
    }
}

Media::TextDraw::Input TextInput::layoutInput(Render::RenderVideoTarget* target, const std::string& drawn) {
    Media::TextDraw::Input input;
    fillInput(target, drawn, input);
    return input;
}

// With a target the items are read at its current time; without one their starting values are used
// and the time stays 0, which is what typingTime measures with.
void TextInput::fillInput(Render::RenderVideoTarget* target, std::string_view drawn,
                          Media::TextDraw::Input& input) {
    const Decoration& decorated = decorationRow();
    const Alignment& aligned = alignmentRow();
    input.text = drawn;
    const Render::RenderVideoTarget* context = target;
    input.color1 = rgba(textColor.getValue(context));
    // The plain style repeats the text colour, so a change of the shadow colour does not alter the
    // key and the kept picture is still used.
    input.color2 = decoration.value == 0 ? input.color1 : rgba(shadowColor.getValue(context));
    double time = 0;
    if (target != nullptr) {
        input.speed = speed.getValue(*target);
        input.lineSpacing = static_cast<float>(lineSpacing.getValue(*target));
        input.characterSpacing = static_cast<float>(characterSpacing.getValue(*target));
        input.size = static_cast<float>(size.getValue(*target));
        // Gives the seconds since the object's start. With start 60, time 75 and 30 frames a
        // second this is 15 / 30 = 0.5. A rate of 0 or less leaves it at 0.
        const Edit::Object* object = target->getObject();
        const int32_t rate = target->getSceneRate();
        if (rate > 0)
            time = (target->time - (object != nullptr ? object->start : 0)) * target->getSceneScale() / rate;
    } else {
        input.speed = speed.valueAt(0);
        input.lineSpacing = static_cast<float>(lineSpacing.valueAt(0));
        input.characterSpacing = static_cast<float>(characterSpacing.valueAt(0));
        input.size = static_cast<float>(size.valueAt(0));
    }
    // An index the font list does not know throws "invalid map<K, T> key".
    input.font.assign(EffectItemFontSelect::getFontList()->getOptionName(font.value));
    input.outlineRatio = decorated.outline;
    input.shadowFactor = decorated.shadow;
    input.roundedJoins = decorated.rounded;
    input.bold = bold.value;
    input.italic = italic.value;
    input.vertical = aligned.vertical;
    input.alignment = aligned.line;
    input.time = time;
}

// Exact comparison is intended, as the slightest difference needs a new picture. Outline, shadow,
// joins, direction and line alignment are covered by the two row numbers. Whatever else comes to
// shape the picture must be added here and to the key, or an outdated image would be returned.
bool TextInput::Key::matches(const Media::TextDraw::Input& input, double at, int32_t decorated,
                             int32_t aligned) const {
    return text == input.text && font == input.font && size == input.size &&
           characterSpacing == input.characterSpacing && lineSpacing == input.lineSpacing &&
           speed == input.speed && time == at && color1 == input.color1 && color2 == input.color2 &&
           decoration == decorated && alignment == aligned && bold == input.bold && italic == input.italic;
}

// Returns the kept picture on a match, otherwise draws and keeps a new one. The lock is not held
// while drawing, so two threads may draw at once; the one that finishes last is kept.
std::shared_ptr<Media::ResourceBuffer> TextInput::textImage(const Media::TextDraw::Input& input, bool timed) {
    // Text that does not depend on time gets 0, so all its frames share one key.
    const double time = timed ? input.time : 0;
    {
        std::lock_guard lock(lastMutex_);
        if (lastImage_ && lastKey_.matches(input, time, decoration.value, alignment.value))
            return lastImage_;
    }
    Key key;
    key.text = input.text;
    key.font = input.font;
    key.size = input.size;
    key.characterSpacing = input.characterSpacing;
    key.lineSpacing = input.lineSpacing;
    key.speed = input.speed;
    key.time = time;
    key.color1 = input.color1;
    key.color2 = input.color2;
    key.decoration = decoration.value;
    key.alignment = alignment.value;
    key.bold = input.bold;
    key.italic = input.italic;
    Media::TextDraw draw(input);
    // Computes the margins and block size read just below, and has to run before the drawing.
    draw.processText(nullptr);
    const uint32_t width = side(draw.leftMargin + draw.blockWidth + draw.rightMargin);
    const uint32_t height = side(draw.topMargin + draw.blockHeight + draw.bottomMargin);
    if (width == 0 || height == 0)
        return nullptr;
    auto image = std::make_shared<Media::ResourceBuffer>(width, height);
    const float transparent[4] = {0, 0, 0, 0};
    // The glyphs leave gaps, so the whole image has to start out transparent.
    image->clear(transparent);
    draw.drawToResourceBuffer(*image);
    // Handed on shared: a later frame may hand it out again on another render thread.
    image->fenceWrites();
    ++draws;
    // Key and image are replaced under one lock, so a reader cannot pair the new key with the old
    // picture.
    std::lock_guard lock(lastMutex_);
    lastKey_ = std::move(key);
    lastImage_ = image;
    return image;
}

std::shared_ptr<Media::ResourceBuffer> TextInput::inputVideo(Render::RenderVideoTarget& target) {
    if (text.text.empty())
        return nullptr;
    // Kept per render thread: a text handed out again allocates nothing.
    thread_local std::string drawn;
    thread_local Media::TextDraw::Input input;
    expandTextInto(&target, drawn);
    fillInput(&target, drawn, input);
    if (perCharacter.value) {
        // The characters' filters may render other objects on this thread: a copy of its own.
        const std::string own(drawn);
        Media::TextDraw::Input ownInput = input;
        ownInput.text = own;
        outputCharacters(target, ownInput);
        return nullptr;
    }
    // Time changes the drawing only while characters appear or the text waits and clears.
    const bool timed = input.speed > 0 || drawn.find("<w") != std::string::npos ||
                       drawn.find("<c") != std::string::npos || drawn.find("<r") != std::string::npos;
    // The tag search may match ordinary text, which costs only a redraw at each new time. A missed
    // tag would freeze the text, because its time would be left out of the key.
    std::shared_ptr<Media::ResourceBuffer> image = textImage(input, timed);
    if (!image)
        return nullptr;
    const Alignment& aligned = alignmentRow();
    const uint32_t width = image->getWidth(), height = image->getHeight();
    target.drawParam.cx = width * aligned.anchorX;
    target.drawParam.cy = height * aligned.anchorY;
    if (!autoScroll.value)
        return image;
    const Edit::Object* object = target.getObject();
    const int32_t start = object != nullptr ? object->start : 0;
    const int32_t end = object != nullptr ? object->end : 0;
    // The share of the object's life that has passed. The end frame is included, hence the + 1:
    // from 0 to 99, frame 50 gives 0.5 and the last frame 0.99, so the share stays below 1 within
    // the object.
    const double share = double(target.frame - start) / (double(end) - start + 1);
    if (!aligned.vertical) {
        // Horizontal text loses rows from the top. A height of 200 and a share of 0.25 cut 50 rows
        // and keep 150, read from row 50. The signed 64-bit type keeps a negative cut negative
        // when compared with the unsigned height.
        const int64_t cut = roundHalfAway(height * share);
        if (cut >= height)
            return nullptr;
        if (cut <= 0)
            return image;
        const uint32_t kept = height - uint32_t(cut);
        // The crop goes into a new image because the kept one may be in use on another thread.
        auto scrolled = std::make_shared<Media::ResourceBuffer>(width, kept);
        scrolled->copyRegionFrom(*image, 0, uint32_t(cut), width, kept);
        // Based on the height that is left, replacing the value computed above from the full
        // image.
        target.drawParam.cy = kept * aligned.anchorY;
        return scrolled;
    }
    // Vertical text loses columns from the right, where its first line stands, so the copy always
    // begins at column 0.
    const int64_t cut = roundHalfAway(width * share);
    if (cut >= width)
        return nullptr;
    if (cut <= 0)
        return image;
    const uint32_t kept = width - uint32_t(cut);
    auto scrolled = std::make_shared<Media::ResourceBuffer>(kept, height);
    scrolled->copyRegionFrom(*image, 0, 0, kept, height);
    target.drawParam.cx = kept * aligned.anchorX;
    return scrolled;
}

// Draws all glyphs on one sheet, then cuts them out and sends each through the filters and the
// output as an object of its own. Without a path they stand where the layout puts them; with one
// they are spread along the object's movement.
void TextInput::outputCharacters(Render::RenderVideoTarget& target, const Media::TextDraw::Input& input) {
    Media::TextDraw draw(input);
    draw.processText(nullptr);
    // Set before the per-character copies are made, so that each of them carries the total count.
    target.num = draw.characterIndex;
    // Must be on before the drawing, which then fills the sheet of glyph cells sized below, not
    // the text block.
    draw.perCharacter = true;
    const uint32_t sheetWidth = side(float(draw.widestCellLine)), sheetHeight = side(float(draw.atlasHeight));
    if (sheetWidth == 0 || sheetHeight == 0)
        return;
    auto sheet = std::make_unique<Media::ResourceBuffer>(sheetWidth, sheetHeight);
    const float transparent[4] = {0, 0, 0, 0};
    sheet->clear(transparent);
    draw.drawToResourceBuffer(*sheet);
    // This is the size of the laid-out text, not of the sheet, since anchors and positions refer
    // to the text.
    const float width = float(side(draw.leftMargin + draw.blockWidth + draw.rightMargin));
    const float height = float(side(draw.topMargin + draw.blockHeight + draw.bottomMargin));
    const Alignment& aligned = alignmentRow();
    const int32_t rate = target.getSceneRate(), scale = std::max(target.getSceneScale(), 1);
    // Converts a character's appearance time to frames: 0.5 s at 30 a second gives 15. The scale
    // is at least 1, which rules out a division by zero.
    const auto delayOf = [&](float seconds) {
        return rate > 0 ? roundHalfAway(double(seconds) * rate / scale) : 0;
    };

    if (!onPath.value) {
        target.drawParam.cx = width * aligned.anchorX;
        target.drawParam.cy = height * aligned.anchorY;
        // Shifts the layout's top left origin to the anchor. For a width of 200, left alignment
        // gives 0, centred -100 and right -200.
        const float baseX = -(aligned.anchorX + 0.5f) * width, baseY = -(aligned.anchorY + 0.5f) * height;
        draw.splitCharacters(*sheet, [&](std::unique_ptr<Media::ResourceBuffer>& glyph, int32_t index,
                                         float time, float x, float y, float z) {
            // Each character starts from a fresh copy, so neither its offset nor its filters'
            // changes carry over to the next.
            Render::RenderVideoTarget copy = target;
            copy.index = index;
            copy.delay = delayOf(time);
            copy.drawParam.ox += baseX + x;
            copy.drawParam.oy += baseY + y;
            copy.drawParam.oz += z;
            // The copy inherited the values set for the whole block; the anchor is already part of
            // the character's position and must not count twice.
            copy.drawParam.cx = copy.drawParam.cy = copy.drawParam.cz = 0;
            std::shared_ptr<Media::ResourceBuffer> image =
                copy.applyFiltersFrom(std::move(glyph), nullptr, &target);
            copy.outputVideo(image);
        });
        target.subObjectMark = 1;
        target.outputAnchors(int32_t(width), int32_t(height));
        return;
    }

    const float length = aligned.vertical ? height : width;
    // Avoids dividing by a length near zero: with this divisor all shares come out close to 0, the
    // start of the path.
    const float along = length <= 1 ? 1000000.0f : length;
    const float cross =
        aligned.vertical ? -(aligned.anchorX + 0.5f) * width : -(aligned.anchorY + 0.5f) * height;
    const Edit::Object* object = target.getObject();
    const double start = object != nullptr ? object->start : 0, end = object != nullptr ? object->end : 0;
    // Finds where the object stands at share u of its life: from 0 to 100, a u of 0.25 samples
    // time 25. The time is changed on a copy, and frame and section time are set along with it so
    // that all three describe the same moment.
    const auto positionAt = [&](float u) {
        Render::RenderVideoTarget at = target;
        at.time = start + (end - start) * u;
        at.frame = static_cast<int32_t>(at.time);
        at.sectionTime = at.getSectionTimeAt(at.time);
        Render::DrawParam view;
        at.getOutputView(view);
        return std::array<float, 3>{view.ox, view.oy, view.oz};
    };
    draw.splitCharacters(*sheet, [&](std::unique_ptr<Media::ResourceBuffer>& glyph, int32_t index, float time,
                                     float x, float y, float z) {
        // u1 and u2 are the shares at the glyph's leading and trailing edge, d its distance across
        // the path. On a length of 200, a glyph 20 wide at x 50 gets 0.25 and 0.35. Edges beyond
        // the block are clamped to the ends of the path.
        float u1, u2, d;
        if (!aligned.vertical) {
            u1 = std::clamp(x / along, 0.0f, 1.0f);
            u2 = std::clamp((x + float(glyph->getWidth())) / along, 0.0f, 1.0f);
            d = y + cross;
        } else {
            u1 = std::clamp(y / along, 0.0f, 1.0f);
            u2 = std::clamp((y + float(glyph->getHeight())) / along, 0.0f, 1.0f);
            d = x + cross;
        }
        const std::array<float, 3> p1 = positionAt(u1), p2 = positionAt(u2);
        // These values stay when both edges fall on one point, as without movement: there is no
        // direction to follow, so the glyph is shifted but not turned.
        float offsetX = aligned.vertical ? d : 0, offsetY = aligned.vertical ? 0 : d, turn = 0;
        if (p2[0] != p1[0] || p2[1] != p1[1]) {
            // The direction comes from the line between the two edge positions, and the glyph is
            // pushed sideways by d at a right angle to it. An angle of 0 leaves the offset at (0,
            // d).
            const float theta = std::atan2(p2[1] - p1[1], p2[0] - p1[0]);
            if (!aligned.vertical) {
                offsetX = -std::sin(theta) * d;
                offsetY = std::cos(theta) * d;
                turn = theta;
            } else {
                // Vertical text counts as upright on a path along growing y. There theta is
                // 1.5707964, so the offset is (d, 0) and the turn 0.
                offsetX = std::sin(theta) * d;
                offsetY = -std::cos(theta) * d;
                turn = theta - 1.5707964f;
            }
        }
        Render::RenderVideoTarget copy = target;
        copy.index = index;
        copy.delay = delayOf(time);
        copy.drawParam.ox += p1[0] + offsetX;
        copy.drawParam.oy += p1[1] + offsetY;
        copy.drawParam.oz += p1[2] + z;
        // Converts radians to degrees: 1.5707964 becomes 90.
        copy.drawParam.rz += turn * 57.2957763671875f;
        copy.absolutePositionMark = 1;
        std::shared_ptr<Media::ResourceBuffer> image =
            copy.applyFiltersFrom(std::move(glyph), nullptr, &target);
        copy.outputVideo(image);
    });
    target.fixedSizeMark = 1;
    target.outputAnchors(0, 0);
}

// Builds a one-line name of at most 100 characters from the text. Only names that had to be
// altered are kept; itemEvent and the changed flag drop them when the text may be different.
void TextInput::writeDisplayName(std::string& out) {
    if (text.text.empty()) {
        EffectBase::writeDisplayName(out);
        return;
    }
    if (changed) {
        displayName_.clear();
        changed = false;
    }
    if (!displayName_.empty()) {
        out.assign(displayName_);
        return;
    }
    const std::string& value = text.text;
    // A cut equal to the text size means that nothing is cut off.
    std::size_t characters = 0, cut = value.size();
    bool control = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const auto c = static_cast<unsigned char>(value[i]);
        control = control || c < 32;
        // Records the byte at which character 101 begins, so no character is split: with
        // three-byte characters the cut is at 300.
        if (startsCharacter(c) && ++characters == 101 && cut == value.size())
            cut = i;
    }
    if (!control && characters <= 100) {
        out.assign(value);
        return;
    }
    std::string shown = value.substr(0, cut);
    std::string name;
    // Going byte by byte is enough, since all bytes of a multi-byte UTF-8 character are 128 or
    // more and are copied unchanged.
    for (char c : shown) {
        if (c == '\n')
            name += "\u23CE";
        else if (static_cast<unsigned char>(c) < 32)
            name += ' ';
        else
            name += c;
    }
    if (characters > 100)
        name += "...";
    displayName_ = std::move(name);
    out.assign(displayName_);
}

// Measures how long the text takes to appear. This needs one speed for the whole object, so a
// speed with another movement or an object with inner boundaries gives no result.
std::optional<double> TextInput::typingTime(const Edit::Object& object) {
    if (!fitLength.value || !EffectItemNumber::isDefaultMovement(speed.movement) ||
        !object.boundaries.empty())
        return std::nullopt;
    const std::string drawn = expandText(nullptr);
    Media::TextDraw draw(layoutInput(nullptr, drawn));
    draw.processText(nullptr);
    // Without typing or waiting there is no time to fit, and the object keeps its length.
    if (!(draw.elapsed > 0))
        return std::nullopt;
    return draw.elapsed;
}

// 2.5 s at a rate of 30 and a scale of 1 give 75 frames; a scale of 0 or less gives 0.
int32_t TextInput::lengthInFrames(double seconds, int32_t rate, int32_t scale) {
    return scale > 0 ? roundHalfAway(seconds * rate / scale) : 0;
}

// Passes the measured seconds to the installed setter, with the event kind so that it can tell
// which change led here. False means that the length was not touched.
bool TextInput::runLengthFitting(const EffectEvent& event) {
    if (event.object == nullptr)
        return false;
    const std::optional<double> seconds = typingTime(*event.object);
    if (!seconds || !lengthSetter())
        return false;
    lengthSetter()(event.scope, *event.object, *seconds, event.kind);
    return true;
}

bool TextInput::itemEvent(const EffectEvent& event) {
    switch (event.kind) {
    case EffectEvent::PluginEdit:
        displayName_.clear();
        return true;
    case EffectEvent::ItemChanged: {
        const auto* item = std::get_if<EffectItem*>(&event.payload);
        // This check decides which controls are hidden, so the windows are rebuilt; the name and
        // the length do not depend on it.
        if (item != nullptr && *item == &perCharacter) {
            rebuildSettingWindows(event.scope);
            return true;
        }
        // The changed item may be the text, so the kept name goes first, whether or not a new
        // length follows.
        displayName_.clear();
        return runLengthFitting(event);
    }
    case EffectEvent::StartMoved:
    // While fitting is on, moving either end of the object leads to a new fit.
    case EffectEvent::EndMoved:
        return runLengthFitting(event);
    case EffectEvent::FileDropped: {
        const auto* path = std::get_if<const std::string*>(&event.payload);
        std::string read;
        // The text is replaced only after a successful read, so a failure shows the error and
        // leaves the old text in place.
        if (path == nullptr || *path == nullptr || !System::File::readText(**path, read)) {
            Dialog::postError("%s", kReadFailed);
            return false;
        }
        text.text = std::move(read);
        displayName_.clear();
        return true;
    }
    default:
        return false;
    }
}

bool TextInput::canDropFile(const void*, const std::string& path) {
    return System::FileName::getExtension(path) == "txt";
}

// Exactly one of the two is shown: the path applies only to separate characters, and scrolling
// only to the single picture, as outputCharacters does not read it.
void TextInput::updateItemState() {
    onPath.hidden = perCharacter.value ? 0 : 1;
    autoScroll.hidden = perCharacter.value ? 1 : 0;
}

} // namespace Effect
