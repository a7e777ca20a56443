// SPDX-License-Identifier: GPL-3.0-or-later
// Random documents, random edits and random failures, saved over their
// files again and again: every save gives exactly the document's bytes, or
// is refused and leaves the file as it was. A write in place that fails
// midway is the one kind that may leave the file cut short; the document
// must then still hold every byte, and the next save writes them.
#include "editor/Document.h"
#include "platform/AtomicFile.h"

#include "support/QtTempFolder.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace peruka;

namespace {

using test::GetFile;
using test::Native;
using test::PutFile;

enum class Fault { None, NoSpace, GroupNotKept, InPlace, InPlaceNoSpace, OtherProgram, SaveAs };
constexpr int kFaults = 7;

class HookScope {
public:
    explicit HookScope(platform::detail::TWriteHooks hooks) : old_(platform::detail::SetWriteHooks(std::move(hooks))) {}
    ~HookScope() { platform::detail::SetWriteHooks(std::move(old_)); }
    HookScope(const HookScope&) = delete;
    HookScope& operator=(const HookScope&) = delete;

private:
    platform::detail::TWriteHooks old_;
};

std::string RandomBytes(std::mt19937& random, std::size_t n)
{
    static constexpr char kText[] = "abc \r\n\x82\xa0\x81\x40~0A";
    std::string s(n, '\0');
    const bool binary = random() % 3 == 0;
    for (char& c : s)
        c = binary ? static_cast<char>(random() & 0xFF) : kText[random() % (sizeof kText - 1)];
    return s;
}

// The document's bytes as the test works them out: the blocks, the bytes
// set aside, then the file as it was loaded (`name`) from where the rest
// begins. A rest in another file (the copy a re-division of edited blocks
// reads from) is read from that file.
std::string Expected(const TDocument& doc, const std::string& source, const QString& name)
{
    std::string bytes(doc.InfoList1.Memory());
    bytes += doc.HeldBytes();
    const TDocumentRest& rest = doc.Rest();
    if (rest.IsEmpty())
        return bytes;
    if (rest.Source == name || !rest.File)
        return bytes + source.substr(static_cast<std::size_t>(rest.Offset));
    char buffer[65536];
    for (off_t at = static_cast<off_t>(rest.Offset);;) {
        const ssize_t r = ::pread(rest.File->Fd(), buffer, sizeof buffer, at);
        if (r <= 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(r));
        at += r;
    }
    return bytes;
}

// Another program writes into the file and sets its time back.
void WriteBehindTheBack(const QString& path, std::int64_t at)
{
    struct stat before {};
    ASSERT_EQ(::stat(Native(path).c_str(), &before), 0);
    FILE* f = std::fopen(Native(path).c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(at), SEEK_SET);
    std::fputs("OTHER", f);
    std::fclose(f);
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, Native(path).c_str(), times, 0), 0);
}

class DocumentSaveFuzz : public test::TempFolderTest {};

TEST_F(DocumentSaveFuzz, EverySaveIsTheDocumentOrNothing)
{
    std::mt19937 random(20240611);
    for (int round = 0; round < 150; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const bool large = round % 8 == 7;
        const std::size_t size = large ? 1048577 + random() % 300000 : random() % 40000;
        const QString path = test::QtPath(folder, QStringLiteral("doc%1.bin").arg(round));
        std::string source = RandomBytes(random, size);
        PutFile(path, source);

        TDocument doc;
        const int counts[] = {-1, 0, 1, 2, 3};
        doc.DivisionCount = counts[random() % 5];
        doc.DivisionSize = 1024 * static_cast<std::int32_t>(1 + random() % 16);
        doc.Load(path);
        doc.SetFileName(path);
        QString name = path;

        for (int save = 0; save < 4; ++save) {
            SCOPED_TRACE("save " + std::to_string(save));
            const int edits = static_cast<int>(random() % 4);
            for (int e = 0; e < edits; ++e) {
                const auto index = static_cast<std::int32_t>(random() % static_cast<unsigned>(doc.InfoList1.Count()));
                doc.InfoList1.PutText(index, RandomBytes(random, random() % 3000));
            }
            if (random() % 4 == 0)
                doc.Redivide();
            doc.DataChanged = true;
            const std::string expected = Expected(doc, source, name);
            const std::string before = GetFile(name);

            auto fault = static_cast<Fault>(random() % kFaults);
            if (fault == Fault::OtherProgram && doc.Rest().IsEmpty())
                fault = Fault::None;
            platform::detail::TWriteHooks hooks;
            const auto failAt = static_cast<std::int64_t>(random() % (expected.size() + 1));
            if (fault == Fault::NoSpace || fault == Fault::InPlaceNoSpace)
                hooks.FailWrite = [failAt](std::int64_t written) { return written >= failAt ? ENOSPC : 0; };
            if (fault == Fault::GroupNotKept)
                hooks.OwnerCheck = [](unsigned, unsigned) { return platform::TOwnerLoss::Group; };
            if (fault == Fault::OtherProgram) {
                ::usleep(10000);
                WriteBehindTheBack(name, doc.Rest().Offset + static_cast<std::int64_t>(random() % 1000));
            }
            const std::string onDisk = GetFile(name);
            const TSaveWay way = fault == Fault::InPlace || fault == Fault::InPlaceNoSpace ? TSaveWay::InPlace
                                                                                         : TSaveWay::Replace;
            const QString copy = test::QtPath(folder, QStringLiteral("copy%1-%2.bin").arg(round).arg(save));
            bool saved = false;
            {
                const HookScope scope(hooks);
                try {
                    if (fault == Fault::SaveAs)
                        doc.SaveAs(copy, way);
                    else
                        doc.Save(way);
                    saved = true;
                } catch (const EFCreateError& error) {
                    // Every refusal says why on the lines after the first.
                    EXPECT_NE(std::string(error.what()).find('\n'), std::string::npos) << error.what();
                }
            }
            const bool mayFail = fault != Fault::None && fault != Fault::InPlace && fault != Fault::SaveAs;
            if (!mayFail) {
                ASSERT_TRUE(saved);
            }
            if (saved) {
                if (fault == Fault::SaveAs)
                    name = copy;
                ASSERT_EQ(GetFile(name), expected);
                EXPECT_FALSE(doc.DataChanged);
                EXPECT_FALSE(doc.ChangedOnDisk());
                source = expected;
                // What is left unloaded now lies in the file just written.
                ASSERT_EQ(Expected(doc, source, name), expected);
                continue;
            }
            EXPECT_TRUE(doc.DataChanged);
            if (fault == Fault::InPlaceNoSpace) {
                // Cut short in place: the document still has every byte,
                // none of them read from the file cut short.
                ASSERT_EQ(doc.WholeBytes(), expected);
                ASSERT_TRUE(doc.Rest().IsEmpty() || doc.Rest().Source != name);
                source = expected;
                continue;
            }
            ASSERT_EQ(GetFile(name), onDisk);
            if (fault == Fault::OtherProgram)
                break; // the document's unloaded part is gone; nothing more to save
            (void)before;
        }
    }
}

} // namespace
