// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Shell.h"

#include "platform/Path.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

#include <cerrno>
#include <climits>
#include <csignal>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef CLOSE_RANGE_CLOEXEC
// Fallback for headers that lack the name. The flag makes close_range mark descriptors
// close-on-exec rather than close them at once, so the child can still write to its report pipe if
// the exec fails.
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace peruka::platform {
namespace {

// The hook lives in a function-local static, built on first use, so no order of static
// initialisation matters. It is handed out by reference: SetOpenHook replaces it in place, and an
// empty function tests as false, which selects the real behaviour.
OpenHook& openHook()
{
    static OpenHook hook;
    return hook;
}

LaunchHook& launchHook()
{
    static LaunchHook hook;
    return hook;
}

// The running executable as the file system names it; Qt's own answer
// (decoded lossily) only when /proc cannot tell.
QString OwnExecutable()
{
    // readlink neither ends its result with a zero nor reports that it cut it. A result that fills
    // the whole buffer may therefore be incomplete and is refused below, and the string is
    // shortened to the bytes really written.
    std::string bytes(PATH_MAX, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", bytes.data(), bytes.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= bytes.size())
        return QCoreApplication::applicationFilePath();
    bytes.resize(static_cast<std::size_t>(n));
    return PathFromBytes(bytes);
}

// Writes all of an int to a pipe; used between fork and exec, where only
// async-signal-safe calls may be made.
void Report(int fd, int value) noexcept
{
    const char* p = reinterpret_cast<const char*>(&value);
    // A pipe write may be interrupted or take part of the bytes, so the loop goes on from where
    // the last one stopped. On any other error it gives up silently, as the child has no other way
    // to tell.
    std::size_t left = sizeof value;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

// Folds ASCII letters only, whatever the locale; bytes of 0x80 and above pass unchanged.
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// A URL's host that names this machine: none, "localhost" or its own name.
bool IsThisHost(std::string_view host)
{
    if (host.empty() || Lower(host) == "localhost")
        return true;
    // gethostname need not terminate a name it had to cut. The array starts as zeros and its last
    // byte is never offered, so the text always ends.
    char own[HOST_NAME_MAX + 1] = {};
    return ::gethostname(own, sizeof own - 1) == 0 && Lower(host) == Lower(own);
}

// The value 0 to 15 of a hexadecimal digit of either case, or -1, which the caller takes to mean
// that the percent sign is no escape.
int HexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The path bytes of a local file URL ("file:///p", "file://localhost/p",
// "file:/p"), percent escapes decoded; nothing for any other URL.
std::optional<std::string> LocalPathOfUrl(std::string_view url)
{
    if (Lower(url.substr(0, 5)) != "file:")
        return std::nullopt;
    url.remove_prefix(5);
    // Query and fragment are cut off before decoding, so an escaped %3F or %23 stays part of the
    // file name.
    url = url.substr(0, url.find_first_of("?#"));
    if (url.substr(0, 2) == "//") {
        url.remove_prefix(2);
        const std::size_t slash = url.find('/');
        if (slash == std::string_view::npos || !IsThisHost(url.substr(0, slash)))
            return std::nullopt;
        url.remove_prefix(slash);
    }
    if (url.empty() || url[0] != '/')
        return std::nullopt;
    std::string path;
    path.reserve(url.size());
    for (std::size_t i = 0; i < url.size(); ++i) {
        // An escape counts only when both digits are there and valid; otherwise the percent sign
        // is kept as an ordinary character. "%41" gives 4 * 16 + 1 = 65, the letter A, while "%4"
        // at the end or "%zz" stays as written.
        const int high = url[i] == '%' && i + 2 < url.size() ? HexDigit(url[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(url[i + 2]) : -1;
        if (low >= 0) {
            path += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            path += url[i];
        }
    }
    // No file system name holds a NUL byte.
    if (path.find('\0') != std::string::npos)
        return std::nullopt;
    return path;
}

} // namespace

bool SpawnDetached(const QString& program, const QStringList& arguments)
{
    // Everything the child needs is made before the fork: between fork and
    // exec only async-signal-safe calls are allowed.
    std::vector<std::string> strings;
    strings.reserve(static_cast<std::size_t>(arguments.size()) + 1);
    strings.push_back(PathBytes(program));
    for (const QString& argument : arguments)
        strings.push_back(PathBytes(argument));
    for (const std::string& s : strings)
        if (s.find('\0') != std::string::npos)
            return false; // cannot be one argv entry
    if (strings.front().empty())
        return false;
    // The pointers lead into the buffers of `strings`, so that vector and its elements must stay
    // unchanged from here until the exec. execv needs the null pointer at the end.
    std::vector<char*> argv;
    argv.reserve(strings.size() + 1);
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    // The exec's failure comes back through this pipe; its success closes
    // the pipe (close-on-exec) with nothing written.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return false;
    sigset_t all;
    sigset_t none;
    sigset_t previous;
    ::sigfillset(&all);
    ::sigemptyset(&none);
    // No signal handler of this process may run in the child.
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t middle = ::fork();
    // The middle process calls setsid before it forks again. The program is thus in the new
    // session without leading it, and cannot gain a controlling terminal just by opening one.
    if (middle == 0) {
        // Detached by a double fork: the program's parent exits at once and
        // the program, in a session of its own, belongs to init.
        ::close(report[0]);
        ::setsid();
        const pid_t child = ::fork();
        if (child == 0) {
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            // Ignored signals stay ignored across an exec, so the defaults are restored for the
            // new program. The calls for SIGKILL and SIGSTOP fail, which does no harm. This comes
            // before the signals are unblocked, or a pending one could still run a handler of this
            // process.
            for (int signal = 1; signal < NSIG; ++signal)
                ::sigaction(signal, &standard, nullptr);
            // Only the standard streams go to the new program.
            ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execv(argv[0], argv.data());
            Report(report[1], errno);
            ::_exit(127);
        }
        // Without a second child no exec will report anything, and the closed pipe would look like
        // success; so the middle process sends the error itself.
        if (child < 0)
            Report(report[1], errno);
        ::_exit(0);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(report[1]);
    if (middle < 0) {
        ::close(report[0]);
        return false;
    }
    int status = 0;
    // Reaps the middle process, which exits right after its own fork, so the wait is short and no
    // zombie is left.
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int error = 0;
    ssize_t got = 0;
    // The read returns once an error arrives or the last write end is closed. That is why this
    // process closed its own copy above: with it open, a successful exec would leave the read
    // waiting for ever.
    do {
        got = ::read(report[0], &error, sizeof error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // End of file with nothing read means that the exec took place. A received error number and a
    // failed read both count as failure.
    return got == 0;
}

bool OpenWithShell(const QString& path)
{
    if (openHook())
        return openHook()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool OpenWithShell(const QString& path, QObject* owner, ShellFailure failed)
{
    // With a hook set, its result is the whole answer and `failed` is never called.
    if (openHook())
        return openHook()(path);
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return OpenWithShell(path);
    // The owner is the parent, and the process is also the context of the connection below. When
    // the owner dies the process goes with it, and `failed` can no longer be called.
    auto* process = new QProcess(owner);
    process->setProgram(opener);
    process->setArguments({QFileInfo(path).absoluteFilePath()});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed](int code, QProcess::ExitStatus status) {
                         // Deleted later, not here, because this runs inside a signal of the
                         // process itself.
                         process->deleteLater();
                         if (status == QProcess::NormalExit && code == 0)
                             return;
                         // xdg-open's own exit codes.
                         QString reason;
                         switch (code) {
                         case 2: reason = QStringLiteral("ファイルが見つかりません。"); break;
                         case 3: reason = QStringLiteral("開くために必要なプログラムが見つかりません。"); break;
                         case 4: reason = QStringLiteral("この種類のファイルを開くアプリケーションが設定されていません。"); break;
                         default: reason = QStringLiteral("デスクトップがこのファイルを開けませんでした。"); break;
                         }
                         if (failed)
                             failed(reason);
                     });
    process->start();
    if (!process->waitForStarted(5000)) {
        delete process;
        return false;
    }
    return true;
}

QString HelpPage(const QString& helpText)
{
    const QFileInfo text(helpText);
    // Only the last suffix is replaced: "a.b.txt" leads to "a.b.html" in the same folder.
    const QFileInfo page(text.dir(), text.completeBaseName() + QStringLiteral(".html"));
    return page.isFile() ? page.filePath() : helpText;
}

bool StartInstance(const QStringList& arguments)
{
    const QString program = OwnExecutable();
    if (launchHook())
        return launchHook()(program, arguments);
    return SpawnDetached(program, arguments);
}

QStringList SplitArgumentText(const QString& text)
{
    QStringList out;
    QString current;
    // Tells an empty argument from no argument. A quote sets it even if nothing follows, so `a ""
    // b` gives three arguments, the second empty, while a run of blanks adds none.
    bool inArgument = false;
    bool quoted = false;
    for (QChar c : text) {
        if (c == QLatin1Char('"')) {
            // Quotes may open and close within an argument: `x"y z"` becomes `xy z`. One left open
            // runs to the end of the text, blanks included.
            quoted = !quoted;
            inArgument = true;
        } else if (!quoted && (c == QLatin1Char(' ') || c == QLatin1Char('\t'))) {
            if (inArgument)
                out << current;
            current.clear();
            inArgument = false;
        } else {
            current += c;
            inArgument = true;
        }
    }
    if (inArgument)
        out << current;
    return out;
}

OpenHook SetOpenHook(OpenHook hook)
{
    OpenHook previous = std::move(openHook());
    openHook() = std::move(hook);
    return previous;
}

LaunchHook SetLaunchHook(LaunchHook hook)
{
    LaunchHook previous = std::move(launchHook());
    launchHook() = std::move(hook);
    return previous;
}

QStringList LocalFiles(const QMimeData* mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls())
        return files;
    // The list's own bytes: QUrl would decode the path as UTF-8 and lose
    // every byte that is not.
    const QByteArray list = mime->data(QStringLiteral("text/uri-list"));
    if (list.isEmpty()) {
        for (const QUrl& url : mime->urls())
            if (url.isLocalFile())
                files << url.toLocalFile();
        return files;
    }
    std::string_view rest(list.constData(), static_cast<std::size_t>(list.size()));
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        // Without a line feed `end` is npos, and substr then takes all that is left, so a last
        // line without a break counts too.
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.remove_suffix(1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        // In a text/uri-list, lines that begin with # are comments.
        if (line.empty() || line.front() == '#')
            continue;
        if (const std::optional<std::string> path = LocalPathOfUrl(line))
            files << PathFromBytes(*path);
    }
    return files;
}

// The widget becomes the QObject parent and so deletes this filter along with itself.
FileDropTarget::FileDropTarget(QWidget* widget, Handler onDrop) : QObject(widget), onDrop_(std::move(onDrop))
{
    watch(widget);
}

void FileDropTarget::watch(QWidget* widget)
{
    widget->setAcceptDrops(true);
    widget->installEventFilter(this);
}

bool FileDropTarget::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both events.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        // A drag without local files is left to the widget's own handling, so text can still be
        // dropped on an editor.
        if (LocalFiles(drag->mimeData()).isEmpty())
            return QObject::eventFilter(watched, event);
        drag->acceptProposedAction();
        return true;
    }
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        const QStringList files = LocalFiles(drop->mimeData());
        if (files.isEmpty())
            return QObject::eventFilter(watched, event);
        drop->acceptProposedAction();
        if (onDrop_)
            onDrop_(files);
        // Returning true stops the event here; otherwise an editor would also insert the dropped
        // files as text.
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace peruka::platform
