// SPDX-License-Identifier: GPL-3.0-or-later
// Large files for the tests of documents read from their file: sparse ones
// of any size that take no room, opened in a window as Open does, and a
// comparison that never puts a whole file in its message.
#pragma once

#include "editor/Frame.h"
#include "support/QtTempFolder.h"

#include <gtest/gtest.h>

#include <QString>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace peruka::testing {

// Offsets in a sparse file and the bytes written there.
using TSparseMarks = std::vector<std::pair<std::int64_t, std::string>>;

// Makes `path` a file of `size` bytes: a hole, with `marks` written into it.
inline void WriteSparse(const QString& path, std::int64_t size, const TSparseMarks& marks)
{
    const int fd = ::open(test::Native(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << std::strerror(errno);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    for (const auto& [at, bytes] : marks)
        EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), at), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
}

// The file made `document`, read from the file (loaded in part).
inline void LoadWindowed(TDocument& document, const QString& path)
{
    document.Load(path);
    document.SetFileName(path);
    ASSERT_TRUE(document.Windowed());
}

// The sparse file made the window's document under its name, its first
// block shown: loaded in part when it is larger than the store.
inline QString OpenSparse(TFrameForm& form, const QString& path, std::int64_t size, const TSparseMarks& marks)
{
    WriteSparse(path, size, marks);
    form.LoadFileData(path);
    form.Document1.SetFileName(path);
    form.CheckBinaryData();
    form.ShowBlock(0);
    form.UpdateStatus();
    return path;
}

// Two byte strings the same, or where they first differ (never the whole
// of a large file in the message).
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected)
{
    if (actual == expected)
        return ::testing::AssertionSuccess();
    std::size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    return ::testing::AssertionFailure() << "sizes " << actual.size() << " and " << expected.size()
                                         << ", first difference at " << at;
}

} // namespace peruka::testing
