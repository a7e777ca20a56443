// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/CommandLine.h"
#include "platform/Path.h"
#include "support/CasePrinter.h"
#include "support/QtPrinters.h"
#include "support/TempFolder.h"

#include <QDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

using peruka::InstanceArguments;
using peruka::ModeSwitch;
using peruka::ParseCommandLine;
using peruka::TCommandLine;
using peruka::TMode;

namespace {

// The mode switch as its number (0 text, 1 crystal, 2 dump, 3 binary).
std::optional<int> ModeOf(const TCommandLine& line)
{
    // The result is empty when no mode switch was seen, so a test can tell "no mode given" from
    // text mode, whose number is 0.
    return line.Mode ? std::optional<int>(peruka::ModeNumber(*line.Mode)) : std::nullopt;
}

// Builds the expected absolute name by plain joining, with no cleaning of the path. It reads the
// current folder at the time of the call, so it has to run in the same folder as the parse it is
// compared with.
QString Here(const QString& name)
{
    return QDir::currentPath() + u'/' + name;
}

// One row of the switch table. An empty optional means the parser must leave that field unset,
// which is a different result from 0: "/Nx" sets the count to 0, while "/D" leaves it empty.
struct SwitchCase {
    const char* name;
    QStringList arguments;
    std::optional<int> mode;
    std::optional<int> divisionCount;
    std::optional<int> divisionSize;
    friend void PrintTo(const SwitchCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)
            ("arguments", c.arguments)
            ("mode", c.mode)
            ("divisionCount", c.divisionCount)
            ("divisionSize", c.divisionSize);
    }
};


class CommandLineSwitches : public ::testing::TestWithParam<SwitchCase> {};

// Besides the three fields, each row must yield no file name. A switch that is ignored or has a
// bad number is therefore dropped, not taken as a file to open.
TEST_P(CommandLineSwitches, SetTheFields)
{
    const SwitchCase& c = GetParam();
    const TCommandLine line = ParseCommandLine(c.arguments);
    EXPECT_EQ(ModeOf(line), c.mode);
    EXPECT_EQ(line.DivisionCount, c.divisionCount);
    EXPECT_EQ(line.DivisionSize, c.divisionSize);
    EXPECT_TRUE(line.FirstFile.isEmpty()) << line.FirstFile.toStdString();
    EXPECT_TRUE(line.OtherFiles.isEmpty());
}

// Switches accept a slash or a dash and either letter case, and a later switch of the same kind
// replaces an earlier one. A count that does not convert as a whole or is out of range becomes 0:
// "/N1024" gives 1024, but "/N2000", "/N-2" and "/N8k" give 0, while -1 is accepted as a value.
// Sizes are given in units of 1024 bytes, so "/S64" gives 64 * 1024 = 65536, and a bad size falls
// back to 16384 instead of 0.
const SwitchCase kSwitchCases[] = {
    {"SlashT", {"/T"}, 0, {}, {}},
    {"SlashC", {"/C"}, 1, {}, {}},
    {"SlashD", {"/D"}, 2, {}, {}},
    {"SlashB", {"/B"}, 3, {}, {}},
    {"LowerCase", {"/d"}, 2, {}, {}},
    {"DashForm", {"-B"}, 3, {}, {}},
    {"DashLowerCase", {"-c"}, 1, {}, {}},
    {"RestOfArgumentIgnored", {"/Dump"}, 2, {}, {}},
    {"LaterModeWins", {"/T", "/D", "-C"}, 1, {}, {}},
    {"N8", {"/N8"}, {}, 8, {}},
    {"NMinus1", {"/N-1"}, {}, -1, {}},
    {"N1024", {"-N1024"}, {}, 1024, {}},
    {"N2000OutOfRange", {"/N2000"}, {}, 0, {}},
    {"NMinus2OutOfRange", {"/N-2"}, {}, 0, {}},
    {"NxDoesNotConvert", {"/Nx"}, {}, 0, {}},
    {"NEmpty", {"/N"}, {}, 0, {}},
    {"NTrailingText", {"/N8k"}, {}, 0, {}},
    {"NOverflow", {"/N99999999999"}, {}, 0, {}},
    {"LaterCountWins", {"/N8", "/n4"}, {}, 4, {}},
    {"S64", {"/S64"}, {}, {}, 65536},
    {"S1", {"-s1"}, {}, {}, 1024},
    {"S256", {"/S256"}, {}, {}, 262144},
    {"S0OutOfRange", {"/S0"}, {}, {}, 16384},
    {"S300OutOfRange", {"/S300"}, {}, {}, 16384},
    {"SxDoesNotConvert", {"/Sx"}, {}, {}, 16384},
    {"UnknownLettersIgnored", {"/x", "/Q", "-z"}, {}, {}, {}},
    {"LoneDashIgnored", {"-"}, {}, {}, {}},
    {"UnknownLongOptionIgnored", {"--geometry"}, {}, {}, {}},
    {"AllKinds", {"/D", "/N-1", "/S64"}, 2, -1, 65536},
};

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters and digits, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(Table, CommandLineSwitches, ::testing::ValuesIn(kSwitchCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, FirstFileOpensHereAndTheOthersAreCollected)
{
    // "/D a.txt b.txt": this window opens a.txt in dump mode, one new
    // instance gets b.txt in dump mode.
    const TCommandLine line = ParseCommandLine({"/D", "a.txt", "b.txt"});
    EXPECT_EQ(ModeOf(line), 2);
    EXPECT_EQ(line.FirstFile, Here("a.txt"));
    EXPECT_EQ(line.OtherFiles, QStringList{Here("b.txt")});
    // The argument list for the new instance has the mode switch first, then "--", then the files.
    // The "--" keeps the receiving parser from reading a file name as a switch.
    EXPECT_EQ(InstanceArguments(*line.Mode, line.OtherFiles),
              (QStringList{"-D", "--", Here("b.txt")}));
}

// A leading slash alone does not make a switch. "/T/x" has a second slash, "/9" has no letter and
// "/" has nothing after it, so all are files, whereas "/Dump" in the table above counts as the
// switch D. Absolute names are kept as given, without the current folder in front.
TEST(CommandLine, AbsolutePathsAreFilesNotSwitches)
{
    const TCommandLine line = ParseCommandLine({"/home/a.txt", "/T/x", "/9", "/"});
    EXPECT_EQ(ModeOf(line), std::nullopt);
    EXPECT_EQ(line.FirstFile, "/home/a.txt");
    EXPECT_EQ(line.OtherFiles, (QStringList{"/T/x", "/9", "/"}));
}

// Switches are collected from the whole list before the result is used, so "/B" and "/N2" count
// although a.txt stands before them. The files keep their order: the first one opens here and the
// next goes to OtherFiles.
TEST(CommandLine, SwitchesMayFollowFiles)
{
    const TCommandLine line = ParseCommandLine({"a.txt", "/B", "b.txt", "/N2"});
    EXPECT_EQ(ModeOf(line), 3);
    EXPECT_EQ(line.DivisionCount, 2);
    EXPECT_EQ(line.FirstFile, Here("a.txt"));
    EXPECT_EQ(line.OtherFiles, QStringList{Here("b.txt")});
}

// Just the first "--" is a separator; the second one is a file name like the rest. "/N8" stays as
// it is because it starts with a slash and is thus absolute, while "-T" and "--help" are relative
// and get the current folder in front.
TEST(CommandLine, DoubleDashEndsTheSwitches)
{
    const TCommandLine line = ParseCommandLine({"-D", "--", "-T", "--help", "/N8", "--"});
    EXPECT_EQ(ModeOf(line), 2);
    EXPECT_EQ(line.DivisionCount, std::nullopt);
    EXPECT_FALSE(line.Help);
    EXPECT_EQ(line.FirstFile, Here("-T"));
    EXPECT_EQ(line.OtherFiles, (QStringList{Here("--help"), "/N8", Here("--")}));
}

// The long options need both dashes. "-help" is read as a one-letter switch with trailing text and
// must not set Help.
TEST(CommandLine, HelpAndVersionAreFlagged)
{
    EXPECT_TRUE(ParseCommandLine({"--help"}).Help);
    EXPECT_FALSE(ParseCommandLine({"--help"}).Version);
    EXPECT_TRUE(ParseCommandLine({"a.txt", "--version"}).Version);
    EXPECT_FALSE(ParseCommandLine({"-help"}).Help);
}

// An empty argument has to be dropped before the join with the current folder; otherwise it would
// become the folder's own path plus a slash and be opened as a file.
TEST(CommandLine, EmptyArgumentsNameNothing)
{
    const TCommandLine line = ParseCommandLine({"", "a.txt", ""});
    EXPECT_EQ(line.FirstFile, Here("a.txt"));
    EXPECT_TRUE(line.OtherFiles.isEmpty());
}

// The name is joined but not simplified. Removing ".." as text could name a different file when a
// folder on the way is a symbolic link.
TEST(CommandLine, RelativeNamesKeepDotDot)
{
    EXPECT_EQ(ParseCommandLine({"../x/./a.txt"}).FirstFile, Here("../x/./a.txt"));
}

// These texts must be ones that ParseCommandLine maps back to the same mode, since
// InstanceArguments hands them to a new instance.
TEST(CommandLine, ModeSwitchNamesEachMode)
{
    EXPECT_EQ(ModeSwitch(TMode::Text), "-T");
    EXPECT_EQ(ModeSwitch(TMode::Crystal), "-C");
    EXPECT_EQ(ModeSwitch(TMode::Dump), "-D");
    EXPECT_EQ(ModeSwitch(TMode::Binary), "-B");
}

// With an empty file list the arguments must still carry the mode and parse to no file at all, so
// that the new instance starts without a document.
TEST(CommandLine, NoFilesStartsAnUntitledInstanceInTheMode)
{
    const QStringList arguments = InstanceArguments(TMode::Crystal, {});
    const TCommandLine line = ParseCommandLine(arguments);
    EXPECT_EQ(ModeOf(line), 1);
    EXPECT_TRUE(line.FirstFile.isEmpty());
    EXPECT_TRUE(line.OtherFiles.isEmpty());
}

// Names that a joined, quoted argument text would break apart or run: each
// must reach the new instance as one file, itself, and the chain of
// instances must pass the rest on unchanged.
TEST(CommandLine, OddNamesTravelToNewInstancesAsThemselves)
{
    // All names are absolute, so the parser adds no folder and each can be compared directly with
    // what went in. The last one holds the byte 0x83, which is not valid UTF-8 there, and so is
    // built with PathFromBytes instead of a literal.
    const QStringList files = {
        "/tmp/with space.txt",
        "/tmp/\"quoted\" 'name'.txt",
        "/tmp/$(touch pwned).txt",
        "/tmp/`id`;rm -rf ~.txt",
        "/tmp/line\nbreak.txt",
        "/tmp/-leading dash",
        "/tmp/日本語のファイル名.txt",
        "/tmp/ﾊﾝｶｸ.txt",
        "/tmp/back\\slash",
        "/tmp/star*?[x].txt",
        peruka::platform::PathFromBytes("/tmp/name_\x83\x65.txt"),
    };
    // Covers the four modes by number. The cast and ModeNumber have to agree on the numbering, or
    // the mode check below fails.
    for (int mode = 0; mode < 4; ++mode) {
        QStringList rest = files;
        // Each round stands for one instance in the chain: it opens the first name and hands on
        // the others. The list of 11 names shrinks by one per round until none is left.
        while (!rest.isEmpty()) {
            const TCommandLine line = ParseCommandLine(InstanceArguments(TMode(mode), rest));
            ASSERT_EQ(ModeOf(line), mode);
            EXPECT_EQ(line.FirstFile, rest.front());
            // Removed before the next check, so that rest is exactly what the following instance
            // would be given.
            rest.removeFirst();
            EXPECT_EQ(line.OtherFiles, rest);
        }
    }
}

// After "--", "-D" is the first file and "-N8" the only other one, so no mode is set. The second
// parse gets "-N8" with its folder already in front, and must neither read it as a division count
// nor join it a second time.
TEST(CommandLine, LeadingDashFileAfterDoubleDashSurvivesTheRoundTrip)
{
    const TCommandLine first = ParseCommandLine({"--", "-D", "-N8"});
    EXPECT_EQ(ModeOf(first), std::nullopt);
    const TCommandLine second = ParseCommandLine(InstanceArguments(TMode::Text, first.OtherFiles));
    EXPECT_EQ(ModeOf(second), 0);
    EXPECT_EQ(second.DivisionCount, std::nullopt);
    EXPECT_EQ(second.FirstFile, Here("-N8"));
}

TEST(CommandLine, DropOnAnEmptyWindowOpensTheFirstHere)
{
    // The last part of this name is 304 characters, more than the 255 bytes common Linux file
    // systems allow. The split works on names alone, so no such file has to exist, and the name
    // must come out whole.
    const QString longName = "/x/" + QString(300, u'a') + ".txt";
    const peruka::TDroppedFiles drop =
        peruka::SplitDroppedFiles({"/a/one.txt", longName, "/a/three \"3\".txt"}, true);
    EXPECT_EQ(drop.First, "/a/one.txt");
    EXPECT_EQ(drop.Others, (QStringList{longName, "/a/three \"3\".txt"}));
}

// The second argument tells whether the window is empty. When it is false, First stays empty and
// the order of the drop is kept in Others. An empty drop gives no names even for an empty window.
TEST(CommandLine, DropOnAWindowWithADocumentSendsEveryFileAway)
{
    const peruka::TDroppedFiles drop = peruka::SplitDroppedFiles({"/a/one.txt", "/a/two.txt"}, false);
    EXPECT_TRUE(drop.First.isEmpty());
    EXPECT_EQ(drop.Others, (QStringList{"/a/one.txt", "/a/two.txt"}));
    EXPECT_TRUE(peruka::SplitDroppedFiles({}, true).Others.isEmpty());
}

TEST(CommandLine, ArgvIsDecodedAsFileNames)
{
    // The escaped bytes are the UTF-8 form of 日本. The count passed below is 4, which leaves out
    // the closing null pointer, and the result leaves out the program name, so three arguments
    // remain.
    const char* argv[] = {"peruka", "-D", "/tmp/\xE6\x97\xA5\xE6\x9C\xAC.txt", "--help", nullptr};
    const QStringList arguments = peruka::ArgumentsFromArgv(4, argv);
    EXPECT_EQ(arguments, (QStringList{"-D", QString::fromUtf8("/tmp/日本.txt"), "--help"}));
    const TCommandLine line = ParseCommandLine(arguments);
    EXPECT_EQ(ModeOf(line), 2);
    EXPECT_TRUE(line.Help);
}

// PathBytes must undo the decoding for every argument, whether it is valid UTF-8 (日本) or not
// (0x83, 0xFF).
TEST(CommandLine, ArgvBytesComeBackExactlyWhateverTheirEncoding)
{
    const char* argv[] = {"peruka", "-D", "--", "/x/name_\x83\x65.txt", "/x/\xFF", "/x/日本.txt", "-\x83", nullptr};
    const QStringList arguments = peruka::ArgumentsFromArgv(7, argv);
    ASSERT_EQ(arguments.size(), 6);
    // Argument i is compared with argv[i + 1] because the program name at index 0 is dropped: 7
    // entries give 6 arguments.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(peruka::platform::PathBytes(arguments[i]), argv[i + 1]) << i;
    const TCommandLine line = ParseCommandLine(arguments);
    EXPECT_EQ(peruka::platform::PathBytes(line.FirstFile), "/x/name_\x83\x65.txt");
    // Four names follow "--". The first goes to FirstFile, which leaves three, among them "-\x83",
    // a file here in spite of its dash.
    ASSERT_EQ(line.OtherFiles.size(), 3);
    EXPECT_EQ(peruka::platform::PathBytes(line.OtherFiles[0]), "/x/\xFF");
}

// Relative names are joined to the current folder's bytes, which need not
// be UTF-8 either.
TEST(CommandLine, RelativeNamesJoinTheCurrentFoldersBytes)
{
    peruka::test::TempFolder folder("cwd");
    ASSERT_TRUE(folder.Valid());
    const std::string here = folder.Root().native() + "/in\x83\x65\xFF";
    ASSERT_EQ(::mkdir(here.c_str(), 0700), 0);
    // With a null buffer, getcwd allocates the result with malloc, so it has to be freed below.
    // The folder is kept because chdir changes it for the whole process, including the tests that
    // run later and call Here.
    char* previous = ::getcwd(nullptr, 0);
    ASSERT_NE(previous, nullptr);
    ASSERT_EQ(::chdir(here.c_str()), 0);
    const char* argv[] = {"peruka", "--", "name_\x83\x65.txt", "-rf", nullptr};
    // The parse must happen before the folder is changed back, since relative names are joined to
    // the folder that is current at that moment.
    const TCommandLine line = ParseCommandLine(peruka::ArgumentsFromArgv(4, argv));
    // A failure here is recorded without leaving the test, so that the buffer is still freed and
    // the names are still checked.
    EXPECT_EQ(::chdir(previous), 0);
    std::free(previous);
    EXPECT_EQ(peruka::platform::PathBytes(line.FirstFile), here + "/name_\x83\x65.txt");
    EXPECT_EQ(line.OtherFiles, QStringList{peruka::platform::PathFromBytes(here + "/-rf")});
}

TEST(CommandLine, UsageNamesTheProgram)
{
    EXPECT_TRUE(peruka::UsageText("peruka").contains("peruka"));
    // The version text is compared whole, including its two spaces and the closing line break.
    EXPECT_EQ(peruka::VersionText(), QString::fromUtf8("ペルカ  Version 4.5\n"));
}

} // namespace
