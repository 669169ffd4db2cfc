#include "core/PreviewLoader.h"

#include "core/EntryWork.h"
#include "core/Failure.h"
#include "core/SourceImage.h"

#include <algorithm>
#include <new>

PreviewLoader::PreviewLoader(QObject *parent) : PreviewLoader(&PreviewLoader::drawFromFile, 1, parent) {}

PreviewLoader::PreviewLoader(Draw draw, int threads, QObject *parent) : QObject(parent), m_draw(std::move(draw))
{
    // One draw at a time keeps a preview within the memory one decode may hold.
    m_pool.setMaxThreadCount(std::max(1, threads));
}

PreviewLoader::~PreviewLoader()
{
    cancel();
    m_pool.waitForDone();
}

void PreviewLoader::request(const QString &path, const PictureSet &pictures)
{
    const quint64 generation = ++m_latest;
    m_pending = true;
    // Requests still waiting for a thread are void now: arrowing through a folder of big
    // photos draws the last one, not every one in turn.
    m_pool.clear();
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
    m_pending = false;
    m_pool.clear();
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
