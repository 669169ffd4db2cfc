/*
 * Encodes small generated pictures in memory and checks the result from outside the writer: Qt's
 * reader for the pixels, the marker bytes for the layout, and file sizes for the compression. The
 * second half makes thumbnails at the source's own size and uses sampling, quantiser steps and
 * PSNR to tell which path produced them. Most tests are pairs in which a _data slot fills a table
 * and the slot of the same name fetches one row per call. keepSizeThumbnail links the two halves
 * to the program's own steps: size the entry, draw it, publish the file, read it back. Files are
 * written under m_dir, or under a temporary folder that lives for one call.
 */
#include "tests/JpegFixtures.h"
#include "tests/TestMain.h"

using namespace JpegFixtures;

namespace {

// The same coefficients sent again by libjpeg: progressively, or one scan a component.
QByteArray resent(const QByteArray &jpeg, bool progressive)
{
    // The quantised coefficients pass from one libjpeg object to the other without an inverse DCT
    // or new rounding, so the result differs from the input in its scans and entropy coding but
    // not in its picture.
    jpeg_decompress_struct in;
    jpeg_error_mgr inErrors;
    readFixtureHeader(in, inErrors, jpeg);
    // The coefficient arrays belong to the memory pool of in, and jpeg_write_coefficients only
    // takes note of them. They are read during jpeg_finish_compress, so in must not be destroyed
    // before that call returns.
    jvirt_barray_ptr *coefficients = jpeg_read_coefficients(&in);
    jpeg_compress_struct out;
    jpeg_error_mgr outErrors;
    // The error manager has to be in place before jpeg_create_compress, which may already report
    // an error through it.
    out.err = fixtureErrors(outErrors);
    jpeg_create_compress(&out);
    unsigned char *bytes = nullptr;
    unsigned long size = 0;
    // Starting from a null pointer and size 0, libjpeg allocates the buffer itself. Pointer and
    // size are final only after jpeg_finish_compress, and the caller then frees the buffer.
    jpeg_mem_dest(&out, &bytes, &size);
    // This call also resets the compressor to its defaults, clearing any scan script, so the scans
    // are chosen after it.
    jpeg_copy_critical_parameters(&in, &out);
    // Declared outside the branch because out.scan_info points into this vector until the
    // compression is finished.
    std::vector<jpeg_scan_info> script;
    if (progressive) {
        jpeg_simple_progression(&out);
    } else {
        // Each entry sends one component with its whole band, coefficients 0 to 63, at full
        // precision. A colour picture gets three scans and a grey one a single scan.
        for (int ci = 0; ci < in.num_components; ++ci)
            script.push_back(jpeg_scan_info{1, {ci, 0, 0, 0}, 0, 63, 0, 0});
        out.scan_info = script.data();
        out.num_scans = int(script.size());
    }
    jpeg_write_coefficients(&out, coefficients);
    jpeg_finish_compress(&out);
    jpeg_destroy_compress(&out);
    jpeg_destroy_decompress(&in);
    // QByteArray copies the bytes here, which is why the buffer can be freed on the next line.
    const QByteArray result(reinterpret_cast<const char *>(bytes), qsizetype(size));
    std::free(bytes);
    return result;
}

} // namespace

// The JPEG writer, and keep-size thumbnails requantised without leaving the DCT domain.
class TestJpegWrite : public JpegSuite {
    Q_OBJECT

private slots:
    // Qt runs this before the tests and skips them all if it fails, so a missing temporary folder
    // shows up once and not as a string of file errors.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
    }

    // ---- Writer --------------------------------------------------------------------------

    void encodeCropsAndPads_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("progressive");
        // The four colours meet at x = 32 and y = 32; the test body works out its expected colours
        // from those two numbers.
        const QImage four = quadrants(QSize(64, 64), Red, Green, Blue, Dark);
        QTest::newRow("exact, baseline") << four << 64 << 64 << false;
        QTest::newRow("exact, progressive") << four << 64 << 64 << true;
        QTest::newRow("top-left crop") << four << 48 << 48 << false;
        QTest::newRow("padded right and below") << four << 96 << 80 << false;
        QTest::newRow("padded, progressive") << four << 96 << 80 << true;
        QTest::newRow("wider, shorter") << four << 90 << 40 << false;
        // With 16 x 16 MCUs, 17 x 9 needs a second MCU for a single column and leaves the only MCU
        // row partly filled.
        QTest::newRow("odd size") << four << 17 << 9 << false;
        QTest::newRow("one pixel") << four << 1 << 1 << false;
        // 65500 is the largest side accepted, as 65501 is refused in encodeRejectsBadArguments.
        // The row adds 65436 columns to a picture 64 wide.
        QTest::newRow("longest side") << four << 65500 << 1 << false;
        QTest::newRow("no image is all white") << QImage() << 40 << 24 << false;
        QTest::newRow("24-bit input") << four.convertToFormat(QImage::Format_RGB888) << 96 << 80 << false;
        QTest::newRow("premultiplied input") << four.convertToFormat(QImage::Format_ARGB32_Premultiplied) << 48 << 80
                                             << true;
        QTest::newRow("indexed input") << four.convertToFormat(QImage::Format_Indexed8) << 90 << 48 << false;
    }
    void encodeCropsAndPads()
    {
        QFETCH(QImage, image);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, progressive);
        const QByteArray jpeg = encodeJpeg(image, width, height, 90, progressive);
        const QImage decoded = QImage::fromData(jpeg, "JPEG"); // Qt's reader, independent of ours
        QCOMPARE(decoded.size(), QSize(width, height));
        // The points keep at least 8 pixels away from the colour borders at 32, where chroma
        // subsampling mixes neighbours. Those at x = 80 or y = 72 lie outside the 64 x 64 picture
        // and so test the padding.
        const QList<QPoint> samples = {{0, 0}, {16, 16}, {40, 16}, {16, 40}, {40, 40}, {80, 16}, {16, 72}, {80, 72}};
        for (const QPoint &p : samples) {
            if (!decoded.rect().contains(p))
                continue;
            QRgb expected = White;
            // In the 90 x 40 row, (40, 16) is inside the picture and must be Green, while (80, 16)
            // is beyond its 64 columns and must stay White. A null image contains no point, so
            // White is expected throughout.
            if (image.rect().contains(p))
                expected = p.y() < 32 ? (p.x() < 32 ? Red : Green) : (p.x() < 32 ? Blue : Dark);
            VERIFY_NEAR(decoded.pixel(p), expected, 12);
        }
    }

    void encodeFlattensAlphaOnWhite()
    {
        QImage image(32, 32, QImage::Format_ARGB32);
        image.fill(qRgba(255, 0, 0, 128));
        const QImage decoded = QImage::fromData(encodeJpeg(image, 32, 32, 95, false), "JPEG");
        // Alpha 128 lets 127/255 of the white through: red stays 255, green and blue become 127.
        VERIFY_NEAR(decoded.pixel(16, 16), qRgb(255, 127, 127), 6);
    }

    void encodeStreamLayout_data()
    {
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<int>("frameCode");
        QTest::newRow("baseline") << false << 0xC0;
        QTest::newRow("progressive") << true << 0xC2;
    }
    void encodeStreamLayout()
    {
        QFETCH(bool, progressive);
        QFETCH(int, frameCode);
        const QImage image = textured(QSize(160, 120));
        const QByteArray jpeg = encodeJpeg(image, 160, 120, 80, progressive);

        const Marker frame = frameHeader(jpeg);
        QCOMPARE(frame.code, frameCode);
        // The offset points at the marker itself, so 4 skips its two bytes and the two length
        // bytes. The length counts its own two bytes, hence the payload of length - 2. Components
        // start at sof[6] with three bytes each, which puts their sampling bytes at 7, 10 and 13.
        const QByteArray sof = jpeg.mid(frame.offset + 4, frame.length - 2);
        QCOMPARE(int(uchar(sof[5])), 3);    // Y, Cb, Cr
        QCOMPARE(int(uchar(sof[7])), 0x22); // luma 2 x 2: chroma is 4:2:0
        QCOMPARE(int(uchar(sof[10])), 0x11);
        QCOMPARE(int(uchar(sof[13])), 0x11);

        // Only the JFIF header: no EXIF, ICC or comment segments.
        QList<int> appCodes;
        for (const Marker &m : markersUpToScan(jpeg))
            if ((m.code >= 0xE0 && m.code <= 0xEF) || m.code == 0xFE)
                appCodes.append(m.code);
        QCOMPARE(appCodes, QList<int>{0xE0});
        // The explicit 5 keeps the terminating zero in the comparison. Using first() also requires
        // this segment to come ahead of the other listed markers.
        QCOMPARE(jpeg.mid(markersUpToScan(jpeg).first().offset + 4, 5), QByteArray("JFIF\0", 5));

        // Done for baseline only: a progressive stream also differs in its scans, so its size
        // would not show what the tables alone gain.
        if (!progressive) {
            // Tables fitted to the picture beat the standard ones on the same coefficients.
            RawJpeg standard = rawFromImage(image, 80);
            QVERIFY(jpeg.size() < encodeWithLibjpeg(standard).size());
        }
    }

    void encodeQualityChangesSize()
    {
        const QImage image = textured(QSize(160, 120));
        const qsizetype low = encodeJpeg(image, 160, 120, 10, false).size();
        const qsizetype middle = encodeJpeg(image, 160, 120, 50, false).size();
        const qsizetype high = encodeJpeg(image, 160, 120, 95, false).size();
        QVERIFY2(low < middle && middle < high, qPrintable(QStringLiteral("%1 %2 %3").arg(low).arg(middle).arg(high)));
    }

    void encodeRejectsBadArguments_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("quality");
        // Each row puts one argument out of range and leaves the other two valid, so the exception
        // can only be due to that one.
        QTest::newRow("zero width") << 0 << 10 << 80;
        QTest::newRow("negative height") << 10 << -1 << 80;
        QTest::newRow("width over 65500") << 65501 << 10 << 80;
        QTest::newRow("height over 65500") << 10 << 65501 << 80;
        QTest::newRow("quality 0") << 10 << 10 << 0;
        QTest::newRow("quality 101") << 10 << 10 << 101;
    }
    void encodeRejectsBadArguments()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, quality);
        const QImage image = quadrants(QSize(16, 16), Red, Green, Blue, White);
        try {
            encodeJpeg(image, width, height, quality, false);
            QFAIL("encodeJpeg accepted the arguments");
        } catch (const Failure &f) {
            QCOMPARE(f.number(), int(InvalidPropertyValue));
            QCOMPARE(f.source(), QStringLiteral("DCSavetoJPEG"));
        }
    }

    void saveWritesFile_data()
    {
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<int>("frameCode");
        QTest::newRow("baseline") << false << 0xC0;
        QTest::newRow("progressive") << true << 0xC2;
    }
    void saveWritesFile()
    {
        QFETCH(bool, progressive);
        QFETCH(int, frameCode);
        const QString path = m_dir.filePath(QStringLiteral("saved.jpeg"));
        // Both rows publish to the same path but expect different frame codes, so a file left over
        // from the other row would not pass.
        stageJpeg(path, encodeJpeg(quadrants(QSize(64, 64), Red, Green, Blue, White), 50, 40, 85, progressive)).publish();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(frameType(bytes), frameCode);
        QCOMPARE(QImage::fromData(bytes, "JPEG").size(), QSize(50, 40));
    }

    void saveReportsFileFailureAsWriter()
    {
        const QString path = m_dir.filePath(QStringLiteral("no such folder/s.jpeg"));
        try {
            // There is no publish here: the missing folder has to be noticed while staging, and
            // reported under the writer's name.
            stageJpeg(path, encodeJpeg(quadrants(QSize(8, 8), Red, Green, Blue, White), 8, 8, 80, false));
            QFAIL("saved into a missing folder");
        } catch (const Failure &f) {
            QCOMPARE(f.number(), int(PathNotFound));
            QCOMPARE(f.source(), QStringLiteral("DCSavetoJPEG"));
        }
    }

    // The keep-size thumbnail of one entry, made as a run makes it.
    QByteArray keepSizeThumbnail(const QByteArray &source, int quality, bool progressive, bool requantize = true)
    {
        const QString path = store(source);
        QTemporaryDir out;
        EntryOptions options;
        options.width = ThumbnailWidth{.keepSize = true};
        options.previewFrame = QSize(4, 4);
        options.thumbnailFolder = out.path();
        options.quality = quality;
        options.progressive = progressive;
        // With false the source goes through pixels even if its coefficients could be reused,
        // which gives requantizedOutputStaysWithinTheGuard its point of comparison.
        options.requantize = requantize;
        const QFileInfo file(path);
        const SizedEntry sized = sizeEntry(ImageEntry{file.fileName(), file.absolutePath() + QDir::separator()}, options);
        EntryResult result = drawEntry(sized, options, sized.bytes);
        // A drawing failure comes back inside the result, so it is thrown again here; otherwise
        // the test would go on to publish a thumbnail that was not made.
        if (result.thumbnailError)
            std::rethrow_exception(result.thumbnailError);
        result.thumbnail.publish();
        // The name is "s", the source's name without its last suffix, and ".jpeg". The bytes are
        // read before out goes out of scope and deletes the folder.
        return TestFiles::readFile(out.filePath(QStringLiteral("s") + file.completeBaseName() + QStringLiteral(".jpeg")));
    }

    // Keep-size thumbnails of plain JPEGs (no orientation to apply, no converting profile,
    // 8-bit YCbCr or grey) are requantised: they keep the source's sampling and components.
    // Everything else is made from pixels, which always gives 4:2:0 YCbCr.
    void keepSizeTakesThePathItShould_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<bool>("requantized");
        QTest::addColumn<QSize>("size");
        RawJpeg raw = rawFromImage(textured(QSize(96, 64)), 92);
        raw.lumaSampling = 1; // 4:4:4, which the pixel path never writes
        const QByteArray plain = encodeWithLibjpeg(raw);
        RawJpeg grey = patches({Red, Green, Blue}, JCS_GRAYSCALE, JCS_GRAYSCALE);
        // This copy and the two below are taken after lumaSampling was set, so they are 4:4:4 as
        // well and differ from the plain source in one property each.
        RawJpeg p3 = raw;
        p3.icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
        RawJpeg srgb = raw;
        srgb.icc = QColorSpace(QColorSpace::SRgb).iccProfile();
        RawJpeg progressive = raw;
        progressive.script = scanScript(QStringLiteral("a:0-0:0/0 0:1-63:0/0 1:1-63:0/0 2:1-63:0/0"));
        QTest::newRow("plain 4:4:4") << plain << true << QSize(96, 64);
        QTest::newRow("plain, progressive") << encodeWithLibjpeg(progressive) << true << QSize(96, 64);
        QTest::newRow("plain grey") << encodeWithLibjpeg(grey) << true << QSize(96, 32);
        QTest::newRow("sRGB profile") << encodeWithLibjpeg(srgb) << true << QSize(96, 64);
        QTest::newRow("Display P3 profile") << encodeWithLibjpeg(p3) << false << QSize(96, 64);
        // Orientation 6 is a quarter turn, so 96 x 64 becomes 64 x 96. The mirrored row keeps its
        // size, and only the sampling shows that it was made from pixels.
        QTest::newRow("turned by its orientation") << withSegment(plain, exifSegment(6, false)) << false << QSize(64, 96);
        QTest::newRow("mirrored by its orientation") << withSegment(plain, exifSegment(2, false)) << false << QSize(96, 64);
        QTest::newRow("CMYK") << encodeWithLibjpeg(patches({Red, Green, Blue}, JCS_CMYK, JCS_CMYK)) << false
                              << QSize(96, 32);
    }
    void keepSizeTakesThePathItShould()
    {
        QFETCH(QByteArray, source);
        QFETCH(bool, requantized);
        QFETCH(QSize, size);
        for (const bool progressive : {false, true}) {
            const QByteArray thumbnail = keepSizeThumbnail(source, 50, progressive);
            QCOMPARE(frameType(thumbnail), progressive ? 0xC2 : 0xC0);
            const Layout from = layoutOf(source);
            const Layout to = layoutOf(thumbnail);
            if (requantized) {
                QCOMPARE(to.components, from.components);
                // For the 4:4:4 sources equal sampling proves the path, since pixels would have
                // given 2 x 2; for the grey source the component count does.
                QCOMPARE(QSize(to.lumaH, to.lumaV), QSize(from.lumaH, from.lumaV));
            } else {
                QCOMPARE(to.components, 3);
                QCOMPARE(QSize(to.lumaH, to.lumaV), QSize(2, 2));
            }
            QCOMPARE(SourceImage::open(store(thumbnail)).size(), size);
            // No metadata: neither the orientation nor the profile travels.
            QVERIFY(!thumbnail.contains("Exif"));
            QVERIFY(!thumbnail.contains("ICC_PROFILE"));
        }
    }

    // Requantised output looks at least as much like the source as the pixel path's, at
    // quality 50 and 85; where the source's steps are coarser than the asked ones they are
    // kept, and so is every coefficient: the picture comes out exactly as it was.
    void requantizedOutputStaysWithinTheGuard_data()
    {
        QTest::addColumn<int>("sourceQuality");
        QTest::addColumn<int>("quality");
        QTest::newRow("92 to 50") << 92 << 50;
        QTest::newRow("92 to 85") << 92 << 85;
        QTest::newRow("30 to 85: the source's steps are all coarser") << 30 << 85;
    }
    void requantizedOutputStaysWithinTheGuard()
    {
        QFETCH(int, sourceQuality);
        QFETCH(int, quality);
        const QByteArray source = encodeWithLibjpeg(rawFromImage(textured(QSize(160, 120)), sourceQuality));
        const QImage original = SourceImage::open(store(source)).decode();
        const QByteArray requantized = keepSizeThumbnail(source, quality, false);
        const QByteArray pixels = keepSizeThumbnail(source, quality, false, false);
        // Both results are compared with the decoded source, not with the generated texture, so
        // only the loss added by the second compression counts.
        const double viaCoefficients = psnr(SourceImage::open(store(requantized)).decode(), original);
        const double viaPixels = psnr(SourceImage::open(store(pixels)).decode(), original);
        QVERIFY2(viaCoefficients >= viaPixels && viaCoefficients >= 25,
                 qPrintable(QStringLiteral("%1 dB, pixel path %2 dB").arg(viaCoefficients).arg(viaPixels)));
        const Layout from = layoutOf(source);
        const Layout to = layoutOf(requantized);
        for (int k = 0; k < 64; ++k) {
            // A requantised step may equal the source's or be coarser, but not finer, as finer
            // steps cannot bring back detail the source has already rounded away.
            QVERIFY(to.lumaSteps[size_t(k)] >= from.lumaSteps[size_t(k)]);
            QVERIFY(to.chromaSteps[size_t(k)] >= from.chromaSteps[size_t(k)]);
        }
        // Only the 30 to 85 row gets here. Equal pictures have no finite PSNR; 99.0 is what psnr
        // is expected to return for them.
        if (sourceQuality < quality) {
            QCOMPARE(to.lumaSteps, from.lumaSteps);
            QCOMPARE(viaCoefficients, 99.0);
        }
    }

    // A file sent in one scan is requantised while it is read, any other once it has been
    // read: the same coefficients in one scan, in a scan a component and progressively give
    // the same thumbnail, baseline or progressive, and the same 1/8 picture.
    void requantizedWhileReadOrAfter_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<int>("lumaSampling");
        QTest::addColumn<bool>("grey");
        // At 16 x 16 per MCU this is 11 by 8 MCUs, the last column holding 1 pixel of width and
        // the last row 5 lines.
        QTest::newRow("4:2:0, partial MCUs at the edges") << QSize(161, 117) << 2 << false;
        QTest::newRow("4:4:4") << QSize(96, 64) << 1 << false;
        // In 8 x 8 blocks this is 10 by 6, with 3 columns and 1 line of picture in the last ones.
        QTest::newRow("grey") << QSize(75, 41) << 1 << true;
    }
    void requantizedWhileReadOrAfter()
    {
        QFETCH(QSize, size);
        QFETCH(int, lumaSampling);
        QFETCH(bool, grey);
        RawJpeg raw = rawFromImage(textured(size), 90);
        raw.lumaSampling = lumaSampling;
        if (grey)
            raw.stored = JCS_GRAYSCALE;
        const QByteArray oneScan = encodeWithLibjpeg(raw);
        // The reference must really be a single scan; otherwise both sides of the comparison would
        // be requantised after reading.
        QCOMPARE(scans(oneScan).size(), 1);
        const auto requantized = [&](const QByteArray &jpeg, bool progressive, QImage &preview) {
            return SourceImage::open(store(jpeg)).requantize(50, progressive, QSize(8, 4), preview);
        };
        for (const bool progressiveSource : {false, true}) {
            const QByteArray other = resent(oneScan, progressiveSource);
            // Grey is exempt because one scan per component is still one scan when there is only
            // one component.
            QVERIFY(scans(other).size() > 1 || grey);
            for (const bool progressive : {false, true}) {
                QImage expectedPreview, preview;
                const QByteArray expected = requantized(oneScan, progressive, expectedPreview);
                // The files must match byte for byte, not just look alike.
                QCOMPARE(requantized(other, progressive, preview), expected);
                // Two null images compare equal, so without this check a preview missing on both
                // sides would pass.
                QVERIFY(!expectedPreview.isNull());
                QCOMPARE(preview, expectedPreview);
            }
        }
    }
};

// The test class is declared in a .cpp file, so the moc file is included after it to get its
// Q_OBJECT code compiled.
TW_TEST_GUILESS_MAIN(TestJpegWrite)
#include "test_jpegwrite.moc"
