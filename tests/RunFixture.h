#pragma once

// What the run's suites share: photos to convert, a run's inputs and view, and checks on what
// it wrote.
#include "core/ConversionRun.h"
#include "core/Failure.h"
#include "core/ImageNames.h"
#include "core/NameRules.h"
#include "platform/FileSystemInfo.h"
#include "platform/NativeNames.h"
#include "core/jpeg/JpegWriter.h"
#include "core/RunPlan.h"
#include "core/SourceImage.h"
#include "tests/Fakes.h"
#include "tests/RecordingView.h"
#include "tests/TestFiles.h"

#include <QtTest>

using namespace TestFiles;

inline const QString Sep = QDir::separator();

// A source folder with photos of the given names and sizes (".bmp" names as BMP files).
struct Sources {
    QTemporaryDir dir;
    QString folder() const { return QDir::toNativeSeparators(dir.path()) + Sep; }
    void add(const QString &name, QSize size) { writePicture(folder() + name, size); }
};

struct Fixture {
    ImageList list;
    PictureSet pictures;
    QString destinationRoot;
    RecordingView view;
    FakeDestinationFiles files{view.events}; // its flushes in the order of what the run shows
    QTemporaryDir work;
    QTemporaryDir program;

    Fixture() { pictures.preview = PictureSurface(QSize(4, 4), QSize(4, 4)); }

    RunRequest inputs(const QString &destination)
    {
        RunRequest in;
        in.widthText = QStringLiteral("200");
        in.destinationText = destination;
        in.qualityText = QStringLiteral("50");
        in.programFolder = program.path();
        return in;
    }
    QString dest(const QString &name = QStringLiteral("out")) const
    {
        return QDir::toNativeSeparators(work.path()) + Sep + name;
    }
    void run(const RunRequest &in) { ConversionRun(list, pictures, view, files).run(in).moveInto(pictures, destinationRoot); }
    void withStyleSheet() { writeFile(program.path() + Sep + QStringLiteral("sample.css"), "body{}"); }
};

// Pixels that hardly compress, so the file is many times the size of a small thumbnail of it.
inline QImage noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    quint32 state = 1;
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            state = state * 1664525u + 1013904223u;
            image.setPixel(x, y, state >> 8);
        }
    return image;
}

inline QSize jpegSize(const QString &path)
{
    return SourceImage::open(path).size();
}

// Budget rows below 0 mean: room for that many entries like the largest of the list (what it
// holds when run alone), with half as much again for the pictures of the entry the run has
// just taken, which it holds while the next one loads.
inline constexpr qint64 OneEntry = -1;

inline qint64 budgetFor(qint64 budget, const ImageList &list)
{
    if (budget >= 0)
        return budget;
    qint64 largest = 0;
    for (const ImageEntry &entry : list.entries()) {
        Fixture f;
        f.list.addEntry(entry.fileName, entry.folder);
        ConversionRun run(f.list, f.pictures, f.view, f.files);
        run.run(f.inputs(f.dest())).moveInto(f.pictures, f.destinationRoot);
        largest = std::max(largest, run.peakMemoryInUse());
    }
    return largest * 3 / 2 * -budget;
}
