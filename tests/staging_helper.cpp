// Stages two files in the folder it is given (a written one, synced, so under a staged name
// everywhere, and a copy of FOLDER/source.jpg, without a name where the system can), says
// "staged" and waits to be ended by a signal.
#include "core/StagedFile.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char *argv[])
{
    TerminationSignals::install(&FileOps::removeAllStagedFiles);
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    const FileOps::StagedFile written =
        FileOps::StagedFile::stage(folder.filePath(QStringLiteral("written.jpeg")), "bytes", QStringLiteral("test"),
                                   FileOps::Durability::OnDevice);
    const FileOps::StagedFile copied = FileOps::StagedFile::stageCopy(
        folder.filePath(QStringLiteral("source.jpg")), folder.filePath(QStringLiteral("copied.jpg")), QStringLiteral("test"));
    std::printf("staged\n");
    std::fflush(stdout);
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
}
