/*
 * Checks how tagged settings text becomes calls on a SettingsTarget, and how stored settings
 * become text again. A recording target turns each call into a string, so one list comparison
 * covers values, order and failures together. Bytes go through parseSettingsText and then
 * applySettings, along with a program folder that can stand in for the destination. The later
 * cases go through files in temporary folders, compare composed bytes, and expect a Failure when
 * the path cannot be written.
 */
#include "core/Failure.h"
#include "core/SettingsFile.h"
#include "platform/NativeNames.h"
#include "tests/TestFiles.h"
#include "tests/TestMain.h"

#include <QtTest>

namespace {

// Records what is applied; folders named "missing" fail as a vanished folder would.
class RecordingTarget : public SettingsTarget {
public:
    QStringList applied;
    void applyDrive(const QString &v) override { applied << QStringLiteral("drive=") + v; }
    void applyFolder(const QString &v) override
    {
        // Thrown before the append, so a failing folder leaves no "folder=" entry, only what
        // lineFailed records.
        if (v == QLatin1String("missing"))
            throw Failure(PathNotFound, QStringLiteral("gone"));
        applied << QStringLiteral("folder=") + v;
    }
    void applyWidth(const QString &v) override { applied << QStringLiteral("width=") + v; }
    void applyQuality(const QString &v) override { applied << QStringLiteral("quality=") + v; }
    void applyDestination(const QString &v) override { applied << QStringLiteral("dest=") + v; }
    void lineFailed(const SettingsLine &line, int number) override
    {
        applied << QStringLiteral("failed %1 %2").arg(line.tag).arg(number);
    }
};

} // namespace

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void parsing_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("applied");
        // The bare [Sav] has an empty value, and the destination then becomes the program folder
        // passed in: "dest=/program".
        QTest::newRow("example") << QByteArray("[Drv]/\r\n[Fld]/photos\r\n[Scp]640\r\n[Qlt]80\r\n[Sav]\r\n")
                                 << QStringList{"drive=/", "folder=/photos", "width=640", "quality=80",
                                                "dest=/program"};
        // An empty file is not a missing one: no lines means no calls, while a missing file still
        // sets the destination, as noFileMeansProgramFolder shows.
        QTest::newRow("empty file: destination untouched") << QByteArray() << QStringList{};
        QTest::newRow("lower-case tag passed over") << QByteArray("[scp]640\r\n[Qlt]70\r\n")
                                                    << QStringList{"quality=70"};
        QTest::newRow("blank after tag belongs to value") << QByteArray("[Scp] 640\r\n") << QStringList{"width= 640"};
        QTest::newRow("tag alone empties") << QByteArray("[Qlt]\r\n") << QStringList{"quality="};
        // Repeats are not merged. Both widths reach the target in file order, so 640 is the one
        // left standing.
        QTest::newRow("repeated: each applied") << QByteArray("[Scp]100\r\n[Scp]640\r\n")
                                                << QStringList{"width=100", "width=640"};
        // "[Sc" is too short to hold a tag and is skipped like the blank line. The last line
        // counts even without a line ending.
        QTest::newRow("short and empty lines") << QByteArray("[Sc\r\n\r\n[Sav]/out") << QStringList{"dest=/out"};
        QTest::newRow("LF only") << QByteArray("[Scp]1\n[Qlt]2\n") << QStringList{"width=1", "quality=2"};
        QTest::newRow("Japanese value") << QByteArray("[Sav]/写真/出力\r\n") << QStringList{"dest=/写真/出力"};
        // A folder from an old archive, by its real bytes: a name that is not text.
        QTest::newRow("Shift_JIS folder")
            << QByteArray("[Fld]/p/\x8e\xca\x90\x5e\r\n")
            << QStringList{QStringLiteral("folder=") + NativeNames::fromNative("/p/\x8e\xca\x90\x5e")};
        // The Failure for "missing" reaches lineFailed as number 76 with its tag, and the three
        // lines after it still run.
        QTest::newRow("failed line passed over, rest applied")
            << QByteArray("[Drv]/\r\n[Fld]missing\r\n[Scp]640\r\n[Qlt]80\r\n[Sav]/out\r\n")
            << QStringList{"drive=/", "failed [Fld] 76", "width=640", "quality=80", "dest=/out"};
    }
    void parsing()
    {
        if (QByteArrayView(QTest::currentDataTag()) == "Shift_JIS folder")
            TW_SKIP_ON_WINDOWS_RAW_NAMES();
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, applied);
        RecordingTarget target;
        applySettings(parseSettingsText(bytes), QStringLiteral("/program"), target);
        QCOMPARE(target.applied, applied);
    }

    void noFileMeansProgramFolder()
    {
        QTemporaryDir dir;
        const auto lines = readSettingsFile(dir.filePath(QStringLiteral("app.ini")));
        // An absent file gives an empty optional, which applySettings accepts as it is.
        QVERIFY(!lines);
        RecordingTarget target;
        applySettings(lines, QStringLiteral("/program"), target);
        QCOMPARE(target.applied, QStringList{QStringLiteral("dest=/program")});
    }

    void writingGivesFiveLines()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("app.ini"));
        {
            // The inner scope closes the file, flushing its bytes before writeSettingsFile
            // replaces them.
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // Seven old lines, with an unknown tag and repeats, against five written: the exact
            // comparison below fails if anything old survives.
            old.write("[Xyz]dropped\r\n[Scp]1\r\n[Scp]2\r\n[Scp]3\r\n[Scp]4\r\n[Scp]5\r\n[Scp]6\r\n");
        }
        writeSettingsFile(path, StoredSettings{QStringLiteral("/"), QStringLiteral("/home/写真"), QString(),
                                               QStringLiteral("50"), QStringLiteral("/out dir")});
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(),
                 QByteArray("[Drv]/\r\n[Fld]/home/写真\r\n[Scp]\r\n[Qlt]50\r\n[Sav]/out dir\r\n"));
        const auto back = readSettingsFile(path);
        // Must come before the dereferences below, since an empty optional has no list to read.
        QVERIFY(back);
        QCOMPARE(back->size(), 5);
        QCOMPARE(back->at(1), (SettingsLine{QStringLiteral("[Fld]"), QStringLiteral("/home/写真")}));
    }

    void folderFromAnOldArchiveKeepsItsBytes()
    {
        TW_SKIP_ON_WINDOWS_RAW_NAMES();
        const QByteArray folder("/p/\x8e\xca\x90\x5e");
        const QByteArray bytes = composeSettingsFile(
            StoredSettings{QStringLiteral("/"), NativeNames::fromNative(folder), QString(), QString(), QString()});
        // Compared as raw bytes, because these are not valid UTF-8 and a detour through ordinary
        // text decoding would lose them.
        QVERIFY(bytes.contains("[Fld]" + folder + "\r\n"));
        QCOMPARE(parseSettingsText(bytes).at(1).value, NativeNames::fromNative(folder));
    }

    void unwritableFileFails()
    {
        try {
            writeSettingsFile(QStringLiteral("/nonexistent-folder-of-test/app.ini"), {});
            // Reached only if nothing was thrown; it fails the case and returns.
            QFAIL("written");
        } catch (const Failure &f) {
            QCOMPARE(f.number(), int(PathNotFound));
        }
    }
};

TW_TEST_GUILESS_MAIN(TestSettings)
#include "test_settings.moc"
