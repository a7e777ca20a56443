#include "platform/App.h"

#include "platform/Font.h"
#include "platform/Questions.h"

#include <QAbstractEventDispatcher>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTimer>
#include <QTranslator>

namespace peruka::platform {

void InstallQtTranslations()
{
    static QTranslator* installed = nullptr;
    if (installed || !QCoreApplication::instance())
        return;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (translator->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(translator);
        installed = translator;
    } else {
        delete translator;
    }
}

void ShowErrorMessage(const QString& message)
{
    QString caption = QCoreApplication::applicationName();
    if (caption.isEmpty())
        caption = QFileInfo(QCoreApplication::applicationFilePath()).baseName();
    Questions::current().message(nullptr, caption, message, ButtonSet::Ok, Icon::Error);
}

void ShowException(const std::exception& error)
{
    // Exception messages are UTF-8 throughout the program.
    ShowErrorMessage(QString::fromUtf8(error.what()));
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    InstallQtTranslations();
    InstallFontSubstitutions();
    connect(this, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            emit activated();
    });
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &Application::onAboutToBlock);
}

Application::~Application() = default;

Application* Application::instance()
{
    return qobject_cast<Application*>(QCoreApplication::instance());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // Any event but the idle notice's own timer counts as work, so idle is
    // raised once per quiet spell and the loop does not spin.
    if (event->type() != QEvent::MetaCall || receiver != this)
        workSinceIdle_ = true;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowErrorMessage(QStringLiteral("Unknown exception"));
    }
    return false;
}

void Application::onAboutToBlock()
{
    if (!workSinceIdle_ || idlePosted_)
        return;
    idlePosted_ = true;
    // Raised from a queued call, not from inside the dispatcher, so handlers
    // may do anything a normal event handler does.
    QMetaObject::invokeMethod(
        this,
        [this] {
            idlePosted_ = false;
            workSinceIdle_ = false;
            emit idle();
        },
        Qt::QueuedConnection);
}

} // namespace peruka::platform
