// SPDX-License-Identifier: GPL-3.0-or-later
// Printing to Qt's PDF printer and reading the result back with poppler's
// pdfinfo and pdftotext.
#pragma once

#include "platform/Sjis.h"
#include "print/PaperInfo.h"

#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <string>

namespace peruka::print::testing {

inline QString RunTool(const QString& tool, const QStringList& args)
{
    QProcess p;
    p.start(tool, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

inline int PdfPages(const QString& path)
{
    const QString info = RunTool(QStringLiteral("pdfinfo"), {path});
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

inline QString PdfPageText(const QString& path, int page)
{
    return RunTool(QStringLiteral("pdftotext"),
                   {QStringLiteral("-layout"), QStringLiteral("-f"), QString::number(page),
                    QStringLiteral("-l"), QString::number(page), path, QStringLiteral("-")});
}

// The page numbers ("-n-") printed on one PDF page, in reading order.
inline QStringList PageNumbersOn(const QString& path, int page)
{
    QStringList found;
    const QString text = PdfPageText(path, page);
    auto it = QRegularExpression(QStringLiteral("(?<![\\w-])-(\\d+)-(?![\\w-])")).globalMatch(text);
    while (it.hasNext())
        found << it.next().captured(1);
    return found;
}

inline std::string Sjis(const QString& s)
{
    return platform::QStringToSjis(s);
}

// Japanese lines "第n行 日本語の文章です。" joined by CR LF.
inline std::string JapaneseLines(int n)
{
    QString s;
    for (int i = 1; i <= n; ++i)
        s += QStringLiteral("第%1行 日本語の文章です。\r\n").arg(i);
    return Sjis(s);
}

// Points the current printer at a PDF file in a fresh folder.
class PdfPrinterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        QPrinter& printer = CurrentPrinter();
        printer.setOutputFormat(QPrinter::PdfFormat);
        pdf_ = dir_.filePath(QStringLiteral("out.pdf"));
        printer.setOutputFileName(pdf_);
    }

    QTemporaryDir dir_;
    QString pdf_;
};

} // namespace peruka::print::testing
