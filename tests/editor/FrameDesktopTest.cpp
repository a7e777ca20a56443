// SPDX-License-Identifier: GPL-3.0-or-later
// The help text and the backup folder open on the desktop, and the user is
// told when the desktop cannot open them.
#include "editor/FrameFixture.h"

#include "platform/Shell.h"

#include <QAction>

namespace peruka {
namespace {

using testing::FrameFixture;

// Points PERUKA_HOME at the test's folder and puts a hook in place of the desktop opener, then
// triggers menu items and checks which path reached the hook and what warning followed. The hook's
// result stands for the desktop's success or failure.
class FrameDesktop : public FrameFixture {
protected:
    void SetUp() override
    {
        FrameFixture::SetUp();
        oldHome_ = qgetenv("PERUKA_HOME");
        qputenv("PERUKA_HOME", Folder().toLocal8Bit());
        // Reads opens_ at each call, so a test can still set it after SetUp.
        platform::SetOpenHook([this](const QString& path) {
            opened_ = path;
            return opens_;
        });
    }
    void TearDown() override
    {
        // The hook captures this, so it must go before the fixture does.
        platform::SetOpenHook({});
        qputenv("PERUKA_HOME", oldHome_);
        FrameFixture::TearDown();
    }

    // Empty unless exactly one question was asked and its caption is 警告, so a second message also
    // fails the startsWith checks.
    QString OnlyWarning() const
    {
        if (questions.asked().size() != 1 || questions.asked()[0].caption != QStringLiteral("警告"))
            return {};
        return questions.asked()[0].text;
    }

    bool opens_ = true;
    QString opened_;
    QByteArray oldHome_;
};

TEST_F(FrameDesktop, HelpOpensQuietlyWhenTheDesktopCan)
{
    testing::PutFile(Path("ReadmeP.txt"), "help");
    form->MenuItem("SearchforHelpOn1Click")->trigger();
    EXPECT_EQ(opened_, Path("ReadmeP.txt"));
    EXPECT_TRUE(questions.asked().empty());
}

TEST_F(FrameDesktop, HelpThatCannotBeOpenedIsReported)
{
    testing::PutFile(Path("ReadmeP.txt"), "help");
    opens_ = false;
    form->MenuItem("SearchforHelpOn1Click")->trigger();
    // Compares only the start; text after it may vary.
    EXPECT_TRUE(OnlyWarning().startsWith(QStringLiteral("ヘルプファイル ") + Path("ReadmeP.txt") + QStringLiteral(" を開けません。")))
        << OnlyWarning().toStdString();
}

TEST_F(FrameDesktop, BackupFolderThatCannotBeOpenedIsReported)
{
    opens_ = false;
    form->MenuItem("N20Click")->trigger();
    EXPECT_EQ(opened_, Folder() + QStringLiteral("/Backup"));
    EXPECT_TRUE(OnlyWarning().startsWith(QStringLiteral("ﾊﾞｯｸｱｯﾌﾟﾃﾞｨﾚｸﾄﾘ ") + opened_ + QStringLiteral(" を開けません。")))
        << OnlyWarning().toStdString();
}

} // namespace
} // namespace peruka
