// Makes a real destination for the browser test: photos under names that HTML, URLs and
// 8-bit code pages each trip over, converted by the real run into a destination it creates.
//   gallery_fixture PROGRAM_FOLDER WORK_FOLDER
// leaves WORK_FOLDER/photos (the sources) and WORK_FOLDER/site (what the run wrote).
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
    RecordingView view;
    SystemFileSystem files;
    ConversionRun run(list, PictureSet(), view, files);
    const RunRequest request{.widthText = QStringLiteral("200"),
                             .destinationText = QDir::toNativeSeparators(site),
                             .qualityText = QStringLiteral("80"),
                             .programFolder = QDir::toNativeSeparators(args[1])};
    const RunResult::Outcome outcome = run.run(request).outcome;
    for (const RecordingView::Message &m : view.messages)
        std::fprintf(stderr, "[%s] %s\n", qPrintable(m.caption), qPrintable(m.text));
    if (outcome != RunResult::Outcome::Completed || !QFileInfo::exists(site + QStringLiteral("/sample.css"))) {
        std::fprintf(stderr, "gallery_fixture: the run did not make the whole destination\n");
        return 1;
    }
    return 0;
}
