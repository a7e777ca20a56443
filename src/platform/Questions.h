// SPDX-License-Identifier: GPL-3.0-or-later
// Every modal question and notice of the program goes through one
// interface, so that tests answer with a script instead of a person. The
// windows call Questions::current(); the Qt implementation shows real
// dialogs; ScriptedQuestions replays prepared answers and records what was
// asked.
#pragma once

#include "platform/Font.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <variant>
#include <vector>

class QPrinter;
class QWidget;

namespace peruka::platform {

// All is the "すべて(&A)" button of the OkCancelAll set.
enum class Button { None = 0, Ok = 1, Cancel = 2, Abort = 3, Retry = 4, Ignore = 5, Yes = 6, No = 7, All = 8 };

// OkCancelAll: OK, "キャンセル" and "すべて(&A)".
enum class ButtonSet { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore, OkCancelAll };

enum class Icon { None, Information, Warning, Question, Error };

struct MessageRequest {
    QString caption;
    QString text;
    ButtonSet buttons = ButtonSet::Ok;
    Icon icon = Icon::None;
    // The button that Enter presses; None means the first of the set.
    Button defaultButton = Button::None;
};

// Open and save dialogs. Filters are pairs (text, patterns), the patterns
// separated by ";" as in "*.c;*.cpp".
struct FileFilter {
    QString text;
    QString patterns;
};

struct FileRequest {
    QString caption;
    QString folder;   // initial folder; empty: the current folder
    QString fileName; // initial file name (with or without a folder)
    std::vector<FileFilter> filters;
    int filterIndex = 0; // 0-based, the filter selected at first
};

struct FileAnswer {
    QString fileName; // absolute path
    int filterIndex = 0;
};

// What the print dialog offers besides every page. The answer is left in
// the printer: printRange(), fromPage(), toPage(), copyCount().
struct PrintDialogRequest {
    bool pageRange = false;
    bool selection = false;
    int minPage = 1;
    int maxPage = 65535;
};

// A scripted print dialog's answer, written into the printer as the real
// dialog would.
struct PrintChoice {
    enum class Range { All, Pages, Selection };
    Range range = Range::All;
    int fromPage = 1;
    int toPage = 1;
    int copies = 1;
};

class Questions {
public:
    virtual ~Questions() = default;

    // A message box; returns the button pressed (Cancel, or No for a
    // Yes/No set, when the box is closed otherwise).
    virtual Button message(QWidget* parent, const MessageRequest& request) = 0;
    // An input box; nothing when cancelled.
    virtual std::optional<QString> input(QWidget* parent, const QString& caption, const QString& prompt,
                                         const QString& initial) = 0;
    // Nothing when cancelled. The save dialog asks no overwrite question of
    // its own: the program asks it.
    virtual std::optional<FileAnswer> openFile(QWidget* parent, const FileRequest& request) = 0;
    virtual std::optional<FileAnswer> saveFile(QWidget* parent, const FileRequest& request) = 0;
    virtual std::optional<FontSpec> chooseFont(QWidget* parent, const FontSpec& initial) = 0;
    // Print and printer-setup dialogs on the given printer; true when accepted.
    virtual bool printDialog(QWidget* parent, QPrinter& printer, const PrintDialogRequest& request) = 0;
    bool printDialog(QWidget* parent, QPrinter& printer) { return printDialog(parent, printer, {}); }
    virtual bool pageSetupDialog(QWidget* parent, QPrinter& printer) = 0;
    // The About box.
    virtual void about(QWidget* parent, const QString& caption, const QString& text) = 0;

    // Convenience: message() with a request built in place.
    Button message(QWidget* parent, const QString& caption, const QString& text, ButtonSet buttons = ButtonSet::Ok,
                   Icon icon = Icon::None, Button defaultButton = Button::None);

    // The instance the windows use: a QtQuestions unless a test installed
    // another one.
    [[nodiscard]] static Questions& current();
    // Installs `questions` (not owned; nullptr restores the Qt instance) and
    // returns the previous one.
    static Questions* setCurrent(Questions* questions);
};

// Real dialogs. Standard buttons are translated by the Qt translations that
// InstallQtTranslations (App.h) loads.
class QtQuestions final : public Questions {
public:
    using Questions::message;
    Button message(QWidget* parent, const MessageRequest& request) override;
    std::optional<QString> input(QWidget* parent, const QString& caption, const QString& prompt,
                                 const QString& initial) override;
    std::optional<FileAnswer> openFile(QWidget* parent, const FileRequest& request) override;
    std::optional<FileAnswer> saveFile(QWidget* parent, const FileRequest& request) override;
    std::optional<FontSpec> chooseFont(QWidget* parent, const FontSpec& initial) override;
    using Questions::printDialog;
    bool printDialog(QWidget* parent, QPrinter& printer, const PrintDialogRequest& request) override;
    bool pageSetupDialog(QWidget* parent, QPrinter& printer) override;
    void about(QWidget* parent, const QString& caption, const QString& text) override;
};

// Answers from a script, in order. Every question is recorded in asked();
// a question with no scripted answer gets the cancelling answer (Cancel, or
// No for Yes/No, nothing for the dialogs, false) and is marked unanswered.
class ScriptedQuestions final : public Questions {
public:
    enum class Kind { Message, Input, OpenFile, SaveFile, Font, Print, PageSetup, About };

    struct Asked {
        Kind kind;
        QString caption;
        QString text; // message text, input prompt, about text
        ButtonSet buttons = ButtonSet::Ok;
        Icon icon = Icon::None;
        QString initial;     // input text or file name given to the dialog
        FileRequest file;    // for the file dialogs
        bool answered = true;
        PrintDialogRequest print; // for the print dialog
    };

    // Installs itself as the current instance for its lifetime.
    ScriptedQuestions();
    ~ScriptedQuestions() override;
    ScriptedQuestions(const ScriptedQuestions&) = delete;
    ScriptedQuestions& operator=(const ScriptedQuestions&) = delete;

    // Scripted answers, consumed in order by questions of the matching kind.
    ScriptedQuestions& answerMessage(Button button);
    ScriptedQuestions& answerInput(std::optional<QString> text);
    ScriptedQuestions& answerOpenFile(std::optional<QString> fileName, int filterIndex = 0);
    ScriptedQuestions& answerSaveFile(std::optional<QString> fileName, int filterIndex = 0);
    ScriptedQuestions& answerFont(std::optional<FontSpec> font);
    ScriptedQuestions& answerPrint(bool accept);
    // Accepts the print dialog with this choice.
    ScriptedQuestions& answerPrint(const PrintChoice& choice);
    ScriptedQuestions& answerPageSetup(bool accept);

    [[nodiscard]] const std::vector<Asked>& asked() const { return asked_; }
    [[nodiscard]] bool allAnswered() const; // every question had a scripted answer
    [[nodiscard]] bool scriptUsedUp() const; // no scripted answer is left
    void clearAsked() { asked_.clear(); }

    using Questions::message;
    Button message(QWidget* parent, const MessageRequest& request) override;
    std::optional<QString> input(QWidget* parent, const QString& caption, const QString& prompt,
                                 const QString& initial) override;
    std::optional<FileAnswer> openFile(QWidget* parent, const FileRequest& request) override;
    std::optional<FileAnswer> saveFile(QWidget* parent, const FileRequest& request) override;
    std::optional<FontSpec> chooseFont(QWidget* parent, const FontSpec& initial) override;
    using Questions::printDialog;
    bool printDialog(QWidget* parent, QPrinter& printer, const PrintDialogRequest& request) override;
    bool pageSetupDialog(QWidget* parent, QPrinter& printer) override;
    void about(QWidget* parent, const QString& caption, const QString& text) override;

private:
    using Answer = std::variant<Button, std::optional<QString>, std::optional<FileAnswer>, std::optional<FontSpec>, bool,
                                PrintChoice>;
    struct Scripted {
        Kind kind;
        Answer answer;
    };
    std::optional<Answer> take(Kind kind);

    std::deque<Scripted> script_;
    std::vector<Asked> asked_;
    Questions* previous_ = nullptr;
};

} // namespace peruka::platform
