// SPDX-License-Identifier: GPL-3.0-or-later
// Folder listing and file removal on POSIX.
#include "toolbox/ToolBox.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <ctime>
#include <stdexcept>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace peruka::toolbox {
namespace {

[[noreturn]] void ThrowRange(int index, int count)
{
    throw std::out_of_range(std::to_string(index) + " is not within the valid range of 0.."
                            + std::to_string(count - 1));
}

// Makes a path absolute against the working folder and removes ".", ".."
// and doubled separators by text alone; symbolic links are not resolved, so
// "link/.." is the folder holding the link, as a user reads it. A trailing
// separator is kept: "/a/b/" names the folder's entries with an empty mask.
[[nodiscard]] std::string ExpandFileName(const std::string& path)
{
    if (path.empty())
        return {};
    std::string full;
    if (path[0] != '/') {
        std::string cwd(PATH_MAX, '\0');
        if (::getcwd(cwd.data(), cwd.size()) == nullptr)
            return {};
        cwd.resize(std::char_traits<char>::length(cwd.c_str()));
        full = cwd + "/" + path;
    } else {
        full = path;
    }
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i <= full.size()) {
        const std::size_t slash = std::min(full.find('/', i), full.size());
        const std::string part = full.substr(i, slash - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = slash + 1;
    }
    std::string out;
    for (const std::string& part : parts)
        out += "/" + part;
    if (out.empty() || full.back() == '/')
        out += "/";
    return out;
}

// Local time in the packed form of the old directory entries: bits 25-31
// year - 1980, 21-24 month, 16-20 day, 11-15 hour, 5-10 minute, 0-4 seconds / 2.
[[nodiscard]] std::int32_t PackedTime(std::time_t t) noexcept
{
    std::tm tm{};
    if (::localtime_r(&t, &tm) == nullptr || tm.tm_year < 80)
        return 0;
    const std::uint32_t year = static_cast<std::uint32_t>(std::min(tm.tm_year - 80, 127));
    const std::uint32_t packed = (year << 25) | (static_cast<std::uint32_t>(tm.tm_mon + 1) << 21)
        | (static_cast<std::uint32_t>(tm.tm_mday) << 16) | (static_cast<std::uint32_t>(tm.tm_hour) << 11)
        | (static_cast<std::uint32_t>(tm.tm_min) << 5) | (static_cast<std::uint32_t>(tm.tm_sec / 2));
    return static_cast<std::int32_t>(packed);
}

[[nodiscard]] bool Describe(int dirFd, const char* name, TSearchRec& rec) noexcept
{
    struct stat st {};
    if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    std::uint32_t attr = 0;
    if (S_ISDIR(st.st_mode))
        attr |= faDirectory;
    else
        attr |= faArchive;
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        attr |= faSysFile;
    if ((st.st_mode & S_IWUSR) == 0)
        attr |= faReadOnly;
    if (name[0] == '.' && std::char_traits<char>::compare(name, ".", 2) != 0
        && std::char_traits<char>::compare(name, "..", 3) != 0)
        attr |= faHidden;
    rec.Time = PackedTime(st.st_mtim.tv_sec);
    rec.Size = static_cast<std::int64_t>(st.st_size);
    rec.Attr = attr;
    rec.Mode = static_cast<std::uint32_t>(st.st_mode);
    rec.ModifyTimeNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    return true;
}

enum class ScanFor { Folders, Files };

// Every entry of `folder` whose name matches `mask` and whose hidden, system
// and folder bits are allowed by `allowed`, in the order readdir gives them.
void Scan(const std::string& folder, const std::string& mask, ScanFor what, std::uint32_t allowed,
          bool showDots, std::vector<TSearchRec>& out)
{
    DIR* dir = ::opendir(folder.empty() ? "/" : folder.c_str());
    if (dir == nullptr)
        return;
    const int fd = ::dirfd(dir);
    // Every name matches "*.*", with or without a dot, as users know it.
    const bool everything = mask == "*" || mask == "*.*";
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        const std::string_view nameView(name);
        const bool dots = nameView == "." || nameView == "..";
        if (!everything && ::fnmatch(mask.c_str(), name, 0) != 0)
            continue;
        TSearchRec rec;
        if (!Describe(fd, name, rec))
            continue;
        const bool isFolder = (rec.Attr & faDirectory) != 0;
        if ((what == ScanFor::Folders) != isFolder)
            continue;
        if (dots && !showDots)
            continue;
        if ((rec.Attr & (faHidden | faSysFile | faDirectory) & ~allowed) != 0)
            continue;
        rec.Name = name;
        out.push_back(std::move(rec));
    }
    ::closedir(dir);
}

// The platform's file-name order: letters compared without case.
[[nodiscard]] int CompareNames(const std::string& a, const std::string& b) noexcept
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 0x20);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 0x20);
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

TFileRemovalService* g_removal = nullptr;

} // namespace

bool IsValidPath(const std::string& path) noexcept
{
    try {
        const std::string full = ExpandFileName(path);
        if (full.empty() || full[0] != '/')
            return false;
        const std::size_t k = full.rfind('/');
        if (k == 0)
            return true; // in the root folder
        const std::string parent = full.substr(0, k);
        struct stat st {};
        if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            return false;
        // The drive probe: a folder on a mount that has gone away fails here.
        struct statvfs vfs {};
        return ::statvfs(parent.c_str(), &vfs) == 0;
    } catch (...) {
        return false;
    }
}

TSearchRecs::TSearchRecs() = default;

TSearchRecs::~TSearchRecs()
{
    Clear();
}

void TSearchRecs::SetPath(const std::string& value)
{
    if (value == path_)
        return;
    if (!value.empty() && !IsValidPath(value))
        return;
    path_ = value;
    fullPath_ = ExpandFileName(value);
    Update();
}

void TSearchRecs::Update()
{
    Clear();
    if (fullPath_.empty())
        return;
    const std::size_t slash = fullPath_.rfind('/');
    const std::string folder = fullPath_.substr(0, slash + 1);
    const std::string mask = fullPath_.substr(slash + 1);
    Scan(folder, "*", ScanFor::Folders, Attributes, ShowDots, recs_);
    if (!mask.empty())
        Scan(folder, mask, ScanFor::Files, Attributes, ShowDots, recs_);
    SortRecs();
    recs_.shrink_to_fit();
}

void TSearchRecs::GetRec(int index, TSearchRec& rec) const
{
    rec = Rec(index);
}

const TSearchRec& TSearchRecs::Rec(int index) const
{
    if (index < 0 || index >= Count())
        ThrowRange(index, Count());
    return recs_[static_cast<std::size_t>(index)];
}

void TSearchRecs::DeleteRec(int index)
{
    if (index < 0 || index >= Count())
        ThrowRange(index, Count());
    recs_.erase(recs_.begin() + index);
}

void TSearchRecs::Clear() noexcept
{
    recs_.clear();
}

void TSearchRecs::SortRecs()
{
    if (Count() <= 1 || (SortFlags & (sfName | sfSize | sfTime)) == 0)
        return;
    // Stable, so that equal keys keep the folder's own order and a listing
    // does not reorder itself from one update to the next.
    if (SortFlags & sfName) {
        std::stable_sort(recs_.begin(), recs_.end(), [](const TSearchRec& a, const TSearchRec& b) {
            return CompareNames(a.Name, b.Name) < 0;
        });
    } else if (SortFlags & sfSize) {
        std::stable_sort(recs_.begin(), recs_.end(),
                         [](const TSearchRec& a, const TSearchRec& b) { return a.Size < b.Size; });
    } else {
        // The exact time rather than the packed local one: the same order,
        // but without its two-second steps and the hour that daylight saving
        // time repeats.
        std::stable_sort(recs_.begin(), recs_.end(), [](const TSearchRec& a, const TSearchRec& b) {
            return a.ModifyTimeNs < b.ModifyTimeNs;
        });
    }
    if (SortFlags & sfReverse)
        Reverse();
    if (SortFlags & sfFoldersFirst)
        FoldersFirst();
}

void TSearchRecs::Reverse() noexcept
{
    std::reverse(recs_.begin(), recs_.end());
}

void TSearchRecs::FoldersFirst()
{
    std::stable_partition(recs_.begin(), recs_.end(),
                          [](const TSearchRec& r) { return (r.Attr & faDirectory) != 0; });
}

void SetFileRemovalService(TFileRemovalService* service) noexcept
{
    g_removal = service;
}

TFileRemovalService* FileRemovalService() noexcept
{
    return g_removal;
}

int RemoveFiles(const std::vector<std::string>& names, bool toRecycleBin)
{
    if (names.empty() || g_removal == nullptr)
        return 0;
    return RemoveFiles(*g_removal, names, toRecycleBin);
}

int RemoveFiles(TFileRemovalService& service, const std::vector<std::string>& names, bool toRecycleBin)
{
    if (names.empty())
        return 0;
    return service.RemovePaths(names, toRecycleBin) ? static_cast<int>(names.size()) : 0;
}

} // namespace peruka::toolbox
