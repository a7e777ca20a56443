// SPDX-License-Identifier: GPL-3.0-or-later
// The file commands: new, open, save, save as, reload, the backup folder,
// files dropped on the window; opening a file with the return to its last
// position; the backups made when the window ends.
//
// A window holds one document for its whole life: once it has a file (or
// text), every further file goes to a new instance of the program.
#include "editor/Frame.h"

#include "editor/Backup.h"
#include "editor/CommandLine.h"
#include "platform/Path.h"
#include "platform/RichEdit.h"
#include "platform/Shell.h"
#include "platform/Sjis.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <functional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

namespace peruka {

namespace {

const QString kTitlePrefix = QStringLiteral("ペルカ  Version 4.5 - ");
const QString kUntitled = QStringLiteral("無題");

// Anything at all under that name, a dangling link included.
bool NameTaken(const QString& name)
{
    struct stat st {};
    return ::lstat(platform::PathBytes(name).c_str(), &st) == 0;
}

QString OwnerOf(const struct stat& st)
{
    if (const struct passwd* p = ::getpwuid(st.st_uid))
        return QString::fromLocal8Bit(p->pw_name);
    return QString::number(st.st_uid);
}

QString GroupName(gid_t gid)
{
    if (const struct group* g = ::getgrgid(gid))
        return QString::fromLocal8Bit(g->gr_name);
    return QString::number(gid);
}

// The question when a save cannot keep the file's owner or group: the file
// written over in place (after a backup of it), or, when it is the group
// alone, a new file with the user's group. Yes, No (only for the group) or
// Cancel.
platform::Button AskHowToSave(TFrameForm* form, const QString& target, platform::TOwnerLoss lost)
{
    struct stat st {};
    (void)::stat(platform::PathBytes(target).c_str(), &st);
    const QString name = platform::DisplayPath(target);
    const QString inPlace = QStringLiteral("ファイルをその場で書き換えます (所有者、グループ、属性はそのまま"
                                           "です。書き換える前に元の内容をバックアップします)。");
    if (lost == platform::TOwnerLoss::Group)
        return platform::Questions::current().message(
            form, QStringLiteral("警告"),
            name + QStringLiteral(" のグループ (") + GroupName(st.st_gid)
                + QStringLiteral(") は新しく書いたファイルに引き継げません。あなたはこのグループに属していないためです。"
                                 "\r\n\r\nはい: ")
                + inPlace + QStringLiteral("\r\nいいえ: あなたのグループ (") + GroupName(::getegid())
                + QStringLiteral(") のファイルとして保存します。\r\nキャンセル: 保存しません。"),
            platform::ButtonSet::YesNoCancel, platform::Icon::Warning, platform::Button::Cancel);
    return platform::Questions::current().message(
        form, QStringLiteral("警告"),
        name + QStringLiteral(" の所有者 (") + OwnerOf(st)
            + QStringLiteral(") とグループは新しく書いたファイルに引き継げません。\r\n\r\n")
            + inPlace + QStringLiteral("\r\n\r\nよろしいですか ?"),
        platform::ButtonSet::YesNo, platform::Icon::Warning, platform::Button::No);
}

// Runs `save` the usual way, atomically with the owner and group kept; when
// they cannot be kept, asks how to save instead and runs it that way. False
// when nothing was written because the user chose so; a failed write (and
// a write in place whose backup cannot be made) raises as usual.
bool SaveAskingForOwner(TFrameForm* form, const QString& target, const std::function<void(TSaveWay)>& save)
{
    platform::TOwnerLoss lost = platform::TOwnerLoss::None;
    try {
        save(TSaveWay::Replace);
        return true;
    } catch (const EOwnerNotKept& refused) {
        lost = refused.Lost();
    }
    const platform::Button answer = AskHowToSave(form, target, lost);
    if (answer == platform::Button::No && lost == platform::TOwnerLoss::Group) {
        save(TSaveWay::ReplaceWithUserGroup);
        return true;
    }
    if (answer != platform::Button::Yes)
        return false;
    // Writing in place is not atomic: the old content goes to a backup
    // first, and without one nothing is written.
    QString backup = form->Files.BackupName;
    if (backup.isEmpty() || target != form->Document1.FileName())
        backup = MakeBackupName(target);
    CreateBackupFolder();
    if (backup.isEmpty() || !CopyToBackup(target, backup))
        throw EFCreateError(QStringLiteral("ファイル %1 を作成できません\n元の内容をバックアップできないため、"
                                           "その場で書き換えませんでした。")
                                .arg(platform::DisplayPath(target))
                                .toStdString());
    try {
        save(TSaveWay::InPlace);
    } catch (const EFCreateError& error) {
        throw EFCreateError(std::string(error.what())
                            + QStringLiteral("\n元の内容はバックアップ %1 にあります。")
                                  .arg(platform::DisplayPath(backup))
                                  .toStdString());
    }
    return true;
}

} // namespace

QString TFrameForm::FolderPart(const QString& fileName)
{
    const qsizetype slash = fileName.lastIndexOf(u'/');
    return slash < 0 ? QString() : fileName.left(slash == 0 ? 1 : slash);
}

void TFrameForm::LoadFileData(const QString& fileName)
{
    Document1.Load(fileName);
    BlockIndex = 0;
}

void TFrameForm::BuildFileDialogs()
{
    Files.OpenDialog1.Filter = {
        {QStringLiteral("ﾃｷｽﾄ文書(*.txt)"), QStringLiteral("*.txt")},
        {QStringLiteral("Cﾌﾟﾛｸﾞﾗﾑ(*.c;*.cpp;*.h;*.hpp)"), QStringLiteral("*.c;*.cpp;*.h;*.hpp")},
        {QStringLiteral("Pascalﾌﾟﾛｸﾞﾗﾑ(*.pas)"), QStringLiteral("*.pas")},
        {QStringLiteral("HTMLドｷｭﾒﾝﾄ(*.htm;*.html)"), QStringLiteral("*.htm;*.html")},
        // "*" rather than "*.*": names without a dot are files here too.
        {QStringLiteral("全てのﾌｧｲﾙ(*.*)"), QStringLiteral("*")},
    };
    Files.OpenDialog1.FilterIndex = 4;
    Files.SaveDialog1.Filter = {
        {QStringLiteral("ﾃｷｽﾄ文書(*.txt)"), QStringLiteral("*.txt")},
        {QStringLiteral("全てのﾌｧｲﾙ(*.*)"), QStringLiteral("*")},
    };
    Files.SaveDialog1.FilterIndex = 0;
}

void TFrameForm::WindowTitle()
{
    const QString name = Document1.FileName();
    setWindowTitle(kTitlePrefix + (name.isEmpty() ? kUntitled : platform::DisplayPath(name)));
}

QString TFrameForm::ModeSwitch() const
{
    return ::peruka::ModeSwitch(Mode);
}

bool TFrameForm::StartInstance(const QStringList& arguments)
{
    if (platform::StartInstance(arguments))
        return true;
    ShowNotice(QStringLiteral("ペルカを起動できません。"));
    return false;
}

void TFrameForm::ShowNotice(const QString& text)
{
    QString caption = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    if (caption.isEmpty())
        caption = QStringLiteral("peruka");
    platform::Questions::current().message(this, caption, text);
}

// ---- opening ---------------------------------------------------------------

bool TFrameForm::IsLastOpenedFile(const QString& fileName) const
{
    std::string last;
    try {
        last = Parameter1.ReadString(key::OpenFile);
    } catch (const EValueName&) {
        return false;
    }
    // The key holds Shift-JIS; a name the code page cannot hold is never
    // "the same file as last time".
    const std::string name = platform::QStringToSjis(fileName);
    return !last.empty() && name == last && platform::SjisToQString(name) == fileName;
}

bool TFrameForm::OpenDocument(const QString& fileName)
{
    try {
        LoadFileData(fileName);
    } catch (const EDocumentLoad& error) {
        // Nothing of that name to open is a notice; a file that cannot be
        // read is an error for the caller, and nothing has changed.
        if (error.Failure() != TLoadFailure::Missing && error.Failure() != TLoadFailure::Folder)
            throw;
        ShowNotice(QString::fromUtf8(error.what()));
        return false;
    }
    Document1.SetFileName(fileName);
    CheckBinaryData();
    const bool last = IsLastOpenedFile(fileName);
    int block = 0;
    if (last) {
        try {
            block = Parameter1.ReadInteger(key::LastBIndex);
        } catch (const std::exception&) {
            block = 0; // a hand-edited key costs the position, not the file
        }
    }
    ShowBlock(block);
    const int width = Files.DefaultExt ? TabSizeForFile(fileName) : Editing.TabSize;
    ApplyTabSize(width);
    Editing.TabSize = width;
    SetPanelText(2, QString());
    RichEdit1->setModified(false);
    Document1.DataChanged = false;
    if (last)
        RestoreLastPosition();
    return true;
}

void TFrameForm::RestoreLastPosition()
{
    std::int64_t sel = 0;
    int top = 1;
    try {
        sel = Parameter1.ReadInteger(key::LastSel);
        top = Parameter1.ReadInteger(key::LastViewTop);
    } catch (const std::exception&) {
        return;
    }
    if (Mode == TMode::Dump)
        top = static_cast<int>(static_cast<std::int64_t>(top) * kDumpViewLines / kTextViewLines);
    const std::int64_t line = RichEdit1->lineFromPos(std::clamp<std::int64_t>(sel, 0, RichEdit1->textLength())) + 1;
    ScrollToLine(top);
    // The caret comes back only where the restored view shows it whole (the
    // last row may be cut off); otherwise it stays at the top line's start.
    const int shown = TopLine();
    if (shown <= line && line < shown + VisibleLineCount() - 1)
        RichEdit1->setSelStart(sel);
}

void TFrameForm::AfterOpen()
{
    MakeBackupName();
    WindowTitle();
    Search.FoundPos = 0;
    note_.StatusCaret = 0;
    UpdateStatus();
}

void TFrameForm::Open1Click()
{
    platform::FileRequest request;
    request.folder = Files.OpenDialog1.InitialDir;
    request.fileName = Files.OpenDialog1.FileName;
    request.filters = Files.OpenDialog1.Filter;
    request.filterIndex = Files.OpenDialog1.FilterIndex;
    const auto answer = platform::Questions::current().openFile(this, request);
    if (!answer)
        return;
    Files.OpenDialog1.FileName = answer->fileName;
    Files.OpenDialog1.FilterIndex = answer->filterIndex;
    if (!Document1.IsUntitled() || CommitBlock()) {
        StartInstance(InstanceArguments(Mode, {answer->fileName}));
        return;
    }
    if (OpenDocument(answer->fileName))
        AfterOpen();
}

void TFrameForm::WMDropFiles(const QStringList& fileNames)
{
    const TDroppedFiles dropped =
        SplitDroppedFiles(fileNames, Document1.IsUntitled() && RichEdit1->textLength() == 0);
    if (!dropped.First.isEmpty()) {
        try {
            if (OpenDocument(dropped.First))
                AfterOpen();
        } catch (...) {
            // The other files still go to their instance.
            if (!dropped.Others.isEmpty())
                StartInstance(InstanceArguments(Mode, dropped.Others));
            throw;
        }
    }
    if (!dropped.Others.isEmpty())
        StartInstance(InstanceArguments(Mode, dropped.Others));
}

void TFrameForm::N1Click()
{
    StartInstance(InstanceArguments(TMode::Text, {}));
}

// ---- saving ----------------------------------------------------------------

void TFrameForm::Save1Click()
{
    if (Document1.IsUntitled()) {
        SaveAs1Click();
        return;
    }
    SaveToOwnFile();
}

bool TFrameForm::SaveToOwnFile()
{
    CommitBlock();
    CheckBinaryData();
    if (Document1.ChangedOnDisk()) {
        const platform::Button overwrite = platform::Questions::current().message(
            this, QStringLiteral("警告"),
            platform::DisplayPath(Document1.FileName())
                + QStringLiteral(" は他のプログラムによって変更されています。\r\n\r\n上書きしますか ?"),
            platform::ButtonSet::YesNo, platform::Icon::Warning);
        if (overwrite != platform::Button::Yes)
            return false;
    }
    const QString name = Document1.FileName();
    if (!SaveAskingForOwner(this, name, [this](TSaveWay way) { Document1.Save(way); }))
        return false;
    SetPanelText(2, QString());
    RichEdit1->setModified(false);
    return true;
}

void TFrameForm::SaveAs1Click()
{
    // Before the dialog: an edit that cannot be committed is mended first.
    CommitBlock();
    CheckBinaryData();
    QString name = Document1.FileName();
    if (name.isEmpty()) {
        std::string last;
        try {
            last = Parameter1.ReadString(key::SaveFile);
        } catch (const EValueName&) {
        }
        const QString folder = FolderPart(platform::SjisToQString(last));
        name = (folder.isEmpty() ? QString() : (folder.endsWith(u'/') ? folder : folder + u'/'))
            + QStringLiteral("無題.txt");
    }
    Files.SaveDialog1.InitialDir = FolderPart(name);
    Files.SaveDialog1.FileName = name;
    // The dialog shows and hands back names as text: a name that is not
    // UTF-8 reaches it as it is shown (read as Shift-JIS). Its answer is
    // taken as text too, except that the document's own name, shown and
    // accepted unchanged, is the document's file and not a new one spelled
    // as it was shown.
    platform::FileRequest request;
    request.folder = platform::DisplayPath(Files.SaveDialog1.InitialDir);
    request.fileName = platform::DisplayPath(Files.SaveDialog1.FileName);
    request.filters = Files.SaveDialog1.Filter;
    request.filterIndex = Files.SaveDialog1.FilterIndex;
    const auto answer = platform::Questions::current().saveFile(this, request);
    if (!answer)
        return;
    const QString chosen = answer->fileName == request.fileName ? Files.SaveDialog1.FileName : answer->fileName;
    Files.SaveDialog1.FileName = chosen;
    Files.SaveDialog1.FilterIndex = answer->filterIndex;
    Parameter1.WriteString(key::SaveFile, platform::QStringToSjis(platform::DisplayPath(chosen)));
    name = chosen;
    if (name.endsWith(u'.'))
        name.chop(1);
    if (NameTaken(name)) {
        const platform::Button overwrite = platform::Questions::current().message(
            this, QStringLiteral("警告"),
            platform::DisplayPath(name) + QStringLiteral(" は既に存在します。\r\n\r\n上書きしますか ?"), platform::ButtonSet::YesNo,
            platform::Icon::Warning);
        if (overwrite != platform::Button::Yes)
            return;
    }
    CommitBlock();
    CheckBinaryData();
    if (!SaveAskingForOwner(this, name, [this, &name](TSaveWay way) { Document1.SaveAs(name, way); }))
        return;
    SetPanelText(2, QString());
    WindowTitle();
}

// ---- reload and the backup folder -------------------------------------------

void TFrameForm::N11Click()
{
    const std::int64_t start = RichEdit1->selStart();
    const std::int64_t length = RichEdit1->selLength();
    const std::int64_t top = TopCharIndex();
    Redivide(BlockIndex);
    ScrollToChar(top);
    RichEdit1->select(start, length);
    UpdateStatus();
}

void TFrameForm::N20Click()
{
    const QString folder = BackupFolder();
    CreateBackupFolder(folder);
    OpenOnDesktop(QStringLiteral("ﾊﾞｯｸｱｯﾌﾟﾃﾞｨﾚｸﾄﾘ"), folder);
}

// ---- backups ---------------------------------------------------------------

void TFrameForm::MakeBackupName()
{
    Files.BackupName = ::peruka::MakeBackupName(Document1.FileName());
}

bool TFrameForm::SaveToBackup()
{
    CommitBlock();
    CheckBinaryData();
    return Document1.SaveToBackup(Files.BackupName);
}

} // namespace peruka
