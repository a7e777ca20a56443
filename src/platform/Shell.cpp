#include "platform/Shell.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <QWidget>

namespace peruka::platform {
namespace {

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

} // namespace

bool OpenWithShell(const QString& path)
{
    if (openHook())
        return openHook()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()));
}

bool OpenWithShell(const QString& path, QObject* owner, ShellFailure failed)
{
    if (openHook())
        return openHook()(path);
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty())
        return OpenWithShell(path);
    auto* process = new QProcess(owner);
    process->setProgram(opener);
    process->setArguments({QFileInfo(path).absoluteFilePath()});
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::finished, process,
                     [process, failed](int code, QProcess::ExitStatus status) {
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

bool StartInstance(const QStringList& arguments)
{
    const QString program = QCoreApplication::applicationFilePath();
    if (launchHook())
        return launchHook()(program, arguments);
    // startDetached with an argument list runs no shell: each element
    // reaches the new process as one argv entry, whatever it holds.
    return QProcess::startDetached(program, arguments);
}

QStringList SplitArgumentText(const QString& text)
{
    QStringList out;
    QString current;
    bool inArgument = false;
    bool quoted = false;
    for (QChar c : text) {
        if (c == QLatin1Char('"')) {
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
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    return files;
}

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
        auto* drag = static_cast<QDragMoveEvent*>(event);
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
        return true;
    }
    default:
        return QObject::eventFilter(watched, event);
    }
}

} // namespace peruka::platform
