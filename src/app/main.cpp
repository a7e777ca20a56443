// peruka: the editor. One process, one main window, one document; further
// files are handed to new instances of this same program.
#include "app/KeyWindow.h"
#include "editor/CommandLine.h"
#include "editor/Frame.h"
#include "platform/App.h"
#include "platform/Path.h"

#include <QApplication>

#include <cstdio>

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
        const QString text = line.Help ? peruka::UsageText(program) : peruka::VersionText();
        std::fputs(text.toUtf8().constData(), stdout);
        return 0;
    }

    peruka::platform::Application app(argc, argv);
    peruka::TFrameForm form;
    const auto keyForm = peruka::app::CreateKeyForm(form);
    form.show();
    if (!form.FormShow(arguments))
        return 1; // the named file could not be opened
    return app.exec();
}
