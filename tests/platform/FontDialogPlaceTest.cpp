// The font dialog opened from a small dialog stands beside it, not over
// it, where the screen has room; cancelling it chooses nothing.
#include "platform/Questions.h"

#include <QApplication>
#include <QFontDialog>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

using namespace peruka::platform;

namespace {

TEST(FontDialogPlace, StandsBesideItsOwnerWhereTheScreenHasRoom)
{
    const QRect area = QApplication::primaryScreen()->availableGeometry();
    const struct {
        const char* name;
        QPoint ownerAt; // relative to the screen's top-left corner
    } cases[] = {
        {"owner on the left", {0, 0}},
        {"owner on the right", {-1, 0}}, // -1: against the right edge
    };
    QtQuestions real;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget owner;
        owner.resize(200, 150);
        const int x = c.ownerAt.x() < 0 ? area.right() + 1 - owner.width() : area.left() + c.ownerAt.x();
        owner.move(x, area.top() + c.ownerAt.y());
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
        if (dialogAt.width() + owner.frameGeometry().width() + 8 > area.width())
            GTEST_SKIP() << "the screen is too narrow for the two side by side";
        EXPECT_FALSE(dialogAt.intersects(owner.frameGeometry()));
        EXPECT_TRUE(area.contains(dialogAt));
    }
}

} // namespace
