#pragma once

#include <QLockFile>
#include <QObject>
#include <QByteArray>
#include <QByteArrayView>
#include <QStringList>

#include <unordered_map>
#include <utility>

class QLocalServer;
class QLocalSocket;

// The message a start hands over: each file by its real bytes followed by a NUL (which no
// path holds), then one more NUL.
QByteArray composeHandOverMessage(const QStringList &files);

// A hand-over message read as its chunks arrive: each byte once, each name as its NUL comes,
// so a long message sent in many pieces costs no more than one sent whole.
class HandOverReader {
public:
    // True once the end mark has come; what follows it is not read.
    bool take(QByteArrayView chunk);
    // The bytes taken so far.
    qsizetype size() const { return m_bytes.size(); }
    // The files of a message whose end mark has come, in its order.
    QStringList takeFiles() { return std::move(m_files); }

private:
    QByteArray m_bytes;
    qsizetype m_parsed = 0; // m_bytes[0, m_parsed) are names taken into m_files
    bool m_complete = false;
    QStringList m_files;
};

// One window per user. The first start holds a lock and listens on a local socket; a later
// start hands the files it was given to that window and ends, instead of opening a second
// window that would overwrite the first one's app.ini.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // socketPath: where the first start listens; its lock file lies beside it.
    explicit SingleInstance(const QString &socketPath, QObject *parent = nullptr);
    ~SingleInstance() override;

    // The user's own socket, in the runtime folder only the user may enter; empty when there is
    // no such folder.
    static QString userSocketPath();

    enum class Role {
        First,      // listening: what later starts hand over arrives as filesReceived
        HandedOver, // a window of the user's took the files: this start ends
        Alone,      // neither (no runtime folder, or the window there does not answer): a window
                    // of its own, which takes no other start's files
    };
    // Decides this start's role; a start that hands over waits for the window to take the files.
    Role claim(const QStringList &files);
    // For the first start, once its window is there to take them: from now on what later
    // starts hand over arrives as filesReceived. Those that came earlier have waited.
    void takeHandOvers();

    // The most a start may hand over, in bytes; a longer message is dropped unread.
    static constexpr qsizetype MaxMessageBytes = 8 * 1024 * 1024;

signals:
    // Files a later start was given, in its order; none when it was started without any.
    void filesReceived(const QStringList &files);

private:
    bool handOver(const QStringList &files) const;
    void takeConnection();
    void readFrom(QLocalSocket *socket);

    std::unordered_map<QLocalSocket *, HandOverReader> m_incoming;
    QString m_socketPath;
    QLockFile m_lock;
    QLocalServer *m_server = nullptr;
    bool m_taking = false;
};

// The files named on a command line (the arguments after the program's name, by their real
// bytes: NativeNames::arguments) as absolute native paths, so that the folder another start
// was run in cannot change what they name.
QStringList filesFromArguments(const QStringList &arguments);
