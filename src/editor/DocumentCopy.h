// SPDX-License-Identifier: GPL-3.0-or-later
// TDocumentCopy: the whole of a document over a file copied as it is into
// an unnamed temporary file, for the commands that need the document's
// bytes somewhere its source is not (a change of division over edited
// blocks, a save in place over the file the blocks are read from).
//
// The copy never holds the document in memory: the edited blocks are
// written from memory, the ranges nobody changed are copied from the source
// in the kernel (copy_file_range, else reads and writes of a megabyte), and
// the holes of a sparse source stay holes, so that a terabyte of zeros
// takes neither time nor room. It may run on any thread, with progress and
// cancel (TTransformControl); the temporary goes with its descriptor
// unless TakeFile hands it over.
#pragma once

#include "editor/Document.h"
#include "editor/DocumentTransform.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace peruka {

class TDocumentCopy {
public:
    // Takes what the copy reads (the document must not change until
    // TakeFile or the end of this object) and makes the temporary: beside
    // the document when its file system has room for the bytes the copy
    // writes, else in the temporary folder; refused with EFCreateError,
    // naming the sizes, when neither has.
    explicit TDocumentCopy(TDocument& document);
    ~TDocumentCopy();
    TDocumentCopy(const TDocumentCopy&) = delete;
    TDocumentCopy& operator=(const TDocumentCopy&) = delete;

    [[nodiscard]] std::int64_t Total() const noexcept { return total_; }
    // The bytes the copy writes (the data of the ranges, not their holes).
    [[nodiscard]] std::int64_t DataBytes() const noexcept { return data_; }
    // Where the temporary lies, for messages.
    [[nodiscard]] const QString& Name() const noexcept { return name_; }

    // The whole document into the temporary. Raises ETransformCancelled,
    // EFOpenError (the source could not be read whole) or EFCreateError
    // (the temporary could not be written).
    void Run(TTransformControl& control);
    // After Run: the temporary held open, its stamp taken. Raises
    // EFOpenError when a source was changed by another program meanwhile,
    // EFCreateError when the temporary is not the document's size.
    [[nodiscard]] std::shared_ptr<const TSourceFile> TakeFile();

private:
    void CopyRange(const platform::TFileRange& range, std::int64_t at, TTransformControl& control);
    void WriteAt(const char* bytes, std::size_t size, std::int64_t at);

    TDocument& document_;
    std::vector<platform::TPiece> pieces_;
    std::vector<std::shared_ptr<const TSourceFile>> sources_;
    std::int64_t total_ = 0;
    std::int64_t data_ = 0;
    std::int64_t written_ = 0;
    int fd_ = -1;
    QString name_;
    bool ran_ = false;
};

namespace detail {
// For tests: called before each write into the copy's temporary with the
// bytes written so far; an errno returned fails that write as the system
// would (a full disk midway), 0 lets it go on.
using TCopyWriteHook = std::function<int(std::int64_t written)>;
TCopyWriteHook SetCopyWriteHook(TCopyWriteHook hook);
} // namespace detail

} // namespace peruka
