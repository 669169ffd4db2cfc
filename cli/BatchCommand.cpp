#include "cli/BatchCommand.h"

#include "cli/TerminalView.h"
#include "core/ConversionRun.h"
#include "core/DestinationLayout.h"
#include "core/Failure.h"
#include "core/FileOps.h"
#include "core/ImageList.h"
#include "core/ImageNames.h"
#include "core/InputChecks.h"
#include "core/Limits.h"
#include "core/StagedFile.h"
#include "platform/DestinationFileSystem.h"
#include "platform/MemoryReuse.h"
#include "platform/NativeNames.h"
#include "platform/ProcessEnd.h"
#include "platform/ProgramLocation.h"
#include "platform/TerminalText.h"
#include "platform/TerminationSignals.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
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
    std::optional<LocationAnswer> location; // none: copied as they are, with a warning
};

int usageError(TerminalView &view, const QString &what)
{
    view.printError(Texts::batchUsageError(what));
    return Usage;
}

// The command line into the window's controls as a user would set them: the width and the
// quality as typed text, for the run's own checks. Nothing when the help, the version or a
// usage error has already been printed; the status to end with is then in exitStatus.
std::optional<Options> parse(const QStringList &arguments, Flavour flavour, TerminalView &view, int &exitStatus)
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
    const QCommandLineOption stripLocation(QStringLiteral("strip-location"), QString());
    const QCommandLineOption keepLocation(QStringLiteral("keep-location"), QString());
    const QCommandLineOption threads({QStringLiteral("j"), QStringLiteral("threads")}, QString(), QStringLiteral("N"));
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version(QStringLiteral("version"), QString());
    const QCommandLineOption pixelPath(QStringLiteral("pixel-path"), QString());
    parser.addOptions(
        {width, keepSize, quality, progressive, noCopy, noPage, stripLocation, keepLocation, threads, help, version});
    if (flavour == Flavour::Bench)
        parser.addOption(pixelPath);

    exitStatus = Done;
    // The parser wants the program's name first.
    if (!parser.parse(QStringList{QString()} + arguments)) {
        exitStatus = usageError(view, parser.errorText());
        return std::nullopt;
    }
    if (parser.isSet(help)) {
        view.print(Texts::BatchUsage + Texts::BatchHelp);
        return std::nullopt;
    }
    if (parser.isSet(version)) {
        view.print(QStringLiteral("thumbwright-batch " THUMBWRIGHT_VERSION "\n"));
        return std::nullopt;
    }
    Options options;
    options.sources = parser.positionalArguments();
    if (options.sources.size() < 2) {
        exitStatus = usageError(view, options.sources.isEmpty() ? Texts::BatchNoOperands : Texts::BatchNoDestination);
        return std::nullopt;
    }
    if (parser.isSet(threads)) {
        bool number = false;
        options.threads = parser.value(threads).toInt(&number);
        if (!number || options.threads < 1) {
            exitStatus = usageError(view, Texts::BatchBadThreads);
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
    if (parser.isSet(stripLocation) && parser.isSet(keepLocation)) {
        exitStatus = usageError(view, Texts::BatchBothLocationOptions);
        return std::nullopt;
    }
    if (parser.isSet(stripLocation))
        options.location = LocationAnswer::CopyWithout;
    else if (parser.isSet(keepLocation))
        options.location = LocationAnswer::CopyAsTheyAre;
    options.requantize = flavour != Flavour::Bench || !parser.isSet(pixelPath);
    return options;
}

// The width and the quality as the window's checks take them, and the width within the sides a
// thumbnail can have: what the window finds only at the first photo is refused here, before
// anything is written. Each refusal names its option.
bool checkNumbers(const RunRequest &request, TerminalView &view)
{
    QString width = widthRefusal(request.widthText, request.keepSize);
    if (width.isEmpty() && !request.keepSize) {
        const double pixels = request.widthText.toDouble();
        if (pixels < 1)
            width = Texts::WidthBelowOne;
        else if (pixels > Limits::MaxSide)
            width = Texts::sideOverLimit(Limits::MaxSide);
    }
    if (!width.isEmpty())
        view.showRefusal(QStringLiteral("--width"), width, InvalidPropertyValue);
    const QString quality = qualityRefusal(request.qualityText);
    if (!quality.isEmpty())
        view.showRefusal(QStringLiteral("--quality"), quality, InvalidPropertyValue);
    return width.isEmpty() && quality.isEmpty();
}

// Each photo and folder named is there, of its kind and can be read, as the run will open it;
// every one that is not is told.
bool checkSources(const QStringList &sources, TerminalView &view)
{
    const int before = view.errorsShown();
    for (const QString &source : sources) {
        try {
            // By its real bytes: a Shift_JIS name is no text for QFileInfo.
            const NativeNames::FolderAccess access = NativeNames::folderAccess(source);
            if (access != NativeNames::FolderAccess::NotAFolder) {
                if (access == NativeNames::FolderAccess::NotListable)
                    throw Failure::fromErrno(EACCES, source);
            } else {
                const FileOps::FileReader reader(source);
            }
        } catch (const Failure &failure) {
            view.showFailure(failure);
        }
    }
    return view.errorsShown() == before;
}

// The destination, or the nearest folder above it that is there, is a folder the command may
// write into, and the folders the run makes in it are not files already.
bool checkDestination(const QString &destination, TerminalView &view)
{
    if (destination.isEmpty())
        return true; // the run's own refusal names it
    QString level = NativeNames::absolutePath(destination);
    const QString root = QDir::toNativeSeparators(level + QLatin1Char('/'));
    for (const QString &folder : {DestinationLayout::imageFolder(root), DestinationLayout::thumbnailFolder(root)}) {
        if (FileOps::pathExists(folder) && NativeNames::folderAccess(folder) == NativeNames::FolderAccess::NotAFolder) {
            view.showRefusal(NativeNames::shownPath(folder), Texts::BadDestination, PathNotFound);
            return false;
        }
    }
    while (!FileOps::pathExists(level)) {
        const QString parent = QFileInfo(level).path();
        if (parent == level)
            break;
        level = parent;
    }
    if (NativeNames::folderAccess(level) == NativeNames::FolderAccess::NotAFolder) {
        view.showRefusal(NativeNames::shownPath(level), Texts::BadDestination, PathNotFound);
        return false;
    }
    if (::access(NativeNames::toNative(level).constData(), W_OK | X_OK) != 0) {
        view.showFailure(Failure::fromErrno(errno, level));
        return false;
    }
    return true;
}

// A failed write on standard output (the help, the completion line) or on standard error
// fails the command.
int endWith(int status, TerminalView &view)
{
    if (view.outputError() != 0)
        view.showFailure(Failure::fromErrno(view.outputError(), QStringLiteral("standard output")));
    return view.outputError() != 0 || view.errorOutputFailed() ? Failed : status;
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

// The bench's line of figures; the pixels are those of the pictures the run showed, the
// resident memory what the process holds once the run has ended. Flushed at once, so that what
// the process's end takes can be told apart. False when the line did not reach the output.
bool printFigures(const ImageList &list, bool completed, double seconds, double megapixels)
{
    const int written = completed
        ? std::printf("images %d  seconds %.3f  images/s %.1f  source MP/s %.1f  resident MiB %.1f\n", list.count(),
                      seconds, list.count() / seconds, megapixels / seconds,
                      double(MemoryReuse::residentBytes()) / (1 << 20))
        : std::printf("images %d  not completed (%.3f s)\n", list.count(), seconds);
    return std::fflush(stdout) == 0 && written > 0;
}

} // namespace

int run(const QStringList &arguments, const QString &programFolder, Flavour flavour, const QElapsedTimer &started)
{
    TerminalView view(stdout, stderr, isatty(fileno(stderr)) == 1);
    int exitStatus = Done;
    std::optional<Options> options = parse(arguments, flavour, view, exitStatus);
    if (!options)
        return endWith(exitStatus, view);
    options->request.programFolder = ProgramLocation::styleSheetFolder(programFolder);

    // A width or a quality refused is a command line not understood. It, every photo named and
    // the destination are checked before the run, so that nothing is written for a refusal.
    const RunRequest &request = options->request;
    if (!checkNumbers(request, view))
        return endWith(Usage, view);
    const bool sourcesTaken = checkSources(options->sources, view);
    if (!checkDestination(request.destinationText, view) || !sourcesTaken)
        return endWith(Failed, view);

    view.setLocationAnswer(options->location);
    ImageList list;
    fillList(list, options->sources, view);
    // A photo named but not taken would make a gallery short of what was asked.
    if (view.errorsShown() > 0)
        return endWith(Failed, view);

    SystemFileSystem destinationFiles;
    ConversionRun conversion(list, startPictures(), view, destinationFiles);
    conversion.setThreads(options->threads);
    conversion.setRequantize(options->requantize);
    // As mkdir -p: a script's destination below folders yet to be made.
    conversion.setCreateParents(true);
    // A terminal shows no preview: drawing one for every photo cost a seventh of a small file's work.
    conversion.setPreviewDrawn(false);
    const bool completed = conversion.run(request).outcome == RunResult::Outcome::Completed;
    // Figures that never reached their reader are no measurement.
    if (flavour == Flavour::Bench && !printFigures(list, completed, started.nsecsElapsed() / 1e9, view.megapixelsShown()))
        return endWith(Failed, view);
    return endWith(completed ? Done : Failed, view);
}

int processMain(int argc, char *argv[], Flavour flavour)
{
    ProcessEnd::install();
    QElapsedTimer started;
    started.start();
    // A run ended by a signal leaves none of its half-made files behind.
    TerminationSignals::install(&FileOps::removeAllStagedFiles);
    TerminalText::prepare();
    QCoreApplication app(argc, argv);
    // By their bytes: Qt's own list holds them decoded as text, which loses a Shift_JIS name.
    return ProcessEnd::withStatus(
        run(NativeNames::arguments(argc, argv), ProgramLocation::programFolder(), flavour, started));
}

} // namespace BatchCommand
