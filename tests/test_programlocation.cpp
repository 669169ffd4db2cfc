/*
 * Checks how a program folder leads to the folders for the style sheet, the settings and the
 * default destination. The layout test builds a real folder tree for each data row, then asks for
 * all three from the same program path. The other tests compare computed paths, two of them with
 * environment variables pointed into a temporary folder so that the user's own configuration plays
 * no part. Expected paths go through QDir::toNativeSeparators wherever separators may differ by
 * platform.
 */
#include "platform/NativeNames.h"
#include "platform/ProgramLocation.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using TestFiles::ScopedEnv;

// Where the program finds sample.css and keeps app.ini, for the layouts it can be started from.
class TestProgramLocation : public QObject {
    Q_OBJECT
private slots:
    void installedDataFolderLiesBesideBin()
    {
        TW_SKIP_ON_WINDOWS("the Windows program is never installed into a prefix: it runs from its zip's folder");
        // Nothing is made on disk here, so the answer has to come from the path alone: the last
        // level, bin, gives way to share/thumbwright.
        QCOMPARE(ProgramLocation::installedDataFolder(QStringLiteral("/opt/tw/bin")),
                 QStringLiteral("/opt/tw/share/thumbwright"));
        QCOMPARE(ProgramLocation::installedDataFolder(QStringLiteral("/usr/bin")),
                 QStringLiteral("/usr/share/thumbwright"));
    }

    void layouts_data()
    {
        // Files made below a prefix; the program lies in bin/. Expected folders are relative
        // to the prefix, "config" standing for the user's configuration folder, "gallery" for
        // the installed program's own destination.
        QTest::addColumn<QByteArray>("prefixName");
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        // The three expected folders go together in every row: either all are bin, or they are
        // share/thumbwright, config and gallery.
        QTest::addColumn<QString>("styleSheetFolder");
        QTest::addColumn<QString>("settingsFolder");
        QTest::addColumn<QString>("defaultDestination");
        QTest::newRow("build tree: beside the program")
            << QByteArray("prefix") << QStringList{"bin/sample.css"} << QStringList{} << "bin" << "bin" << "bin";
        QTest::newRow("installed: the data folder, settings per user, a destination of its own")
            << QByteArray("prefix") << QStringList{"share/thumbwright/sample.css"} << QStringList{} << "share/thumbwright" << "config" << "gallery";
        QTest::newRow("beside the program wins over an installed one")
            << QByteArray("prefix") << QStringList{"bin/sample.css", "share/thumbwright/sample.css"} << QStringList{} << "bin" << "bin" << "bin";
        QTest::newRow("none: the program folder, where the run finds it missing")
            << QByteArray("prefix") << QStringList{} << QStringList{} << "bin" << "bin" << "bin";
        // Here sample.css exists below share/thumbwright, but as a folder. A lookup that asked
        // only whether the name exists would take this layout for an installed one.
        QTest::newRow("a folder named sample.css is no style sheet")
            << QByteArray("prefix") << QStringList{} << QStringList{"share/thumbwright/sample.css"} << "bin" << "bin" << "bin";
        // Unpacked from an archive made on Japanese Windows: a prefix named in Shift_JIS bytes.
#ifndef Q_OS_WIN
        QTest::newRow("build tree in a folder named in Shift_JIS")
            << TestFiles::ShiftJisPhoto << QStringList{"bin/sample.css"} << QStringList{} << "bin" << "bin" << "bin";
        QTest::newRow("installed in a folder named in Shift_JIS")
            << TestFiles::ShiftJisPhoto << QStringList{"share/thumbwright/sample.css"} << QStringList{}
            << "share/thumbwright" << "config" << "gallery";
#endif
    }

    void layouts()
    {
        QFETCH(QByteArray, prefixName);
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(QString, styleSheetFolder);
        QFETCH(QString, settingsFolder);
        QFETCH(QString, defaultDestination);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        // Made by the path's bytes, which need not be text.
        const TestFiles::RawFolder raw(QFile::encodeName(temp.path()) + '/' + prefixName);
        // The same prefix in two forms: raw.path() holds the bytes that files are made with, root
        // the text handed to ProgramLocation. The Shift_JIS rows pass only if that text still
        // leads back to the folder with those bytes.
        const QString root = NativeNames::fromNative(raw.path());
        const auto made = [&](const QString &relative) { return raw.path() + '/' + relative.toUtf8(); };
        // Made for every row, since some list no file in bin though the program path always names
        // it.
        QVERIFY(TestFiles::makeRawFolder(made(QStringLiteral("bin"))));
        QStringList wanted = folders;
        for (const QString &file : files)
            wanted.append(QFileInfo(file).path());
        for (const QString &folder : wanted) {
            QByteArray level = raw.path();
            for (const QString &name : folder.split(u'/'))
                TestFiles::makeRawFolder(level += '/' + name.toUtf8());
        }
        for (const QString &file : files)
            TestFiles::writeRawFile(made(file), "body{}");
        // Only named here, not made; the last check of this test relies on that.
        const QString config = temp.filePath(QStringLiteral("home/config"));
        // Turns a row's short name into a full path. For "gallery" it asks ProgramLocation itself,
        // so those rows prove only that defaultDestination() agrees with galleryFolder(); the path
        // itself is checked in the galleryFolder test.
        const auto native = [&](const QString &relative) {
            if (relative == QLatin1String("gallery"))
                return ProgramLocation::galleryFolder();
            return QDir::toNativeSeparators(relative == QLatin1String("config") ? config : root + u'/' + relative);
        };
        const QString program = native(QStringLiteral("bin"));

        QCOMPARE(ProgramLocation::styleSheetFolder(program), native(styleSheetFolder));
        QCOMPARE(ProgramLocation::settingsFolder(program, QDir::toNativeSeparators(config)), native(settingsFolder));
        QCOMPARE(ProgramLocation::defaultDestination(program), native(defaultDestination));
        // Neither config nor its parent home was made by the test, so one of the calls above must
        // have made both.
        if (settingsFolder == QLatin1String("config"))
            QVERIFY2(QFileInfo(config).isDir(), "the configuration folder is made for the first close");
    }

    // The installed program's first destination: a folder of its own in the pictures folder
    // the desktop names, never the home folder itself; the folder is not made before a run.
    void galleryFolder_data()
    {
        QTest::addColumn<QByteArray>("userDirs"); // user-dirs.dirs, empty for none
        QTest::addColumn<QStringList>("folders"); // made below home
        QTest::addColumn<QString>("expected");    // below home
        QTest::newRow("the default pictures folder") << QByteArray() << QStringList{"Pictures"} << "Pictures/Thumbwright";
        // Both folders exist, so this passes only if the named one is preferred to Pictures.
        QTest::newRow("the pictures folder the desktop names")
            << QByteArray("XDG_PICTURES_DIR=\"$HOME/写真\"\n") << QStringList{"写真", "Pictures"} << "写真/Thumbwright";
        QTest::newRow("no pictures folder: one of its own in home")
            << QByteArray() << QStringList{} << "Thumbwright";
        // Pictures exists but is not fallen back on: once the desktop names a folder that is
        // missing, the destination lies directly in home.
        QTest::newRow("a named pictures folder that is missing")
            << QByteArray("XDG_PICTURES_DIR=\"$HOME/写真\"\n") << QStringList{"Pictures"} << "Thumbwright";
    }
    void galleryFolder()
    {
        TW_SKIP_ON_WINDOWS("Windows's pictures folder is the shell's own, not one the XDG files name");
        QFETCH(QByteArray, userDirs);
        QFETCH(QStringList, folders);
        QFETCH(QString, expected);
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString home = temp.filePath(QStringLiteral("home"));
        const QString config = temp.filePath(QStringLiteral("config"));
        // mkpath also makes home as a parent. With an empty list the loop does nothing, and home
        // itself does not exist when the destination is asked for.
        for (const QString &folder : folders)
            QVERIFY(QDir(home).mkpath(folder));
        QVERIFY(QDir().mkpath(config));
        if (!userDirs.isEmpty())
            TestFiles::writeFile(config + QStringLiteral("/user-dirs.dirs"), userDirs);
        // Both must be set before galleryFolder() is called: the configuration folder is where
        // user-dirs.dirs is found, and $HOME inside that file has to mean the temporary home.
        const ScopedEnv homeEnv("HOME", home);
        const ScopedEnv configEnv("XDG_CONFIG_HOME", config);
        QCOMPARE(ProgramLocation::galleryFolder(), QDir::toNativeSeparators(home + u'/' + expected));
        // Asked after the comparison, so a folder made by that earlier call would be noticed too.
        QVERIFY(!QFileInfo::exists(ProgramLocation::galleryFolder()));
    }

    // app.ini in one folder of the configuration folder; the doubled folder of earlier
    // versions is only read, and only for that folder.
    void settingsPlaces()
    {
        QTemporaryDir temp;
        QVERIFY(temp.isValid());
        const QString config = temp.filePath(QStringLiteral("config"));
        // Both variables name the same folder, so the expected paths below hold on either
        // platform.
        const ScopedEnv configEnv("XDG_CONFIG_HOME", config);
        const ScopedEnv roamingEnv("APPDATA", QDir::toNativeSeparators(config)); // Windows's
        const QString own = QDir::toNativeSeparators(config + QStringLiteral("/thumbwright"));
        QCOMPARE(ProgramLocation::userConfigFolder(), own);
        // No file is written in this test, so the earlier path is given whether or not anything
        // lies there.
        QCOMPARE(ProgramLocation::previousSettingsFile(own),
                 QDir::toNativeSeparators(config + QStringLiteral("/Thumbwright/Thumbwright/app.ini")));
        // Any other settings folder, such as one beside the program, gets an empty string, so
        // settings kept there never pick up the user's earlier ones.
        QCOMPARE(ProgramLocation::previousSettingsFile(QDir::toNativeSeparators(temp.filePath(QStringLiteral("bin")))),
                 QString());
    }
};

// The .moc include has to follow the class, because a Q_OBJECT class defined in a .cpp file gets
// its meta-object code from there.
TW_TEST_GUILESS_MAIN(TestProgramLocation)
#include "test_programlocation.moc"
