#include "core/Failure.h"
#include "core/Resampler.h"
#include "core/Scaling.h"
#include "tests/TestMain.h"

#include <QtTest>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <numbers>

// Every allocation through new counted while `counting` is on: the bytes held at once, at most.
namespace {
std::atomic<bool> counting{false};
std::atomic<qint64> heldNow{0};
std::atomic<qint64> heldPeak{0};
constexpr std::size_t Header = alignof(std::max_align_t);
} // namespace

void *operator new(std::size_t bytes)
{
    auto *block = static_cast<unsigned char *>(std::malloc(bytes + Header));
    if (!block)
        throw std::bad_alloc();
    *reinterpret_cast<std::size_t *>(block) = bytes;
    if (counting) {
        const qint64 now = heldNow += qint64(bytes);
        for (qint64 peak = heldPeak; now > peak && !heldPeak.compare_exchange_weak(peak, now);) {
        }
    }
    return block + Header;
}

void operator delete(void *p) noexcept
{
    if (!p)
        return;
    auto *block = static_cast<unsigned char *>(p) - Header;
    if (counting)
        heldNow -= qint64(*reinterpret_cast<std::size_t *>(block));
    std::free(block);
}

void operator delete(void *p, std::size_t) noexcept
{
    operator delete(p);
}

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

// Fine detail in every channel, different along each axis, so a lane or channel mixed up, a
// shift by part of a pixel or a mirrored tap all show.
QImage detailed(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(int(127.5 + 127.5 * std::sin(x * 0.21 + y * 0.05)), (x * 255) / size.width(),
                                      int(127.5 + 127.5 * std::cos(y * 0.17))));
    return image;
}

// A three-lobe Lanczos resample in double precision, one axis after the other: the sum the
// fixed-point filter must stay within a step or so of.
QImage referenceLanczos(const QImage &source, QSize size)
{
    const auto kernel = [](double x) {
        x = std::abs(x);
        if (x < 1e-12)
            return 1.0;
        if (x >= 3)
            return 0.0;
        const double px = std::numbers::pi * x;
        return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
    };
    // Weights of output i over source pixels, as the filter takes them: taps past an edge dropped.
    const auto axis = [&](int in, int out, int i, std::vector<std::pair<int, double>> &taps) {
        const double scale = double(in) / out;
        const double widen = std::max(scale, 1.0);
        const double centre = (i + 0.5) * scale;
        taps.clear();
        double sum = 0;
        for (int j = std::max(0, int(centre - 3 * widen + 0.5)); j < std::min(in, int(centre + 3 * widen + 0.5)); ++j) {
            const double w = kernel((j + 0.5 - centre) / widen);
            taps.emplace_back(j, w);
            sum += w;
        }
        for (auto &t : taps)
            t.second /= sum;
    };
    std::vector<std::array<double, 3>> down(std::size_t(source.width()) * size.height());
    std::vector<std::pair<int, double>> taps;
    for (int y = 0; y < size.height(); ++y) {
        axis(source.height(), size.height(), y, taps);
        for (int x = 0; x < source.width(); ++x) {
            std::array<double, 3> v{};
            for (const auto &[j, w] : taps) {
                const QRgb p = source.pixel(x, j);
                v[0] += w * qRed(p);
                v[1] += w * qGreen(p);
                v[2] += w * qBlue(p);
            }
            down[std::size_t(y) * source.width() + x] = v;
        }
    }
    QImage out(size, QImage::Format_RGB32);
    for (int x = 0; x < size.width(); ++x) {
        axis(source.width(), size.width(), x, taps);
        for (int y = 0; y < size.height(); ++y) {
            std::array<double, 3> v{};
            for (const auto &[j, w] : taps)
                for (int c = 0; c < 3; ++c)
                    v[c] += w * down[std::size_t(y) * source.width() + j][c];
            const auto byte = [](double d) { return std::clamp(int(std::lround(d)), 0, 255); };
            out.setPixel(x, y, qRgb(byte(v[0]), byte(v[1]), byte(v[2])));
        }
    }
    return out;
}

int largestDifference(const QImage &a, const QImage &b)
{
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            largest = std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q))});
        }
    return largest;
}

// The mean signed difference of a's channels from b's: about 0 when a rounds to nearest.
double meanDifference(const QImage &a, const QImage &b)
{
    qint64 sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += qRed(p) - qRed(q) + qGreen(p) - qGreen(q) + qBlue(p) - qBlue(q);
        }
    return double(sum) / (3.0 * a.width() * a.height());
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

    // The fixed-point filter, on every path it takes (a box first when shrinking far, widths
    // that leave pixels past the wide steps), stays within a step of the exact one.
    void resamplerFollowsTheExactFilter_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::addColumn<int>("tolerance");
        QTest::newRow("halved") << QSize(400, 300) << QSize(200, 150) << 1;
        QTest::newRow("odd sizes, uneven ratio") << QSize(203, 101) << QSize(89, 53) << 1;
        QTest::newRow("across only") << QSize(301, 40) << QSize(113, 40) << 1;
        QTest::newRow("down only") << QSize(37, 290) << QSize(37, 97) << 1;
        QTest::newRow("enlarged") << QSize(50, 30) << QSize(200, 120) << 1;
        QTest::newRow("one pixel") << QSize(2, 2) << QSize(1, 1) << 1;
        // Shrunk four times: whole boxes of two first, a little softer than the filter alone.
        QTest::newRow("boxes first") << QSize(800, 600) << QSize(200, 150) << 2;
    }
    void resamplerFollowsTheExactFilter()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        QFETCH(int, tolerance);
        const QImage picture = detailed(source);
        const QImage result = resampled(picture, QSizeF(source), target);
        QCOMPARE(result.size(), target);
        QCOMPARE(result.format(), QImage::Format_RGB32);
        const QImage reference = referenceLanczos(picture, target);
        const int difference = largestDifference(result, reference);
        QVERIFY2(difference <= tolerance, qPrintable(QString::number(difference)));
        // Rounded to nearest: a cut-off would stay within the step yet lean half a step low.
        if (tolerance == 1) {
            const double lean = meanDifference(result, reference);
            QVERIFY2(std::abs(lean) < 0.2, qPrintable(QString::number(lean)));
        }
        QCOMPARE(resampled(picture, QSizeF(source), target), result); // the same every time
    }

    // The filter's own allocations (its taps both ways, its row planes) stay within what the
    // memory budget reckons for them.
    void resamplerStaysWithinItsReckoning_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::newRow("shrunk") << QSize(1203, 801) << QSize(451, 300);
        QTest::newRow("the longest filter") << QSize(2999, 31) << QSize(1000, 29);
        QTest::newRow("enlarged") << QSize(50, 30) << QSize(400, 240);
    }
    void resamplerStaysWithinItsReckoning()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        const QImage picture = detailed(source);
        heldNow = 0;
        heldPeak = 0;
        counting = true;
        const QImage result = resampled(picture, QSizeF(source), target);
        counting = false;
        QCOMPARE(result.size(), target);
        // No boxes at these ratios: the picture's part of the reckoning is for those.
        QVERIFY2(heldPeak <= resampleBytes(0, target),
                 qPrintable(QStringLiteral("%1 > %2").arg(heldPeak.load()).arg(resampleBytes(0, target))));
        QVERIFY(heldPeak > 0);
    }

    // Each path the build and the processor have gives the plain C++ path's bytes, over odd
    // sizes that leave pixels past every vector step, with filters too long for the vectors.
    void resamplerPathsGiveTheSameBytes_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("target");
        QTest::newRow("odd sizes, uneven ratio") << QSize(203, 101) << QSize(89, 53);
        QTest::newRow("a small photo's thumbnail") << QSize(320, 240) << QSize(200, 150);
        QTest::newRow("narrower than a step") << QSize(7, 5) << QSize(3, 3);
        QTest::newRow("enlarged, odd") << QSize(13, 11) << QSize(61, 47);
        QTest::newRow("boxes first, odd") << QSize(997, 601) << QSize(131, 79);
        // Shrunk by just under three, no boxes: the longest filter there is.
        QTest::newRow("the longest filter") << QSize(2999, 31) << QSize(1000, 29);
    }
    void resamplerPathsGiveTheSameBytes()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, target);
        const auto widest = qScopeGuard([] { setResamplerPath(ResamplerPath::Widest); });
        const QImage picture = detailed(source);
        QVERIFY(setResamplerPath(ResamplerPath::Plain));
        const QImage plain = resampled(picture, QSizeF(source), target);
        QCOMPARE(plain.size(), target);
        int compared = 0;
        for (const ResamplerPath path : {ResamplerPath::Sse2, ResamplerPath::Avx2}) {
            if (!setResamplerPath(path))
                continue;
            ++compared;
            const QImage result = resampled(picture, QSizeF(source), target);
            QVERIFY2(result == plain, qPrintable(QStringLiteral("path %1 differs").arg(int(path))));
        }
        if (compared == 0)
            qInfo("only the plain path in this build");
    }

    // The weights sum to exactly one: a flat colour stays exactly that colour, edges included.
    void resamplerKeepsFlatColour()
    {
        QImage flat(QSize(333, 217), QImage::Format_RGB32);
        flat.fill(qRgb(201, 3, 77));
        for (const QSize target : {QSize(200, 130), QSize(41, 17), QSize(700, 450)}) {
            const QImage result = resampled(flat, QSizeF(flat.size()), target);
            for (int y = 0; y < result.height(); ++y)
                for (int x = 0; x < result.width(); ++x)
                    QCOMPARE(result.pixel(x, y), qRgb(201, 3, 77));
        }
    }

    // A reduction by 3 of 301 rows has a last row two thirds outside the picture: drawn from
    // it, the thumbnail still lies where the full picture's does (stripes show any shift).
    void reducedDecodeKeepsItsPlace()
    {
        const QSize full(600, 301);
        QImage stripes(full, QImage::Format_RGB32);
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x) {
                const int v = int(127.5 + 127.5 * std::sin(2 * std::numbers::pi * y / 15));
                stripes.setPixel(x, y, qRgb(v, v, 255 - v));
            }
        QImage reduced(QSize(200, 101), QImage::Format_RGB32);
        for (int y = 0; y < reduced.height(); ++y)
            for (int x = 0; x < reduced.width(); ++x) {
                int sum = 0, n = 0;
                for (int yy = 3 * y; yy < std::min(3 * y + 3, full.height()); ++yy, ++n)
                    sum += qRed(stripes.pixel(3 * x, yy));
                const int v = (sum + n / 2) / n;
                reduced.setPixel(x, y, qRgb(v, v, 255 - v));
            }
        PictureSet set;
        set.working = PictureSurface(QSize(200, 150));
        set.source.setPicture(full, reduced);
        updatePictures(set, DrawnSurfaces::WorkingImageAndPreview, ThumbnailWidth{.pixels = 200});
        QCOMPARE(set.working.image().size(), QSize(200, 100));
        const int difference = largestDifference(set.working.image(), referenceLanczos(stripes, QSize(200, 100)));
        QVERIFY2(difference <= 16, qPrintable(QString::number(difference)));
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

TW_TEST_GUILESS_MAIN(TestScaling)
#include "test_scaling.moc"
