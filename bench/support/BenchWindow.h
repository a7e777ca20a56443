// SPDX-License-Identifier: GPL-3.0-or-later
// What the window benchmarks share: a file of fixed bytes made once per run,
// and a shown main window in dump mode at the size they measure.
#pragma once

#include "editor/Frame.h"

#include <QApplication>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <fstream>
#include <functional>
#include <memory>
#include <string>

namespace peruka::bench {

// The file `name` in a folder of the run, written from `bytes()` the first
// time it is asked for.
inline QString BenchFile(const QString& name, const std::function<std::string()>& bytes)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (!QFile::exists(path)) {
        const std::string data = bytes();
        std::ofstream out(QFile::encodeName(path).constData(), std::ios::binary | std::ios::trunc);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }
    return path;
}

// A main window in dump mode, shown at 700 x 450 with its first events
// handled; `before` may change its settings before it is shown.
inline std::unique_ptr<TFrameForm> ShownDumpWindow(const std::function<void(TFrameForm&)>& before = {})
{
    auto form = std::make_unique<TFrameForm>();
    form->InitState();
    if (before)
        before(*form);
    form->Mode = TMode::Dump;
    form->resize(700, 450);
    form->show();
    QApplication::processEvents();
    return form;
}

} // namespace peruka::bench
