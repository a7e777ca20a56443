// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: the error box for exceptions that reach the event
// loop, the idle and activation notifications, Qt's own translations in
// Japanese and the Japanese font substitutions.
#pragma once

#include <QApplication>
#include <QLocale>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>

namespace peruka::platform {

// Idle and activation notices for whatever application object runs; the
// Application below has one, tests make their own.
class AppEvents : public QObject {
    Q_OBJECT

public:
    explicit AppEvents(QObject* parent = nullptr);

signals:
    // Once each time the event queue has run empty after work was done.
    void idle();
    // Each time the application becomes active (one of its windows gains
    // focus coming from another program).
    void activated();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void onAboutToBlock();
    bool workSinceIdle_ = true;
    bool idlePosted_ = false;
};

class Application : public QApplication {
    Q_OBJECT

public:
    // Runs SetUpApplication.
    Application(int& argc, char** argv);
    ~Application() override;

    // An exception thrown by any event handler is caught here and shown with
    // its message in an error box (through Questions::current()); the event
    // counts as not handled and the window keeps running.
    bool notify(QObject* receiver, QEvent* event) override;

    [[nodiscard]] static Application* instance();

signals:
    // See AppEvents.
    void idle();
    void activated();

private:
    AppEvents* events_ = nullptr;
};

// Runs one event delivery; an exception it throws is shown in the error box
// and the delivery counts as not handled. What Application::notify does.
bool DeliverShowingErrors(const std::function<bool()>& deliver);

// Shows an exception's message the way the application's error box does.
// Usable without an Application (for instance in main() around start-up).
void ShowException(const std::exception& error);
void ShowErrorMessage(const QString& message);

// The program's name as its windows and boxes are titled.
[[nodiscard]] QString ProgramTitle();

// What the application object sets up before any window: Qt's Japanese
// translations (whatever the user's locale) and the Japanese font
// substitutions.
void SetUpApplication();

// Loads qtbase (standard buttons, dialogs) translations for the locale from
// Qt's translation folder. Later calls replace the earlier translation.
// False when there is none for the locale (English stays).
bool InstallQtTranslations(const QLocale& locale = QLocale::system());

} // namespace peruka::platform
