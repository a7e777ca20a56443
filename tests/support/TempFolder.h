// SPDX-License-Identifier: GPL-3.0-or-later
// A folder of its own for one test: made fresh under the system's temporary
// folder, removed with everything in it afterwards. Files go in and come out
// as exact bytes. Plain C++ (std::filesystem), so the model and tool tests
// use it without Qt; tests/support/QtTempFolder.h adds Qt paths.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <dirent.h>
#include <stdlib.h>

namespace peruka::test {

// Writes exactly these bytes to path, replacing what was there. A file that
// cannot be written fails the current test.
inline void PutFile(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        ADD_FAILURE() << "cannot write " << path;
}

// The bytes of the file at path; empty when there is no such file.
inline std::string GetFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder as the file system holds them (bytes), sorted; none
// for a folder that cannot be read.
inline std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(folder.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                names.push_back(name);
        }
        ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
}

class TempFolder {
public:
    // "<temp>/peruka-<tag>-XXXXXX", a new name each time.
    explicit TempFolder(std::string_view tag = "test")
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / ("peruka-" + std::string(tag) + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            ADD_FAILURE() << "cannot make a temporary folder from " << pattern << ": " << std::strerror(errno);
        else
            root_ = pattern;
    }

    // Removes the folder even where a test took rights away from a folder in
    // it: owner rights come back on every folder before a second try.
    ~TempFolder()
    {
        if (root_.empty())
            return;
        std::error_code error;
        std::filesystem::remove_all(root_, error);
        if (!error)
            return;
        namespace fs = std::filesystem;
        fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, error);
        for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::error_code ignored;
            if (it->is_directory(ignored) && !it->is_symlink(ignored))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(root_, error);
    }

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // False when the folder could not be made (the test has already failed).
    [[nodiscard]] bool Valid() const { return !root_.empty(); }
    [[nodiscard]] const std::filesystem::path& Root() const { return root_; }

    // The path for a name in the folder; the name may hold '/' for a file in
    // a sub-folder. Nothing is made.
    [[nodiscard]] std::filesystem::path Path(std::string_view name) const { return root_ / name; }
    [[nodiscard]] std::string File(std::string_view name) const { return Path(name).string(); }

    void Put(std::string_view name, std::string_view bytes) const { PutFile(Path(name), bytes); }
    [[nodiscard]] std::string Get(std::string_view name) const { return GetFile(Path(name)); }

private:
    std::filesystem::path root_;
};

// A fixture whose every test has a fresh folder, `folder`.
class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.Valid()); }

    [[nodiscard]] std::filesystem::path Path(std::string_view name) const { return folder.Path(name); }
    void Put(std::string_view name, std::string_view bytes) const { folder.Put(name, bytes); }
    [[nodiscard]] std::string Get(std::string_view name) const { return folder.Get(name); }

    TempFolder folder;
};

} // namespace peruka::test
