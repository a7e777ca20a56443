// SPDX-License-Identifier: GPL-3.0-or-later
// The shell: argument lists that no file name can turn into a command,
// opening through the desktop, files dropped on a window.
#include "platform/Shell.h"
#include "platform/Path.h"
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

#include <cerrno>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace peruka::platform;

namespace {

// The name is printed on failure and also becomes the test's suffix, so it must be unique and hold
// only letters, digits and underscores.
struct SplitCase {
    const char* name;
    const char* text;
    QStringList expected;
    friend void PrintTo(const SplitCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("text", c.text)("expected", c.expected);
    }
};

// Quotes group text without ending a word, so ab"c d"e is one argument. A pair of quotes yields an
// argument even when empty, while blanks alone yield none. An unclosed quote runs to the end of
// the text.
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
    // The hook captures locals by reference, so it is cleared again before they go out of scope.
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

TEST(Shell, NewInstanceGetsByteNamesAsTheirBytes)
{
    QStringList seen;
    SetLaunchHook([&](const QString&, const QStringList& args) {
        seen = args;
        return true;
    });
    // 0x83 cannot start a UTF-8 character and 0xFF never occurs in UTF-8, so a plain UTF-8
    // conversion would lose these names. The e is written as \x65 because a hex escape takes every
    // hex digit that follows: \x83e would be read as one number.
    const std::string names[] = {"/x/name_\x83\x65.txt", "/x/\xFF", "/x/日本語.txt"};
    QStringList args{"-T", "--"};
    for (const std::string& name : names)
        args << PathFromBytes(name);
    EXPECT_TRUE(StartInstance(args));
    SetLaunchHook({});
    // Two options and three names make 5. The loop below reads entries 2 to 4, so a shorter list
    // has to stop the test here.
    ASSERT_EQ(seen.size(), 5);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(PathBytes(seen[i + 2]), names[i]);
}

// A real start of a small program: each argument arrives as one argv entry
// holding exactly its bytes, nothing is expanded, and no child is left to
// reap.
TEST(Shell, SpawnedProgramGetsEachArgumentAsItsBytes)
{
    peruka::test::TempFolder folder("spawn");
    ASSERT_TRUE(folder.Valid());
    const std::string out = folder.File("out_\x83\x65");
    // One argument gathers what could go wrong on the way: a leading dash, blanks, bytes that are
    // not UTF-8, both forms of command substitution, quotes and a newline.
    const std::string argument = "-rf name_\x83\x65 \xFF $(touch pwned) `id` \"q\"\n日本語";
    // The shell is the program here, started without one: $1 and $2 are
    // its arguments, written out whole and moved into place when complete.
    const QStringList arguments = {"-c", R"(printf %s "$1" > "$2.part" && mv "$2.part" "$2")", "sh",
                                   PathFromBytes(argument), PathFromBytes(out)};
    // After -c and the script, sh takes the next word as $0. That is the "sh" in the list, so
    // argument arrives as $1 and out as $2.
    ASSERT_TRUE(SpawnDetached(QStringLiteral("/bin/sh"), arguments));
    // The intermediate process is reaped before the call returns; the
    // program itself is no child of this process.
    errno = 0;
    // With -1 any child would be found, so ECHILD shows that none is left, running or ended.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // Waits at most 1000 times 10 ms, about 10 seconds. The file appears under its final name by a
    // rename, so once it exists it is complete.
    for (int i = 0; i < 1000 && ::access(out.c_str(), F_OK) != 0; ++i)
        ::usleep(10000);
    EXPECT_EQ(folder.Get("out_\x83\x65"), argument);
    EXPECT_NE(::access(folder.File("pwned").c_str(), F_OK), 0);
}

TEST(Shell, SpawnOfWhatCannotRunFails)
{
    peruka::test::TempFolder folder("spawn");
    ASSERT_TRUE(folder.Valid());
    folder.Put("not executable", "#!/bin/sh\n");
    // The failures are a missing file, a file without execute permission, a directory and an empty
    // name. Each has to come back as the return value, although the program would run in another
    // process.
    EXPECT_FALSE(SpawnDetached(PathFromBytes(folder.File("missing")), {}));
    EXPECT_FALSE(SpawnDetached(PathFromBytes(folder.File("not executable")), {}));
    EXPECT_FALSE(SpawnDetached(PathFromBytes(folder.Root().native()), {}));
    EXPECT_FALSE(SpawnDetached(QString(), {}));
    // A NUL cannot be part of an argument.
    EXPECT_FALSE(SpawnDetached(QStringLiteral("/bin/true"), {QString(QChar(0))}));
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
    // A local event loop is used instead of a sleep, so events that arrive meanwhile, such as the
    // end of a process, are still delivered.
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Puts a script named xdg-open first on PATH for as long as the object lives. PATH belongs to the
// whole process, so objects of this type must not overlap unless they end in reverse order.
class FakeOpener {
public:
    explicit FakeOpener(int code)
    {
        // The script finds its own folder through $0, writes its arguments to the file args there,
        // and only then exits with the code.
        peruka::test::PutFile(folder_.File("xdg-open"), "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args\"\nexit "
                                                           + std::to_string(code) + "\n");
        ::chmod(folder_.File("xdg-open").c_str(), 0755);
        // The old value is read before PATH is changed. The new folder goes in front, so the
        // script is found before an installed program of the same name.
        oldPath_ = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(folder_.Root().string()) + ":" + oldPath_);
    }
    // The destructor body runs before folder_ is destroyed, so PATH no longer names the folder
    // when it goes.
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
    // The result is true for the failing codes as well: it tells that the opener was started, and
    // the exit code arrives later through the callback.
    ASSERT_TRUE(OpenWithShell(QStringLiteral("/tmp/some file.txt"), &owner, [&](const QString& r) {
        called = true;
        reason = r;
    }));
    // Polls for up to 500 times 10 ms, about 5 seconds. Empty arguments mean that the script has
    // not written its file yet.
    for (int i = 0; i < 500 && opener.Arguments().empty(); ++i)
        Wait(10);
    // The arguments are written before the script exits, so the callback may still be on its way.
    // The pause also gives an unexpected callback time to show in the case with code 0.
    Wait(50);
    QCoreApplication::processEvents();
    // The newline at the end comes from echo.
    EXPECT_EQ(opener.Arguments(), "/tmp/some file.txt\n");
    // An empty expected reason stands for no callback at all, not for a callback with an empty
    // text.
    EXPECT_EQ(called, *c.reason != '\0');
    EXPECT_EQ(reason, QString::fromUtf8(c.reason));
}

// The reasons are compared whole, so a change to the wording shown to the user has to be made here
// too.
INSTANTIATE_TEST_SUITE_P(
    ExitCodes, ShellOpener,
    ::testing::Values(OpenerCase{"Opened", 0, ""},
                      OpenerCase{"NoApplication", 4, "この種類のファイルを開くアプリケーションが設定されていません。"},
                      OpenerCase{"ToolMissing", 3, "開くために必要なプログラムが見つかりません。"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Shell, OnlyLocalFilesAreTakenFromADrop)
{
    QMimeData mime;
    // The web address stands between two files, to show that it is skipped without ending the
    // list.
    mime.setUrls({QUrl::fromLocalFile("/tmp/a b.txt"), QUrl("https://example.com/x"), QUrl::fromLocalFile("/tmp/c")});
    EXPECT_EQ(LocalFiles(&mime), QStringList({"/tmp/a b.txt", "/tmp/c"}));
    QMimeData text;
    text.setText("not files");
    EXPECT_TRUE(LocalFiles(&text).isEmpty());
    EXPECT_TRUE(LocalFiles(nullptr).isEmpty());
}

// The entries of a text/uri-list, as a file manager sends them, and the
// path bytes taken from them; none for what is no local file.
struct UriCase {
    const char* name;
    const char* uri;
    const char* path; // nullptr: not a local file
};

void PrintTo(const UriCase& c, std::ostream* os)
{
    // A null path is replaced before printing, since it marks a case that expects no file and is
    // no string to read.
    peruka::test::Fields(os, c.name)("uri", c.uri)("path", c.path ? c.path : "(none)");
}

// In %83e the escape ends after two digits, giving the bytes 0x83 and 0x65. In 50%zz%4 neither
// percent sign has two hex digits after it, so both stay. A bare # starts the fragment, which is
// cut off, while %23 gives a # in the path.
const UriCase kUris[] = {
    {"ShiftJisEscapes", "file:///tmp/name_%83e.txt", "/tmp/name_\x83\x65.txt"},
    {"LoneFF", "file:///tmp/%FF", "/tmp/\xFF"},
    {"Utf8Escapes", "file:///tmp/%E6%97%A5%E6%9C%AC.txt", "/tmp/日本.txt"},
    {"RawUtf8", "file:///tmp/日本.txt", "/tmp/日本.txt"},
    {"LowercaseEscapes", "file:///tmp/a%2fb%20c", "/tmp/a/b c"},
    {"EscapedPercent", "file:///tmp/100%25", "/tmp/100%"},
    {"StrayPercentStays", "file:///tmp/50%zz%4", "/tmp/50%zz%4"},
    {"Localhost", "file://LocalHost/tmp/x", "/tmp/x"},
    {"ShortForm", "file:/tmp/x", "/tmp/x"},
    {"UppercaseScheme", "FILE:///tmp/x", "/tmp/x"},
    {"FragmentIsNoPart", "file:///tmp/x%23y#frag", "/tmp/x#y"},
    {"OtherHost", "file://elsewhere.example/tmp/x", nullptr},
    {"OtherScheme", "https://example.com/x", nullptr},
    {"NoPath", "file://", nullptr},
    {"Nul", "file:///tmp/a%00b", nullptr},
};

class ShellDropUri : public ::testing::TestWithParam<UriCase> {};

TEST_P(ShellDropUri, PathBytesComeFromTheEscapes)
{
    QMimeData mime;
    // The list is set as raw bytes, so the escapes reach LocalFiles as written and do not pass
    // through a QUrl made here.
    mime.setData(QStringLiteral("text/uri-list"), QByteArray(GetParam().uri) + "\r\n");
    const QStringList files = LocalFiles(&mime);
    // A null path expects an empty list, so this case returns before files[0] is read.
    if (GetParam().path == nullptr) {
        EXPECT_TRUE(files.isEmpty()) << files.join(u'|').toStdString();
        return;
    }
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(PathBytes(files[0]), GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(Uris, ShellDropUri, ::testing::ValuesIn(kUris),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Shell, DropListKeepsItsOrderAndSkipsCommentsAndBlankLines)
{
    QMimeData mime;
    // One line ends in a bare newline and the others in CR LF, and both must separate entries. The
    // comment, the blank line and the http entry leave two files.
    mime.setData(QStringLiteral("text/uri-list"),
                 "# from a file manager\r\nfile:///a/%83e\r\n\r\nhttp://x/y\nfile:///b\r\n");
    const QStringList files = LocalFiles(&mime);
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(PathBytes(files[0]), "/a/\x83\x65");
    EXPECT_EQ(files[1], QStringLiteral("/b"));
}

TEST(Shell, DropTargetHandsOverThePathsInOrder)
{
    QWidget window;
    QWidget child(&window);
    QStringList dropped;
    auto* target = new FileDropTarget(&window, [&](const QStringList& paths) { dropped = paths; });
    // The window is covered by the constructor, but its child has to be added by watch. The file
    // events below go to the child to show that.
    target->watch(&child);
    EXPECT_TRUE(window.acceptDrops());

    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile("/tmp/1.txt"), QUrl::fromLocalFile("/tmp/2.txt")});
    QDragEnterEvent enter(QPoint(1, 1), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers the event before it returns, so the outcome can be checked on the next
    // line.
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
    // This drop goes to the window itself. The list was emptied first, so paths left from the
    // earlier drop cannot be mistaken for a new call.
    QApplication::sendEvent(&window, &textDrop);
    EXPECT_TRUE(dropped.isEmpty());
}

} // namespace
