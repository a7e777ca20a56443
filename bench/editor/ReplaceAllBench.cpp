// SPDX-License-Identifier: GPL-3.0-or-later
// Replace all of a frequent pattern over a large Japanese text, then saved,
// against cat of the same file into a new file followed by sync.
//
//   window  the file opened in a window (four blocks of 256 KB in the store,
//           the rest read from the file), すべて置換 of 東京都 by 大阪府 (a
//           match in about every other line) over the whole document, then
//           the save into a new file beside it
//   cat     cat of the file into a new file, then sync
//
// The two alternate for a few rounds (PERUKA_BENCH_ROUNDS, 3 by default,
// after one not counted),
// each after a sync of its own so that neither pays for the other's
// writes; the medians and their ratio are printed, and how much of the
// window's time the replace all took before the save. Target: at most 2.
// Run it as it stands for every core, and under `taskset -c 0,1` for two.
// PERUKA_BENCH_REPLACE_MB sets the file's size (1024 by default),
// PERUKA_BENCH_DIR the folder (the system's temporary folder otherwise);
// the files are removed at the end.
#include "support/BenchText.h"
#include "editor/Document.h"
#include "editor/Frame.h"
#include "platform/Font.h"
#include "platform/Sjis.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using peruka::TFrameForm;

std::string Native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// The Japanese text repeated to `size` bytes, written and flushed.
bool MakeFile(const QString& name, std::int64_t size)
{
    const std::string lines = peruka::bench::JapaneseLines(std::size_t(8) << 20);
    const int fd = ::open(Native(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    for (std::int64_t at = 0; ok && at < size; at += static_cast<std::int64_t>(lines.size())) {
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(size - at, static_cast<std::int64_t>(lines.size())));
        ok = ::pwrite(fd, lines.data(), n, at) == static_cast<ssize_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    peruka::platform::InstallFontSubstitutions();

    const QByteArray base = qgetenv("PERUKA_BENCH_DIR");
    const QString folder = (base.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(base)) + "/peruka-replace-bench";
    QDir().mkpath(folder);
    const QString source = folder + "/source.txt";
    const QString saved = folder + "/saved.txt";
    const QString copied = folder + "/copied.txt";
    const char* mb = std::getenv("PERUKA_BENCH_REPLACE_MB");
    const std::int64_t size = std::int64_t(mb != nullptr ? std::atoi(mb) : 1024) << 20;
    const char* roundsText = std::getenv("PERUKA_BENCH_ROUNDS");
    const int rounds = std::max(1, roundsText != nullptr ? std::atoi(roundsText) : 3);
    if (!MakeFile(source, size)) {
        std::fprintf(stderr, "cannot write %s\n", Native(source).c_str());
        return 1;
    }
    const std::string find = peruka::platform::QStringToSjis(QStringLiteral("東京都"));
    const std::string replacement = peruka::platform::QStringToSjis(QStringLiteral("大阪府"));
    const std::string cat = "cat '" + Native(source) + "' > '" + Native(copied) + "' && sync";

    std::vector<double> window;
    std::vector<double> copy;
    std::vector<double> replacing; // of the window's time, the replace all alone
    int replaced = 0;
    // Round 0 is not counted: it warms the page cache and the memory that
    // the kernel hands out for new files.
    for (int round = 0; round <= rounds; ++round) {
        {
            auto form = std::make_unique<TFrameForm>();
            form->InitState();
            form->resize(700, 450);
            form->show();
            form->LoadFileData(source);
            form->Document1.SetFileName(source);
            form->CheckBinaryData();
            form->ShowBlock(0);
            QApplication::processEvents();
            ::sync();
            QElapsedTimer clock;
            clock.start();
            replaced = form->ReplaceInAllBlocks(find, replacement, true);
            replacing.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
            form->Document1.SaveAs(saved);
            window.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        }
        ::sync();
        QElapsedTimer clock;
        clock.start();
        if (std::system(cat.c_str()) != 0) {
            std::fprintf(stderr, "cat failed\n");
            return 1;
        }
        copy.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        std::printf("round %d%s: replace all and save %.0f ms (the save %.0f), cat and sync %.0f ms\n", round,
                    round == 0 ? " (warm-up)" : "", window.back(), window.back() - replacing.back(), copy.back());
        if (round == 0) {
            window.clear();
            copy.clear();
            replacing.clear();
        }
        std::fflush(stdout);
    }
    const double w = Median(window);
    const double c = Median(copy);
    std::printf("%lld MB, %d replaced; median replace all and save %.0f ms (replace all %.0f), cat and sync %.0f ms; "
                "ratio %.2f (target at most 2)\n",
                static_cast<long long>(size >> 20), replaced, w, Median(replacing), c, w / c);
    QFile::remove(source);
    QFile::remove(saved);
    QFile::remove(copied);
    QDir().rmdir(folder);
    return 0;
}
