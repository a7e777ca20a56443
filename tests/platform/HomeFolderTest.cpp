// SPDX-License-Identifier: GPL-3.0-or-later
// The program's home folder: PERUKA_HOME first, then the executable's folder
// of a build tree, then $XDG_CONFIG_HOME/peruka; and where its own files are
// read from, in a build tree and in an installed one.
#include "platform/HomeFolder.h"

#include "support/QtTempFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace peruka::platform;
using peruka::test::QtPath;
using peruka::test::QtRoot;

namespace {

// Sets (or, with nullopt, removes) an environment variable for one test and
// puts the old value back afterwards.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<QString> value) : name_(name)
    {
        if (qEnvironmentVariableIsSet(name))
            old_ = qgetenv(name);
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old_)
            qputenv(name_, *old_);
        else
            qunsetenv(name_);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<QByteArray> old_;
};

mode_t ModeOf(const QString& path)
{
    struct stat st {};
    if (::stat(peruka::test::Native(path).c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

bool MakeFolder(const QString& path)
{
    return QDir().mkpath(path);
}

// <tmp>/prefix/bin beside <tmp>/prefix/share/peruka, the tree an install
// makes.
QString MakeInstalledTree(const peruka::test::TempFolder& tmp)
{
    const QString bin = QtPath(tmp, QStringLiteral("prefix/bin"));
    EXPECT_TRUE(MakeFolder(bin));
    EXPECT_TRUE(MakeFolder(QtPath(tmp, QStringLiteral("prefix/share/peruka"))));
    return bin;
}

TEST(HomeFolder, EnvironmentWinsAndIsCreated)
{
    peruka::test::TempFolder tmp;
    ASSERT_TRUE(tmp.Valid());
    const QString home = QtRoot(tmp) + QStringLiteral("/sub/peruka/");
    ScopedEnv env("PERUKA_HOME", home);
    const QString got = HomeFolder();
    EXPECT_EQ(got, QDir::cleanPath(home));
    EXPECT_FALSE(got.endsWith(QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo(got).isDir());
}

TEST(HomeFolder, WithoutTheEnvironmentAWritableFolder)
{
    ScopedEnv env("PERUKA_HOME", std::nullopt);
    const QString got = HomeFolder();
    EXPECT_FALSE(got.isEmpty());
    EXPECT_TRUE(QFileInfo(got).isDir());
    EXPECT_TRUE(QFileInfo(got).isWritable());
    EXPECT_EQ(ExecutableFolder(), QFileInfo(QCoreApplication::applicationFilePath()).absolutePath());
}

TEST(HomeFolder, ABuildFolderIsItsOwnHome)
{
    peruka::test::TempFolder tmp;
    ASSERT_TRUE(tmp.Valid());
    ScopedEnv noHome("PERUKA_HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", QtPath(tmp, QStringLiteral("config")));
    // A folder named bin is a build folder too while no share/peruka stands
    // beside it.
    for (const QString& name : {QStringLiteral("build"), QStringLiteral("tree/bin")}) {
        const QString exe = QtPath(tmp, name);
        ASSERT_TRUE(MakeFolder(exe));
        EXPECT_EQ(HomeFolderFor(exe), exe) << name.toStdString();
        EXPECT_EQ(InstalledDataFolderFor(exe), QString()) << name.toStdString();
    }
    EXPECT_FALSE(QFileInfo::exists(QtPath(tmp, QStringLiteral("config"))));
}

// Root may write to /usr/bin, and the owner of a private prefix to its bin:
// neither makes the executable's folder the home folder.
TEST(HomeFolder, AnInstalledProgramKeepsNothingBesideTheExecutable)
{
    peruka::test::TempFolder tmp;
    ASSERT_TRUE(tmp.Valid());
    const QString bin = MakeInstalledTree(tmp);
    ASSERT_EQ(::access(peruka::test::Native(bin).c_str(), W_OK), 0);
    ScopedEnv noHome("PERUKA_HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", QtPath(tmp, QStringLiteral("config")));
    EXPECT_EQ(InstalledDataFolderFor(bin), QtPath(tmp, QStringLiteral("prefix/share/peruka")));
    EXPECT_EQ(InstalledDataFolderFor(bin + QStringLiteral("/")), QtPath(tmp, QStringLiteral("prefix/share/peruka")));
    EXPECT_EQ(HomeFolderFor(bin), QtPath(tmp, QStringLiteral("config/peruka")));
    EXPECT_TRUE(QFileInfo(QtPath(tmp, QStringLiteral("config/peruka"))).isDir());
    EXPECT_TRUE(QDir(bin).isEmpty());
}

TEST(HomeFolder, PerukaHomeStillWinsForAnInstalledProgram)
{
    peruka::test::TempFolder tmp;
    ASSERT_TRUE(tmp.Valid());
    const QString bin = MakeInstalledTree(tmp);
    ScopedEnv home("PERUKA_HOME", QtPath(tmp, QStringLiteral("mine")));
    EXPECT_EQ(HomeFolderFor(bin), QtPath(tmp, QStringLiteral("mine")));
}

TEST(HomeFolder, AFolderThatCannotBeWrittenIsPassedOver)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes to every folder";
    peruka::test::TempFolder tmp;
    ASSERT_TRUE(tmp.Valid());
    const QString exe = QtPath(tmp, QStringLiteral("readonly"));
    ASSERT_TRUE(MakeFolder(exe));
    ASSERT_EQ(::chmod(peruka::test::Native(exe).c_str(), 0555), 0);
    ScopedEnv noHome("PERUKA_HOME", std::nullopt);
    ScopedEnv config("XDG_CONFIG_HOME", QtPath(tmp, QStringLiteral("config")));
    EXPECT_EQ(HomeFolderFor(exe), QtPath(tmp, QStringLiteral("config/peruka")));
}

// The missing folders of the configuration path are made private (0700)
// whatever the umask; folders that were there keep their mode.
TEST(HomeFolder, MissingConfigFoldersAreMadePrivate)
{
    peruka::test::TempFolder tmp;
    ASSERT_TRUE(tmp.Valid());
    const QString bin = MakeInstalledTree(tmp);
    const QString shared = QtPath(tmp, QStringLiteral("shared"));
    ASSERT_TRUE(MakeFolder(shared));
    ASSERT_EQ(::chmod(peruka::test::Native(shared).c_str(), 0755), 0);
    ScopedEnv noHome("PERUKA_HOME", std::nullopt);
    const mode_t mask = ::umask(0);
    {
        ScopedEnv config("XDG_CONFIG_HOME", shared + QStringLiteral("/a/config"));
        EXPECT_EQ(HomeFolderFor(bin), shared + QStringLiteral("/a/config/peruka"));
    }
    ::umask(mask);
    EXPECT_EQ(ModeOf(shared), 0755u);
    for (const QString& name : {QStringLiteral("/a"), QStringLiteral("/a/config"), QStringLiteral("/a/config/peruka")})
        EXPECT_EQ(ModeOf(shared + name), 0700u) << name.toStdString();
}

// No XDG_CONFIG_HOME, or one that is not an absolute path (the base directory
// rules say to ignore it): ~/.config/peruka, ~/.config made when missing.
TEST(HomeFolder, WithoutAConfigFolderTheHomesDotConfig)
{
    for (const std::optional<QString>& xdg : {std::optional<QString>(), std::optional<QString>(QStringLiteral("relative/config"))}) {
        peruka::test::TempFolder tmp;
        ASSERT_TRUE(tmp.Valid());
        const QString bin = MakeInstalledTree(tmp);
        const QString user = QtPath(tmp, QStringLiteral("user"));
        ASSERT_TRUE(MakeFolder(user));
        ScopedEnv noHome("PERUKA_HOME", std::nullopt);
        ScopedEnv home("HOME", user);
        ScopedEnv config("XDG_CONFIG_HOME", xdg);
        EXPECT_EQ(HomeFolderFor(bin), user + QStringLiteral("/.config/peruka")) << xdg.value_or("(unset)").toStdString();
        EXPECT_EQ(ModeOf(user + QStringLiteral("/.config")), 0700u);
    }
}

// Only the folders the program makes are made private: a PERUKA_HOME or
// an executable's folder that the user already has keeps its mode.
TEST(HomeFolder, OnlyFoldersItMakesAreMadePrivate)
{
    peruka::test::TempFolder tmp;
    ASSERT_TRUE(tmp.Valid());
    const QString chosen = QtPath(tmp, QStringLiteral("chosen"));
    const QString build = QtPath(tmp, QStringLiteral("build"));
    for (const QString& folder : {chosen, build}) {
        ASSERT_TRUE(MakeFolder(folder));
        ASSERT_EQ(::chmod(peruka::test::Native(folder).c_str(), 0755), 0);
    }
    const mode_t mask = ::umask(0);
    {
        ScopedEnv home("PERUKA_HOME", chosen);
        EXPECT_EQ(HomeFolderFor(build), chosen);
    }
    {
        ScopedEnv home("PERUKA_HOME", chosen + QStringLiteral("/new/peruka"));
        EXPECT_EQ(HomeFolderFor(build), chosen + QStringLiteral("/new/peruka"));
    }
    {
        ScopedEnv noHome("PERUKA_HOME", std::nullopt);
        EXPECT_EQ(HomeFolderFor(build), build);
    }
    ::umask(mask);
    EXPECT_EQ(ModeOf(chosen), 0755u);
    EXPECT_EQ(ModeOf(build), 0755u);
    EXPECT_EQ(ModeOf(chosen + QStringLiteral("/new")), 0700u);
    EXPECT_EQ(ModeOf(chosen + QStringLiteral("/new/peruka")), 0700u);
}

// The home folder's files are opened only when they are regular files, and
// never block: a FIFO without a writer would hold the start for good.
TEST(HomeFile, OpensOnlyRegularFilesWithoutBlocking)
{
    peruka::test::TempFolder tmp;
    ASSERT_TRUE(tmp.Valid());
    const QString regular = QtPath(tmp, QStringLiteral("Find.txt"));
    const QString fifo = QtPath(tmp, QStringLiteral("fifo"));
    const QString folder = QtPath(tmp, QStringLiteral("folder"));
    peruka::test::PutFile(regular, "alpha\r\n");
    ASSERT_EQ(::mkfifo(peruka::test::Native(fifo).c_str(), 0600), 0);
    ASSERT_TRUE(MakeFolder(folder));
    struct Case {
        QString path;
        THomeFile::State state;
    };
    const Case cases[] = {
        {regular, THomeFile::State::Open},
        {QtPath(tmp, QStringLiteral("missing")), THomeFile::State::Missing},
        {fifo, THomeFile::State::NotRegular},
        {folder, THomeFile::State::NotRegular},
        {QStringLiteral("/dev/null"), THomeFile::State::NotRegular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        THomeFile file = OpenHomeFile(c.path);
        EXPECT_EQ(file.Status(), c.state);
        const QString problem = HomeFileProblem(c.path, file);
        if (c.state == THomeFile::State::NotRegular) {
            EXPECT_EQ(problem, QStringLiteral("ファイル %1 は通常のファイルではないため読み込めません").arg(c.path));
            EXPECT_EQ(file.Fd(), -1);
        } else {
            EXPECT_EQ(problem, QString());
        }
        if (c.state == THomeFile::State::Open) {
            std::string bytes;
            EXPECT_TRUE(file.ReadAll(bytes));
            EXPECT_EQ(bytes, "alpha\r\n");
        }
    }
}

TEST(HomeFile, WrittenPrivateAndAtomically)
{
    peruka::test::TempFolder tmp;
    ASSERT_TRUE(tmp.Valid());
    const QString path = QtPath(tmp, QStringLiteral("Find.txt"));
    const mode_t mask = ::umask(022);
    EXPECT_TRUE(WriteHomeFile(path, "one\r\n"));
    EXPECT_EQ(ModeOf(path), 0600u);
    ASSERT_EQ(::chmod(peruka::test::Native(path).c_str(), 0644), 0);
    EXPECT_TRUE(WriteHomeFile(path, "two\r\n"));
    ::umask(mask);
    EXPECT_EQ(ModeOf(path), 0600u);
    EXPECT_EQ(peruka::test::GetFile(path), "two\r\n");
    // Something that is no file is refused, not replaced.
    const QString fifo = QtPath(tmp, QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(peruka::test::Native(fifo).c_str(), 0644), 0);
    QString error;
    EXPECT_FALSE(WriteHomeFile(fifo, "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ModeOf(fifo), 0644u);
}

// ReadmeP.txt and the like: the home folder's copy, the executable's, the
// installed one, the first that exists; when none does, the place it
// belongs to.
TEST(ProgramFile, FirstFolderThatHoldsTheFile)
{
    struct Case {
        const char* name;
        bool installed;
        bool inHome, inExe, inData;
        const char* expected; // home, exe or data
    };
    const Case cases[] = {
        {"build tree, home copy first", false, true, true, false, "home"},
        {"build tree, beside the executable", false, false, true, false, "exe"},
        {"build tree, missing: beside the executable", false, false, false, false, "exe"},
        {"installed, home copy first", true, true, false, true, "home"},
        {"installed, the shared copy", true, false, false, true, "data"},
        {"installed, one beside the executable still counts", true, false, true, true, "exe"},
        {"installed, missing: the shared folder", true, false, false, false, "data"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peruka::test::TempFolder tmp;
        ASSERT_TRUE(tmp.Valid());
        const QString home = QtPath(tmp, QStringLiteral("home"));
        const QString exe = c.installed ? MakeInstalledTree(tmp) : QtPath(tmp, QStringLiteral("build"));
        const QString data = QtPath(tmp, QStringLiteral("prefix/share/peruka"));
        ASSERT_TRUE(MakeFolder(home));
        ASSERT_TRUE(MakeFolder(exe));
        const QString file = QStringLiteral("ReadmeP.txt");
        if (c.inHome)
            peruka::test::PutFile(home + u'/' + file, "home");
        if (c.inExe)
            peruka::test::PutFile(exe + u'/' + file, "exe");
        if (c.inData)
            peruka::test::PutFile(data + u'/' + file, "data");
        const QString where = std::string_view(c.expected) == "home" ? home
                            : std::string_view(c.expected) == "exe"  ? exe
                                                                     : data;
        EXPECT_EQ(ProgramFileFor(file, home, exe), where + u'/' + file);
    }
}

} // namespace
