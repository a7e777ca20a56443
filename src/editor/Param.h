// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store: the program's settings as Name=Value lines kept in
// file order, read from and written to the settings file (peruka.ini in the
// program's home folder).
//
// Values are Shift-JIS byte strings. Names are matched without regard to the
// case of the letters a-z; the first matching line wins. An empty value is
// stored as the single byte 0x1A because an empty value cannot stand in the
// file. Writes change memory only; SaveSettings writes the file.
//
// A value can never add a line to the file. A value that holds a CR or an LF
// (or begins with 0x1A) is stored as 0x1A followed by the value with each
// CR, LF and 0x1A written as 0x1A 'r', 0x1A 'n' and 0x1A 'z'; none of the
// three bytes is ever the second byte of a double-byte character, and a
// value of the old files never begins with 0x1A unless it is the lone 0x1A
// of the empty value. The find history file stores its entries the same way.
#pragma once

#include "editor/ParamKeys.h"

#include <cstddef>
#include <ctime>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace peruka {

// A missing key, an empty value or a Boolean key holding something else than
// "True" or "False". The message is UTF-8.
class EValueName : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ReadInteger of a value that is not a signed 32-bit decimal integer:
// "'%s' は整数ではありません".
class EConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

enum class TFontStyle : unsigned char { fsBold, fsItalic, fsUnderline, fsStrikeOut };

// A set of TFontStyle.
class TFontStyles {
public:
    constexpr TFontStyles() noexcept = default;
    constexpr TFontStyles(std::initializer_list<TFontStyle> styles) noexcept
    {
        for (TFontStyle s : styles)
            Include(s);
    }
    [[nodiscard]] constexpr bool Contains(TFontStyle s) const noexcept { return (bits_ & Bit(s)) != 0; }
    constexpr void Include(TFontStyle s) noexcept { bits_ = static_cast<unsigned char>(bits_ | Bit(s)); }
    constexpr void Exclude(TFontStyle s) noexcept { bits_ = static_cast<unsigned char>(bits_ & ~Bit(s)); }
    [[nodiscard]] constexpr bool Empty() const noexcept { return bits_ == 0; }
    friend constexpr bool operator==(TFontStyles, TFontStyles) noexcept = default;

private:
    static constexpr unsigned char Bit(TFontStyle s) noexcept
    {
        return static_cast<unsigned char>(1u << static_cast<unsigned>(s));
    }
    unsigned char bits_ = 0;
};

// One row of the key table: every settings key in the order in which a first
// run writes it, with its type and first-run value. The value is the
// program's own text in UTF-8; WriteFirstRunSettings stores it in Shift-JIS
// (an empty value as 0x1A).
//
// An integer key may have a range, the one the settings dialog allows, which
// a value read from the file is brought into (TParameter::BringIntoRange):
// Clamp takes the nearest bound for a value outside it, FirstRun the
// first-run value, for keys whose values are codes rather than amounts or
// whose readers have always taken the first-run value for one outside.
struct TParameterKey {
    enum class Type { Integer, Boolean, String, FontStyle };
    enum class Outside { None, Clamp, FirstRun };
    TKeyName Name;
    Type KeyType;
    std::string_view FirstRunValue;
    Outside WhenOutside = Outside::None;
    int Lowest = 0;
    int Highest = 0;
};

// A value or history entry as one line of a file (see above): the value
// itself when it holds no CR or LF and does not begin with 0x1A, else its
// escaped form. The empty string stays empty.
[[nodiscard]] std::string EscapeLine(std::string_view value);
// The value a line stands for: the inverse of EscapeLine. A line that does
// not begin with 0x1A, or is the lone 0x1A, is itself; in an escaped line an
// 0x1A followed by anything else than r, n or z is kept as it is.
[[nodiscard]] std::string UnescapeLine(std::string_view line);

// The first `most` bytes of s or fewer, ending on a character boundary: a
// double-byte character that the cut would split is left out whole, and a
// lead byte standing alone at the end (its partner lost before) is dropped,
// so that the string never ends in half a character.
[[nodiscard]] std::string CutOnCharacter(std::string_view s, std::size_t most = std::string_view::npos);

// The whole key table, in file order.
[[nodiscard]] const std::vector<TParameterKey>& ParameterKeys();

// The settings file's first line, Shift-JIS:
// "ペルカ環境設定ファイル --- このファイルは、編集しないで下さい。"
[[nodiscard]] const std::string& ParameterHeader();

class TParameter {
public:
    TParameter();
    virtual ~TParameter();
    TParameter(const TParameter&) = delete;
    TParameter& operator=(const TParameter&) = delete;

    // --- where the file lives. Paths are platform paths (UTF-8 bytes).
    [[nodiscard]] const std::string& Dir() const noexcept { return dir_; }
    void SetDir(std::string dir) { dir_ = std::move(dir); }
    [[nodiscard]] const std::string& FileName() const noexcept { return fileName_; }
    void SetFileName(std::string name) { fileName_ = std::move(name); }
    [[nodiscard]] const std::string& ExeName() const noexcept { return exeName_; }
    void SetExeName(std::string name) { exeName_ = std::move(name); }
    // Dir, a "/" unless Dir ends with one, and FileName; empty when either is.
    [[nodiscard]] std::string FullName() const;

    // Kept for the component's published interface; the program does not
    // use it. Default 15; a write outside 3..18 is ignored.
    [[nodiscard]] int Digit() const noexcept { return digit_; }
    void SetDigit(int digit) noexcept;

    // --- the file.
    // Fills in what is empty: ExeName the running executable, Dir the
    // program's home folder, FileName "peruka.ini"; then LoadLines.
    virtual void LoadSettings();
    // Replaces the lines by the file's lines when a file FullName exists;
    // else keeps them. Lines may end with CR LF, CR or LF; every other byte
    // is kept as it is. Something of that name that is no regular file (a
    // FIFO, a folder, a device) is not opened for good and raises
    // EFOpenError naming it, as does a file that cannot be read; the lines
    // are kept then too.
    virtual void LoadLines();
    // Writes every line ended by CR LF to FullName (nothing when FullName is
    // empty), atomically and private to the user (0600): on failure the old
    // file stays and EFCreateError is raised.
    virtual void SaveSettings();
    // Puts the file FullName aside, renamed FullName + ".broken-YYYYMMDD-
    // HHMMSS" (local time; "-2", "-3", ... after it when that name is
    // taken), never deleting it. Returns the new name, or an empty string
    // with the reason in *errorText (UTF-8) when it could not be renamed.
    [[nodiscard]] std::string SetAside(std::string* errorText = nullptr) const;
    // The name SetAside gives first for the time `when`.
    [[nodiscard]] std::string AsideName(std::time_t when) const;

    // --- raw lines (the start-up sequence adds the header with AddLine).
    [[nodiscard]] virtual int Count() const noexcept;
    [[nodiscard]] const std::string& Line(int index) const;
    virtual int AddLine(std::string text);
    // Index errors raise std::out_of_range "%d is not within the valid range
    // of %d..%d" and change nothing.
    virtual void InsertLine(int index, std::string text);
    virtual void DeleteLine(int index);
    virtual void ClearLines() noexcept;

    // --- typed readers: exceptions as above, messages in UTF-8. A key is
    // one of the constants of ParamKeys.h (key::FindStr), never a literal.
    [[nodiscard]] std::string ReadString(TKeyName name) const;
    [[nodiscard]] bool ReadBool(TKeyName name) const;
    [[nodiscard]] int ReadInteger(TKeyName name) const;
    [[nodiscard]] TFontStyles ReadFontStyle(TKeyName name) const;

    // --- typed writers: an existing key's line is rewritten in place, a new
    // key is appended.
    void WriteString(TKeyName name, std::string_view value);
    void WriteBool(TKeyName name, bool value);
    void WriteInteger(TKeyName name, int value);
    void WriteFontStyle(TKeyName name, TFontStyles styles);

    // Brings the value of every key that has a range (ParameterKeys) into
    // it, once, where the settings are read, so that everything reading a
    // key later (the window, printing, the preview, the settings dialog)
    // gets the same value: an integer outside the range is replaced as its
    // key says. With `replaceUnreadable`, a value that is no integer at all
    // becomes the key's first-run value as well; without, it is left as it
    // is for its reader to name. A missing or empty key stays as it is.
    // Returns the names of the keys whose values were replaced.
    std::vector<std::string_view> BringIntoRange(bool replaceUnreadable);

    // Header and every key of ParameterKeys() with its first-run value, after
    // the lines already there (the start-up sequence calls it on an empty
    // store).
    void WriteFirstRunSettings();

private:
    [[nodiscard]] std::ptrdiff_t IndexOfName(std::string_view name) const noexcept;

    std::vector<std::string> lines_;
    std::string dir_;
    std::string fileName_;
    std::string exeName_;
    int digit_ = 15;
};

} // namespace peruka
