/*
 * Lays out and draws text that carries inline tags for colour, font, size, position, speed, waits
 * and page clears. A first processText() pass measures: it records each line's extent, baseline
 * and length and grows the block size and margins. Later passes reuse those records to align lines
 * and stop once the input time is passed. TextTagScanner finds tag bounds, processTag() applies
 * them, and processCharacter() lays out a glyph and draws it at the pen, or into an atlas cell
 * that splitCharacters() later copies out. Drawing tries colour glyphs, then cached images, then
 * plain outlines.
 */
#include "media/text/TextDraw.h"

#include "media/draw/ResourceService.h"
#include "media/gpu/GpuBuffer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace Media {

namespace {
// Guards the pointer only; the lookup itself runs outside the lock.
std::mutex presetColorMutex;
std::shared_ptr<const PresetColorLookup> presetColorLookup;
} // namespace

std::optional<Color::RGBA> findPresetColor(std::string_view name) {
    std::shared_ptr<const PresetColorLookup> lookup;
    {
        std::lock_guard lock(presetColorMutex);
        // The copy keeps the function alive during the call even if another thread installs a new
        // one, and lets the lookup call setPresetColorLookup() without a deadlock.
        lookup = presetColorLookup;
    }
    return lookup ? (*lookup)(name) : std::nullopt;
}

void setPresetColorLookup(PresetColorLookup lookup) {
    // An empty function is stored as null, after which no preset name is found.
    auto installed = lookup ? std::make_shared<const PresetColorLookup>(std::move(lookup)) : nullptr;
    std::lock_guard lock(presetColorMutex);
    presetColorLookup = std::move(installed);
}

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kDigits = "0123456789.";

// Reads the number at the start of the text and ignores what follows it: "1.2.3" gives 1.2. A lone
// "." does not convert, and infinite or overflowing values are refused.
template <class T> std::optional<T> toNumber(std::string_view text) {
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

bool isHexColor(std::string_view part) {
    return part.size() == 6 && std::all_of(part.begin(), part.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// A colour part: six hex digits or a preset name; anything else keeps `color`.
void applyColorPart(const std::optional<std::string_view>& part, Color::RGBA& color) {
    // An absent or empty part leaves the caller's colour, which processTag() sets to the input
    // colour beforehand.
    if (!part || part->empty())
        return;
    if (isHexColor(*part)) {
        color = Color::parseHex(*part);
        return;
    }
    if (auto preset = findPresetColor(*part))
        color = *preset;
}

int32_t ceilToInt(float value) {
    double rounded = std::ceil(double(value));
    // The negated test maps NaN, zero and negative sizes to 0; sizes too large for int32_t stop at
    // its maximum.
    if (!(rounded > 0))
        return 0;
    return rounded >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                  : int32_t(rounded);
}

// Clamps at the top only, which is enough for the cell sizes and offsets here, none of them
// negative.
int32_t addClamped(int32_t a, int32_t b) {
    int64_t sum = int64_t(a) + int64_t(b);
    return int32_t(std::min<int64_t>(sum, std::numeric_limits<int32_t>::max()));
}

// Cache keys compare these bits, so two sizes share an image only when their floats are bit for
// bit the same.
uint32_t floatBits(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

// Remembers one stretch, from low to found, known to hold no stop before found. Many tag starts
// ahead of the same stop then cost one scan rather than one each. The text must stay the same
// between calls. Without a stop the result is the text's size, not npos.
std::size_t TextTagScanner::NextStop::find(std::string_view text, std::size_t from) {
    if (low <= from && from <= found)
        return found;
    // A start before the known stretch needs scanning only up to low; beyond that the answer is
    // known already.
    std::size_t limit = (low <= found && from < low) ? low : text.size();
    std::size_t i = from;
    while (i < limit && stops.find(text[i]) == npos)
        ++i;
    if (i == limit && limit != text.size()) {
        // Nothing between `from` and the known stretch: its stop is the answer.
        low = from;
        return found;
    }
    low = from;
    found = i;
    return found;
}

// Returns the first position outside the set, which is `at` itself for an empty run and the text's
// size at the end.
std::size_t TextTagScanner::run(std::size_t at, std::string_view set) const {
    while (at < text_.size() && set.find(text_[at]) != npos)
        ++at;
    return at;
}

// One optional sign, then at least one digit or dot: "+12" ends at 3 and "+" alone gives npos. The
// digits' own form is checked later by toNumber().
std::size_t TextTagScanner::number(std::size_t at, std::string_view signs) const {
    if (at < text_.size() && signs.find(text_[at]) != npos)
        ++at;
    std::size_t end = run(at, kDigits);
    return end == at ? npos : end;
}

std::optional<TextTag> TextTagScanner::scan(std::size_t offset) {
    if (at(offset) != '<')
        return std::nullopt;
    // Skips the '<' and the letter that chooses the kind.
    std::size_t start = offset + 2;
    switch (at(offset + 1)) {
    case '#':
        return scanColor(start);
    case '@': {
        std::size_t end = close_.find(text_, start);
        if (at(end) != '>')
            return std::nullopt;
        TextTag tag{TextTag::Kind::Font, {}, end + 1};
        // An empty name is allowed; processTag() takes it as a return to the input font.
        tag.parts[0] = text_.substr(start, end - start);
        return tag;
    }
    case 's':
        return scanSize(start);
    case 'p':
        return scanPosition(start);
    case 'r':
        // The two flags say whether '*' may lead the number and whether the number may be missing.
        // So a rate tag may be bare but takes no '*', a wait needs its number, and a clear may
        // have either form.
        return scanNumberTag(TextTag::Kind::Rate, start, false, true);
    case 'w':
        return scanNumberTag(TextTag::Kind::Wait, start, true, false);
    case 'c':
        return scanNumberTag(TextTag::Kind::Clear, start, true, true);
    default:
        return std::nullopt;
    }
}

std::optional<TextTag> TextTagScanner::scanColor(std::size_t start) {
    TextTag tag{TextTag::Kind::Color, {}, 0};
    std::size_t end = commaOrClose_.find(text_, start);
    tag.parts[0] = text_.substr(start, end - start);
    if (at(end) == ',') {
        std::size_t second = end + 1;
        end = commaOrClose_.find(text_, second);
        tag.parts[1] = text_.substr(second, end - second);
    }
    // A second comma ends the second part too and fails here, so a tag with three colours stays
    // plain text.
    if (at(end) != '>')
        return std::nullopt;
    tag.end = end + 1;
    return tag;
}

std::optional<TextTag> TextTagScanner::scanNumberTag(TextTag::Kind kind, std::size_t start, bool star,
                                                     bool optional) {
    TextTag tag{kind, {}, 0};
    std::size_t end = number(start, star ? "*" : "");
    if (end == npos) {
        if (!optional)
            return std::nullopt;
        // Without a number the '>' must follow the letter directly.
        end = start;
    } else {
        tag.parts[0] = text_.substr(start, end - start);
    }
    if (at(end) != '>')
        return std::nullopt;
    tag.end = end + 1;
    return tag;
}

std::optional<TextTag> TextTagScanner::scanSize(std::size_t start) {
    TextTag first{TextTag::Kind::Size, {}, 0};
    // The size may be left out; the remaining parts are then tried right after the letter.
    std::size_t pos = number(start, "*+-");
    if (pos == npos)
        pos = start;
    else
        first.parts[0] = text_.substr(start, pos - start);
    // Each optional ",part" is tried taken before left out, the order a backtracking matcher uses;
    // every part is greedy and nothing inside one can give characters back.
    for (int taken = 7; taken >= 0; --taken) {
        TextTag tag = first;
        std::size_t p = pos;
        bool ok = true;
        for (int group = 1; group <= 3 && ok; ++group) {
            // Bits 4, 2 and 1 stand for name, style and outline width, so counting down from 7
            // tries the fullest form first. "s20,Name,2" fails at 7 and 6, where style takes an
            // empty run and '2' is left over, and matches at 5 as name and width. "s20,BI" matches
            // at 4, so BI is a font name there; style letters need "s20,,BI".
            if ((taken & (1 << (3 - group))) == 0)
                continue;
            if (at(p) != ',') {
                ok = false;
                break;
            }
            std::size_t from = p + 1;
            if (group == 1)
                p = commaOrClose_.find(text_, from);
            else if (group == 2)
                p = run(from, "BIS");
            else
                p = number(from, "");
            // Only number() gives npos; the other two may return an empty part, which is accepted.
            if (p == npos)
                ok = false;
            else
                tag.parts[group] = text_.substr(from, p - from);
        }
        if (ok && at(p) == '>') {
            tag.end = p + 1;
            return tag;
        }
    }
    return std::nullopt;
}

std::optional<TextTag> TextTagScanner::scanPosition(std::size_t start) {
    TextTag tag{TextTag::Kind::Position, {}, 0};
    // Without an x part the text is no tag, whatever follows.
    std::size_t pos = number(start, "+-");
    if (pos == npos || at(pos) != ',')
        return std::nullopt;
    tag.parts[0] = text_.substr(start, pos - start);
    std::size_t y = pos + 1;
    pos = number(y, "+-");
    if (pos == npos)
        return std::nullopt;
    tag.parts[1] = text_.substr(y, pos - y);
    if (at(pos) == ',') {
        std::size_t z = pos + 1;
        std::size_t end = number(z, "+-");
        // A third part that is no number, or is not followed by '>', leaves `pos` on its comma,
        // and the check below then rejects the whole tag.
        if (end != npos && at(end) == '>') {
            tag.parts[2] = text_.substr(z, end - z);
            tag.end = end + 1;
            return tag;
        }
    }
    if (at(pos) != '>')
        return std::nullopt;
    tag.end = pos + 1;
    return tag;
}

// The text ends at its first NUL. Scanner and input are cut at the same place, so the offsets they
// exchange agree.
TextDraw::TextDraw(const Input& input)
    : input_(input), scanner_(input_.text.substr(0, input_.text.find('\0'))) {
    input_.text = input_.text.substr(0, input_.text.find('\0'));
}

TextDraw::~TextDraw() = default;

void TextDraw::setFont(const std::string& name, float size, float width, bool bold, bool italic,
                       bool strike) {
    if (size > 1000.0f)
        size = 1000.0f;
    // The negated test also turns NaN into 1, as the one below turns it into no outline.
    if (!(size >= 1.0f))
        size = 1.0f;
    if (!(width > 0.0f))
        width = 0.0f;
    face.setFont(name, size, bold, italic, strike, input_.vertical);
    currentSize = size;
    outlineWidth = width;
    // The shadow lies down and to the right by a twentieth of the size, 2 pixels at size 40. With
    // an outline of 4 the margins are then 4 / 2 + 1 = 3 on the plain sides and 5 on the shadow's.
    shadowOffset = input_.shadowFactor > 0.0f ? 0.05f * size : 0.0f;
    outlineMargin = width * 0.5f + 1.0f;
    shadowMargin = outlineMargin + shadowOffset;
}

void TextDraw::setColor(const Color::RGBA& color1, const Color::RGBA& color2) {
    // The measuring pass has no target and needs no brushes. A drawing pass comes through here in
    // beginText(), before its first glyph, so the drawing methods can dereference both.
    if (target_ == nullptr)
        return;
    color1_ = color1;
    color2_ = color2;
    Color::RGBA shade = color2;
    if (input_.shadowFactor > 0.0f)
        shade.a *= input_.shadowFactor;
    // Both brushes are created together, so testing the first covers the second. The second
    // carries the outline colour, faded by the shadow factor when there is a shadow.
    if (brush1_) {
        brush1_->setColor(color1);
        brush2_->setColor(shade);
    } else {
        brush1_.emplace(color1);
        brush2_.emplace(shade);
    }
}

void TextDraw::beginText() {
    setFont(input_.font, input_.size, input_.size * input_.outlineRatio, input_.bold, input_.italic, false);
    setColor(input_.color1, input_.color2);
    // A speed of 20 gives 0.05 seconds a character; zero or less shows characters with no delay
    // between them.
    secondsPerCharacter_ = input_.speed > 0.0 ? 1.0 / input_.speed : 0.0;
    cursor_ = 0;
    fontName_ = input_.font;
    penX = penY = penZ = 0.0f;
    // Results of the measuring pass survive into later passes: block size, margins, line records
    // and the first visible character. The fields reset below are counted anew each time.
    if (!measured) {
        blockWidth = blockHeight = 0.0f;
        leftMargin = rightMargin = topMargin = bottomMargin = 0.0f;
        firstVisible_ = 0;
        lines.clear();
    }
    // Columns run from right to left. Measuring starts at 0 and goes negative, which gives the
    // block's width; drawing then starts from that width.
    if (input_.vertical)
        penX = measured ? blockWidth : 0.0f;
    waitCount_ = 0;
    characterIndex = 0;
    lineIndex_ = 0;
    elapsed = 0.0;
    atlasY_ = 0;
    widestCellLine = 0;
    atlasHeight = 0;
    characters.clear();
    strike_.pending = false;
}

void TextDraw::startLine() {
    // A recorded line already has the extent and baseline of its tallest font, so characters ahead
    // of a later size tag are drawn on the right baseline.
    if (lineIndex_ < lines.size()) {
        const LineRecord& line = lines[lineIndex_];
        lineExtent_ = line.extent;
        lineBaseline_ = line.baseline;
        lineStart_ = line.start;
        lineLength_ = line.length;
    } else {
        lineExtent_ = face.lineAdvance;
        lineBaseline_ = face.baseline;
        lineStart_ = 0.0f;
        lineLength_ = 0.0f;
    }
    float& pen = input_.vertical ? penY : penX;
    const float block = input_.vertical ? blockHeight : blockWidth;
    pen = lineStart_;
    // The length is 0 while measuring, so alignment applies in later passes only. Block 200,
    // length 120 and alignment 0.5 start the pen at 40.
    if (lineLength_ > 0.0f)
        pen = (block - lineLength_) * input_.alignment + lineStart_;
    charactersInLine_ = 0;
    lineCellWidth_ = 0;
    lineCellHeight_ = 0;
}

void TextDraw::endLine() {
    // Appends while measuring; later passes find the record and leave it. The pen along the line
    // is its length, so this must run before startLine() moves the pen.
    if (lineIndex_ >= lines.size())
        lines.push_back({lineExtent_, lineBaseline_, lineStart_, input_.vertical ? penY : penX});
    ++lineIndex_;
    widestCellLine = std::max(widestCellLine, lineCellWidth_);
    // The atlas holds one row of cells per line, as high as the tallest cell in it.
    atlasY_ = addClamped(atlasY_, lineCellHeight_);
    atlasHeight = std::max(atlasHeight, atlasY_);
}

void TextDraw::processText(RenderTargetDirect3D* target) {
    target_ = target;
    beginText();
    bool more = true;
    while (more) {
        more = processLine();
        endLine();
        if (input_.vertical) {
            // With columns 30 wide and spacing 5, measuring ends the first column at -30 and the
            // second at -65, so the block is 65 wide. In a drawing pass x starts from that width
            // and the maximum does not grow.
            float x = penX - lineExtent_;
            blockWidth = std::max(blockWidth, -x);
            penX = x - input_.lineSpacing;
        } else {
            float y = penY + lineExtent_;
            blockHeight = std::max(blockHeight, y);
            penY = y + input_.lineSpacing;
        }
        // A strike line does not run on into the next line.
        flushStrikeLine();
        // Only a drawing pass stops early. Measuring covers the whole text, so the block's size
        // does not depend on the time.
        if (measured && elapsed > input_.time)
            break;
    }
    measured = true;
}

// Decodes one UTF-8 character at the cursor, which must lie inside the text. Malformed input gives
// U+FFFD and consumes the lead byte alone, so the cursor still advances and the next byte is tried
// afresh.
uint32_t TextDraw::readCodePoint() {
    const std::string_view text = input_.text;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(cursor_++);
    if (lead < 0x80)
        return lead;
    // Counts the bytes after the lead. Stray continuation bytes and the leads C0 and C1 get 0 and
    // are refused.
    int length = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
    if (length == 0 || lead > 0xF4 || cursor_ + length > text.size())
        return 0xFFFD;
    // The mask keeps 5, 4 or 3 bits for 1, 2 or 3 following bytes. E3 81 82 starts with 3, becomes
    // 0xC1 and ends as U+3042.
    uint32_t point = lead & (0x3F >> length);
    for (int i = 0; i < length; ++i) {
        unsigned char next = byte(cursor_ + i);
        if ((next & 0xC0) != 0x80)
            return 0xFFFD;
        point = (point << 6) | (next & 0x3F);
    }
    static constexpr uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms by the smallest value for each length: E0 80 80 decodes to 0, below
    // 0x800.
    if (point < kSmallest[length] || point > 0x10FFFF)
        return 0xFFFD;
    cursor_ += length;
    return point;
}

// Returns true when a line feed ended the line and false at the end of the text, so text ending in
// a line feed gets one more, empty line.
bool TextDraw::processLine() {
    startLine();
    const std::string_view text = input_.text;
    while (cursor_ < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[cursor_]);
        if (c == '\n') {
            ++cursor_;
            return true;
        }
        if (c == '<') {
            // Text that only looks like a tag is drawn: the '<' as a character, the rest by the
            // following rounds.
            if (processTag())
                continue;
            ++cursor_;
            processCharacter('<');
            continue;
        }
        // Other control characters, tabs and carriage returns among them, take no space and no
        // time.
        if (c < 32) {
            ++cursor_;
            continue;
        }
        processCharacter(readCodePoint());
    }
    return false;
}

void TextDraw::growLine() {
    // A line only grows, and its baseline follows the font with the largest advance. In a drawing
    // pass the recorded extent is already that large.
    if (face.lineAdvance > lineExtent_) {
        lineExtent_ = face.lineAdvance;
        lineBaseline_ = face.baseline;
    }
}

bool TextDraw::processTag() {
    std::optional<TextTag> tag = scanner_.scan(cursor_);
    if (!tag)
        return false;
    const auto& parts = tag->parts;
    // Parts are converted before anything changes: a number that does not convert makes it text.
    std::array<std::optional<double>, 4> numbers;
    std::array<char, 4> signs{};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // In a size tag the first and last parts are numbers; the name and the style letters
        // between them stay text.
        bool numeric = tag->kind == TextTag::Kind::Position || tag->kind == TextTag::Kind::Rate ||
                       tag->kind == TextTag::Kind::Wait || tag->kind == TextTag::Kind::Clear ||
                       (tag->kind == TextTag::Kind::Size && (i == 0 || i == 3));
        if (!numeric || !parts[i])
            continue;
        std::string_view text = *parts[i];
        if (!text.empty() && std::string_view("*+-").find(text[0]) != npos) {
            signs[i] = text[0];
            text.remove_prefix(1);
        }
        numbers[i] = toNumber<double>(text);
        // Nothing has changed yet, so processLine() can show the tag as written.
        if (!numbers[i])
            return false;
    }
    cursor_ = tag->end;

    switch (tag->kind) {
    case TextTag::Kind::Color: {
        // A pending strike line is drawn with the brushes and outline width of the moment, so it
        // must go out before a tag changes them. The font and size cases flush for the same
        // reason.
        flushStrikeLine();
        Color::RGBA color1 = input_.color1;
        Color::RGBA color2 = input_.color2;
        applyColorPart(parts[0], color1);
        applyColorPart(parts[1], color2);
        setColor(color1, color2);
        break;
    }
    case TextTag::Kind::Font:
        flushStrikeLine();
        fontName_ = parts[0]->empty() ? input_.font : std::string(*parts[0]);
        // Size and outline width carry over, while bold and italic return to the input's values
        // and strike goes off.
        setFont(fontName_, currentSize, outlineWidth, input_.bold, input_.italic, false);
        growLine();
        break;
    case TextTag::Kind::Size: {
        flushStrikeLine();
        double size = input_.size;
        if (numbers[0]) {
            // At size 20, "*1.5" gives 30, "+4" gives 24 and a bare "16" gives 16. Without a
            // number the input size returns.
            switch (signs[0]) {
            case '*':
                size = currentSize * *numbers[0];
                break;
            case '+':
                size = currentSize + *numbers[0];
                break;
            case '-':
                size = currentSize - *numbers[0];
                break;
            default:
                size = *numbers[0];
            }
        }
        size = std::clamp(size, 1.0, 1000.0);
        // An empty or missing name keeps the font in use, unlike the font tag, where an empty name
        // restores the input font.
        if (parts[1] && !parts[1]->empty())
            fontName_ = std::string(*parts[1]);
        bool bold = input_.bold;
        bool italic = input_.italic;
        bool strike = false;
        // A style part replaces the styles as a set: "B" also turns italic off, and an empty part
        // turns all three off.
        if (parts[2]) {
            bold = parts[2]->find('B') != npos;
            italic = parts[2]->find('I') != npos;
            strike = parts[2]->find('S') != npos;
        }
        // An explicit outline width is capped at the clamped size. Otherwise the width comes from
        // the input size, not from the new one.
        double width = numbers[3] ? std::min(*numbers[3], size) : double(input_.outlineRatio) * input_.size;
        setFont(fontName_, float(size), float(width), bold, italic, strike);
        growLine();
        break;
    }
    case TextTag::Kind::Position: {
        flushStrikeLine();
        const auto place = [&](std::size_t i, float current) {
            float value = float(*numbers[i]);
            // A sign makes the value relative to the pen, so "-5" moves back by 5 and is no
            // absolute coordinate.
            return signs[i] == '+' ? current + value : signs[i] == '-' ? current - value : value;
        };
        float x = place(0, penX);
        float y = place(1, penY);
        if (numbers[2])
            penZ = place(2, penZ);
        penX = x;
        penY = y;
        break;
    }
    case TextTag::Kind::Rate: {
        double speed = numbers[0] ? *numbers[0] : input_.speed;
        secondsPerCharacter_ = speed > 0.0 ? 1.0 / speed : 0.0;
        break;
    }
    case TextTag::Kind::Wait:
    case TextTag::Kind::Clear:
        if (numbers[0]) {
            if (signs[0] == '*') {
                // "*" waits per character shown since the last such wait or page clear: w*0.5
                // after 4 characters adds 2 seconds. A plain wait leaves the count alone.
                elapsed += *numbers[0] * waitCount_;
                waitCount_ = 0;
            } else {
                elapsed += *numbers[0];
            }
        }
        if (tag->kind == TextTag::Kind::Clear)
            clearPage();
        break;
    }
    return true;
}

void TextDraw::clearPage() {
    waitCount_ = 0;
    // A clear that has come due by the input time hides everything before it. The measuring pass
    // settles this for the whole text, so a drawing pass can skip earlier pages from the start.
    if (!(elapsed > input_.time) && firstVisible_ < characterIndex)
        firstVisible_ = characterIndex;
    // The old line must be closed before startLine() puts the pen back, since the pen holds its
    // length.
    endLine();
    if (input_.vertical)
        penX = measured ? blockWidth : 0.0f;
    else
        penY = 0.0f;
    startLine();
    // Pages reuse the atlas from the top, as characters of one page only are drawn; atlasHeight
    // keeps the tallest page.
    atlasY_ = 0;
    // A line feed straight after the tag is swallowed, so the new page does not open with an empty
    // line.
    if (cursor_ < input_.text.size() && input_.text[cursor_] == '\n')
        ++cursor_;
}

void TextDraw::processCharacter(uint32_t codePoint) {
    float& pen = input_.vertical ? penY : penX;
    if (charactersInLine_ > 0)
        pen += input_.characterSpacing;
    // Runs for hidden characters as well, because pen, block and atlas cells must advance alike in
    // both passes.
    layoutGlyph(codePoint);
    if (target_ != nullptr && characterIndex >= firstVisible_ && !(elapsed > input_.time)) {
        if (!perCharacter) {
            drawGlyph(penX + leftMargin, penY + topMargin);
        } else {
            float ox = glyph.overhangLeft + outlineMargin;
            float oy = glyph.overhangTop + shadowMargin;
            // layoutGlyph() placed the glyph on the line's baseline, but a cell is only as large
            // as its own font needs. With a face baseline of 20 on a line baseline of 30, d = -10
            // takes the difference out again.
            float d = face.baseline - lineBaseline_;
            if (input_.vertical)
                ox += d + lineExtent_;
            else
                oy += d;
            // ox and oy are the pen's place inside the cell, so this gives the cell's centre in
            // block coordinates: a cell 40 wide with the pen at 100 and ox = 5 has its centre at
            // 115.
            characters.push_back({characterIndex, float(elapsed), cellX_, cellY_, cellWidth_, cellHeight_,
                                  float(cellWidth_) / 2 + penX - ox, float(cellHeight_) / 2 + penY - oy,
                                  penZ});
            drawGlyph(ox + float(cellX_), oy + float(cellY_));
        }
    }
    if (input_.vertical) {
        penY += glyph.advanceY;
        blockHeight = std::max(blockHeight, penY);
        blockWidth = std::max(blockWidth, lineExtent_ - penX);
    } else {
        penX += glyph.advanceX;
        blockWidth = std::max(blockWidth, penX);
        blockHeight = std::max(blockHeight, penY + lineExtent_);
    }
    // Time is added after drawing, so the first character shows at 0 and the recorded time is when
    // a character appears.
    elapsed += secondsPerCharacter_;
    ++charactersInLine_;
    ++characterIndex;
    ++waitCount_;
}

void TextDraw::layoutGlyph(uint32_t codePoint) {
    if (input_.vertical) {
        glyph.setGlyphVertical(face, codePoint);
        glyph.offsetX -= lineBaseline_;
    } else {
        glyph.setGlyph(face, codePoint);
        glyph.offsetY += lineBaseline_;
    }
    const float m1 = outlineMargin;
    const float m2 = shadowMargin;
    // Margins and line starts are fixed by the measuring pass; growing them while drawing would
    // shift glyphs within a buffer already sized.
    if (!measured) {
        if (input_.vertical) {
            if (glyph.topBearing + penY < 0.0f) {
                lineStart_ -= glyph.topBearing;
                penY -= glyph.topBearing;
            }
            topMargin = std::max(topMargin, m1 - glyph.topBearing - penY);
            bottomMargin = std::max(bottomMargin, m2 - glyph.bottomBearing);
            rightMargin = std::max(rightMargin, m2 + penX - glyph.rightBearing);
            leftMargin = std::max(leftMargin, m1 - glyph.leftBearing);
        } else {
            // Ink left of the block's edge pushes the line in instead of widening the margin: a
            // bearing of -3 at pen 0 moves line start and pen to 3. The vertical branch does the
            // same at a column's top.
            if (glyph.leftBearing + penX < 0.0f) {
                lineStart_ -= glyph.leftBearing;
                penX -= glyph.leftBearing;
            }
            leftMargin = std::max(leftMargin, m1 - glyph.leftBearing - penX);
            rightMargin = std::max(rightMargin, m2 - glyph.rightBearing);
            topMargin = std::max(topMargin, m1 - glyph.topBearing - penY);
            bottomMargin = std::max(bottomMargin, m2 - glyph.bottomBearing);
        }
    }
    // A cell has the outline margin on one side and the shadow margin on the other, beside the
    // glyph's advance and overhangs.
    const float around = m1 + m2;
    cellWidth_ = ceilToInt(glyph.overhangLeft + glyph.overhangRight + around +
                           (input_.vertical ? face.lineAdvance : glyph.advanceX));
    cellHeight_ = ceilToInt(glyph.overhangTop + glyph.overhangBottom + around +
                            (input_.vertical ? glyph.advanceY : face.lineAdvance));
    // Cells of a line stand side by side. The running width saturates, and splitCharacters()
    // passes over cells beyond the atlas.
    cellX_ = lineCellWidth_;
    cellY_ = atlasY_;
    lineCellWidth_ = addClamped(lineCellWidth_, cellWidth_);
    lineCellHeight_ = std::max(lineCellHeight_, cellHeight_);
}

void TextDraw::drawGlyph(float x, float y) {
    if (target_ == nullptr)
        return;
    const float originX = x + glyph.offsetX;
    const float originY = y + glyph.offsetY;
    // Colour glyphs keep their own colours: no outline, shadow or strike line.
    if (drawColorGlyph(originX, originY))
        return;
    const StrokeStyle* style = nullptr;
    if (input_.roundedJoins)
        style = Resource::ResourceService::Get()->strokeStyles.roundCap();
    if (!drawGlyphImages(originX, originY, style))
        drawGlyphOutline(originX, originY, style);

    // A strike line runs across neighbouring characters, so it is not drawn when each one has its
    // own cell.
    if (face.strikeThickness > 0.0f && !perCharacter) {
        StrikeLine line;
        line.pending = true;
        line.thickness = face.strikeThickness;
        if (input_.vertical) {
            // The column's middle, where the glyph is drawn (the pen plus the margins).
            line.position = x - lineExtent_ * 0.5f;
            line.start = y;
            line.end = y + glyph.advanceY;
        } else {
            line.position = originY - face.strikePosition;
            line.start = originX;
            line.end = originX + glyph.advanceX;
        }
        // Exact comparison works because glyphs on one line reach the same position by the same
        // sums. Spans 10 to 22 and 22 to 35 merge into 10 to 35, drawn as one stroke without caps
        // or overlapping shadows at the seam.
        if (strike_.pending && strike_.position == line.position && strike_.thickness == line.thickness) {
            strike_.start = std::min(strike_.start, line.start);
            strike_.end = std::max(strike_.end, line.end);
        } else {
            flushStrikeLine();
            strike_ = line;
        }
    }
}

std::shared_ptr<const Resource::GlyphImage> TextDraw::outlineImage(uint16_t glyphIndex,
                                                                   const Resource::GlyphCache::Placement& at,
                                                                   float strokeWidth,
                                                                   const StrokeStyle* style) {
    using Resource::GlyphImageKind;
    // A fill's key has width 0, so texts with different outline widths share one fill image.
    const bool stroke = strokeWidth > 0.0f;
    const Resource::GlyphKey key{face.id(),
                                 floatBits(face.size),
                                 stroke ? floatBits(strokeWidth) : 0,
                                 glyphIndex,
                                 at.phase,
                                 !stroke            ? GlyphImageKind::Fill
                                 : style != nullptr ? GlyphImageKind::RoundStroke
                                                    : GlyphImageKind::Stroke};
    return glyphCache->get(key, [&]() -> std::shared_ptr<const Resource::GlyphImage> {
        auto outline = face.glyphOutline(glyphIndex);
        // A glyph without an outline is kept as an image without pixels, so it is not looked up
        // again. A null from drawOutline() is not kept and sends the caller to the outline path.
        if (!outline)
            return std::make_shared<Resource::GlyphImage>();
        return Resource::GlyphCache::drawOutline(*outline, at, strokeWidth, style);
    });
}

void TextDraw::placeMask(const Resource::GlyphImage& image, const Resource::GlyphCache::Placement& at,
                         const SolidColorBrush& brush) {
    if (image.pixels)
        target_->drawMask(image.pixels.get(), at.x + image.left, at.y + image.top, brush);
}

bool TextDraw::drawGlyphImages(float originX, float originY, const StrokeStyle* style) {
    using Resource::GlyphCache;
    if (glyphCache == nullptr)
        return false;
    const bool shadow = shadowOffset > 0.0f;
    const bool stroke = outlineWidth > 0.0f;
    GlyphCache::Placement at, shadowAt;
    // Shadow and glyph may fall on different phases, so each has its own placement and its own
    // images.
    if (!GlyphCache::place(originX, originY, at) ||
        (shadow && !GlyphCache::place(originX + shadowOffset, originY + shadowOffset, shadowAt)))
        return false;
    // Every image first: a glyph with one too large to keep is drawn from its outline alone.
    std::shared_ptr<const Resource::GlyphImage> fill, outline, shadowFill, shadowOutline;
    if (!(fill = outlineImage(glyph.glyphIndex, at, 0.0f, nullptr)))
        return false;
    if (stroke && !(outline = outlineImage(glyph.glyphIndex, at, outlineWidth, style)))
        return false;
    if (shadow) {
        if (!(shadowFill = outlineImage(glyph.glyphIndex, shadowAt, 0.0f, nullptr)))
            return false;
        if (stroke && !(shadowOutline = outlineImage(glyph.glyphIndex, shadowAt, outlineWidth, style)))
            return false;
        // Painted from back to front. The second brush belongs to the shadow when there is one, so
        // the glyph's outline then takes the first.
        if (stroke)
            placeMask(*shadowOutline, shadowAt, *brush2_);
        placeMask(*shadowFill, shadowAt, *brush2_);
    }
    if (stroke)
        placeMask(*outline, at, shadow ? *brush1_ : *brush2_);
    placeMask(*fill, at, *brush1_);
    return true;
}

// The fallback without the cache, at the exact origin instead of a rounded one, with the same
// order and choice of brushes as drawGlyphImages().
void TextDraw::drawGlyphOutline(float originX, float originY, const StrokeStyle* style) {
    auto outline = face.glyphOutline(glyph.glyphIndex);
    if (!outline)
        return;
    if (shadowOffset > 0.0f)
        target_->drawGeometry(*outline, &*brush2_, originX + shadowOffset, originY + shadowOffset, &*brush2_,
                              outlineWidth, style);
    target_->drawGeometry(*outline, &*brush1_, originX, originY, shadowOffset > 0.0f ? &*brush1_ : &*brush2_,
                          outlineWidth, style);
}

// Returns true when the glyph is done with, even if it has no ink; false sends drawGlyph() on to
// the plain outline. Layers are tried before bitmaps.
bool TextDraw::drawColorGlyph(float originX, float originY) {
    using Resource::GlyphCache;
    GlyphCache::Placement at;
    const bool cached = glyphCache != nullptr && GlyphCache::place(originX, originY, at);
    if (face.getColorLayers(glyph.glyphIndex, layers_)) {
        // Layers may take the text colour: each is kept as a mask and tinted here.
        for (const Resource::ColorLayer& layer : layers_) {
            const SolidColorBrush* brush = &*brush1_;
            if (!layer.textColor) {
                Color::RGBA color{layer.r, layer.g, layer.b, layer.a};
                if (layerBrush_)
                    layerBrush_->setColor(color);
                else
                    layerBrush_.emplace(color);
                brush = &*layerBrush_;
            }
            if (cached) {
                // A layer whose mask is too large to keep falls through to its outline; the other
                // layers still use theirs.
                if (auto image = outlineImage(layer.glyph, at, 0.0f, nullptr)) {
                    placeMask(*image, at, *brush);
                    continue;
                }
            }
            if (auto outline = face.glyphOutline(layer.glyph))
                target_->drawGeometry(*outline, brush, originX, originY, nullptr, 0.0f, nullptr);
        }
        return true;
    }
    if (!face.hasColorImages())
        return false;
    const auto scaleOf = [&](const Resource::ColorBitmap& bitmap) {
        // Bitmaps come in fixed sizes: one made for 128 drawn at size 32 is scaled by 0.25.
        // Without a stated size it is drawn as it is.
        return bitmap.strikeSize > 0 ? currentSize / bitmap.strikeSize : 1.0;
    };
    if (cached) {
        const Resource::GlyphKey key{face.id(), floatBits(face.size),           0, glyph.glyphIndex,
                                     at.phase,  Resource::GlyphImageKind::Color};
        auto image = glyphCache->get(key, [&]() -> std::shared_ptr<const Resource::GlyphImage> {
            if (!face.getColorBitmap(glyph.glyphIndex, bitmap_)) {
                auto none = std::make_shared<Resource::GlyphImage>();
                // The mark is kept like an image, so the font is not asked again for a glyph that
                // has no bitmap.
                none->absent = true;
                return none;
            }
            return GlyphCache::drawColorBitmap(bitmap_, scaleOf(bitmap_), at);
        });
        if (image) {
            if (image->pixels)
                target_->drawImage(image->pixels.get(), at.x + image->left, at.y + image->top);
            // An image without pixels still counts as drawn unless it is marked absent. A null
            // image goes on to direct painting below.
            return !image->absent;
        }
    }
    if (!face.getColorBitmap(glyph.glyphIndex, bitmap_))
        return false;
    Resource::paintColorBitmap(target_->target().context(), bitmap_, scaleOf(bitmap_), originX, originY);
    return true;
}

void TextDraw::flushStrikeLine() {
    if (!strike_.pending || target_ == nullptr) {
        strike_.pending = false;
        return;
    }
    strike_.pending = false;
    // Both ends are drawn in by half the outline width: 10 to 50 with an outline of 4 becomes 12
    // to 48.
    const float half = outlineWidth * 0.5f;
    Point2F from, to;
    if (input_.vertical) {
        from = {strike_.position, strike_.start + half};
        to = {strike_.position, strike_.end - half};
    } else {
        // Across, the stored position is the line's edge, so half the thickness leads to its
        // centre. Down, it is the column's middle already.
        float y = strike_.position + strike_.thickness * 0.5f;
        from = {strike_.start + half, y};
        to = {strike_.end - half, y};
    }
    const StrokeStyle* style = nullptr;
    if (input_.roundedJoins)
        style = Resource::ResourceService::Get()->strokeStyles.roundCap();
    // A stroke spreads evenly about its path, so the wider line shows half the outline width on
    // each side of the inner one, which is drawn last.
    const float wide = outlineWidth + strike_.thickness;
    if (shadowOffset > 0.0f)
        drawStrikeLine(from, to, shadowOffset, wide, *brush2_, style);
    if (outlineWidth > 0.0f)
        drawStrikeLine(from, to, 0.0f, wide, *brush2_, style);
    drawStrikeLine(from, to, 0.0f, strike_.thickness, *brush1_, style);
}

void TextDraw::drawStrikeLine(Point2F from, Point2F to, float offset, float width,
                              const SolidColorBrush& brush, const StrokeStyle* style) {
    using Resource::GlyphCache;
    PathGeometry& line = strikePath_;
    GlyphCache::Placement at;
    if (glyphCache != nullptr && GlyphCache::place(from.x + offset, from.y + offset, at)) {
        // Kept like glyphs, by length, width and direction: the same text draws the same lines again.
        const bool vertical = input_.vertical;
        const float length = vertical ? to.y - from.y : to.x - from.x;
        // Face 0 sets these keys apart from glyph keys, and the size field holds the length. The
        // position is left out but for the phase, as the line is built from (0, 0) and placed
        // afterwards.
        const Resource::GlyphKey key{0,
                                     floatBits(length),
                                     floatBits(width),
                                     uint16_t(vertical),
                                     at.phase,
                                     style != nullptr ? Resource::GlyphImageKind::RoundLine
                                                      : Resource::GlyphImageKind::Line};
        auto image = glyphCache->get(key, [&] {
            line.clear();
            line.beginFigure({0.0f, 0.0f});
            line.addLine(vertical ? Point2F{0.0f, length} : Point2F{length, 0.0f});
            line.endFigure(false);
            return GlyphCache::drawOutline(line, at, width, style);
        });
        if (image) {
            placeMask(*image, at, brush);
            return;
        }
    }
    // Reached without a cache, too far out, or with a line too long to keep; the path then holds
    // the real end points.
    line.clear();
    line.beginFigure(from);
    line.addLine(to);
    line.endFigure(false);
    target_->drawGeometry(line, nullptr, offset, offset, &brush, width, style);
}

void TextDraw::drawToResourceBuffer(ResourceBuffer& buffer) {
    // The count comes from an earlier processText() pass, so measuring must run first; without
    // characters the buffer is left untouched.
    if (characterIndex == 0)
        return;
    RenderTargetDirect3D surface = buffer.getSurface();
    // target_ points to a local, so it must be null again on every way out, exceptions included.
    // The section is declared later and therefore ends before the pointer is cleared.
    struct Reset {
        RenderTargetDirect3D*& target;
        ~Reset() { target = nullptr; }
    } reset{target_};
    RenderTargetDirect3D::DrawSection section(surface);
    processText(&surface);
}

// Expects the atlas that the latest drawing pass filled with perCharacter set, since the records
// hold that pass's cells.
void TextDraw::splitCharacters(ResourceBuffer& atlas, CharacterCallback callback) {
    for (const CharacterRecord& record : characters) {
        // The sums use 64 bits because a saturated x plus a width would overflow int32_t. Empty
        // cells and cells reaching past the atlas are skipped without a callback.
        if (int64_t(record.x) + record.width > int64_t(atlas.getWidth()) ||
            int64_t(record.y) + record.height > int64_t(atlas.getHeight()) || record.width <= 0 ||
            record.height <= 0)
            continue;
        auto buffer = std::make_unique<ResourceBuffer>(uint32_t(record.width), uint32_t(record.height));
        buffer->copyRegionFrom(atlas, uint32_t(record.x), uint32_t(record.y), uint32_t(record.width),
                               uint32_t(record.height));
        // Records are in block coordinates; adding the margins gives positions in the full image,
        // the same shift processCharacter() uses when it draws the text whole.
        callback(buffer, record.index, record.time, record.centerX + leftMargin, record.centerY + topMargin,
                 record.z);
    }
}

} // namespace Media
