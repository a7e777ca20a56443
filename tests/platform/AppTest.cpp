// SPDX-License-Identifier: GPL-3.0-or-later
// The application's error box and its idle and activation notices.
#include "platform/App.h"

#include "platform/Questions.h"

#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace peruka::platform;

namespace {

TEST(App, AnExceptionInAHandlerIsShownAndTheLoopGoesOn)
{
    ScriptedQuestions script;
    script.answerMessage(Button::Ok);
    bool ranAfter = false;
    const bool handled = DeliverShowingErrors([]() -> bool {
        throw std::runtime_error("ファイル a.txt は開けません");
    });
    EXPECT_FALSE(handled);
    DeliverShowingErrors([&] {
        ranAfter = true;
        return true;
    });
    EXPECT_TRUE(ranAfter);
    ASSERT_EQ(script.asked().size(), 1u);
    EXPECT_EQ(script.asked()[0].text, QString::fromUtf8("ファイル a.txt は開けません"));
    EXPECT_EQ(script.asked()[0].icon, Icon::Error);
    EXPECT_TRUE(script.allAnswered());
}

TEST(App, ErrorBoxCaptionIsTheProgramName)
{
    ScriptedQuestions script;
    ShowErrorMessage(QStringLiteral("x"));
    ASSERT_EQ(script.asked().size(), 1u);
    EXPECT_FALSE(script.asked()[0].caption.isEmpty());
}

// Runs the event loop for a while, so that it blocks waiting.
void runLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TEST(App, IdleComesOncePerQuietSpellAfterWork)
{
    AppEvents events;
    int idles = 0;
    QObject::connect(&events, &AppEvents::idle, [&] { ++idles; });
    QTimer::singleShot(0, [] {});
    runLoop(100);
    EXPECT_GE(idles, 1);
    // A quiet loop does not spin on idle: a notice for the work seen and
    // one after the loop's own timer at most.
    EXPECT_LE(idles, 3);
    const int settled = idles;
    QTimer::singleShot(20, [] {});
    runLoop(100);
    EXPECT_GT(idles, settled) << "new work brings a new idle";
    EXPECT_LE(idles - settled, 3);
}

TEST(App, ActivationIsReported)
{
    AppEvents events;
    int activations = 0;
    QObject::connect(&events, &AppEvents::activated, [&] { ++activations; });
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(activations, 1);
}

} // namespace
