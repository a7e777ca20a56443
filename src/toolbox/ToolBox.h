// SPDX-License-Identifier: GPL-3.0-or-later
// The toolbox: byte-string search and replace-all, folder listing and file
// removal. Plain C++ and POSIX; no other folder of the project is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace peruka::toolbox {

// ---------------------------------------------------------------------------
// String search. Positions are 1-based; 0 means not found. Texts and patterns
// are Shift-JIS bytes: with caseSensitive false a-z and A-Z match each other
// where the pattern has a letter of its own, read from its start; the second
// byte of a double-byte character (0x53 of 百) is compared as it is, so 百
// never finds 不 (95 73). Matches that start on a second byte, or end on a
// first byte whose second byte follows, are the caller's to reject.

// Leftmost occurrence of pattern in text.
[[nodiscard]] std::ptrdiff_t FindForward(std::string_view pattern, std::string_view text,
                                         bool caseSensitive) noexcept;
// Rightmost occurrence of pattern in text.
[[nodiscard]] std::ptrdiff_t FindBackward(std::string_view pattern, std::string_view text,
                                          bool caseSensitive) noexcept;
// Leftmost occurrence starting at or after `from`, counted in the whole text.
[[nodiscard]] std::ptrdiff_t SearchForward(std::string_view pattern, std::string_view text,
                                           std::ptrdiff_t from, bool caseSensitive) noexcept;
// Rightmost occurrence starting at or before `at` (1 <= at <= size + 1).
[[nodiscard]] std::ptrdiff_t SearchBackward(std::string_view pattern, std::string_view text,
                                            std::ptrdiff_t at, bool caseSensitive) noexcept;
// Replaces every occurrence, left to right and without overlap, of pattern
// by replacement in text; a replacement is never searched again. Returns the
// number of replacements; text is unchanged when it is 0. Linear time.
std::ptrdiff_t ReplaceAllText(std::string& text, std::string_view pattern,
                              std::string_view replacement, bool caseSensitive);

// ---------------------------------------------------------------------------
// Folder listing.

// Attribute bits of a record.
inline constexpr std::uint32_t faReadOnly = 0x01;  // owner may not write
inline constexpr std::uint32_t faHidden = 0x02;    // name starts with "."
inline constexpr std::uint32_t faSysFile = 0x04;   // device, socket or fifo
inline constexpr std::uint32_t faVolumeID = 0x08;  // never set on Linux
inline constexpr std::uint32_t faDirectory = 0x10; // a real folder, not a link to one
inline constexpr std::uint32_t faArchive = 0x20;   // every entry that is no folder
inline constexpr std::uint32_t faAnyFile = 0x3F;

// SortFlags bits.
inline constexpr int sfReverse = 1;
inline constexpr int sfName = 2;
inline constexpr int sfSize = 4;
inline constexpr int sfTime = 8;
inline constexpr int sfFoldersFirst = 16;

// One listed entry. Entries are described as themselves: a symbolic link is
// a record of its own (never a folder), whatever it points to.
struct TSearchRec {
    std::int32_t Time = 0;    // last-write time, packed local date and time (DOS form)
    std::int64_t Size = 0;    // bytes
    std::uint32_t Attr = 0;   // fa... bits
    std::string Name;         // without its folder
    // Platform data.
    std::uint32_t Mode = 0;          // st_mode of lstat
    std::int64_t ModifyTimeNs = 0;   // last write, nanoseconds since the epoch
};

class TSearchRecs {
public:
    TSearchRecs();
    virtual ~TSearchRecs();
    TSearchRecs(const TSearchRecs&) = delete;
    TSearchRecs& operator=(const TSearchRecs&) = delete;

    // The folder and mask, e.g. "/home/u/Backup/*.*". The same text again
    // does nothing; an empty text or one that passes IsValidPath is taken
    // and the list rebuilt; any other text is ignored.
    void SetPath(const std::string& value);
    [[nodiscard]] const std::string& Path() const noexcept { return path_; }
    [[nodiscard]] const std::string& FullPath() const noexcept { return fullPath_; }

    // Folders are scanned with "*"; files with the mask, matched by fnmatch
    // (case-sensitive; "*.*" means every name, dots or not).
    virtual void Update();

    [[nodiscard]] int Count() const noexcept { return static_cast<int>(recs_.size()); }
    // Index errors raise std::out_of_range "%d is not within the valid range
    // of %d..%d" (index, 0, Count - 1).
    void GetRec(int index, TSearchRec& rec) const;
    [[nodiscard]] const TSearchRec& Rec(int index) const;
    void DeleteRec(int index);
    void Clear() noexcept;

    void SortRecs();
    void Reverse() noexcept;
    void FoldersFirst();

    std::uint32_t Attributes = faAnyFile;
    bool ShowDots = false;
    int SortFlags = sfName | sfFoldersFirst;

private:
    std::vector<TSearchRec> recs_;
    std::string path_;
    std::string fullPath_;
};

// Whether a path can be listed: made absolute, it lies in the root folder or
// its parent folder exists. Never raises.
[[nodiscard]] bool IsValidPath(const std::string& path) noexcept;

// ---------------------------------------------------------------------------
// File removal. The platform layer implements the service (the question
// naming how many items go, then the trash or permanent recursive deletion);
// tests put their own in its place.
class TFileRemovalService {
public:
    virtual ~TFileRemovalService() = default;
    // Removes every path (absolute; symbolic links as links, folders with
    // their contents). True only when the user agreed and all went.
    virtual bool RemovePaths(const std::vector<std::string>& paths, bool toTrash) = 0;
};

// The service RemoveFiles uses; nullptr (the default) makes it fail.
void SetFileRemovalService(TFileRemovalService* service) noexcept;
[[nodiscard]] TFileRemovalService* FileRemovalService() noexcept;

// names.size() when the service reports success, else 0 (also for an empty
// list, which never reaches the service).
int RemoveFiles(const std::vector<std::string>& names, bool toRecycleBin);
int RemoveFiles(TFileRemovalService& service, const std::vector<std::string>& names,
                bool toRecycleBin);

} // namespace peruka::toolbox
