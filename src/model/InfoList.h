// SPDX-License-Identifier: GPL-3.0-or-later
// TInfoList: the block store, the document model of the editor. It holds the
// bytes of the open file divided into blocks, one tag string per block, and
// turns any block into editor text in one of the four notations (text 0,
// crystal 1, dump 2, binary 3) and edited text (text and dump) back into bytes.
#pragma once

#include "model/DataList.h"
#include "model/ItemStore.h"
#include "model/Notation.h"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace peruka {

// One block passed into or out of the store. From GetBlock, Data views the
// store's buffer (valid until the next change); operations that take a block
// copy its bytes. Equality of blocks compares the bytes only.
struct TInfoBlock {
    const char* Data = nullptr;
    std::int32_t Size = 0;
    std::string Tag;

    TInfoBlock() = default;
    TInfoBlock(const char* data, std::int32_t size, std::string tag = {})
        : Data(data), Size(size), Tag(std::move(tag))
    {
    }
    // Throws ERangeError ("Illegal data size %d") above 2^31 - 1 bytes.
    TInfoBlock(std::string_view bytes, std::string tag = {});
    TInfoBlock(const std::string& bytes, std::string tag = {})
        : TInfoBlock(std::string_view(bytes), std::move(tag))
    {
    }
    // A zero-terminated string, without its terminator; nullptr is no data.
    TInfoBlock(const char* text, std::string tag = {})
        : TInfoBlock(text != nullptr ? std::string_view(text) : std::string_view(), std::move(tag))
    {
    }

    [[nodiscard]] std::string_view View() const noexcept
    {
        return Data != nullptr && Size > 0 ? std::string_view(Data, static_cast<std::size_t>(Size))
                                           : std::string_view();
    }
};

// A block that owns its bytes (CopyBlock).
struct TInfoBlockCopy {
    std::string Data;
    std::string Tag;

    [[nodiscard]] TInfoBlock Block() const { return TInfoBlock(std::string_view(Data), Tag); }
};

class TInfoList {
public:
    using TNotifyEvent = std::function<void(TInfoList& Sender)>;

    TInfoList();
    virtual ~TInfoList();
    TInfoList(const TInfoList&) = delete;
    TInfoList& operator=(const TInfoList&) = delete;
    TInfoList(TInfoList&&) = delete;
    TInfoList& operator=(TInfoList&&) = delete;

    // Copies blocks, offsets, tags, AllowOverlapping and BinaryOperation (not
    // DataOption, BlockOption or TagStr). Assigning a store to itself changes
    // nothing.
    virtual void Assign(const TInfoList& Source);

public: // state
    [[nodiscard]] std::int32_t Count() const noexcept { return store_.Count(); }
    [[nodiscard]] std::int32_t Size() const noexcept { return store_.Size(); }
    // All blocks back to back (Size bytes): the file. Two zero bytes follow
    // at Memory().data()[Size()]. Valid until the next change.
    [[nodiscard]] std::string_view Memory() const noexcept { return store_.Memory(); }
    // One item per block; read only, so that tag i always belongs to block i.
    [[nodiscard]] const TDataList& Tags() const noexcept { return tags_; }

    [[nodiscard]] bool AllowOverlapping() const noexcept { return allowOverlapping_; }
    // Setting False deletes the later copies of equal blocks with their tags.
    void SetAllowOverlapping(bool Value);
    [[nodiscard]] bool BinaryOperation() const noexcept { return binaryOperation_; }
    void SetBinaryOperation(bool Value) noexcept { binaryOperation_ = Value; }
    [[nodiscard]] bool DataOption() const noexcept { return dataOption_; }
    void SetDataOption(bool Value) noexcept { dataOption_ = Value; }
    // Dump addresses start at the block's offset in the file instead of 0.
    [[nodiscard]] bool BlockOption() const noexcept { return blockOption_; }
    void SetBlockOption(bool Value) noexcept { blockOption_ = Value; }
    // Where the store's first byte stands in the file (a store that holds a
    // run of a larger file's blocks); dump addresses with BlockOption count
    // from it. Not copied by Assign.
    [[nodiscard]] std::int64_t BaseOffset() const noexcept { return baseOffset_; }
    void SetBaseOffset(std::int64_t Value) noexcept { baseOffset_ = Value; }
    // Free text for the owner (the main window keeps the file name here).
    [[nodiscard]] const std::string& TagStr() const noexcept { return tagStr_; }
    void SetTagStr(std::string Value) { tagStr_ = std::move(Value); }
    [[nodiscard]] bool EventsGate() const noexcept { return gate_; }
    void SetEventsGate(bool Value) noexcept { gate_ = Value; }

    TNotifyEvent OnChange;  // before a change
    TNotifyEvent OnChanged; // after a change

public: // the editor's operations
    // Index in -1..Count: -1 renders the store's stream image, Count all of
    // Memory as one block, any other Index block Index.
    [[nodiscard]] std::string GetText(std::int32_t Index) const;
    [[nodiscard]] std::string GetCrystalText(std::int32_t Index) const;
    // Without the CR LF of the last line; an empty block gives its address
    // and seven spaces. With BlockOption the addresses are file offsets.
    [[nodiscard]] std::string GetDumpText(std::int32_t Index) const;
    [[nodiscard]] std::string GetBinaryText(std::int32_t Index) const;
    // The rendering of block Index in `mode`: one of the four above.
    [[nodiscard]] std::string GetModeText(std::int32_t Index, TMode mode) const;
    // Commits of edited text into block Index (0..Count-1); the tag becomes empty.
    void PutText(std::int32_t Index, std::string_view Text);
    void PutDump(std::int32_t Index, std::string_view Text);
    // Index < 0 gives True; Index >= Count tests all blocks.
    [[nodiscard]] virtual bool IsBinary(std::int32_t Index) const;
    [[nodiscard]] virtual bool NeedsBinaryNotation(std::int32_t Index) const;

public: // access
    // View of block Index with Tag = Tags.GetText(Index) (binary notation
    // for a tag holding binary bytes). Index in 0..Count-1.
    void GetBlock(std::int32_t Index, TInfoBlock& Block) const;
    [[nodiscard]] TInfoBlock GetBlock(std::int32_t Index) const;
    [[nodiscard]] std::string_view View(std::int32_t Index) const;
    // The tag's stored bytes.
    [[nodiscard]] std::string_view TagView(std::int32_t Index) const;
    [[nodiscard]] std::int32_t GetOffset(std::int32_t Index) const;
    void SetOffset(std::int32_t Index, std::int32_t Value);
    void SetTag(std::int32_t Index, std::string_view Tag);
    // Owned copy of the bytes and the stored tag.
    [[nodiscard]] virtual TInfoBlockCopy CopyBlock(std::int32_t Index) const;

public: // editing
    virtual void Insert(std::int32_t Index, const TInfoBlock& Block);
    std::int32_t Add(const TInfoBlock& Block);
    virtual void Delete(std::int32_t Index);
    virtual void Clear();
    // With AllowOverlapping False and equal bytes already stored: when they
    // are block Index itself only the tag is set, otherwise nothing.
    void Replace(std::int32_t Index, const TInfoBlock& Block);
    virtual void Exchange(std::int32_t Index1, std::int32_t Index2);
    virtual void Move(std::int32_t CurIndex, std::int32_t NewIndex);

    [[nodiscard]] virtual std::int32_t IndexOfBlock(const TInfoBlock& Block) const;
    [[nodiscard]] virtual std::int32_t IndexOfText(std::string_view Text) const;
    [[nodiscard]] bool HasOverlapping() const;
    virtual std::int32_t DeleteOverlapping();
    virtual std::int32_t DeleteEmpty();

    virtual void Sort(bool Ascending);
    void QuickSort(std::int32_t L, std::int32_t R, bool Ascending);
    [[nodiscard]] static std::int32_t CompareBlocks(const TInfoBlock& A, const TInfoBlock& B) noexcept;
    [[nodiscard]] std::int32_t CompareItems(std::int32_t Index1, std::int32_t Index2,
                                            bool Ascending) const;

    virtual std::int32_t AddText(std::string_view Text, std::string_view Tag);
    virtual void InsertText(std::int32_t Index, std::string_view Text, std::string_view Tag);

public: // notations; Following is the byte after the block (0 outside a store)
    [[nodiscard]] virtual std::string TextToBlock(std::string_view Text) const;
    [[nodiscard]] virtual std::string BlockToText(const TInfoBlock& Block, unsigned char Following = 0) const;
    [[nodiscard]] virtual std::string BlockArrayToText(std::span<const TInfoBlock> Blocks) const;
    [[nodiscard]] virtual std::string BlockToCrystal(const TInfoBlock& Block, unsigned char Following = 0) const;
    [[nodiscard]] virtual std::string BlockArrayToCrystal(std::span<const TInfoBlock> Blocks) const;
    [[nodiscard]] virtual std::string DumpToBlock(std::string_view Text) const;
    [[nodiscard]] virtual std::string BlockToDump(const TInfoBlock& Block, std::int64_t StartOffset,
                                                  unsigned char Following = 0) const;
    [[nodiscard]] virtual std::string BlockArrayToDump(std::span<const TInfoBlock> Blocks,
                                                       std::int32_t StartOffset) const;
    [[nodiscard]] virtual std::string BlockToBinary(const TInfoBlock& Block, unsigned char Following = 0) const;
    [[nodiscard]] virtual std::string BlockArrayToBinary(std::span<const TInfoBlock> Blocks) const;

public: // files and streams; file names are UTF-8 paths, errors are std::system_error
    virtual std::int32_t AddFile(const std::string& FileName, std::string_view Tag);
    virtual void InsertFile(std::int32_t Index, const std::string& FileName, std::string_view Tag);
    virtual void ReplaceFile(std::int32_t Index, const std::string& FileName, std::string_view Tag);
    virtual void SaveBlockToFile(std::int32_t Index, const std::string& FileName) const;
    // Memory[0..Size): the file's bytes.
    virtual void SaveDataToStream(std::ostream& Stream) const;
    virtual void SaveDataToFile(const std::string& FileName) const;
    // The "TInfoList" format.
    virtual void SaveToStream(std::ostream& Stream) const;
    virtual void SaveToFile(const std::string& FileName) const;
    virtual void LoadFromStream(std::istream& Stream);
    virtual void LoadFromFile(const std::string& FileName);
    // The division rule; block k gets the tag k in decimal. Ignored unless
    // DivCount is in -1..1024 and DivSize a multiple of 1024 in 1024..262144.
    virtual void LoadDividedFromStream(std::istream& Stream, std::int32_t DivCount, std::int32_t DivSize);
    virtual void LoadDividedFromFile(const std::string& FileName, std::int32_t DivCount,
                                     std::int32_t DivSize);

public: // lists
    virtual std::int32_t AddList(const TInfoList& List);
    virtual std::int32_t DeleteList(const TInfoList& List);
    virtual std::int32_t AddListFile(const std::string& FileName);
    virtual std::int32_t DeleteListFile(const std::string& FileName);

protected: // notification hooks
    virtual void Change();
    virtual void Changed();

private:
    template <class> friend struct detail::ListOps;

    // The six parts of the "TInfoList" image, rendered by Get...Text(-1).
    [[nodiscard]] std::vector<std::string> StreamImageParts() const;

    detail::ItemStore store_;
    TDataList tags_;
    bool allowOverlapping_ = true;
    bool binaryOperation_ = false;
    bool dataOption_ = false;
    bool blockOption_ = false;
    std::int64_t baseOffset_ = 0;
    bool gate_ = true;
    bool moving_ = false; // Move's copy is exempt from the duplicate rule
    std::string tagStr_;
};

} // namespace peruka
