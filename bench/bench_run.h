#pragma once
// Runs every registered benchmark with the command line's options: 1 on an option that is not
// the library's, else 0.

#include <benchmark/benchmark.h>

inline int runRegisteredBenchmarks(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
