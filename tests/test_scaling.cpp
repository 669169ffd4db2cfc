#include "core/Failure.h"
#include "core/Scaling.h"

#include <QtTest>

namespace {

// Left half red, right half blue.
QImage twoColour(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width() / 2; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    return image;
}

PictureSet loaded(QSize source, QSize pixels = QSize(), QSize previewFrame = QSize(0, 0))
{
    PictureSet set;
    set.working = PictureSurface(QSize(200, 150));
    set.preview = PictureSurface(previewFrame, previewFrame);
    set.source.setPicture(source, twoColour(pixels.isValid() ? pixels : source));
    return set;
}

} // namespace

class TestScaling : public QObject {
    Q_OBJECT
private slots:
    void sizes_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QString>("width");
        QTest::addColumn<bool>("keepSize");
        QTest::addColumn<QSize>("working");
        QTest::addColumn<QSize>("preview");
        QTest::newRow("640x480 at 200") << QSize(640, 480) << "200" << false << QSize(200, 150) << QSize(200, 150);
        QTest::newRow("keep size ignores width") << QSize(640, 480) << "garbage" << true << QSize(640, 480)
                                                 << QSize(200, 150);
        QTest::newRow("enlarged") << QSize(100, 50) << "200" << false << QSize(200, 100) << QSize(200, 100);
        QTest::newRow("leading zero") << QSize(640, 480) << "0200" << false << QSize(200, 150) << QSize(200, 150);
        // Too tall for 200 pixels: as large as fits the preview box's designed size; thumbnails as ever.
        QTest::newRow("portrait") << QSize(3000, 4000) << "300" << false << QSize(300, 400) << QSize(97, 129);
        QTest::newRow("thin strip keeps one row") << QSize(10000, 10) << "200" << false << QSize(200, 1)
                                                  << QSize(200, 1);
    }
    void sizes()
    {
        QFETCH(QSize, source);
        QFETCH(QString, width);
        QFETCH(bool, keepSize);
        QFETCH(QSize, working);
        QFETCH(QSize, preview);
        PictureSet set = loaded(source, source.boundedTo(QSize(1000, 1000)));
        updatePictures(set, DrawnSurfaces::WorkingImageAndPreview, ThumbnailWidth{keepSize, width.toDouble()});
        QCOMPARE(set.working.innerSize(), working);
        QCOMPARE(set.working.image().size(), working);
        QCOMPARE(set.preview.innerSize(), preview);
    }

    void workingPercentOf640()
    {
        PictureSet set = loaded(QSize(640, 480));
        QCOMPARE(workingPercent(set, 200), 31.25);
    }

    // The frame term is subtracted from the outer size, so the inner area loses it twice
    // and the drawn picture is clipped to it.
    void previewFrameClips()
    {
        PictureSet set = loaded(QSize(640, 480), QSize(), QSize(4, 4));
        updatePictures(set, DrawnSurfaces::PreviewOnly);
        QCOMPARE(set.preview.outerSize(), QSize(196, 146));
        QCOMPARE(set.preview.innerSize(), QSize(192, 142));
        QCOMPARE(set.preview.image().size(), QSize(192, 142));
    }

    // A preview too tall for the 200-pixel rule is drawn whole inside the designed box, its
    // frame included; one that fits keeps the rule, up to the tallest outer height allowed.
    void previewFitting_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("outer");
        QTest::addColumn<bool>("whole");
        QTest::newRow("4:3 keeps the rule") << QSize(640, 480) << QSize(196, 146) << false;
        QTest::newRow("tallest kept") << QSize(200, 156) << QSize(196, 152) << false;
        QTest::newRow("one row more is fitted") << QSize(200, 157) << QSize(163, 129) << true;
        QTest::newRow("5:4") << QSize(1280, 1024) << QSize(160, 129) << true;
        QTest::newRow("square") << QSize(500, 500) << QSize(129, 129) << true;
        QTest::newRow("portrait") << QSize(480, 640) << QSize(98, 129) << true;
        QTest::newRow("very tall strip") << QSize(10, 10000) << QSize(5, 129) << true;
    }
    void previewFitting()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, outer);
        QFETCH(bool, whole);
        PictureSet set = loaded(source, source.boundedTo(QSize(1000, 1000)), QSize(4, 4));
        updatePictures(set, DrawnSurfaces::PreviewOnly);
        QCOMPARE(set.preview.outerSize(), outer);
        QVERIFY(set.preview.outerSize().boundedTo(PreviewBoxSize) == outer || !whole);
        const QImage &img = set.preview.image();
        QCOMPARE(img.size(), outer - QSize(4, 4));
        // The right half is blue: drawn whole, the last column shows it, the bottom row too.
        if (whole && img.width() > 1) {
            QCOMPARE(QColor(img.pixel(img.width() - 1, 0)), QColor(Qt::blue));
            QCOMPARE(QColor(img.pixel(img.width() - 1, img.height() - 1)), QColor(Qt::blue));
            QCOMPARE(QColor(img.pixel(0, img.height() - 1)), QColor(Qt::red));
        }
    }

    void previewOnlyLeavesWorkingImage()
    {
        PictureSet set = loaded(QSize(640, 480));
        updatePictures(set, DrawnSurfaces::PreviewOnly, ThumbnailWidth{.pixels = 640});
        QCOMPARE(set.working.outerSize(), QSize(200, 150));
        QVERIFY(set.working.image().isNull());
        QCOMPARE(set.preview.innerSize(), QSize(200, 150));
    }

    // A reduced decode is drawn as if it were the full picture.
    void reducedPixelsDrawFullGeometry()
    {
        PictureSet set = loaded(QSize(4000, 3000), QSize(500, 375));
        updatePictures(set, DrawnSurfaces::WorkingImageAndPreview, ThumbnailWidth{.pixels = 200});
        QCOMPARE(set.source.innerSize(), QSize(4000, 3000));
        QCOMPARE(set.working.image().size(), QSize(200, 150));
        const QImage &img = set.working.image();
        QCOMPARE(QColor(img.pixel(10, 75)), QColor(Qt::red));
        QCOMPARE(QColor(img.pixel(190, 75)), QColor(Qt::blue));
    }

    void neededSourceSizeCoversEveryTarget_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<bool>("keepSize");
        QTest::addColumn<QSize>("needed");
        QTest::newRow("preview wins") << "100" << false << QSize(300, 225);
        QTest::newRow("working wins") << "800" << false << QSize(1200, 900);
        QTest::newRow("headroom capped at full size") << "3000" << false << QSize(4000, 3000);
        QTest::newRow("keep size is full") << "" << true << QSize(4000, 3000);
    }
    void neededSourceSizeCoversEveryTarget()
    {
        QFETCH(QString, width);
        QFETCH(bool, keepSize);
        QFETCH(QSize, needed);
        PictureSet set;
        set.source.setPicture(QSize(4000, 3000));
        const double working = keepSize ? 100 : workingPercent(set, width.toDouble());
        QCOMPARE(neededSourceSize(set, working, keepSize, previewPercent(set), true), needed);
    }

    void refusedWidths_data()
    {
        QTest::addColumn<QString>("width");
        QTest::addColumn<int>("number");
        QTest::newRow("zero") << "0" << int(InvalidPropertyValue);
        QTest::newRow("side over the bound") << "70000" << int(InvalidPropertyValue);
        QTest::newRow("absurdly long digits") << "99999999999999999999999" << int(InvalidPropertyValue);
        QTest::newRow("too many pixels") << "60000" << int(OutOfMemory);
    }
    void refusedWidths()
    {
        QFETCH(QString, width);
        QFETCH(int, number);
        PictureSet set;
        set.source.setPicture(QSize(1000, 1000));
        try {
            sizeWorkingImage(set, workingPercent(set, width.toDouble()), false);
            QFAIL("size accepted");
        } catch (const Failure &f) {
            QCOMPARE(f.number(), number);
            QVERIFY(!f.description().isEmpty());
        }
    }
};

QTEST_GUILESS_MAIN(TestScaling)
#include "test_scaling.moc"
