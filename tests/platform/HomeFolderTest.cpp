// The program's home folder: PERUKA_HOME first, created when missing.
#include "platform/HomeFolder.h"

#include "support/QtTempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace peruka::platform;

namespace {

TEST(HomeFolder, EnvironmentWinsAndIsCreated)
{
    peruka::test::TempFolder tmp;
    ASSERT_TRUE(tmp.Valid());
    const QString home = peruka::test::QtRoot(tmp) + QStringLiteral("/sub/peruka/");
    qputenv("PERUKA_HOME", home.toUtf8());
    const QString got = HomeFolder();
    qunsetenv("PERUKA_HOME");
    EXPECT_EQ(got, QDir::cleanPath(home));
    EXPECT_FALSE(got.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(got).isDir());
}

TEST(HomeFolder, WithoutTheEnvironmentAWritableFolder)
{
    qunsetenv("PERUKA_HOME");
    const QString got = HomeFolder();
    EXPECT_FALSE(got.isEmpty());
    EXPECT_TRUE(QFileInfo(got).isDir());
    EXPECT_TRUE(QFileInfo(got).isWritable());
    EXPECT_EQ(ExecutableFolder(), QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
}

} // namespace
