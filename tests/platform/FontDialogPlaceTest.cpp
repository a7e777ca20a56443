// SPDX-License-Identifier: GPL-3.0-or-later
// The font dialog opened from a dialog stands beside it where the screen
// has room, else covers as little of it as it can; cancelling it chooses
// nothing.
#include "platform/Questions.h"

#include <QApplication>
#include <QFontDialog>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

using namespace peruka::platform;

namespace {

TEST(FontDialogPlace, StandsBesideItsOwnerOrCoversAsLittleOfItAsTheScreenAllows)
{
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* name;
        QSize owner;
        bool centred; // the owner in the middle of the screen, else at its left edge
    } cases[] = {
        {"small owner on the left", {200, 150}, false},
        {"small owner in the middle", {200, 150}, true},
        {"owner as large as the settings dialog, centred", {372, 314}, true},
    };
    QtQuestions real;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget owner;
        owner.resize(c.owner);
        owner.move(c.centred ? area.center() - QPoint(c.owner.width() / 2, c.owner.height() / 2) : area.topLeft());
        owner.show();
        QRect dialogAt;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            dialogAt = dialog->frameGeometry();
            dialog->reject();
        });
        FontSpec initial;
        EXPECT_FALSE(real.chooseFont(&owner, initial).has_value());
        ASSERT_FALSE(dialogAt.isEmpty());
        EXPECT_TRUE(area.contains(dialogAt));
        const QRect around = owner.frameGeometry();
        const bool room = area.right() - around.right() - 8 >= dialogAt.width()
            || around.left() - area.left() - 8 >= dialogAt.width();
        if (room) {
            EXPECT_FALSE(dialogAt.intersects(around));
        } else {
            // Part of the owner stays in sight, which Qt's place, centred
            // on it, leaves none of.
            const QRect both = dialogAt & around;
            EXPECT_LT(qint64(both.width()) * both.height(), qint64(around.width()) * around.height());
            EXPECT_FALSE(dialogAt.contains(around));
        }
    }
}

} // namespace
