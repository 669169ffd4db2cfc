#include "core/ConversionRun.h"

#include "core/DestinationLayout.h"
#include "core/EntryScheduler.h"
#include "core/Failure.h"
#include "core/FileOps.h"
#include "core/GalleryPage.h"
#include "core/Messages.h"
#include "core/RunPlan.h"
#include "core/SourceImage.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <exception>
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
        {
            const std::lock_guard lock(m_mutex);
            m_slots[size_t(index)] = std::move(outcome);
        }
        m_ready.notify_all();
    }

    EntryOutcome take(int index)
    {
        std::unique_lock lock(m_mutex);
        std::optional<EntryOutcome> &slot = m_slots[size_t(index)];
        m_ready.wait(lock, [&] { return slot.has_value(); });
        EntryOutcome outcome = std::move(*slot);
        slot.reset();
        return outcome;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::vector<std::optional<EntryOutcome>> m_slots;
};

} // namespace

ConversionRun::ConversionRun(const ImageList &list, PictureSet pictures, RunView &view)
    : m_entries(list.entries()), m_pictures(std::move(pictures)), m_view(view)
{
}

RunResult ConversionRun::run(const RunRequest &inputs)
{
    const auto result = [this](RunResult::Outcome outcome) {
        return RunResult{std::move(m_pictures), m_destinationRoot, outcome};
    };
    try {
        return result(runSteps(inputs));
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
    return result(RunResult::Outcome::Failed);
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

RunResult::Outcome ConversionRun::runSteps(const RunRequest &request)
{
    const QString sep = QDir::separator();
    if (m_entries.isEmpty()) {
        showError(m_view, Texts::NoImages);
        return RunResult::Outcome::Refused;
    }
    if (request.destinationText.isEmpty()) {
        showError(m_view, Texts::NoDestination);
        return RunResult::Outcome::Refused;
    }
    if (request.destinationText.contains(sep + sep)) {
        showError(m_view, Texts::BadDestination);
        return RunResult::Outcome::Refused;
    }

    const QString &typed = request.destinationText;
    const QString destinationRoot = typed.endsWith(sep) ? typed : typed + sep;
    const QString imageFolder = DestinationLayout::imageFolder(destinationRoot);
    const QString thumbnailFolder = DestinationLayout::thumbnailFolder(destinationRoot);
    // Two different pictures under one name would leave one of them lost and the page showing
    // the other twice: refused before anything is written.
    const RunPlan plan = planRun(m_entries, imageFolder, thumbnailFolder, request.copyOriginals);
    if (!plan.clashes.isEmpty()) {
        showError(m_view, nameClashMessage(plan.clashes));
        m_view.focusControl(FocusTarget::ImageList);
        return RunResult::Outcome::Refused;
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
        return RunResult::Outcome::Refused;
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

    const int count = int(m_entries.size());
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
    // the costly ones early and never run dry behind a slow entry (one photo can take as long
    // as five of the others), few enough that memory stays bounded (the budget bounds the
    // bytes as well).
    const int window = threads == 1 ? 1 : 8 * threads;
    const QList<ImageEntry> &entries = m_entries;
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
                const ImageEntry &entry = entries[index];
                EntryOutcome outcome = attempt([&] {
                    // The file is read whole: it must fit before a byte of it is held.
                    const qint64 fileBytes = QFileInfo(path).size();
                    admitOrRefuse(scheduler, index, fileBytes, Failure(OutOfMemory, Texts::fileTooLarge(path, fileBytes)));
                    const SizedEntry sized = sizeEntry(entry, options);
                    admitOrRefuse(scheduler, index, sized.bytes, drawingTooLarge(sized));
                    return draw(scheduler, index, sized, options);
                });
                scheduler.settle(index, outcome.result ? heldBytes(outcome.result->pictures) : 0);
                outcomes.put(index, std::move(outcome));
            }
        });

    for (int i = 0; i < count; ++i) {
        EntryOutcome outcome = outcomes.take(i);
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        releaseUpTo(i + 1 + window);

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
        pageItems.append(GalleryItem{entries[i].fileName, m_pictures.source.innerSize()});
        result = EntryResult();
        scheduler.finished(i);
        m_view.setProgressValue(i);
    }
    m_view.setProgressValue(count);

    PageOutcome page;
    if (settings.writePage)
        page = writeGalleryPage(settings.destinationRoot, pageItems, settings.width);

    m_view.setStatusText(Texts::Processed);
    m_view.showMessage(MessageIcon::Information, Texts::CaptionMessage, Texts::runCompleteMessage(page));
    m_view.hideProgressBar();
    m_view.setStatusText(QString());
    return RunResult::Outcome::Completed;
}
