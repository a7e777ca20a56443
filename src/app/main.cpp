// peruka: the editor. Until the full start-up sequence lands, the window
// starts in its fresh state and opens the first file named on the command
// line.
#include "editor/CommandLine.h"
#include "editor/Frame.h"
#include "platform/App.h"
#include "platform/Questions.h"

#include <QFileInfo>
#include <QMenuBar>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    peruka::platform::Application app(argc, argv);
    const peruka::TCommandLine line = peruka::ParseCommandLine(app.arguments().mid(1));
    if (line.Help || line.Version) {
        const QString text = line.Help ? peruka::UsageText(QFileInfo(app.applicationFilePath()).fileName())
                                       : peruka::VersionText();
        std::fputs(text.toUtf8().constData(), stdout);
        return 0;
    }

    peruka::TFrameForm form;
    form.InitState();
    form.resize(693, 446 + form.menuBar()->sizeHint().height());
    if (line.Mode)
        form.Mode = *line.Mode;
    if (line.DivisionCount)
        form.DivisionCount = *line.DivisionCount;
    if (line.DivisionSize)
        form.DivisionSize = *line.DivisionSize;
    form.SetPanelText(4, peruka::TFrameForm::ModeText(form.Mode));
    form.show();

    if (!line.FirstFile.isEmpty()) {
        if (peruka::TFrameForm::GetFileSize(line.FirstFile) < 0) {
            peruka::platform::Questions::current().message(&form, QStringLiteral("peruka"),
                                                           line.FirstFile + QStringLiteral(" は開けません。!!"));
        } else {
            try {
                form.LoadFileData(line.FirstFile);
                form.InfoList1.SetTagStr(line.FirstFile.toStdString());
                form.CheckBinaryData();
                form.ShowBlock(0);
                form.TabSize = peruka::TFrameForm::TabSizeForFile(line.FirstFile);
                form.ApplyTabSize(form.TabSize);
                form.setWindowTitle(QStringLiteral("ペルカ  Version 4.5 - ") + line.FirstFile);
            } catch (const std::exception& error) {
                peruka::platform::ShowException(error);
            }
        }
    }
    form.UpdateStatus();
    return app.exec();
}
