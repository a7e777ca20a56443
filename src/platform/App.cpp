// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/App.h"

#include "platform/Font.h"
#include "platform/Questions.h"

#include <QAbstractEventDispatcher>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace peruka::platform {

bool InstallQtTranslations(const QLocale& locale)
{
    // The translator is a child of the application object, so the pointer turns null when that
    // object is destroyed.
    static QPointer<QTranslator> installed;
    if (!QCoreApplication::instance())
        return false;
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    // The earlier translator goes only once the new one has loaded; a failed load leaves it in
    // use.
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return true;
}

QString ProgramTitle()
{
    return QStringLiteral("ペルカ");
}

void SetUpApplication()
{
    // The program speaks Japanese whatever the desktop's language, so Qt's
    // own buttons (はい, いいえ, キャンセル, OK) must too; without the
    // translation file they stay English.
    InstallQtTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
    InstallFontSubstitutions();
}

void ShowErrorMessage(const QString& message)
{
    Questions::current().message(nullptr, ProgramTitle(), message, ButtonSet::Ok, Icon::Error);
}

void ShowException(const std::exception& error)
{
    // Exception messages are UTF-8 throughout the program.
    ShowErrorMessage(QString::fromUtf8(error.what()));
}

bool DeliverShowingErrors(const std::function<bool()>& deliver)
{
    try {
        return deliver();
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (...) {
        ShowErrorMessage(QStringLiteral("Unknown exception"));
    }
    return false;
}

// ---- AppEvents

AppEvents::AppEvents(QObject* parent) : QObject(parent)
{
    // Under a plain QCoreApplication the cast gives null: activated is then never raised, while
    // idle still works.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                emit activated();
        });
    }
    // A filter on the application object sees the events of the other objects in its thread too.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &AppEvents::onAboutToBlock);
}

bool AppEvents::eventFilter(QObject* watched, QEvent* event)
{
    // Any event but the idle notice's own call counts as work, so idle is
    // raised once per quiet spell and the loop does not spin.
    if (watched != this)
        workSinceIdle_ = true;
    return QObject::eventFilter(watched, event);
}

void AppEvents::onAboutToBlock()
{
    // At start workSinceIdle_ is true, so the first block posts a notice; the next block finds it
    // false and lets the loop sleep.
    if (!workSinceIdle_ || idlePosted_)
        return;
    idlePosted_ = true;
    // Raised from a queued call, not from inside the dispatcher, so handlers
    // may do anything a normal event handler does.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Both flags are cleared before the signal, so events that handlers cause count as new
            // work and lead to another idle.
            idlePosted_ = false;
            workSinceIdle_ = false;
            emit idle();
        },
        Qt::QueuedConnection);
}

// ---- Application

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    SetUpApplication();
    events_ = new AppEvents(this);
    connect(events_, &AppEvents::idle, this, &Application::idle);
    connect(events_, &AppEvents::activated, this, &Application::activated);
}

Application::~Application() = default;

Application* Application::instance()
{
    return qobject_cast<Application*>(QCoreApplication::instance());
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    // The qualified call reaches the base delivery; an unqualified one would recurse.
    return DeliverShowingErrors([&] { return QApplication::notify(receiver, event); });
}

} // namespace peruka::platform
