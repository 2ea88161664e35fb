// The dialogs' list view with 5,000 rows of two columns, in one run on SDL's offscreen driver (and on
// x11 when DISPLAY is set), each against a baseline timed in the same run:
// - scrolled one row, painted and presented, against a plain Cairo loop that draws the same visible
//   cells (with their grid lines) from layouts kept for every row and presents a window of the
//   list's size;
// - a repaint with nothing changed, with "allocs_per_paint", the C++ heap allocations of one repaint
//   after warm-up (the baseline is the plain loop's repaint);
// - sorting the rows by a column (the sort keys made from the cells' texts, the sort and the lines put
//   in order), against std::stable_sort of the same texts by plain byte order; "repaint_us" is the
//   median of the repaint that shows the sorted rows (their cells laid out anew), timed apart.
// Each reports the medians and 99th percentiles of both and the ratio of the medians.

#include "Latencies.h"
#include "MainWindowServices.h"
#include "dialog/frame/DialogListView.h"
#include "dialog/frame/DialogTemplate.h"
#include "tests/core/AllocationCount.h"
#include "window/control/ListViewControl.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRows = 5000;
constexpr int kListWidth = 600;
constexpr int kListHeight = 400;

struct Row final : Dialog::DialogItemListViewBase::Item {
    Row(std::string name, std::string info) : texts{std::move(name), std::move(info)} {}
    std::string_view getText(int32_t column) override { return texts[static_cast<std::size_t>(column) & 1]; }
    void toEditor(int32_t, Dialog::DialogItem&) override {}
    void fromEditor(int32_t, Dialog::DialogItem&) override {}
    std::string texts[2];
};

std::vector<std::pair<std::string, std::string>> rowTexts() {
    std::vector<std::pair<std::string, std::string>> texts;
    for (int i = 0; i < kRows; ++i)
        texts.emplace_back("プラグイン " + std::to_string(i * 7919 % kRows) + ".tvf2",
                           "Filter " + std::to_string(i % 97) + " / v" + std::to_string(i % 13));
    return texts;
}

struct ListDialog {
    ListDialog() : dialog("一覧") {
        list = dialog.addItem(std::make_unique<Dialog::DialogItemListViewBase>(kListHeight, false, true));
        list->addColumn("名前", kListWidth / 2);
        list->addColumn("情報", kListWidth / 2);
        for (auto& [name, info] : rowTexts())
            list->addListItem(std::make_unique<Row>(name, info));
    }
    Dialog::DialogTemplate dialog;
    Dialog::DialogItemListViewBase* list = nullptr;
};

void inDialog(Dialog::DialogTemplate& dialog, const std::function<void()>& work) {
    System::MainThread::post([&dialog, &work] {
        work();
        dialog.endDialog(0);
    });
    dialog.create(kListWidth + 40);
}

// The plain loop: a window of the list's size, a layout kept for every cell, the visible rows drawn.
class PlainList {
public:
    PlainList(int rowHeight) : rowHeight_(rowHeight) {
        window_ = SDL_CreateWindow("plain", 0, 0, kListWidth, kListHeight, SDL_WINDOW_SHOWN);
        SDL_Surface* pixels = SDL_GetWindowSurface(window_);
        surface_ =
            cairo_image_surface_create_for_data(static_cast<unsigned char*>(pixels->pixels),
                                                CAIRO_FORMAT_RGB24, pixels->w, pixels->h, pixels->pitch);
        cr_ = cairo_create(surface_);
        PangoFontDescription* font = pango_font_description_from_string("Noto Sans CJK JP 9");
        for (auto& [name, info] : rowTexts())
            for (const std::string* text : {&name, &info}) {
                PangoLayout* layout = pango_cairo_create_layout(cr_);
                pango_layout_set_font_description(layout, font);
                pango_layout_set_width(layout, (kListWidth / 2 - 8) * PANGO_SCALE);
                pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
                pango_layout_set_text(layout, text->c_str(), static_cast<int>(text->size()));
                pango_layout_get_pixel_size(layout, nullptr, nullptr);
                layouts_.push_back(layout);
            }
        pango_font_description_free(font);
    }
    ~PlainList() {
        for (PangoLayout* layout : layouts_)
            g_object_unref(layout);
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
        SDL_DestroyWindow(window_);
    }
    void draw(int top) {
        cairo_set_source_rgb(cr_, 0.12, 0.12, 0.13);
        cairo_paint(cr_);
        const int header = rowHeight_ + 2;
        const int shown = (kListHeight - header) / rowHeight_ + 1;
        cairo_set_line_width(cr_, 1.0);
        for (int r = 0; r < shown && top + r < kRows; ++r) {
            const int y = header + r * rowHeight_;
            for (int c = 0; c < 2; ++c) {
                cairo_set_source_rgb(cr_, 0.9, 0.9, 0.9);
                cairo_move_to(cr_, c * kListWidth / 2 + 4, y + 2);
                pango_cairo_show_layout(cr_, layouts_[static_cast<std::size_t>((top + r) * 2 + c)]);
                cairo_set_source_rgb(cr_, 0.3, 0.3, 0.3);
                cairo_move_to(cr_, (c + 1) * kListWidth / 2 - 0.5, y);
                cairo_line_to(cr_, (c + 1) * kListWidth / 2 - 0.5, y + rowHeight_);
                cairo_stroke(cr_);
            }
            cairo_move_to(cr_, 0, y + rowHeight_ - 0.5);
            cairo_line_to(cr_, kListWidth, y + rowHeight_ - 0.5);
            cairo_stroke(cr_);
        }
        cairo_surface_flush(surface_);
        SDL_UpdateWindowSurface(window_);
    }

private:
    int rowHeight_;
    SDL_Window* window_ = nullptr;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
    std::vector<PangoLayout*> layouts_;
};

void BM_ListScrollOneRow(benchmark::State& state, const char* driver) {
    Bench::MainWindowServices window(driver, 1280, 800, true);
    state.SetLabel(driver);
    ListDialog rows;
    Bench::Latencies measured, baseline;
    inDialog(rows.dialog, [&] {
        Control::ListViewControl* view = rows.list->listView();
        if (view == nullptr) {
            state.SkipWithError("no list");
            return;
        }
        PlainList plain(view->rowHeight());
        int top = 0;
        for (auto _ : state) {
            top = top + 1 < kRows - 40 ? top + 1 : 0;
            auto start = Clock::now();
            if (top == 0)
                view->scroll(-kRows * view->rowHeight());
            else
                view->scroll(view->rowHeight());
            measured.add(Clock::now() - start);
            start = Clock::now();
            plain.draw(top);
            baseline.add(Clock::now() - start);
        }
    });
    Bench::report(state, measured, baseline);
}

void BM_ListRepaintUnchanged(benchmark::State& state, const char* driver) {
    Bench::MainWindowServices window(driver, 1280, 800, true);
    state.SetLabel(driver);
    ListDialog rows;
    Bench::Latencies measured, baseline;
    uint64_t allocations = 0;
    inDialog(rows.dialog, [&] {
        Control::ListViewControl* view = rows.list->listView();
        if (view == nullptr) {
            state.SkipWithError("no list");
            return;
        }
        PlainList plain(view->rowHeight());
        for (int i = 0; i < 4; ++i)
            view->procPaint();
        for (auto _ : state) {
            const uint64_t before = Test::allocationCount();
            auto start = Clock::now();
            view->procPaint();
            const Clock::duration took = Clock::now() - start;
            allocations += Test::allocationCount() - before;
            measured.add(took);
            start = Clock::now();
            plain.draw(0);
            baseline.add(Clock::now() - start);
        }
    });
    Bench::report(state, measured, baseline);
    state.counters["allocs_per_paint"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

void BM_ListSortByColumn(benchmark::State& state, const char* driver) {
    Bench::MainWindowServices window(driver, 1280, 800, true);
    state.SetLabel(driver);
    ListDialog rows;
    Bench::Latencies measured, baseline, repaint;
    std::vector<std::string> texts;
    for (auto& [name, info] : rowTexts())
        texts.push_back(name);
    inDialog(rows.dialog, [&] {
        if (rows.list->listView() == nullptr) {
            state.SkipWithError("no list");
            return;
        }
        for (auto _ : state) {
            auto start = Clock::now();
            rows.list->sortLines(0);
            measured.add(Clock::now() - start);
            start = Clock::now();
            rows.list->update();
            repaint.add(Clock::now() - start);
            std::vector<std::string> copy = texts;
            start = Clock::now();
            std::stable_sort(copy.begin(), copy.end());
            baseline.add(Clock::now() - start);
            benchmark::DoNotOptimize(copy.data());
        }
    });
    Bench::report(state, measured, baseline);
    state.counters["repaint_us"] = repaint.percentile(0.5);
}

void registerAll(const char* driver, const std::string& suffix) {
    benchmark::RegisterBenchmark(("BM_ListScrollOneRow/" + suffix).c_str(), BM_ListScrollOneRow, driver)
        ->Iterations(300)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_ListRepaintUnchanged/" + suffix).c_str(), BM_ListRepaintUnchanged,
                                 driver)
        ->Iterations(300)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_ListSortByColumn/" + suffix).c_str(), BM_ListSortByColumn, driver)
        ->Iterations(30)
        ->UseRealTime();
}

const bool registered = Bench::registerPerDriver(registerAll);

} // namespace
