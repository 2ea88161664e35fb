/*
 * Measures figures against their targets and turns the outcome into an exit status. Both public
 * checks share one helper, which appends misses to a mutex-guarded list; reporting reads that list
 * without clearing it, so it belongs after the last check.
 */
#include "Targets.h"

#include "TempFolder.h"

#include <cstdio>
#include <mutex>
#include <vector>

namespace Bench {

namespace {

std::mutex missesMutex;
std::vector<std::string> misses;

bool check(benchmark::State& state, const std::string& figure, double value, double target, bool atMost,
           const std::string& label) {
    state.counters[figure] = value;
    // Equality meets the target; a NaN fails either comparison and so counts as a miss.
    const bool met = atMost ? value <= target : value >= target;
    if (met) {
        if (!label.empty())
            state.SetLabel(label);
        return true;
    }
    char text[256];
    // Four significant digits can hide a narrow miss: 1.00001 against at most 1 prints "1 > 1".
    std::snprintf(text, sizeof text, "MISS %s %.4g %s %.4g", figure.c_str(), value, atMost ? ">" : "<",
                  target);
    std::lock_guard lock(missesMutex);
    misses.emplace_back(text);
    // A run has one label: its last miss shows there, every miss at the end.
    state.SetLabel(label.empty() ? std::string(text) : label + " " + text);
    return false;
}

} // namespace

bool checkAtMost(benchmark::State& state, const std::string& figure, double value, double target,
                 const std::string& label) {
    return check(state, figure, value, target, true, label);
}

bool checkAtLeast(benchmark::State& state, const std::string& figure, double value, double target,
                  const std::string& label) {
    return check(state, figure, value, target, false, label);
}

int reportTargets() {
    std::lock_guard lock(missesMutex);
    for (const std::string& miss : misses)
        std::fprintf(stderr, "%s\n", miss.c_str());
    std::fflush(stderr);
    return misses.empty() ? 0 : 1;
}

int finishRun() {
    // Explicit because _exit skips the atexit handler that would otherwise remove the folder.
    removeRunFolder();
    return reportTargets();
}

int runBenchmarks(int argc, char** argv) {
    // Takes the options it recognises out of argv, so whatever remains is reported as
    // unrecognised.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return reportTargets();
}

} // namespace Bench
