// SPDX-License-Identifier: GPL-3.0-or-later
// peruka: the editor. One process, one main window, one document; further
// files are handed to new instances of this same program.
#include "app/KeyWindow.h"
#include "editor/CommandLine.h"
#include "editor/Frame.h"
#include "platform/App.h"
#include "platform/Path.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Whether messages are to be in Japanese: the first of LC_ALL, LC_MESSAGES
// and LANG that is set (and not empty) starts with "ja".
bool JapaneseMessages()
{
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0')
            return std::strncmp(value, "ja", 2) == 0;
    }
    return false;
}

QString EnglishUsageText(const QString& program)
{
    return QStringLiteral("usage: %1 [-T|-C|-D|-B] [-Ncount] [-Skb] [--] [file...]\n"
                          "\n"
                          "  -T        open in the text mode\n"
                          "  -C        open in the crystal mode\n"
                          "  -D        open in the dump mode\n"
                          "  -B        open in the binary mode\n"
                          "  -Ncount   division count (-1: divide the whole file, 0: one block,\n"
                          "            1..1024: show that many blocks from the start)\n"
                          "  -Skb      division size (KB, 1..256)\n"
                          "  --        every later argument is a file name\n"
                          "  --help    print this text and exit\n"
                          "  --version print the version and exit\n"
                          "\n"
                          "Switches may also be written as /T /N8 /S64. The first file opens in this\n"
                          "window, every further file in a new window of its own.\n")
        .arg(program);
}

QString EnglishVersionText()
{
    return QStringLiteral("Peruka version " PERUKA_VERSION "\n"
                          "Copyright (C) 2026-2027 Peruka developers\n"
                          "License GPLv3+: GNU GPL version 3 or later <https://gnu.org/licenses/gpl.html>.\n"
                          "This is free software: you are free to change and redistribute it.\n"
                          "There is NO WARRANTY, to the extent permitted by law.\n");
}

QString JapaneseVersionText()
{
    return QStringLiteral("ペルカ  Version " PERUKA_VERSION "\n"
                          "Copyright (C) 2026-2027 Peruka developers\n"
                          "ライセンス: GNU GPL バージョン3以降 <https://gnu.org/licenses/gpl.html>\n"
                          "これはフリーソフトウェアです。自由に変更し再配布できます。\n"
                          "法律で認められる範囲で、一切の保証はありません。\n");
}

} // namespace

int main(int argc, char** argv)
{
    // Decoded before any application object exists, so that --help and
    // --version answer without a display.
    const QStringList arguments = peruka::ArgumentsFromArgv(argc, argv);
    const peruka::TCommandLine line = peruka::ParseCommandLine(arguments);
    if (line.Help || line.Version) {
        QString program = QStringLiteral("peruka");
        if (argc > 0 && argv[0] != nullptr && argv[0][0] != '\0') {
            const QString path = peruka::platform::DisplayPath(peruka::platform::PathFromBytes(argv[0]));
            program = path.mid(path.lastIndexOf(u'/') + 1);
        }
        const bool japanese = JapaneseMessages();
        const QString text = line.Help ? (japanese ? peruka::UsageText(program) : EnglishUsageText(program))
                                       : (japanese ? JapaneseVersionText() : EnglishVersionText());
        std::fputs(text.toUtf8().constData(), stdout);
        return 0;
    }

    peruka::platform::Application app(argc, argv);
    // The About box shows it.
    QCoreApplication::setApplicationVersion(QStringLiteral(PERUKA_VERSION));
    peruka::TFrameForm form;
    const auto keyForm = peruka::app::CreateKeyForm(form);
    form.show();
    if (!form.FormShow(arguments))
        return 1; // the named file could not be opened
    return app.exec();
}
