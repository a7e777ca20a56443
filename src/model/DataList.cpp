// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/DataList.h"

#include "model/ItemStoreOps.h"
#include "model/Mbcs.h"
#include "model/Notation.h"
#include "model/RangeError.h"

#include <istream>
#include <ostream>

namespace peruka {

namespace {

using Ops = detail::ListOps<TDataList>;

constexpr std::string_view kMagicName = "TDataList";

} // namespace

// Borrows the bytes without copying, so they must outlive the block. A length that does not fit
// the 32-bit Size is refused before the narrowing cast.
TDataBlock::TDataBlock(std::string_view bytes) : Data(bytes.data())
{
    if (bytes.size() > static_cast<std::size_t>(INT32_MAX))
        throw ERangeError::IllegalSize(static_cast<std::int64_t>(bytes.size()));
    Size = static_cast<std::int32_t>(bytes.size());
}

TDataList::TDataList() = default;

// Clears the handlers first, so nothing later in the destruction can call them with a list that is
// going away.
TDataList::~TDataList()
{
    OnChange = nullptr;
    OnChanged = nullptr;
}

// Announces an edit and must come before the store is touched; Changed follows the edit. Neither
// calls its handler while gate_ is off.
void TDataList::Change()
{
    if (gate_ && OnChange)
        OnChange(*this);
}

void TDataList::Changed()
{
    if (gate_ && OnChanged)
        OnChanged(*this);
}

void TDataList::Assign(const TDataList& Source)
{
    if (&Source == this)
        return;
    Ops::Compound change(*this);
    Clear();
    store_.CopyFrom(Source.store_);
    allowOverlapping_ = Source.allowOverlapping_;
    binaryOperation_ = Source.binaryOperation_;
    if (!allowOverlapping_)
        DeleteOverlapping();
    change.Done();
}

void TDataList::SetAllowOverlapping(bool Value)
{
    allowOverlapping_ = Value;
    if (!Value)
        DeleteOverlapping();
}

// ---- access

std::int32_t TDataList::GetData(std::int32_t Index, TDataBlock& Data) const
{
    Data = GetData(Index);
    return store_.Offset(Index);
}

// The block points into the store's memory, so it holds only until the next edit.
TDataBlock TDataList::GetData(std::int32_t Index) const
{
    Ops::CheckItem(*this, Index);
    const std::string_view item = store_.Item(Index);
    return {item.data(), static_cast<std::int32_t>(item.size())};
}

std::string_view TDataList::View(std::int32_t Index) const
{
    Ops::CheckItem(*this, Index);
    return store_.Item(Index);
}

std::int32_t TDataList::GetOffset(std::int32_t Index) const
{
    ERangeError::Check(Index, 0, Count());
    return store_.Offset(Index);
}

// Moves the border between items Index - 1 and Index; the bytes stay where they are. With offsets
// 0, 3, 5, entry 1 may become 0 to 5, while entry 0 accepts only 0 and entry 2 only 5.
void TDataList::SetOffset(std::int32_t Index, std::int32_t Value)
{
    ERangeError::Check(Index, 0, Count());
    ERangeError::Check(Value, 0, Size());
    // A decreasing table would give items of negative length; the first and
    // last entries are fixed at 0 and Size.
    const std::int32_t lowest = Index == 0 ? 0 : store_.Offset(Index - 1);
    const std::int32_t highest = Index == Count() ? Size() : store_.Offset(Index + 1);
    ERangeError::Check(Value, Index == Count() ? Size() : lowest, Index == 0 ? 0 : highest);
    store_.SetOffset(Index, Value);
}

std::string TDataList::CopyData(std::int32_t Index) const
{
    return std::string(View(Index));
}

// ---- editing

void TDataList::Insert(std::int32_t Index, const TDataBlock& Data)
{
    ERangeError::Check(Index, 0, Count());
    if (Data.Size < 0 || (Data.Data == nullptr && Data.Size > 0))
        throw ERangeError::IllegalSize(Data.Size);
    // Compared by subtraction, as adding Data.Size to Size() could overflow 32 bits.
    if (Data.Size > detail::kMaxStoreSize - Size())
        throw ERangeError::IllegalSize(Data.Size);
    // A refused duplicate returns before Change, so no handler runs. moving_ lifts the rule
    // because Move inserts a copy while the original is still in the list.
    if (!allowOverlapping_ && !moving_ && IndexOfData(Data) != -1)
        return;
    Change();
    store_.Insert(Index, Data.View());
    Changed();
}

std::int32_t TDataList::Add(const TDataBlock& Data)
{
    Insert(Count(), Data);
    return Count() - 1;
}

void TDataList::Delete(std::int32_t Index)
{
    Ops::CheckItem(*this, Index);
    Change();
    store_.Erase(Index);
    Changed();
}

void TDataList::Clear()
{
    Change();
    store_.Clear();
    Changed();
}

void TDataList::Replace(std::int32_t Index, const TDataBlock& Data)
{
    Ops::CheckItem(*this, Index);
    if (Data.Size < 0)
        throw ERangeError::IllegalSize(Data.Size);
    // Insert comes first and pushes the old item to Index + 1: replacing item 1 of A, B, C with X
    // gives A, X, B, C and then A, X, C. Data already in the list must be caught here, since
    // Insert would skip it and Delete would then hit the wrong item. Old and new data are both
    // stored for a moment, so both count towards the size limit.
    if (allowOverlapping_ || IndexOfData(Data) == -1) {
        Insert(Index, Data);
        Delete(Index + 1);
    }
}

void TDataList::Exchange(std::int32_t Index1, std::int32_t Index2)
{
    Ops::Exchange(*this, Index1, Index2);
}

void TDataList::Move(std::int32_t CurIndex, std::int32_t NewIndex)
{
    Ops::Move(*this, CurIndex, NewIndex, [this, CurIndex](std::int32_t at) {
        // Copied out first, because a view of the item would point into the memory that Insert
        // changes.
        const std::string copy = CopyData(CurIndex);
        Insert(at, TDataBlock(copy));
    });
}

std::int32_t TDataList::IndexOfData(const TDataBlock& Data) const
{
    return Ops::IndexOf(*this, Data.Data, Data.Size);
}

bool TDataList::HasOverlapping() const
{
    return Ops::HasOverlapping(*this);
}

std::int32_t TDataList::DeleteOverlapping()
{
    return Ops::DeleteOverlapping(*this);
}

std::int32_t TDataList::DeleteEmpty()
{
    return Ops::DeleteEmpty(*this);
}

void TDataList::Sort(bool Ascending)
{
    Ops::Sort(*this, Ascending);
}

void TDataList::QuickSort(std::int32_t L, std::int32_t R, bool Ascending)
{
    Ops::QuickSort(*this, L, R, Ascending);
}

// Orders by unsigned byte values, then by length: "ab" against "abc" gives -1, "b" against "abc"
// gives 1. A null pointer or a negative size counts as length 0.
std::int32_t TDataList::CompareData(const TDataBlock& A, const TDataBlock& B) noexcept
{
    const std::int32_t lengthA = A.Data != nullptr && A.Size > 0 ? A.Size : 0;
    const std::int32_t lengthB = B.Data != nullptr && B.Size > 0 ? B.Size : 0;
    // Blocks that start at the same address share their common prefix, so only the lengths can
    // differ.
    if (A.Data != nullptr && B.Data != nullptr && A.Data != B.Data) {
        const std::int32_t n = std::min(lengthA, lengthB);
        for (std::int32_t k = 0; k < n; ++k) {
            const int a = static_cast<unsigned char>(A.Data[k]);
            const int b = static_cast<unsigned char>(B.Data[k]);
            if (a != b)
                return a - b;
        }
    }
    return lengthA - lengthB;
}

std::int32_t TDataList::CompareItems(std::int32_t Index1, std::int32_t Index2, bool Ascending) const
{
    const std::int32_t result = CompareData(GetData(Index1), GetData(Index2));
    return Ascending ? result : -result;
}

// ---- text

std::string TDataList::TextToData(std::string_view Text) const
{
    return peruka::TextToBlock(Text, binaryOperation_);
}

std::int32_t TDataList::AddText(std::string_view Text)
{
    InsertText(Count(), Text);
    return Count() - 1;
}

// With binaryOperation_ off, the text's bytes go in unconverted. The converted string needs a
// variable of its own, since the block only points to it.
void TDataList::InsertText(std::int32_t Index, std::string_view Text)
{
    if (binaryOperation_) {
        const std::string data = TextToData(Text);
        Insert(Index, TDataBlock(data));
    } else {
        Insert(Index, TDataBlock(Text));
    }
}

void TDataList::PutText(std::int32_t Index, std::string_view Text)
{
    Ops::CheckItem(*this, Index);
    const std::string data = TextToData(Text);
    Replace(Index, TDataBlock(data));
}

std::int32_t TDataList::IndexOfText(std::string_view Text) const
{
    if (binaryOperation_)
        return IndexOfData(TDataBlock(TextToData(Text)));
    return IndexOfData(TDataBlock(Text));
}

// Besides the items, two indexes stand for the whole list: -1 gives the image header parts
// followed by all data, Count() the data alone. An item is converted with the value that Following
// reports for it; the whole-list forms pass 0.
std::string TDataList::GetText(std::int32_t Index) const
{
    ERangeError::Check(Index, -1, Count());
    if (Index == -1) {
        const std::vector<std::string> header = store_.ImageHeaderParts(kMagicName);
        std::vector<TDataBlock> parts(header.begin(), header.end());
        parts.emplace_back(Memory());
        return DataArrayToText(parts);
    }
    if (Index == Count())
        return DataToText(TDataBlock(Memory()), 0);
    return DataToText(GetData(Index), store_.Following(Index));
}

// Accepts every index without throwing: a negative one, GetText's header view, always counts as
// binary, and one from Count() up tests the whole data.
bool TDataList::IsBinary(std::int32_t Index) const
{
    if (Index < 0)
        return true;
    if (Index >= Count())
        return ContainsBinary(Memory(), 0);
    return ContainsBinary(store_.Item(Index), store_.Following(Index));
}

bool TDataList::NeedsBinaryNotation(std::int32_t Index) const
{
    Ops::CheckItem(*this, Index);
    return NeedsNotation(store_.Item(Index), dataOption_, store_.Following(Index));
}

// ---- notations

std::string TDataList::DataToText(const TDataBlock& Data, unsigned char Following) const
{
    return peruka::BlockToText(Data.View(), dataOption_, Following);
}

// Each element is converted on its own with 0 as its following byte, so a pair split between two
// elements is not joined.
std::string TDataList::DataArrayToText(std::span<const TDataBlock> Data) const
{
    std::string text;
    for (const TDataBlock& element : Data)
        AppendBlockToText(text, element.View(), dataOption_, 0);
    return text;
}

std::string TDataList::DataToCrystal(const TDataBlock& Data, unsigned char Following) const
{
    return peruka::BlockToCrystal(Data.View(), Following);
}

std::string TDataList::DataArrayToCrystal(std::span<const TDataBlock> Data) const
{
    std::string text;
    for (const TDataBlock& element : Data)
        AppendBlockToCrystal(text, element.View(), 0);
    return text;
}

std::string TDataList::DumpToData(std::string_view Text) const
{
    return peruka::DumpToBlock(Text);
}

std::string TDataList::DataToDump(const TDataBlock& Data, std::int32_t StartOffset, unsigned char Following) const
{
    return peruka::BlockToDump(Data.View(), StartOffset, Following);
}

std::string TDataList::DataArrayToDump(std::span<const TDataBlock> Data, std::int32_t StartOffset) const
{
    if (Data.empty())
        return {};
    // Joined first, because a dump runs on across element borders: two blocks of 10 bytes become
    // one dump of 20 bytes starting at StartOffset.
    std::string joined;
    for (const TDataBlock& element : Data)
        joined.append(element.View());
    return peruka::BlockToDump(joined, StartOffset, 0);
}

std::string TDataList::DataToBinary(const TDataBlock& Data, unsigned char Following) const
{
    return peruka::BlockToBinary(Data.View(), Following);
}

std::string TDataList::DataArrayToBinary(std::span<const TDataBlock> Data) const
{
    std::string text;
    for (const TDataBlock& element : Data)
        AppendBlockToBinary(text, element.View(), 0);
    return text;
}

// ---- files and streams

std::int32_t TDataList::AddFile(const std::string& FileName)
{
    InsertFile(Count(), FileName);
    return Count() - 1;
}

void TDataList::InsertFile(std::int32_t Index, const std::string& FileName)
{
    ERangeError::Check(Index, 0, Count());
    const std::string data = detail::ReadWholeFile(FileName);
    Insert(Index, TDataBlock(data));
}

void TDataList::ReplaceFile(std::int32_t Index, const std::string& FileName)
{
    Ops::CheckItem(*this, Index);
    const std::string data = detail::ReadWholeFile(FileName);
    Replace(Index, TDataBlock(data));
}

void TDataList::SaveItemToFile(std::int32_t Index, const std::string& FileName) const
{
    // Checked before the file is created, so a bad index leaves the file alone.
    const std::string_view item = View(Index);
    detail::WriteWholeFile(FileName, [item](std::ostream& out) { detail::WriteBytes(out, item); });
}

// Writes the items' bytes run together, without their borders; SaveToStream writes the image that
// LoadFromStream reads back.
void TDataList::SaveDataToStream(std::ostream& Stream) const
{
    detail::WriteBytes(Stream, Memory());
}

void TDataList::SaveDataToFile(const std::string& FileName) const
{
    detail::WriteWholeFile(FileName, [this](std::ostream& out) { SaveDataToStream(out); });
}

void TDataList::SaveToStream(std::ostream& Stream) const
{
    store_.WriteImage(Stream, kMagicName);
}

void TDataList::SaveToFile(const std::string& FileName) const
{
    detail::WriteWholeFile(FileName, [this](std::ostream& out) { SaveToStream(out); });
}

void TDataList::LoadFromStream(std::istream& Stream)
{
    const std::int64_t remaining = detail::RemainingBytes(Stream);
    // So short a stream is ignored: the items stay and no handler runs.
    if (remaining <= 21)
        return;
    Change();
    // Read into a separate store and swapped in only on success, so an image that ReadImage
    // refuses leaves the old items in place. Changed runs in both cases, to pair with Change.
    detail::ItemStore loaded;
    if (detail::ItemStore::ReadImage(Stream, kMagicName, remaining, 0, loaded))
        store_.Swap(loaded);
    // The loaded duplicates stay; the flag gives way instead.
    if (!allowOverlapping_ && HasOverlapping())
        allowOverlapping_ = true;
    Changed();
}

void TDataList::LoadFromFile(const std::string& FileName)
{
    detail::ReadFileStream(FileName, [this](std::istream& in) { LoadFromStream(in); });
}

void TDataList::LoadDividedFromStream(std::istream& Stream, std::int32_t DivCount, std::int32_t DivSize)
{
    // The first callback empties the list and reserves room, the second adds one piece. Pieces go
    // through Add, so with allowOverlapping_ off equal ones are kept once: ab, ab, cd leave two
    // items.
    detail::DivideStream(
        Stream, DivCount, DivSize,
        [this](std::int64_t bytes, std::int32_t pieces) {
            Clear();
            store_.Reserve(bytes, pieces);
        },
        [this](std::int32_t, std::string_view piece) { Add(TDataBlock(piece)); });
}

void TDataList::LoadDividedFromFile(const std::string& FileName, std::int32_t DivCount, std::int32_t DivSize)
{
    detail::ReadFileStream(FileName,
                           [&](std::istream& in) { LoadDividedFromStream(in, DivCount, DivSize); });
}

// ---- lists

std::int32_t TDataList::AddList(const TDataList& List)
{
    return Ops::AddList(*this, List, [this, &List](std::int32_t i) { Add(List.GetData(i)); });
}

std::int32_t TDataList::DeleteList(const TDataList& List)
{
    return Ops::DeleteList(*this, List);
}

// The file is loaded into a list of its own, so this list is untouched if loading throws.
// Duplicates in the file survive the load; Add then applies this list's own rule to each item.
std::int32_t TDataList::AddListFile(const std::string& FileName)
{
    TDataList list;
    list.LoadFromFile(FileName);
    return AddList(list);
}

// Loads the whole file before the first item is removed, so a failed read leaves this list as it
// was.
std::int32_t TDataList::DeleteListFile(const std::string& FileName)
{
    TDataList list;
    list.LoadFromFile(FileName);
    return DeleteList(list);
}

} // namespace peruka
