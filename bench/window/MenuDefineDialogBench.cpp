// The font menu arrangement dialog with 2,000 fonts (made here, labelled from 25 folders), in one run
// on SDL's offscreen driver (and on x11 when DISPLAY is set), each against a baseline timed in the
// same run:
// - from `show` to its first present (its loop's first turn), against the list dialog showing 2,000
//   plain rows of the same two texts (target: 1.5x);
// - regrouping the 2,000 lines by label (the lines scattered again before each turn), against
//   std::stable_sort of the same lines by their label's first-appearance index (target: 3x);
//   "repaint_us" is the median of the repaint that shows the regrouped lines, timed apart;
// - a repaint of the open list with nothing changed, with "allocs_per_paint", the C++ heap
//   allocations of one repaint after warm-up (target: 0), against the list dialog's repaint.
// Each reports the medians and 99th percentiles of both and the ratio of the medians.

#include "Latencies.h"
#include "MainWindowServices.h"
#include "dialog/frame/ListDialogs.h"
#include "dialog/setting/MenuDefineDialog.h"
#include "media/text/FontManager.h"
#include "tests/core/AllocationCount.h"
#include "window/control/ListViewControl.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFonts = 2000;
constexpr int kFolders = 25;

std::string fontName(int i) {
    return "Bench Font " + std::to_string(i * 7919 % kFonts);
}
std::string folderName(int i) {
    // Scattered: neighbouring fonts sit in different folders.
    return i % 3 == 0 ? std::string() : "Folder " + std::to_string(i * 31 % kFolders);
}

Media::FontTable makeFonts() {
    Media::FontTable table;
    for (int i = 0; i < kFonts; ++i) {
        const std::string name = fontName(i);
        Media::FontDefine& entry = table.try_emplace(name, name, i, true, Media::Font()).first->second;
        entry.label = folderName(i);
        entry.order = i;
    }
    return table;
}

// The plain list dialog with the same texts, in the same order.
void fillPlain(Dialog::ListViewDialog& dialog, Media::FontTable& table) {
    dialog.addColumn("項目(表示順)", 400);
    dialog.addColumn("ラベル", 240);
    for (Media::FontDefine* font : Media::FontManager::getFontList(table))
        dialog.rows.push_back({font->fontName, font->label});
}

// Runs `work` in the dialog's first loop turn, then ends it.
template <class Show>
void inDialog(Dialog::DialogTemplate& dialog, Show&& show, const std::function<void()>& work) {
    System::MainThread::post([&dialog, &work] {
        work();
        dialog.endDialog(0);
    });
    show();
}

void BM_FontMenuDialogToFirstPresent(benchmark::State& state, const char* driver) {
    Bench::MainWindowServices window(driver, 1280, 800, true);
    state.SetLabel(driver);
    Media::FontTable table = makeFonts();
    Bench::Latencies measured, baseline;
    for (auto _ : state) {
        Clock::time_point shown;
        {
            Dialog::FontMenuDialog dialog(&table);
            const auto start = Clock::now();
            inDialog(
                dialog, [&] { dialog.show(); }, [&] { shown = Clock::now(); });
            measured.add(shown - start);
        }
        {
            Dialog::ListViewDialog plain("一覧");
            fillPlain(plain, table);
            const auto start = Clock::now();
            inDialog(
                plain, [&] { plain.show(); }, [&] { shown = Clock::now(); });
            baseline.add(shown - start);
        }
    }
    Bench::report(state, measured, baseline);
}

void BM_RegroupByLabel(benchmark::State& state, const char* driver) {
    Bench::MainWindowServices window(driver, 1280, 800, true);
    state.SetLabel(driver);
    Media::FontTable table = makeFonts();
    Bench::Latencies measured, baseline, repaint;
    // The baseline's lines: a label and its first-appearance index.
    struct Line {
        std::string label;
        uint32_t group;
    };
    std::vector<Line> lines;
    {
        std::vector<std::string> seen;
        for (Media::FontDefine* font : Media::FontManager::getFontList(table)) {
            auto found = std::find(seen.begin(), seen.end(), font->label);
            if (found == seen.end())
                found = seen.insert(seen.end(), font->label);
            lines.push_back({font->label, static_cast<uint32_t>(found - seen.begin())});
        }
    }
    Dialog::FontMenuDialog dialog(&table);
    inDialog(
        dialog, [&] { dialog.show(); },
        [&] {
            Control::ListViewControl* view = dialog.list()->listView();
            if (view == nullptr) {
                state.SkipWithError("no list");
                return;
            }
            std::vector<uint32_t> scatter(kFonts);
            for (auto _ : state) {
                // Back to the opening order: the items in insertion order are the lines as they opened.
                for (int line = 0; line < kFonts; ++line) {
                    const auto* item = dialog.list()->items[static_cast<std::size_t>(line)].get();
                    scatter[static_cast<std::size_t>(line)] = static_cast<uint32_t>(view->findItem(item));
                }
                view->reorder(scatter);
                auto start = Clock::now();
                dialog.groupByLabel(false);
                measured.add(Clock::now() - start);
                start = Clock::now();
                view->procPaint();
                repaint.add(Clock::now() - start);

                std::vector<Line> copy = lines;
                start = Clock::now();
                std::stable_sort(copy.begin(), copy.end(),
                                 [](const Line& a, const Line& b) { return a.group < b.group; });
                baseline.add(Clock::now() - start);
                benchmark::DoNotOptimize(copy.data());
            }
        });
    Bench::report(state, measured, baseline);
    state.counters["repaint_us"] = repaint.percentile(0.5);
}

Control::ListViewControl* plainListView(Dialog::ListViewDialog& dialog) {
    Dialog::DialogTemplate& base = dialog;
    for (const auto& row : base.rows)
        if (auto* list = dynamic_cast<Dialog::DialogItemListViewBase*>(row.get()))
            return list->listView();
    return nullptr;
}

void BM_MenuListRepaintUnchanged(benchmark::State& state, const char* driver) {
    Bench::MainWindowServices window(driver, 1280, 800, true);
    state.SetLabel(driver);
    Media::FontTable table = makeFonts();
    Bench::Latencies measured, baseline;
    uint64_t allocations = 0;
    Dialog::FontMenuDialog dialog(&table);
    inDialog(
        dialog, [&] { dialog.show(); },
        [&] {
            Control::ListViewControl* view = dialog.list()->listView();
            // The plain list opens over it; both are painted in turn.
            Dialog::ListViewDialog plain("一覧");
            fillPlain(plain, table);
            inDialog(
                plain, [&] { plain.show(); },
                [&] {
                    Control::ListViewControl* plainView = plainListView(plain);
                    if (view == nullptr || plainView == nullptr) {
                        state.SkipWithError("no list");
                        return;
                    }
                    for (int i = 0; i < 4; ++i) {
                        view->procPaint();
                        plainView->procPaint();
                    }
                    for (auto _ : state) {
                        const uint64_t before = Test::allocationCount();
                        auto start = Clock::now();
                        view->procPaint();
                        const Clock::duration took = Clock::now() - start;
                        allocations += Test::allocationCount() - before;
                        measured.add(took);
                        start = Clock::now();
                        plainView->procPaint();
                        baseline.add(Clock::now() - start);
                    }
                });
        });
    Bench::report(state, measured, baseline);
    state.counters["allocs_per_paint"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

void registerAll(const char* driver, const std::string& suffix) {
    benchmark::RegisterBenchmark(("BM_FontMenuDialogToFirstPresent/" + suffix).c_str(),
                                 BM_FontMenuDialogToFirstPresent, driver)
        ->Iterations(20)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_RegroupByLabel/" + suffix).c_str(), BM_RegroupByLabel, driver)
        ->Iterations(100)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_MenuListRepaintUnchanged/" + suffix).c_str(),
                                 BM_MenuListRepaintUnchanged, driver)
        ->Iterations(300)
        ->UseRealTime();
}

const bool registered = Bench::registerPerDriver(registerAll);

} // namespace
