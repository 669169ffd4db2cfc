#pragma once

#include "core/FileOps.h"
#include "core/Scaling.h"

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

// Draws the preview of a picture file off the caller's thread, so a big photo never stops the
// window. Only the latest request counts: a newer one voids every older one, an older one that
// has not started is never drawn, and an older one that ends later is dropped. Results arrive
// on the loader's own thread, through its signals.
class PreviewLoader : public QObject {
    Q_OBJECT
public:
    // Draws the preview of the file at path into pictures and returns them. Throws what loading
    // the picture throws. superseded() tells whether a newer request has made this one void, so
    // a draw may give up early.
    using Draw = std::function<PictureSet(const QString &path, PictureSet pictures,
                                          const std::function<bool()> &superseded)>;

    // threads: how many draws may run at once (a draw in progress cannot be stopped, so a
    // second thread lets the newest start while a void one ends).
    explicit PreviewLoader(QObject *parent = nullptr);
    PreviewLoader(Draw draw, int threads, QObject *parent = nullptr);
    // Voids every request and waits for a draw in progress; nothing is delivered after.
    ~PreviewLoader() override;

    // Draws the file's preview from a copy of pictures (which are left as they are). Once it is
    // delivered, and while nothing else is asked, the preview of next (when given: the file after
    // it) is drawn ahead, so that a request for next is delivered at once. Any request voids one
    // being drawn ahead.
    void request(const QString &path, const PictureSet &pictures, const QString &next = QString());
    // Voids every request made so far.
    void cancel();
    // Whether the latest request has not been delivered yet.
    bool isPending() const { return m_pending; }

    // The real drawing: the file opened, decoded as small as the preview allows, and drawn.
    static PictureSet drawFromFile(const QString &path, PictureSet pictures, const std::function<bool()> &superseded);
    // The same for a draw ahead, which may run beside a draw holding a whole decode: a file or
    // a decode above DrawnAheadBytes is refused (OutOfMemory) before it is read or allocated,
    // and left for its click.
    static PictureSet drawAheadFromFile(const QString &path, PictureSet pictures,
                                        const std::function<bool()> &superseded);
    static constexpr qint64 DrawnAheadBytes = 64 << 20;

signals:
    // The latest request's surfaces, drawn.
    void drawn(const PictureSet &pictures);
    // The latest request's picture could not be shown; why is the failure's description.
    void failed(const QString &why);

private:
    // A preview drawn ahead: valid for a request of the same file, unchanged since, whose
    // preview has the same frame and pixel ratio (a draw changes only the source and the
    // preview, and their sizes follow from those).
    struct DrawnAhead {
        QString path;
        FileOps::FileStamp stamp;
        PictureSet pictures;
    };

    void deliver(quint64 generation, const PictureSet &pictures, const QString &failure, bool ok);
    void drawAhead(const QString &path, const PictureSet &pictures);
    // The preview drawn ahead for this request, or nothing.
    std::optional<PictureSet> takeDrawnAhead(const QString &path, const PictureSet &pictures);

    Draw m_draw;
    Draw m_drawAhead; // the same, but for the real drawing
    QThreadPool m_pool;
    std::atomic<quint64> m_latest{0};
    bool m_pending = false;
    QString m_next; // of the latest request, drawn ahead once it is delivered
    // Its own thread, so that a click never waits for a draw ahead to end.
    QThreadPool m_aheadPool;
    std::atomic<quint64> m_aheadLatest{0};
    std::mutex m_aheadMutex;
    std::optional<DrawnAhead> m_drawnAhead;
};
