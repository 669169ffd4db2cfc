/*
 * Builds pictures in memory, writes them to files and checks what SourceImage makes of them. Qt
 * Test pairs each slot named X_data with the slot X: the first fills a table, the second runs once
 * per row and fetches the columns by name, so name and type must agree on both sides. The usual
 * path is bytes, store, SourceImage::open, then decode with a minimum size, followed by checks on
 * size and pixels. Bad input is expected to surface as a thrown Failure, whose number tells a
 * damaged picture from one that is too large or missing.
 */
#include "tests/JpegFixtures.h"
#include "tests/TestMain.h"

using namespace JpegFixtures;

// Reading pictures: JPEG at a DCT scale, orientation, colour, damage and limits; BMP.
class TestJpegDecode : public JpegSuite {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // Qt Test runs initTestCase before the other slots and skips them when it fails, so an
        // unusable directory is reported once here instead of as a string of confusing failures
        // later.
        QVERIFY(m_dir.isValid());
    }

    // ---- Reader: JPEG --------------------------------------------------------------------

    void decodeChoosesDctScale_data()
    {
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<int>("orientation");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("expected");
        const QSize photo(4000, 3000);
        // The expected size is that of the smallest n/8 scale whose width and height both reach
        // the minimum, each side rounded up and the result capped at the full size. Here 1/8 of
        // 4000 x 3000 gives 500 x 375, which already covers 200 x 150, so nothing larger is
        // decoded.
        QTest::newRow("1/8 covers the minimum") << photo << 1 << QSize(200, 150) << QSize(500, 375);
        QTest::newRow("exact 1/8 output") << photo << 1 << QSize(500, 375) << QSize(500, 375);
        QTest::newRow("one pixel more needs 2/8") << photo << 1 << QSize(501, 375) << QSize(1000, 750);
        // Both sides have to be covered. A width of 10 would be met by 1/8, but 1200 rows are not:
        // 3/8 gives 1125 and 4/8 gives 1500, hence 2000 x 1500.
        QTest::newRow("height decides") << photo << 1 << QSize(10, 1200) << QSize(2000, 1500);
        QTest::newRow("7/8") << photo << 1 << QSize(3001, 1) << QSize(3500, 2625);
        QTest::newRow("empty minimum is full size") << photo << 1 << QSize() << photo;
        QTest::newRow("zero minimum is full size") << photo << 1 << QSize(0, 0) << photo;
        QTest::newRow("minimum of the full size") << photo << 1 << photo << photo;
        QTest::newRow("minimum beyond the picture") << photo << 1 << QSize(9000, 10) << photo;
        // 1001 / 8 is 125.125 and 999 / 8 is 124.875, so rounding up gives 126 x 125. Rounding
        // down would give 125 columns, miss the minimum and push the choice to 2/8.
        QTest::newRow("odd size rounds up") << QSize(1001, 999) << 1 << QSize(126, 125) << QSize(126, 125);
        QTest::newRow("odd size, next step") << QSize(1001, 999) << 1 << QSize(127, 1) << QSize(251, 250);
        QTest::newRow("on its side, minimum fits 1/8") << photo << 6 << QSize(375, 500) << QSize(375, 500);
        // Shown upright the picture is 3000 x 4000, so 1/8 gives 375 x 500 and is too narrow for
        // 500; 2/8 gives 750 x 1000. Comparing the minimum with the stored 500 x 375 instead would
        // wrongly settle for 1/8.
        QTest::newRow("on its side, compared after turning") << photo << 6 << QSize(500, 375) << QSize(750, 1000);
        QTest::newRow("on its side, full") << photo << 8 << QSize() << QSize(3000, 4000);
    }
    void decodeChoosesDctScale()
    {
        QFETCH(QSize, stored);
        QFETCH(int, orientation);
        QFETCH(QSize, minimum);
        QFETCH(QSize, expected);
        QByteArray jpeg = plainJpeg(stored);
        // Rows with orientation 1 get no EXIF segment at all, so they also cover files that say
        // nothing about orientation.
        if (orientation != 1)
            jpeg = withSegment(jpeg, exifSegment(orientation, false));
        const SourceImage source = SourceImage::open(store(jpeg));
        const QImage decoded = source.decode(minimum);
        QCOMPARE(decoded.size(), expected);
        QVERIFY(isOpaqueRgb32(decoded));
    }

    void decodeAppliesOrientation_data()
    {
        QTest::addColumn<QByteArray>("exif");
        // Which stored corner shows at the top-left, top-right, bottom-left and bottom-right:
        // stored corners are R(ed), G(reen), B(lue), W(hite) in that order.
        QTest::addColumn<QString>("corners");
        QTest::addColumn<bool>("sideways");
        QTest::newRow("1 normal") << exifSegment(1, false) << "RGBW" << false;
        QTest::newRow("2 mirrored") << exifSegment(2, false) << "GRWB" << false;
        QTest::newRow("3 upside down") << exifSegment(3, false) << "WBGR" << false;
        QTest::newRow("4 flipped") << exifSegment(4, false) << "BWRG" << false;
        QTest::newRow("5 transposed") << exifSegment(5, false) << "RBGW" << true;
        // Read the four letters as top-left, top-right, bottom-left, bottom-right of the shown
        // picture. After a quarter turn to the right the stored bottom-left corner (B) is at the
        // top-left and the stored top-left (R) at the top-right, which gives BRWG.
        QTest::newRow("6 turn right") << exifSegment(6, false) << "BRWG" << true;
        QTest::newRow("7 transversed") << exifSegment(7, false) << "WGBR" << true;
        QTest::newRow("8 turn left") << exifSegment(8, false) << "GWRB" << true;
        QTest::newRow("6, big-endian EXIF") << exifSegment(6, true) << "BRWG" << true;
        QTest::newRow("3, big-endian EXIF") << exifSegment(3, true) << "WBGR" << false;
        QTest::newRow("8 stored as LONG") << exifSegment(8, true, false, true) << "GWRB" << true;
        QTest::newRow("no EXIF") << QByteArray() << "RGBW" << false;
        QTest::newRow("0 is out of range") << exifSegment(0, false) << "RGBW" << false;
        QTest::newRow("9 is out of range") << exifSegment(9, false) << "RGBW" << false;
        QTest::newRow("thumbnail's orientation is not the photo's") << exifSegment(6, false, true) << "RGBW" << false;
    }
    void decodeAppliesOrientation()
    {
        QFETCH(QByteArray, exif);
        QFETCH(QString, corners);
        QFETCH(bool, sideways);
        const QSize stored(96, 64);
        // The quadrants meet at x = 48 and y = 32, both multiples of 16. No coding block straddles
        // two colours, even with chroma at half resolution, so the samples taken inside each
        // quadrant stay close to the pure colours.
        QByteArray jpeg = encodeJpeg(quadrants(stored, Red, Green, Blue, White), 96, 64, 95, false);
        if (!exif.isEmpty())
            jpeg = withSegment(jpeg, exif);
        const SourceImage source = SourceImage::open(store(jpeg));
        // Orientations 5 to 8 swap width and height. The size reported before decoding must
        // already be the turned one, 64 x 96 here, because callers choose their minimum from it.
        const QSize shown = sideways ? stored.transposed() : stored;
        QCOMPARE(source.size(), shown);

        const QImage decoded = source.decode();
        QCOMPARE(decoded.size(), shown);
        QVERIFY(isOpaqueRgb32(decoded));
        const std::map<QChar, QRgb> colours = {{'R', Red}, {'G', Green}, {'B', Blue}, {'W', White}};
        const int w = shown.width(), h = shown.height();
        // The sample points lie 8 pixels in from each edge, in the same order as the letters in
        // corners, so index i serves both lists.
        const QList<QPoint> where = {{8, 8}, {w - 9, 8}, {8, h - 9}, {w - 9, h - 9}};
        for (int i = 0; i < 4; ++i)
            VERIFY_NEAR(decoded.pixel(where[i]), colours.at(corners[i]), 12);

        // Reduced decodes are turned the same way.
        const QImage reduced = source.decode(shown / 4);
        // A quarter of 96 x 64 is 24 x 16, exactly the 2/8 scale, so the result must match the
        // minimum without any rounding.
        QCOMPARE(reduced.size(), shown / 4);
        const int rw = reduced.width(), rh = reduced.height();
        const QList<QPoint> reducedWhere = {{2, 2}, {rw - 3, 2}, {2, rh - 3}, {rw - 3, rh - 3}};
        for (int i = 0; i < 4; ++i)
            VERIFY_NEAR(reduced.pixel(reducedWhere[i]), colours.at(corners[i]), 16);
    }

    void decodeColourModels_data()
    {
        QTest::addColumn<QByteArray>("jpeg");
        QTest::addColumn<bool>("grey");
        // The test slot repeats this list and finds each patch by its position in it. Changing a
        // colour or the order in one place without the other makes the comparison fail.
        const QList<QRgb> colours = {Red, Green, Blue, qRgb(200, 120, 40), qRgb(64, 64, 64)};
        QTest::newRow("YCbCr") << encodeWithLibjpeg(patches(colours, JCS_RGB, JCS_YCbCr)) << false;
        QTest::newRow("RGB without transform") << encodeWithLibjpeg(patches(colours, JCS_RGB, JCS_RGB)) << false;
        QTest::newRow("greyscale") << encodeWithLibjpeg(patches(colours, JCS_GRAYSCALE, JCS_GRAYSCALE)) << true;
        QTest::newRow("Adobe CMYK, inverted") << encodeWithLibjpeg(patches(colours, JCS_CMYK, JCS_CMYK)) << false;
        QTest::newRow("Adobe YCCK, inverted") << encodeWithLibjpeg(patches(colours, JCS_CMYK, JCS_YCCK)) << false;
        QTest::newRow("plain CMYK without Adobe marker")
            << encodeWithLibjpeg(patches(colours, JCS_CMYK, JCS_CMYK, false)) << false;
    }
    void decodeColourModels()
    {
        QFETCH(QByteArray, jpeg);
        QFETCH(bool, grey);
        const QList<QRgb> colours = {Red, Green, Blue, qRgb(200, 120, 40), qRgb(64, 64, 64)};
        const QImage decoded = openAndDecode(jpeg);
        QVERIFY(isOpaqueRgb32(decoded));
        for (int i = 0; i < colours.size(); ++i) {
            // A greyscale file keeps just the brightness, so the expected colour is the qGray
            // value in all three channels. For 200, 120, 40 that is (200 * 11 + 120 * 16 + 40 * 5)
            // / 32 = 135.
            const int g = qGray(colours[i]);
            VERIFY_NEAR(patchAt(decoded, i), grey ? qRgb(g, g, g) : colours[i], 8);
        }
        // A reduced decode goes through the same conversion.
        const QImage reduced = openAndDecode(jpeg, decoded.size() / 8);
        QCOMPARE(reduced.size(), decoded.size() / 8);
        // At 1/8 each patch is 4 pixels wide, so patch 3 covers columns 12 to 15 and the sample at
        // x = 14 lies inside it. The mixed colour 200, 120, 40 is used because its channels all
        // differ, which shows up swapped or inverted channels.
        const int g = qGray(colours[3]);
        VERIFY_NEAR(reduced.pixel(3 * 4 + 2, 2), grey ? qRgb(g, g, g) : colours[3], 10);
    }

    void decodeConvertsIccProfiles_data()
    {
        QTest::addColumn<QByteArray>("icc");
        QTest::addColumn<bool>("converts");
        QTest::newRow("untagged") << QByteArray() << false;
        QTest::newRow("sRGB") << QColorSpace(QColorSpace::SRgb).iccProfile() << false;
        QTest::newRow("Adobe RGB") << QColorSpace(QColorSpace::AdobeRgb).iccProfile() << true;
        QTest::newRow("ProPhoto RGB") << QColorSpace(QColorSpace::ProPhotoRgb).iccProfile() << true;
        QTest::newRow("broken profile is ignored") << QByteArray(300, 'x') << false;
    }
    void decodeConvertsIccProfiles()
    {
        QFETCH(QByteArray, icc);
        QFETCH(bool, converts);
        const QList<QRgb> colours = {qRgb(60, 200, 60), qRgb(200, 120, 40), qRgb(128, 128, 128)};
        RawJpeg raw = patches(colours, JCS_RGB, JCS_YCbCr);
        // The same pixels decoded without a profile serve as the reference. Both files carry the
        // same JPEG losses, so whatever differs between the two decodes comes from the profile.
        const QImage untagged = openAndDecode(encodeWithLibjpeg(raw));
        raw.icc = icc;
        const QImage decoded = openAndDecode(encodeWithLibjpeg(raw));
        QVERIFY(isOpaqueRgb32(decoded));
        QCOMPARE(decoded.size(), untagged.size());
        // Untagged, sRGB and unreadable profiles must leave the pixels exactly as they were, so
        // this compares for equality, with no tolerance. A conversion from sRGB to sRGB that
        // shifted values by one would fail here.
        if (!converts) {
            for (int i = 0; i < colours.size(); ++i)
                QCOMPARE(describe(patchAt(decoded, i)), describe(patchAt(untagged, i)));
            return;
        }
        // The expected value is Qt's own transform applied to the untagged decode. A tolerance of
        // 3 allows for rounding along the two routes.
        const QColorTransform toSrgb = QColorSpace::fromIccProfile(icc).transformationToColorSpace(QColorSpace::SRgb);
        int change = 0;
        for (int i = 0; i < colours.size(); ++i) {
            VERIFY_NEAR(patchAt(decoded, i), toSrgb.map(patchAt(untagged, i)), 3);
            change = std::max(change, largestChannelDifference(patchAt(decoded, i), patchAt(untagged, i)));
        }
        // The comparison above would also pass if the transform changed next to nothing. Demanding
        // that some channel moves by at least 20 proves that the profile had a visible effect on
        // the chosen colours.
        QVERIFY2(change >= 20, qPrintable(QStringLiteral("largest change %1").arg(change)));
    }

    void decodeScanLimit_data()
    {
        QTest::addColumn<int>("scans");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("ordinary progression") << 10 << true;
        QTest::newRow("500 scans") << 500 << true;
        QTest::newRow("501 scans") << 501 << false;
        QTest::newRow("690 scans") << 690 << false;
    }
    void decodeScanLimit()
    {
        QFETCH(int, scans);
        QFETCH(bool, accepted);
        RawJpeg raw = patches({qRgb(90, 90, 90)}, JCS_GRAYSCALE, JCS_GRAYSCALE);
        raw.scans = scans;
        const QByteArray jpeg = encodeWithLibjpeg(raw);
        // 0xC2 is the frame marker of a progressive JPEG, the kind that spreads coefficients over
        // many scans. Without this check an encoder setting that fell back to baseline would leave
        // the scan limit untested.
        QCOMPARE(frameType(jpeg), 0xC2);
        const QString path = store(jpeg);
        // Opening is outside the try block, so it has to succeed even for 690 scans: the limit is
        // expected to act in decode. 500 is the last accepted count and 501 the first refused.
        const SourceImage source = SourceImage::open(path);
        try {
            const QImage decoded = source.decode();
            QVERIFY(accepted);
            VERIFY_NEAR(decoded.pixel(16, 16), qRgb(90, 90, 90), 4);
        } catch (const Failure &f) {
            QVERIFY2(!accepted, qPrintable(f.description()));
            QCOMPARE(f.number(), int(InvalidPicture));
            QVERIFY(f.description().contains(path));
        }
    }

    // Every header check runs before a pixel buffer exists: under the sanitiser build a huge
    // allocation would abort the test.
    void decodeRefusesHugePictures_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("size");
        const QImage tiny = quadrants(QSize(16, 16), Red, Green, Blue, White);
        // The scan data still belongs to a 16 x 16 picture; just the frame header claims 60000 x
        // 60000. The files stay tiny, and a refusal can rest on nothing but the header.
        const QByteArray baseline = TestFiles::withFrameSize(encodeJpeg(tiny, 16, 16, 80, false), 60000, 60000);
        const QByteArray progressive = TestFiles::withFrameSize(encodeJpeg(tiny, 16, 16, 80, true), 60000, 60000);
        QTest::newRow("full size") << baseline << ".jpg" << QSize() << QSize(60000, 60000);
        // 30000 x 30000 is met by 4/8, which still means 900 million pixels, or 3.6 GB at four
        // bytes each. Reducing does not by itself bring a picture under the bound.
        QTest::newRow("half size still too big") << baseline << ".jpg" << QSize(30000, 30000) << QSize(60000, 60000);
        // Small output, but libjpeg would have to hold every coefficient of the frame.
        QTest::newRow("progressive, reduced") << progressive << ".jpg" << QSize(100, 100) << QSize(60000, 60000);
        QTest::newRow("on its side") << withSegment(TestFiles::withFrameSize(baseline, 40000, 20000), exifSegment(6, false))
                                     << ".jpg" << QSize() << QSize(20000, 40000);

        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        tiny.save(&buffer, "BMP");
        // In a BMP the 14-byte file header is followed by the 4-byte size of the info header, so
        // the width starts at byte 18 and the height at byte 22, each a little-endian 32-bit
        // number. Both are overwritten below in a copy of a valid file.
        QByteArray bmp = buffer.data();
        // Within the sides Qt's BMP reader accepts (16384), over our bound.
        qToLittleEndian<qint32>(12000, bmp.data() + 18);
        qToLittleEndian<qint32>(12000, bmp.data() + 22);
        QTest::newRow("BMP") << bmp << ".bmp" << QSize() << QSize(12000, 12000);
    }
    void decodeRefusesHugePictures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, suffix);
        QFETCH(QSize, minimum);
        QFETCH(QSize, size);
        const QString path = store(bytes, suffix);
        const SourceImage source = SourceImage::open(path);
        // Opening must accept the file and report the claimed size, turned where the orientation
        // says so. The refusal is expected from decode alone, which is why only that call is in
        // the try block.
        QCOMPARE(source.size(), size);
        try {
            // If decode returns, QFAIL records the failure and leaves the function, so the handler
            // below deals with nothing but a thrown Failure.
            source.decode(minimum);
            QFAIL("decoded a picture over the bound");
        } catch (const Failure &f) {
            QCOMPARE(f.number(), int(OutOfMemory));
            QVERIFY2(f.description().contains(path), qPrintable(f.description()));
            // The message must name the size as shown, not as stored: the row lying on its side
            // expects 20000 × 40000.
            const QString pixels = QStringLiteral("%1 × %2").arg(size.width()).arg(size.height());
            QVERIFY2(f.description().contains(pixels), qPrintable(f.description()));
        }
    }

    void refusesDamagedFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("opens");
        const QImage image = textured(QSize(160, 120));
        const QByteArray baseline = encodeJpeg(image, 160, 120, 90, false);
        const QByteArray progressive = encodeJpeg(image, 160, 120, 90, true);
        const int scan = findMarker(baseline, {0xDA}).offset;
        const Marker firstScan = findMarker(progressive, {0xDA});
        // A segment's length counts its own two bytes, so offset + 2 + length is the first byte of
        // scan data after the header. Halfway from there to the end of the scan is certain to cut
        // through coded data and not through a header.
        const int insideFirstScan = (firstScan.offset + 2 + firstScan.length + endOfFirstScan(progressive)) / 2;
        QByteArray badTable = baseline;
        // Counted from the marker, bytes 2 and 3 hold the length, byte 4 the number of components,
        // byte 5 the first component's id and byte 6 its tables. 0x33 selects table 3 for both DC
        // and AC.
        badTable[scan + 6] = char(0x33); // first component asks for Huffman tables never defined

        QTest::newRow("empty") << QByteArray() << int(InvalidPicture) << false;
        QTest::newRow("text") << QByteArray("these are not the pixels you are looking for") << int(InvalidPicture)
                              << false;
        QTest::newRow("start marker then zeros") << QByteArray("\xFF\xD8") + QByteArray(200, '\0')
                                                 << int(InvalidPicture) << false;
        QTest::newRow("cut inside the header") << baseline.left(scan / 2) << int(InvalidPicture) << false;
        // This is refused while opening and counts as too large, not as damaged, unlike the other
        // rows here.
        QTest::newRow("frame over 65500 pixels") << TestFiles::withFrameSize(baseline, 65535, 100) << int(OutOfMemory) << false;
        QTest::newRow("baseline cut in the scan") << baseline.left(baseline.size() * 6 / 10) << int(InvalidPicture)
                                                  << true;
        QTest::newRow("progressive cut inside a scan") << progressive.left(insideFirstScan) << int(InvalidPicture)
                                                       << true;
        // The cut falls between two scans, so all the data present is intact. The missing rest
        // must still be noticed, or a coarse picture would pass as complete.
        QTest::newRow("progressive cut after a scan") << progressive.left(endOfFirstScan(progressive))
                                                      << int(InvalidPicture) << true;
        QTest::newRow("undefined Huffman table") << badTable << int(InvalidPicture) << true;
        QTest::newRow("BMP signature only") << QByteArray("BM") + QByteArray(20, '\x01') << int(InvalidPicture)
                                            << false;
    }
    void refusesDamagedFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, number);
        QFETCH(bool, opens);
        const QString path = store(bytes);
        // Records how far the file got. Rows with opens false must fail while opening, the others
        // must open and fail in decode; without the flag both would look alike, since either call
        // throws a Failure with the same kind of content.
        bool opened = false;
        try {
            const SourceImage source = SourceImage::open(path);
            opened = true;
            source.decode();
            QFAIL("damaged file decoded");
        } catch (const Failure &f) {
            QCOMPARE(f.number(), number);
            QVERIFY2(f.description().contains(path), qPrintable(f.description()));
        }
        QCOMPARE(opened, opens);
    }

    // Scan data that ends early or is corrupt is refused even when an end marker follows, in
    // libjpeg's decode and in the DC reader alike; nothing is filled in with grey.
    void refusesScanDataEndingEarly_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QSize>("minimum");
        const QImage image = textured(QSize(320, 240));
        const QByteArray baseline = encodeJpeg(image, 320, 240, 90, false);
        RawJpeg raw = rawFromImage(image, 85);
        // The scans build the picture up in steps: DC for all components without its lowest bit,
        // then bands of AC, then refinements that add the missing bits. The seventh scan
        // (a:0-0:1/0) completes the DC, so scan 4, taken below, ends before that.
        raw.script = scanScript(QStringLiteral("a:0-0:0/1 0:1-5:0/2 2:1-63:0/1 1:1-63:0/1 0:6-63:0/2 "
                                               "0:1-63:2/1 a:0-0:1/0 2:1-63:1/0 1:1-63:1/0 0:1-63:1/0"));
        const QByteArray progressive = encodeWithLibjpeg(raw);
        const auto firstScan = scans(progressive).first();
        const auto lumaBand = scans(progressive)[4]; // before the DC is refined
        // Each component has its DC in a scan of its own here, so one can be removed while the
        // file stays well formed. Scan 2 carries the DC of component 2.
        raw.script = scanScript(QStringLiteral("0:0-0:0/0 1:0-0:0/0 2:0-0:0/0 0:1-63:0/0 1:1-63:0/0 2:1-63:0/0"));
        const QByteArray apart = encodeWithLibjpeg(raw);
        const auto chromaDc = scans(apart)[2];
        RawJpeg restarts = rawFromImage(image, 85);
        restarts.restartInterval = 4;
        QByteArray wrongRestart = encodeWithLibjpeg(restarts);
        // Restart markers count from 0xD0 to 0xD7 and start over. The first 0xD3 is the fourth
        // marker; turning it into 0xD5 breaks the sequence as if two stretches of data had been
        // lost, while the file keeps its length.
        const qsizetype rst = wrongRestart.indexOf(QByteArray("\xFF\xD3", 2));
        QVERIFY(rst > 0);
        wrongRestart[rst + 1] = char(0xD5);

        // 320 x 240 at 1/8 is exactly 40 x 30, the one scale that needs nothing but DC
        // coefficients.
        const QSize eighth(40, 30);
        QTest::newRow("baseline cut in half") << cutWithEnd(baseline, baseline.size() / 2) << QSize();
        QTest::newRow("baseline cut in half, reduced") << cutWithEnd(baseline, baseline.size() / 2) << eighth;
        QTest::newRow("progressive cut in half") << cutWithEnd(progressive, progressive.size() / 2) << QSize();
        QTest::newRow("progressive cut before the DC is refined, at 1/8")
            << cutWithEnd(progressive, (lumaBand.first + lumaBand.second) / 2) << eighth;
        QTest::newRow("progressive cut inside the DC scan, at 1/8")
            << cutWithEnd(progressive, (firstScan.first + firstScan.second) / 2) << eighth;
        // Cut between scans, the end marker put back: only the scan headers tell it.
        QTest::newRow("progressive cut after its DC scan, at 1/8") << cutWithEnd(progressive, firstScan.second) << eighth;
        QTest::newRow("progressive cut after its DC scan") << cutWithEnd(progressive, firstScan.second) << QSize();
        // The scan removed here refines luma AC, which a 1/8 picture does not use. The file must
        // be refused all the same, so completeness is judged on the whole file and not on the
        // scans a scale happens to need.
        QTest::newRow("progressive without its last refinement, at 1/8")
            << cutWithEnd(progressive, scans(progressive).last().first) << eighth;
        QTest::newRow("a component's DC scan missing, at 1/8")
            << apart.left(chromaDc.first) + apart.mid(chromaDc.second) << eighth;
        QTest::newRow("a component's DC scan missing")
            << apart.left(chromaDc.first) + apart.mid(chromaDc.second) << QSize();
        QTest::newRow("wrong restart marker") << wrongRestart << QSize();
        // A few hundred bytes claiming gigapixels: refused at once, not after a grey decode.
        QTest::newRow("65500 square over a tiny scan")
            << TestFiles::withFrameSize(cutWithEnd(baseline, scans(baseline).first().first + 200), 65500, 65500) << QSize(8000, 8000);
    }
    void refusesScanDataEndingEarly()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QSize, minimum);
        const QString path = store(bytes);
        try {
            SourceImage::open(path).decode(minimum);
            QFAIL("damaged scan data decoded");
        } catch (const Failure &f) {
            // The 65500 square row must give this number too, not OutOfMemory: 65500 / 8 rounds up
            // to 8188, so 1/8 covers the minimum of 8000, and it is the lack of scan data that
            // must decide.
            QCOMPARE(f.number(), int(InvalidPicture));
            QVERIFY2(f.description().contains(path), qPrintable(f.description()));
        }
    }

    // Stray bytes before a marker, as some cameras write, lose nothing: the picture converts.
    void strayBytesBeforeMarkersConvert_data()
    {
        QTest::addColumn<bool>("progressive");
        QTest::addColumn<QSize>("minimum");
        QTest::newRow("baseline") << false << QSize();
        QTest::newRow("baseline, reduced") << false << QSize(40, 30);
        QTest::newRow("progressive") << true << QSize();
        QTest::newRow("progressive, at 1/8") << true << QSize(40, 30);
    }
    void strayBytesBeforeMarkersConvert()
    {
        QFETCH(bool, progressive);
        QFETCH(QSize, minimum);
        // Smooth, so the DC reader's chroma and libjpeg's agree closely.
        const QByteArray jpeg = encodeJpeg(TestFiles::gradient(QSize(320, 240)), 320, 240, 85, progressive);
        const QImage intact = openAndDecode(jpeg, minimum);
        const Marker table = findMarker(jpeg, {0xDB});
        QByteArray stray = jpeg;
        // Five zeros go in front of the two-byte end marker, and three bytes in front of the first
        // quantisation table. None of them is 0xFF, so they cannot be mistaken for the start of a
        // marker.
        stray.insert(stray.size() - 2, QByteArray(5, '\0'));
        stray.insert(table.offset, QByteArray("\0\0\x11", 3));
        const QImage decoded = openAndDecode(stray, minimum);
        QCOMPARE(decoded.size(), intact.size());
        // The DC reader leaves such a stream to libjpeg, whose chroma upsampling differs a little.
        const double value = psnr(decoded, intact);
        // 99 dB in effect demands the same pixels as the intact file. 40 dB applies just to the
        // progressive reduced row, where the two decodes may take different routes through the
        // chroma.
        QVERIFY2(value >= (progressive && !minimum.isEmpty() ? 40 : 99), qPrintable(QStringLiteral("PSNR %1 dB").arg(value)));
    }

    void missingFileIs53()
    {
        try {
            SourceImage::open(m_dir.filePath(QStringLiteral("missing.jpg")));
            QFAIL("opened a missing file");
        } catch (const Failure &f) {
            QCOMPARE(f.number(), int(FileNotFound));
        }
    }

    void openKeepsBytes()
    {
        // The orientation tag makes the shown picture differ from the stored one. The bytes must
        // nevertheless come back unturned and with the EXIF segment in place.
        const QByteArray jpeg = withSegment(plainJpeg(QSize(40, 30)), exifSegment(6, false));
        const SourceImage source = SourceImage::open(store(jpeg));
        QVERIFY(source.isJpeg());
        QCOMPARE(source.bytes(), jpeg);
    }

    // The start of a file tells most pictures' size without holding the rest, which comes from
    // the same open file; a header longer than the start, or a file that is no picture, is
    // only told once the rest is read (and admitted by the budget).
    void headerFromTheStartAlone_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("headerInStart");
        QTest::addColumn<QSize>("size"); // empty: refused as InvalidPicture
        const QByteArray small = plainJpeg(QSize(40, 30));
        QByteArray padding = QByteArray("\xFF\xE5", 2);
        // The length field is big-endian and counts itself: 0xEA62 is 60002, two bytes of length
        // and 60000 of filler. With the marker a segment takes 60004 bytes, so one leaves room for
        // the frame header within 64 KiB and two push it beyond.
        padding += char(0xEA) + QByteArray(1, char(0x62)) + QByteArray(60000, 'p'); // length 60002
        QTest::newRow("small JPEG: all of it") << small << true << QSize(40, 30);
        QTest::newRow("markers longer than the start") << withSegment(withSegment(small, padding), padding) << false
                                                       << QSize(40, 30);
        QTest::newRow("big file that is no picture") << QByteArray(200000, 'g') << false << QSize();
        QTest::newRow("big JPEG, header in the start")
            << withSegment(small, padding) + QByteArray(10, 0) << true << QSize(40, 30);
    }
    void headerFromTheStartAlone()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, headerInStart);
        QFETCH(QSize, size);
        const QString path = store(bytes);
        // Opening the header is outside the try block: not finding one in the start is no error
        // yet, even for a file that is no picture. hasHeader reports it, and the verdict falls in
        // readRest.
        SourceImage source = SourceImage::openHeader(path);
        QCOMPARE(source.hasHeader(), headerInStart);
        QCOMPARE(source.fileSize(), qint64(bytes.size()));
        QVERIFY(source.bytes().size() <= 64 * 1024);
        // What is held so far must be an exact prefix of the file, since readRest has to complete
        // it to the full bytes without a gap or a repeat.
        QCOMPARE(source.bytes(), bytes.left(source.bytes().size()));
        if (headerInStart)
            QCOMPARE(source.size(), size);
        try {
            source.readRest();
            // Getting here means the file was accepted, which is right just for rows that state a
            // size. The handler checks the reverse, so a wrong verdict fails either way.
            QVERIFY(!size.isEmpty());
            QCOMPARE(source.size(), size);
            QCOMPARE(source.bytes(), bytes);
        } catch (const Failure &failure) {
            QVERIFY(size.isEmpty());
            QCOMPARE(failure.number(), int(InvalidPicture));
        }
    }

    // ---- Reader: other formats -----------------------------------------------------------

    void decodeOtherFormats_data()
    {
        QTest::addColumn<QImage>("image");
        QTest::addColumn<QByteArray>("format");
        // The width of 37 is deliberate input for BMP rows, which are padded to four bytes: 111
        // bytes become 112 at 24 bits and 37 become 40 at 8 bits. A reader that ignored the
        // padding would skew the picture.
        const QImage four = quadrants(QSize(37, 21), Red, Green, Blue, qRgb(10, 20, 30));
        QImage translucent(37, 21, QImage::Format_ARGB32);
        for (int y = 0; y < translucent.height(); ++y)
            for (int x = 0; x < translucent.width(); ++x)
                translucent.setPixel(x, y, qRgba(200, 40 + x, 10, x * 7));
        QTest::newRow("24-bit BMP") << four << QByteArray("BMP");
        QTest::newRow("8-bit BMP") << four.convertToFormat(QImage::Format_Indexed8) << QByteArray("BMP");
        QTest::newRow("PNG with alpha") << translucent << QByteArray("PNG");
    }
    void decodeOtherFormats()
    {
        QFETCH(QImage, image);
        QFETCH(QByteArray, format);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(image.save(&buffer, format.constData()));
        // The suffix names no format, so the picture has to be recognised by its contents.
        const SourceImage source = SourceImage::open(store(buffer.data(), QStringLiteral(".img")));
        QVERIFY(!source.isJpeg());
        QCOMPARE(source.size(), image.size());
        const QImage decoded = source.decode();
        QVERIFY(isOpaqueRgb32(decoded));

        // The result is opaque, so transparency must come out as if painted on white. Column 0 of
        // the PNG has alpha 0 and must be pure white; column 36 has alpha 252 and is nearly its
        // own colour.
        QImage expected(image.size(), QImage::Format_RGB32);
        expected.fill(Qt::white);
        // The painter is a temporary that ends with this statement, so the drawing is finished
        // before the pixels are read below.
        QPainter(&expected).drawImage(0, 0, image);
        QCOMPARE(decoded.size(), expected.size());
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x)
                VERIFY_NEAR(decoded.pixel(x, y), expected.pixel(x, y), 1);
    }

    // A reduced progressive decode reads only the scans holding the coefficients its IDCT
    // uses, and must give what decoding every scan gives.
    void partialProgressiveMatchesAllScans_data()
    {
        QTest::addColumn<int>("lumaSampling");
        QTest::addColumn<QString>("script");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<int>("scaleNum");
        // Scans "c:Ss-Se:Ah/Al", c = component (a = Y, Cb and Cr together).
        const QString standard = QStringLiteral("a:0-0:0/1 0:1-5:0/2 2:1-63:0/1 1:1-63:0/1 0:6-63:0/2 "
                                                "0:1-63:2/1 a:0-0:1/0 2:1-63:1/0 1:1-63:1/0 0:1-63:1/0");
        // Luma complete before the chroma has even its DC.
        const QString chromaLast = QStringLiteral("0:0-0:0/0 0:1-9:0/0 0:10-63:0/0 1:0-0:0/1 2:0-0:0/0 "
                                                  "1:1-63:0/0 1:0-0:1/0 2:1-63:0/0");
        // The last Y band lies past what 3/8 reads, but the refinement over every band needs it.
        const QString refinedAcross = QStringLiteral("a:0-0:0/1 0:1-5:0/2 0:6-12:0/2 0:13-63:0/2 1:1-63:0/0 "
                                                     "2:1-63:0/0 0:1-63:2/1 a:0-0:1/0 0:1-63:1/0");
        // Luma past the top-left 4 x 4 (zig-zag 24) in a scan of its own, no refinement.
        const QString highBand = QStringLiteral("0:0-0:0/0 0:1-24:0/0 0:25-63:0/0 1:0-0:0/0 2:0-0:0/0 "
                                                "1:1-63:0/0 2:1-63:0/0");
        // minimum and scaleNum describe the same scale in two ways and must be kept in step: 320 x
        // 240 at 3/8 is 120 x 90, the first scale to cover 100 x 75, as 2/8 gives just 80 x 60.
        QTest::newRow("4:4:4, 1/8") << 1 << standard << QSize(40, 30) << 1;
        QTest::newRow("4:2:0, 2/8") << 2 << standard << QSize(80, 60) << 2;
        QTest::newRow("4:4:4, 3/8") << 1 << standard << QSize(100, 75) << 3;
        // The 4-point kernel reads odd coefficients up to 7, past the top-left 4 x 4.
        QTest::newRow("4/8 needs the band past its 4 x 4") << 1 << highBand << QSize(160, 120) << 4;
        QTest::newRow("chroma scans last, 4:4:4, 3/8") << 1 << chromaLast << QSize(100, 75) << 3;
        // 2/8 with the high luma band in a scan of its own: the 2-point kernel reads it too.
        QTest::newRow("2/8 needs the band past its 2 x 2") << 1 << chromaLast << QSize(80, 60) << 2;
        // 3/8 uses the top-left 3 x 3 coefficients, which end at zig-zag position 12. A refinement
        // scan, however, is coded according to which coefficients are already non-zero, so
        // skipping the band 13-63 would make the decoder misread the bits of the later scan and
        // spoil the low coefficients too.
        QTest::newRow("refinement across the band, 3/8") << 1 << refinedAcross << QSize(100, 75) << 3;
    }
    void partialProgressiveMatchesAllScans()
    {
        QFETCH(int, lumaSampling);
        QFETCH(QString, script);
        QFETCH(QSize, minimum);
        QFETCH(int, scaleNum);
        RawJpeg raw = rawFromImage(textured(QSize(320, 240)), 85);
        raw.lumaSampling = lumaSampling;
        raw.script = scanScript(script);
        const QByteArray jpeg = encodeWithLibjpeg(raw);
        QCOMPARE(frameType(jpeg), 0xC2);
        const QImage partial = openAndDecode(jpeg, minimum);
        const QImage whole = decodeAllScans(jpeg, unsigned(scaleNum));
        QCOMPARE(partial.size(), whole.size());
        // The two must be identical, with no tolerance: leaving out scans is a saving of work and
        // may not alter a single pixel.
        QVERIFY(partial == whole);
    }


    // Plain BMPs are averaged down while read; others are read whole.
    void decodeReducesPlainBmps_data()
    {
        QTest::addColumn<QByteArray>("bmp");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("expected");
        const QImage image = smoothPicture(QSize(203, 101));
        const QByteArray bottomUp = smoothBmp(image.size());
        // The same picture stored top row first, as a negative height says.
        QByteArray topDown = bottomUp;
        const qsizetype offset = qFromLittleEndian<quint32>(bottomUp.constData() + 10);
        // Rows are padded to a multiple of four bytes: 203 * 3 = 609 becomes 612. The file's row y
        // from the top of the data is taken from row 100 - y, which reverses the order.
        const qsizetype stride = (203 * 3 + 3) / 4 * 4;
        for (int y = 0; y < 101; ++y)
            std::memcpy(topDown.data() + offset + y * stride, bottomUp.constData() + offset + (100 - y) * stride,
                        size_t(stride));
        // The header was copied along with the pixels, so the negative height is the one field
        // left to change.
        qToLittleEndian<qint32>(-101, topDown.data() + 22);
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        image.convertToFormat(QImage::Format_Indexed8).save(&buffer, "BMP");
        const QByteArray paletted = buffer.data();

        // The divisor is the largest whole number whose result, rounded up, still covers the
        // minimum. By 4, 203 x 101 becomes 51 x 26 and covers 50 x 25; by 5 the width would be 41.
        // In the same way 60 x 30 allows 3 and 100 x 40 allows 2, while 150 x 90 allows no
        // reduction.
        QTest::newRow("24-bit, by 4") << bottomUp << QSize(50, 25) << QSize(51, 26);
        QTest::newRow("24-bit top-down, by 3") << topDown << QSize(60, 30) << QSize(68, 34);
        QTest::newRow("8-bit palette, by 2") << paletted << QSize(100, 40) << QSize(102, 51);
        QTest::newRow("no reduction covers the minimum") << bottomUp << QSize(150, 90) << QSize(203, 101);
        QTest::newRow("larger than its header, read in parts") << smoothBmp(QSize(403, 201)) << QSize(100, 50)
                                                              << QSize(101, 51);
    }
    void decodeReducesPlainBmps()
    {
        QFETCH(QByteArray, bmp);
        QFETCH(QSize, minimum);
        QFETCH(QSize, expected);
        const SourceImage source = SourceImage::open(store(bmp, QStringLiteral(".bmp")));
        const QImage reduced = source.decode(minimum);
        QVERIFY(isOpaqueRgb32(reduced));
        QCOMPARE(reduced.size(), expected);
        // The reference scales the full decode with Qt. The two cannot match exactly: by 4, the
        // last column averages the 3 columns left over from 203, whereas Qt spreads the width
        // evenly. A threshold of 30 dB allows for that and still catches shifted, flipped or
        // miscoloured rows.
        const QImage reference =
            source.decode().scaled(expected, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double value = psnr(reduced, reference);
        QVERIFY2(value >= 30, qPrintable(QStringLiteral("PSNR %1 dB").arg(value)));
    }

    // A big BMP is held as its header only: pixels and copy come from the file, and a file
    // that shrinks in between is a damaged picture, not a crash.
    void bigBmpIsReadFromTheFile()
    {
        // Rows take 1212 bytes, so the 201 rows need 243612 bytes, which is more than is held
        // after opening.
        const QByteArray bmp = smoothBmp(QSize(403, 201));
        const QString path = store(bmp, QStringLiteral(".bmp"));
        const SourceImage source = SourceImage::open(path);
        QVERIFY(source.bytes().size() < bmp.size());
        const QString target = m_dir.filePath(QStringLiteral("copy.bmp"));
        // The copy is made while the file is still whole, and it must equal the full file although
        // the source holds just part of it. The target is read back only after publish.
        FileOps::StagedFile copy = source.stageCopy(target, QStringLiteral("test"));
        copy.publish();
        QCOMPARE(TestFiles::readFile(target), bmp);

        // The source was opened before the file shrinks, so it still believes in the full size.
        // The loss can come to light only when decode reads the rows.
        QFile file(path);
        QVERIFY(file.resize(bmp.size() / 2));
        try {
            source.decode(QSize(100, 50));
            QFAIL("a shrunk file was decoded");
        } catch (const Failure &failure) {
            QCOMPARE(failure.number(), int(InvalidPicture));
            QVERIFY(failure.description().contains(path));
        }
    }

    // Decodes of every kind running at once must give what they give one at a time.
    void decodeConcurrently()
    {
        QBuffer bmp;
        bmp.open(QIODevice::WriteOnly);
        textured(QSize(50, 40)).save(&bmp, "BMP");
        RawJpeg tagged = patches({qRgb(60, 200, 60), qRgb(200, 120, 40)}, JCS_RGB, JCS_YCbCr);
        tagged.icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
        // The list mixes the different routes through the decoder: progressive with orientation,
        // YCCK, an embedded profile, plain baseline and BMP. State shared by accident between any
        // two of them has a chance to show.
        const QStringList paths = {
            store(withSegment(encodeJpeg(textured(QSize(300, 200)), 300, 200, 85, true), exifSegment(6, false))),
            store(encodeWithLibjpeg(patches({Red, Green, qRgb(64, 64, 64)}, JCS_CMYK, JCS_YCCK))),
            store(encodeWithLibjpeg(tagged)),
            store(encodeJpeg(textured(QSize(333, 222)), 333, 222, 70, false)),
            store(bmp.data(), QStringLiteral(".bmp")),
        };
        QList<QImage> serial;
        for (const QString &path : paths)
            serial.append(SourceImage::open(path).decode(QSize(40, 40)));

        const int threads = 6;
        // All result lists exist before the first thread starts, and each thread appends to its
        // own, so no lock is needed. Growing the outer vector while threads run would break that.
        std::vector<QList<QImage>> results(threads);
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            // t is captured by value because the loop goes on changing it while the threads run.
            workers.emplace_back([&, t] {
                for (int round = 0; round < 4; ++round)
                    for (const QString &path : paths) {
                        // An exception leaving a thread's function would end the whole program. An
                        // empty image takes the failed decode's place instead, which keeps the
                        // later results at their positions and fails the comparison below.
                        try {
                            results[t].append(SourceImage::open(path).decode(QSize(40, 40)));
                        } catch (const Failure &) {
                            results[t].append(QImage());
                        }
                    }
            });
        }
        // The test macros are used only after all threads have been joined: a failing one returns
        // from the function, and destroying a thread that is still joinable would terminate the
        // program.
        for (std::thread &w : workers)
            w.join();
        for (const QList<QImage> &result : results) {
            QCOMPARE(result.size(), paths.size() * 4);
            // Each thread went through the five paths four times in order, so result i belongs to
            // path i % 5; for example result 7 is the third path in the second round.
            for (int i = 0; i < result.size(); ++i)
                QVERIFY(result[i] == serial[i % paths.size()]);
        }
    }
};

// The moc output is included below because the class with Q_OBJECT is declared in this source file
// and not in a header; its code needs the full class definition above it.
TW_TEST_GUILESS_MAIN(TestJpegDecode)
#include "test_jpegdecode.moc"
