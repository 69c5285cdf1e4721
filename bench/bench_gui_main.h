#pragma once
// main() of a benchmark program that needs a QApplication: offscreen unless the caller named a
// platform, then every registered benchmark.

#include "bench/bench_run.h"

#include <QApplication>

#define SLATE_BENCHMARK_GUI_MAIN()                                                                     \
    int main(int argc, char **argv)                                                                    \
    {                                                                                                  \
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))                                            \
            qputenv("QT_QPA_PLATFORM", "offscreen");                                                   \
        QApplication app(argc, argv);                                                                  \
        return runRegisteredBenchmarks(argc, argv);                                                    \
    }
