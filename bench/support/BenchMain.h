// SPDX-License-Identifier: GPL-3.0-or-later
// The main() of the benchmarks that need a Qt application: the offscreen
// platform unless QT_QPA_PLATFORM says otherwise, and, where the window is
// measured, the program's own font substitutions as it starts with them.
#pragma once

#include "platform/Font.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace peruka::bench {

enum class TFonts { AsQtHasThem, AsTheProgramMapsThem };

inline int RunQtBenchmarks(int argc, char** argv, TFonts fonts)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (fonts == TFonts::AsTheProgramMapsThem)
        platform::InstallFontSubstitutions();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace peruka::bench
