// "テキスト" with the real text drawing engine and video render worker: display names, the decoration
// and alignment tables as handed to the drawing, snippets through the Lua runtime, scrolling,
// a static text drawn once, length fitting, and one object per character (normal and path mode).

#include "effect/input/TextInput.h"
#include "effect/filter/distortion/QuakeFilter.h"

#include "edit/EditScope.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectDefine.h"
#include "effect/output/RenderTarget.h"
#include "script/LuaScriptService.h"
#include "tests/core/LogCapture.h"
#include "tests/core/TempFolder.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Records what every (sub-)object it filters carries, and passes the image on.
class RecordFilter : public Effect::EffectBase {
public:
    static constexpr const char* kName = "試験記録";
    RecordFilter() : EffectBase(kName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<RecordFilter>(); }
    std::shared_ptr<Media::ResourceBuffer>
    filterVideo(Render::RenderVideoTarget& target, std::shared_ptr<Media::ResourceBuffer> image) override {
        seen.push_back({target.index, target.delay, target.drawParam.ox, target.drawParam.oy,
                        target.drawParam.rz, target.absolutePositionMark, image ? image->getWidth() : 0});
        return image;
    }
    struct Seen {
        int32_t index, delay;
        float ox, oy, rz;
        uint8_t absolute;
        uint32_t width;
    };
    std::vector<Seen> seen; // object thread; read after the frame
};

class TextInputTest : public RenderKit::RenderVideoWorkerTest {
protected:
    void SetUp() override {
        RenderVideoWorkerTest::SetUp();
        scene_->videoRate = 30;
        scene_->videoScale = 1;
    }
    std::shared_ptr<Effect::TextInput> makeText(const std::string& value = "Ag") {
        auto input = std::dynamic_pointer_cast<Effect::TextInput>(
            Effect::EffectService::Get()->findEffect(Effect::TextInput::kName).createEffect());
        input->text.text = value;
        input->font.value = Effect::EffectItemFontSelect::getFontList()->getValue("DejaVu Sans");
        return input;
    }
    // A text object on layer 0 over frames 0 .. 99 drawn through "標準描画", with a recording filter.
    std::pair<std::shared_ptr<Edit::Object>, std::shared_ptr<RecordFilter>>
    addText(std::shared_ptr<Effect::TextInput> input) {
        auto object = scene_->createEmptyObject(0, 0, 99);
        object->effects.push_back(input);
        object->effects.push_back(
            Effect::EffectService::Get()->findEffect(Effect::VideoOutput::kName).createEffect());
        auto record = std::make_shared<RecordFilter>();
        object->effects.push_back(record);
        scene_->updateLayerObjectList();
        return {object, record};
    }
    Effect::VideoOutput& output(Edit::Object& object) {
        return static_cast<Effect::VideoOutput&>(*object.effects[1]);
    }
    Render::RenderVideoTarget contextAt(const std::shared_ptr<Edit::Object>& object, int32_t frame) {
        Render::RenderVideoTarget target;
        target.scene = scene_.get();
        target.object = object;
        target.frame = frame;
        target.time = frame;
        return target;
    }
};

TEST_F(TextInputTest, DisplayNamesAreShortAndOnOneLine) {
    const std::string hundredFifty(150, 'x');
    const struct {
        std::string text;
        std::string name;
    } cases[] = {
        {"", "テキスト"},
        {"Hello", "Hello"},
        {hundredFifty, std::string(100, 'x') + "..."},
        {"Hello\nWorld", "Hello\u23CEWorld"},
        {"a\tb", "a b"},
        {std::string(99, 'x') + "あい", std::string(99, 'x') + "あ..."},
    };
    auto input = makeText();
    for (const auto& c : cases) {
        input->text.text = c.text;
        input->changed = true;
        EXPECT_EQ(input->getDisplayName(), c.name) << c.text;
    }
    // The cached name stays until the text's change drops it.
    input->text.text = "a\nb";
    input->changed = true;
    EXPECT_EQ(input->getDisplayName(), "a\u23CEb");
    input->text.text = "c\nd";
    EXPECT_EQ(input->getDisplayName(), "a\u23CEb");
    Effect::EffectEvent changed{Effect::EffectEvent::ItemChanged};
    changed.payload = static_cast<Effect::EffectItem*>(&input->text);
    input->itemEvent(changed);
    EXPECT_EQ(input->getDisplayName(), "c\u23CEd");
}

TEST_F(TextInputTest, DecorationsAndAlignmentsReachTheDrawing) {
    auto input = makeText();
    input->textColor.red = 0;
    input->shadowColor.blue = 255;
    const struct {
        int32_t decoration;
        float outline, shadow;
        bool rounded, shadowIsText;
    } decorations[] = {
        {0, 0, 0, true, true},      {1, 0, 1, true, false},      {2, 0, 0.5f, true, false},
        {3, 0.15f, 0, true, false}, {5, 0.225f, 0, true, false}, {6, 0.075f, 0, false, false},
    };
    for (const auto& c : decorations) {
        input->decoration.value = c.decoration;
        const std::string text = input->text.text;
        const Media::TextDraw::Input drawn = input->layoutInput(nullptr, text);
        EXPECT_EQ(drawn.outlineRatio, c.outline) << c.decoration;
        EXPECT_EQ(drawn.shadowFactor, c.shadow) << c.decoration;
        EXPECT_EQ(drawn.roundedJoins, c.rounded) << c.decoration;
        EXPECT_EQ(drawn.color1, (Media::Color::RGBA{0, 1, 1, 1}));
        EXPECT_EQ(drawn.color2, c.shadowIsText ? drawn.color1 : (Media::Color::RGBA{0, 0, 1, 1}))
            << c.decoration;
    }
    input->alignment.value = 13; // "縦書 中央[中]"
    const std::string text = input->text.text;
    const Media::TextDraw::Input drawn = input->layoutInput(nullptr, text);
    EXPECT_TRUE(drawn.vertical);
    EXPECT_EQ(drawn.alignment, 0.5f);
    EXPECT_EQ(drawn.size, 40.0f);
    EXPECT_EQ(drawn.font, "DejaVu Sans");
}

TEST_F(TextInputTest, SnippetsPrintIntoTheTextAndFailingOnesBecomeEmpty) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view text;
        std::vector<std::pair<std::size_t, std::size_t>> scripts; // begin, end
    } found[] = {
        {"a<?x?>b<?y?>", {{3, 4}, {9, 10}}},
        {"<??>", {{2, 2}}},
        {"<?>", {}},
        {"<?a", {}},
        // A NUL fails the match that would cross it.
        {"<?a\0b?><?c?>"sv, {{9, 10}}},
    };
    for (const auto& c : found) {
        std::vector<std::pair<std::size_t, std::size_t>> got;
        for (const auto& snippet : Effect::TextInput::findSnippets(c.text))
            got.emplace_back(snippet.scriptBegin, snippet.scriptEnd);
        EXPECT_EQ(got, c.scripts) << c.text;
    }

    Plugin::LuaScriptService runtime;
    // Project text: the snippets run restricted, with no files or processes in reach.
    auto input =
        makeText("x=<?=1+2?>, <?syntax error?>; again <?=1+2?> <?mes(type(io) .. type(os) .. obj.frame)?>");
    input->commonResource->scriptPlugin = runtime.findScriptPlugin(nullptr);
    ::Test::LogCapture log;
    EXPECT_EQ(input->expandText(nullptr), "x=3, ; again 3 nilnil0");
    std::vector<std::string> warnings;
    for (const auto& entry : log.entries)
        if (entry.place == "Effect::TextInput::expandScript")
            warnings.push_back(entry.text);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("script exception: [string \"syntax error\"]:1:")) << warnings[0];
    // The rest of the text is drawn.
    Render::RenderVideoTarget target;
    EXPECT_TRUE(input->inputVideo(target));
}

TEST_F(TextInputTest, AStaticTextIsDrawnOnceAndAgainWhenAnItemChanges) {
    auto input = makeText("static");
    auto [object, record] = addText(input);
    std::shared_ptr<Media::ResourceBuffer> first;
    for (int frame = 0; frame < 10; ++frame) {
        Render::RenderVideoTarget target = contextAt(object, frame);
        auto image = input->inputVideo(target);
        ASSERT_TRUE(image);
        if (!first)
            first = image;
        EXPECT_EQ(image, first);
        // "左寄せ[上]": the position is the image's top-left corner.
        EXPECT_EQ(target.drawParam.cx, -0.5f * image->getWidth());
        EXPECT_EQ(target.drawParam.cy, -0.5f * image->getHeight());
    }
    EXPECT_EQ(input->draws, 1);
    input->bold.value = true;
    Render::RenderVideoTarget target = contextAt(object, 3);
    EXPECT_NE(input->inputVideo(target), first);
    EXPECT_EQ(input->draws, 2);
    // Typing: every frame until the last character shows.
    input->speed.setValue(10, 0);
    for (int frame = 0; frame < 3; ++frame) {
        Render::RenderVideoTarget typing = contextAt(object, frame);
        input->inputVideo(typing);
    }
    EXPECT_EQ(input->draws, 5);
}

TEST_F(TextInputTest, AScrollingTextLosesRowsOverTheObjectsLength) {
    auto input = makeText("1\n2\n3\n4\n5\n6\n7\n8\n9");
    input->size.setValue(40, 0);
    input->alignment.value = 4; // centred: the centre offset stays 0
    auto [object, record] = addText(input);
    input->autoScroll.value = true;
    Render::RenderVideoTarget still = contextAt(object, 0);
    input->autoScroll.value = false;
    const auto whole = input->inputVideo(still);
    input->autoScroll.value = true;
    ASSERT_TRUE(whole);
    const uint32_t height = whole->getHeight(), width = whole->getWidth();
    ASSERT_GT(height, 100u);
    for (int32_t frame : {0, 1, 37, 99}) {
        Render::RenderVideoTarget target = contextAt(object, frame);
        const auto image = input->inputVideo(target);
        const uint32_t cut = uint32_t(std::lround(height * frame / 100.0));
        ASSERT_TRUE(image) << frame;
        EXPECT_EQ(image->getWidth(), width);
        EXPECT_EQ(image->getHeight(), height - cut) << frame;
        if (frame == 37) {
            // The remaining rows are the text image's last ones.
            Media::ensureGpuContext();
            image->shaderResourceView();
            whole->shaderResourceView();
            const auto scrolled = Stack::readTexture(image->texture(), width, height - cut);
            const auto source = Stack::readTexture(whole->texture(), width, height);
            EXPECT_EQ(scrolled, std::vector(source.begin() + std::ptrdiff_t(cut) * width, source.end()));
        }
    }
    // Past the end nothing is left.
    Render::RenderVideoTarget after = contextAt(object, 100);
    EXPECT_FALSE(input->inputVideo(after));
}

TEST_F(TextInputTest, LengthFittingOnlyWithAFixedDisplaySpeed) {
    std::vector<double> fitted;
    Effect::TextInput::setObjectLengthSetter(
        [&](Edit::EditScope*, Edit::Object&, double seconds, int32_t) { fitted.push_back(seconds); });
    auto input = makeText("abcd");
    auto [object, record] = addText(input);
    input->fitLength.value = true;
    input->speed.setValue(2, 0); // two characters a second
    Effect::EffectEvent event{Effect::EffectEvent::EndMoved};
    event.object = object.get();
    EXPECT_TRUE(input->itemEvent(event));
    ASSERT_EQ(fitted.size(), 1u);
    EXPECT_NEAR(fitted[0], 2.0, 1e-6);
    EXPECT_EQ(Effect::TextInput::lengthInFrames(fitted[0], 30, 1), 60);

    input->speed.changeMovement(Effect::EffectService::Get()->findMovement("直線移動").movement.get(),
                                *object);
    EXPECT_FALSE(input->itemEvent(event));
    EXPECT_EQ(fitted.size(), 1u);
    Effect::TextInput::setObjectLengthSetter(nullptr);
}

// With the edit side installed, the fitting changes the object inside the edit that carried the event:
// an item change records an undo step of its own, the object's own end move does not.
TEST_F(TextInputTest, LengthFittingChangesTheObjectInTheCarryingEdit) {
    System::Singleton<Undo::UndoService>::Holder undoHolder(std::make_shared<System::IniFile>());
    Undo::UndoService& undo = *Undo::UndoService::Get();
    auto input = makeText("abcd");
    auto [object, record] = addText(input);
    input->fitLength.value = true;
    input->speed.setValue(2, 0); // two characters a second: 2 s, 60 frames
    for (int32_t kind : {Effect::EffectEvent::EndMoved, Effect::EffectEvent::ItemChanged}) {
        SCOPED_TRACE(kind);
        object->end = 9;
        undo.setModified(false);
        {
            Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
            Effect::EffectEvent event{kind, &scope, object.get(), input};
            if (kind == Effect::EffectEvent::ItemChanged)
                event.payload = static_cast<Effect::EffectItem*>(&input->text);
            EXPECT_TRUE(input->itemEvent(event));
            EXPECT_EQ(scope.object, object);
        }
        EXPECT_EQ(object->end - object->start + 1, 60);
        EXPECT_EQ(undo.isModified(), kind == Effect::EffectEvent::ItemChanged);
    }
    undo.undo();
    EXPECT_EQ(object->end, 9);
}

TEST_F(TextInputTest, APerCharacterSwitchRebuildsTheSettingWindows) {
    auto input = makeText("ab");
    auto [object, record] = addText(input);
    Edit::EditScope scope = Edit::EditService::Get()->beginEdit();
    Effect::EffectEvent event{Effect::EffectEvent::ItemChanged, &scope, object.get(), input};
    event.payload = static_cast<Effect::EffectItem*>(&input->perCharacter);
    EXPECT_TRUE(input->itemEvent(event));
    EXPECT_TRUE(scope.rebuildSetting);
    EXPECT_TRUE(scope.refreshTimeSetting);
    EXPECT_TRUE(scope.refreshColorSetting);
    EXPECT_TRUE(scope.refreshTextSetting);
}

TEST_F(TextInputTest, DroppedTextFilesAreRead) {
    ::Test::TempFolder folder;
    ::Test::writeBytes(folder / "a.txt", "dropped\ntext");
    auto input = makeText();
    const std::string good = folder / "a.txt", missing = folder / "none.txt";
    Effect::EffectEvent drop{Effect::EffectEvent::FileDropped};
    drop.payload = &good;
    EXPECT_TRUE(input->itemEvent(drop));
    EXPECT_EQ(input->text.text, "dropped\ntext");
    drop.payload = &missing;
    EXPECT_FALSE(input->itemEvent(drop));
    EXPECT_EQ(input->text.text, "dropped\ntext");
    EXPECT_TRUE(input->canDropFile(nullptr, "/x/A.TXT"));
    EXPECT_FALSE(input->canDropFile(nullptr, "/x/a.svg"));
}

// ---- one object per character

TEST_F(TextInputTest, CharactersAreObjectsWithTheirOwnIndexDelayAndPlace) {
    auto input = makeText("ABC");
    input->perCharacter.value = true;
    input->speed.setValue(10, 0); // a character every 0.1 s: 3 frames at 30 fps
    auto [object, record] = addText(input);
    render(30);
    ASSERT_EQ(record->seen.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(record->seen[i].index, i);
        EXPECT_EQ(record->seen[i].delay, 3 * i);
        EXPECT_EQ(record->seen[i].absolute, 0);
        if (i > 0)
            EXPECT_GT(record->seen[i].ox, record->seen[i - 1].ox);
    }
    // A text that measures nothing draws nothing.
    record->seen.clear();
    input->text.text = "<#ff0000>";
    render(30);
    EXPECT_TRUE(record->seen.empty());
}

// "振動" after a per-character text shakes each character its own way: its sub-object index enters the
// strengths' seed.
TEST_F(TextInputTest, CharactersShakeEachTheirOwnWay) {
    auto input = makeText("ABC");
    input->perCharacter.value = true;
    auto [object, record] = addText(input);
    render(30);
    const std::vector<RecordFilter::Seen> still = record->seen;
    ASSERT_EQ(still.size(), 3u);
    auto quake = std::dynamic_pointer_cast<Effect::QuakeFilter>(
        Effect::EffectService::Get()->findEffect(Effect::QuakeFilter::kName).createEffect());
    object->effects.insert(object->effects.begin() + 2, quake);
    record->seen.clear();
    render(30);
    ASSERT_EQ(record->seen.size(), 3u);
    std::vector<float> shifts;
    for (int i = 0; i < 3; ++i) {
        const Effect::QuakeSettings settings{10, 10, 0, 1, true, false};
        const std::array<float, 3> expected = Effect::quakeOffset(
            settings, 30, 1.0 / 30, Effect::quakeSeedWord(object->start, object->end, i, object->layerIndex));
        EXPECT_NEAR(record->seen[i].ox - still[i].ox, expected[0], 1e-3f) << i;
        EXPECT_NEAR(record->seen[i].oy - still[i].oy, expected[1], 1e-3f) << i;
        shifts.push_back(record->seen[i].ox - still[i].ox);
    }
    EXPECT_NE(shifts[0], shifts[1]);
    EXPECT_NE(shifts[1], shifts[2]);
}

TEST_F(TextInputTest, OnAPathCharactersFollowTheObjectsMovement) {
    auto input = makeText("ABC");
    input->perCharacter.value = true;
    input->onPath.value = true;
    auto [object, record] = addText(input);
    // A still path: every character on the position line, unturned.
    output(*object).x.setValue(10, 0);
    render(0);
    ASSERT_EQ(record->seen.size(), 3u);
    for (const auto& seen : record->seen) {
        EXPECT_EQ(seen.absolute, 1);
        EXPECT_FLOAT_EQ(seen.ox, 10);
        EXPECT_FLOAT_EQ(seen.rz, 0);
    }
    // From (0, 0) to (100, 100): turned by 45 degrees.
    record->seen.clear();
    Effect::MovementBase* linear = Effect::EffectService::Get()->findMovement("直線移動").movement.get();
    for (Effect::EffectItemNumber* item : {&output(*object).x, &output(*object).y}) {
        item->changeMovement(linear, *object);
        item->setValue(0, 0);
        item->setValue(1000, 1);
    }
    render(0);
    ASSERT_EQ(record->seen.size(), 3u);
    for (const auto& seen : record->seen)
        EXPECT_NEAR(seen.rz, 45, 1e-3);
}

} // namespace

// The items in display order with their kinds, the buttons' spans of their shared row (copies keep
// them), and the two option lists in full.
TEST_F(TextInputTest, ItemsRowSpansAndOptionListsFollowTheTables) {
    auto input = makeText();
    const struct {
        const char* name;
        uint8_t code;
        float left, right; // buttons only
    } items[] = {
        {"サイズ", Effect::EffectItem::Number, 0, 0},
        {"字間", Effect::EffectItem::Number, 0, 0},
        {"行間", Effect::EffectItem::Number, 0, 0},
        {"表示速度", Effect::EffectItem::Number, 0, 0},
        {"フォント", Effect::EffectItem::FontSelect, 0, 0},
        {"文字色", Effect::EffectItem::Color, 0, 0},
        {"影・縁色", Effect::EffectItem::Color, 0, 0},
        {"文字装飾", Effect::EffectItem::SelectButton, 0.0f, 0.4f},
        {"文字揃え", Effect::EffectItem::SelectButton, 0.4f, 0.8f},
        {"B", Effect::EffectItem::CheckButton, 0.8f, 0.9f},
        {"I", Effect::EffectItem::CheckButton, 0.9f, 1.0f},
        {"テキスト", Effect::EffectItem::Text, 0, 0},
        {"文字毎に個別オブジェクト", Effect::EffectItem::Check, 0, 0},
        {"自動スクロール", Effect::EffectItem::Check, 0, 0},
        {"移動座標上に表示", Effect::EffectItem::Check, 0, 0},
        {"オブジェクトの長さを自動調節", Effect::EffectItem::Check, 0, 0},
    };
    ASSERT_EQ(input->itemList.size(), std::size(items));
    for (std::size_t i = 0; i < std::size(items); ++i) {
        const Effect::EffectItem& item = *input->itemList[i];
        EXPECT_EQ(item.name, items[i].name) << i;
        EXPECT_EQ(item.typeCode, items[i].code) << items[i].name;
        std::unique_ptr<Effect::EffectItem> copy = item.clone();
        for (const Effect::EffectItem* which : {&item, static_cast<const Effect::EffectItem*>(copy.get())}) {
            float left = 0, right = 0;
            if (const auto* select = dynamic_cast<const Effect::EffectItemSelectButton*>(which)) {
                left = select->left;
                right = select->right;
            } else if (const auto* check = dynamic_cast<const Effect::EffectItemCheckButton*>(which)) {
                left = check->left;
                right = check->right;
            }
            EXPECT_EQ(left, items[i].left) << items[i].name;
            EXPECT_EQ(right, items[i].right) << items[i].name;
        }
    }
    // A button made without a span fills its row.
    Effect::EffectItem::OwnerList owner;
    Effect::EffectItemCheckButton plain(owner, "plain");
    EXPECT_EQ(plain.left, 0.0f);
    EXPECT_EQ(plain.right, 1.0f);

    const struct {
        const Effect::EffectItemSelectButton& item;
        std::size_t size;
        const char* first;
        const char* last;
    } lists[] = {
        {input->decoration, 7, "標準文字", "縁取り文字(角)"},
        {input->alignment, 18, "左寄せ[上]", "縦書 下寄[左]"},
    };
    for (const auto& c : lists) {
        const auto& options = c.item.list->items();
        ASSERT_EQ(options.size(), c.size) << c.item.name;
        EXPECT_EQ(options.begin()->first, 0);
        EXPECT_EQ(options.rbegin()->first, static_cast<int32_t>(c.size) - 1);
        EXPECT_STREQ(options.begin()->second, c.first);
        EXPECT_STREQ(options.rbegin()->second, c.last);
        EXPECT_EQ(c.item.value, 0);
    }
    // Both lists are shared by every instance.
    EXPECT_EQ(makeText()->alignment.list, input->alignment.list);
}
