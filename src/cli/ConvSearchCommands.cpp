// SPDX-License-Identifier: GPL-3.0-or-later
// find and replace: the Shift-JIS search over a file of any size.
#include "cli/ConvArguments.h"
#include "cli/ConvCommands.h"
#include "cli/ConvFind.h"
#include "cli/ConvIo.h"
#include "cli/ConvParallel.h"
#include "cli/ConvReplace.h"
#include "model/CodePage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace peruka::conv {
namespace {

// The longest pattern replace takes: twenty thousand double-byte
// characters, well within the pieces it searches.
constexpr std::size_t kLongestReplacePattern = 40000;

// Memory freed stays with the allocator until the process ends, rather
// than going back to the system a buffer at a time: each unmapping in a
// process that has run threads on other processors interrupts them (on
// virtual machines some 20 microseconds each), which after a search took a
// third of a millisecond on the last thread alone; the exit gives it all
// back at once.
void KeepFreedMemory() noexcept
{
#if defined(__GLIBC__)
    // The largest buffers taken from the heap instead of mapped apart (the
    // most glibc allows), and the heap's top never given back.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
}

// A pattern typed as text, in Shift-JIS. A character that Shift-JIS cannot
// hold would become '?' and the search would find question marks: it is
// refused, named. So are bytes that are no UTF-8.
std::string ShiftJisPattern(std::string_view utf8, const char* what = "pattern")
{
    std::u16string units;
    std::vector<std::size_t> from; // where each unit's character starts in utf8
    const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        const unsigned char b = p[i];
        const std::size_t length = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3
                                 : b >= 0xF0 && b < 0xF5              ? 4
                                                                      : 0;
        char32_t c = length == 1 ? b : length == 2 ? b & 0x1F : length == 3 ? b & 0x0F : b & 0x07;
        bool valid = length > 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (p[i + k] & 0xC0) == 0x80;
            c = c << 6 | (p[i + k] & 0x3F);
        }
        // Overlong forms, surrogates and what lies past U+10FFFF are no characters.
        constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
        if (!valid || c < kLeast[length] || (c >= 0xD800 && c < 0xE000) || c > 0x10FFFF)
            throw ConvError{std::string("the ") + what + " is not UTF-8 text (-x takes bytes)"};
        if (c >= 0x10000) {
            units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
            from.insert(from.end(), 2, i);
        } else {
            units.push_back(static_cast<char16_t>(c));
            from.push_back(i);
        }
        i += length;
    }
    const codepage::Unencodable bad = codepage::FirstUnencodable(units);
    if (bad.at != std::u16string::npos) {
        const std::size_t start = from[bad.at];
        const std::size_t end = bad.at + bad.units < from.size() ? from[bad.at + bad.units] : utf8.size();
        throw ConvError{"\"" + std::string(utf8.substr(start, end - start)) + "\" は Shift-JIS で表せません"};
    }
    return codepage::Utf8ToSjis(utf8);
}

} // namespace

int Find(int argc, char** argv)
{
    const Arguments args = Parse(argc, argv, 2, {"-i", "-x"}, {});
    if (args.positional.empty())
        throw Usage{"find needs a PATTERN"};
    std::string pattern;
    if (args.Has("-x")) {
        if (!ParseHexBytes(args.positional[0], pattern))
            throw Usage{"-x takes pairs of hexadecimal digits, not '" + args.positional[0] + "'"};
    } else {
        pattern = ShiftJisPattern(args.positional[0]);
    }
    if (pattern.empty())
        throw Usage{"the pattern is empty"};
    // Matches are written as they are found, the input read a piece at a
    // time: memory stays the same however large the input or the output.
    // A file of known size is searched in pieces on several threads.
    KeepFreedMemory();
    InputFile input(FileArgument(args, 1));
    OutputSink out;
    const bool matchCase = !args.Has("-i");
    const PieceSizes sizes = CommandPieceSizes();
    if (input.Size() > 0) {
        const std::int64_t count = FindInParallel(out, input, PieceSearch(pattern, matchCase), sizes);
        out.Flush();
        return count > 0 ? 0 : 1;
    }
    FindStream finder(pattern, matchCase);
    const std::unique_ptr<char[]> piece(new char[sizes.stream]);
    std::string lines;
    while (const std::size_t got = input.Read(piece.get(), sizes.stream)) {
        lines.clear();
        AppendOffsetLines(lines, finder.Feed(std::string_view(piece.get(), got)));
        out.Write(lines);
    }
    out.Flush();
    return finder.Count() > 0 ? 0 : 1;
}

namespace {

// Writes to standard output as it stands, without a buffer's copy: the
// pieces of a replace are large already. Small ones are gathered.
class DirectOutputSink final : public NotationSink {
public:
    void Write(std::string_view piece) override
    {
        if (piece.size() >= kSmall) {
            Flush();
            WriteOutput(piece);
        } else {
            gathered_.append(piece);
            if (gathered_.size() >= kSmall)
                Flush();
        }
    }
    void Flush()
    {
        WriteOutput(gathered_);
        gathered_.clear();
    }

private:
    static constexpr std::size_t kSmall = 1 << 16;
    std::string gathered_;
};

// The file that -o names, written whole or not at all: the output goes to
// a new file in the same folder, made standard output so that every write
// takes the tool's one output path, and that file takes the name only once
// it is all on the disk (renamed over it). Until then the named file stays
// as it was, and a failure removes the new one. A symbolic link is followed:
// the file it names is replaced and the link stays.
class AtomicTarget {
public:
    explicit AtomicTarget(const std::string& name)
    {
        path_ = name;
        struct stat st {};
        if (::lstat(name.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            char* real = ::realpath(name.c_str(), nullptr);
            if (real == nullptr)
                throw Error(name, errno);
            path_ = real;
            std::free(real);
        }
        if (::stat(path_.c_str(), &st) == 0) {
            if (!S_ISREG(st.st_mode))
                throw ConvError{name + ": not a regular file; nothing written"};
            mode_ = st.st_mode & 07777;
        } else if (errno == ENOENT) {
            const mode_t mask = ::umask(0);
            ::umask(mask);
            mode_ = 0666 & ~mask;
        } else {
            throw Error(name, errno);
        }
        const std::size_t slash = path_.rfind('/');
        folder_ = slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path_.substr(0, slash);
        const std::string base = slash == std::string::npos ? path_ : path_.substr(slash + 1);
        temporary_ = (slash == std::string::npos ? std::string() : path_.substr(0, slash + 1)) + "." + base
                   + ".peruka-XXXXXX";
        const int fd = ::mkostemp(temporary_.data(), O_CLOEXEC);
        if (fd < 0)
            throw Error(folder_, errno);
        made_ = true;
        if (fd != STDOUT_FILENO) {
            if (::dup2(fd, STDOUT_FILENO) < 0) {
                const int error = errno;
                ::close(fd);
                throw Error(name, error);
            }
            ::close(fd);
        }
    }
    ~AtomicTarget()
    {
        if (made_)
            ::unlink(temporary_.c_str());
    }
    AtomicTarget(const AtomicTarget&) = delete;
    AtomicTarget& operator=(const AtomicTarget&) = delete;

    // Everything written: on the disk, then under the name.
    void Commit()
    {
        if (::fchmod(STDOUT_FILENO, mode_) != 0 || ::fsync(STDOUT_FILENO) != 0)
            throw Error(path_, errno);
        if (::rename(temporary_.c_str(), path_.c_str()) != 0)
            throw Error(path_, errno);
        made_ = false;
        // The rename itself on the disk; a folder that cannot be synced
        // (some file systems refuse) still holds the new file.
        const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder >= 0) {
            ::fsync(folder);
            ::close(folder);
        }
    }

private:
    static ConvError Error(const std::string& name, int error)
    {
        return ConvError{name + ": " + std::strerror(error) + "; nothing written"};
    }

    std::string path_;
    std::string folder_;
    std::string temporary_;
    mode_t mode_ = 0644;
    bool made_ = false;
};

std::string ReplaceOperand(const Arguments& args, std::size_t index, const char* what)
{
    std::string bytes;
    if (args.Has("-x")) {
        if (!ParseHexBytes(args.positional[index], bytes))
            throw Usage{"-x takes pairs of hexadecimal digits, not '" + args.positional[index] + "'"};
    } else {
        bytes = ShiftJisPattern(args.positional[index], what);
    }
    return bytes;
}

} // namespace

int Replace(int argc, char** argv)
{
    const Arguments args = Parse(argc, argv, 2, {"-i", "-x", "-c", "--count"}, {"-o"});
    if (args.positional.size() < 2)
        throw Usage{"replace needs a PATTERN and a REPLACEMENT"};
    const std::string pattern = ReplaceOperand(args, 0, "pattern");
    const std::string replacement = ReplaceOperand(args, 1, "replacement");
    if (pattern.empty())
        throw Usage{"the pattern is empty"};
    // Matches are found by whole pieces at a time and need bytes after the
    // piece as long as the pattern: a pattern no piece can hold is refused.
    if (pattern.size() > kLongestReplacePattern)
        throw Usage{"the pattern is longer than " + std::to_string(kLongestReplacePattern) + " bytes"};
    const std::string file = FileArgument(args, 2);
    const std::optional<std::string> target = args.Value("-o");
    const bool matchCase = !args.Has("-i");
    const bool count = args.Has("-c") || args.Has("--count") || target.has_value();
    // Errors from here on are of the input or the output: exit status 1,
    // and nothing left where the output belongs.
    try {
        KeepFreedMemory();
        InputFile input(file, false);
        std::optional<AtomicTarget> atomic;
        if (target)
            atomic.emplace(*target);
        DirectOutputSink out;
        std::int64_t replaced = 0;
        const PieceSizes sizes = CommandPieceSizes();
        if (input.Size() > 0) {
            replaced = ReplaceInParallel(out, input, PieceSearch(pattern, matchCase), Replacer(pattern, replacement),
                                         matchCase, sizes);
        } else {
            ReplaceStream replace(pattern, replacement, matchCase);
            const std::unique_ptr<char[]> piece(new char[sizes.stream]);
            while (const std::size_t got = input.Read(piece.get(), sizes.stream))
                replace.Feed(std::string_view(piece.get(), got), out);
            replace.Finish(out);
            replaced = replace.Count();
        }
        out.Flush();
        if (atomic)
            atomic->Commit();
        if (count)
            std::fprintf(stderr, "%lld replaced\n", static_cast<long long>(replaced));
        return 0;
    } catch (const ConvError& e) {
        if (!target)
            CutBackOutput();
        std::fprintf(stderr, "peruka-conv: %s\n", e.message.c_str());
    } catch (const std::exception& e) {
        if (!target)
            CutBackOutput();
        std::fprintf(stderr, "peruka-conv: %s\n", e.what());
    }
    return 1;
}

} // namespace peruka::conv
