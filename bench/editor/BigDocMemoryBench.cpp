// SPDX-License-Identifier: GPL-3.0-or-later
// bench_editor_BigDocMemoryBench: the peak memory of the two whole-document
// commands that go through a copy of the document, for a 1 GiB and a
// 4.25 GiB file (sparse, a block of Japanese lines in each block it edits),
// each in a child process of its own: a window opens the file, a character
// is typed in each of ten blocks spread over it, then
//
//   redivide   the division becomes 4 blocks of 64 KB (the reload), over a
//              copy of the document with its edits;
//   in place   上書き保存 over the file itself (the way taken when its owner
//              or group cannot be kept), through a copy of the document.
//
// The peak (VmHWM) is reset before each command (/proc/self/clear_refs),
// so that each figure is that command's own. Prints each peak, the memory
// before it, and the ratio of the two sizes' peaks; targets: each at most
// 256 MB, the two sizes within 10 % of each other. The saved file is
// checked: its size and the typed characters. PERUKA_BENCH_DIR names the
// folder (the system's temporary folder otherwise); the in-place save
// writes the whole file there (4.25 GB at the most).
#include "editor/Document.h"
#include "editor/Frame.h"
#include "platform/Font.h"
#include "platform/RichEdit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using peruka::TFrameForm;

constexpr std::int64_t kBlockBytes = 262144;
constexpr int kEditedBlocks = 10;

QString BenchFolder()
{
    const QByteArray base = qgetenv("PERUKA_BENCH_DIR");
    QString path = (base.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(base)) + "/peruka-bigdoc-bench";
    QDir().mkpath(path);
    return path;
}

long StatusKB(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// The peak so far forgotten: VmHWM starts again from the memory now.
void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string Lines(std::size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x8d\x73 " + std::to_string(text.size()) + "\r\n";
    text.resize(bytes);
    return text;
}

std::int64_t EditedBlock(int k, std::int64_t blocks)
{
    return static_cast<std::int64_t>(k) * (blocks - 1) / (kEditedBlocks - 1);
}

bool MakeSpreadFile(const QString& name, std::int64_t size)
{
    const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = ::ftruncate(fd, size) == 0;
    const std::string lines = Lines(kBlockBytes - 64);
    for (int k = 0; k < kEditedBlocks && ok; ++k)
        ok = ::pwrite(fd, lines.data(), lines.size(), EditedBlock(k, size / kBlockBytes) * kBlockBytes)
            == static_cast<ssize_t>(lines.size());
    ::close(fd);
    return ok;
}

// In this fresh process: open, ten characters typed, then the two commands;
// prints "before-redivide peak-redivide before-save peak-save saved-size
// typed-found" (KB, bytes, count).
int RunChild(const QString& path)
{
    auto form = std::make_unique<TFrameForm>();
    form->InitState();
    form->resize(700, 450);
    form->show();
    QApplication::processEvents();
    form->LoadFileData(path);
    form->Document1.SetFileName(path);
    form->CheckBinaryData();
    form->ShowBlock(0);
    form->UpdateStatus();
    QApplication::processEvents();
    const std::int64_t blocks = form->Document1.TotalBlocks();
    QWidget* edit = form->RichEdit1->plainTextEdit();
    std::int64_t typedAt[kEditedBlocks];
    for (int k = 0; k < kEditedBlocks; ++k) {
        form->CommitBlock();
        form->BringDocumentBlock(EditedBlock(k, blocks));
        form->ShowBlock(form->BlockIndex);
        form->UpdateStatus();
        QApplication::processEvents();
        form->RichEdit1->setSelStart(100);
        typedAt[k] = form->Document1.FileBlocks().Offset(form->Document1.FirstBlock() + form->BlockIndex) + 100;
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QStringLiteral("Q"));
        QApplication::sendEvent(edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QStringLiteral("Q"));
        QApplication::sendEvent(edit, &release);
        QApplication::processEvents();
    }
    form->CommitBlock();

    const long beforeRedivide = StatusKB("VmRSS:");
    ResetPeak();
    form->Document1.DivisionCount = 4;
    form->Document1.DivisionSize = 65536;
    form->Redivide(form->BlockIndex);
    QApplication::processEvents();
    const long peakRedivide = StatusKB("VmHWM:");

    const long beforeSave = StatusKB("VmRSS:");
    ResetPeak();
    form->Document1.Save(peruka::TSaveWay::InPlace);
    QApplication::processEvents();
    const long peakSave = StatusKB("VmHWM:");

    struct stat saved {};
    ::stat(QFile::encodeName(path).constData(), &saved);
    int found = 0;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    for (int k = 0; k < kEditedBlocks && fd >= 0; ++k) {
        char c = 0;
        if (::pread(fd, &c, 1, typedAt[k]) == 1 && c == 'Q')
            ++found;
    }
    if (fd >= 0)
        ::close(fd);
    std::printf("%ld %ld %ld %ld %lld %d\n", beforeRedivide, peakRedivide, beforeSave, peakSave,
                static_cast<long long>(saved.st_size), found);
    return 0;
}

struct TFigures {
    long beforeRedivide = -1, peakRedivide = -1, beforeSave = -1, peakSave = -1;
    long long saved = -1;
    int found = -1;
};

TFigures RunSize(const char* self, std::int64_t size)
{
    TFigures f;
    const QString path = BenchFolder() + "/spread.txt";
    if (!MakeSpreadFile(path, size))
        return f;
    const std::string command = std::string("'") + self + "' --child '" + QFile::encodeName(path).toStdString() + "'";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            std::sscanf(line, "%ld %ld %ld %ld %lld %d", &f.beforeRedivide, &f.peakRedivide, &f.beforeSave,
                        &f.peakSave, &f.saved, &f.found);
        ::pclose(pipe);
    }
    QFile::remove(path);
    return f;
}

int RunParent(const char* self)
{
    const QString home = BenchFolder() + "/home";
    QDir().mkpath(home);
    qputenv("PERUKA_HOME", QFile::encodeName(home));
    const std::int64_t sizes[] = {std::int64_t(1) << 30, std::int64_t(17408) * kBlockBytes};
    const char* names[] = {"1 GiB", "4.25 GiB"};
    TFigures figures[2];
    bool ok = true;
    for (int i = 0; i < 2; ++i) {
        const TFigures& f = figures[i] = RunSize(self, sizes[i]);
        std::printf("%-8s redivide: peak %7.1f MB (%.1f MB before); in place: peak %7.1f MB (%.1f MB before)\n",
                    names[i], f.peakRedivide / 1024.0, f.beforeRedivide / 1024.0, f.peakSave / 1024.0,
                    f.beforeSave / 1024.0);
        if (f.saved != sizes[i] + kEditedBlocks || f.found != kEditedBlocks) {
            std::printf("%-8s the saved file has %lld bytes (not %lld) and %d of the %d typed characters\n", names[i],
                        f.saved, static_cast<long long>(sizes[i] + kEditedBlocks), f.found, kEditedBlocks);
            ok = false;
        }
        ok = ok && f.peakRedivide > 0 && f.peakSave > 0;
    }
    if (!ok)
        return 1;
    std::printf("redivide peak 4.25 GiB / 1 GiB: %.3f; in place: %.3f (target: each at most 256 MB, ratio within "
                "0.9 .. 1.1)\n",
                double(figures[1].peakRedivide) / double(figures[0].peakRedivide),
                double(figures[1].peakSave) / double(figures[0].peakSave));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--child") == 0 && i + 1 < argc) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            QApplication app(argc, argv);
            peruka::platform::InstallFontSubstitutions();
            return RunChild(QString::fromLocal8Bit(argv[i + 1]));
        }
    }
    return RunParent(argv[0]);
}
