// The run's workers within the memory budget: list order kept, what can never fit refused.
#include "tests/RunFixture.h"
#include "tests/TestMain.h"

#include <QtTest>

class TestRunBudget : public QObject {
    Q_OBJECT
private slots:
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
            ConversionRun run(f.list, f.pictures, f.view, f.files);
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
        ConversionRun run(f.list, f.pictures, f.view, f.files);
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
        ConversionRun run(f.list, f.pictures, f.view, f.files);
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
        ConversionRun run(f.list, f.pictures, f.view, f.files);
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
};

TW_TEST_MAIN(TestRunBudget)
#include "test_runbudget.moc"
