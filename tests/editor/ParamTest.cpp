// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store: lines, lookups, typed values, the file and its
// failures. Every test works in a folder of its own.
#include "editor/Param.h"

#include "editor/FileError.h"
#include "platform/AtomicFile.h"
#include "support/CasePrinter.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <type_traits>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace peruka {
namespace {

// The store's rules hold for any name, not only the program's keys.
TKeyName Named(std::string_view name)
{
    // The way from a string to a key for names that have no constant, such as "Missing", or for
    // odd spellings like "FoNtNaMe". The assertions below show that plain construction from a
    // string is closed.
    return TKeyName::AtRunTime(name);
}

// The readers and writers take a key constant and nothing that a literal or
// a string turns into, so that a misspelt key does not compile.
template <typename Name>
concept ReadsAs = requires(const TParameter& p, Name name) { p.ReadString(name); };
// A concept turns a call that does not compile into false, so a refusal can be asserted instead of
// breaking the build.
template <typename Name>
concept WritesAs = requires(TParameter& p, Name name) { p.WriteBool(name, true); };
// The key type itself has to pass both, or the refusals below would also hold for a concept that
// accepts nothing.
static_assert(ReadsAs<TKeyName> && WritesAs<TKeyName>);
// The type of a literal with seven letters and its terminator, such as "TabSize".
static_assert(!ReadsAs<const char (&)[8]> && !WritesAs<const char (&)[8]>);
static_assert(!ReadsAs<const char*> && !WritesAs<std::string_view> && !WritesAs<std::string>);
// Closes explicit construction as well, so that TKeyName("TabSize") does not compile either.
static_assert(!std::is_constructible_v<TKeyName, const char (&)[8]> && !std::is_constructible_v<TKeyName, std::string_view>);

// Shift-JIS "ペルカ環境設定ファイル --- このファイルは、編集しないで下さい。"
const std::string kHeader =
    "\x83\x79\x83\x8b\x83\x4a\x8a\xc2\x8b\xab\x90\xdd\x92\xe8\x83\x74\x83\x40\x83\x43\x83\x8b"
    " --- "
    "\x82\xb1\x82\xcc\x83\x74\x83\x40\x83\x43\x83\x8b\x82\xcd\x81\x41\x95\xd2\x8f\x57\x82\xb5"
    "\x82\xc8\x82\xa2\x82\xc5\x89\xba\x82\xb3\x82\xa2\x81\x42";
// Shift-JIS "ＭＳ ゴシック"
const std::string kMsGothic = "\x82\x6c\x82\x72 \x83\x53\x83\x56\x83\x62\x83\x4e";

// For tests that touch a file: `param` begins with no lines and points at peruka.ini in a
// temporary folder. ReadFile and WriteFile go round the store, so the tests compare the raw bytes
// on disk with what the store holds.
class ParamFile : public test::TempFolderTest {
protected:
    void SetUp() override
    {
        TempFolderTest::SetUp();
        // The folder and the name are both needed: with either one empty the full name is empty,
        // and without a full name saving and loading touch no file.
        param.SetDir(root.string());
        param.SetFileName("peruka.ini");
    }

    std::string ReadFile() const { return Get("peruka.ini"); }
    void WriteFile(const std::string& bytes) const { Put("peruka.ini", bytes); }

    const fs::path root = folder.Root();
    TParameter param;
};

TEST_F(ParamFile, FirstRunFileIsByteForByteTheKeyTable)
{
    param.WriteFirstRunSettings();
    param.SaveSettings();
    // The exact bytes, in the order of the key table: the header, then one line for each key, each
    // ended by CR LF. A new key, a changed first-run value or a new order in the table has to be
    // made here too.
    const std::string expected = kHeader + "\r\n"
        "WindowState=0\r\nClientWidth=693\r\nClientHeight=446\r\n"
        "FontName=" + kMsGothic + "\r\n"
        "FontSize=12\r\nFontStyle=[]\r\nFontColor=-2147483640\r\nWordWrap=True\r\n"
        "BinaryOperation=False\r\nBCount=0\r\nBSize=16\r\nTabSize=4\r\nDefaultExt=True\r\n"
        "MBackupFile=True\r\nMatchCase=True\r\nIndent=True\r\nEOption=False\r\nFOption=False\r\n"
        "FindStr=\x1A\r\nFindOption=True\r\nOpenFile=\x1A\r\nSaveFile=\x1A\r\n"
        "LastBIndex=0\r\nLastViewTop=1\r\nLastSel=0\r\nLineNumber=0\r\nPartition=1\r\n"
        "PartitionGap=32\r\nPILeftMargin=76\r\nPIRightMargin=76\r\nPIBottomMargin=92\r\n"
        "PITopMargin=76\r\nPrintOption=7\r\nByteColors=True\r\n";
    EXPECT_EQ(ReadFile(), expected);

    // A second store reads the file back, so the values below come from the disk and not from the
    // memory of the first.
    TParameter again;
    again.SetDir(root.string());
    again.SetFileName("peruka.ini");
    again.LoadLines();
    // The header and 34 settings.
    EXPECT_EQ(again.Count(), 35);
    EXPECT_EQ(again.Line(0), kHeader);
    EXPECT_EQ(again.ReadString(key::FontName), kMsGothic);
    EXPECT_EQ(again.ReadInteger(key::FontColor), -2147483640);
    EXPECT_EQ(again.ReadString(key::FindStr), "");
    EXPECT_TRUE(again.ReadFontStyle(key::FontStyle).Empty());
}

TEST(Param, EveryFirstRunValueReadsAsItsType)
{
    TParameter p;
    p.WriteFirstRunSettings();
    for (const TParameterKey& key : ParameterKeys()) {
        SCOPED_TRACE(std::string(key.Name));
        // Each value goes through the reader of its declared type, and each reader throws on text
        // it cannot take. Even ReadString throws on a value of no bytes, so an empty first-run
        // string has to be stored as the byte 1A.
        switch (key.KeyType) {
        case TParameterKey::Type::Integer:
            EXPECT_NO_THROW((void)p.ReadInteger(key.Name));
            break;
        case TParameterKey::Type::Boolean:
            EXPECT_NO_THROW((void)p.ReadBool(key.Name));
            break;
        case TParameterKey::Type::FontStyle:
            EXPECT_NO_THROW((void)p.ReadFontStyle(key.Name));
            break;
        case TParameterKey::Type::String:
            EXPECT_NO_THROW((void)p.ReadString(key.Name));
            break;
        }
    }
}

TEST_F(ParamFile, EmptyValueIsStoredAsByte1A)
{
    param.WriteString(key::OpenFile, "");
    // The byte keeps an empty value apart from a missing one: a bare "OpenFile=" would raise
    // EValueName when read.
    EXPECT_EQ(param.Line(0), "OpenFile=\x1A");
    EXPECT_EQ(param.ReadString(key::OpenFile), "");
    param.SaveSettings();
    EXPECT_EQ(ReadFile(), "OpenFile=\x1A\r\n");
}

TEST(Param, NamesIgnoreCaseAndTheFirstMatchWins)
{
    TParameter p;
    // AddLine does not look for an equal name, so both lines stay in the store and the lookup has
    // to choose.
    p.AddLine("FontName=first");
    p.AddLine("FONTNAME=second");
    EXPECT_EQ(p.ReadString(Named("fontname")), "first");
    EXPECT_EQ(p.ReadString(Named("FoNtNaMe")), "first");
    // Case folding is for the letters a-z only; "=" splits at its first occurrence.
    p.AddLine("a=b=c");
    EXPECT_EQ(p.ReadString(Named("A")), "b=c");
    // The name of "a=b=c" ends at the first "=", so it is "a", and no line is called "a=b".
    EXPECT_THROW((void)p.ReadString(Named("a=b")), EValueName);
    // The second byte of "ア" (0x83 0x41) is an "A" but does not fold.
    p.AddLine("\x83\x41=katakana");
    // 0x61 is 0x41 with the case bit set. Folding byte by byte, without regard to double-byte
    // characters, would make the two names equal and find the katakana line.
    EXPECT_THROW((void)p.ReadString(Named("\x83\x61")), EValueName);
    EXPECT_EQ(p.ReadString(Named("\x83\x41")), "katakana");
}

TEST(Param, WritingKeepsLinesInPlaceAndAppendsNewKeys)
{
    TParameter p;
    p.AddLine("header line without equals");
    p.WriteString(Named("One"), "1");
    p.WriteString(Named("Two"), "2");
    // Finds "One" whatever its case and replaces the whole line where it stands, so the line takes
    // the new spelling and "Two" keeps its index. That is why the count below is 4 and not 5.
    p.WriteString(Named("ONE"), "uno");
    p.WriteString(Named("Three"), "x=y");
    ASSERT_EQ(p.Count(), 4);
    EXPECT_EQ(p.Line(0), "header line without equals");
    EXPECT_EQ(p.Line(1), "ONE=uno");
    EXPECT_EQ(p.Line(2), "Two=2");
    EXPECT_EQ(p.Line(3), "Three=x=y");
    EXPECT_EQ(p.ReadString(Named("three")), "x=y");
}

TEST(Param, MissingOrEmptyValueNamesTheKey)
{
    TParameter p;
    // A name with nothing after its "=" counts as not found, with the same message as a name that
    // has no line. The message spells the name as the caller gave it.
    p.AddLine("Blank=");
    for (const char* name : {"Missing", "Blank"}) {
        try {
            (void)p.ReadString(Named(name));
            FAIL() << name;
        } catch (const EValueName& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Name '") + name + "' is not found in parameters.");
        }
    }
    // The typed readers report a missing key by the same error, before any conversion is tried.
    EXPECT_THROW((void)p.ReadBool(Named("Missing")), EValueName);
    EXPECT_THROW((void)p.ReadInteger(Named("Missing")), EValueName);
    EXPECT_THROW((void)p.ReadFontStyle(Named("Missing")), EValueName);
}

TEST(Param, BooleansAreExactlyTrueOrFalse)
{
    TParameter p;
    p.WriteBool(Named("On"), true);
    p.WriteBool(Named("Off"), false);
    EXPECT_EQ(p.Line(0), "On=True");
    EXPECT_TRUE(p.ReadBool(Named("on")));
    EXPECT_FALSE(p.ReadBool(Named("OFF")));
    // Only the exact spellings "True" and "False" are values, although names ignore case; the
    // lower-case "true" is refused, and the message quotes it.
    p.WriteString(key::WordWrap, "true");
    try {
        (void)p.ReadBool(key::WordWrap);
        FAIL();
    } catch (const EValueName& e) {
        EXPECT_STREQ(e.what(), "Value of WordWrap 'true' is not Boolean Type.");
    }
    // A Shift-JIS value is shown in the message as the user's text.
    p.WriteString(Named("Kana"), "\x82\xa0");
    // The bytes 82 A0 must be converted to UTF-8 for the message; copied as they are, they would
    // not match the literal below.
    try {
        (void)p.ReadBool(Named("Kana"));
        FAIL();
    } catch (const EValueName& e) {
        EXPECT_EQ(std::string(e.what()), "Value of Kana 'あ' is not Boolean Type.");
    }
}

// One value to convert. `expected` counts only when `ok` is true, and `name` becomes part of the
// test's name, so it must be unique and hold only letters, digits or underscores.
struct IntegerCase {
    const char* name;
    const char* value;
    bool ok;
    int expected;
    // GoogleTest finds this by argument lookup and prints the fields in a failure, not the raw
    // bytes of the struct.
    friend void PrintTo(const IntegerCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("value", c.value)("ok", c.ok)("expected", c.expected);
    }
};

class ParamInteger : public testing::TestWithParam<IntegerCase> {};

TEST_P(ParamInteger, ConvertsOrRaisesTheConversionError)
{
    const IntegerCase& c = GetParam();
    TParameter p;
    // Written through WriteString, so the empty row is stored as the byte 1A. The key then counts
    // as present and the read fails in the conversion with '' in its message, not in the lookup.
    p.WriteString(Named("Key"), c.value);
    if (c.ok) {
        EXPECT_EQ(p.ReadInteger(Named("Key")), c.expected);
        return;
    }
    try {
        (void)p.ReadInteger(Named("Key"));
        FAIL() << "no error for " << c.value;
    } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("'") + c.value + "' は整数ではありません");
    }
}

// The rows stand on both edges of a 32-bit int: 2147483647 is read and 2147483648 is refused, not
// wrapped or clamped. The text must be a number from end to end, with one sign at most and no
// space after it.
INSTANTIATE_TEST_SUITE_P(
    Values, ParamInteger,
    testing::Values(IntegerCase{"Plain", "693", true, 693}, IntegerCase{"Negative", "-8", true, -8},
                    IntegerCase{"Plus", "+5", true, 5}, IntegerCase{"Lowest", "-2147483648", true, INT32_MIN},
                    IntegerCase{"Highest", "2147483647", true, INT32_MAX},
                    IntegerCase{"TooLarge", "2147483648", false, 0},
                    IntegerCase{"TooSmall", "-2147483649", false, 0},
                    IntegerCase{"Letters", "abc", false, 0}, IntegerCase{"TrailingSpace", "12 ", false, 0},
                    IntegerCase{"Fraction", "1.5", false, 0}, IntegerCase{"SignOnly", "-", false, 0},
                    IntegerCase{"DoubleSign", "+-3", false, 0}, IntegerCase{"EmptyByte", "", false, 0}),
    [](const testing::TestParamInfo<IntegerCase>& info) { return info.param.name; });

TEST(Param, IntegersWrittenInDecimal)
{
    TParameter p;
    // Eight above the lowest int: it must be written with its sign, not as the unsigned
    // 2147483656.
    p.WriteInteger(Named("Neg"), -2147483640);
    p.WriteInteger(Named("Zero"), 0);
    EXPECT_EQ(p.Line(0), "Neg=-2147483640");
    EXPECT_EQ(p.Line(1), "Zero=0");
}

TEST(Param, FontStyles)
{
    TParameter p;
    // Given out of order on purpose: the text lists the styles in a fixed order, so equal sets
    // give equal lines.
    p.WriteFontStyle(Named("S"), {TFontStyle::fsStrikeOut, TFontStyle::fsBold});
    EXPECT_EQ(p.ReadString(Named("S")), "[fsBold,fsStrikeOut]");
    EXPECT_EQ(p.ReadFontStyle(Named("S")), (TFontStyles{TFontStyle::fsBold, TFontStyle::fsStrikeOut}));
    p.WriteFontStyle(Named("S"), {TFontStyle::fsItalic, TFontStyle::fsUnderline, TFontStyle::fsStrikeOut,
                           TFontStyle::fsBold});
    EXPECT_EQ(p.ReadString(Named("S")), "[fsBold,fsItalic,fsUnderline,fsStrikeOut]");
    // The empty set has a text of its own, "[]", so it reads back as no styles and not as a
    // missing value.
    p.WriteFontStyle(Named("S"), {});
    EXPECT_EQ(p.ReadString(Named("S")), "[]");
    // Substring tests, case-sensitive.
    p.WriteString(Named("S"), "xfsItalicy fsbold");
    // "fsItalic" is found inside "xfsItalicy", while "fsbold" fails on its small b, so italic is
    // the only style read.
    EXPECT_EQ(p.ReadFontStyle(Named("S")), (TFontStyles{TFontStyle::fsItalic}));
}

TEST(Param, LineIndexErrors)
{
    TParameter p;
    p.AddLine("a");
    p.InsertLine(0, "first");
    // An insert takes any index from 0 to Count, where Count appends: with two lines, 2 puts the
    // new one last.
    p.InsertLine(2, "last");
    EXPECT_EQ(p.Line(0), "first");
    EXPECT_EQ(p.Line(2), "last");
    try {
        // A delete stops one lower than an insert: with three lines the valid indexes are 0 to 2,
        // and the message names both the index and that range.
        p.DeleteLine(3);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "3 is not within the valid range of 0..2");
    }
    EXPECT_THROW(p.InsertLine(4, "x"), std::out_of_range);
    EXPECT_THROW(p.InsertLine(-1, "x"), std::out_of_range);
    // The refused calls left the list as it was.
    EXPECT_EQ(p.Count(), 3);
    p.DeleteLine(1);
    EXPECT_EQ(p.Line(1), "last");
    p.ClearLines();
    EXPECT_EQ(p.Count(), 0);
}

TEST(Param, FullNameAndDigit)
{
    TParameter p;
    EXPECT_EQ(p.FullName(), "");
    p.SetDir("/home/u");
    EXPECT_EQ(p.FullName(), "");
    p.SetFileName("peruka.ini");
    EXPECT_EQ(p.FullName(), "/home/u/peruka.ini");
    // The root folder already ends in a slash, so no second one is added.
    p.SetDir("/");
    EXPECT_EQ(p.FullName(), "/peruka.ini");
    EXPECT_EQ(p.Digit(), 15);
    // Only 3 to 18 are taken. A value outside is ignored, not clamped: after 2 and 19 the digit is
    // still 15, where clamping would have left 18.
    p.SetDigit(2);
    p.SetDigit(19);
    EXPECT_EQ(p.Digit(), 15);
    p.SetDigit(3);
    EXPECT_EQ(p.Digit(), 3);
    p.SetDigit(18);
    EXPECT_EQ(p.Digit(), 18);
}

TEST_F(ParamFile, LoadAcceptsEveryLineEndAndNoHeader)
{
    // CR LF, a lone CR and a lone LF each end one line, and CR LF is not counted twice. The second
    // CR LF after "D=4" gives an empty line, which is kept, and "E=5" counts without a line end:
    // six lines.
    WriteFile("A=1\r\nB=2\rC=3\nD=4\r\n\r\nE=5");
    // Loading replaces the lines, it does not add to them, so this one must be gone afterwards.
    param.AddLine("replaced");
    param.LoadLines();
    ASSERT_EQ(param.Count(), 6);
    EXPECT_EQ(param.Line(0), "A=1");
    EXPECT_EQ(param.Line(3), "D=4");
    EXPECT_EQ(param.Line(4), "");
    EXPECT_EQ(param.ReadInteger(Named("E")), 5);
    EXPECT_EQ(param.ReadInteger(Named("c")), 3);
}

TEST_F(ParamFile, NoFileKeepsTheLinesAndAnEmptyFileGivesNone)
{
    // A missing file is no error, as on a first run, and leaves the lines alone. A file that
    // exists but is empty does replace them, with none.
    param.LoadLines();
    EXPECT_EQ(param.Count(), 0);
    param.AddLine("kept");
    param.LoadLines();
    EXPECT_EQ(param.Count(), 1);
    WriteFile("");
    param.LoadLines();
    EXPECT_EQ(param.Count(), 0);
}

TEST_F(ParamFile, GarbageLoadsAndRoundTripsByteForByte)
{
    // 7919 is odd, so its multiples pass through all 256 byte values, sixteen times over in 4096
    // steps. CR and LF are then taken out, as they would split the line.
    std::string garbage;
    for (int i = 0; i < 4096; ++i)
        garbage += static_cast<char>((i * 7919) % 256);
    garbage.erase(std::remove_if(garbage.begin(), garbage.end(), [](char c) { return c == '\r' || c == '\n'; }),
                  garbage.end());
    // The zero byte is made by count, because a literal added to a string ends at its first zero
    // byte.
    std::string bytes = garbage + "\r\nFontSize=" + std::string(1, '\0') + "12\r\n" + std::string(2'000'000, 'x')
        + "=long\r\nBinaryOperation=\xff\xfe\r\n";
    WriteFile(bytes);
    param.LoadLines();
    ASSERT_EQ(param.Count(), 4);
    EXPECT_EQ(param.Line(0), garbage);
    // Damage is reported per key, by its reader: the zero byte before "12" makes the number
    // invalid, FF FE is no Boolean, and FontName has no line. The load itself accepts everything.
    EXPECT_THROW((void)param.ReadInteger(key::FontSize), EConvertError);
    EXPECT_THROW((void)param.ReadBool(key::BinaryOperation), EValueName);
    EXPECT_THROW((void)param.ReadString(key::FontName), EValueName);
    // Upper-case X finds the lower-case name, so neither the lookup nor the case folding has a
    // limit on length here.
    EXPECT_EQ(param.ReadString(Named(std::string(2'000'000, 'X'))), "long");
    param.SaveSettings();
    // Equal only because the file used CR LF throughout: saving ends each line that way, whatever
    // ended it before.
    EXPECT_EQ(ReadFile(), bytes);
}

TEST_F(ParamFile, UnwritableFileRaisesTheCreationErrorAndKeepsTheOldFile)
{
    fs::create_directory(root / "peruka.ini"); // a folder where the file should be
    param.AddLine("A=1");
    EXPECT_THROW(param.LoadLines(), EFOpenError); // a folder is no settings file
    // The failed load did not clear the line added before it.
    EXPECT_EQ(param.Count(), 1);
    try {
        param.SaveSettings();
        FAIL();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()), "ファイル " + (root / "peruka.ini").string() + " を作成できません");
    }
    // The failed save must not remove the folder or put a file in its place.
    EXPECT_TRUE(fs::is_directory(root / "peruka.ini"));

    TParameter missing;
    // Saving does not create a missing folder; it raises the creation error.
    missing.SetDir((root / "no such folder").string());
    missing.SetFileName("peruka.ini");
    missing.AddLine("A=1");
    EXPECT_THROW(missing.SaveSettings(), EFCreateError);
}

// Only a regular file is read: anything else of that name is named in the
// error, never opened for good (a fifo would block the start, /dev/zero
// would never end), and the lines stay as they were.
TEST_F(ParamFile, OnlyARegularFileIsRead)
{
    // `make` puts one kind of entry at the path of the settings file, and `regular` says whether
    // the load must succeed. A link is judged by what it points to, so the link to a device is
    // refused and the link to a plain file is read.
    struct Case {
        const char* name;
        void (*make)(const fs::path& file);
        bool regular;
    };
    const Case cases[] = {
        {"fifo", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false},
        {"folder", [](const fs::path& f) { fs::create_directory(f); }, false},
        {"link to a device", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); }, false},
        {"link to a regular file",
         [](const fs::path& f) {
             test::PutFile(f.parent_path() / "real.ini", "TabSize=8\r\n");
             fs::create_symlink(f.parent_path() / "real.ini", f);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each case, as all the entries have the same name.
        test::TempFolder own("param");
        const fs::path file = own.Root() / "peruka.ini";
        c.make(file);
        TParameter p;
        p.SetDir(own.Root().string());
        p.SetFileName("peruka.ini");
        // Stays in the store when the load is refused, which shows that the file is judged before
        // the old lines are given up.
        p.AddLine("kept");
        if (c.regular) {
            p.LoadLines();
            EXPECT_EQ(p.ReadInteger(key::TabSize), 8);
            continue;
        }
        try {
            p.LoadLines();
            // Not FAIL, which would leave the test at once: the check of the lines and the
            // remaining cases should still run.
            ADD_FAILURE() << "no error";
        } catch (const EFOpenError& e) {
            EXPECT_EQ(std::string(e.what()), "ファイル " + file.string() + " は通常のファイルではないため読み込めません");
        }
        ASSERT_EQ(p.Count(), 1);
        EXPECT_EQ(p.Line(0), "kept");
    }
}

TEST_F(ParamFile, UnreadableFileNamesItselfAndKeepsTheLines)
{
    // Permission bits do not stop root, so the load would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    WriteFile("TabSize=8\r\n");
    // Leaves the owner the right to write but not to read.
    ASSERT_EQ(::chmod((root / "peruka.ini").c_str(), 0200), 0);
    param.AddLine("kept");
    try {
        param.LoadLines();
        FAIL();
    } catch (const EFOpenError& e) {
        // rfind from position 0 can match only at the start, so this tests how the message begins;
        // what follows is not compared.
        EXPECT_EQ(std::string(e.what()).rfind("ファイル " + (root / "peruka.ini").string() + " は開けません", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(param.Count(), 1);
}

// Every value reads back as it was written, and whatever it holds the file
// gets exactly one line for it: a find string pasted with a line break, or
// one made to look like further settings, cannot add or change a key.
TEST_F(ParamFile, ValuesWithLineBreaksStayOneLineAndReadBackTheSame)
{
    struct Case {
        const char* name;
        std::string value;
        std::string stored; // the line's value in the file
    };
    // A stored value that needs escaping begins with 1A; inside it, 1A r stands for CR, 1A n for
    // LF and 1A z for 1A itself. So "ab", CR, LF, "cd" becomes 1A, "ab", 1A r, 1A n, "cd". The
    // literals are split after some hex escapes because an escape takes in all the hex digits that
    // follow: "\x1Aab" would be one escape, not three characters.
    const Case cases[] = {
        {"LF", "ab\ncd", "\x1A" "ab\x1An" "cd"},
        {"CR LF", "ab\r\ncd", "\x1A" "ab\x1Ar\x1An" "cd"},
        {"lone CR", "\r", "\x1A\x1Ar"},
        {"another key", "\r\nFindOption=garbage", "\x1A\x1Ar\x1An" "FindOption=garbage"},
        {"break after a double-byte character", "\x95\x5C\n", "\x1A\x95\x5C\x1An"},
        {"the empty value's byte", "\x1A", "\x1A\x1Az"},
        {"begins with that byte", "\x1Ax", "\x1A\x1Azx"},
        {"that byte inside stays plain", "a\x1A", "a\x1A"},
        {"plain", "a=b\\c", "a=b\\c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TParameter p;
        p.SetDir(root.string());
        p.SetFileName("peruka.ini");
        // A known key goes before the value under test and another after it, so a value that
        // spills out of its line changes a neighbour or the count.
        p.WriteBool(key::FindOption, true);
        p.WriteString(key::FindStr, c.value);
        p.WriteString(key::OpenFile, "last");
        // The escape is already in the line held in memory, and ReadString undoes it, so the value
        // is right before any save as well.
        EXPECT_EQ(p.ReadString(key::FindStr), c.value);
        p.SaveSettings();
        EXPECT_EQ(ReadFile(), "FindOption=True\r\nFindStr=" + c.stored + "\r\nOpenFile=last\r\n");

        TParameter again;
        again.SetDir(root.string());
        again.SetFileName("peruka.ini");
        again.LoadLines();
        EXPECT_EQ(again.Count(), 3);
        EXPECT_EQ(again.ReadString(key::FindStr), c.value);
        EXPECT_TRUE(again.ReadBool(key::FindOption));
    }
}

// Lines of the old files read as they always did: only a line that begins
// with 0x1A and goes on is an escaped one, and in it an 0x1A before any
// other letter is kept.
TEST(Param, UnescapeLeavesOldValuesAlone)
{
    struct Case {
        std::string line;
        std::string value;
    };
    // In the fifth row the first 1A marks the line and is dropped, 1A before q is no known pair
    // and stays whole, and the last 1A has nothing after it and stays too. A single 1A comes back
    // unchanged: reading it as the empty value is the work of ReadString, not of this function.
    const Case cases[] = {
        {"", ""},
        {"C:\\new\\readme.txt", "C:\\new\\readme.txt"},
        {"\x1A", "\x1A"},
        {"a\x1Ar", "a\x1Ar"},
        {"\x1A\x1Aq\x1A", "\x1Aq\x1A"},
        {"\x1Aplain", "plain"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UnescapeLine(c.line), c.value) << ::testing::PrintToString(c.line);
    // The last value shows why 1A itself is escaped inside a marked line: left alone, its 1A z
    // would read back as a single 1A and the z would be lost.
    for (const char* value : {"", "abc", "\r\n", "\x1A\x1A\x1A", "x\x1Az\n"})
        EXPECT_EQ(UnescapeLine(EscapeLine(value)), value) << ::testing::PrintToString(std::string(value));
    // An empty text stays empty here, so the 1A for an empty value is added by the writer and not
    // by the escape.
    EXPECT_EQ(EscapeLine(""), "");
}

TEST(Param, CutOnCharacterNeverEndsInHalfACharacter)
{
    struct Case {
        const char* name;
        std::string text;
        std::size_t most;
        std::string expected;
    };
    // No limit on the length, so that only half a character at the end of the text itself is cut
    // off.
    const std::size_t all = std::string::npos;
    // 81 can be a first or a second byte, so the last byte alone does not tell whether a character
    // is whole; the text has to be walked from its start. 81 81 is one character and stays, while
    // in 81 81 81 the third byte begins one that never ends and goes. A limit of 3 in "ab" 95 5C
    // falls inside the character, so only "ab" is left.
    const Case cases[] = {
        {"lone lead byte at the end", "x\x95", all, "x"},
        {"whole character kept", "x\x95\x5C", all, "x\x95\x5C"},
        {"cut inside a character", "ab\x95\x5C", 3, "ab"},
        {"cut after a character", "ab\x95\x5C" "c", 4, "ab\x95\x5C"},
        {"trail byte that is a lead byte too", "\x81\x81", 2, "\x81\x81"},
        {"run of lead bytes, odd", "\x81\x81\x81", all, "\x81\x81"},
        {"single-byte katakana stays", "\xB1", all, "\xB1"},
        {"only a lead byte", "\xE0", all, ""},
        {"nothing", "", 5, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CutOnCharacter(c.text, c.most), c.expected) << c.name;
}

// The settings are the user's alone, whatever the umask: a new file is
// made 0600 and an old one shared with the group or others becomes private;
// the owner's own bits stay.
TEST_F(ParamFile, TheFileIsPrivate)
{
    const fs::path file = root / "peruka.ini";
    // The permission bits of the file, or 0 when there is none, which matches none of the modes
    // expected below.
    const auto modeOf = [&] {
        struct stat st {};
        return ::stat(file.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0u;
    };
    // With no umask, the system takes no bits away, so a mode of 0600 can only come from the save
    // itself. The mask belongs to the whole process and is put back at the end.
    const mode_t mask = ::umask(0);
    param.AddLine("A=1");
    param.SaveSettings();
    EXPECT_EQ(modeOf(), 0600u);
    ASSERT_EQ(::chmod(file.c_str(), 0664), 0);
    param.SaveSettings();
    EXPECT_EQ(modeOf(), 0600u);
    // The owner's execute bit has to survive: 0700 stays 0700, while 0664 above lost its bits for
    // the group and others and became 0600.
    ASSERT_EQ(::chmod(file.c_str(), 0700), 0);
    param.SaveSettings();
    EXPECT_EQ(modeOf(), 0700u);
    ::umask(mask);
    // Three saves and still one line: each save replaces the content.
    EXPECT_EQ(ReadFile(), "A=1\r\n");
}

// A failed save (the disk full midway) leaves the old file as it was, and
// no file behind that was not there before.
TEST_F(ParamFile, FailedSaveLeavesNoEmptyFile)
{
    platform::detail::TWriteHooks hooks;
    // Stands in for a full disk: each write it is asked about fails with ENOSPC.
    hooks.FailWrite = [](std::int64_t) { return ENOSPC; };
    // The hooks outlive this test, so the earlier ones are kept to be put back.
    const platform::detail::TWriteHooks previous = platform::detail::SetWriteHooks(hooks);
    param.AddLine("B=2");
    EXPECT_THROW(param.SaveSettings(), EFCreateError);
    EXPECT_FALSE(fs::exists(root / "peruka.ini"));
    // The fixture's own writer is not stopped by the hook. The second save then fails with an old
    // file in place, where the first had none.
    WriteFile("A=1\r\n");
    EXPECT_THROW(param.SaveSettings(), EFCreateError);
    // Reached even when a check above fails, as the EXPECT macros do not leave the test.
    platform::detail::SetWriteHooks(previous);
    EXPECT_EQ(ReadFile(), "A=1\r\n");
}

TEST_F(ParamFile, SetAsideRenamesTheFileAndNeverOverwrites)
{
    WriteFile("damaged\r\n");
    // The name is made from the time in seconds, and SetAside reads the clock itself. With this
    // second and the next both taken, the test holds even if the second changes in between, and
    // the result must be one of the two names with "-2" added.
    const std::time_t now = std::time(nullptr);
    // The name of this second and of the next are taken already.
    test::PutFile(param.AsideName(now), "older");
    test::PutFile(param.AsideName(now + 1), "older");
    std::string error;
    const std::string aside = param.SetAside(&error);
    EXPECT_TRUE(aside == param.AsideName(now) + "-2" || aside == param.AsideName(now + 1) + "-2") << aside;
    EXPECT_EQ(error, "");
    // The damaged bytes are moved, not lost: they are whole under the new name, and the old name
    // is free for a new file.
    EXPECT_EQ(test::GetFile(aside), "damaged\r\n");
    EXPECT_FALSE(fs::exists(root / "peruka.ini"));
    EXPECT_EQ(test::GetFile(param.AsideName(now)), "older");
    EXPECT_EQ(param.AsideName(now).rfind((root / "peruka.ini.broken-").string(), 0), 0u);
    EXPECT_EQ(param.AsideName(now).size(), (root / "peruka.ini.broken-").string().size() + 15);

    // Nothing to rename: no name, and the reason.
    EXPECT_EQ(param.SetAside(&error), "");
    EXPECT_NE(error.find((root / "peruka.ini").string()), std::string::npos) << error;
}

TEST_F(ParamFile, NoFullNameMeansNoFile)
{
    TParameter p;
    p.AddLine("A=1");
    // With no folder and no name, saving and loading both return without an error, and the line
    // stays.
    p.SaveSettings();
    p.LoadLines();
    EXPECT_EQ(p.Count(), 1);
}

TEST_F(ParamFile, LoadSettingsUsesTheHomeFolder)
{
    WriteFile("TabSize=8\r\n");
    ::setenv("PERUKA_HOME", root.c_str(), 1);
    TParameter p;
    // The folder comes from PERUKA_HOME, and the file name and the program's name are filled in
    // because the caller set neither.
    p.LoadSettings();
    ::unsetenv("PERUKA_HOME");
    EXPECT_EQ(p.Dir(), root.string());
    EXPECT_EQ(p.FileName(), "peruka.ini");
    EXPECT_FALSE(p.ExeName().empty());
    EXPECT_EQ(p.ReadInteger(key::TabSize), 8);

    // What the caller set is kept.
    TParameter q;
    q.SetDir(root.string());
    q.SetFileName("other.ini");
    q.SetExeName("/opt/peruka/peruka");
    q.LoadSettings();
    EXPECT_EQ(q.FullName(), (root / "other.ini").string());
    EXPECT_EQ(q.ExeName(), "/opt/peruka/peruka");
    // No other.ini exists, so there are no lines: neither the peruka.ini beside it nor the
    // first-run values are taken in its place.
    EXPECT_EQ(q.Count(), 0);
}

// Values outside their keys' ranges: the number as the key says, a value
// that is no number only when asked, a missing or empty key and the keys
// without a range left alone, the name kept as the file spells it.
TEST(Param, BringIntoRangeReplacesOnlyWhatIsOutside)
{
    TParameter p;
    p.AddLine("tabsize=-5");
    p.AddLine("Partition=300");
    p.AddLine("PrintOption=9");
    p.AddLine("LineNumber=x");
    p.AddLine("PartitionGap=\x1A");
    p.AddLine("PITopMargin=200");
    p.AddLine("FontSize=-3");
    p.AddLine("ClientHeight=100000");

    const std::vector<std::string_view> first = p.BringIntoRange(false);
    // The names come back as the key table spells them, "TabSize", while the line keeps its own
    // "tabsize". The value -5 is raised to 0 and 300 lowered to 256. "LineNumber=x" is neither
    // changed nor reported, as the argument is false.
    EXPECT_EQ(first, (std::vector<std::string_view>{"TabSize", "Partition", "PrintOption"}));
    EXPECT_EQ(p.Line(0), "tabsize=0");
    EXPECT_EQ(p.Line(1), "Partition=256");
    EXPECT_EQ(p.Line(2), "PrintOption=7");
    EXPECT_EQ(p.Line(3), "LineNumber=x") << "left for its reader to name";

    const std::vector<std::string_view> second = p.BringIntoRange(true);
    // Only the value that is no number is left to mend; the three from the first pass now lie in
    // their ranges and are not reported again.
    EXPECT_EQ(second, (std::vector<std::string_view>{"LineNumber"}));
    EXPECT_EQ(p.Line(3), "LineNumber=0");
    // The byte 1A is the empty value, and it is left alone even when values that are no numbers
    // are replaced.
    EXPECT_EQ(p.Line(4), "PartitionGap=\x1A");
    EXPECT_EQ(p.Line(5), "PITopMargin=200");
    EXPECT_EQ(p.Line(6), "FontSize=-3");
    EXPECT_EQ(p.Line(7), "ClientHeight=100000");
    EXPECT_EQ(p.Count(), 8) << "no key is added";
    // A further pass finds nothing, so corrected values are themselves in range.
    EXPECT_TRUE(p.BringIntoRange(true).empty());
}

// Every ranged key takes its first-run value, which lies in its range.
TEST(Param, EveryRangeHoldsItsFirstRunValue)
{
    for (const TParameterKey& key : ParameterKeys()) {
        if (key.WhenOutside == TParameterKey::Outside::None)
            continue;
        SCOPED_TRACE(std::string(key.Name));
        // Only integer keys may have a range; the conversion in the next step would throw on other
        // text.
        EXPECT_EQ(key.KeyType, TParameterKey::Type::Integer);
        const int first = std::stoi(std::string(key.FirstRunValue));
        // Without this, BringIntoRange would alter and report settings that the program itself had
        // just written on a first run.
        EXPECT_LE(key.Lowest, first);
        EXPECT_GE(key.Highest, first);
    }
}

} // namespace
} // namespace peruka
