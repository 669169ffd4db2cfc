// Runs a conversion of every .jpg in SOURCE into DEST in a process of its own, for the suites
// that need two runs at once. Says "running" once the first entry is done and waits for a line
// on its input before it goes on; prints every message it would show. Usage: run_helper SOURCE DEST
#include "core/ConversionRun.h"
#include "platform/DestinationFileSystem.h"
#include "tests/RecordingView.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <iostream>
#include <string>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

namespace {

class PausingView : public RecordingView {
public:
    void setProgressValue(int value) override
    {
        RecordingView::setProgressValue(value);
        if (progressValues.size() == 2) { // after the first entry
            std::printf("running\n");
            std::fflush(stdout);
            std::string line;
            std::getline(std::cin, line);
        }
    }
    void showMessage(MessageIcon icon, const QString &caption, const QString &text) override
    {
        RecordingView::showMessage(icon, caption, text);
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
#ifdef Q_OS_WIN
    _setmode(_fileno(stdout), _O_BINARY); // its lines end as on Linux
#endif
    if (argc != 3)
        return 2;
    const QString source = QString::fromLocal8Bit(argv[1]) + QDir::separator();
    ImageList list;
    for (const QString &name : QDir(source).entryList({QStringLiteral("*.jpg")}, QDir::Files, QDir::Name))
        list.addEntry(name, source);
    RunRequest request;
    request.widthText = QStringLiteral("40");
    request.qualityText = QStringLiteral("50");
    request.destinationText = QString::fromLocal8Bit(argv[2]);
    PausingView view;
    SystemFileSystem files;
    PictureSet pictures;
    pictures.preview = PictureSurface(QSize(4, 4), QSize(4, 4));
    const RunResult result = ConversionRun(list, pictures, view, files).run(request);
    return result.outcome == RunResult::Outcome::Completed ? 0 : 1;
}
