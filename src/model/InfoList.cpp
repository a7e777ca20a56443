// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/InfoList.h"

#include "model/ItemStoreOps.h"
#include "model/Mbcs.h"
#include "model/Notation.h"
#include "model/RangeError.h"

#include <cstdio>
#include <istream>
#include <ostream>
#include <sstream>

namespace peruka {

namespace {

using Ops = detail::ListOps<TInfoList>;

// SaveToStream(), LoadFromStream() and StreamImageParts() all pass this name, so changing it
// affects the written and the read image together.
constexpr std::string_view kMagicName = "TInfoList";

} // namespace

// Data borrows the caller's bytes while Tag is owned, so the buffer behind `bytes` must outlive
// the block. That is why callers below keep converted text in a named local before wrapping it.
TInfoBlock::TInfoBlock(std::string_view bytes, std::string tag) : Data(bytes.data()), Tag(std::move(tag))
{
    // Checked before the cast below, which would turn a size past INT32_MAX into a wrong, possibly
    // negative, 32-bit value.
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
        throw ERangeError::IllegalSize(static_cast<std::int64_t>(bytes.size()));
    Size = static_cast<std::int32_t>(bytes.size());
}

TInfoList::TInfoList() = default;

TInfoList::~TInfoList()
{
    OnChange = nullptr;
    OnChanged = nullptr;
}

// Runs before a modification, and Changed() after it; while gate_ tests false neither handler is
// called.
void TInfoList::Change()
{
    if (gate_ && OnChange)
        OnChange(*this);
}

void TInfoList::Changed()
{
    if (gate_ && OnChanged)
        OnChanged(*this);
}

void TInfoList::Assign(const TInfoList& Source)
{
    // Clear() below would empty the source before it was copied if both were the same list.
    if (&Source == this)
        return;
    Ops::Compound change(*this);
    Clear();
    store_.CopyFrom(Source.store_);
    tags_.Assign(Source.tags_);
    allowOverlapping_ = Source.allowOverlapping_;
    binaryOperation_ = Source.binaryOperation_;
    // The flag is the source's by now, so its rule decides, not the one this list had. The source
    // may hold equal items even with the flag off, since SetOffset() moves a boundary without
    // looking for duplicates.
    if (!allowOverlapping_)
        DeleteOverlapping();
    // Reached only if every step above succeeded; an exception leaves the compound change without
    // its Done().
    change.Done();
}

// Switching the flag off removes existing duplicates at once; switching it on changes no item.
void TInfoList::SetAllowOverlapping(bool Value)
{
    allowOverlapping_ = Value;
    if (!Value)
        DeleteOverlapping();
}

// ---- the editor's operations

std::vector<std::string> TInfoList::StreamImageParts() const
{
    // The parts stand in the order SaveToStream() writes them: the header, the data, then the tag
    // list. The strings own their bytes, so the caller must keep the vector while blocks point
    // into it.
    std::vector<std::string> parts = store_.ImageHeaderParts(kMagicName);
    parts.emplace_back(Memory());
    std::ostringstream tags;
    tags_.SaveToStream(tags);
    parts.push_back(std::move(tags).str());
    return parts;
}

// Two indexes beyond the items are valid: -1 renders the whole stream image, and Count() renders
// all data as one block. With 3 items, 0 to 2 are the items, 3 is the data and -1 the image.
std::string TInfoList::GetText(std::int32_t Index) const
{
    ERangeError::Check(Index, -1, Count());
    if (Index == -1) {
        const std::vector<std::string> image = StreamImageParts();
        // These blocks only point into the strings of `image`, which therefore has to stay alive
        // and unchanged until the rendering is done.
        const std::vector<TInfoBlock> parts(image.begin(), image.end());
        return BlockArrayToText(parts);
    }
    if (Index == Count())
        return BlockToText(TInfoBlock(Memory()), 0);
    // The byte after the item goes along because a two-byte character may be cut by the item's
    // end; the other two cases have nothing after them and pass 0.
    return BlockToText(TInfoBlock(store_.Item(Index)), store_.Following(Index));
}

std::string TInfoList::GetCrystalText(std::int32_t Index) const
{
    ERangeError::Check(Index, -1, Count());
    if (Index == -1) {
        const std::vector<std::string> image = StreamImageParts();
        const std::vector<TInfoBlock> parts(image.begin(), image.end());
        return BlockArrayToCrystal(parts);
    }
    if (Index == Count())
        return BlockToCrystal(TInfoBlock(Memory()), 0);
    return BlockToCrystal(TInfoBlock(store_.Item(Index)), store_.Following(Index));
}

std::string TInfoList::GetModeText(std::int32_t Index, TMode mode) const
{
    switch (mode) {
    case TMode::Crystal: return GetCrystalText(Index);
    case TMode::Dump: return GetDumpText(Index);
    case TMode::Binary: return GetBinaryText(Index);
    case TMode::Text: break;
    }
    return GetText(Index);
}

std::string TInfoList::GetBinaryText(std::int32_t Index) const
{
    ERangeError::Check(Index, -1, Count());
    if (Index == -1) {
        const std::vector<std::string> image = StreamImageParts();
        const std::vector<TInfoBlock> parts(image.begin(), image.end());
        return BlockArrayToBinary(parts);
    }
    if (Index == Count())
        return BlockToBinary(TInfoBlock(Memory()), 0);
    return BlockToBinary(TInfoBlock(store_.Item(Index)), store_.Following(Index));
}

// Takes the same indexes as GetText(). The final line break is cut: 20 bytes from address 0 give
// two lines of 78 characters, 156 in all, of which 154 are returned.
std::string TInfoList::GetDumpText(std::int32_t Index) const
{
    ERangeError::Check(Index, -1, Count());
    const bool ordinary = Index >= 0 && Index < Count();
    // Only an ordinary item with blockOption_ set shows its place in the data: with baseOffset_
    // 0x100 and an item at 0x20, the first byte is at 0x120. Otherwise addresses count from 0.
    const std::int64_t start = ordinary && blockOption_ ? baseOffset_ + store_.Offset(Index) : 0;
    std::string text;
    if (Index == -1) {
        const std::vector<std::string> image = StreamImageParts();
        const std::vector<TInfoBlock> parts(image.begin(), image.end());
        text = BlockArrayToDump(parts, 0);
    } else if (Index == Count()) {
        text = BlockToDump(TInfoBlock(Memory()), start, 0);
    } else {
        text = BlockToDump(TInfoBlock(store_.Item(Index)), start, store_.Following(Index));
    }
    if (text.empty()) {
        // An empty block still shows its address, so that the user can type
        // bytes after it.
        char address[16];
        // Eight digits, seven spaces and the terminating null fill the 16 characters exactly, so a
        // longer format needs a larger buffer.
        std::snprintf(address, sizeof address, "%8.8X       ", static_cast<unsigned>(start));
        return address;
    }
    // The editor holds no line break after the last line.
    if (text.size() > 77 && text.size() % 78 == 0)
        text.resize(text.size() - 2);
    return text;
}

void TInfoList::PutText(std::int32_t Index, std::string_view Text)
{
    Ops::CheckItem(*this, Index);
    const std::string data = TextToBlock(Text);
    Replace(Index, TInfoBlock(data));
}

// The parser stops at the first pair that is not hexadecimal and keeps what came before it, so
// "00000000  41 4G 43  " replaces the item with the single byte 41.
void TInfoList::PutDump(std::int32_t Index, std::string_view Text)
{
    Ops::CheckItem(*this, Index);
    const std::string data = DumpToBlock(Text);
    Replace(Index, TInfoBlock(data));
}

// Does no range check: a negative index, the stream image for the getters, counts as binary, and
// Count() or above asks about the whole data.
bool TInfoList::IsBinary(std::int32_t Index) const
{
    if (Index < 0)
        return true;
    if (Index >= Count())
        return ContainsBinary(Memory(), 0);
    return ContainsBinary(store_.Item(Index), store_.Following(Index));
}

bool TInfoList::NeedsBinaryNotation(std::int32_t Index) const
{
    Ops::CheckItem(*this, Index);
    return NeedsNotation(store_.Item(Index), dataOption_, store_.Following(Index));
}

// ---- access

void TInfoList::GetBlock(std::int32_t Index, TInfoBlock& Block) const
{
    Block = GetBlock(Index);
}

// Data points into the store rather than to a copy, so the block must not be used after an edit of
// the list; CopyBlock() gives strings that survive one.
TInfoBlock TInfoList::GetBlock(std::int32_t Index) const
{
    Ops::CheckItem(*this, Index);
    const std::string_view bytes = store_.Item(Index);
    return TInfoBlock(bytes.data(), static_cast<std::int32_t>(bytes.size()), tags_.GetText(Index));
}

std::string_view TInfoList::View(std::int32_t Index) const
{
    Ops::CheckItem(*this, Index);
    return store_.Item(Index);
}

std::string_view TInfoList::TagView(std::int32_t Index) const
{
    Ops::CheckItem(*this, Index);
    return tags_.View(Index);
}

std::int32_t TInfoList::GetOffset(std::int32_t Index) const
{
    ERangeError::Check(Index, 0, Count());
    return store_.Offset(Index);
}

void TInfoList::SetOffset(std::int32_t Index, std::int32_t Value)
{
    ERangeError::Check(Index, 0, Count());
    ERangeError::Check(Value, 0, Size());
    // The ends are handled apart because item 0 has no predecessor and Count() has no successor to
    // ask.
    const std::int32_t lowest = Index == 0 ? 0 : store_.Offset(Index - 1);
    const std::int32_t highest = Index == Count() ? Size() : store_.Offset(Index + 1);
    // A boundary may move only between its neighbours, and the outer two are fixed. With offsets
    // 0, 4 and 10 and a size of 15, index 1 accepts 0 to 10, index 0 only 0 and index 3 only 15.
    ERangeError::Check(Value, Index == Count() ? Size() : lowest, Index == 0 ? 0 : highest);
    store_.SetOffset(Index, Value);
}

void TInfoList::SetTag(std::int32_t Index, std::string_view Tag)
{
    tags_.PutText(Index, Tag);
}

TInfoBlockCopy TInfoList::CopyBlock(std::int32_t Index) const
{
    Ops::CheckItem(*this, Index);
    return {std::string(store_.Item(Index)), std::string(tags_.View(Index))};
}

// ---- editing

void TInfoList::Insert(std::int32_t Index, const TInfoBlock& Block)
{
    ERangeError::Check(Index, 0, Count());
    // A null pointer is accepted with size 0, as an empty block.
    if (Block.Size < 0 || (Block.Data == nullptr && Block.Size > 0))
        throw ERangeError::IllegalSize(Block.Size);
    // Written as a subtraction because Size() + Block.Size could overflow 32 bits.
    if (Block.Size > detail::kMaxStoreSize - Size())
        throw ERangeError::IllegalSize(Block.Size);
    // An equal block is dropped silently, before any handler runs. moving_ lifts the rule because
    // Move() inserts a copy while the original is still in the list.
    if (!allowOverlapping_ && !moving_ && IndexOfBlock(Block) != -1)
        return;
    Change();
    // Tags and blocks are matched by index, so both lists must grow together; if the store throws,
    // the new tag is taken out again.
    tags_.Insert(Index, TDataBlock(Block.Tag));
    try {
        store_.Insert(Index, Block.View());
    } catch (...) {
        tags_.Delete(Index);
        throw;
    }
    Changed();
}

std::int32_t TInfoList::Add(const TInfoBlock& Block)
{
    Insert(Count(), Block);
    return Count() - 1;
}

void TInfoList::Delete(std::int32_t Index)
{
    Ops::CheckItem(*this, Index);
    Change();
    store_.Erase(Index);
    tags_.Delete(Index);
    Changed();
}

void TInfoList::Clear()
{
    Change();
    store_.Clear();
    tags_.Clear();
    Changed();
}

// Puts the new block in before removing the old one, so a failed insertion leaves the old item in
// place. Replacing B in A, B, C with X gives A, X, B, C, and then index 2 is deleted.
void TInfoList::Replace(std::int32_t Index, const TInfoBlock& Block)
{
    Ops::CheckItem(*this, Index);
    if (Block.Size < 0)
        throw ERangeError::IllegalSize(Block.Size);
    if (!allowOverlapping_) {
        const std::int32_t equal = IndexOfBlock(Block);
        // The same bytes are already at this index, so only the tag needs to change.
        if (equal == Index) {
            SetTag(Index, Block.Tag);
            return;
        }
        // Insert() would drop a block found elsewhere without a word, and the Delete() after it
        // would then remove the item behind Index.
        if (equal != -1)
            return;
    }
    Insert(Index, Block);
    Delete(Index + 1);
}

void TInfoList::Exchange(std::int32_t Index1, std::int32_t Index2)
{
    Ops::Exchange(*this, Index1, Index2);
}

void TInfoList::Move(std::int32_t CurIndex, std::int32_t NewIndex)
{
    Ops::Move(*this, CurIndex, NewIndex, [this, CurIndex](std::int32_t at) {
        // Copied first, since a view into the store could be invalidated by the very insertion
        // that reads it.
        const TInfoBlockCopy copy = CopyBlock(CurIndex);
        Insert(at, copy.Block());
    });
}

// Compares bytes only; the tag plays no part. Returns -1 if there is no equal block.
std::int32_t TInfoList::IndexOfBlock(const TInfoBlock& Block) const
{
    return Ops::IndexOf(*this, Block.Data, Block.Size);
}

std::int32_t TInfoList::IndexOfText(std::string_view Text) const
{
    // Converts as InsertText() does, so that a text is found under the bytes it was stored as. The
    // converted string is a temporary that lives until the end of the return statement; a block
    // kept in a variable would outlive it.
    if (binaryOperation_)
        return IndexOfBlock(TInfoBlock(TextToBlock(Text)));
    return IndexOfBlock(TInfoBlock(Text));
}

bool TInfoList::HasOverlapping() const
{
    return Ops::HasOverlapping(*this);
}

std::int32_t TInfoList::DeleteOverlapping()
{
    return Ops::DeleteOverlapping(*this);
}

std::int32_t TInfoList::DeleteEmpty()
{
    return Ops::DeleteEmpty(*this);
}

void TInfoList::Sort(bool Ascending)
{
    Ops::Sort(*this, Ascending);
}

void TInfoList::QuickSort(std::int32_t L, std::int32_t R, bool Ascending)
{
    Ops::QuickSort(*this, L, R, Ascending);
}

std::int32_t TInfoList::CompareBlocks(const TInfoBlock& A, const TInfoBlock& B) noexcept
{
    return TDataList::CompareData(TDataBlock(A.Data, A.Size), TDataBlock(B.Data, B.Size));
}

std::int32_t TInfoList::CompareItems(std::int32_t Index1, std::int32_t Index2, bool Ascending) const
{
    const std::string_view a = View(Index1);
    const std::string_view b = View(Index2);
    const std::int32_t result =
        TDataList::CompareData(TDataBlock(a.data(), static_cast<std::int32_t>(a.size())),
                               TDataBlock(b.data(), static_cast<std::int32_t>(b.size())));
    return Ascending ? result : -result;
}

std::int32_t TInfoList::AddText(std::string_view Text, std::string_view Tag)
{
    InsertText(Count(), Text, Tag);
    return Count() - 1;
}

void TInfoList::InsertText(std::int32_t Index, std::string_view Text, std::string_view Tag)
{
    if (binaryOperation_) {
        const std::string data = TextToBlock(Text);
        Insert(Index, TInfoBlock(data, std::string(Tag)));
    } else {
        Insert(Index, TInfoBlock(Text, std::string(Tag)));
    }
}

// ---- notations

std::string TInfoList::TextToBlock(std::string_view Text) const
{
    // The qualification is needed here and in the functions below: the member of the same name
    // hides the free function.
    return peruka::TextToBlock(Text, binaryOperation_);
}

std::string TInfoList::BlockToText(const TInfoBlock& Block, unsigned char Following) const
{
    return peruka::BlockToText(Block.View(), dataOption_, Following);
}

std::string TInfoList::BlockArrayToText(std::span<const TInfoBlock> Blocks) const
{
    std::string text;
    // Each element is rendered by itself with 0 as its following byte, so a character is not
    // joined across two elements.
    for (const TInfoBlock& element : Blocks)
        AppendBlockToText(text, element.View(), dataOption_, 0);
    return text;
}

std::string TInfoList::BlockToCrystal(const TInfoBlock& Block, unsigned char Following) const
{
    return peruka::BlockToCrystal(Block.View(), Following);
}

std::string TInfoList::BlockArrayToCrystal(std::span<const TInfoBlock> Blocks) const
{
    std::string text;
    for (const TInfoBlock& element : Blocks)
        AppendBlockToCrystal(text, element.View(), 0);
    return text;
}

std::string TInfoList::DumpToBlock(std::string_view Text) const
{
    return peruka::DumpToBlock(Text);
}

std::string TInfoList::BlockToDump(const TInfoBlock& Block, std::int64_t StartOffset, unsigned char Following) const
{
    return peruka::BlockToDump(Block.View(), StartOffset, Following);
}

std::string TInfoList::BlockArrayToDump(std::span<const TInfoBlock> Blocks, std::int32_t StartOffset) const
{
    if (Blocks.empty())
        return {};
    // Joined first so that addresses and 16-byte lines run on across elements: two of 10 bytes
    // from offset 0 give a full line and one of 4 bytes at 00000010.
    std::string joined;
    for (const TInfoBlock& element : Blocks)
        joined.append(element.View());
    return peruka::BlockToDump(joined, StartOffset, 0);
}

std::string TInfoList::BlockToBinary(const TInfoBlock& Block, unsigned char Following) const
{
    return peruka::BlockToBinary(Block.View(), Following);
}

std::string TInfoList::BlockArrayToBinary(std::span<const TInfoBlock> Blocks) const
{
    std::string text;
    for (const TInfoBlock& element : Blocks)
        AppendBlockToBinary(text, element.View(), 0);
    return text;
}

// ---- files and streams

std::int32_t TInfoList::AddFile(const std::string& FileName, std::string_view Tag)
{
    InsertFile(Count(), FileName, Tag);
    return Count() - 1;
}

void TInfoList::InsertFile(std::int32_t Index, const std::string& FileName, std::string_view Tag)
{
    // Checked before the file is read, so a bad index fails without touching it.
    ERangeError::Check(Index, 0, Count());
    const std::string data = detail::ReadWholeFile(FileName);
    Insert(Index, TInfoBlock(data, std::string(Tag)));
}

void TInfoList::ReplaceFile(std::int32_t Index, const std::string& FileName, std::string_view Tag)
{
    Ops::CheckItem(*this, Index);
    const std::string data = detail::ReadWholeFile(FileName);
    Replace(Index, TInfoBlock(data, std::string(Tag)));
}

void TInfoList::SaveBlockToFile(std::int32_t Index, const std::string& FileName) const
{
    // Checked before the file is created, so a bad index leaves the file alone.
    const std::string_view block = View(Index);
    detail::WriteWholeFile(FileName, [block](std::ostream& out) { detail::WriteBytes(out, block); });
}

void TInfoList::SaveDataToStream(std::ostream& Stream) const
{
    detail::WriteBytes(Stream, Memory());
}

void TInfoList::SaveDataToFile(const std::string& FileName) const
{
    detail::WriteWholeFile(FileName, [this](std::ostream& out) { SaveDataToStream(out); });
}

void TInfoList::SaveToStream(std::ostream& Stream) const
{
    // Blocks first, then tags; LoadFromStream() depends on this order.
    store_.WriteImage(Stream, kMagicName);
    tags_.SaveToStream(Stream);
}

void TInfoList::SaveToFile(const std::string& FileName) const
{
    detail::WriteWholeFile(FileName, [this](std::ostream& out) { SaveToStream(out); });
}

void TInfoList::LoadFromStream(std::istream& Stream)
{
    const std::int64_t remaining = detail::RemainingBytes(Stream);
    // The blocks' image (at least 22 bytes) and the tags' (at least 22).
    if (remaining <= 43)
        return;
    Change();
    // Read into a separate store, so an image that is refused leaves the present blocks alone.
    detail::ItemStore loaded;
    if (detail::ItemStore::ReadImage(Stream, kMagicName, remaining, 22, loaded)) {
        // The tag list loads whole or not at all, so a stream fault here
        // leaves blocks and tags as they were.
        tags_.LoadFromStream(Stream);
        store_.Swap(loaded);
        // Evens out the counts after the swap, as every block needs a tag: with 3 blocks, 5 tags
        // lose the last two, and 1 tag is followed by two default ones.
        while (tags_.Count() > Count())
            tags_.Delete(tags_.Count() - 1);
        while (tags_.Count() < Count())
            tags_.Add(TDataBlock());
    }
    // Loaded data wins over the setting: duplicates are kept and the flag is turned on, whereas
    // Assign() deletes them.
    if (!allowOverlapping_ && HasOverlapping())
        allowOverlapping_ = true;
    Changed();
}

void TInfoList::LoadFromFile(const std::string& FileName)
{
    detail::ReadFileStream(FileName, [this](std::istream& in) { LoadFromStream(in); });
}

void TInfoList::LoadDividedFromStream(std::istream& Stream, std::int32_t DivCount, std::int32_t DivSize)
{
    // The first callback empties the list and reserves room, the second adds one piece. The tag is
    // the number handed over with the piece, not its index, so the two can differ when Insert()
    // drops a repeated piece.
    detail::DivideStream(
        Stream, DivCount, DivSize,
        [this](std::int64_t bytes, std::int32_t pieces) {
            Clear();
            store_.Reserve(bytes, pieces);
        },
        [this](std::int32_t k, std::string_view piece) { Add(TInfoBlock(piece, std::to_string(k))); });
}

void TInfoList::LoadDividedFromFile(const std::string& FileName, std::int32_t DivCount, std::int32_t DivSize)
{
    detail::ReadFileStream(FileName,
                           [&](std::istream& in) { LoadDividedFromStream(in, DivCount, DivSize); });
}

// ---- lists

std::int32_t TInfoList::AddList(const TInfoList& List)
{
    // Items go through Add(), so this list's rule on equal blocks applies to each of them.
    return Ops::AddList(*this, List, [this, &List](std::int32_t i) {
        const std::string_view bytes = List.store_.Item(i);
        Add(TInfoBlock(bytes.data(), static_cast<std::int32_t>(bytes.size()), std::string(List.tags_.View(i))));
    });
}

std::int32_t TInfoList::DeleteList(const TInfoList& List)
{
    return Ops::DeleteList(*this, List);
}

std::int32_t TInfoList::AddListFile(const std::string& FileName)
{
    TInfoList list;
    // With 43 bytes or fewer to read, LoadFromStream() returns without an error and the temporary
    // list stays empty.
    list.LoadFromFile(FileName);
    return AddList(list);
}

std::int32_t TInfoList::DeleteListFile(const std::string& FileName)
{
    TInfoList list;
    list.LoadFromFile(FileName);
    return DeleteList(list);
}

} // namespace peruka
