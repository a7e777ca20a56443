// SPDX-License-Identifier: GPL-3.0-or-later
// One print job on a QPrinter: title, begin, sheets with new pages between
// them, end, and abort on error.
#pragma once

#include "print/PaperInfo.h"

#include <QPainter>
#include <QPrinter>
#include <QString>
#include <memory>
#include <stdexcept>
#include <string>

class QPicture;
class QTemporaryFile;

namespace peruka::print {
class TSheetMaker;
struct TSheetSource;
}

namespace peruka::print {

// A failing print job; what() is the user-facing message (UTF-8).
class EPrintError : public std::runtime_error {
public:
    explicit EPrintError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The PDF printer writes its file while the job runs and has no abort, so a
// PDF job lets it write a private temporary file (unnamed where the system
// allows, in the temporary folder) and has the atomic file writer copy that
// over the target only when the whole file is written: a failed or aborted
// job leaves no half file and keeps an older file of that name, and the
// target gets the same owner, permission and link rules as a saved document
// (a link is written through). Qt reports no
// failed write (it is found by the file's missing trailer), and its PDF
// engine stays broken after one, writing empty files from then on; so each
// PDF job draws on a printer of its own made from the given one's settings.
//
// The printer prints each sheet once: copies and page ranges are the
// caller's loops, so the printer's own copy count and range are switched off
// for the job (a printer that makes copies itself would multiply them).
class TPrintJob {
public:
    // Begins the job; throws EPrintError when it cannot.
    TPrintJob(QPrinter& printer, const QString& title);
    // Aborts a job that was not ended.
    ~TPrintJob();
    TPrintJob(const TPrintJob&) = delete;
    TPrintJob& operator=(const TPrintJob&) = delete;

    // Plays a sheet picture at the printable area's origin.
    void PlaySheet(const QPicture& sheet, const PaperInfo& paper);
    // Draws sheet a of the source there directly.
    void DrawSheet(TSheetMaker& maker, const TSheetSource& source, int a, const PaperInfo& paper);
    void NewPage();
    // Ends the job; throws EPrintError when the output could not be written.
    void End();
    void Abort() noexcept;

private:
    void Restore() noexcept;
    void OpenTemporary();
    void DropTemporary() noexcept;

    QPrinter& printer_;
    std::unique_ptr<QPrinter> pdfPrinter_;
    QPrinter* device_;
    QPainter painter_;
    bool open_ = false;
    bool pdf_ = false;
    QString target_;
    // The private file Qt writes: its name for Qt, a descriptor to read it
    // back; an unnamed file vanishes with the descriptor, the fallback
    // QTemporaryFile removes itself.
    QString temporary_;
    int temporaryFd_ = -1;
    std::unique_ptr<QTemporaryFile> namedTemporary_;
    // Printer settings that the job changes for its duration.
    QString oldDocName_;
    int oldCopies_ = 1;
    bool oldFullPage_ = false;
    QPrinter::PrintRange oldRange_ = QPrinter::AllPages;
    int oldFrom_ = 0;
    int oldTo_ = 0;
    bool oldCollate_ = true;
};

} // namespace peruka::print
