/*
 * Checks at three levels that GPS data is found in a JPEG and blanked out of its published copy.
 * At the byte level, built photos go through JpegLocation's scan and withoutLocation. Above that,
 * LocationRun sends files through a ConversionRun whose view gives a location answer fixed
 * beforehand. At the top, the main window and the modal question box are driven by clicks and
 * keys. libexif and Qt's JPEG decoder judge independently what a copy still holds, and the runs
 * are also checked for leaving the source files byte for byte as they were.
 */
#include "core/ConversionRun.h"
#include "core/jpeg/JpegLocation.h"
#include "tests/LocationFixtures.h"
#include "tests/RecordingView.h"
#include "tests/TestMain.h"
#include "tests/WindowFixture.h"
#include "ui/MessageBoxes.h"

#include <libexif/exif-data.h>

#include <QtTest>
#include <QtWidgets>

// Copies published beside the page carry no position the user did not choose to publish: the
// run asks once, the copy loses the GPS data and nothing else, the source stays as it was.
namespace {

using namespace LocationFixtures;

// Every tag of an EXIF IFD, as libexif reads it: its tag, format, count and value bytes.
QStringList tagsOf(const QByteArray &jpeg, ExifIfd ifd)
{
    // exif_data_new sets up a content object for each IFD, so an IFD the photo lacks comes back as
    // an empty list, not as a null pointer. The GPS check in layouts relies on that.
    ExifData *data = exif_data_new();
    // As the bytes are: no tags added, none dropped.
    exif_data_unset_option(data, EXIF_DATA_OPTION_IGNORE_UNKNOWN_TAGS);
    exif_data_unset_option(data, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(data, reinterpret_cast<const unsigned char *>(jpeg.constData()), unsigned(jpeg.size()));
    QStringList tags;
    ExifContent *content = data->ifd[ifd];
    for (unsigned i = 0; i < content->count; ++i) {
        const ExifEntry *e = content->entries[i];
        // The tag is four hex digits, the format and count are decimal, the value is raw hex. A
        // little-endian SHORT of 1 under tag 0x0112 becomes "0112/3/1/0100", so a change in any of
        // the four parts shows up in a comparison.
        tags << QStringLiteral("%1/%2/%3/%4")
                    .arg(e->tag, 4, 16, QLatin1Char('0'))
                    .arg(e->format)
                    .arg(e->components)
                    .arg(QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(e->data), int(e->size)).toHex()));
    }
    // Frees the entries with the data. The strings in tags are copies by now, so they outlive it.
    exif_data_unref(data);
    return tags;
}

// Brings both sides of a comparison to one pixel format. Bytes that do not decode give a null
// image, and two null images compare equal.
QImage pixels(const QByteArray &jpeg)
{
    return QImage::fromData(jpeg, "JPEG").convertToFormat(QImage::Format_RGB32);
}

// A run over the photos of folder, copies on, answered as given.
struct LocationRun {
    // The view must stay declared before files, which is constructed from its events list. Members
    // are initialised in the order of their declaration.
    RecordingView view;
    FakeDestinationFiles files{view.events};
    ImageList list;
    RunResult::Outcome outcome = RunResult::Outcome::Refused;

    void run(const QStringList &paths, const QString &destination, LocationAnswer answer, bool copies = true)
    {
        // Fills the list through the same addition object as a batch of files: one add for each
        // path, split into name and folder with its trailing separator, then finish before the run
        // starts.
        ImageListAddition addition(list);
        for (const QString &path : paths)
            addition.add(QFileInfo(path).fileName(), QFileInfo(path).absolutePath() + Sep);
        addition.finish(view);
        // Set before the run, because the view has to have its answer ready when the question
        // comes in the middle of it.
        view.locationAnswer = answer;
        RunRequest request;
        // Width and quality go in as text, the form in which the window's edit boxes hold them.
        request.widthText = QStringLiteral("50");
        request.qualityText = QStringLiteral("50");
        request.destinationText = destination;
        request.copyOriginals = copies;
        PictureSet pictures;
        pictures.preview = PictureSurface(QSize(4, 4), QSize(4, 4));
        outcome = ConversionRun(list, pictures, view, files).run(request).outcome;
    }
};

} // namespace

class TestLocation : public QObject {
    Q_OBJECT
private slots:
    void layouts_data()
    {
        QTest::addColumn<QByteArray>("segments");
        QTest::addColumn<bool>("holds");
        // The first argument of exifSegment chooses the big-endian header, the second adds the GPS
        // IFD. The rows cross byte order with the place of the position: EXIF, XMP or both.
        QTest::newRow("GPS IFD in IFD 0") << exifSegment(false, true) << true;
        QTest::newRow("big-endian TIFF header") << exifSegment(true, true) << true;
        QTest::newRow("GPS in XMP") << exifSegment(false, false) + xmpSegment(true) << true;
        QTest::newRow("both") << exifSegment(true, true) + xmpSegment(true) << true;
        QTest::newRow("none") << exifSegment(false, false) + xmpSegment(false) << false;
        // Drones write their position in properties of their own, named "Gps…".
        QTest::newRow("GPS in a maker's own XMP properties")
            << exifSegment(false, false)
                   + app1(QByteArray("http://ns.adobe.com/xap/1.0/\0", 29)
                          + "<x:xmpmeta><rdf:RDF><rdf:Description drone:GpsLatitude=\"35,39.4908\" "
                            "drone:GpsLongitude=\"+139.44\" xmp:CreatorTool=\"Phone 12\"/></rdf:RDF></x:xmpmeta>")
            << true;
        // The foreign APP1 comes first, so the scan has to get past it to reach the EXIF segment
        // and still report nothing.
        QTest::newRow("APP1 that is not EXIF") << otherApp1() + exifSegment(true, false) << false;
    }

    // The copy has no position, every other tag and XMP property and every pixel as they were.
    void layouts()
    {
        QFETCH(QByteArray, segments);
        QFETCH(bool, holds);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QByteArray original = photo(segments);
        const QString source = temp.filePath(QStringLiteral("IMG_0001.jpg"));
        writeFile(source, original);
        // The same verdict is asked of the bytes in memory and of the file on disk, so the two
        // entry points cannot drift apart.
        QCOMPARE(JpegLocation::scan(original) == JpegLocation::Scan::Found, holds);
        QCOMPARE(JpegLocation::fileCarriesLocation(source), holds);

        LocationRun run;
        run.run({source}, temp.filePath(QStringLiteral("out")), LocationAnswer::CopyWithout);
        QCOMPARE(run.outcome, RunResult::Outcome::Completed);
        // locationAsked gets an entry for a question, holding the number of photos with a
        // position. {1} therefore means asked once about one photo, and an empty list means not
        // asked.
        QCOMPARE(run.view.locationAsked, holds ? QList<int>{1} : QList<int>{});
        QCOMPARE(readFile(source), original);
        const QByteArray copy = readFile(temp.filePath(QStringLiteral("out/image/IMG_0001.jpg")));
        // With nothing to remove, the copy must be identical to the byte, and the tag checks below
        // have nothing more to add.
        if (!holds) {
            QCOMPARE(copy, original);
            return;
        }
        // Blanking overwrites in place. An equal length keeps the EXIF offsets valid and lets a
        // position found in the original be used in the copy as well.
        QCOMPARE(copy.size(), original.size());
        QCOMPARE(JpegLocation::scan(copy), JpegLocation::Scan::NotFound);
        // Looks only in front of the scan marker FF DA, since compressed picture data could
        // contain these letters by chance. Lower-casing catches both "exif:GPS…" and "drone:Gps…".
        QVERIFY(!copy.left(original.indexOf("\xFF\xDA")).toLower().contains(":gps"));
        QVERIFY(!copy.contains("35,39"));
        QCOMPARE(tagsOf(copy, EXIF_IFD_GPS), QStringList());
        // The original must have tags in each of these IFDs. Otherwise the comparison could pass
        // by setting one empty list against another.
        for (const ExifIfd ifd : {EXIF_IFD_0, EXIF_IFD_EXIF, EXIF_IFD_1}) {
            QVERIFY(!tagsOf(original, ifd).isEmpty());
            QCOMPARE(tagsOf(copy, ifd), tagsOf(original, ifd));
        }
        // Compares presence on both sides instead of demanding it, because the rows differ in
        // which of these properties they carry.
        for (const QByteArray &kept : {QByteArray("xmp:CreatorTool=\"Phone 12\""), QByteArray("<xmp:Rating>3</xmp:Rating>")})
            QCOMPARE(copy.contains(kept), original.contains(kept));
        const qsizetype scan = original.indexOf("\xFF\xDA");
        QCOMPARE(copy.mid(scan), original.mid(scan));
        // Must hold before the pixel comparison means anything: two pictures that failed to decode
        // would count as equal.
        QVERIFY(!pixels(copy).isNull());
        QCOMPARE(pixels(copy), pixels(original));
    }

    // Broken or cut segments: stripping keeps the length, and what comes back holds nothing.
    void hostileSegments_data()
    {
        QTest::addColumn<QByteArray>("segments");
        const QByteArray exif = exifSegment(false, true);
        QByteArray gpsOutside = exif;
        // The GPS IFD's offset, the last entry of IFD 0, pointed past the segment.
        const qsizetype gpsEntry = 10 + 8 + 2 + 5 * 12;
        // The 10 bytes of marker, length and "Exif" header, 8 of TIFF header, 2 of entry count and
        // five entries of 12 put the sixth entry at 80. Its value field starts 8 bytes in, at 88.
        // Read little-endian, the new bytes make the offset 65520.
        gpsOutside.replace(gpsEntry + 8, 4, QByteArray("\xF0\xFF\x00\x00", 4));
        QTest::newRow("GPS IFD past the segment") << gpsOutside;
        QByteArray manyEntries = exif;
        // The entry count follows the 10 and 8 header bytes, at 18. It becomes 65535, which at 12
        // bytes an entry would need 786420 bytes, far more than a JPEG segment can hold.
        manyEntries.replace(10 + 8, 2, QByteArray("\xFF\xFF", 2));
        QTest::newRow("IFD 0 count past the segment") << manyEntries;
        QTest::newRow("XMP attribute without its quote") << app1(QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + " exif:GPSLatitude=\"35");
        QTest::newRow("XMP element without its end") << app1(QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + "<exif:GPSLatitude>35");
        // Once the property after it is blanked, a word of the text is followed by an '='.
        QTest::newRow("XMP word that the blanking makes an attribute")
            << app1(QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) + " exif:GPSNote exif:GPSVersionID='2.2'=\"35");
    }

    // Calls the stripping directly, without a run. In the last row, blanking
    // exif:GPSVersionID='2.2' leaves exif:GPSNote, spaces and then ="35, which reads as a new GPS
    // attribute, so the second scan must still find nothing. The closing loop feeds scan cuts of
    // 2, 9, 16 and so on bytes and passes when the calls return.
    void hostileSegments()
    {
        QFETCH(QByteArray, segments);
        const QByteArray original = photo(segments);
        const QByteArray stripped = JpegLocation::withoutLocation(original);
        QCOMPARE(stripped.size(), original.size());
        QCOMPARE(JpegLocation::scan(stripped), JpegLocation::Scan::NotFound);
        QCOMPARE(pixels(stripped), pixels(original));
        // Cut anywhere before its scan, the stream asks for more or finds what it has.
        for (qsizetype at = 2; at < original.indexOf("\xFF\xDA"); at += 7)
            JpegLocation::scan(original.left(at));
    }

    // The run's three answers, and no question without copies.
    void answers_data()
    {
        // The enum travels through the table as an int and is cast back where it is used.
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("copies");
        QTest::addColumn<QString>("expected"); // the copy's state: "without", "as is", "none"
        QTest::newRow("copy without") << int(LocationAnswer::CopyWithout) << true << QStringLiteral("without");
        QTest::newRow("copy as they are") << int(LocationAnswer::CopyAsTheyAre) << true << QStringLiteral("as is");
        QTest::newRow("cancel") << int(LocationAnswer::Cancel) << true << QStringLiteral("none");
        // The answer held ready is Cancel on purpose: a run that asked in spite of copies being
        // off would be refused, and the test would see it.
        QTest::newRow("no copies, no question") << int(LocationAnswer::Cancel) << false << QStringLiteral("none");
    }

    // One of the three photos has a position, so the question must name 1, not 3. The other two
    // are a JPEG without a position and a bitmap.
    void answers()
    {
        QFETCH(int, answer);
        QFETCH(bool, copies);
        QFETCH(QString, expected);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QByteArray located = photo(exifSegment(false, true) + xmpSegment(true));
        writeFile(temp.filePath(QStringLiteral("a.jpg")), located);
        writePicture(temp.filePath(QStringLiteral("b.jpg")), QSize(40, 30));
        TestFiles::writePicture(temp.filePath(QStringLiteral("c.bmp")), QSize(40, 30));
        const QString out = temp.filePath(QStringLiteral("out"));
        LocationRun run;
        run.run({temp.filePath(QStringLiteral("a.jpg")), temp.filePath(QStringLiteral("b.jpg")),
                 temp.filePath(QStringLiteral("c.bmp"))},
                out, LocationAnswer(answer), copies);
        QCOMPARE(run.view.locationAsked, copies ? QList<int>{1} : QList<int>{});
        // "none" covers two cases: a cancelled run, and a run without copies that still completes.
        // Only the first leaves no output folder.
        const bool cancelled = copies && expected == QStringLiteral("none");
        QCOMPARE(run.outcome, cancelled ? RunResult::Outcome::Refused : RunResult::Outcome::Completed);
        // Cancelled before anything is written.
        QCOMPARE(QFileInfo::exists(out), !cancelled);
        QCOMPARE(readFile(temp.filePath(QStringLiteral("a.jpg"))), located);
        const QString copy = out + QStringLiteral("/image/a.jpg");
        QCOMPARE(QFileInfo::exists(copy), expected != QStringLiteral("none"));
        if (expected == QStringLiteral("as is"))
            QCOMPARE(readFile(copy), located);
        if (expected == QStringLiteral("without"))
            QCOMPARE(JpegLocation::scan(readFile(copy)), JpegLocation::Scan::NotFound);
        if (QFileInfo::exists(copy)) // the other photos as they are
            QCOMPARE(readFile(out + QStringLiteral("/image/b.jpg")), readFile(temp.filePath(QStringLiteral("b.jpg"))));
    }

    // The window asks through its own box, and the run follows the answer.
    void windowAsks_data() { answers_data(); }

    void windowAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, copies);
        QFETCH(QString, expected);
        Window w;
        const QString photos = w.vol() + Sep + QStringLiteral("photos");
        w.open();
        const QByteArray located = photo(exifSegment(true, true));
        writeFile(photos + Sep + QStringLiteral("a.jpg"), located);
        w.drop({fileUrl(photos + Sep + QStringLiteral("a.jpg"))});
        // The answer has to be in place before the click on Command2, since the question comes up
        // during the run it starts.
        w.boxes.locationAnswer = LocationAnswer(answer);
        w.get<QCheckBox>(QStringLiteral("Check1"))->setChecked(copies);
        const QString out = w.work.path() + Sep + QStringLiteral("out");
        w.get<QLineEdit>(QStringLiteral("Text2"))->setText(out);
        w.get<QPushButton>(QStringLiteral("Command2"))->click();
        w.waitForRun();
        QCOMPARE(w.boxes.locationAsked, copies ? QList<int>{1} : QList<int>{});
        const QString copy = out + QStringLiteral("/image/a.jpg");
        QCOMPARE(QFileInfo::exists(copy), expected != QStringLiteral("none"));
        QCOMPARE(QFileInfo::exists(out), !(copies && expected == QStringLiteral("none")));
        // With one photo, equality with the source tells the two copying answers apart: "as is"
        // must match it, "without" must differ from it.
        if (QFileInfo::exists(copy))
            QCOMPARE(readFile(copy) == located, expected == QStringLiteral("as is"));
        // Cancelled, the run says nothing more; run, it completes.
        QCOMPARE(w.boxes.texts().contains(QStringLiteral("変換処理が完了しました。")), QFileInfo::exists(out));
    }

    // The real box: its text names the count, each button gives its answer, Escape cancels.
    void questionBox_data()
    {
        QTest::addColumn<QString>("button"); // empty: Escape
        QTest::addColumn<int>("answer");
        QTest::newRow("without") << Texts::CopyWithoutLocation << int(LocationAnswer::CopyWithout);
        QTest::newRow("as they are") << Texts::CopyAsTheyAre << int(LocationAnswer::CopyAsTheyAre);
        QTest::newRow("cancel") << Texts::CancelRun << int(LocationAnswer::Cancel);
        QTest::newRow("escape") << QString() << int(LocationAnswer::Cancel);
    }

    void questionBox()
    {
        QFETCH(QString, button);
        QFETCH(int, answer);
        QWidget parent;
        parent.show();
        QString text;
        QString caption;
        QString defaultButton; // its text: the box and its buttons are gone once it returns
        // askAboutLocation blocks until the box closes, so the timer is set first and fires inside
        // the box's own event loop. If no message box is up, the captured strings stay empty and
        // the comparisons below fail.
        QTimer::singleShot(0, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            text = box->text();
            caption = box->windowTitle();
            if (box->defaultButton())
                defaultButton = box->defaultButton()->text();
            // An empty button name stands for the keyboard route. For the others the button is
            // found by its caption, so a wrong caption leaves the box open.
            if (button.isEmpty()) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            for (QAbstractButton *b : box->buttons())
                if (b->text() == button)
                    b->click();
        });
        ModalMessageBoxes boxes;
        // The 2 handed over must come back in the text as "2件".
        QCOMPARE(int(boxes.askAboutLocation(&parent, 2)), answer);
        QCOMPARE(caption, Texts::CaptionLocation);
        QVERIFY2(text.startsWith(QStringLiteral("2件の画像に、撮影した場所の位置情報（GPS）が含まれています。")), qPrintable(text));
        // The default button is the one Enter presses, so a hasty Enter publishes no position.
        QCOMPARE(defaultButton, Texts::CopyWithoutLocation);
    }
};

TW_TEST_MAIN(TestLocation)
#include "test_location.moc"
