#include "core/BackgroundRun.h"
#include "core/ConversionRun.h"
#include "core/Failure.h"
#include "core/ImageNames.h"
#include "core/NameRules.h"
#include "platform/FileSystemInfo.h"
#include "platform/NativeNames.h"
#include "core/jpeg/JpegWriter.h"
#include "core/RunPlan.h"
#include "core/SourceImage.h"
#include "tests/RecordingView.h"
#include "tests/TestFiles.h"

#include <QtTest>


using namespace TestFiles;

namespace {

const QString Sep = QDir::separator();

// A source folder with photos of the given names and sizes (".bmp" names as BMP files).
struct Sources {
    QTemporaryDir dir;
    QString folder() const { return dir.path() + Sep; }
    void add(const QString &name, QSize size) { writePicture(folder() + name, size); }
};

struct Fixture {
    ImageList list;
    PictureSet pictures;
    QString destinationRoot;
    RecordingView view;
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
    QString dest(const QString &name = QStringLiteral("out")) const { return work.path() + Sep + name; }
    void run(const RunRequest &in) { ConversionRun(list, pictures, view).run(in).moveInto(pictures, destinationRoot); }
    void withStyleSheet() { writeFile(program.path() + Sep + QStringLiteral("sample.css"), "body{}"); }
};

// Pixels that hardly compress, so the file is many times the size of a small thumbnail of it.
QImage noise(QSize size)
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

QSize jpegSize(const QString &path)
{
    return SourceImage::open(path).size();
}

// Budget rows below 0 mean: room for that many entries like the largest of the list (what it
// holds when run alone), with half as much again for the pictures of the entry the run has
// just taken, which it holds while the next one loads.
constexpr qint64 OneEntry = -1;

qint64 budgetFor(qint64 budget, const ImageList &list)
{
    if (budget >= 0)
        return budget;
    qint64 largest = 0;
    for (const ImageEntry &entry : list.entries()) {
        Fixture f;
        f.list.addEntry(entry.fileName, entry.folder);
        ConversionRun run(f.list, f.pictures, f.view);
        run.run(f.inputs(f.dest())).moveInto(f.pictures, f.destinationRoot);
        largest = std::max(largest, run.peakMemoryInUse());
    }
    return largest * 3 / 2 * -budget;
}

// A view whose first message box stays open for half a second, or until the file watched
// appears: made by a run that went on without waiting for the box.
class OpenBoxView : public RecordingView {
public:
    QString watched;
    bool wentOn = false;

    void showMessage(MessageIcon icon, const QString &caption, const QString &text) override
    {
        RecordingView::showMessage(icon, caption, text);
        if (messages.size() != 1)
            return;
        for (int i = 0; i < 50 && !wentOn; ++i) {
            wentOn = QFileInfo::exists(watched);
            QThread::msleep(10);
        }
    }
};

} // namespace

class TestRun : public QObject {
    Q_OBJECT
private slots:
    void inputChecksInOrder_data()
    {
        QTest::addColumn<bool>("withEntry");
        QTest::addColumn<QString>("destination");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty list first") << false << "" << "画像が追加されていません。";
        QTest::newRow("then empty destination") << true << "" << "保存先が指定されていません。";
        // Inside a folder that exists, so no missing parent refuses it by another way.
        QTest::newRow("doubled separator, parent there") << true << "DEST" + Sep + Sep + "x" << "保存先のパス名が不正です。";
        QTest::newRow("network-style leading pair") << true << Sep + Sep + "server" + Sep + "share"
                                                    << "保存先のパス名が不正です。";
    }
    void inputChecksInOrder()
    {
        QFETCH(bool, withEntry);
        QFETCH(QString, destination);
        QFETCH(QString, message);
        Fixture f;
        if (withEntry)
            f.list.addEntry(QStringLiteral("a.jpg"), QStringLiteral("/nowhere/"));
        QVERIFY(QDir().mkpath(f.dest()));
        destination.replace(QStringLiteral("DEST"), f.dest());
        f.run(f.inputs(destination));
        QCOMPARE(f.view.messageTexts(), QStringList{message});
        QCOMPARE(f.view.messages[0].caption, QStringLiteral("エラー"));
        QVERIFY(QDir(f.dest()).isEmpty());
        QCOMPARE(QDir(f.work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("out")});
        QVERIFY(!f.view.progressVisible);
    }

    void widthCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("keepSize");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<double>("pixels");
        QTest::addColumn<QString>("message");
        QTest::newRow("plain") << "200" << false << true << 200.0 << "";
        QTest::newRow("leading zero") << "0200" << false << true << 200.0 << "";
        QTest::newRow("zero passes the check") << "0" << false << true << 0.0 << "";
        QTest::newRow("empty") << "" << false << false << 0.0 << "値が入力されていません。\r\n規定内の数値を入力して下さい。";
        QTest::newRow("full-width digits") << "２００" << false << false << 0.0 << "半角数字で入力して下さい";
        QTest::newRow("keep size skips the check") << "abc" << true << true << 0.0 << "";
    }
    void widthCheck()
    {
        QFETCH(QString, text);
        QFETCH(bool, keepSize);
        QFETCH(bool, passes);
        QFETCH(double, pixels);
        QFETCH(QString, message);
        RecordingView view;
        const std::optional<ThumbnailWidth> width = checkWidthText(text, keepSize, view);
        QCOMPARE(width.has_value(), passes);
        if (width) {
            QCOMPARE(width->keepSize, keepSize);
            if (!keepSize)
                QCOMPARE(width->pixels, pixels);
        }
        QCOMPARE(view.messageTexts(), message.isEmpty() ? QStringList{} : QStringList{message});
        QCOMPARE(view.focus, passes ? QList<FocusTarget>{} : QList<FocusTarget>{FocusTarget::WidthEdit});
    }

    void qualityCheck_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("quality");
        QTest::addColumn<QString>("message");
        QTest::newRow("1") << "1" << 1 << "";
        QTest::newRow("100") << "100" << 100 << "";
        QTest::newRow("0100") << "0100" << 100 << "";
        QTest::newRow("0") << "0" << 0 << "指定幅は1～100で指定して下さい";
        QTest::newRow("101") << "101" << 0 << "指定幅は1～100で指定して下さい";
        QTest::newRow("decimal") << "5.5" << 0 << "半角数字で入力して下さい";
        QTest::newRow("leading blank") << " 50" << 0 << "半角数字で入力して下さい";
        QTest::newRow("empty") << "" << 0 << "値が入力されていません。\r\n規定内の数値を入力して下さい。";
    }
    void qualityCheck()
    {
        QFETCH(QString, text);
        QFETCH(int, quality);
        QFETCH(QString, message);
        RecordingView view;
        QCOMPARE(checkQualityText(text, view), message.isEmpty() ? std::optional<int>(quality) : std::nullopt);
        QCOMPARE(view.messageTexts(), message.isEmpty() ? QStringList{} : QStringList{message});
        if (!message.isEmpty())
            QCOMPARE(view.focus, QList<FocusTarget>{FocusTarget::QualityEdit});
    }

    // The destination is made (with its style sheet) before the checks, and stays.
    void newDestinationBeforeChecks()
    {
        Fixture f;
        f.withStyleSheet();
        f.list.addEntry(QStringLiteral("a.jpg"), QStringLiteral("/nowhere/"));
        RunRequest in = f.inputs(f.dest());
        in.qualityText = QStringLiteral("101");
        f.run(in);
        QCOMPARE(f.view.messageTexts(), QStringList{QStringLiteral("指定幅は1～100で指定して下さい")});
        QCOMPARE(readFile(f.dest() + Sep + QStringLiteral("sample.css")), QByteArray("body{}"));
        QVERIFY(!QFile::exists(f.dest() + Sep + QStringLiteral("image")));
        QCOMPARE(f.destinationRoot, f.dest() + Sep);
    }

    // Only a destination the run creates tells of a missing program style sheet; every page's
    // folder that lacks a sheet gets the program's once the checks have passed, and a sheet that
    // is there (perhaps edited) stays.
    void styleSheetForEveryPage()
    {
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(64, 48));
        Fixture f;
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        RunRequest in = f.inputs(f.dest());
        in.widthText = QString();
        f.run(in); // new destination, no style sheet beside the program: one information box
        QCOMPARE(f.view.messages.size(), 2);
        QVERIFY(f.view.messages[0].icon == MessageIcon::Information);
        QCOMPARE(f.view.messages[0].caption, QStringLiteral("情報"));
        QCOMPARE(f.view.messages[0].text, QStringLiteral("CSSファイルが存在しない為、コピーされません。"));

        const QString sheet = f.dest() + Sep + QStringLiteral("sample.css");
        f.withStyleSheet();
        f.view.messages.clear();
        f.run(in); // the destination exists now: no message, and refused before anything is written
        QCOMPARE(f.view.messageTexts(), QStringList{Texts::EmptyInput});
        QVERIFY(!QFile::exists(sheet));

        f.view.messages.clear();
        f.run(f.inputs(f.dest()));
        QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
        QCOMPARE(readFile(sheet), QByteArray("body{}"));

        writeFile(sheet, "my own style");
        f.run(f.inputs(f.dest()));
        QCOMPARE(readFile(sheet), QByteArray("my own style"));
    }

    void trailingSeparatorKept()
    {
        Fixture f;
        QVERIFY(QDir().mkpath(f.dest()));
        f.list.addEntry(QStringLiteral("a.jpg"), QStringLiteral("/nowhere/"));
        RunRequest in = f.inputs(f.dest() + Sep);
        in.widthText = QString();
        f.run(in);
        QCOMPARE(f.destinationRoot, f.dest() + Sep);
    }

    // A destination that does not lead to a folder: a missing parent, or a file where the
    // folder should be, named with or without the separator after it.
    void missingParentIsBadDestination_data()
    {
        QTest::addColumn<QString>("destination");
        QTest::newRow("missing parent") << QStringLiteral("no") + Sep + QStringLiteral("such");
        QTest::newRow("a file") << QStringLiteral("file");
        QTest::newRow("a file, separator after it") << QStringLiteral("file") + Sep;
        QTest::newRow("below a file") << QStringLiteral("file") + Sep + QStringLiteral("sub");
    }
    void missingParentIsBadDestination()
    {
        QFETCH(QString, destination);
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(64, 48));
        Fixture f;
        writeFile(f.dest(QStringLiteral("file")), "not a folder");
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        f.run(f.inputs(f.dest(destination)));
        QCOMPARE(f.view.messageTexts(), QStringList{QStringLiteral("保存先のパス名が不正です。")});
        QCOMPARE(f.view.focus, QList<FocusTarget>{FocusTarget::DestinationEdit});
        QCOMPARE(readFile(f.dest(QStringLiteral("file"))), QByteArray("not a folder"));
    }

    void fullRun()
    {
        Sources src;
        src.add(QStringLiteral("Photo.JPG"), QSize(640, 480));
        src.add(QStringLiteral("a.b.bmp"), QSize(400, 200)); // more than its header is read at first
        src.add(QStringLiteral("tall.jpeg"), QSize(300, 400));
        Fixture f;
        f.withStyleSheet();
        for (const char *name : {"Photo.JPG", "a.b.bmp", "tall.jpeg"})
            f.list.addEntry(QString::fromUtf8(name), src.folder());
        f.run(f.inputs(f.dest()));

        QCOMPARE(f.view.messageTexts(), QStringList{QStringLiteral("変換処理が完了しました。")});
        QCOMPARE(f.view.messages[0].caption, QStringLiteral("メッセージ"));
        QCOMPARE(f.view.progressMaximum, 3);
        QCOMPARE(f.view.progressValues, (QList<int>{0, 0, 1, 2, 3}));
        QCOMPARE(f.view.statusTexts, (QStringList{QStringLiteral("ただいま処理中です"), QStringLiteral("処理が完了しました"), QString()}));
        QVERIFY(!f.view.progressVisible);
        // The completion box is open while the status says done, before the bar is hidden.
        QCOMPARE(f.view.events.mid(f.view.events.size() - 4),
                 (QStringList{QStringLiteral("status:処理が完了しました"), QStringLiteral("message:変換処理が完了しました。"),
                              QStringLiteral("progress:hide"), QStringLiteral("status:")}));

        const QString thumbs = f.dest() + Sep + QStringLiteral("image") + Sep + QStringLiteral("Thumbnail") + Sep;
        QCOMPARE(jpegSize(thumbs + QStringLiteral("sPhoto.jpeg")), QSize(200, 150));
        QCOMPARE(jpegSize(thumbs + QStringLiteral("sa.b.jpeg")), QSize(200, 100));
        QCOMPARE(jpegSize(thumbs + QStringLiteral("stall.jpeg")), QSize(200, 267));
        for (const char *name : {"Photo.JPG", "a.b.bmp", "tall.jpeg"})
            QCOMPARE(readFile(f.dest() + Sep + QStringLiteral("image") + Sep + QString::fromUtf8(name)),
                     readFile(src.folder() + QString::fromUtf8(name)));
        const QByteArray page = readFile(f.dest() + Sep + QStringLiteral("sample.html"));
        QCOMPARE(page.count("\r\n"), 65);
        QVERIFY(page.contains("src=image/Thumbnail/stall.jpeg width=200 height=266.666666666667 alt="));
        QCOMPARE(f.pictures.source.innerSize(), QSize(300, 400));
        QCOMPARE(f.view.lastPreviewInner, QSize(94, 125)); // a tall picture fitted to the preview box
    }

    // A photo whose folder and name are Shift_JIS bytes (an archive from an older system) is
    // read by those bytes and published under its decoded name in UTF-8, page and all.
    void photoFromAnOldArchive()
    {
        Sources src;
        const RawFolder raw(QFile::encodeName(src.dir.path()) + "/" + ShiftJisPhoto);
        const QByteArray &folder = raw.path();
        const QByteArray jpeg = encodeJpeg(gradient(QSize(64, 48)), 64, 48, 90, false);
        writeRawFile(folder + "/" + ShiftJisPhoto + ".jpg", jpeg);
        Fixture f;
        ImageListAddition add(f.list);
        add.add(NativeNames::fromNative(ShiftJisPhoto + ".jpg"), NativeNames::fromNative(folder + "/"));
        add.finish(f.view);
        QCOMPARE(f.list.count(), 1);
        QVERIFY(QDir().mkpath(f.dest()));
        f.run(f.inputs(f.dest()));

        QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
        const QString image = f.dest() + Sep + QStringLiteral("image") + Sep;
        QCOMPARE(jpegSize(image + QStringLiteral("Thumbnail") + Sep + QStringLiteral("s写真.jpeg")), QSize(200, 150));
        QCOMPARE(readFile(image + QStringLiteral("写真.jpg")), jpeg);
        QVERIFY(readFile(f.dest() + Sep + QStringLiteral("sample.html"))
                    .contains(QStringLiteral("src=image/Thumbnail/s写真.jpeg").toUtf8()));
    }

    void keepSizeAndOptionsOff()
    {
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(320, 240));
        Fixture f;
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        QVERIFY(QDir().mkpath(f.dest()));
        RunRequest in = f.inputs(f.dest());
        in.widthText = QString();
        in.keepSize = true;
        in.copyOriginals = false;
        in.writePage = false;
        in.progressive = true;
        f.run(in);
        QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
        const QString thumb = f.dest() + Sep + QStringLiteral("image") + Sep + QStringLiteral("Thumbnail") + Sep
            + QStringLiteral("sa.jpeg");
        QCOMPARE(jpegSize(thumb), QSize(320, 240));
        QVERIFY(readFile(thumb).contains("\xFF\xC2")); // progressive frame
        QVERIFY(!QFile::exists(f.dest() + Sep + QStringLiteral("image") + Sep + QStringLiteral("a.jpg")));
        QVERIFY(!QFile::exists(f.dest() + Sep + QStringLiteral("sample.html")));
    }

    // A vanished source is a load failure naming the file; earlier entries stay written,
    // nothing of a later one is written (however many workers ran ahead), and the run's end
    // clears the progress display.
    void missingSourceInTheMiddle_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<qint64>("budget");
        QTest::newRow("one at a time") << 1 << Limits::DefaultMemoryBudget;
        QTest::newRow("eight workers") << 8 << Limits::DefaultMemoryBudget;
        QTest::newRow("eight workers waiting for memory") << 8 << OneEntry;
    }
    void missingSourceInTheMiddle()
    {
        QFETCH(int, threads);
        QFETCH(qint64, budget);
        Sources src;
        Fixture f;
        for (int i = 0; i < 10; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i);
            if (i != 3)
                src.add(name, QSize(64, 48));
            f.list.addEntry(name, src.folder());
        }
        QVERIFY(QDir().mkpath(f.dest()));
        ConversionRun run(f.list, f.pictures, f.view);
        run.setThreads(threads);
        run.setMemoryBudget(budgetFor(budget, f.list));
        run.run(f.inputs(f.dest())).moveInto(f.pictures, f.destinationRoot);

        QCOMPARE(f.view.messages.size(), 1);
        const QString text = f.view.messages[0].text;
        QVERIFY2(text.contains(src.folder() + QStringLiteral("p3.jpg")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("エラー番号は、53です。")));
        QVERIFY(f.view.focus.isEmpty());
        // Exactly the earlier entries' files: nothing of a later one, not even a hidden part.
        const QDir::Filters all = QDir::Files | QDir::Hidden;
        const QString image = f.dest() + Sep + QStringLiteral("image");
        QCOMPARE(QDir(image + Sep + QStringLiteral("Thumbnail")).entryList(all, QDir::Name),
                 (QStringList{QStringLiteral("sp0.jpeg"), QStringLiteral("sp1.jpeg"), QStringLiteral("sp2.jpeg")}));
        QCOMPARE(QDir(image).entryList(all, QDir::Name),
                 (QStringList{QStringLiteral("p0.jpg"), QStringLiteral("p1.jpg"), QStringLiteral("p2.jpg")}));
        QVERIFY(!QFile::exists(f.dest() + Sep + QStringLiteral("sample.html")));
        QCOMPARE(f.view.progressValues, (QList<int>{0, 0, 1, 2}));
        QVERIFY(!f.view.progressVisible);
        QCOMPARE(f.view.statusTexts.last(), QString());
    }

    // Workers change nothing that shows: the same events in the same order as one at a time,
    // also when the memory budget lets only one or two entries go ahead; and the entries in
    // flight never hold more than the budget.
    void workersKeepListOrder_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<qint64>("budget");
        QTest::newRow("six workers") << 6 << Limits::DefaultMemoryBudget;
        QTest::newRow("six workers, no room beyond one entry") << 6 << OneEntry;
        QTest::newRow("six workers, room for two entries") << 6 << 2 * OneEntry;
    }
    void workersKeepListOrder()
    {
        QFETCH(int, threads);
        QFETCH(qint64, budget);
        Sources src;
        QStringList names;
        for (int i = 0; i < 12; ++i) {
            names << QStringLiteral("q%1.jpg").arg(i);
            src.add(names.last(), QSize(40 + 17 * i, 30 + 5 * i));
        }
        QStringList events[2];
        QByteArray pages[2];
        for (int pass = 0; pass < 2; ++pass) {
            Fixture f;
            for (const QString &n : names)
                f.list.addEntry(n, src.folder());
            ConversionRun run(f.list, f.pictures, f.view);
            run.setThreads(pass == 0 ? 1 : threads);
            const qint64 limit = pass == 1 ? budgetFor(budget, f.list) : Limits::DefaultMemoryBudget;
            run.setMemoryBudget(limit);
            run.run(f.inputs(f.dest())).moveInto(f.pictures, f.destinationRoot);
            QVERIFY(run.peakMemoryInUse() > 0);
            QVERIFY2(run.peakMemoryInUse() <= limit, qPrintable(QString::number(run.peakMemoryInUse())));
            events[pass] = f.view.events;
            pages[pass] = readFile(f.dest() + Sep + QStringLiteral("sample.html"));
        }
        QCOMPARE(events[1], events[0]);
        QCOMPARE(pages[1], pages[0]);
    }

    // A picture whose load could never fit the budget is refused (OutOfMemory, naming the file and
    // its size) from its header or its file size, before its pixels or its bytes are held; the
    // entries before it stay written. Under the sanitiser build a huge allocation would abort.
    void tooLargeForTheBudgetIsRefused_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("budget");
        QTest::addColumn<QString>("size");
        // 1.4 KB declaring 64250 x 64250: even its DC scans would take far more than the budget.
        const QByteArray bomb =
            withFrameSize(encodeJpeg(gradient(QSize(16, 16)), 16, 16, 80, true), 64250, 64250);
        QByteArray padded = encodeJpeg(gradient(QSize(64, 48)), 64, 48, 80, false);
        padded.append(QByteArray(8 * 1024 * 1024, '\0'));
        QTest::newRow("bomb, one worker") << 1 << bomb << Limits::DefaultMemoryBudget
                                          << QStringLiteral("64250 × 64250");
        QTest::newRow("bomb, eight workers") << 8 << bomb << Limits::DefaultMemoryBudget
                                             << QStringLiteral("64250 × 64250");
        QTest::newRow("file over the budget, eight workers")
            << 8 << padded << OneEntry << QStringLiteral("%1 バイト").arg(padded.size());
    }
    void tooLargeForTheBudgetIsRefused()
    {
        QFETCH(int, threads);
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, budget);
        QFETCH(QString, size);
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(64, 48));
        writeFile(src.folder() + QStringLiteral("b.jpg"), bytes);
        src.add(QStringLiteral("c.jpg"), QSize(64, 48));
        Fixture f;
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            f.list.addEntry(QString::fromLatin1(name), src.folder());
        QVERIFY(QDir().mkpath(f.dest()));
        ImageList first;
        first.addEntry(QStringLiteral("a.jpg"), src.folder());
        const qint64 limit = budgetFor(budget, first);
        ConversionRun run(f.list, f.pictures, f.view);
        run.setThreads(threads);
        run.setMemoryBudget(limit);
        run.run(f.inputs(f.dest())).moveInto(f.pictures, f.destinationRoot);

        QCOMPARE(f.view.messages.size(), 1);
        const QString text = f.view.messages[0].text;
        QVERIFY2(text.contains(QStringLiteral("エラー番号は、7です。")), qPrintable(text));
        QVERIFY2(text.contains(src.folder() + QStringLiteral("b.jpg")), qPrintable(text));
        QVERIFY2(text.contains(size), qPrintable(text));
        QVERIFY(run.peakMemoryInUse() <= limit);
        const QString thumbnails = f.dest() + Sep + QStringLiteral("image") + Sep + QStringLiteral("Thumbnail");
        QCOMPARE(QDir(thumbnails).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("sa.jpeg")});
    }

    // A width far above the photo's is what would not fit: the refusal names the thumbnail's
    // size, not the photo's.
    void widthAboveThePhotoIsRefusedByItsSize()
    {
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(64, 48));
        Fixture f;
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        QVERIFY(QDir().mkpath(f.dest()));
        ConversionRun run(f.list, f.pictures, f.view);
        run.setMemoryBudget(budgetFor(OneEntry, f.list));
        RunRequest in = f.inputs(f.dest());
        in.widthText = QStringLiteral("2000");
        run.run(in).moveInto(f.pictures, f.destinationRoot);

        QCOMPARE(f.view.messages.size(), 1);
        const QString text = f.view.messages[0].text;
        QVERIFY2(text.contains(QStringLiteral("エラー番号は、7です。")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("2000 × 1500 ピクセル")), qPrintable(text));
        QVERIFY2(text.contains(src.folder() + QStringLiteral("a.jpg")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("64 × 48")), qPrintable(text));
    }

    // A reduced progressive picture the DC-scan reader leaves to libjpeg (here its tables come
    // again between scans) holds every coefficient, more than its header told: the entry is
    // given the rest before libjpeg takes it, and the run stays within the budget.
    void decodeNeedingMoreThanItsHeaderTold_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<qint64>("budget");
        QTest::newRow("one worker") << 1 << Limits::DefaultMemoryBudget;
        QTest::newRow("eight workers, no room beyond one entry") << 8 << OneEntry;
    }
    void decodeNeedingMoreThanItsHeaderTold()
    {
        QFETCH(int, threads);
        QFETCH(qint64, budget);
        const QByteArray plain = encodeJpeg(gradient(QSize(3200, 2400)), 3200, 2400, 80, true);
        const qsizetype tables = plain.indexOf("\xFF\xDB");
        const qsizetype secondScan = plain.indexOf("\xFF\xDA", plain.indexOf("\xFF\xDA") + 2);
        QVERIFY(tables > 0 && secondScan > tables);
        QByteArray again = plain;
        again.insert(secondScan, plain.mid(tables, 2 + ((uchar(plain[tables + 2]) << 8) | uchar(plain[tables + 3]))));
        Sources src;
        writeFile(src.folder() + QStringLiteral("plain.jpg"), plain);
        ImageList plainAlone;
        plainAlone.addEntry(QStringLiteral("plain.jpg"), src.folder());
        Fixture f;
        for (int i = 0; i < 4; ++i) {
            const QString name = QStringLiteral("again%1.jpg").arg(i);
            writeFile(src.folder() + name, again);
            f.list.addEntry(name, src.folder());
        }
        ImageList againAlone;
        againAlone.addEntry(f.list.at(0).fileName, src.folder());
        QVERIFY(budgetFor(OneEntry, againAlone) > 4 * budgetFor(OneEntry, plainAlone));

        QVERIFY(QDir().mkpath(f.dest()));
        const qint64 limit = budgetFor(budget, f.list);
        ConversionRun run(f.list, f.pictures, f.view);
        run.setThreads(threads);
        run.setMemoryBudget(limit);
        run.run(f.inputs(f.dest())).moveInto(f.pictures, f.destinationRoot);
        QCOMPARE(f.view.messages.size(), 1);
        QCOMPARE(f.view.messages[0].caption, QStringLiteral("メッセージ"));
        QVERIFY(run.peakMemoryInUse() <= limit);
        const QString thumbnails = f.dest() + Sep + QStringLiteral("image") + Sep + QStringLiteral("Thumbnail") + Sep;
        const QByteArray first = readFile(thumbnails + QStringLiteral("sagain0.jpeg"));
        QCOMPARE(QImage::fromData(first).size(), QSize(200, 150));
        for (int i = 1; i < 4; ++i)
            QCOMPARE(readFile(thumbnails + QStringLiteral("sagain%1.jpeg").arg(i)), first);
    }

    void damagedSourceIsNotAPicture()
    {
        Sources src;
        writeFile(src.folder() + QStringLiteral("bad.jpg"), "this is not a picture");
        Fixture f;
        f.list.addEntry(QStringLiteral("bad.jpg"), src.folder());
        QVERIFY(QDir().mkpath(f.dest()));
        f.run(f.inputs(f.dest()));
        QCOMPARE(f.view.messages.size(), 1);
        QVERIFY(f.view.messages[0].text.contains(QStringLiteral("エラー番号は、481です。")));
    }

    // A progressive photo cut after its DC scan, its end marker put back, would still give a
    // coarse thumbnail: it is refused as damaged, and neither it nor its copy is published.
    void cutProgressiveIsNotPublished()
    {
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(64, 48));
        const QByteArray whole = encodeJpeg(gradient(QSize(160, 120)), 160, 120, 80, true);
        const qsizetype sos = whole.indexOf(QByteArray("\xFF\xDA", 2));
        const qsizetype secondSos = whole.indexOf(QByteArray("\xFF\xDA", 2), sos + 2);
        QVERIFY(sos > 0 && secondSos > sos);
        writeFile(src.folder() + QStringLiteral("cut.jpg"), whole.left(secondSos) + QByteArray("\xFF\xD9", 2));
        src.add(QStringLiteral("c.jpg"), QSize(64, 48));
        Fixture f;
        for (const char *name : {"a.jpg", "cut.jpg", "c.jpg"})
            f.list.addEntry(QString::fromLatin1(name), src.folder());
        QVERIFY(QDir().mkpath(f.dest()));
        RunRequest in = f.inputs(f.dest());
        in.copyOriginals = true;
        f.run(in);

        QCOMPARE(f.view.messages.size(), 1);
        const QString text = f.view.messages[0].text;
        QVERIFY2(text.contains(src.folder() + QStringLiteral("cut.jpg")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("エラー番号は、481です。")));
        const QDir::Filters all = QDir::Files | QDir::Hidden;
        const QString image = f.dest() + Sep + QStringLiteral("image");
        QCOMPARE(QDir(image).entryList(all), QStringList{QStringLiteral("a.jpg")});
        QCOMPARE(QDir(image + Sep + QStringLiteral("Thumbnail")).entryList(all), QStringList{QStringLiteral("sa.jpeg")});
    }

    // One run at a time writes into a destination: a second one is refused at once and the first
    // loses nothing; the lock goes with the first run's process, however that ends.
    void oneRunPerDestination_data()
    {
        QTest::addColumn<bool>("killed");
        QTest::newRow("the first run completes") << false;
        QTest::newRow("the first run is killed") << true;
    }
    void oneRunPerDestination()
    {
        QFETCH(bool, killed);
        Sources src;
        QStringList names;
        for (int i = 0; i < 4; ++i) {
            names << QStringLiteral("p%1.jpg").arg(i);
            src.add(names.last(), QSize(64, 48));
        }
        Fixture f;
        QVERIFY(QDir().mkpath(f.dest()));
        QProcess first;
        first.start(QStringLiteral(TW_RUN_HELPER), {src.dir.path(), f.dest()});
        QVERIFY(first.waitForStarted());
        QByteArray said;
        while (!said.contains("running\n") && first.waitForReadyRead(60000))
            said += first.readAllStandardOutput();
        QVERIFY2(said.contains("running\n"), said.constData());

        f.list.addEntry(names.first(), src.folder());
        f.run(f.inputs(f.dest()));
        QCOMPARE(f.view.messageTexts(), QStringList{Texts::destinationBusy(f.dest())});
        QCOMPARE(f.view.focus, QList<FocusTarget>{FocusTarget::DestinationEdit});

        const QString image = f.dest() + Sep + QStringLiteral("image");
        const QDir::Filters all = QDir::Files | QDir::Hidden;
        if (killed) {
            first.kill();
            QVERIFY(first.waitForFinished(60000));
        } else {
            first.write("\n");
            first.closeWriteChannel();
            QVERIFY(first.waitForFinished(60000));
            QCOMPARE(first.exitCode(), 0);
            QVERIFY(first.readAllStandardOutput().contains(Texts::RunComplete.toUtf8()));
            QCOMPARE(QDir(image).entryList(all, QDir::Name), names);
            QCOMPARE(QDir(image + Sep + QStringLiteral("Thumbnail")).entryList(all).size(), names.size());
            QVERIFY(QFile::exists(f.dest() + Sep + QStringLiteral("sample.html")));
        }

        // The destination is free again; what a killed run left hidden is swept away.
        f.view = RecordingView();
        f.run(f.inputs(f.dest()));
        QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
        QCOMPARE(QDir(f.dest()).entryList(QDir::Hidden | QDir::Files | QDir::NoDotAndDotDot).filter(QStringLiteral(".tw")),
                 QStringList());
        QCOMPARE(QDir(image).entryList(all).filter(QStringLiteral(".tw")), QStringList());
    }

    void unwritableThumbnailIsAFailure()
    {
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(64, 48));
        Fixture f;
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        // A folder standing where the thumbnail goes cannot be replaced by a file.
        QVERIFY(QDir().mkpath(f.dest() + Sep + QStringLiteral("image") + Sep + QStringLiteral("Thumbnail") + Sep
                              + QStringLiteral("sa.jpeg")));
        f.run(f.inputs(f.dest()));
        QCOMPARE(f.view.messages.size(), 1);
        const QString text = f.view.messages[0].text;
        QVERIFY2(text.contains(QStringLiteral("オブジェクトは、DCSavetoJPEGです。")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Thumbnail") + Sep + QStringLiteral("sa.jpeg")), qPrintable(text));
        QVERIFY(!f.view.messageTexts().contains(Texts::RunComplete));
        QCOMPARE(QDir(f.dest() + Sep + QStringLiteral("image") + Sep + QStringLiteral("Thumbnail"))
                     .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QStringLiteral("sa.jpeg")});
    }

    // A thumbnail or a copy whose bytes do not all reach the file fails the run with that
    // write's own failure (here a file size limit, the way a full disk fails) when the run
    // comes to the file; the file is not there, nor anything staged for it.
    void workerWriteFailureEndsTheRun_data()
    {
        QTest::addColumn<bool>("copy");
        QTest::addColumn<qint64>("sizeLimit");
        QTest::addColumn<QString>("failedFile"); // below the destination
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("written");
        const QString thumbnail = QStringLiteral("image") + Sep + QStringLiteral("Thumbnail") + Sep + QStringLiteral("sa.jpeg");
        QTest::newRow("thumbnail") << false << qint64(8) << thumbnail << QStringLiteral("DCSavetoJPEG") << QStringList{};
        QTest::newRow("copy") << true << qint64(16 * 1024) << QStringLiteral("image") + Sep + QStringLiteral("a.jpg")
                              << QStringLiteral("Thumbwright") << QStringList{thumbnail};
    }
    void workerWriteFailureEndsTheRun()
    {
        QFETCH(bool, copy);
        QFETCH(qint64, sizeLimit);
        QFETCH(QString, failedFile);
        QFETCH(QString, source);
        QFETCH(QStringList, written);
        Sources src;
        const QByteArray photo = encodeJpeg(noise(QSize(256, 256)), 256, 256, 95, false);
        QVERIFY(photo.size() > 4 * sizeLimit);
        writeFile(src.folder() + QStringLiteral("a.jpg"), photo);
        Fixture f;
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        QVERIFY(QDir().mkpath(f.dest()));
        RunRequest in = f.inputs(f.dest());
        in.widthText = QStringLiteral("8");
        in.copyOriginals = copy;
        in.writePage = false;

        {
            const TestFiles::FileSizeLimit limit{rlim_t(sizeLimit)};
            QVERIFY(limit.isSet());
            f.run(in);
        }

        const QString path = f.dest() + Sep + failedFile;
        QCOMPARE(f.view.messageTexts(),
                 QStringList{QStringLiteral("ディスクの空き容量が不足しています。（%1）\r\nエラー番号は、61です。\r\nオブジェクトは、%2です。")
                                 .arg(path, source)});
        QVERIFY(f.view.focus.isEmpty());
        QVERIFY(!f.view.progressVisible);
        QStringList found;
        QDirIterator files(f.dest(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (files.hasNext())
            found << QDir(f.dest()).relativeFilePath(files.next());
        QCOMPARE(found, written);
    }

    // A copy that cannot be made fails its entry after the entry's thumbnail, as one step after
    // the other would; no later entry leaves anything behind, however many workers ran ahead.
    void unwritableCopyInTheMiddle()
    {
        Sources src;
        Fixture f;
        for (int i = 0; i < 6; ++i) {
            src.add(QStringLiteral("c%1.jpg").arg(i), QSize(64, 48));
            f.list.addEntry(QStringLiteral("c%1.jpg").arg(i), src.folder());
        }
        const QString image = f.dest() + Sep + QStringLiteral("image");
        QVERIFY(QDir().mkpath(image + Sep + QStringLiteral("c2.jpg")));
        ConversionRun run(f.list, f.pictures, f.view);
        run.setThreads(4);
        run.run(f.inputs(f.dest())).moveInto(f.pictures, f.destinationRoot);

        QCOMPARE(f.view.messages.size(), 1);
        QVERIFY2(f.view.messages[0].text.contains(image + Sep + QStringLiteral("c2.jpg")),
                 qPrintable(f.view.messages[0].text));
        const QDir::Filters all = QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot;
        QCOMPARE(QDir(image + Sep + QStringLiteral("Thumbnail")).entryList(all, QDir::Name),
                 (QStringList{QStringLiteral("sc0.jpeg"), QStringLiteral("sc1.jpeg"), QStringLiteral("sc2.jpeg")}));
        QCOMPARE(QDir(image).entryList(all, QDir::Name),
                 (QStringList{QStringLiteral("Thumbnail"), QStringLiteral("c0.jpg"), QStringLiteral("c1.jpg"),
                              QStringLiteral("c2.jpg")}));
        QVERIFY(QFileInfo(image + Sep + QStringLiteral("c2.jpg")).isDir());
    }

    // A thumbnail or copy that replaces an earlier one gets the new bytes and keeps the old
    // file's permissions, as a save in place would.
    void replacedFilesKeepTheirPermissions()
    {
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(64, 48));
        Fixture f;
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        const QString image = f.dest() + Sep + QStringLiteral("image") + Sep;
        QVERIFY(QDir().mkpath(image + QStringLiteral("Thumbnail")));
        const QFileDevice::Permissions owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        for (const QString &path : {image + QStringLiteral("Thumbnail") + Sep + QStringLiteral("sa.jpeg"),
                                    image + QStringLiteral("a.jpg")}) {
            writeFile(path, "old");
            QVERIFY(QFile::setPermissions(path, owner));
        }
        f.run(f.inputs(f.dest()));
        QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
        QCOMPARE(jpegSize(image + QStringLiteral("Thumbnail") + Sep + QStringLiteral("sa.jpeg")), QSize(200, 150));
        QCOMPARE(readFile(image + QStringLiteral("a.jpg")), readFile(src.folder() + QStringLiteral("a.jpg")));
        // Owner, group and others; the "user" bits only restate the owner's for the caller.
        const auto modes = [](const QString &path) { return QFile::permissions(path) & QFileDevice::Permissions(0x7077); };
        QCOMPARE(modes(image + QStringLiteral("Thumbnail") + Sep + QStringLiteral("sa.jpeg")), owner);
        QCOMPARE(modes(image + QStringLiteral("a.jpg")), owner);
    }

    // A source already lying in the destination's image folder is neither truncated nor replaced.
    void copyOntoItselfIsNoOp()
    {
        Fixture f;
        const QString imageFolder = f.dest() + Sep + QStringLiteral("image") + Sep;
        QVERIFY(QDir().mkpath(imageFolder));
        writeFile(imageFolder + QStringLiteral("a.jpg"), encodeJpeg(gradient(QSize(64, 48)), 64, 48, 90, false));
        const QByteArray before = readFile(imageFolder + QStringLiteral("a.jpg"));
        const QDateTime modified = QFileInfo(imageFolder + QStringLiteral("a.jpg")).lastModified();
        f.list.addEntry(QStringLiteral("a.jpg"), imageFolder);
        f.run(f.inputs(f.dest()));
        QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
        QCOMPARE(readFile(imageFolder + QStringLiteral("a.jpg")), before);
        QCOMPARE(QFileInfo(imageFolder + QStringLiteral("a.jpg")).lastModified(), modified);
    }

    // Two different pictures that would share a thumbnail (and a copy) are refused before
    // anything is written; one file listed twice, under any spelling of its path, is not.
    void nameClashes_data()
    {
        QTest::addColumn<QStringList>("listed"); // {a}, {b}: two source folders; {dest}: the destination
        QTest::addColumn<bool>("copies");
        QTest::addColumn<QStringList>("clashing"); // the sources the message names; empty: no clash
        const QStringList none;
        QTest::newRow("one name from two cameras") << QStringList{"{a}/IMG_0001.JPG", "{b}/IMG_0001.JPG"} << true
                                                   << QStringList{"{a}/IMG_0001.JPG", "{b}/IMG_0001.JPG"};
        QTest::newRow("a JPEG and a BMP of one base") << QStringList{"{a}/same.jpg", "{a}/same.bmp"} << false
                                                      << QStringList{"{a}/same.jpg", "{a}/same.bmp"};
        QTest::newRow("names that differ in case only") << QStringList{"{a}/Photo.jpg", "{b}/photo.JPG"} << true
                                                        << QStringList{"{a}/Photo.jpg", "{b}/photo.JPG"};
        QTest::newRow("the same file twice") << QStringList{"{a}/same.jpg", "{b}/x.jpg", "{a}/same.jpg"} << true << none;
        QTest::newRow("one file by two paths") << QStringList{"{a}/same.jpg", "{a}/./same.jpg", "{b}/link.jpg"}
                                               << true << none;
        QTest::newRow("the image folder's file, then a namesake copied over it")
            << QStringList{"{dest}/image/x.jpg", "{a}/x.jpg"} << true << QStringList{"{dest}/image/x.jpg", "{a}/x.jpg"};
        QTest::newRow("a namesake, then the image folder's file, nothing copied")
            << QStringList{"{a}/x.jpg", "{dest}/image/x.jpg"} << false << QStringList{"{a}/x.jpg", "{dest}/image/x.jpg"};
    }
    void nameClashes()
    {
        QFETCH(QStringList, listed);
        QFETCH(bool, copies);
        QFETCH(QStringList, clashing);
        Sources a;
        Sources b;
        Fixture f;
        f.withStyleSheet();
        const QString image = f.dest() + Sep + QStringLiteral("image");
        QVERIFY(QDir().mkpath(image));
        const auto expand = [&](QStringList paths) {
            return paths.replaceInStrings(QStringLiteral("{a}"), a.dir.path())
                .replaceInStrings(QStringLiteral("{b}"), b.dir.path())
                .replaceInStrings(QStringLiteral("{dest}"), f.dest())
                .replaceInStrings(QStringLiteral("/"), Sep);
        };
        QVERIFY(QFile::link(a.dir.path() + QStringLiteral("/same.jpg"), b.dir.path() + QStringLiteral("/link.jpg")));
        for (const QString &path : expand(listed)) {
            const QFileInfo file(path);
            if (!file.exists())
                writePicture(file.absoluteFilePath(), QSize(64, 48));
            f.list.addEntry(file.fileName(), file.path() + Sep);
        }
        const auto tree = [&] {
            QStringList out;
            for (QDirIterator it(f.dest(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                 QDirIterator::Subdirectories);
                 it.hasNext();)
                out << it.next() + QLatin1Char(' ') + QString::number(QFileInfo(it.filePath()).size());
            out.sort();
            return out;
        };
        const QStringList before = tree();
        RunRequest in = f.inputs(f.dest());
        in.copyOriginals = copies;
        f.run(in);

        if (clashing.isEmpty()) {
            QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
            return;
        }
        const QString thumbnail = image + Sep + QStringLiteral("Thumbnail") + Sep
            + QStringLiteral("s") + baseNameOf(QFileInfo(expand(clashing).first()).fileName()) + QStringLiteral(".jpeg");
        QString expected = Texts::NameClash + Texts::CRLF + Texts::CRLF + thumbnail + QStringLiteral("：");
        for (const QString &source : expand(clashing))
            expected += Texts::CRLF + QStringLiteral("　") + source;
        QCOMPARE(f.view.messageTexts(), QStringList{expected});
        QCOMPARE(f.view.messages[0].caption, Texts::CaptionError);
        QCOMPARE(f.view.focus, QList<FocusTarget>{FocusTarget::ImageList});
        QCOMPARE(tree(), before);
        QVERIFY(!f.view.progressVisible);
    }

    // The destination's file system type decides which names it holds.
    void nameRulesOverFileSystems_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("fault"); // empty: the name is held
        const QString kanji255 = QString(251, QChar(0x5199)) + QStringLiteral(".jpg");
        const QString kanji256 = QString(252, QChar(0x5199)) + QStringLiteral(".jpg");
        const QString bytes253 = QString(83, QChar(0x5199)) + QStringLiteral(".jpg");
        const QString bytes256 = QString(84, QChar(0x5199)) + QStringLiteral(".jpg");
        QTest::newRow("exfat, colon") << "exfat" << "12:30.jpg" << Texts::refusedCharacter("12:30.jpg", U':');
        QTest::newRow("vfat, question mark") << "vfat" << "why?.jpg" << Texts::refusedCharacter("why?.jpg", U'?');
        QTest::newRow("ntfs3, quote") << "ntfs3" << "say\"hi\".jpg" << Texts::refusedCharacter("say\"hi\".jpg", U'"');
        QTest::newRow("fuseblk, asterisk") << "fuseblk" << "a*b.jpg" << Texts::refusedCharacter("a*b.jpg", U'*');
        QTest::newRow("msdos, less than") << "msdos" << "a<b.jpg" << Texts::refusedCharacter("a<b.jpg", U'<');
        QTest::newRow("exfat, greater than") << "exfat" << "a>b.jpg" << Texts::refusedCharacter("a>b.jpg", U'>');
        QTest::newRow("exfat, bar") << "exfat" << "a|b.jpg" << Texts::refusedCharacter("a|b.jpg", U'|');
        QTest::newRow("exfat, backslash") << "exfat" << "a\\b.jpg" << Texts::refusedCharacter("a\\b.jpg", U'\\');
        QTest::newRow("exfat, a tab") << "exfat" << "a\tb.jpg" << Texts::refusedCharacter("a\tb.jpg", U'\t');
        QTest::newRow("vfat, a dot at the end") << "vfat" << "a.jpg." << Texts::endsWithDot("a.jpg.");
        QTest::newRow("exfat, a blank at the end") << "exfat" << "a.jpg " << Texts::endsWithBlank("a.jpg ");
        QTest::newRow("exfat, 255 units") << "exfat" << kanji255 << QString();
        QTest::newRow("exfat, 256 units") << "exfat" << kanji256 << Texts::nameTooLong(kanji256, 255, false);
        QTest::newRow("NTFS as Windows names it") << "NTFS" << "a:b.jpg" << Texts::refusedCharacter("a:b.jpg", U':');
        QTest::newRow("ext4, every one of those") << "ext4" << "a:b?c*<|>\"\\\t.jpg. " << QString();
        QTest::newRow("ext4, 253 bytes") << "ext4" << bytes253 << QString();
        QTest::newRow("ext4, 256 bytes") << "ext4" << bytes256 << Texts::nameTooLong(bytes256, 255, true);
        QTest::newRow("unknown type") << "" << "a:b.jpg" << QString();
    }
    void nameRulesOverFileSystems()
    {
        QFETCH(QString, type);
        QFETCH(QString, name);
        QFETCH(QString, fault);
        QCOMPARE(nameFault(name, nameRulesFor(type, 255)).value_or(QString()), fault);
    }

    // A destination yet to be made is judged by the file system it will be made on.
    void fileSystemOfAFolderYetToBeMade()
    {
        QTemporaryDir dir;
        const FileSystemInfo here = fileSystemOf(dir.path());
        const FileSystemInfo below = fileSystemOf(dir.path() + QStringLiteral("/a/b/c"));
        QVERIFY(!here.type.isEmpty());
        QVERIFY(here.longestNameBytes > 0);
        QCOMPARE(below.type, here.type);
        QCOMPARE(below.longestNameBytes, here.longestNameBytes);
    }

    // Many clashes: the first few named, then how many more.
    void manyNameClashesAreCut()
    {
        QList<NameClash> clashes;
        for (int i = 0; i < 13; ++i)
            clashes.append({QStringLiteral("/d/image/Thumbnail/s%1.jpeg").arg(i),
                            {QStringLiteral("/a/%1.jpg").arg(i), QStringLiteral("/b/%1.jpg").arg(i)}});
        const QString text = nameClashMessage(clashes);
        QVERIFY(text.contains(QStringLiteral("/b/9.jpg")));
        QVERIFY(!text.contains(QStringLiteral("/a/10.jpg")));
        QVERIFY(text.endsWith(Texts::CRLF + QStringLiteral("ほか3件")));
    }

    // An entry whose file an earlier entry writes (its copy or its thumbnail) is made from
    // what that entry wrote, however many workers run ahead.
    void readsWhatAnEarlierEntryWrote_data()
    {
        QTest::addColumn<int>("threads");
        QTest::addColumn<qint64>("budget");
        QTest::newRow("one worker") << 1 << Limits::DefaultMemoryBudget;
        QTest::newRow("eight workers") << 8 << Limits::DefaultMemoryBudget;
        QTest::newRow("eight workers, no room beyond one entry") << 8 << OneEntry;
    }
    void readsWhatAnEarlierEntryWrote()
    {
        QFETCH(int, threads);
        QFETCH(qint64, budget);
        Sources src;
        Fixture f;
        const QString image = f.dest() + Sep + QStringLiteral("image") + Sep;
        const QString thumbs = image + QStringLiteral("Thumbnail") + Sep;
        QVERIFY(QDir().mkpath(thumbs));
        // What lies in the destination from before: other shapes than the new pictures.
        writePicture(image + QStringLiteral("x.jpg"), QSize(100, 20));
        writePicture(thumbs + QStringLiteral("sy.jpeg"), QSize(50, 10));
        src.add(QStringLiteral("x.jpg"), QSize(64, 48));
        src.add(QStringLiteral("y.jpg"), QSize(64, 48));
        for (int i = 0; i < 6; ++i) {
            src.add(QStringLiteral("f%1.jpg").arg(i), QSize(64, 48));
            f.list.addEntry(QStringLiteral("f%1.jpg").arg(i), src.folder());
        }
        f.list.addEntry(QStringLiteral("x.jpg"), src.folder());
        f.list.addEntry(QStringLiteral("y.jpg"), src.folder());
        f.list.addEntry(QStringLiteral("x.jpg"), image);
        f.list.addEntry(QStringLiteral("sy.jpeg"), thumbs);
        for (int i = 0; i < 6; ++i) // the entries after those that wait go on meanwhile
            f.list.addEntry(QStringLiteral("f%1.jpg").arg(i), src.folder());
        ConversionRun run(f.list, f.pictures, f.view);
        run.setThreads(threads);
        run.setMemoryBudget(budgetFor(budget, f.list));
        run.run(f.inputs(f.dest())).moveInto(f.pictures, f.destinationRoot);

        QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
        QCOMPARE(readFile(image + QStringLiteral("x.jpg")), readFile(src.folder() + QStringLiteral("x.jpg")));
        QCOMPARE(jpegSize(thumbs + QStringLiteral("sx.jpeg")), QSize(200, 150));
        QCOMPARE(jpegSize(thumbs + QStringLiteral("ssy.jpeg")), QSize(200, 150));
        QCOMPARE(readFile(image + QStringLiteral("sy.jpeg")), readFile(thumbs + QStringLiteral("sy.jpeg")));
        const QByteArray page = readFile(f.dest() + Sep + QStringLiteral("sample.html"));
        QCOMPARE(page.count(" width=200 height=150 alt="), 16);
    }

    // A re-run over a page the user filled in carries the texts over, keeps the old page and
    // says so; a page it cannot read back is replaced and kept, and the message says why.
    void completionSaysWhatBecameOfTheOldPage()
    {
        Sources src;
        for (const char *name : {"a.jpg", "b.jpg", "c.jpg"})
            src.add(QString::fromLatin1(name), QSize(64, 48));
        Fixture f;
        f.withStyleSheet();
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        f.list.addEntry(QStringLiteral("b.jpg"), src.folder());
        const QString page = f.dest() + Sep + QStringLiteral("sample.html");
        f.run(f.inputs(f.dest()));
        f.run(f.inputs(f.dest())); // the same page again: nothing to keep
        QCOMPARE(f.view.messageTexts(), (QStringList{Texts::RunComplete, Texts::RunComplete}));

        QByteArray filled = readFile(page);
        filled.replace("ここにタイトルを記入", "夏の旅");
        filled.replace(filled.indexOf("ここにメッセージを記入"), 33, "朝の浜");
        writeFile(page, filled);
        f.list.addEntry(QStringLiteral("c.jpg"), src.folder());
        f.view.messages.clear();
        f.run(f.inputs(f.dest()));
        const QStringList kept = QDir(f.dest()).entryList({QStringLiteral("sample.html.*.bak")});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(readFile(f.dest() + Sep + kept.first()), filled);
        const QByteArray carried = readFile(page);
        QCOMPARE(carried.count("夏の旅"), 1);
        QVERIFY(carried.contains("朝の浜\r\n        <!--テキストここまで-->\r\n      </p>\r\n      <p class=graph>\r\n"
                                 "        <!--画像-->\r\n        <a href=image/b.jpg "));
        QCOMPARE(carried.count("ここにメッセージを記入"), 2);
        QCOMPARE(f.view.messageTexts(),
                 QStringList{Texts::RunComplete + Texts::CRLF + QStringLiteral("以前のページの書き込みを引き継ぎました：2か所")
                             + Texts::CRLF + QStringLiteral("以前のページは保存先に次の名前で残しました：") + Texts::CRLF
                             + kept.first()});
        QCOMPARE(f.view.messages[0].caption, Texts::CaptionMessage);

        QFile::remove(f.dest() + Sep + kept.first());
        writeFile(page, "my edits\r\n");
        f.view.messages.clear();
        f.run(f.inputs(f.dest()));
        const QStringList keptAgain = QDir(f.dest()).entryList({QStringLiteral("sample.html.*.bak")});
        QCOMPARE(keptAgain.size(), 1);
        QCOMPARE(readFile(f.dest() + Sep + keptAgain.first()), QByteArray("my edits\r\n"));
        QCOMPARE(f.view.messageTexts(),
                 QStringList{Texts::RunComplete + Texts::CRLF + QStringLiteral("以前のページの書き込みは引き継げませんでした：")
                             + Texts::CRLF + QStringLiteral("「ホームページ名ここから」の印が見つかりません。") + Texts::CRLF
                             + QStringLiteral("以前のページは保存先に次の名前で残しました：") + Texts::CRLF
                             + keptAgain.first()});
    }

    void zeroWidthIsRefusedClearly()
    {
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(64, 48));
        Fixture f;
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        QVERIFY(QDir().mkpath(f.dest()));
        RunRequest in = f.inputs(f.dest());
        in.widthText = QStringLiteral("0");
        f.run(in);
        QCOMPARE(f.view.messages.size(), 1);
        QVERIFY(f.view.messages[0].text.contains(QStringLiteral("エラー番号は、380です。")));
        QVERIFY(f.view.messages[0].text.contains(src.folder() + QStringLiteral("a.jpg")));
    }

    // On a thread of its own the run shows the same things in the same order as when the
    // caller waits for it, refusals, failures and the completion among them.
    void backgroundRunShowsWhatTheRunShows_data()
    {
        QTest::addColumn<int>("missing");
        QTest::addColumn<QString>("destination");
        QTest::newRow("completed") << -1 << QStringLiteral("out");
        QTest::newRow("a source missing in the middle") << 3 << QStringLiteral("out");
        QTest::newRow("refused: bad destination") << -1 << QStringLiteral("no/such/out");
    }
    void backgroundRunShowsWhatTheRunShows()
    {
        QFETCH(int, missing);
        QFETCH(QString, destination);
        Sources src;
        Fixture waited, background;
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i);
            if (i != missing)
                src.add(name, QSize(64, 48));
            waited.list.addEntry(name, src.folder());
            background.list.addEntry(name, src.folder());
        }
        waited.withStyleSheet();
        background.withStyleSheet();
        const QString dest = QDir::toNativeSeparators(destination);
        const RunResult expected = ConversionRun(waited.list, waited.pictures, waited.view).run(waited.inputs(waited.dest(dest)));

        BackgroundRun run(background.list, background.pictures, background.view);
        QSignalSpy finished(&run, &BackgroundRun::finished);
        run.start(background.inputs(background.dest(dest)));
        QVERIFY(finished.wait(120000));
        const RunResult result = run.takeResult();
        QCOMPARE(background.view.events, waited.view.events);
        QCOMPARE(background.view.focus, waited.view.focus);
        QVERIFY(result.outcome == expected.outcome);
        QCOMPARE(result.pictures.source.innerSize(), expected.pictures.source.innerSize());
        QCOMPARE(result.destinationRoot.isEmpty(), expected.destinationRoot.isEmpty());
    }

    // Gone before the run could show its first message (the window closed): nothing is shown
    // and the run ends instead of waiting for a box that never closes.
    void backgroundRunEndsWithoutItsView()
    {
        Fixture f; // nothing in the list: the run's first act is a message
        {
            BackgroundRun run(f.list, f.pictures, f.view);
            run.start(f.inputs(f.dest()));
        }
        QCoreApplication::processEvents();
        QVERIFY(f.view.events.isEmpty());
    }

    // While a message's box is open the run does nothing more: what follows waits for the
    // user. Here the note that the new destination has no style sheet, before any folder in it.
    void backgroundRunWaitsWhileTheBoxIsOpen()
    {
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(64, 48));
        Fixture f;
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        OpenBoxView view;
        view.watched = f.dest() + Sep + QStringLiteral("image");
        BackgroundRun run(f.list, f.pictures, view);
        QSignalSpy finished(&run, &BackgroundRun::finished);
        run.start(f.inputs(f.dest()));
        QVERIFY(finished.wait(120000));
        QCOMPARE(view.messageTexts(), (QStringList{Texts::NoStyleSheet, Texts::RunComplete}));
        QVERIFY(!view.wentOn);
        QVERIFY(QFileInfo::exists(f.dest() + Sep + QStringLiteral("image/Thumbnail/sa.jpeg")));
    }
};

QTEST_MAIN(TestRun)
#include "test_run.moc"
