#pragma once

// "テキスト": the input of a text object. Its text, with inline tags and "<?...?>" script snippets
// (replaced by what they print), is laid out by the text drawing engine and drawn into one image, which
// may scroll away over the object's length; or every character becomes an object of its own that runs
// through the object's filters and output (normal mode, or placed along the object's path).
//
// While the evaluated values stay those of the last image (expanded text, font, size, spacing,
// colours, decoration, alignment, bold, italic and, while characters are still being typed, the
// time), the last image is handed out again: a static text is laid out and drawn once. Effects that
// write into it copy it first.
//
// Threads: inputVideo runs on the render workers (two at once on one instance in sub-renders; the last
// image is swapped under lastMutex_); getDisplayName and item events run on the main thread.

#include "effect/item/EffectItem.h"
#include "effect/item/EffectItemNumber.h"
#include "effect/script/ScriptEffect.h"
#include "media/text/TextDraw.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Effect {

class TextInput final : public BuiltinScriptEffect<TextInput> {
public:
    static constexpr const char* kName = "テキスト";
    static constexpr const char* kReadFailed = "ファイルの読み込みに失敗しました";

    struct Decoration {
        const char* name;
        float outline;
        float shadow;
        bool rounded;
    };
    struct Alignment {
        const char* name;
        float anchorX;
        float anchorY;
        float line;
        bool vertical;
    };
    static const std::array<Decoration, 7> kDecorations;
    static const std::array<Alignment, 18> kAlignments;

    // A snippet's whole match and its script, as offsets into the text.
    struct Snippet {
        std::size_t begin = 0, end = 0; // the whole "<?...?>"
        std::size_t scriptBegin = 0, scriptEnd = 0;
    };
    // The snippets as "<\?([^\x00]*?)\?>" finds them, left to right.
    static std::vector<Snippet> findSnippets(std::string_view text);

    // Fits an object's length to `seconds` inside the edit that carried the event of `eventKind`: records
    // the undo step unless the event moved the object's start or end (StartMoved, EndMoved: that edit
    // records its own), sets the length lengthInFrames(seconds, rate, scale) of its scene, from the start
    // for StartMoved, and raises the refresh flags. Installed by the edit side (main thread); without one
    // the length fitting changes nothing.
    using ObjectLengthSetter =
        std::function<void(Edit::EditScope* scope, Edit::Object& object, double seconds, int32_t eventKind)>;
    static void setObjectLengthSetter(ObjectLengthSetter setter);
    // seconds x rate / scale, rounded half away from zero.
    static int32_t lengthInFrames(double seconds, int32_t rate, int32_t scale);

    TextInput();

    std::shared_ptr<Media::ResourceBuffer> inputVideo(Render::RenderVideoTarget& target) override;
    void writeDisplayName(std::string& out) override;
    bool itemEvent(const EffectEvent& event) override;
    bool canDropFile(const void* unused, const std::string& path) override;
    void updateItemState() override;
    void createResource() override;
    void shareResource(EffectBase& prototype) override;

    // The text with every snippet replaced by what its script prints.
    std::string expandText(Render::RenderVideoTarget* target);
    void expandTextInto(Render::RenderVideoTarget* target, std::string& expanded);
    // What a snippet's script prints; empty with a warning when it fails.
    std::string expandScript(Render::RenderVideoTarget* target, std::string_view script);
    // The drawing input for the context (none: first key values and time 0); `text` is the text drawn.
    Media::TextDraw::Input layoutInput(Render::RenderVideoTarget* target, const std::string& text);
    // The same into `input`, whose strings keep their room; `text` must outlive its use.
    void fillInput(Render::RenderVideoTarget* target, std::string_view text, Media::TextDraw::Input& input);
    // The typing time in seconds the object's length fits, or nothing when the fitting does not apply
    // (off, "表示速度" moving, several sections, nothing typed over time).
    std::optional<double> typingTime(const Edit::Object& object);

    EffectItemNumber size;
    EffectItemNumber characterSpacing;
    EffectItemNumber lineSpacing;
    EffectItemNumber speed;
    EffectItemFontSelect font;
    EffectItemColor textColor;
    EffectItemColor shadowColor;
    EffectItemSelectButton decoration;
    EffectItemSelectButton alignment;
    EffectItemCheckButton bold;
    EffectItemCheckButton italic;
    EffectItemText text;
    EffectItemCheck perCharacter;
    EffectItemCheck autoScroll;
    EffectItemCheck onPath;
    EffectItemCheck fitLength;

    // Text images drawn so far (one handed out again is not counted).
    std::atomic<int> draws{0};

private:
    struct Key {
        std::string text;
        std::string font;
        float size = 0, characterSpacing = 0, lineSpacing = 0;
        double speed = 0, time = 0;
        Media::Color::RGBA color1, color2;
        int32_t decoration = 0, alignment = 0;
        bool bold = false, italic = false;
        bool matches(const Media::TextDraw::Input& input, double at, int32_t decorated,
                     int32_t aligned) const;
    };
    struct Drawn {
        std::shared_ptr<Media::ResourceBuffer> image;
        float anchorX = 0, anchorY = 0;
    };

    const Decoration& decorationRow() const;
    const Alignment& alignmentRow() const;
    // The whole text image for the input (the last one when nothing changed), or none.
    std::shared_ptr<Media::ResourceBuffer> textImage(const Media::TextDraw::Input& input, bool timed);
    void outputCharacters(Render::RenderVideoTarget& target, const Media::TextDraw::Input& input);
    bool runLengthFitting(const EffectEvent& event);

    std::mutex lastMutex_;
    Key lastKey_;
    std::shared_ptr<Media::ResourceBuffer> lastImage_;
    std::string displayName_; // cached short form; empty when not built
};

} // namespace Effect
