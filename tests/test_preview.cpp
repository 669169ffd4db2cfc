#include "core/Failure.h"
#include "core/PreviewLoader.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"

#include <QtTest>

#include <QMutex>
#include <QSemaphore>

#include <memory>
#include <new>
#include <stdexcept>

namespace {

// A draw that waits until the test lets it end (or, when it heeds that, its request is void),
// then marks the surfaces with the file's name's length, so the test can tell which request a
// result came from.
struct HeldDraw {
    bool heedsVoid = true; // else it runs to its end, as a decode under way does
    QMutex mutex;
    QStringList started;
    QHash<QString, std::shared_ptr<QSemaphore>> gates;
    QSemaphore startedCount;
    QSemaphore endedCount;

    std::shared_ptr<QSemaphore> gate(const QString &path)
    {
        QMutexLocker lock(&mutex);
        auto &g = gates[path];
        if (!g)
            g = std::make_shared<QSemaphore>();
        return g;
    }
    void release(const QString &path) { gate(path)->release(); }
    QStringList startedPaths()
    {
        QMutexLocker lock(&mutex);
        return started;
    }

    PreviewLoader::Draw draw()
    {
        return [this](const QString &path, PictureSet pictures, const std::function<bool()> &superseded) {
            {
                QMutexLocker lock(&mutex);
                started << path;
            }
            startedCount.release();
            const std::shared_ptr<QSemaphore> g = gate(path);
            const auto ended = qScopeGuard([this] { endedCount.release(); });
            while (!g->tryAcquire(1, 5))
                if (heedsVoid && superseded())
                    return pictures;
            if (path.endsWith(QLatin1String(".bad")))
                throw Failure::forFile(InvalidPicture, path);
            pictures.preview.setPicture(QSize(path.size(), 1));
            return pictures;
        };
    }
};

// What a loader delivered, in order: the name's length for a drawn preview, the text for a failure.
struct Delivered {
    QStringList items;
    explicit Delivered(PreviewLoader &loader)
    {
        QObject::connect(&loader, &PreviewLoader::drawn, &loader, [this](const PictureSet &pictures) {
            items << QString::number(pictures.preview.outerSize().width());
        });
        QObject::connect(&loader, &PreviewLoader::failed, &loader, [this](const QString &why) { items << why; });
    }
};

// Files for the draws ahead to find unchanged (the held draw reads none of them).
bool writePhotos(const QStringList &paths)
{
    for (const QString &path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write("photo") != 5)
            return false;
    }
    return true;
}

} // namespace

class TestPreview : public QObject {
    Q_OBJECT
private slots:
    // Two draws at once: the older ends after the newer and is dropped.
    void newerRequestWinsOverOlderEndingLater()
    {
        HeldDraw held;
        held.heedsVoid = false;
        PreviewLoader loader(held.draw(), 2);
        Delivered delivered(loader);
        loader.request(QStringLiteral("old.jpg"), PictureSet());
        QVERIFY(held.startedCount.tryAcquire(1, 10000));
        loader.request(QStringLiteral("newer.jpg"), PictureSet());
        QVERIFY(held.startedCount.tryAcquire(1, 10000));
        held.release(QStringLiteral("newer.jpg"));
        QTRY_VERIFY_WITH_TIMEOUT(!loader.isPending(), 10000);
        QCOMPARE(delivered.items, QStringList{QString::number(QStringLiteral("newer.jpg").size())});
        held.release(QStringLiteral("old.jpg"));
        QVERIFY(held.endedCount.tryAcquire(2, 10000));
        QCoreApplication::processEvents();
        QCOMPARE(delivered.items, QStringList{QString::number(QStringLiteral("newer.jpg").size())});
        loader.request(QStringLiteral("last.jpg"), PictureSet()); // a later one still arrives
        held.release(QStringLiteral("last.jpg"));
        QTRY_VERIFY_WITH_TIMEOUT(!loader.isPending(), 10000);
        QCOMPARE(delivered.items,
                 (QStringList{QString::number(QStringLiteral("newer.jpg").size()), QString::number(QStringLiteral("last.jpg").size())}));
    }

    // A draw that ended and posted its result before a newer request came, delivered only after
    // that request was made, is dropped as well.
    void resultPostedBeforeANewerRequestIsDropped()
    {
        HeldDraw held;
        PreviewLoader loader(held.draw(), 1);
        Delivered delivered(loader);
        loader.request(QStringLiteral("old.jpg"), PictureSet());
        held.release(QStringLiteral("old.jpg"));
        QVERIFY(held.endedCount.tryAcquire(1, 10000));
        // Time for the result to be posted; no event is handled meanwhile.
        QThread::msleep(200);
        loader.request(QStringLiteral("newer.jpg"), PictureSet());
        held.release(QStringLiteral("newer.jpg"));
        QTRY_VERIFY_WITH_TIMEOUT(!loader.isPending(), 10000);
        QCOMPARE(delivered.items, QStringList{QString::number(QStringLiteral("newer.jpg").size())});
    }

    // One draw at a time: requests made while it runs are never drawn, but the last one.
    void waitingRequestsAreSkipped()
    {
        HeldDraw held;
        PreviewLoader loader(held.draw(), 1);
        Delivered delivered(loader);
        loader.request(QStringLiteral("a.jpg"), PictureSet());
        QVERIFY(held.startedCount.tryAcquire(1, 10000));
        for (const char *name : {"b.jpg", "c.jpg", "dddd.jpg"})
            loader.request(QString::fromLatin1(name), PictureSet());
        held.release(QStringLiteral("dddd.jpg"));
        held.release(QStringLiteral("a.jpg"));
        QTRY_VERIFY_WITH_TIMEOUT(!loader.isPending(), 10000);
        QCOMPARE(held.startedPaths(), (QStringList{"a.jpg", "dddd.jpg"}));
        QCOMPARE(delivered.items, QStringList{QStringLiteral("8")});
    }

    void failuresAreTold_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("why");
        QTest::newRow("not a picture") << "x.bad" << Failure::forFile(InvalidPicture, QStringLiteral("x.bad")).description();
        QTest::newRow("out of memory") << "memory" << Failure::standardDescription(OutOfMemory);
        QTest::newRow("other exception") << "other" << "odd";
    }
    void failuresAreTold()
    {
        QFETCH(QString, path);
        QFETCH(QString, why);
        HeldDraw held;
        const PreviewLoader::Draw draw = held.draw();
        PreviewLoader loader(
            [&](const QString &p, PictureSet pictures, const std::function<bool()> &superseded) {
                if (p == QLatin1String("memory"))
                    throw std::bad_alloc();
                if (p == QLatin1String("other"))
                    throw std::runtime_error("odd");
                return draw(p, std::move(pictures), superseded);
            },
            1);
        Delivered delivered(loader);
        held.release(path);
        loader.request(path, PictureSet());
        QTRY_VERIFY_WITH_TIMEOUT(!loader.isPending(), 10000);
        QCOMPARE(delivered.items, QStringList{why});
    }

    // The file after the shown one is drawn ahead while nothing is asked; a request for it is
    // then delivered without a draw, unless the file or the preview's frame has changed since.
    void drawnAheadServesTheNextRequest_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("drawnAgain");
        QTest::newRow("nothing changed") << "" << false;
        QTest::newRow("the file rewritten") << "file" << true;
        QTest::newRow("another preview frame") << "frame" << true;
        QTest::newRow("another pixel ratio") << "ratio" << true;
    }
    void drawnAheadServesTheNextRequest()
    {
        QFETCH(QString, change);
        QFETCH(bool, drawnAgain);
        QTemporaryDir dir;
        const QString shown = dir.filePath(QStringLiteral("a.jpg"));
        const QString next = dir.filePath(QStringLiteral("next.jpg"));
        QVERIFY(writePhotos({shown, next}));
        HeldDraw held;
        PreviewLoader loader(held.draw(), 1);
        Delivered delivered(loader);
        held.release(shown);
        held.release(next);
        loader.request(shown, PictureSet(), next);
        QTRY_VERIFY_WITH_TIMEOUT(held.endedCount.available() == 2, 10000);
        QCOMPARE(held.startedPaths(), (QStringList{shown, next}));
        PictureSet pictures;
        if (change == QLatin1String("file")) {
            QFile file(next);
            QVERIFY(file.open(QIODevice::WriteOnly) && file.write("another photo") == 13);
        } else if (change == QLatin1String("frame")) {
            pictures.preview = PictureSurface(QSize(4, 4), QSize(4, 4));
        } else if (change == QLatin1String("ratio")) {
            pictures.preview.setPixelRatio(2);
        }
        held.release(next);
        loader.request(next, pictures);
        QTRY_VERIFY_WITH_TIMEOUT(!loader.isPending(), 10000);
        QCOMPARE(held.startedPaths().size(), drawnAgain ? 3 : 2);
        QCOMPARE(delivered.items, (QStringList{QString::number(shown.size()),
                                               QString::number(next.size() + pictures.preview.frameSize().width())}));
    }

    // A draw ahead, beside a draw that may hold a whole decode, draws what a click draws, but
    // refuses a picture whose decode would hold much, before allocating it.
    void drawingAheadIsBounded()
    {
        QTemporaryDir dir;
        const QString photo = dir.filePath(QStringLiteral("photo.jpg"));
        TestFiles::writePicture(photo, QSize(640, 480));
        PictureSet start;
        start.preview = PictureSurface(QSize(4, 4), QSize(4, 4));
        const auto never = [] { return false; };
        const PictureSet clicked = PreviewLoader::drawFromFile(photo, start, never);
        const PictureSet ahead = PreviewLoader::drawAheadFromFile(photo, start, never);
        QCOMPARE(ahead.preview.image(), clicked.preview.image());
        QCOMPARE(ahead.source.innerSize(), QSize(640, 480));

        // Its header claims 65500 x 65500: even at 1/8 its decode is 268 MB.
        QByteArray jpeg = TestFiles::readFile(photo);
        const qsizetype frame = jpeg.indexOf("\xFF\xC0");
        QVERIFY(frame > 0);
        for (const int at : {5, 7}) {
            jpeg[frame + at] = char(0xFF);
            jpeg[frame + at + 1] = char(0xDC);
        }
        const QString bomb = dir.filePath(QStringLiteral("bomb.jpg"));
        TestFiles::writeFile(bomb, jpeg);
        try {
            PreviewLoader::drawAheadFromFile(bomb, start, never);
            QFAIL("drawn ahead");
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), int(OutOfMemory));
            QVERIFY2(failure.description().contains(bomb), qPrintable(failure.description()));
        }
    }

    // Any request voids a draw ahead under way; what it was drawing is drawn again when asked.
    void anyRequestVoidsTheDrawAhead()
    {
        QTemporaryDir dir;
        const QString shown = dir.filePath(QStringLiteral("a.jpg"));
        const QString next = dir.filePath(QStringLiteral("next.jpg"));
        const QString other = dir.filePath(QStringLiteral("other.jpg"));
        QVERIFY(writePhotos({shown, next, other}));
        HeldDraw held;
        PreviewLoader loader(held.draw(), 1);
        Delivered delivered(loader);
        held.release(shown);
        loader.request(shown, PictureSet(), next);
        QTRY_VERIFY_WITH_TIMEOUT(held.startedPaths().size() == 2, 10000); // next drawn ahead, held
        held.release(other);
        loader.request(other, PictureSet());
        QTRY_VERIFY_WITH_TIMEOUT(!loader.isPending(), 10000);
        QVERIFY(held.endedCount.tryAcquire(3, 10000)); // the draw ahead gave up, unreleased
        held.release(next);
        loader.request(next, PictureSet());
        QTRY_VERIFY_WITH_TIMEOUT(!loader.isPending(), 10000);
        QCOMPARE(held.startedPaths(), (QStringList{shown, next, other, next}));
        QCOMPARE(delivered.items, (QStringList{QString::number(shown.size()), QString::number(other.size()),
                                               QString::number(next.size())}));
    }

    // A cancel voids a draw in progress; the loader's end waits for it, and nothing is told.
    void cancelAndEndDeliverNothing()
    {
        HeldDraw held;
        QStringList delivered;
        QObject receiver;
        {
            PreviewLoader loader(held.draw(), 1);
            QObject::connect(&loader, &PreviewLoader::drawn, &receiver, [&] { delivered << QStringLiteral("drawn"); });
            loader.request(QStringLiteral("a.jpg"), PictureSet());
            QVERIFY(held.startedCount.tryAcquire(1, 10000));
            loader.cancel();
            QVERIFY(!loader.isPending());
            held.release(QStringLiteral("a.jpg"));
            // With one thread, b starts only once a's draw is over.
            loader.request(QStringLiteral("b.jpg"), PictureSet());
            QVERIFY(held.startedCount.tryAcquire(1, 10000));
            QCoreApplication::processEvents();
            QVERIFY(delivered.isEmpty());
            // b is still drawing as the loader ends.
        }
        QCoreApplication::processEvents();
        QVERIFY(delivered.isEmpty());
    }
};

TW_TEST_GUILESS_MAIN(TestPreview)
#include "test_preview.moc"
