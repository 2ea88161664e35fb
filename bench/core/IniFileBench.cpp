// Loading and saving a project-sized ini file (200,000 lines) against a plain read of the same file into
// lines (std::getline into a vector), measured in one run after one untimed round. "ratio" is the median
// time of the ini operation over the plain read's, "baseline_ms" the plain read's median; "write_ratio"
// compares the save with one plain write of the same bytes.

#include "Median.h"
#include "TempFolder.h"
#include "core/file/IniFile.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point start, Clock::time_point stop) {
    return std::chrono::duration<double>(stop - start).count();
}

// A project-like file: per object a section "Object.N" and two effect sections "N.0" and "N.1", 20 lines
// in all, CR LF line ends as the program writes them.
class ProjectFile {
public:
    static constexpr int kObjects = 10000;
    static constexpr int kLines = kObjects * 20;

    ProjectFile() {
        std::string text;
        char line[160];
        auto add = [&](const char* format, auto... args) {
            std::snprintf(line, sizeof line, format, args...);
            text += line;
            text += "\r\n";
        };
        for (int n = 0; n < kObjects; ++n) {
            add("[Object.%d]", n);
            add("layer=%d", n % 100 + 1);
            add("frame=%d,%d", n * 30, n * 30 + 119);
            add("group=%d", n % 7);
            add("focus=%d", n == 0 ? 1 : 0);
            add("[%d.0]", n);
            add("effect.name=%s", "図形");
            add("X=%.2f", n * 0.25);
            add("Y=%.2f", -n * 0.5);
            add("Z=0.00");
            add("Size=%d", 100 + n % 50);
            add("Color=ff%02x00", n % 256);
            add("text=Caption number %d of the project", n);
            add("[%d.1]", n);
            add("effect.name=%s", "標準描画");
            add("Zoom=100.000");
            add("Opacity=0.00");
            add("Rotation=%.2f", (n % 360) * 1.0);
            add("Blend=0");
            add("Hide=0");
        }
        bytes_ = text.size();
        std::ofstream(path(), std::ios::binary).write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    std::string path() const { return folder_ / "project.ini"; }
    std::string savePath() const { return folder_ / "saved.ini"; }
    std::size_t bytes() const { return bytes_; }

private:
    Bench::TempFolder folder_;
    std::size_t bytes_ = 0;
};

const ProjectFile& projectFile() {
    static ProjectFile file;
    return file;
}

std::vector<std::string> plainRead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// Time of a plain read; freeing the lines is left out, as freeing the tables is for the ini file.
double timePlainRead(const std::string& path) {
    auto start = Clock::now();
    std::vector<std::string> lines = plainRead(path);
    double time = seconds(start, Clock::now());
    benchmark::DoNotOptimize(lines.data());
    return time;
}

void setCounters(benchmark::State& state, const std::vector<double>& measured,
                 const std::vector<double>& baseline) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(projectFile().bytes()));
    const double ours = Bench::median(measured), base = Bench::median(baseline);
    state.counters["baseline_ms"] = base * 1e3;
    state.counters["ratio"] = base > 0 ? ours / base : 0;
}

double timeLoad(const std::string& path) {
    System::IniFile ini;
    auto start = Clock::now();
    ini.loadFile(path);
    const double time = seconds(start, Clock::now());
    benchmark::DoNotOptimize(&ini);
    return time;
}

void BM_IniLoad(benchmark::State& state) {
    const std::string path = projectFile().path();
    // The first round brings the file into the page cache and grows the heap.
    timeLoad(path);
    timePlainRead(path);
    std::vector<double> loadTimes, baselineTimes;
    for (auto _ : state) {
        const double load = timeLoad(path);
        loadTimes.push_back(load);
        baselineTimes.push_back(timePlainRead(path));
        state.SetIterationTime(load);
    }
    setCounters(state, loadTimes, baselineTimes);
}
BENCHMARK(BM_IniLoad)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_IniSave(benchmark::State& state) {
    const ProjectFile& file = projectFile();
    System::IniFile ini;
    ini.loadFile(file.path());
    std::string bytes;
    {
        std::ifstream in(file.path(), std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    ini.saveFile(file.savePath());
    {
        // Sections and keys keep their order, so the file comes back byte for byte.
        std::ifstream in(file.savePath(), std::ios::binary);
        if (std::string(std::istreambuf_iterator<char>(in), {}) != bytes) {
            state.SkipWithError("the saved file differs from the loaded one");
            return;
        }
    }
    // The save above was the untimed round.
    timePlainRead(file.path());
    std::vector<double> saveTimes, baselineTimes, writeTimes;
    for (auto _ : state) {
        auto start = Clock::now();
        ini.saveFile(file.savePath());
        const double save = seconds(start, Clock::now());
        saveTimes.push_back(save);
        baselineTimes.push_back(timePlainRead(file.path()));
        start = Clock::now();
        std::ofstream(file.savePath(), std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        writeTimes.push_back(seconds(start, Clock::now()));
        state.SetIterationTime(save);
    }
    setCounters(state, saveTimes, baselineTimes);
    const double write = Bench::median(writeTimes);
    state.counters["write_ratio"] = write > 0 ? Bench::median(saveTimes) / write : 0;
}
BENCHMARK(BM_IniSave)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

} // namespace
