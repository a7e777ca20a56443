// SPDX-License-Identifier: GPL-3.0-or-later
// Names as bytes: the escape mapping gives every byte string back exactly,
// decodes valid UTF-8 as UTF-8, and shows a part that is no UTF-8 as Shift-JIS.
#include "platform/Path.h"
#include "support/CasePrinter.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace peruka::platform;

namespace {

// Checks the mapping between file name bytes and QString three ways: a table of chosen sequences,
// the whole range of valid characters, and random bytes. A byte b that does not decode becomes the
// single unit 0xDC00 + b, so 0x83 turns into 0xDC83, and PathBytes turns it back. U16 spells out
// such lone surrogates, which a string literal can't hold, and Hex makes byte strings readable in
// failures. DisplayPath is the one direction that loses information.
QString U16(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t u : units)
        s += QChar(u);
    return s;
}

std::string Hex(const std::string& bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned, because a negative char shifted right would index before the digits; 0xE6 gives 14
    // and 6, hence "E6 ".
    for (unsigned char b : bytes) {
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
        out += ' ';
    }
    return out;
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    QString path;
    // GoogleTest finds this by argument lookup and prints the case with it when a test fails.
    friend void PrintTo(const DecodeCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("bytes", Hex(c.bytes))("path", c.path);
    }
};

// A broken sequence gives one unit for each of its bytes, so E6 97 becomes DCE6 DC97. "a\xFF" "b"
// is split because the hex escape would otherwise take in the b as a digit.
const DecodeCase kDecodes[] = {
    {"Ascii", "memo.txt", QStringLiteral("memo.txt")},
    {"ShiftJisPair", "name_\x83\x65.txt", QStringLiteral("name_") + U16({0xDC83}) + QStringLiteral("e.txt")},
    {"LoneFF", "a\xFF" "b", U16({'a', 0xDCFF, 'b'})},
    {"Japanese", "日本語.txt", QStringLiteral("日本語.txt")},
    {"FourByteCharacter", "\xF0\x9F\x98\x80", QString::fromUcs4(U"\U0001F600", 1)},
    {"TruncatedAtEnd", "\xE6\x97", U16({0xDCE6, 0xDC97})},
    {"TruncatedBeforeAscii", "\xE6\x97/x", U16({0xDCE6, 0xDC97, '/', 'x'})},
    {"StrayContinuation", "\x80\xBF", U16({0xDC80, 0xDCBF})},
    {"OverlongSlash", "\xC0\xAF", U16({0xDCC0, 0xDCAF})},
    {"OverlongThreeBytes", "\xE0\x80\xAF", U16({0xDCE0, 0xDC80, 0xDCAF})},
    {"EncodedSurrogate", "\xED\xB2\x83", U16({0xDCED, 0xDCB2, 0xDC83})},
    {"BeyondUnicode", "\xF4\x90\x80\x80", U16({0xDCF4, 0xDC90, 0xDC80, 0xDC80})},
    {"F5NeverLeads", "\xF5\x80", U16({0xDCF5, 0xDC80})},
    {"ValidAfterInvalid", "\x83日", U16({0xDC83}) + QStringLiteral("日")},
};

class PathDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(PathDecode, DecodesAndComesBackAsTheSameBytes)
{
    EXPECT_EQ(PathFromBytes(GetParam().bytes), GetParam().path);
    // Compared as hex, so a failure shows the bytes and not unreadable text.
    EXPECT_EQ(Hex(PathBytes(GetParam().path)), Hex(GetParam().bytes));
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Names, PathDecode, ::testing::ValuesIn(kDecodes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Path, EveryValidCharacterDecodesAsUtf8AndEncodesBack)
{
    for (char32_t code = 1; code <= 0x10FFFF; ++code) {
        // Surrogates are not characters and have no valid UTF-8 form.
        if (code >= 0xD800 && code <= 0xDFFF)
            continue;
        const QString expected = QString::fromUcs4(&code, 1);
        const std::string bytes = expected.toStdString();
        const QString path = PathFromBytes(bytes);
        // ASSERT stops at the first wrong character instead of reporting up to a million.
        ASSERT_EQ(path, expected) << "U+" << std::hex << static_cast<unsigned>(code);
        ASSERT_EQ(PathBytes(path), bytes) << "U+" << std::hex << static_cast<unsigned>(code);
    }
}

TEST(Path, RandomBytesComeBackExactly)
{
    // Mostly high bytes and UTF-8 lead and continuation bytes, so that
    // valid and broken sequences mix.
    std::mt19937 random(20240611);
    // Length 0 puts the empty name among the samples.
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> any(0, 255);
    std::uniform_int_distribution<int> high(0x80, 0xFF);
    std::uniform_int_distribution<int> pick(0, 3);
    for (int round = 0; round < 200000; ++round) {
        std::string bytes;
        // One byte in four is drawn from the full range, half of which is ASCII, so about one in
        // eight is ASCII and the rest are high.
        for (int n = length(random); n > 0; --n)
            bytes += static_cast<char>(pick(random) == 0 ? any(random) : high(random));
        const QString path = PathFromBytes(bytes);
        ASSERT_EQ(Hex(PathBytes(path)), Hex(bytes));
    }
}

TEST(Path, EscapesSurviveJoiningAtAsciiAsNamesAreBuilt)
{
    // A folder, "/" and a leaf decoded apart are the name decoded whole.
    const std::string folder = "/tmp/\xE6\x97", leaf = "\xA5\x83\x65.txt";
    // E6 97 and A5 would form one character if they touched; the slash keeps them apart, so both
    // sides escape them alike.
    EXPECT_EQ(PathFromBytes(folder) + u'/' + PathFromBytes(leaf), PathFromBytes(folder + '/' + leaf));
    EXPECT_EQ(PathBytes(PathFromBytes(folder) + u'/' + PathFromBytes(leaf)), folder + '/' + leaf);
}

TEST(Path, DisplayReadsPartsThatAreNoUtf8AsShiftJis)
{
    EXPECT_EQ(DisplayPath(PathFromBytes("/x/name_\x83\x65.txt")), QStringLiteral("/x/name_テ.txt"));
    // Each part on its own: a UTF-8 folder above a Shift-JIS name, and the
    // other way round.
    EXPECT_EQ(DisplayPath(PathFromBytes("/\xE6\x97\xA5/\x83\x65\x83\x58\x83\x67.txt")), QStringLiteral("/日/テスト.txt"));
    EXPECT_EQ(DisplayPath(PathFromBytes("\x93\xfa/\xE6\x97\xA5")), QStringLiteral("日/日"));
    // Neither: what Shift-JIS has no character for shows as U+FFFD.
    EXPECT_EQ(DisplayPath(PathFromBytes("\xFF\xFE")), QStringLiteral("\uFFFD\uFFFD"));
    EXPECT_EQ(DisplayPath(PathFromBytes("a\x83/")), QStringLiteral("a\uFFFD/"));
    const QString valid = QStringLiteral("日本語 ") + QString::fromUcs4(U"\U0001F600", 1);
    EXPECT_EQ(DisplayPath(valid), valid);
    // A lone surrogate that is no escape is not shown either.
    EXPECT_EQ(DisplayPath(U16({'a', 0xD800})), QStringLiteral("a\uFFFD"));
}

TEST(Path, SurrogatesThatAreNoEscapeEncodeAsReplacementCharacters)
{
    // EF BF BD is U+FFFD in UTF-8; such a unit has no byte to go back to.
    EXPECT_EQ(PathBytes(U16({'a', 0xD800, 'b'})), "a\xEF\xBF\xBD" "b");
    // One below the first escape, 0xDC80: byte 0x7F is ASCII and decodes as itself, so it needs no
    // escape.
    EXPECT_EQ(PathBytes(U16({0xDC7F})), "\xEF\xBF\xBD");
}

} // namespace
