// Dialogs built from rows, in one run on SDL's offscreen driver (and on x11 when DISPLAY is set), each
// against a baseline timed in the same run:
// - a dialog of twelve rows from `create` to its first present (its loop's first turn), against a plain
//   window of that size whose texts a plain Pango loop lays out, draws and presents;
// - a keystroke in the dialog's name field through EN_UPDATE to the row's hook and the present, against
//   the same keystroke in a bare text field of the main window;
// - the save picker opening a folder of 10,000 files to its first present, against the explorer
//   control opening it; "floor_ratio" sets it against the explorer's opening plus a plain window of
//   the picker's size made, filled and shown, which no new window can undercut (a desktop's window
//   takes longer to make and to show the first time than the explorer takes to open the folder);
// - the caret's blink tick and a hover repaint of a button in a dialog against a full repaint of the
//   dialog, with "allocs_per_tick", the C++ heap allocations of one tick after warm-up.
// Each reports the medians and 99th percentiles of both and the ratio of the medians.

#include "Latencies.h"
#include "MainWindowServices.h"
#include "TempFolder.h"
#include "dialog/frame/DialogItems.h"
#include "dialog/frame/DialogTemplate.h"
#include "dialog/frame/FilePicker.h"
#include "platform/InputEvent.h"
#include "tests/core/AllocationCount.h"
#include "window/ModalLock.h"
#include "window/WindowHandle.h"
#include "window/control/ButtonControl.h"
#include "window/control/EditControl.h"
#include "window/control/ExplorerControl.h"

#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1280;
constexpr int kHeight = 800;
constexpr int kFiles = 10000;

// The rows of a settings dialog: their labels and texts are the baseline's texts too.
const char* const kRows[12][2] = {
    {"名前", "clip 01"},
    {"幅", "1920"},
    {"高さ", "1080"},
    {"フレームレート", "29.97"},
    {"音声", "48000Hz"},
    {"開始", "0"},
    {"終了", "3600"},
    {"拡大率", "100.0"},
    {"回転", "0.0"},
    {"透明度", "0.0"},
    {"メモ", "日本語のテキスト"},
    {"倍率", "1.5"},
};

struct TwelveRows {
    TwelveRows() : dialog("設定の編集") {
        for (const auto& row : kRows)
            dialog.addText(row[0], row[1]);
    }
    Dialog::DialogTemplate dialog;
};

// A plain window of that size made, filled and shown, with the rows' texts laid out and drawn by a plain
// Pango loop when asked; returns how long that took.
Clock::duration plainWindow(int width, int height, bool texts) {
    const auto start = Clock::now();
    SDL_Window* plain = SDL_CreateWindow("plain", 0, 0, width, height, SDL_WINDOW_SHOWN);
    SDL_Surface* pixels = SDL_GetWindowSurface(plain);
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        static_cast<unsigned char*>(pixels->pixels), CAIRO_FORMAT_RGB24, pixels->w, pixels->h, pixels->pitch);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0.12, 0.12, 0.13);
    cairo_paint(cr);
    PangoLayout* layout = nullptr;
    PangoFontDescription* font = nullptr;
    if (texts) {
        layout = pango_cairo_create_layout(cr);
        font = pango_font_description_from_string("Sans 9");
        pango_layout_set_font_description(layout, font);
        cairo_set_source_rgb(cr, 0.86, 0.86, 0.88);
        for (int row = 0; row < 12; ++row)
            for (int column = 0; column < 2; ++column) {
                pango_layout_set_text(layout, kRows[row][column], -1);
                cairo_move_to(cr, 8 + column * 120, 8 + row * 24);
                pango_cairo_show_layout(cr, layout);
            }
    }
    cairo_surface_flush(surface);
    SDL_UpdateWindowSurface(plain);
    const Clock::duration took = Clock::now() - start;
    if (font != nullptr)
        pango_font_description_free(font);
    if (layout != nullptr)
        g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    SDL_DestroyWindow(plain);
    return took;
}

// Runs `work` in the dialog's loop once its window is shown, then ends the dialog.
void inDialog(Dialog::DialogTemplate& dialog, const std::function<void()>& work) {
    System::MainThread::post([&dialog, &work] {
        work();
        dialog.endDialog(0);
    });
    dialog.create();
}

void BM_DialogToFirstPresent(benchmark::State& state, const char* driver) {
    Bench::MainWindowServices window(driver, kWidth, kHeight, true);
    state.SetLabel(driver);
    Bench::Latencies measured, baseline;
    int width = 0, height = 0;
    for (auto _ : state) {
        TwelveRows rows;
        Clock::time_point shown;
        const auto start = Clock::now();
        inDialog(rows.dialog, [&] {
            shown = Clock::now();
            Platform::WindowSize size = rows.dialog.window()->native().size();
            width = size.width;
            height = size.height;
        });
        measured.add(shown - start);

        baseline.add(plainWindow(width, height, true));
    }
    Bench::report(state, measured, baseline);
}

void BM_DialogKeystroke(benchmark::State& state, const char* driver) {
    Bench::MainWindowServices window(driver, kWidth, kHeight, true);
    state.SetLabel(driver);
    TwelveRows rows;
    Dialog::DialogItemText& name = *static_cast<Dialog::DialogItemText*>(rows.dialog.rows.front().get());
    int updates = 0;
    name.messageHook = [&updates](Window::WindowControl*, uint32_t message, Window::WPARAM wParam,
                                  Window::LPARAM) {
        if (message == Window::WM_COMMAND && (wParam >> 16) == Dialog::EN_UPDATE)
            ++updates;
        return false;
    };
    Bench::Latencies measured, baseline;
    inDialog(rows.dialog, [&] {
        auto* field = dynamic_cast<Control::EditControl*>(name.control);
        if (field == nullptr) {
            state.SkipWithError("no name field");
            return;
        }
        // The bare field: the same size, in the main window.
        Window::Rect area{0, 0, kWidth, kHeight};
        Window::ControlContainer container(window.service().getWindowHandle(), 10, &area, &area);
        container.updateLayout();
        Control::EditControl bare(container, 20, 20, field->fullRect.width, field->fullRect.height);
        bare.text = field->text;
        bare.updateTextLayout();
        bare.caret = bare.anchor = bare.length();
        field->caret = field->anchor = field->length();
        // Each keystroke goes to a field that has the keyboard, as typing does: its caret restarts and
        // is drawn with the text. Taking the keyboard is not timed.
        for (auto _ : state) {
            field->setFocus(true);
            auto start = Clock::now();
            field->procChar(U'x');
            measured.add(Clock::now() - start);
            field->deleteBackward();

            bare.setFocus(true);
            start = Clock::now();
            bare.procChar(U'x');
            baseline.add(Clock::now() - start);
            bare.deleteBackward();
        }
    });
    if (updates < static_cast<int>(state.iterations()))
        state.SkipWithError("EN_UPDATE did not reach the hook");
    Bench::report(state, measured, baseline);
}

// Made once for the run, removed at its end.
const std::string& bigFolder() {
    static const struct Folder {
        Folder() {
            for (int i = 0; i < kFiles; ++i)
                std::ofstream(path + "/clip " + std::to_string(i * 7919 % kFiles) + ".mp4")
                    << std::string(i % 64, 'x');
        }
        Bench::TempFolder made;
        std::string path = made.path();
    } folder;
    return folder.path;
}

void BM_SavePickerToFirstPresent(benchmark::State& state, const char* driver) {
    Bench::MainWindowServices window(driver, kWidth, kHeight, true);
    state.SetLabel(driver);
    const std::string& folder = bigFolder();
    const System::FileFilter filter{{"Movie", "*.mp4"}, {"All", "*"}};
    Bench::Latencies measured, baseline, floor;
    Window::Rect area{0, 0, kWidth, kHeight};
    Window::ControlContainer container(window.service().getWindowHandle(), 10, &area, &area);
    container.updateLayout();
    for (auto _ : state) {
        Clock::time_point shown;
        Platform::WindowSize size{};
        std::string path = folder + "/out.mp4";
        System::MainThread::post([&shown, &size] {
            shown = Clock::now();
            // Escape on the picker: it ends without a name.
            if (Window::WindowHandle* picker = Window::ModalLock::innermostWindow()) {
                size = picker->native().size();
                picker->send(Window::WM_CLOSE);
            }
        });
        auto start = Clock::now();
        Dialog::selectSaveFile(path, filter, "", nullptr, true, 0);
        measured.add(shown - start);

        std::optional<Control::ExplorerControl> explorer;
        start = Clock::now();
        explorer.emplace(container, 0, 0, 560, 320, "", nullptr);
        explorer->folderPath = folder;
        container.updateLayout(); // makes the view: list, sort, first paint
        window.service().getWindowHandle()->native().present(
            *window.service().getWindowHandle()->renderTarget->target);
        const Clock::duration opened = Clock::now() - start;
        baseline.add(opened);
        if (explorer->browser == nullptr || explorer->browser->entries.size() != kFiles)
            state.SkipWithError("the folder did not open");
        floor.add(opened + plainWindow(size.width, size.height, false));
    }
    Bench::report(state, measured, baseline);
    const double floorMedian = floor.percentile(0.5);
    state.counters["floor_median_us"] = floorMedian;
    state.counters["floor_ratio"] = floorMedian > 0 ? measured.percentile(0.5) / floorMedian : 0;
}

// The mouse moving onto and off a button of the dialog, through the input router as the desktop
// reports it.
void moveTo(Window::WindowHandle& dialog, int x, int y) {
    Platform::InputEvent event;
    event.type = Platform::InputEventType::MouseMove;
    event.windowId = dialog.native().id();
    event.x = x;
    event.y = y;
    Window::WindowHandle::dispatchInput(event);
}

void BM_DialogIdleRepaints(benchmark::State& state, const char* driver) {
    Bench::MainWindowServices window(driver, kWidth, kHeight, true);
    state.SetLabel(driver);
    TwelveRows rows;
    rows.dialog.addButton("参照", 0, [] {});
    Bench::Latencies measured, baseline;
    uint64_t allocations = 0;
    inDialog(rows.dialog, [&] {
        auto* field = dynamic_cast<Control::EditControl*>(rows.dialog.rows.front()->control);
        Window::WindowControl* button = rows.dialog.controlById(Dialog::kFirstButtonCommand);
        Window::WindowHandle* hwnd = rows.dialog.window();
        if (field == nullptr || button == nullptr || hwnd == nullptr) {
            state.SkipWithError("no field or button");
            return;
        }
        const int overX = button->fullRect.x + button->fullRect.width / 2;
        const int overY = button->fullRect.y + button->fullRect.height / 2;
        bool show = false;
        bool over = false;
        auto tick = [&] {
            show = !show;
            over = !over;
            field->drawCursor(show);
            moveTo(*hwnd, over ? overX : 2, over ? overY : 2);
        };
        for (int i = 0; i < 4; ++i)
            tick();
        for (auto _ : state) {
            const uint64_t before = Test::allocationCount();
            auto start = Clock::now();
            tick();
            const Clock::duration took = Clock::now() - start;
            // Counted before the sample is kept: the list of samples grows now and then.
            allocations += Test::allocationCount() - before;
            measured.add(took);
            start = Clock::now();
            rows.dialog.invalidate();
            baseline.add(Clock::now() - start);
        }
    });
    Bench::report(state, measured, baseline);
    state.counters["allocs_per_tick"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<int64_t>(1, state.iterations()));
}

void registerAll(const char* driver, const std::string& suffix) {
    benchmark::RegisterBenchmark(("BM_DialogToFirstPresent/" + suffix).c_str(), BM_DialogToFirstPresent,
                                 driver)
        ->Iterations(30)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_DialogKeystroke/" + suffix).c_str(), BM_DialogKeystroke, driver)
        ->Iterations(300)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_SavePickerToFirstPresent/" + suffix).c_str(),
                                 BM_SavePickerToFirstPresent, driver)
        ->Iterations(10)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_DialogIdleRepaints/" + suffix).c_str(), BM_DialogIdleRepaints, driver)
        ->Iterations(300)
        ->UseRealTime();
}

const bool registered = Bench::registerPerDriver(registerAll);

} // namespace
