// A run that meets a damaged source or a write that fails: reported, and nothing half-written.
#include "tests/RunFixture.h"
#include "tests/TestMain.h"

#include <QtTest>

class TestRunFailures : public QObject {
    Q_OBJECT
private slots:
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

    // A progressive photo cut short of its last scans, its end marker put back, would still give
    // a coarse thumbnail: it is refused as damaged, and neither it nor its copy is published,
    // however much of it lies beyond the part its header is read from.
    void cutProgressiveIsNotPublished_data()
    {
        QTest::addColumn<bool>("large");
        QTest::newRow("cut after its DC scan, read whole at once") << false;
        QTest::newRow("its last scan missing, larger than the first read") << true;
    }
    void cutProgressiveIsNotPublished()
    {
        QFETCH(bool, large);
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(64, 48));
        const QSize size = large ? QSize(320, 240) : QSize(160, 120);
        const QByteArray whole = encodeJpeg(large ? noise(size) : gradient(size), size.width(), size.height(), 95, true);
        const QByteArray sosMarker("\xFF\xDA", 2);
        const qsizetype sos = whole.indexOf(sosMarker);
        const qsizetype cut = large ? whole.lastIndexOf(sosMarker) : whole.indexOf(sosMarker, sos + 2);
        QVERIFY(sos > 0 && cut > sos);
        const QByteArray damaged = whole.left(cut) + QByteArray("\xFF\xD9", 2);
        QCOMPARE(damaged.size() > 64 * 1024, large);
        writeFile(src.folder() + QStringLiteral("cut.jpg"), damaged);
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
        TW_SKIP_ON_WINDOWS_SIZE_LIMIT();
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
        ConversionRun run(f.list, f.pictures, f.view, f.files);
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
        TW_SKIP_ON_WINDOWS("Windows keeps a file's rights in its ACL, which ReplaceFileW keeps: no modes to compare");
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
};

TW_TEST_MAIN(TestRunFailures)
#include "test_runfailures.moc"
