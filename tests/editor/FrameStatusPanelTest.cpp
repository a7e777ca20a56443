// SPDX-License-Identifier: GPL-3.0-or-later
// The status bar's last panel at the window's first-run width: every notice
// the window shows there fits it whole, at the window's own font.
#include "FrameFixture.h"

#include "platform/Sjis.h"

#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>


namespace peruka::testing {
namespace {

class StatusPanel : public FrameFixture {};

TEST_F(StatusPanel, EveryNoticeFitsTheLastPanelAtTheFirstRunWidth)
{
    // The size a first run gives the window.
    form->resize(693, 446 + form->menuBar()->sizeHint().height());
    QApplication::processEvents();
    auto* panel = form->StatusBar1->findChild<QLabel*>(QStringLiteral("Panel8"));
    ASSERT_NE(panel, nullptr);
    const QString notices[] = {
        QStringLiteral("文字列が見つかりません。"),
        QStringLiteral("表示専用・データは変わりません"),
        QStringLiteral("16進の欄は0-9,A-Fのみ"),
        QStringLiteral("表示専用・置換はしません"),
        platform::UnencodableMessage(QStringLiteral("😀")),
        platform::UnencodableMessage(QStringLiteral("表😀")),
    };
    for (const QString& text : notices) {
        form->SetPanelText(8, text);
        QApplication::processEvents();
        const int needed = panel->fontMetrics().horizontalAdvance(text);
        const int room = panel->contentsRect().width();
        EXPECT_LE(needed, room) << text.toStdString() << " needs " << needed << " of " << room;
    }
}

// A file of gigabytes gives the line, size and block panels texts wider
// than their first-run widths: those panels grow to show them whole, and
// keep their widths for the short texts of a small file.
TEST_F(StatusPanel, LongLineSizeAndBlockTextsShowWhole)
{
    form->resize(693, 446 + form->menuBar()->sizeHint().height());
    QApplication::processEvents();
    struct Case {
        int panel;
        QString text;
    };
    const Case cases[] = {
        {0, QStringLiteral("28655255+,1 計数中")},
        {6, QStringLiteral("4456443 KB")},
        {7, QStringLiteral("17408/17408")},
    };
    for (const Case& c : cases) {
        auto* panel = form->StatusBar1->findChild<QLabel*>(QStringLiteral("Panel%1").arg(c.panel));
        ASSERT_NE(panel, nullptr);
        const int firstRun = panel->width();
        form->SetPanelText(c.panel, c.text);
        QApplication::processEvents();
        EXPECT_LE(panel->fontMetrics().horizontalAdvance(c.text), panel->contentsRect().width()) << c.text.toStdString();
        form->SetPanelText(c.panel, QStringLiteral("1"));
        QApplication::processEvents();
        EXPECT_EQ(panel->width(), firstRun) << c.panel;
    }
}

} // namespace
} // namespace peruka::testing
