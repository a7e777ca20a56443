// SPDX-License-Identifier: GPL-3.0-or-later
// Find and replace: the search commands, the find and replace dialogs'
// events, the find string taken from the text at the caret and shared with
// the user's other instances.
//
// Searching reads the editor's text; replacing is in FrameReplace.cpp.
#include "editor/Frame.h"

#include "dialogs/FindDialog.h"
#include "dialogs/ReplaceDialog.h"
#include "editor/CommonMemory.h"
#include "model/Mbcs.h"
#include "platform/RichEdit.h"
#include "toolbox/ToolBox.h"

#include <QString>

#include <algorithm>
#include <cstdlib>

namespace peruka {

namespace {

constexpr const char* kSharedFindName = "_vexilo3150_";

// The longest find string taken from the text at the caret.
constexpr std::int64_t kTakenFindLength = 64;

// Bytes that end a find string taken from the text: tab, line breaks, space
// and the ASCII punctuation ! " # $ % & ' ( ) * + , - . / : ; < = > ? [ \ ] { | }.
[[nodiscard]] constexpr bool IsFindDelimiter(unsigned char b) noexcept
{
    return b == 0x09 || b == 0x0A || b == 0x0D || (b >= 0x20 && b <= 0x2F) || (b >= 0x3A && b <= 0x3F)
        || (b >= 0x5B && b <= 0x5D) || (b >= 0x7B && b <= 0x7D);
}

} // namespace

std::string TFrameForm::SharedFindName()
{
    const char* name = std::getenv("PERUKA_SHARED_FIND");
    return name != nullptr && *name != '\0' ? std::string(name) : std::string(kSharedFindName);
}

// ---- the commands ----------------------------------------------------------------

void TFrameForm::Find2Click()
{
    FindDialogBox1->SetDivision(MatchCase);
    TakeFindString();
    FindDialogBox1->SetFindText(FindString);
    FindDialogBox1->Execute();
}

void TFrameForm::Replace1Click()
{
    ReplaceDialogBox1->SetDivision(MatchCase);
    TakeFindString();
    ReplaceDialogBox1->SetFindText(FindString);
    ReplaceDialogBox1->SetReplaceText(FindString);
    ReplaceDialogBox1->Execute();
}

void TFrameForm::N7Click()
{
    SearchText(FindString, false);
}

void TFrameForm::FindNext1Click()
{
    SearchText(FindString, true);
}

// ---- the dialogs' events ---------------------------------------------------------

void TFrameForm::ConnectSearchDialogs()
{
    // Events arrive from the dialogs' own windows: each runs guarded, so that
    // an edited dump that cannot be committed is reported like a command's.
    auto guard = [this](auto handler) {
        return [this, handler](auto& sender) { RunGuarded([&] { (this->*handler)(sender); }); };
    };
    FindDialogBox1->OnFind = guard(&TFrameForm::FindDialogBox1Find);
    FindDialogBox1->OnChangeFindText = guard(&TFrameForm::FindDialogBox1ChangeFindText);
    FindDialogBox1->OnChangeDirection = guard(&TFrameForm::FindDialogBox1ChangeDirection);
    FindDialogBox1->OnChangeDivision = guard(&TFrameForm::FindDialogBox1ChangeDivision);
    FindDialogBox1->OnShow = guard(&TFrameForm::FindDialogBox1Show);
    ReplaceDialogBox1->OnFind = guard(&TFrameForm::ReplaceDialogBox1Find);
    ReplaceDialogBox1->OnReplaceFind = guard(&TFrameForm::ReplaceDialogBox1ReplaceFind);
    ReplaceDialogBox1->OnReplaceAll = guard(&TFrameForm::ReplaceDialogBox1ReplaceAll);
    ReplaceDialogBox1->OnChangeFindText = guard(&TFrameForm::ReplaceDialogBox1ChangeFindText);
    ReplaceDialogBox1->OnChangeDirection = guard(&TFrameForm::ReplaceDialogBox1ChangeDirection);
    ReplaceDialogBox1->OnChangeDivision = guard(&TFrameForm::ReplaceDialogBox1ChangeDivision);
    ReplaceDialogBox1->OnShow = guard(&TFrameForm::ReplaceDialogBox1Show);
    // Characters refused by a box are named in the status bar as well,
    // where the window's other notices stand.
    FindDialogBox1->OnRefuse = [this](TFindDialogBox& Sender) { ShowStatusNotice(Sender.Refused()); };
    ReplaceDialogBox1->OnRefuse = [this](TReplaceDialogBox& Sender) { ShowStatusNotice(Sender.Refused()); };
}

// The search runs with the case option as it stood; the dialog's check box
// counts from the next search on.
void TFrameForm::FindDialogBox1Find(TFindDialogBox& Sender)
{
    const std::string find = Sender.FindText();
    SearchText(find, Sender.Direction());
    MatchCase = Sender.Division();
    FindString = find;
}

void TFrameForm::ReplaceDialogBox1Find(TReplaceDialogBox& Sender)
{
    const std::string find = Sender.FindText();
    SearchText(find, Sender.Direction());
    MatchCase = Sender.Division();
    FindString = find;
}

void TFrameForm::FindDialogBox1ChangeFindText(TFindDialogBox&)
{
    FoundPos = RichEdit1->selStart();
}

void TFrameForm::FindDialogBox1ChangeDirection(TFindDialogBox&)
{
    FoundPos = RichEdit1->selStart();
}

void TFrameForm::FindDialogBox1ChangeDivision(TFindDialogBox&)
{
    FoundPos = RichEdit1->selStart();
}

void TFrameForm::ReplaceDialogBox1ChangeFindText(TReplaceDialogBox&)
{
    FoundPos = RichEdit1->selStart();
}

void TFrameForm::ReplaceDialogBox1ChangeDirection(TReplaceDialogBox&)
{
    FoundPos = RichEdit1->selStart();
}

void TFrameForm::ReplaceDialogBox1ChangeDivision(TReplaceDialogBox&)
{
    FoundPos = RichEdit1->selStart();
}

void TFrameForm::FindDialogBox1Show(TFindDialogBox&)
{
    ReplaceDialogBox1->Close();
}

void TFrameForm::ReplaceDialogBox1Show(TReplaceDialogBox&)
{
    FindDialogBox1->Close();
}

// ---- searching ---------------------------------------------------------------------

void TFrameForm::SearchText(std::string text, bool down)
{
    if (text.empty())
        return;
    // The same search again after it failed goes on in the next block from
    // its start, or in the previous one from its end.
    if (FoundPos == -1 && down == FindDown && text == FindString && BlockIndex == SearchBlock) {
        if (down) {
            if (BlockIndex >= Document1.BlockCount - 1)
                return;
            NextBlock();
        } else {
            if (BlockIndex <= 0)
                return;
            PreviousBlock();
            // From the end, not from the start of the last line, which would
            // pass over a match on that line.
            RichEdit1->setSelStart(RichEdit1->textLength());
        }
    }
    FindDown = down;
    FindString = text;
    SearchBlock = BlockIndex;

    const std::string body = RichEdit1->text();
    const auto length = static_cast<std::int64_t>(body.size());
    const auto m = static_cast<std::int64_t>(text.size());
    const std::int64_t start = RichEdit1->selStart();
    const bool selected = RichEdit1->selLength() > 0;
    if (down) {
        std::int64_t b = start + (selected ? 1 : 0);
        for (;;) {
            const std::ptrdiff_t d = toolbox::SearchForward(text, body, b + 1, MatchCase);
            FoundPos = d - 1;
            if (d == 0 || !MbcsCutsCharacter(body, FoundPos, m))
                break;
            b = FoundPos + 1;
        }
    } else {
        std::int64_t b = start - (selected ? 1 : 0);
        b = std::min(b, length - m);
        for (;;) {
            const std::ptrdiff_t d = toolbox::SearchBackward(text, body, b + 1, MatchCase);
            FoundPos = d - 1;
            if (d == 0 || !MbcsCutsCharacter(body, FoundPos, m))
                break;
            b = FoundPos - 1;
        }
    }

    if (FoundPos != -1) {
        const auto line = static_cast<int>(RichEdit1->lineFromPos(FoundPos));
        ScrollToLine(line - VisibleLineCount() / 2 + 1);
        RichEdit1->select(FoundPos, m);
    } else {
        // The failure holds for the caret where it stands: the message stays
        // until the caret moves from here.
        StatusCaret = RichEdit1->selStart();
    }
    UpdateStatus();
    ShareFindString();
}

void TFrameForm::ResetSearchState()
{
    FoundPos = 0;
}

void TFrameForm::TakeFindString()
{
    if (!FindOption)
        return;
    const std::int64_t start = RichEdit1->selStart();
    const std::int64_t selected = RichEdit1->selLength();
    const std::string s = RichEdit1->bytesAt(start, selected > 0 ? std::min(selected, kTakenFindLength)
                                                                : kTakenFindLength);
    std::size_t n = 0;
    while (n < s.size() && !IsFindDelimiter(static_cast<unsigned char>(s[n])))
        ++n;
    // Never half a character: a last byte that begins one is dropped.
    if (n > 0 && ByteRunKind(reinterpret_cast<const unsigned char*>(s.c_str()), static_cast<std::int64_t>(n) - 1) == 1)
        --n;
    if (n == 0)
        return;
    FindString = s.substr(0, n);
    ShareFindString();
}

void TFrameForm::ShareFindString()
{
    if (SharedFind && SharedFind->ReadShared() != FindString)
        SharedFind->WriteShared(FindString);
}

} // namespace peruka
