#include "platform/ProgramLocation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Where the program finds sample.css and keeps app.ini, for the layouts it can be started from.
class TestProgramLocation : public QObject {
    Q_OBJECT
private slots:
    void installedDataFolderLiesBesideBin()
    {
        QCOMPARE(ProgramLocation::installedDataFolder(QStringLiteral("/opt/tw/bin")),
                 QStringLiteral("/opt/tw/share/thumbwright"));
        QCOMPARE(ProgramLocation::installedDataFolder(QStringLiteral("/usr/bin")),
                 QStringLiteral("/usr/share/thumbwright"));
    }

    void layouts_data()
    {
        // Files made below a prefix; the program lies in bin/. Expected folders are relative
        // to the prefix, "config" standing for the user's configuration folder, "home" for the
        // user's home folder.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("styleSheetFolder");
        QTest::addColumn<QString>("settingsFolder");
        QTest::addColumn<QString>("defaultDestination");
        QTest::newRow("build tree: beside the program")
            << QStringList{"bin/sample.css"} << QStringList{} << "bin" << "bin" << "bin";
        QTest::newRow("installed: the data folder, settings per user, home as destination")
            << QStringList{"share/thumbwright/sample.css"} << QStringList{} << "share/thumbwright" << "config" << "home";
        QTest::newRow("beside the program wins over an installed one")
            << QStringList{"bin/sample.css", "share/thumbwright/sample.css"} << QStringList{} << "bin" << "bin" << "bin";
        QTest::newRow("none: the program folder, where the run finds it missing")
            << QStringList{} << QStringList{} << "bin" << "bin" << "bin";
        QTest::newRow("a folder named sample.css is no style sheet")
            << QStringList{} << QStringList{"share/thumbwright/sample.css"} << "bin" << "bin" << "bin";
    }

    void layouts()
    {
        QFETCH(QStringList, files);
        QFETCH(QStringList, folders);
        QFETCH(QString, styleSheetFolder);
        QFETCH(QString, settingsFolder);
        QFETCH(QString, defaultDestination);
        QTemporaryDir prefix;
        QVERIFY(prefix.isValid());
        const QDir root(prefix.path());
        QVERIFY(root.mkpath(QStringLiteral("bin")));
        for (const QString &folder : folders)
            QVERIFY(root.mkpath(folder));
        for (const QString &file : files) {
            QVERIFY(root.mkpath(QFileInfo(file).path()));
            QFile css(root.filePath(file));
            QVERIFY(css.open(QIODevice::WriteOnly));
            QCOMPARE(css.write("body{}"), 6);
        }
        const QString config = root.filePath(QStringLiteral("home/config"));
        const auto native = [&](const QString &relative) {
            if (relative == QLatin1String("home"))
                return QDir::toNativeSeparators(QDir::homePath());
            return QDir::toNativeSeparators(relative == QLatin1String("config") ? config : root.filePath(relative));
        };
        const QString program = native(QStringLiteral("bin"));

        QCOMPARE(ProgramLocation::styleSheetFolder(program), native(styleSheetFolder));
        QCOMPARE(ProgramLocation::settingsFolder(program, QDir::toNativeSeparators(config)), native(settingsFolder));
        QCOMPARE(ProgramLocation::defaultDestination(program), native(defaultDestination));
        if (settingsFolder == QLatin1String("config"))
            QVERIFY2(QFileInfo(config).isDir(), "the configuration folder is made for the first close");
    }
};

QTEST_GUILESS_MAIN(TestProgramLocation)
#include "test_programlocation.moc"
