// The run on a thread of its own for the window: what it shows, and how it waits for it.
#include "core/BackgroundRun.h"
#include "tests/RunFixture.h"
#include "tests/TestMain.h"

#include <QtTest>

namespace {

// A view whose first message box stays open for half a second, or until the file watched
// appears: made by a run that went on without waiting for the box.
class OpenBoxView : public RecordingView {
public:
    QString watched;
    bool wentOn = false;

    void showMessage(MessageIcon icon, const QString &caption, const QString &text) override
    {
        RecordingView::showMessage(icon, caption, text);
        if (messages.size() != 1)
            return;
        for (int i = 0; i < 50 && !wentOn; ++i) {
            wentOn = QFileInfo::exists(watched);
            QThread::msleep(10);
        }
    }
};

} // namespace

class TestBackgroundRun : public QObject {
    Q_OBJECT
private slots:
    // On a thread of its own the run shows the same things in the same order as when the
    // caller waits for it, refusals, failures and the completion among them.
    void backgroundRunShowsWhatTheRunShows_data()
    {
        QTest::addColumn<int>("missing");
        QTest::addColumn<QString>("destination");
        QTest::newRow("completed") << -1 << QStringLiteral("out");
        QTest::newRow("a source missing in the middle") << 3 << QStringLiteral("out");
        QTest::newRow("refused: bad destination") << -1 << QStringLiteral("no/such/out");
    }
    void backgroundRunShowsWhatTheRunShows()
    {
        QFETCH(int, missing);
        QFETCH(QString, destination);
        Sources src;
        Fixture waited, background;
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("p%1.jpg").arg(i);
            if (i != missing)
                src.add(name, QSize(64, 48));
            waited.list.addEntry(name, src.folder());
            background.list.addEntry(name, src.folder());
        }
        waited.withStyleSheet();
        background.withStyleSheet();
        const QString dest = QDir::toNativeSeparators(destination);
        const RunResult expected = ConversionRun(waited.list, waited.pictures, waited.view, waited.files).run(waited.inputs(waited.dest(dest)));

        // The flush is made on the run's own thread, not carried over to the view's: it is
        // recorded apart, as another thread appending to the view's list would race with it.
        FakeDestinationFiles files;
        BackgroundRun run(background.list, background.pictures, background.view, files);
        QSignalSpy finished(&run, &BackgroundRun::finished);
        run.start(background.inputs(background.dest(dest)));
        QVERIFY(finished.wait(120000));
        const RunResult result = run.takeResult();
        QStringList shown = waited.view.events;
        shown.removeAll(QStringLiteral("flush"));
        QCOMPARE(background.view.events, shown);
        QCOMPARE(files.flushed.size(), waited.files.flushed.size());
        QCOMPARE(background.view.focus, waited.view.focus);
        QVERIFY(result.outcome == expected.outcome);
        QCOMPARE(result.pictures.source.innerSize(), expected.pictures.source.innerSize());
        QCOMPARE(result.destinationRoot.isEmpty(), expected.destinationRoot.isEmpty());
    }

    // Gone before the run could show its first message (the window closed): nothing is shown
    // and the run ends instead of waiting for a box that never closes.
    void backgroundRunEndsWithoutItsView()
    {
        Fixture f; // nothing in the list: the run's first act is a message
        {
            BackgroundRun run(f.list, f.pictures, f.view, f.files);
            run.start(f.inputs(f.dest()));
        }
        QCoreApplication::processEvents();
        QVERIFY(f.view.events.isEmpty());
    }

    // While a message's box is open the run does nothing more: what follows waits for the
    // user. Here the note that the new destination has no style sheet, before any folder in it.
    void backgroundRunWaitsWhileTheBoxIsOpen()
    {
        Sources src;
        src.add(QStringLiteral("a.jpg"), QSize(64, 48));
        Fixture f;
        f.list.addEntry(QStringLiteral("a.jpg"), src.folder());
        OpenBoxView view;
        view.watched = f.dest() + Sep + QStringLiteral("image");
        BackgroundRun run(f.list, f.pictures, view, f.files);
        QSignalSpy finished(&run, &BackgroundRun::finished);
        run.start(f.inputs(f.dest()));
        QVERIFY(finished.wait(120000));
        QCOMPARE(view.messageTexts(), (QStringList{Texts::NoStyleSheet, Texts::RunComplete}));
        QVERIFY(!view.wentOn);
        QVERIFY(QFileInfo::exists(f.dest() + Sep + QStringLiteral("image/Thumbnail/sa.jpeg")));
    }
};

TW_TEST_MAIN(TestBackgroundRun)
#include "test_backgroundrun.moc"
