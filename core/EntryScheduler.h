#pragma once

#include <QList>
#include <QtGlobal>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

// Which entry a worker starts next, and the bytes entries in flight hold.
//
// The run releases entries a bounded number ahead of the one it waits for (the head). Workers
// first guess each released entry's work and the most bytes it will hold (from the start of
// its file, a moment's work); then an unstarted head always goes first, and otherwise the
// costliest entry that fits does, so a big photo does not start last and keep the run waiting
// while the other workers are idle.
//
// Memory: an entry starts only when its guessed bytes fit the budget together with those of
// every unstarted entry before it, so the head always finds room however many entries after
// it wait to be taken. Once its header is read the entry asks for its real bytes (and again,
// should a decode need more than the header told); it waits while they would not fit, and is
// refused when they never can. Only when a guess was short and every busy worker waits does
// the lowest-numbered one go ahead, so the run never stalls.
// An entry whose file an earlier entry writes is neither guessed nor started until the run
// has put that file in place, as one entry after the other would read it; the head's file is
// always in place.
class EntryScheduler {
public:
    struct Job {
        int index = -1; // -1: nothing left
        bool estimate = false; // guess the entry's cost and report it, rather than work on it
    };

    // Without estimating (one worker), entries start in list order. waitsFor: per entry, the
    // earlier entry whose files it reads, or -1.
    EntryScheduler(int count, qint64 limit, bool estimating, QList<int> waitsFor);

    // The next entry in list order may start.
    void nextEntryReleased();
    // The entries before count may start.
    void releasedUpTo(int count);
    int released() const { return m_released; }

    // The job a worker takes next; waits while there is none yet.
    Job next();
    // The same without waiting: nothing when a worker would wait now.
    std::optional<Job> tryNext();

    // A worker has guessed entry index's work (cost, for ordering) and the bytes it will hold.
    // Entry index's work and its most bytes are guessed; until it starts it holds heldBytes
    // (what the guess read of its file, kept for the work).
    void entryGuessed(int index, qint64 cost, qint64 bytes, qint64 heldBytes = 0);

    // Entry index will hold up to bytes from now on: waits until they fit; false when they
    // never can.
    bool admit(int index, qint64 bytes);
    // The same without waiting: nothing when the entry would wait now (it then counts as
    // waiting until it is admitted).
    std::optional<bool> tryAdmit(int index, qint64 bytes);

    // A worker is done with entry index; its result holds bytes until the run takes it.
    void entryDone(int index, qint64 bytes);

    // The run has taken the entries up to index and now waits for the next one. The run's
    // surfaces keep the last taken entry's pictures until the next one replaces them: what the
    // ones before held is free.
    void entryTaken(int index);

    // The run ends: workers start nothing more and none waits; what they finish is dropped.
    void runEnded();

    qint64 peak() const;

private:
    static constexpr qint64 Unknown = -1; // a cost nobody has guessed yet

    // Whether entry index's file is the one a run of one entry after the other would read.
    bool mayRead(int index) const { return m_waitsFor.at(index) < m_head; }
    // The entry whose guess stands for index's: until index's file is in place and guessed,
    // the entry that writes it, whose picture it is, the same or made smaller. So the entries
    // after one that waits need not wait as well.
    int guessOf(int index) const;

    // Under the lock: the job to take now, taken, or nothing while a worker must wait.
    std::optional<Job> pick();
    // Under the lock: the job pick would take, left where it is.
    std::optional<Job> choose() const;
    // Under the lock: whether a worker waits that has a job to take now.
    bool jobForIdle() const;
    // Under the lock: whether entry index may hold bytes now.
    bool fits(int index, qint64 bytes) const;
    void take(int index, qint64 bytes);
    void hold(int index, qint64 bytes);

    qint64 unstartedBytesBefore(int index) const;

    // Whom a change that may start a job and make room wakes: one idle worker when there is a
    // job for it (it wakes the next when one is left), and every entry waiting for room.
    struct Wakes {
        bool worker = false;
        bool waitingEntries = false;
    };
    Wakes wakesAfterChange() const; // under the lock
    void notify(Wakes wakes); // after it

    mutable std::mutex m_mutex;
    std::condition_variable m_jobs; // workers waiting for a job
    std::condition_variable m_room; // entries waiting for their bytes to fit
    std::vector<qint64> m_cost;
    std::vector<qint64> m_bytes; // guessed
    std::vector<bool> m_started;
    std::vector<bool> m_estimateTaken;
    std::vector<qint64> m_held;
    const QList<int> m_waitsFor;
    std::set<int> m_waitingEntries;
    const qint64 m_limit;
    int m_released = 0;
    int m_toEstimate = 0; // next released entry whose cost nobody guesses yet
    int m_startedCount = 0;
    int m_busy = 0; // workers on an entry
    int m_idle = 0; // workers waiting for a job
    int m_head = 0;
    qint64 m_inUse = 0;
    qint64 m_peak = 0;
    bool m_stopped = false;
};
