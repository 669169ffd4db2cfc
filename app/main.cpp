#include "FileOps.h"
#include "Form1.h"
#include "ProgramLocation.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTextStream>

int main(int argc, char *argv[])
{
    // A run ended by a signal leaves none of its half-made files behind.
    TerminationSignals::install(&FileOps::removeAllStagedFiles);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Thumbwright"));
    QApplication::setOrganizationName(QStringLiteral("Thumbwright"));
    QApplication::setApplicationVersion(QStringLiteral(THUMBWRIGHT_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(THUMBWRIGHT_APP_ID));
    Form1 form;
    // The install check starts the installed program and asks where it found its files.
    if (qEnvironmentVariableIsSet("THUMBWRIGHT_REPORT_LOCATIONS")) {
        QTextStream(stdout) << "sample.css: " << ProgramLocation::styleSheetFolder(form.programFolder())
                                   + QDir::separator() + QStringLiteral("sample.css")
                            << "\napp.ini: " << form.settingsPath() << "\ndestination: "
                            << form.findChild<QLineEdit *>(QStringLiteral("Text2"))->text() << '\n';
        return 0;
    }
    form.show();
    return app.exec();
}
