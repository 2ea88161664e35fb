#pragma once

// A benchmark's own targets, checked in the run that measured them. Each check sets the figure's
// counter; a miss is added to the run's label ("MISS <figure> <value> > <target>") and listed again
// when the program ends, whose status is then 1. Where the driver's floor for the work already exceeds a
// target, the check is made against that floor instead, with the reason beside it in the source.

#include <benchmark/benchmark.h>

#include <string>

namespace Bench {

// `value` at most `target`; true when met. A run has one label: `label`, when given, is set with the
// miss after it.
bool checkAtMost(benchmark::State& state, const std::string& figure, double value, double target,
                 const std::string& label = {});
// `value` at least `target`; true when met.
bool checkAtLeast(benchmark::State& state, const std::string& figure, double value, double target,
                  const std::string& label = {});

// Prints the misses of the whole run to standard error; 1 when there were any.
int reportTargets();

// Removes the run's folders (TempFolder.h) and prints the misses; a forked child calls it before _exit.
// Returns the program's status: 1 when a target was missed, else 0.
int finishRun();

// Runs the registered benchmarks with the command line's options and returns the program's status:
// 1 when an option was not understood or a target was missed.
int runBenchmarks(int argc, char** argv);

} // namespace Bench
