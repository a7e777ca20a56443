// SPDX-License-Identifier: GPL-3.0-or-later
// Find and replace in the main window on 1 MB of Japanese Shift-JIS text
// divided into 16 KB blocks (64 blocks), offscreen, against references that
// do the same work outside the window:
//
//   ReplaceAll_Window     the replace dialog's "すべて置換" of a 2-byte
//                         character by 3 bytes over every block, until the
//                         window shows the block again
//   ReplaceAllSave_Window the same, then the document saved to a real file
//   ReplaceAll_Sed        `sed 's/../.../g'` (LC_ALL=C) on the same file as a
//                         whole process writing a real file
//                         target: ReplaceAll_Window at most 3 x ReplaceAll_Sed
//
//   F3Across_Window       F3 on a string missing from the shown block, then
//                         F3 again, which goes on into the next block and
//                         finds it there
//   F3Across_Bare         one fill and full layout of a bare QPlainTextEdit
//                         of the window's size and font with that block's text
//                         target: window at most 1.5 x bare
//
// Run on two cores as well: taskset -c 0,1 bench_editor_SearchBench
#include "support/BenchText.h"
#include "dialogs/ReplaceDialog.h"
#include "editor/Frame.h"
#include "model/CodePage.h"
#include "platform/Font.h"
#include "platform/RichEdit.h"

#include <QApplication>
#include <QFile>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <benchmark/benchmark.h>

#include <QAction>

#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using peruka::TFrameForm;
using peruka::TMode;

constexpr int kWidth = 700;
constexpr int kHeight = 450;
constexpr std::size_t kFileSize = 1048576;
constexpr const char* kNeedle = "NEEDLE";

QTemporaryDir& TempDir()
{
    static QTemporaryDir dir;
    return dir;
}

std::string Native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

void PutFile(const QString& path, const std::string& bytes)
{
    std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// 1 MB of Japanese prose with ASCII words, lines of 30 to 80 characters,
// ended by CR LF; the needle stands at a line start in the second block
// only.
const std::string& JapaneseText()
{
    static const std::string text = [] {
        std::string sjis = peruka::bench::JapaneseProse(1900000);
        const std::size_t lineStart = sjis.find("\r\n", 16384 + 2000) + 2;
        sjis.insert(lineStart, std::string(kNeedle) + "\r\n");
        sjis.resize(sjis.rfind("\r\n", kFileSize - 2) + 2);
        sjis.resize(kFileSize, ' ');
        return sjis;
    }();
    return text;
}

const std::string& Pattern()
{
    static const std::string s = peruka::codepage::Utf8ToSjis("の");
    return s;
}

const std::string& Replacement()
{
    static const std::string s = Pattern() + "!";
    return s;
}

QString Fixture()
{
    const QString path = TempDir().filePath(QStringLiteral("japanese.txt"));
    if (!QFile::exists(path))
        PutFile(path, JapaneseText());
    return path;
}

std::unique_ptr<TFrameForm> NewWindow()
{
    auto form = std::make_unique<TFrameForm>();
    form->InitState();
    form->resize(kWidth, kHeight);
    form->show();
    QApplication::processEvents();
    return form;
}

void OpenBlocks(TFrameForm& form, const QString& path)
{
    form.Document1.DivisionCount = -1;
    form.Document1.DivisionSize = 16384;
    form.LoadFileData(path);
    form.CheckBinaryData();
    form.ShowBlock(0);
    form.UpdateStatus();
}

// ---- replace-all ------------------------------------------------------------

// A fresh window each time: its line measurer keeps the counts of texts it
// has measured, and the replaced blocks would be known from the last round.
void ReplaceAll(benchmark::State& state, bool save)
{
    const QString path = Fixture();
    const QString out = TempDir().filePath(QStringLiteral("replaced.txt"));
    long replaced = 0;
    int blocks = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto form = NewWindow();
        OpenBlocks(*form, path);
        blocks = form->Document1.BlockCount;
        if (blocks < 64)
            state.SkipWithError("the file was not divided into 64 blocks");
        peruka::TReplaceDialogBox& dialog = *form->ReplaceDialogBox1;
        dialog.SetFindText(Pattern());
        dialog.SetReplaceText(Replacement());
        state.ResumeTiming();
        form->ReplaceDialogBox1ReplaceAll(dialog);
        if (save)
            form->Document1.SaveAs(out);
        state.PauseTiming();
        replaced = form->PanelText(4).split(QLatin1Char(' ')).front().toLong();
        form.reset();
        state.ResumeTiming();
    }
    state.counters["replaced"] = static_cast<double>(replaced);
    state.counters["blocks"] = blocks;
}

void ReplaceAll_Window(benchmark::State& state)
{
    ReplaceAll(state, false);
}
BENCHMARK(ReplaceAll_Window)->Unit(benchmark::kMillisecond)->Iterations(30);

void ReplaceAllSave_Window(benchmark::State& state)
{
    ReplaceAll(state, true);
}
BENCHMARK(ReplaceAllSave_Window)->Unit(benchmark::kMillisecond)->Iterations(30);

// sed as a user runs it: a process of its own, its output in a real file.
void ReplaceAll_Sed(benchmark::State& state)
{
    const std::string in = Native(Fixture());
    const std::string out = Native(TempDir().filePath(QStringLiteral("sed.txt")));
    const std::string script = "s/" + Pattern() + "/" + Replacement() + "/g";
    char* const argv[] = {const_cast<char*>("sed"), const_cast<char*>(script.c_str()), const_cast<char*>(in.c_str()),
                          nullptr};
    std::vector<std::string> envText;
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp(*e, "LC_", 3) != 0 && std::strncmp(*e, "LANG=", 5) != 0)
            envText.emplace_back(*e);
    envText.emplace_back("LC_ALL=C");
    std::vector<char*> env;
    for (std::string& e : envText)
        env.push_back(e.data());
    env.push_back(nullptr);
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        pid_t pid = 0;
        const int error = posix_spawnp(&pid, "sed", &actions, nullptr, argv, env.data());
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        if (error != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("sed did not run");
            break;
        }
    }
    // The window's saved result, from ReplaceAllSave_Window, is sed's.
    const QString saved = TempDir().filePath(QStringLiteral("replaced.txt"));
    if (QFile::exists(saved)) {
        QFile a(saved);
        QFile b(QString::fromStdString(out));
        const bool same = a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly) && a.readAll() == b.readAll();
        state.counters["same_as_window"] = same ? 1 : 0;
    }
}
BENCHMARK(ReplaceAll_Sed)->Unit(benchmark::kMillisecond)->MinTime(2);

// ---- F3 across a block boundary ------------------------------------------------

void F3Across_Window(benchmark::State& state)
{
    auto form = NewWindow();
    OpenBlocks(*form, Fixture());
    form->Search.FindString = kNeedle;
    QAction* findNext = form->MenuItem("FindNext1Click");
    for (auto _ : state) {
        state.PauseTiming();
        if (form->BlockIndex != 0)
            form->ShowBlock(0);
        form->RichEdit1->setSelStart(0);
        form->Search.FoundPos = 0;
        form->UpdateStatus();
        state.ResumeTiming();
        findNext->trigger();
        findNext->trigger();
        if (form->BlockIndex != 1 || form->RichEdit1->selText() != kNeedle)
            state.SkipWithError("F3 did not find the needle in the next block");
    }
}
BENCHMARK(F3Across_Window)->Unit(benchmark::kMillisecond)->MinTime(2);

QString Decode(const std::string& sjis)
{
    const std::u16string u = peruka::codepage::DecodeToUtf16(sjis);
    return QString(reinterpret_cast<const QChar*>(u.data()), static_cast<qsizetype>(u.size()));
}

void F3Across_Bare(benchmark::State& state)
{
    auto form = NewWindow();
    OpenBlocks(*form, Fixture());
    QPlainTextEdit bare;
    bare.setFont(peruka::platform::ToQFont(form->RichEdit1->font()));
    bare.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    bare.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    bare.setLineWrapMode(QPlainTextEdit::WidgetWidth);
    bare.resize(form->RichEdit1->size());
    bare.show();
    QApplication::processEvents();
    const QString text = Decode(form->Document1.InfoList1.GetText(1));
    for (auto _ : state) {
        bare.setPlainText(text);
        auto* layout = qobject_cast<QPlainTextDocumentLayout*>(bare.document()->documentLayout());
        int lines = 0;
        for (QTextBlock b = bare.document()->begin(); b.isValid(); b = b.next()) {
            layout->ensureBlockLayout(b);
            lines += b.layout()->lineCount();
        }
        benchmark::DoNotOptimize(lines);
    }
}
BENCHMARK(F3Across_Bare)->Unit(benchmark::kMillisecond)->MinTime(2);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The benchmark's searches share their find string with no running
    // instance.
    qputenv("PERUKA_SHARED_FIND", QByteArray("peruka-bench-search-") + QByteArray::number(::getpid()));
    QApplication app(argc, argv);
    peruka::platform::InstallFontSubstitutions();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
