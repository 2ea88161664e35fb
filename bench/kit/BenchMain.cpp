// The main of the benchmarks without their own: the run's status tells whether every target was met.

#include "Targets.h"

int main(int argc, char** argv) {
    return Bench::runBenchmarks(argc, argv);
}
