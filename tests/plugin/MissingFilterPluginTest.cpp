// A project whose object uses a filter plug-in, opened in a run where the plug-in is missing: the object
// is kept, draws as if the filter were not there and saves as it was read; opened again with the
// plug-in back, it filters again.

#include "edit/EditService.h"
#include "edit/model/Project.h"
#include "effect/UnknownEffect.h"
#include "effect/input/FigureLoad.h"
#include "plugin/ModuleService.h"
#include "plugin/filter/FilterPlugin.h"
#include "plugin/filter/FilterPluginEffect.h"
#include "tests/core/TempFolder.h"
#include "tests/render/RenderWorkerKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

namespace {

const std::string kFilterPlugins = TEST_FILTER_PLUGINS;
constexpr const char* kInvert = "試験反転"; // the filter of "filters.tvf2"

class MissingFilterPluginTest : public RenderKit::RenderModelTest {
protected:
    // Each run of the editor starts its own services.
    void SetUp() override {}
    void TearDown() override { stop(); }

    // One run: the trust list, the filter plug-ins found in `folder`, then the registry and the rest.
    void start(const std::string& folder) {
        trust_.emplace(appData_.path() + "/module.ini",
                       [](const Plugin::ModuleService::Question&) -> std::optional<int> { return 0; });
        filters_.emplace(folder);
        RenderModelTest::SetUp();
        running_ = true;
    }
    void stop() {
        if (!running_)
            return;
        RenderModelTest::TearDown();
        filters_.reset();
        trust_.reset();
        running_ = false;
    }
    Edit::Project& project() { return Edit::EditService::Get()->getProject(); }
    std::shared_ptr<Edit::Object> open(const std::string& path) {
        project().clear();
        project().loadProjectFile(path);
        scene_ = project().findScene(0);
        const auto& objects = scene_->getLayer(0).objects;
        return objects.size() == 1 ? objects.front() : nullptr;
    }
    static std::size_t differing(const std::vector<RenderKit::Pixel>& a,
                                 const std::vector<RenderKit::Pixel>& b) {
        std::size_t count = 0;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            for (int c = 0; c < 4; ++c) {
                if (std::abs(a[i][c] - b[i][c]) >= 0.02f) {
                    ++count;
                    break;
                }
            }
        }
        return count;
    }

    ::Test::TempFolder appData_;
    ::Test::TempFolder files_;
    ::Test::TempFolder noPlugins_;
    std::optional<Plugin::ModuleService> trust_;
    std::optional<System::Singleton<Plugin::FilterPluginService>::Holder> filters_;
    bool running_ = false;
};

TEST_F(MissingFilterPluginTest, AnObjectOfAMissingPluginIsKeptAndWorksWhenItReturns) {
    // With the plug-in: a figure, inverted.
    start(kFilterPlugins);
    std::shared_ptr<Edit::Object> object = scene_->createObject(Effect::FigureLoad::kName, 0, 0, 100);
    ASSERT_NE(object, nullptr);
    const std::vector<RenderKit::Pixel> plain = render();
    object->effects.push_back(Effect::EffectService::Get()->findEffect(kInvert).createEffect());
    const std::vector<RenderKit::Pixel> inverted = render();
    ASSERT_GT(differing(plain, inverted), 100u) << "the filter shows";
    const std::string first = files_ / "first.tvp2";
    project().saveProjectFile(first);
    const std::string written = ::Test::readBytes(first);
    ASSERT_NE(written.find(std::string("effect.name=") + kInvert + "\r\n"), std::string::npos);
    stop();

    // Without it: the object is there, draws its figure as if the filter were not, saves as it was read.
    start(noPlugins_.path());
    ASSERT_EQ(Effect::EffectService::Get()->findEffectIfAny(kInvert), nullptr);
    object = open(first);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->effects.size(), 3u);
    EXPECT_TRUE(Effect::UnknownEffect::isUnknown(*object->effects[2]));
    EXPECT_EQ(object->effects[2]->effectType, Effect::EffectBase::kFilter);
    expectFrame(render(), plain, "missing-plugin-passes-on");
    const std::string second = files_ / "second.tvp2";
    project().saveProjectFile(second);
    EXPECT_EQ(::Test::readBytes(second), written) << "the object's sections byte for byte";
    stop();

    // With the plug-in back: the saved copy filters again.
    start(kFilterPlugins);
    object = open(second);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->effects.size(), 3u);
    EXPECT_NE(std::dynamic_pointer_cast<Plugin::FilterPluginEffect>(object->effects[2]), nullptr);
    expectFrame(render(), inverted, "missing-plugin-returned");
}

} // namespace
