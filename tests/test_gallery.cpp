/*
 * Exercises the gallery page generator from its smallest piece up to whole runs on disk. Number
 * formatting and single link lines are checked in memory against literal text, then
 * writeGalleryPage runs in temporary folders and the resulting bytes, backups and outcome fields
 * are compared. A backup's place is found by building a PageHistory from the same history folder
 * and destination, so both must be given alike in the write and in the check. Qt Test runs the
 * private slots and feeds each one the rows of the slot that has its name plus _data.
 */
#include "core/Failure.h"
#include "core/FileOps.h"
#include "core/GalleryPage.h"
#include "core/Limits.h"
#include "core/Messages.h"
#include "core/PageHistory.h"
#include "platform/NativeNames.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"

#include <QtTest>

#include <algorithm>
#include <filesystem>

using TestFiles::readFile;

// The expected texts are spelled out as literals, so a deliberate change to the page template, the
// backup names or the number of kept backups has to be repeated here by hand.
class TestGallery : public QObject {
    Q_OBJECT

    static constexpr int HeadLineCount = 27;
    // An entry takes seven lines and its link is the third of them. Entry 1 is therefore found at
    // 27 + 7 * 1 + 2 = 36, counting from 0. A line added to the head or to an entry shifts this
    // index for the tests that use it.
    static QString linkLine(const QStringList &lines, int entry) { return lines.at(HeadLineCount + 7 * entry + 2); }

private slots:
    // Doubles are expected with at most 15 significant digits, trailing zeros dropped, and in
    // plain decimals at any magnitude listed here.
    void numbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        // The 17th digit is lost when rounding to 15, which leaves 200 without a decimal point.
        QTest::newRow("just above 200") << 200.00000000000003 << "200";
        QTest::newRow("thirds") << 133.33333333333334 << "133.333333333333";
        // Rounding may also carry upward through all the nines: 99.99999999999997 becomes 100.
        QTest::newRow("just below 100") << 99.99999999999997 << "100";
        // Fifteen digits give 300.300300300300, and the two zeros at the end are then dropped.
        QTest::newRow("repeating") << 300.3003003003003 << "300.3003003003";
        QTest::newRow("zero") << 0.0 << "0";
        // Leading zeros do not count as significant: the 15 digits start at the 2, after four
        // zeros behind the point.
        QTest::newRow("tiny: no exponent") << 2.857142857142857e-05 << "0.0000285714285714286";
        QTest::newRow("tiny, rounded up to fewer digits") << 9.9999999999999999e-08 << "0.0000001";
        QTest::newRow("huge: no exponent") << 1.5e15 << "1500000000000000";
        // The first 15 digits round to 123456789012346, and three zeros fill the places up to the
        // decimal point, so the size of the number is kept while its last digits are not.
        QTest::newRow("huge, 15 digits then zeros") << 123456789012345678.0 << "123456789012346000";
    }
    void numbers()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(pageNumberText(value), text);
    }

    // A float argument gets seven significant digits instead of 15. Turning the argument into a
    // double before the call would select the longer form and change the text.
    void singlePrecisionNumbers()
    {
        QCOMPARE(pageNumberText(1024.0f), QStringLiteral("1024"));
        QCOMPARE(pageNumberText(float(2.0 / 3.0)), QStringLiteral("0.6666667"));
        // Eight digits are one too many for a float: 12345678 rounds to 1234568 and a zero fills
        // the last place.
        QCOMPARE(pageNumberText(12345678.0f), QStringLiteral("12345680"));
        QCOMPARE(pageNumberText(1e-5f), QStringLiteral("0.00001"));
    }

    // Sizes computed in the page's own order of operations, from each image's own size.
    void sizes_data()
    {
        // Each row gives the image's own size, whether that size is kept, the wanted width as
        // text, and the end of the link line from the width attribute on. Kept-size rows leave the
        // width blank because the expected numbers come from the source size.
        QTest::addColumn<QSize>("source");
        QTest::addColumn<bool>("keepSize");
        QTest::addColumn<QString>("width");
        QTest::addColumn<QString>("ending");
        QTest::newRow("kept size") << QSize(1024, 768) << true << "" << " width=1024 height=768 alt=画像 loading=lazy decoding=async></a>";
        // The height follows the image's proportions: 2000 * 200 / 3000 = 133.333..., cut to 15
        // digits.
        QTest::newRow("3000x2000 at 200") << QSize(3000, 2000) << false << "200"
                                          << " width=200 height=133.333333333333 alt=画像 loading=lazy decoding=async></a>";
        QTest::newRow("300x200 at 100") << QSize(300, 200) << false << "100"
                                        << " width=100 height=66.6666666666667 alt=画像 loading=lazy decoding=async></a>";
        // A portrait image gets a height larger than the width, since the width alone is set: 500
        // * 200 / 333 = 300.3003003003.
        QTest::newRow("333x500 at 200") << QSize(333, 500) << false << "200"
                                        << " width=200 height=300.3003003003 alt=画像 loading=lazy decoding=async></a>";
        // A width of 0 is written as it is and gives a height of 0, with no error raised.
        QTest::newRow("width 0") << QSize(640, 480) << false << "0" << " width=0 height=0 alt=画像 loading=lazy decoding=async></a>";
        // The extremes the sizes allow: plain decimals whatever the magnitude.
        QTest::newRow("width 1 on 70000 x 2") << QSize(70000, 2) << false << "1"
                                              << " width=1 height=0.0000285714285714286 alt=画像 loading=lazy decoding=async></a>";
        QTest::newRow("width 1 on 65500 x 1") << QSize(65500, 1) << false << "1"
                                              << " width=1 height=0.0000152671755725191 alt=画像 loading=lazy decoding=async></a>";
        // The largest product in the table, 65500 * 65500 = 4290250000, is beyond a 32-bit
        // integer, so the height cannot be worked out in int.
        QTest::newRow("widest on 1 x 65500") << QSize(1, 65500) << false << "65500"
                                             << " width=65500 height=4290250000 alt=画像 loading=lazy decoding=async></a>";
        QTest::newRow("width 1 on 3 x 65500") << QSize(3, 65500) << false << "1"
                                              << " width=1 height=21833.3333333333 alt=画像 loading=lazy decoding=async></a>";
        QTest::newRow("kept size, 65500 x 1") << QSize(65500, 1) << true << "" << " width=65500 height=1 alt=画像 loading=lazy decoding=async></a>";
        // Kept sizes show the seven digits of single precision: 123456789 is written as 123456800.
        // Computed sizes show up to 15, as the rows above do.
        QTest::newRow("kept size, huge header") << QSize(123456789, 1) << true << ""
                                                << " width=123456800 height=1 alt=画像 loading=lazy decoding=async></a>";
    }
    void sizes()
    {
        QFETCH(QSize, source);
        QFETCH(bool, keepSize);
        QFETCH(QString, width);
        QFETCH(QString, ending);
        const QStringList lines
            = galleryPageLines({{QStringLiteral("a.jpg"), source}}, ThumbnailWidth{keepSize, width.toDouble()});
        // Only the end of the line is compared, which leaves the file name part to the links test.
        // The whole line is printed on a failure.
        QVERIFY2(linkLine(lines, 0).endsWith(ending), qPrintable(linkLine(lines, 0)));
    }

    // Two shapes in one list show that the height is worked out for each entry: 300 * 200 / 400 =
    // 150 for the first and 400 * 200 / 300 = 266.666666666667 for the second.
    void eachEntryCarriesItsOwnShape()
    {
        const QStringList lines = galleryPageLines(
            {{QStringLiteral("wide.jpg"), QSize(400, 300)}, {QStringLiteral("tall.jpg"), QSize(300, 400)}},
            ThumbnailWidth{.pixels = 200});
        QVERIFY(linkLine(lines, 0).endsWith(QStringLiteral(" width=200 height=150 alt=画像 loading=lazy decoding=async></a>")));
        QVERIFY(linkLine(lines, 1).contains(QStringLiteral(" width=200 height=266.666666666667 ")));
    }

    // Every row expects the whole link line for a 400 x 300 image at width 200. The href keeps the
    // file's own name and extension, while the thumbnail name has an s in front and .jpeg in place
    // of the extension, whatever the letter case of the original.
    void links_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("line");
        QTest::newRow("plain") << "Photo01.JPG"
                               << "        <a href=image/Photo01.JPG target=_blank><img "
                                  "src=image/Thumbnail/sPhoto01.jpeg width=200 height=150 alt=画像 loading=lazy decoding=async></a>";
        QTest::newRow("bmp") << "sunset.bmp"
                             << "        <a href=image/sunset.bmp target=_blank><img "
                                "src=image/Thumbnail/ssunset.jpeg width=200 height=150 alt=画像 loading=lazy decoding=async></a>";
        // The page writes its attributes without quotes, so a blank or a > inside a name would end
        // the value early. Both have to be percent-encoded, in the href and in the src alike.
        QTest::newRow("blank and markup") << "my <b> pic.jpg"
                                          << "        <a href=image/my%20%3Cb%3E%20pic.jpg target=_blank><img "
                                             "src=image/Thumbnail/smy%20%3Cb%3E%20pic.jpeg width=200 height=150 "
                                             "alt=画像 loading=lazy decoding=async></a>";
        // The percent sign is encoded as well. Left alone, a name that already contains something
        // like %20 would be decoded to a different file name.
        QTest::newRow("attribute breakers") << "a\"'=`&#%?.jpg"
                                            << "        <a href=image/a%22%27%3D%60%26%23%25%3F.jpg target=_blank><img "
                                               "src=image/Thumbnail/sa%22%27%3D%60%26%23%25%3F.jpeg width=200 "
                                               "height=150 alt=画像 loading=lazy decoding=async></a>";
        QTest::newRow("what servers read as a blank or a path's end") << "1+1;v2.jpg"
                                       << "        <a href=image/1%2B1%3Bv2.jpg target=_blank><img "
                                          "src=image/Thumbnail/s1%2B1%3Bv2.jpeg width=200 height=150 alt=画像 loading=lazy decoding=async></a>";
        // Browsers treat a backslash in a web address as a slash, so it must appear as %5C to stay
        // part of the name.
        QTest::newRow("backslash") << "back\\slash.jpg"
                                   << "        <a href=image/back%5Cslash.jpg target=_blank><img "
                                      "src=image/Thumbnail/sback%5Cslash.jpeg width=200 height=150 alt=画像 loading=lazy decoding=async></a>";
        // Characters outside ASCII are written as they are, which relies on the page being UTF-8
        // and saying so in its head.
        QTest::newRow("Japanese stays") << "夏.jpg"
                                        << "        <a href=image/夏.jpg target=_blank><img "
                                           "src=image/Thumbnail/s夏.jpeg width=200 height=150 alt=画像 loading=lazy decoding=async></a>";
        // An unquoted value ends at ASCII white space only, so the full-width blank can stay
        // unencoded.
        QTest::newRow("accents, full-width blank, emoji stay")
            << "café　🌸.jpg"
            << "        <a href=image/café　🌸.jpg target=_blank><img src=image/Thumbnail/scafé　🌸.jpeg width=200 "
               "height=150 alt=画像 loading=lazy decoding=async></a>";
    }
    void links()
    {
        QFETCH(QString, name);
        QFETCH(QString, line);
        const QStringList lines = galleryPageLines({{name, QSize(400, 300)}}, ThumbnailWidth{.pixels = 200});
        QCOMPARE(linkLine(lines, 0), line);
    }

    // Checks the file as bytes, not as text, because line ends and a byte order mark would be
    // hidden by a text read.
    void pageBytesForThreeEntries()
    {
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        const QList<GalleryItem> items{{QStringLiteral("a.jpg"), QSize(640, 480)},
                                       {QStringLiteral("b.bmp"), QSize(640, 480)},
                                       {QStringLiteral("c.jpeg"), QSize(640, 480)}};
        // The destination has no page yet, so there is nothing to back up and the history folder
        // must not even be created.
        writeGalleryPage(root, items, ThumbnailWidth{.pixels = 200}, dir.filePath(QStringLiteral("history")));
        // Nothing of the user's to keep: nothing is written outside the destination.
        QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("history"))));
        QFile file(root + QStringLiteral("sample.html"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.endsWith("</html>\r\n"));
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        const QList<QByteArray> lines = bytes.split('\n');
        // The 65 lines are 27 of head, 3 * 7 = 21 of entries and 17 of closing part.
        QCOMPARE(lines.size(), 65 + 1); // the split leaves an empty piece after the last line end
        // Splitting at the line feed leaves the carriage return on each piece, which is why the
        // literals below end in \r. A bare line feed anywhere would show up here.
        for (int i = 0; i < 65; ++i)
            QVERIFY2(lines[i].endsWith('\r'), lines[i].constData());
        QCOMPARE(lines[0], QByteArray("<html lang=ja>\r"));
        QCOMPARE(lines[2], QByteArray("  <meta charset=utf-8>\r"));
        QCOMPARE(lines[3], QByteArray("  <meta name=viewport content=\"width=device-width, initial-scale=1\">\r"));
        QCOMPARE(lines[5], QByteArray("  <title>Pseudo Frame Test</title>\r"));
        // Browsers take the declaration only before the first byte it is needed for.
        const qsizetype firstNonAscii = std::find_if(bytes.begin(), bytes.end(), [](char c) { return uchar(c) >= 0x80; })
                                        - bytes.begin();
        QVERIFY(bytes.left(firstNonAscii).contains("<meta charset=utf-8>"));
        QCOMPARE(lines[HeadLineCount], QByteArray("      <p class=graph>\r"));
        QCOMPARE(lines[HeadLineCount + 7 + 2],
                 QByteArray("        <a href=image/b.bmp target=_blank><img src=image/Thumbnail/sb.jpeg width=200 "
                            "height=150 alt=画像 loading=lazy decoding=async></a>\r"));
        // Counted from the end of the entries: 27 + 21 + 5 = 53. The blank before the line end
        // belongs to the expected text.
        QCOMPARE(lines[HeadLineCount + 21 + 5],
                 QByteArray("      Copyright (C) 2000-2004 XXXXXXXXXXXXXXX. All Rights Reserved. \r"));
        QCOMPARE(lines[64], QByteArray("</html>\r"));
    }

    // The page is edited by hand: a different existing page is kept in the history outside the
    // destination, once; the page the program wrote itself is not.
    void existingPageIsKept()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("trip")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(root));
        const QString history = dir.filePath(QStringLiteral("history"));
        // The folder is asked for before the first write. Its name starts with the destination's
        // own folder name, followed by a dash and a further part.
        const QString folder = PageHistory(history, root).folder();
        QVERIFY(folder.startsWith(history + QStringLiteral("/trip-")));
        const QList<GalleryItem> items{{QStringLiteral("a.jpg"), QSize(640, 480)}};
        // A fixed time is passed to the writes so that the backup names can be compared literally.
        const QDateTime when(QDate(2026, 12, 22), QTime(9, 5, 7));
        // Replaces the whole page with the given bytes. The file closes when the lambda ends, so
        // the content is on disk before the next write reads it. A failed QVERIFY in here leaves
        // the lambda, not the test.
        const auto edit = [&](const QByteArray &bytes) {
            QFile edited(root + QStringLiteral("sample.html"));
            QVERIFY(edited.open(QIODevice::WriteOnly));
            edited.write(bytes);
        };
        edit("my edits\r\n");
        const PageOutcome first = writeGalleryPage(root, items, ThumbnailWidth{.pixels = 200}, history, when);
        QCOMPARE(first.backup, folder + QStringLiteral("/sample.html.20261222-090507.bak"));
        // Read and closed: Windows removes no file that is open.
        QCOMPARE(readFile(first.backup), QByteArray("my edits\r\n"));
        QCOMPARE(QDir(root).entryList(QDir::Files), QStringList{QStringLiteral("sample.html")});

        // The program's own page, for another width: no backup.
        QVERIFY(writeGalleryPage(root, items, ThumbnailWidth{.pixels = 120}, history, when).backup.isEmpty());
        // The same edits once more: the newest backup holds them already.
        edit("my edits\r\n");
        // With the same content already saved, the outcome names the existing backup instead of
        // being empty, and the number of files stays at one.
        QCOMPARE(writeGalleryPage(root, items, ThumbnailWidth{.pixels = 200}, history, when).backup, first.backup);
        QCOMPARE(QDir(folder).entryList({QStringLiteral("*.bak")}).size(), 1);

        // A second edit within the same second gets its own backup.
        edit("more edits\r\n");
        writeGalleryPage(root, items, ThumbnailWidth{.pixels = 200}, history, when);
        QVERIFY(QFile::exists(folder + QStringLiteral("/sample.html.20261222-090507-2.bak")));

        // Only the newest are kept.
        for (int i = 0; i < PageHistory::KeptBackups + 3; ++i) {
            edit("edit " + QByteArray::number(i) + "\r\n");
            writeGalleryPage(root, items, ThumbnailWidth{.pixels = 200}, history, when.addSecs(i + 1));
        }
        const QStringList kept = QDir(folder).entryList({QStringLiteral("*.bak")}, QDir::Files, QDir::Name);
        QCOMPARE(kept.size(), PageHistory::KeptBackups);
        QCOMPARE(kept.first(), QStringLiteral("sample.html.20261222-090511.bak"));
        QCOMPARE(kept.last(), QStringLiteral("sample.html.20261222-090530.bak"));
        // The history folder records which destination it belongs to, as a clean path without the
        // closing slash and with one line feed.
        QCOMPARE(readFile(folder + QStringLiteral("/destination.txt")), (QDir::cleanPath(root) + QLatin1Char('\n')).toUtf8());
    }

    // A destination in a folder from an old archive, its name Shift_JIS bytes: the page edited
    // there is read back and carried over as anywhere else, never taken for missing.
    void editedPageInAFolderFromAnOldArchive()
    {
        TW_SKIP_ON_WINDOWS_RAW_NAMES();
        QTemporaryDir dir;
        // The folder name is built from bytes, since it need not be valid in the encoding Qt uses
        // for file names. NativeNames::fromNative then gives the string form that writeGalleryPage
        // takes.
        const TestFiles::RawFolder raw(QFile::encodeName(dir.path()) + "/" + TestFiles::ShiftJisPhoto);
        const QString root = NativeNames::fromNative(raw.path()) + QLatin1Char('/');
        const QString history = dir.filePath(QStringLiteral("history"));
        const QList<GalleryItem> items{{QStringLiteral("a.jpg"), QSize(640, 480)}};
        writeGalleryPage(root, items, ThumbnailWidth{.pixels = 200}, history);
        const QByteArray page = raw.path() + "/sample.html";
        QByteArray edited = TestFiles::readRawFile(page);
        QVERIFY(edited.contains("ここにメッセージを記入"));
        // QByteArray::replace changes the array itself, so from here on edited holds the page as
        // the user left it, and the backup is compared with that below.
        TestFiles::writeRawFile(page, edited.replace("ここにメッセージを記入", "夏の旅"));
        // Another width forces a page that differs from the one on disk. The message typed by hand
        // must appear in the new page and the full edited page in the backup.
        const PageOutcome outcome = writeGalleryPage(root, items, ThumbnailWidth{.pixels = 120}, history);
        QVERIFY(outcome.carriedOver);
        QVERIFY(TestFiles::readRawFile(page).contains("夏の旅"));
        QCOMPARE(readFile(outcome.backup), edited);

        // A page too large to read back is named by its real size there too.
        std::filesystem::resize_file(std::filesystem::path(page.toStdString()), Limits::MaxOldPageBytes + 1);
        QCOMPARE(writeGalleryPage(root, items, ThumbnailWidth{.pixels = 120}, history).notCarried,
                 Texts::pageTooLarge(Limits::MaxOldPageBytes + 1, Limits::MaxOldPageBytes));
    }

    // A destination named from the current folder ("out") has the history of its whole path:
    // two folders of one name elsewhere never share backups or kept entries.
    void relativeDestinationHasItsOwnHistory()
    {
        QTemporaryDir dir;
        const QString history = dir.filePath(QStringLiteral("history"));
        // The current folder belongs to the whole process, so it is saved here and restored before
        // the first comparison. A check that failed earlier would leave the test and let later
        // tests start inside a temporary folder.
        const QString before = QDir::currentPath();
        // Returns an empty string if the folder cannot be made or entered. The comparisons below
        // then fail instead of comparing two histories from the same place.
        const auto historyFrom = [&](const QString &current) {
            return QDir().mkpath(current) && QDir::setCurrent(current)
                ? PageHistory(history, QStringLiteral("out")).folder()
                : QString();
        };
        const QString inA = historyFrom(dir.filePath(QStringLiteral("a")));
        const QString inB = historyFrom(dir.filePath(QStringLiteral("b")));
        QVERIFY(QDir::setCurrent(before));
        // The relative name must lead to the same history as the full path does. A run started
        // from another folder would otherwise lose sight of its earlier backups.
        QCOMPARE(inA, PageHistory(history, dir.filePath(QStringLiteral("a/out"))).folder());
        QVERIFY(!inB.isEmpty() && inA != inB);
    }

    // Backups that earlier versions left in the destination, where a web server hands them out,
    // are moved in with the others; files of other names stay. A destination from an old
    // archive, named in Shift_JIS bytes, is no different.
    void earlierBackupsLeaveTheDestination_data()
    {
        QTest::addColumn<QByteArray>("folderName");
        QTest::newRow("plain") << QByteArray("trip");
#ifndef Q_OS_WIN
        QTest::newRow("a folder named in Shift_JIS") << TestFiles::ShiftJisPhoto;
#endif
    }
    void earlierBackupsLeaveTheDestination()
    {
        QFETCH(QByteArray, folderName);
        QTemporaryDir dir;
        const TestFiles::RawFolder raw(QFile::encodeName(dir.path()) + "/" + folderName);
        const QString root = NativeNames::fromNative(raw.path()) + QLatin1Char('/');
        const QString history = dir.filePath(QStringLiteral("history"));
        // Gives the byte path of a file in the destination, so that the setup and the checks do
        // not depend on the name conversion under test.
        const auto inRoot = [&](const QString &name) { return raw.path() + '/' + name.toUtf8(); };
        const QStringList earlier{QStringLiteral("sample.html.20240101-000000.bak"),
                                  QStringLiteral("sample.html.20240101-000000-2.bak")};
        // Each file holds its own name as content, so a backup moved under the wrong name would be
        // noticed.
        for (const QString &name : earlier)
            TestFiles::writeRawFile(inRoot(name), name.toUtf8());
        // This name has the same start and ending but no time in the middle, so it is not taken
        // for a backup of the program and must stay, content unchanged.
        TestFiles::writeRawFile(inRoot(QStringLiteral("sample.html.mine.bak")), "mine");
        const PageOutcome outcome = writeGalleryPage(root, {{QStringLiteral("a.jpg"), QSize(640, 480)}},
                                                     ThumbnailWidth{.pixels = 200}, history);
        // There is no page in the destination in this test. The old backups are moved even when
        // the run has nothing of its own to back up.
        QCOMPARE(outcome.backupsMoved, 2);
        const QString folder = PageHistory(history, root).folder();
        for (const QString &name : earlier) {
            QVERIFY(!FileOps::pathExists(root + name));
            QCOMPARE(readFile(folder + QLatin1Char('/') + name), name.toUtf8());
        }
        QCOMPARE(TestFiles::readRawFile(inRoot(QStringLiteral("sample.html.mine.bak"))), QByteArray("mine"));
        // The user is told how many backups were moved and where to, since they have disappeared
        // from the folder where they used to be. The folder stands alone on the last line.
        QCOMPARE(Texts::runCompleteMessage(outcome),
                 Texts::RunComplete + Texts::CRLF
                     + QStringLiteral("保存先にあった以前のページの控え（2個）は、公開されないよう次の場所に移しました：")
                     + Texts::CRLF + folder);
    }

    // Backups moved in from the destination count by the time in their names: the newest kept
    // are the user's latest pages, not the earlier version's leftovers moved last.
    void newestBackupsAreKeptByTheirTime()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("trip")) + QLatin1Char('/');
        QVERIFY(QDir().mkpath(root));
        const QString history = dir.filePath(QStringLiteral("history"));
        // Fills the history to its limit with leftovers dated 1 to 20 January 2024, the day padded
        // to two digits so that sorting by name is sorting by time.
        for (int i = 0; i < PageHistory::KeptBackups; ++i)
            TestFiles::writeFile(root + QStringLiteral("sample.html.202401%1-000000.bak").arg(i + 1, 2, 10, QLatin1Char('0')),
                                 "earlier " + QByteArray::number(i));
        const QList<GalleryItem> items{{QStringLiteral("a.jpg"), QSize(640, 480)}};
        const QDateTime when(QDate(2026, 12, 22), QTime(9, 5, 7));
        TestFiles::writeFile(root + QStringLiteral("sample.html"), "my edits\r\n");
        // This run brings in 20 leftovers and adds a backup of its own, 21 in all, so the one of 1
        // January is dropped. Choosing by order of arrival or by file time could drop the user's
        // page instead.
        const PageOutcome first = writeGalleryPage(root, items, ThumbnailWidth{.pixels = 200}, history, when);
        QCOMPARE(first.backupsMoved, PageHistory::KeptBackups);
        TestFiles::writeFile(root + QStringLiteral("sample.html"), "more edits\r\n");
        writeGalleryPage(root, items, ThumbnailWidth{.pixels = 200}, history, when.addSecs(1));
        const QStringList kept = QDir(PageHistory(history, root).folder())
                                     .entryList({QStringLiteral("*.bak")}, QDir::Files, QDir::Name);
        QCOMPARE(kept.size(), PageHistory::KeptBackups);
        QVERIFY(QFile::exists(first.backup));
        // The second edit pushed out 2 January as well, which leaves the 18 leftovers from 3
        // January on and the two edits of 2026.
        QCOMPARE(kept.first(), QStringLiteral("sample.html.20240103-000000.bak"));
        QCOMPARE(kept.last(), QStringLiteral("sample.html.20261222-090508.bak"));
    }

    // Only a page that holds something the program did not write counts as edited: a page it
    // wrote for another list or width is replaced without a backup.
    void onlyEditedPagesAreKept_data()
    {
        QTest::addColumn<QByteArray>("existing");
        QTest::addColumn<bool>("kept");
        // The pages are made for other files than the a.jpg that the test then writes, so a plain
        // comparison with the new page could not tell written from edited. The blank in the first
        // name also takes an encoded link through the check.
        const QList<GalleryItem> other{{QStringLiteral("x y.jpg"), QSize(300, 500)},
                                       {QStringLiteral("z.bmp"), QSize(64, 48)}};
        const QByteArray written = utf8TextFile(galleryPageLines(other, ThumbnailWidth{.pixels = 120}));
        QTest::newRow("written for another list") << written << false;
        QTest::newRow("written with keep-size") << utf8TextFile(galleryPageLines(other, ThumbnailWidth{.keepSize = true})) << false;
        QTest::newRow("written for an empty list") << utf8TextFile(galleryPageLines({}, ThumbnailWidth{.pixels = 200}))
                                                   << false;
        // Earlier versions wrote no language and no declarations in the head.
        const QByteArray declarations = "<html lang=ja>\r\n<head>\r\n  <meta charset=utf-8>\r\n"
                                        "  <meta name=viewport content=\"width=device-width, initial-scale=1\">\r\n";
        // Confirms that the page really begins with these lines. If the template changed, the
        // replace below would do nothing and the row would silently test the current form twice.
        QVERIFY(written.startsWith(declarations));
        // The replace works on a copy, because written is needed unchanged by the rows that
        // follow.
        const QByteArray previous = QByteArray(written).replace(declarations, "<html>\r\n<head>\r\n");
        QTest::newRow("written by the previous version") << previous << false;
        QTest::newRow("previous version's, title filled in")
            << QByteArray(previous).replace("ここにタイトルを記入", "旅行の写真") << true;
        // A head with one declaration removed matches neither of the two forms the program accepts
        // as its own, so it counts as an edit.
        QTest::newRow("declarations half removed")
            << QByteArray(written).replace("  <meta charset=utf-8>\r\n", "") << true;
        QByteArray title = written;
        title.replace("ここにタイトルを記入", "旅行の写真");
        QTest::newRow("title filled in") << title << true;
        QByteArray message = written;
        message.replace("        ここにメッセージを記入\r\n", "        夕焼け\r\n");
        QTest::newRow("one message filled in") << message << true;
        QByteArray link = written;
        link.replace("alt=画像", "alt=海");
        QTest::newRow("link edited") << link << true;
        QTest::newRow("line ends changed") << QByteArray(written).replace("\r\n", "\n") << true;
        QTest::newRow("a line added") << QByteArray(written).replace("</body>", "<p>x</p>\r\n</body>") << true;
        // Nine bytes are the closing </html> and its line end, so the page lacks its last line
        // while all the others are whole.
        QTest::newRow("cut short") << written.left(written.size() - 9) << true;
    }

    void onlyEditedPagesAreKept()
    {
        QFETCH(QByteArray, existing);
        QFETCH(bool, kept);
        QTemporaryDir dir;
        const QString root = dir.path() + QLatin1Char('/');
        {
            QFile old(root + QStringLiteral("sample.html"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write(existing);
        }
        const QString backup = writeGalleryPage(root, {{QStringLiteral("a.jpg"), QSize(640, 480)}},
                                                ThumbnailWidth{.pixels = 200}, dir.filePath(QStringLiteral("history")))
                                   .backup;
        QCOMPARE(!backup.isEmpty(), kept);
        // The history is a subfolder of the destination in this test. Listing files alone leaves
        // it out, and a backup placed beside the page would still be seen.
        QCOMPARE(QDir(root).entryList(QDir::Files), QStringList{QStringLiteral("sample.html")});
        if (kept) {
            QFile file(backup);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The backup must match byte for byte, including changed line ends or a cut-off
            // ending.
            QCOMPARE(file.readAll(), existing);
        }
    }

    // A destination folder that does not exist is not created by the write. The call must throw a
    // Failure with the number PathNotFound, and a normal return is reported as a test failure.
    void unwritablePageFails()
    {
        try {
            writeGalleryPage(QStringLiteral("/nonexistent-folder-of-test/"), {}, ThumbnailWidth{.pixels = 200},
                             QStringLiteral("/nonexistent-folder-of-test/history"));
            QFAIL("written");
        } catch (const Failure &f) {
            QCOMPARE(f.number(), int(PathNotFound));
        }
    }
};

// The class with Q_OBJECT is defined in this source file and not in a header, so the generated moc
// code has to be included below, after the class is complete.
TW_TEST_GUILESS_MAIN(TestGallery)
#include "test_gallery.moc"
