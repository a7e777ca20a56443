// SPDX-License-Identifier: GPL-3.0-or-later
// Qt's print and page-setup dialogs as the program opens them: the parts
// its printing does not use (the page margins, "Reverse") are not shown,
// and the print dialog opens on the last choice the printer holds.
#include "platform/Questions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

using namespace peruka::platform;

namespace {

// (The print dialog's options are folded away until "Options >>": whether
// a part is shown is whether it was hidden itself.)
// Runs `look` on the dialog once it is shown and its own deferred setup
// has run, then cancels it.
void WhenShown(std::function<void(QDialog&)> look)
{
    QTimer::singleShot(20, [look] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        look(*dialog);
        dialog->reject();
    });
}

TEST(PrintDialogParts, MarginsAndReverseAreNotShown)
{
    QtQuestions real;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);

    bool looked = false;
    WhenShown([&](QDialog& dialog) {
        looked = true;
        auto* margin = dialog.findChild<QWidget*>(QStringLiteral("topMargin"));
        ASSERT_NE(margin, nullptr) << "Qt's page setup has margins";
        EXPECT_FALSE(margin->isVisibleTo(&dialog));
        auto* orientation = dialog.findChild<QWidget*>(QStringLiteral("landscape"));
        ASSERT_NE(orientation, nullptr);
        EXPECT_TRUE(orientation->isVisibleTo(&dialog)) << "the orientation is used";
    });
    EXPECT_FALSE(real.pageSetupDialog(nullptr, printer));
    EXPECT_TRUE(looked);

    looked = false;
    WhenShown([&](QDialog& dialog) {
        looked = true;
        auto* reverse = dialog.findChild<QCheckBox*>(QStringLiteral("reverse"));
        ASSERT_NE(reverse, nullptr) << "Qt's print dialog has Reverse";
        EXPECT_TRUE(reverse->isHidden());
        auto* copies = dialog.findChild<QWidget*>(QStringLiteral("copies"));
        ASSERT_NE(copies, nullptr);
        EXPECT_FALSE(copies->isHidden()) << "copies are used";
    });
    EXPECT_FALSE(real.printDialog(nullptr, printer, PrintDialogRequest{}));
    EXPECT_TRUE(looked);
}

TEST(PrintDialogParts, OpensOnTheFileLastChosen)
{
    QtQuestions real;
    QTemporaryDir dir;
    QPrinter printer;
    printer.setOutputFormat(QPrinter::PdfFormat);
    const QString chosen = dir.filePath(QStringLiteral("chosen.pdf"));
    printer.setOutputFileName(chosen);
    QString shownFile;
    int index = -1;
    int count = 0;
    WhenShown([&](QDialog& dialog) {
        auto* printers = dialog.findChild<QComboBox*>(QStringLiteral("printers"));
        ASSERT_NE(printers, nullptr);
        index = printers->currentIndex();
        count = printers->count();
        if (auto* file = dialog.findChild<QLineEdit*>(QStringLiteral("filename")))
            shownFile = file->text();
    });
    EXPECT_FALSE(real.printDialog(nullptr, printer, PrintDialogRequest{}));
    EXPECT_EQ(index, count - 1) << "the file printer";
    EXPECT_EQ(shownFile, chosen);
    EXPECT_EQ(printer.outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(printer.outputFileName(), chosen);
}

} // namespace
