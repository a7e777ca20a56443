// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/CommandLine.h"

#include "platform/Path.h"

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

namespace peruka {

namespace {

// A signed decimal integer and nothing else; nullopt when the text does not
// convert or the value leaves the 32-bit range.
std::optional<int> ConvertInteger(QStringView text)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Catches the empty text as well as a lone sign.
    if (i == text.size())
        return std::nullopt;
    long long value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        value = value * 10 + (c - u'0');
        // Checked after each digit, so value cannot overflow however many digits follow. The limit
        // is one above the largest int because the sign is applied later: "-2147483648" has to get
        // through.
        if (value > 2147483648LL)
            return std::nullopt;
    }
    if (negative)
        value = -value;
    // Only +2147483648 is still out of range at this point.
    if (value > 2147483647LL)
        return std::nullopt;
    return static_cast<int>(value);
}

bool IsAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z');
}

// With a slash in front, a second slash decides: "/T" and "/N8" are switches, "/etc/hosts" is a
// file. A name such as "/tmp" has the form of a switch too and is read as a file only after "--".
bool IsSwitch(const QString& argument)
{
    if (argument.startsWith(u'-'))
        return true;
    return argument.size() >= 2 && argument[0] == u'/' && IsAsciiLetter(argument[1])
        && argument.indexOf(u'/', 1) < 0;
}

// The current folder as the bytes the file system has; empty when it has
// none (removed meanwhile).
std::string CurrentFolder()
{
    // Given a null buffer, getcwd allocates one of the needed size with malloc, hence the deleter
    // free.
    const std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    return folder ? std::string(folder.get()) : std::string();
}

QString AbsoluteName(const QString& name)
{
    if (name.startsWith(u'/'))
        return name;
    // Joined by hand: cleaning ".." away would be wrong when the folder
    // before it is a symbolic link. A current folder that is gone leaves the
    // name as given.
    const std::string folder = CurrentFolder();
    if (folder.empty())
        return name;
    // The root already ends in the slash that is added here; emptying it gives "/name" and not
    // "//name".
    return platform::PathFromBytes(folder == "/" ? std::string() : folder) + u'/' + name;
}

// Switches are applied in the order given, so the last of several modes or numbers wins. Unknown
// letters are passed over without a message.
void ApplySwitch(const QString& argument, TCommandLine& result)
{
    if (argument == u"--help") {
        result.Help = true;
        return;
    }
    if (argument == u"--version") {
        result.Version = true;
        return;
    }
    // A lone "-" counts as a switch for IsSwitch but has no letter to read below.
    if (argument.size() < 2)
        return;
    // What follows the mark and the letter: "8" for "-N8", empty for "-N". Only N and S read it,
    // so "-Text" acts as "-T".
    const QStringView number = QStringView(argument).mid(2);
    switch (argument[1].toUpper().unicode()) {
    case u'T': result.Mode = TMode::Text; break;
    case u'C': result.Mode = TMode::Crystal; break;
    case u'D': result.Mode = TMode::Dump; break;
    case u'B': result.Mode = TMode::Binary; break;
    case u'N': {
        const std::optional<int> n = ConvertInteger(number);
        // Text that does not convert and numbers outside -1..1024 both give 0, no division: "-N-1"
        // gives -1, "-N2000" gives 0.
        result.DivisionCount = (n && *n >= -1 && *n <= 1024) ? *n : 0;
        break;
    }
    case u'S': {
        const std::optional<int> n = ConvertInteger(number);
        // Given in KB, stored in bytes: "-S64" gives 65536. A missing, malformed or out-of-range
        // number falls back to 16 KB, 16384 bytes.
        result.DivisionSize = 1024 * ((n && *n >= 1 && *n <= 256) ? *n : 16);
        break;
    }
    default:
        break;
    }
}

} // namespace

// Starts at 1 to leave out the program's name. The bytes go through PathFromBytes because an
// argument may be a file name that is not UTF-8.
QStringList ArgumentsFromArgv(int argc, const char* const* argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(platform::PathFromBytes(argv[i] != nullptr ? argv[i] : ""));
    return arguments;
}

// Switches may stand before, between or after the files, until "--" ends them.
TCommandLine ParseCommandLine(const QStringList& arguments)
{
    TCommandLine result;
    bool switches = true;
    bool haveFirst = false;
    for (const QString& argument : arguments) {
        // Only the first "--" is dropped; a second one is taken as a file name.
        if (switches && argument == u"--") {
            switches = false;
            continue;
        }
        if (switches && IsSwitch(argument)) {
            ApplySwitch(argument, result);
            continue;
        }
        // AbsoluteName would turn an empty argument into the current folder itself.
        if (argument.isEmpty())
            continue;
        if (!haveFirst) {
            result.FirstFile = AbsoluteName(argument);
            haveFirst = true;
        } else {
            result.OtherFiles.append(AbsoluteName(argument));
        }
    }
    return result;
}

QString ModeSwitch(TMode mode)
{
    switch (mode) {
    case TMode::Crystal: return QStringLiteral("-C");
    case TMode::Dump: return QStringLiteral("-D");
    case TMode::Binary: return QStringLiteral("-B");
    case TMode::Text: break;
    }
    // Outside the switch, so that every path returns a value; Text arrives here by its break.
    return QStringLiteral("-T");
}

// The "--" keeps ParseCommandLine in the new instance from reading a file name like "-D" or "/tmp"
// as a switch. The mode has to stand before it for the same reason.
QStringList InstanceArguments(TMode mode, const QStringList& files)
{
    QStringList arguments{ModeSwitch(mode), QStringLiteral("--")};
    arguments.append(files);
    return arguments;
}

TDroppedFiles SplitDroppedFiles(const QStringList& names, bool windowIsEmpty)
{
    TDroppedFiles result;
    for (const QString& name : names) {
        if (name.isEmpty())
            continue;
        // First being empty doubles as the sign that no name has been taken yet, which works
        // because empty names are skipped above. When the window is not empty, every name goes to
        // Others.
        if (windowIsEmpty && result.First.isEmpty())
            result.First = name;
        else
            result.Others.append(name);
    }
    return result;
}

// The ranges named in the text are those ApplySwitch checks for N and S; change them together.
QString UsageText(const QString& programName)
{
    return QStringLiteral("使い方: %1 [-T|-C|-D|-B] [-N数] [-S数] [--] [ファイル...]\n"
                          "\n"
                          "  -T        テキストモードで開く\n"
                          "  -C        クリスタルモードで開く\n"
                          "  -D        ダンプモードで開く\n"
                          "  -B        バイナリモードで開く\n"
                          "  -N数      分割数 (-1: 全データを分割, 0: 分割しない,\n"
                          "            1..1024: 先頭からその数のブロックだけ表示)\n"
                          "  -S数      分割サイズ (KB, 1..256)\n"
                          "  --        以降の引数はすべてファイル名\n"
                          "  --help    この説明を表示して終了\n"
                          "  --version バージョンを表示して終了\n"
                          "\n"
                          "スイッチは /T /N8 /S64 のようにも書けます。最初のファイルをこの"
                          "ウィンドウで開き、残りのファイルはそれぞれ新しいウィンドウで開きます。\n")
        .arg(programName);
}

QString VersionText()
{
    return QStringLiteral("ペルカ  Version 4.5\n");
}

} // namespace peruka
