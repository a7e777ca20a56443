#include "print/PrintJob.h"

#include "print/PrintSheet.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <sys/stat.h>

namespace peruka::print {
namespace {

// A PDF that Qt finished writing ends with its trailer; a file cut short by
// a full disk or a size limit does not.
bool LooksComplete(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() < 16)
        return false;
    f.seek(std::max<qint64>(0, f.size() - 64));
    return f.readAll().contains("%%EOF");
}

mode_t NewFileMode(const QString& target)
{
    struct stat st {};
    if (::stat(QFile::encodeName(target).constData(), &st) == 0)
        return st.st_mode & 07777;
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

TPrintJob::TPrintJob(QPrinter& printer, const QString& title)
    : printer_(printer), device_(&printer)
{
    oldDocName_ = printer.docName();
    oldCopies_ = printer.copyCount();
    oldFullPage_ = printer.fullPage();
    oldRange_ = printer.printRange();
    oldFrom_ = printer.fromPage();
    oldTo_ = printer.toPage();
    oldCollate_ = printer.collateCopies();

    pdf_ = printer.outputFormat() == QPrinter::PdfFormat;
    if (pdf_) {
        target_ = printer.outputFileName();
        if (target_.isEmpty())
            throw EPrintError(QStringLiteral("印刷先の PDF ファイル名が指定されていません。"));
        // A link is written through: the file it names gets the new content.
        const QFileInfo named(target_);
        if (named.isSymLink())
            target_ = named.symLinkTarget();
        const QFileInfo info(target_);
        if (info.isDir())
            throw EPrintError(QStringLiteral("%1 はフォルダです。").arg(target_));
        if (info.exists() && !info.isWritable())
            throw EPrintError(QStringLiteral("%1 は書き込みが禁止されています。").arg(target_));
        QTemporaryFile temporary(info.absolutePath() + QStringLiteral("/.") + info.fileName()
                                 + QStringLiteral(".XXXXXX"));
        temporary.setAutoRemove(false);
        if (!temporary.open())
            throw EPrintError(QStringLiteral("%1 に書き込めません。\n%2")
                                  .arg(target_, temporary.errorString()));
        temporary_ = temporary.fileName();
        temporary.close();

        pdfPrinter_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        pdfPrinter_->setOutputFormat(QPrinter::PdfFormat);
        pdfPrinter_->setResolution(printer.resolution());
        pdfPrinter_->setPageLayout(printer.pageLayout());
        pdfPrinter_->setColorMode(printer.colorMode());
        pdfPrinter_->setPdfVersion(printer.pdfVersion());
        pdfPrinter_->setCreator(printer.creator());
        pdfPrinter_->setOutputFileName(temporary_);
        device_ = pdfPrinter_.get();
    }

    device_->setDocName(title);
    device_->setCopyCount(1);
    device_->setCollateCopies(false);
    device_->setPrintRange(QPrinter::AllPages);
    device_->setFromTo(0, 0);
    device_->setFullPage(true);

    if (!painter_.begin(device_)) {
        if (pdf_)
            QFile::remove(temporary_);
        Restore();
        throw EPrintError(pdf_ ? QStringLiteral("%1 に書き込めません。").arg(target_)
                               : QStringLiteral("印刷を開始できません。"));
    }
    open_ = true;
}

TPrintJob::~TPrintJob()
{
    if (open_)
        Abort();
}

void TPrintJob::PlaySheet(const QPicture& sheet, const PaperInfo& paper)
{
    // Full-page mode: the painter's origin is the paper's corner.
    print::PlaySheet(painter_, *device_, sheet, 1.0, 1.0, QPointF(paper.OffsetLeft, paper.OffsetTop));
}

void TPrintJob::NewPage()
{
    if (!device_->newPage())
        throw EPrintError(QStringLiteral("印刷中にエラーが発生しました。"));
}

void TPrintJob::End()
{
    if (!open_)
        return;
    open_ = false;
    const bool ended = painter_.end();
    const bool failed = !ended || device_->printerState() == QPrinter::Error;
    if (!pdf_) {
        Restore();
        if (failed)
            throw EPrintError(QStringLiteral("印刷中にエラーが発生しました。"));
        return;
    }
    QString error;
    if (failed || !LooksComplete(temporary_))
        error = QStringLiteral("%1 を最後まで書き込めませんでした。ディスクの空きを確かめてください。")
                    .arg(target_);
    else if (::chmod(QFile::encodeName(temporary_).constData(), NewFileMode(target_)) != 0
             || std::rename(QFile::encodeName(temporary_).constData(),
                            QFile::encodeName(target_).constData())
                    != 0)
        error = QStringLiteral("%1 に書き込めません。").arg(target_);
    if (!error.isEmpty())
        QFile::remove(temporary_);
    Restore();
    if (!error.isEmpty())
        throw EPrintError(error);
}

void TPrintJob::Abort() noexcept
{
    if (!open_)
        return;
    open_ = false;
    if (!pdf_)
        printer_.abort();
    painter_.end();
    if (pdf_)
        QFile::remove(temporary_);
    Restore();
}

void TPrintJob::Restore() noexcept
{
    if (pdf_) {
        pdfPrinter_.reset();
        return;
    }
    printer_.setDocName(oldDocName_);
    printer_.setCopyCount(oldCopies_);
    printer_.setCollateCopies(oldCollate_);
    printer_.setPrintRange(oldRange_);
    printer_.setFromTo(oldFrom_, oldTo_);
    printer_.setFullPage(oldFullPage_);
}

} // namespace peruka::print
