#include "cli/BatchCommand.h"

#include "cli/TerminalView.h"
#include "core/ConversionRun.h"
#include "core/ImageList.h"
#include "core/ImageNames.h"
#include "core/InputChecks.h"
#include "core/StagedFile.h"
#include "platform/DestinationFileSystem.h"
#include "platform/NativeNames.h"
#include "platform/ProgramLocation.h"
#include "platform/TerminationSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

#include <unistd.h>

namespace BatchCommand {

namespace {

struct Options {
    RunRequest request;
    QStringList sources;
    int threads = 0;
    bool requantize = true;
};

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

int usageError(const QString &what)
{
    print(stderr, Texts::batchUsageError(what));
    return Usage;
}

// The command line into the window's controls as a user would set them: the width and the
// quality as typed text, for the run's own checks. Nothing when the help, the version or a
// usage error has already been printed; the status to end with is then in exitStatus.
std::optional<Options> parse(const QStringList &arguments, Flavour flavour, int &exitStatus)
{
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsCompactedShortOptions);
    const QCommandLineOption width({QStringLiteral("w"), QStringLiteral("width")}, QString(), QStringLiteral("N"),
                                   QStringLiteral("200"));
    const QCommandLineOption keepSize({QStringLiteral("k"), QStringLiteral("keep-size")}, QString());
    const QCommandLineOption quality({QStringLiteral("q"), QStringLiteral("quality")}, QString(), QStringLiteral("N"),
                                     QStringLiteral("50"));
    const QCommandLineOption progressive({QStringLiteral("p"), QStringLiteral("progressive")}, QString());
    const QCommandLineOption noCopy(QStringLiteral("no-copy"), QString());
    const QCommandLineOption noPage(QStringLiteral("no-page"), QString());
    const QCommandLineOption threads({QStringLiteral("j"), QStringLiteral("threads")}, QString(), QStringLiteral("N"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version(QStringLiteral("version"), QString());
    const QCommandLineOption pixelPath(QStringLiteral("pixel-path"), QString());
    parser.addOptions({width, keepSize, quality, progressive, noCopy, noPage, threads, help, version});
    if (flavour == Flavour::Bench)
        parser.addOption(pixelPath);

    exitStatus = Done;
    // The parser wants the program's name first.
    if (!parser.parse(QStringList{QString()} + arguments)) {
        exitStatus = usageError(parser.errorText());
        return std::nullopt;
    }
    if (parser.isSet(help)) {
        print(stdout, Texts::BatchUsage + Texts::BatchHelp);
        return std::nullopt;
    }
    if (parser.isSet(version)) {
        print(stdout, QStringLiteral("thumbwright-batch " THUMBWRIGHT_VERSION "\n"));
        return std::nullopt;
    }
    Options options;
    options.sources = parser.positionalArguments();
    if (options.sources.size() < 2) {
        exitStatus = usageError(options.sources.isEmpty() ? Texts::BatchNoOperands : Texts::BatchNoDestination);
        return std::nullopt;
    }
    if (parser.isSet(threads)) {
        bool number = false;
        options.threads = parser.value(threads).toInt(&number);
        if (!number || options.threads < 1) {
            exitStatus = usageError(Texts::BatchBadThreads);
            return std::nullopt;
        }
    }
    RunRequest &request = options.request;
    request.destinationText = QDir::toNativeSeparators(options.sources.takeLast());
    request.widthText = parser.value(width);
    request.qualityText = parser.value(quality);
    request.keepSize = parser.isSet(keepSize);
    request.progressive = parser.isSet(progressive);
    request.copyOriginals = !parser.isSet(noCopy);
    request.writePage = !parser.isSet(noPage);
    options.requantize = flavour != Flavour::Bench || !parser.isSet(pixelPath);
    return options;
}

// Every source into the list in one addition, as one drop would put them: a file as it is
// named (refused as a drop refuses it), a folder as every accepted file in it, in byte order
// of the names.
void fillList(ImageList &list, const QStringList &sources, MessageSink &messages)
{
    const QString sep = QDir::separator();
    ImageListAddition addition(list);
    for (const QString &source : sources) {
        // By its real bytes: a Shift_JIS name given on the command line, as in a folder.
        const QString path = QDir::fromNativeSeparators(NativeNames::absolutePath(source));
        const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
        if (NativeNames::folderAccess(path) != NativeNames::FolderAccess::NotAFolder) {
            // By their real bytes: names from an old archive are converted too.
            std::vector<std::pair<QByteArray, QString>> names; // each name's bytes, made once
            for (QString &name : NativeNames::entriesOf(source, NativeNames::EntryKind::Files))
                names.emplace_back(NativeNames::toNative(name), std::move(name));
            std::sort(names.begin(), names.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
            const QString folder = QDir::toNativeSeparators(path.endsWith(QLatin1Char('/')) ? path : path + sep);
            for (const auto &[bytes, name] : names)
                if (isAcceptedImageName(NativeNames::shownName(name)))
                    addition.add(name, folder);
        } else {
            addition.add(path.mid(cut + 1), QDir::toNativeSeparators(path.left(cut + 1)));
        }
    }
    addition.finish(messages);
}

// The bench's line of figures; the pixels are those of the pictures the run showed.
void printFigures(const ImageList &list, bool completed, double seconds, double megapixels)
{
    if (!completed) {
        std::printf("images %d  not completed (%.3f s)\n", list.count(), seconds);
        return;
    }
    std::printf("images %d  seconds %.3f  images/s %.1f  source MP/s %.1f\n", list.count(), seconds,
                list.count() / seconds, megapixels / seconds);
}

} // namespace

int run(const QStringList &arguments, const QString &programFolder, Flavour flavour, const QElapsedTimer &started)
{
    int exitStatus = Done;
    std::optional<Options> options = parse(arguments, flavour, exitStatus);
    if (!options)
        return exitStatus;
    options->request.programFolder = ProgramLocation::styleSheetFolder(programFolder);

    TerminalView view(stdout, stderr, isatty(fileno(stderr)) == 1);
    // A width or a quality the window's checks refuse is a command line not understood; the
    // checks are asked before the run so that nothing is written for it.
    const RunRequest &request = options->request;
    if (!checkWidthText(request.widthText, request.keepSize, view) || !checkQualityText(request.qualityText, view))
        return Usage;

    ImageList list;
    fillList(list, options->sources, view);
    // A photo named but not taken would make a gallery short of what was asked.
    if (view.errorsShown() > 0)
        return Failed;

    SystemFileSystem destinationFiles;
    ConversionRun conversion(list, startPictures(), view, destinationFiles);
    conversion.setThreads(options->threads);
    conversion.setRequantize(options->requantize);
    // A terminal shows no preview: drawing one for every photo cost a seventh of a small file's work.
    conversion.setPreviewDrawn(false);
    const bool completed = conversion.run(request).outcome == RunResult::Outcome::Completed;
    if (flavour == Flavour::Bench)
        printFigures(list, completed, started.nsecsElapsed() / 1e9, view.megapixelsShown());
    return completed ? Done : Failed;
}

int processMain(int argc, char *argv[], Flavour flavour)
{
    QElapsedTimer started;
    started.start();
    // A run ended by a signal leaves none of its half-made files behind.
    TerminationSignals::install(&FileOps::removeAllStagedFiles);
    QCoreApplication app(argc, argv);
    // By their bytes: Qt's own list holds them decoded as text, which loses a Shift_JIS name.
    return run(NativeNames::arguments(argc, argv), ProgramLocation::programFolder(), flavour, started);
}

} // namespace BatchCommand
