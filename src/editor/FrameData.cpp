// Loading, dividing and writing the document's bytes.
//
// The document is always the loaded blocks, then the bytes a re-division
// set aside (HeldBytes), then the unread rest of a large file (Rest): what
// the window shows may be a part, what it writes is the whole.
#include "editor/Frame.h"

#include <QFileInfo>

#include <istream>
#include <iterator>
#include <ostream>

namespace peruka {

std::int64_t TFrameForm::GetFileSize(const QString& fileName)
{
    return ::peruka::GetFileSize(fileName);
}

void TFrameForm::AdoptDivision(const TDivision& division)
{
    DivisionCount = division.DivisionCount;
    DivisionSize = division.DivisionSize;
    BlockCount = division.BlockCount;
    BlockSize = division.BlockSize;
    BlockIndex = 0;
}

void TFrameForm::LoadFileData(const QString& fileName)
{
    WholeFile = true;
    TDocumentLoad load;
    try {
        load = LoadDocument(fileName, InfoList1, DivisionCount, DivisionSize);
    } catch (const EDocumentLoad& error) {
        // A missing file or a folder changes nothing and is reported by the
        // callers, which test for the file first.
        if (error.Failure() == TLoadFailure::Missing || error.Failure() == TLoadFailure::Folder)
            return;
        throw;
    }
    AdoptDivision(load.Division);
    WholeFile = load.WholeFile;
    heldBytes_.clear();
    rest_ = load.Rest;
}

void TFrameForm::DivideStream(std::istream& stream)
{
    stream.clear();
    stream.seekg(0, std::ios_base::beg);
    const std::string data{std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
    DivideBytes(data);
}

void TFrameForm::DivideBytes(std::string_view data)
{
    AdoptDivision(DivideData(data, InfoList1, DivisionCount, DivisionSize));
    // The division keeps a prefix of the data; a division count smaller
    // than the data leaves the rest here rather than losing it.
    heldBytes_.assign(data.substr(std::min<std::size_t>(data.size(), static_cast<std::size_t>(InfoList1.Size()))));
}

void TFrameForm::WriteData(std::ostream& stream) const
{
    const std::string_view memory = InfoList1.Memory();
    stream.write(memory.data(), static_cast<std::streamsize>(memory.size()));
    stream.write(heldBytes_.data(), static_cast<std::streamsize>(heldBytes_.size()));
}

TDocumentRest TFrameForm::WriteFile(const QString& fileName)
{
    const TDocumentRest written = WriteDocument(fileName, InfoList1, heldBytes_, rest_);
    // Writing over the file that holds the unread rest moved that rest: it
    // now follows the blocks and the set-aside bytes in the new file.
    if (!rest_.IsEmpty()) {
        const QString target = QFileInfo(fileName).canonicalFilePath();
        if (!target.isEmpty() && target == QFileInfo(rest_.Source).canonicalFilePath()) {
            rest_ = written;
            heldBytes_.clear();
        }
    }
    return written;
}

void TFrameForm::AdoptWrittenRest(const TDocumentRest& written)
{
    rest_ = written;
    heldBytes_.clear();
}

} // namespace peruka
