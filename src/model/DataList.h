// SPDX-License-Identifier: GPL-3.0-or-later
// TDataList: an ordered list of byte strings kept back to back in one buffer
// and found through a table of start offsets. The block store keeps its tags
// in one; it is also a general list with sorting, duplicate control, a stream
// format of its own ("TDataList") and the four notation renderings.
#pragma once

#include "model/ItemStore.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

namespace peruka {

// One item passed into or out of a TDataList. Holds no bytes of its own:
// from GetData it views the list's buffer (valid until the next change);
// Insert, Add and Replace copy what it points to.
struct TDataBlock {
    const char* Data = nullptr;
    std::int32_t Size = 0;

    constexpr TDataBlock() noexcept = default;
    constexpr TDataBlock(const char* data, std::int32_t size) noexcept : Data(data), Size(size) {}
    // Throws ERangeError ("Illegal data size %d") above 2^31 - 1 bytes.
    TDataBlock(std::string_view bytes);
    TDataBlock(const std::string& bytes) : TDataBlock(std::string_view(bytes)) {}
    // A zero-terminated string, without its terminator; nullptr is no data.
    TDataBlock(const char* text) : TDataBlock(text != nullptr ? std::string_view(text) : std::string_view()) {}

    // Empty for a missing pointer or a size <= 0.
    [[nodiscard]] std::string_view View() const noexcept
    {
        return Data != nullptr && Size > 0 ? std::string_view(Data, static_cast<std::size_t>(Size))
                                           : std::string_view();
    }
};

class TDataList {
public:
    using TNotifyEvent = std::function<void(TDataList& Sender)>;

    TDataList();
    virtual ~TDataList();
    TDataList(const TDataList&) = delete;
    TDataList& operator=(const TDataList&) = delete;
    TDataList(TDataList&&) = delete;
    TDataList& operator=(TDataList&&) = delete;

    // Copies items, offsets, AllowOverlapping and BinaryOperation (not
    // DataOption). Assigning a list to itself changes nothing.
    virtual void Assign(const TDataList& Source);

public: // state
    [[nodiscard]] std::int32_t Count() const noexcept { return store_.Count(); }
    [[nodiscard]] std::int32_t Size() const noexcept { return store_.Size(); }
    // All items back to back (Size bytes); two zero bytes follow at
    // Memory().data()[Size()]. Valid until the next change.
    [[nodiscard]] std::string_view Memory() const noexcept { return store_.Memory(); }

    [[nodiscard]] bool AllowOverlapping() const noexcept { return allowOverlapping_; }
    // Setting False deletes the later copies of equal items.
    void SetAllowOverlapping(bool Value);
    [[nodiscard]] bool BinaryOperation() const noexcept { return binaryOperation_; }
    void SetBinaryOperation(bool Value) noexcept { binaryOperation_ = Value; }
    [[nodiscard]] bool DataOption() const noexcept { return dataOption_; }
    void SetDataOption(bool Value) noexcept { dataOption_ = Value; }
    // While False, OnChange and OnChanged are not fired.
    [[nodiscard]] bool EventsGate() const noexcept { return gate_; }
    void SetEventsGate(bool Value) noexcept { gate_ = Value; }

    TNotifyEvent OnChange;  // before a change
    TNotifyEvent OnChanged; // after a change

public: // access
    // View of item Index; returns its start offset. Index in 0..Count-1.
    std::int32_t GetData(std::int32_t Index, TDataBlock& Data) const;
    [[nodiscard]] TDataBlock GetData(std::int32_t Index) const;
    [[nodiscard]] std::string_view View(std::int32_t Index) const;
    // Index in 0..Count.
    [[nodiscard]] std::int32_t GetOffset(std::int32_t Index) const;
    // Index in 0..Count, Value in 0..Size, and between the neighbouring
    // offsets so that the table stays non-decreasing.
    void SetOffset(std::int32_t Index, std::int32_t Value);
    // An owned copy of item Index.
    [[nodiscard]] virtual std::string CopyData(std::int32_t Index) const;

public: // editing
    // Index in 0..Count; refused silently when AllowOverlapping is False and
    // an equal item exists.
    virtual void Insert(std::int32_t Index, const TDataBlock& Data);
    // Returns Count - 1, also when the insert was refused.
    std::int32_t Add(const TDataBlock& Data);
    virtual void Delete(std::int32_t Index);
    virtual void Clear();
    // Insert at Index, then Delete at Index + 1; nothing when AllowOverlapping
    // is False and an equal item exists.
    void Replace(std::int32_t Index, const TDataBlock& Data);
    virtual void Exchange(std::int32_t Index1, std::int32_t Index2);
    // The item ends at NewIndex; never lost to the duplicate rule.
    virtual void Move(std::int32_t CurIndex, std::int32_t NewIndex);

    [[nodiscard]] virtual std::int32_t IndexOfData(const TDataBlock& Data) const;
    [[nodiscard]] bool HasOverlapping() const;
    // Keeps the first of each value; returns how many were deleted.
    virtual std::int32_t DeleteOverlapping();
    virtual std::int32_t DeleteEmpty();

    virtual void Sort(bool Ascending);
    void QuickSort(std::int32_t L, std::int32_t R, bool Ascending);
    // Unsigned byte comparison; a prefix sorts before the longer string.
    [[nodiscard]] static std::int32_t CompareData(const TDataBlock& A, const TDataBlock& B) noexcept;
    [[nodiscard]] std::int32_t CompareItems(std::int32_t Index1, std::int32_t Index2,
                                            bool Ascending) const;

public: // text
    // Text-mode text to bytes, decoding the binary notation when
    // BinaryOperation is True.
    [[nodiscard]] virtual std::string TextToData(std::string_view Text) const;
    virtual std::int32_t AddText(std::string_view Text);
    virtual void InsertText(std::int32_t Index, std::string_view Text);
    void PutText(std::int32_t Index, std::string_view Text);
    [[nodiscard]] virtual std::int32_t IndexOfText(std::string_view Text) const;
    // Index in -1..Count: -1 renders the list's stream image, Count all items
    // as one run.
    [[nodiscard]] std::string GetText(std::int32_t Index) const;
    // Index < 0 gives True; Index >= Count tests all items.
    [[nodiscard]] virtual bool IsBinary(std::int32_t Index) const;
    [[nodiscard]] virtual bool NeedsBinaryNotation(std::int32_t Index) const;

public: // notations; Following is the byte after the item (0 outside a list)
    [[nodiscard]] virtual std::string DataToText(const TDataBlock& Data, unsigned char Following = 0) const;
    [[nodiscard]] virtual std::string DataArrayToText(std::span<const TDataBlock> Data) const;
    [[nodiscard]] virtual std::string DataToCrystal(const TDataBlock& Data, unsigned char Following = 0) const;
    [[nodiscard]] virtual std::string DataArrayToCrystal(std::span<const TDataBlock> Data) const;
    [[nodiscard]] virtual std::string DumpToData(std::string_view Text) const;
    [[nodiscard]] virtual std::string DataToDump(const TDataBlock& Data, std::int32_t StartOffset,
                                                 unsigned char Following = 0) const;
    // The elements' bytes joined into one run, dumped once.
    [[nodiscard]] virtual std::string DataArrayToDump(std::span<const TDataBlock> Data,
                                                      std::int32_t StartOffset) const;
    [[nodiscard]] virtual std::string DataToBinary(const TDataBlock& Data, unsigned char Following = 0) const;
    [[nodiscard]] virtual std::string DataArrayToBinary(std::span<const TDataBlock> Data) const;

public: // files and streams; file names are UTF-8 paths, errors are std::system_error
    virtual std::int32_t AddFile(const std::string& FileName);
    virtual void InsertFile(std::int32_t Index, const std::string& FileName);
    virtual void ReplaceFile(std::int32_t Index, const std::string& FileName);
    virtual void SaveItemToFile(std::int32_t Index, const std::string& FileName) const;
    // The items back to back, nothing else.
    virtual void SaveDataToStream(std::ostream& Stream) const;
    virtual void SaveDataToFile(const std::string& FileName) const;
    // The "TDataList" format.
    virtual void SaveToStream(std::ostream& Stream) const;
    virtual void SaveToFile(const std::string& FileName) const;
    // Reads the "TDataList" format from the current position; a stream that
    // fails a check is ignored (the events still fire when it is long enough).
    virtual void LoadFromStream(std::istream& Stream);
    virtual void LoadFromFile(const std::string& FileName);
    // Replaces the contents by the whole stream cut into items. Ignored
    // unless DivCount is in -1..1024 and DivSize a multiple of 1024 in
    // 1024..262144.
    virtual void LoadDividedFromStream(std::istream& Stream, std::int32_t DivCount, std::int32_t DivSize);
    virtual void LoadDividedFromFile(const std::string& FileName, std::int32_t DivCount,
                                     std::int32_t DivSize);

public: // lists
    // Returns how many items were added.
    virtual std::int32_t AddList(const TDataList& List);
    // Deletes every item equal to an item of List; returns how many.
    virtual std::int32_t DeleteList(const TDataList& List);
    virtual std::int32_t AddListFile(const std::string& FileName);
    virtual std::int32_t DeleteListFile(const std::string& FileName);

protected: // notification hooks; fire the callbacks when set and the gate is open
    virtual void Change();
    virtual void Changed();

private:
    template <class> friend struct detail::ListOps;

    detail::ItemStore store_;
    bool allowOverlapping_ = true;
    bool binaryOperation_ = false;
    bool dataOption_ = false;
    bool gate_ = true;
    bool moving_ = false; // Move's copy is exempt from the duplicate rule
};

} // namespace peruka
