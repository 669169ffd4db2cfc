/*
 * Checks that BMP pictures are decoded to the right pixels, and that damaged or oversized ones are
 * refused with the right failure. Fixtures are assembled in memory: a Shape describes the header,
 * palette and pixel bytes, BmpFiles::build turns it into a file image, and most tests write that
 * to a temporary directory and read it back through SourceImage. The expected pixels come from the
 * same small palette and index pattern, but by separate plain loops here, so the decoder is not
 * compared with itself. The fuzz case skips the file and calls BmpReader directly.
 */
#include "core/BmpReader.h"
#include "core/Failure.h"
#include "core/SourceImage.h"
#include "tests/BmpFiles.h"
#include "tests/TestMain.h"

#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

using BmpFiles::Shape;

namespace {

// Sixteen colours whose channels survive 5 bits (up to rounding by one).
QList<QRgb> testColours()
{
    // Repeats the top bits of a 5-bit level in the low bits, so 0 gives 0, 16 gives 132 and 31
    // gives 255.
    const auto level = [](int v5) { return (v5 << 3) | (v5 >> 2); };
    QList<QRgb> colours;
    // 13 is odd, so the 16 red levels are all different, and no two entries can be confused. Entry
    // 0 comes out as (0, 41, 255) rather than black, so pixels that should show palette entry 0
    // differ from a buffer merely cleared to zero.
    for (int i = 0; i < 16; ++i)
        colours.append(qRgb(level(i * 13 % 32), level((i * 7 + 5) % 32), level(31 - 2 * i)));
    return colours;
}

// A 13 x 5 picture of indices below `levels`: odd width, so every row is padded.
QList<QList<int>> testIndices(int levels)
{
    QList<QList<int>> rows;
    for (int y = 0; y < 5; ++y) {
        QList<int> row;
        // The x * y term makes the pattern shift unevenly from row to row, which exposes flipped
        // or misplaced rows. For example, x = 4, y = 2 gives 12 + 10 + 8 = 30, which is index 14
        // of 16 levels and 0 of 2.
        for (int x = 0; x < 13; ++x)
            row.append((x * 3 + y * 5 + x * y) % levels);
        rows.append(row);
    }
    return rows;
}

QImage pictureOf(const QList<QList<int>> &indices, const QList<QRgb> &colours)
{
    // Takes the width from the first row, so all rows must be equally long and the list must not
    // be empty.
    QImage image(int(indices.first().size()), int(indices.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, colours[indices[y][x]]);
    return image;
}

// The order of the arguments matters: only `a` is checked for being fully opaque, so the decoded
// picture goes first and the expected one second.
bool nearlyEqual(const QImage &a, const QImage &b, int tolerance)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > tolerance || std::abs(qGreen(p) - qGreen(q)) > tolerance
                || std::abs(qBlue(p) - qBlue(q)) > tolerance || qAlpha(p) != 255)
                return false;
        }
    return true;
}

// Each factor x factor box's rounded mean; the boxes at the right and bottom edges are smaller.
QImage boxAverage(const QImage &image, int factor)
{
    // Rounds the size up so that leftover pixels get a box of their own: 13 x 5 by a factor of 2
    // gives 7 x 3, and the bottom right box then holds a single pixel.
    QImage out((image.width() + factor - 1) / factor, (image.height() + factor - 1) / factor, QImage::Format_RGB32);
    for (int oy = 0; oy < out.height(); ++oy)
        for (int ox = 0; ox < out.width(); ++ox) {
            // `n` counts the pixels really inside the box, so edge boxes are divided by their own
            // size and not by factor * factor.
            int r = 0, g = 0, b = 0, n = 0;
            for (int y = oy * factor; y < std::min(image.height(), (oy + 1) * factor); ++y)
                for (int x = ox * factor; x < std::min(image.width(), (ox + 1) * factor); ++x, ++n) {
                    r += qRed(image.pixel(x, y));
                    g += qGreen(image.pixel(x, y));
                    b += qBlue(image.pixel(x, y));
                }
            // Adding n / 2 before dividing rounds halves up: a sum of 10 over 4 pixels gives (10 +
            // 2) / 4 = 3.
            out.setPixel(ox, oy, qRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n));
        }
    return out;
}

// An uncompressed file of the test picture in the given layout.
Shape layout(int headerSize, int bits, quint32 compression = 0, std::array<quint32, 4> masks = {},
            bool topDown = false)
{
    // Below 8 bits the indices fill the whole depth: 2 levels at 1 bit, 16 at 4 bits. From 8 bits
    // up they stay below 16, because the palette has just 16 colours.
    return BmpFiles::picture(headerSize, bits, compression, masks, topDown, testIndices(bits < 8 ? 1 << bits : 16),
                             testColours());
}

// Takes ints so that fixtures can list bytes above 127, such as 0x9A, without narrowing errors;
// each is cut to one byte here.
QByteArray rle(std::initializer_list<int> bytes)
{
    QByteArray out;
    for (const int b : bytes)
        out.append(char(b));
    return out;
}

// A 6 x 4 RLE picture over the test colours (stored bottom row first).
Shape rleSpec(int bits, const QByteArray &data, int width = 6, int height = 4)
{
    Shape s;
    s.width = width;
    s.height = height;
    s.bits = bits;
    // Compression 1 is RLE8 and 2 is RLE4. Tests that need a mismatch overwrite the field
    // afterwards.
    s.compression = bits == 8 ? 1 : 2;
    s.palette = testColours();
    s.pixels = data;
    return s;
}

// The picture an RLE fixture shows, top row first; '.' is a pixel left at palette entry 0.
QImage expected(const QStringList &rows)
{
    const QList<QRgb> colours = testColours();
    QImage image(int(rows.first().size()), int(rows.size()), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QChar c = rows[y][x];
            // Letters count palette entries from 'a' = 0, so 'j' is entry 9. A dot and an 'a' give
            // the same colour; the dot just marks a pixel that no code wrote.
            image.setPixel(x, y, colours[c == QLatin1Char('.') ? 0 : c.toLatin1() - 'a']);
        }
    return image;
}

} // namespace

// Qt Test runs each private slot as a test, feeding it once per row from the slot of the same name
// ending in `_data`. The column names and types there must match the QFETCH calls in the test.
class TestBmp : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Raised before each use, so fixtures are named p1.bmp, p2.bmp and so on, and no test
    // overwrites another's file.
    int m_files = 0;

    QString store(const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(QStringLiteral("p%1.bmp").arg(++m_files));
        QFile file(path);
        // A short write would look like a damaged BMP and let the refusal tests pass for the wrong
        // reason, so it aborts the run instead.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write fixture %s", qPrintable(path));
        return path;
    }

private slots:
    // Runs before the other slots, as store() needs the directory to exist.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // Every layout Windows shows, against the picture it stores.
    void readsEveryLayout_data()
    {
        QTest::addColumn<QByteArray>("bmp");
        // Masks are listed in the order red, green, blue, alpha; a zero alpha mask means there is
        // no alpha channel.
        const std::array<quint32, 4> rgb565 = {0xF800, 0x07E0, 0x001F, 0};
        const std::array<quint32, 4> xrgb = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
        const std::array<quint32, 4> argb = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        // Colours sit in the upper three bytes and alpha in the lowest, so a reader that ignores
        // the masks and assumes the usual byte order gets wrong colours.
        const std::array<quint32, 4> bgra = {0x0000FF00, 0x00FF0000, 0xFF000000, 0x000000FF};
        const std::array<quint32, 4> tenBits = {0x3FF00000, 0x000FFC00, 0x000003FF, 0};
        QTest::newRow("1 bit") << BmpFiles::build(layout(40, 1));
        QTest::newRow("4 bits") << BmpFiles::build(layout(40, 4));
        QTest::newRow("8 bits") << BmpFiles::build(layout(40, 8));
        QTest::newRow("16 bits, 5-5-5") << BmpFiles::build(layout(40, 16));
        QTest::newRow("24 bits") << BmpFiles::build(layout(40, 24));
        QTest::newRow("32 bits, fourth byte dropped") << BmpFiles::build(layout(40, 32));
        QTest::newRow("16 bits, 5-6-5 masks after a 40-byte header") << BmpFiles::build(layout(40, 16, 3, rgb565));
        QTest::newRow("32 bits, masks after a 40-byte header") << BmpFiles::build(layout(40, 32, 3, bgra));
        QTest::newRow("32 bits, alpha masks after a 40-byte header") << BmpFiles::build(layout(40, 32, 6, argb));
        QTest::newRow("16 bits, 52-byte header") << BmpFiles::build(layout(52, 16, 3, rgb565));
        QTest::newRow("32 bits, 52-byte header, alpha masks") << BmpFiles::build(layout(52, 32, 6, xrgb));
        QTest::newRow("32 bits, 56-byte header") << BmpFiles::build(layout(56, 32, 3, argb));
        QTest::newRow("16 bits, 108-byte header") << BmpFiles::build(layout(108, 16, 3, rgb565));
        QTest::newRow("32 bits, 124-byte header, alpha dropped") << BmpFiles::build(layout(124, 32, 3, argb));
        QTest::newRow("32 bits, 10 bits a channel") << BmpFiles::build(layout(124, 32, 3, tenBits));
        QTest::newRow("24 bits, 124-byte header, top-down") << BmpFiles::build(layout(124, 24, 0, {}, true));
        QTest::newRow("8 bits, top-down") << BmpFiles::build(layout(40, 8, 0, {}, true));
        QTest::newRow("32 bits, top-down") << BmpFiles::build(layout(108, 32, 3, argb, true));
        QTest::newRow("OS/2 1.x, 8 bits") << BmpFiles::build(layout(12, 8));
        QTest::newRow("OS/2 1.x, 1 bit") << BmpFiles::build(layout(12, 1));
        QTest::newRow("OS/2 1.x, 24 bits") << BmpFiles::build(layout(12, 24));
        QTest::newRow("OS/2 2.x short header, 4 bits") << BmpFiles::build(layout(16, 4));
        QTest::newRow("OS/2 2.x, 8 bits") << BmpFiles::build(layout(64, 8));
        Shape many = layout(40, 8);
        many.declaredColours = 300;
        // 16 + 284 makes the 300 entries declared, more than the 256 that 8-bit pixels can
        // address. The pixels still use the first 16, so the expected picture is unchanged.
        many.palette += QList<QRgb>(284, qRgb(1, 2, 3));
        QTest::newRow("palette declaring 300 entries") << BmpFiles::build(many);
    }
    void readsEveryLayout()
    {
        QFETCH(QByteArray, bmp);
        const QString path = store(bmp);
        const SourceImage source = SourceImage::open(path);
        QCOMPARE(source.size(), QSize(13, 5));
        // Reads the depth back from the fixture. Byte 14, just after the 14-byte file header,
        // starts the info header size. The 12-byte header has 16-bit sides, which puts the depth
        // at offset 24; the longer ones have it at 28.
        const int bits = qFromLittleEndian<quint16>(bmp.constData() + (uchar(bmp[14]) == 12 ? 24 : 28));
        const QImage want = pictureOf(testIndices(bits < 8 ? 1 << bits : 16), testColours());
        const QImage decoded = source.decode();
        // Channels of 5 and 6 bits round each level by up to two.
        QVERIFY(nearlyEqual(decoded, want, 2));
        // Reduced by box averaging, from the same pixels.
        const QImage reduced = source.decode(QSize(6, 2));
        // Factor 2 gives 7 x 3, which covers the 6 x 2 asked for; factor 3 would give 5 x 2, which
        // is too narrow.
        QCOMPARE(reduced.size(), QSize(7, 3));
        // Averaging cannot enlarge the error of single pixels, so the same tolerance holds.
        QVERIFY(nearlyEqual(reduced, boxAverage(want, 2), 2));
    }

    // RLE pictures: runs, absolute runs and their padding; pixels skipped by delta, end-of-line
    // and end-of-bitmap codes are the first palette entry, the same on every decode.
    void rleSkipsToPaletteZero_data()
    {
        // In RLE data a count and a value make a run. After a 0 byte, 0 ends the line, 1 ends the
        // bitmap, 2 moves by the two bytes that follow, and 3 or more starts that many literal
        // pixels, padded to an even number of bytes.
        QTest::addColumn<QByteArray>("bmp");
        QTest::addColumn<QStringList>("rows");
        // Stored bottom row first; each row of the expected picture top row first.
        QTest::newRow("RLE8 runs and absolute runs")
            << BmpFiles::build(rleSpec(8, rle({3, 1, 3, 2, 0, 0, 0, 3, 4, 5, 6, 0, 3, 7, 0, 0, 6, 8, 0, 0, 6, 9, 0, 1})))
            << QStringList{"jjjjjj", "iiiiii", "efghhh", "bbbccc"};
        QTest::newRow("RLE8 end of line early, end of bitmap early")
            << BmpFiles::build(rleSpec(8, rle({2, 5, 0, 0, 4, 6, 0, 1})))
            << QStringList{"......", "......", "gggg..", "ff...."};
        // Traced: one 'd' at x 0 of the bottom row, a move by (2, 1) to x 3 one row up, two 'e'
        // ending at x 5, a move by (0, 2) to the top row, and one 'f' there.
        QTest::newRow("RLE8 delta right and up")
            << BmpFiles::build(rleSpec(8, rle({1, 3, 0, 2, 2, 1, 2, 4, 0, 2, 0, 2, 1, 5, 0, 1})))
            << QStringList{".....f", "......", "...ee.", "d....."};
        QTest::newRow("RLE8 ends without its end code once complete")
            << BmpFiles::build(rleSpec(8, rle({6, 1, 0, 0, 6, 2, 0, 0, 6, 3, 0, 0, 6, 4})))
            << QStringList{"eeeeee", "dddddd", "cccccc", "bbbbbb"};
        // In RLE4 a run alternates the two halves of its byte, so 5, 0x12 gives 1 2 1 2 1, or
        // "bcbcb". The five literal pixels take three bytes, so one padding byte follows.
        QTest::newRow("RLE4 runs, absolute run padded")
            << BmpFiles::build(rleSpec(4, rle({5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 6, 0x77, 0, 0, 0, 1})))
            << QStringList{"......", "hhhhhh", "defgh.", "bcbcb."};
        QTest::newRow("RLE4 delta")
            << BmpFiles::build(rleSpec(4, rle({0, 2, 3, 1, 2, 0x9A, 0, 1})))
            << QStringList{"......", "......", "...jk.", "......"};
        // At full size this picture would need about 17 GB at 4 bytes a pixel, so it is decoded
        // reduced. The empty list of rows tells the test to expect one plain colour.
        QTest::newRow("65500 square, end of bitmap at once")
            << BmpFiles::build(rleSpec(8, rle({0, 1}), 65500, 65500)) << QStringList{};
    }
    void rleSkipsToPaletteZero()
    {
        QFETCH(QByteArray, bmp);
        QFETCH(QStringList, rows);
        const QString path = store(bmp);
        const SourceImage source = SourceImage::open(path);
        const QSize minimum = rows.isEmpty() ? QSize(200, 200) : QSize();
        const QImage first = source.decode(minimum);
        // Opens and decodes afresh; skipped pixels left unset in memory could differ between the
        // two results.
        QCOMPARE(SourceImage::open(path).decode(minimum), first);
        if (rows.isEmpty()) {
            QImage blank(first.size(), QImage::Format_RGB32);
            blank.fill(testColours()[0]);
            QCOMPARE(first, blank);
        } else {
            QCOMPARE(first, expected(rows));
        }
    }

    // Rows missing from the file, RLE codes running past the picture and layouts Windows does
    // not show: refused as damaged, naming the file, and the same on a second try.
    void refusesDamagedBmps_data()
    {
        QTest::addColumn<QByteArray>("bmp");
        const QByteArray full = BmpFiles::build(layout(40, 24));
        // A stored row is 39 bytes plus 1 of padding, so this loses the padding and the last three
        // pixels.
        QTest::newRow("last row cut short") << full.left(full.size() - 10);
        // 20 * 3 * 2 is 120 bytes, which is three rows of 40.
        QTest::newRow("three rows missing") << full.left(full.size() - 20 * 3 * 2);
        const QByteArray paletted = BmpFiles::build(layout(40, 8));
        // The byte removed is only row padding (13 pixels stored in 16 bytes), yet the file still
        // has to be refused.
        QTest::newRow("8 bits, cut") << paletted.left(paletted.size() - 1);
        QTest::newRow("RLE8 run past the row") << BmpFiles::build(rleSpec(8, rle({7, 1, 0, 1})));
        // Three pixels are already drawn, so four more reach 7 in a row of 6.
        QTest::newRow("RLE8 absolute run past the row") << BmpFiles::build(rleSpec(8, rle({3, 1, 0, 4, 1, 2, 3, 4, 0, 1})));
        QTest::newRow("RLE8 run past the picture")
            << BmpFiles::build(rleSpec(8, rle({0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 1})));
        QTest::newRow("RLE8 delta past the row") << BmpFiles::build(rleSpec(8, rle({2, 1, 0, 2, 5, 0, 0, 1})));
        // A move up by 4 from the bottom row lands on row 4, while the rows run from 0 to 3.
        QTest::newRow("RLE8 delta past the picture") << BmpFiles::build(rleSpec(8, rle({0, 2, 0, 4, 0, 1})));
        QTest::newRow("RLE8 data ending early") << BmpFiles::build(rleSpec(8, rle({6, 1, 0, 0, 6, 2})));
        QTest::newRow("RLE8 data ending inside an absolute run") << BmpFiles::build(rleSpec(8, rle({0, 5, 1, 2})));
        QTest::newRow("RLE8 data ending inside a delta") << BmpFiles::build(rleSpec(8, rle({0, 2, 1})));
        QTest::newRow("RLE4 run past the row") << BmpFiles::build(rleSpec(4, rle({7, 0x11, 0, 1})));
        QTest::newRow("RLE4 absolute run past the row") << BmpFiles::build(rleSpec(4, rle({4, 0x11, 0, 3, 0x12, 0x30, 0, 1})));
        Shape wrongBits = rleSpec(4, rle({0, 1}));
        wrongBits.compression = 1;
        QTest::newRow("RLE8 of 4 bits") << BmpFiles::build(wrongBits);
        QTest::newRow("header of 20 bytes") << BmpFiles::build(layout(20, 24));
        QTest::newRow("bit fields under the OS/2 2.x header") << BmpFiles::build(layout(64, 32, 3, {0xFF0000, 0xFF00, 0xFF, 0}));
        QTest::newRow("bit fields of 24 bits") << BmpFiles::build(layout(40, 24, 3, {0xFF0000, 0xFF00, 0xFF, 0}));
        QTest::newRow("embedded JPEG") << BmpFiles::build(layout(40, 24, 4));
        Shape twoBits = layout(40, 8);
        twoBits.bits = 2;
        QTest::newRow("2 bits a pixel") << BmpFiles::build(twoBits);
        Shape noWidth = layout(40, 24);
        noWidth.width = 0;
        QTest::newRow("no width") << BmpFiles::build(noWidth);
        // Keeps the 54 header bytes and 40 bytes of palette, which is 10 four-byte entries where
        // 16 colours are used.
        QTest::newRow("palette past the end of the file") << BmpFiles::build(layout(40, 8)).left(54 + 40);
    }
    void refusesDamagedBmps()
    {
        QFETCH(QByteArray, bmp);
        const QString path = store(bmp);
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                // Opening and decoding share one try block, so the refusal may come from either
                // step.
                SourceImage::open(path).decode();
                QFAIL("damaged BMP decoded");
            } catch (const Failure &f) {
                QCOMPARE(f.number(), int(InvalidPicture));
                QVERIFY2(f.description().contains(path), qPrintable(f.description()));
            }
        }
    }

    // Inputs the fuzzer found, through the reader itself: a picture of the promised size or a
    // refusal as damaged.
    void fuzzFindings_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("factor");
        // 458752 / 7168 is 64, so a whole row shrinks to 64 pixels. SourceImage::open refuses
        // sides over 65500, so a width like this has to be given to BmpReader directly.
        QTest::newRow("RLE8 458752 wide, reduced by 7168")
            << QByteArray::fromHex("424d8c0000000000000076000000280000000000070005000000010008000100000016000000130b0000"
                                   "130b0000100000000000000000ff002e000500100adfef20000fcf300004bf400019af50001e9f6000"
                                   "238f7000287f80002d6f9000321fe0004b0ff066666666666666666666666666666666666666666666"
                                   "666666666666666666666666666666666666666666666666666666666666666666666666666666666"
                                   "660003010003040506000000000202010207000007090001")
            << 7168;
    }
    void fuzzFindings()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, factor);
        try {
            const BmpReader::Header header = BmpReader::readBmpHeader(bytes, QStringLiteral("finding.bmp"));
            BmpReader::MemorySource source(bytes);
            const QImage image = BmpReader::decodeBmp(header, source, factor, QStringLiteral("finding.bmp"));
            // Either outcome passes: a picture of exactly the reduced size, or a Failure numbered
            // InvalidPicture. Another failure number or a wrong size fails the test.
            QCOMPARE(image.size(), BmpReader::reducedSize(header.size, factor));
        } catch (const Failure &f) {
            QCOMPARE(f.number(), int(InvalidPicture));
        }
    }

    // Sides are bounded from the header, before any pixel buffer exists.
    void refusesHugeBmps()
    {
        // One pixel over the limit in width alone, with only 10 rows, so it is the side that must
        // trigger the refusal and not the total number of pixels.
        Shape wide = rleSpec(8, rle({0, 1}), 65501, 10);
        const QString path = store(BmpFiles::build(wide));
        try {
            SourceImage::open(path);
            QFAIL("opened a BMP over 65500 pixels wide");
        } catch (const Failure &f) {
            // The number differs from that of damaged files: this BMP is well formed but too
            // large. Only open() is called, so the refusal must come before any decoding.
            QCOMPARE(f.number(), int(OutOfMemory));
            QVERIFY(f.description().contains(path));
        }
    }
};

// The moc file is included below because the Q_OBJECT class is defined in this .cpp; without it
// the class's meta-object code would be missing at link time.
TW_TEST_GUILESS_MAIN(TestBmp)
#include "test_bmp.moc"
