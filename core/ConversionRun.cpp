#include "ConversionRun.h"

#include "Failure.h"
#include "FileOps.h"
#include "GalleryPage.h"
#include "ImageNames.h"
#include "JpegWriter.h"
#include "SourceImage.h"

#include <QDir>
#include <QScopeGuard>
#include <QThread>
#include <QThreadPool>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

namespace {

bool isHalfWidthDigits(const QString &text)
{
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

qint16 refuse(RunView &view, const QString &text, FocusTarget focus)
{
    showError(view, text);
    view.focusControl(focus);
    return -1;
}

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

// The bytes entries in flight hold. A worker waits before decoding until its entry fits, but
// the entry the run waits for always goes ahead: workers start entries in list order, so
// that one is never stuck behind a waiting one.
class MemoryBudget {
public:
    MemoryBudget(qint64 limit, int count) : m_limit(limit), m_held(size_t(count), 0) {}

    void admit(int index, qint64 bytes)
    {
        std::unique_lock lock(m_mutex);
        m_room.wait(lock, [&] { return index <= m_head || m_inUse + bytes <= m_limit; });
        m_inUse += bytes;
        m_held[size_t(index)] = bytes;
    }

    // The run is done with entry index and now waits for the next one.
    void finished(int index)
    {
        {
            const std::lock_guard lock(m_mutex);
            m_inUse -= m_held[size_t(index)];
            m_held[size_t(index)] = 0;
            m_head = index + 1;
        }
        m_room.notify_all();
    }

    // The run ends early: let every waiting worker finish, its result is dropped anyway.
    void release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_head = int(m_held.size());
        }
        m_room.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_room;
    const qint64 m_limit;
    qint64 m_inUse = 0;
    int m_head = 0;
    std::vector<qint64> m_held;
};

} // namespace

qint16 NmChk1(const QString &strWk, bool check4, RunView &view)
{
    if (check4)
        return 0;
    if (strWk.isEmpty())
        return refuse(view, Texts::EmptyInput, FocusTarget::Text1);
    if (!isHalfWidthDigits(strWk))
        return refuse(view, Texts::NotHalfWidthDigits, FocusTarget::Text1);
    return 0;
}

qint16 NmChk3(const QString &strWk, RunView &view)
{
    if (strWk.isEmpty())
        return refuse(view, Texts::EmptyInput, FocusTarget::Text3);
    if (!isHalfWidthDigits(strWk))
        return refuse(view, Texts::NotHalfWidthDigits, FocusTarget::Text3);
    const double value = strWk.toDouble();
    if (value < 1 || value > 100)
        return refuse(view, Texts::QualityRange, FocusTarget::Text3);
    return 0;
}

QRect progressBarGeometry(const QRect &statusBar, const QRect &progressPanel)
{
    return QRect(progressPanel.left() + 20, statusBar.top() + 7, progressPanel.width() - 120, statusBar.height() - 10);
}

void loadPictures(PictureSet &pictures, const SourceImage &source, int mode, bool check4, const QString &text1,
                  const std::function<void(QSize needed)> &beforeDecode)
{
    pictures.picture1.setPicture(source.size());
    const bool working = mode == 1;
    const double workingValue = !working || check4 ? 100 : workingPercent(pictures, text1);
    const float preview = previewPercent(pictures);
    if (working)
        sizeWorkingImage(pictures, workingValue, check4);
    sizePreview(pictures, preview);
    const QSize needed = neededSourceSize(pictures, workingValue, check4, preview, working);
    if (beforeDecode)
        beforeDecode(needed);
    pictures.picture1.setPicture(source.size(), source.decode(needed));
    UpdatePictures(pictures, mode, check4, text1);
}

EntryResult processEntry(const ImageEntry &entry, const EntryOptions &options)
{
    const SourceImage source = SourceImage::open(entry.filePath());
    EntryResult result;
    PictureSet &pictures = result.pictures;
    pictures.picture3 = PictureSurface(QSize(0, 0) + options.previewFrame, options.previewFrame);
    bool decoding = false;
    try {
        loadPictures(pictures, source, 1, options.check4, options.text1, [&](QSize needed) {
            decoding = true;
            if (!options.admit)
                return;
            // The file, the decoded source and the working image.
            const QSize working = pictures.picture2.innerSize();
            options.admit(source.bytes().size()
                          + 4 * (qint64(needed.width()) * needed.height() + qint64(working.width()) * working.height()));
        });
    } catch (const Failure &failure) {
        // A size refused from the header is told with the file it belongs to.
        if (decoding)
            throw;
        throw Failure(failure.number(), QStringLiteral("%1（%2）").arg(failure.description(), entry.filePath()),
                      failure.source());
    }
    if (options.keepSourceBytes)
        result.sourceBytes = source.bytes();
    if (options.encode) {
        const QSize size = options.check4 ? pictures.picture1.innerSize() : pictures.picture2.innerSize();
        try {
            result.thumbnail = encodeJpeg(pictures.picture2.image(), toWriterInt(size.width()),
                                          toWriterInt(size.height()), options.quality, options.progressive);
        } catch (...) {
            result.thumbnailError = std::current_exception();
        }
    }
    return result;
}

ConversionRun::ConversionRun(const ImageList &list, PictureSet &pictures, QString &destinationRoot, RunView &view)
    : m_list(list), m_pictures(pictures), m_destinationRoot(destinationRoot), m_view(view)
{
}

void ConversionRun::RunConversion(const RunInputs &inputs)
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
        m_view.focusControl(FocusTarget::Text2);
        return;
    }
    showError(m_view, Texts::failureMessage(description, number, source));
}

void ConversionRun::runSteps(const RunInputs &in)
{
    const QString sep = QDir::separator();
    if (m_list.count() == 0)
        return showError(m_view, Texts::NoImages);
    if (in.text2.isEmpty())
        return showError(m_view, Texts::NoDestination);
    if (in.text2.contains(sep + sep))
        return showError(m_view, Texts::BadDestination);

    if (!FileOps::pathExists(in.text2)) {
        FileOps::createFolder(in.text2);
        const QString styleSheet = in.programFolder + sep + QStringLiteral("sample.css");
        if (FileOps::isPlainFile(styleSheet))
            FileOps::copyFileAtomic(styleSheet, in.text2 + sep + QStringLiteral("sample.css"));
        else
            m_view.showMessage(MessageIcon::Information, Texts::CaptionInformation, Texts::NoStyleSheet);
    }

    m_destinationRoot = in.text2.endsWith(sep) ? in.text2 : in.text2 + sep;
    if (NmChk1(in.text1, in.check4, m_view) == -1)
        return;
    if (NmChk3(in.text3, m_view) == -1)
        return;

    const QString imageFolder = m_destinationRoot + QStringLiteral("image");
    const QString thumbnailFolder = imageFolder + sep + QStringLiteral("Thumbnail");
    if (!FileOps::pathExists(imageFolder))
        FileOps::createFolder(imageFolder);
    if (!FileOps::pathExists(thumbnailFolder))
        FileOps::createFolder(thumbnailFolder);

    const int count = m_list.count();
    m_view.showProgressBar(0, count);
    m_view.setStatusText(Texts::Processing);
    m_view.setProgressValue(0);

    EntryOptions options;
    options.text1 = in.text1;
    options.check4 = in.check4;
    options.previewFrame = m_pictures.picture3.frameSize();
    options.encode = true;
    options.quality = int(quint8(in.text3.toUInt()));
    options.progressive = in.check3;
    options.keepSourceBytes = in.check1;
    QList<GalleryItem> pageItems;
    pageItems.reserve(count);

    const int threads = m_threads > 0 ? m_threads : std::max(1, QThread::idealThreadCount());
    // Entries started but not yet taken: enough that a slow entry at the front does not leave
    // the workers idle, few enough that memory stays bounded.
    const int window = threads == 1 ? 1 : 2 * threads;
    Outcomes outcomes(count);
    MemoryBudget budget(m_memoryBudget, count);
    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    // However the loop ends, no worker outlives the run; results past a failure are dropped.
    const auto stopWorkers = qScopeGuard([&pool, &budget] {
        pool.clear();
        budget.release();
        pool.waitForDone();
    });
    int launched = 0;
    const auto launchUpTo = [&](int limit) {
        for (; launched < std::min(limit, count); ++launched) {
            const int index = launched;
            const ImageEntry entry = m_list.at(index);
            EntryOptions entryOptions = options;
            entryOptions.admit = [&budget, index](qint64 bytes) { budget.admit(index, bytes); };
            pool.start([&outcomes, index, entry, entryOptions] { outcomes.put(index, workOn(entry, entryOptions)); });
        }
    };

    launchUpTo(window);
    for (int i = 0; i < count; ++i) {
        EntryOutcome outcome = outcomes.take(i, [this] { m_view.waitingForEntries(); });
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        launchUpTo(i + 1 + window);

        const ImageEntry &entry = m_list.at(i);
        EntryResult &result = *outcome.result;
        const QString baseName = BaseNameOf(entry.fileName);
        m_pictures = std::move(result.pictures);
        m_view.showPreview(m_pictures.picture3);

        if (result.thumbnailError)
            std::rethrow_exception(result.thumbnailError);
        saveJpeg(thumbnailFolder + sep + QStringLiteral("s") + baseName + QStringLiteral(".jpeg"), result.thumbnail);
        if (in.check1) {
            const QString copy = imageFolder + sep + entry.fileName;
            // A source that already lies in the destination stays untouched.
            if (!FileOps::isSameFile(entry.filePath(), copy))
                FileOps::saveFileAtomic(copy, result.sourceBytes);
        }
        pageItems.append(GalleryItem{entry.fileName, m_pictures.picture1.innerSize()});
        result = EntryResult();
        budget.finished(i);
        m_view.setProgressValue(i);
    }
    m_view.setProgressValue(count);

    if (in.check2)
        WriteGalleryPage(m_destinationRoot, pageItems, in.check4, in.text1);

    m_view.setStatusText(Texts::Processed);
    m_view.showMessage(MessageIcon::Information, Texts::CaptionMessage, Texts::RunComplete);
    m_view.hideProgressBar();
    m_view.setStatusText(QString());
}
