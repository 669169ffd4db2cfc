#include "core/ConversionRun.h"

#include "core/DestinationLayout.h"
#include "core/EntryScheduler.h"
#include "core/Failure.h"
#include "core/FileOps.h"
#include "core/StagedFile.h"
#include "core/GalleryPage.h"
#include "core/PageHistory.h"
#include "core/Messages.h"
#include "core/NameRules.h"
#include "core/RunLog.h"
#include "core/RunPlan.h"
#include "core/SourceImage.h"
#include "core/jpeg/JpegLocation.h"
#include "platform/DestinationFileSystem.h"
#include "platform/MemoryReuse.h"

#include <QDir>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace {

// A worker's outcome: the entry's result, or what it threw, rethrown in list order.
struct EntryOutcome {
    std::optional<EntryResult> result;
    std::exception_ptr error;
};

// Admits bytes for entry index; refused as failure when they never fit.
void admitOrRefuse(EntryScheduler &scheduler, int index, qint64 bytes, const Failure &failure)
{
    if (!scheduler.admit(index, bytes))
        throw failure;
}

// Draws the sized entry within what it is admitted. A decode that turns out to need more than
// its header told asks for the rest and draws again.
EntryResult draw(EntryScheduler &scheduler, int index, const SizedEntry &sized, const EntryOptions &options)
{
    for (qint64 bytes = sized.bytes;;) {
        try {
            return drawEntry(sized, options, bytes);
        } catch (const OverLimit &over) {
            bytes += over.excessBytes();
            admitOrRefuse(scheduler, index, bytes, over);
        }
    }
}

// Runs one entry's work; what it throws is kept, not swallowed: the run rethrows it when the
// entry's turn comes.
template <typename Work>
EntryOutcome attempt(Work &&work)
{
    try {
        return {work(), nullptr};
    } catch (...) {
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
        bool awaited = false;
        {
            const std::lock_guard lock(m_mutex);
            m_slots[size_t(index)] = std::make_unique<EntryOutcome>(std::move(outcome));
            awaited = index == m_awaited;
        }
        // Only the outcome the run waits for wakes it: woken for every other one, it would
        // switch in and out thousands of times for nothing.
        if (awaited)
            m_ready.notify_one();
    }

    // Waits for entry index's outcome and takes it with those of the entries right after it
    // that are there too: with many small entries the run then wakes once for many.
    std::vector<EntryOutcome> take(int index)
    {
        std::vector<EntryOutcome> taken;
        std::unique_lock lock(m_mutex);
        m_awaited = index;
        m_ready.wait(lock, [&] { return m_slots[size_t(index)] != nullptr; });
        m_awaited = -1;
        for (size_t i = size_t(index); i < m_slots.size() && m_slots[i]; ++i) {
            taken.push_back(std::move(*m_slots[i]));
            m_slots[i].reset();
        }
        return taken;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready; // the run, waiting for m_awaited
    std::vector<std::unique_ptr<EntryOutcome>> m_slots; // small while empty, as most are
    int m_awaited = -1;
};

} // namespace

// The worker pool of one run: workers take entries as the scheduler gives them, size and draw
// them, and leave each outcome for the run to take in list order. However the run ends, no
// worker outlives this; results past a failure are dropped.
class EntryWorkers {
public:
    EntryWorkers(const QList<ImageEntry> &entries, const EntryOptions &options, const RunPlan &plan, int threads,
                 qint64 memoryBudget, qint64 &peakMemory)
        : m_count(int(entries.size())),
          // Entries released ahead of the one the run waits for: enough that the workers can
          // pick the costly ones early and never run dry behind a slow entry (one photo can take
          // as long as five of the others), few enough that memory stays bounded (the budget
          // bounds the bytes as well) and that the files their guesses keep open stay well
          // within the descriptors a process may have.
          m_window(std::min(8 * threads, 256)), m_heads(size_t(m_count)), m_outcomes(m_count),
          m_scheduler(m_count, memoryBudget, threads > 1, plan.waitsFor), m_peakMemory(peakMemory)
    {
        m_scheduler.releasedUpTo(std::min(m_window, m_count));
        m_pool.setMaxThreadCount(threads);
        for (int w = 0; w < threads; ++w)
            m_pool.start([this, &entries, &options] { work(entries, options); });
    }

    ~EntryWorkers()
    {
        // What the workers freed goes back before the run tells its end (a window then sits
        // on it behind the completion box): the heaps' free blocks now, each heap's free top
        // from its own worker as that leaves.
        MemoryReuse::returnFreedMemory();
        m_scheduler.runEnded();
        m_pool.waitForDone();
        m_peakMemory = m_scheduler.peak();
    }

    // What entry index and those right after it that are done came to, once index's worker is
    // done; the entries a window after the last that did not fail may start from now on.
    std::vector<EntryOutcome> take(int index)
    {
        std::vector<EntryOutcome> outcomes = m_outcomes.take(index);
        int done = index;
        while (done - index < int(outcomes.size()) && !outcomes[size_t(done - index)].error)
            ++done;
        if (done > index)
            m_scheduler.releasedUpTo(std::min(done + m_window, m_count));
        return outcomes;
    }

    // The run has taken the entries up to index and waits for the next.
    void entryTaken(int index) { m_scheduler.entryTaken(index); }

private:
    // Guesses the entry's work and bytes from the start of its file, which is kept, still open,
    // for the work (unless the work has begun meanwhile).
    void guess(int index, const QString &path, const EntryOptions &options)
    {
        std::unique_ptr<SourceImage> head;
        try {
            head = std::make_unique<SourceImage>(SourceImage::openHeader(path));
        } catch (const Failure &) {
            // Told when the work opens the file for real.
            m_scheduler.entryGuessed(index, 0, 0);
            return;
        }
        const qint64 cost = head->workEstimate();
        const qint64 bytes = guessEntryBytes(*head, options);
        const qint64 held = head->bytes().size();
        {
            const std::lock_guard lock(m_headsMutex);
            if (m_heads[size_t(index)].taken)
                head.reset();
            else
                m_heads[size_t(index)].source = std::move(head);
        }
        m_scheduler.entryGuessed(index, cost, bytes, held);
    }

    // The start of entry index's file as its guess read it, or else a fresh one.
    SourceImage openedHead(int index, const QString &path)
    {
        std::unique_ptr<SourceImage> head;
        {
            const std::lock_guard lock(m_headsMutex);
            Head &slot = m_heads[size_t(index)];
            slot.taken = true;
            head = std::move(slot.source);
        }
        return head ? std::move(*head) : SourceImage::openHeader(path);
    }

    void work(const QList<ImageEntry> &entries, const EntryOptions &options)
    {
        for (EntryScheduler::Job job; (job = m_scheduler.next()).index >= 0;) {
            const int index = job.index;
            const QString path = entries[index].filePath();
            if (job.estimate) {
                guess(index, path, options);
                continue;
            }
            const ImageEntry &entry = entries[index];
            EntryOutcome outcome = attempt([&] {
                SourceImage source = openedHead(index, path);
                // The file is read whole: it must fit before more of it is held.
                const qint64 fileBytes = source.fileSize();
                admitOrRefuse(m_scheduler, index, fileBytes,
                              Failure(OutOfMemory, Texts::fileTooLarge(path, fileBytes)).concerning(path));
                const SizedEntry sized = sizeEntry(entry, std::move(source), options);
                qCDebug(runLog).noquote() << "entry" << index << path << (sized.fromCoefficients ? "coefficients" : "pixels")
                                          << "decode to" << sized.decodeSize << "working"
                                          << sized.pictures.working.innerSize() << "holds" << sized.bytes << "bytes";
                admitOrRefuse(m_scheduler, index, sized.bytes, drawingTooLarge(sized));
                return draw(m_scheduler, index, sized, options);
            });
            m_scheduler.entryDone(index, outcome.result ? heldBytes(outcome.result->pictures) : 0);
            m_outcomes.put(index, std::move(outcome));
        }
        MemoryReuse::returnThreadHeap();
    }

    // One an entry, for the whole list: small, so that thousands cost nothing to make (a
    // SourceImage in place made 5,000 of them 6 MB of fresh pages before the first worker began).
    struct Head {
        std::unique_ptr<SourceImage> source;
        bool taken = false; // the work has begun: a guess finishing later keeps nothing
    };

    const int m_count;
    const int m_window;
    std::mutex m_headsMutex;
    std::vector<Head> m_heads;
    Outcomes m_outcomes;
    EntryScheduler m_scheduler;
    qint64 &m_peakMemory;
    QThreadPool m_pool; // last: its threads end before what they use
};

ConversionRun::ConversionRun(const ImageList &list, PictureSet pictures, RunView &view,
                             DestinationFileSystem &destinationFiles)
    : m_entries(list.entries()), m_pictures(std::move(pictures)), m_view(view), m_destinationFiles(destinationFiles)
{
}

RunResult ConversionRun::run(const RunRequest &request)
{
    const auto result = [this](RunResult::Outcome outcome) {
        return RunResult{std::move(m_pictures), m_destinationRoot, outcome};
    };
    MemoryReuse::keepFreedMemory();
    const auto freed = qScopeGuard(&MemoryReuse::returnFreedMemory);
    try {
        return result(runSteps(request));
    } catch (const Failure &failure) {
        reportFailure(failure);
    } catch (const std::bad_alloc &) {
        reportFailure(Failure(OutOfMemory, Failure::standardDescription(OutOfMemory)));
    } catch (const std::exception &e) {
        reportFailure(Failure(InternalError, QString::fromLocal8Bit(e.what())));
    }
    // A failed run must not go on saying it is working.
    m_view.hideProgressBar();
    m_view.setStatusText(QString());
    return result(RunResult::Outcome::Failed);
}

void ConversionRun::reportFailure(const Failure &failure)
{
    m_view.showFailure(failure);
    if (failure.number() == PathNotFound)
        m_view.focusControl(FocusTarget::DestinationEdit);
}

RunResult::Outcome ConversionRun::runSteps(const RunRequest &request)
{
    const std::optional<Destination> destination = checkDestination(request);
    if (!destination)
        return RunResult::Outcome::Refused;
    const std::optional<RunPlan> plan = planEntries(*destination, request.copyOriginals);
    if (!plan)
        return RunResult::Outcome::Refused;
    const std::optional<bool> stripLocation = askAboutLocation(request.copyOriginals);
    if (!stripLocation)
        return RunResult::Outcome::Refused;
    const bool created = createDestination(*destination);
    // One run at a time writes into a destination, from the first file to the last: another
    // would sweep this one's staged files away and mix its files with ours. Held until the
    // run returns, dropped by the system if the process dies.
    const std::unique_ptr<DestinationFileSystem::Hold> hold = m_destinationFiles.hold(destination->typed);
    if (!holdsDestination(hold != nullptr, *destination))
        return RunResult::Outcome::Refused;
    if (created)
        giveStyleSheet(request, *destination);
    const std::optional<RunSettings> settings = checkSettings(request, *destination);
    if (!settings)
        return RunResult::Outcome::Refused;
    prepareFolders(request, *destination);

    m_view.showProgressBar(0, int(m_entries.size()));
    m_view.setStatusText(Texts::Processing);
    m_view.setProgressValue(0);
    // No more workers than entries: a worker without one only costs a thread, and a count asked
    // for on a command line (-j 2147483647) would start that many.
    const int threads = std::min(m_threads > 0 ? m_threads : std::max(1, QThread::idealThreadCount()),
                                 int(m_entries.size()));
    EntryOptions options = entryOptions(*settings, *destination);
    options.stripLocation = *stripLocation;
    // One worker is best left to the run's one flush at its end, which writes back everything
    // at once for less than file by file. Several start each file's writeback as they close
    // it, side by side: otherwise that flush is a wait on one thread, after all the work, which
    // made a run over thousands of small files a sixth longer.
    if (threads > 1)
        options.durability = FileOps::Durability::WritebackStarted;
    QList<GalleryItem> pageItems;
    {
        EntryWorkers workers(m_entries, options, *plan, threads, m_memoryBudget, m_peakMemory);
        pageItems = publishInOrder(workers);
    }
    finish(*settings, *destination, pageItems);
    return RunResult::Outcome::Completed;
}

std::optional<ConversionRun::Destination> ConversionRun::checkDestination(const RunRequest &request)
{
    const QString sep = QDir::separator();
    if (m_entries.isEmpty()) {
        showError(m_view, Texts::NoImages);
        return std::nullopt;
    }
    const QString &typed = request.destinationText;
    if (typed.isEmpty()) {
        showError(m_view, Texts::NoDestination);
        return std::nullopt;
    }
    if (typed.contains(sep + sep)) {
        showError(m_view, Texts::BadDestination);
        return std::nullopt;
    }
    const QString root = typed.endsWith(sep) ? typed : typed + sep;
    return Destination{typed, root, DestinationLayout::imageFolder(root), DestinationLayout::thumbnailFolder(root)};
}

std::optional<RunPlan> ConversionRun::planEntries(const Destination &destination, bool copies)
{
    // Two different pictures under one name would leave one of them lost and the page showing
    // the other twice: refused before anything is written.
    RunPlan plan = planRun(m_entries, destination.imageFolder, destination.thumbnailFolder, copies);
    if (!plan.clashes.isEmpty()) {
        showError(m_view, nameClashMessage(plan.clashes));
        m_view.focusControl(FocusTarget::ImageList);
        return std::nullopt;
    }
    // So are names the destination's file system cannot hold (a USB stick's refuses some
    // characters), and names longer than it takes.
    const QList<UnwritableName> unwritable = unwritableNames(
        m_entries, copies, nameRulesFor(m_destinationFiles.fileSystemOf(destination.thumbnailFolder)),
        nameRulesFor(m_destinationFiles.fileSystemOf(destination.imageFolder)));
    if (!unwritable.isEmpty()) {
        showError(m_view, unwritableNamesMessage(unwritable));
        m_view.focusControl(FocusTarget::ImageList);
        return std::nullopt;
    }
    return plan;
}

std::optional<bool> ConversionRun::askAboutLocation(bool copies)
{
    if (!copies)
        return false;
    // A copy is published beside the page: where a photo was taken, often the user's home, is
    // not to go with it unasked.
    // Each file's first segments only, read side by side as the list's additions are checked.
    const QList<bool> holds = QtConcurrent::blockingMapped(
        m_entries, [](const ImageEntry &entry) { return JpegLocation::fileCarriesLocation(entry.filePath()); });
    const int count = int(std::count(holds.begin(), holds.end(), true));
    if (count == 0)
        return false;
    switch (m_view.askAboutLocation(count)) {
    case LocationAnswer::CopyWithout: return true;
    case LocationAnswer::CopyAsTheyAre: return false;
    case LocationAnswer::Cancel: break;
    }
    return std::nullopt;
}

namespace {

QString programStyleSheet(const RunRequest &request)
{
    return DestinationLayout::styleSheet(request.programFolder + QDir::separator());
}

} // namespace

bool ConversionRun::createDestination(const Destination &destination) const
{
    if (FileOps::pathExists(destination.typed))
        return false;
    if (m_createParents)
        FileOps::createFolders(destination.typed);
    else
        FileOps::createFolder(destination.typed);
    return true;
}

bool ConversionRun::holdsDestination(bool held, const Destination &destination)
{
    if (held)
        return true;
    showError(m_view, Texts::destinationBusy(destination.typed));
    m_view.focusControl(FocusTarget::DestinationEdit);
    return false;
}

void ConversionRun::giveStyleSheet(const RunRequest &request, const Destination &destination)
{
    const QString styleSheet = programStyleSheet(request);
    if (FileOps::isPlainFile(styleSheet))
        FileOps::copyFileAtomic(styleSheet, DestinationLayout::styleSheet(destination.root));
    else
        m_view.showMessage(MessageIcon::Information, Texts::CaptionInformation, Texts::NoStyleSheet);
}

std::optional<RunSettings> ConversionRun::checkSettings(const RunRequest &request, const Destination &destination)
{
    m_destinationRoot = destination.root;
    return checkRunRequest(request, destination.root, m_view);
}

void ConversionRun::prepareFolders(const RunRequest &request, const Destination &destination)
{
    // A page in a folder that was there already needs its style sheet too; one that is there
    // may hold the user's own edits and stays.
    const QString styleSheet = programStyleSheet(request);
    const QString pageStyleSheet = DestinationLayout::styleSheet(destination.root);
    if (!FileOps::pathExists(pageStyleSheet) && FileOps::isPlainFile(styleSheet))
        FileOps::copyFileAtomic(styleSheet, pageStyleSheet);
    if (!FileOps::pathExists(destination.imageFolder))
        FileOps::createFolder(destination.imageFolder);
    if (!FileOps::pathExists(destination.thumbnailFolder))
        FileOps::createFolder(destination.thumbnailFolder);
    // What an earlier run could not remove (it was killed) goes now.
    for (const QString &folder : {destination.root, destination.imageFolder, destination.thumbnailFolder})
        FileOps::removeLeftoverStagedFiles(folder);
}

EntryOptions ConversionRun::entryOptions(const RunSettings &settings, const Destination &destination) const
{
    EntryOptions options;
    options.width = settings.width;
    options.previewFrame = m_pictures.preview.frameSize();
    options.previewPixelRatio = m_pictures.preview.pixelRatio();
    options.thumbnailFolder = destination.thumbnailFolder;
    options.quality = settings.quality;
    options.progressive = settings.progressive;
    options.requantize = m_requantize;
    options.drawPreview = m_previewDrawn;
    if (settings.copyOriginals)
        options.copyFolder = destination.imageFolder;
    return options;
}

QList<GalleryItem> ConversionRun::publishInOrder(EntryWorkers &workers)
{
    const int count = int(m_entries.size());
    QList<GalleryItem> pageItems;
    pageItems.reserve(count);
    for (int i = 0; i < count;) {
        std::vector<EntryOutcome> outcomes = workers.take(i);
        for (EntryOutcome &outcome : outcomes) {
            if (outcome.error)
                std::rethrow_exception(outcome.error);

            EntryResult &result = *outcome.result;
            m_pictures = std::move(result.pictures);
            m_view.showPictures(m_pictures);

            if (result.thumbnailError)
                std::rethrow_exception(result.thumbnailError);
            result.thumbnail.publish();
            if (result.copyError)
                std::rethrow_exception(result.copyError);
            if (result.copy.isStaged())
                result.copy.publish();
            pageItems.append(GalleryItem{m_entries[i].fileName, m_pictures.source.innerSize()});
            result = EntryResult();
            m_view.setProgressValue(i);
            ++i;
        }
        workers.entryTaken(i - 1);
    }
    m_view.setProgressValue(count);
    return pageItems;
}

void ConversionRun::finish(const RunSettings &settings, const Destination &destination,
                           const QList<GalleryItem> &pageItems)
{
    PageOutcome page;
    if (settings.writePage)
        page = writeGalleryPage(settings.destinationRoot, pageItems, settings.width, PageHistory::defaultRoot());
    // Thumbnails and copies were not synced one by one: completion means they are on the device.
    const std::optional<QString> unflushed =
        m_destinationFiles.flush({destination.root, destination.imageFolder, destination.thumbnailFolder});
    if (unflushed)
        throw Failure::forFile(DeviceIoError, *unflushed);

    m_view.setStatusText(Texts::Processed);
    if (!page.notCarried.isEmpty())
        m_view.showMessage(MessageIcon::Warning, Texts::CaptionWarning, Texts::pageNotCarriedMessage(page));
    m_view.showMessage(MessageIcon::Information, Texts::CaptionMessage, Texts::runCompleteMessage(page));
    m_view.hideProgressBar();
    m_view.setStatusText(QString());
}
