// The shell: argument lists that no file name can turn into a command,
// opening through the desktop, files dropped on a window.
#include "platform/Shell.h"
#include "support/CasePrinter.h"
#include "support/QtPrinters.h"
#include "support/TempFolder.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace peruka::platform;

namespace {

struct SplitCase {
    const char* name;
    const char* text;
    QStringList expected;
    friend void PrintTo(const SplitCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("text", c.text)("expected", c.expected);
    }
};

const SplitCase kSplits[] = {
    {"ModeAndQuotedNames", "-D \"a b.txt\" \"c.txt\" ", {"-D", "a b.txt", "c.txt"}},
    {"SingleSpace", " ", {}},
    {"EmptyQuotes", "\"\"", {""}},
    {"QuotesInsideAWord", "ab\"c d\"e", {"abc de"}},
    {"ShellCharactersStay", "\"$(rm -rf ~).txt\" `x` ;|&", {"$(rm -rf ~).txt", "`x`", ";|&"}},
    {"TabsSeparate", "a\tb", {"a", "b"}},
    {"UnclosedQuote", "\"a b", {"a b"}},
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, SplitsLikeACommandLine)
{
    EXPECT_EQ(SplitArgumentText(QString::fromUtf8(GetParam().text)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Texts, SplitTest, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Shell, NewInstanceGetsEachArgumentAsItStands)
{
    QString program;
    QStringList seen;
    SetLaunchHook([&](const QString& p, const QStringList& args) {
        program = p;
        seen = args;
        return true;
    });
    const QStringList args = {"-D", "my file.txt", "\"quoted\".txt", "$(touch /tmp/x)", "-rf", "日本語.txt"};
    EXPECT_TRUE(StartInstance(args));
    SetLaunchHook({});
    EXPECT_EQ(seen, args);
    EXPECT_EQ(program, QCoreApplication::applicationFilePath());
}

TEST(Shell, OpenGoesToTheDesktopWithAnAbsolutePath)
{
    QString opened;
    SetOpenHook([&](const QString& p) {
        opened = p;
        return true;
    });
    EXPECT_TRUE(OpenWithShell(QStringLiteral("/tmp/Backup")));
    SetOpenHook({});
    EXPECT_EQ(opened, QStringLiteral("/tmp/Backup"));
}

// A stand-in for xdg-open on PATH that ends with `code`, as the real one
// does when no application is set for a file (4) or a tool is missing (3).
void Wait(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

class FakeOpener {
public:
    explicit FakeOpener(int code)
    {
        peruka::test::PutFile(folder_.File("xdg-open"), "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args\"\nexit "
                                                           + std::to_string(code) + "\n");
        ::chmod(folder_.File("xdg-open").c_str(), 0755);
        oldPath_ = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(folder_.Root().string()) + ":" + oldPath_);
    }
    ~FakeOpener() { qputenv("PATH", oldPath_); }
    std::string Arguments() const { return peruka::test::GetFile(folder_.File("args")); }

private:
    peruka::test::TempFolder folder_{"opener"};
    QByteArray oldPath_;
};

struct OpenerCase {
    const char* name;
    int code;
    const char* reason; // empty: no failure reported
};

void PrintTo(const OpenerCase& c, std::ostream* os)
{
    peruka::test::Fields(os, c.name)("code", c.code)("reason", c.reason);
}

class ShellOpener : public ::testing::TestWithParam<OpenerCase> {};

TEST_P(ShellOpener, ReportsWhatTheDesktopCouldNotOpen)
{
    const OpenerCase& c = GetParam();
    FakeOpener opener(c.code);
    QObject owner;
    bool called = false;
    QString reason;
    ASSERT_TRUE(OpenWithShell(QStringLiteral("/tmp/some file.txt"), &owner, [&](const QString& r) {
        called = true;
        reason = r;
    }));
    for (int i = 0; i < 500 && opener.Arguments().empty(); ++i)
        Wait(10);
    Wait(50);
    QCoreApplication::processEvents();
    EXPECT_EQ(opener.Arguments(), "/tmp/some file.txt\n");
    EXPECT_EQ(called, *c.reason != '\0');
    EXPECT_EQ(reason, QString::fromUtf8(c.reason));
}

INSTANTIATE_TEST_SUITE_P(
    ExitCodes, ShellOpener,
    ::testing::Values(OpenerCase{"Opened", 0, ""},
                      OpenerCase{"NoApplication", 4, "この種類のファイルを開くアプリケーションが設定されていません。"},
                      OpenerCase{"ToolMissing", 3, "開くために必要なプログラムが見つかりません。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Shell, OnlyLocalFilesAreTakenFromADrop)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/tmp/a b.txt"), QUrl("https://example.com/x"), QUrl::fromLocalFile("/tmp/c")});
    EXPECT_EQ(LocalFiles(&mime), QStringList({"/tmp/a b.txt", "/tmp/c"}));
    QMimeData text;
    text.setText("not files");
    EXPECT_TRUE(LocalFiles(&text).isEmpty());
    EXPECT_TRUE(LocalFiles(nullptr).isEmpty());
}

TEST(Shell, DropTargetHandsOverThePathsInOrder)
{
    QWidget window;
    QWidget child(&window);
    QStringList dropped;
    auto* target = new FileDropTarget(&window, [&](const QStringList& paths) { dropped = paths; });
    target->watch(&child);
    EXPECT_TRUE(window.acceptDrops());

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/tmp/1.txt"), QUrl::fromLocalFile("/tmp/2.txt")});
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&child, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&child, &drop);
    EXPECT_EQ(dropped, QStringList({"/tmp/1.txt", "/tmp/2.txt"}));

    // Text is not a file drop: the target leaves it alone.
    dropped.clear();
    QMimeData text;
    text.setText("hello");
    QDropEvent textDrop(QPointF(1, 1), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &textDrop);
    EXPECT_TRUE(dropped.isEmpty());
}

} // namespace
