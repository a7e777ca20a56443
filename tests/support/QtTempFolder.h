// SPDX-License-Identifier: GPL-3.0-or-later
// Qt paths for the shared temporary folder, and exact-byte files named by a
// QString. The names go through QFile's file-name encoding, as the program's
// own file code does.
#pragma once

#include "support/TempFolder.h"

#include <QFile>
#include <QString>

#include <string>
#include <string_view>

namespace peruka::test {

// A QString path as the bytes the file system sees.
inline std::string Native(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

inline void PutFile(const QString& path, std::string_view bytes)
{
    PutFile(std::filesystem::path(Native(path)), bytes);
}

inline std::string GetFile(const QString& path)
{
    return GetFile(std::filesystem::path(Native(path)));
}

// The folder itself, and a name in it, as QString paths.
inline QString QtRoot(const TempFolder& folder)
{
    return QFile::decodeName(folder.Root().native().c_str());
}

inline QString QtPath(const TempFolder& folder, const QString& name)
{
    return QtRoot(folder) + u'/' + name;
}

} // namespace peruka::test
