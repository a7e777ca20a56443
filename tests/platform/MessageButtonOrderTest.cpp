// SPDX-License-Identifier: GPL-3.0-or-later
// The divided-document question's buttons stand in the program's order,
// OK, キャンセル, すべて(&A), under every button layout a style may ask for
// (the layouts order buttons of different roles differently).
#include "platform/Questions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QLayout>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace peruka::platform;

namespace {

// Answers the button layout hint with a fixed value and passes every other hint on to the base
// style, so a single desktop can show each layout in turn.
class LayoutStyle final : public QProxyStyle {
public:
    explicit LayoutStyle(QDialogButtonBox::ButtonLayout layout) : layout_(layout) {}
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* data) const override
    {
        if (hint == SH_DialogButtonLayout)
            return layout_;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }

private:
    QDialogButtonBox::ButtonLayout layout_;
};

TEST(OkCancelAllBox, ButtonsStandInTheProgramsOrderUnderEveryLayout)
{
    const struct {
        const char* name;
        QDialogButtonBox::ButtonLayout layout;
    } layouts[] = {
        {"windows", QDialogButtonBox::WinLayout},
        {"kde", QDialogButtonBox::KdeLayout},
        {"gnome", QDialogButtonBox::GnomeLayout},
        {"android", QDialogButtonBox::AndroidLayout},
    };
    QtQuestions real;
    for (const auto& l : layouts) {
        SCOPED_TRACE(l.name);
        // setStyle takes no ownership, so the style stands here, outside the callback, and
        // outlives the modal call below.
        LayoutStyle style(l.layout);
        QStringList order;
        // Queued before the question is asked, because message() blocks in its own event loop and
        // the timer can only fire in there.
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            box->setStyle(&style);
            auto* buttons = box->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            // A widget's style is not handed down to its children, so the button box, which asks
            // for the layout hint, needs it set itself.
            buttons->setStyle(&style);
            // Lays the box out at once; the x positions read below would otherwise be those from
            // before the style change.
            box->layout()->activate();
            QList<QAbstractButton*> shown = box->buttons();
            // buttons() promises no screen order, so sort from left to right by x.
            std::sort(shown.begin(), shown.end(),
                      [](QAbstractButton* a, QAbstractButton* b) { return a->x() < b->x(); });
            for (QAbstractButton* b : shown)
                order << b->text();
            EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()), shown.value(0)) << "Enter is OK";
            // Ends the modal loop; message() then returns Cancel and order is complete.
            box->reject();
        });
        EXPECT_EQ(real.message(nullptr, QString::fromUtf8("警告"), "t", ButtonSet::OkCancelAll, Icon::Warning),
                  Button::Cancel);
        EXPECT_EQ(order, (QStringList{QStringLiteral("OK"), QString::fromUtf8("キャンセル"),
                                      QString::fromUtf8("すべて(&A)")}))
            << order.join(u'|').toStdString();
    }
}

} // namespace
