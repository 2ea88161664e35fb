/*
 * Checks an effect base class through a small concrete effect that owns two items and records the
 * events it receives. The tests change item values and flags, then read back what copying, event
 * sending and the inherited default methods did. Expected failures are compared by their whole
 * text, including the [Place] part naming the method that threw. The last test also writes a
 * language file and holds a translate service for one block, so the same names are read both with
 * and without a translation.
 */
#include "effect/EffectBase.h"

#include "core/text/TranslateService.h"
#include "effect/anchor/AnchorEvent.h"
#include "effect/output/RenderTarget.h"
#include "media/gpu/GpuBuffer.h"
#include "tests/core/FreshAppData.h"
#include "tests/core/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

using namespace Effect;

namespace {

class SmallEffect : public EffectBase {
public:
    // Used again below as a key and section name in the language file and as the name of the
    // select list, so all of them must match.
    static constexpr const char* kName = "小さな効果";
    explicit SmallEffect(const char* effectName = kName) : EffectBase(effectName, kFilter, kVideo) {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<SmallEffect>(); }
    // Stores a copy of the event, so a test can inspect it after the sending call has returned.
    bool itemEvent(const EffectEvent& event) override {
        events.push_back(event);
        return true;
    }

    EffectItemCheck check{itemList, "check"};
    // A fresh effect reads 1 here; the copy test uses 7 so that a copied value differs from the
    // starting one.
    EffectItemInteger integer{itemList, "integer", 1, 0, 9};
    std::vector<EffectEvent> events;
};

// Same items, another kind.
class OtherEffect : public SmallEffect {
public:
    // The name alone differs from the parent's, so a refused copy between the two can't be blamed
    // on the item count.
    OtherEffect() : SmallEffect("別の効果") {}
    std::shared_ptr<EffectBase> newInstance() override { return std::make_shared<OtherEffect>(); }
};

TEST(EffectBase, IdentityAndIdsAreFixedAtConstruction) {
    SmallEffect first;
    auto second = std::make_unique<SmallEffect>();
    // Saved before reset() destroys the effect. Ids are compared relative to the first, since
    // other tests may have made effects earlier: n, n + 1, then n + 2 although the second is gone.
    const int64_t secondId = second->id;
    second.reset();
    SmallEffect third;
    EXPECT_EQ(secondId, first.id + 1);
    EXPECT_EQ(third.id, secondId + 1); // ids are never reused
    EXPECT_EQ(first.objectType, EffectBase::kVideo);
    EXPECT_STREQ(first.category, "");
    EXPECT_FALSE(first.filterObject || first.disable || first.hide || first.lock || first.changed);
    EXPECT_EQ(first.itemList.size(), 2u);
    EXPECT_EQ(first.getDisplayName(), SmallEffect::kName); // no language is active
}

TEST(EffectBase, SetItemDataCopiesValuesAndHiddenFlagsOnly) {
    SmallEffect target, source;
    source.check.value = true;
    source.integer.value = 7;
    source.integer.hidden = 1;
    // Set on the source so that a copy which wrongly took these flags along would show in the
    // target.
    source.disable = source.lock = true;
    target.setItemData(source);
    EXPECT_TRUE(target.check.value);
    EXPECT_EQ(target.integer.value, 7);
    EXPECT_EQ(target.integer.hidden, 1);
    EXPECT_FALSE(target.disable || target.lock);

    struct Case {
        std::function<void(SmallEffect&)> arrange;
        const char* message;
    };
    OtherEffect other;
    const Case cases[] = {
        {[&other](SmallEffect& t) { t.setItemData(other); }, "different effect."},
        {[](SmallEffect& t) {
             // Same effect name but three items against two: the extra item adds itself to this
             // effect's list, so the name matches and the count is what differs.
             SmallEffect longer;
             EffectItemString extra(longer.itemList, "extra");
             t.setItemData(longer);
         },
         "different number of items."},
    };
    for (const Case& c : cases) {
        SmallEffect fresh;
        try {
            c.arrange(fresh);
            ADD_FAILURE() << c.message;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string(c.message) + "\n\n[Place]\nEffect::EffectBase::setItemData()");
        }
        EXPECT_FALSE(fresh.check.value);
        EXPECT_EQ(fresh.integer.value, 1);
    }
}

TEST(EffectBase, ItemChangeEventsGoOnlyForNotifyingItems) {
    auto effect = std::make_shared<SmallEffect>();
    effect->sendItemChangeEvent(nullptr, nullptr, effect, effect->check);
    EXPECT_TRUE(effect->events.empty());
    // The check item above kept its default and produced no event; setting this flag is what lets
    // the integer item's change through.
    effect->integer.notifyChange = 1;
    effect->sendItemChangeEvent(nullptr, nullptr, effect, effect->integer);
    // ASSERT rather than EXPECT, because the next line indexes the vector and must not run when it
    // is empty.
    ASSERT_EQ(effect->events.size(), 1u);
    const EffectEvent& event = effect->events[0];
    EXPECT_EQ(event.kind, EffectEvent::ItemChanged);
    EXPECT_EQ(event.effect, effect);
    // The payload points at the effect's own item, not at a copy. std::get throws if the variant
    // holds another type.
    EXPECT_EQ(std::get<EffectItem*>(event.payload), &effect->integer);
    // The recorded event holds the effect: drop it, or the two keep each other alive.
    effect->events.clear();
}

TEST(EffectBase, DefaultSlotsAnswerOrNameWhatIsMissing) {
    SmallEffect effect;
    Render::RenderVideoTarget video;
    Anchor::AnchorEvent anchor;
    double time = 0;
    struct Case {
        const char* place;
        std::function<void()> call;
    };
    const Case throwing[] = {
        {"inputVideo", [&] { effect.inputVideo(video); }},
        {"getOutputView", [&] { effect.getOutputView(video); }},
        {"filterVideo", [&] { effect.filterVideo(video, nullptr); }},
        {"getLayerRange", [&] { effect.getLayerRange(); }},
        {"getWaveformPosition", [&] { effect.getWaveformPosition(video); }},
        {"getReferenceSceneTime", [&] { effect.getReferenceSceneTime(1, 2, time); }},
        {"anchorEvent", [&] { effect.anchorEvent(anchor); }},
    };
    for (const Case& c : throwing) {
        try {
            c.call();
            ADD_FAILURE() << c.place;
        } catch (const std::runtime_error& e) {
            // The place is built from the method name: "inputVideo" must give a text ending in
            // "Effect::EffectBase::inputVideo()".
            EXPECT_EQ(std::string(e.what()),
                      std::string("not implement.\n\n[Place]\nEffect::EffectBase::") + c.place + "()");
        }
    }
    EXPECT_EQ(effect.getDefaultInputEffect(), nullptr);
    EXPECT_EQ(effect.getAudioTrackInfo(1), 0);
    EXPECT_EQ(effect.getWaveform(), nullptr);
    EXPECT_FALSE(effect.isReferenceScene(0));
    EXPECT_FALSE(effect.canDropFile(nullptr, "/tmp/a.png"));
    // The qualified call skips the override in SmallEffect, which would record the event and
    // return true.
    EXPECT_FALSE(effect.EffectBase::itemEvent(EffectEvent{}));
    EXPECT_NO_THROW(effect.preInputVideo(video));
    EXPECT_NO_THROW(effect.drawAnchor(video, 10, 10));
}

class TranslatedNames : public ::Test::FreshAppData {};

TEST_F(TranslatedNames, FollowTheActiveLanguageButFilesKeepTheBuiltInNames) {
    std::filesystem::create_directories(appData() + "/Language");
    ::Test::writeBytes(appData() + "/Language/en.tvl2",
                       "[Effect]\n小さな効果=Small effect\n二=two (shared)\n[小さな効果]\n五=five\n");
    // The language file and this state are both ready before the service is constructed from the
    // state below.
    auto state = std::make_shared<System::IniFile>();
    state->getValue("Translate", "Language").text = "en";
    // The list carries the effect's name, which is also a section in the language file. So 五 is
    // found there as "five", while 二 is missing from that section and comes from [Effect] as "two
    // (shared)".
    auto list = EffectItemSelect::SharedList::create(SmallEffect::kName);
    list->addItem(2, "二");
    list->addItem(5, "五");
    SmallEffect effect;
    EffectItemSelect select(effect.itemList, "s", 5, list);
    {
        // Translation lasts as long as this holder; the checks after the block see the built-in
        // names again.
        System::Singleton<Translate::TranslateService>::Holder service(state);
        ASSERT_TRUE(Translate::isActive());
        EXPECT_EQ(effect.getDisplayName(), "Small effect");
        EXPECT_EQ(list->getName(5), "five");
        EXPECT_EQ(list->getName(2), "two (shared)");
        // The item's text form stays untranslated, so a saved value doesn't depend on the language
        // in use.
        EXPECT_EQ(select.toString(), "五");
    }
    EXPECT_EQ(effect.getDisplayName(), SmallEffect::kName);
    EXPECT_EQ(list->getName(5), "五");
}

} // namespace
