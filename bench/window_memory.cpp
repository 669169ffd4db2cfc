// The window's resident memory around one run, as a user meets it: the photos of SOURCE_DIR
// added as a drop adds them, the create command into DEST_DIR, the completion box left open
// for two seconds, then closed:
//   thumbwright-window-memory SOURCE_DIR DEST_DIR
// Prints the resident MiB before the run, as the completion box opens, two seconds later and
// two seconds after it closed. Runs on the offscreen platform unless QT_QPA_PLATFORM says.
#include "platform/DesktopProgramStarter.h"
#include "platform/DestinationFileSystem.h"
#include "platform/MemoryReuse.h"
#include "platform/Volumes.h"
#include "ui/MainWindow.h"
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

namespace {

double residentMiB()
{
    return double(MemoryReuse::residentBytes()) / (1 << 20);
}

void waitMs(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Every box is closed at once but the completion box, which stays open two seconds as a user
// reads it, the event loop running as a modal box runs it.
class TimedBoxes : public MessageBoxes {
public:
    void show(QWidget *, MessageIcon, const QString &, const QString &text) override
    {
        if (!text.startsWith(QStringLiteral("変換処理が完了しました"))) {
            (void)std::fprintf(stderr, "box: %s\n", qPrintable(text));
            return;
        }
        std::printf("completion box opens: resident MiB %.1f\n", residentMiB());
        waitMs(2000);
        std::printf("2 s later: resident MiB %.1f\n", residentMiB());
    }
    // The copies as they are: the measure is of the run, not of the stripping.
    LocationAnswer askAboutLocation(QWidget *, int) override { return LocationAnswer::CopyAsTheyAre; }
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() != 3) {
        (void)std::fprintf(stderr, "usage: thumbwright-window-memory SOURCE_DIR DEST_DIR\n");
        return 2;
    }
    QTemporaryDir settings;
    TimedBoxes boxes;
    SystemVolumes volumes;
    DesktopProgramStarter starter;
    SystemFileSystem destinationFiles;
    MainWindow window(MainWindowServices{.programFolder = QApplication::applicationDirPath(),
                                         .settingsFolder = settings.path(),
                                         .messageBoxes = boxes,
                                         .volumes = volumes,
                                         .starter = starter,
                                         .destinationFiles = destinationFiles});
    window.show();
    const QDir source(arguments[1]);
    QStringList photos;
    const QStringList pictures{QStringLiteral("*.jpg"), QStringLiteral("*.jpeg"), QStringLiteral("*.bmp")};
    for (const QString &name : source.entryList(pictures, QDir::Files, QDir::Name))
        photos << QDir::toNativeSeparators(source.filePath(name));
    window.openFiles(photos);
    window.findChild<QLineEdit *>(QStringLiteral("Text2"))->setText(QDir::toNativeSeparators(arguments[2]));
    waitMs(500);
    std::printf("before the run: resident MiB %.1f\n", residentMiB());
    QEventLoop ended;
    QObject::connect(&window, &MainWindow::runEnded, &ended, &QEventLoop::quit);
    window.findChild<QPushButton *>(QStringLiteral("Command2"))->click();
    ended.exec();
    waitMs(2000);
    std::printf("2 s after the box closed: resident MiB %.1f\n", residentMiB());
    return 0;
}
