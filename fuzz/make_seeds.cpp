// Writes the fuzzers' seed files: small pictures of every layout the readers know, made by
// the program's own writer, libjpeg and the tests' BMP builder, and pages the program writes.
// Usage: fuzz_seeds DIR
#include "core/PageLines.h"
#include "core/jpeg/JpegWriter.h"
#include "tests/BmpFiles.h"
#include "tests/LocationFixtures.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include <jpeglib.h>

namespace {

// Gives a fixed gradient, so every run writes the same pictures. Blue can pass 255, as at x = 63
// where x * 7 is 441; qRgb keeps the low eight bits.
QImage picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(x * 255 / width, y * 255 / height, (x * 7) ^ (y * 13)));
    return image;
}

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // The flush belongs to the check: QFile buffers small writes, so a full disk may show only
    // there.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Layouts the program's writer never makes: grey, 4:4:4, restart markers, several scans apart.
QByteArray libjpegFile(int components, bool progressive, int sampling, unsigned restart)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // Must come before jpeg_create_compress, which clears the rest of the struct but keeps err.
    // The standard manager ends the process on an error, so no failure path follows.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char *out = nullptr;
    unsigned long outSize = 0;
    // With out null, libjpeg allocates the buffer itself and may replace it as it grows. out and
    // outSize are final only after jpeg_finish_compress, and the buffer is ours to free.
    jpeg_mem_dest(&cinfo, &out, &outSize);
    cinfo.image_width = 40;
    cinfo.image_height = 24;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Needs the colour space set above, and resets sampling and restart interval, so both are
    // changed after it.
    jpeg_set_defaults(&cinfo);
    if (components == 3) {
        // Only the first component is changed; the chroma ones stay at 1 x 1. So 1 gives 4:4:4 and
        // 2 gives 4:2:0.
        cinfo.comp_info[0].h_samp_factor = sampling;
        cinfo.comp_info[0].v_samp_factor = sampling;
    }
    // Counted in MCUs, 0 for none. The baseline 4:2:0 file has 3 x 2 MCUs at 40 x 24, so an
    // interval of 3 puts one marker between its two rows.
    cinfo.restart_interval = restart;
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(size_t(40 * components));
    while (cinfo.next_scanline < cinfo.image_height) {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = JSAMPLE((i * 11 + cinfo.next_scanline * 5) & 0xFF);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Copies the bytes, so the buffer can be freed before returning.
    QByteArray bytes(reinterpret_cast<const char *>(out), qsizetype(outSize));
    std::free(out);
    return bytes;
}

// A picture of 7 x 5 pixels: at each depth below 32 bits a row of seven ends short of a four-byte
// boundary, which brings in the row padding.
BmpFiles::Shape bmpShape(int headerSize, int bits, quint32 compression, bool topDown)
{
    QList<QRgb> colours;
    for (int i = 0; i < 16; ++i)
        colours.append(qRgb(i * 16, 255 - i * 16, i * 5));
    QList<QList<int>> indices;
    for (int y = 0; y < 5; ++y) {
        QList<int> row;
        // Indices stay within the 16 colours above, or within two at 1 bit.
        for (int x = 0; x < 7; ++x)
            row.append((x + y * 3) % (bits < 4 ? 2 : 16));
        indices.append(row);
    }
    std::array<quint32, 4> masks{};
    // Only bit fields (compression 3) carry masks: 5-6-5 at 16 bits, otherwise eight bits a
    // channel with the fourth mask on the top byte.
    if (compression == 3)
        masks = bits == 16 ? std::array<quint32, 4>{0xF800, 0x07E0, 0x001F, 0}
                           : std::array<quint32, 4>{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    return BmpFiles::picture(headerSize, bits, compression, masks, topDown, indices, colours);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds DIR\n");
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    for (const char *sub : {"bmp", "jpeg", "dc_scans", "settings", "page", "location", "handover"})
        if (!dir.mkpath(QString::fromLatin1(sub)))
            return 1;

    int n = 0;
    // Progressive files are also written to dc_scans under the same number, here 2 to 6. The flag
    // is taken on trust and must match how the bytes were made.
    const auto jpeg = [&](const QByteArray &bytes, bool progressive) {
        write(dir.filePath(QStringLiteral("jpeg/%1.jpg").arg(++n)), bytes);
        if (progressive)
            write(dir.filePath(QStringLiteral("dc_scans/%1.jpg").arg(n)), bytes);
    };
    jpeg(encodeJpeg(picture(40, 24), 40, 24, 80, false), false);
    // One pixel past a multiple of 16 each way, so the last MCU column and row are nearly all
    // padding.
    jpeg(encodeJpeg(picture(33, 17), 33, 17, 50, true), true);
    jpeg(encodeJpeg(picture(64, 48), 64, 48, 95, true), true);
    jpeg(libjpegFile(1, true, 1, 0), true);
    jpeg(libjpegFile(3, true, 1, 2), true);
    jpeg(libjpegFile(3, true, 2, 0), true);
    jpeg(libjpegFile(3, false, 2, 3), false);

    // Photos with and without a position, in each place it is kept.
    n = 0;
    for (const QByteArray &segments :
         {LocationFixtures::exifSegment(false, true), LocationFixtures::exifSegment(true, true),
          LocationFixtures::exifSegment(false, false) + LocationFixtures::xmpSegment(true),
          LocationFixtures::exifSegment(true, false) + LocationFixtures::xmpSegment(false),
          LocationFixtures::otherApp1()})
        write(dir.filePath(QStringLiteral("location/%1.jpg").arg(++n)), LocationFixtures::photo(segments));

    struct Layout {
        int header, bits;
        quint32 compression;
        bool topDown;
    };
    // Header size in bytes, bits a pixel, compression (0 none, 3 bit fields) and row order. These
    // take numbers 1 to 14; the RLE files go on from there, as n is not reset.
    const Layout layouts[] = {
        {40, 1, 0, false},   {40, 4, 0, false},  {40, 8, 0, true},   {40, 16, 0, false}, {40, 24, 0, false},
        {40, 32, 0, false},  {40, 16, 3, false}, {52, 32, 3, false}, {56, 16, 3, true},  {108, 32, 3, false},
        {124, 24, 0, true},  {12, 8, 0, false},  {16, 4, 0, false},  {64, 24, 0, false},
    };
    n = 0;
    for (const Layout &l : layouts)
        write(dir.filePath(QStringLiteral("bmp/%1.bmp").arg(++n)),
              BmpFiles::build(bmpShape(l.header, l.bits, l.compression, l.topDown)));
    // RLE with every code: runs, absolute runs, delta, end of line, end of bitmap.
    const auto rle = [&](int bits, std::initializer_list<int> codes) {
        // Borrows the header and palette of a plain picture and replaces its pixels with the raw
        // code stream. Compression 1 is RLE8, 2 is RLE4.
        BmpFiles::Shape s = bmpShape(40, bits, bits == 8 ? 1 : 2, false);
        s.pixels.clear();
        for (const int c : codes)
            s.pixels.append(char(c));
        write(dir.filePath(QStringLiteral("bmp/%1.bmp").arg(++n)), BmpFiles::build(s));
    };
    // Three pixels of 1; three absolute ones (4, 5, 6) and a pad byte; end of line; a delta of 2
    // right, 1 down; two of 7; end of line; a full row of 9; end of bitmap.
    rle(8, {3, 1, 0, 3, 4, 5, 6, 0, 0, 0, 0, 2, 2, 1, 2, 7, 0, 0, 7, 9, 0, 1});
    // In RLE4 a run alternates two nibbles: 5, 0x12 gives 1, 2, 1, 2, 1. The absolute run of five
    // fills three bytes, hence its pad byte.
    rle(4, {5, 0x12, 0, 0, 0, 5, 0x34, 0x56, 0x70, 0, 0, 2, 1, 1, 2, 0x9A, 0, 1});

    write(dir.filePath(QStringLiteral("settings/1.ini")),
          "[Drv]/\r\n[Fld]/home/\r\n[Scp]200\r\n[Qlt]50\r\n[Sav]/tmp/out/\r\n");
    // Mixed line ends, empty values, a quality above 100, an unknown tag, a blank line and a tag
    // cut off by the end of the file.
    write(dir.filePath(QStringLiteral("settings/2.ini")), "[Scp]\n[Qlt]101\r[Sav]\r\n[Xyz]x\r\n\r\n[Fld");
    static const char odd[] = "[Sav]\xE3\x81\x82\xFF\xFE/\x00x\r\n";
    // The length is given because the text holds a zero byte, where a plain char pointer would
    // end; the 1 taken off is the literal's own terminator.
    write(dir.filePath(QStringLiteral("settings/3.ini")), QByteArray(odd, sizeof odd - 1));

    // Hand-overs: the first byte sets the pieces' length; names in UTF-8, Shift_JIS, none.
    using namespace std::string_view_literals;
    int handOver = 0;
    // The sv literals keep the zero bytes that separate names. First bytes 3, 16 and 0 give the
    // fuzzer pieces of 4, 17 and 1 bytes.
    for (const std::string_view message : {"\x03/p/a.jpg\0/p/\xe5\x86\x99.jpg\0\0"sv,
                                           "\x10/\x8e\xca\x90\x5e.jpg\0\0trailing"sv, "\x00\0"sv})
        write(dir.filePath(QStringLiteral("handover/%1.msg").arg(++handOver)),
              QByteArray(message.data(), qsizetype(message.size())));

    // a.jpg is listed twice so that a page with a repeated name is among the seeds.
    const QList<GalleryItem> items{{QStringLiteral("a.jpg"), QSize(64, 48)},
                                   {QStringLiteral("b c.bmp"), QSize(48, 64)},
                                   {QStringLiteral("a.jpg"), QSize(64, 48)}};
    const QByteArray page = utf8TextFile(galleryPageLines(items, ThumbnailWidth{.pixels = 200}));
    write(dir.filePath(QStringLiteral("page/1.html")), page);
    QByteArray filled = page;
    // These replacements must match the page writer's text byte for byte: one that finds nothing
    // changes nothing and reports nothing.
    filled.replace("ここにタイトルを記入", "<b>夏</b>\r\n\r\n  旅");
    filled.replace("ここにメッセージを記入", "海");
    filled.replace("\r\n</body>", "\n\n</body>");
    write(dir.filePath(QStringLiteral("page/2.html")), filled);
    // What users add around the entries and inside them.
    QByteArray added = page;
    // Only the declared charset changes; the page's bytes stay as they were.
    added.replace("  <meta charset=utf-8>\r\n", "  <meta http-equiv=Content-Type content=\"text/html; charset=Shift_JIS\">\r\n");
    added.replace("</head>", "  <link rel=stylesheet href=my.css>\r\n  <!-- 2024/11/30 -->\r\n</head>");
    added.replace("      </h2>\r\n", "      </h2>\r\n      <p>note</p>\r\n");
    added.replace(" target=_blank>", " target=_blank title=\"big\">");
    added.replace("        <!--テキストここから-->\r\n        ここにメッセージを記入\r\n        <!--テキストここまで-->",
                  "\t<!--テキストここから-->text<!--テキストここまで-->");
    write(dir.filePath(QStringLiteral("page/3.html")), added);
    return 0;
}
