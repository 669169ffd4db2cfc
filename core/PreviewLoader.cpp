#include "core/PreviewLoader.h"

#include "core/EntryWork.h"
#include "core/Failure.h"
#include "core/Messages.h"
#include "core/SourceImage.h"

#include <algorithm>
#include <new>
#include <utility>

PreviewLoader::PreviewLoader(QObject *parent) : PreviewLoader(&PreviewLoader::drawFromFile, 1, parent)
{
    m_drawAhead = &PreviewLoader::drawAheadFromFile;
}

PreviewLoader::PreviewLoader(Draw draw, int threads, QObject *parent)
    : QObject(parent), m_draw(std::move(draw)), m_drawAhead(m_draw)
{
    // One draw at a time keeps a preview within the memory one decode may hold (and one drawn
    // ahead beside it).
    m_pool.setMaxThreadCount(std::max(1, threads));
    m_aheadPool.setMaxThreadCount(1);
}

PreviewLoader::~PreviewLoader()
{
    cancel();
    m_pool.waitForDone();
    m_aheadPool.waitForDone();
}

void PreviewLoader::request(const QString &path, const PictureSet &pictures, const QString &next)
{
    const quint64 generation = ++m_latest;
    ++m_aheadLatest;
    m_aheadPool.clear();
    m_pending = true;
    m_next = next;
    // Requests still waiting for a thread are void now: arrowing through a folder of big
    // photos draws the last one, not every one in turn.
    m_pool.clear();
    if (std::optional<PictureSet> ahead = takeDrawnAhead(path, pictures)) {
        QMetaObject::invokeMethod(
            this, [this, generation, drawn = std::move(*ahead)] { deliver(generation, drawn, QString(), true); },
            Qt::QueuedConnection);
        return;
    }
    m_pool.start([this, generation, path, pictures] {
        const auto superseded = [this, generation] { return m_latest.load() != generation; };
        if (superseded())
            return;
        PictureSet result;
        QString failure;
        bool ok = false;
        try {
            result = m_draw(path, pictures, superseded);
            ok = true;
        } catch (const Failure &f) {
            failure = f.description();
        } catch (const std::bad_alloc &) {
            failure = Failure::standardDescription(OutOfMemory);
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        }
        if (superseded())
            return;
        QMetaObject::invokeMethod(
            this, [this, generation, result, failure, ok] { deliver(generation, result, failure, ok); },
            Qt::QueuedConnection);
    });
}

void PreviewLoader::cancel()
{
    ++m_latest;
    ++m_aheadLatest;
    m_pending = false;
    m_next.clear();
    m_pool.clear();
    m_aheadPool.clear();
}

void PreviewLoader::deliver(quint64 generation, const PictureSet &pictures, const QString &failure, bool ok)
{
    // A newer request, or a cancel, came after this one was made.
    if (generation != m_latest.load())
        return;
    m_pending = false;
    if (ok)
        emit drawn(pictures);
    else
        emit failed(failure);
    // Nothing is asked now: the next file's turn. The window goes on from what it was given.
    if (generation == m_latest.load() && !m_next.isEmpty())
        drawAhead(std::exchange(m_next, QString()), pictures);
}

void PreviewLoader::drawAhead(const QString &path, const PictureSet &pictures)
{
    const quint64 generation = m_aheadLatest.load();
    m_aheadPool.start([this, generation, path, pictures] {
        const auto superseded = [this, generation] { return m_aheadLatest.load() != generation; };
        if (superseded())
            return;
        // Taken before the file is opened: a change while it is drawn shows as one afterwards.
        const FileOps::FileStamp stamp = FileOps::currentStamp(path);
        try {
            PictureSet drawn = m_drawAhead(path, pictures, superseded);
            if (superseded())
                return;
            const std::lock_guard lock(m_aheadMutex);
            m_drawnAhead = DrawnAhead{path, stamp, std::move(drawn)};
        } catch (const Failure &) {
            // Told when the file is asked for: it is drawn again then.
        } catch (const std::bad_alloc &) {
        }
    });
}

std::optional<PictureSet> PreviewLoader::takeDrawnAhead(const QString &path, const PictureSet &pictures)
{
    std::optional<DrawnAhead> ahead;
    {
        const std::lock_guard lock(m_aheadMutex);
        ahead.swap(m_drawnAhead);
    }
    if (!ahead || ahead->path != path || ahead->pictures.preview.frameSize() != pictures.preview.frameSize()
        || ahead->pictures.preview.pixelRatio() != pictures.preview.pixelRatio() || ahead->stamp.size < 0
        || FileOps::currentStamp(path) != ahead->stamp)
        return std::nullopt;
    PictureSet drawn = std::move(ahead->pictures);
    drawn.working = pictures.working;
    return drawn;
}

PictureSet PreviewLoader::drawFromFile(const QString &path, PictureSet pictures, const std::function<bool()> &superseded)
{
    const SourceImage source = SourceImage::open(path);
    // Reading is done; decoding is the costly part, and nobody waits for it any more.
    if (superseded())
        return pictures;
    loadPictures(pictures, source, DrawnSurfaces::PreviewOnly);
    return pictures;
}

PictureSet PreviewLoader::drawAheadFromFile(const QString &path, PictureSet pictures,
                                            const std::function<bool()> &superseded)
{
    SourceImage source = SourceImage::openHeader(path);
    if (source.fileSize() > DrawnAheadBytes)
        throw Failure(OutOfMemory, Texts::fileTooLarge(path, source.fileSize()));
    source.readRest();
    if (superseded())
        return pictures;
    const QSize needed = sizePictures(pictures, source.size(), DrawnSurfaces::PreviewOnly);
    pictures.source.setPicture(source.size(), source.decode(needed, DrawnAheadBytes));
    updatePictures(pictures, DrawnSurfaces::PreviewOnly);
    return pictures;
}
