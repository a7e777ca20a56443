// The application object: the error box for exceptions that reach the event
// loop, the idle and activation notifications, Qt's own translations and
// the Japanese font substitutions.
#pragma once

#include <QApplication>
#include <QString>

#include <exception>

namespace peruka::platform {

class Application : public QApplication {
    Q_OBJECT

public:
    // Installs the Qt translations for the user's locale and the font
    // substitutions.
    Application(int& argc, char** argv);
    ~Application() override;

    // An exception thrown by any event handler is caught here and shown with
    // its message in an error box (through Questions::current()); the event
    // counts as handled and the window keeps running.
    bool notify(QObject* receiver, QEvent* event) override;

    [[nodiscard]] static Application* instance();

signals:
    // Once each time the event queue has run empty after work was done.
    void idle();
    // Each time the application becomes active (one of its windows gains
    // focus coming from another program).
    void activated();

private:
    void onAboutToBlock();
    bool workSinceIdle_ = true;
    bool idlePosted_ = false;
};

// Shows an exception's message the way the application's error box does.
// Usable without an Application (for instance in main() around start-up).
void ShowException(const std::exception& error);
void ShowErrorMessage(const QString& message);

// Loads qtbase (standard buttons, dialogs) translations for the system
// locale from Qt's translation folder. Safe to call more than once.
void InstallQtTranslations();

} // namespace peruka::platform
