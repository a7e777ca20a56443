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

} // namespace
} // namespace peruka::testing
