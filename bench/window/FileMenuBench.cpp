// The File menu's opening: the bar's refresh (WM_INITMENUPOPUP) with 100 recent and 100 backup entries,
// both numbered lists emptied and refilled from the histories, against formatting the same 200 labels
// ("&<n> <path>", "&" in the path doubled) in a plain loop into a kept vector. Both alternate in one run
// on SDL's offscreen driver; the target is a ratio within 2.

#include "MainWindowServices.h"
#include "Median.h"
#include "Targets.h"
#include "core/app/EventService.h"
#include "dialog/menu/MainMenus.h"
#include "edit/EditService.h"
#include "edit/undo/UndoService.h"
#include "effect/EffectService.h"
#include "window/popup/Shortcut.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bench::timeMicros;

void BM_OpenFileMenu(benchmark::State& state) {
    Bench::MainWindowServices services("offscreen", 1280, 720);
    System::Singleton<Event::EventService>::Holder events;
    System::Singleton<Window::Shortcut>::Holder shortcuts;
    System::Singleton<Effect::EffectService>::Holder effects;
    System::Singleton<Undo::UndoService>::Holder undo{std::make_shared<System::IniFile>()};
    System::Singleton<Edit::EditService>::Holder edit;
    Edit::EditService& service = *Edit::EditService::Get();
    // Paths of a typical depth, a few with an "&".
    std::vector<std::string> recent, backups;
    for (int i = 99; i >= 0; --i) {
        const std::string n = std::to_string(i);
        recent.push_back("/home/user/Videos/projects/" + std::string(i % 10 == 0 ? "a&b " : "") + "film " +
                         n + ".tvp2");
        backups.push_back("/home/user/.local/share/tavrin2/Backup/film " + n + "_20261217_0312" + n +
                          ".tvp2");
    }
    for (const std::string& path : recent)
        service.getProjectHistory().push(path);
    for (const std::string& path : backups)
        service.getBackupHistory().push(path);
    Menu::MainMenus menus(*Window::WindowService::Get(), service, *Undo::UndoService::Get(), nullptr, nullptr,
                          nullptr);
    menus.build();
    Window::WindowMenuManager& bar = *Window::WindowService::Get();

    std::vector<std::string> formatted(200);
    const auto plain = [&] {
        std::size_t k = 0;
        for (const auto* list :
             {&service.getProjectHistory().getList(), &service.getBackupHistory().getList()}) {
            int number = 1;
            for (const std::string& path : *list) {
                std::string& out = formatted[k++];
                out.assign(1, '&').append(std::to_string(number++)).append(1, ' ');
                for (const char c : path) {
                    out.push_back(c);
                    if (c == '&')
                        out.push_back('&');
                }
            }
        }
        benchmark::DoNotOptimize(formatted.data());
    };
    std::vector<double> measured, baseline;
    for (auto _ : state) {
        measured.push_back(timeMicros([&] { bar.initMenuPopup(); }));
        baseline.push_back(timeMicros(plain));
    }
    const Window::MenuHandle& file = *bar.getMenu(0).menu();
    std::size_t shown = 0;
    for (const Window::MenuItem& item : file.items())
        if (item.subMenu)
            shown += item.subMenu->size();
    const double median = Bench::median(measured), base = Bench::median(baseline);
    state.counters["entries"] = static_cast<double>(shown);
    state.counters["median_us"] = median;
    state.counters["baseline_median_us"] = base;
    Bench::checkAtMost(state, "ratio", base > 0 ? median / base : 0, 2);
}
BENCHMARK(BM_OpenFileMenu)->Iterations(200)->Unit(benchmark::kMicrosecond);

} // namespace
