// SPDX-License-Identifier: GPL-3.0-or-later
// Tab widths and the conversions between tabs and spaces.
#include "editor/Frame.h"

#include "editor/DocumentTransform.h"

#include "model/Mbcs.h"
#include "platform/RichEdit.h"

#include <QFileInfo>

namespace peruka {

namespace {

bool IsBreak(char c) { return c == '\r' || c == '\n'; }

// Calls convert(line, out) for every line of text and copies the runs of
// CR and LF between them unchanged.
template <class Convert>
std::string ForEachLine(std::string_view text, Convert convert)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t end = i;
        while (end < text.size() && !IsBreak(text[end]))
            ++end;
        convert(text.substr(i, end - i), out);
        i = end;
        while (i < text.size() && IsBreak(text[i]))
            out.push_back(text[i++]);
    }
    return out;
}

} // namespace

int TFrameForm::TabSizeForFile(const QString& fileName)
{
    const QString name = QFileInfo(fileName).fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString ext = dot < 0 ? QStringLiteral(".txt") : name.mid(dot).toLower();
    if (ext == QLatin1String(".pas"))
        return 2;
    if (ext == QLatin1String(".c") || ext == QLatin1String(".h") || ext == QLatin1String(".cpp")
        || ext == QLatin1String(".hpp"))
        return 4;
    return 8;
}

void TFrameForm::ApplyTabSize(int width)
{
    if (width < 0 || width > kMaxTabSize || Mode != TMode::Text)
        return;
    // Setting the stops lays the whole text out again, even when they stay.
    if (RichEdit1->tabWidth() == width)
        return;
    RichEdit1->setTabWidth(width);
}

std::string TFrameForm::ExpandTabs(std::string_view text, int width)
{
    if (text.empty() || width < 1 || width > kMaxTabSize)
        return {};
    const auto n = static_cast<std::size_t>(width);
    return ForEachLine(text, [n](std::string_view line, std::string& out) {
        const std::size_t lineStart = out.size();
        for (char c : line) {
            // A tab byte is never the second byte of a double-byte character
            // (those are 0x20 and above), so bytes are columns here.
            if (c == '\t')
                out.append(n - (out.size() - lineStart) % n, ' ');
            else
                out.push_back(c);
        }
    });
}

std::string TFrameForm::CompressSpaces(std::string_view text, int width)
{
    if (text.empty() || width < 1 || width > kMaxTabSize)
        return {};
    const auto n = static_cast<std::size_t>(width);
    return ForEachLine(text, [n](std::string_view line, std::string& out) {
        std::size_t cell = 0;
        for (; cell + n <= line.size(); cell += n) {
            std::size_t keep = n;
            // 0x20 is also a valid second byte of a double-byte character:
            // such a space belongs to its character and is never stripped.
            while (keep > 0 && line[cell + keep - 1] == ' '
                   && MbcsByteKind(line, static_cast<std::int64_t>(cell + keep - 1)) != 2)
                --keep;
            out.append(line.substr(cell, keep));
            if (keep < n)
                out.push_back('\t');
        }
        out.append(line.substr(cell));
    });
}

void TFrameForm::RunTabConversion(bool expand)
{
    if (Editing.TabSize < 1 || Editing.TabSize > kMaxTabSize)
        return;
    // A commit that is refused stops the command here.
    CommitBlock();
    CheckBinaryData();
    const int top = TopLine();
    // The whole document a piece at a time, whatever its size; the division
    // and the block shown stay.
    TTabStream stream(expand, Editing.TabSize);
    if (!TransformDocument(stream, expand ? QStringLiteral("ﾀﾌﾞをｽﾍﾟｰｽに変換") : QStringLiteral("ｽﾍﾟｰｽをﾀﾌﾞに変換")))
        return;
    ShowBlock(BlockIndex);
    ScrollToLine(top);
    Document1.DataChanged = true;
    RichEdit1->setModified(false);
    UpdateStatus();
}

void TFrameForm::N17Click()
{
    RunTabConversion(true);
}

void TFrameForm::N18Click()
{
    RunTabConversion(false);
}

} // namespace peruka
