/*
 * Deals out entries to worker threads and counts the bytes they hold against a shared limit. A job
 * from next() or tryNext() is either an estimate, answered through entryGuessed(), or the work
 * itself, which asks admit() or tryAdmit() before holding more and ends with entryDone().
 * entryTaken() moves the head of the list on and frees what earlier entries held. m_mutex guards
 * this state; idle workers sleep on m_jobs, entries short of room on m_room.
 */
#include "core/EntryScheduler.h"

#include "core/RunLog.h"

#include <algorithm>

// Without estimating, every estimate counts as taken from the start, so choose() hands out work
// only.
EntryScheduler::EntryScheduler(int count, qint64 limit, bool estimating, QList<int> waitsFor)
    : m_cost(size_t(count), estimating ? Unknown : 0), m_bytes(size_t(count), 0), m_started(size_t(count), false),
      m_estimateTaken(size_t(count), !estimating), m_held(size_t(count), 0), m_waitsFor(std::move(waitsFor)),
      m_limit(limit)
{
}

void EntryScheduler::nextEntryReleased()
{
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        ++m_released;
        wake = jobForIdle();
    }
    if (wake)
        m_jobs.notify_one();
}

void EntryScheduler::releasedUpTo(int count)
{
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        // The count never goes back, even when a smaller one is passed.
        m_released = std::max(m_released, count);
        wake = jobForIdle();
    }
    if (wake)
        m_jobs.notify_one();
}

EntryScheduler::Job EntryScheduler::next()
{
    std::unique_lock lock(m_mutex);
    std::optional<Job> job;
    // Picks again after each wake-up, since another worker may have taken the job first.
    while (!(job = pick())) {
        ++m_idle;
        m_jobs.wait(lock);
        --m_idle;
    }
    // One change can make several jobs: the next idle worker takes another. Waking one at a
    // time, and only for a job there is, keeps the others asleep (with many small entries, most
    // changes make one job at most, and a worker woken for none only costs a switch).
    const bool wake = jobForIdle();
    lock.unlock();
    if (wake)
        m_jobs.notify_one();
    return *job;
}

bool EntryScheduler::jobForIdle() const
{
    return m_idle > 0 && choose().has_value();
}

void EntryScheduler::notify(Wakes wakes)
{
    if (wakes.worker)
        m_jobs.notify_one();
    // Each waiting entry needs a different amount, so all of them wake and test fits() for
    // themselves.
    if (wakes.waitingEntries)
        m_room.notify_all();
}

EntryScheduler::Wakes EntryScheduler::wakesAfterChange() const
{
    return Wakes{jobForIdle(), !m_waitingEntries.empty()};
}

std::optional<EntryScheduler::Job> EntryScheduler::tryNext()
{
    const std::lock_guard lock(m_mutex);
    return pick();
}

std::optional<EntryScheduler::Job> EntryScheduler::pick()
{
    while (m_toEstimate < m_released && m_estimateTaken[size_t(m_toEstimate)])
        ++m_toEstimate;
    const std::optional<Job> job = choose();
    // The job that ends a worker has a negative index and must not reach the arrays.
    if (!job || job->index < 0)
        return job;
    const size_t index = size_t(job->index);
    m_estimateTaken[index] = true; // a started entry needs no guess any more
    if (!job->estimate) {
        m_started[index] = true;
        ++m_startedCount;
        ++m_busy;
        // The guess is reserved at the start, so a later admit() only has to find room for what
        // goes beyond it.
        hold(job->index, m_bytes[index]);
    }
    return job;
}

std::optional<EntryScheduler::Job> EntryScheduler::choose() const
{
    if (m_stopped)
        return Job{};
    for (int i = m_toEstimate; i < m_released; ++i)
        if (!m_estimateTaken[size_t(i)] && mayRead(i))
            return Job{i, true};
    // The head entry goes first, whatever its cost or the bytes in use, because the entries after
    // it are taken only once it is.
    int pick = m_head < m_released && !m_started[size_t(m_head)] ? m_head : -1;
    qint64 before = 0; // guessed bytes of the unstarted entries before i
    for (int i = m_head; pick != m_head && i < m_released; ++i) {
        const int guess = guessOf(i);
        if (m_cost[size_t(guess)] == Unknown)
            break; // what it will hold is not known yet
        if (m_started[size_t(i)])
            continue;
        // Among entries that fit, the costliest wins and a tie goes to the earlier. Room is kept
        // for unstarted entries before it: with a limit of 100, 40 in use and 30 guessed before,
        // an entry of 20 fits (90) but one of 35 does not (105).
        if (m_inUse + before + m_bytes[size_t(guess)] <= m_limit && (i == m_head || mayRead(i))
            && (pick < 0 || m_cost[size_t(guess)] > m_cost[size_t(pick)]))
            pick = i;
        before += m_bytes[size_t(guess)];
    }
    if (pick >= 0)
        return Job{pick, false};
    // Everything has started, so the worker is sent home; otherwise the empty result below makes
    // it wait.
    if (m_startedCount == int(m_cost.size()))
        return Job{};
    return std::nullopt;
}

void EntryScheduler::entryGuessed(int index, qint64 cost, qint64 bytes, qint64 heldBytes)
{
    bool wake = false;
    {
        const std::lock_guard lock(m_mutex);
        m_cost[size_t(index)] = std::max<qint64>(cost, 0);
        // An entry that can never fit is refused when it asks; until then it holds nothing.
        m_bytes[size_t(index)] = bytes > m_limit ? 0 : std::max<qint64>(bytes, 0);
        // A head entry may have started meanwhile: what it holds is its own to tell then.
        if (!m_started[size_t(index)])
            hold(index, heldBytes);
        wake = jobForIdle();
    }
    if (wake)
        m_jobs.notify_one();
}

bool EntryScheduler::admit(int index, qint64 bytes)
{
    std::unique_lock lock(m_mutex);
    if (bytes > m_limit)
        return false;
    m_waitingEntries.insert(index);
    if (!m_stopped && !fits(index, bytes))
        qCDebug(runLog) << "entry" << index << "waits for" << bytes << "bytes," << m_inUse << "of" << m_limit
                        << "in use";
    // Once the run has ended this returns at once and the entry is admitted whether or not it
    // fits.
    m_room.wait(lock, [&] { return m_stopped || fits(index, bytes); });
    m_waitingEntries.erase(index);
    take(index, bytes);
    return true;
}

std::optional<bool> EntryScheduler::tryAdmit(int index, qint64 bytes)
{
    const std::lock_guard lock(m_mutex);
    if (bytes > m_limit)
        return false;
    m_waitingEntries.insert(index);
    const bool now = fits(index, bytes);
    // The entry stays among the waiting ones, which fits() counts, until a later try succeeds.
    if (!now)
        return std::nullopt;
    m_waitingEntries.erase(index);
    take(index, bytes);
    return true;
}

bool EntryScheduler::fits(int index, qint64 bytes) const
{
    const qint64 extra = bytes - m_held[size_t(index)];
    // Asking for no more than is already held succeeds at once. The last test lets the lowest
    // waiting entry past the limit when as many entries wait as are busy.
    return extra <= 0 || m_inUse + extra + unstartedBytesBefore(index) <= m_limit
        || (m_waitingEntries.size() == size_t(m_busy) && *m_waitingEntries.begin() == index);
}

void EntryScheduler::take(int index, qint64 bytes)
{
    if (bytes > m_held[size_t(index)])
        hold(index, bytes);
}

void EntryScheduler::entryDone(int index, qint64 bytes)
{
    Wakes wakes;
    {
        const std::lock_guard lock(m_mutex);
        --m_busy;
        // Only lowers the holding, to what the finished entry still keeps.
        if (bytes < m_held[size_t(index)])
            hold(index, bytes);
        wakes = wakesAfterChange();
    }
    notify(wakes);
}

void EntryScheduler::entryTaken(int index)
{
    Wakes wakes;
    {
        const std::lock_guard lock(m_mutex);
        // Frees the entries before index but not index itself, which stays counted until the next
        // one is taken: entryTaken(3) after entryTaken(2) frees entry 2.
        for (int i = std::max(m_head - 1, 0); i < index; ++i)
            hold(i, 0);
        m_head = index + 1;
        wakes = wakesAfterChange();
    }
    notify(wakes);
}

void EntryScheduler::runEnded()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_jobs.notify_all();
    m_room.notify_all();
}

qint64 EntryScheduler::peak() const
{
    const std::lock_guard lock(m_mutex);
    return m_peak;
}

int EntryScheduler::guessOf(int index) const
{
    // An entry with no guess that may not be read yet borrows the guess of the one it waits for,
    // along the chain.
    while (m_cost[size_t(index)] == Unknown && !mayRead(index))
        index = m_waitsFor.at(index);
    return index;
}

void EntryScheduler::hold(int index, qint64 bytes)
{
    m_inUse += bytes - m_held[size_t(index)];
    m_held[size_t(index)] = bytes;
    m_peak = std::max(m_peak, m_inUse);
}

qint64 EntryScheduler::unstartedBytesBefore(int index) const
{
    qint64 bytes = 0;
    for (int i = m_head; i < index; ++i)
        if (!m_started[size_t(i)])
            bytes += m_bytes[size_t(guessOf(i))];
    return bytes;
}
