// SPDX-License-Identifier: GPL-3.0-or-later
// The window's side of the settings dialog: what it loads, its OK (every
// choice applied to the running editor, then the settings file saved), and
// the backup clean-up.
#include "editor/Frame.h"

#include "dialogs/Setting.h"
#include "editor/Backup.h"
#include "editor/ByteShade.h"
#include "editor/DocumentTransform.h"
#include "editor/ProgressRun.h"
#include "platform/FileRemoval.h"
#include "platform/Path.h"
#include "platform/Questions.h"
#include "platform/RichEdit.h"
#include "print/PaperInfo.h"
#include "toolbox/ToolBox.h"

#include <QApplication>

#include <algorithm>

#include <sys/stat.h>

namespace peruka {

namespace {

// The dialog's view of the window.
class TFrameSettingHost final : public TSettingHost {
public:
    explicit TFrameSettingHost(TFrameForm& form) : form_(form) {}

    TSettingValues CurrentSettings() const override { return form_.CurrentSettings(); }
    platform::FontSpec EditorFont() const override { return form_.RichEdit1->font(); }
    TMinimumMargins MinimumMargins() const override
    {
        print::PaperInfo info;
        print::GetPaperInfo(info);
        return {info.MinTopMargin, info.MinBottomMargin, info.MinLeftMargin, info.MinRightMargin};
    }
    QString BackupFolderText() const override { return platform::DisplayPath(BackupFolder()); }
    void DisposeBackups(bool toRecycleBin) override { form_.DisposeBackups(toRecycleBin); }
    bool ApplySettings(const TSettingChoice& choice) override { return form_.ApplySettings(choice); }

private:
    TFrameForm& form_;
};

// Rendered lengths of blocks, each rendered once however often asked.
class TBlockLengths {
public:
    explicit TBlockLengths(const TFrameForm& form) : form_(form) {}

    std::int64_t Length(int index)
    {
        if (lengths_.size() <= static_cast<std::size_t>(index))
            lengths_.resize(static_cast<std::size_t>(index) + 1, -1);
        std::int64_t& length = lengths_[static_cast<std::size_t>(index)];
        if (length < 0)
            length = static_cast<std::int64_t>(form_.RenderBlock(index).size());
        return length;
    }

    // GlobalOffset: a position of the shown block's text in the text of all
    // blocks.
    std::int64_t Global(std::int64_t position, std::int64_t shownLength)
    {
        position = std::min(std::max<std::int64_t>(position, 0), shownLength - 1);
        for (int i = 0; i < form_.BlockIndex; ++i)
            position += Length(i);
        return position;
    }

    // OffsetInBlock and BlockOfOffset in one walk.
    std::pair<int, std::int64_t> Locate(std::int64_t global)
    {
        const int count = form_.Document1.BlockCount;
        std::int64_t total = 0;
        for (int i = 0; i < count; ++i)
            total += Length(i);
        global = std::min(std::max<std::int64_t>(global, 0), total - 1);
        int block = 0;
        std::int64_t offset = -1;
        for (int i = 0; i < count && global >= 0; ++i) {
            offset = global;
            block = i;
            global -= Length(i);
        }
        return {block, offset};
    }

private:
    const TFrameForm& form_;
    std::vector<std::int64_t> lengths_;
};

} // namespace

void TFrameForm::S1Click()
{
    TFrameSettingHost host(*this);
    TSettingForm dialog(host, this);
    dialog.exec();
}

void TFrameForm::N15Click()
{
    if (ToggleKeyWindow)
        ToggleKeyWindow();
}

TSettingValues TFrameForm::CurrentSettings() const
{
    // A key that a hand edit spoiled loads as its first-run value.
    auto integer = [this](TKeyName name, int otherwise) {
        try {
            return Parameter1.ReadInteger(name);
        } catch (const std::exception&) {
            return otherwise;
        }
    };
    auto boolean = [this](TKeyName name, bool otherwise) {
        try {
            return Parameter1.ReadBool(name);
        } catch (const std::exception&) {
            return otherwise;
        }
    };
    TSettingValues v;
    v.TabSize = Editing.TabSize;
    v.DefaultExt = Files.DefaultExt;
    v.BackupFile = boolean(key::MBackupFile, true);
    v.DivisionCount = Document1.DivisionCount;
    v.DivisionSizeKB = Document1.DivisionSize / 1024;
    v.WordWrap = RichEdit1->wordWrap();
    const int option = integer(key::PrintOption, 7);
    v.PrintPageNumber = (option & 4) != 0;
    v.PrintFileName = (option & 1) != 0;
    v.PrintTimeStamp = (option & 2) != 0;
    v.Indent = Editing.Indent;
    v.ByteColors = Parameter1.ReadBool(key::ByteColors);
    v.BinaryOperation = boolean(key::BinaryOperation, Document1.InfoList1.BinaryOperation());
    v.FindOption = boolean(key::FindOption, Search.FindOption);
    v.LineNumber = integer(key::LineNumber, 0);
    v.Partition = integer(key::Partition, 1);
    v.PartitionGap = integer(key::PartitionGap, 32);
    v.TopMargin = integer(key::PITopMargin, 76);
    v.BottomMargin = integer(key::PIBottomMargin, 92);
    v.LeftMargin = integer(key::PILeftMargin, 76);
    v.RightMargin = integer(key::PIRightMargin, 76);
    return v;
}

void TFrameForm::DivideForSettings(int index)
{
    CommitBlock();
    CheckBinaryData();
    // A division that shows more than is loaded takes it from the file; the
    // bytes set aside before stay in the document either way.
    bool read = true;
    try {
        read = Document1.RedivideTakingRest(ProgressRunner(this, TransformProgressDelayMs, QStringLiteral("分割")));
    } catch (const ETransformCancelled&) {
        // Cancelled while the document was copied: nothing changed, the
        // division fields say what it holds, the same block is shown.
        index = BlockIndex;
    }
    CheckBinaryData();
    ShowBlock(index);
    RichEdit1->setModified(false);
    if (!read)
        platform::Questions::current().message(
            this, QStringLiteral("警告"),
            QStringLiteral("ファイル %1 は読み込んだ後に他のプログラムによって書き換えられたため、"
                           "読み込んでいない部分は表示できません。")
                .arg(platform::DisplayPath(Document1.FileName())),
            platform::ButtonSet::Ok, platform::Icon::Warning);
}

namespace {

// 7, 8. The division fields from the choice; true when the document is to
// be divided again (the dialog may ask for that with the fields as they
// are).
bool TakeDivisionChoice(TDocument& document, TParameter& parameter, const TSettingValues& v, bool divisionChanged)
{
    if (v.DivisionCount != document.DivisionCount) {
        document.DivisionCount = v.DivisionCount;
        parameter.WriteInteger(key::BCount, v.DivisionCount);
        divisionChanged = true;
    }
    if (v.DivisionSizeKB * 1024 != document.DivisionSize) {
        document.DivisionSize = v.DivisionSizeKB * 1024;
        parameter.WriteInteger(key::BSize, v.DivisionSizeKB);
        divisionChanged = true;
    }
    return divisionChanged;
}

// 9, 10, 11. Printing, margins no smaller than the printer can print, the
// find string.
void WritePrintAndFindChoices(TParameter& parameter, const TSettingChoice& choice, const std::string& findString)
{
    const TSettingValues& v = choice.Values;
    parameter.WriteInteger(key::PrintOption,
                           (v.PrintPageNumber ? 4 : 0) + (v.PrintFileName ? 1 : 0) + (v.PrintTimeStamp ? 2 : 0));
    parameter.WriteInteger(key::LineNumber, v.LineNumber);
    parameter.WriteInteger(key::Partition, v.Partition);
    parameter.WriteInteger(key::PartitionGap, v.PartitionGap);
    parameter.WriteInteger(key::PITopMargin, std::max(v.TopMargin, choice.Minimum.Top));
    parameter.WriteInteger(key::PIBottomMargin, std::max(v.BottomMargin, choice.Minimum.Bottom));
    parameter.WriteInteger(key::PILeftMargin, std::max(v.LeftMargin, choice.Minimum.Left));
    parameter.WriteInteger(key::PIRightMargin, std::max(v.RightMargin, choice.Minimum.Right));
    parameter.WriteString(key::FindStr, findString);
}

} // namespace

// The view before the settings change, in positions of the text of all
// blocks: the caret and the top of the view, the first block's text length
// and the old block size in kilobytes.
struct TFrameForm::TViewBefore {
    std::int64_t C = 0;
    std::int64_t Gc = 0;
    std::int64_t T = 0;
    std::int64_t Gt = 0;
    std::int64_t L0 = 0;
    std::int64_t Kold = 0;
};

void TFrameForm::ApplyEditorChoices(const TSettingChoice& choice)
{
    const TSettingValues& v = choice.Values;
    // 3. The font.
    if (choice.Font) {
        const bool modified = RichEdit1->modified();
        RichEdit1->setFont(*choice.Font);
        RichEdit1->setModified(modified);
        WriteFontSettings(*choice.Font);
    }

    // 4. The tab width.
    if (!(v.TabSize == Editing.TabSize && v.DefaultExt == Files.DefaultExt)) {
        const int width = v.DefaultExt ? TabSizeForFile(Document1.FileName()) : v.TabSize;
        ApplyTabSize(width);
        Editing.TabSize = width;
        Parameter1.WriteInteger(key::TabSize, Editing.TabSize);
        Files.DefaultExt = v.DefaultExt;
        Parameter1.WriteBool(key::DefaultExt, Files.DefaultExt);
    }

    // 5. Backups.
    Parameter1.WriteBool(key::MBackupFile, v.BackupFile);

    // 6. The switches, each only when it changes.
    if (v.WordWrap != RichEdit1->wordWrap()) {
        RichEdit1->setWordWrap(v.WordWrap);
        Parameter1.WriteBool(key::WordWrap, v.WordWrap);
    }
    if (v.ByteColors != Parameter1.ReadBool(key::ByteColors)) {
        Parameter1.WriteBool(key::ByteColors, v.ByteColors);
        ByteShade1->Follow();
    }
    if (v.Indent != Editing.Indent) {
        Editing.Indent = v.Indent;
        Parameter1.WriteBool(key::Indent, Editing.Indent);
    }
    if (v.BinaryOperation != Document1.InfoList1.BinaryOperation()) {
        Document1.InfoList1.SetBinaryOperation(v.BinaryOperation);
        Parameter1.WriteBool(key::BinaryOperation, v.BinaryOperation);
    }
    if (v.FindOption != Search.FindOption) {
        Search.FindOption = v.FindOption;
        Parameter1.WriteBool(key::FindOption, Search.FindOption);
    }
}

void TFrameForm::ShowViewAgain(const TViewBefore& view, bool divisionChanged, int divisionSizeKB)
{
    if (divisionChanged) {
        // 12. The block of the new division that holds the old top of the
        // view, estimated from the first block's text, then found exactly.
        const std::int64_t Lnew = view.Kold > 0 ? divisionSizeKB * view.L0 / view.Kold : 0;
        const int b = static_cast<int>(std::min<std::int64_t>(Lnew > 0 ? view.Gt / Lnew : 0, INT32_MAX));
        DivideForSettings(b);
        TBlockLengths after(*this);
        const auto [bc, cNew] = after.Locate(view.Gc);
        const auto [bt, tNew] = after.Locate(view.Gt);
        if (bt != BlockIndex) {
            BlockIndex = bt;
            ShowEditorText(RenderBlock(bt));
            if (static_cast<std::size_t>(bt) < LineCounts.size())
                LineCounts[static_cast<std::size_t>(bt)] = EditorLineCount();
            RichEdit1->setModified(false);
        }
        ScrollToChar(tNew);
        if (bt == bc)
            RichEdit1->setSelStart(cNew);
        UpdateStatus();
    } else {
        // 13. The same division again, so that a changed notation shows.
        DivideForSettings(BlockIndex);
        ScrollToChar(view.T);
        RichEdit1->setSelStart(view.C);
        UpdateStatus();
    }
}

bool TFrameForm::ApplySettings(const TSettingChoice& choice)
{
    const TSettingValues& v = choice.Values;
    // 1. The editor's text into its block. An edit that cannot go back
    // stops everything here, before any setting has changed; its warning
    // is the one every command gives.
    bool committed = false;
    RunGuarded([this, &committed] {
        CommitBlock();
        committed = true;
    });
    if (!committed)
        return false;
    CheckBinaryData();

    // 2. The view, in positions of the text of all blocks.
    TBlockLengths before(*this);
    const std::int64_t shownLength = RichEdit1->textLength();
    TViewBefore view;
    view.C = RichEdit1->selStart();
    view.Gc = before.Global(view.C, shownLength);
    view.T = TopCharIndex();
    view.Gt = before.Global(view.T, shownLength);
    view.L0 = before.Length(0);
    view.Kold = Document1.DivisionSize / 1024;

    // 3 to 6.
    ApplyEditorChoices(choice);
    // 7 to 11.
    const bool divisionChanged = TakeDivisionChoice(Document1, Parameter1, v, choice.DivisionChanged);
    WritePrintAndFindChoices(Parameter1, choice, Search.FindString);
    // 12, 13.
    ShowViewAgain(view, divisionChanged, v.DivisionSizeKB);

    // 14. The settings file. The settings applied stay applied when it
    // cannot be written; the user is told.
    try {
        Parameter1.SaveSettings();
    } catch (const std::exception& error) {
        platform::Questions::current().message(this, QStringLiteral("警告"), QString::fromUtf8(error.what()),
                                               platform::ButtonSet::Ok, platform::Icon::Warning);
    }
    return true;
}

void TFrameForm::DisposeBackups(bool toRecycleBin)
{
    const QString folder = BackupFolder();
    const std::string bytes = platform::PathBytes(folder);
    // Only a real folder is emptied: through a link, the entries listed
    // would be another folder's.
    struct stat st {};
    if (::lstat(bytes.c_str(), &st) != 0)
        return; // no folder, nothing to remove
    if (!S_ISDIR(st.st_mode)) {
        // The button did something: it says so rather than nothing at all.
        const QString shown = platform::DisplayPath(folder);
        const QString text = S_ISLNK(st.st_mode)
            ? QStringLiteral("ﾊﾞｯｸｱｯﾌﾟﾃﾞｨﾚｸﾄﾘ %1 はシンボリックリンクです。\r\n"
                             "リンク先のファイルは削除しません。何も削除していません。")
                  .arg(shown)
            : QStringLiteral("%1 はﾃﾞｨﾚｸﾄﾘではありません。何も削除していません。").arg(shown);
        QWidget* over = QApplication::activeModalWidget();
        platform::Questions::current().message(over != nullptr ? over : this, QStringLiteral("警告"), text,
                                               platform::ButtonSet::Ok, platform::Icon::Warning);
        return;
    }
    toolbox::TSearchRecs recs;
    recs.SetPath(bytes + "/*.*");
    std::vector<std::string> names;
    toolbox::TSearchRec rec;
    for (int i = 0; i < recs.Count(); ++i) {
        recs.GetRec(i, rec);
        if (rec.Name.empty() || rec.Name == "." || rec.Name == ".." || rec.Name.find('/') != std::string::npos)
            continue;
        names.push_back(bytes + "/" + rec.Name);
    }
    platform::InstallFileRemoval(this);
    (void)toolbox::RemoveFiles(names, toRecycleBin);
}

} // namespace peruka
