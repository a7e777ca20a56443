// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Questions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace peruka::platform {
namespace {

// Not owned. Null selects the shared QtQuestions, so an object set here has to be replaced before
// it is destroyed.
Questions* g_current = nullptr;

QtQuestions& qtQuestions()
{
    static QtQuestions instance;
    return instance;
}

QMessageBox::StandardButtons standardButtons(ButtonSet set)
{
    switch (set) {
    case ButtonSet::Ok: return QMessageBox::Ok;
    case ButtonSet::OkCancel: return QMessageBox::Ok | QMessageBox::Cancel;
    case ButtonSet::YesNo: return QMessageBox::Yes | QMessageBox::No;
    case ButtonSet::YesNoCancel: return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    case ButtonSet::RetryCancel: return QMessageBox::Retry | QMessageBox::Cancel;
    case ButtonSet::AbortRetryIgnore: return QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore;
    case ButtonSet::OkCancelAll: return QMessageBox::Ok | QMessageBox::Cancel; // and the All button
    }
    return QMessageBox::Ok;
}

// All has no standard counterpart and gives NoButton; QtQuestions::message handles that button
// through its pointer.
QMessageBox::StandardButton toStandard(Button b)
{
    switch (b) {
    case Button::Ok: return QMessageBox::Ok;
    case Button::Cancel: return QMessageBox::Cancel;
    case Button::Abort: return QMessageBox::Abort;
    case Button::Retry: return QMessageBox::Retry;
    case Button::Ignore: return QMessageBox::Ignore;
    case Button::Yes: return QMessageBox::Yes;
    case Button::No: return QMessageBox::No;
    case Button::All:
    case Button::None: break;
    }
    return QMessageBox::NoButton;
}

// Anything that is not one of the listed buttons becomes None, which QtQuestions::message then
// turns into the escape answer.
Button fromStandard(int b)
{
    switch (b) {
    case QMessageBox::Ok: return Button::Ok;
    case QMessageBox::Cancel: return Button::Cancel;
    case QMessageBox::Abort: return Button::Abort;
    case QMessageBox::Retry: return Button::Retry;
    case QMessageBox::Ignore: return Button::Ignore;
    case QMessageBox::Yes: return Button::Yes;
    case QMessageBox::No: return Button::No;
    default: return Button::None;
    }
}

// What closing a box without pressing a button means for each set.
Button escapeAnswer(ButtonSet set)
{
    switch (set) {
    case ButtonSet::Ok: return Button::Ok;
    case ButtonSet::YesNo: return Button::No;
    // This set has no Cancel button, so closing the box counts as Abort.
    case ButtonSet::AbortRetryIgnore: return Button::Abort;
    // The sets left over all contain a Cancel button. A new set without one needs its own case, as
    // the answer is also used as the box's escape button.
    default: return Button::Cancel;
    }
}

// The default button when the request names none; it has to be one that standardButtons puts in
// the box for the same set.
Button firstButton(ButtonSet set)
{
    switch (set) {
    case ButtonSet::Ok:
    case ButtonSet::OkCancel:
    case ButtonSet::OkCancelAll: return Button::Ok;
    case ButtonSet::YesNo:
    case ButtonSet::YesNoCancel: return Button::Yes;
    case ButtonSet::RetryCancel: return Button::Retry;
    case ButtonSet::AbortRetryIgnore: return Button::Abort;
    }
    return Button::Ok;
}

// Qt takes the patterns of a filter from the last parenthesised group,
// separated by blanks; "*.*" would only match names with a dot here.
QString qtFilter(const FileFilter& f)
{
    // Text "Text" with patterns "*.txt; *.*" gives "Text (*.txt *)": the split leaves a blank
    // before the second pattern, which is trimmed before the comparison.
    QStringList patterns;
    for (QString p : f.patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        p = p.trimmed();
        patterns << (p == QLatin1String("*.*") ? QStringLiteral("*") : p);
    }
    return f.text + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// The common part of openFile and saveFile; nullopt means the user cancelled.
std::optional<FileAnswer> runFileDialog(QWidget* parent, const FileRequest& request, bool save)
{
    QFileDialog dialog(parent, request.caption);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    // An existing name is returned without a question, so whoever asks for a name to save under
    // must do any confirming.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    QStringList filters;
    for (const FileFilter& f : request.filters)
        filters << qtFilter(f);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // An index outside the list is ignored and the dialog keeps its own first choice.
        if (request.filterIndex >= 0 && request.filterIndex < filters.size())
            dialog.selectNameFilter(filters[request.filterIndex]);
    }
    QString folder = request.folder;
    if (folder.isEmpty() && !request.fileName.isEmpty() && QFileInfo(request.fileName).isAbsolute())
        folder = QFileInfo(request.fileName).absolutePath();
    if (!folder.isEmpty())
        dialog.setDirectory(folder);
    // Just the last part of the name is preselected, so the directory has to be set before this.
    if (!request.fileName.isEmpty())
        dialog.selectFile(QFileInfo(request.fileName).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    FileAnswer answer;
    answer.fileName = dialog.selectedFiles().constFirst();
    // indexOf gives -1 when the chosen filter is not in the list, as when the request had no
    // filters; that is reported as 0.
    answer.filterIndex = std::max<int>(0, static_cast<int>(filters.indexOf(dialog.selectedNameFilter())));
    return answer;
}

} // namespace

// Packs the separate arguments into a request and passes it to the other overload, so an
// implementation handles one form.
Button Questions::message(QWidget* parent, const QString& caption, const QString& text, ButtonSet buttons, Icon icon,
                          Button defaultButton)
{
    return message(parent, MessageRequest{caption, text, buttons, icon, defaultButton});
}

Questions& Questions::current()
{
    return g_current ? *g_current : qtQuestions();
}

// Returns the former object, which may be null, so that the caller can put it back later. Passing
// null returns to the Qt dialogs.
Questions* Questions::setCurrent(Questions* questions)
{
    Questions* previous = g_current;
    g_current = questions;
    return previous;
}

namespace {

// The find and replace dialogs and the key window stay on top of every
// other window, the program's own message boxes included, whose buttons
// they would cover. While one of them shows, a message box stays on top as
// well, so that it opens above them, and it is raised again whenever one of
// them is shown, raised or activated before the box is answered. With none
// of them showing the box is an ordinary dialog.
class KeptAbove final : public QObject {
public:
    explicit KeptAbove(QWidget& box) : box_(box)
    {
        if (!StayingOnTopShown(box))
            return;
        box_.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        qApp->installEventFilter(this);
        watching_ = true;
    }
    ~KeptAbove() override
    {
        if (watching_)
            qApp->removeEventFilter(this);
    }
    KeptAbove(const KeptAbove&) = delete;
    KeptAbove& operator=(const KeptAbove&) = delete;

    static bool StayingOnTopShown(const QWidget& box)
    {
        const QWidgetList windows = QApplication::topLevelWidgets();
        return std::any_of(windows.begin(), windows.end(), [&](const QWidget* w) {
            return w != &box && w->isVisible() && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::WindowActivate && type != QEvent::Show && type != QEvent::ZOrderChange)
            return false;
        if (!watched->isWidgetType() || pending_ || !box_.isVisible())
            return false;
        auto* window = static_cast<QWidget*>(watched);
        if (!window->isWindow() || window == &box_ || box_.isAncestorOf(window))
            return false;
        // After the event has done its work, so that the box comes last.
        pending_ = true;
        QTimer::singleShot(0, this, [this] {
            pending_ = false;
            if (!box_.isVisible())
                return;
            box_.raise();
            box_.activateWindow();
        });
        return false;
    }

private:
    QWidget& box_;
    bool watching_ = false;
    bool pending_ = false;
};

// OK, "キャンセル", "すべて(&A)" in this order, named as the program names
// them whatever the locale's translation of Cancel is. Buttons of different
// roles are ordered by the style's button layout (Cancel last on some), so
// all three share one role and stand in the order they are added.
Button OkCancelAllBox(QMessageBox::Icon icon, QWidget* parent, const MessageRequest& request)
{
    QMessageBox box(icon, request.caption, request.text, QMessageBox::NoButton, parent);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::ActionRole);
    QPushButton* cancel = box.addButton(QStringLiteral("キャンセル"), QMessageBox::ActionRole);
    QPushButton* all = box.addButton(QStringLiteral("すべて(&A)"), QMessageBox::ActionRole);
    const Button def = request.defaultButton == Button::None ? Button::Ok : request.defaultButton;
    box.setDefaultButton(def == Button::All ? all : def == Button::Cancel ? cancel : ok);
    box.setEscapeButton(cancel);
    KeptAbove above(box);
    box.exec();
    if (box.clickedButton() == ok)
        return Button::Ok;
    if (box.clickedButton() == all)
        return Button::All;
    return Button::Cancel;
}

// Puts `dialog` right of `owner`, else left of it, below or above it, where
// the screen has room for it whole, so that the owner stays in sight; where
// none has, at whichever of those places, kept on the screen, covers the
// least of the owner (Qt's own place, centred on the owner, covers it all
// when the owner is the smaller).
void PlaceBeside(QWidget& dialog, const QWidget& owner)
{
    // The size the dialog gave itself, which it opens at.
    const QScreen* screen = owner.screen();
    if (screen == nullptr)
        return;
    const QRect area = screen->availableGeometry();
    const QRect around = owner.frameGeometry();
    // The frame the window manager adds is not known before the dialog is
    // shown; the owner's serves as an estimate.
    const QSize frame = around.size() - owner.size();
    const QSize outer = dialog.size() + frame;
    if (outer.width() > area.width() || outer.height() > area.height())
        return;
    constexpr int gap = 8;
    const QPoint places[] = {
        {around.right() + 1 + gap, around.top()},
        {around.left() - gap - outer.width(), around.top()},
        {around.left(), around.bottom() + 1 + gap},
        {around.left(), around.top() - gap - outer.height()},
    };
    const auto onScreen = [&](QPoint p) {
        p.setX(std::clamp(p.x(), area.left(), area.right() + 1 - outer.width()));
        p.setY(std::clamp(p.y(), area.top(), area.bottom() + 1 - outer.height()));
        return p;
    };
    const auto covered = [&](QPoint p) {
        const QRect both = QRect(p, outer) & around;
        return both.isEmpty() ? 0LL : qint64(both.width()) * both.height();
    };
    QPoint best = onScreen(places[0]);
    for (const QPoint& place : places) {
        const QPoint p = onScreen(place);
        if (covered(p) < covered(best))
            best = p;
    }
    dialog.move(best);
}

// While a print or page-setup dialog runs, hides the parts of Qt's dialogs
// (the print dialog's own properties window included) that the program's
// printing does not use, rather than show controls that do nothing: the
// page margins, since the margins are the settings dialog's (in 1/100
// inch, raised to what the printer can print), and "Reverse", since the
// sheets are printed first to last.
class UnusedPrintControls final : public QObject {
public:
    UnusedPrintControls() { qApp->installEventFilter(this); }
    ~UnusedPrintControls() override { qApp->removeEventFilter(this); }
    UnusedPrintControls(const UnusedPrintControls&) = delete;
    UnusedPrintControls& operator=(const UnusedPrintControls&) = delete;

    static void HideIn(QWidget& window)
    {
        for (QWidget* setup : window.findChildren<QWidget*>())
            if (setup->inherits("QPageSetupWidget"))
                if (auto* margin = setup->findChild<QWidget*>(QStringLiteral("topMargin")))
                    if (QWidget* group = margin->parentWidget(); group != nullptr && group != setup)
                        group->hide();
        if (auto* reverse = window.findChild<QCheckBox*>(QStringLiteral("reverse")))
            reverse->hide();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType())
            if (auto* window = static_cast<QWidget*>(watched); window->isWindow())
                HideIn(*window);
        return false;
    }
};

} // namespace

// ---- QtQuestions

Button QtQuestions::message(QWidget* parent, const MessageRequest& request)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (request.icon) {
    case Icon::None: break;
    case Icon::Information: icon = QMessageBox::Information; break;
    case Icon::Warning: icon = QMessageBox::Warning; break;
    case Icon::Question: icon = QMessageBox::Question; break;
    case Icon::Error: icon = QMessageBox::Critical; break;
    }
    if (request.buttons == ButtonSet::OkCancelAll)
        return OkCancelAllBox(icon, parent, request);
    QMessageBox box(icon, request.caption, request.text, standardButtons(request.buttons), parent);
    const Button def = request.defaultButton == Button::None ? firstButton(request.buttons) : request.defaultButton;
    box.setDefaultButton(toStandard(def));
    box.setEscapeButton(toStandard(escapeAnswer(request.buttons)));
    KeptAbove above(box);
    const Button b = fromStandard(box.exec());
    return b == Button::None ? escapeAnswer(request.buttons) : b;
}

std::optional<QString> QtQuestions::input(QWidget* parent, const QString& caption, const QString& prompt,
                                          const QString& initial)
{
    // The flag tells a cancelled dialog from an empty text that was accepted.
    bool ok = false;
    QString text = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, initial, &ok);
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<FileAnswer> QtQuestions::openFile(QWidget* parent, const FileRequest& request)
{
    return runFileDialog(parent, request, false);
}

std::optional<FileAnswer> QtQuestions::saveFile(QWidget* parent, const FileRequest& request)
{
    return runFileDialog(parent, request, true);
}

std::optional<FontSpec> QtQuestions::chooseFont(QWidget* parent, const FontSpec& initial)
{
    QFontDialog dialog(ToQFont(initial), parent);
    // Qt centres the dialog on its parent, and it is larger than a small
    // dialog that opens it (the settings dialog), which it would hide.
    if (parent != nullptr)
        PlaceBeside(dialog, *parent->window());
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QFont font = dialog.selectedFont();
    // The dialog has no colour choice: the colour stays.
    return FromQFont(font, initial.color);
}

bool QtQuestions::printDialog(QWidget* parent, QPrinter& printer, const PrintDialogRequest& request)
{
    // The last choice, which the printer holds while the program runs: Qt's
    // dialog would open on the system's default printer instead.
    const bool toFile = printer.outputFormat() == QPrinter::PdfFormat;
    const QString lastPrinter = printer.printerName();
    const QString lastFile = printer.outputFileName();
    UnusedPrintControls unused;
    QPrintDialog dialog(&printer, parent);
    const auto restoreChoice = [&dialog, toFile, lastPrinter, lastFile] {
        auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
        if (printers == nullptr || printers->count() == 0)
            return;
        // The file printer is the list's last entry, after the system's.
        const int index = toFile ? printers->count() - 1 : printers->findText(lastPrinter);
        if (index >= 0 && index != printers->currentIndex())
            printers->setCurrentIndex(index);
        if (toFile && !lastFile.isEmpty())
            if (auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename")))
                file->setText(lastFile);
    };
    QTimer::singleShot(0, &dialog, restoreChoice);
    QAbstractPrintDialog::PrintDialogOptions options =
        QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize;
    if (request.pageRange)
        options |= QAbstractPrintDialog::PrintPageRange;
    if (request.selection)
        options |= QAbstractPrintDialog::PrintSelection;
    dialog.setOptions(options);
    dialog.setMinMax(request.minPage, request.maxPage);
    if (!request.pageRange) {
        // Qt's dialog leaves "Pages from" to be chosen without the option;
        // once it is shown, and again when another printer is chosen, its
        // button and page boxes are made unusable here.
        const auto closeRange = [&dialog] {
            for (const char* name : {"printRange", "from", "to"})
                if (auto* part = dialog.findChild<QWidget*>(QLatin1String(name)))
                    part->setEnabled(false);
        };
        QTimer::singleShot(0, &dialog, closeRange);
        if (auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers")))
            QObject::connect(printers, &QComboBox::currentIndexChanged, &dialog,
                             [&dialog, closeRange] { QTimer::singleShot(0, &dialog, closeRange); });
    }
    return dialog.exec() == QDialog::Accepted;
}

bool QtQuestions::pageSetupDialog(QWidget* parent, QPrinter& printer)
{
    UnusedPrintControls unused;
    QPageSetupDialog dialog(&printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

void QtQuestions::about(QWidget* parent, const QString& caption, const QString& text)
{
    QMessageBox::about(parent, caption, text);
}

// ---- ScriptedQuestions

ScriptedQuestions::ScriptedQuestions() : previous_(Questions::setCurrent(this)) {}

// Puts back what was current at construction, so nested objects must be destroyed in reverse order
// of their creation.
ScriptedQuestions::~ScriptedQuestions()
{
    Questions::setCurrent(previous_);
}

// The answer functions append to the queue and return the object, so a script can be written as
// one chain in the order the questions will come.
ScriptedQuestions& ScriptedQuestions::answerMessage(Button button)
{
    script_.push_back({Kind::Message, button});
    return *this;
}

// nullopt scripts a cancelled dialog, which still counts as an answer.
ScriptedQuestions& ScriptedQuestions::answerInput(std::optional<QString> text)
{
    script_.push_back({Kind::Input, std::move(text)});
    return *this;
}

ScriptedQuestions& ScriptedQuestions::answerOpenFile(std::optional<QString> fileName, int filterIndex)
{
    // Stays empty when no name is given, and the empty optional is queued as a scripted cancel;
    // the filter index is then dropped.
    std::optional<FileAnswer> a;
    if (fileName)
        a = FileAnswer{*fileName, filterIndex};
    script_.push_back({Kind::OpenFile, a});
    return *this;
}

ScriptedQuestions& ScriptedQuestions::answerSaveFile(std::optional<QString> fileName, int filterIndex)
{
    std::optional<FileAnswer> a;
    if (fileName)
        a = FileAnswer{*fileName, filterIndex};
    script_.push_back({Kind::SaveFile, a});
    return *this;
}

ScriptedQuestions& ScriptedQuestions::answerFont(std::optional<FontSpec> font)
{
    script_.push_back({Kind::Font, std::move(font)});
    return *this;
}

// Queues a plain accept or refusal. The overload taking a PrintChoice shares the same kind but
// stores another type, and printDialog tells them apart by the type held.
ScriptedQuestions& ScriptedQuestions::answerPrint(bool accept)
{
    script_.push_back({Kind::Print, accept});
    return *this;
}

ScriptedQuestions& ScriptedQuestions::answerPrint(const PrintChoice& choice)
{
    script_.push_back({Kind::Print, choice});
    return *this;
}

ScriptedQuestions& ScriptedQuestions::answerPageSetup(bool accept)
{
    script_.push_back({Kind::PageSetup, accept});
    return *this;
}

// Looks at the questions asked so far and is true when there were none. It does not notice answers
// left in the queue; scriptUsedUp does.
bool ScriptedQuestions::allAnswered() const
{
    for (const Asked& a : asked_)
        if (!a.answered)
            return false;
    return true;
}

bool ScriptedQuestions::scriptUsedUp() const
{
    return script_.empty();
}

// An empty result means the script had no fitting answer, as distinct from a scripted cancel,
// which is a value holding an empty optional. On a mismatch the front answer stays: with Input
// then Message queued, a message question gets nothing, and both answers wait until an input
// question comes.
std::optional<ScriptedQuestions::Answer> ScriptedQuestions::take(Kind kind)
{
    // Answers are consumed in order; a question of another kind than the
    // next answer is a script mismatch and gets the cancelling answer.
    if (script_.empty() || script_.front().kind != kind)
        return std::nullopt;
    Answer a = std::move(script_.front().answer);
    script_.pop_front();
    return a;
}

Button ScriptedQuestions::message(QWidget*, const MessageRequest& request)
{
    Asked asked{Kind::Message, request.caption, request.text, request.buttons, request.icon, {}, {}, true, {}};
    auto a = take(Kind::Message);
    // Records whether the script had an answer, not what it was, so a question that fell back to
    // the default shows up in allAnswered.
    asked.answered = a.has_value();
    asked_.push_back(asked);
    // answerMessage queues a Button under this kind, so the get matches. Without an answer a YesNo
    // question yields No, as if the box had been closed.
    return a ? std::get<Button>(*a) : escapeAnswer(request.buttons);
}

std::optional<QString> ScriptedQuestions::input(QWidget*, const QString& caption, const QString& prompt,
                                                const QString& initial)
{
    Asked asked{Kind::Input, caption, prompt, ButtonSet::OkCancel, Icon::None, initial, {}, true, {}};
    auto a = take(Kind::Input);
    asked.answered = a.has_value();
    asked_.push_back(asked);
    // A scripted cancel and a missing answer both return nullopt here; the answered flag in the
    // record tells them apart.
    return a ? std::get<std::optional<QString>>(*a) : std::nullopt;
}

std::optional<FileAnswer> ScriptedQuestions::openFile(QWidget*, const FileRequest& request)
{
    // The whole request is kept beside the caption and name, so that a test can also check the
    // filters and folder.
    Asked asked{Kind::OpenFile, request.caption, {}, ButtonSet::OkCancel, Icon::None, request.fileName, request, true, {}};
    auto a = take(Kind::OpenFile);
    asked.answered = a.has_value();
    asked_.push_back(asked);
    return a ? std::get<std::optional<FileAnswer>>(*a) : std::nullopt;
}

std::optional<FileAnswer> ScriptedQuestions::saveFile(QWidget*, const FileRequest& request)
{
    Asked asked{Kind::SaveFile, request.caption, {}, ButtonSet::OkCancel, Icon::None, request.fileName, request, true, {}};
    auto a = take(Kind::SaveFile);
    asked.answered = a.has_value();
    asked_.push_back(asked);
    return a ? std::get<std::optional<FileAnswer>>(*a) : std::nullopt;
}

// The initial font is neither used nor recorded.
std::optional<FontSpec> ScriptedQuestions::chooseFont(QWidget*, const FontSpec&)
{
    Asked asked{Kind::Font, {}, {}, ButtonSet::OkCancel, Icon::None, {}, {}, true, {}};
    auto a = take(Kind::Font);
    asked.answered = a.has_value();
    asked_.push_back(asked);
    return a ? std::get<std::optional<FontSpec>>(*a) : std::nullopt;
}

bool ScriptedQuestions::printDialog(QWidget*, QPrinter& printer, const PrintDialogRequest& request)
{
    Asked asked{Kind::Print, {}, {}, ButtonSet::OkCancel, Icon::None, {}, {}, true, request};
    auto a = take(Kind::Print);
    asked.answered = a.has_value();
    asked_.push_back(asked);
    if (!a)
        return false;
    // A plain accept resets the range to all pages and leaves the copy count alone; a refusal
    // leaves the printer untouched.
    if (const bool* accept = std::get_if<bool>(&*a)) {
        if (*accept)
            printer.setPrintRange(QPrinter::AllPages);
        return *accept;
    }
    // As the dialog does: only what it offered can be chosen.
    const PrintChoice& choice = std::get<PrintChoice>(*a);
    // A range the request did not offer falls back to all pages, and the dialog still counts as
    // accepted.
    QPrinter::PrintRange range = QPrinter::AllPages;
    if (choice.range == PrintChoice::Range::Pages && request.pageRange) {
        range = QPrinter::PageRange;
        // Keeps the end from lying before the start: from 3 to 1 becomes 3 to 3.
        printer.setFromTo(choice.fromPage, std::max(choice.fromPage, choice.toPage));
    } else if (choice.range == PrintChoice::Range::Selection && request.selection) {
        range = QPrinter::Selection;
    }
    printer.setPrintRange(range);
    printer.setCopyCount(choice.copies);
    return true;
}

bool ScriptedQuestions::pageSetupDialog(QWidget*, QPrinter&)
{
    Asked asked{Kind::PageSetup, {}, {}, ButtonSet::OkCancel, Icon::None, {}, {}, true, {}};
    auto a = take(Kind::PageSetup);
    asked.answered = a.has_value();
    asked_.push_back(asked);
    // Accepting changes nothing in the printer; without an answer the dialog counts as cancelled.
    return a ? std::get<bool>(*a) : false;
}

void ScriptedQuestions::about(QWidget*, const QString& caption, const QString& text)
{
    // Takes nothing from the script, since there is no answer to give, and is recorded as answered
    // so that it does not make allAnswered fail.
    asked_.push_back({Kind::About, caption, text, ButtonSet::Ok, Icon::Information, {}, {}, true, {}});
}

} // namespace peruka::platform
