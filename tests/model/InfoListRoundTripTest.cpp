// SPDX-License-Identifier: GPL-3.0-or-later
// The promise of the editor at the level of the store: a file divided into
// blocks and saved is the same file, and so it stays when every block is
// committed back unedited from its text-mode or dump-mode rendering.
#include "ListContractSupport.h"
#include "support/CasePrinter.h"

#include <gtest/gtest.h>

namespace peruka::testing {
namespace {

// One input file for the round trips. The name becomes the test's suffix, so it has to be unique
// and alphanumeric. A plain literal given for the bytes would end at its first zero byte, so
// content with zeros is built in code, as EveryByteValue does.
struct Fixture {
    const char* name;
    std::string bytes;
    friend void PrintTo(const Fixture& c, std::ostream* os)
    {
        peruka::test::Fields(os, c.name)("bytes", c.bytes);
    }
};

// Overwrites patch.size() bytes in place, so the length stays as given while the patch ends within
// it. At(2049, 1023, "\r\n") puts the CR on the last byte of the first 1024-byte piece and the LF
// on the first byte of the next.
std::string At(std::size_t length, std::size_t at, std::string_view patch, char fill = 'a')
{
    std::string bytes(length, fill);
    bytes.replace(at, patch.size(), patch);
    return bytes;
}

std::string EveryByteValue(int times)
{
    std::string bytes;
    for (int t = 0; t < times; ++t)
        for (int c = 0; c < 256; ++c)
            bytes.push_back(static_cast<char>(c));
    return bytes;
}

class RoundTrip : public ::testing::TestWithParam<Fixture> {
protected:
    // A divCount of -1 cuts the file into 1024-byte pieces until it is spent; 0 keeps it as one
    // block.
    void Load(TInfoList& store, std::int32_t divCount) const
    {
        folder.Put("in.bin", GetParam().bytes);
        store.LoadDividedFromFile(folder.File("in.bin"), divCount, 1024);
        // What the main window does after loading.
        store.SetBinaryOperation(store.IsBinary(store.Count()));
    }
    [[nodiscard]] std::string Saved(const TInfoList& store) const
    {
        store.SaveDataToFile(folder.File("out.bin"));
        return folder.Get("out.bin");
    }

    TempFolder folder;
};

TEST_P(RoundTrip, DividedAndSavedIsTheSameFile)
{
    for (std::int32_t divCount : {-1, 0}) {
        TInfoList store;
        Load(store, divCount);
        EXPECT_EQ(Saved(store), GetParam().bytes) << "division count " << divCount;
    }
}

TEST_P(RoundTrip, UneditedTextCommitsKeepEveryByte)
{
    TInfoList store;
    Load(store, -1);
    // With CR LF at 1023 in 2049 bytes the blocks hold 1025, 1024 and 0 bytes, so the loop also
    // commits an empty text. That must leave the empty block in place, or the count would shift
    // under the index.
    for (std::int32_t i = 0; i < store.Count(); ++i)
        store.PutText(i, store.GetText(i));
    EXPECT_EQ(Saved(store), GetParam().bytes);
}

TEST_P(RoundTrip, UneditedDumpCommitsKeepEveryByte)
{
    TInfoList store;
    Load(store, -1);
    // With file addresses a block that starts at offset 1025 begins its dump in the second slot of
    // a line, so PutDump has to read lines that start part-way.
    store.SetBlockOption(true);
    for (std::int32_t i = 0; i < store.Count(); ++i)
        store.PutDump(i, store.GetDumpText(i));
    EXPECT_EQ(Saved(store), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Traps, RoundTrip,
    ::testing::Values(Fixture{"EmptyFile", ""},
                      Fixture{"OneByte", "x"},
                      Fixture{"OneLoneLeadByte", "\x82"},
                      Fixture{"TrailingLeadByte", At(2000, 1999, "\x82")},
                      Fixture{"LeadByteAtABlockEnd", At(2049, 1023, "\x82\xA0")},
                      Fixture{"CrLfAcrossABlockEnd", At(2049, 1023, "\r\n")},
                      Fixture{"LoneCrAtABlockEnd", At(2049, 1023, "\rb")},
                      Fixture{"LoneLf", At(1500, 700, "\n")},
                      Fixture{"LoneCrAtTheEnd", At(1025, 1024, "\r")},
                      Fixture{"UndecodablePair", At(1100, 10, "\x85\x40\x81")},
                      Fixture{"LeadByteBeforeAControl", At(1100, 10, "\x82\n")},
                      Fixture{"TildesInABinaryBlock", At(1100, 10, "~41~\x01~~")},
                      Fixture{"NotationLikeTextInAPlainFile", At(100, 5, "~41~ ~~")},
                      Fixture{"RunOfLeadBytes", std::string(3000, '\x82')},
                      Fixture{"EveryByteValue", EveryByteValue(9)}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace peruka::testing
