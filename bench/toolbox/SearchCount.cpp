// SPDX-License-Identifier: GPL-3.0-or-later
// A whole-process counterpart of `grep -c -F` for the search benchmark
// (bench/search_ratio.sh):
//
//   bench_toolbox_SearchCount [-i] PATTERN FILE   prints the number of
//       non-overlapping occurrences of PATTERN, as replace-all finds them
//   bench_toolbox_SearchCount --make-data FILE MB
//       writes MB megabytes of random Japanese text in Shift-JIS (hiragana,
//       katakana, kanji of the first level, some ASCII, CR LF every line)
//       and the patterns FILE.p4 and FILE.p16 cut from it at character
//       boundaries
#include "toolbox/ToolBox.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int MakeData(const char* path, long megabytes)
{
    std::mt19937 rng(4150);
    const std::size_t size = static_cast<std::size_t>(megabytes) << 20;
    std::string text;
    text.reserve(size + 64);
    std::string line;
    std::size_t lineStart = 0;
    std::string p4, p16;
    while (text.size() < size) {
        const unsigned kind = rng() % 100;
        if (kind < 55) { // hiragana 0x829F-0x82F1
            text += '\x82';
            text += static_cast<char>(0x9F + rng() % 0x53);
        } else if (kind < 70) { // katakana 0x8340-0x8396, without 0x837F
            unsigned t = 0x40 + rng() % 0x56;
            if (t >= 0x7F)
                ++t;
            text += '\x83';
            text += static_cast<char>(t);
        } else if (kind < 92) { // kanji of the first level 0x889F-0x9872
            const unsigned lead = 0x89 + rng() % 15;
            unsigned t = 0x40 + rng() % 0xBC;
            if (t >= 0x7F)
                ++t;
            text += static_cast<char>(lead);
            text += static_cast<char>(t);
        } else if (kind < 97) {
            text += static_cast<char>('a' + rng() % 26);
        } else {
            text += "\x81\x42"; // 。
        }
        if (text.size() - lineStart >= 78) {
            text += "\r\n";
            lineStart = text.size();
            // Patterns from the middle of the data, whole characters only.
            if (p16.empty() && text.size() > size / 2) {
                std::size_t at = text.size();
                text += "\x82\xb1\x82\xea\x82\xcd\x83\x65\x83\x58\x83\x67\x95\xb6\x8f\x91"; // これはテスト文書
                p4 = text.substr(at, 4);
                p16 = text.substr(at, 16);
                text += "\r\n";
                lineStart = text.size();
            }
        }
    }
    std::ofstream(path, std::ios::binary) << text;
    std::ofstream(std::string(path) + ".p4", std::ios::binary) << p4;
    std::ofstream(std::string(path) + ".p16", std::ios::binary) << p16;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--make-data") == 0)
        return MakeData(argv[2], std::atol(argv[3]));
    int arg = 1;
    bool caseSensitive = true;
    if (arg < argc && std::strcmp(argv[arg], "-i") == 0) {
        caseSensitive = false;
        ++arg;
    }
    if (argc - arg != 2) {
        std::fprintf(stderr, "usage: %s [-i] PATTERN FILE | --make-data FILE MB\n", argv[0]);
        return 2;
    }
    const std::string_view pattern(argv[arg]);
    const int fd = ::open(argv[arg + 1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::perror(argv[arg + 1]);
        return 2;
    }
    // One mapping, filled in one go: cheaper than reading into a buffer or
    // taking a page fault per 4 KB.
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    const char* data = "";
    if (size > 0) {
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
        if (map == MAP_FAILED) {
            std::perror("mmap");
            return 2;
        }
        data = static_cast<const char*>(map);
    }
    const std::string_view text(data, size);
    long count = 0;
    for (std::ptrdiff_t from = 1;;) {
        const std::ptrdiff_t hit = peruka::toolbox::SearchForward(pattern, text, from, caseSensitive);
        if (hit == 0)
            break;
        ++count;
        from = hit + static_cast<std::ptrdiff_t>(pattern.size());
    }
    std::printf("%ld\n", count);
    return 0;
}
