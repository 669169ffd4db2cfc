#include "core/ConversionRun.h"
#include "core/Failure.h"
#include "core/FileOps.h"
#include "core/StagedFile.h"
#include "core/GalleryPage.h"
#include "core/PageHistory.h"
#include "core/jpeg/JpegWriter.h"
#include "core/NameRules.h"
#include "core/SettingsFile.h"
#include "core/SourceImage.h"
#include "platform/DestinationFileSystem.h"
#include "platform/NativeNames.h"
#include "tests/RecordingView.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"

#include <QtTest>

#include <optional>

#include <csignal>
#include <functional>
#include <map>
#include <memory>
#ifdef Q_OS_UNIX
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace TestFiles;

namespace {

const QString Sep = QDir::separator();
// Windows counts a name's length in UTF-16 units, whatever holds the files.
#ifdef Q_OS_WIN
constexpr bool NamesInBytes = false;
#else
constexpr bool NamesInBytes = true;
#endif

// How a write is made to fail: a small tmpfs filled to the last block or made read-only (the
// test needs to be allowed to mount one), or a file size limit that makes every write past a
// few bytes fail.
enum class Fault { FullTmpfs, SizeLimit, ReadOnlyTmpfs };

// A folder where writes fail, for as long as it lives.
class FailingFolder {
public:
    explicit FailingFolder(Fault fault) : m_fault(fault) {}
    ~FailingFolder()
    {
        stop();
#ifdef Q_OS_UNIX
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
#endif
    }

    // False when this machine does not let the test mount a tmpfs (see CannotFail).
    bool prepare()
    {
#ifdef Q_OS_UNIX
        if (m_fault == Fault::SizeLimit)
            return true;
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", 0, "size=256k") == 0;
        return m_mounted;
#else
        return false;
#endif
    }
    static constexpr const char *CannotFail =
#ifdef Q_OS_UNIX
        "this machine does not let the test mount a tmpfs";
#else
        "Windows has no tmpfs to mount nor a file size limit of a process to make writes fail with";
#endif
    QString path() const { return m_dir.path(); }

    // From here on the writes fail: the tmpfs is filled or made read-only, or the size limit set.
    void start()
    {
#ifdef Q_OS_UNIX
        if (m_fault == Fault::ReadOnlyTmpfs) {
            QCOMPARE(::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                             "size=256k"),
                     0);
            return;
        }
        if (m_fault == Fault::FullTmpfs) {
            QFile filler(m_dir.filePath(QStringLiteral("filler")));
            QVERIFY(filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            const QByteArray block(4096, 'f');
            while (filler.write(block) == block.size()) {
            }
            return;
        }
#endif
        m_limit.emplace(8);
        QVERIFY(m_limit->isSet());
    }
    void stop() { m_limit.reset(); }

private:
    Fault m_fault;
    QTemporaryDir m_dir;
    bool m_mounted = false;
    std::optional<TestFiles::FileSizeLimit> m_limit;
};

QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Runs what and returns the failure it throws (number -1 when it throws none).
Failure failureOf(const std::function<void()> &what)
{
    try {
        what();
    } catch (const Failure &failure) {
        return failure;
    }
    return Failure(-1, QString());
}

struct Fixture {
    ImageList list;
    PictureSet pictures;
    QString destinationRoot;
    RecordingView view;
    QTemporaryDir sources;
    QTemporaryDir work;

    // The destination exists: no style sheet is copied, and no message says why.
    Fixture()
    {
        pictures.preview = PictureSurface(QSize(4, 4), QSize(4, 4));
        QDir().mkpath(dest());
    }
    QString dest() const { return work.path() + Sep + QStringLiteral("out"); }
    QString thumbnails() const { return dest() + Sep + QStringLiteral("image") + Sep + QStringLiteral("Thumbnail"); }
    void add(const QString &name, QSize size = QSize(64, 48))
    {
        writePicture(sources.path() + Sep + name, size);
        list.addEntry(name, sources.path() + Sep);
    }
    void run(const QString &destination, bool copies = true, bool page = true, int threads = 0)
    {
        RunRequest in;
        in.widthText = QStringLiteral("200");
        in.destinationText = destination;
        in.qualityText = QStringLiteral("50");
        in.copyOriginals = copies;
        in.writePage = page;
        in.programFolder = work.path();
        SystemFileSystem files;
        ConversionRun run(list, pictures, view, files);
        run.setThreads(threads);
        run.run(in).moveInto(pictures, destinationRoot);
    }
    QString onlyMessage() const
    {
        return view.messages.size() == 1 ? view.messages[0].text : view.messageTexts().join(QLatin1Char('|'));
    }
};

} // namespace

class TestFileWrites : public QObject {
    Q_OBJECT
private slots:
    // Every kind of write the program makes: when its bytes cannot all reach the file, it is
    // a disk-full (or permission) failure naming the file, the old file stays as it was, and nothing else is
    // left beside it (no empty file, no staged part, no empty backup).
    void failedWritesKeepTheOldFile_data()
    {
        QTest::addColumn<int>("fault");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("number");
        const std::pair<Fault, const char *> faults[] = {{Fault::FullTmpfs, "full tmpfs"},
                                                         {Fault::SizeLimit, "size limit"},
                                                         {Fault::ReadOnlyTmpfs, "read-only tmpfs"}};
        for (const auto &[fault, name] : faults)
            for (const char *kind : {"thumbnail", "copy", "style sheet", "page", "settings"})
                QTest::addRow("%s, %s", name, kind) << int(fault) << QString::fromUtf8(kind)
                                                    << int(fault == Fault::ReadOnlyTmpfs ? PermissionDenied : DiskFull);
    }
    void failedWritesKeepTheOldFile()
    {
        QFETCH(int, fault);
        QFETCH(QString, kind);
        QFETCH(int, number);
        FailingFolder folder{Fault(fault)};
        if (!folder.prepare())
            QSKIP(FailingFolder::CannotFail);
        QTemporaryDir elsewhere;
        const QString source = elsewhere.filePath(QStringLiteral("source.css"));
        writeFile(source, QByteArray(3000, 'c'));
        const QString target = folder.path() + Sep
            + (kind == QLatin1String("page") ? QStringLiteral("sample.html") : QStringLiteral("target"));
        const QByteArray old = "the user's own words\r\n";
        writeFile(target, old);

        const std::map<QString, std::function<void()>> writes = {
            {QStringLiteral("thumbnail"),
             [&] {
                 stageJpeg(target, encodeJpeg(gradient(QSize(64, 48)), 64, 48, 90, false)).publish();
             }},
            {QStringLiteral("copy"),
             [&] {
                 FileOps::StagedFile::stageCopy(source, target, QStringLiteral("test")).publish();
             }},
            {QStringLiteral("style sheet"),
             [&] {
                 FileOps::copyFileAtomic(source, target);
             }},
            {QStringLiteral("page"),
             [&] {
                 writeGalleryPage(folder.path() + Sep, {GalleryItem{QStringLiteral("a.jpg"), QSize(64, 48)}},
                                  ThumbnailWidth{.pixels = 200}, elsewhere.filePath(QStringLiteral("history")));
             }},
            {QStringLiteral("settings"),
             [&] {
                 writeSettingsFile(target,
                                   StoredSettings{QStringLiteral("/"), QStringLiteral("/home"), QStringLiteral("200"),
                                                  QStringLiteral("50"), QStringLiteral("/tmp/out")});
             }},
        };
        // The old page is the one the program last wrote: the page is the first write that fails.
        if (kind == QLatin1String("page"))
            PageHistory(elsewhere.filePath(QStringLiteral("history")), folder.path() + Sep).rememberWritten(old);
        const QStringList before = entriesOf(folder.path());
        folder.start();
        const Failure failure = failureOf(writes.at(kind));
        folder.stop();

        QCOMPARE(failure.number(), number);
        QVERIFY2(failure.description().contains(target), qPrintable(failure.description()));
        QCOMPARE(readFile(target), old);
        QStringList after = entriesOf(folder.path());
        after.removeAll(QStringLiteral("filler"));
        QCOMPARE(after, before);
    }

    // A run on a nearly full disk stops at the first thumbnail that does not fit: every one
    // published is whole, nothing half-made is left, and the failure names the file.
    void nearlyFullDiskEndsTheRun_data()
    {
        QTest::addColumn<bool>("tmpfs");
        QTest::newRow("full tmpfs") << true;
        QTest::newRow("size limit") << false;
    }
    void nearlyFullDiskEndsTheRun()
    {
        QFETCH(bool, tmpfs);
        const Fault fault = tmpfs ? Fault::FullTmpfs : Fault::SizeLimit;
        FailingFolder folder(fault);
        if (!folder.prepare())
            QSKIP(FailingFolder::CannotFail);
        Fixture f;
        for (int i = 0; i < 8; ++i)
            f.add(QStringLiteral("p%1.jpg").arg(i), QSize(640, 480));
        const QString dest = folder.path() + Sep + QStringLiteral("out");
        QVERIFY(QDir().mkpath(dest + Sep + QStringLiteral("image") + Sep + QStringLiteral("Thumbnail")));
        folder.start();
        if (fault == Fault::FullTmpfs) // room for a few thumbnails only
            QVERIFY(QFile::resize(folder.path() + Sep + QStringLiteral("filler"),
                                  QFileInfo(folder.path() + Sep + QStringLiteral("filler")).size() - 12 * 1024));
        f.run(dest, false, false, 4);
        folder.stop();

        const QString text = f.onlyMessage();
        QVERIFY2(text.contains(QStringLiteral("エラー番号は、61です。")), qPrintable(text));
        const QString thumbnails = dest + Sep + QStringLiteral("image") + Sep + QStringLiteral("Thumbnail");
        const QStringList published = entriesOf(thumbnails);
        QVERIFY2(text.contains(thumbnails + Sep + QStringLiteral("sp%1.jpeg").arg(published.size())), qPrintable(text));
        for (int i = 0; i < published.size(); ++i) {
            QCOMPARE(published[i], QStringLiteral("sp%1.jpeg").arg(i));
            QCOMPARE(SourceImage::open(thumbnails + Sep + published[i]).size(), QSize(200, 150));
        }
    }

    // The page's backup is a whole copy of the old page outside the destination, made before
    // the new page takes its place; the new page is whole.
    void pageBackupIsTheOldPage()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(root));
        const QString page = root + QStringLiteral("/sample.html");
        writeFile(page, "edited by hand\r\n");
        const QDateTime when(QDate(2026, 1, 2), QTime(3, 4, 5));
        const PageOutcome outcome = writeGalleryPage(root + Sep, {GalleryItem{QStringLiteral("a.jpg"), QSize(64, 48)}},
                                                     ThumbnailWidth{.pixels = 200}, dir.filePath(QStringLiteral("history")), when);
        QCOMPARE(entriesOf(root), QStringList{QStringLiteral("sample.html")});
        QVERIFY(outcome.backup.endsWith(QStringLiteral("/sample.html.20260102-030405.bak")));
        QCOMPARE(readFile(outcome.backup), QByteArray("edited by hand\r\n"));
        QCOMPARE(readFile(page).count("\r\n"), 51);
    }

    // The next run into a destination removes the staged files an ended run left there, and
    // nothing else: names that only look alike stay.
    void nextRunRemovesLeftoverStagedFiles()
    {
        Fixture f;
        f.add(QStringLiteral("a.jpg"));
        const QString image = f.dest() + Sep + QStringLiteral("image");
        QVERIFY(QDir().mkpath(f.thumbnails()));
        const QStringList leftovers{QStringLiteral(".tw0a1b2c3d.part"), QStringLiteral(".twzzzzzzzz.part.AbCdEf")};
        const QStringList alike{QStringLiteral(".twABCDEFGH.part"),       QStringLiteral(".tw0a1b2c3.part"),
                                QStringLiteral(".tw0a1b2c3d.part.AbCdE"), QStringLiteral("x.tw0a1b2c3d.part"),
                                QStringLiteral(".tw0a1b2c3d.parts"),      QStringLiteral(".sa.jpeg.1x2y3z.part"),
                                QStringLiteral(".tw0a1b2c3d.part.Ab-dEf")};
        for (const QString &folder : {f.dest(), image, f.thumbnails()})
            for (const QString &name : leftovers + alike)
                writeFile(folder + Sep + name, "x");
        QVERIFY(QDir().mkpath(image + Sep + QStringLiteral(".tw1a1b2c3d.part"))); // a folder is never ours
        // Nor is a link, even to a file: a run stages only files of its own. (Windows has no
        // links a user may make; its shortcuts are files.)
        const QString linkTarget = f.dest() + Sep + QStringLiteral("kept.txt");
        writeFile(linkTarget, "x");
        const QString link = QStringLiteral(".tw2a1b2c3d.part");
#ifdef Q_OS_UNIX
        QVERIFY(QFile::link(linkTarget, f.thumbnails() + Sep + link));
#endif
        f.run(f.dest());
        QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
        QStringList kept = entriesOf(f.thumbnails());
        kept.sort();
        QStringList expected = alike + QStringList{QStringLiteral("sa.jpeg")};
#ifdef Q_OS_UNIX
        expected << link;
        QVERIFY(QFileInfo(f.thumbnails() + Sep + link).isSymLink());
#endif
        expected.sort();
        QCOMPARE(kept, expected);
        QVERIFY(entriesOf(image).contains(QStringLiteral(".tw1a1b2c3d.part")));
        QVERIFY(QFile::exists(linkTarget));
        for (const QString &folder : {f.dest(), image})
            for (const QString &name : leftovers)
                QVERIFY2(!QFile::exists(folder + Sep + name), qPrintable(name));
    }

    // The user's own files in the destination under names that are not text (Shift_JIS bytes
    // from an old archive) are looked at by those bytes: the run goes on, they stay, and a
    // leftover staged file beside them still goes.
    void leftoversAmongNamesThatAreNotText()
    {
        TW_SKIP_ON_WINDOWS_RAW_NAMES();
        Fixture f;
        f.add(QStringLiteral("a.jpg"));
        QVERIFY(QDir().mkpath(f.thumbnails()));
        const QString image = f.dest() + Sep + QStringLiteral("image");
        const QString leftover = Sep + QStringLiteral(".tw0a1b2c3d.part");
        for (const QString &folder : {f.dest(), image, f.thumbnails()}) {
            writeRawFile(QFile::encodeName(folder) + "/" + ShiftJisPhoto + ".jpg", "mine");
            writeFile(folder + leftover, "x");
        }
        f.run(f.dest());
        QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
        for (const QString &folder : {f.dest(), image, f.thumbnails()}) {
            QCOMPARE(readRawFile(QFile::encodeName(folder) + "/" + ShiftJisPhoto + ".jpg"), QByteArray("mine"));
            QVERIFY(!QFile::exists(folder + leftover));
        }
    }

    // Killed by a termination signal, the program first removes the files it has staged.
    void signalRemovesStagedFiles_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
#ifdef SIGHUP
        QTest::newRow("SIGHUP") << int(SIGHUP);
#endif
    }
    void signalRemovesStagedFiles()
    {
        TW_SKIP_ON_WINDOWS("Windows has no signals; its Ctrl+C reaches only a console's own programs");
        QFETCH(int, signal);
        QTemporaryDir dir;
        writeFile(dir.filePath(QStringLiteral("source.jpg")), QByteArray(100000, 's'));
        QProcess helper;
        helper.start(QStringLiteral(TW_STAGING_HELPER), {dir.path()});
        QVERIFY(helper.waitForStarted());
        QVERIFY(helper.waitForReadyRead());
        QCOMPARE(helper.readLine(), QByteArray("staged\n"));
        // The synced file under a staged name, the copy too unless it has no name at all.
        QStringList staged = entriesOf(dir.path());
        QCOMPARE(staged.removeAll(QStringLiteral("source.jpg")), 1);
        QVERIFY(!staged.isEmpty() && staged.size() <= 2);
        for (const QString &name : staged)
            QVERIFY2(FileOps::isStagingName(name), qPrintable(name));

#ifdef Q_OS_UNIX
        QCOMPARE(::kill(pid_t(helper.processId()), signal), 0);
#endif
        QVERIFY(helper.waitForFinished());
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
        QCOMPARE(helper.exitCode(), signal);
        QCOMPARE(entriesOf(dir.path()), QStringList{QStringLiteral("source.jpg")});
    }

    // Staged names are short and fixed: a name that fits as a thumbnail or a copy is written,
    // and one that really is too long is refused before anything is written, naming the photo,
    // not found in the middle of the run after the earlier files.
    void longNames_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("fits");
        QTest::newRow("240 bytes: everything fits") << 240 << true;
        QTest::newRow("250 bytes: the thumbnail name takes 252") << 250 << true;
        QTest::newRow("254 bytes: the thumbnail name would take 256") << 254 << false;
    }
    void longNames()
    {
        QFETCH(int, length);
        QFETCH(bool, fits);
        Fixture f;
        const QString name = QString(length - 4, QLatin1Char('n')) + QStringLiteral(".jpg");
        if (!fits)
            f.add(QStringLiteral("first.jpg"));
        f.add(name);
        f.run(f.dest());
        const QString thumbnail = f.thumbnails() + Sep + QStringLiteral("s") + name.chopped(4)
            + QStringLiteral(".jpeg");
        if (fits) {
            QCOMPARE(f.view.messageTexts(), QStringList{Texts::RunComplete});
            QCOMPARE(SourceImage::open(thumbnail).size(), QSize(200, 150));
            QCOMPARE(readFile(f.dest() + Sep + QStringLiteral("image") + Sep + name),
                     readFile(f.sources.path() + Sep + name));
            return;
        }
        const QString text = f.onlyMessage();
        QCOMPARE(text,
                 unwritableNamesMessage({{f.sources.path() + Sep + name,
                                          Texts::nameTooLong(QFileInfo(thumbnail).fileName(), 255, NamesInBytes)}}));
        QCOMPARE(entriesOf(f.dest()), QStringList{});
    }

    // A FIFO, a folder or a device under a picture's name is refused naming it; the run never
    // waits for a writer that will not come.
    void nonRegularSourcesAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("threads");
        QTest::newRow("FIFO, one worker") << "fifo" << 1;
        QTest::newRow("FIFO, four workers") << "fifo" << 4;
        QTest::newRow("folder") << "folder" << 4;
        QTest::newRow("link to a device") << "device" << 4;
    }
    void nonRegularSourcesAreRefused()
    {
        QFETCH(QString, kind);
        QFETCH(int, threads);
        Fixture f;
        f.add(QStringLiteral("a.jpg"));
        const QString odd = f.sources.path() + Sep + QStringLiteral("x.jpg");
        if (kind == QLatin1String("fifo")) {
            TW_SKIP_ON_WINDOWS("Windows has no FIFOs");
#ifdef Q_OS_UNIX
            QCOMPARE(::mkfifo(QFile::encodeName(odd).constData(), 0600), 0);
#endif
        } else if (kind == QLatin1String("folder")) {
            QVERIFY(QDir().mkdir(odd));
        } else {
            TW_SKIP_ON_WINDOWS("Windows has no device that a link under a photo's name can lead to");
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), odd));
        }
        f.list.addEntry(QStringLiteral("x.jpg"), f.sources.path() + Sep);
        f.add(QStringLiteral("b.jpg"));
        f.run(f.dest(), true, true, threads);

        const QString text = f.onlyMessage();
        QVERIFY2(text.contains(QStringLiteral("エラー番号は、481です。")), qPrintable(text));
        QVERIFY2(text.contains(odd), qPrintable(text));
        QCOMPARE(entriesOf(f.thumbnails()), QStringList{QStringLiteral("sa.jpeg")});
    }

    // Adding to the list already refuses a FIFO or a device under a picture's name, with the
    // names the rule refuses, in the order they were added; a folder or a file that does not
    // exist (yet) is the run's to report. In a long list the files are looked up side by side.
    void listRefusesSpecialFiles_data()
    {
        QTest::addColumn<int>("plainFiles"); // before, between and after the odd ones
        QTest::newRow("a few names") << 1;
        QTest::newRow("thousands of names") << 1000;
    }
    void listRefusesSpecialFiles()
    {
        QFETCH(int, plainFiles);
        QTemporaryDir dir;
        const QString folder = dir.path() + Sep;
        QStringList names;
        QStringList expected;
        const auto addPlain = [&](const QString &prefix) {
            for (int i = 0; i < plainFiles; ++i) {
                const QString name = prefix + QString::number(i) + QStringLiteral(".jpg");
                writeFile(folder + name, "x");
                names << name;
                expected << name;
            }
        };
        addPlain(QStringLiteral("a"));
        TW_SKIP_ON_WINDOWS("Windows has no FIFOs");
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("fifo.jpg")).constData(), 0600), 0);
#endif
        QVERIFY(QDir().mkdir(folder + QStringLiteral("folder.bmp")));
        names << QStringLiteral("fifo.jpg") << QStringLiteral("folder.bmp") << QStringLiteral("missing.jpg");
        expected << QStringLiteral("folder.bmp") << QStringLiteral("missing.jpg");
        addPlain(QStringLiteral("b"));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), folder + QStringLiteral("device.jpeg")));
        names << QStringLiteral("not-a-picture.gif") << QStringLiteral("device.jpeg");
        addPlain(QStringLiteral("c"));

        ImageList list;
        RecordingView view;
        ImageListAddition addition(list);
        for (const QString &name : std::as_const(names))
            addition.add(name, folder);
        addition.finish(view);
        QStringList added;
        for (const ImageEntry &entry : list.entries())
            added << entry.fileName;
        QCOMPARE(added, expected);
        QCOMPARE(
            view.messageTexts(),
            QStringList{Texts::severalRefusalMessage(
                {QStringLiteral("fifo.jpg"), QStringLiteral("not-a-picture.gif"), QStringLiteral("device.jpeg")})});
    }

    // A folder's files and folders as the file browser and the batch command list them: links
    // followed, hidden names, FIFOs, devices and broken links left out.
    void folderListing()
    {
        TW_SKIP_ON_WINDOWS("Windows has no FIFOs, devices or symbolic links a user may make");
        QTemporaryDir dir;
        const QString folder = dir.path() + Sep;
        writeFile(folder + QStringLiteral("photo.jpg"), "x");
        writeFile(folder + QStringLiteral(".hidden.jpg"), "x");
        QVERIFY(QDir().mkdir(folder + QStringLiteral("album")));
        QVERIFY(QFile::link(folder + QStringLiteral("photo.jpg"), folder + QStringLiteral("link.jpg")));
        QVERIFY(QFile::link(folder + QStringLiteral("album"), folder + QStringLiteral("linked album")));
        QVERIFY(QFile::link(folder + QStringLiteral("gone.jpg"), folder + QStringLiteral("broken.jpg")));
        QVERIFY(QFile::link(QStringLiteral("/dev/null"), folder + QStringLiteral("device.jpg")));
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("fifo.jpg")).constData(), 0600), 0);
#endif
        const auto sorted = [](QStringList names) {
            names.sort();
            return names;
        };
        QCOMPARE(sorted(NativeNames::entriesOf(dir.path(), NativeNames::EntryKind::Files)),
                 (QStringList{QStringLiteral("link.jpg"), QStringLiteral("photo.jpg")}));
        QCOMPARE(sorted(NativeNames::entriesOf(dir.path(), NativeNames::EntryKind::Folders)),
                 (QStringList{QStringLiteral("album"), QStringLiteral("linked album")}));
    }

    // A copy made from the file again (a big BMP is not held whole) must be of the file the
    // thumbnail was made from: one that changed in between is a failure naming it, and
    // nothing of the copy is left.
    void changedSourceIsNotCopied_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("change");
        for (const char *name : {"big.bmp", "held.jpg"}) {
            QTest::addRow("%s, cut short", name) << name << "cut";
            QTest::addRow("%s, same size, rewritten later", name) << name << "touched";
            QTest::addRow("%s, another file put in its place", name) << name << "replaced";
        }
    }
    void changedSourceIsNotCopied()
    {
        QFETCH(QString, name);
        QFETCH(QString, change);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        writePicture(path, QSize(300, 200));
        const SourceImage source = SourceImage::open(path);
        // A BMP is not held whole; a JPEG is, but its copy too comes from the file.
        QCOMPARE(source.bytes().size() < QFileInfo(path).size(), name.endsWith(QLatin1String(".bmp")));
        if (change == QLatin1String("cut")) {
            QVERIFY(QFile::resize(path, QFileInfo(path).size() / 2));
        } else if (change == QLatin1String("touched")) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QFileInfo(path).lastModified().addSecs(-60), QFileDevice::FileModificationTime));
        } else {
            TW_SKIP_ON_WINDOWS("Windows lets no file be put in the place of one open for reading");
            const QString other = dir.filePath(QStringLiteral("other"));
            QVERIFY(QFile::copy(path, other));
            QFile file(other);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QFileInfo(path).lastModified(), QFileDevice::FileModificationTime));
            QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData()) == 0);
        }
        const QString target = dir.filePath(QStringLiteral("copy.bmp"));
        const Failure failure = failureOf([&] { source.stageCopy(target, QStringLiteral("test")).publish(); });
        QCOMPARE(failure.number(), int(SourceChanged));
        QCOMPARE(failure.description(), QStringLiteral("読み込み中にファイルが変更されました。（%1）").arg(path));
        QCOMPARE(entriesOf(dir.path()), QStringList{name});
    }

    // A copy is byte for byte whether the kernel copies it (the same file system) or the
    // program must (it refuses across file systems), at any size.
    void copiesByteForByte_data()
    {
        QTest::addColumn<bool>("acrossFileSystems");
        QTest::addColumn<int>("size");
        for (const bool across : {false, true})
            for (const int size : {0, 1, 70000, (1 << 20) + 3})
                QTest::addRow("%s, %d bytes", across ? "across file systems" : "one file system", size) << across << size;
    }
    void copiesByteForByte()
    {
        QFETCH(bool, acrossFileSystems);
        QFETCH(int, size);
        QTemporaryDir to;
        std::optional<QTemporaryDir> from;
        if (acrossFileSystems)
            from.emplace(QStringLiteral("/dev/shm/tw-test-XXXXXX"));
        else
            from.emplace();
        if (!from->isValid())
            QSKIP("no second file system to copy from");
        if (acrossFileSystems && QStorageInfo(from->path()).device() == QStorageInfo(to.path()).device())
            QSKIP("the temporary folder lies on the same file system");
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i)
            bytes[i] = char(i * 7 + i / 251);
        const QString source = from->filePath(QStringLiteral("source"));
        writeFile(source, bytes);
        const QString target = to.filePath(QStringLiteral("copy"));
        FileOps::StagedFile::stageCopy(source, target, QStringLiteral("test")).publish();
        QVERIFY(readFile(target) == bytes);
        QCOMPARE(entriesOf(to.path()), QStringList{QStringLiteral("copy")});
    }

    // More staged files at once than the process holds open without names: the rest take staged
    // names. Each file shows only once published, whole; one dropped unpublished leaves nothing.
    void manyStagedAtOnce()
    {
        QTemporaryDir dir;
        std::vector<FileOps::StagedFile> staged;
        for (int i = 0; i < 300; ++i)
            staged.push_back(FileOps::StagedFile::stage(dir.filePath(QStringLiteral("f%1").arg(i)),
                                                         QByteArray::number(i).repeated(i), QStringLiteral("test")));
        QStringList names = entriesOf(dir.path());
        QVERIFY(!names.isEmpty()); // past those held open
        for (const QString &name : names)
            QVERIFY2(FileOps::isStagingName(name), qPrintable(name));
        for (int i = 0; i < 299; ++i)
            staged[size_t(i)].publish();
        staged.pop_back();
        names = entriesOf(dir.path());
        QCOMPARE(names.size(), 299);
        for (int i = 0; i < 299; ++i)
            QCOMPARE(readFile(dir.filePath(QStringLiteral("f%1").arg(i))), QByteArray::number(i).repeated(i));
    }

    // A folder standing where the page, a thumbnail or a copy must go is a path failure
    // naming that path; the folder stays.
    void folderInTheWay_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("page") << "sample.html";
        QTest::newRow("thumbnail") << "image/Thumbnail/sa.jpeg";
        QTest::newRow("copy") << "image/a.jpg";
    }
    void folderInTheWay()
    {
        QFETCH(QString, where);
        Fixture f;
        f.add(QStringLiteral("a.jpg"));
        const QString path = f.dest() + Sep + QDir::toNativeSeparators(where);
        QVERIFY(QDir().mkpath(path));
        QVERIFY(QDir().mkpath(f.thumbnails()));
        f.run(f.dest());
        const QString text = f.onlyMessage();
        QVERIFY2(text.startsWith(
                     QStringLiteral(
                         "同じ名前のフォルダーがあるため、ファイルを書き込めません。（%1）\r\nエラー番号は、75です。")
                         .arg(path)),
                 qPrintable(text));
        QVERIFY(QFileInfo(path).isDir());
    }
};

TW_TEST_MAIN(TestFileWrites)
#include "test_files.moc"
