// SPDX-License-Identifier: GPL-3.0-or-later
#include "print/PrintJob.h"

#include "print/PrintSheet.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <fcntl.h>
#include <unistd.h>

namespace peruka::print {
namespace {

// A PDF that Qt finished writing ends with its trailer; a file cut short by
// a full disk or a size limit does not.
bool LooksComplete(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened counts as incomplete, so End reports an error instead of
    // copying it.
    if (!f.open(QIODevice::ReadOnly) || f.size() < 16)
        return false;
    // The marker stands at the very end, so the last 64 bytes are enough: a 1000-byte file is read
    // from 936, a 40-byte one from 0.
    f.seek(std::max<qint64>(0, f.size() - 64));
    return f.readAll().contains("%%EOF");
}

} // namespace

TPrintJob::TPrintJob(QPrinter& printer, const QString& title)
    : printer_(printer), device_(&printer)
{
    // Taken before the device is set up below, since a job that is not a PDF changes the caller's
    // printer itself. Restore puts these values back.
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
        // Found now rather than after every page is drawn.
        if (!QFileInfo(info.absolutePath()).isDir())
            throw EPrintError(QStringLiteral("%1 に書き込めません。\n%2")
                                  .arg(target_, QStringLiteral("フォルダ %1 がありません。")
                                                    .arg(QDir::toNativeSeparators(info.absolutePath()))));
        // Comes before the private printer is made, which needs the temporary name as its output
        // file.
        OpenTemporary();

        pdfPrinter_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        pdfPrinter_->setOutputFormat(QPrinter::PdfFormat);
        // Resolution and page layout must match the given printer, because sheets are played at
        // scale 1.0 and offsets are given in device pixels.
        pdfPrinter_->setResolution(printer.resolution());
        pdfPrinter_->setPageLayout(printer.pageLayout());
        pdfPrinter_->setColorMode(printer.colorMode());
        pdfPrinter_->setPdfVersion(printer.pdfVersion());
        pdfPrinter_->setCreator(printer.creator());
        pdfPrinter_->setOutputFileName(temporary_);
        device_ = pdfPrinter_.get();
    }

    // Set before the painter begins, as QPrinter refuses changes such as title and copy count
    // while a job is active.
    device_->setDocName(title);
    device_->setCopyCount(1);
    device_->setCollateCopies(false);
    device_->setPrintRange(QPrinter::AllPages);
    device_->setFromTo(0, 0);
    device_->setFullPage(true);

    if (!painter_.begin(device_)) {
        // A constructor that throws gets no destructor call, so the temporary file and the printer
        // settings are dealt with here.
        if (pdf_)
            DropTemporary();
        Restore();
        throw EPrintError(pdf_ ? QStringLiteral("%1 に書き込めません。").arg(target_)
                               : QStringLiteral("印刷を開始できません。"));
    }
    // Set last: from here on End or Abort has to close the job.
    open_ = true;
}

TPrintJob::~TPrintJob()
{
    if (open_)
        Abort();
    // Harmless after End or Abort, which leave nothing for it to drop.
    DropTemporary();
}

void TPrintJob::PlaySheet(const QPicture& sheet, const PaperInfo& paper)
{
    // Full-page mode: the painter's origin is the paper's corner.
    print::PlaySheet(painter_, *device_, sheet, 1.0, 1.0, QPointF(paper.OffsetLeft, paper.OffsetTop));
}

void TPrintJob::DrawSheet(TSheetMaker& maker, const TSheetSource& source, int a, const PaperInfo& paper)
{
    // Without save and restore the offsets would add up: with an offset of 50, the second sheet
    // drawn would start at 100.
    painter_.save();
    painter_.translate(paper.OffsetLeft, paper.OffsetTop);
    maker.DrawSheetOn(painter_, source, a);
    painter_.restore();
}

void TPrintJob::NewPage()
{
    // The job stays open after this error; Abort, or the destructor, then ends it.
    if (!device_->newPage())
        throw EPrintError(QStringLiteral("印刷中にエラーが発生しました。"));
}

void TPrintJob::End()
{
    if (!open_)
        return;
    // Cleared first, so an error thrown further down does not make the destructor abort a job that
    // has already ended.
    open_ = false;
    // Ending the painter makes Qt write the rest of the PDF, so the check for completeness can
    // only follow it. The printer state is read before Restore, which deletes the private printer.
    const bool ended = painter_.end();
    const bool failed = !ended || device_->printerState() == QPrinter::Error;
    if (!pdf_) {
        Restore();
        if (failed)
            throw EPrintError(QStringLiteral("印刷中にエラーが発生しました。"));
        return;
    }
    QString error;
    if (failed || !LooksComplete(temporary_)) {
        error = QStringLiteral("%1 を最後まで書き込めませんでした。ディスクの空きを確かめてください。")
                    .arg(target_);
    } else {
        // The finished PDF is read back through the descriptor, from offset 0 to its end; an
        // unnamed file has no path of its own to read from.
        const platform::TPiece whole =
            platform::TFileRange{target_, temporaryFd_, 0, platform::kToTheEnd};
        const platform::TWriteResult written =
            platform::WriteAtomically(target_, {&whole, 1}, platform::TLinkMode::WriteThrough);
        if (!written)
            error = QStringLiteral("%1 に書き込めません。\n%2").arg(target_, written.Message);
    }
    // Runs after success and failure alike, and before the throw, so an error leaves neither the
    // temporary file nor changed settings behind.
    DropTemporary();
    Restore();
    if (!error.isEmpty())
        throw EPrintError(error);
}

void TPrintJob::Abort() noexcept
{
    if (!open_)
        return;
    open_ = false;
    // Told to abort while the painter is still active, since ending the painter normally would
    // finish the job and send it. A PDF job is simply ended, its temporary file dropped and the
    // target left untouched.
    if (!pdf_)
        printer_.abort();
    painter_.end();
    if (pdf_)
        DropTemporary();
    Restore();
}

// The file Qt's PDF engine writes. An O_TMPFILE file in the temporary
// folder has no name to leave behind, even when the program is killed; Qt
// opens it again through /proc. Where either is missing, a QTemporaryFile
// that removes itself.
void TPrintJob::OpenTemporary()
{
    const QByteArray folder = QFile::encodeName(QDir::tempPath());
    // Mode 0600 keeps the pages readable by this user only, and O_CLOEXEC keeps child processes
    // from inheriting the descriptor.
    const int fd = ::open(folder.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const QString name = QStringLiteral("/proc/self/fd/%1").arg(fd);
        // Qt opens the file by this name for writing, so the name is tried first; if that fails
        // the descriptor is closed and the named file is used.
        if (::access(QFile::encodeName(name).constData(), W_OK) == 0) {
            temporaryFd_ = fd;
            temporary_ = name;
            return;
        }
        ::close(fd);
    }
    namedTemporary_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/peruka-print-XXXXXX"));
    if (!namedTemporary_->open()) {
        const QString why = namedTemporary_->errorString();
        namedTemporary_.reset();
        throw EPrintError(QStringLiteral("%1 に書き込めません。\n%2").arg(target_, why));
    }
    temporary_ = namedTemporary_->fileName();
    // This descriptor belongs to the QTemporaryFile, so DropTemporary resets that object and does
    // not close the number itself.
    temporaryFd_ = namedTemporary_->handle();
}

void TPrintJob::DropTemporary() noexcept
{
    if (namedTemporary_)
        namedTemporary_.reset();
    else if (temporaryFd_ >= 0)
        ::close(temporaryFd_);
    // Makes a second call do nothing; closing the old number again could hit a file opened since.
    temporaryFd_ = -1;
    temporary_.clear();
}

void TPrintJob::Restore() noexcept
{
    if (pdf_) {
        // device_ points to this printer in a PDF job, so no sheet may be drawn once End or Abort
        // has run. The caller's printer was not changed and needs nothing put back.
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
