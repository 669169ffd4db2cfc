#include "core/EntryScheduler.h"
#include "tests/TestMain.h"

#include <QTest>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

// The scheduler driven directly, on one thread: tryNext and tryAdmit say what a worker would
// wait for instead of waiting.
namespace {

constexpr int Waits = -2; // a worker would wait now

int nextIndex(EntryScheduler &scheduler, bool *estimate = nullptr)
{
    const std::optional<EntryScheduler::Job> job = scheduler.tryNext();
    if (!job)
        return Waits;
    if (estimate)
        *estimate = job->estimate;
    return job->index;
}

QList<int> noneWaits(int count)
{
    return QList<int>(count, -1);
}

void releaseAll(EntryScheduler &scheduler, int count)
{
    for (int i = 0; i < count; ++i)
        scheduler.nextEntryReleased();
}

// Hands out every estimate the scheduler asks for, with these costs and bytes.
void estimateAll(EntryScheduler &scheduler, const QList<qint64> &costs, const QList<qint64> &bytes)
{
    for (int i = 0; i < costs.size(); ++i) {
        bool estimate = false;
        const int index = nextIndex(scheduler, &estimate);
        QCOMPARE(index, i);
        QVERIFY(estimate);
        scheduler.entryGuessed(index, costs[index], bytes[index]);
    }
}

} // namespace

class TestScheduler : public QObject {
    Q_OBJECT

private slots:
    void oneWorkerTakesListOrder()
    {
        EntryScheduler scheduler(3, 100, false, {-1, -1, -1});
        scheduler.nextEntryReleased();
        scheduler.nextEntryReleased();
        QCOMPARE(nextIndex(scheduler), 0);
        QCOMPARE(nextIndex(scheduler), 1);
        QCOMPARE(nextIndex(scheduler), Waits); // the third is not released yet
        scheduler.nextEntryReleased();
        QCOMPARE(nextIndex(scheduler), 2);
        QCOMPARE(nextIndex(scheduler), -1);
    }

    void headFirstThenCostliest_data()
    {
        QTest::addColumn<QList<qint64>>("costs");
        QTest::addColumn<QList<int>>("order");
        QTest::newRow("costliest after the head") << QList<qint64>{1, 5, 3, 9} << QList<int>{0, 3, 1, 2};
        QTest::newRow("the head first though cheapest") << QList<qint64>{0, 7, 7, 2} << QList<int>{0, 1, 2, 3};
        QTest::newRow("falling costs") << QList<qint64>{9, 5, 3, 1} << QList<int>{0, 1, 2, 3};
    }
    void headFirstThenCostliest()
    {
        QFETCH(QList<qint64>, costs);
        QFETCH(QList<int>, order);
        EntryScheduler scheduler(int(costs.size()), 1000, true, noneWaits(int(costs.size())));
        releaseAll(scheduler, int(costs.size()));
        estimateAll(scheduler, costs, QList<qint64>(costs.size(), 10));
        for (int expected : order)
            QCOMPARE(nextIndex(scheduler), expected);
        QCOMPARE(nextIndex(scheduler), -1);
    }

    void unestimatedEntryHoldsBackWhatFollows()
    {
        EntryScheduler scheduler(3, 1000, true, {-1, -1, -1});
        scheduler.nextEntryReleased();
        QCOMPARE(nextIndex(scheduler), 0);
        scheduler.entryGuessed(0, 1, 10);
        scheduler.nextEntryReleased();
        scheduler.nextEntryReleased();
        bool estimate = false;
        QCOMPARE(nextIndex(scheduler, &estimate), 1);
        QVERIFY(estimate);
        QCOMPARE(nextIndex(scheduler, &estimate), 2);
        QVERIFY(estimate);
        QCOMPARE(nextIndex(scheduler), 0); // the head needs no guess of the others
        QCOMPARE(nextIndex(scheduler), Waits); // 1's guess is not in yet: 2 must not pass it
        scheduler.entryGuessed(2, 9, 10);
        QCOMPARE(nextIndex(scheduler), Waits);
        scheduler.entryGuessed(1, 1, 10);
        QCOMPARE(nextIndex(scheduler), 2);
    }

    // An entry after the head starts only when the unstarted ones before it still fit.
    void headKeepsItsRoom()
    {
        EntryScheduler scheduler(3, 100, true, noneWaits(3));
        releaseAll(scheduler, 3);
        estimateAll(scheduler, {1, 1, 9}, {40, 70, 50});
        QCOMPARE(nextIndex(scheduler), 0);
        QCOMPARE(nextIndex(scheduler), Waits); // 2 alone would fit, but leave 1 no room
        scheduler.entryDone(0, 10);
        scheduler.entryTaken(0);
        QCOMPARE(nextIndex(scheduler), 1);
        QCOMPARE(nextIndex(scheduler), Waits); // 0's pictures are still shown
        scheduler.entryDone(1, 10);
        scheduler.entryTaken(1); // 0's pictures replaced: free
        QCOMPARE(nextIndex(scheduler), 2);
        QVERIFY2(scheduler.peak() <= 100, qPrintable(QString::number(scheduler.peak())));
    }

    // The pictures shown still hold bytes the head's guess would need: it starts all the same,
    // or the run would wait for itself.
    void headGoesAheadAlways()
    {
        EntryScheduler scheduler(2, 100, true, noneWaits(2));
        releaseAll(scheduler, 2);
        estimateAll(scheduler, {1, 1}, {40, 90});
        QCOMPARE(nextIndex(scheduler), 0);
        QCOMPARE(nextIndex(scheduler), Waits);
        scheduler.entryDone(0, 40);
        scheduler.entryTaken(0);
        QCOMPARE(nextIndex(scheduler), 1);
    }

    void admitting_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("admitted"); // 1 yes, 0 refused, Waits
        QTest::newRow("within the guess") << qint64(30) << 1;
        QTest::newRow("fits beside the other") << qint64(60) << 1;
        QTest::newRow("would pass the budget") << qint64(61) << Waits;
        QTest::newRow("never fits") << qint64(101) << 0;
    }
    void admitting()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, admitted);
        EntryScheduler scheduler(2, 100, true, noneWaits(2));
        releaseAll(scheduler, 2);
        estimateAll(scheduler, {1, 1}, {40, 40});
        QCOMPARE(nextIndex(scheduler), 0);
        QCOMPARE(nextIndex(scheduler), 1);
        const std::optional<bool> result = scheduler.tryAdmit(0, bytes);
        QCOMPARE(result ? int(*result) : Waits, admitted);
        if (result && *result)
            QVERIFY(scheduler.peak() <= 100);
    }

    // An entry that started past an unstarted one and asks for more than its guess gets only
    // what leaves the unstarted one its guessed room.
    void admittingLeavesRoomForUnstartedBefore_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<int>("admitted"); // 1 yes, Waits
        QTest::newRow("the unstarted entry's room still free") << qint64(30) << 1;
        QTest::newRow("would take the unstarted entry's room") << qint64(31) << Waits;
    }
    void admittingLeavesRoomForUnstartedBefore()
    {
        QFETCH(qint64, bytes);
        QFETCH(int, admitted);
        EntryScheduler scheduler(3, 100, true, noneWaits(3));
        releaseAll(scheduler, 3);
        estimateAll(scheduler, {1, 1, 9}, {30, 40, 20});
        QCOMPARE(nextIndex(scheduler), 0);
        QCOMPARE(nextIndex(scheduler), 2); // the costliest; 1 stays unstarted before it
        const std::optional<bool> result = scheduler.tryAdmit(2, bytes);
        QCOMPARE(result ? int(*result) : Waits, admitted);
    }

    // A guess that was short: when every busy worker waits, the lowest entry goes ahead.
    void lowestGoesAheadWhenAllWait()
    {
        EntryScheduler scheduler(2, 100, true, noneWaits(2));
        releaseAll(scheduler, 2);
        estimateAll(scheduler, {1, 1}, {40, 40});
        QCOMPARE(nextIndex(scheduler), 0);
        QCOMPARE(nextIndex(scheduler), 1);
        QVERIFY(!scheduler.tryAdmit(1, 90)); // 0 still works
        QCOMPARE(scheduler.tryAdmit(0, 70), std::optional<bool>(true));
    }

    void readerWaitsForWriter_data()
    {
        QTest::addColumn<bool>("estimating");
        QTest::newRow("one worker") << false;
        QTest::newRow("several") << true;
    }
    void readerWaitsForWriter()
    {
        QFETCH(bool, estimating);
        EntryScheduler scheduler(3, 1000, estimating, {-1, -1, 0}); // 2 reads what 0 writes
        releaseAll(scheduler, 3);
        if (estimating)
            estimateAll(scheduler, {1, 1}, {10, 10}); // 2 is not even guessed
        QCOMPARE(nextIndex(scheduler), 0);
        QCOMPARE(nextIndex(scheduler), 1);
        QCOMPARE(nextIndex(scheduler), Waits);
        scheduler.entryDone(0, 10);
        scheduler.entryTaken(0);
        bool estimate = false;
        QCOMPARE(nextIndex(scheduler, &estimate), 2);
        QCOMPARE(estimate, estimating);
    }

    // Workers that take whatever they may and finish the oldest job when they must wait: with a
    // budget that holds the costliest entry beside the pictures shown, the entries in flight
    // never hold more, and the run sees every entry.
    void budgetNeverExceeded_data()
    {
        QTest::addColumn<QList<qint64>>("bytes");
        QTest::addColumn<qint64>("limit");
        QTest::newRow("many small") << QList<qint64>{10, 20, 10, 30, 10, 20, 10, 5} << qint64(50);
        QTest::newRow("each nearly the budget") << QList<qint64>{90, 80, 95, 90} << qint64(105);
        QTest::newRow("one that never fits") << QList<qint64>{30, 500, 30, 30} << qint64(100);
    }
    void budgetNeverExceeded()
    {
        QFETCH(QList<qint64>, bytes);
        QFETCH(qint64, limit);
        const int count = int(bytes.size());
        EntryScheduler scheduler(count, limit, true, noneWaits(count));
        releaseAll(scheduler, count);
        QList<qint64> costs;
        for (int i = 0; i < count; ++i)
            costs.append(bytes[i] * 7 % 13);
        estimateAll(scheduler, costs, bytes);
        std::map<int, bool> busy; // started entries: done or not
        int head = 0;
        for (int steps = 0; head < count; ++steps) {
            QVERIFY(steps < 10 * count);
            const int index = nextIndex(scheduler);
            if (index >= 0) {
                const std::optional<bool> admitted = scheduler.tryAdmit(index, bytes[index]);
                QVERIFY(admitted.has_value()); // the guess was right: no waiting
                busy[index] = false;
                continue;
            }
            QVERIFY(index == Waits || index == -1); // -1: all started
            QVERIFY(!busy.empty());
            auto oldest = busy.begin();
            if (!oldest->second) {
                scheduler.entryDone(oldest->first, bytes[oldest->first] / 10);
                oldest->second = true;
            }
            while (busy.count(head) && busy[head]) {
                busy.erase(head);
                scheduler.entryTaken(head++);
            }
        }
        QVERIFY2(scheduler.peak() <= limit, qPrintable(QString::number(scheduler.peak())));
    }

    // Entries taken together: the pictures of all but the last are replaced, so their bytes
    // are free at once.
    void takingSeveralFreesAllButTheLast()
    {
        EntryScheduler scheduler(5, 100, true, noneWaits(5));
        releaseAll(scheduler, 4);
        estimateAll(scheduler, {1, 1, 1, 1}, {25, 25, 25, 25});
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(nextIndex(scheduler), i);
            scheduler.entryDone(i, 25);
        }
        scheduler.entryTaken(2); // 0, 1 and 2 at once; 3 is done, not taken
        scheduler.releasedUpTo(5);
        bool estimate = false;
        QCOMPARE(nextIndex(scheduler, &estimate), 4);
        QVERIFY(estimate);
        scheduler.entryGuessed(4, 1, 50);
        QCOMPARE(nextIndex(scheduler), 4); // 2's and 3's pictures beside it: 100
    }

    // One change that makes several jobs wakes every worker that waits for one.
    void everyWaitingWorkerWakes_data()
    {
        QTest::addColumn<bool>("byRoom"); // else by entries released at once
        QTest::newRow("entries released at once") << false;
        QTest::newRow("room made at once") << true;
    }
    void everyWaitingWorkerWakes()
    {
        QFETCH(bool, byRoom);
        constexpr int Workers = 3;
        EntryScheduler scheduler(Workers + 1, 95, byRoom, noneWaits(Workers + 1));
        if (byRoom) {
            releaseAll(scheduler, Workers + 1);
            estimateAll(scheduler, {1, 1, 1, 1}, {90, 10, 10, 10});
            QCOMPARE(nextIndex(scheduler), 0); // holds 90: no other fits beside it
        }
        std::atomic<int> started = 0;
        std::vector<std::thread> workers;
        for (int w = 0; w < Workers; ++w)
            workers.emplace_back([&] {
                if (scheduler.next().index >= 0)
                    ++started;
            });
        QTest::qWait(50); // let them wait; whether they already do is no matter
        if (byRoom)
            scheduler.entryDone(0, 0);
        else
            scheduler.releasedUpTo(Workers);
        QTRY_COMPARE_WITH_TIMEOUT(started.load(), Workers, 10000);
        scheduler.runEnded();
        for (std::thread &worker : workers)
            worker.join();
    }

    void stoppedSchedulerHandsOutNothing()
    {
        EntryScheduler scheduler(2, 100, false, noneWaits(2));
        releaseAll(scheduler, 2);
        scheduler.runEnded();
        QCOMPARE(nextIndex(scheduler), -1);
    }
};

TW_TEST_GUILESS_MAIN(TestScheduler)
#include "test_scheduler.moc"
