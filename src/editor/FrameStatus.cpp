// SPDX-License-Identifier: GPL-3.0-or-later
// The status bar: nine fixed panels and the rules that fill them.
#include "editor/Frame.h"

#include "model/Mbcs.h"
#include "platform/RichEdit.h"
#include "platform/Sjis.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QStatusBar>

namespace peruka {

namespace {

struct PanelLayout {
    int width;
    Qt::Alignment align;
    const char* initial; // UTF-8
};

// The position in this table is the panel number passed to PanelText and SetPanelText, so a new
// row also means changing the loop in BuildStatusBar and the two range checks. The text here is
// what a panel shows until something sets it; UpdateStatus leaves panels 3, 4 and 5 alone.
constexpr PanelLayout kPanels[9] = {
    {70, Qt::AlignHCenter, "1,1"},
    {62, Qt::AlignHCenter, " : "},
    {58, Qt::AlignHCenter, ""},
    {46, Qt::AlignHCenter, "挿入"},
    {72, Qt::AlignHCenter, "ﾃｷｽﾄﾓｰﾄﾞ"},
    {72, Qt::AlignHCenter, "ﾃｷｽﾄﾃﾞｰﾀ"},
    {70, Qt::AlignRight, "0 KB"},
    {62, Qt::AlignHCenter, "1/1"},
    {50, Qt::AlignLeft, ""},
};

constexpr char kHex[] = "0123456789ABCDEF";

// Two upper-case digits, high half first: 0x8A gives 8 and 10, so "8A".
void AppendHex(std::string& out, unsigned char b)
{
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
}

} // namespace

void TFrameForm::BuildStatusBar()
{
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setFixedHeight(19);
    StatusBar1->setSizeGripEnabled(false);
    // The panels stand in a row of their own, 1 pixel apart like the panels
    // of the original bar (the bar's own row keeps 6 between its items), so
    // that the last panel has room for its notices at the first-run width.
    auto* row = new QWidget(StatusBar1);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    for (int i = 0; i < 9; ++i) {
        auto* label = new QLabel(QString::fromUtf8(kPanels[i].initial), row);
        label->setObjectName(QStringLiteral("Panel%1").arg(i));
        label->setAlignment(kPanels[i].align | Qt::AlignVCenter);
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setContentsMargins(2, 0, 2, 0);
        if (i == 8) {
            // The last panel takes what is left of the bar, so the not-found
            // message is readable.
            label->setContentsMargins(1, 0, 1, 0);
            label->setMinimumWidth(kPanels[i].width);
            layout->addWidget(label, 1);
        } else {
            // The panel's own width, widened only for a text that would not
            // fit it (the line, size and block count of a file of
            // gigabytes), taken from the last panel.
            label->setMinimumWidth(kPanels[i].width);
            label->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
            layout->addWidget(label);
        }
        panels_[static_cast<std::size_t>(i)] = label;
    }
    StatusBar1->addWidget(row, 1);
    setStatusBar(StatusBar1);
}

// A number outside 0 to 8 gives an empty string. For the others BuildStatusBar must have run, as
// the label pointer is used without a check.
QString TFrameForm::PanelText(int panel) const
{
    if (panel < 0 || panel > 8)
        return {};
    return panels_[static_cast<std::size_t>(panel)]->text();
}

void TFrameForm::SetPanelText(int panel, const QString& text)
{
    if (panel < 0 || panel > 8)
        return;
    QLabel* label = panels_[static_cast<std::size_t>(panel)];
    if (label->text() != text)
        label->setText(text);
}

// Builds two character cells, a colon, a space and the hex code as Shift-JIS bytes. "A" becomes "
// A: 41", right-aligned in its cells; the bytes 0x82 0xA0 fill both cells and are followed by
// "82A0". With no byte at the caret the cells and the code stay blank.
std::string TFrameForm::CharacterPanelText(std::string_view pair)
{
    std::string text = "  : ";
    if (pair.empty())
        return text;
    const auto first = static_cast<unsigned char>(pair[0]);
    if (pair.size() >= 2 && MbcsByteKindAt(pair.substr(0, 2), 1) == 1) {
        text[0] = pair[0];
        text[1] = pair[1];
        AppendHex(text, first);
        AppendHex(text, static_cast<unsigned char>(pair[1]));
    } else {
        // Control characters and the space keep a blank cell and show by code alone, so a CR gives
        // "  : 0D".
        if (first > 0x20)
            text[1] = pair[0];
        AppendHex(text, first);
    }
    return text;
}

QString TFrameForm::SizePanelText(std::int64_t size)
{
    // Whole kilobytes, rounded down, except that 1 to 1023 bytes count as 1 so that a text with
    // content does not read as 0 KB. 0 stays 0 and 2047 gives 1.
    const std::int64_t k = (size > 0 && size < 1024) ? 1 : size / 1024;
    return QString::number(k) + QStringLiteral(" KB");
}

void TFrameForm::UpdateStatus()
{
    const std::int64_t caret = RichEdit1->selStart();
    const std::string pair = RichEdit1->bytesAt(caret, 2);

    // The caret's line waits for the counts of the lines before it when
    // they are still to come (the last line of a block just shown), rather
    // than keeping the block from showing.
    if (RichEdit1->lineKnownAt(caret)) {
        const std::int64_t caretLine = RichEdit1->lineFromPos(caret);
        std::int64_t line = caretLine + 1;
        CountOtherBlockLines(BlockIndex);
        for (int i = 0; i < BlockIndex && static_cast<std::size_t>(i) < LineCounts.size(); ++i)
            line += LineCounts[static_cast<std::size_t>(i)];
        const std::int64_t column = caret - RichEdit1->lineStart(caretLine) + 1;
        // The lines of the file's blocks before the store come from the
        // background count; until they are all in, the line is the least it
        // can be (each block not yet counted has at least one line), marked
        // with a "+" and said to be still counting.
        QString text;
        if (const std::optional<std::int64_t> before = FileLinesBeforeStore()) {
            text = QString::number(line + *before) + QLatin1Char(',') + QString::number(column);
        } else {
            // A count that stopped because the file changed under the
            // document never comes in: said so, rather than "still counting".
            text = QString::number(line + FileLinesBeforeStoreAtLeast()) + QStringLiteral("+,") + QString::number(column)
                   + (FileLinesStopped() ? QStringLiteral(" 計数中止") : QStringLiteral(" 計数中"));
        }
        SetPanelText(0, text);
    } else {
        SetPanelText(0, QString());
    }

    SetPanelText(1, platform::SjisToQString(CharacterPanelText(pair)));

    const bool changed = Document1.DataChanged || (IsEditableMode(Mode) && RichEdit1->modified());
    SetPanelText(2, changed ? QStringLiteral("変更あり") : QString());

    // A file larger than the store: its whole size, and its blocks counted
    // over the whole file.
    SetPanelText(6, SizePanelText(Document1.Windowed() ? Document1.WholeSize() : Document1.InfoList1.Size()));

    // Until the file's blocks are all counted: those known, and a "+".
    const bool counted = Document1.BlocksCounted();
    if (!counted)
        CountBlocksInTheBackground();
    if (Document1.Windowed())
        CountFileLinesInTheBackground();
    SetPanelText(7, Document1.DivisionCount != 0
                        ? QString::number(Document1.FirstBlock() + BlockIndex + 1) + QLatin1Char('/')
                            + (counted ? QString::number(Document1.TotalBlocks())
                                       : QString::number(Document1.KnownBlocks()) + QLatin1Char('+'))
                        : QStringLiteral("連続"));

    if (caret != note_.StatusCaret) {
        Search.FoundPos = 0;
        note_.Text.clear();
        SetPanelText(8, QString());
        note_.StatusCaret = caret;
    } else {
        SetPanelText(8, Search.FoundPos == -1 ? QStringLiteral("文字列が見つかりません。") : note_.Text);
    }
}

void TFrameForm::ShowStatusNotice(const QString& text)
{
    note_.Text = text;
    note_.StatusCaret = RichEdit1->selStart();
    SetPanelText(8, text);
}

} // namespace peruka
