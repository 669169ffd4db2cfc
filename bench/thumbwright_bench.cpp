// Runs the real conversion headless over a folder, for measuring speed:
//   thumbwright-bench [--width N] [--quality N] [--progressive] [--keep-size] [--no-copy]
//                     [--no-page] [--threads N] [--pixel-path] SOURCE_DIR DEST_DIR
#include "core/ConversionRun.h"
#include "core/StagedFile.h"
#include "core/ImageNames.h"
#include "core/PictureSurface.h"
#include "platform/TerminationSignals.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImageReader>

#include <algorithm>
#include <cstdio>

namespace {

class ConsoleView : public RunView {
public:
    void showMessage(MessageIcon, const QString &caption, const QString &text) override
    {
        QString flat = text;
        flat.replace(QStringLiteral("\r\n"), QStringLiteral(" / "));
        std::fprintf(stderr, "[%s] %s\n", qPrintable(caption), qPrintable(flat));
    }
    void focusControl(FocusTarget) override {}
    void showPictures(const PictureSet &) override {}
    void showProgressBar(int, int) override {}
    void setProgressValue(int) override {}
    void hideProgressBar() override {}
    void setStatusText(const QString &) override {}
};

int usage()
{
    std::fprintf(stderr, "usage: thumbwright-bench [--width N] [--quality N] [--progressive] [--keep-size] "
                         "[--no-copy] [--no-page] [--threads N] [--pixel-path] SOURCE_DIR DEST_DIR\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    // A run ended by a signal leaves none of its half-made files behind.
    TerminationSignals::install(&FileOps::removeAllStagedFiles);
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    RunRequest inputs;
    inputs.widthText = QStringLiteral("200");
    inputs.qualityText = QStringLiteral("50");
    inputs.programFolder = QDir::toNativeSeparators(QCoreApplication::applicationDirPath());
    int threads = 0;
    bool requantize = true;
    QStringList positional;
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        if (a == QLatin1String("--width") && i + 1 < args.size())
            inputs.widthText = args[++i];
        else if (a == QLatin1String("--quality") && i + 1 < args.size())
            inputs.qualityText = args[++i];
        else if (a == QLatin1String("--threads") && i + 1 < args.size())
            threads = args[++i].toInt();
        else if (a == QLatin1String("--progressive"))
            inputs.progressive = true;
        else if (a == QLatin1String("--keep-size"))
            inputs.keepSize = true;
        else if (a == QLatin1String("--no-copy"))
            inputs.copyOriginals = false;
        else if (a == QLatin1String("--no-page"))
            inputs.writePage = false;
        else if (a == QLatin1String("--pixel-path"))
            requantize = false;
        else if (a.startsWith(QLatin1String("--")))
            return usage();
        else
            positional << a;
    }
    if (positional.size() != 2)
        return usage();

    const QDir source(positional[0]);
    if (!source.exists()) {
        std::fprintf(stderr, "no such folder: %s\n", qPrintable(positional[0]));
        return 2;
    }
    QStringList names = source.entryList(QDir::Files);
    std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) { return a.toUtf8() < b.toUtf8(); });

    ImageList list;
    const QString folder = QDir::toNativeSeparators(source.absolutePath()) + QDir::separator();
    double megapixels = 0;
    for (const QString &name : names) {
        if (!isAcceptedImageName(name))
            continue;
        list.addEntry(name, folder);
    }
    inputs.destinationText = positional[1];

    ConsoleView view;
    ConversionRun run(list, PictureSet(), view);
    run.setThreads(threads);
    run.setRequantize(requantize);
    QElapsedTimer timer;
    timer.start();
    const RunResult::Outcome outcome = run.run(inputs).outcome;
    const double seconds = timer.nsecsElapsed() / 1e9;
    // A run that stopped short is no figure of speed.
    if (outcome != RunResult::Outcome::Completed) {
        std::printf("images %d  not completed (%.3f s)\n", list.count(), seconds);
        return 1;
    }
    // Counted after the timed run from the headers alone, so that reading them again costs
    // the whole process little; a file that cannot tell its size adds no pixels.
    for (const ImageEntry &entry : list.entries()) {
        const QSize size = QImageReader(QDir::fromNativeSeparators(entry.filePath())).size();
        if (size.isValid())
            megapixels += double(size.width()) * size.height() / 1e6;
    }
    std::printf("images %d  seconds %.3f  images/s %.1f  source MP/s %.1f\n", list.count(), seconds,
                list.count() / seconds, megapixels / seconds);
    return 0;
}
