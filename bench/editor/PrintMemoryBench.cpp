// SPDX-License-Identifier: GPL-3.0-or-later
// The peak memory of "すべて" over a whole large file, for a 1 GiB and a
// 4.25 GiB file of Japanese Shift-JIS lines (real files, written to
// PERUKA_BENCH_DIR or the system's temporary folder and removed after):
//
//   preview  Ctrl+P, すべて, the count of every page on idle as the user
//            sees it, then the last sheet shown
//   print    印刷, すべて, the last ten pages to a PDF file (the whole text
//            is laid out up to them, once to count and once to draw; every
//            page of a 4.25 GiB file would be millions of sheets)
//
// Each in a child process of its own, so that the peaks (VmHWM) stay apart.
// Prints every peak and the ratio 4.25 GiB / 1 GiB of each; targets: each
// at most 256 MB, the two sizes within 10 % of each other.
#include "editor/Frame.h"
#include "platform/Font.h"
#include "platform/Questions.h"
#include "print/PrevBox.h"
#include "print/Preview.h"
#include "print/PrintTxt.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPrinter>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

using peruka::TFrameForm;
namespace platform = peruka::platform;
namespace print = peruka::print;

QString BenchFolder()
{
    const QByteArray base = qgetenv("PERUKA_BENCH_DIR");
    const QString path = (base.isEmpty() ? QDir::tempPath() : QString::fromLocal8Bit(base)) + "/peruka-printmemory-bench";
    QDir().mkpath(path);
    return path;
}

long StatusKB(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0)
            return std::stol(line.substr(n + 1));
    return -1;
}

// Japanese lines of every length up to a wrapped row, to `size` bytes.
bool MakeFile(const QString& name, std::int64_t size)
{
    std::string chunk;
    for (int n = 0; chunk.size() < (std::size_t(1) << 20); ++n) {
        chunk += "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x8d\x73 " + std::to_string(n) + " ";
        for (int k = 0; k < (n % 7) * 9; ++k)
            chunk += "\x82\xa0"; // あ
        chunk += "\r\n";
    }
    const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    for (std::int64_t at = 0; at < size && ok; at += std::int64_t(chunk.size()))
        ok = ::pwrite(fd, chunk.data(), chunk.size(), at) == static_cast<ssize_t>(chunk.size());
    ok = ok && ::ftruncate(fd, size) == 0;
    ::close(fd);
    return ok;
}

std::unique_ptr<TFrameForm> Window(const QString& path)
{
    auto form = std::make_unique<TFrameForm>();
    form->InitState();
    form->Parameter1.WriteFirstRunSettings();
    form->resize(700, 450);
    form->show();
    QApplication::processEvents();
    form->LoadFileData(path);
    form->Document1.SetFileName(path);
    form->CheckBinaryData();
    form->ShowBlock(0);
    form->UpdateStatus();
    form->Print.PrintProgressDelayMs = 1 << 30;
    QApplication::processEvents();
    return form;
}

// In this fresh process: the preview of the whole file, counted to its end
// on idle, its last sheet shown. Prints the peak in KB, the pages and the
// seconds.
int RunPreviewChild(const QString& path)
{
    auto form = Window(path);
    platform::ScriptedQuestions questions;
    questions.answerMessage(platform::Button::All);
    int pages = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, [&] {
        print::TPreviewForm* preview = form->Print.PreviewForm1;
        if (preview == nullptr)
            return;
        form->AppIdle();
        print::TPreviewBox& box = *preview->PreviewBox1;
        while (box.Counting() && !box.SourceFailed())
            QApplication::processEvents();
        pages = box.PageCount();
        box.SetStartPage(pages);
        (void)box.ImagePicture(1);
        preview->reject();
    });
    form->PrintPreview1Click();
    std::printf("%ld %d %.1f\n", StatusKB("VmHWM:"), pages, double(clock.elapsed()) / 1000);
    return pages > 0 ? 0 : 1;
}

// In this fresh process: pages last-9..last printed to a PDF file. Prints
// the peak in KB, the PDF's size and the seconds.
int RunPrintChild(const QString& path, int last)
{
    auto form = Window(path);
    QPrinter& printer = print::CurrentPrinter();
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString pdf = path + ".pdf";
    printer.setOutputFileName(pdf);
    platform::ScriptedQuestions questions;
    platform::PrintChoice choice;
    choice.range = platform::PrintChoice::Range::Pages;
    choice.fromPage = std::max(1, last - 9);
    choice.toPage = last;
    choice.copies = 1;
    questions.answerPrint(choice).answerMessage(platform::Button::All);
    QElapsedTimer clock;
    clock.start();
    form->Print1Click();
    const double seconds = double(clock.elapsed()) / 1000;
    const qint64 bytes = QFile(pdf).size();
    QFile::remove(pdf);
    std::printf("%ld %lld %.1f\n", StatusKB("VmHWM:"), static_cast<long long>(bytes), seconds);
    return bytes > 0 ? 0 : 1;
}

struct TRun {
    long peakKB = -1;
    long long count = -1; // pages, or the PDF's bytes
    double seconds = 0;
};

TRun RunChild(const char* self, const std::string& arguments)
{
    TRun run;
    const std::string command = std::string("'") + self + "' " + arguments;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe) != nullptr)
            std::sscanf(line, "%ld %lld %lf", &run.peakKB, &run.count, &run.seconds);
        ::pclose(pipe);
    }
    return run;
}

int RunParent(const char* self)
{
    const QString home = BenchFolder() + "/home";
    QDir().mkpath(home);
    qputenv("PERUKA_HOME", QFile::encodeName(home));
    const std::int64_t sizes[] = {std::int64_t(1) << 30, std::int64_t(17408) * 262144};
    const char* names[] = {"1 GiB", "4.25 GiB"};
    TRun preview[2];
    TRun printed[2];
    for (int i = 0; i < 2; ++i) {
        const QString path = BenchFolder() + "/whole.txt";
        if (!MakeFile(path, sizes[i])) {
            std::printf("%s: the file cannot be written in %s\n", names[i], qPrintable(BenchFolder()));
            return 1;
        }
        const std::string quoted = "'" + QFile::encodeName(path).toStdString() + "'";
        preview[i] = RunChild(self, "--preview-child " + quoted);
        std::printf("%-8s preview: peak %7.1f MB (VmHWM), %lld pages counted in %.1f s\n", names[i],
                    preview[i].peakKB / 1024.0, preview[i].count, preview[i].seconds);
        if (preview[i].count > 0) {
            printed[i] = RunChild(self, "--print-child " + quoted + " " + std::to_string(preview[i].count));
            std::printf("%-8s print of pages %lld-%lld: peak %7.1f MB (VmHWM), PDF %lld bytes, %.1f s\n", names[i],
                        std::max(1LL, preview[i].count - 9), preview[i].count, printed[i].peakKB / 1024.0,
                        printed[i].count, printed[i].seconds);
        }
        QFile::remove(path);
    }
    if (preview[0].peakKB <= 0 || preview[1].peakKB <= 0 || printed[0].peakKB <= 0 || printed[1].peakKB <= 0)
        return 1;
    std::printf("preview peak 4.25 GiB / 1 GiB: %.3f\n", double(preview[1].peakKB) / double(preview[0].peakKB));
    std::printf("print peak 4.25 GiB / 1 GiB: %.3f\n", double(printed[1].peakKB) / double(printed[0].peakKB));
    std::printf("(target: each peak at most 256 MB, each ratio within 0.9 .. 1.1)\n");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const bool child = argc >= 3
        && (std::strcmp(argv[1], "--preview-child") == 0 || std::strcmp(argv[1], "--print-child") == 0);
    if (!child)
        return RunParent(argv[0]);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::InstallFontSubstitutions();
    const QString path = QString::fromLocal8Bit(argv[2]);
    if (std::strcmp(argv[1], "--preview-child") == 0)
        return RunPreviewChild(path);
    return RunPrintChild(path, argc >= 4 ? std::atoi(argv[3]) : 1);
}
