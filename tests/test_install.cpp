/*
 * Runs the built programs from three places: an install tree, the build tree and a folder whose
 * name is not UTF-8. Each step starts a real process and judges it by its exit code, its output
 * and the files it leaves. The install test compares sorted lists of relative paths, once after
 * installing and again after the program has run. It uses one environment for all its processes
 * and changes it between the steps, so their order matters. The validators for desktop entries and
 * metadata must be installed on the machine.
 */
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>

#include "tests/TestFiles.h"
#include "tests/TestMain.h"

// Installs the build as `make install` does, into a temporary DESTDIR, and checks what a user
// gets: the tree, the menu entry and the metadata under the desktop's own validators, and the
// installed program finding its files from there.
namespace {

const QString AppId = QStringLiteral(TW_APP_ID);
// This list drives both the expected tree and the check of each picture's real size, so a new icon
// size is added here once.
const int IconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

struct Result {
    // Stays -1 where there is no exit code to give: the program did not start, ran too long or
    // crashed.
    int exitCode = -1;
    QString output; // stdout and stderr
};

// Runs a program to its end and never fails the test itself. When the program does not start or
// finish, the output holds the reason, so callers can print it in any case.
Result run(const QString &program, const QStringList &arguments, const QProcessEnvironment &environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // With both channels merged, one read gets everything, and warnings written to stderr cannot
    // go unnoticed.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    // The limit is in milliseconds, so a program has two minutes to finish. One still running then
    // is killed when the QProcess is destroyed.
    if (!process.waitForStarted() || !process.waitForFinished(120000))
        return {-1, program + QStringLiteral(": ") + process.errorString()};
    // After a crash exitCode is not meaningful, so it is replaced and cannot pass for a success.
    const int code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return {code, QString::fromLocal8Bit(process.readAll())};
}

// Gives the paths relative to DESTDIR, in the form filesBelow returns them. A file added to the
// install rules has to be added here too.
QStringList expectedTree(const QString &prefix)
{
    QStringList files{
        QStringLiteral("bin/thumbwright"),
        QStringLiteral("bin/thumbwright-batch"),
        QStringLiteral("share/applications/%1.desktop").arg(AppId),
        QStringLiteral("share/doc/thumbwright/changelog.gz"),
        QStringLiteral("share/doc/thumbwright/copyright"),
        QStringLiteral("share/man/man1/thumbwright.1.gz"),
        QStringLiteral("share/man/man1/thumbwright-batch.1.gz"),
        QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(AppId),
        QStringLiteral("share/metainfo/%1.metainfo.xml").arg(AppId),
        QStringLiteral("share/thumbwright/sample.css"),
    };
    // The first arg replaces both %1 marks, so 16 gives "16x16"; the second fills in the
    // application ID.
    for (int size : IconSizes)
        files << QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(AppId);
    // Dropping the leading slash makes the path relative: "/usr/local" gives
    // "usr/local/bin/thumbwright".
    for (QString &file : files)
        file = prefix.mid(1) + u'/' + file;
    // A directory walk has no fixed order and the lists are compared place by place, so both sides
    // are sorted.
    files.sort();
    return files;
}

QStringList filesBelow(const QString &root)
{
    QStringList files;
    // Hidden and system entries are included so that a stray dot file or broken link shows up as a
    // difference. Empty folders do not appear, as only files are listed.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT
private slots:
    void installedTree_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("default prefix") << QStringLiteral("/usr/local");
        QTest::newRow("own prefix") << QStringLiteral("/opt/thumbwright");
    }

    void installedTree()
    {
        TW_SKIP_ON_WINDOWS("the Windows program is never installed into a prefix: its zip is its install");
        QFETCH(QString, prefix);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // The install gets a folder of its own inside the temporary one. The settings, home and
        // gallery made later lie beside it and stay out of the compared tree.
        const QString destDir = temp.filePath(QStringLiteral("root"));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // CMake puts DESTDIR in front of the prefix, so /usr/local ends up below root and the real
        // one is not touched.
        environment.insert(QStringLiteral("DESTDIR"), destDir);
        const Result install = run(QStringLiteral(TW_CMAKE),
                                   {QStringLiteral("--install"), QStringLiteral(TW_BUILD_DIR),
                                    QStringLiteral("--prefix"), prefix},
                                   environment);
        QVERIFY2(install.exitCode == 0, qPrintable(install.output));

        // The lists must be equal, so a file too many fails just like a missing one.
        QCOMPARE(filesBelow(destDir), expectedTree(prefix));
        const QDir installed(destDir + prefix);
        QVERIFY(QFileInfo(installed.filePath(QStringLiteral("bin/thumbwright"))).isExecutable());
        QFile css(installed.filePath(QStringLiteral("share/thumbwright/sample.css")));
        QFile sourceCss(QStringLiteral(TW_SOURCE_DIR "/resources/sample.css"));
        QVERIFY(css.open(QIODevice::ReadOnly) && sourceCss.open(QIODevice::ReadOnly));
        QCOMPARE(css.readAll(), sourceCss.readAll());
        for (int size : IconSizes) {
            // The size is taken from the picture itself, so an icon put in the wrong folder is
            // noticed. A file that cannot be read gives an invalid size and fails too.
            QImageReader png(installed.filePath(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(AppId)));
            QCOMPARE(png.size(), QSize(size, size));
        }

        // The real validators, warnings counted as failures.
        const QString desktopEntry = installed.filePath(QStringLiteral("share/applications/%1.desktop").arg(AppId));
        const Result desktop = run(QStringLiteral("desktop-file-validate"), {desktopEntry}, environment);
        // The validator can print a warning and still exit with 0, so its output must be empty as
        // well. If the tool is not installed, the exit code is -1 and the message says so.
        QVERIFY2(desktop.exitCode == 0 && desktop.output.trimmed().isEmpty(), qPrintable(desktop.output));
        // The menu finds the program and its icon by these names.
        QFile entry(desktopEntry);
        QVERIFY(entry.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = entry.readAll().split('\n');
        // Whole lines are compared, so a path before the program name or a missing %F would fail.
        QVERIFY(lines.contains("Exec=thumbwright %F"));
        QVERIFY(lines.contains("Icon=" TW_APP_ID));
        const QString metainfo = installed.filePath(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(AppId));
        // The first call looks at the metadata file alone, the second at the installed tree around
        // it.
        for (const QStringList &arguments :
             {QStringList{QStringLiteral("validate"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"), metainfo},
              QStringList{QStringLiteral("validate-tree"), QStringLiteral("--no-net"), QStringLiteral("--pedantic"),
                          installed.path()}}) {
            const Result appstream = run(QStringLiteral("appstreamcli"), arguments, environment);
            // The output is searched for the marks of warnings, errors and hints, so even a hint
            // fails the test.
            QVERIFY2(appstream.exitCode == 0 && !appstream.output.contains(QLatin1String("W:"))
                         && !appstream.output.contains(QLatin1String("E:"))
                         && !appstream.output.contains(QLatin1String("I:")),
                     qPrintable(arguments.first() + QStringLiteral(": ") + appstream.output));
        }
        QFile metadata(metainfo);
        QVERIFY(metadata.open(QIODevice::ReadOnly));
        // The closing quote belongs to the text searched for, so that 1.2 would not match an entry
        // for 1.20.
        QVERIFY(metadata.readAll().contains("<release version=\"" TW_VERSION "\""));

        // Started from the install tree, the program takes the installed style sheet, keeps its
        // settings per user and offers a folder of its own in the pictures folder as destination;
        // bin stays untouched.
        const QString config = temp.filePath(QStringLiteral("config"));
        // DESTDIR belongs to the install step only; the program is started without it, as a user
        // would start it.
        environment.remove(QStringLiteral("DESTDIR"));
        // The offscreen platform lets the window program run without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        const QString home = temp.filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Pictures")));
        environment.insert(QStringLiteral("HOME"), home);
        // Settings go to the temporary folder, which keeps the test away from those of the user
        // running it.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        // With this set, the program is expected to print the places it uses and exit by itself;
        // otherwise run would wait until its limit.
        environment.insert(QStringLiteral("THUMBWRIGHT_REPORT_LOCATIONS"), QStringLiteral("1"));
        const Result program = run(installed.filePath(QStringLiteral("bin/thumbwright")), {}, environment);
        QVERIFY2(program.exitCode == 0, qPrintable(program.output));
        // The line break at the end pins the whole path, so a longer one that merely begins the
        // same does not match.
        const QString styleSheetLine = QStringLiteral("sample.css: ") + css.fileName() + u'\n';
        QVERIFY2(program.output.contains(styleSheetLine), qPrintable(program.output));
        const QString settingsLine = QStringLiteral("app.ini: ") + config + QStringLiteral("/thumbwright/app.ini\n");
        QVERIFY2(program.output.contains(settingsLine), qPrintable(program.output));
        QVERIFY2(program.output.contains(QStringLiteral("\ndestination: ") + home + QStringLiteral("/Pictures/Thumbwright\n")),
                 qPrintable(program.output));
        // Running the program must not add anything to the install tree, such as an app.ini beside
        // the program.
        QCOMPARE(filesBelow(destDir), expectedTree(prefix));

        // The installed batch command takes the same style sheet into a new destination.
        const QString photo = temp.filePath(QStringLiteral("photo.bmp"));
        TestFiles::writePicture(photo, QSize(40, 30));
        const QString gallery = temp.filePath(QStringLiteral("gallery"));
        const Result batch = run(installed.filePath(QStringLiteral("bin/thumbwright-batch")), {photo, gallery}, environment);
        QVERIFY2(batch.exitCode == 0, qPrintable(batch.output));
        QCOMPARE(TestFiles::readFile(gallery + QStringLiteral("/sample.css")), TestFiles::readFile(css.fileName()));
        // The thumbnail's name is an s, the base name and .jpeg: photo.bmp becomes sphoto.jpeg.
        QVERIFY(QFileInfo::exists(gallery + QStringLiteral("/image/Thumbnail/sphoto.jpeg")));
    }

    void buildTreeKeepsItsFilesBesideTheProgram()
    {
        TW_SKIP_ON_WINDOWS("under Wine the program sees the build tree at another path (Z:)");
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The build tree must win over this folder: settings placed here would show in the output
        // and fail the comparison below.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), temp.path());
        environment.insert(QStringLiteral("THUMBWRIGHT_REPORT_LOCATIONS"), QStringLiteral("1"));
        const QString folder = QStringLiteral(TW_BUILD_DIR "/app");
        const Result program = run(folder + QStringLiteral("/thumbwright"), {}, environment);
        QVERIFY2(program.exitCode == 0, qPrintable(program.output));
        // Both %1 marks take the same folder, and the two lines must follow each other directly.
        QVERIFY2(program.output.contains(QStringLiteral("sample.css: %1/sample.css\napp.ini: %1/app.ini\n").arg(folder)),
                 qPrintable(program.output));
    }

    // A program folder unpacked from an archive made on Japanese Windows, its name Shift_JIS
    // bytes: the programs still find sample.css and keep app.ini beside them.
    void programInAFolderFromAnOldArchive()
    {
        TW_SKIP_ON_WINDOWS_RAW_NAMES();
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // Paths are put together as bytes from here on, because the folder's name is not valid
        // UTF-8.
        const QByteArray base = QFile::encodeName(temp.path());
        const TestFiles::RawFolder raw(base + '/' + TestFiles::ShiftJisPhoto);
        // Only these three files are copied, so the programs have to manage with what lies beside
        // them.
        for (const char *name : {"thumbwright", "thumbwright-batch", "sample.css"}) {
            TestFiles::writeRawFile(raw.path() + '/' + name,
                                    TestFiles::readFile(QStringLiteral(TW_BUILD_DIR "/app/") + QLatin1String(name)));
            // The copies need the execute bit to be started. A std::filesystem path takes the
            // bytes as they are, with no conversion through QString.
            std::filesystem::permissions(std::filesystem::path((raw.path() + '/' + name).toStdString()),
                                         std::filesystem::perms::owner_all);
        }
        const QList<QByteArray> environment{"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + base + "/config",
                                            "THUMBWRIGHT_REPORT_LOCATIONS=1"};
        // The program is named relative to the folder it is started in, so the raw bytes reach it
        // through its location and not its arguments.
        const TestFiles::Spawned window = TestFiles::spawnWithBytes(QStringLiteral("./thumbwright"), {}, raw.path(), environment);
        QCOMPARE(window.exitCode, 0);
        QVERIFY2(window.output.contains("sample.css: " + base + '/') && window.output.contains("app.ini: " + base + '/'),
                 window.output.constData());

        const QString photo = temp.filePath(QStringLiteral("photo.bmp"));
        TestFiles::writePicture(photo, QSize(40, 30));
        const QString gallery = temp.filePath(QStringLiteral("gallery"));
        const TestFiles::Spawned batch = TestFiles::spawnWithBytes(
            QStringLiteral("./thumbwright-batch"), {QFile::encodeName(photo), QFile::encodeName(gallery)}, raw.path());
        QVERIFY2(batch.exitCode == 0, batch.output.constData());
        // The style sheet in the gallery must equal the build tree's, from which the copy beside
        // the program was made.
        QCOMPARE(TestFiles::readFile(gallery + QStringLiteral("/sample.css")),
                 TestFiles::readFile(QStringLiteral(TW_BUILD_DIR "/app/sample.css")));
    }
};

TW_TEST_GUILESS_MAIN(TestInstall)
#include "test_install.moc"
