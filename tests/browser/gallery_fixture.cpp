// Makes a real destination for the browser test: photos under names that HTML, URLs and
// 8-bit code pages each trip over, converted by the real run into a destination it creates.
//   gallery_fixture PROGRAM_FOLDER WORK_FOLDER
// leaves WORK_FOLDER/photos (the sources), WORK_FOLDER/site (what the run wrote) and
// WORK_FOLDER/rerun: a page the user added to by hand after a first run (a style sheet of
// their own, a note, a title on a link, a text), then run over again.
#include "core/ConversionRun.h"
#include "core/jpeg/JpegWriter.h"
#include "platform/DestinationFileSystem.h"
#include "tests/RecordingView.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <cstdio>

namespace {

const char16_t *const PhotoNames[] = {
    u"写真 1.jpg",
    u"café.jpg",
    u"ｶﾀｶﾅ全角　スペース.jpg",
    u"e\u0301te\u0301 décomposé.jpg", // accents as combining marks, as some systems store them
    u"🌸 花見.bmp",
    u"a#b.jpg",
    u"100%.jpg",
    u"rock&roll.jpg",
    u"1+1 = 2.jpg",
    u"semi;colon.jpg",
    u"it's.jpg",
    u"why?.jpg",
    u"key=value.bmp",
    u"back\\slash.jpg",
    u"plain.jpg",
};

// A picture that shows which photo it is: a hue of its own and a frame.
QImage photo(int index, QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((index * 47) % 360, 160, 220));
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 8));
    painter.drawRect(image.rect().adjusted(4, 4, -4, -4));
    painter.drawLine(0, 0, size.width(), size.height());
    return image;
}

bool writePhoto(const QString &path, int index)
{
    // Mixed shapes: the page sizes every entry on its own.
    const QSize size = index % 3 == 1 ? QSize(480, 640) : QSize(640, 480);
    const QImage image = photo(index, size);
    if (path.endsWith(QLatin1String(".bmp")))
        return image.save(path, "BMP");
    QFile file(path);
    return file.open(QIODevice::WriteOnly)
           && file.write(encodeJpeg(image, size.width(), size.height(), 90, false)) > 0;
}

// The real run of the list into site; false when it did not make the whole destination.
bool convert(const ImageList &list, const QString &site, const QString &programFolder)
{
    RecordingView view;
    SystemFileSystem files;
    ConversionRun run(list, PictureSet(), view, files);
    const RunRequest request{.widthText = QStringLiteral("200"),
                             .destinationText = QDir::toNativeSeparators(site),
                             .qualityText = QStringLiteral("80"),
                             .programFolder = QDir::toNativeSeparators(programFolder)};
    const RunResult::Outcome outcome = run.run(request).outcome;
    for (const RecordingView::Message &m : view.messages)
        std::fprintf(stderr, "[%s] %s\n", qPrintable(m.caption), qPrintable(m.text));
    if (outcome != RunResult::Outcome::Completed || !QFileInfo::exists(site + QStringLiteral("/sample.css"))) {
        std::fprintf(stderr, "gallery_fixture: the run did not make the whole destination\n");
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: gallery_fixture PROGRAM_FOLDER WORK_FOLDER\n");
        return 2;
    }
    const QDir work(args[2]);
    const QString photos = work.filePath(QStringLiteral("photos"));
    const QString site = work.filePath(QStringLiteral("site"));
    if (!QDir().mkpath(photos) || QFileInfo::exists(site)) {
        std::fprintf(stderr, "gallery_fixture: %s must be a fresh folder\n", qPrintable(args[2]));
        return 2;
    }
    ImageList list;
    int index = 0;
    for (const char16_t *name : PhotoNames) {
        const QString fileName = QString::fromUtf16(name);
        if (!writePhoto(photos + QLatin1Char('/') + fileName, index++)) {
            std::fprintf(stderr, "gallery_fixture: cannot write the photo %s\n", qPrintable(fileName));
            return 1;
        }
        list.addEntry(fileName, QDir::toNativeSeparators(photos) + QDir::separator());
    }
    if (!convert(list, site, args[1]))
        return 1;

    // The user's additions, as a text editor makes them, then a re-run with one photo more.
    const QString rerun = work.filePath(QStringLiteral("rerun"));
    ImageList shorter;
    for (int i = 0; i + 1 < list.count(); ++i)
        shorter.addEntry(list.at(i).fileName, list.at(i).folder);
    if (!convert(shorter, rerun, args[1]))
        return 1;
    QFile page(rerun + QStringLiteral("/sample.html"));
    if (!page.open(QIODevice::ReadOnly))
        return 1;
    QByteArray bytes = page.readAll();
    page.close();
    bytes.replace("</head>", "  <link rel=stylesheet href=my.css>\r\n</head>");
    bytes.replace("      </h2>\r\n", "      </h2>\r\n      <p class=note>※写真をクリックすると大きく表示します。</p>\r\n");
    bytes.replace(" target=_blank>", " target=_blank title=拡大>");
    const qsizetype text = bytes.indexOf("ここにメッセージを記入");
    bytes.replace(text, qsizetype(strlen("ここにメッセージを記入")), "夏の海辺で");
    QFile css(rerun + QStringLiteral("/my.css"));
    if (!page.open(QIODevice::WriteOnly | QIODevice::Truncate) || page.write(bytes) != bytes.size()
        || !css.open(QIODevice::WriteOnly) || css.write(".note { color: rgb(1, 2, 3) }\n") <= 0)
        return 1;
    page.close();
    css.close();
    return convert(list, rerun, args[1]) ? 0 : 1;
}
