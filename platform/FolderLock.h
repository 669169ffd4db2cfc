#pragma once

#include <QString>

// An exclusive lock on a folder, taken on the folder itself (an open descriptor of it; on
// Windows a named object of the session's named by the folder's volume and file number), so
// nothing is left inside; the system drops it when the process ends, however it ends. Only
// those who take the same lock respect it.
class FolderLock {
public:
    enum class State {
        Held,          // this object holds it
        HeldElsewhere, // another holder (another process, or another lock in this one) has it
        NotLockable,   // not a folder that can be opened, or a file system without such locks
    };

    // Tries once, without waiting.
    explicit FolderLock(const QString &folder);
    ~FolderLock();
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;

    State state() const { return m_state; }

private:
    int m_fd = -1;
    void *m_handle = nullptr; // Windows
    State m_state = State::NotLockable;
};
