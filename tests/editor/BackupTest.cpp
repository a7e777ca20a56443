// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/Backup.h"

#include "model/InfoList.h"
#include "platform/Path.h"
#include "support/CasePrinter.h"
#include "support/QtPrinters.h"
#include "support/QtTempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using namespace peruka;

namespace {

using test::GetFile;
using test::Native;
using test::PutFile;

// The temporary folder stands for the home folder, with the backup folder
// made in it.
class Backup : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        // The base makes the temporary folder, which InHome needs on the next line.
        TempFolderTest::SetUp();
        folder_ = InHome(QStringLiteral("Backup"));
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on the
        // folder being there.
        ASSERT_TRUE(CreateBackupFolder(folder_));
    }
    QString InFolder(const QString& name) const { return folder_ + u'/' + name; }
    // Here folder, without the underscore, is the temporary folder of the base class; folder_ is
    // the backup folder inside it.
    QString InHome(const QString& name) const { return test::QtPath(folder, name); }

    QString folder_;
};

struct NameCase {
    const char* name;
    QString tagStr;
    QString expected; // file name in the backup folder; empty: none

    // GoogleTest finds this function by argument lookup and uses it to print the case when a test
    // fails.
    friend void PrintTo(const NameCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("tagStr", c.tagStr)("expected", c.expected);
    }
};

class BackupNames : public Backup, public ::testing::WithParamInterface<NameCase> {};

TEST_P(BackupNames, FirstFreeName)
{
    const NameCase& c = GetParam();
    const QString name = MakeBackupName(c.tagStr, folder_);
    // An empty expectation means that no name is given. QString compares null and empty as equal,
    // so the test does not tell the two apart.
    EXPECT_EQ(name, c.expected.isEmpty() ? QString() : InFolder(c.expected));
}

// A name is "$~", the stem, the first free number and the extension, which starts at the last dot
// of the file name: "archive.tar.gz" gives "$~archive.tar1.gz". Dots in the folder do not count, a
// document without a path is called 無題.txt, and a file that already starts with "$~" gets no
// backup.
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

// Names that are not UTF-8: the backup's name holds the document's bytes.
struct ByteNameCase {
    const char* name;
    // Plain bytes, because these names cannot all be written as Unicode text.
    std::string document; // bytes
    std::string backup;   // bytes of the leaf in the backup folder

    friend void PrintTo(const ByteNameCase& c, std::ostream* os)
    {
        test::Fields(os, c.name)("document", c.document)("backup", c.backup);
    }
};

class BackupByteNames : public Backup, public ::testing::WithParamInterface<ByteNameCase> {};

TEST_P(BackupByteNames, BackupNameHoldsTheDocumentsBytes)
{
    const ByteNameCase& c = GetParam();
    // The path travels as a QString and is compared as bytes again, so a byte lost or replaced in
    // either conversion makes the test fail.
    const QString name = MakeBackupName(platform::PathFromBytes(c.document), folder_);
    EXPECT_EQ(platform::PathBytes(name), Native(folder_) + '/' + c.backup);
}

// The literals are split before "1.txt" because a hex escape takes in all hex digits that follow
// it: "\x65" and "1" written together would be read as one escape. The stem ending in \x83 checks
// that this byte does not swallow the dot after it.
const ByteNameCase kByteNameCases[] = {
    {"ShiftJis", "/docs/name_\x83\x65.txt", "$~name_\x83\x65" "1.txt"},
    {"ShiftJisAtTheEndOfTheStem", "/docs/\x83\x65\x83.txt", "$~\x83\x65\x83" "1.txt"},
    {"LoneFFInTheExtension", "/docs/memo.t\xFF", "$~memo1.t\xFF"},
    {"FolderNotUtf8", "/\xE6\x97/memo.txt", "$~memo1.txt"},
    {"Japanese", "/docs/日本語.txt", "$~日本語1.txt"},
};
INSTANTIATE_TEST_SUITE_P(Table, BackupByteNames, ::testing::ValuesIn(kByteNameCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Backup, ByteNamesAreMadeCopiedAndSkippedAsBytes)
{
    // A home folder whose name is not UTF-8, two levels of it missing.
    const std::string home = Native(InHome(QString())) + "h\x83\x65/\xFF";
    const QString backups = platform::PathFromBytes(home + "/Backup");
    ASSERT_TRUE(CreateBackupFolder(backups));
    // The folder is looked up through the system call with the raw bytes, so the check does not
    // depend on the conversions under test.
    struct stat st {};
    ASSERT_EQ(::stat((home + "/Backup").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));

    const std::string document = home + "/name_\x83\x65.txt";
    PutFile(std::filesystem::path(document), "on disk");
    // Number 1 is taken under its byte name, so the search has to recognise it and go on to 2.
    test::PutFile(std::filesystem::path(home + "/Backup/$~name_\x83\x65" "1.txt"), "older");
    const QString name = MakeBackupName(platform::PathFromBytes(document), backups);
    EXPECT_EQ(platform::PathBytes(name), home + "/Backup/$~name_\x83\x65" "2.txt");
    EXPECT_TRUE(CopyToBackup(platform::PathFromBytes(document), name));
    EXPECT_EQ(test::GetFile(std::filesystem::path(home + "/Backup/$~name_\x83\x65" "2.txt")), "on disk");
}

TEST_F(Backup, TakenNamesAreSkipped)
{
    PutFile(InFolder("$~memo1.txt"), "1");
    EXPECT_EQ(MakeBackupName("/docs/memo.txt", folder_), InFolder("$~memo2.txt"));
    // Anything under the name takes it: a folder, a dangling link.
    QDir(folder_).mkdir("$~memo2.txt");
    // A link to nowhere does not exist for a check that follows links, yet its name is taken; the
    // search has to look at the link itself.
    ASSERT_EQ(::symlink("nowhere", Native(InFolder("$~memo3.txt")).c_str()), 0);
    EXPECT_EQ(MakeBackupName("/docs/memo.txt", folder_), InFolder("$~memo4.txt"));
    // The first free number, not one past the highest.
    PutFile(InFolder("$~memo6.txt"), "6");
    // With 1, 2, 3 and 6 taken the answer is 4.
    EXPECT_EQ(MakeBackupName("/docs/memo.txt", folder_), InFolder("$~memo4.txt"));
}

TEST_F(Backup, HundredNamesAtMost)
{
    for (int n = 1; n <= 99; ++n)
        PutFile(InFolder(QStringLiteral("$~memo%1.txt").arg(n)), "");
    // With 1 to 99 taken the last number, 100, is still given; once that is taken too, no name is
    // left and the result is null.
    EXPECT_EQ(MakeBackupName("/docs/memo.txt", folder_), InFolder("$~memo100.txt"));
    PutFile(InFolder("$~memo100.txt"), "");
    EXPECT_EQ(MakeBackupName("/docs/memo.txt", folder_), QString());
    // Another base name still has all its numbers.
    EXPECT_EQ(MakeBackupName("/docs/memo.doc", folder_), InFolder("$~memo1.doc"));
}

TEST_F(Backup, FolderLivesInTheHomeFolder)
{
    // A variable that is not set gives a null array, which differs from one set to nothing; the
    // end of the test uses this to restore the exact state.
    const QByteArray old = qgetenv("PERUKA_HOME");
    qputenv("PERUKA_HOME", QFile::encodeName(InHome("home with space")));
    EXPECT_EQ(BackupFolder(), InHome("home with space/Backup"));
    EXPECT_TRUE(CreateBackupFolder());
    EXPECT_TRUE(QFileInfo(InHome("home with space/Backup")).isDir());
    EXPECT_TRUE(CreateBackupFolder()); // already there
    // Without a folder argument the name is made in BackupFolder(), which follows the variable set
    // above.
    EXPECT_EQ(MakeBackupName("/a/b.txt"), InHome("home with space/Backup/$~b1.txt"));
    // The environment belongs to the whole process, so the old value has to return before other
    // tests run.
    if (old.isNull())
        qunsetenv("PERUKA_HOME");
    else
        qputenv("PERUKA_HOME", old);
}

TEST_F(Backup, FolderThatCannotBeMadeReportsFalse)
{
    PutFile(InHome("plainfile"), "x");
    // A plain file stands where the folder should be; in the next case it stands where the parent
    // folder should be. Both must give false.
    EXPECT_FALSE(CreateBackupFolder(InHome("plainfile")));
    EXPECT_FALSE(CreateBackupFolder(InHome("plainfile/Backup")));
}

TEST_F(Backup, CopyTakesTheFileAsItIsOnDisk)
{
    // All 256 byte values, with zero and both line-end characters among them, show that the copy
    // converts nothing.
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes += static_cast<char>(i);
    PutFile(InHome("doc.bin"), bytes);
    const QString name = MakeBackupName(InHome("doc.bin"), folder_);
    EXPECT_TRUE(CopyToBackup(InHome("doc.bin"), name));
    EXPECT_EQ(GetFile(name), bytes);
    EXPECT_EQ(GetFile(InHome("doc.bin")), bytes);
    // The same name again is replaced.
    PutFile(InHome("doc.bin"), "second");
    // Making a name skips taken ones, but the copy itself does not check for that: given an
    // existing name it replaces the content.
    EXPECT_TRUE(CopyToBackup(InHome("doc.bin"), name));
    EXPECT_EQ(GetFile(name), "second");
}

TEST_F(Backup, CopyReplacesALinkInsteadOfFollowingIt)
{
    PutFile(InHome("doc.txt"), "document");
    PutFile(InHome("precious"), "precious");
    const QString name = InFolder("$~doc1.txt");
    // The backup name is a link to another file. Writing through it would destroy that file's
    // content, so the link has to give way to a new file.
    ASSERT_EQ(::symlink(Native(InHome("precious")).c_str(), Native(name).c_str()), 0);
    EXPECT_TRUE(CopyToBackup(InHome("doc.txt"), name));
    EXPECT_EQ(GetFile(InHome("precious")), "precious");
    EXPECT_EQ(GetFile(name), "document");
}

TEST_F(Backup, FailedCopyIsIgnoredAndTouchesNothing)
{
    PutFile(InHome("doc.txt"), "document");
    // Four failures in turn: no backup name, no folder for the backup, no document on disk, and no
    // document name. Each has to return false without throwing.
    EXPECT_FALSE(CopyToBackup(InHome("doc.txt"), QString()));
    EXPECT_FALSE(CopyToBackup(InHome("doc.txt"), InHome("no folder/$~doc1.txt")));
    EXPECT_FALSE(CopyToBackup(InHome("missing.txt"), InFolder("$~missing1.txt")));
    EXPECT_FALSE(CopyToBackup(QString(), InFolder("$~無題1.txt")));
    // A copy whose source is missing must not leave an empty backup behind, since that would also
    // take up a number.
    EXPECT_FALSE(QFile::exists(InFolder("$~missing1.txt")));
    EXPECT_EQ(GetFile(InHome("doc.txt")), "document");
}

TEST_F(Backup, SaveWritesTheWholeEditedDocument)
{
    // On disk: the loaded part, then a part never loaded.
    PutFile(InHome("big.txt"), "loadedREST");
    TInfoList store;
    store.AddText("edited", "0");
    const QString name = MakeBackupName(InHome("big.txt"), folder_);
    // The backup is put together in order from the edited text, the text set aside, and the
    // document on disk from byte 6 on: "loadedREST" without its first six bytes is "REST".
    EXPECT_TRUE(SaveToBackup(name, store, true, "+aside+", TDocumentRest{InHome("big.txt"), 6}));
    EXPECT_EQ(GetFile(name), "edited+aside+REST");
    EXPECT_EQ(GetFile(InHome("big.txt")), "loadedREST");
}

TEST_F(Backup, SaveOnlyWhenThereIsSomethingToKeep)
{
    TInfoList store;
    store.AddText("text", "0");
    TInfoList empty;
    // A list whose one entry has no text counts as empty, so nothing is saved for it.
    empty.AddText("", "");
    const QString name = InFolder("$~無題1.txt");
    // Three reasons not to save, each alone: the flag is false, the name is null, or the document
    // is empty. The save below, with none of them, succeeds.
    EXPECT_FALSE(SaveToBackup(name, store, false));
    EXPECT_FALSE(SaveToBackup(QString(), store, true));
    EXPECT_FALSE(SaveToBackup(name, empty, true));
    EXPECT_FALSE(QFile::exists(name));
    EXPECT_TRUE(SaveToBackup(name, store, true));
    EXPECT_EQ(GetFile(name), "text");
}

TEST_F(Backup, SaveWithoutTheFolderRaisesTheCreateError)
{
    TInfoList store;
    store.AddText("text", "0");
    const QString name = InHome("gone/$~a1.txt");
    // Unlike CopyToBackup, which returns false when the folder is missing, SaveToBackup throws, so
    // its callers have to be ready for the exception.
    try {
        (void)SaveToBackup(name, store, true);
        FAIL() << "saved without a folder";
    } catch (const EFCreateError& e) {
        // The message has two lines, and both name the full path of the backup.
        EXPECT_EQ(std::string(e.what()),
                  ("ファイル " + name + " を作成できません\n" + name + " を置くフォルダがありません。").toStdString());
    }
}

// A backup is never more open than its file: the mode of a new file (0666
// less the umask) and the document's own mode together, whatever mode an
// older backup of that name had.
struct ModeCase {
    const char* name;
    unsigned document;
};

void PrintTo(const ModeCase& c, std::ostream* os)
{
    *os << c.name;
}

const ModeCase kModes[] = {
    {"Private", 0600}, {"GroupReadable", 0640}, {"Shared", 0666}, {"ReadOnly", 0400},
    {"Executable", 0755}, {"SetUserId", 04755},
};

class BackupModes : public Backup, public ::testing::WithParamInterface<ModeCase> {};

// The mask 07777 keeps the permission, set-id and sticky bits and drops the file type, so a
// set-user-id bit carried over to a backup would show.
unsigned ModeOf(const QString& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(Native(path).c_str(), &st), 0);
    return st.st_mode & 07777;
}

TEST_P(BackupModes, BackupIsNoMoreOpenThanItsFile)
{
    // The umask is shared by the whole process; it is fixed here so that the expected modes do not
    // depend on who runs the test, and the old one is kept for the end.
    const mode_t mask = ::umask(022);
    // A new file gets 0666 less 022, which is 0644, and the document's mode limits it further:
    // 0640 stays 0640, 0400 stays 0400, 0666 becomes 0644, and 04755 also becomes 0644, losing the
    // set-user-id bit.
    const unsigned expected = 0644u & GetParam().document;
    const QString doc = InHome("doc.txt");
    PutFile(doc, "document");
    ASSERT_EQ(::chmod(Native(doc).c_str(), GetParam().document), 0);
    const QString name = InFolder("$~doc1.txt");
    // An older backup of that name, open to everyone.
    PutFile(name, "older");
    // The mode is set explicitly because the umask would have kept a newly created file from
    // getting 0666.
    ASSERT_EQ(::chmod(Native(name).c_str(), 0666), 0);

    EXPECT_EQ(BackupMode(doc), expected);
    EXPECT_TRUE(CopyToBackup(doc, name));
    EXPECT_EQ(GetFile(name), "document");
    EXPECT_EQ(ModeOf(name), expected);

    // Opens the backup up again, so that saving starts from the same state as copying did and
    // cannot pass on the mode the copy left.
    ASSERT_EQ(::chmod(Native(name).c_str(), 0666), 0);
    TInfoList store;
    store.AddText("edited", "0");
    // The last argument names the document whose mode limits the backup; the text itself comes
    // from the store.
    EXPECT_TRUE(SaveToBackup(name, store, true, {}, {}, doc));
    EXPECT_EQ(GetFile(name), "edited");
    EXPECT_EQ(ModeOf(name), expected);
    struct stat st {};
    ASSERT_EQ(::stat(Native(name).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid());
    ::umask(mask);
}

INSTANTIATE_TEST_SUITE_P(Table, BackupModes, ::testing::ValuesIn(kModes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Backup, UntitledBackupGetsANewFilesMode)
{
    // With no document to go by, the umask alone decides: 0666 less 027 is 0640.
    const mode_t mask = ::umask(027);
    TInfoList store;
    store.AddText("text", "0");
    const QString name = InFolder("$~無題1.txt");
    EXPECT_TRUE(SaveToBackup(name, store, true));
    EXPECT_EQ(ModeOf(name), 0640u);
    ::umask(mask);
}

// The folder this program makes is the user's alone (and so is each
// missing folder on the way); one that exists keeps its mode.
TEST_F(Backup, FolderIsMadePrivateAndAnExistingOneKeepsItsMode)
{
    // Under this umask a folder made in the ordinary way would get 0755, so a mode of 0700 must
    // have been asked for.
    const mode_t mask = ::umask(022);
    const QString made = InHome("home/peruka/Backup");
    ASSERT_TRUE(CreateBackupFolder(made));
    EXPECT_EQ(ModeOf(made), 0700u);
    EXPECT_EQ(ModeOf(InHome("home/peruka")), 0700u);
    // 0750 is neither 0700 nor 0755, so any change of mode by the second call would be noticed.
    ASSERT_EQ(::chmod(Native(made).c_str(), 0750), 0);
    ASSERT_TRUE(CreateBackupFolder(made));
    EXPECT_EQ(ModeOf(made), 0750u);
    ::umask(mask);
}

} // namespace
