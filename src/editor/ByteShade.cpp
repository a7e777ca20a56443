// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ByteShade.h"

#include "editor/Frame.h"
#include "editor/Param.h"
#include "platform/ByteHighlighter.h"
#include "platform/RichEdit.h"

#include <QPlainTextEdit>

namespace peruka {

TByteShade::TByteShade(TFrameForm& frame) : QObject(&frame), frame_(frame)
{
    platform::RichEdit* edit = frame_.RichEdit1;
    coloring_ = new platform::ByteColoring(
        edit->plainTextEdit(), [edit](int block) { return edit->blockStart(block); }, edit);
    coloring_->setObjectName(QStringLiteral("ByteColoring"));
    connect(edit, &platform::RichEdit::changed, this, &TByteShade::Follow);
}

bool TByteShade::ColorsOn() const
{
    // A window whose settings are not read yet colours, as the first-run
    // settings have it.
    try {
        return frame_.Parameter1.ReadBool(key::ByteColors);
    } catch (const EValueName&) {
        return true;
    }
}

std::int64_t TByteShade::BlockKey() const
{
    return frame_.Document1.FirstBlock() + frame_.BlockIndex;
}

unsigned char TByteShade::FollowingByte() const
{
    const TInfoList& list = frame_.Document1.InfoList1;
    // The store keeps two zero bytes after its last block.
    const std::int32_t offset = list.GetOffset(frame_.BlockIndex);
    return static_cast<unsigned char>(
        list.Memory().data()[offset + static_cast<std::int32_t>(list.View(frame_.BlockIndex).size())]);
}

const ByteRanges& TByteShade::Changed() const
{
    return coloring_->changed();
}

void TByteShade::Follow()
{
    using M = platform::ByteColoring::Mode;
    platform::RichEdit& edit = *frame_.RichEdit1;
    const TInfoList& list = frame_.Document1.InfoList1;
    const M mode = platform::ByteColoring::ForNotation(frame_.Mode, ColorsOn());
    const bool hasBlock = frame_.BlockIndex >= 0 && frame_.BlockIndex < list.Count();
    if (!frame_.Document1.DataChanged && !edit.modified()) {
        // Just loaded or saved: nothing to mark.
        originals_.clear();
        markedDump_ = nullptr;
    }
    if (mode == M::Off || !hasBlock) {
        coloring_->setChanged({});
        coloring_->setMode(mode);
        return;
    }
    auto [it, fresh] = originals_.try_emplace(BlockKey());
    Original& original = it->second;
    if (fresh)
        original.bytes = std::string(list.View(frame_.BlockIndex));

    // What binary mode's periods stand for: the block's bytes as the store
    // holds them (an edit in the editor keeps the bytes under its periods).
    if (mode == M::Binary && (coloring_->mode() != M::Binary || fresh || shownKey_ != BlockKey()))
        coloring_->setBytes(std::string(list.View(frame_.BlockIndex)), FollowingByte());
    shownKey_ = BlockKey();

    if (const TDumpEdit* dump = edit.dump()) {
        // A key in a large dump: compared only when its bytes changed.
        if (markedDump_ != dump || markedRevision_ != dump->Revision() || fresh) {
            markedDump_ = dump;
            markedRevision_ = dump->Revision();
            coloring_->setChanged(ChangedByteRanges(original.bytes, dump->Bytes()));
        }
    } else if (mode == M::Text || mode == M::Binary) {
        markedDump_ = nullptr;
        if (original.mode != frame_.Mode) {
            const TInfoBlock block(original.bytes);
            original.rendering = mode == M::Text ? list.BlockToText(block, FollowingByte())
                                                 : list.BlockToBinary(block, FollowingByte());
            original.mode = frame_.Mode;
        }
        coloring_->setChanged(edit.modified() || frame_.Document1.DataChanged
                                  ? ChangedByteRanges(original.rendering, edit.text())
                                  : ByteRanges{});
    } else {
        coloring_->setChanged({});
    }
    coloring_->setMode(mode);
}

} // namespace peruka
