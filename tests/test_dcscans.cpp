#include "core/jpeg/JpegDecoder.h"
#include "tests/JpegFixtures.h"
#include "tests/TestMain.h"

using namespace JpegFixtures;

// Progressive pictures at 1/8 made from their DC scans alone.
class TestDcScans : public JpegSuite {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    // At 1/8 a progressive picture is made from its DC scans alone: what libjpeg gives from
    // every scan, exactly for full-resolution components, closely for subsampled chroma
    // (upsampled from the blocks' DC terms).
    void dcScansGiveTheEighth_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<bool>("exact");
        const QImage picture = TestFiles::gradient(QSize(333, 203)); // sides not multiples of 16
        const auto progressive = [&](int h, int v, const QString &script = QString(), int restart = 0) {
            RawJpeg raw = rawFromImage(picture, 85);
            raw.lumaSampling = h;
            raw.lumaSamplingV = v;
            raw.restartInterval = restart;
            if (script.isEmpty()) {
                raw.script = scanScript(QStringLiteral("a:0-0:0/1 0:1-5:0/2 2:1-63:0/1 1:1-63:0/1 0:6-63:0/2 "
                                                       "0:1-63:2/1 a:0-0:1/0 2:1-63:1/0 1:1-63:1/0 0:1-63:1/0"));
            } else {
                raw.script = scanScript(script);
            }
            return encodeWithLibjpeg(raw);
        };
        // Each component's DC in a scan of its own, the refinement spread over two scans.
        const QString apart = QStringLiteral("0:0-0:0/2 1:0-0:0/0 2:0-0:0/1 0:1-63:0/0 0:0-0:2/1 2:0-0:1/0 "
                                             "0:0-0:1/0 1:1-63:0/0 2:1-63:0/0");
        QTest::newRow("4:4:4") << progressive(1, 1) << true;
        QTest::newRow("4:2:0") << progressive(2, 2) << false;
        QTest::newRow("4:2:2") << progressive(2, 1) << false;
        QTest::newRow("DC scans apart, 4:4:4") << progressive(1, 1, apart) << true;
        QTest::newRow("DC scans apart, 4:2:0") << progressive(2, 2, apart) << false;
        QTest::newRow("restart markers, 4:2:0") << progressive(2, 2, QString(), 5) << false;
        QTest::newRow("restart markers, DC scans apart") << progressive(1, 1, apart, 7) << true;
        RawJpeg grey = patches({Red, Green, Blue, White, qRgb(30, 30, 30)}, JCS_GRAYSCALE, JCS_GRAYSCALE);
        grey.scans = 6;
        QTest::newRow("grey") << encodeWithLibjpeg(grey) << true;
        RawJpeg rgb = patches({Red, Green, Blue, qRgb(200, 120, 40)}, JCS_RGB, JCS_RGB);
        rgb.script = scanScript(QStringLiteral("a:0-0:0/0 0:1-63:0/0 1:1-63:0/0 2:1-63:0/0"));
        QTest::newRow("stored as RGB") << encodeWithLibjpeg(rgb) << true;
    }
    void dcScansGiveTheEighth()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(bool, exact);
        QCOMPARE(frameType(jpeg), 0xC2);
        const QImage reference = decodeAllScans(jpeg, 1);
        const std::optional<QImage> dc = readDcScans(jpeg);
        QVERIFY(dc.has_value());
        const QImage decoded = openAndDecode(jpeg, reference.size());
        QCOMPARE(decoded, *dc);
        QCOMPARE(decoded.size(), reference.size());
        QVERIFY(isOpaqueRgb32(decoded));
        if (exact) {
            for (int y = 0; y < reference.height(); ++y)
                for (int x = 0; x < reference.width(); ++x)
                    VERIFY_NEAR(decoded.pixel(x, y), reference.pixel(x, y), 1);
        } else {
            const double value = psnr(decoded, reference);
            QVERIFY2(value >= 40, qPrintable(QStringLiteral("PSNR %1 dB").arg(value)));
        }
    }

    // A stream ending in a scan header of two bytes (FF DA 00 02), found by fuzzing: the readers
    // look at nothing past the header's length. The bytes lie in a buffer of exactly their size,
    // so the sanitiser build sees any byte read beyond them.
    void scanHeaderOfTwoBytesAtTheEnd()
    {
        const QByteArray file = TestFiles::readFile(QStringLiteral(TW_TEST_DATA "/scan-header-of-two-bytes.jpg"));
        QVERIFY(file.endsWith(QByteArray("\xFF\xDA\x00\x02", 4)));
        const std::vector<char> exact(file.begin(), file.end());
        const QByteArray bytes = QByteArray::fromRawData(exact.data(), qsizetype(exact.size()));
        QVERIFY(!readDcScans(bytes).has_value());
        for (const QSize minimum : {QSize(1, 1), QSize()}) {
            try {
                JpegDecoder::decodeJpeg(bytes, QStringLiteral("cut.jpg"), minimum, false);
                QFAIL("a stream ending in a scan header decoded");
            } catch (const Failure &failure) {
                QCOMPARE(failure.number(), int(InvalidPicture));
            }
        }
    }

    // Damaged progressive files read at 1/8 give a picture or a failure, never anything worse.
    void damagedProgressiveFilesAreSafe()
    {
        RawJpeg raw = rawFromImage(TestFiles::gradient(QSize(120, 90)), 80);
        raw.restartInterval = 3;
        raw.script = scanScript(QStringLiteral("a:0-0:0/1 0:1-63:0/0 a:0-0:1/0 1:1-63:0/0 2:1-63:0/0"));
        const QByteArray good = encodeWithLibjpeg(raw);
        quint32 seed = 12345;
        const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
        QVERIFY(readDcScans(good).has_value());

        // A DC table promising more codes than its lengths can hold.
        QByteArray overfull = good;
        const qsizetype dht = overfull.indexOf("\xFF\xC4");
        QVERIFY(dht > 0 && (uchar(overfull[dht + 4]) >> 4) == 0);
        auto *counts = reinterpret_cast<uchar *>(overfull.data() + dht + 5);
        int longest = 15;
        while (counts[longest] < 2)
            --longest;
        QVERIFY(longest > 0);
        counts[longest] -= 2;
        counts[0] += 2;
        QVERIFY(!readDcScans(overfull).has_value());
        try {
            openAndDecode(overfull, QSize(15, 12));
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), int(InvalidPicture));
        }

        int decoded = 0;
        for (int round = 0; round < 300; ++round) {
            QByteArray bad = good;
            if (round % 3 == 0) {
                bad.truncate(qsizetype(next() % quint32(good.size())));
            } else {
                for (int k = 0; k < 1 + round % 4; ++k) {
                    const qsizetype at = qsizetype(next() % quint32(good.size()));
                    bad[at] = char(next() >> 24);
                }
            }
            if (const std::optional<QImage> dc = readDcScans(bad)) {
                QCOMPARE(dc->size(), QSize(15, 12));
                ++decoded;
            }
            try {
                const QImage image = openAndDecode(bad, QSize(15, 12));
                QVERIFY(!image.isNull());
            } catch (const Failure &failure) {
                QVERIFY(failure.number() == InvalidPicture || failure.number() == OutOfMemory);
            }
        }
        QVERIFY(decoded > 0);
    }
};

TW_TEST_GUILESS_MAIN(TestDcScans)
#include "test_dcscans.moc"
