// SPDX-License-Identifier: GPL-3.0-or-later
// The print commands: page setup, printing, the print preview and the paper
// information, and what the preview window needs of this window.
#include "editor/Frame.h"
#include "editor/WholeText.h"

#include "model/Notation.h"
#include "platform/HomeFolder.h"
#include "platform/Path.h"
#include "platform/Questions.h"
#include "platform/RichEdit.h"
#include "print/PaperInfo.h"
#include "print/Preview.h"
#include "print/PrintTxt.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLayout>
#include <QPrinter>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QTextDocument>
#include <QTimer>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace peruka {

namespace {

constexpr int kAnswerOk = 1;
constexpr int kAnswerCancel = 2;
constexpr int kAnswerAll = 8;
constexpr int kLargestPage = 65535;

// Whether two names lead to one file (the same device and inode, links
// followed as the print job follows them).
bool SameFile(const QString& a, const QString& b)
{
    struct stat first {};
    struct stat second {};
    return ::stat(platform::PathBytes(a).c_str(), &first) == 0 && ::stat(platform::PathBytes(b).c_str(), &second) == 0
        && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void Warn(QWidget* parent, const QString& text)
{
    platform::Questions::current().message(parent, QStringLiteral("警告"), text, platform::ButtonSet::Ok,
                                           platform::Icon::Warning);
}

// The print settings the settings file holds, with the window's tab size.
print::TPrintSettings PrintSettingsOf(const TParameter& store, int tabSize)
{
    print::TPrintSettings settings;
    settings.TabSize = tabSize;
    settings.LineNumber = store.ReadInteger(key::LineNumber);
    settings.LeftMargin = store.ReadInteger(key::PILeftMargin);
    settings.RightMargin = store.ReadInteger(key::PIRightMargin);
    settings.TopMargin = store.ReadInteger(key::PITopMargin);
    settings.BottomMargin = store.ReadInteger(key::PIBottomMargin);
    settings.Partition = store.ReadInteger(key::Partition);
    settings.PartitionGap = store.ReadInteger(key::PartitionGap);
    settings.PrintOption = store.ReadInteger(key::PrintOption);
    return settings;
}

// Prints the request (or the whole document, when there is one) in the
// range the print dialog chose (its pages, or all); a page range that prints nothing says so.
void PrintOnPrinter(QWidget* parent, QPrinter& printer, const print::TPrintRequest& request, TWholeText* whole,
                    int copies, bool pageRange)
{
    try {
        int pages = 0;
        const int from = printer.fromPage();
        const int to = printer.toPage();
        bool printed = true;
        if (whole)
            printed = print::PrintTextSource(printer, request, *whole, copies, pageRange ? from : 0, to, &pages) > 0
                   || !pageRange;
        else if (pageRange)
            printed = print::PrintTextRange(printer, request, from, to, copies, &pages) > 0;
        else
            print::PrintText(printer, request, copies);
        if (!printed)
            Warn(parent, QStringLiteral("%1～%2 ページは印刷されませんでした。この文書は %3 ページです。")
                             .arg(from)
                             .arg(to)
                             .arg(pages));
    } catch (const print::EPrintCancelled&) {
        // Cancelled by the user: nothing was printed, and nothing to say.
    }
}

// The dump of a whole document as the editor would show it: an empty one
// still shows its first address, and the last line has no line break.
std::string WholeDump(const TInfoList& store, std::string_view bytes)
{
    std::string text = store.BlockToDump(TInfoBlock(bytes), 0, 0);
    if (text.empty())
        return "00000000       ";
    if (text.size() > 77 && text.size() % 78 == 0)
        text.resize(text.size() - 2);
    return text;
}

// Follows a long job: after the delay a progress window with Cancel shows
// how far it is; the job asks it at every sheet and every few pages.
class TPrintProgressWindow {
public:
    TPrintProgressWindow(QWidget* parent, int delayMs) : parent_(parent), delayMs_(delayMs)
    {
        clock_.start();
    }

    bool Step(const print::TPrintProgress& p)
    {
        if (!dialog_ && clock_.elapsed() >= delayMs_) {
            dialog_ = std::make_unique<QProgressDialog>(parent_);
            dialog_->setObjectName(QStringLiteral("PrintProgress"));
            dialog_->setWindowTitle(QStringLiteral("印刷"));
            dialog_->setCancelButtonText(QStringLiteral("キャンセル"));
            // Modal to every window of the program, the search dialogs
            // too: nothing edits the document while it is being printed.
            dialog_->setWindowModality(Qt::ApplicationModal);
            dialog_->setMinimumDuration(0);
            dialog_->setAutoClose(false);
            dialog_->setAutoReset(false);
            dialog_->setRange(0, 1000);
        }
        if (!dialog_)
            return true;
        // A tenth of the bar for the layout, the rest for the sheets.
        const double part = p.Total > 0 ? double(p.Done) / double(p.Total) : 0.0;
        const bool layout = p.Stage == print::TPrintProgress::TStage::Layout;
        dialog_->setLabelText(layout ? QStringLiteral("ﾍﾟｰｼﾞを数えています...")
                                     : QStringLiteral("%1 / %2 枚目を印刷しています...").arg(p.Done).arg(p.Total));
        dialog_->setValue(layout ? int(part * 100) : 100 + int(part * 900));
        QApplication::processEvents();
        return !dialog_->wasCanceled();
    }

private:
    QWidget* parent_;
    int delayMs_;
    QElapsedTimer clock_;
    std::unique_ptr<QProgressDialog> dialog_;
};

// The editor's text as the last preview took it, kept until the editor's
// content changes in any way (typing, a new block, a mode switch): a preview
// opened again on the same text does not read the whole editor once more.
// The copy is dropped at the first change.
class TEditorTextMemo final : public QObject {
public:
    explicit TEditorTextMemo(QTextDocument* document) : QObject(document)
    {
        setObjectName(QStringLiteral("PreviewEditorText"));
        connect(document, &QTextDocument::contentsChange, this, [this] { Forget(); });
    }

    static TEditorTextMemo& Of(platform::RichEdit& edit)
    {
        QTextDocument* document = edit.plainTextEdit()->document();
        auto* memo = document->findChild<TEditorTextMemo*>(QStringLiteral("PreviewEditorText"),
                                                           Qt::FindDirectChildrenOnly);
        return memo != nullptr ? *memo : *new TEditorTextMemo(document);
    }

    [[nodiscard]] bool Known() const noexcept { return known_; }

    // The first `bytes` of the text taken, when it is longer.
    [[nodiscard]] std::string Start(std::size_t bytes) const
    {
        return known_ && text_.size() > bytes ? text_.substr(0, bytes) : std::string();
    }

    std::string Text(const platform::RichEdit& edit)
    {
        if (!known_) {
            text_ = edit.text();
            known_ = true;
        }
        return text_;
    }

private:
    void Forget()
    {
        known_ = false;
        std::string().swap(text_);
    }

    bool known_ = false;
    std::string text_;
};

// The text this window last put into the editor, kept until the editor's
// text changes in any way (the control says so for every change, by the
// user or by its operations, and not when it merely puts in the rest of a
// large text it showed the start of first): as long as it is kept, the
// editor holds exactly these bytes (its conversion is lossless), so the
// preview takes them instead of reading a whole block back out of the
// widget. What the block store holds may differ (a committed edit stays in
// the editor as typed), so the text kept is the one put in, not the
// block's rendering.
class TShownEditorText final : public QObject {
public:
    explicit TShownEditorText(platform::RichEdit& edit) : QObject(&edit)
    {
        setObjectName(QStringLiteral("ShownEditorText"));
        connect(&edit, &platform::RichEdit::changed, this, [this] {
            known_ = false;
            hashPending_ = false;
            std::string().swap(text_);
        });
    }

    static TShownEditorText& Of(platform::RichEdit& edit)
    {
        auto* shown = edit.findChild<TShownEditorText*>(QStringLiteral("ShownEditorText"), Qt::FindDirectChildrenOnly);
        return shown != nullptr ? *shown : *new TShownEditorText(edit);
    }

    // Remembers what was put in: a copy of a text no longer than its
    // bytes, or the length and a hash of a longer rendering (a dump is five
    // times its block), which the shown block's rendering then gives back.
    // The hash is taken once the event loop is back, after the paint that
    // shows the text; the rendering is kept until then.
    void Keep(std::string text, bool copy)
    {
        size_ = text.size();
        hash_ = 0;
        text_ = std::move(text);
        copied_ = copy;
        known_ = true;
        hashPending_ = !copy;
        if (hashPending_)
            QTimer::singleShot(0, this, [this] { TakeHash(); });
    }

    // Whether the editor may still hold the text put in.
    [[nodiscard]] bool Known(const platform::RichEdit& edit) const
    {
        return known_ && std::int64_t(size_) == edit.textLength();
    }

    // The first `bytes` of the copy kept, when the editor still holds it
    // and it is longer.
    [[nodiscard]] std::string Start(const platform::RichEdit& edit, std::size_t bytes) const
    {
        return Known(edit) && (copied_ || hashPending_) && text_.size() > bytes ? text_.substr(0, bytes) : std::string();
    }

    // The text put in, when the editor still holds it and the shown block
    // renders to exactly that text.
    [[nodiscard]] std::optional<std::string> Text(const TFrameForm& form) const
    {
        if (!Known(*form.RichEdit1))
            return std::nullopt;
        if (copied_ || hashPending_)
            return text_;
        std::string rendered = form.RenderBlock(form.BlockIndex);
        if (rendered.size() != size_ || std::hash<std::string_view>{}(rendered) != hash_)
            return std::nullopt;
        return rendered;
    }

private:
    void TakeHash()
    {
        if (!hashPending_)
            return;
        hash_ = std::hash<std::string_view>{}(text_);
        std::string().swap(text_);
        hashPending_ = false;
    }

    bool known_ = false;
    bool copied_ = false;
    bool hashPending_ = false; // text_ holds the rendering until its hash is taken
    std::size_t size_ = 0;
    std::size_t hash_ = 0;
    std::string text_;
};

// What the preview window asks of this window.
class TFramePreviewHost final : public print::TPreviewHost {
public:
    explicit TFramePreviewHost(TFrameForm& form) : form_(form) {}

    std::string EditorText() override
    {
        if (std::optional<std::string> shown = TShownEditorText::Of(*form_.RichEdit1).Text(form_))
            return std::move(*shown);
        return TEditorTextMemo::Of(*form_.RichEdit1).Text(*form_.RichEdit1);
    }
    // Read paragraph by paragraph: a small part of a long text costs a
    // small part of reading it all. A text kept needs no reading, but its
    // start still spares the first sheet the copy of the whole.
    std::string EditorTextStart(std::size_t bytes) override
    {
        platform::RichEdit& edit = *form_.RichEdit1;
        if (const TShownEditorText& shown = TShownEditorText::Of(edit); shown.Known(edit))
            return shown.Start(edit, bytes);
        if (const TEditorTextMemo& memo = TEditorTextMemo::Of(edit); memo.Known())
            return memo.Start(bytes);
        std::string start;
        const std::int64_t length = edit.textLength();
        while (start.size() < bytes && std::int64_t(start.size()) < length) {
            const std::string piece = edit.bytesAt(std::int64_t(start.size()), std::int64_t(bytes - start.size()));
            if (piece.empty())
                break;
            start += piece;
        }
        return start;
    }
    bool HasSelection() override { return form_.RichEdit1->selLength() > 0; }
    std::string SelectedText() override { return form_.RichEdit1->selText(); }
    platform::FontSpec EditorFont() override { return form_.RichEdit1->font(); }
    // The preview lives below the window and cannot see the key constants,
    // so it names its keys by their text; it only reads them.
    int ReadInteger(const char* name) override { return form_.Parameter1.ReadInteger(TKeyName::AtRunTime(name)); }
    bool ReadBool(const char* name) override { return form_.Parameter1.ReadBool(TKeyName::AtRunTime(name)); }
    QString DocumentName() override { return platform::DisplayPath(form_.Document1.FileName()); }
    int AskDividedPrint() override { return form_.AskDividedPrint(); }
    std::unique_ptr<print::TTextSource> WholeDocumentSource() override
    {
        form_.CommitBlock();
        form_.CheckBinaryData();
        return std::make_unique<TWholeText>(form_.Document1, form_.Mode);
    }
    void SetPrintDialogOptions(bool pageRange, bool selection) override
    {
        form_.Print.PrintDialog1 = {pageRange, selection};
    }
    std::optional<int> RunPrintDialog() override
    {
        if (!form_.RunPrintDialog())
            return std::nullopt;
        return print::CurrentPrinter().copyCount();
    }
    void RequestDeferredStart(print::TPreviewForm*) override { form_.Tag = kTagPreviewWaiting; }
    // The same progress as the print command's, over the preview.
    std::function<bool(const print::TPrintProgress&)> PrintProgress(QWidget* parent) override
    {
        auto progress = std::make_shared<TPrintProgressWindow>(parent, form_.Print.PrintProgressDelayMs);
        return [progress](const print::TPrintProgress& p) { return progress->Step(p); };
    }

private:
    TFrameForm& form_;
};

} // namespace

// A preview window built ahead of its use, with what it asks of this window.
struct TFrameForm::TReadyPreview {
    TFramePreviewHost host;
    print::TPreviewForm form;
    explicit TReadyPreview(TFrameForm& frame) : host(frame), form(host, &frame) {}
};

void TFrameForm::PreparePreview()
{
    // Not while a dialog is open: the page setup or print dialog may be
    // about to change the paper the preview measures its sheets on.
    if (readyPreview_ || Print.PreviewForm1 != nullptr || !isVisible() || RichEdit1->linesPending()
        || QApplication::activeModalWidget() != nullptr)
        return;
    auto ready = std::make_shared<TReadyPreview>(*this);
    // What its first show would do besides showing: the style's polish,
    // the layout, the window itself.
    ready->form.ensurePolished();
    if (QLayout* layout = ready->form.layout())
        layout->activate();
    ready->form.winId();
    readyPreview_ = std::move(ready);
}

void TFrameForm::KeepShownText(std::string text)
{
    const bool copy = Mode == TMode::Text || Mode == TMode::Crystal;
    TShownEditorText::Of(*RichEdit1).Keep(std::move(text), copy);
}

void TFrameForm::PrintSetup1Click()
{
    // The preview built in advance measured its sheets on the old paper;
    // so did one built while the dialog was open.
    readyPreview_.reset();
    platform::Questions::current().pageSetupDialog(this, print::CurrentPrinter());
    readyPreview_.reset();
}

int TFrameForm::AskDividedPrint()
{
    // Not only several blocks: one block with bytes set aside after it, or
    // a file not loaded whole, is just as much a part of the document.
    const bool part = Document1.BlockCount > 1 || !Document1.HeldBytes().empty() || !Document1.WholeFile;
    if (!part || RichEdit1->selLength() > 0)
        return kAnswerOk;
    const platform::Button answer = platform::Questions::current().message(
        this, QStringLiteral("警告"),
        QStringLiteral("注意!! 現在分割モードで動作中のため\r\nデータの一部分のみを編集しています。\r\n\r\n"
                       "このまま一部分のみを印刷しますか。(OK)\r\nそれとも全体を印刷しますか。(すべて)"),
        platform::ButtonSet::OkCancelAll, platform::Icon::Warning);
    switch (answer) {
    case platform::Button::Ok: return kAnswerOk;
    case platform::Button::All: return kAnswerAll;
    default: return kAnswerCancel;
    }
}

std::string TFrameForm::WholeDocumentText()
{
    // Built from the document's bytes, not by dividing the shown document
    // anew: the editor, its view and the division stay as they are.
    CommitBlock();
    CheckBinaryData();
    const std::string bytes = Document1.WholeBytes();
    const TInfoList& store = Document1.InfoList1;
    const TInfoBlock whole{std::string_view(bytes)};
    switch (Mode) {
    case TMode::Crystal: return store.BlockToCrystal(whole, 0);
    case TMode::Dump: return WholeDump(store, bytes);
    case TMode::Binary: return store.BlockToBinary(whole, 0);
    case TMode::Text: break;
    }
    return store.BlockToText(whole, 0);
}

QString TFrameForm::DefaultPdfName() const
{
    if (Document1.IsUntitled())
        return QDir(platform::HomeFolder()).filePath(QStringLiteral("無題.pdf"));
    const QString document = Document1.FileName();
    const QFileInfo info(document);
    const QString base = info.completeBaseName().isEmpty() ? info.fileName() : info.completeBaseName();
    QString name = info.dir().filePath(base + QStringLiteral(".pdf"));
    // A PDF opened as a document is never the file its own print replaces.
    if (QFileInfo(name).absoluteFilePath() == info.absoluteFilePath())
        name = info.dir().filePath(info.fileName() + QStringLiteral(".pdf"));
    return name;
}

void TFrameForm::SetDefaultPdfName()
{
    QPrinter& printer = print::CurrentPrinter();
    if (printer.outputFormat() != QPrinter::PdfFormat)
        return;
    // A name the user chose stays; one this window gave by default follows
    // the document.
    const QString current = printer.outputFileName();
    if (!current.isEmpty() && current != defaultPdfName_)
        return;
    defaultPdfName_ = DefaultPdfName();
    printer.setOutputFileName(defaultPdfName_);
}

bool TFrameForm::RunPrintDialog()
{
    readyPreview_.reset();
    QPrinter& printer = print::CurrentPrinter();
    SetDefaultPdfName();
    printer.setDocName(platform::DisplayPath(QFileInfo(Document1.FileName()).fileName()));
    printer.setPrintRange(QPrinter::AllPages);
    printer.setFromTo(1, kLargestPage);
    platform::PrintDialogRequest request;
    request.pageRange = Print.PrintDialog1.PageNums;
    request.selection = Print.PrintDialog1.Selection && RichEdit1->selLength() > 0;
    request.minPage = 1;
    request.maxPage = kLargestPage;
    if (!platform::Questions::current().printDialog(this, printer, request))
        return false;
    if (printer.outputFormat() != QPrinter::PdfFormat)
        return true;
    // A PDF printer always has a file to write: a name cleared in the
    // dialog falls back to the default.
    if (printer.outputFileName().isEmpty()) {
        defaultPdfName_ = DefaultPdfName();
        printer.setOutputFileName(defaultPdfName_);
    }
    // The PDF would replace the document under the editor, which would
    // still show the text as unchanged.
    if (!Document1.IsUntitled() && SameFile(printer.outputFileName(), Document1.FileName())) {
        Warn(this, QStringLiteral("%1 は開いている文書のファイルです。\n印刷先には別のファイルを選んでください。")
                       .arg(QDir::toNativeSeparators(platform::DisplayPath(printer.outputFileName()))));
        return false;
    }
    return true;
}

void TFrameForm::Print1Click()
{
    if (RichEdit1->textLength() == 0)
        return;
    const print::TPrintSettings settings = PrintSettingsOf(Parameter1, Editing.TabSize);
    // A value the print would refuse is named before the print dialog: a
    // print that prints nothing says why.
    if (const QString problem = print::PrintArgumentsProblem(settings, 1); !problem.isEmpty()) {
        Warn(this, problem);
        return;
    }
    if (!RunPrintDialog())
        return;
    QPrinter& printer = print::CurrentPrinter();
    const int copies = printer.copyCount();
    if (const QString problem = print::PrintArgumentsProblem(settings, copies); !problem.isEmpty()) {
        Warn(this, problem);
        return;
    }
    const QPrinter::PrintRange range = printer.printRange();
    const bool selected = RichEdit1->selLength() > 0;
    if (range == QPrinter::Selection && !selected)
        return;

    std::string text;
    // The whole document, made from its bytes a part at a time as it is
    // printed.
    std::unique_ptr<TWholeText> whole;
    if (range == QPrinter::Selection) {
        text = RichEdit1->selText();
    } else {
        const int answer = AskDividedPrint();
        if (answer == kAnswerCancel)
            return;
        if (answer == kAnswerAll) {
            CommitBlock();
            CheckBinaryData();
            whole = std::make_unique<TWholeText>(Document1, Mode);
        } else {
            text = RichEdit1->text();
        }
    }

    print::TPrintRequest request;
    request.Text = text;
    request.FileName = platform::DisplayPath(Document1.FileName());
    request.Font = RichEdit1->font();
    request.OptionFont = request.Font;
    request.Settings = settings;
    TPrintProgressWindow progress(this, Print.PrintProgressDelayMs);
    request.Progress = [&progress](const print::TPrintProgress& p) { return progress.Step(p); };
    if (whole)
        whole->Progress = [&progress](std::int64_t done, std::int64_t total) {
            return progress.Step({print::TPrintProgress::TStage::Layout, done / 8, total});
        };

    PrintOnPrinter(this, printer, request, whole.get(), copies, range == QPrinter::PageRange);
}

void TFrameForm::PrintPreview1Click()
{
    if (RichEdit1->textLength() == 0)
        return;
    ShowPreview(print::TPreviewForm::PreviewCaption());
}

void TFrameForm::P3Click()
{
    ShowPreview(print::TPreviewForm::PaperInfoCaption());
}

void TFrameForm::ShowPreview(const QString& caption)
{
    // Used once: freed when it closes.
    std::shared_ptr<TReadyPreview> ready = std::move(readyPreview_);
    readyPreview_ = nullptr;
    if (!ready)
        ready = std::make_shared<TReadyPreview>(*this);
    print::TPreviewForm& form = ready->form;
    form.setWindowTitle(caption);
    Print.PreviewForm1 = &form;
    // The idle handler fills the preview once it is on screen; an error
    // there (a dump edit that cannot be committed) closes it before
    // anything is shown or printed.
    LoadPreview = [this] {
        print::TPreviewForm* shown = Print.PreviewForm1;
        if (shown == nullptr)
            return;
        RunGuarded([shown] {
            try {
                shown->LoadPreview();
            } catch (...) {
                shown->reject();
                throw;
            }
        });
    };
    struct TForget {
        TFrameForm& form;
        ~TForget()
        {
            form.Print.PreviewForm1 = nullptr;
            form.LoadPreview = nullptr;
            if (form.Tag == kTagPreviewWaiting)
                form.Tag = 0;
        }
    } forget{*this};
    form.exec();
}

} // namespace peruka
