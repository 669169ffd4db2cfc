#include "core/StagedFile.h"
#include "platform/DesktopProgramStarter.h"
#include "platform/NativeNames.h"
#include "platform/ProcessEnd.h"
#include "platform/DestinationFileSystem.h"
#include "platform/ProgramLocation.h"
#include "platform/SingleInstance.h"
#include "platform/TerminationSignals.h"
#include "platform/Volumes.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"
#include "ui/QtTranslations.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTextStream>

int main(int argc, char *argv[])
{
    ProcessEnd::install();
    // A run ended by a signal leaves none of its half-made files behind.
    TerminationSignals::install(&FileOps::removeAllStagedFiles);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Thumbwright"));
    QApplication::setOrganizationName(QStringLiteral("Thumbwright"));
    QApplication::setApplicationVersion(QStringLiteral(THUMBWRIGHT_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(THUMBWRIGHT_APP_ID));
    loadQtTranslations(app);

    // The install check starts the installed program and asks where it found its files.
    const bool reportLocations = qEnvironmentVariableIsSet("THUMBWRIGHT_REPORT_LOCATIONS");
    // A window of the user's that is already open takes the files, and this start ends.
    // By their bytes (what QApplication left of argv): Qt's own list holds them decoded as
    // text, which loses a Shift_JIS name.
    const QStringList files = filesFromArguments(NativeNames::arguments(argc, argv));
    SingleInstance instance(SingleInstance::userSocketPath());
    if (!reportLocations && instance.claim(files) == SingleInstance::Role::HandedOver)
        return 0;

    // The program's own services; the window keeps them for as long as it lives.
    ModalMessageBoxes messageBoxes;
    SystemVolumes volumes;
    DesktopProgramStarter starter;
    SystemFileSystem destinationFiles;
    const QString programFolder = ProgramLocation::programFolder();
    const QString settingsFolder = ProgramLocation::settingsFolder(programFolder, ProgramLocation::userConfigFolder());
    const MainWindowServices services{.programFolder = programFolder,
                                      .settingsFolder = settingsFolder,
                                      .messageBoxes = messageBoxes,
                                      .volumes = volumes,
                                      .starter = starter,
                                      .destinationFiles = destinationFiles,
                                      .previousSettingsFile = ProgramLocation::previousSettingsFile(settingsFolder)};
    MainWindow window(services);
    if (reportLocations) {
        QTextStream(stdout) << "sample.css: " << ProgramLocation::styleSheetFolder(window.programFolder())
                                   + QDir::separator() + QStringLiteral("sample.css")
                            << "\napp.ini: " << window.settingsPath() << "\ndestination: "
                            << window.findChild<QLineEdit *>(QStringLiteral("Text2"))->text() << '\n';
        return 0;
    }
    window.show();
    QObject::connect(&instance, &SingleInstance::filesReceived, &window, &MainWindow::openFiles);
    instance.takeHandOvers();
    if (!files.isEmpty())
        QMetaObject::invokeMethod(&window, [&window, &files] { window.openFiles(files); }, Qt::QueuedConnection);
    return ProcessEnd::withStatus(app.exec());
}
