#include "core/ConversionRun.h"

#include "core/DestinationLayout.h"
#include "core/Failure.h"
#include "core/FileOps.h"
#include "core/GalleryPage.h"
#include "core/JpegWriter.h"
#include "core/Messages.h"
#include "core/RunPlan.h"
#include "core/SourceImage.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <vector>

namespace {

// Inner sizes are single-precision values, converted by rounding halves to even.
qint32 toWriterInt(int value)
{
    return qint32(std::nearbyint(float(value)));
}

// A worker's outcome: the entry's result, or what it threw, rethrown in list order.
struct EntryOutcome {
    std::optional<EntryResult> result;
    std::exception_ptr error;
};

EntryOutcome workOn(const ImageEntry &entry, const EntryOptions &options)
{
    try {
        return {processEntry(entry, options), nullptr};
    } catch (...) {
        // Not swallowed: the run rethrows it when the entry's turn comes.
        return {std::nullopt, std::current_exception()};
    }
}

// Outcomes handed from the workers to the run, one slot per entry; a slot is emptied as soon
// as the run takes it, so memory follows the entries in flight.
class Outcomes {
public:
    explicit Outcomes(int count) : m_slots(size_t(count)) {}

    void put(int index, EntryOutcome outcome)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_slots[size_t(index)] = std::move(outcome);
        }
        m_ready.notify_all();
    }

    // Waits for entry index, calling idle() every little while the wait goes on.
    template <typename Idle>
    EntryOutcome take(int index, Idle &&idle)
    {
        std::unique_lock lock(m_mutex);
        std::optional<EntryOutcome> &slot = m_slots[size_t(index)];
        while (!slot) {
            if (m_ready.wait_for(lock, std::chrono::milliseconds(30), [&] { return slot.has_value(); }))
                break;
            lock.unlock();
            idle();
            lock.lock();
        }
        EntryOutcome outcome = std::move(*slot);
        slot.reset();
        return outcome;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<std::optional<EntryOutcome>> m_slots;
};

// Which entry a worker starts next, and the bytes entries in flight hold.
//
// The run releases entries a bounded number ahead of the one it waits for (the head). Workers
// first guess each released entry's work and the most bytes it will hold (from the start of
// its file, a moment's work); then an unstarted head always goes first, and otherwise the
// costliest entry that fits does, so a big photo does not start last and keep the run waiting
// while the other workers are idle.
//
// Memory: an entry starts only when its guessed bytes fit the budget together with those of
// every unstarted entry before it, so the head always finds room however many entries after
// it wait to be taken. Once its header is read the entry asks for its real bytes; it waits
// while they would not fit, and is refused when they never can. Only when a guess was short
// and every busy worker waits does the lowest-numbered one go ahead, so the run never stalls.
// An entry whose file an earlier entry writes is neither guessed nor started until the run
// has put that file in place, as one entry after the other would read it; the head's file is
// always in place.
class EntryScheduler {
public:
    struct Job {
        int index = -1; // -1: nothing left
        bool estimate = false; // guess the entry's cost and report it, rather than work on it
    };

    // Without estimating (one worker), entries start in list order. waitsFor: per entry, the
    // earlier entry whose files it reads, or -1.
    EntryScheduler(int count, qint64 limit, bool estimating, QList<int> waitsFor)
        : m_cost(size_t(count), estimating ? Unknown : 0), m_bytes(size_t(count), 0), m_started(size_t(count), false),
          m_estimateTaken(size_t(count), !estimating), m_held(size_t(count), 0), m_waitsFor(std::move(waitsFor)),
          m_limit(limit)
    {
    }

    // The next entry in list order may start.
    void release()
    {
        {
            const std::lock_guard lock(m_mutex);
            ++m_released;
        }
        m_changed.notify_all();
    }
    int released() const { return m_released; }

    Job next()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            if (m_stopped)
                return {};
            while (m_toEstimate < m_released && m_estimateTaken[size_t(m_toEstimate)])
                ++m_toEstimate;
            for (int i = m_toEstimate; i < m_released; ++i)
                if (!m_estimateTaken[size_t(i)] && mayRead(i)) {
                    m_estimateTaken[size_t(i)] = true;
                    return {i, true};
                }
            int pick = m_head < m_released && !m_started[size_t(m_head)] ? m_head : -1;
            qint64 before = 0; // guessed bytes of the unstarted entries before i
            for (int i = m_head; pick != m_head && i < m_released; ++i) {
                const int guess = guessOf(i);
                if (m_cost[size_t(guess)] == Unknown)
                    break; // what it will hold is not known yet
                if (m_started[size_t(i)])
                    continue;
                if (m_inUse + before + m_bytes[size_t(guess)] <= m_limit && (i == m_head || mayRead(i))
                    && (pick < 0 || m_cost[size_t(guess)] > m_cost[size_t(pick)]))
                    pick = i;
                before += m_bytes[size_t(guess)];
            }
            if (pick >= 0) {
                m_started[size_t(pick)] = true;
                m_estimateTaken[size_t(pick)] = true; // no need to guess it any more
                ++m_startedCount;
                ++m_busy;
                hold(pick, m_bytes[size_t(pick)]);
                return {pick, false};
            }
            if (m_startedCount == int(m_cost.size()))
                return {};
            m_changed.wait(lock);
        }
    }

    void estimated(int index, qint64 cost, qint64 bytes)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_cost[size_t(index)] = std::max<qint64>(cost, 0);
            // An entry that can never fit is refused when it asks; until then it holds nothing.
            m_bytes[size_t(index)] = bytes > m_limit ? 0 : std::max<qint64>(bytes, 0);
        }
        m_changed.notify_all();
    }

    // Entry index will hold up to bytes from now on: waits until they fit; false when they
    // never can.
    bool admit(int index, qint64 bytes)
    {
        std::unique_lock lock(m_mutex);
        if (bytes > m_limit)
            return false;
        m_waitingEntries.insert(index);
        m_changed.wait(lock, [&] {
            const qint64 extra = bytes - m_held[size_t(index)];
            return m_stopped || extra <= 0 || m_inUse + extra + unstartedBytesBefore(index) <= m_limit
                || (m_waitingEntries.size() == size_t(m_busy) && *m_waitingEntries.begin() == index);
        });
        m_waitingEntries.erase(index);
        if (bytes > m_held[size_t(index)])
            hold(index, bytes);
        return true;
    }

    // A worker is done with entry index; its result holds bytes until the run takes it.
    void settle(int index, qint64 bytes)
    {
        {
            const std::lock_guard lock(m_mutex);
            --m_busy;
            if (bytes < m_held[size_t(index)])
                hold(index, bytes);
        }
        m_changed.notify_all();
    }

    // The run has taken entry index and now waits for the next one. The run's surfaces keep the
    // taken entry's pictures until the next one replaces them: what the one before held is free.
    void finished(int index)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (index > 0)
                hold(index - 1, 0);
            m_head = index + 1;
        }
        m_changed.notify_all();
    }

    // The run ends: workers start nothing more and none waits; what they finish is dropped.
    void stop()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopped = true;
        }
        m_changed.notify_all();
    }

    qint64 peak() const
    {
        const std::lock_guard lock(m_mutex);
        return m_peak;
    }

private:
    static constexpr qint64 Unknown = -1; // a cost nobody has guessed yet

    // Whether entry index's file is the one a run of one entry after the other would read.
    bool mayRead(int index) const { return m_waitsFor.at(index) < m_head; }
    // The entry whose guess stands for index's: until index's file is in place and guessed,
    // the entry that writes it, whose picture it is, the same or made smaller. So the entries
    // after one that waits need not wait as well.
    int guessOf(int index) const
    {
        while (m_cost[size_t(index)] == Unknown && !mayRead(index))
            index = m_waitsFor.at(index);
        return index;
    }


    void hold(int index, qint64 bytes)
    {
        m_inUse += bytes - m_held[size_t(index)];
        m_held[size_t(index)] = bytes;
        m_peak = std::max(m_peak, m_inUse);
    }

    qint64 unstartedBytesBefore(int index) const
    {
        qint64 bytes = 0;
        for (int i = m_head; i < index; ++i)
            if (!m_started[size_t(i)])
                bytes += m_bytes[size_t(guessOf(i))];
        return bytes;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<qint64> m_cost;
    std::vector<qint64> m_bytes; // guessed
    std::vector<bool> m_started;
    std::vector<bool> m_estimateTaken;
    std::vector<qint64> m_held;
    const QList<int> m_waitsFor;
    std::set<int> m_waitingEntries;
    const qint64 m_limit;
    int m_released = 0;
    int m_toEstimate = 0; // next released entry whose cost nobody guesses yet
    int m_startedCount = 0;
    int m_busy = 0; // workers on an entry
    int m_head = 0;
    qint64 m_inUse = 0;
    qint64 m_peak = 0;
    bool m_stopped = false;
};

// What the entry at path will hold at most, guessed from the start of its file; 0 when that
// cannot tell (the entry's own load then reports why, or asks for its bytes itself).
qint64 guessEntryBytes(const QString &path, const EntryOptions &options)
{
    try {
        return entryBytes(SourceImage::openHeader(path), options);
    } catch (const Failure &) {
        return 0;
    }
}

} // namespace

QSize sizePictures(PictureSet &pictures, QSize sourceSize, DrawnSurfaces surfaces, const ThumbnailWidth &width)
{
    pictures.source.setPicture(sourceSize);
    const bool working = surfaces == DrawnSurfaces::WorkingImageAndPreview;
    const double workingValue = !working || width.keepSize ? 100 : workingPercent(pictures, width.pixels);
    const float preview = previewPercent(pictures);
    if (working)
        sizeWorkingImage(pictures, workingValue, width.keepSize);
    sizePreview(pictures, preview);
    return neededSourceSize(pictures, workingValue, width.keepSize, preview, working);
}

namespace {

qint64 pixelBytes(QSize size)
{
    return 4 * qint64(size.width()) * size.height();
}

// The working image and the preview once drawn; a working image at the picture's own size
// shares its pixels.
qint64 surfaceBytes(const PictureSet &pictures, DrawnSurfaces surfaces, bool keepSize)
{
    const bool withWorkingImage = surfaces == DrawnSurfaces::WorkingImageAndPreview && !keepSize;
    return (withWorkingImage ? pixelBytes(pictures.working.innerSize()) : 0) + pixelBytes(pictures.preview.innerSize());
}

// What an entry holds besides its decode: the file, the surfaces, the encoder.
qint64 entryBytesBesidesDecode(const SourceImage &source, const PictureSet &sized, const EntryOptions &options)
{
    qint64 bytes
        = source.fileSize() + surfaceBytes(sized, DrawnSurfaces::WorkingImageAndPreview, options.width.keepSize);
    if (!options.thumbnailFolder.isEmpty()) {
        const QSize size = options.width.keepSize ? sized.source.innerSize() : sized.working.innerSize();
        bytes += encodeBytes(size.width(), size.height());
    }
    return bytes;
}

PictureSet entrySurfaces(const EntryOptions &options)
{
    PictureSet pictures;
    pictures.preview = PictureSurface(QSize(0, 0) + options.previewFrame, options.previewFrame);
    return pictures;
}

// The bytes the entry's drawn surfaces keep until the run takes its result.
qint64 heldBytes(const PictureSet &pictures)
{
    qint64 bytes = 0;
    std::vector<qint64> seen;
    for (const PictureSurface *surface : {&pictures.source, &pictures.working, &pictures.preview}) {
        const QImage &image = surface->image();
        if (image.isNull() || std::find(seen.begin(), seen.end(), image.cacheKey()) != seen.end())
            continue;
        seen.push_back(image.cacheKey());
        bytes += image.sizeInBytes();
    }
    return bytes;
}

} // namespace

void loadPictures(PictureSet &pictures, const SourceImage &source, DrawnSurfaces surfaces, const ThumbnailWidth &width,
                  const std::function<void(qint64 bytes)> &reserve)
{
    const QSize needed = sizePictures(pictures, source.size(), surfaces, width);
    const qint64 surfacesBytes = surfaceBytes(pictures, surfaces, width.keepSize);
    pictures.source.setPicture(source.size(), source.decode(needed, [&](qint64 bytes) {
        if (reserve)
            reserve(bytes);
        else if (bytes + surfacesBytes > Limits::DefaultMemoryBudget)
            throw pictureTooLarge(source.path(), source.size());
    }));
    updatePictures(pictures, surfaces, width);
}

namespace {

// A keep-size thumbnail is made from the coefficients when the picture allows it; every other
// thumbnail from pixels.
bool takesCoefficientPath(const SourceImage &source, const EntryOptions &options)
{
    return options.width.keepSize && options.requantize && !options.thumbnailFolder.isEmpty() && source.canRequantize();
}

// Sizes the surfaces as the pixel path does (the same sizes, the same refusals), but only the
// preview is drawn: the thumbnail never needs the pixels. Returns the decode the preview needs.
QSize sizeForCoefficientPath(PictureSet &pictures, const SourceImage &source, const EntryOptions &options)
{
    sizePictures(pictures, source.size(), DrawnSurfaces::WorkingImageAndPreview, options.width);
    return sizePictures(pictures, source.size(), DrawnSurfaces::PreviewOnly);
}

// The file, the preview's decode and surface, every coefficient and the re-encoded stream.
qint64 coefficientPathBytes(const SourceImage &source, const PictureSet &sized, QSize needed)
{
    return source.fileSize() + surfaceBytes(sized, DrawnSurfaces::PreviewOnly, true) + source.decodeBytes(needed)
        + source.requantizeBytes();
}

} // namespace

qint64 entryBytes(const SourceImage &source, const EntryOptions &options)
{
    PictureSet pictures = entrySurfaces(options);
    if (takesCoefficientPath(source, options))
        return coefficientPathBytes(source, pictures, sizeForCoefficientPath(pictures, source, options));
    const QSize needed = sizePictures(pictures, source.size(), DrawnSurfaces::WorkingImageAndPreview, options.width);
    return entryBytesBesidesDecode(source, pictures, options) + source.decodeBytes(needed);
}

EntryResult processEntry(const ImageEntry &entry, const EntryOptions &options)
{
    // The file is read whole: it must fit before a byte of it is held.
    if (options.admit) {
        const qint64 fileBytes = QFileInfo(entry.filePath()).size();
        if (!options.admit(fileBytes))
            throw Failure(OutOfMemory, Texts::fileTooLarge(entry.filePath(), fileBytes));
    }
    const SourceImage source = SourceImage::open(entry.filePath());
    EntryResult result;
    PictureSet &pictures = result.pictures;
    pictures = entrySurfaces(options);
    const bool coefficients = takesCoefficientPath(source, options);
    // A source damaged past its header is the entry's failure, as when its pixels are decoded;
    // what the writer raises waits for the thumbnail's turn.
    QByteArray requantized;
    std::exception_ptr writerError;
    try {
        if (coefficients) {
            const QSize needed = sizeForCoefficientPath(pictures, source, options);
            if (options.admit && !options.admit(coefficientPathBytes(source, pictures, needed)))
                throw pictureTooLarge(entry.filePath(), source.size());
            QImage preview;
            try {
                requantized = source.requantize(options.quality, options.progressive, needed, preview, {});
            } catch (const Failure &failure) {
                if (failure.source() != writerSource())
                    throw;
                writerError = std::current_exception();
            }
            if (preview.isNull()) {
                loadPictures(pictures, source, DrawnSurfaces::PreviewOnly, {}, [](qint64) {});
            } else {
                pictures.source.setPicture(source.size(), std::move(preview));
                updatePictures(pictures, DrawnSurfaces::PreviewOnly);
            }
        } else {
            const auto reserve = [&](qint64 decodeBytes) {
                // Refused when it could never fit; otherwise waits until it does.
                if (options.admit && !options.admit(entryBytesBesidesDecode(source, pictures, options) + decodeBytes))
                    throw pictureTooLarge(entry.filePath(), source.size());
            };
            loadPictures(pictures, source, DrawnSurfaces::WorkingImageAndPreview, options.width, reserve);
        }
    } catch (const Failure &failure) {
        // A size refused from the header is told with the file it belongs to.
        if (failure.description().contains(entry.filePath()))
            throw;
        throw Failure(failure.number(), Texts::withDetail(failure.description(), entry.filePath()), failure.source());
    }
    if (!options.thumbnailFolder.isEmpty()) {
        const QSize size = options.width.keepSize ? pictures.source.innerSize() : pictures.working.innerSize();
        try {
            if (writerError)
                std::rethrow_exception(writerError);
            result.thumbnail = stageJpeg(
                DestinationLayout::thumbnailIn(options.thumbnailFolder, entry.fileName),
                coefficients ? requantized
                             : encodeJpeg(pictures.working.image(), toWriterInt(size.width()),
                                          toWriterInt(size.height()), options.quality, options.progressive));
        } catch (...) {
            result.thumbnailError = std::current_exception();
        }
    }
    if (!options.copyFolder.isEmpty()) {
        const QString copy = DestinationLayout::copyIn(options.copyFolder, entry.fileName);
        try {
            // A source that already lies in the destination stays untouched.
            if (!FileOps::isSameFile(entry.filePath(), copy))
                result.copy = source.stageCopy(copy, Failure::defaultSource());
        } catch (...) {
            result.copyError = std::current_exception();
        }
    }
    return result;
}

ConversionRun::ConversionRun(const ImageList &list, PictureSet &pictures, QString &destinationRoot, RunView &view)
    : m_list(list), m_pictures(pictures), m_destinationRoot(destinationRoot), m_view(view)
{
}

void ConversionRun::run(const RunRequest &inputs)
{
    try {
        runSteps(inputs);
        return;
    } catch (const Failure &failure) {
        reportFailure(failure.number(), failure.description(), failure.source());
    } catch (const std::bad_alloc &) {
        reportFailure(OutOfMemory, Failure::standardDescription(OutOfMemory), Failure::defaultSource());
    } catch (const std::exception &e) {
        reportFailure(InternalError, QString::fromLocal8Bit(e.what()), Failure::defaultSource());
    }
    // A failed run must not go on saying it is working.
    m_view.hideProgressBar();
    m_view.setStatusText(QString());
}

void ConversionRun::reportFailure(int number, const QString &description, const QString &source)
{
    if (number == PathNotFound) {
        showError(m_view, Texts::BadDestination);
        m_view.focusControl(FocusTarget::DestinationEdit);
        return;
    }
    showError(m_view, Texts::failureMessage(description, number, source));
}

void ConversionRun::runSteps(const RunRequest &request)
{
    const QString sep = QDir::separator();
    if (m_list.count() == 0)
        return showError(m_view, Texts::NoImages);
    if (request.destinationText.isEmpty())
        return showError(m_view, Texts::NoDestination);
    if (request.destinationText.contains(sep + sep))
        return showError(m_view, Texts::BadDestination);

    const QString &typed = request.destinationText;
    const QString destinationRoot = typed.endsWith(sep) ? typed : typed + sep;
    const QString imageFolder = DestinationLayout::imageFolder(destinationRoot);
    const QString thumbnailFolder = DestinationLayout::thumbnailFolder(destinationRoot);
    // Two different pictures under one name would leave one of them lost and the page showing
    // the other twice: refused before anything is written.
    const RunPlan plan = planRun(m_list.entries(), imageFolder, thumbnailFolder, request.copyOriginals);
    if (!plan.clashes.isEmpty()) {
        showError(m_view, nameClashMessage(plan.clashes));
        m_view.focusControl(FocusTarget::ImageList);
        return;
    }

    const QString styleSheet = DestinationLayout::styleSheet(request.programFolder + sep);
    const QString pageStyleSheet = DestinationLayout::styleSheet(destinationRoot);
    if (!FileOps::pathExists(request.destinationText)) {
        FileOps::createFolder(request.destinationText);
        if (FileOps::isPlainFile(styleSheet))
            FileOps::copyFileAtomic(styleSheet, pageStyleSheet);
        else
            m_view.showMessage(MessageIcon::Information, Texts::CaptionInformation, Texts::NoStyleSheet);
    }

    m_destinationRoot = destinationRoot;
    const std::optional<RunSettings> checked = checkRunRequest(request, destinationRoot, m_view);
    if (!checked)
        return;
    const RunSettings &settings = *checked;

    // A page in a folder that was there already needs its style sheet too; one that is there
    // may hold the user's own edits and stays.
    if (!FileOps::pathExists(pageStyleSheet) && FileOps::isPlainFile(styleSheet))
        FileOps::copyFileAtomic(styleSheet, pageStyleSheet);
    if (!FileOps::pathExists(imageFolder))
        FileOps::createFolder(imageFolder);
    if (!FileOps::pathExists(thumbnailFolder))
        FileOps::createFolder(thumbnailFolder);
    // What an earlier run could not remove (it was killed) goes now.
    for (const QString &folder : {m_destinationRoot, imageFolder, thumbnailFolder})
        FileOps::removeLeftoverStagedFiles(folder);

    const int count = m_list.count();
    m_view.showProgressBar(0, count);
    m_view.setStatusText(Texts::Processing);
    m_view.setProgressValue(0);

    EntryOptions options;
    options.width = settings.width;
    options.previewFrame = m_pictures.preview.frameSize();
    options.thumbnailFolder = thumbnailFolder;
    options.quality = settings.quality;
    options.progressive = settings.progressive;
    options.requantize = m_requantize;
    if (settings.copyOriginals)
        options.copyFolder = imageFolder;
    QList<GalleryItem> pageItems;
    pageItems.reserve(count);

    const int threads = m_threads > 0 ? m_threads : std::max(1, QThread::idealThreadCount());
    // Entries released ahead of the one the run waits for: enough that the workers can pick
    // the costly ones early and never run dry behind a slow entry, few enough that memory stays
    // bounded (the budget bounds the bytes as well).
    const int window = threads == 1 ? 1 : 4 * threads;
    QList<ImageEntry> entries;
    entries.reserve(count);
    for (int i = 0; i < count; ++i)
        entries.append(m_list.at(i));
    Outcomes outcomes(count);
    EntryScheduler scheduler(count, m_memoryBudget, threads > 1, plan.waitsFor);
    const auto releaseUpTo = [&](int limit) {
        while (scheduler.released() < std::min(limit, count))
            scheduler.release();
    };
    releaseUpTo(window);

    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    // However the loop ends, no worker outlives the run; results past a failure are dropped.
    const auto stopWorkers = qScopeGuard([this, &pool, &scheduler] {
        scheduler.stop();
        pool.waitForDone();
        m_peakMemory = scheduler.peak();
    });
    for (int w = 0; w < threads; ++w)
        pool.start([&scheduler, &outcomes, &entries, &options] {
            for (EntryScheduler::Job job; (job = scheduler.next()).index >= 0;) {
                const int index = job.index;
                const QString path = entries[index].filePath();
                if (job.estimate) {
                    scheduler.estimated(index, SourceImage::workEstimate(path), guessEntryBytes(path, options));
                    continue;
                }
                EntryOptions entryOptions = options;
                entryOptions.admit = [&scheduler, index](qint64 bytes) { return scheduler.admit(index, bytes); };
                EntryOutcome outcome = workOn(entries[index], entryOptions);
                scheduler.settle(index, outcome.result ? heldBytes(outcome.result->pictures) : 0);
                outcomes.put(index, std::move(outcome));
            }
        });

    for (int i = 0; i < count; ++i) {
        EntryOutcome outcome = outcomes.take(i, [this] { m_view.waitingForEntries(); });
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        releaseUpTo(i + 1 + window);

        EntryResult &result = *outcome.result;
        m_pictures = std::move(result.pictures);
        m_view.showPreview(m_pictures.preview);

        if (result.thumbnailError)
            std::rethrow_exception(result.thumbnailError);
        result.thumbnail.publish();
        if (result.copyError)
            std::rethrow_exception(result.copyError);
        if (result.copy.isStaged())
            result.copy.publish();
        pageItems.append(GalleryItem{entries[i].fileName, m_pictures.source.innerSize()});
        result = EntryResult();
        scheduler.finished(i);
        m_view.setProgressValue(i);
    }
    m_view.setProgressValue(count);

    QString pageBackup;
    if (settings.writePage)
        pageBackup = writeGalleryPage(settings.destinationRoot, pageItems, settings.width);

    m_view.setStatusText(Texts::Processed);
    m_view.showMessage(MessageIcon::Information, Texts::CaptionMessage, Texts::runCompleteMessage(pageBackup));
    m_view.hideProgressBar();
    m_view.setStatusText(QString());
}
