// SPDX-License-Identifier: GPL-3.0-or-later
// String search routines: worked examples, the folding rule, and agreement
// with a naive scan on random texts over a small alphabet (so that matches,
// near-matches and every tail length occur).
#include "toolbox/ToolBox.h"
#include "toolbox/ToolBoxSearchDetail.h"
#include "support/CasePrinter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace peruka::toolbox {
namespace {

// Fixes the results of the byte-string search and replace routines, which count positions from 1
// and give 0 for no match. Worked examples settle empty input, start limits and the folding of
// letters beside Shift-JIS characters, and the last two tests compare the routines with simple
// scans on random text. The functions in detail differ in two ways: they count from 0 with -1 for
// none, and their flag asks for folding, so it is the opposite of the case-sensitive flag. The
// tests therefore add 1 to their results and negate the flag where both forms meet.
TEST(FindForwardBackward, WorkedExamples)
{
    EXPECT_EQ(FindForward("abc", "xxabcabc", true), 3);
    // The backward search gives the start of the last match, not its end: "abc" stands at 3 and at
    // 6.
    EXPECT_EQ(FindBackward("abc", "xxabcabc", true), 6);
    EXPECT_EQ(FindForward("a", "xaxa", true), 2);
    EXPECT_EQ(FindBackward("a", "xaxa", true), 4);
    EXPECT_EQ(FindForward("xaxa", "xaxa", true), 1);
    EXPECT_EQ(FindBackward("xaxa", "xaxa", true), 1);
}

TEST(FindForwardBackward, NothingToFindGivesZero)
{
    for (bool cs : {true, false}) {
        EXPECT_EQ(FindForward("abcd", "abc", cs), 0);
        EXPECT_EQ(FindBackward("abcd", "abc", cs), 0);
        EXPECT_EQ(FindForward("", "abc", cs), 0);
        EXPECT_EQ(FindBackward("", "abc", cs), 0);
        EXPECT_EQ(FindForward("a", "", cs), 0);
        EXPECT_EQ(FindBackward("a", "", cs), 0);
        EXPECT_EQ(FindForward("q", "abc", cs), 0);
        // Every "abc" in the text agrees with the pattern in two bytes and fails on the third, so
        // a check that stops early would report a match.
        EXPECT_EQ(FindBackward("abd", "abcabcabcabcabcabcabcabcabcabc", cs), 0);
    }
}

TEST(FindForwardBackward, CaseFoldingTouchesOnlyLettersAtoZ)
{
    EXPECT_EQ(FindForward("ABC", "xabc", false), 2);
    EXPECT_EQ(FindForward("ABC", "xabc", true), 0);
    EXPECT_EQ(FindBackward("abc", "ABCx", false), 1);
    // "ｱ" (0xB1) and 0x91 are not letters: no folding of high bytes by 0x20.
    EXPECT_EQ(FindForward("\x91", "\xB1", false), 0);
    // These bytes differ by 20 hex, just as "A" and "a" do, so folding by that bit alone would
    // make them equal.
    EXPECT_EQ(FindForward("\xC1", "\xE1", false), 0);
    // "@" and "[" sit next to the capitals; "`" and "{" next to the small letters.
    EXPECT_EQ(FindForward("`", "@", false), 0);
    EXPECT_EQ(FindForward("{", "[", false), 0);
    // The second byte of "ア" (0x83 0x41) is the byte of "A" but no letter:
    // "\x83\x61" (ャ) does not find "ア", with or without case.
    EXPECT_EQ(FindForward("\x83\x61", "x\x83\x41", false), 0);
    EXPECT_EQ(FindForward("\x83\x61", "x\x83\x41", true), 0);
}

// Without case, only letters that are characters of their own fold; the
// second byte of a double-byte character is compared as it is. Bytes are
// Shift-JIS: 百 95 53, 不 95 73, イ 83 43, ツ 83 63, 記 8B 4C, 詰 8B 6C.
struct FoldCase {
    const char* name;
    std::string pattern, text;
    std::ptrdiff_t first, last; // 1-based, 0 for none, case-insensitive
    // GoogleTest finds this function through the argument's type and uses it to describe the case
    // when a check fails.
    friend void PrintTo(const FoldCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("pattern", c.pattern)("text", c.text)("first", c.first)("last", c.last);
    }
};

class FoldOnlyLetters : public testing::TestWithParam<FoldCase> {};

TEST_P(FoldOnlyLetters, EveryRoutineAndPath)
{
    const FoldCase& c = GetParam();
    // Padded, so that the 16-wide vector path takes the long texts.
    const std::string pad(40, '.');
    // Each case runs bare and then with 40 dots on both sides. A dot is neither a letter nor a
    // lead byte, so the padding adds no match and does not change how the bytes after it pair up.
    for (const std::string& before : {std::string(), pad}) {
        SCOPED_TRACE(before.empty() ? "short" : "padded");
        const std::string text = before + c.text + before;
        // Moves an expected position past the padding: 4 becomes 44, while 0 stays 0 because it
        // means no match.
        const auto shift = [&](std::ptrdiff_t r) { return r > 0 ? r + static_cast<std::ptrdiff_t>(before.size()) : 0; };
        EXPECT_EQ(FindForward(c.pattern, text, false), shift(c.first));
        EXPECT_EQ(FindBackward(c.pattern, text, false), shift(c.last));
        // Calls the portable form directly, so it is checked even where the public routine takes
        // the vector path. Adding 1 turns its -1 into 0.
        EXPECT_EQ(detail::FindFirstPortable(c.pattern, text, true) + 1, shift(c.first));
        EXPECT_EQ(detail::FindLastPortable(c.pattern, text, true) + 1, shift(c.last));
        EXPECT_EQ(SearchForward(c.pattern, text, 1, false), shift(c.first));
        // One past the end is the highest start the backward search accepts, so this call covers
        // the whole text.
        EXPECT_EQ(SearchBackward(c.pattern, text, static_cast<std::ptrdiff_t>(text.size()) + 1, false),
                  shift(c.last));
    }
}

// In "SameCharacterIsFound" the text is x, 95 73, 95 53, 95 73, so the match starts at byte 4. In
// "LettersBesideKanjiFold" the second candidate has 73 where the pattern has 53, so first and last
// are both 1. Literals are split before a letter such as "b" because a hex escape takes in every
// hex digit that follows, and \x53b would be read as one escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, FoldOnlyLetters,
    testing::Values(FoldCase{"KanjiSecondBytes", "\x95\x53", "\x95\x73", 0, 0},
                    FoldCase{"KatakanaSecondBytes", "\x83\x43", "\x83\x63", 0, 0},
                    FoldCase{"KiNotTsume", "\x8B\x4C", "\x8B\x6C", 0, 0},
                    FoldCase{"TsumeNotKi", "\x8B\x6C", "\x8B\x4C", 0, 0},
                    FoldCase{"SameCharacterIsFound", "\x95\x53", "x\x95\x73\x95\x53\x95\x73", 4, 4},
                    FoldCase{"LettersBesideKanjiFold", "a\x95\x53" "b", "A\x95\x53" "B a\x95\x73" "b", 1, 1},
                    FoldCase{"LetterAfterAPairFolds", "\x95\x53s", "\x95\x53S", 1, 1},
                    FoldCase{"LetterAfterALeadIsASecondByte", "\x95s", "\x95S", 0, 0},
                    // After an even run of lead bytes a letter is a character again.
                    FoldCase{"LetterAfterTwoLeads", "\x95\x95s", "\x95\x95S", 1, 1},
                    FoldCase{"WordsOfLettersOnly", "abc", "xABCxAbc", 2, 6}),
    [](const testing::TestParamInfo<FoldCase>& info) { return info.param.name; });

TEST(FindForwardBackward, MatchesStraddlingDoubleByteCharactersAreReported)
{
    // "アイ" is 83 41 83 43; the pattern "A\x83" starts on the trail byte of "ア".
    const std::string text = "\x83\x41\x83\x43";
    // The search compares bytes and does not look for character borders, so a caller that needs
    // whole characters has to check the position it gets.
    EXPECT_EQ(FindForward("A\x83", text, true), 2);
    EXPECT_EQ(FindBackward("\x41\x83", text, true), 2);
}

TEST(SearchForward, LimitedByStart)
{
    EXPECT_EQ(SearchForward("ab", "abab", 1, true), 1);
    // The start skips the match at 1, and the result still counts from the beginning of the text,
    // not from the start.
    EXPECT_EQ(SearchForward("ab", "abab", 2, true), 3);
    EXPECT_EQ(SearchForward("ab", "abab", 3, true), 3);
    EXPECT_EQ(SearchForward("ab", "abab", 4, true), 0);
    // A start below 1 finds nothing; it is not raised to 1.
    EXPECT_EQ(SearchForward("ab", "abab", 0, true), 0);
    EXPECT_EQ(SearchForward("ab", "abab", -5, true), 0);
    EXPECT_EQ(SearchForward("b", "abab", 4, true), 4);
    EXPECT_EQ(SearchForward("b", "abab", 5, true), 0);
    EXPECT_EQ(SearchForward("AB", "xxabab", 4, false), 5);
    // The largest value shows that arithmetic on the start must not overflow.
    EXPECT_EQ(SearchForward("ab", "abab", PTRDIFF_MAX, true), 0);
}

TEST(SearchBackward, LimitedByStart)
{
    // The start limits where a match may begin, not where it ends: the match at 1 reaches over
    // byte 2 and still counts.
    EXPECT_EQ(SearchBackward("ab", "abab", 1, true), 1);
    EXPECT_EQ(SearchBackward("ab", "abab", 2, true), 1);
    EXPECT_EQ(SearchBackward("ab", "abab", 3, true), 3);
    EXPECT_EQ(SearchBackward("ab", "abab", 5, true), 3);
    // The text has 4 bytes, so 5 is still accepted as a start, but 6 gives 0 instead of being
    // lowered.
    EXPECT_EQ(SearchBackward("ab", "abab", 6, true), 0);
    EXPECT_EQ(SearchBackward("ab", "abab", 0, true), 0);
    // The only "ba" begins at 2, which is beyond the start.
    EXPECT_EQ(SearchBackward("ba", "abab", 1, true), 0);
    EXPECT_EQ(SearchBackward("BA", "abab", 2, false), 2);
    EXPECT_EQ(SearchBackward("ab", "abab", PTRDIFF_MAX, true), 0);
}

struct ReplaceCase {
    const char* name;
    std::string text, pattern, replacement;
    bool caseSensitive;
    std::string expected;
    std::ptrdiff_t count;
    friend void PrintTo(const ReplaceCase& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)
            ("text", c.text)
            ("pattern", c.pattern)
            ("replacement", c.replacement)
            ("caseSensitive", c.caseSensitive)
            ("expected", c.expected)
            ("count", c.count);
    }
};

class ReplaceAll : public testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAll, GivesTextAndCount)
{
    const ReplaceCase& c = GetParam();
    // ReplaceAllText changes its argument in place, so it works on a copy of the shared case.
    std::string text = c.text;
    EXPECT_EQ(ReplaceAllText(text, c.pattern, c.replacement, c.caseSensitive), c.count);
    EXPECT_EQ(text, c.expected);
}

// Matches are taken from left to right and do not overlap: "aaaaa" is read as aa, aa, a and gives
// "bba" with a count of 2. In "LettersBesideKanjiFolded" the third group has 73 instead of 53 and
// stays as it is. The binary case passes explicit lengths, since a plain literal would end at its
// first zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceAll,
    testing::Values(ReplaceCase{"NonOverlapping", "aaaa", "aa", "b", true, "bb", 2},
                    ReplaceCase{"OddRunLeavesTail", "aaaaa", "aa", "b", true, "bba", 2},
                    ReplaceCase{"ReplacementHoldingPatternNotRescanned", "aa", "a", "aa", true, "aaaa", 2},
                    ReplaceCase{"NoOccurrence", "hello", "xyz", "q", true, "hello", 0},
                    ReplaceCase{"EmptyPattern", "hello", "", "q", true, "hello", 0},
                    ReplaceCase{"EmptyText", "", "a", "q", true, "", 0},
                    ReplaceCase{"EmptyReplacementDeletes", "a-b-c", "-", "", true, "abc", 2},
                    ReplaceCase{"WithoutCase", "Abc aBC abc", "ABC", "x", false, "x x x", 3},
                    ReplaceCase{"WithCase", "Abc aBC abc", "abc", "x", true, "Abc aBC x", 1},
                    ReplaceCase{"WholeText", "abc", "abc", "\x82\xa0", true, "\x82\xa0", 1},
                    // 不便 (95 73 95 D6) holds no 百 (95 53), whatever the case option.
                    ReplaceCase{"SecondByteNotFolded", "\x95\x73\x95\xD6", "\x95\x53", "\x90\xE7", false,
                                "\x95\x73\x95\xD6", 0},
                    ReplaceCase{"LettersBesideKanjiFolded", "\x95\x53" "a \x95\x53" "A \x95\x73" "A",
                                "\x95\x53" "A", "X", false, "X X \x95\x73" "A", 2},
                    ReplaceCase{"BinaryBytes", std::string("\0a\0b\0", 5), std::string("\0", 1), "~00~",
                                true, "~00~a~00~b~00~", 3}),
    [](const testing::TestParamInfo<ReplaceCase>& info) { return info.param.name; });

// What every routine must agree with: the plain definition. Without case a
// pattern byte folds when it is a letter and not the second byte of a
// double-byte character, reading the pattern from its start.
std::ptrdiff_t NaiveFirst(const std::string& p, const std::string& t, bool fold)
{
    auto f = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
    std::vector<bool> folds(p.size());
    // True when the byte before opened a double-byte character, so that the present one may be its
    // second byte.
    bool afterLead = false;
    for (std::size_t j = 0; j < p.size(); ++j) {
        const auto b = static_cast<unsigned char>(p[j]);
        const bool second = afterLead && b >= 0x20 && b <= 0xFC;
        // Also true for bytes that are not letters; that does no harm, because f returns them
        // unchanged.
        folds[j] = fold && !second;
        // A second byte never opens a new pair, even when its value is in the lead range. In 95 95
        // 73 the first two bytes form a pair, so the 73 is a letter of its own and folds.
        afterLead = !second && ((b >= 0x81 && b <= 0x9F) || b >= 0xE0) && b <= 0xFC;
    }
    if (p.empty() || p.size() > t.size())
        return -1;
    for (std::size_t s = 0; s + p.size() <= t.size(); ++s) {
        std::size_t j = 0;
        // Only the pattern decides whether a position folds; the text is not split into
        // characters. The pattern "a" therefore matches the second byte of 83 41 when case is
        // ignored.
        while (j < p.size() && (folds[j] ? f(p[j]) == f(t[s + j]) : p[j] == t[s + j]))
            ++j;
        if (j == p.size())
            return static_cast<std::ptrdiff_t>(s);
    }
    return -1;
}

std::ptrdiff_t NaiveLast(const std::string& p, const std::string& t, bool fold)
{
    std::ptrdiff_t last = -1;
    // The piece is exactly as long as the pattern, so NaiveFirst can only give 0 or -1 for it.
    // Overlapping matches count too: "aa" in "aaa" gives 1, counted from 0.
    for (std::size_t s = 0; s + p.size() <= t.size() && !p.empty(); ++s)
        if (NaiveFirst(p, t.substr(s, p.size()), fold) == 0)
            last = static_cast<std::ptrdiff_t>(s);
    return last;
}

TEST(SearchAgreesWithNaiveScan, RandomTextsEveryLengthAndPath)
{
    // A fixed seed makes each run draw the same texts, so the round number in a failure message is
    // enough to find the case again.
    std::mt19937 rng(20261220);
    // 61 hex is "a" once more. With the lead bytes 82 and E0 in the mix, the same letter turns up
    // both as a character of its own and as a second byte.
    const std::string alphabet = "aAbB\x82\x61\xE0";
    auto randomString = [&](std::size_t n) {
        std::string s(n, '\0');
        for (char& c : s)
            c = alphabet[rng() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 6000; ++round) {
        // Mostly short patterns; every eighth round a long one in a longer text.
        const bool longRound = round % 8 == 0;
        const std::string text = randomString(rng() % (longRound ? 300 : 70));
        const std::size_t m = 1 + rng() % (longRound ? 40 : 6);
        std::string pattern = randomString(m);
        // The size checks come before the draw below and keep it in range: with 10 bytes of text
        // and m = 3, the planted piece starts at 0 to 7.
        if (!text.empty() && rng() % 2 && m <= text.size()) // plant a real occurrence
            pattern = text.substr(rng() % (text.size() - m + 1), m);
        for (bool cs : {true, false}) {
            const std::ptrdiff_t first = NaiveFirst(pattern, text, !cs);
            const std::ptrdiff_t last = NaiveLast(pattern, text, !cs);
            ASSERT_EQ(FindForward(pattern, text, cs), first + 1) << round;
            ASSERT_EQ(FindBackward(pattern, text, cs), last + 1) << round;
            // The public routines take a pattern longer than the text, but the portable ones are
            // called only with one that fits.
            if (m <= text.size()) {
                ASSERT_EQ(detail::FindFirstPortable(pattern, text, !cs), first) << round;
                ASSERT_EQ(detail::FindLastPortable(pattern, text, !cs), last) << round;
            }
            // Draws 0 to size + 1, so a start just outside the text is tried at either end.
            const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(rng() % (text.size() + 2));
            const std::ptrdiff_t fromHit =
                from >= 1 && from <= static_cast<std::ptrdiff_t>(text.size())
                ? NaiveFirst(pattern, text.substr(static_cast<std::size_t>(from - 1)), !cs)
                : -1;
            // The hit counts from 0 within the cut text and from counts from 1, so their sum is
            // the position in the whole text: a hit at 0 with from = 3 gives 3.
            ASSERT_EQ(SearchForward(pattern, text, from, cs), fromHit >= 0 ? fromHit + from : 0) << round;
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(rng() % (text.size() + 3));
            std::ptrdiff_t atHit = -1;
            // A match that begins at at ends at byte at + m - 1, so the text is cut there: at = 2
            // and m = 3 leave the first 4 bytes. The last match in that piece is the expected one.
            if (at >= 1 && at <= static_cast<std::ptrdiff_t>(text.size()) + 1)
                atHit = NaiveLast(pattern, text.substr(0, std::min(text.size(), at + m - 1)), !cs);
            ASSERT_EQ(SearchBackward(pattern, text, at, cs), atHit + 1) << round;
        }
    }
}

TEST(ReplaceAllAgreesWithNaiveScan, RandomTexts)
{
    std::mt19937 rng(7);
    for (int round = 0; round < 2000; ++round) {
        std::string text(rng() % 60, 'a');
        for (char& c : text)
            c = "abA"[rng() % 3];
        // Runs of one to three "a" against a text of only "a", "b" and "A" give many matches that
        // touch or overlap.
        const std::string pattern = std::string(1 + rng() % 3, 'a');
        const bool cs = rng() % 2;
        std::string expected;
        std::ptrdiff_t count = 0;
        std::size_t from = 0;
        for (;;) {
            // Searches the rest of the original text, never the result, so the inserted "<>" is
            // not searched again.
            const std::ptrdiff_t hit = from <= text.size() ? NaiveFirst(pattern, text.substr(from), !cs) : -1;
            if (hit < 0)
                break;
            expected += text.substr(from, static_cast<std::size_t>(hit)) + "<>";
            // Steps over the whole match, which keeps matches apart: "aaaa" with the pattern "aa"
            // gives "<><>" and a count of 2.
            from += static_cast<std::size_t>(hit) + pattern.size();
            ++count;
        }
        // Adds what follows the last match, or the whole text when there was none.
        expected += text.substr(std::min(from, text.size()));
        std::string actual = text;
        ASSERT_EQ(ReplaceAllText(actual, pattern, "<>", cs), count) << text;
        ASSERT_EQ(actual, expected) << text;
    }
}

} // namespace
} // namespace peruka::toolbox
