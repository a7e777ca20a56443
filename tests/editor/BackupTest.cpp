#include "editor/Backup.h"

#include "model/InfoList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace peruka;

namespace {

std::string Native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

void Put(const QString& path, std::string_view bytes)
{
    std::ofstream out(Native(path), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << path.toStdString();
}

std::string Get(const QString& path)
{
    std::ifstream in(Native(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class Backup : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        folder_ = home_.path() + QStringLiteral("/Backup");
        ASSERT_TRUE(CreateBackupFolder(folder_));
    }
    QString InFolder(const QString& name) const { return folder_ + u'/' + name; }
    QString InHome(const QString& name) const { return home_.path() + u'/' + name; }

    QTemporaryDir home_;
    QString folder_;
};

struct NameCase {
    const char* name;
    QString tagStr;
    QString expected; // file name in the backup folder; empty: none
};

std::ostream& operator<<(std::ostream& out, const NameCase& c)
{
    return out << c.name;
}

class BackupNames : public Backup, public ::testing::WithParamInterface<NameCase> {};

TEST_P(BackupNames, FirstFreeName)
{
    const NameCase& c = GetParam();
    const QString name = MakeBackupName(c.tagStr, folder_);
    EXPECT_EQ(name, c.expected.isEmpty() ? QString() : InFolder(c.expected));
}

const NameCase kNameCases[] = {
    {"Plain", "/docs/memo.txt", "$~memo1.txt"},
    {"Untitled", "", "$~無題1.txt"},
    {"NoExtension", "/docs/Makefile", "$~Makefile1"},
    {"LastDotStartsTheExtension", "/docs/archive.tar.gz", "$~archive.tar1.gz"},
    {"DotFileIsAllExtension", "/home/u/.bashrc", "$~1.bashrc"},
    {"TrailingDot", "/docs/odd.", "$~odd1."},
    {"DotInFolderOnly", "/my.docs/readme", "$~readme1"},
    {"Japanese", "/文書/日本語 の メモ.txt", "$~日本語 の メモ1.txt"},
    {"HalfWidthKana", "/x/ﾃｷｽﾄ.TXT", "$~ﾃｷｽﾄ1.TXT"},
    {"ShellCharacters", "/x/$(rm -rf ~) `id`.sh", "$~$(rm -rf ~) `id`1.sh"},
    {"Newline", "/x/two\nlines.txt", "$~two\nlines1.txt"},
    {"LeadingDash", "/x/-rf.txt", "$~-rf1.txt"},
    {"ABackupGetsNone", "/Backup/$~memo1.txt", ""},
    {"ABackupWithoutFolderGetsNone", "$~memo.txt", ""},
    {"DollarAloneIsNoBackup", "/x/$memo.txt", "$~$memo1.txt"},
};
INSTANTIATE_TEST_SUITE_P(Table, BackupNames, ::testing::ValuesIn(kNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Backup, TakenNamesAreSkipped)
{
    Put(InFolder("$~memo1.txt"), "1");
    EXPECT_EQ(MakeBackupName("/docs/memo.txt", folder_), InFolder("$~memo2.txt"));
    // Anything under the name takes it: a folder, a dangling link.
    QDir(folder_).mkdir("$~memo2.txt");
    ASSERT_EQ(::symlink("nowhere", Native(InFolder("$~memo3.txt")).c_str()), 0);
    EXPECT_EQ(MakeBackupName("/docs/memo.txt", folder_), InFolder("$~memo4.txt"));
    // The first free number, not one past the highest.
    Put(InFolder("$~memo6.txt"), "6");
    EXPECT_EQ(MakeBackupName("/docs/memo.txt", folder_), InFolder("$~memo4.txt"));
}

TEST_F(Backup, HundredNamesAtMost)
{
    for (int n = 1; n <= 99; ++n)
        Put(InFolder(QStringLiteral("$~memo%1.txt").arg(n)), "");
    EXPECT_EQ(MakeBackupName("/docs/memo.txt", folder_), InFolder("$~memo100.txt"));
    Put(InFolder("$~memo100.txt"), "");
    EXPECT_EQ(MakeBackupName("/docs/memo.txt", folder_), QString());
    // Another base name still has all its numbers.
    EXPECT_EQ(MakeBackupName("/docs/memo.doc", folder_), InFolder("$~memo1.doc"));
}

TEST_F(Backup, FolderLivesInTheHomeFolder)
{
    const QByteArray old = qgetenv("PERUKA_HOME");
    qputenv("PERUKA_HOME", QFile::encodeName(InHome("home with space")));
    EXPECT_EQ(BackupFolder(), InHome("home with space/Backup"));
    EXPECT_TRUE(CreateBackupFolder());
    EXPECT_TRUE(QFileInfo(InHome("home with space/Backup")).isDir());
    EXPECT_TRUE(CreateBackupFolder()); // already there
    EXPECT_EQ(MakeBackupName("/a/b.txt"), InHome("home with space/Backup/$~b1.txt"));
    if (old.isNull())
        qunsetenv("PERUKA_HOME");
    else
        qputenv("PERUKA_HOME", old);
}

TEST_F(Backup, FolderThatCannotBeMadeReportsFalse)
{
    Put(InHome("plainfile"), "x");
    EXPECT_FALSE(CreateBackupFolder(InHome("plainfile")));
    EXPECT_FALSE(CreateBackupFolder(InHome("plainfile/Backup")));
}

TEST_F(Backup, CopyTakesTheFileAsItIsOnDisk)
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    Put(InHome("doc.bin"), bytes);
    const QString name = MakeBackupName(InHome("doc.bin"), folder_);
    EXPECT_TRUE(CopyToBackup(InHome("doc.bin"), name));
    EXPECT_EQ(Get(name), bytes);
    EXPECT_EQ(Get(InHome("doc.bin")), bytes);
    // The same name again is replaced.
    Put(InHome("doc.bin"), "second");
    EXPECT_TRUE(CopyToBackup(InHome("doc.bin"), name));
    EXPECT_EQ(Get(name), "second");
}

TEST_F(Backup, CopyReplacesALinkInsteadOfFollowingIt)
{
    Put(InHome("doc.txt"), "document");
    Put(InHome("precious"), "precious");
    const QString name = InFolder("$~doc1.txt");
    ASSERT_EQ(::symlink(Native(InHome("precious")).c_str(), Native(name).c_str()), 0);
    EXPECT_TRUE(CopyToBackup(InHome("doc.txt"), name));
    EXPECT_EQ(Get(InHome("precious")), "precious");
    EXPECT_EQ(Get(name), "document");
}

TEST_F(Backup, FailedCopyIsIgnoredAndTouchesNothing)
{
    Put(InHome("doc.txt"), "document");
    EXPECT_FALSE(CopyToBackup(InHome("doc.txt"), QString()));
    EXPECT_FALSE(CopyToBackup(InHome("doc.txt"), InHome("no folder/$~doc1.txt")));
    EXPECT_FALSE(CopyToBackup(InHome("missing.txt"), InFolder("$~missing1.txt")));
    EXPECT_FALSE(CopyToBackup(QString(), InFolder("$~無題1.txt")));
    EXPECT_FALSE(QFile::exists(InFolder("$~missing1.txt")));
    EXPECT_EQ(Get(InHome("doc.txt")), "document");
}

TEST_F(Backup, SaveWritesTheWholeEditedDocument)
{
    // On disk: the loaded part, then a part never loaded.
    Put(InHome("big.txt"), "loadedREST");
    TInfoList store;
    store.AddText("edited", "0");
    const QString name = MakeBackupName(InHome("big.txt"), folder_);
    EXPECT_TRUE(SaveToBackup(name, store, true, "+aside+", TDocumentRest{InHome("big.txt"), 6}));
    EXPECT_EQ(Get(name), "edited+aside+REST");
    EXPECT_EQ(Get(InHome("big.txt")), "loadedREST");
}

TEST_F(Backup, SaveOnlyWhenThereIsSomethingToKeep)
{
    TInfoList store;
    store.AddText("text", "0");
    TInfoList empty;
    empty.AddText("", "");
    const QString name = InFolder("$~無題1.txt");
    EXPECT_FALSE(SaveToBackup(name, store, false));
    EXPECT_FALSE(SaveToBackup(QString(), store, true));
    EXPECT_FALSE(SaveToBackup(name, empty, true));
    EXPECT_FALSE(QFile::exists(name));
    EXPECT_TRUE(SaveToBackup(name, store, true));
    EXPECT_EQ(Get(name), "text");
}

TEST_F(Backup, SaveWithoutTheFolderRaisesTheCreateError)
{
    TInfoList store;
    store.AddText("text", "0");
    const QString name = InHome("gone/$~a1.txt");
    try {
        (void)SaveToBackup(name, store, true);
        FAIL() << "saved without a folder";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), ("ファイル " + name + " を作成できません").toStdString());
    }
}

} // namespace
