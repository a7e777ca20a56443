// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/Param.h"

#include "editor/FileError.h"
#include "model/CodePage.h"
#include "model/Mbcs.h"
#include "platform/AtomicFile.h"
#include "platform/HomeFolder.h"

#include <QFile>

#include <cerrno>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace peruka {
namespace {

// Holds a settings file in memory as a list of "name=value" lines and gives typed access to them.
// LoadSettings fills in the path and reads the lines, SaveSettings writes them all back, and the
// Read and Write methods in between find their line through IndexOfName. The byte 0x1A alone
// stands for an empty value, and at the front of a longer one it marks escapes that keep line
// breaks out of a line. BringIntoRange repairs numbers after loading, and SetAside renames the
// file out of the way.
constexpr char kEmptyValue = '\x1A';

using K = TParameterKey::Type;
using O = TParameterKey::Outside;

// The settings file name in the home folder, whatever the executable is called.
constexpr const char* kSettingsFileName = "peruka.ini";

// Lines are kept in Shift_JIS, while the exception texts are UTF-8.
[[nodiscard]] std::string Utf8(std::string_view sjis)
{
    return codepage::SjisToUtf8(sjis);
}

// On an empty list, Line(0) reports the range as 0..-1.
[[noreturn]] void ThrowRange(int index, int low, int high)
{
    throw std::out_of_range(std::to_string(index) + " is not within the valid range of "
                            + std::to_string(low) + ".." + std::to_string(high));
}

// Letters a-z compare without case; the two bytes of a double-byte
// character compare exactly, so that a trail byte in the letter range does
// not fold.
[[nodiscard]] bool SameName(std::string_view a, std::string_view b) noexcept
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto x = static_cast<unsigned char>(a[i]);
        auto y = static_cast<unsigned char>(b[i]);
        const bool lead = (x >= 0x81 && x <= 0x9F) || (x >= 0xE0 && x <= 0xFC);
        // The bytes 83 41 and 83 61 therefore differ, while "TabSize" and "TABSIZE" are the same
        // name. A lead byte at the very end has no partner and is compared as a single byte.
        if (lead && i + 1 < a.size()) {
            if (x != y || a[i + 1] != b[i + 1])
                return false;
            ++i;
            continue;
        }
        if (x >= 'a' && x <= 'z')
            x = static_cast<unsigned char>(x - 0x20);
        if (y >= 'a' && y <= 'z')
            y = static_cast<unsigned char>(y - 0x20);
        if (x != y)
            return false;
    }
    return true;
}

// The platform's path of a byte path, for the layer's calls.
[[nodiscard]] QString PlatformPath(const std::string& path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Renames from to to unless to exists. Where the file system cannot say
// so in one step, a check before the rename has to do.
[[nodiscard]] int RenameNoReplace(const char* from, const char* to)
{
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL comes from a file system without this flag and ENOSYS from a kernel without the call.
    // Every other error, EEXIST among them, is the real answer and goes back to the caller.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    struct stat st {};
    // lstat does not follow links, so a symbolic link whose target is gone still counts as an
    // existing name.
    if (::lstat(to, &st) == 0)
        return EEXIST;
    return ::rename(from, to) == 0 ? 0 : errno;
}

[[nodiscard]] std::string RunningExecutable()
{
    std::string path(PATH_MAX, '\0');
    const ssize_t len = ::readlink("/proc/self/exe", path.data(), path.size());
    if (len <= 0)
        return {};
    // readlink writes no terminating zero; the length it returns is the only end mark.
    path.resize(static_cast<std::size_t>(len));
    return path;
}

} // namespace

// Makes a value fit on one line; UnescapeLine is the inverse. The value a, LF, b becomes 1A a 1A n
// b, while an ordinary value is stored as it is.
std::string EscapeLine(std::string_view value)
{
    // A value that itself starts with 0x1A has to be escaped too, or UnescapeLine would take it
    // for an escaped one. Further in, the byte does no harm, as only the front is looked at.
    const bool plain = value.find_first_of("\r\n") == std::string_view::npos
        && (value.empty() || value.front() != kEmptyValue);
    if (plain)
        return std::string(value);
    std::string line;
    line.reserve(value.size() + 8);
    line += kEmptyValue;
    for (const char c : value) {
        switch (c) {
        case '\r': line.append({kEmptyValue, 'r'}); break;
        case '\n': line.append({kEmptyValue, 'n'}); break;
        case kEmptyValue: line.append({kEmptyValue, 'z'}); break;
        default: line += c; break;
        }
    }
    return line;
}

std::string UnescapeLine(std::string_view line)
{
    // Without the mark at the front nothing is decoded, so an 0x1A further in stays an ordinary
    // byte.
    if (line.size() < 2 || line.front() != kEmptyValue)
        return std::string(line);
    std::string value;
    value.reserve(line.size());
    for (std::size_t i = 1; i < line.size(); ++i) {
        const char c = line[i];
        const char next = i + 1 < line.size() ? line[i + 1] : '\0';
        // An 0x1A followed by anything else, or by nothing, is kept as it stands.
        if (c == kEmptyValue && (next == 'r' || next == 'n' || next == 'z')) {
            value += next == 'r' ? '\r' : next == 'n' ? '\n' : kEmptyValue;
            ++i;
            continue;
        }
        value += c;
    }
    return value;
}

std::string CutOnCharacter(std::string_view s, std::size_t most)
{
    std::string_view cut = s.substr(0, std::min(most, s.size()));
    // Cut inside a character, its lead byte now stands alone at the end, as
    // does a lead byte whose partner was missing from the start; either is
    // left out. The byte before such a lone lead byte is a whole character
    // or a single byte, so one step is all it takes.
    if (!cut.empty()) {
        const auto last = static_cast<std::int64_t>(cut.size()) - 1;
        // The byte's value alone does not decide: many second bytes lie in the lead range too, and
        // kind 2 tells them apart. Cutting 41 83 41 to two bytes leaves 41 83, whose 83 is a lone
        // lead byte, so the result is 41.
        if (IsLeadByte(static_cast<unsigned char>(cut.back())) && MbcsByteKind(cut, last) != 2)
            cut.remove_suffix(1);
    }
    return std::string(cut);
}

// One table serves two uses: WriteFirstRunSettings writes the entries in this order, and
// BringIntoRange takes the limits and fallback values from it. The values are UTF-8 here and are
// converted when the first-run lines are written.
const std::vector<TParameterKey>& ParameterKeys()
{
    // The ranges are the settings dialog's. The window state is a code, the
    // print options a set of three bits; the division count and size have
    // always gone back to their first-run values outside their ranges, as
    // their command-line switches do.
    static const std::vector<TParameterKey> keys{
        {key::WindowState, K::Integer, "0", O::FirstRun, 0, 2},
        {key::ClientWidth, K::Integer, "693"},
        {key::ClientHeight, K::Integer, "446"},
        {key::FontName, K::String, "ＭＳ ゴシック"},
        {key::FontSize, K::Integer, "12"},
        {key::FontStyle, K::FontStyle, "[]"},
        // The system window-text colour code 0x80000008.
        {key::FontColor, K::Integer, "-2147483640"},
        {key::WordWrap, K::Boolean, "True"},
        {key::BinaryOperation, K::Boolean, "False"},
        {key::BCount, K::Integer, "0", O::FirstRun, -1, 1024},
        {key::BSize, K::Integer, "16", O::FirstRun, 1, 256},
        {key::TabSize, K::Integer, "4", O::Clamp, 0, 32},
        {key::DefaultExt, K::Boolean, "True"},
        {key::MBackupFile, K::Boolean, "True"},
        {key::MatchCase, K::Boolean, "True"},
        {key::Indent, K::Boolean, "True"},
        {key::EOption, K::Boolean, "False"},
        {key::FOption, K::Boolean, "False"},
        {key::FindStr, K::String, ""},
        {key::FindOption, K::Boolean, "True"},
        {key::OpenFile, K::String, ""},
        {key::SaveFile, K::String, ""},
        {key::LastBIndex, K::Integer, "0"},
        {key::LastViewTop, K::Integer, "1"},
        {key::LastSel, K::Integer, "0"},
        {key::LineNumber, K::Integer, "0", O::Clamp, -8, 8},
        {key::Partition, K::Integer, "1", O::Clamp, 1, 256},
        {key::PartitionGap, K::Integer, "32", O::Clamp, 0, 1024},
        {key::PILeftMargin, K::Integer, "76", O::Clamp, 0, 300},
        {key::PIRightMargin, K::Integer, "76", O::Clamp, 0, 300},
        {key::PIBottomMargin, K::Integer, "92", O::Clamp, 0, 300},
        {key::PITopMargin, K::Integer, "76", O::Clamp, 0, 300},
        {key::PrintOption, K::Integer, "7", O::FirstRun, 0, 7},
        // The shown bytes coloured by class (dump, binary and text modes).
        {key::ByteColors, K::Boolean, "True"},
    };
    return keys;
}

// The line contains no "=", so IndexOfName passes over it.
const std::string& ParameterHeader()
{
    static const std::string header =
        codepage::Utf8ToSjis("ペルカ環境設定ファイル --- このファイルは、編集しないで下さい。");
    return header;
}

TParameter::TParameter() = default;
TParameter::~TParameter() = default;

// Empty when either part is missing; LoadLines and SaveSettings then do nothing, and SetAside
// fails.
std::string TParameter::FullName() const
{
    if (dir_.empty() || fileName_.empty())
        return {};
    return dir_.back() == '/' ? dir_ + fileName_ : dir_ + "/" + fileName_;
}

// A number outside 3..18 is ignored and the earlier one stays.
void TParameter::SetDigit(int digit) noexcept
{
    if (digit >= 3 && digit <= 18)
        digit_ = digit;
}

// Only parts still empty are filled in, so a folder or file name set beforehand decides which file
// is read.
void TParameter::LoadSettings()
{
    if (exeName_.empty())
        exeName_ = RunningExecutable();
    if (dir_.empty())
        dir_ = QFile::encodeName(platform::HomeFolder()).toStdString();
    if (fileName_.empty())
        fileName_ = kSettingsFileName;
    LoadLines();
}

void TParameter::LoadLines()
{
    const std::string full = FullName();
    if (full.empty())
        return;
    // Only a regular file is a settings file: a fifo would block the start
    // for good and a device might never end.
    platform::THomeFile file = platform::OpenHomeFile(PlatformPath(full));
    // A missing file is no error, and the lines in memory stay as they were. Anything else that
    // cannot be opened throws.
    if (file.Status() == platform::THomeFile::State::Missing)
        return;
    if (file.Status() != platform::THomeFile::State::Open)
        throw EFOpenError(platform::HomeFileProblem(PlatformPath(full), file).toStdString());
    std::string bytes;
    if (!file.ReadAll(bytes))
        throw EFOpenError("ファイル " + full + " は開けません");

    std::vector<std::string> lines;
    std::size_t start = 0;
    const std::size_t n = bytes.size();
    // CR LF, a lone CR and a lone LF each end one line: a CR LF b LF LF c gives "a", "b", "" and
    // "c".
    for (std::size_t i = 0; i < n; ++i) {
        const char c = bytes[i];
        if (c != '\r' && c != '\n')
            continue;
        lines.emplace_back(bytes, start, i - start);
        if (c == '\r' && i + 1 < n && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    // The rest after the last break is a line only if it has bytes, so a file that ends in a break
    // gets no extra empty line.
    if (start < n)
        lines.emplace_back(bytes, start, n - start);
    // Replaced only when the whole file has been read and split; an exception further up leaves
    // the earlier lines in place.
    lines_ = std::move(lines);
}

void TParameter::SaveSettings()
{
    const std::string full = FullName();
    if (full.empty())
        return;
    std::string bytes;
    std::size_t size = 0;
    for (const std::string& line : lines_)
        size += line.size() + 2;
    bytes.reserve(size);
    for (const std::string& line : lines_) {
        // Every line is written with CR LF, whichever break it was read with.
        bytes += line;
        bytes += "\r\n";
    }
    if (!platform::WriteHomeFile(PlatformPath(full), bytes))
        throw EFCreateError("ファイル " + full + " を作成できません");
}

// The stamp is local time to the second. If the time cannot be converted, the stamp is empty and
// the name ends at the dash.
std::string TParameter::AsideName(std::time_t when) const
{
    std::tm local {};
    char stamp[32] = "";
    if (::localtime_r(&when, &local) != nullptr)
        (void)std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return FullName() + ".broken-" + stamp;
}

std::string TParameter::SetAside(std::string* errorText) const
{
    const std::string full = FullName();
    const std::string first = AsideName(std::time(nullptr));
    // This is the error reported when there is no path and the loop never runs.
    int error = ENOENT;
    if (!full.empty()) {
        // Two calls within one second would meet on the same name, so a taken name is followed by
        // "-2", "-3" and so on up to "-100". Only EEXIST leads to another try; any other error
        // would come back for each name.
        for (int n = 1; n <= 100; ++n) {
            const std::string name = n == 1 ? first : first + "-" + std::to_string(n);
            error = RenameNoReplace(full.c_str(), name.c_str());
            if (error == 0)
                return name;
            if (error != EEXIST)
                break;
        }
    }
    if (errorText != nullptr)
        *errorText = "ファイル " + full + " を " + first + " に移せません（"
            + platform::ReasonText(error).toStdString() + "）";
    // An empty result means the file was not moved; the text names the first name tried, even if
    // later ones failed too.
    return {};
}

int TParameter::Count() const noexcept
{
    return static_cast<int>(lines_.size());
}

// The reference points into the list, so adding, inserting or deleting a line can invalidate it.
const std::string& TParameter::Line(int index) const
{
    if (index < 0 || index >= Count())
        ThrowRange(index, 0, Count() - 1);
    return lines_[static_cast<std::size_t>(index)];
}

int TParameter::AddLine(std::string text)
{
    lines_.push_back(std::move(text));
    return Count() - 1;
}

void TParameter::InsertLine(int index, std::string text)
{
    // An index equal to Count() is allowed here and appends.
    if (index < 0 || index > Count())
        ThrowRange(index, 0, Count());
    lines_.insert(lines_.begin() + index, std::move(text));
}

void TParameter::DeleteLine(int index)
{
    if (index < 0 || index >= Count())
        ThrowRange(index, 0, Count() - 1);
    lines_.erase(lines_.begin() + index);
}

void TParameter::ClearLines() noexcept
{
    lines_.clear();
}

// The first matching line wins. A later duplicate is neither read nor changed by the Write
// methods, and lines without "=" are skipped.
std::ptrdiff_t TParameter::IndexOfName(std::string_view name) const noexcept
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string_view line(lines_[i]);
        // "=" is 0x3D, below the second bytes of Shift_JIS, which start at 0x40, so a search by
        // bytes does not hit half a character.
        const std::size_t eq = line.find('=');
        if (eq != std::string_view::npos && SameName(line.substr(0, eq), name))
            return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
}

std::string TParameter::ReadString(TKeyName name) const
{
    const std::ptrdiff_t i = IndexOfName(name.Text());
    std::string_view value;
    if (i >= 0) {
        const std::string& line = lines_[static_cast<std::size_t>(i)];
        // Cut at the first "=", so the value may contain more of them.
        value = std::string_view(line).substr(line.find('=') + 1);
    }
    // A missing name and a bare "name=" both end here; a value saved as empty has its mark and is
    // returned as "" below.
    if (value.empty())
        throw EValueName("Name '" + Utf8(name.Text()) + "' is not found in parameters.");
    if (value.size() == 1 && value[0] == kEmptyValue)
        return {};
    return UnescapeLine(value);
}

// The spelling must match exactly: "true" or "1" throws.
bool TParameter::ReadBool(TKeyName name) const
{
    const std::string value = ReadString(name);
    if (value == "True")
        return true;
    if (value == "False")
        return false;
    throw EValueName("Value of " + Utf8(name.Text()) + " '" + Utf8(value) + "' is not Boolean Type.");
}

int TParameter::ReadInteger(TKeyName name) const
{
    const std::string value = ReadString(name);
    // A leading "+" is accepted as the run-time library does; from_chars
    // does not take it.
    const char* first = value.data();
    const char* last = value.data() + value.size();
    // "+5" reads as 5, while "+" and "+-5" keep their plus and are refused below.
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    int result = 0;
    const auto [end, ec] = std::from_chars(first, last, result, 10);
    // Trailing text as in "12px" leaves end before last, and a number too large for int sets ec. A
    // value saved as empty also throws EConvertError, unlike a missing name, which throws
    // EValueName.
    if (value.empty() || ec != std::errc() || end != last)
        throw EConvertError("'" + Utf8(value) + "' は整数ではありません");
    return result;
}

// Each style name is searched for anywhere in the value, so "[]" or unknown text gives no styles
// instead of an error. A missing name still throws.
TFontStyles TParameter::ReadFontStyle(TKeyName name) const
{
    const std::string value = ReadString(name);
    TFontStyles styles;
    if (value.find("fsBold") != std::string::npos)
        styles.Include(TFontStyle::fsBold);
    if (value.find("fsItalic") != std::string::npos)
        styles.Include(TFontStyle::fsItalic);
    if (value.find("fsUnderline") != std::string::npos)
        styles.Include(TFontStyle::fsUnderline);
    if (value.find("fsStrikeOut") != std::string::npos)
        styles.Include(TFontStyle::fsStrikeOut);
    return styles;
}

void TParameter::WriteString(TKeyName name, std::string_view value)
{
    std::string line;
    line.reserve(name.Text().size() + 1 + value.size());
    line.append(name.Text());
    line += '=';
    // A bare "name=" would read back as a missing name, hence the mark.
    if (value.empty())
        line += kEmptyValue;
    else
        line += EscapeLine(value);
    // A known name is replaced where it stands, which keeps the order of the file but takes the
    // caller's spelling of the name; a new name goes to the end.
    const std::ptrdiff_t i = IndexOfName(name.Text());
    if (i >= 0)
        lines_[static_cast<std::size_t>(i)] = std::move(line);
    else
        lines_.push_back(std::move(line));
}

void TParameter::WriteBool(TKeyName name, bool value)
{
    WriteString(name, value ? "True" : "False");
}

void TParameter::WriteInteger(TKeyName name, int value)
{
    WriteString(name, std::to_string(value));
}

void TParameter::WriteFontStyle(TKeyName name, TFontStyles styles)
{
    std::string text = "[";
    auto add = [&](TFontStyle style, const char* styleName) {
        if (!styles.Contains(style))
            return;
        // More than the opening bracket means a style came before: bold and italic give
        // "[fsBold,fsItalic]".
        if (text.size() > 1)
            text += ',';
        text += styleName;
    };
    add(TFontStyle::fsBold, "fsBold");
    add(TFontStyle::fsItalic, "fsItalic");
    add(TFontStyle::fsUnderline, "fsUnderline");
    add(TFontStyle::fsStrikeOut, "fsStrikeOut");
    text += ']';
    WriteString(name, text);
}

// Returns the names whose values were changed, in table order. The change is made in memory only;
// SaveSettings has to follow to keep it.
std::vector<std::string_view> TParameter::BringIntoRange(bool replaceUnreadable)
{
    std::vector<std::string_view> replaced;
    for (const TParameterKey& key : ParameterKeys()) {
        if (key.WhenOutside == O::None)
            continue;
        const std::ptrdiff_t i = IndexOfName(key.Name.Text());
        if (i < 0)
            continue;
        const std::string& line = lines_[static_cast<std::size_t>(i)];
        const std::string_view raw = std::string_view(line).substr(line.find('=') + 1);
        // Empty values are left alone. The check also keeps ReadInteger from throwing EValueName
        // for a bare "name=", which the handler below does not catch.
        if (raw.empty() || (raw.size() == 1 && raw[0] == kEmptyValue))
            continue;
        std::string value;
        try {
            const int number = ReadInteger(key.Name);
            if (number >= key.Lowest && number <= key.Highest)
                continue;
            // TabSize 40 is clamped to 32, whereas BSize 300 goes back to its first-run 16 and not
            // to the limit of 256.
            value = key.WhenOutside == O::Clamp ? std::to_string(number < key.Lowest ? key.Lowest : key.Highest)
                                                 : std::string(key.FirstRunValue);
        } catch (const EConvertError&) {
            // Numbers too large for int arrive here as well, so even a clamped key then gets its
            // first-run value, not its nearest limit.
            if (!replaceUnreadable)
                continue;
            // Used without conversion to Shift_JIS, since the keys with a range have plain ASCII
            // numbers as values.
            value = std::string(key.FirstRunValue);
        }
        // The line keeps the name as the file spells it.
        lines_[static_cast<std::size_t>(i)] = line.substr(0, line.find('=') + 1) + value;
        replaced.push_back(key.Name.Text());
    }
    return replaced;
}

void TParameter::WriteFirstRunSettings()
{
    // The header is appended whatever the list holds, so it comes first only if the list was empty
    // before.
    AddLine(ParameterHeader());
    for (const TParameterKey& key : ParameterKeys())
        WriteString(key.Name, codepage::Utf8ToSjis(key.FirstRunValue));
}

} // namespace peruka
