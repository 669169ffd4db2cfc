/*
 * Runs the batch command as a child process and holds it to its exit status, to the text on each
 * stream and to the files it leaves on disk. Each test builds its photos in a temporary folder of
 * its own, so the tests share no state and can run in any order. The table tests keep paths as
 * placeholders in their rows and fill them in once the folder exists. Most go through runBatch(),
 * while those that need a full device, raw argument bytes or a terminal start the process their
 * own way. One test also drives a MainWindow with the same photos and settings, and compares the
 * two destinations byte by byte through tree().
 */
#include "core/jpeg/JpegLocation.h"
#include "core/jpeg/JpegWriter.h"
#include "tests/LocationFixtures.h"
#include "tests/Fakes.h"
#include "platform/TerminalText.h"
#include "tests/TestFiles.h"
#include "ui/ImageListView.h"
#include "ui/MainWindow.h"
#include "tests/TestMain.h"

#include <QtTest>
#include <sys/stat.h>
#include <QtWidgets>

// The batch command as a script meets it: its exit status, what it says on which stream,
// and the same files as the window's create command for the same settings.
namespace {

using TestFiles::readFile;
using TestFiles::writeFile;

// The command's path is fixed when the tests are built. sameFilesAsTheWindow() also relies on the
// style sheet that lies beside it.
const QString Batch = QStringLiteral(TW_BATCH);
const QString Sep = QDir::separator();

// An exitCode of -1 stands for a command that did not start, did not end in time or crashed. The
// rows expect 0, 1 or 2, so such an end cannot pass for an expected one.
struct Result {
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the command to its end and collects both streams. With no working folder given, the child
// inherits that of the test.
Result runBatch(const QStringList &arguments, const QString &workingFolder = QString())
{
    QProcess process;
    process.setWorkingDirectory(workingFolder);
    process.start(Batch, arguments);
    // The limit is two minutes. On a timeout the QProcess destructor kills the child, and the
    // error text takes the place of standard error so that the failing check prints it.
    if (!process.waitForStarted() || !process.waitForFinished(120000))
        return {-1, QString(), process.errorString()};
    // QProcess::exitCode() means nothing after a crash, so it is read only after a normal exit.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Paths as the tests spell them: Windows's own separators are told with "/" here.
    return {code, QDir::fromNativeSeparators(TerminalText::decode(process.readAllStandardOutput())),
            QDir::fromNativeSeparators(TerminalText::decode(process.readAllStandardError()))};
}

// Three photos of three kinds, and one file that only looks like a photo.
void writePhotos(const QString &folder)
{
    // The names matter as much as the contents: "c d.JPG" brings a space and an upper-case
    // extension. The sizes are known to the checks below: a.jpg, at 320x200, gives the expected
    // thumbnail heights.
    QDir().mkpath(folder);
    TestFiles::writePicture(folder + QStringLiteral("/a.jpg"), QSize(320, 200));
    TestFiles::writePicture(folder + QStringLiteral("/b.bmp"), QSize(90, 120));
    writeFile(folder + QStringLiteral("/c d.JPG"),
              encodeJpeg(TestFiles::gradient(QSize(250, 250)), 250, 250, 80, true));
}

// Every file below root, by its path from there, with its bytes.
QMap<QString, QByteArray> tree(const QString &root)
{
    // A QMap keeps its keys sorted, so two trees compare equal whatever order the file system
    // lists them in. Empty folders leave no trace here.
    QMap<QString, QByteArray> files;
    // Hidden files are listed too, so a leftover under a dot name shows up as a difference.
    // QDir::System is left out on purpose: with it the FIFO made in exitStatus() would be listed,
    // and reading it would block.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readFile(path));
    }
    return files;
}

} // namespace

class TestBatch : public QObject {
    Q_OBJECT
private slots:
    // {src} is a folder of photos, {dest} a destination that does not exist yet.
    void exitStatus_data()
    {
        // The texts in "out" and "err" are fragments to be found in the stream, not the whole of
        // it. An empty one therefore checks nothing, and only the exit code and the destination
        // speak for that row.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("out");       // in standard output
        QTest::addColumn<QString>("err");       // in standard error
        QTest::addColumn<bool>("destination");  // the destination exists afterwards: nothing
                                                // was written where it does not
        const QString done = QStringLiteral("[メッセージ] 変換処理が完了しました。\n");
        QTest::newRow("folder") << QStringList{"{src}", "{dest}"} << 0 << done << QString() << true;
        // The only row with both "-w" and "64", which is what makes exitStatus() measure the
        // thumbnail as well.
        QTest::newRow("files and options")
            << QStringList{"-w", "64", "--quality=90", "-p", "--no-copy", "--no-page", "-j", "2", "{src}/a.jpg",
                           "{src}/b.bmp", "{dest}"}
            << 0 << done << QString() << true;
        QTest::newRow("help") << QStringList{"--help"} << 0 << QStringLiteral("Usage: thumbwright-batch") << QString()
                              << false;
        // As the refusals of a width or a quality end (below).
        QTest::newRow("help, exit status 2")
            << QStringList{"--help"} << 0 << QStringLiteral("2 the command line was not understood or the width or the\n"
                                                             "quality was refused.")
            << QString() << false;
        QTest::newRow("nothing") << QStringList{} << 2 << QString() << QStringLiteral("no photos and no destination")
                                 << false;
        QTest::newRow("no destination") << QStringList{"{src}"} << 2 << QString()
                                        << QStringLiteral("no destination given") << false;
        QTest::newRow("unknown option") << QStringList{"--colour", "{src}", "{dest}"} << 2 << QString()
                                        << QStringLiteral("Unknown option 'colour'") << false;
        QTest::newRow("bench option") << QStringList{"--pixel-path", "{src}", "{dest}"} << 2 << QString()
                                      << QStringLiteral("Usage:") << false;
        // The number is the largest a 32-bit int holds: it is accepted as a count, and the run
        // must still complete instead of failing for want of threads.
        QTest::newRow("threads beyond what a system can start")
            << QStringList{"-j", "2147483647", "{src}", "{dest}"} << 0 << done << QString() << true;
        QTest::newRow("threads zero") << QStringList{"-j", "0", "{src}", "{dest}"} << 2 << QString()
                                      << QStringLiteral("--threads") << false;
        // The window's own checks and messages, one line each naming the option; nothing is
        // written for them.
        QTest::newRow("quality over 100")
            << QStringList{"-q", "101", "{src}", "{dest}"} << 2 << QString()
            << QStringLiteral("thumbwright-batch: --quality: 指定幅は1～100で指定して下さい (380)\n") << false;
        // The expected text runs from the command's name to the line end, so a message broken over
        // two lines would not match.
        QTest::newRow("empty width, one line")
            << QStringList{"--width=", "{src}", "{dest}"} << 2 << QString()
            << QStringLiteral("thumbwright-batch: --width: 値が入力されていません。 規定内の数値を入力して下さい。 (380)\n")
            << false;
        // The digits are full-width ones. Unicode counts them as digits, so a check by
        // QChar::isDigit() alone would let them through.
        QTest::newRow("width not digits") << QStringList{"-w", "２００", "{src}", "{dest}"} << 2 << QString()
                                          << QStringLiteral("--width: 半角数字で入力して下さい (380)") << false;
        QTest::newRow("width 0") << QStringList{"-w", "0", "{src}", "{dest}"} << 2 << QString()
                                 << QStringLiteral("--width: 圧縮後の横幅には1以上の値を指定して下さい。 (380)") << false;
        // One more than the limit of 65500 that the message names.
        QTest::newRow("width over the largest side")
            << QStringList{"-w", "65501", "{src}", "{dest}"} << 2 << QString()
            << QStringLiteral("--width: 画像の大きさが上限（65500 ピクセル）を超えています。 (380)") << false;
        // The fragment begins with the end of the width's line, so it matches only when both
        // refusals are told, the width first and the quality on the very next line.
        QTest::newRow("width and quality both told")
            << QStringList{"-w", "0", "-q", "0", "{src}", "{dest}"} << 2 << QString()
            << QStringLiteral("(380)\nthumbwright-batch: --quality: 指定幅は1～100で指定して下さい (380)\n") << false;
        // A width of "x" would be refused by itself; with -k it must not even be looked at.
        QTest::newRow("keep size ignores the width") << QStringList{"-k", "-w", "x", "{src}/a.jpg", "{dest}"} << 0
                                                     << done << QString() << true;
        // Photos and the destination refused before anything is written, each by name.
        QTest::newRow("not a photo name")
            << QStringList{"{src}/a.jpg", "{src}/other/notes.txt", "{dest}"} << 1 << QString()
            << QStringLiteral("thumbwright-batch: notes.txt: 以下のファイルは変換対象ファイルではありません。 "
                              "対象ファイル形式（jpg,jpeg,bmp）\n")
            << false;
        // The photo that exists stands between the two missing ones: the check has to go on after
        // the first finding and tell them in the order given.
        QTest::newRow("missing photos, each told")
            << QStringList{"{src}/gone.jpg", "{src}/a.jpg", "{src}/other/gone.bmp", "{dest}"} << 1 << QString()
            << QStringLiteral("thumbwright-batch: {src}/gone.jpg: ファイルが見つかりません。 (53)\n"
                              "thumbwright-batch: {src}/other/gone.bmp: ファイルが見つかりません。 (53)\n")
            << false;
        // Opening a FIFO for reading blocks until somebody writes to it, so a command that simply
        // opened it would hang here until runBatch() gives up.
        QTest::newRow("a FIFO under a photo's name")
            << QStringList{"{src}/other/pipe.jpg", "{dest}"} << 1 << QString()
            << QStringLiteral("thumbwright-batch: {src}/other/pipe.jpg: 画像ファイルとして読み込めません。 (481)\n") << false;
        // A finding of a listing box is one line: what it names first, its details after the message.
        QTest::newRow("two photos, one name")
            << QStringList{"{src}/a.jpg", "{src}/other/a.jpg", "{dest}"} << 1 << QString()
            << QStringLiteral("thumbwright-batch: {dest}/image/Thumbnail/sa.jpeg: 別々の画像が保存先で同じ名前のファイルに"
                              "なるため、作成できません。 ファイル名を変えるか、どちらかを一覧から削除して下さい。 "
                              "{src}/a.jpg {src}/other/a.jpg\n")
            << false;
        QTest::newRow("empty folder") << QStringList{"{src}/empty", "{dest}"} << 1 << QString()
                                      << QStringLiteral("thumbwright-batch: 画像が追加されていません。\n") << false;
        // The message names a.jpg, the part of the path that is in the way, and not the
        // destination as it was typed.
        QTest::newRow("destination below a file")
            << QStringList{"{src}/b.bmp", "{src}/a.jpg/inner"} << 1 << QString()
            << QStringLiteral("thumbwright-batch: {src}/a.jpg: 保存先のパス名が不正です。 (76)\n") << false;
        QTest::newRow("destination is a file")
            << QStringList{"{src}/b.bmp", "{src}/other/notes.txt"} << 1 << QString()
            << QStringLiteral("thumbwright-batch: {src}/other/notes.txt: 保存先のパス名が不正です。 (76)\n") << false;
        // exitStatus() puts a plain file named "image" into {src}/other, just where the run needs
        // its folder.
        QTest::newRow("a file where the run makes a folder")
            << QStringList{"{src}/b.bmp", "{src}/other"} << 1 << QString()
            << QStringLiteral("thumbwright-batch: {src}/other/image: 保存先のパス名が不正です。 (76)\n") << false;
        // Found only as the run reads it: what came before it is written.
        QTest::newRow("damaged photo")
            << QStringList{"{src}/a.jpg", "{src}/other/bad.jpg", "{dest}"} << 1 << QString()
            << QStringLiteral("thumbwright-batch: {src}/other/bad.jpg: 画像ファイルとして読み込めません。 (481)\n") << true;
        // {edited} holds a page of the user's that has no entries to read back: the run is done,
        // and says on standard error what it could not carry over.
        QTest::newRow("an old page that cannot be read back")
            << QStringList{"{src}/a.jpg", "{edited}"} << 0 << done
            << QStringLiteral("thumbwright-batch: warning: "
                              "以前のページの写真の欄を読み取れないため、書き込みを引き継げませんでした："
                              " 写真の欄（<p class=graph>と<!--画像-->）が見つかりません。"
                              " sample.htmlは新しい一覧で作り直しました。 以前のページは次の場所に残しました： {root}")
            << false;
        // As mkdir -p.
        QTest::newRow("parents of the destination missing")
            << QStringList{"{src}", "{dest}/inner/deeper"} << 0 << done << QString() << true;
    }

    // Builds one set of files that serves every row, fills in the row's placeholders, runs the
    // command and checks status, streams, destination and sources. A new row can use whatever is
    // made here; a file added here must not change what the {src} rows convert.
    void exitStatus()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, out);
        QFETCH(QString, err);
        QFETCH(bool, destination);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString src = temp.filePath(QStringLiteral("src"));
        const QString dest = temp.filePath(QStringLiteral("dest"));
        writePhotos(src);
        QVERIFY(QDir().mkpath(src + QStringLiteral("/empty")));
        const QString other = src + QStringLiteral("/other");
        QVERIFY(QDir().mkpath(other));
        writeFile(other + QStringLiteral("/bad.jpg"), "not a picture");
        writeFile(other + QStringLiteral("/notes.txt"), "text");
        // The bytes are the same as those of {src}/a.jpg, but the path is another: the row with
        // two photos of one name expects them to be refused all the same.
        QVERIFY(QFile::copy(src + QStringLiteral("/a.jpg"), other + QStringLiteral("/a.jpg")));
        writeFile(other + QStringLiteral("/image"), "not a folder");
#ifdef Q_OS_UNIX
        // Made in every row, not just the one that names it. It lies in a subfolder, and tree()
        // passes over it.
        QVERIFY(::mkfifo(QFile::encodeName(other + QStringLiteral("/pipe.jpg")).constData(), 0600) == 0);
#else
        if (arguments.join(QLatin1Char(' ')).contains(QLatin1String("pipe.jpg")))
            QSKIP("Windows has no FIFOs");
#endif
        // Taken after the last file is put into src, so that any later difference is the command's
        // doing. The edited page lies outside src because its row is meant to change it.
        const QMap<QString, QByteArray> sources = tree(src);
        const QString edited = temp.filePath(QStringLiteral("edited"));
        QVERIFY(QDir().mkpath(edited));
        writeFile(edited + QStringLiteral("/sample.html"), "<p>my own notes</p>\n");
        // The row's own copy is changed, so from here on the arguments hold real paths, and the
        // check for "/deeper" below sees those.
        for (QString &argument : arguments)
            argument.replace(QStringLiteral("{src}"), src)
                .replace(QStringLiteral("{dest}"), dest)
                .replace(QStringLiteral("{edited}"), edited);

        const Result result = runBatch(arguments);
        const QString both = result.out + result.err;
        QVERIFY2(result.exitCode == exitCode, qPrintable(both));
        // Both sides use "/" here: runBatch() has converted the output, and the temporary folder's
        // path is in Qt's own spelling.
        QVERIFY2(result.out.contains(out.replace(QStringLiteral("{src}"), src)), qPrintable(both));
        err.replace(QStringLiteral("{src}"), src).replace(QStringLiteral("{dest}"), dest);
        // {root} comes last in its row's fragment. The place where the old page was kept is not
        // known beforehand, so only the start of an absolute path is asked for.
        QVERIFY2(result.err.contains(err.replace(QStringLiteral("{root}"), QDir::rootPath())),
                 qPrintable(both));
        QVERIFY2(!both.contains(u'\r'), qPrintable(both)); // no progress line off a terminal
        // This looks at {dest} alone. Rows that write elsewhere, such as the one with {edited},
        // expect false although their run completes.
        QCOMPARE(QFileInfo::exists(dest), destination);
        // Holds for the refused rows whose destination lies inside src as well: nothing may be
        // added there.
        QCOMPARE(tree(src), sources);
        // The row without arguments has no last one, and QList::last() must not be called on an
        // empty list.
        if (!arguments.isEmpty() && arguments.last().endsWith(QStringLiteral("/deeper")))
            QVERIFY(QFileInfo::exists(dest + QStringLiteral("/inner/deeper/image/Thumbnail/sa.jpeg")));
        // a.jpg is 320x200, so a width of 64 gives a height of 200 * 64 / 320 = 40.
        if (exitCode == 0 && arguments.contains(QStringLiteral("-w")) && arguments.contains(QStringLiteral("64")))
            QCOMPARE(QImageReader(dest + QStringLiteral("/image/Thumbnail/sa.jpeg")).size(), QSize(64, 40));
    }

    // Standard output on a full device: the help, the version and the completion line that
    // could not be written fail the command, and standard error says so.
    void fullStandardOutput_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("help") << QStringList{"--help"};
        QTest::newRow("version") << QStringList{"--version"};
        QTest::newRow("completion line") << QStringList{"{src}", "{dest}"};
    }

    // The process is set up by hand because its standard output has to go to the device and not
    // into a pipe that is read back.
    void fullStandardOutput()
    {
        QFETCH(QStringList, arguments);
        // Linux has this device: it opens like a file, and each write to it fails for lack of
        // space.
        if (!QFileInfo::exists(QStringLiteral("/dev/full")))
            QSKIP("no /dev/full");
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        writePhotos(temp.filePath(QStringLiteral("src")));
        for (QString &argument : arguments)
            argument.replace(QStringLiteral("{src}"), temp.filePath(QStringLiteral("src")))
                .replace(QStringLiteral("{dest}"), temp.filePath(QStringLiteral("dest")));
        QProcess process;
        // The redirection takes effect only when it is set before the start.
        process.setStandardOutputFile(QStringLiteral("/dev/full"));
        process.start(Batch, arguments);
        QVERIFY(process.waitForFinished(120000));
        const QString err = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitCode(), 1);
        // The whole of standard error is compared, so the failure must be told once and with
        // nothing beside it, even in the row where a conversion ran first.
        QCOMPARE(err, QStringLiteral("thumbwright-batch: standard output: ディスクの空き容量が不足しています。 (61)\n"));
    }

    // Photos that hold a position: copied without it, as they are, or as they are with a warning.
    void location_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("err");
        QTest::addColumn<bool>("kept"); // the copy holds the position
        QTest::newRow("strip") << QStringList{"--strip-location"} << 0 << QString() << false;
        QTest::newRow("keep") << QStringList{"--keep-location"} << 0 << QString() << true;
        // Five photos lie in the folder, and two of them, e.jpg and f.jpg, are made with a
        // position. f.jpg carries it in an Exif and an XMP segment and still counts once.
        QTest::newRow("neither: a warning")
            << QStringList{} << 0
            << QStringLiteral("thumbwright-batch: warning: 2 photo(s) hold the GPS position where they were taken; their "
                              "copies in image/ keep it (--strip-location removes it, --keep-location silences this)\n")
            << true;
        QTest::newRow("both") << QStringList{"--strip-location", "--keep-location"} << 2
                              << QStringLiteral("thumbwright-batch: --strip-location and --keep-location exclude each other\n")
                              << false;
        // "kept" has no meaning in this row and in the one before it: location() returns before it
        // is used, as there is no copy to look into.
        QTest::newRow("no copies, no warning") << QStringList{"--no-copy"} << 0 << QString() << false;
    }

    void location()
    {
        QFETCH(QStringList, options);
        QFETCH(int, exitCode);
        QFETCH(QString, err);
        QFETCH(bool, kept);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString src = temp.filePath(QStringLiteral("src"));
        writePhotos(src);
        const QByteArray located = LocationFixtures::photo(LocationFixtures::exifSegment(false, true));
        writeFile(src + QStringLiteral("/e.jpg"), located);
        writeFile(src + QStringLiteral("/f.jpg"),
                  LocationFixtures::photo(LocationFixtures::exifSegment(true, false) + LocationFixtures::xmpSegment(true)));
        const QString dest = temp.filePath(QStringLiteral("dest"));
        const Result result = runBatch(options + QStringList{src, dest});
        QVERIFY2(result.exitCode == exitCode, qPrintable(result.err));
        // Unlike in exitStatus(), an empty text is a demand here: standard error must have nothing
        // on it. Otherwise the stream has to begin with the text.
        if (err.isEmpty())
            QVERIFY2(result.err.isEmpty(), qPrintable(result.err));
        else
            QVERIFY2(result.err.startsWith(err), qPrintable(result.err));
        // Removing the position concerns the copy only; the source must keep its bytes.
        QCOMPARE(readFile(src + QStringLiteral("/e.jpg")), located);
        const QString copy = dest + QStringLiteral("/image/e.jpg");
        if (exitCode != 0 || options.contains(QStringLiteral("--no-copy"))) {
            QVERIFY(!QFileInfo::exists(copy));
            return;
        }
        // When kept, the copy must be identical byte for byte. When not, it must differ, and the
        // scan below must no longer find a position in it.
        QCOMPARE(readFile(copy) == located, kept);
        QCOMPARE(JpegLocation::scan(readFile(copy)) == JpegLocation::Scan::Found, kept);
    }

    // A folder from an old archive: its Shift_JIS names converted under their decoded names.
    void folderFromAnOldArchive()
    {
        TW_SKIP_ON_WINDOWS_RAW_NAMES();
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const TestFiles::RawFolder src(QFile::encodeName(temp.filePath(QStringLiteral("src"))));
        // The path is joined from bytes, since passing the name through a QString would encode it
        // anew and lose its Shift_JIS form.
        TestFiles::writeRawFile(src.path() + "/" + TestFiles::ShiftJisPhoto + ".jpg",
                                encodeJpeg(TestFiles::gradient(QSize(320, 200)), 320, 200, 80, false));
        const QString dest = temp.filePath(QStringLiteral("dest"));
        const Result result = runBatch({QFile::decodeName(src.path()), dest});
        QVERIFY2(result.exitCode == 0, qPrintable(result.out + result.err));
        // No width is given, so the start value of 200 applies: 200 * 200 / 320 = 125.
        QCOMPARE(QImageReader(dest + QStringLiteral("/image/Thumbnail/s写真.jpeg")).size(), QSize(200, 125));
        QVERIFY(QFileInfo::exists(dest + QStringLiteral("/image/写真.jpg")));
    }

    // Arguments by their bytes, relative to the working folder: a Shift_JIS name or folder is
    // converted as the window's file browser converts it, a Shift_JIS destination is written
    // under its own bytes, and a name that decodes as neither is refused with nothing written.
    void commandLineByItsBytes_data()
    {
        QTest::addColumn<QList<QByteArray>>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("written"); // below the working folder; empty: nothing
        const QByteArray sjis = TestFiles::ShiftJisPhoto;
        const QByteArray utf8 = QStringLiteral("写真").toUtf8();
        QTest::newRow("UTF-8 name") << QList<QByteArray>{utf8 + ".jpg", "out"} << 0
                                    << "out/image/Thumbnail/s" + utf8 + ".jpeg";
        // The name arrives in Shift_JIS and the copy is expected under the same name in UTF-8.
        // Only a destination keeps the bytes it was given, as the last row shows.
        QTest::newRow("Shift_JIS name") << QList<QByteArray>{sjis + ".jpg", "out"} << 0
                                        << "out/image/" + utf8 + ".jpg";
        QTest::newRow("undecodable name") << QList<QByteArray>{TestFiles::Undecodable + ".jpg", "out"} << 1
                                          << QByteArray();
        QTest::newRow("Shift_JIS folder") << QList<QByteArray>{sjis, "out"} << 0 << QByteArray("out/image/a.jpg");
        QTest::newRow("Shift_JIS destination") << QList<QByteArray>{utf8 + ".jpg", "out" + sjis} << 0
                                               << "out" + sjis + "/image/Thumbnail/s" + utf8 + ".jpeg";
    }
    // The command is started with bytes because QProcess takes its arguments as QString and would
    // encode them itself, so a Shift_JIS name could not be passed on unchanged.
    void commandLineByItsBytes()
    {
        TW_SKIP_ON_WINDOWS_RAW_NAMES();
        QFETCH(QList<QByteArray>, arguments);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, written);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const TestFiles::RawFolder work(QFile::encodeName(temp.filePath(QStringLiteral("work"))));
        TestFiles::writeCommandLineNames(work.path());
        const TestFiles::Spawned result = TestFiles::spawnWithBytes(Batch, arguments, work.path());
        QVERIFY2(result.exitCode == exitCode, result.output.constData());
        if (!written.isEmpty())
            QVERIFY2(TestFiles::existsRaw(work.path() + "/" + written), written.constData());
        // Nothing under a name the bytes were decoded into (U+FFFD in UTF-8).
        QList<QByteArray> made;
        // std::filesystem hands out names as the bytes on disk. QDir would decode them, and the
        // replacement character looked for below could then come from the test itself.
        for (const auto &entry : std::filesystem::directory_iterator(work.path().toStdString()))
            made << QByteArray::fromStdString(entry.path().filename().string());
        for (const QByteArray &name : std::as_const(made))
            QVERIFY2(!name.contains("\xef\xbf\xbd"), name.constData());
        // "out" must exist exactly when the row writes into it. For the Shift_JIS destination
        // "written" starts with "out" and further bytes, not "out/", so a folder cut short to
        // "out" would fail here, as would one left by the refused name.
        QCOMPARE(made.contains("out"), exitCode == 0 && written.startsWith("out/"));
    }

    // The window and the command, given the same photos and settings, write the same files.
    void sameFilesAsTheWindow_data()
    {
        QTest::addColumn<QStringList>("options");
        // With no options the width and quality fields stay untouched, so this row compares the
        // command's defaults with the window's own start values.
        QTest::newRow("the window's start state") << QStringList{};
        // The leading zero goes to both as text, so both have to read "0120" alike.
        QTest::newRow("width, quality, progressive, no copies")
            << QStringList{"--width", "0120", "--quality", "85", "--progressive", "--no-copy"};
        QTest::newRow("keep size, no page") << QStringList{"--keep-size", "--no-page", "-q", "30"};
    }

    // Converts the photos by the command first, then sets the window's controls to match the
    // options, runs it and compares the trees. An option added to a row needs its counterpart
    // among the controls set below, or the two runs differ.
    void sameFilesAsTheWindow()
    {
        QFETCH(QStringList, options);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString src = temp.filePath(QStringLiteral("src"));
        writePhotos(src);
        // Both get the files one by one in this order, so a difference in the page cannot come
        // from the order of the list.
        const QStringList photos{src + QStringLiteral("/a.jpg"), src + QStringLiteral("/b.bmp"),
                                 src + QStringLiteral("/c d.JPG")};

        const QString batchDest = temp.filePath(QStringLiteral("by-command"));
        const Result result = runBatch(options + photos + QStringList{batchDest});
        QVERIFY2(result.exitCode == 0, qPrintable(result.out + result.err));

        // The window beside the same style sheet as the command.
        const QString program = temp.filePath(QStringLiteral("program"));
        QVERIFY(QDir().mkpath(program));
        QVERIFY(QFile::copy(QFileInfo(Batch).path() + QStringLiteral("/sample.css"), program + QStringLiteral("/sample.css")));
        RecordingBoxes boxes;
        FakeVolumes volumes;
        RecordingStarter starter;
        SystemFileSystem destinationFiles;
        MainWindow window(MainWindowServices{program, program, boxes, volumes, starter, destinationFiles});
        window.show();
        QStringList dropped; // as a drop names them, in the system's separators
        for (const QString &photo : photos)
            dropped << QDir::toNativeSeparators(photo);
        // The signal is emitted directly, which adds the files without composing drag and drop
        // events.
        emit window.findChild<ImageListView *>(QStringLiteral("List1"))->filesDropped(dropped);
        // Gives the option's place, or -1 when it is absent; its value is the entry after it. For
        // "--width", "0120" that is place 0 and value options[1].
        const auto option = [&](const QString &name) { return options.indexOf(name); };
        const auto check = [&](const char *name, bool on) { window.findChild<QCheckBox *>(QLatin1String(name))->setChecked(on); };
        if (option(QStringLiteral("--width")) >= 0)
            window.findChild<QLineEdit *>(QStringLiteral("Text1"))->setText(options[option(QStringLiteral("--width")) + 1]);
        // The rows use both spellings, and the loop accepts either.
        for (const QString &quality : {QStringLiteral("--quality"), QStringLiteral("-q")})
            if (option(quality) >= 0)
                window.findChild<QLineEdit *>(QStringLiteral("Text3"))->setText(options[option(quality) + 1]);
        check("Check4", option(QStringLiteral("--keep-size")) >= 0);
        check("Check3", option(QStringLiteral("--progressive")) >= 0);
        // The sense is reversed for this box and the next: the options switch something off that
        // the boxes switch on, so an absent option, -1, means checked.
        check("Check1", option(QStringLiteral("--no-copy")) < 0);
        check("Check2", option(QStringLiteral("--no-page")) < 0);
        const QString windowDest = temp.filePath(QStringLiteral("by-window"));
        window.findChild<QLineEdit *>(QStringLiteral("Text2"))->setText(QDir::toNativeSeparators(windowDest));
        // Set up before the click so that it is listening from the run's very start.
        QSignalSpy ended(&window, &MainWindow::runEnded);
        window.findChild<QPushButton *>(QStringLiteral("Command2"))->click();
        // wait() answers only to a signal that arrives while it runs the event loop, so this
        // relies on click() returning before the run has ended.
        QVERIFY(ended.wait(120000));
        // value() yields an empty string when no box was shown, which fails the comparison,
        // whereas last() on an empty list would stop the test program.
        QCOMPARE(boxes.texts().value(boxes.texts().size() - 1), QStringLiteral("変換処理が完了しました。"));

        const QMap<QString, QByteArray> byWindow = tree(windowDest);
        // Two empty trees would compare equal, so first make sure that the window wrote something.
        // The style sheet is expected even in the row without a page.
        QVERIFY(byWindow.contains(QStringLiteral("image/Thumbnail/sc d.jpeg")));
        QVERIFY(byWindow.contains(QStringLiteral("sample.css")));
        // The names are compared before the bytes: the loop below walks the window's files only,
        // and would miss one that the command alone had written.
        QCOMPARE(tree(batchDest).keys(), byWindow.keys());
        const QMap<QString, QByteArray> byCommand = tree(batchDest);
        for (auto it = byWindow.begin(); it != byWindow.end(); ++it)
            QVERIFY2(byCommand.value(it.key()) == it.value(), qPrintable(it.key()));
    }

    // On a terminal the status text and the count stand on one line redrawn in place, gone
    // at the end; the messages keep lines of their own.
    void progressLineOnATerminal()
    {
        // script(1) runs a command on a pseudo-terminal and passes on what is shown there; through
        // a plain pipe the command draws no progress line, as exitStatus() checks.
        const QString script = QStandardPaths::findExecutable(QStringLiteral("script"));
        if (script.isEmpty())
            QSKIP("no script(1) to give the command a terminal");
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString src = temp.filePath(QStringLiteral("src"));
        writePhotos(src);
        QProcess process;
        // With -e script returns the command's own exit status, and its record of the session goes
        // to /dev/null. The command is one string read by a shell, hence the quotes around the
        // paths.
        process.start(script, {QStringLiteral("-qec"),
                               QStringLiteral("'%1' --no-copy '%2' '%3'").arg(Batch, src, temp.filePath(QStringLiteral("dest"))),
                               QStringLiteral("/dev/null")});
        QVERIFY(process.waitForFinished(120000));
        QCOMPARE(process.exitCode(), 0);
        const QString shown = QString::fromLocal8Bit(process.readAllStandardOutput());
        // The sequence returns to the first column and erases to the end of the line, so each
        // state replaces the one before. The count ends at 3/3 for the three photos.
        QVERIFY2(shown.contains(QStringLiteral("\r\033[Kただいま処理中です  3/3")), qPrintable(shown));
        // The progress text has to be erased before a message is printed, or its tail would show
        // behind a shorter one.
        QVERIFY2(shown.contains(QStringLiteral("\r\033[K[メッセージ] 変換処理が完了しました。")), qPrintable(shown));
        // Ending on the erase leaves the user's prompt an empty line.
        QVERIFY2(shown.endsWith(QStringLiteral("\r\033[K")), qPrintable(shown));
    }
};

TW_TEST_MAIN(TestBatch)
#include "test_batch.moc"
